#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The seven slots where a hosted plug-in can take the place of a built-in stage.
enum class RackSlot
{
    compressor = 0,
    deesser = 1,
    saturation = 2,
    eq = 3,
    reverb = 4,
    delay = 5,
    pitch = 6
};

inline constexpr int kNumRackSlots = 7;

// How a slot chooses what it hosts.
enum class RackSlotMode
{
    followMyPlugins = 0,
    builtInOnly = 1,
    chosenPlugin = 2
};

// A decision's wish for one parameter of a hosted plug-in: the first
// parameter whose name holds one of the keywords (ignoring case) takes the
// value, given as text for the plug-in's own parser.
struct RackParameterHint
{
    std::vector<std::string> keywords;
    std::string value;
};

// One hosted-plug-in slot. Everything but the render thread's try-locked use of
// `instance` runs on the message thread.
struct RackEngine
{
    std::mutex mutex;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> dryBuffer;
    juce::String hintSignature;
    bool autoParameterHints = true;
    std::atomic<bool> ready { false };
    std::atomic<bool> loading { false };
    double sampleRate = 44100.0;
    int blockSize = 512;
    int channels = 2;
    juce::String loadedIdentifier;
    juce::String requestedFormat;
    juce::String requestedIdentifier;
    bool pending = false;

    // The newest hints a decision gave this slot (message thread). The rack
    // matches them to the hosted plug-in's parameters.
    std::vector<RackParameterHint> parameterHints;
    void applyParameterHints (std::vector<RackParameterHint> hints) { parameterHints = std::move (hints); }

    // Render thread: when the slot holds a ready instance and its lock is free,
    // the hosted plug-in processes the block in place and true is returned; a
    // loading, busy or empty slot returns false so the built-in stage runs.
    bool tryProcessInsert (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
    {
        if (! ready.load (std::memory_order_acquire))
            return false;

        std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
        if (! lock.owns_lock() || instance == nullptr)
            return false;

        instance->processBlock (buffer, midi);
        return true;
    }
};

// Every slot of one instance, indexed by `RackSlot`.
using RackSlots = std::array<std::unique_ptr<RackEngine>, kNumRackSlots>;
