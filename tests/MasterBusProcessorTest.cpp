// The master bus inside the processor: the rule engine switches its chain
// and the latency follows.
#include "support/ProcessorHarness.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (MasterBusProcessor, TheLatencyFollowsTheNormaliserAndTheMode)
{
    ProcessorHarness h (rate, 512);
    const int limiter = LimiterStage::lookAheadFor (rate);
    const int normaliser = LoudnessNormaliser::lookAheadFor (rate);

    struct Step
    {
        const char* name;
        float mode, engage;
        int latency;
    };
    const Step steps[] {
        { "channel strip", 0.0f, 1.0f, limiter },
        { "master bus", 1.0f, 1.0f, limiter + normaliser },
        { "master bus disengaged", 1.0f, 0.0f, limiter },
        { "engaged again", 1.0f, 1.0f, limiter + normaliser },
        { "back to a channel strip", 0.0f, 1.0f, limiter },
        { "master bus once more", 1.0f, 1.0f, limiter + normaliser },
    };

    for (const auto& s : steps)
    {
        h.setParameter ("mode", s.mode);
        h.setParameter ("engage", s.engage);
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.getLatencySamples(), s.latency) << s.name;
    }
}

TEST (MasterBusProcessor, ATrackThatBecomesTheMasterStopsWaitingForItsInstrument)
{
    ProcessorHarness h (rate, 512);
    h.processor.instrumentUnknown = true;
    h.setParameter ("mode", 1.0f);
    h.processor.timerCallback();
    EXPECT_FALSE (h.processor.instrumentUnknown.load());

    // Engaged, the master's normaliser now acts: a quiet program comes out louder.
    const auto input = stereoSine (997.0, 0.01f, 6.0);
    const auto output = h.run (input);
    EXPECT_GT (gainOverLastSecondDb (input, output, h.processor.getLatencySamples()), 3.0f);
}
