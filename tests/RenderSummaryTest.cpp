// The renderer's summary names the session's tempo with where it was heard:
// the master bus first, then the kick, then the drums, then the clearest
// reading of any track, and says whether it matches the host's tempo.
#include "RenderSummary.h"

#include <gtest/gtest.h>

// The master bus is used whenever it heard anything, then a kick, then drums, then the track with
// the larger second field. A track that heard nothing is passed over.
TEST (RenderSummary, TheSessionTempoComesFromTheTrackThatPulsesWithTheSong)
{
    using Heard = SessionRenderer::HeardTempo;
    // Default-constructed: a reading of nothing, which every rule skips.
    const Heard none {};
    const std::vector<TrackTempo> band { { "Gtr", "guitar", { 150.0f, 0.6f, false } },
                                         { "Keys", "keys", { 131.0f, 0.3f, false } },
                                         { "Kit", "drums", { 97.0f, 0.2f, false } },
                                         { "Kick In", "kick", { 96.0f, 0.25f, false } } };
    struct Case
    {
        const char* what;
        Heard master;
        std::vector<TrackTempo> tracks;
        double hostBpm;
        const char* line;
    };
    // The master's 95.3 is used even though the kick heard 96.0. A host tempo of 0.0 adds no host
    // clause; any other adds one with one decimal. The reading's third field is true only in the
    // case that says the tempos do not match.
    const Case cases[] {
        { "the master bus hears the whole session", { 95.3f, 0.5f, false }, band, 0.0,
          "session tempo: 95.3 BPM (heard on the master bus)" },
        { "without a master, the kick", none, band, 0.0, "session tempo: 96.0 BPM (heard on Kick In)" },
        { "then the drums", none, { band[0], band[1], band[2] }, 0.0, "session tempo: 97.0 BPM (heard on Kit)" },
        { "then the clearest reading", none, { band[1], band[0] }, 0.0, "session tempo: 150.0 BPM (heard on Gtr)" },
        { "a kick that heard nothing gives way", none, { { "Kick", "kick", none }, band[1] }, 0.0,
          "session tempo: 131.0 BPM (heard on Keys)" },
        { "nothing heard", none, { { "Pad", "pad", none } }, 0.0, "session tempo: none heard" },
        { "the host's tempo agrees", { 95.3f, 0.5f, false }, {}, 96.0,
          "session tempo: 95.3 BPM (heard on the master bus); host tempo 96.0 BPM" },
        { "the host's tempo does not", { 95.3f, 0.5f, true }, {}, 120.0,
          "session tempo: 95.3 BPM (heard on the master bus); host tempo 120.0 BPM, which the tempo heard does not match" },
        { "a host tempo and nothing heard", none, {}, 120.0, "session tempo: none heard; host tempo 120.0 BPM" },
    };

    // Every BPM prints with one decimal, so 96 prints as "96.0".
    for (const auto& c : cases)
        EXPECT_EQ (sessionTempoLine (c.master, c.tracks, c.hostBpm), juce::String (c.line)) << c.what;
}
