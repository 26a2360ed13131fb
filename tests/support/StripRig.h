#pragma once

#include "chain/ChannelStripChain.h"
#include "chain/ParameterIds.h"
#include "support/InertProcessor.h"
#include "support/StageTestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace quenta::test
{
// A channel strip on its own: its stages, parameters, empty rack slots and
// meters, prepared, with every switch a host would show at its default and
// every stage at rest. No processor, hub or rule engine.
struct StripRig
{
    explicit StripRig (double rate = 48000.0, int block = 512) : sampleRate (rate), blockSize (block)
    {
        for (auto& slot : racks)
            slot = std::make_unique<RackEngine>();
        // A compressor is on by default; at rest here, like every other stage.
        stages.mainCompressor.settings.update ([] (auto& c) { c.enabled = false; });
        stages.secondCompressor.settings.update ([] (auto& c) { c.enabled = false; });
        stages.prepare (stageSpec (rate, block, 2));
        prepare();
    }

    // Preparation as the frame does it, with the held map figures given.
    void prepare (bool engaged = true, float heldOutputDb = 0.0f, float heldBalanceDb = 0.0f)
    {
        strip.prepare (sampleRate, blockSize, engaged, heldOutputDb, heldBalanceDb);
    }

    void set (const char* id, float value) { raw.at (id).store (value); }

    // Runs `buffer` through the strip block by block with one context.
    void run (juce::AudioBuffer<float>& buffer, const StripBlockContext& context)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            strip.process (block, midi, context);
        }
    }

    static StripBlockContext engaged (bool on = true)
    {
        StripBlockContext context;
        context.engaged = on;
        return context;
    }

    double sampleRate;
    int blockSize;

    std::map<std::string, std::atomic<float>> raw = defaults();
    ChainParameters parameters { [this] (const char* id) -> std::atomic<float>& { return raw.at (id); } };
    ChainStages stages;
    RackSlots racks;
    OutputMeters meters;
    juce::SmoothedValue<float> engageFade { 1.0f };
    ChannelStripChain strip { stages, parameters, racks, meters, engageFade };

private:
    static std::map<std::string, std::atomic<float>> defaults()
    {
        const std::pair<const char*, float> values[] {
            { ParamId::mode, 0.0f },        { ParamId::engage, 1.0f },      { ParamId::mute, 0.0f },        { ParamId::autoEq, 1.0f },
            { ParamId::autoComp, 1.0f },    { ParamId::autoSat, 1.0f },     { ParamId::autoSends, 1.0f },   { ParamId::rider, 0.0f },
            { ParamId::panSweep, 0.0f },    { ParamId::trimPan, 0.0f },     { ParamId::outTrim, 0.0f },     { ParamId::autoRideOn, 1.0f },
            { ParamId::autoRide, 0.0f },    { ParamId::polarityFlip, 0.0f }, { ParamId::gentleGate, 0.0f }, { ParamId::cleanFades, 0.0f },
            { ParamId::fxFutz, 0.0f },      { ParamId::fxFutzMega, 0.0f },  { ParamId::fxFutzSection, 0.0f }, { ParamId::advGlue, 0.0f },
        };
        std::map<std::string, std::atomic<float>> map;
        for (const auto& [id, value] : values)
            map[id].store (value);
        return map;
    }
};

// A hosted plug-in that stands in for a real one in a rack slot: it scales
// the block by `gain` and remembers the level it was handed.
struct ProbePlugin : InertProcessor<juce::AudioPluginInstance>
{
    explicit ProbePlugin (float blockGain) : gain (blockGain) {}

    using InertProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        heardRms = buffer.getRMSLevel (0, 0, buffer.getNumSamples());
        ++blocks;
        buffer.applyGain (gain);
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override { description.name = "Probe"; }

    float gain;
    float heardRms = -1.0f;
    int blocks = 0;
};

// Puts a probe into a slot and marks the slot ready; returns the probe.
inline ProbePlugin& hostProbe (RackEngine& slot, float gain)
{
    auto probe = std::make_unique<ProbePlugin> (gain);
    auto& reference = *probe;
    slot.instance = std::move (probe);
    slot.ready = true;
    return reference;
}
} // namespace quenta::test
