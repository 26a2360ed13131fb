#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace quenta
{
// What the room shows of one instance in one tick: a copy of its hub record
// and its parameters' normalised values. A parameter the instance lacks
// keeps the value it starts with here.
struct RoomTrack
{
    int id = 0;
    std::string instrumentKey;
    std::string trackName;
    float publishedLevelDb = -120.0f;
    bool clash = false;
    float pan = 0.5f;
    float send = 0.0f;
    float trim = 0.5f;
    bool muted = false;
    bool locked = false;
};

enum class OrbState
{
    normal = 0,
    hot = 1,
    clash = 2,
    muted = 3
};

// One sphere of the room, in the view's pixels (y downwards).
struct MixerOrb
{
    int id = 0;
    float x = 0.0f, y = 0.0f;
    float radius = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    // The shader's inputs: 1 when hot, 0.5 when clashing, else 0; the halo's strength.
    float hot = 0.0f;
    float glow = 0.0f;
    OrbState state = OrbState::normal;
    bool locked = false;
    juce::String displayName;
    juce::String panLabel;
    float verbPercent = 0.0f;
    float volumePercent = 0.0f;

    juce::Colour colour() const noexcept { return juce::Colour::fromFloatRGBA (red, green, blue, 1.0f); }
};

// The stage of a W x H room view: pan runs left to right across it, the
// reverb send from the front (bottom, dry) to the back (top).
struct RoomStage
{
    RoomStage (float viewWidth, float viewHeight) noexcept;

    float xForPan (float pan) const noexcept { return left + pan * width; }
    float yForSend (float send) const noexcept { return top + (1.0f - send) * height; }

    // The pan and send a point of the view stands for, held to the stage.
    float panAt (float x) const noexcept;
    float sendAt (float y) const noexcept;

    static constexpr float left = 48.0f;
    static constexpr float top = 90.0f;
    float width;
    float height;
};

// A published level followed at a tenth of the way per tick; a track seen
// for the first time starts at its level.
float smoothRoomLevel (const float* previous, float levelDb) noexcept;

// The sphere of the track at `index` of the room's list, `clock` seconds
// into the view's animation. `smoothedLevelDb` decides whether it is hot; a
// `still` sphere (held or hovered by the mouse) stands exactly on its pan
// and send.
MixerOrb makeOrb (const RoomTrack& track, int index, float smoothedLevelDb, double clock, const RoomStage& stage,
                  bool still);

// The colour of an instrument key's group.
juce::Colour orbColourForRole (const std::string& instrumentKey);

// "Centre", or "L " / "R " and a percentage, for a normalised pan.
juce::String panLabelFor (float pan);

// The sphere nearest to (x, y) among those within 14 pixels of their rim; -1
// when there is none. Of two at the same distance the first wins.
int hitTestOrb (const std::vector<MixerOrb>& orbs, float x, float y) noexcept;
} // namespace quenta
