// The channel's dynamics decisions: the rulebook's compressor profiles and
// ratio texts, parallel compression, the freeze after four ticks, the punch
// macro; saturation by crest, low end, voice and warmth; the de-esser by
// instrument; and the hints for plug-ins hosted in their slots.
#include "chain/ParameterIds.h"
#include "rules/DynamicsRules.h"
#include "rules/TickSteps.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;
using Json = nlohmann::ordered_json;

namespace
{
// Builds features whose peak sits crestDb above the RMS level, so crest and peak agree; dynamic
// range stays at 10 dB unless a case needs it lower.
TrackFeatures measured (const char* key, double rmsDb, double crestDb, double rangeDb = 10.0)
{
    TrackFeatures features;
    features.detectedInstrument = key;
    features.rmsDbfs = rmsDb;
    features.peakDbfs = rmsDb + crestDb;
    features.crestFactorDb = crestDb;
    features.dynamicRangeDb = rangeDb;
    return features;
}
// A tick of a track that is playing: its passes count towards the freezes.
TickInputs playing (const std::map<std::string, float>& plain = {})
{
    auto in = tickInputs (plain);
    // levelPrimed marks the track as heard; only primed ticks advance the pass counts that freeze
    // the compressor and saturation records.
    in.levelPrimed = true;
    return in;
}
} // namespace

TEST (CompressorRules, RatioTextsReadAsTheirQuotient)
{
    // "3:2" divides to 1.5, while a bare "4" and a zero divisor both give 4. Spaces and a leading
    // plus sign are accepted. Numbers, null and booleans read as 2. Words, bad suffixes, empty
    // text, "nan" and the overflowing "1e999" give 0.
    const std::pair<Json, double> cases[] {
        { "3:2", 1.5 }, { "4", 4.0 }, { "4:0", 4.0 }, { " 3 : 1 ", 3.0 }, { "2.5:1", 2.5 }, { "+6:2", 3.0 },
        { 4, 2.0 }, { Json(), 2.0 }, { true, 2.0 },   // not text: "2:1"
        { "fast", 0.0 }, { "3x:1", 0.0 }, { "", 0.0 }, { "nan", 0.0 }, { "1e999", 0.0 },
    };
    for (const auto& [text, ratio] : cases)
        EXPECT_DOUBLE_EQ (ratioFromText (text), ratio) << text.dump();
}

TEST (CompressorRules, TheProfileFollowsTheInstrumentAndItsSpikes)
{
    struct Case
    {
        const char* what;
        TrackFeatures features;
        const char* profile;
        bool active;
        double ratio, attackMs, releaseMs;
        bool releaseAuto;
        double thresholdDb, targetGrDb, mixPct;
    };
    // The small engineer: a voice profile by name, drums and gentle profiles
    // built in, kicks and snares in parallel, 4 dB of reduction otherwise.
    const Case cases[] {
        { "the lead voice by name", measured ("lead vocals", -20.0, 12.0), "vocal_smooth", true, 3.0, 10.0, 150.0, true, -16.0, 4.0, 100.0 },
        { "a voice without a name falls to the built-in choice, absent: gentle", measured ("vocals", -20.0, 12.0),
          "vocals_control", true, 2.0, 20.0, 200.0, false, -16.0, 4.0, 100.0 },
        { "a kick in parallel at any crest", measured ("kick", -24.0, 8.0), "drums_punch", true, 4.0, 30.0, 100.0, false, -17.0, 7.0, 50.0 },
        { "a snare in parallel only when spiky", measured ("snare", -24.0, 14.0), "drums_punch", true, 4.0, 30.0, 100.0, false, -20.0, 4.0, 100.0 },
        { "a spiky snare", measured ("snare", -24.0, 16.0), "drums_punch", true, 4.0, 30.0, 100.0, false, -17.0, 7.0, 50.0 },
        { "a spiky piano counts as drums", measured ("piano", -30.0, 19.0), "drums_punch", true, 4.0, 30.0, 100.0, false, -26.0, 4.0, 100.0 },
        { "a calm piano", measured ("piano", -30.0, 18.0), "gentle_warmth", true, 2.0, 20.0, 200.0, false, -26.0, 4.0, 100.0 },
        { "flat level and peaks: skipped", measured ("piano", -14.0, 5.0, 5.0), "", false, 1.0, 20.0, 150.0, false, -18.0, 0.0, 100.0 },
        { "flat peaks but a dynamic level", measured ("piano", -14.0, 5.0, 6.0), "gentle_warmth", true, 2.0, 20.0, 200.0, false, -10.0, 4.0, 100.0 },
    };
    // Each active threshold is the RMS plus its target reduction: -20 + 4 = -16, -24 + 7 = -17 for
    // the parallel rows, and -30 + 4 = -26. The snare goes parallel between crest 14 and 16, and
    // the piano becomes drums between crest 18 and 19. Crest and range both at 5 dB skip the
    // stage, yet a range of 6 keeps it on.
    const auto book = rulebookFixture ("small_engineer.json");
    for (const auto& c : cases)
    {
        // Parallel rows carry a reduction of 7 dB at 50 % wet, against 4 dB at full wet for the
        // others.
        const auto r = rulebookCompressor (c.features, book->compression);
        SCOPED_TRACE (c.what);
        EXPECT_EQ (r.profileKey, c.profile);
        EXPECT_EQ (r.active, c.active);
        EXPECT_DOUBLE_EQ (r.ratio, c.ratio);
        EXPECT_DOUBLE_EQ (r.attackMs, c.attackMs);
        EXPECT_DOUBLE_EQ (r.releaseMs, c.releaseMs);
        EXPECT_EQ (r.releaseAuto, c.releaseAuto);
        EXPECT_NEAR (r.thresholdDb, c.thresholdDb, 1.0e-9);
        EXPECT_DOUBLE_EQ (r.targetGrDb, c.targetGrDb);
        EXPECT_DOUBLE_EQ (r.mixPct, c.mixPct);
    }

    // Without a compression section the compressor stays off.
    EXPECT_FALSE (rulebookCompressor (measured ("lead vocals", -20.0, 12.0), rulebookFrom ("{}")->compression).active);
}

TEST (CompressorRules, ParallelCompressionNeedsAListedOrDrumTrackAndEnoughCrest)
{
    struct Case
    {
        const char* rulebook;
        const char* key;
        double crest;
        bool parallel;
    };
    // Only kick, snare and toms are listed; a kick goes parallel at crest 7, while a snare needs
    // more than 15, so 15 is refused and 15.5 accepted.
    const char* listed = R"({ "compression": { "parallel_comp_for": [ "kick", "snare", "toms" ], "parallel_comp_min_crest": 15 } })";
    // Without a list the built-in rule applies: kick always, snare and drums once spiky (16 yes,
    // 14 no), toms never.
    const char* unlisted = R"({ "compression": { "target_gr_db": 4 } })";
    const Case cases[] {
        { listed, "kick", 7.0, true },     { listed, "snare", 15.0, false }, { listed, "snare", 15.5, true },
        { listed, "toms", 16.0, true },    { listed, "drums", 30.0, false },
        { unlisted, "kick", 7.0, true },   { unlisted, "snare", 16.0, true }, { unlisted, "drums", 16.0, true },
        { unlisted, "drums", 14.0, false }, { unlisted, "toms", 30.0, false },
        { R"({ "compression": { "parallel_comp_for": "kick" } })", "snare", 16.0, true },  // not a list: the built-in rule
    };
    // A record below 100 % wet counts as parallel.
    for (const auto& c : cases)
        EXPECT_EQ (rulebookCompressor (measured (c.key, -24.0, c.crest), rulebookFrom (c.rulebook)->compression).mixPct < 100.0, c.parallel)
            << c.key << " crest " << c.crest << " in " << c.rulebook;
}

// A rulebook names instruments by their exact keys: a profile or de-esser
// target written for "vocals" is not the lead voice's, and a key in another
// spelling is nobody's. An unnamed voice falls to the built-in choice, which
// gives "vocals" and "backing vocals" the voice profile and the lead voice
// the gentle one (at a crest of 12 dB); either way the compressor is on.
TEST (CompressorRules, RulebookKeysMatchTheDetectedInstrumentExactly)
{
    struct Case
    {
        const char* rulebookKey;
        const char* detected;
        bool matches;
    };
    const Case cases[] {
        { "lead vocals", "lead vocals", true },     { "vocals", "lead vocals", false },
        { "Lead Vocals", "lead vocals", false },    { "lead_vocals", "lead vocals", false },
        { "lead vocal", "lead vocals", false },     { "lead vocals ", "lead vocals", false },
        { "vocals", "vocals", true },               { "vocal", "vocals", false },
        { "lead vocals", "vocals", false },         { "backing vocals", "backing vocals", true },
        { "vocals", "backing vocals", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.rulebookKey) + " for " + c.detected);
        // Each case puts the same key into the profile table and the de-esser targets, so both
        // lookups are checked against one spelling.
        const auto book = rulebookFrom (Json {
            { "compression", { { "profile_for", { { c.rulebookKey, "named" } } },
                               { "profiles", { { "named", { { "ratio", "6:1" } } } } } } },
            { "deesser", { { "targets", { { c.rulebookKey, { { "frequency_hz", 5000 } } } } } } },
        }.dump().c_str());

        const auto compressor = rulebookCompressor (measured (c.detected, -20.0, 12.0), book->compression);
        const std::string builtIn = std::string (c.detected) == "lead vocals" ? "gentle_warmth" : "vocals_control";
        EXPECT_TRUE (compressor.active);
        EXPECT_EQ (compressor.profileKey, c.matches ? "named" : builtIn);
        // The named profile's "6:1" reads as 6; both built-in choices here come out at ratio 2.
        EXPECT_DOUBLE_EQ (compressor.ratio, c.matches ? 6.0 : 2.0);

        const auto deEsser = rulebookDeEsser (c.detected, book->deEsser);
        EXPECT_EQ (deEsser.active, c.matches);
        // Without a matching target the de-esser stays off and reports 7000 Hz.
        EXPECT_DOUBLE_EQ (deEsser.frequencyHz, c.matches ? 5000.0 : 7000.0);
    }
}

//==============================================================================
namespace
{
// One dynamics tick of a track whose input trim is `trimDb`.
TickTargets dynamicsTick (const TickInputs& in, const RulebookSnapshot& book, MixState& state, float trimDb = 0.0f)
{
    TickTargets out (in);
    // The trim is set on the targets first; the thresholds read below include it.
    out.fileGainDb = trimDb;
    // All three decisions read and write the same MixState, which carries the pass counts, frozen
    // records and readouts from one call to the next.
    decideCompression (in, book, state, out);
    decideSaturation (in, book, state, out);
    decideDeEsser (in, book, state, out);
    return out;
}
} // namespace

TEST (CompressorDecision, TheRecordFreezesAfterFourTicksWhileTheTrimAndPunchStillAct)
{
    const auto book = rulebookFixture ("small_engineer.json");
    auto in = playing();
    MixState state;

    // Four ticks follow the level; the fourth one's threshold stays.
    const double levels[] { -30.0, -28.0, -26.0, -22.0, -10.0, -40.0 };
    // Each of the first four ticks sets its threshold to the level plus 4, from -30 to -26 up to
    // -22 to -18. The fifth and sixth, at -10 and -40, both read the frozen -18.
    std::vector<double> thresholds;
    for (double level : levels)
    {
        state.features = measured ("piano", level, 12.0);
        thresholds.push_back (dynamicsTick (in, *book, state).mainCompressor->thresholdDb);
    }
    EXPECT_EQ (thresholds, (std::vector<double> { -26.0, -24.0, -22.0, -18.0, -18.0, -18.0 }));
    // The count stops at four; later ticks leave it there.
    EXPECT_EQ (state.perMix.compPassCount, 4);

    // The stage sits after the input trim, so the threshold moves with it.
    EXPECT_DOUBLE_EQ (dynamicsTick (in, *book, state, 6.0f).mainCompressor->thresholdDb, -12.0);

    // Punch above the middle digs in; the readouts show what the stage was given.
    in = playing ({ { ParamId::macPunch, 150.0f } });
    // Punch 150 acts on the frozen record. The piano's ratio 2 becomes 5, attack 15 ms and
    // reduction 5 dB, and the frozen -18 is lowered by 10 to -28.
    const auto punched = *dynamicsTick (in, *book, state).mainCompressor;
    EXPECT_DOUBLE_EQ (punched.ratio, 5.0);
    EXPECT_DOUBLE_EQ (punched.attackMs, 15.0);
    EXPECT_DOUBLE_EQ (punched.thresholdDb, -28.0);
    EXPECT_DOUBLE_EQ (punched.targetGrDb, 5.0);
    // The readouts carry the punched values, not the frozen rulebook ones.
    EXPECT_EQ (state.readouts.compRatio, 5.0f);
    EXPECT_EQ (state.readouts.compGainReductionDb, 5.0f);

    // A reset lets the level speak again.
    state.perMix = {};
    in = playing();
    state.features = measured ("piano", -40.0, 12.0);
    // After the reset the first tick decides again: -40 + 4 = -36.
    EXPECT_DOUBLE_EQ (dynamicsTick (in, *book, state).mainCompressor->thresholdDb, -36.0);
}

// A voice that enters after the intro: the ticks before it is heard measure
// silence (no level, no crest), which would skip the compressor and, frozen,
// keep it off for the whole song. They decide for themselves only; the four
// ticks that count are the first four with the voice playing.
TEST (CompressorDecision, ATrackThatEntersLateIsDecidedByTheTicksThatHeardIt)
{
    const auto book = rulebookFixture ("full_engineer.json");
    MixState state;
    // Built without levelPrimed, so these ticks decide for themselves but never count towards the
    // freeze.
    auto silent = tickInputs();
    TrackFeatures silence;
    silence.detectedInstrument = "lead vocals";
    for (int tick = 0; tick < 6; ++tick)
    {
        state.features = silence;
        EXPECT_FALSE (dynamicsTick (silent, *book, state).mainCompressor->active) << tick;
    }
    // Six silent ticks leave both pass counts at zero.
    EXPECT_EQ (state.perMix.compPassCount, 0);
    EXPECT_EQ (state.perMix.satPassCount, 0);

    const auto heard = playing();
    const double levels[] { -24.0, -22.0, -21.0, -20.0, -35.0 };
    std::vector<double> thresholds;
    for (double level : levels)
    {
        state.features = measured ("lead vocals", level, 12.0);
        const auto out = dynamicsTick (heard, *book, state);
        EXPECT_TRUE (out.mainCompressor->active) << level;
        thresholds.push_back (out.mainCompressor->thresholdDb);
    }
    // The first four heard ticks give the level plus 4, from -24 to -20 up to -20 to -16; the
    // fifth, at -35, keeps the frozen -16.
    EXPECT_EQ (thresholds, (std::vector<double> { -20.0, -18.0, -17.0, -16.0, -16.0 }));
    EXPECT_TRUE (state.readouts.compActive);

    // The saturation freeze waits for the track the same way: a spiky
    // guitar gets its tape although its first ticks were silent.
    const auto saturating = rulebookFrom (R"({ "saturation": { "tape_if_crest_above": 18 } })");
    MixState guitar;
    TrackFeatures quiet;
    quiet.detectedInstrument = "guitar";
    for (int tick = 0; tick < 5; ++tick)
    {
        guitar.features = quiet;
        // The silent ticks decide against tape, but being unprimed they do not freeze that choice.
        dynamicsTick (silent, *saturating, guitar);
    }
    guitar.features = measured ("guitar", -20.0, 20.0);
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_TRUE (dynamicsTick (heard, *saturating, guitar).saturation->tape) << tick;
}

TEST (CompressorDecision, PunchAtItsMiddleChangesNothingAndEitherSideMovesTheCompressor)
{
    struct Case
    {
        float punch;
        bool active;
        double ratio, attackMs, thresholdDb, targetGrDb;
    };
    // Without a compression section: off, ratio 1, threshold -18 plus the 2 dB trim.
    const Case cases[] {
        { 100.0f, false, 1.0, 20.0, -16.0, 0.0 },
        { 101.0f, false, 1.0, 20.0, -16.0, 0.0 },   // within 2 % of the middle
        { 150.0f, true, 5.0, 15.0, -26.0, 5.0 },
        { 200.0f, true, 8.0, 15.0, -36.0, 10.0 },
        { 50.0f, false, 1.0, 20.0, -16.0, 0.0 },
    };
    // Empty rulebook, guitar at -20 with a 2 dB trim: the compressor is off at ratio 1 and
    // threshold -18 + 2 = -16. Punch 150 lowers the threshold by 10 to -26 with 5 dB of reduction,
    // and punch 200 lowers it by 20 to -36 with 10 dB. Punch 101 is within 2 % of the middle, and
    // punch 50 cannot turn on a stage that is off.
    for (const auto& c : cases)
    {
        auto in = playing ({ { ParamId::macPunch, c.punch } });
        MixState state;
        state.features = measured ("guitar", -20.0, 12.0);
        // A fresh MixState per case keeps one row's freeze from reaching the next.
        const auto record = *dynamicsTick (in, *emptyRulebook(), state, 2.0f).mainCompressor;
        SCOPED_TRACE (c.punch);
        EXPECT_EQ (record.active, c.active);
        EXPECT_DOUBLE_EQ (record.ratio, c.ratio);
        EXPECT_DOUBLE_EQ (record.attackMs, c.attackMs);
        EXPECT_DOUBLE_EQ (record.thresholdDb, c.thresholdDb);
        EXPECT_DOUBLE_EQ (record.targetGrDb, c.targetGrDb);
        EXPECT_DOUBLE_EQ (record.mixPct, 100.0);
    }

    // Punch below the middle eases the reduction of a decided compressor.
    auto in = playing ({ { ParamId::macPunch, 50.0f } });
    MixState state;
    state.features = measured ("piano", -20.0, 12.0);
    // The piano's 4 dB from the rulebook is halved to 2 at punch 50.
    EXPECT_DOUBLE_EQ (dynamicsTick (in, *rulebookFixture ("small_engineer.json"), state).mainCompressor->targetGrDb, 2.0);
}

TEST (CompressorDecision, AVoiceIsCompressedInParallelOnlyWhileTheUserAllowsIt)
{
    // The voice is listed with a parallel mix of 40 %; the two rows differ only in the user's
    // parallel switch.
    const auto book = rulebookFrom (R"({ "compression": { "parallel_comp_for": [ "lead vocals" ], "parallel_mix_pct": 40 } })");
    for (const auto& [key, allowed, mix] : { std::tuple { "lead vocals", true, 40.0 }, std::tuple { "lead vocals", false, 100.0 } })
    {
        auto in = playing ({ { ParamId::advParallel, allowed ? 1.0f : 0.0f } });
        MixState state;
        state.features = measured (key, -20.0, 16.0);
        EXPECT_DOUBLE_EQ (dynamicsTick (in, *book, state).mainCompressor->mixPct, mix) << allowed;
        EXPECT_EQ (state.readouts.compMixPct, (float) mix);
    }
}

TEST (CompressorDecision, AUsableReplysRecordReplacesTheRulebooksUntilTheFreeze)
{
    auto reply = std::make_shared<BrainClient::Blob>();
    reply->valid = true;
    reply->comp.ratio = 6.0;
    reply->comp.thresholdDb = -30.0;
    auto in = playing();
    // A valid reply replaces the rulebook's ratio 2 and threshold for this piano during the four
    // counted ticks.
    in.serviceReply = reply;
    MixState state;
    state.features = measured ("piano", -20.0, 12.0);
    const auto book = rulebookFixture ("small_engineer.json");
    for (int tick = 0; tick < 4; ++tick)
        dynamicsTick (in, *book, state);

    // A newer reply after the freeze changes nothing until the next reset.
    reply->comp.ratio = 2.0;
    // Ratio 2 arrives on the fifth tick, after four primed passes froze ratio 6.
    EXPECT_DOUBLE_EQ (dynamicsTick (in, *book, state).mainCompressor->ratio, 6.0);
}

//==============================================================================
TEST (SaturationDecision, WarmthBringsInConsoleThenTapeThenTube)
{
    struct Case
    {
        const char* what;
        const char* rulebook;
        const char* key;
        double crest;
        float warmth, topScale;
        bool tape, tube, console;
        int consoleMode;
        float drive;
    };
    const char* noSection = "{}";
    const char* console = R"({ "saturation": { "console_warmth_enabled": true } })";
    // Above the middle, drive is 1 + (warmth - 100) / 20, held at 2: 105 gives 1.25, 120 gives 2,
    // and 140 would give 3. Below the middle it is warmth / 100, so 50 gives 0.5. topScale
    // multiplies the drive, so 0.6 at warmth 100 gives 0.6. Console arrives by 120 but not at 105,
    // tape just past 130, and tube just past 165.
    const Case cases[] {
        { "warmth at its middle: nothing", noSection, "guitar", 12.0, 100.0f, 1.0f, false, false, false, 0, 1.0f },
        { "105 is still nothing", noSection, "guitar", 12.0, 105.0f, 1.0f, false, false, false, 0, 1.25f },
        { "120: a Neve console", noSection, "guitar", 12.0, 120.0f, 1.0f, false, false, true, 1, 2.0f },
        { "130 is still the console alone", noSection, "guitar", 12.0, 130.0f, 1.0f, false, false, true, 1, 2.0f },
        { "131 adds tape", noSection, "guitar", 12.0, 131.0f, 1.0f, true, false, true, 1, 2.0f },
        { "140: console and tape, drive 3 held to 2", noSection, "guitar", 12.0, 140.0f, 1.0f, true, false, true, 1, 2.0f },
        { "165 is still without tube", noSection, "guitar", 12.0, 165.0f, 1.0f, true, false, true, 1, 2.0f },
        { "166 adds tube", noSection, "guitar", 12.0, 166.0f, 1.0f, true, true, true, 1, 2.0f },
        { "170 adds tube", noSection, "guitar", 12.0, 170.0f, 1.0f, true, true, true, 1, 2.0f },
        { "the auto correction scales the drive", noSection, "guitar", 12.0, 100.0f, 0.6f, false, false, false, 0, 0.6f },
        { "below the middle: less drive", noSection, "guitar", 12.0, 50.0f, 1.0f, false, false, false, 0, 0.5f },
        { "a spiky track gets tape from the rulebook", R"({ "saturation": { "tape_if_crest_above": 18 } })", "guitar", 19.0, 100.0f, 1.0f,
          true, false, false, 0, 1.0f },
        { "warmth keeps the rulebook's tape and adds no console", R"({ "saturation": { "tape_if_crest_above": 18 } })", "guitar", 19.0,
          120.0f, 1.0f, true, false, false, 0, 2.0f },
        { "console colour, SSL for a guitar", console, "guitar", 12.0, 100.0f, 1.0f, false, false, true, 2, 1.0f },
        { "console colour, Neve for a bass", console, "bass", 12.0, 100.0f, 1.0f, false, false, true, 1, 1.0f },
        { "no console for effects", console, "effects", 12.0, 100.0f, 1.0f, false, false, false, 0, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto in = playing ({ { ParamId::macWarmth, c.warmth } });
        // The stage's current drive is 0, so each target is more than the 0.02 step away and is
        // written.
        in.saturation.drive = 0.0f;
        MixState state;
        state.features = measured (c.key, -20.0, c.crest);
        state.perMix.topScale = c.topScale;
        const auto settings = *dynamicsTick (in, *rulebookFrom (c.rulebook), state).saturation;
        SCOPED_TRACE (c.what);
        EXPECT_EQ (settings.tape, c.tape);
        EXPECT_EQ (settings.tube, c.tube);
        EXPECT_EQ (settings.console, c.console);
        EXPECT_EQ (settings.enabled, c.tape || c.tube || c.console);
        // Mode 0 means no console; warmth picks mode 1, and the rulebook's console colour picks 2
        // for a guitar and 1 for a bass.
        EXPECT_EQ (state.readouts.consoleMode, c.consoleMode);
        EXPECT_EQ (state.readouts.satTape, c.tape);
        EXPECT_FLOAT_EQ (settings.drive, c.drive);
    }
}

TEST (SaturationDecision, TubeNeedsLowEndAVoiceOnlyItsChainsDriveAndTheSplitItsFrequency)
{
    // The stray 3 in tube_for does not stop bass from being listed; crest 12 clears the 10 dB tape
    // bar.
    const auto book = rulebookFrom (R"({ "saturation": { "tape_if_crest_above": 10, "tube_for": [ "bass", 3 ],
        "tube_if_low_energy_above": 0.3, "saturate_above_hz": 200 },
        "bus_chains": { "vocals": [ { "plugin": "Decapitator" } ] } })");
    struct Case
    {
        const char* key;
        double low, sub;
        bool tape, tube, console;
    };
    // The two bass rows differ only in sub energy, 0.15 against 0.05, and only the first gets tube
    // under the 0.3 low-energy bar; the guitar has plenty of low end but is not in tube_for.
    const Case cases[] {
        { "bass", 0.2, 0.15, true, true, false },
        { "bass", 0.2, 0.05, true, false, false },
        { "guitar", 0.5, 0.5, true, false, false },
        { "lead vocals", 0.5, 0.5, false, false, true },   // no tape on a voice; its chain's drive is console
    };
    for (const auto& c : cases)
    {
        auto in = playing();
        in.sampleRate = 48000.0;
        MixState state;
        state.features = measured (c.key, -20.0, 12.0);
        state.features.frequencyBands = { { "low", c.low }, { "sub", c.sub } };
        const auto settings = *dynamicsTick (in, *book, state).saturation;
        SCOPED_TRACE (c.key);
        EXPECT_EQ (settings.tape, c.tape);
        EXPECT_EQ (settings.tube, c.tube);
        EXPECT_EQ (settings.console, c.console);
        // The split is a one-pole coefficient, 1 - exp(-2 pi f / fs), so 200 Hz at 48 kHz gives
        // about 0.0258.
        EXPECT_NEAR (settings.splitCoefficient, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / 48000.0), 1.0e-7);
    }

    // The drive moves only by 0.02 or more; no split at 1 Hz or below.
    auto in = playing ({ { ParamId::macWarmth, 99.0f } });
    // A current drive of 1 against a target of 0.99 is a step of 0.01, below 0.02, so the drive
    // stays.
    in.saturation.drive = 1.0f;
    MixState state;
    state.features = measured ("guitar", -20.0, 12.0);
    EXPECT_EQ (dynamicsTick (in, *rulebookFrom (R"({ "saturation": { "saturate_above_hz": 1 } })"), state).saturation->drive, 1.0f);
    in = playing ({ { ParamId::macWarmth, 97.0f } });
    // 0.97 is 0.03 away, so the drive moves; the empty rulebook gives the coefficient 0, meaning
    // no split.
    in.saturation.drive = 1.0f;
    const auto moved = *dynamicsTick (in, *emptyRulebook(), state).saturation;
    EXPECT_FLOAT_EQ (moved.drive, 0.97f);
    EXPECT_EQ (moved.splitCoefficient, 0.0f);
}

TEST (SaturationDecision, TheRulebooksRecordFreezesAfterFourTicks)
{
    const auto book = rulebookFrom (R"({ "saturation": { "tape_if_crest_above": 18 } })");
    auto in = playing();
    MixState state;
    // The fourth tick, at crest 12, is the last to decide, so its choice of no tape is frozen and
    // the fifth tick's crest 20 is ignored.
    const double crests[] { 20.0, 20.0, 20.0, 12.0, 20.0 };
    std::vector<bool> tape;
    for (double crest : crests)
    {
        state.features = measured ("guitar", -20.0, crest);
        tape.push_back (dynamicsTick (in, *book, state).saturation->tape);
    }
    EXPECT_EQ (tape, (std::vector<bool> { true, true, true, false, false }));
}

//==============================================================================
TEST (DeEsserDecision, EachVoiceGetsItsTargetShiftedByTheTrim)
{
    struct Case
    {
        const char* key;
        float trimDb;
        bool active;
        float frequencyHz, thresholdDb, ratio, rangeDb;
    };
    // The trim moves the de-esser threshold at once: -30 + 4 = -26 and -30 - 2 = -32. Vocals keep
    // the default -22 and 7000 Hz, with ratio 0.5 raised to 1 and range -3 raised to 0. Backing
    // vocals, whose target is the number 7, and guitar, with no target, stay off with -22 plus
    // trim, ratio 4 and range 6.
    const Case cases[] {
        { "lead vocals", 4.0f, true, 6500.0f, -26.0f, 5.0f, 8.0f },
        { "lead vocals", -2.0f, true, 6500.0f, -32.0f, 5.0f, 8.0f },   // no freeze: the trim acts at once
        { "vocals", 0.0f, true, 7000.0f, -22.0f, 1.0f, 0.0f },         // ratio at least 1, range at least 0
        { "backing vocals", 3.0f, false, 7000.0f, -19.0f, 4.0f, 6.0f }, // not an object: inactive, defaults
        { "guitar", 0.0f, false, 7000.0f, -22.0f, 4.0f, 6.0f },
    };
    const auto book = rulebookFrom (R"({ "deesser": { "targets": {
        "lead vocals": { "frequency_hz": 6500, "threshold_db": -30, "ratio": 5, "range_db": 8 },
        "vocals": { "ratio": 0.5, "range_db": -3 }, "backing vocals": 7 } } })");
    // One MixState serves every row, since the de-esser has no freeze that an earlier row could
    // set.
    MixState state;
    for (const auto& c : cases)
    {
        auto in = playing();
        state.features = measured (c.key, -20.0, 12.0);
        const auto settings = *dynamicsTick (in, *book, state, c.trimDb).deEsser;
        SCOPED_TRACE (std::string (c.key) + " trim " + std::to_string (c.trimDb));
        EXPECT_EQ (settings.active, c.active);
        EXPECT_EQ (settings.frequencyHz, c.frequencyHz);
        EXPECT_EQ (settings.thresholdDb, c.thresholdDb);
        EXPECT_EQ (settings.ratio, c.ratio);
        EXPECT_EQ (settings.rangeDb, c.rangeDb);
        EXPECT_EQ (state.readouts.deEssActive, c.active);
        EXPECT_EQ (state.readouts.deEssFreqHz, c.frequencyHz);
    }
}

TEST (DynamicsHints, HostedCompressorAndDeEsserGetTheirSettingsAsText)
{
    auto in = playing();
    // Hints are built only for slots whose hosted plug-in is marked ready.
    in.rackSlotReady[(size_t) RackSlot::compressor] = true;
    in.rackSlotReady[(size_t) RackSlot::deesser] = true;
    MixState state;
    state.features = measured ("lead vocals", -20.0, 12.0);
    const auto out = dynamicsTick (in, *rulebookFixture ("small_engineer.json"), state, 1.5f);

    const auto& compressor = *out.rackHints[(size_t) RackSlot::compressor];
    ASSERT_EQ (compressor.size(), 4u);
    // Ratio is formatted as "3.0:1" and attack with one decimal; the release hint is matched by
    // either keyword and written without decimals.
    EXPECT_EQ (compressor[0].value, "3.0:1");
    EXPECT_EQ (compressor[1].value, "10.0");
    EXPECT_EQ (compressor[2].keywords, (std::vector<std::string> { "release", "rel" }));
    EXPECT_EQ (compressor[2].value, "150");
    EXPECT_EQ (compressor[3].value, "-14.5");   // 4 dB above the level, after the 1.5 dB trim

    const auto& deEsser = *out.rackHints[(size_t) RackSlot::deesser];
    ASSERT_EQ (deEsser.size(), 4u);
    // De-esser hints run frequency, threshold (-30 + 1.5 = -28.5), range, then ratio.
    EXPECT_EQ (deEsser[0].value, "6500");
    EXPECT_EQ (deEsser[1].value, "-28.5");
    EXPECT_EQ (deEsser[2].value, "8.0");
    EXPECT_EQ (deEsser[3].value, "5.0");

    // An inactive de-esser sends nothing; a slot without a ready plug-in gets nothing.
    state.features = measured ("guitar", -20.0, 12.0);
    // The guitar has no de-esser target, so the still-ready de-esser slot gets no hint; the
    // compressor slot is no longer ready.
    in.rackSlotReady[(size_t) RackSlot::compressor] = false;
    const auto quiet = dynamicsTick (in, *rulebookFixture ("small_engineer.json"), state);
    EXPECT_FALSE (quiet.rackHints[(size_t) RackSlot::deesser].has_value());
    EXPECT_FALSE (quiet.rackHints[(size_t) RackSlot::compressor].has_value());
}
