#include "AssistantTestSupport.h"

#include "assistant/AssistantPrompt.h"
#include "assistant/MoveApplication.h"
#include "chain/ParameterIds.h"

#include <gtest/gtest.h>

using quenta::test::ParameterHost;
using Move = PluginMicClient::Move;

namespace
{
Move relative (const char* param, const char* direction, const char* amount)
{
    return { param, direction, amount, false, 0.0f };
}

Move absolute (const char* param, float value)
{
    return { param, {}, {}, true, value };
}

struct MoveCase
{
    const char* name;
    Move move;
    float start;      // normalised value before the move
    float expected;   // normalised value after it
};

void PrintTo (const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class MoveTable : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P (MoveTable, LandsOnTheExpectedValue)
{
    const auto& c = GetParam();
    ParameterHost host;
    const auto id = c.move.param.toRawUTF8();
    host.set (id, c.start);

    EXPECT_TRUE (quenta::applyMove (host.parameters, c.move));
    EXPECT_NEAR (host.value (id), c.expected, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (
    Moves, MoveTable,
    ::testing::Values (
        MoveCase { "SmallUp", relative (ParamId::macWarmth, "up", "small"), 0.5f, 0.57f },
        MoveCase { "MediumUp", relative (ParamId::macWarmth, "up", "medium"), 0.5f, 0.64f },
        MoveCase { "LargeUp", relative (ParamId::macWarmth, "up", "large"), 0.5f, 0.75f },
        MoveCase { "UnknownAmountIsMedium", relative (ParamId::macPunch, "up", "huge"), 0.5f, 0.64f },
        MoveCase { "MissingAmountIsMedium", relative (ParamId::macPunch, "up", ""), 0.5f, 0.64f },
        MoveCase { "AmountIsCaseSensitive", relative (ParamId::macPunch, "up", "Large"), 0.5f, 0.64f },
        MoveCase { "Down", relative (ParamId::macDepth, "down", "large"), 0.5f, 0.25f },
        MoveCase { "CapitalUpCountsAsDown", relative (ParamId::macBright, "Up", "medium"), 0.5f, 0.36f },
        MoveCase { "AnyOtherDirectionIsDown", relative (ParamId::macBright, "sideways", "small"), 0.5f, 0.43f },
        MoveCase { "ClampsAtTheTop", relative (ParamId::macBright, "up", "large"), 0.9f, 1.0f },
        MoveCase { "ClampsAtTheBottom", relative (ParamId::trimVerb, "down", "large"), 0.1f, 0.0f },
        MoveCase { "AbsoluteCentresThePan", absolute (ParamId::trimPan, 0.5f), 0.12f, 0.5f },
        MoveCase { "AbsoluteBoolean", absolute (ParamId::fxFutzMega, 1.0f), 0.0f, 1.0f },
        MoveCase { "AbsoluteClampsBelowZero", absolute (ParamId::fxFutz, -0.3f), 0.8f, 0.0f },
        MoveCase { "ChoiceIndexOne", absolute (ParamId::fxFutzSection, 1.0f), 0.0f, 0.5f },
        MoveCase { "ChoiceIndexTwo", absolute (ParamId::fxFutzSection, 2.0f), 0.0f, 1.0f },
        MoveCase { "ChoiceIndexBeyondTheEnd", absolute (ParamId::fxFutzSection, 7.0f), 0.0f, 1.0f }));

TEST (AssistantMoves, ChoiceIndexSelectsTheNamedSection)
{
    ParameterHost host;
    quenta::applyMove (host.parameters, absolute (ParamId::fxFutzSection, 1.0f));
    auto* section = dynamic_cast<juce::AudioParameterChoice*> (host.parameters.getParameter (ParamId::fxFutzSection));
    ASSERT_NE (section, nullptr);
    EXPECT_EQ (section->getCurrentChoiceName(), "Loud parts (chorus)");
}

TEST (AssistantMoves, OnlyOfferedParametersMove)
{
    ParameterHost host;
    auto expected = host.snapshot();

    // Switches and levels the model is never offered, an unknown id, and
    // one offered move between them that must still apply.
    const std::vector<Move> moves {
        absolute (ParamId::engage, 0.0f),
        absolute (ParamId::mode, 1.0f),
        absolute (ParamId::mixLock, 1.0f),
        relative (ParamId::outTrim, "up", "large"),
        absolute ("nonsense", 1.0f),
        relative (ParamId::macWidth, "up", "large"),
        relative ("", "up", "large"),
        absolute (ParamId::mute, 1.0f),
    };
    quenta::applyMoves (host.parameters, moves);
    expected[ParamId::macWidth] = 0.75f;

    for (const auto& [id, value] : host.snapshot())
        EXPECT_NEAR (value, expected[id], 1.0e-6f) << id;
}

TEST (AssistantMoves, EveryOfferedParameterExistsInTheLayout)
{
    ParameterHost host;
    for (const auto& parameter : quenta::assistantParameters())
        EXPECT_NE (host.parameters.getParameter (parameter.id), nullptr) << parameter.id;
}

TEST (AssistantMoves, NonFiniteAbsoluteValueIsSkipped)
{
    ParameterHost host;
    EXPECT_FALSE (quenta::applyMove (host.parameters, absolute (ParamId::trimPan, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FLOAT_EQ (host.value (ParamId::trimPan), 0.5f);
}
} // namespace
