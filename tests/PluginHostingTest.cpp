// The plug-in as a host sees it: the built bundles loaded through the
// framework's own plug-in hosting.
#include "processor/ParameterLayout.h"
#include "processor/QuentaAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>


namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadFirst (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// How each format names a parameter to its host: VST3 publishes a positive
// hash of the string id, in our order; LV2 a designation URI built from the
// plug-in URI and the id, sorted by that URI.
struct HostView
{
    juce::String (*hostId) (const juce::String&);
    bool keepsOrder;
};

juce::String vst3Id (const juce::String& id)
{
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

#if defined(QUENTA_LV2_URI)
juce::String lv2Id (const juce::String& id)
{
    return "des:" QUENTA_LV2_URI ":" + id;
}
#endif

void expectOurParameters (juce::AudioPluginInstance& instance, int wrapperParameters, HostView view)
{
    EXPECT_EQ (instance.getParameters().size(), quenta::kNumParameters + wrapperParameters);

    QuentaAudioProcessor ours;
    juce::StringArray expected;
    for (auto* p : ours.getParameters())
        expected.add (view.hostId (dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID())
                      + " = " + p->getName (256));

    // Everything else the host sees is the wrapper's own (its bypass).
    juce::StringArray hosted;
    for (auto* p : instance.getParameters())
    {
        const auto entry = dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID() + " = " + p->getName (256);
        if (expected.contains (entry))
            hosted.add (entry);
    }

    if (! view.keepsOrder)
    {
        expected.sort (false);
        hosted.sort (false);
    }
    EXPECT_EQ (hosted.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

void expectItProcessesABlock (juce::AudioPluginInstance& instance)
{
    instance.enableAllBuses();
    instance.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), 512);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));

    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    instance.releaseResources();
}
} // namespace

#if defined(QUENTA_VST3_BINARY_DIR)
TEST (PluginHosting, Vst3BundleLoadsAndProcesses)
{
    // The module binary lives in <bundle>/Contents/<arch>/.
    const auto bundle = juce::File (QUENTA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    auto instance = loadFirst (format, bundle.getFullPathName());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Quenta Channel Strip");

    // A VST3 host also sees the wrapper's own bypass parameter.
    expectOurParameters (*instance, 1, { vst3Id, true });
    expectItProcessesABlock (*instance);
}
#endif

#if defined(QUENTA_VST3_BINARY_DIR)
// A VST3 host's bypass switch reaches the plug-in: past the short fade the
// track comes out as it went in, delayed by the latency the host was told.
TEST (PluginHosting, Vst3BypassPassesTheInputDelayedByTheLatency)
{
    const auto bundle = juce::File (QUENTA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    auto instance = loadFirst (format, bundle.getFullPathName());
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);
    bypass->setValue (1.0f);

    juce::Random random (5);
    std::vector<float> in, out;
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            in.push_back (x);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, x);
        }
        instance->processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    // The limiter's look-ahead at 48 kHz, all a fresh track reports (the
    // hosting side learns the latency only through its message loop).
    const int latency = 72;
    for (size_t i = 1024; i < out.size(); ++i)
        ASSERT_EQ (out[i], in[i - (size_t) latency]) << i;
    instance->releaseResources();
}
#endif

#if defined(QUENTA_LV2_BUNDLE_DIR)
TEST (PluginHosting, Lv2BundleLoadsByUriAndProcesses)
{
    const auto bundle = juce::File (QUENTA_LV2_BUNDLE_DIR);
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" QUENTA_LV2_URI ">"));

    // The framework's LV2 host builds its LV2 path from its own search list
    // (not the LV2_PATH variable), so the bundle's folder goes on that list.
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, QUENTA_LV2_URI);
    ASSERT_EQ (found.size(), 1) << "LV2_PATH=" << bundle.getParentDirectory().getFullPathName();
    auto instance = loadFirst (format, QUENTA_LV2_URI);
    ASSERT_NE (instance, nullptr);

    expectOurParameters (*instance, 1, { lv2Id, false });
    expectItProcessesABlock (*instance);
}
#endif
