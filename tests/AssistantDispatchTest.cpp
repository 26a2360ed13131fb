#include "AssistantTestSupport.h"

#include "assistant/LocalTweakInterpreter.h"
#include "assistant/SpokenTweakDispatch.h"
#include "chain/ParameterIds.h"
#include "rules/BackgroundWork.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using quenta::test::LoopbackHttpServer;
using quenta::test::ParameterHost;

namespace
{
juce::String serviceReply (const juce::String& modelText)
{
    return R"({"content": [{"type": "text", "text": )" + juce::JSON::toString (modelText) + "}]}";
}

LoopbackHttpServer::Handler replyWith (int status, juce::String body)
{
    return [status, body] (const LoopbackHttpServer::Request&)
    {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.body = body;
        return response;
    };
}

const juce::String proMoves = serviceReply (
    R"({"moves": [{"param": "macBright", "direction": "up", "amount": "large"},
                  {"param": "trimPan", "absolute": true, "value": 0.25},
                  {"param": "engage", "absolute": true, "value": 0}],
        "advice": "Brighter and a little left"})");

// One window's worth of dispatch: the status line and the spoken replies.
class AssistantDispatch : public ::testing::Test
{
protected:
    void SetUp() override { quenta::test::clearDataFolder(); }
    void TearDown() override { quenta::test::clearDataFolder(); }

    std::unique_ptr<quenta::SpokenTweakDispatcher> makeDispatcher (const juce::String& address = "http://127.0.0.1:9")
    {
        quenta::SpokenTweakDispatcher::Options options;
        options.serviceAddress = address;
        options.speak = [this] (const juce::String& text) { spoken.add (text); };
        return std::make_unique<quenta::SpokenTweakDispatcher> (
            host.parameters, [this] (const juce::String& text) { statuses.add (text); }, options);
    }

    void useKey() { quenta::test::writeConfig (R"({"anthropic_api_key": "sk-test"})"); }

    ::testing::AssertionResult waitForReply()
    {
        return quenta::test::runMessageLoopUntil ([this] { return statuses.size() >= 2; },
                                                  [this] { return "statuses: " + statuses.joinIntoString (" | "); });
    }

    // Runs the message loop until no request is left running, then delivers
    // what the last one posted.
    static ::testing::AssertionResult waitForRequestsToEnd()
    {
        if (auto ended = quenta::test::runMessageLoopUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; },
                                                            [] { return juce::String ("a request still running"); });
            ! ended)
            return ended;
        return quenta::test::runPostedMessages();
    }

    ParameterHost host;
    juce::StringArray statuses;
    juce::StringArray spoken;
};

TEST_F (AssistantDispatch, WithoutAKeyTheLocalInterpreterAnswers)
{
    LoopbackHttpServer server (replyWith (200, proMoves));
    auto dispatcher = makeDispatcher (server.baseUrl());

    dispatcher->applySpokenTweak ("Warmer please", false);

    EXPECT_EQ (statuses, (juce::StringArray { "thinking...", "Juv: more warmth" }));
    EXPECT_EQ (spoken, juce::StringArray { "more warmth" });
    EXPECT_FLOAT_EQ (host.value (ParamId::macWarmth), 0.64f);
    EXPECT_TRUE (waitForRequestsToEnd());
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (AssistantDispatch, ProViewAppliesTheOfferedMoves)
{
    useKey();
    LoopbackHttpServer server (replyWith (200, proMoves));
    auto dispatcher = makeDispatcher (server.baseUrl());
    host.set (ParamId::instrument, host.parameters.getParameter (ParamId::instrument)->convertTo0to1 (1.0f));
    host.set (ParamId::macWarmth, 0.575f);

    dispatcher->applySpokenTweak ("brighter and a bit left", true);
    ASSERT_TRUE (waitForReply());

    EXPECT_EQ (statuses, (juce::StringArray { "thinking...", "Juv: Brighter and a little left" }));
    EXPECT_EQ (spoken, juce::StringArray { "Brighter and a little left" });
    EXPECT_FLOAT_EQ (host.value (ParamId::macBright), 0.75f);
    EXPECT_FLOAT_EQ (host.value (ParamId::trimPan), 0.25f);
    EXPECT_FLOAT_EQ (host.value (ParamId::engage), 1.0f);

    ASSERT_EQ (server.requests().size(), 1u);
    juce::var body;
    ASSERT_TRUE (juce::JSON::parse (server.requests()[0].body, body).wasOk());
    const auto content = body["messages"][0]["content"].toString();
    EXPECT_TRUE (content.startsWith ("Track type: Lead Vocal\nCurrent values: Warmth 57%, Brightness 50%, "
                                     "Punch 50%, Width 50%, Depth 50%, Vocal 50%\nMode: Pro")) << content;
}

TEST_F (AssistantDispatch, EasyViewShowsTheAdviceAndMovesNothing)
{
    useKey();
    LoopbackHttpServer server (replyWith (200, proMoves));
    auto dispatcher = makeDispatcher (server.baseUrl());
    const auto before = host.snapshot();

    dispatcher->applySpokenTweak ("brighter and a bit left", false);
    ASSERT_TRUE (waitForReply());

    EXPECT_EQ (statuses[1], "Juv: Brighter and a little left");
    EXPECT_EQ (spoken, juce::StringArray { "Brighter and a little left" });
    EXPECT_EQ (host.snapshot(), before);
}

TEST_F (AssistantDispatch, MovesWithoutAdviceApplyAndSayNothing)
{
    useKey();
    LoopbackHttpServer server (replyWith (200, serviceReply (
        R"({"moves": [{"param": "fxFutzSection", "absolute": true, "value": 2}], "advice": ""})")));
    auto dispatcher = makeDispatcher (server.baseUrl());

    dispatcher->applySpokenTweak ("phone on the verse", true);
    ASSERT_TRUE (waitForReply());

    EXPECT_EQ (statuses[1], "Juv: ");
    EXPECT_TRUE (spoken.joinIntoString ({}).isEmpty());
    EXPECT_EQ (host.choiceIndex (ParamId::fxFutzSection), 2);
    EXPECT_FLOAT_EQ (host.value (ParamId::fxFutz), 0.0f);   // the local interpreter did not run
}

struct FallbackCase
{
    const char* name;
    int status;
    juce::String body;
};

void PrintTo (const FallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class AssistantFallback : public AssistantDispatch, public ::testing::WithParamInterface<FallbackCase>
{
};

TEST_P (AssistantFallback, HandsTheWordsToTheLocalInterpreter)
{
    useKey();
    LoopbackHttpServer server (replyWith (GetParam().status, GetParam().body));
    auto dispatcher = makeDispatcher (server.baseUrl());

    dispatcher->applySpokenTweak ("Wider!", true);
    ASSERT_TRUE (waitForReply());

    EXPECT_EQ (statuses, (juce::StringArray { "thinking...", "Juv: more width" }));
    EXPECT_EQ (spoken, juce::StringArray { "more width" });
    EXPECT_FLOAT_EQ (host.value (ParamId::macWidth), 0.64f);
}

INSTANTIATE_TEST_SUITE_P (
    Replies, AssistantFallback,
    ::testing::Values (
        FallbackCase { "ServerError", 500, serviceReply (R"({"advice": "ignored"})") },
        FallbackCase { "KeyRejected", 401, "" },
        FallbackCase { "NotJson", 200, "oops" },
        FallbackCase { "NoMovesNoAdvice", 200, serviceReply (R"({"moves": [], "advice": "   "})") }));

TEST_F (AssistantDispatch, UnreachableServiceFallsBack)
{
    useKey();
    juce::String address;
    {
        LoopbackHttpServer closed (replyWith (200, ""));
        address = closed.baseUrl();
    }
    auto dispatcher = makeDispatcher (address);

    dispatcher->applySpokenTweak ("nothing I know", true);
    ASSERT_TRUE (waitForReply());
    EXPECT_EQ (statuses[1], quenta::kLocalTweakHint);
    EXPECT_TRUE (spoken.isEmpty());
}

TEST_F (AssistantDispatch, ReplyAfterTheWindowIsGoneIsDropped)
{
    useKey();
    juce::WaitableEvent release;
    LoopbackHttpServer server ([&release] (const LoopbackHttpServer::Request&)
    {
        release.wait (quenta::test::loadedMachineMs);
        LoopbackHttpServer::Response response;
        response.body = proMoves;
        return response;
    });

    auto dispatcher = makeDispatcher (server.baseUrl());
    dispatcher->applySpokenTweak ("brighter", true);
    ASSERT_TRUE (server.waitForRequests (1));
    dispatcher.reset();
    release.signal();

    // The reply is read and posted to this thread (or the request was
    // cancelled with the window), and whatever was posted is delivered.
    EXPECT_TRUE (waitForRequestsToEnd());
    EXPECT_EQ (statuses, juce::StringArray { "thinking..." });
    EXPECT_TRUE (spoken.isEmpty());
    EXPECT_FLOAT_EQ (host.value (ParamId::macBright), 0.5f);
}

TEST (SpokenTrackType, NamesTheChosenTrackTypeOrUnknown)
{
    ParameterHost host;
    auto* instrument = host.parameters.getParameter (ParamId::instrument);
    EXPECT_EQ (quenta::spokenTrackType (host.parameters), "unknown");
    instrument->setValueNotifyingHost (instrument->convertTo0to1 (33.0f));
    EXPECT_EQ (quenta::spokenTrackType (host.parameters), "Click");
    instrument->setValueNotifyingHost (instrument->convertTo0to1 (13.0f));
    EXPECT_EQ (quenta::spokenTrackType (host.parameters), "Bass");
}

TEST (CurrentValuesLine, TruncatedPercentagesAndUnknownMacros)
{
    ParameterHost host;
    EXPECT_EQ (quenta::currentValuesLine (host.parameters),
               "Warmth 50%, Brightness 50%, Punch 50%, Width 50%, Depth 50%, Vocal 50%");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (quenta::makeMacroParameter (ParamId::macPunch, "Punch"));
    ParameterHost partial (std::move (layout));
    partial.set (ParamId::macPunch, 0.995f);
    EXPECT_EQ (quenta::currentValuesLine (partial.parameters),
               "Warmth ?, Brightness ?, Punch 99%, Width ?, Depth ?, Vocal ?");
}
} // namespace
