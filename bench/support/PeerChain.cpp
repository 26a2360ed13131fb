/*
 * Hosts a fixed list of LV2 plug-ins through the framework's LV2 format, either as one serial
 * chain or one plug-in at a time. plugins () holds the table, and load finds, instantiates and
 * prepares one entry and then applies its settings. The constructor loads the list in order and
 * stops at the first failure, keeping only the plug-ins loaded before it and recording what
 * failed. process runs a buffer through those instances in place, in list order. changeOfEachDb
 * loads each plug-in on its own, runs the input through it, aligns the output by correlation and
 * reports how far it moved the signal.
 */
#include "support/PeerChain.h"

#include <cmath>

namespace quenta::bench
{
// The table is a function-local static, built on the first call and kept for the rest of the
// program, so the returned reference stays valid.
const std::vector<PeerChain::Plugin>& PeerChain::plugins()
{
    // Levels are the plug-ins' linear gains: 0.708 is -3 dB, 1.259 is +2 dB,
    // 0.063 is -24 dB, 0.079 is -22 dB, 0.03 is -30 dB. The transient
    // designer acts only above its sustain threshold (0 dB by default), and
    // the programme is steady, so it shapes the sustain as well as the attacks.
    static const std::vector<Plugin> list {
        { "equaliser", "http://calf.sourceforge.net/plugins/Equalizer8Band",
          { { "hp_active", 1.0f }, { "hp_freq", 60.0f }, { "p2_active", 1.0f }, { "p2_freq", 300.0f },
            { "p2_level", 0.708f }, { "p2_q", 1.2f }, { "hs_active", 1.0f }, { "hs_freq", 9000.0f }, { "hs_level", 1.259f } } },
        { "compressor", "http://calf.sourceforge.net/plugins/Compressor",
          { { "threshold", 0.063f }, { "ratio", 4.0f }, { "mix", 0.6f }, { "makeup", 1.259f } } },
        { "de-esser", "http://calf.sourceforge.net/plugins/Deesser",
          { { "threshold", 0.079f }, { "ratio", 4.0f }, { "f1_freq", 6000.0f } } },
        { "transient designer", "http://calf.sourceforge.net/plugins/TransientDesigner", { { "attack_boost", -0.5f }, { "release_boost", 0.5f }, { "sustain_threshold", 0.03f } } },
        { "saturator", "http://calf.sourceforge.net/plugins/Saturator", { { "drive", 6.0f } } },
        { "stereo tools", "http://calf.sourceforge.net/plugins/StereoTools", { { "slev", 1.3f } } },
        { "reverb", "http://calf.sourceforge.net/plugins/Reverb", { { "amount", 0.3f } } },
        { "delay", "http://calf.sourceforge.net/plugins/VintageDelay", { { "amount", 0.2f } } },
        { "limiter", "http://gareus.org/oss/lv2/dpl#stereo", { { "threshold", -6.0f } } },
    };
    return list;
}

std::unique_ptr<juce::AudioPluginInstance> PeerChain::load (juce::LV2PluginFormat& format, const Plugin& plugin,
                                                            double sampleRate, int blockSize, juce::String& problem)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // The URI serves as the file identifier, and the first description found is the one used.
    format.findAllTypesForFile (found, plugin.uri);
    if (found.isEmpty())
    {
        problem = juce::String (plugin.uri) + " is not installed";
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        problem = juce::String (plugin.uri) + ": " + error;
        return {};
    }

    instance->enableAllBuses();
    instance->prepareToPlay (sampleRate, blockSize);

    // After preparing: the framework's LV2 host makes the plug-in anew there,
    // from the state its ports held, which does not yet carry these values.
    for (const auto& [symbol, value] : plugin.settings)
    {
        juce::AudioPluginInstance::HostedParameter* target = nullptr;
        // Searches every parameter for the matching port id; if several match, the last one wins.
        for (auto* parameter : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter))
                if (hosted->getParameterID() == "sym:" + juce::String (symbol)) // the framework's LV2 port ids
                    target = hosted;

        if (target == nullptr)
        {
            problem = juce::String (plugin.uri) + " has no port " + symbol;
            return {};
        }

        // Switches are enumerations whose labels stand for 0, 1, ...
        const auto labels = target->getAllValueStrings();
        // A switch with labels "off" and "on" and value 1.0 selects labels[1], "on"; a port
        // without labels gets its plain value as text. getValueForText turns either text into the
        // normalised value that setValue expects.
        target->setValue (target->getValueForText (labels.isEmpty() ? juce::String (value) : labels[(int) value]));
    }

    return instance;
}

PeerChain::PeerChain (double sampleRate, int blockSize)
{
    for (const auto& plugin : plugins())
    {
        // On failure the loop stops, instances keeps the plug-ins loaded so far, and problem
        // (returned by missing ()) names the one that failed.
        auto instance = load (format, plugin, sampleRate, blockSize, problem);
        if (instance == nullptr)
            return;
        instances.push_back (std::move (instance));
    }
}

void PeerChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Each plug-in works on the previous one's output, in the same buffer.
    for (auto& instance : instances)
        instance->processBlock (buffer, midi);
}

namespace
{
// The delay at which `output` best matches `input` (the largest correlation
// over the stretch), searched up to `longest` samples: some plug-ins delay
// the signal by more than they report.
int delayOf (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int from, int to, int longest)
{
    int best = 0;
    // Starting below any real sum means the first lag checked is always taken as the starting
    // best.
    double bestSum = -HUGE_VAL;
    for (int lag = 0; lag <= longest; ++lag)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = input.getReadPointer (ch);
            const auto* out = output.getReadPointer (ch);
            float partial = 0.0f;
            for (int i = from; i < to; ++i)
                partial += out[i] * in[i - lag];
            sum += partial;
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace

std::vector<double> PeerChain::changeOfEachDb (double sampleRate, int blockSize, const juce::AudioBuffer<float>& input,
                                               juce::String& problem)
{
    juce::LV2PluginFormat format;
    std::vector<double> changes;
    const int length = input.getNumSamples();
    // Measures the second half only, and to stops before any partial last block, which is never
    // processed: 96000 samples in blocks of 512 give to = 95744.
    const int from = length / 2, to = length - length % blockSize;
    constexpr int longestDelay = 4096;

    for (const auto& plugin : plugins())
    {
        auto instance = load (format, plugin, sampleRate, blockSize, problem);
        if (instance == nullptr)
            return {};

        // output starts as a copy of the input, which the blocks below process in place.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            // This buffer refers to output's two channels from start onwards rather than copying
            // them, so processing it changes output.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
            instance->processBlock (block, midi);
        }

        // The search is capped at from, so i - lag never goes below zero.
        const int delay = delayOf (input, output, from, to, std::min (longestDelay, from));
        double difference = 0.0, level = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
            {
                const double in = input.getSample (ch, i - delay);
                const double d = output.getSample (ch, i) - in;
                difference += d * d;
                level += in * in;
            }
        // Difference over input level in dB: a ratio of 0.01 gives -20 dB, and no difference at
        // all gives -inf.
        changes.push_back (difference > 0.0 ? 10.0 * std::log10 (difference / level) : -HUGE_VAL);
    }
    return changes;
}
} // namespace quenta::bench
