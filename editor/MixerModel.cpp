/*
 * Turns room-view track data into drawable spheres and maps pointer positions back to mix values.
 * `RoomStage` relates the view's inner area to pan across and reverb send upward. `makeOrb` picks
 * a sphere's state, places it on the stage, adds drift and pulse from the clock, sizes it by trim
 * and colours it by state or instrument group. `hitTestOrb` finds the sphere under the pointer.
 */
#include "editor/MixerModel.h"

#include "editor/ThemePalette.h"
#include "rules/TrackTables.h"

#include <cmath>

namespace quenta
{
// The stage is the view less 96 pixels across and 124 down, never negative: a 400×300 view gives a
// 304×176 stage.
RoomStage::RoomStage (float viewWidth, float viewHeight) noexcept
    : width (std::max (viewWidth - 96.0f, 0.0f)),
      height (std::max (std::max (viewHeight - 56.0f, 0.0f) - 68.0f, 0.0f))
{
}

float RoomStage::panAt (float x) const noexcept
{
    // The stage's left edge gives pan 0 and its right edge 1, clamped beyond; the width floor of 1
    // keeps an empty stage from dividing by zero.
    return juce::jlimit (0.0f, 1.0f, (x - left) / std::max (width, 1.0f));
}

float RoomStage::sendAt (float y) const noexcept
{
    // Upward means more send: the stage's top gives 1 and its bottom 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - top) / std::max (height, 1.0f));
}

float smoothRoomLevel (const float* previous, float levelDb) noexcept
{
    // With no previous value the reading is taken as is; otherwise it moves a tenth of the way, so
    // -20 heading to -10 gives -19.
    return previous == nullptr ? levelDb : *previous + (levelDb - *previous) * 0.1f;
}

juce::Colour orbColourForRole (const std::string& instrumentKey)
{
    const auto group = instrumentGroup (instrumentKey);
    if (group == "drums")
        return theme::drums;
    if (group == "bass")
        return theme::bass;
    if (group == "vocals")
        return theme::vocals;
    if (group == "unknown")
        return theme::unknown;
    return theme::instruments;
}

juce::String panLabelFor (float pan)
{
    const float d = 2.0f * pan - 1.0f;
    // A pan within 0.02 of the middle reads Centre; pan 0.25 gives d = -0.5 and reads L 50%.
    if (std::abs (d) < 0.04f)
        return "Centre";
    return juce::String (d < 0.0f ? "L " : "R ") + juce::String (juce::roundToInt (100.0f * std::abs (d))) + "%";
}

MixerOrb makeOrb (const RoomTrack& track, int index, float smoothedLevelDb, double clock, const RoomStage& stage, bool still)
{
    // Muted outranks hot, and hot outranks clash, so a muted track above -2 dB still shows as
    // muted.
    const auto state = track.muted                ? OrbState::muted
                       : smoothedLevelDb > -2.0f ? OrbState::hot
                       : track.clash              ? OrbState::clash
                                                  : OrbState::normal;
    const float u = juce::jlimit (0.0f, 1.0f, (track.publishedLevelDb + 60.0f) / 60.0f);
    // The clock runs in double: a float loses the tick after days of uptime.
    const double c = clock, q = 1.3 * index;

    MixerOrb orb;
    orb.id = track.id;
    orb.state = state;
    orb.locked = track.locked;
    orb.x = stage.xForPan (track.pan);
    orb.y = stage.yForSend (track.send);

    // Muted and locked spheres hold still; the mouse holds any sphere it is on.
    if (state != OrbState::muted && ! track.locked && ! still)
    {
        orb.x += (float) (5.0 * std::sin (0.7 * c + q) + 3.0 * std::sin (0.33 * c + 1.7 * q));
        orb.y += (float) (5.0 * std::cos (0.62 * c + 1.1 * q) + 3.0 * std::sin (0.41 * c + q));
    }

    double pulse = 0.0;
    if (state == OrbState::clash)
        pulse = 0.6 * std::sin (3.1 * c + q) + 0.4 * std::sin (8.3 * c + q);
    else
        pulse = std::sin (c * (state == OrbState::hot ? 5.2 : state == OrbState::muted ? 0.0 : 1.2) + q);
    const float size = 15.0f + 34.0f * track.trim;
    // Muted spheres keep their trim size, from 15 at trim 0 to 49 at trim 1; others swell and
    // shrink by up to 7% at full level, since (1 + 0.4) × 0.05 = 0.07.
    orb.radius = state == OrbState::muted ? size : size * (1.0f + (u + 0.4f) * (float) pulse * 0.05f);

    orb.hot = state == OrbState::hot ? 1.0f : state == OrbState::clash ? 0.5f : 0.0f;
    const float glowScale = state == OrbState::hot ? 1.5f : state == OrbState::clash ? 1.0f : state == OrbState::muted ? 0.0f : 0.8f;
    orb.glow = (0.6f + 0.5f * u) * glowScale;

    juce::Colour colour;
    switch (state)
    {
        case OrbState::hot: colour = theme::orbHot; break;
        case OrbState::clash: colour = theme::orbClash; break;
        case OrbState::normal: colour = orbColourForRole (track.instrumentKey); break;
        case OrbState::muted: colour = orbColourForRole (track.instrumentKey).withSaturation (0.2f).darker (0.4f); break;
    }
    orb.red = colour.getFloatRed();
    orb.green = colour.getFloatGreen();
    orb.blue = colour.getFloatBlue();

    const auto& name = track.trackName.empty() ? track.instrumentKey : track.trackName;
    orb.displayName = juce::String::fromUTF8 (name.data(), (int) name.size());
    orb.panLabel = panLabelFor (track.pan);
    orb.verbPercent = 100.0f * track.send;
    orb.volumePercent = 100.0f * track.trim;
    return orb;
}

int hitTestOrb (const std::vector<MixerOrb>& orbs, float x, float y) noexcept
{
    int nearest = -1;
    float nearestDistance = 0.0f;
    for (int i = 0; i < (int) orbs.size(); ++i)
    {
        const auto& orb = orbs[(size_t) i];
        const float distance = std::hypot (x - orb.x, y - orb.y);
        // A hit reaches 14 pixels past the radius; where spheres overlap, the one whose centre is
        // nearest wins, and on a tie the earlier one.
        if (distance < orb.radius + 14.0f && (nearest < 0 || distance < nearestDistance))
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}
} // namespace quenta
