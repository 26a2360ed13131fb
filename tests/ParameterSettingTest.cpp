/*
 * Checks how text given to --set becomes a plain parameter value, and how already parsed settings
 * are applied to a processor. The first test runs a table of texts through parseParameterSetting
 * against one harness processor and checks either the plain value or a piece of the error text;
 * the second applies three id/value pairs and reads the raw values back.
 */
#include "ParameterSetting.h"
#include "chain/ParameterIds.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using quenta::test::ProcessorHarness;

// What --set makes of each text: the plain value a parameter takes, or why not.
TEST (ParameterSetting, ReadsNumbersSwitchesAndChoicesAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        bool accepted;
        float plain;
        // A piece the error must contain; it is checked only for refused texts, and plain only for
        // accepted ones.
        const char* errorMentions;
    };

    // Per the table, a choice is found by its exact, case-sensitive name or by a whole index from
    // 0 to 25, and a switch takes 1, off or TRUE but not 2.
    const Case cases[] {
        { "pitchAmount=75", true, 75.0f, "" },
        { "pitchAmount=0", true, 0.0f, "" },
        { "pitchAmount=100.5", false, 0.0f, "from 0 to 100" },
        { "pitchAmount=7x", false, 0.0f, "not \"7x\"" },
        { "pitchAmount=", false, 0.0f, "from 0 to 100" },
        { "pitchAmount=nan", false, 0.0f, "from 0 to 100" },
        { "pitch=1", true, 1.0f, "" },
        { "pitch=off", true, 0.0f, "" },
        { "pitch=TRUE", true, 1.0f, "" },
        { "pitch=2", false, 0.0f, "switch" },
        { "key=C major", true, 1.0f, "" },
        { "key=Off (no key)", true, 25.0f, "" },
        { "key=3", true, 3.0f, "" },
        { "key=c major", false, 0.0f, "no choice \"c major\"" },
        { "key=26", false, 0.0f, "index from 0 to 25" },
        { "key=1.5", false, 0.0f, "no choice" },
        { "tempo=1", false, 0.0f, "no parameter has the id \"tempo\"" },
        { "=1", false, 0.0f, "ID=VALUE" },
        { "pitch", false, 0.0f, "ID=VALUE" },
    };

    ProcessorHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::String error;
        const auto setting = parseParameterSetting (c.text, h.processor, error);
        // An ASSERT inside the loop ends the whole test at the first wrong verdict, so later cases
        // go unchecked until it passes.
        ASSERT_EQ (setting.has_value(), c.accepted) << error;
        if (c.accepted)
            EXPECT_EQ (setting->plain, c.plain);
        else
            EXPECT_TRUE (error.contains (c.errorMentions)) << error;
    }
}

TEST (ParameterSetting, AppliesThePlainValues)
{
    ProcessorHarness h;
    // Values are given in plain units, not 0..1: the key choice 18 reads back raw as 18.
    applyParameterSettings (h.processor, { { ParamId::pitchAmount, 75.0f }, { ParamId::key, 18.0f }, { ParamId::cleanVocal, 1.0f } });

    EXPECT_FLOAT_EQ (h.processor.parameters.getRawParameterValue (ParamId::pitchAmount)->load(), 75.0f);
    EXPECT_FLOAT_EQ (h.processor.parameters.getRawParameterValue (ParamId::key)->load(), 18.0f);
    EXPECT_FLOAT_EQ (h.processor.parameters.getRawParameterValue (ParamId::cleanVocal)->load(), 1.0f);
}
