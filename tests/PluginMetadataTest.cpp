// What hosts show about the plug-in and its maker, read where they read it:
// the built bundles' own metadata, and the audio back-ends the standalone
// application offers.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_audio_devices/juce_audio_devices.h>

#if defined(QUENTA_VST3_BINARY_DIR)
 #include <pluginterfaces/base/ipluginbase.h>
#endif

namespace
{
const juce::String website = "https://quenta.audio";
const juce::String email = "support@quenta.audio";
} // namespace

#if JUCE_LINUX
TEST (PluginMetadata, StandaloneOffersJack)
{
    // The standalone application lists these back-ends in its settings; a
    // machine without a sound card still has a JACK server to run against.
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
#endif

#if defined(QUENTA_LV2_BUNDLE_DIR)
TEST (PluginMetadata, Lv2BundleNamesTheMakerAndDescribesThePlugin)
{
    const juce::File bundle (QUENTA_LV2_BUNDLE_DIR);
    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (dsp.isNotEmpty());
    EXPECT_TRUE (dsp.contains ("foaf:homepage <" + website + ">"));
    EXPECT_TRUE (dsp.contains ("foaf:mbox <mailto:" + email + ">"));

    const auto description = dsp.fromFirstOccurrenceOf ("doap:description \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    EXPECT_TRUE (description.isNotEmpty());
    EXPECT_NE (description, "Quenta Channel Strip") << "a description, not the name again";

    // The program is offered as a preset under its name.
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_FALSE (manifest.contains ("rdfs:label \"\"")) << "a preset without a name";
}
#endif

#if defined(QUENTA_VST3_BINARY_DIR)
TEST (PluginMetadata, Vst3FactoryNamesTheMaker)
{
    const auto binaries = juce::File (QUENTA_VST3_BINARY_DIR).findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_EQ (binaries.size(), 1);

    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (binaries[0].getFullPathName()));
    auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
    auto* moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit"));
    auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (moduleEntry (library.getNativeHandle()));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Tavelo");
    EXPECT_EQ (juce::String (info.url), website);
    EXPECT_EQ (juce::String (info.email), email);
    factory->release();
    moduleExit();
}
#endif
