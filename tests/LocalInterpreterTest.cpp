/*
 * Runs the local tweak interpreter against plain-English requests and checks exactly which
 * parameters it moves. The table test gives each case a fresh ParameterHost, snapshots every
 * default, overlays the case's expected changes, applies the text, then checks the status line and
 * every parameter the host holds. A status equal to kLocalTweakHint must come with empty speech;
 * any other status must be "Juv: " followed by the spoken text. The standalone tests cover
 * clamping at the ends of a range, how the phone words treat the section choice, resetFutzSection
 * on its own, and a layout that lacks most of the named parameters.
 */
#include "AssistantTestSupport.h"

#include "assistant/LocalTweakInterpreter.h"
#include "chain/ParameterIds.h"

#include <gtest/gtest.h>

using quenta::test::ParameterHost;

namespace
{
// Pairs a parameter id with the normalised value that parameter must hold after the tweak.
struct Expected
{
    const char* id;
    float value;   // normalised
};

// One table row: the words typed, the exact status string expected back, and the parameters that
// move.
struct LocalCase
{
    const char* text;
    const char* status;
    std::vector<Expected> changes;   // every other parameter keeps its default
};

// Google Test picks up this overload to name each case in failure output, so a failing row is
// shown by its quoted text rather than as raw struct bytes.
void PrintTo (const LocalCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class LocalInterpreterTable : public ::testing::TestWithParam<LocalCase>
{
};

TEST_P (LocalInterpreterTable, MovesOnlyWhatTheWordsAskFor)
{
    const auto& c = GetParam();
    ParameterHost host;
    // The expected map starts as the full default snapshot, so a parameter the case does not list
    // is still checked against its default.
    auto expected = host.snapshot();
    for (const auto& change : c.changes)
        expected[change.id] = change.value;

    const auto reply = quenta::applyLocalTweak (host.parameters, c.text);

    EXPECT_EQ (reply.status, juce::String (c.status));
    // A hint reply is the case where nothing was recognised and nothing is spoken. Every other
    // reply's status must be the spoken summary behind the "Juv: " prefix.
    if (reply.status == quenta::kLocalTweakHint)
        EXPECT_TRUE (reply.spoken.isEmpty());
    else
        EXPECT_EQ ("Juv: " + reply.spoken, reply.status);

    // Walks every parameter the host has, not only the listed ones, so a stray move anywhere
    // fails. The trailing id names the parameter in the failure message.
    for (const auto& [id, value] : host.snapshot())
        EXPECT_NEAR (value, expected[id], 1.0e-4f) << id;
}

// Defaults: macros and the pan at 0.5, the phone effect off on the whole take.
// `macVocal` moves in half-decibel steps, so +0.14 lands on 0.625.
INSTANTIATE_TEST_SUITE_P (
    Words, LocalInterpreterTable,
    ::testing::Values (
        LocalCase { "make it warmer and brighter", "Juv: more warmth  more bright",
                    { { ParamId::macWarmth, 0.64f }, { ParamId::macBright, 0.64f } } },
        LocalCase { "MAKE IT Punchier", "Juv: more punch", { { ParamId::macPunch, 0.64f } } },
        LocalCase { "more warm but thinner", quenta::kLocalTweakHint, {} },
        LocalCase { "darker, drier, narrower and vocal down", "Juv: less bright  less width  less depth  less vocal",
                    { { ParamId::macBright, 0.36f }, { ParamId::macWidth, 0.36f }, { ParamId::macDepth, 0.36f }, { ParamId::macVocal, 0.375f } } },
        // The summary follows the table, not the order of the words.
        LocalCase { "telephone, more reverb, wider", "Juv: more width  more depth  telephone on",
                    { { ParamId::macWidth, 0.64f }, { ParamId::macDepth, 0.64f }, { ParamId::fxFutz, 0.8f } } },
        LocalCase { "push vocal", "Juv: more vocal", { { ParamId::macVocal, 0.625f } } },
        LocalCase { "Hard Left, no wait, pan right", "Juv: hard left", { { ParamId::trimPan, 0.12f } } },
        LocalCase { "hard right", "Juv: hard right", { { ParamId::trimPan, 0.88f } } },
        LocalCase { "pan left a bit", "Juv: pan left", { { ParamId::trimPan, 0.3f } } },
        LocalCase { "pan right and snappier", "Juv: more punch  pan right",
                    { { ParamId::macPunch, 0.64f }, { ParamId::trimPan, 0.7f } } },
        LocalCase { "give it a megaphone", "Juv: megaphone on", { { ParamId::fxFutz, 0.9f }, { ParamId::fxFutzMega, 1.0f } } },
        LocalCase { "no megaphone", "Juv: megaphone on", { { ParamId::fxFutz, 0.9f }, { ParamId::fxFutzMega, 1.0f } } },
        LocalCase { "loud hailer", "Juv: megaphone on",
                    { { ParamId::fxFutz, 0.9f }, { ParamId::fxFutzMega, 1.0f }, { ParamId::fxFutzSection, 0.5f } } },
        LocalCase { "old radio sound on the verse", "Juv: telephone on",
                    { { ParamId::fxFutz, 0.8f }, { ParamId::fxFutzSection, 1.0f } } },
        LocalCase { "lofi on the drop", "Juv: telephone on", { { ParamId::fxFutz, 0.8f }, { ParamId::fxFutzSection, 0.5f } } },
        LocalCase { "turn off the phone", "Juv: phone off", {} },
        LocalCase { "no phone please", "Juv: phone off", {} },
        LocalCase { "it sounds muddy", "Juv: less warmth", { { ParamId::macWarmth, 0.36f } } },
        LocalCase { "remove", quenta::kLocalTweakHint, {} },
        LocalCase { "", quenta::kLocalTweakHint, {} },
        LocalCase { "sounds great", quenta::kLocalTweakHint, {} }));

// One step is 0.14 (a default of 0.5 becomes 0.64). So 0.95 + 0.14 = 1.09 must clamp to 1.0, and
// 0.05 - 0.14 = -0.09 must clamp to 0.0.
TEST (LocalInterpreter, StepsClampAtTheEnds)
{
    ParameterHost host;
    host.set (ParamId::macWarmth, 0.95f);
    host.set (ParamId::macBright, 0.05f);

    quenta::applyLocalTweak (host.parameters, "warmer and duller");

    EXPECT_FLOAT_EQ (host.value (ParamId::macWarmth), 1.0f);
    EXPECT_FLOAT_EQ (host.value (ParamId::macBright), 0.0f);
}

// Turning the phone on sets fxFutz to 0.8, puts the section back to index 0 and clears the
// megaphone flavour. Turning it off only zeroes fxFutz.
TEST (LocalInterpreter, PhoneWordsResetOrKeepTheSection)
{
    ParameterHost host;
    host.set (ParamId::fxFutzSection, 1.0f);   // quiet parts
    host.set (ParamId::fxFutzMega, 1.0f);

    auto reply = quenta::applyLocalTweak (host.parameters, "telephone");
    EXPECT_EQ (reply.status, "Juv: telephone on");
    EXPECT_EQ (host.choiceIndex (ParamId::fxFutzSection), 0);
    EXPECT_FLOAT_EQ (host.value (ParamId::fxFutzMega), 0.0f);
    EXPECT_FLOAT_EQ (host.value (ParamId::fxFutz), 0.8f);

    // Switching off leaves flavour and section where they are.
    host.set (ParamId::fxFutzSection, 0.5f);
    reply = quenta::applyLocalTweak (host.parameters, "undo the megaphone");
    EXPECT_EQ (reply.status, "Juv: phone off");
    EXPECT_FLOAT_EQ (host.value (ParamId::fxFutz), 0.0f);
    // A normalised section value of 0.5 reads back as choice index 1, and "phone off" must leave
    // that choice untouched.
    EXPECT_EQ (host.choiceIndex (ParamId::fxFutzSection), 1);
}

TEST (LocalInterpreter, ResetFutzSectionSelectsTheWholeTake)
{
    ParameterHost host;
    host.set (ParamId::fxFutzSection, 1.0f);
    quenta::resetFutzSection (host.parameters);
    EXPECT_EQ (host.choiceIndex (ParamId::fxFutzSection), 0);
}

// The layout holds brightness alone. The summary still lists all four requests, and the one
// parameter that exists moves by a single step, from 0.5 to 0.64.
TEST (LocalInterpreter, MissingParametersStillCountInTheSummary)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (quenta::makeMacroParameter (ParamId::macBright, "Brightness"));
    ParameterHost host (std::move (layout));

    const auto reply = quenta::applyLocalTweak (host.parameters, "warmer, brighter, hard left, megaphone on the chorus");

    EXPECT_EQ (reply.status, "Juv: more warmth  more bright  hard left  megaphone on");
    EXPECT_FLOAT_EQ (host.value (ParamId::macBright), 0.64f);
}
} // namespace
