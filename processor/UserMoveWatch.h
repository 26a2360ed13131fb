#pragma once

#include "rules/UserOverrides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The knobs the rule engine watches (pan, reverb, volume) are the user's once
// anyone but the engine moves them away from where the engine (or a restore)
// left them, by the tick's own tolerance: the window, a control surface, the
// host's automation. The host's automation arrives with the audio, and in an
// export faster than real time, so the move claims its knob where it lands
// instead of on the engine's next half-second tick: an export then follows
// the automation as playback does. A Master Bus instance claims nothing, as
// its tick does not watch.
class UserMoveWatch : private juce::AudioProcessorParameter::Listener
{
public:
    UserMoveWatch (juce::AudioProcessorValueTreeState& parameters,
                   std::array<std::atomic<bool>, numOverrides>& overrides);
    ~UserMoveWatch() override;

    // While one is alive, moves made on its thread are the engine's own (a
    // tick's targets, a restore of saved state, values told to the host) and
    // claim nothing.
    class EngineMove
    {
    public:
        EngineMove() noexcept;
        ~EngineMove();
        EngineMove (const EngineMove&) = delete;
        EngineMove& operator= (const EngineMove&) = delete;

        // Whether one is alive on this thread.
        static bool inProgress() noexcept;
    };

    // The engine has set a parameter without telling its listeners yet (an
    // LV2 client's, told with the next block): the knob's comparison starts
    // from there at once (any thread).
    void engineMoved (int parameterIndex, float newValue) noexcept;

private:
    // Called on whichever thread moved the knob, the render thread included:
    // it only stores a flag.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    struct Watched
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        UserOverride flag = numOverrides;
        // Normalised, where the engine or a restore last put the knob.
        std::atomic<float> engineValue { 0.0f };
    };

    std::array<Watched, 3> watched;
    std::array<std::atomic<bool>, numOverrides>& overrides;
    const std::atomic<float>& mode;
};
