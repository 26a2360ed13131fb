// The master bus's decisions as a function of the rulebook, the genre and
// the bus's level: tables of rulebooks against the settings they decide.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using quenta::test::tickInputs;

namespace
{
// Wraps the parsed JSON in a rulebook snapshot labelled "test". nlohmann's parse throws on
// malformed text, so every rulebook in these tables must be valid JSON.
RulebookPtr rulebookFrom (const char* json)
{
    return makeRulebookSnapshot ({ nlohmann::ordered_json::parse (json), "test" });
}

// Runs one master-bus decision from a rulebook string: inputs with mode forced to 1, a fresh
// MixState whose bus level is set before deciding because the glue threshold follows it, and
// targets built from the inputs.
struct MasterTick
{
    // The default level of -20 dBFS is audible, so a rulebook with a mix-bus compressor yields an
    // active glue in the tables below.
    explicit MasterTick (const char* json, std::map<std::string, float> parameters = {}, double rmsDbfs = -20.0)
        : in (makeInputs (std::move (parameters))), out (in)
    {
        state.features.rmsDbfs = rmsDbfs;
        const auto book = rulebookFrom (json);
        applyLimiterCeiling (*book, out); // as every tick does before it
        decideMasterBus (in, *book, state, out);
    }

    static TickInputs makeInputs (std::map<std::string, float> parameters)
    {
        // Overwrites any mode the caller passed, so every case decides under mode 1.
        parameters[ParamId::mode] = 1.0f;
        return tickInputs (parameters);
    }

    // Declared before out, which is constructed from it in the initialiser list; reordering these
    // members would build out from an uninitialised in.
    TickInputs in;
    MixState state;
    TickTargets out;
};

// The decisions hold ceilings and gains as linear factors, and the tests compare them in dB; a
// factor of 0 gives minus infinity.
float decibels (float linear)
{
    return 20.0f * std::log10 (linear);
}
} // namespace

TEST (MasterBusDecisions, TheGlueCompressorIsTheMixBusChainsLastCompressor)
{
    struct Case
    {
        const char* name;
        const char* rulebook;
        bool active;
        double ratio, attackMs, releaseMs, targetGrDb, thresholdDb; // the bus at -20 dBFS
    };
    // When inactive the decision still exists with ratio 1, attack 20 ms, release 450 ms and no
    // reduction. Active, it takes sliders Ratio, Attack and Release (3, 100 and 450 by default)
    // and the entry's gr_db (1.5 by default), and its threshold is the bus level plus that
    // reduction: -20 + 1.5 = -18.5, or -20 + 2 = -18. Only a list under mix_bus is searched, only
    // object entries whose plugin is the string "Compressor" count, and the last one wins.
    const Case cases[] {
        { "no bus chains", R"({})", false, 1.0, 20.0, 450.0, 0.0, -18.0 },
        { "no mix bus", R"({ "bus_chains": { "vocal_bus": [] } })", false, 1.0, 20.0, 450.0, 0.0, -18.0 },
        { "mix bus not a list", R"({ "bus_chains": { "mix_bus": { "plugin": "Compressor" } } })", false, 1.0, 20.0, 450.0, 0.0, -18.0 },
        { "other plug-ins only", R"({ "bus_chains": { "mix_bus": [ { "plugin": "Limiter" } ] } })", false, 1.0, 20.0, 450.0, 0.0, -18.0 },
        { "compressor without sliders", R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor" } ] } })",
          true, 3.0, 100.0, 450.0, 1.5, -18.5 },
        { "compressor with its sliders",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "gr_db": 2,
               "sliders": { "Ratio": 4, "Attack": 30, "Release": 600 } } ] } })",
          true, 4.0, 30.0, 600.0, 2.0, -18.0 },
        { "the reduction is the entry's, not a slider",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "sliders": { "gr_db": 5 } } ] } })",
          true, 3.0, 100.0, 450.0, 1.5, -18.5 },
        { "a later compressor wins",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "sliders": { "Ratio": 2 } },
               { "plugin": "Channel EQ" }, { "plugin": "Compressor", "sliders": { "Ratio": 6 } } ] } })",
          true, 6.0, 100.0, 450.0, 1.5, -18.5 },
        { "entries of other types count as absent",
          R"({ "bus_chains": { "mix_bus": [ "Compressor", { "plugin": 42 },
               { "plugin": "Compressor", "sliders": "fast", "gr_db": "2" } ] } })",
          true, 3.0, 100.0, 450.0, 1.5, -18.5 },
        { "slider values of other types count as absent",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor",
               "sliders": { "Ratio": "4:1", "Attack": true, "Release": null } } ] } })",
          true, 3.0, 100.0, 450.0, 1.5, -18.5 },
    };

    for (const auto& c : cases)
    {
        MasterTick tick (c.rulebook);
        // mainCompressor is set in every case, inactive ones included, so its absence fails before
        // any field is read.
        ASSERT_TRUE (tick.out.mainCompressor.has_value()) << c.name;
        const auto& d = *tick.out.mainCompressor;
        EXPECT_EQ (d.active, c.active) << c.name;
        EXPECT_DOUBLE_EQ (d.ratio, c.ratio) << c.name;
        EXPECT_DOUBLE_EQ (d.attackMs, c.attackMs) << c.name;
        EXPECT_DOUBLE_EQ (d.releaseMs, c.releaseMs) << c.name;
        EXPECT_DOUBLE_EQ (d.targetGrDb, c.targetGrDb) << c.name;
        EXPECT_DOUBLE_EQ (d.thresholdDb, c.thresholdDb) << c.name;
        EXPECT_DOUBLE_EQ (d.mixPct, 100.0) << c.name;
    }
}

TEST (MasterBusDecisions, TheGlueThresholdFollowsTheLastAudibleLevelOfTheBus)
{
    const auto book = rulebookFrom (R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "gr_db": 2 } ] } })");
    // One MixState is reused across the ticks because it carries the last audible bus level from
    // tick to tick; a fresh state per tick would lose the held threshold.
    MixState state;

    struct Tick
    {
        double rmsDbfs;
        bool active;
        double thresholdDb;
    };
    // With gr_db 2 the threshold is the last audible level plus 2: -20 gives -18, the silent tick
    // after it keeps -18, and -30 gives -28.
    const Tick ticks[] {
        { -120.0, false, -18.0 }, // never heard: the glue waits
        { -100.0, false, -18.0 }, // -100 dB is still silence
        { -20.0, true, -18.0 },
        { -120.0, true, -18.0 },  // a pause keeps the threshold
        { -30.0, true, -28.0 },
    };

    for (const auto& t : ticks)
    {
        const auto in = MasterTick::makeInputs ({});
        // Targets are rebuilt each tick, so only the state carries anything over.
        TickTargets out (in);
        state.features.rmsDbfs = t.rmsDbfs;
        decideMasterBus (in, *book, state, out);
        EXPECT_EQ (out.mainCompressor->active, t.active) << t.rmsDbfs;
        EXPECT_DOUBLE_EQ (out.mainCompressor->thresholdDb, t.thresholdDb) << t.rmsDbfs;
    }
}

TEST (MasterBusDecisions, TheLimiterNeverSitsBelowTheMasteringCeiling)
{
    struct Case
    {
        const char* rulebook;
        float limiterDb;
    };
    // The table expects the limiter at the higher of the track's fader peak ceiling (-0.3 dB when
    // absent) and the mastering ceiling (-1 dB when absent, held to at least -20). So -6 against
    // -1 gives -1, -0.1 against -1 gives -0.1, and -6 against -120, held to -20, stays -6.
    const Case cases[] {
        { R"({})", -0.3f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -6 } })", -1.0f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -6 }, "mastering": { "ceiling_db": -0.5 } })", -0.5f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -0.1 } })", -0.1f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -6 }, "mastering": { "ceiling_db": -120 } })", -6.0f },
    };

    for (const auto& c : cases)
    {
        MasterTick tick (c.rulebook);
        ASSERT_TRUE (tick.out.limiterCeiling.has_value()) << c.rulebook;
        EXPECT_NEAR (decibels (*tick.out.limiterCeiling), c.limiterDb, 1.0e-4f) << c.rulebook;
    }
}

TEST (MasterBusDecisions, TheEqualiserTakesTheChannelEqThenTheMasteringMoves)
{
    struct Band
    {
        const char* kind;
        double freqHz, gainDb, boostDb, q;
    };
    struct Case
    {
        const char* name;
        const char* rulebook;
        std::vector<Band> bands;
    };
    // Low Shelf Gain becomes a pultec band at 90 Hz unless a frequency is given, with its gain in
    // boostDb. High Shelf Gain becomes an air band at 12 kHz with its gain in gainDb. Peaks 1 to 6
    // become cut bands with q 1 whatever the gain's sign, while a missing gain, a zero gain, a
    // zero frequency or a text frequency drops that peak. The mastering low-mid cut is a cut band
    // at 250 Hz with q 1.1, and the air lift is an air band at its own frequency.
    const Case cases[] {
        { "nothing asked", R"({})", {} },
        { "shelves at their default corners",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ",
               "sliders": { "Low Shelf Gain": 2, "High Shelf Gain": 1.5 } } ] } })",
          { { "pultec", 90.0, 0.0, 2.0, 0.0 }, { "air", 12000.0, 1.5, 0.0, 0.0 } } },
        { "zero-gain shelves add nothing",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ",
               "sliders": { "Low Shelf Gain": 0, "Low Shelf Frequency": 60, "High Shelf Gain": 0 } } ] } })",
          {} },
        { "peaks need both keys, a frequency and a gain; a seventh is never read",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ", "sliders": {
               "Peak 1 Frequency": 300, "Peak 1 Gain": -2,
               "Peak 2 Frequency": 800,
               "Peak 3 Frequency": 1200, "Peak 3 Gain": 0,
               "Peak 4 Frequency": 0, "Peak 4 Gain": 3,
               "Peak 5 Frequency": "400", "Peak 5 Gain": 2,
               "Peak 6 Frequency": 5000, "Peak 6 Gain": 1.5,
               "Peak 7 Frequency": 7000, "Peak 7 Gain": -4 } } ] } })",
          { { "cut", 300.0, -2.0, 0.0, 1.0 }, { "cut", 5000.0, 1.5, 0.0, 1.0 } } },
        { "entries in chain order, then the mastering cut and lift",
          R"({ "bus_chains": { "mix_bus": [
               { "plugin": "Channel EQ", "sliders": { "High Shelf Gain": 1, "High Shelf Frequency": 10000 } },
               { "plugin": "Channel EQ", "sliders": { "Low Shelf Gain": 1.5, "Low Shelf Frequency": 60 } } ] },
               "mastering": { "lowmid_cut_db": -2, "air_lift_db": 1.2, "air_lift_hz": 11000 } })",
          { { "air", 10000.0, 1.0, 0.0, 0.0 }, { "pultec", 60.0, 0.0, 1.5, 0.0 },
            { "cut", 250.0, -2.0, 0.0, 1.1 }, { "air", 11000.0, 1.2, 0.0, 0.0 } } },
        { "mastering moves under a tenth of a dB are none",
          R"({ "mastering": { "lowmid_cut_db": -0.1, "air_lift_db": 0.1 } })", {} },
    };

    for (const auto& c : cases)
    {
        MasterTick tick (c.rulebook);
        ASSERT_TRUE (tick.out.eqBands.has_value()) << c.name;
        const auto& bands = *tick.out.eqBands;
        ASSERT_EQ (bands.size(), c.bands.size()) << c.name;
        // The state records how many bands were sent, so it must match the list in every case, the
        // empty one too.
        EXPECT_EQ (tick.state.eqBandCount, (int) c.bands.size()) << c.name;
        for (size_t i = 0; i < bands.size(); ++i)
        {
            EXPECT_EQ (bands[i].kind, c.bands[i].kind) << c.name << ", band " << i;
            EXPECT_DOUBLE_EQ (bands[i].freqHz, c.bands[i].freqHz) << c.name << ", band " << i;
            EXPECT_DOUBLE_EQ (bands[i].gainDb, c.bands[i].gainDb) << c.name << ", band " << i;
            EXPECT_DOUBLE_EQ (bands[i].boostDb, c.bands[i].boostDb) << c.name << ", band " << i;
            // attenDb stays 0 for every band these rulebooks produce.
            EXPECT_DOUBLE_EQ (bands[i].attenDb, 0.0) << c.name << ", band " << i;
            EXPECT_DOUBLE_EQ (bands[i].q, c.bands[i].q) << c.name << ", band " << i;
        }
    }
}

TEST (MasterBusDecisions, TheExtrasSetSaturationTheHighBandAndTheStereoStage)
{
    struct Case
    {
        const char* name;
        const char* extras; // the `mixbus_extras` value, or null for none
        bool console, tape, highBand, monoLow;
        float monoLowHz;
        bool sideLift;
        float sideDb, sideHz;
    };
    // Console and tape default on, and saturation is enabled if either is. Any
    // multiband_harsh_highs key, even false, turns the high band on. Any mono_low_below_hz key
    // turns mono lows on, but only a numeric list sets the frequency, held to 40–200 Hz: [20]
    // gives 40, while a plain 120, an empty list or text keeps 90. A numeric side lift turns the
    // side shelf on, with its gain held to 0–6 dB and its frequency to 2–18 kHz, 10 kHz by
    // default.
    const Case cases[] {
        { "no extras", nullptr, true, true, false, false, 90.0f, false, 0.0f, 10000.0f },
        { "empty extras", R"({})", true, true, false, false, 90.0f, false, 0.0f, 10000.0f },
        { "extras not an object", R"([ { "console_emulation": false } ])", true, true, false, false, 90.0f, false, 0.0f, 10000.0f },
        { "console and tape off", R"({ "console_emulation": false, "tape_saturation": false })",
          false, false, false, false, 90.0f, false, 0.0f, 10000.0f },
        { "switches of other types count as absent", R"({ "console_emulation": "no", "tape_saturation": 0 })",
          true, true, false, false, 90.0f, false, 0.0f, 10000.0f },
        { "harsh highs by presence alone", R"({ "multiband_harsh_highs": false })",
          true, true, true, false, 90.0f, false, 0.0f, 10000.0f },
        { "mono lows as a plain number", R"({ "mono_low_below_hz": 120 })", true, true, false, true, 90.0f, false, 0.0f, 10000.0f },
        { "mono lows from a list", R"({ "mono_low_below_hz": [ 120 ] })", true, true, false, true, 120.0f, false, 0.0f, 10000.0f },
        { "mono lows raised to 40 Hz", R"({ "mono_low_below_hz": [ 20 ] })", true, true, false, true, 40.0f, false, 0.0f, 10000.0f },
        { "mono lows held at 200 Hz", R"({ "mono_low_below_hz": [ 500, 60 ] })", true, true, false, true, 200.0f, false, 0.0f, 10000.0f },
        { "mono lows from an empty list", R"({ "mono_low_below_hz": [] })", true, true, false, true, 90.0f, false, 0.0f, 10000.0f },
        { "mono lows from a list of text", R"({ "mono_low_below_hz": [ "120" ] })", true, true, false, true, 90.0f, false, 0.0f, 10000.0f },
        { "a side lift", R"({ "side_high_lift_db": 3 })", true, true, false, false, 90.0f, true, 3.0f, 10000.0f },
        { "a side lift clamped", R"({ "side_high_lift_db": 9, "side_high_freq_hz": 25000 })",
          true, true, false, false, 90.0f, true, 6.0f, 18000.0f },
        { "a negative lift is none, still on", R"({ "side_high_lift_db": -2, "side_high_freq_hz": 1000 })",
          true, true, false, false, 90.0f, true, 0.0f, 2000.0f },
        { "a lift of another type counts as absent", R"({ "side_high_lift_db": "3", "side_high_freq_hz": "12000" })",
          true, true, false, false, 90.0f, false, 0.0f, 10000.0f },
    };

    for (const auto& c : cases)
    {
        // With no extras the dorv_moves_for_plugin object is still present but empty, so null and
        // {} both check the defaults.
        const auto rulebook = c.extras == nullptr
                                ? std::string (R"({ "dorv_moves_for_plugin": {} })")
                                : std::string (R"({ "dorv_moves_for_plugin": { "mixbus_extras": )") + c.extras + " } }";

        // The drive and the width are left as the stages have them; the tube is a track's.
        auto in = MasterTick::makeInputs ({});
        // Values other than the defaults show which stage settings survive the decision: in every
        // case here the drive and width pass through, while the tube is cleared.
        in.saturation.drive = 7.0f;
        in.saturation.tube = true;
        in.stereo.widthEnabled = true;
        in.stereo.width = 1.4f;
        TickTargets out (in);
        MixState state;
        decideMasterBus (in, *rulebookFrom (rulebook.c_str()), state, out);

        ASSERT_TRUE (out.saturation && out.highBandCompressor && out.stereo) << c.name;
        EXPECT_EQ (out.saturation->console, c.console) << c.name;
        EXPECT_EQ (out.saturation->tape, c.tape) << c.name;
        EXPECT_EQ (out.saturation->enabled, c.console || c.tape) << c.name;
        EXPECT_FALSE (out.saturation->tube) << c.name;
        EXPECT_EQ (out.saturation->drive, 7.0f) << c.name;

        // The high band's crossover, threshold and ratio are fixed at 5 kHz, -28 dB and 3:1; only
        // its switch depends on the extras.
        EXPECT_EQ (out.highBandCompressor->enabled, c.highBand) << c.name;
        EXPECT_EQ (out.highBandCompressor->crossoverHz, 5000.0f) << c.name;
        EXPECT_EQ (out.highBandCompressor->thresholdDb, -28.0f) << c.name;
        EXPECT_EQ (out.highBandCompressor->ratio, 3.0f) << c.name;

        EXPECT_EQ (out.stereo->monoLows, c.monoLow) << c.name;
        EXPECT_EQ (out.stereo->monoLowsHz, c.monoLowHz) << c.name;
        EXPECT_EQ (out.stereo->sideShelf, c.sideLift) << c.name;
        EXPECT_EQ (out.stereo->sideShelfDb, c.sideDb) << c.name;
        EXPECT_EQ (out.stereo->sideShelfHz, c.sideHz) << c.name;
        EXPECT_TRUE (out.stereo->widthEnabled) << c.name;
        EXPECT_EQ (out.stereo->width, 1.4f) << c.name;
    }
}

TEST (MasterBusDecisions, TheNormaliserAimsAtTheTargetMovedByTheGenre)
{
    struct Case
    {
        const char* name;
        const char* mastering;
        float genre;
        bool engaged;
        float targetLufs, ceilingDb, maxGainDb;
    };
    // Genre 6 moves the target by -3, 7 by +1, 1 by -1, and 0 or 4 by nothing, applied after the
    // rulebook's target_lufs (-14 when absent): -9 + 1 = -8. Makeup is held to 0–18 dB, 6 by
    // default, and the ceiling defaults to -1 dB. A non-numeric value falls back to its default.
    const Case cases[] {
        { "defaults", R"({})", 0.0f, true, -14.0f, -1.0f, 6.0f },
        { "Jazz lowers the target by 3", R"({})", 6.0f, true, -17.0f, -1.0f, 6.0f },
        { "Pop raises it by 1", R"({ "target_lufs": -9 })", 7.0f, true, -8.0f, -1.0f, 6.0f },
        { "Highlife lowers it by 1", R"({})", 1.0f, true, -15.0f, -1.0f, 6.0f },
        { "R&B adds nothing", R"({})", 4.0f, true, -14.0f, -1.0f, 6.0f },
        { "makeup of 30 dB held to 18", R"({ "max_makeup_db": 30 })", 0.0f, true, -14.0f, -1.0f, 18.0f },
        { "makeup of -5 dB raised to 0", R"({ "max_makeup_db": -5 })", 0.0f, true, -14.0f, -1.0f, 0.0f },
        { "its own ceiling", R"({ "ceiling_db": -0.5, "target_lufs": -11 })", 0.0f, true, -11.0f, -0.5f, 6.0f },
        { "values of other types count as absent", R"({ "target_lufs": "-9", "ceiling_db": null, "max_makeup_db": [12] })",
          0.0f, true, -14.0f, -1.0f, 6.0f },
        { "engage off switches it off", R"({})", 0.0f, false, -14.0f, -1.0f, 6.0f },
    };

    for (const auto& c : cases)
    {
        // The mastering text is spliced in as given, so each case's text must itself be valid
        // JSON.
        const auto rulebook = std::string (R"({ "mastering": )") + c.mastering + " }";
        // Genre and engage arrive as parameters, and makeInputs still forces mode to 1.
        MasterTick tick (rulebook.c_str(), { { ParamId::genre, c.genre }, { ParamId::engage, c.engaged ? 1.0f : 0.0f } });
        ASSERT_TRUE (tick.out.loudnessNormaliser.has_value()) << c.name;
        const auto& n = *tick.out.loudnessNormaliser;
        EXPECT_EQ (n.enabled, c.engaged) << c.name;
        EXPECT_FLOAT_EQ (n.targetLufs, c.targetLufs) << c.name;
        // truePeakCeiling and maxGain are linear factors, so they are compared in dB with a 1e-4
        // tolerance for the float round trip.
        EXPECT_NEAR (decibels (n.truePeakCeiling), c.ceilingDb, 1.0e-4f) << c.name;
        EXPECT_NEAR (decibels (n.maxGain), c.maxGainDb, 1.0e-4f) << c.name;
    }

    // A ceiling of -100 dB would be no output at all: it is held to -20 dBTP.
    MasterTick silent (R"({ "mastering": { "ceiling_db": -100 } })");
    EXPECT_NEAR (decibels (silent.out.loudnessNormaliser->truePeakCeiling), -20.0f, 1.0e-4f);
}

// Values that gave a NaN ceiling and limiter, a silent mix or one pinned at
// the ceiling like DC, each reported as a good render: every number the
// master reads is held to a range a mix can use.
TEST (MasterBusDecisions, ExtremeValuesAreHeldToRangesAMixCanUse)
{
    struct Case
    {
        const char* name;
        const char* rulebook;
        float targetLufs, ceilingDb, limiterDb;
    };
    // Out-of-range numbers are clamped, not rejected: the mastering ceiling to -20..0 dB, the
    // target to -40..0 LUFS, and the fader peak ceiling to at most 0 dB. The limiter follows the
    // clamped values: a huge mastering ceiling becomes 0 and lifts the limiter to 0, while a huge
    // negative one becomes -20 and leaves the limiter at its -0.3 default.
    const Case loudness[] {
        { "a ceiling of 1e300 dB", R"({ "mastering": { "ceiling_db": 1e300 } })", -14.0f, 0.0f, 0.0f },
        { "a ceiling of -1e300 dB", R"({ "mastering": { "ceiling_db": -1e300 } })", -14.0f, -20.0f, -0.3f },
        { "a target of 1e300 LUFS", R"({ "mastering": { "target_lufs": 1e300 } })", 0.0f, -1.0f, -0.3f },
        { "a target of -1e300 LUFS", R"({ "mastering": { "target_lufs": -1e300 } })", -40.0f, -1.0f, -0.3f },
        { "a track ceiling of 1e300 dBFS", R"({ "gain": { "fader_peak_ceiling_dbfs": 1e300 } })", -14.0f, -1.0f, 0.0f },
        { "a track ceiling of -1e300 dBFS", R"({ "gain": { "fader_peak_ceiling_dbfs": -1e300 } })", -14.0f, -1.0f, -1.0f },
    };
    for (const auto& c : loudness)
    {
        MasterTick tick (c.rulebook);
        const auto& n = *tick.out.loudnessNormaliser;
        EXPECT_FLOAT_EQ (n.targetLufs, c.targetLufs) << c.name;
        EXPECT_NEAR (decibels (n.truePeakCeiling), c.ceilingDb, 1.0e-4f) << c.name;
        EXPECT_NEAR (decibels (*tick.out.limiterCeiling), c.limiterDb, 1.0e-4f) << c.name;
    }

    struct BandCase
    {
        const char* name;
        const char* rulebook;
        EqBand band;
    };
    // Frequencies are held to 20 Hz–20 kHz, though a high shelf goes no lower than 1 kHz, and cut
    // and air gains to 18 dB either way. Each rulebook yields exactly one band.
    const BandCase bands[] {
        { "a low shelf of +1000 dB at -5 Hz",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ", "sliders": { "Low Shelf Gain": 1000, "Low Shelf Frequency": -5 } } ] } })",
          { "pultec", 20.0, 0.0, 0.0, 0.0, 18.0, 0.0 } },
        { "a peak of -1e9 dB at 1e9 Hz",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ", "sliders": { "Peak 1 Gain": -1e9, "Peak 1 Frequency": 1e9 } } ] } })",
          { "cut", 20000.0, -18.0, 1.0 } },
        { "a high shelf of +1e6 dB at 10 Hz",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ", "sliders": { "High Shelf Gain": 1e6, "High Shelf Frequency": 10 } } ] } })",
          { "air", 1000.0, 18.0 } },
        { "an air lift of +1e6 dB", R"({ "mastering": { "air_lift_db": 1e6, "air_lift_hz": 1e9 } })", { "air", 20000.0, 18.0 } },
        { "a low-mid cut of -1e9 dB at -5 Hz", R"({ "mastering": { "lowmid_cut_db": -1e9, "lowmid_cut_hz": -5 } })", { "cut", 20.0, -18.0, 1.1 } },
    };
    for (const auto& c : bands)
    {
        MasterTick tick (c.rulebook);
        ASSERT_TRUE (tick.out.eqBands.has_value()) << c.name;
        ASSERT_EQ (tick.out.eqBands->size(), 1u) << c.name;
        const auto& band = (*tick.out.eqBands)[0];
        EXPECT_EQ (band.kind, c.band.kind) << c.name;
        EXPECT_DOUBLE_EQ (band.freqHz, c.band.freqHz) << c.name;
        EXPECT_DOUBLE_EQ (band.gainDb, c.band.gainDb) << c.name;
        EXPECT_DOUBLE_EQ (band.boostDb, c.band.boostDb) << c.name;
    }

    // A negative ratio falls to 1:1, attack is capped at 500 ms and a release of -1 ms ends at
    // 450. With the reduction held at 0, the threshold is the bus level itself, -20 + 0.
    MasterTick glue (R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "gr_db": -1e300,
                          "sliders": { "Ratio": -5, "Attack": 1e300, "Release": -1 } } ] } })");
    ASSERT_TRUE (glue.out.mainCompressor.has_value());
    EXPECT_DOUBLE_EQ (glue.out.mainCompressor->ratio, 1.0);
    EXPECT_DOUBLE_EQ (glue.out.mainCompressor->attackMs, 500.0);
    EXPECT_DOUBLE_EQ (glue.out.mainCompressor->releaseMs, 450.0);
    EXPECT_DOUBLE_EQ (glue.out.mainCompressor->targetGrDb, 0.0);
    EXPECT_DOUBLE_EQ (glue.out.mainCompressor->thresholdDb, -20.0);
}

TEST (MasterBusDecisions, TheReadoutsShowTheMastersChain)
{
    struct Case
    {
        const char* name;
        const char* rulebook;
        bool compActive;
        float compRatio, compGrDb;
        bool tape, console;
        int consoleMode;
        bool harshDuck, midSide;
    };
    // Readouts mirror the master decisions. The ratio is 1 with no reduction while the glue is
    // inactive, consoleMode is 2 with the console on and 0 with it off, harshDuck follows the high
    // band, and midSide is on whenever a side shelf or mono lows is on.
    const Case cases[] {
        { "defaults", R"({})", false, 1.0f, 0.0f, true, true, 2, false, false },
        { "everything asked",
          R"({ "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "gr_db": 2, "sliders": { "Ratio": 2.5 } } ] },
               "dorv_moves_for_plugin": { "mixbus_extras": { "console_emulation": false, "multiband_harsh_highs": 1,
                                                             "side_high_lift_db": 1 } } })",
          true, 2.5f, 2.0f, true, false, 0, true, true },
        { "mono lows alone is mid/side", R"({ "dorv_moves_for_plugin": { "mixbus_extras": { "mono_low_below_hz": [ 100 ] } } })",
          false, 1.0f, 0.0f, true, true, 2, false, true },
    };

    for (const auto& c : cases)
    {
        const auto in = MasterTick::makeInputs ({});
        TickTargets out (in);
        MixState state;
        state.features.rmsDbfs = -20.0;
        // What a channel-strip tick left on the tube.
        state.readouts.satTube = true;
        // The state arrives with satTube set, so the check below shows the master tick clearing
        // it.
        decideMasterBus (in, *rulebookFrom (c.rulebook), state, out);

        const auto& r = state.readouts;
        EXPECT_EQ (r.compActive, c.compActive) << c.name;
        EXPECT_EQ (r.compRatio, c.compRatio) << c.name;
        EXPECT_EQ (r.compGainReductionDb, c.compGrDb) << c.name;
        EXPECT_EQ (r.compMixPct, 100.0f) << c.name;
        EXPECT_EQ (r.satTape, c.tape) << c.name;
        EXPECT_FALSE (r.satTube) << c.name;
        EXPECT_EQ (r.satConsole, c.console) << c.name;
        EXPECT_EQ (r.consoleMode, c.consoleMode) << c.name;
        EXPECT_EQ (r.harshDuck, c.harshDuck) << c.name;
        EXPECT_EQ (r.midSide, c.midSide) << c.name;
    }
}

TEST (MasterBusDecisions, AMasterTickUndoesWhatAChannelStripTickLeft)
{
    auto in = MasterTick::makeInputs ({});
    TickTargets out (in);
    MixState state;
    // Each flag is set before the tick, so the checks below show the master tick clearing it
    // rather than finding it already clear.
    state.panSweepSwitch = true;
    state.readouts.deEssActive = state.readouts.transientActive = true;
    state.readouts.vocalRider = state.readouts.multiComp = true;
    decideMasterBus (in, *rulebookFrom ("{}"), state, out);

    EXPECT_FALSE (state.readouts.deEssActive);
    EXPECT_FALSE (state.readouts.transientActive);
    EXPECT_FALSE (state.readouts.vocalRider);
    EXPECT_FALSE (state.readouts.multiComp);

    // All of these targets must be present. The master tick sends explicit neutral values: the
    // rider off with a 0 dB target and a 1 dB range, the pan sweep off with depth 0, and file gain
    // and fader at 0 dB.
    ASSERT_TRUE (out.vocalRider && out.panSweep && out.fileGainDb && out.faderDb && out.instrumentUnknown);
    EXPECT_FALSE (out.vocalRider->enabled);
    EXPECT_EQ (out.vocalRider->targetDb, 0.0f);
    EXPECT_EQ (out.vocalRider->rangeDb, 1.0f);
    EXPECT_FALSE (out.panSweep->active);
    EXPECT_EQ (out.panSweep->depth, 0.0f);
    EXPECT_FALSE (state.panSweepSwitch);
    EXPECT_EQ (*out.fileGainDb, 0.0f);
    EXPECT_EQ (*out.faderDb, 0.0f);

    // A track left waiting for its instrument must not stay disengaged as the master.
    EXPECT_FALSE (*out.instrumentUnknown);
}
