// What the track is: its measurements and spectrum cadence, the name table,
// the spectral guess, the classifier's corrections and the 8-tick
// confirmation of a new instrument, and the role suggested from the song map.
#include "chain/ParameterIds.h"
#include "rules/BandAnalysis.h"
#include "rules/RuleEngine.h"
#include "rules/TickSteps.h"
#include "rules/TrackNameGuess.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

TEST (TrackNames, TheFirstGroupWithAHitNamesTheInstrument)
{
    const std::pair<const char*, const char*> cases[] {
        { "Kick In", "kick" },
        { "Bass Drum", "kick" },           // before "bass"
        { "Sub 808", "sub bass" },         // before "bass"
        { "Bass DI", "bass" },
        { "OH L", "overheads" },           // "oh " with its space
        { "Snare Bottom", "snare" },       // before "tom"
        { "Lead Vox 2", "lead vocals" },   // before "vox"
        { "BGV 1", "backing vocals" },
        { "Vox", "vocals" },
        { "Acoustic Gtr", "acoustic guitar" },
        { "Gtr", "guitar" },
        { "Hammond B3", "organ" },
        { "Harp", "synth" },               // "harp" holds "arp": the table knows no harp
        { "Trumpet", "brass" },
        { "FX Riser", "effects" },
        { "Room", "" },
        { "", "" },
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ (instrumentFromTrackName (name), key) << name;
}

TEST (TrackSpectrum, TheGuessTakesTheFirstBandRuleThatHolds)
{
    struct Case
    {
        double sub, low, mid, high, air, crest;
        const char* key;
    };
    const Case cases[] {
        { 0.6, 0.0, 0.0, 0.2, 0.1, 10.0, "hi-hat" },  // top end first, whatever the sub
        { 0.6, 0.0, 0.0, 0.15, 0.15, 10.0, "hi-hat" }, // exactly 0.3 of top end is enough
        { 0.6, 0.0, 0.0, 0.2, 0.09, 10.0, "kick" },
        { 0.5, 0.0, 0.0, 0.0, 0.0, 10.0, "kick" },
        { 0.4, 0.4, 0.0, 0.0, 0.0, 25.0, "bass" },
        { 0.39, 0.39, 0.0, 0.0, 0.0, 10.0, "bass" },   // exactly 0.78 of low end is enough
        { 0.4, 0.4, 0.0, 0.0, 0.0, 25.1, "toms" },
        { 0.4, 0.37, 0.0, 0.0, 0.0, 30.0, "drums" },  // 0.77 of low end is not enough: crest and body
        { 0.1, 0.3, 0.3, 0.1, 0.0, 28.0, "drums" },
        { 0.1, 0.3, 0.31, 0.1, 0.0, 28.0, "" },
        { 0.1, 0.3, 0.2, 0.1, 0.0, 27.9, "" },
    };
    for (const auto& c : cases)
    {
        const std::map<std::string, double> bands { { "sub", c.sub }, { "low", c.low }, { "mid", c.mid }, { "high", c.high }, { "air", c.air } };
        EXPECT_EQ (instrumentFromSpectrum (bands, c.crest), c.key)
            << c.sub << " " << c.low << " " << c.mid << " " << c.high << " " << c.air << " crest " << c.crest;
    }
    EXPECT_EQ (instrumentFromSpectrum ({}, 0.0), "") << "no bands, no guess";

    // A silent window: every share 0 while the crest is the last note's peak
    // over the silence, which the crest rule alone would call drums.
    std::map<std::string, double> silent;
    for (const auto& band : kSpectrumBands)
        silent[band.name] = 0.0;
    EXPECT_EQ (instrumentFromSpectrum (silent, 40.0), "") << "silence is no instrument";
    EXPECT_TRUE (spectrumHeardNothing (silent));
    EXPECT_FALSE (spectrumHeardNothing ({ { "sub", 0.0 }, { "air", 1e-9 } }));
}

//==============================================================================
namespace
{
// Band shares that the spectral guess reads as each instrument.
std::map<std::string, double> spectrumOf (const std::string& key)
{
    if (key == "kick")
        return { { "sub", 0.7 }, { "low", 0.2 } };
    if (key == "hi-hat")
        return { { "high", 0.5 }, { "air", 0.3 } };
    return { { "mid", 0.8 } };
}

// One instrument step of an unnamed Auto track: `heardAs` a spectrum (or a
// stale one when empty) and the classifier's result.
struct IdentityRig
{
    MixState state;
    TickInputs in = tickInputs();
    TickTargets last { in };

    IdentityRig() { in.trackName = "Take 7"; }

    std::string tick (const std::string& heardAs)
    {
        state.skipSpectrum = heardAs.empty();
        state.features = TrackFeatures();
        if (! heardAs.empty())
            state.features.frequencyBands = spectrumOf (heardAs);
        last = TickTargets (in);
        return identifyInstrument (in, state, last);
    }
};
} // namespace

TEST (TrackConfirmation, ANewInstrumentNeedsTheSameCandidateOnEightTicksInARow)
{
    // A stale first tick knows nothing: "unknown" is taken at once, and
    // leaving it takes eight ticks like any other change.
    IdentityRig rig;
    EXPECT_EQ (rig.tick (""), "unknown");
    for (int tick = 1; tick <= 8; ++tick)
        EXPECT_EQ (rig.tick ("kick"), tick < 8 ? "unknown" : "kick") << "tick " << tick;
    EXPECT_EQ (*rig.last.detectedInstrumentLabel, "kick");

    // Alternating guesses never confirm either: each restarts the other's count.
    for (int tick = 0; tick < 20; ++tick)
        EXPECT_EQ (rig.tick (tick % 2 == 0 ? "hi-hat" : "kick"), "kick") << "tick " << tick;

    // Seven ticks of a new guess and one of another start over.
    for (int tick = 0; tick < 7; ++tick)
        rig.tick ("hi-hat");
    rig.tick ("other");
    EXPECT_EQ (rig.state.pendingInstrument, "unknown");
    EXPECT_EQ (rig.state.pendingInstrumentTicks, 1);
    for (int tick = 0; tick < 7; ++tick)
        EXPECT_EQ (rig.tick ("hi-hat"), "kick");
    EXPECT_EQ (rig.tick ("hi-hat"), "hi-hat");
}

TEST (TrackConfirmation, AStaleSpectrumReusesTheKeyAndTheUsersOrAHeldChoiceComesFirst)
{
    // Stale: the last key again, with nothing counted.
    IdentityRig rig;
    rig.tick ("kick");
    rig.tick ("hi-hat");
    ASSERT_EQ (rig.state.pendingInstrumentTicks, 1);
    EXPECT_EQ (rig.tick (""), "kick");
    EXPECT_EQ (rig.state.pendingInstrumentTicks, 1);
    EXPECT_FALSE (rig.last.detectedInstrumentLabel.has_value());

    // The user's choice: its key, and the automatic path forgets its candidate.
    rig.in = tickInputs ({ { ParamId::instrument, 19.0f } });
    EXPECT_EQ (rig.tick ("hi-hat"), "piano");
    EXPECT_TRUE (rig.state.detectedInstrument.empty());
    EXPECT_TRUE (rig.state.pendingInstrument.empty());

    // A key restored with a saved mix is used without listening.
    IdentityRig held;
    held.state.perMix.heldInstrumentKey = "bass";
    EXPECT_EQ (held.tick ("hi-hat"), "bass");
    EXPECT_EQ (held.state.detectedInstrument, "bass");
}

TEST (TrackConfirmation, ARestIsNoChangeOfInstrument)
{
    // A kick that rests for longer than a confirmation takes: its silent
    // windows (every share 0, the crest of the last note over the silence)
    // neither start a new candidate nor count towards one.
    IdentityRig rig;
    for (int tick = 0; tick < 10; ++tick)
        rig.tick ("kick");
    ASSERT_EQ (rig.state.detectedInstrument, "kick");

    rig.tick ("hi-hat");
    ASSERT_EQ (rig.state.pendingInstrumentTicks, 1);
    for (int tick = 0; tick < 20; ++tick)
    {
        rig.state.skipSpectrum = false;
        rig.state.features = TrackFeatures();
        rig.state.features.crestFactorDb = 30.0 + tick;
        for (const auto& band : kSpectrumBands)
            rig.state.features.frequencyBands[band.name] = 0.0;
        rig.last = TickTargets (rig.in);
        EXPECT_EQ (identifyInstrument (rig.in, rig.state, rig.last), "kick") << "silent tick " << tick;
    }
    EXPECT_EQ (rig.state.detectedInstrument, "kick");
    EXPECT_EQ (rig.state.pendingInstrument, "hi-hat") << "the rest counts nothing";
    EXPECT_EQ (rig.state.pendingInstrumentTicks, 1);
    EXPECT_EQ (rig.tick ("kick"), "kick");
}

TEST (TrackConfirmation, AClearClassifierTurnsADrumGuessIntoATonalInstrument)
{
    struct Case
    {
        const char* what;
        const char* trackName;
        const char* spectrum;
        const char* label;
        float margin;
        const char* key;
    };
    const Case cases[] {
        { "a named percussion track is a piano", "Perc", "", "piano", 0.2f, "piano" },
        { "a hazy classifier is not heard", "Perc", "", "piano", 0.05f, "percussion" },
        { "a guessed kick is an electric guitar", "Take 7", "kick", "electric guitar", 0.2f, "electric guitar" },
        { "a hi-hat guess is kept", "Take 7", "hi-hat", "piano", 0.2f, "hi-hat" },
        { "a drum label corrects nothing", "Perc", "", "kick drum", 0.2f, "percussion" },
        { "no name, no guess: the classifier's label", "Take 7", "other", "bass guitar", 0.2f, "bass" },
        { "a named track other than drums keeps its name", "Bass DI", "", "piano", 0.2f, "bass" },
    };

    for (const auto& c : cases)
    {
        IdentityRig rig;
        rig.in.trackName = c.trackName;
        rig.in.classifier = heard (c.label);
        rig.in.classifier.margin = c.margin;
        EXPECT_EQ (rig.tick (c.spectrum), c.key) << c.what;
    }
}

TEST (TrackConfirmation, AnUnnamedKickIsPannedOnceItIsKnown)
{
    // The hub places the track in the centre while it is unknown and at 0.5
    // once it is a kick. A kick guessed from its spectrum is confirmed on the
    // ninth tick; the pan follows on the next.
    struct PlacingHost : RecordingHost
    {
        HubPlacement publishToHub (const HubPublication& publication) override
        {
            placement.panTarget = publication.instrumentKey == "kick" ? 0.5f : 0.0f;
            return RecordingHost::publishToHub (publication);
        }
    };
    RuleEngine engine;
    PlacingHost host;
    auto in = tickInputs();
    in.trackName = "Take 7";
    in.offline = true;

    std::vector<float> kick (4096);
    for (size_t i = 0; i < kick.size(); ++i)
        kick[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * (double) i / 48000.0);
    in.sampleRate = 48000.0;

    std::vector<int> panTicks;
    for (int tick = 1; tick <= 14; ++tick)
    {
        in.monoSnapshot = tick == 1 ? std::vector<float> (4096) : kick;
        in.monoSamplesWritten = tick == 1 ? 0u : 4096u * (std::uint64_t) tick;
        engine.tick (in, host);
        const auto& out = host.applied.back();
        if (! movesOf (out, ParamId::trimPan).empty())
        {
            panTicks.push_back (tick);
            in.parameters.set (ParamId::trimPan, { out.parameters.plain (ParamId::trimPan), out.parameters.normalised (ParamId::trimPan),
                                            &tickParameters().at (ParamId::trimPan).range });
        }
    }

    EXPECT_EQ (engine.state.detectedInstrument, "kick");
    ASSERT_EQ (panTicks.size(), 1u);
    EXPECT_EQ (panTicks[0], 10);
    EXPECT_EQ (in.parameters.plain (ParamId::trimPan), 50.0f);
}

//==============================================================================
TEST (TrackFeatures, AStaleSpectrumCarriesTheDefaultsAndLeavesTheBrightnessMap)
{
    struct Case
    {
        const char* what;
        float rmsDb, peakDb;
        std::uint64_t written;
        bool fresh;
        double crest;
    };
    const Case cases[] {
        { "a full ring", -20.0f, -8.0f, 5000, true, 12.0 },
        { "fewer than 4096 samples heard", -20.0f, -8.0f, 4095, false, 12.0 },
        { "silence has no crest", -120.0f, -120.0f, 5000, true, 0.0 },
        { "-119 dB is still silence", -119.0f, -100.0f, 5000, true, 0.0 },
    };

    std::vector<float> tone (4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * (double) i / 48000.0);

    for (const auto& c : cases)
    {
        auto in = tickInputs();
        in.sampleRate = 48000.0;
        in.inputRmsDb = c.rmsDb;
        in.inputPeakDb = c.peakDb;
        in.monoSnapshot = tone;
        in.monoSamplesWritten = c.written;
        MixState state;
        state.perMix.mapBrightPeak = 0.1f;
        measureTrack (in, state);

        SCOPED_TRACE (c.what);
        const auto& f = state.features;
        EXPECT_EQ (state.skipSpectrum, ! c.fresh);
        EXPECT_EQ (f.rmsDbfs, c.rmsDb);
        EXPECT_EQ (f.peakDbfs, c.peakDb);
        EXPECT_NEAR (f.crestFactorDb, c.crest, 1.0e-9);
        EXPECT_EQ (f.dynamicRangeDb, f.crestFactorDb);
        EXPECT_EQ (f.detectedInstrument, "unknown");
        EXPECT_EQ (f.lufsIntegrated, -120.0);
        if (c.fresh)
        {
            EXPECT_NEAR (bandValue (f.frequencyBands, "high"), 1.0, 0.05);
            EXPECT_NEAR (f.spectralCentroidHz, 6000.0, 100.0);
            EXPECT_NEAR (state.highBandEnergy, 1.0f, 0.05f);
            EXPECT_EQ (state.perMix.mapBrightCount, 1);
            EXPECT_NEAR (state.perMix.mapBrightPeak, 1.0f, 0.05f);
        }
        else
        {
            EXPECT_TRUE (f.frequencyBands.empty());
            EXPECT_EQ (f.spectralCentroidHz, 0.0);
            EXPECT_EQ (f.spectralRolloffHz, 8000.0);
            EXPECT_EQ (state.highBandEnergy, 0.0f);
            EXPECT_EQ (state.perMix.mapBrightCount, 0);
            EXPECT_EQ (state.perMix.mapBrightPeak, 0.1f);
        }
    }
}

TEST (TrackFeatures, ADecidedMixTakesTheSpectrumOnOneTickInFourAndStopsLearningBrightness)
{
    struct Case
    {
        const char* what;
        bool settled;
        int eqPasses;
        std::vector<bool> fresh;
        std::int64_t brightCount;
    };
    const Case cases[] {
        { "learning", false, 9, { true, true, true, true, true }, 5 },
        { "settled, not decided", true, 3, { true, true, true, true, true }, 0 },
        { "decided", true, 4, { true, false, false, false, true }, 0 },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs();
        in.map.settled = c.settled;
        in.monoSnapshot.assign (4096, 0.1f);
        in.monoSamplesWritten = 10000;
        MixState state;
        state.perMix.eqPassCount = c.eqPasses;

        std::vector<bool> fresh;
        for (size_t tick = 0; tick < c.fresh.size(); ++tick)
        {
            measureTrack (in, state);
            fresh.push_back (! state.skipSpectrum);
        }
        EXPECT_EQ (fresh, c.fresh) << c.what;
        EXPECT_EQ (state.perMix.mapBrightCount, c.brightCount) << c.what;
    }
}

TEST (TrackRole, TheSongMapCountsAsHeardAfterEightSecondsAndItsThresholdsAreStrict)
{
    struct Case
    {
        const char* what;
        float covered, active, range, bright;
        const char* role;
    };
    const Case cases[] {
        { "eight seconds are enough", 8.0f, 80.0f, 5.0f, 0.3f, "textural" },
        { "seven are not", 7.9f, 80.0f, 5.0f, 0.3f, "support" },
        { "active 65 is not textural", 8.0f, 65.0f, 5.0f, 0.3f, "support" },
        { "range 7 is not textural", 8.0f, 80.0f, 7.0f, 0.3f, "support" },
        { "brightness 0.28 is not textural", 8.0f, 80.0f, 5.0f, 0.28f, "support" },
        { "active 35 is no accent", 8.0f, 35.0f, 5.0f, 0.0f, "support" },
        { "range 10 does not lead", 8.0f, 60.0f, 10.0f, 0.0f, "support" },
        { "active 50 does not lead", 8.0f, 50.0f, 12.0f, 0.0f, "support" },
    };
    for (const auto& c : cases)
    {
        auto in = tickInputs();
        in.map.coveredSeconds = c.covered;
        in.map.activePercent = c.active;
        in.map.dynamicRangeDb = c.range;
        MixState state;
        state.perMix.mapBright = c.bright;
        EXPECT_EQ (suggestRole (in, state, "piano"), c.role) << c.what;
    }
}
