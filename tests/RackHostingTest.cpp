// Real plug-ins in the rack: Debian's Calf and x42 LV2 plug-ins by URI, and
// the project's own VST3 probe, whose output can be predicted to the sample.
// They are assigned the way users assign them, through `my_plugins.json` and
// through a slot choice made in the instance.
#include "chain/HostedPluginFormats.h"
#include "chain/ParameterIds.h"
#include "editor/PluginCache.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/EditorHarness.h"
#include "support/FullStrip.h"
#include "support/ProcessorHarness.h"
#include "support/RackFakes.h"
#include "support/StripRig.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#if defined(QUENTA_SANITIZER) && defined(__linux__)
 #include <dlfcn.h>
#endif

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <cstring>
#include <filesystem>
#include <thread>

using namespace quenta::test;

namespace
{
// The module binary lives in <bundle>/Contents/<arch>/; the rack names a
// VST3 plug-in by its bundle.
juce::String bundleOf (const char* binaryDir)
{
    return juce::File (binaryDir).getParentDirectory().getParentDirectory().getFullPathName();
}

const juce::String probe = bundleOf (QUENTA_RACK_PROBE_BINARY_DIR);
const juce::String slowProbe = bundleOf (QUENTA_RACK_PROBE_SLOW_BINARY_DIR);

const char* const calfCompressor = "http://calf.sourceforge.net/plugins/Compressor";
const char* const calfDeesser = "http://calf.sourceforge.net/plugins/Deesser";
const char* const calfSaturator = "http://calf.sourceforge.net/plugins/Saturator";
const char* const calfEqualizer = "http://calf.sourceforge.net/plugins/Equalizer8Band";
const char* const calfReverb = "http://calf.sourceforge.net/plugins/Reverb";
const char* const calfDelay = "http://calf.sourceforge.net/plugins/VintageDelay";
const char* const x42Compressor = "http://gareus.org/oss/lv2/darc#stereo";
const char* const x42Equaliser = "http://gareus.org/oss/lv2/fil4#stereo";

constexpr int guitar = 15; // an instrument with a full chain and sends

#if defined(QUENTA_SANITIZER) && defined(__linux__)
// x42's plug-ins draw with cairo, which keeps allocations in its own globals.
// Once the last plug-in that loaded it is unloaded they can no longer be
// reached, and the leak checker reports them; cairo stays loaded for the run.
[[maybe_unused]] const bool cairoKeptLoaded = dlopen ("libcairo.so.2", RTLD_NOW | RTLD_NODELETE) != nullptr;
#endif

RackEngine& slotOf (QuentaAudioProcessor& p, RackSlot slot)
{
    return p.rack().slot (slot);
}

// A tick that syncs the rack, then the message loop until every slot named
// holds a ready plug-in.
::testing::AssertionResult tickUntilReady (QuentaAudioProcessor& p, std::initializer_list<RackSlot> slots)
{
    p.timerCallback();
    return runMessageLoopUntil (
        [&] { return std::all_of (slots.begin(), slots.end(), [&] (RackSlot s) { return slotOf (p, s).ready.load(); }); },
        [&] {
            juce::String waiting;
            for (const auto s : slots)
                if (auto& slot = slotOf (p, s); ! slot.ready.load())
                    waiting << "slot " << (int) s << (slot.loading.load() ? " loading; " : " without a plug-in: " + slot.loadFailure + "; ");
            return waiting;
        });
}

void writeMyPlugins (const juce::String& json)
{
    sandboxDataFolder().createDirectory();
    ASSERT_TRUE (sandboxDataFolder().getChildFile ("my_plugins.json").replaceWithText (json));
}

juce::String assignment (const char* category, const juce::String& identifier, const char* format)
{
    return "\"" + juce::String (category) + "\": {\"identifier\": " + juce::JSON::toString (identifier) + ", \"format\": \"" + format + "\"}";
}

juce::String hostedParameterText (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p->getCurrentValueAsText();
    return "(no " + name + ")";
}

void setHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            p->setValueNotifyingHost (p->getValueForText (text));
}

float rms (const juce::AudioBuffer<float>& b, int start, int length)
{
    return b.getRMSLevel (0, start, length);
}

juce::AudioBuffer<float> sine (int length, float frequency, float level, double rate = 48000.0)
{
    return ProcessorHarness::signal (2, length, [=] (int, int i) {
        return level * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / (float) rate);
    });
}

// A host context of the test's own, which counts the references to it.
struct CountedHostContext : Steinberg::Vst::IHostApplication
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override
    {
        if (std::memcmp (asked, Steinberg::Vst::IHostApplication_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (asked, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
        {
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        name[0] = 0;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }

    std::atomic<int> references { 1 };
};

// A VST3 module held the way another host in the process holds it: loaded,
// entered and with a reference to its factory of its own, given as long as
// this lives.
struct ModuleHeldElsewhere
{
    explicit ModuleHeldElsewhere (const juce::String& bundle)
    {
        const auto binaries = juce::File (bundle).getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        if (binaries.size() != 1 || ! library.open (binaries[0].getFullPathName()))
            return;
        auto* entry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
        auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (library.getFunction ("GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry (library.getNativeHandle()))
            return;
        entered = true;
        if (auto* factory = getFactory())
        {
            void* third = nullptr;
            if (factory->queryInterface (Steinberg::IPluginFactory3_iid, &third) == Steinberg::kResultOk)
                withContext = static_cast<Steinberg::IPluginFactory3*> (third);
            factory->release();
        }
    }

    ~ModuleHeldElsewhere()
    {
        if (withContext != nullptr)
        {
            // The test's context goes with the test.
            withContext->setHostContext (nullptr);
            withContext->release();
        }
        if (entered)
            if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
                exit();
    }

    juce::DynamicLibrary library;
    bool entered = false;
    Steinberg::IPluginFactory3* withContext = nullptr;
};

// Each test leaves `~/.quenta` as it found it.
struct RackHosting : ::testing::Test
{
    RackHosting() { clearDataFolder(); }
    ~RackHosting() override { clearDataFolder(); }
};
} // namespace

TEST_F (RackHosting, DebianLv2PluginsAssignedInMyPluginsJsonTakeOverTheirStagesAndProcess)
{
    writeMyPlugins ("{\"enabled\": true, \"assignments\": {"
                    + assignment ("compressor", calfCompressor, "LV2") + ", " + assignment ("deesser", calfDeesser, "LV2") + ", "
                    + assignment ("saturation", calfSaturator, "LV2") + ", " + assignment ("eq", x42Equaliser, "LV2") + ", "
                    + assignment ("reverb", calfReverb, "LV2") + ", " + assignment ("delay", calfDelay, "LV2") + "}}");

    ProcessorHarness h;
    h.setParameter (ParamId::instrument, (float) guitar);
    const auto all = { RackSlot::compressor, RackSlot::deesser, RackSlot::saturation, RackSlot::eq, RackSlot::reverb, RackSlot::delay };
    ASSERT_TRUE (tickUntilReady (h.processor, all));
    for (auto slot : all)
    {
        EXPECT_TRUE (slotOf (h.processor, slot).autoParameterHints) << rackCategoryKeys[(size_t) slot];
        EXPECT_EQ (slotOf (h.processor, slot).instance->getTotalNumOutputChannels(), 2);
    }
    EXPECT_EQ (slotOf (h.processor, RackSlot::pitch).instance, nullptr) << "nothing assigned";

    h.processor.render().channelStrip.rackReverbMix = 0.5f;
    h.processor.render().channelStrip.rackDelayMix = 0.5f;

    // Half a second of tone, then silence: the hosted reverb and delay keep
    // sounding after it, which no built-in stage at rest does.
    juce::AudioBuffer<float> input (2, 48000 * 2);
    input.clear();
    const auto tone = sine (24000, 440.0f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, tone, ch, 0, 24000);
    const auto output = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << i;
    EXPECT_EQ (h.processor.render().channelStrip.hostedCompressorActive.load(), 1);
    EXPECT_GT (rms (output, 0, 24000), 0.01f);
    EXPECT_GT (rms (output, 36000, 12000), 1e-4f) << "the hosted effects' tail";

    // With the file's assignments switched off every slot unloads on the next tick.
    writeMyPlugins (R"({"enabled": false})");
    h.processor.timerCallback();
    for (auto slot : all)
    {
        EXPECT_FALSE (slotOf (h.processor, slot).ready.load());
        EXPECT_EQ (slotOf (h.processor, slot).instance, nullptr);
    }
}

TEST_F (RackHosting, TheTicksDecisionsReachTheHostedCompressorAndReverb)
{
    writeMyPlugins ("{\"enabled\": true, \"assignments\": {" + assignment ("compressor", probe, "VST3") + ", "
                    + assignment ("reverb", probe, "VST3") + "}}");
    ProcessorHarness h;
    h.setParameter (ParamId::instrument, (float) guitar);
    h.setParameter (ParamId::macPunch, 150.0f); // ratio 5, attack 15 ms
    h.setParameter (ParamId::macDepth, 150.0f); // a plate at -16 dB
    ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::compressor, RackSlot::reverb }));
    h.processor.timerCallback();

    auto plain = [] (juce::AudioPluginInstance& plugin, const juce::String& name) {
        return hostedParameterText (plugin, name).getFloatValue();
    };
    auto& compressor = *slotOf (h.processor, RackSlot::compressor).instance;
    EXPECT_NEAR (plain (compressor, "Ratio"), 5.0f, 0.01f);
    EXPECT_NEAR (plain (compressor, "Attack"), 15.0f, 0.01f);

    // The hosted reverb runs fully wet at the send's level; the built-in one is off.
    auto& reverb = *slotOf (h.processor, RackSlot::reverb).instance;
    EXPECT_NEAR (plain (reverb, "Mix"), 100.0f, 0.01f);
    EXPECT_NEAR (h.processor.render().channelStrip.rackReverbMix.load(), juce::Decibels::decibelsToGain (-16.0f), 1e-4f);
    EXPECT_EQ (h.processor.render().stages.sends.settings.published().reverbLevel, 0.0f);

    // Another compressor in the file: the one that replaces it gets the same hints.
    writeMyPlugins ("{\"enabled\": true, \"assignments\": {" + assignment ("compressor", slowProbe, "VST3") + ", "
                    + assignment ("reverb", probe, "VST3") + "}}");
    h.processor.timerCallback();
    ASSERT_TRUE (untilLoaded (slotOf (h.processor, RackSlot::compressor)));
    h.processor.timerCallback();
    auto& replacement = *slotOf (h.processor, RackSlot::compressor).instance;
    EXPECT_EQ (replacement.getName(), "Quenta Rack Probe Slow");
    EXPECT_NEAR (plain (replacement, "Ratio"), 5.0f, 0.01f);
}

TEST_F (RackHosting, HostedPluginsTakeTheHintsTheirParameterNamesMatch)
{
    // The hints as the compressor, de-esser and send decisions word them.
    const RackParameterHints compressor {
        { { "ratio" }, "4.0:1" },
        { { "attack" }, "15.0" },
        { { "release", "rel" }, "180" },
        { { "threshold", "thresh", "thr" }, "-20.0" },
    };
    const RackParameterHints deEsser {
        { { "frequency", "freq" }, "6500" },
        { { "threshold", "thresh", "thr" }, "-26.0" },
        { { "range" }, "6.0" },
        { { "ratio" }, "4.0" },
    };
    const RackParameterHints fullyWet { { { "mix", "dry/wet", "dry wet", "wet", "blend" }, "100" } };

    struct Case
    {
        const char* uri;
        RackParameterHints hints;
        std::map<juce::String, juce::String> expected; // parameter -> its text afterwards
    };
    const Case cases[] {
        // Calf's threshold is a linear level: "-20.0" reads as its minimum and is left alone.
        { calfCompressor, compressor,
          { { "Ratio", "4" }, { "Attack", "15" }, { "Release", "180" }, { "Threshold", "0.125" }, { "Makeup Gain", "1" } } },
        { x42Compressor, compressor, { { "Threshold", "-20" } } },
        { calfDeesser, deEsser, { { "Ratio", "4" }, { "Split", "6000" } } },
        { calfReverb, fullyWet, { { "Wet Amount", "2" }, { "Dry Amount", "1" } } },
        { calfDelay, fullyWet, { { "Wet", "4" }, { "Dry", "1" } } },
    };

    juce::SharedResourcePointer<HostedPluginFormats> formats;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uri);
        RackEngine slot;
        slot.prepare (48000.0, 512, 2);
        slot.request ("LV2", c.uri);
        slot.serviceLoad (formats->lookup());
        ASSERT_TRUE (untilLoaded (slot));

        slot.applyParameterHints (c.hints);
        for (const auto& [name, text] : c.expected)
            EXPECT_EQ (hostedParameterText (*slot.instance, name).upToFirstOccurrenceOf (" ", false, false), text) << name;
    }
}

TEST_F (RackHosting, OurVst3PluginLoadsThroughASlotChoiceAndThroughMyPluginsJson)
{
    ProcessorHarness h;
    h.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, probe, "VST3");
    writeMyPlugins ("{\"enabled\": true, \"assignments\": {" + assignment ("compressor", probe, "VST3") + "}}");
    ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::eq, RackSlot::compressor }));

    auto& eq = slotOf (h.processor, RackSlot::eq);
    EXPECT_EQ (eq.instance->getName(), "Quenta Rack Probe");
    EXPECT_FALSE (eq.autoParameterHints) << "picked here: the user's settings stay";
    EXPECT_TRUE (slotOf (h.processor, RackSlot::compressor).autoParameterHints);

    // Built-in only unloads on the next tick; an out-of-range slot is ignored.
    h.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::builtInOnly, probe, "VST3");
    h.processor.rack().setChoice (kNumRackSlots, (int) RackSlotMode::chosenPlugin, probe, "VST3");
    EXPECT_TRUE (h.processor.rack().choice (RackSlot::eq).identifier.isEmpty());
    h.processor.timerCallback();
    EXPECT_EQ (eq.instance, nullptr);
    EXPECT_TRUE (slotOf (h.processor, RackSlot::compressor).ready.load());
}

TEST_F (RackHosting, ASlotChoiceMakesTheNextTickReadMyPluginsJsonAgain)
{
    ProcessorHarness h;
    writeMyPlugins ("{\"enabled\": true, \"assignments\": {" + assignment ("compressor", probe, "VST3") + "}}");
    const auto path = sandboxDataFolder().getChildFile ("my_plugins.json").getFullPathName().toStdString();
    const auto time = std::filesystem::last_write_time (path);
    ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::compressor }));

    // Switched off, but under the same time: the file is not read again...
    writeMyPlugins (R"({"enabled": false})");
    std::filesystem::last_write_time (path, time);
    h.processor.timerCallback();
    EXPECT_TRUE (slotOf (h.processor, RackSlot::compressor).ready.load());

    // ...until a choice is made in the instance, in any slot.
    h.processor.rack().setChoice ((int) RackSlot::pitch, (int) RackSlotMode::builtInOnly, {}, {});
    h.processor.timerCallback();
    EXPECT_FALSE (slotOf (h.processor, RackSlot::compressor).ready.load());
    EXPECT_EQ (slotOf (h.processor, RackSlot::compressor).instance, nullptr);
}

TEST_F (RackHosting, AHostedSendAddsItsShareOfThePluginsOutputWhateverAutoSendsSays)
{
    struct Case
    {
        const char* what;
        RackSlot slot;
        float share, gainDb;
        bool autoSends;
    };
    const Case cases[] {
        { "reverb at half, plug-in at unity", RackSlot::reverb, 0.5f, 0.0f, true },
        { "reverb with Auto Sends off", RackSlot::reverb, 0.5f, 0.0f, false },
        { "delay at a quarter, plug-in at +6 dB", RackSlot::delay, 0.25f, 6.0f, true },
        { "a silent share", RackSlot::delay, 0.0f, 6.0f, true },
    };

    juce::SharedResourcePointer<HostedPluginFormats> formats;
    const auto input = sine (4096, 220.0f, 0.05f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto render = [&] (bool hosted) {
            StripRig rig;
            rig.set (ParamId::autoSends, c.autoSends ? 1.0f : 0.0f);
            auto& slot = *rig.racks[(size_t) c.slot];
            slot.prepare (rig.sampleRate, rig.blockSize, 2);
            if (hosted)
            {
                slot.request ("VST3", probe);
                slot.serviceLoad (formats->lookup());
                EXPECT_TRUE (untilLoaded (slot));
                setHostedParameter (*slot.instance, "Gain", juce::String (c.gainDb));
            }
            (c.slot == RackSlot::reverb ? rig.strip.rackReverbMix : rig.strip.rackDelayMix) = c.share;
            auto buffer = input;
            rig.run (buffer, StripRig::engaged());
            return buffer;
        };

        // dry + share x (gain x dry), through the same linear chain around it.
        const auto dry = render (false);
        const auto sent = render (true);
        const float expected = 1.0f + c.share * juce::Decibels::decibelsToGain (c.gainDb);
        for (int i = 0; i < input.getNumSamples(); i += 7)
            ASSERT_NEAR (sent.getSample (0, i), expected * dry.getSample (0, i), 2e-6f) << i;
    }
}

TEST_F (RackHosting, AHostedInsertsDelayIsInTheReportedLatencyAndTheMeasuredDelayMatches)
{
    ProcessorHarness h;
    h.setParameter (ParamId::instrument, (float) guitar);
    const int limiterOnly = h.processor.getLatencySamples();

    h.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, slowProbe, "VST3");
    ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::eq }));

    auto delayOfAnImpulse = [&h] {
        auto impulse = ProcessorHarness::signal (2, 4096, [] (int, int i) { return i == 100 ? 0.5f : 0.0f; });
        const auto out = h.run (impulse);
        int peak = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                peak = i;
        return peak - 100;
    };

    EXPECT_EQ (h.processor.getLatencySamples(), limiterOnly + QUENTA_RACK_PROBE_SLOW_LATENCY);
    EXPECT_EQ (delayOfAnImpulse(), h.processor.getLatencySamples());

    // A track that passes unprocessed keeps the delay the host was told.
    h.setParameter (ParamId::engage, 0.0f);
    EXPECT_EQ (delayOfAnImpulse(), h.processor.getLatencySamples());
    h.setParameter (ParamId::engage, 1.0f);

    // With Auto EQ off the hosted EQ is out of the chain, and out of the report by the next tick.
    h.setParameter (ParamId::autoEq, 0.0f);
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.getLatencySamples(), limiterOnly);
    EXPECT_EQ (delayOfAnImpulse(), limiterOnly);

    // A new format from the host keeps the plug-in and its delay in the report.
    h.setParameter (ParamId::autoEq, 1.0f);
    h.processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (h.processor.getLatencySamples(), LimiterStage::lookAheadFor (96000.0) + QUENTA_RACK_PROBE_SLOW_LATENCY);

    // The master bus hosts nothing: its own look-aheads alone.
    h.setParameter (ParamId::mode, 1.0f);
    h.processor.reportLatency();
    EXPECT_EQ (h.processor.getLatencySamples(), LimiterStage::lookAheadFor (96000.0) + LoudnessNormaliser::lookAheadFor (96000.0));
}

TEST_F (RackHosting, ARackSyncBeforeTheFirstPrepareStillLoadsAndThePreparePlaysIt)
{
    QuentaAudioProcessor p;
    p.rack().setChoice ((int) RackSlot::compressor, (int) RackSlotMode::chosenPlugin, probe, "VST3");
    ASSERT_TRUE (tickUntilReady (p, { RackSlot::compressor }));

    p.setRateAndBufferSizeDetails (96000.0, 256);
    p.prepareToPlay (96000.0, 256);
    auto& hosted = *slotOf (p, RackSlot::compressor).instance;
    EXPECT_EQ (hosted.getSampleRate(), 96000.0);
    EXPECT_EQ (hosted.getBlockSize(), 256);
}

TEST_F (RackHosting, DebianInstrumentsAreTurnedAwayFromAnEffectSlotWhichKeepsPlayingItsStage)
{
    struct Case
    {
        const char* uri;
        const char* why;
    };
    const Case cases[] {
        { "http://calf.sourceforge.net/plugins/Monosynth", "Calf Monosynth is an instrument, not an effect" },
        { "http://calf.sourceforge.net/plugins/Organ", "Calf Organ is an instrument, not an effect" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uri);
        ProcessorHarness h;
        h.setParameter (ParamId::instrument, (float) guitar);
        h.processor.rack().setChoice ((int) RackSlot::compressor, (int) RackSlotMode::chosenPlugin, c.uri, "LV2");
        h.processor.timerCallback();
        auto& slot = slotOf (h.processor, RackSlot::compressor);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! h.processor.rack().loadsUnderway(); }));
        if (slot.loadFailure.startsWith ("no LV2 plug-in"))
            GTEST_SKIP() << c.uri << " is not installed";

        EXPECT_EQ (slot.loadFailure, c.why);
        EXPECT_TRUE (slot.loadRefused);
        EXPECT_FALSE (slot.ready.load());
        EXPECT_EQ (slot.instance, nullptr);

        // An instrument in the slot would play its own (silent) output in
        // place of the track.
        const auto out = h.run (sine (8192, 440.0f, 0.2f));
        EXPECT_EQ (h.processor.render().channelStrip.hostedCompressorActive.load(), 0);
        EXPECT_GT (rms (out, 4096, 4096), 0.05f);
    }
}

TEST_F (RackHosting, TheBuiltInStageRunsWhileASlowPluginIsCreated)
{
    ProcessorHarness h (48000.0, 256);
    h.setParameter (ParamId::instrument, (float) guitar);
    h.processor.timerCallback(); // the track is known, so the chain is engaged

    // The render thread keeps playing while the message thread creates the
    // slow plug-in, which it holds in its creation until the render thread
    // has played 21 blocks that began with the creation under way and ended
    // with the slot still not ready; each says whether the hosted compressor
    // ran. A render thread that waited for the creation would play none.
    const auto released = quenta::test::freshScratchFolder ("slow-probe").getChildFile ("released");
    ::setenv ("QUENTA_PROBE_HOLD", released.getFullPathName().toRawUTF8(), 1);
    auto& slot = slotOf (h.processor, RackSlot::compressor);
    std::atomic<bool> stop { false };
    std::atomic<int> blocksWhileLoading { 0 }, hostedWhileLoading { 0 };
    std::thread render ([&] {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            const bool loadingBefore = slot.loading;
            h.processor.processBlock (block, midi);
            if (loadingBefore && ! slot.ready)
            {
                hostedWhileLoading += h.processor.render().channelStrip.hostedCompressorActive.load();
                if (++blocksWhileLoading > 20)
                    released.create();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    h.processor.rack().setChoice ((int) RackSlot::compressor, (int) RackSlotMode::chosenPlugin, slowProbe, "VST3");
    const auto ready = tickUntilReady (h.processor, { RackSlot::compressor });
    ::unsetenv ("QUENTA_PROBE_HOLD");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return h.processor.render().channelStrip.hostedCompressorActive.load() == 1; }))
        << "the render thread plays the plug-in once it is ready";
    stop = true;
    render.join();

    ASSERT_TRUE (ready);
    EXPECT_GT (blocksWhileLoading.load(), 20) << "the render thread never waited for the creation";
    EXPECT_EQ (hostedWhileLoading.load(), 0);
    EXPECT_EQ (h.processor.render().channelStrip.hostedCompressorActive.load(), 1) << "then the plug-in took over";
}

TEST_F (RackHosting, ClosingAnInstanceWhilePluginsLoadLeavesTheOthersPlaying)
{
    ProcessorHarness other;
    other.setParameter (ParamId::instrument, (float) guitar);

    for (const auto& plugin : { slowProbe, probe })
    {
        auto closing = std::make_unique<QuentaAudioProcessor>();
        closing->rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, plugin, "VST3");
        closing->timerCallback();
        ASSERT_TRUE (slotOf (*closing, RackSlot::eq).loading.load());
        closing.reset();
        EXPECT_TRUE (runPostedMessages());
    }

    other.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, probe, "VST3");
    ASSERT_TRUE (tickUntilReady (other.processor, { RackSlot::eq }));
    const auto out = other.run (sine (2048, 440.0f, 0.2f));
    EXPECT_GT (rms (out, 1024, 1024), 0.05f);
}

TEST_F (RackHosting, TheLastInstanceClosedWhileItsPluginsAreLookedUpLeavesNoThread)
{
    for (const auto& [plugin, format] : { std::pair<juce::String, const char*> { calfCompressor, "LV2" }, { probe, "VST3" } })
    {
        SCOPED_TRACE (plugin);
        auto closing = std::make_unique<QuentaAudioProcessor>();
        for (int k = 0; k < kNumRackSlots; ++k)
            closing->rack().setChoice (k, (int) RackSlotMode::chosenPlugin, plugin, format);
        closing->timerCallback();
        ASSERT_TRUE (slotOf (*closing, RackSlot::eq).loading.load());
        closing.reset();
        EXPECT_FALSE (threadsStillRunning (0).contains ("quenta-lookup"));

        // What was on its way to the closed instance finds nothing to call.
        EXPECT_TRUE (runPostedMessages());
    }
}

TEST_F (RackHosting, OpenSaysWhyAReplacementFailedRatherThanShowingThePluginItWasToReplace)
{
    sandboxDataFolder().createDirectory();
    ASSERT_TRUE (quenta::pluginCacheFile().replaceWithText (
        "[{\"name\": \"Probe\", \"format\": \"VST3\", \"id\": " + juce::JSON::toString (probe)
        + "}, {\"name\": \"Gone\", \"format\": \"VST3\", \"id\": \"/gone/Gone.vst3\"}]"));
    EditorHarness h;
    auto& panel = h.editor->plugins;
    const auto row = (size_t) RackSlot::eq;

    panel.jobBoxes[row].setSelectedId (3, juce::sendNotificationSync);
    ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::eq }));

    // The probe stays installed, unused, while its successor's load runs and
    // after it has failed.
    panel.jobBoxes[row].setSelectedId (4, juce::sendNotificationSync);
    h.processor.timerCallback();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! h.processor.rack().loadsUnderway(); }));
    ASSERT_NE (slotOf (h.processor, RackSlot::eq).instance, nullptr);

    panel.jobOpenButtons[row].onClick();
    EXPECT_EQ (h.editor->voiceStatusLabel.getText(), juce::String ("no VST3 plug-in /gone/Gone.vst3 is installed"));
    EXPECT_EQ (panel.hostedWindows[row], nullptr);
}

TEST_F (RackHosting, ASlotSaysWhetherItsBundleIsMissingOrThereButCouldNotBeLoaded)
{
    const auto scratch = freshScratchFolder ("bundles");
    // A bundle whose library is no library, and one without a library.
    const auto broken = scratch.getChildFile ("Broken.vst3");
    const auto library = broken.getChildFile ("Contents/x86_64-linux/Broken.so");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    ASSERT_TRUE (library.replaceWithText ("not a shared object"));
    const auto empty = scratch.getChildFile ("Empty.vst3");
    ASSERT_TRUE (empty.getChildFile ("Contents").createDirectory());

    struct Case
    {
        juce::String identifier;
        juce::String why;
    };
    const Case cases[] {
        { "/gone/Gone.vst3", "no VST3 plug-in /gone/Gone.vst3 is installed" },
        { scratch.getChildFile ("Missing.vst3").getFullPathName(),
          "no VST3 plug-in " + scratch.getChildFile ("Missing.vst3").getFullPathName() + " is installed" },
        { broken.getFullPathName(), broken.getFullPathName() + " could not be loaded" },
        { empty.getFullPathName(), empty.getFullPathName() + " could not be loaded" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        ProcessorHarness h;
        h.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, c.identifier, "VST3");
        h.processor.timerCallback();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! h.processor.rack().loadsUnderway(); },
                                          [] { return juce::String ("the slot's load still under way"); }));
        const auto& slot = slotOf (h.processor, RackSlot::eq);
        EXPECT_EQ (slot.loadFailure, c.why);
        EXPECT_FALSE (slot.loadRefused);
        EXPECT_EQ (slot.instance, nullptr);
    }
}

#if defined(QUENTA_VST3_BINARY_DIR) && defined(QUENTA_LV2_URI)
// Every copy of the plug-in reads the same `my_plugins.json` and follows the
// same rulebook: a copy hosted in a slot would host another, without end.
// However the plug-in is named, whichever way it is chosen, no slot takes it.
TEST_F (RackHosting, ThisPluginIsTurnedAwayFromEverySlotWhicheverWayItIsChosen)
{
    const auto scratch = freshScratchFolder ("ours");
    // Our plug-in in a bundle of another name, known by its class id once
    // its module has been asked...
    const auto renamed = scratch.getChildFile ("Renamed.vst3");
    const auto architecture = juce::File (QUENTA_VST3_BINARY_DIR).getFileName();
    const auto renamedModule = renamed.getChildFile ("Contents").getChildFile (architecture).getChildFile ("Renamed.so");
    ASSERT_TRUE (renamedModule.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (QUENTA_VST3_BINARY_DIR).getChildFile ("Quenta Channel Strip.so").createSymbolicLink (renamedModule, true));
    // ...and a bundle whose module is the very binary this code runs from.
    const auto mine = scratch.getChildFile ("Mine.vst3");
    const auto module = mine.getChildFile ("Contents/x86_64-linux/Mine.so");
    ASSERT_TRUE (module.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File ("/proc/self/exe").getLinkedTarget().createSymbolicLink (module, true));

    struct Named
    {
        juce::String identifier;
        const char* format;
    };
    const Named names[] { { bundleOf (QUENTA_VST3_BINARY_DIR), "VST3" },
                          { renamed.getFullPathName(), "VST3" },
                          { mine.getFullPathName(), "VST3" },
                          { QUENTA_LV2_URI, "LV2" } };
    const auto nameFor = [&names] (int slot) -> const Named& { return names[(size_t) slot % std::size (names)]; };

    enum class Way { myPluginsFile, window, rulebookJobs };
    for (const auto way : { Way::myPluginsFile, Way::window, Way::rulebookJobs })
    {
        SCOPED_TRACE (way == Way::myPluginsFile ? "my_plugins.json" : way == Way::window ? "the window" : "a rulebook's jobs");
        clearDataFolder();
        sandboxDataFolder().createDirectory();
        juce::String assignments, cache, jobs;
        for (int k = 0; k < kNumRackSlots; ++k)
        {
            const auto& named = nameFor (k);
            const auto separator = k > 0 ? ", " : "";
            assignments << separator << assignment (rackCategoryKeys[k], named.identifier, named.format);
            const char* jobKeys[] { "comp", "deess", "sat", "eq", "reverb", "delay", "pitch" };
            jobs << separator << "\"" << jobKeys[k] << "\": {\"id\": " << juce::JSON::toString (named.identifier)
                 << ", \"format\": \"" << named.format << "\"}";
        }
        for (const auto& named : names)
            cache << (cache.isEmpty() ? "[" : ", ") << "{\"name\": \"Q\", \"format\": \"" << named.format
                  << "\", \"id\": " << juce::JSON::toString (named.identifier) << "}";
        cache << "]";

        EditorHarness h (way == Way::window);
        auto& p = h.processor;
        p.prepareToPlay (48000.0, 512);
        if (way == Way::myPluginsFile)
        {
            writeMyPlugins ("{\"enabled\": true, \"assignments\": {" + assignments + "}}");
        }
        else if (way == Way::rulebookJobs)
        {
            const auto folder = sandboxDataFolder().getChildFile ("rulebooks");
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (folder.getChildFile ("self.json").replaceWithText ("{\"plugin_jobs\": {\"bass\": {" + jobs + "}}}"));
            p.loadRulebook ("self");
            juce::AudioProcessor::TrackProperties properties;
            properties.name = "Bass DI";
            p.updateTrackProperties (properties);
            h.setParameter (ParamId::instrument, 13.0f); // Bass
            p.timerCallback(); // the jobs become the slots' choices
        }
        else
        {
            ASSERT_TRUE (quenta::pluginCacheFile().replaceWithText (cache));
            h.editor.reset();
            h.open();
            for (int k = 0; k < kNumRackSlots; ++k)
                h.editor->plugins.jobBoxes[(size_t) k].setSelectedId (3 + k % (int) std::size (names), juce::sendNotificationSync);
        }

        p.timerCallback();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! p.rack().loadsUnderway(); },
                                          [] { return juce::String ("loads still under way"); }));
        for (int k = 0; k < kNumRackSlots; ++k)
        {
            SCOPED_TRACE (rackCategoryKeys[k]);
            const auto& slot = slotOf (p, (RackSlot) k);
            EXPECT_EQ (slot.loadedIdentifier, nameFor (k).identifier) << "the slot was asked for it";
            EXPECT_EQ (slot.loadFailure, juce::String ("Quenta Channel Strip is this plug-in itself, not another effect"));
            EXPECT_TRUE (slot.loadRefused);
            EXPECT_FALSE (slot.ready.load());
            EXPECT_EQ (slot.instance, nullptr);
        }
        if (way == Way::window)
        {
            EXPECT_EQ (h.editor->voiceStatusLabel.getText(), "Quenta Channel Strip is this plug-in itself, not another effect");
        }

        // A later tick asks for none of them again.
        p.timerCallback();
        EXPECT_FALSE (p.rack().loadsUnderway());
    }
}
#endif

// A module's factory keeps the last host context it was handed and lets go
// of it only when the factory itself goes: if another host in the process
// holds the module longer than this binary stays loaded, that last release
// would call into code that is gone. The last instance to close takes the
// context back from the modules its rack used, and only from those.
TEST_F (RackHosting, TheLastInstanceToCloseTakesTheHostContextBackFromTheModulesItsRackUsed)
{
    // The contexts outlive the modules' hold on them.
    CountedHostContext usedContext, otherContext;
    ModuleHeldElsewhere used (probe), notUsed (slowProbe);
    ASSERT_TRUE (used.withContext != nullptr && notUsed.withContext != nullptr);
    {
        ProcessorHarness h;
        h.processor.rack().setChoice ((int) RackSlot::eq, (int) RackSlotMode::chosenPlugin, probe, "VST3");
        ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::eq }));

        // Whatever context the modules hold when the rack goes.
        used.withContext->setHostContext (&usedContext);
        notUsed.withContext->setHostContext (&otherContext);
        ASSERT_EQ (usedContext.references.load(), 2);
        ASSERT_EQ (otherContext.references.load(), 2);
    }
    EXPECT_EQ (usedContext.references.load(), 1) << "the rack's module still holds a host context";
    EXPECT_EQ (otherContext.references.load(), 2) << "a module the rack never used was touched";
}

TEST_F (RackHosting, TheRenderThreadNeverAllocatesWithAPluginInEverySlot)
{
    const int blockSizes[] { 1, 17, 64, 511, 512, 2000, 4096 };

    // What one block of our VST3 plug-in costs on its own, after its first:
    // the framework's VST3 plug-in side (not its host side) copies a channel
    // map per call in the version this project builds with. The rack must
    // add nothing to it, not even on a plug-in's first block.
    const auto ownCostOfOurVst3 = [] {
        juce::SharedResourcePointer<HostedPluginFormats> formats;
        RackEngine slot;
        slot.prepare (48000.0, 4096, 2);
        slot.request ("VST3", probe);
        slot.serviceLoad (formats->lookup());
        EXPECT_TRUE (untilLoaded (slot));
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        slot.tryProcessInsert (block, midi);
        AllocationCounter::Scope scope;
        slot.tryProcessInsert (block, midi);
        return scope.allocations();
    }();

    enum class Plugins { debianLv2, ourVst3 };
    for (const auto plugins : { Plugins::debianLv2, Plugins::ourVst3 })
    {
        SCOPED_TRACE (plugins == Plugins::debianLv2 ? "Calf and x42 LV2" : "our VST3");
        ProcessorHarness h (48000.0, 4096);
        h.setParameter (ParamId::instrument, (float) guitar);
        switchEveryStageOn (h.processor, 48000.0, 4096, false);

        const juce::String lv2[kNumRackSlots] { calfCompressor, calfDeesser, calfSaturator, calfEqualizer,
                                                calfReverb,     calfDelay,   x42Compressor };
        for (int k = 0; k < kNumRackSlots; ++k)
        {
            // The pitch slot's plug-in delays, so a track that is not engaged delays without it.
            if (plugins == Plugins::ourVst3)
                h.processor.rack().setChoice (k, (int) RackSlotMode::chosenPlugin, k == (int) RackSlot::pitch ? slowProbe : probe, "VST3");
            else
                h.processor.rack().setChoice (k, (int) RackSlotMode::chosenPlugin, lv2[k], "LV2");
        }
        ASSERT_TRUE (tickUntilReady (h.processor, { RackSlot::compressor, RackSlot::deesser, RackSlot::saturation, RackSlot::eq,
                                                    RackSlot::reverb, RackSlot::delay, RackSlot::pitch }));
        h.processor.render().channelStrip.rackReverbMix = 0.3f;
        h.processor.render().channelStrip.rackDelayMix = 0.3f;

        juce::AudioBuffer<float> block (2, 4096);
        juce::MidiBuffer midi;
        juce::Random random (3);
        std::uint64_t allocations = 0, hostedCalls = 0;
        for (int pass = 0; pass < 3; ++pass)
        {
            const bool engaged = pass < 2;
            h.setParameter (ParamId::engage, engaged ? 1.0f : 0.0f);
            for (int n : blockSizes)
            {
                block.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.8f);

                AllocationCounter::Scope scope;
                h.processor.processBlock (block, midi);
                allocations += scope.allocations();
                hostedCalls += engaged ? kNumRackSlots : 0;
            }
        }
        EXPECT_EQ (h.processor.render().channelStrip.hostedCompressorActive.load(), 1);
        EXPECT_EQ (allocations, plugins == Plugins::ourVst3 ? hostedCalls * ownCostOfOurVst3 : 0u);
        if (plugins == Plugins::ourVst3)
        {
            EXPECT_GT (h.processor.rackInsertLatency(), 0);
        }
    }
}
