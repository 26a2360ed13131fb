// The channel equaliser's decision: the rulebook's base bands per instrument,
// the problem zones, the freeze after four passes, and what acts on top of it
// on every pass (the session's clash carving, the vocal chain, air taming,
// the macros, the genre), then the stage hand-over and the hosted EQ's hints.
#include "chain/ParameterIds.h"
#include "rules/EqBandApplier.h"
#include "rules/EqRules.h"
#include "rules/TickSteps.h"
#include "support/StageTestSignals.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
struct Band
{
    const char* kind;
    double freqHz, gainDb, q;
};

void expectBands (const std::vector<EqBand>& actual, const std::vector<Band>& expected)
{
    // The size is asserted first so the loop never indexes past the actual list. A failed ASSERT
    // returns only from this helper.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("band " + std::to_string (i));
        EXPECT_EQ (actual[i].kind, expected[i].kind);
        EXPECT_NEAR (actual[i].freqHz, expected[i].freqHz, 1.0e-6);
        EXPECT_NEAR (actual[i].gainDb, expected[i].gainDb, 1.0e-6);
        EXPECT_NEAR (actual[i].q, expected[i].q, 1.0e-6);
    }
}

// Builds the analysis result that decideEq reads: the instrument key, the per-band energies and
// the spectral rolloff, which defaults to 8 kHz.
TrackFeatures heard (const char* key, std::map<std::string, double> bands, double rolloffHz = 8000.0)
{
    TrackFeatures features;
    features.detectedInstrument = key;
    features.frequencyBands = std::move (bands);
    features.spectralRolloffHz = rolloffHz;
    return features;
}

// One EQ pass on a fresh spectrum.
TickTargets eqPass (const TickInputs& in, const RulebookSnapshot& book, MixState& state)
{
    // Clears the stale-spectrum mark so decideEq counts this call as a real pass. The targets
    // start from the inputs, as a tick would.
    state.skipSpectrum = false;
    TickTargets out (in);
    decideEq (in, book, state, out);
    return out;
}
} // namespace

TEST (EqRulebookBands, EachInstrumentGetsTheBandsItsKindAllows)
{
    // The small engineer: high-passes for voice, kick and snare, a low shelf
    // for kicks with low end, two problem zones, air and a bell for the voice.
    struct Case
    {
        const char* what;
        TrackFeatures features;
        std::vector<Band> bands;
    };
    const Case cases[] {
        { "a kick with low end: high-pass and shelf only",
          heard ("kick", { { "low", 0.4 }, { "low_mid", 0.6 }, { "high_mid", 0.5 } }),
          { { "hpf", 35.0, 0.0, 0.0 }, { "pultec", 60.0, 0.0, 0.0 } } },
        { "a thin kick: its high-pass", heard ("kick", { { "low", 0.2 } }), { { "hpf", 35.0, 0.0, 0.0 } } },
        { "a snare: its high-pass, never its listed bell", heard ("snare", { { "low_mid", 0.9 } }), { { "hpf", 80.0, 0.0, 0.0 } } },
        { "a dull voice with a harsh 3 kHz",
          heard ("lead vocals", { { "low_mid", 0.3 }, { "mid", 0.3 }, { "high_mid", 0.4 } }, 6000.0),
          { { "hpf", 90.0, 0.0, 0.0 }, { "cut", 3000.0, -4.5, 1.5 }, { "air", 11000.0, 2.0, 0.0 }, { "cut", 5000.0, 1.0, 1.0 } } },
        { "a bright voice gets no air boost",
          heard ("lead vocals", { { "mid", 0.9 } }, 9000.0), { { "hpf", 90.0, 0.0, 0.0 }, { "cut", 5000.0, 1.0, 1.0 } } },
        { "a bass with low end: no high-pass, its shelf last",
          heard ("bass", { { "low", 0.7 }, { "low_mid", 0.3 } }),
          { { "cut", 300.0, -1.9, 1.5 }, { "pultec", 60.0, 0.0, 0.0 } } },
        { "no instrument known", heard ("", { { "high_mid", 0.2 } }), { { "cut", 3000.0, -1.5, 1.5 } } },
    };

    const auto book = rulebookFixture ("small_engineer.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bands = rulebookEqBands (c.features, book->eq);
        expectBands (bands, c.bands);
        for (const auto& band : bands)
            if (band.kind == "pultec")
            {
                // A pultec band from this fixture always carries a 2.5 dB boost and a 1.5 dB
                // attenuation, and a high-pass carries a 12 dB/octave slope.
                EXPECT_EQ (band.boostDb, 2.5);
                EXPECT_EQ (band.attenDb, 1.5);
            }
            else if (band.kind == "hpf")
            {
                EXPECT_EQ (band.slopeDbOct, 12.0);
            }
    }

    // A rulebook with no eq section yields no base bands, even for a voice with strong harshness.
    EXPECT_TRUE (rulebookEqBands (heard ("lead vocals", { { "high_mid", 0.9 } }), rulebookFrom ("{}")->eq).empty())
        << "no eq section, no base bands";
}

TEST (EqRulebookBands, AProblemZoneCountsTheShareOfEachBandInsideIt)
{
    // 0.5 x 50/190 of "low" and 0.4 x 150/250 of "low_mid": 0.3716; 30 x
    // 0.2716 is 8.1 dB, held to the 6 dB maximum cut.
    const std::map<std::string, double> energies { { "low", 0.5 }, { "low_mid", 0.4 } };
    EXPECT_NEAR (problemZoneEnergy (energies, 200.0, 400.0), 0.5 * 50.0 / 190.0 + 0.4 * 150.0 / 250.0, 1.0e-12);

    // Zones listed without two numeric bounds are skipped: one bound, a string bound, a bare
    // number, or an entry that is not an object. The zone at 2000 to 4000 Hz finds no energy above
    // its 0.5 threshold.
    const auto book = rulebookFrom (R"({ "eq": { "problem_zones": [
        { "range": [200, 400], "threshold": 0.1 },
        { "range": [150, 155.5], "threshold": 0.0 },
        { "range": [1000] }, { "range": ["low", 400] }, { "range": 300 }, 7,
        { "range": [2000, 4000], "threshold": 0.5 } ], "max_cut_db": 6 } })");
    expectBands (rulebookEqBands (heard ("piano", energies), book->eq),
                 { { "cut", 300.0, -6.0, 1.5 }, { "cut", 152.0, -0.4, 1.5 } });

    // Without a maximum in the rulebook, 6 dB; with a larger one, the 8.1 dB.
    const auto deeper = rulebookFrom (R"({ "eq": { "max_cut_db": 12, "problem_zones": [ { "range": [200, 400], "threshold": 0.1 } ] } })");
    // With a 12 dB maximum, the 0.2716 excess above the threshold gives its full -8.1 dB.
    expectBands (rulebookEqBands (heard ("piano", energies), deeper->eq), { { "cut", 300.0, -8.1, 1.5 } });
}

TEST (EqPasses, TheFifthPassRepeatsTheFourthBaseListWhileTheSessionsBandsStillChange)
{
    const auto book = rulebookFixture ("small_engineer.json");
    auto in = tickInputs();
    MixState state;

    // Four passes follow the voice's harsh band as it grows.
    const double harshness[] { 0.2, 0.3, 0.35, 0.4, 0.6 };
    std::vector<std::vector<EqBand>> lists;
    for (int pass = 0; pass < 5; ++pass)
    {
        state.features = heard ("lead vocals", { { "high_mid", harshness[pass] } }, 6000.0);
        // The clash is flagged only on the fifth pass, after the base list has stopped updating.
        state.hubClash = pass == 4;
        lists.push_back (*eqPass (in, *book, state).eqBands);
    }
    // The pass count stops at four and the base list is frozen from then on. The fourth pass, with
    // harshness 0.4, gave -4.5 dB at 3 kHz.
    EXPECT_EQ (state.perMix.eqPassCount, 4);
    EXPECT_NEAR (lists[3][1].gainDb, -4.5, 1.0e-9);

    // The fifth keeps the fourth's cut but carries the clash the hub just found.
    expectBands (lists[4], { { "hpf", 90.0, 0.0, 0.0 }, { "cut", 3000.0, -4.5, 1.5 }, { "air", 11000.0, 2.0, 0.0 },
                             { "cut", 5000.0, 1.0, 1.0 }, { "cut", 1500.0, -2.5, 1.2 }, { "air", 10000.0, 1.5, 0.0 } });
    EXPECT_EQ (state.eqBandCount, 6);

    // A reset lets the measurements speak again.
    state.perMix = {};
    state.hubClash = false;
    expectBands (*eqPass (in, *book, state).eqBands,
                 { { "hpf", 90.0, 0.0, 0.0 }, { "cut", 3000.0, -6.0, 1.5 }, { "air", 11000.0, 2.0, 0.0 }, { "cut", 5000.0, 1.0, 1.0 } });
}

TEST (EqPasses, AStaleSpectrumDecidesNothing)
{
    auto in = tickInputs();
    MixState state;
    state.features = heard ("lead vocals", { { "high_mid", 0.4 } });
    // With a stale spectrum, decideEq sets no bands and does not count a pass.
    state.skipSpectrum = true;
    TickTargets out (in);
    decideEq (in, *rulebookFixture ("small_engineer.json"), state, out);
    EXPECT_FALSE (out.eqBands.has_value());
    EXPECT_EQ (state.perMix.eqPassCount, 0);
}

TEST (EqPasses, AUsableServiceReplysBandsReplaceTheRulebooksBase)
{
    auto reply = std::make_shared<BrainClient::Blob>();
    reply->valid = true;
    // A valid reply's list is used as given, and the rulebook's voice bands are not added.
    reply->eq = { EqBand { "cut", 420.0, -2.0, 2.0 } };
    auto in = tickInputs();
    in.serviceReply = reply;
    MixState state;
    state.features = heard ("lead vocals", { { "high_mid", 0.4 } });
    expectBands (*eqPass (in, *rulebookFixture ("small_engineer.json"), state).eqBands, { { "cut", 420.0, -2.0, 2.0 } });
}

TEST (EqPasses, AServiceReplysBandsOfUnknownKindsTakeNoneOfTheStagesFilters)
{
    // A 400 Hz cut after as many bands of a kind the equaliser does not know.
    const auto replyWith = [] (int unknownBands)
    {
        std::string bands;
        for (int i = 0; i < unknownBands; ++i)
            bands += R"({"kind": "notch", "freqHz": 1000, "gainDb": -12},)";
        return R"({"eq": [)" + bands + R"({"kind": "cut", "freqHz": 400, "gainDb": -12, "q": 1.5}]})";
    };

    // A 400 Hz tone's level through the stage the pass hands its bands to, in dB.
    const auto toneLevelDb = [] (const std::string& body)
    {
        const auto reply = BrainClient::parseReply (body);
        // A reply that fails to parse returns 0 dB, which fails the -12 dB check below instead of
        // crashing.
        if (! reply.has_value())
            return 0.0;
        auto in = tickInputs();
        in.serviceReply = std::make_shared<const BrainClient::Blob> (*reply);
        MixState state;
        state.features = heard ("lead vocals", { { "high_mid", 0.4 } });
        const auto out = eqPass (in, *rulebookFixture ("small_engineer.json"), state);

        EqStage stage;
        stage.prepare (stageSpec());
        applyEqBands (stage, *out.eqBands);
        // A 400 Hz tone sits at the cut's centre, so its level shows directly whether the cut
        // reached the stage.
        auto tone = stereoSine (400.0, 0.5f, 0.5);
        processInBlocks (tone, 512, [&stage] (const auto& block) { stage.process (block); });
        const int last = (int) (0.2 * 48000.0);
        // The tone is measured over its last 0.2 s, i.e. 9600 samples, after any fade has ended.
        // The result is compared with the RMS of a 0.5-amplitude sine, 0.5 / sqrt(2), which is
        // about 0.354.
        return 20.0 * std::log10 (rms (tone, 0, tone.getNumSamples() - last, last) / (0.5 / std::sqrt (2.0)));
    };

    const auto cutAlone = toneLevelDb (replyWith (0));
    EXPECT_NEAR (cutAlone, -12.0, 0.5);
    for (const int unknown : { 8, 40 })
        EXPECT_NEAR (toneLevelDb (replyWith (unknown)), cutAlone, 0.01) << unknown << " bands of an unknown kind before the cut";
}

TEST (EqSession, ClashesAreCarvedAsTheRulebookAndTheSpaceSwitchSay)
{
    struct Case
    {
        const char* what;
        const char* rulebook;
        bool clash;
        float clashHz, cutDb;
        bool space;
        std::vector<Band> bands;
    };
    // Without a rulebook declash section, a clash gives a 1500 Hz, -2.5 dB, Q 1.2 dip and 1.5 dB
    // of air at 10 kHz. A positive cut_db in the rulebook becomes a negative gain. A clash
    // frequency with a non-zero cut replaces the dip with a carve at that frequency, using Q 1.0
    // when the rulebook has no carve_q. The carve also needs the space switch on.
    const Case cases[] {
        { "a clash without a lane: dip and air", "{}", true, 0.0f, 0.0f, true,
          { { "cut", 1500.0, -2.5, 1.2 }, { "air", 10000.0, 1.5, 0.0 } } },
        { "the rulebook's own dip", R"({ "declash": { "cut_center_hz": 2000, "cut_db": 3, "cut_q": 2, "add_high_hz": 12000, "add_high_db": 1 } })",
          true, 0.0f, 0.0f, true, { { "cut", 2000.0, -3.0, 2.0 }, { "air", 12000.0, 1.0, 0.0 } } },
        { "a flat rulebook without a declash section", R"({ "flat_default": true })", true, 0.0f, 0.0f, true, {} },
        { "a flat rulebook with one", R"({ "flat_default": true, "declash": { "cut_db": 1 } })", true, 0.0f, 0.0f, true,
          { { "cut", 1500.0, -1.0, 1.2 }, { "air", 10000.0, 1.5, 0.0 } } },
        { "a carve in a shared lane", R"({ "separation": { "carve_q": 2 } })", false, 250.0f, -3.0f, true, { { "cut", 250.0, -3.0, 2.0 } } },
        { "a carve without separation rules", "{}", true, 250.0f, -3.0f, true, { { "cut", 250.0, -3.0, 1.0 } } },
        { "no carving with the space switch off", "{}", false, 250.0f, -3.0f, false, {} },
        { "a lane without a cut", "{}", false, 250.0f, 0.0f, true, {} },
    };

    for (const auto& c : cases)
    {
        // The space switch is passed as a plain 1 or 0.
        auto in = tickInputs ({ { ParamId::advSpace, c.space ? 1.0f : 0.0f } });
        MixState state;
        state.features = heard ("guitar", {});
        state.hubClash = c.clash;
        state.hubClashFreqHz = c.clashHz;
        state.hubClashCutDb = c.cutDb;
        SCOPED_TRACE (c.what);
        expectBands (*eqPass (in, *rulebookFrom (c.rulebook), state).eqBands, c.bands);
    }
}

TEST (EqSession, AVoiceTakesItsBusChainWithoutDoublingItsAir)
{
    const auto chain = readBusChains (rulebookFixture ("full_engineer.json")->document);
    // From the full fixture: a 1.5 dB lift at 150 Hz, a -1 dB dip at 3.5 kHz and 2 dB of air at 11
    // kHz, and its chain turns warmth on.
    expectBands (chain.eq, { { "cut", 150.0, 1.5, 1.0 }, { "cut", 3500.0, -1.0, 1.2 }, { "air", 11000.0, 2.0, 0.0 } });
    EXPECT_TRUE (chain.warmth);

    // A later channel EQ starts from the earlier one; other plug-ins and shapes are passed over.
    const auto layered = readBusChains (nlohmann::ordered_json::parse (R"({ "bus_chains": { "vocals": [
        { "plugin": "Channel EQ", "sliders": { "Peak 2 Gain": 0, "High Shelf Gain": 3 } },
        { "plugin": "Channel EQ", "sliders": { "Peak 3 Frequency": 800, "Peak 3 Gain": -2 } },
        { "plugin": "Compressor" }, { "plugin": "Channel EQ", "sliders": 4 }, "Decapitator" ] } })"));
    // The second Channel EQ's Peak 3 adds an 800 Hz dip, and the first one's High Shelf gives 3 dB
    // of air at 11 kHz. Peak 2 with gain 0 adds no band. The compressor, the EQ whose sliders are
    // not an object and the bare string entry are all skipped.
    expectBands (layered.eq, { { "cut", 800.0, -2.0, 1.2 }, { "air", 11000.0, 3.0, 0.0 } });
    EXPECT_FALSE (layered.warmth);
    EXPECT_TRUE (readBusChains (nlohmann::ordered_json::parse (R"({ "bus_chains": { "vocals": {} } })")).eq.empty());

    struct Case
    {
        const char* key;
        std::vector<Band> bands;
    };
    const Case cases[] {
        // The voice's own air (11 kHz) stays the only one.
        { "lead vocals", { { "hpf", 100.0, 0.0, 0.0 }, { "air", 11000.0, 2.0, 0.0 }, { "cut", 150.0, 1.5, 1.0 }, { "cut", 3500.0, -1.0, 1.2 } } },
        // Backing vocals have no air of their own: the chain's is theirs.
        { "backing vocals", { { "cut", 150.0, 1.5, 1.0 }, { "cut", 3500.0, -1.0, 1.2 }, { "air", 11000.0, 2.0, 0.0 } } },
        { "guitar", {} },
    };
    const auto book = rulebookFrom (R"({ "eq": { "instrument_hpf": { "lead vocals": 100 },
        "air_boost": { "instruments": [ "lead vocals" ] } },
        "bus_chains": { "vocals": [ { "plugin": "Channel EQ", "sliders": { "Peak 3 Frequency": 3500, "Peak 3 Gain": -1 } } ] } })");
    for (const auto& c : cases)
    {
        auto in = tickInputs();
        MixState state;
        // A rolloff of 5 kHz marks the track as dull enough to receive air wherever its kind
        // allows it.
        state.features = heard (c.key, {}, 5000.0);
        SCOPED_TRACE (c.key);
        expectBands (*eqPass (in, *book, state).eqBands, c.bands);
    }
}

TEST (EqSession, AirIsTamedOnBrightTracksAndNeverAddedToPianos)
{
    const auto book = rulebookFrom (R"({ "eq": { "air_boost": { "instruments": [ "piano", "keys", "guitar" ] } } })");
    struct Case
    {
        const char* key;
        float highBand, brightPeak, macBright;
        std::vector<Band> bands;
    };
    const Case cases[] {
        { "guitar", 0.0f, 0.0f, 100.0f, { { "air", 11000.0, 2.0, 0.0 } } },
        { "guitar", 0.15f, 0.0f, 100.0f, { { "air", 11000.0, 2.0, 0.0 } } },
        { "guitar", 0.1f, 0.3f, 100.0f, { { "air", 11000.0, 1.0, 0.0 } } },     // the song's peak brightness counts
        { "guitar", 0.45f, 0.0f, 100.0f, { { "air", 11000.0, 0.0, 0.0 } } },
        // A piano never gets lifted air, but the brightness knob still speaks.
        { "piano", 0.0f, 0.0f, 100.0f, { { "air", 11000.0, 0.0, 0.0 } } },
        { "piano", 0.0f, 0.0f, 150.0f, { { "air", 11000.0, 0.0, 0.0 }, { "air", 9000.0, 3.5, 0.0 } } },
        { "keys", 0.0f, 0.0f, 100.0f, { { "air", 11000.0, 0.0, 0.0 } } },
    };
    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::macBright, c.macBright } });
        MixState state;
        state.features = heard (c.key, {}, 5000.0);
        state.highBandEnergy = c.highBand;
        state.perMix.mapBrightPeak = c.brightPeak;
        SCOPED_TRACE (std::string (c.key) + " " + std::to_string (c.highBand));
        expectBands (*eqPass (in, *book, state).eqBands, c.bands);
    }
}

TEST (EqSession, BrightnessWarmthAndGenreAddTheirBandsLast)
{
    struct Case
    {
        const char* what;
        std::map<std::string, float> knobs;
        float topScale;
        std::vector<Band> bands;
    };
    const Case cases[] {
        { "neutral knobs add nothing", {}, 1.0f, {} },
        { "brightness 150", { { ParamId::macBright, 150.0f } }, 1.0f, { { "air", 9000.0, 3.5, 0.0 } } },
        { "brightness 150 scaled back", { { ParamId::macBright, 150.0f } }, 0.5f, { { "air", 9000.0, 1.75, 0.0 } } },
        { "brightness 100.5 is below a twentieth of a dB", { { ParamId::macBright, 100.5f } }, 1.0f, {} },
        { "darker", { { ParamId::macBright, 50.0f } }, 1.0f, { { "air", 9000.0, -3.5, 0.0 } } },
        { "warmth 150", { { ParamId::macWarmth, 150.0f } }, 1.0f, { { "cut", 250.0, 0.75, 0.7 } } },
        { "warmth at most the rulebook's lift", { { ParamId::macWarmth, 200.0f } }, 1.0f, { { "cut", 250.0, 1.5, 0.7 } } },
        { "warmth below the middle lifts nothing", { { ParamId::macWarmth, 60.0f } }, 1.0f, {} },
        { "Pop", { { ParamId::genre, 7.0f } }, 1.0f, { { "air", 10000.0, 0.6, 0.0 }, { "cut", 150.0, 0.4, 0.5 } } },
        { "Jazz", { { ParamId::genre, 6.0f } }, 1.0f, { { "air", 10000.0, -0.2, 0.0 }, { "cut", 150.0, -0.2, 0.5 } } },
        { "all three in order", { { ParamId::macBright, 120.0f }, { ParamId::macWarmth, 110.0f }, { ParamId::genre, 3.0f } }, 1.0f,
          { { "air", 9000.0, 1.4, 0.0 }, { "cut", 250.0, 0.15, 0.7 }, { "air", 10000.0, 0.4, 0.0 }, { "cut", 150.0, 1.2, 0.5 } } },
    };

    const auto book = rulebookFrom (R"({ "saturation": { "warmth_low_mid_db": 1.5 } })");
    for (const auto& c : cases)
    {
        auto in = tickInputs (c.knobs);
        MixState state;
        state.features = heard ("guitar", {});
        state.perMix.topScale = c.topScale;
        SCOPED_TRACE (c.what);
        expectBands (*eqPass (in, *book, state).eqBands, c.bands);
        // The pass stores the genre parameter's value as an integer index in the state.
        EXPECT_EQ (state.genreIndex, (int) in.parameters.plain (ParamId::genre));
    }
}

TEST (EqStageHandOver, BandsThatRoundAlikeDesignNoNewFilters)
{
    // Two passes whose measured harshness differs a little: the cut moves
    // from -1.6 to -1.7 dB, which rounds to the same half dB.
    const auto book = rulebookFixture ("small_engineer.json");
    EqStage stage;
    stage.prepare ({ 48000.0, 512, 2 });
    auto in = tickInputs();
    MixState state;

    int handOvers = 0;
    // Harshness 0.21 gives about -1.6 dB and 0.2133 about -1.7 dB. Both round to -1.5, so only the
    // first pass changes the signature.
    for (double harshness : { 0.21, 0.2133 })
    {
        state.features = heard ("lead vocals", { { "high_mid", harshness } }, 6000.0);
        const auto out = eqPass (in, *book, state);
        // The stage never processes here, so the flag is cleared by hand to count each hand-over
        // separately.
        stage.pendingFlag = false;
        applyEqBands (stage, *out.eqBands);
        handOvers += stage.pendingFlag.load() ? 1 : 0;
    }
    EXPECT_EQ (handOvers, 1);
}

TEST (EqStageHandOver, TheStageTakesEightFiltersAndTheHostedEqItsNumberedHints)
{
    std::vector<EqBand> bands { EqBand { "hpf", 80.0 } };
    for (int i = 0; i < 9; ++i)
        bands.push_back (EqBand { i % 2 == 0 ? "cut" : "air", 1000.0 + 100.0 * i, -1.5, i % 2 == 0 ? 1.5 : 0.0 });
    // The pultec's 2.5 dB goes into the sixth field, which the earlier tests set through boostDb.
    bands.push_back (EqBand { "pultec", 60.0, 0.0, 0.0, 0.0, 2.5 });

    EqStage stage;
    stage.prepare ({ 48000.0, 512, 2 });
    applyEqBands (stage, bands);
    // Eleven bands go in, and the stage takes only its maximum number of filters.
    EXPECT_EQ (stage.pendingCoefficients.numSets, EqStage::maxFilters);

    const auto hints = eqParameterHints (bands);
    // The high-pass, then 8 numbered bands: four cuts with a Q, four air bands without.
    ASSERT_EQ (hints.size(), 1u + 4u * 3u + 4u * 2u);
    EXPECT_EQ (hints[0].keywords.front(), "high pass");
    EXPECT_EQ (hints[0].value, "80");
    EXPECT_EQ (hints[1].keywords, (std::vector<std::string> { "band 1 freq", "band1 freq", "band 1 frequency" }));
    EXPECT_EQ (hints[1].value, "1000");
    EXPECT_EQ (hints[2].value, "-1.5");
    EXPECT_EQ (hints[3].keywords, (std::vector<std::string> { "band 1 q", "band1 q" }));
    // The values are formatted as text: the frequency as a whole number, the gain to one decimal
    // and the Q to two decimals.
    EXPECT_EQ (hints[3].value, "1.50");
    EXPECT_EQ (hints.back().keywords.front(), "band 8 gain");

    // The decision hands its hints over only to a plug-in ready in the EQ slot.
    for (bool ready : { false, true })
    {
        auto in = tickInputs();
        // Only the EQ slot's readiness is toggled, so the hint output depends on that one flag.
        in.rackSlotReady[(size_t) RackSlot::eq] = ready;
        MixState state;
        state.features = heard ("lead vocals", {}, 6000.0);
        const auto out = eqPass (in, *rulebookFixture ("small_engineer.json"), state);
        EXPECT_EQ (out.rackHints[(size_t) RackSlot::eq].has_value(), ready);
    }
}
