// How the rack knows this plug-in, so that it never hosts itself: by the
// names the build gives it in each format, and by its binary under any name.
#include "chain/ThisPlugin.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (ThisPlugin, KnownByEveryNameTheBuildGivesItAndByNoOtherPlugins)
{
    struct Case
    {
        const char* format;
        const char* identifier;
        bool ours;
    };
    const Case cases[] {
        { "LV2", "https://quenta.audio/plugins/channel-strip", true },
        { "LV2", " https://quenta.audio/plugins/channel-strip ", true },
        { "LV2", "https://quenta.audio/plugins/channel-strip-2", false },
        { "LV2", "http://calf.sourceforge.net/plugins/Compressor", false },
        { "AudioUnit", "AudioUnit:Effects/aufx,Qcs1,Tvlo", true },
        { "AudioUnit", "AudioUnit:Effects/aufx,Qrp1,Tvlo", false },
        { "VST3", "/usr/lib/vst3/Quenta Channel Strip.vst3", true },
        { "VST3", "/home/someone/.vst3/quenta channel strip.vst3/", true },
        { "VST3", "/usr/lib/vst3/Quenta Rack Probe.vst3", false },
        { "VST3", "Quenta Channel Strip.vst3", false }, // no path: nothing to judge by
        // Each name counts only in its own format.
        { "VST3", "https://quenta.audio/plugins/channel-strip", false },
        { "LV2", "/usr/lib/vst3/Quenta Channel Strip.vst3", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quenta::namesThisPlugin (c.format, c.identifier), c.ours) << c.format << " " << c.identifier;

    // What a VST3 lookup finds: our class id under any bundle name, and
    // another class of the same maker is not ours.
    juce::PluginDescription found;
    found.pluginFormatName = "VST3";
    found.fileOrIdentifier = "/elsewhere/Renamed.vst3";
    found.uniqueId = quenta::thisPluginVst3UniqueId();
    EXPECT_NE (found.uniqueId, 0);
    EXPECT_TRUE (quenta::describesThisPlugin (found));
    found.uniqueId ^= 1;
    EXPECT_FALSE (quenta::describesThisPlugin (found));
    found.pluginFormatName = "LV2";
    found.fileOrIdentifier = "https://quenta.audio/plugins/channel-strip";
    EXPECT_TRUE (quenta::describesThisPlugin (found));
}

TEST (ThisPlugin, ABundleWhoseModuleIsTheBinaryThisCodeRunsFromIsOursWhateverItsName)
{
    // This test program holds the rack's code, as the plug-in's module does.
    const auto running = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto scratch = quenta::test::freshScratchFolder ("modules");

    const auto linked = scratch.getChildFile ("Linked.vst3");
    const auto linkedModule = linked.getChildFile ("Contents/x86_64-linux/Linked.so");
    ASSERT_TRUE (linkedModule.getParentDirectory().createDirectory());
    ASSERT_TRUE (running.createSymbolicLink (linkedModule, true));

    const auto hardLinked = scratch.getChildFile ("Hard.vst3");
    const auto hardModule = hardLinked.getChildFile ("Contents/x86_64-linux/Hard.so");
    ASSERT_TRUE (hardModule.getParentDirectory().createDirectory());
    const bool hardLinkMade = ::link (running.getFullPathName().toRawUTF8(), hardModule.getFullPathName().toRawUTF8()) == 0;

    // A copy is another file: by its binary it is not this one.
    const auto copied = scratch.getChildFile ("Copied.vst3");
    const auto copiedModule = copied.getChildFile ("Contents/x86_64-linux/Copied.so");
    ASSERT_TRUE (copiedModule.getParentDirectory().createDirectory());
    ASSERT_TRUE (running.copyFileTo (copiedModule));

    EXPECT_TRUE (quenta::isThisModule (running));
    EXPECT_TRUE (quenta::isThisModule (linked));
    EXPECT_TRUE (quenta::isThisModule (linkedModule));
    EXPECT_TRUE (quenta::namesThisPlugin ("VST3", linked.getFullPathName()));
    EXPECT_TRUE (! hardLinkMade || quenta::isThisModule (hardLinked));
    EXPECT_FALSE (quenta::isThisModule (copied));
    EXPECT_FALSE (quenta::isThisModule (scratch));
    EXPECT_FALSE (quenta::isThisModule (scratch.getChildFile ("Missing.vst3")));
    EXPECT_FALSE (quenta::namesThisPlugin ("LV2", linked.getFullPathName()));
}
