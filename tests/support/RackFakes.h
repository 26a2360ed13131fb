#pragma once

#include "chain/RackEngine.h"
#include "support/InertProcessor.h"
#include "support/Waiting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quenta::test
{
// A parameter of a hosted plug-in with a name and a plain range; it reads a
// hint's text as a plain number, like most plug-ins do.
struct FakeHostedParameter : juce::HostedAudioProcessorParameter
{
    FakeHostedParameter (juce::String parameterName, float low, float high, float initial)
        : name (std::move (parameterName)), range (low, high), value (range.convertTo0to1 (initial))
    {
    }

    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return range.convertTo0to1 (text.getFloatValue()); }
    juce::String getParameterID() const override { return name; }
    float plain() const { return range.convertFrom0to1 (value); }

    juce::String name;
    juce::NormalisableRange<float> range;
    float value;
};

// A hosted plug-in in a slot: it multiplies the block by `gain`, delays it by
// nothing, reports the play configuration it was given and, when deleted,
// whether an editor of it was still open.
struct FakeHostedPlugin : InertProcessor<juce::AudioPluginInstance>
{
    struct Parameter
    {
        const char* name;
        float low, high, initial;
    };

    explicit FakeHostedPlugin (float blockGain = 1.0f, std::initializer_list<Parameter> parameters = {}, bool takesAudio = true)
        : InertProcessor (takesAudio ? BusesProperties()
                                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                     : BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          gain (blockGain)
    {
        for (const auto& p : parameters)
            addHostedParameter (std::make_unique<FakeHostedParameter> (p.name, p.low, p.high, p.initial));
    }

    ~FakeHostedPlugin() override
    {
        if (onDelete)
            onDelete (getActiveEditor() != nullptr);
    }

    using InertProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        largestBlock = juce::jmax (largestBlock, buffer.getNumSamples());
        buffer.applyGain (gain);
    }

    void prepareToPlay (double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
    }

    // Any channel count, so a test can give it more than a block has.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        description.name = "Fake";
        description.isInstrument = instrument;
    }

    FakeHostedParameter& parameter (const juce::String& name)
    {
        for (auto* p : getParameters())
            if (p->getName (64) == name)
                return *static_cast<FakeHostedParameter*> (p);
        throw std::out_of_range (name.toStdString());
    }

    float gain;
    bool instrument = false;
    int blocks = 0, prepares = 0, largestBlock = 0, preparedBlock = 0;
    double preparedRate = 0.0;
    std::function<void (bool editorOpen)> onDelete;
};

// A plug-in format whose plug-ins are made in the test: it knows the
// identifiers in `known`, fails to create those in `failing`, describes those
// in `instruments` as instruments and those in `noInput` without audio
// input and makes them so, makes those in `madeInstruments` and
// `madeWithoutInput` so while it describes them as effects, and with
// `holdCompletions` keeps each finished creation until `completeHeld`, the
// way a format that creates its plug-ins on another thread answers late.
struct FakePluginFormat : juce::AudioPluginFormat
{
    juce::String getName() const override { return "Fake"; }

    // Runs on the lookup thread; with lookups held it waits there until they
    // are released (or a loaded machine's deadline passes).
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier) override
    {
        {
            std::unique_lock<std::mutex> lock (gate);
            lookupThreads.push_back (std::this_thread::get_id());
            ++lookupsInside;
            gateChanged.notify_all();
            gateChanged.wait_for (lock, std::chrono::milliseconds (loadedMachineMs), [this] { return ! lookupsHeld; });
            --lookupsInside;
        }

        if (! known.count (identifier))
            return;
        auto description = std::make_unique<juce::PluginDescription>();
        description->name = identifier;
        description->isInstrument = instruments.count (identifier) > 0;
        description->numInputChannels = noInput.count (identifier) ? 0 : 2;
        description->numOutputChannels = 2;
        description->fileOrIdentifier = identifier;
        description->pluginFormatName = getName();
        results.add (description.release());
    }

    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override { return identifier; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    void holdLookups()
    {
        const std::lock_guard<std::mutex> lock (gate);
        lookupsHeld = true;
    }

    void releaseLookups()
    {
        {
            const std::lock_guard<std::mutex> lock (gate);
            lookupsHeld = false;
        }
        gateChanged.notify_all();
    }

    // Waits until a lookup is inside the format, held.
    bool waitForHeldLookup()
    {
        std::unique_lock<std::mutex> lock (gate);
        return gateChanged.wait_for (lock, std::chrono::milliseconds (loadedMachineMs), [this] { return lookupsInside > 0; });
    }

    std::vector<std::thread::id> lookupThreadsSeen()
    {
        const std::lock_guard<std::mutex> lock (gate);
        return lookupThreads;
    }

    void completeHeld()
    {
        auto completions = std::move (held);
        held.clear();
        for (auto& completion : completions)
            completion.second (std::move (completion.first), {});
    }

    std::set<juce::String> known { "a", "b", "broken" };
    std::set<juce::String> failing { "broken" };
    std::set<juce::String> instruments, noInput, madeInstruments, madeWithoutInput;
    bool holdCompletions = false;
    std::vector<juce::String> created;
    std::function<void (FakeHostedPlugin&)> onCreate;
    std::vector<std::pair<std::unique_ptr<juce::AudioPluginInstance>, PluginCreationCallback>> held;

    std::mutex gate;
    std::condition_variable gateChanged;
    bool lookupsHeld = false;
    int lookupsInside = 0;
    std::vector<std::thread::id> lookupThreads;

protected:
    void createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback) override
    {
        created.push_back (description.fileOrIdentifier);
        if (failing.count (description.fileOrIdentifier))
        {
            callback (nullptr, "could not create");
            return;
        }

        const auto& id = description.fileOrIdentifier;
        const bool takesAudio = ! noInput.count (id) && ! madeWithoutInput.count (id);
        auto plugin = std::make_unique<FakeHostedPlugin> (1.0f, std::initializer_list<FakeHostedPlugin::Parameter> { { "Ratio", 1, 20, 2 } },
                                                          takesAudio);
        plugin->instrument = instruments.count (id) || madeInstruments.count (id);
        if (onCreate)
            onCreate (*plugin);
        if (holdCompletions)
            held.emplace_back (std::move (plugin), std::move (callback));
        else
            callback (std::move (plugin), {});
    }
};

// Holds a slot's lock on another thread for as long as it lives, as the
// message thread does while it swaps plug-ins.
struct SlotHeldBusy
{
    explicit SlotHeldBusy (RackEngine& slot)
        : holder ([this, &slot] {
              std::unique_lock<std::mutex> held (slot.mutex);
              std::unique_lock<std::mutex> lock (gate);
              locked = true;
              changed.notify_all();
              changed.wait (lock, [this] { return released; });
          })
    {
        std::unique_lock<std::mutex> lock (gate);
        changed.wait (lock, [this] { return locked; });
    }

    ~SlotHeldBusy()
    {
        {
            const std::lock_guard<std::mutex> lock (gate);
            released = true;
        }
        changed.notify_all();
        holder.join();
    }

    std::mutex gate;
    std::condition_variable changed;
    bool locked = false, released = false;
    std::thread holder;
};
// Runs the message loop until `slot` holds a ready plug-in; a load that
// ended without one says why.
inline ::testing::AssertionResult untilLoaded (RackEngine& slot)
{
    return runMessageLoopUntil ([&slot] { return slot.ready.load(); },
                                [&slot] { return slot.loading.load() ? juce::String ("still loading") : "no plug-in: " + slot.loadFailure; });
}
} // namespace quenta::test
