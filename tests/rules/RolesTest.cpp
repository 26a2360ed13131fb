/*
 * Checks the role texts and position priorities that the rule engine reads. describeRole maps a
 * role key and an activity value to an id, a confidence and four texts. Any key it does not
 * recognise, including a different letter case, gets the same "Listening" texts with id 0 and
 * confidence 0. positionPriority takes a role_positions entry and a position name. It uses the
 * entry's priority when that is a JSON number, and otherwise falls back to fixed values for the
 * usual position names. The entry arrives through jsonObjectOrNull, so a section that is missing
 * or not an object leaves only the names to count.
 */
#include "hub/Roles.h"
#include "rules/RulebookReaders.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Json = nlohmann::ordered_json;

// The byte sequence the expected texts place between their two halves. It is kept in one constant
// so the rows can build their strings by concatenation.
const std::string dash = "\xe2\x80\x94";
} // namespace

TEST (Roles, DescribeRoleGivesEachRoleItsTexts)
{
    // The expected output of describeRole for one key at activity 50.
    struct Row
    {
        const char* key;
        int id;
        int confidence;
        std::string title;
        std::string subtitle;
        std::string summary;
        std::string details;
    };
    const Row rows[] {
        { "lead", 1, 2, "Lead", "Taking the lead in this session", "Front and center " + dash + " space carved around it",
          "Forward and present " + dash + " clean top end, space cleared of anything that competes" },
        { "support", 2, 1, "Harmonic support", "Supporting the lead, not competing with it",
          "Behind the lead, presence pulled back to give it room",
          "Warm and full but sitting back " + dash + " presence slightly rolled off so the lead cuts through" },
        { "foundation", 3, 2, "Foundation", "Anchoring the low end", "Locked in the lows, tight and controlled",
          "Tight and controlled " + dash + " low end solid, nothing muddy above 200Hz" },
        { "rhythmic", 4, 2, "Rhythmic", "Drives the groove", "Punchy and tight, keeps the rhythm",
          "Punchy transients, natural room " + dash + " tight and clear without being brittle" },
        { "textural", 5, 1, "Textural", "Wide, airy, atmospheric", "Pushed back and wide, lots of hall",
          "Airy and wide " + dash + " high end open, pushed back in the depth, lots of hall" },
        { "accent", 6, 1, "Accent", "Feature instrument", "Full when it hits, creative space around it",
          "Bold and present when it hits " + dash + " creative space, distinct character" },
        // Position names of the rulebook are not role keys.
        { "rhythm", 0, 0, "Listening", "Still working it out", "Holding decisions until the map settles", "" },
        { "", 0, 0, "Listening", "Still working it out", "Holding decisions until the map settles", "" },
        { "Lead", 0, 0, "Listening", "Still working it out", "Holding decisions until the map settles", "" },
    };

    for (const auto& row : rows)
    {
        // Activity 50 is above the accent's switch point of 35, so the accent row expects its
        // "Feature instrument" subtitle.
        const auto role = describeRole (row.key, 50.0);
        // The returned key is the input key exactly as given, even when it is not recognised.
        EXPECT_EQ (role.key, row.key);
        EXPECT_EQ (role.id, row.id) << row.key;
        EXPECT_EQ (role.confidence, row.confidence) << row.key;
        EXPECT_EQ (role.title, row.title) << row.key;
        EXPECT_EQ (role.subtitle, row.subtitle) << row.key;
        EXPECT_EQ (role.summary, row.summary) << row.key;
        EXPECT_EQ (role.details, row.details) << row.key;
    }
}

// The accent subtitle switches at 35 inclusive: 34.9 still gives the sparing text, while 35.0 and
// above give the feature text.
TEST (Roles, AccentSubtitleFollowsActivity)
{
    EXPECT_EQ (describeRole ("accent", 20.0).subtitle, "Plays sparingly " + dash + " appears for impact");
    EXPECT_EQ (describeRole ("accent", 34.9).subtitle, "Plays sparingly " + dash + " appears for impact");
    EXPECT_EQ (describeRole ("accent", 35.0).subtitle, "Feature instrument");
    EXPECT_EQ (describeRole ("accent", 90.0).subtitle, "Feature instrument");
    // Activity only matters to the accent.
    EXPECT_EQ (describeRole ("lead", 5.0).subtitle, describeRole ("lead", 95.0).subtitle);
}

// The table shows the order of lookup. A numeric priority in the entry wins, even a negative one
// such as -1. A priority that is not a number, a missing priority or an entry that is not an
// object falls back to the name's usual value: lead 5, foundation 4, rhythm 3, percussion 2,
// texture 1. Any other name, including the empty one, gives 0.
TEST (Roles, PriorityComesFromTheEntryOrTheUsualPositionNames)
{
    const auto positions = Json::parse (R"({
        "lead": { "depth_db": 0 },
        "rhythm": { "priority": 7.5 },
        "pad": { "priority": -1 },
        "texture": { "priority": "high" },
        "percussion": 3,
        "foundation": { "priority": true }
    })");

    struct Row
    {
        const char* name;
        double expected;
    };
    const Row rows[] {
        { "lead", 5.0 },       // entry without a priority
        { "rhythm", 7.5 },     // entry's own number wins over the name
        { "pad", -1.0 },
        { "texture", 1.0 },    // a priority that is not a number
        { "percussion", 2.0 }, // an entry that is not an object
        { "foundation", 4.0 },
        { "bass", 0.0 },       // no entry, unknown name
        { "", 0.0 },
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ (positionPriority (jsonObjectOrNull (positions, row.name), row.name), row.expected) << row.name;

    // Without a usable role_positions section only the names count.
    const auto priorityIn = [] (const Json& section, const std::string& name)
    { return positionPriority (jsonObjectOrNull (section, name), name); };
    for (const auto& notAnObject : { Json(), Json::array ({ 1, 2 }), Json ("lead") })
    {
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "lead"), 5.0);
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "foundation"), 4.0);
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "rhythm"), 3.0);
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "percussion"), 2.0);
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "texture"), 1.0);
        // Names match case-sensitively, so "Lead" gets none of lead's 5.
        EXPECT_DOUBLE_EQ (priorityIn (notAnObject, "Lead"), 0.0);
    }
}
