/*
 * These checks read the sample rulebooks in the fixtures folder in two ways: directly through the
 * JSON readers, and through the processor's load path. loadFixture reads a file by its full path
 * with loadRulebookFile. objectSections lists the section names in the full sample's order, and
 * keysOf returns an object's keys in stored order, which ordered_json keeps. The last test copies
 * each fixture into the sandbox rulebooks folder under a style id and loads it by that id on one
 * processor.
 */
#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "rules/RulebookReaders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The sample rulebooks under tests/fixtures/rulebooks are what the decision
// tests load; these checks keep them complete and loadable.
namespace
{
using Json = nlohmann::ordered_json;

juce::File fixture (const char* fileName)
{
    return juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks").getChildFile (fileName);
}

Rulebook loadFixture (const char* fileName)
{
    return loadRulebookFile (fixture (fileName).getFullPathName().toStdString());
}

// The object sections a rulebook may hold, in the order the full sample lists them.
const std::vector<std::string>& objectSections()
{
    // The vector is a static local, built once and returned by reference. begin() and end() at the
    // insert below therefore come from the same vector.
    static const std::vector<std::string> sections {
        "gain", "plugin_jobs", "auto_correct", "automation", "eq", "declash", "separation", "bus_chains",
        "mastering", "dorv_moves_for_plugin", "compression", "deesser", "saturation", "vocal_cleanup",
        "transient", "sidechain", "sends", "stereo", "roles", "role_positions", "depth_hierarchy",
    };
    return sections;
}

// ordered_json keeps keys in insertion order, so they come back in file order; a plain json would
// return them sorted.
std::vector<std::string> keysOf (const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back (item.key());
    return keys;
}
} // namespace

TEST (RulebookFixtures, FullSampleHoldsEverySectionInFileOrder)
{
    const auto book = loadFixture ("full_engineer.json");
    const auto& doc = book.document;

    EXPECT_EQ (book.name, "Full Engineer");
    EXPECT_EQ (rulebookStyleName (doc, book.name), "Full Engineer (every section)");
    // The file's flat_default of false wins over the true fallback.
    EXPECT_FALSE (rulebookFlatDefault (doc, true));

    for (const auto& section : objectSections())
        EXPECT_TRUE (jsonHasValue (doc, section)) << section;

    // Three header keys come first, then every section in the full sample's order.
    auto expectedOrder = std::vector<std::string> { "name", "style_name", "flat_default" };
    expectedOrder.insert (expectedOrder.end(), objectSections().begin(), objectSections().end());
    EXPECT_EQ (keysOf (doc), expectedOrder);

    // Readers that take the first match (side hints, name positions) depend on the file's order.
    const auto stereo = jsonObjectOrNull (doc, "stereo");
    EXPECT_EQ (keysOf (jsonObjectOrNull (stereo, "side_hints")), (std::vector<std::string> { "right", "left", "l ", "bv" }));
    EXPECT_EQ (keysOf (jsonObjectOrNull (stereo, "name_position")), (std::vector<std::string> { "kick", "hat", "left" }));

    const auto busChains = jsonObjectOrNull (doc, "bus_chains");
    EXPECT_TRUE (busChains["mix_bus"].is_array());
    EXPECT_TRUE (busChains["vocals"].is_array());
    EXPECT_TRUE (jsonArrayContains (jsonObjectOrNull (doc, "saturation"), "tube_for", "bass"));
    EXPECT_FALSE (jsonArrayContains (jsonObjectOrNull (doc, "saturation"), "tube_for", "keys"));
    // -6.0 comes from the file, so the -0.3 fallback is not used.
    EXPECT_EQ (jsonNumberOr (jsonObjectOrNull (doc, "gain"), "fader_peak_ceiling_dbfs", -0.3), -6.0);
    EXPECT_EQ (jsonNumberOr (jsonObjectOrNull (jsonObjectOrNull (doc, "eq"), "resonance"), "strength", 0.0), 0.4);
}

TEST (RulebookFixtures, MistypedSectionsAllCountAsMissing)
{
    const auto book = loadFixture ("mistyped_sections.json");
    // The file has no name key, so its name is the file stem.
    EXPECT_EQ (book.name, "mistyped_sections");
    EXPECT_FALSE (rulebookFlatDefault (book.document, false));

    for (const auto& section : objectSections())
    {
        // Every section key is present but holds the wrong type. contains is true while
        // jsonHasValue is false, and reading any key through jsonObjectOrNull gives the fallback
        // of 1.25.
        ASSERT_TRUE (book.document.contains (section)) << section;
        EXPECT_FALSE (jsonHasValue (book.document, section)) << section;
        EXPECT_EQ (jsonNumberOr (jsonObjectOrNull (book.document, section), "any_key", 1.25), 1.25) << section;
    }
}

TEST (RulebookFixtures, SamplesLoadThroughTheProcessor)
{
    struct Case
    {
        const char* fileName;
        const char* styleId;
        const char* status;
        bool flat;
    };
    // A file with no readable name shows its style id as status, as "mistyped" does.
    const Case cases[] {
        { "full_engineer.json", "full", "Full Engineer (every section)", false },
        { "flat_minimal.json", "flat", "Flat Minimal", true },
        { "small_engineer.json", "small", "Small Engineer", false },
        { "__session_ref__.json", "__session_ref__", "Reference Match", true },
        { "mistyped_sections.json", "mistyped", "mistyped", false },
    };

    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (folder.createDirectory());
    // One processor loads every case in turn, so each load replaces the one before.
    QuentaAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        ASSERT_TRUE (fixture (c.fileName).copyFileTo (folder.getChildFile (juce::String (c.styleId) + ".json")));
        processor.loadRulebook (c.styleId);
        EXPECT_TRUE (processor.engine().rulebookLoaded.load());
        EXPECT_EQ (processor.engine().rulebookStatus, c.status);
        // The fallback is false, so true here means the file itself says flat.
        EXPECT_EQ (rulebookFlatDefault (processor.engine().rulebook->document, false), c.flat);
    }

    quenta::test::clearDataFolder();
}
