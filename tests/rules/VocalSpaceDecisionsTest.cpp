// The vocal chain, the duck under the kick, the sends, and pitch correction
// with its key, decided step by step from the tick's inputs, the rulebook
// and the mix state.
#include "chain/ParameterIds.h"
#include "rules/PitchAndKey.h"
#include "rules/SendsRules.h"
#include "rules/TickSteps.h"
#include "rules/VocalChainRules.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;
using Json = nlohmann::ordered_json;

namespace
{
// One track's tick, run through one of the steps on its own.
struct Track
{
    // Builds a track from plain knob values keyed by parameter id and a rulebook JSON string, then
    // sets the shared defaults that several expected values below are computed from.
    explicit Track (const char* key, const char* rulebook = "{}", const std::map<std::string, float>& plain = {})
        : in (tickInputs (plain)), book (rulebookFrom (rulebook))
    {
        // The expectations assume 48 kHz: the duck release uses 48000 samples per second, and the
        // pitch smoothing uses 48 samples per millisecond.
        in.sampleRate = 48000.0;
        state.features.detectedInstrument = key;
        // This level feeds the second compressor's threshold. With fileGainDb at 2, the
        // vocal-chain test expects -22 + 2 + 3 = -17 dB.
        state.features.rmsDbfs = -22.0;
    }

    // Seeds the targets the way the tick would before this step runs: file gain, whether this is
    // the kick, and whether it ducks under the kick. It then calls the one step under test with
    // (inputs, rulebook, state, targets). The state is a member, so it carries over between calls;
    // the eight-tick and key-listening tests depend on that.
    template <typename Step>
    TickTargets run (Step&& step)
    {
        TickTargets out (in);
        out.fileGainDb = fileGainDb;
        // Only the exact key "kick" marks the kick source.
        out.isKickSource = std::string (state.features.detectedInstrument) == "kick";
        // Only "bass" and "sub bass" duck; the guitar case in the kick-duck test expects the
        // ducker off.
        out.duckUnderKick = state.features.detectedInstrument == "bass" || state.features.detectedInstrument == "sub bass";
        step (in, *book, state, out);
        return out;
    }

    // Public, so a test can change host tempo, service reply, overrides or rack slots between
    // construction and run.
    TickInputs in;
    RulebookPtr book;
    // Readouts, tempo and key-listening counters accumulate here across runs on the same Track.
    MixState state;
    // Copied into the targets on every run, so set it before calling run.
    float fileGainDb = 0.0f;
};

// Makes a reply marked valid, lets the caller fill only the fields a case needs, and hands it back
// as a shared pointer to const, ready for serviceReply.
std::shared_ptr<const BrainClient::Blob> replyWith (const std::function<void (BrainClient::Blob&)>& fill)
{
    auto reply = std::make_shared<BrainClient::Blob>();
    reply->valid = true;
    fill (*reply);
    return reply;
}
} // namespace

// The rider needs a voice key, the rider knob on and the rulebook's rider move. The second
// compressor needs a voice key and the multistage move. The mid/side shelf goes to pads and synths
// when the moves are an object.
TEST (VocalChain, RiderSecondCompressorAndPadTreatmentFollowTheRulebooksMoves)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* rulebook;
        float rider;
        bool riderOn, multiStage, pad;
    };
    // The multistage entry is an empty object and pad_mid_side is 0, yet the cases expect both
    // moves on. Having the key present is what the expectations rely on.
    const char* allMoves = R"({ "gain": { "target_rms_dbfs": -20 },
                                "dorv_moves_for_plugin": { "vocal_level_rider": true, "vocal_multistage_comp": {}, "pad_mid_side": 0 } })";
    // The last case gives the moves as an array rather than an object, and every move is expected
    // off.
    const Case cases[] {
        { "a lead voice without the moves", "lead vocals", "{}", 1.0f, false, false, false },
        { "a lead voice with them", "lead vocals", allMoves, 1.0f, true, true, false },
        { "the rider switch off", "vocals", allMoves, 0.0f, false, true, false },
        { "a bass", "bass", allMoves, 1.0f, false, false, false },
        { "a pad", "pad", allMoves, 1.0f, false, false, true },
        { "a synth", "synth", allMoves, 1.0f, false, false, true },
        { "a piano", "piano", allMoves, 1.0f, false, false, false },
        { "moves that are not an object", "pad", R"({ "dorv_moves_for_plugin": [ "pad_mid_side" ] })", 1.0f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rider knob comes from each case; "the rider switch off" turns only the rider off,
        // and the second compressor still runs.
        Track track (c.key, c.rulebook, { { ParamId::rider, c.rider } });
        track.fileGainDb = 2.0f;
        const auto out = track.run (decideVocalChain);

        EXPECT_EQ (out.vocalRider->enabled, c.riderOn);
        if (c.riderOn)
        {
            // The rider target comes from gain.target_rms_dbfs (-20); the 4 dB range is expected
            // regardless of the rulebook.
            EXPECT_EQ (out.vocalRider->targetDb, -20.0f);
            EXPECT_EQ (out.vocalRider->rangeDb, 4.0f);
        }
        EXPECT_EQ (track.state.readouts.vocalRider, c.riderOn);

        const auto& second = *out.secondCompressor;
        EXPECT_EQ (second.active, c.multiStage);
        // An inactive second compressor is expected at ratio 1.0 and -18 dB. An active one is
        // expected at 1.3 and 3 dB above the track's level plus file gain.
        EXPECT_EQ (second.ratio, c.multiStage ? 1.3 : 1.0);
        EXPECT_EQ (second.thresholdDb, c.multiStage ? -22.0 + 2.0 + 3.0 : -18.0);
        EXPECT_EQ (track.state.readouts.multiComp, c.multiStage);

        EXPECT_EQ (out.stereo->sideShelf, c.pad);
        // Shelf frequency and gain are expected at 10 kHz and +2 dB whether the shelf is on or
        // not; only sideShelf changes.
        EXPECT_EQ (out.stereo->sideShelfHz, 10000.0f);
        EXPECT_EQ (out.stereo->sideShelfDb, 2.0f);
        EXPECT_EQ (track.state.readouts.midSide, c.pad);
    }
}

// Width is widthPercent / 100, capped at 2.0, so 250% gives 2.0. Mono lows need a corner above 0
// Hz and a width above 100%. The corner is held within 40..200 Hz: 300 gives 200 and 20 gives 40.
TEST (VocalChain, MonoLowsOnlyWhileTheTrackIsWidened)
{
    struct Case
    {
        double cornerHz;
        float widthPercent;
        bool monoLows;
        float monoLowsHz, width;
        bool widthEnabled;
    };
    // At 101% the cases expect mono lows on while widthEnabled stays false. At 0% width is enabled
    // but mono lows are off.
    const Case cases[] {
        { 300.0, 120.0f, true, 200.0f, 1.2f, true },   { 300.0, 100.0f, false, 200.0f, 1.0f, false },
        { 0.0, 150.0f, false, 40.0f, 1.5f, true },     { 20.0, 150.0f, true, 40.0f, 1.5f, true },
        { 90.0, 101.0f, true, 90.0f, 1.01f, false },   { 90.0, 250.0f, true, 90.0f, 2.0f, true },
        { 90.0, 0.0f, false, 90.0f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cornerHz << " Hz at width " << c.widthPercent);
        // The rulebook is built as JSON and dumped to a string, because Track takes text.
        Track track ("piano", Json { { "stereo", { { "mono_low_below_hz", c.cornerHz } } } }.dump().c_str());
        track.state.widthPercent = c.widthPercent;
        const auto out = track.run (decideVocalChain);

        EXPECT_EQ (out.stereo->monoLows, c.monoLows);
        EXPECT_FLOAT_EQ (out.stereo->monoLowsHz, c.monoLowsHz);
        EXPECT_FLOAT_EQ (out.stereo->width, c.width);
        EXPECT_EQ (out.stereo->widthEnabled, c.widthEnabled);
    }
}

// Reads the vocal clean-up settings straight from parsed JSON. Missing or non-numeric fields keep
// the defaults in the first case, and out-of-range values are expected to be held to limits.
TEST (VocalChain, CleanUpSettingsFromTheRulebook)
{
    struct Case
    {
        const char* rulebook;
        float floorGain, sensitivity, demudHz, demudDb, demudQ, targetDb, ceilingDb, strength;
    };
    // 10^(-0.7) is the amplitude of -14 dB, the default noise floor.
    const auto fourteen = (float) std::pow (10.0, -0.7);
    // A reduction of -14 gives the same floor as the default. A string "6" is ignored. A reduction
    // of 120 gives a floor within 1e-6 of zero. Sensitivity 9 is held to 4 and 0.1 to 0.5.
    const Case cases[] {
        { "{}", fourteen, 1.5f, 300.0f, 2.5f, 1.0f, -18.0f, -1.0f, 0.6f },
        { R"({ "vocal_cleanup": { "denoise": { "reduction_db": -14 } } })", fourteen, 1.5f, 300.0f, 2.5f, 1.0f, -18.0f, -1.0f, 0.6f },
        { R"({ "vocal_cleanup": { "denoise": { "reduction_db": 120, "sensitivity": 9 } } })", 0.0f, 4.0f, 300.0f, 2.5f, 1.0f, -18.0f, -1.0f, 0.6f },
        { R"({ "vocal_cleanup": { "denoise": { "reduction_db": "6", "sensitivity": 0.1 } } })", fourteen, 0.5f, 300.0f, 2.5f, 1.0f, -18.0f, -1.0f, 0.6f },
        { R"({ "vocal_cleanup": { "demud": { "freq_hz": 2000, "cut_db": -4, "q": 0.1 },
                                  "level": { "target_rms_dbfs": -20, "peak_ceiling_dbfs": -3, "ride_strength": 2 } } })",
          fourteen, 1.5f, 2000.0f, -4.0f, 0.1f, -20.0f, -3.0f, 1.0f },
        { R"({ "vocal_cleanup": { "level": { "ride_strength": -1 } } })", fourteen, 1.5f, 300.0f, 2.5f, 1.0f, -18.0f, -1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rulebook);
        // The settings come from plain JSON, not from a rulebook built with rulebookFrom.
        const auto s = vocalCleanupFrom (Json::parse (c.rulebook));
        EXPECT_NEAR (s.floorGain, c.floorGain, 1.0e-6f);
        EXPECT_EQ (s.sensitivity, c.sensitivity);
        EXPECT_EQ (s.demudHz, c.demudHz);
        EXPECT_EQ (s.demudDb, c.demudDb);
        EXPECT_EQ (s.demudQ, c.demudQ);
        EXPECT_EQ (s.levelTargetDb, c.targetDb);
        EXPECT_EQ (s.levelCeilingDb, c.ceilingDb);
        EXPECT_EQ (s.levelStrength, c.strength);
    }
}

// Clean-up runs only on lead or backing vocals with its knob on. The settings are still filled in
// for every key, including a guitar.
TEST (VocalChain, CleanVocalRunsOnVoicesWithTheSwitchOn)
{
    const std::tuple<const char*, float, bool> cases[] {
        { "lead vocals", 1.0f, true }, { "backing vocals", 1.0f, true }, { "vocals", 0.0f, false }, { "guitar", 1.0f, false },
    };
    for (const auto& [key, switchedOn, runs] : cases)
    {
        Track track (key, "{}", { { ParamId::cleanVocal, switchedOn } });
        const auto out = track.run (decideVocalChain);
        EXPECT_EQ (*out.cleanVocal, runs) << key;
        EXPECT_TRUE (out.vocalCleanup.has_value()) << key;
    }
}

// The shaper needs transient.enabled to be a real boolean true. With no instrument list it goes
// only to the kick; with a list, only listed keys get it. A service reply's transient settings
// decide instead, even for a piano.
TEST (VocalChain, TheTransientShaperGoesToTheListedInstrumentsOrTheKick)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* rulebook;
        bool fromReply;
        bool active;
        float amount;
    };
    const char* kickOnly = R"({ "transient": { "enabled": true } })";
    // The number 5 in the list matches no key, and attack 30 becomes the amount; without it the
    // amount stays at -20.
    const char* listed = R"({ "transient": { "enabled": true, "instruments": [ 5, "snare" ], "attack": 30 } })";
    const Case cases[] {
        { "no section", "kick", "{}", false, false, -20.0f },
        { "no list: the kick", "kick", kickOnly, false, true, -20.0f },
        { "no list: not the snare", "snare", kickOnly, false, false, -20.0f },
        { "listed", "snare", listed, false, true, 30.0f },
        { "not listed", "kick", listed, false, false, -20.0f },
        { "switched off", "kick", R"({ "transient": { "enabled": "yes" } })", false, false, -20.0f },
        { "a reply counts instead", "piano", kickOnly, true, true, 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Track track (c.key, c.rulebook);
        if (c.fromReply)
            track.in.serviceReply = replyWith ([] (auto& reply) { reply.transient = { true, 40.0, 0.0, false }; });
        const auto out = track.run (decideVocalChain);
        EXPECT_EQ (out.transientShaper->enabled, c.active);
        EXPECT_EQ (out.transientShaper->amountPercent, c.amount);
        // The readouts mirror the shaper's on state and amount, so the display matches the
        // targets.
        EXPECT_EQ (track.state.readouts.transientActive, c.active);
        EXPECT_EQ (track.state.readouts.transientAmount, c.amount);
    }
}

// Tempo source 0 takes the host tempo and falls back to the detected one. Source 1 takes only the
// host's, so a missing or NaN host tempo gives 0. Source 2 takes the detected tempo and falls back
// to the host's. The ducker settings come from the rulebook's sidechain section.
TEST (KickDuck, TheTempoSourceSetsTheReleaseAndTheRulebookTheDuck)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* rulebook;
        float tempoSource, hostBpm, detectedBpm;
        float effectiveTempo;
        bool enabled;
        float crossoverHz, depth;
    };
    // 1 - 10^(-6/20) ≈ 0.499 is the share of level removed by a 6 dB duck, the default depth.
    const auto sixDb = (float) (1.0 - std::pow (10.0, -6.0 / 20.0));
    const Case cases[] {
        { "host tempo asked for but missing: 40 BPM", "bass", "{}", 1.0f, 0.0f, 100.0f, 0.0f, true, 120.0f, sixDb },
        { "auto takes the host's", "bass", "{}", 0.0f, 120.0f, 100.0f, 120.0f, true, 120.0f, sixDb },
        { "auto falls back to the heard one", "bass", "{}", 0.0f, 0.0f, 100.0f, 100.0f, true, 120.0f, sixDb },
        { "detected asked for", "bass", "{}", 2.0f, 120.0f, 90.0f, 90.0f, true, 120.0f, sixDb },
        { "detected missing: the host's", "bass", "{}", 2.0f, 120.0f, 0.0f, 120.0f, true, 120.0f, sixDb },
        { "a host tempo that is no number", "bass", "{}", 1.0f, std::nanf (""), 0.0f, 0.0f, true, 120.0f, sixDb },
        { "not a bass", "guitar", "{}", 0.0f, 120.0f, 0.0f, 120.0f, false, 120.0f, sixDb },
        { "flat without a sidechain section", "bass", R"({ "flat_default": true })", 0.0f, 120.0f, 0.0f, 120.0f, false, 120.0f, sixDb },
        { "flat with one", "sub bass", R"({ "flat_default": true, "sidechain": { "gr_db": 12, "freq_below_hz": 90 } })",
          0.0f, 120.0f, 0.0f, 120.0f, true, 90.0f, (float) (1.0 - std::pow (10.0, -0.6)) },
        { "switched off", "bass", R"({ "sidechain": { "enabled": false } })", 0.0f, 120.0f, 0.0f, 120.0f, false, 120.0f, sixDb },
        { "a negative reduction is no lift", "bass", R"({ "sidechain": { "gr_db": -6 } })", 0.0f, 120.0f, 0.0f, 120.0f, true, 120.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Track track (c.key, c.rulebook, { { ParamId::tempoSrc, c.tempoSource } });
        track.in.hostBpm = c.hostBpm;
        track.state.detectedTempo = c.detectedBpm;
        const auto out = track.run (decideTempoAndKickDuck);

        EXPECT_EQ (track.state.effectiveTempo, c.effectiveTempo);
        const auto& duck = *out.kickDucker;
        EXPECT_EQ (duck.enabled, c.enabled);
        EXPECT_EQ (duck.crossoverHz, c.crossoverHz);
        EXPECT_NEAR (duck.depth, c.depth, 1.0e-6f);

        // Half a beat, at 40 BPM when there is no tempo.
        const auto halfBeat = 30.0 / std::clamp ((double) c.effectiveTempo, 40.0, 300.0);
        EXPECT_NEAR (duck.releaseCoefficient, std::exp (-1.0 / (halfBeat * 48000.0)), 1.0e-7);
    }
}

// Each case checks the three sends' on state, level and reverb type. Shared space, Depth, genre,
// effect throws and the -8 dB ceiling are all layered on the send map.
TEST (Sends, TheRulebooksMapTheSharedSpaceAndTheDepthMacro)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* rulebook;
        std::map<std::string, float> plain;
        bool reverbOn;
        double reverbDb;
        const char* reverbType;
        bool reverb2On;
        double reverb2Db;
        bool delayOn;
        double delayDb;
    };
    // The lead vocal entry gives two reverbs and a slap. The first case expects the hall reverb
    // off with its -24 dB still recorded.
    const char* map = R"({ "sends": { "send_map": { "lead vocals": { "plate": -20, "hall": -24, "room": -30, "slap": -18, "duck": 0.4 },
                                                     "kick": { "plate": -20, "slap": -20 }, "bass": { "plate": -20, "slap": -20 } } } })";
    // With per-instrument spaces and Depth on, both reverbs stay and each is 3 dB lower (-20 to
    // -23, -24 to -27). With Depth off, the first takes the shared room and the second goes off.
    const char* perInstrument = R"({ "sends": { "per_instrument_spaces": true, "shared_space": "room", "wet_trim_db": -3,
                                                "send_map": { "lead vocals": { "hall": -24, "plate": -20 } } } })";
    const Case cases[] {
        { "the second reverb goes, the first takes the shared space", "lead vocals", map, {}, true, -20.0, "plate", false, -24.0, true, -18.0 },
        { "kept per instrument while Depth is on", "lead vocals", perInstrument, {}, true, -23.0, "plate", true, -27.0, false, -120.0 },
        { "shared once Depth is off", "lead vocals", perInstrument, { { ParamId::advDepth, 0.0f } }, true, -23.0, "room", false, -27.0, false, -120.0 },
        { "an entry that is not an object", "lead vocals", R"({ "sends": { "send_map": { "lead vocals": -20 } } })", {},
          false, -120.0, "", false, -120.0, false, -120.0 },
        { "Depth 150 opens a plate", "piano", "{}", { { ParamId::macDepth, 150.0f } }, true, -16.0, "plate", false, -120.0, false, -120.0 },
        { "Depth 150 leaves a louder send alone", "lead vocals", map, { { ParamId::macDepth, 150.0f } }, true, -16.0, "plate", false, -24.0, true, -12.0 },
        { "Depth 50 lowers every send", "lead vocals", map, { { ParamId::macDepth, 50.0f } }, true, -26.0, "plate", false, -24.0, true, -24.0 },
        { "the kick stays dry", "kick", map, { { ParamId::macDepth, 150.0f }, { ParamId::genre, 5.0f } }, false, -16.0, "plate", false, -120.0, false, -14.0 },
        { "the bass stays dry", "bass", map, { { ParamId::macDepth, 150.0f }, { ParamId::genre, 5.0f } }, false, -16.0, "plate", false, -120.0, false, -14.0 },
        { "effect throws lift in the quiet", "lead vocals", R"({ "sends": { "send_map": { "lead vocals": { "plate": -20, "slap": -18 } } },
                                                                  "automation": { "fx_send_db": 6 } })",
          { { ParamId::advFx, 1.0f } }, true, -15.5, "plate", false, -120.0, true, -13.5 },
        { "no throws without an automation section", "lead vocals", map, { { ParamId::advFx, 1.0f } }, true, -20.0, "plate", false, -24.0, true, -18.0 },
        { "the genre lifts the reverb", "lead vocals", map, { { ParamId::genre, 5.0f } }, true, -18.6, "plate", false, -24.0, true, -18.0 }, // Gospel: +1.4 dB
        { "no higher than -8 dB", "lead vocals", R"({ "sends": { "send_map": { "lead vocals": { "plate": -9 } } } })", { { ParamId::genre, 5.0f } },
          true, -8.0, "plate", false, -120.0, false, -120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Track track (c.key, c.rulebook, c.plain);
        // Set for every case; only the effect-throw case's expected levels depend on it.
        track.state.songEnergy = 0.25f;
        const auto out = track.run (decideSends);
        const auto& record = *out.sends;

        EXPECT_EQ (record.reverbOn, c.reverbOn);
        EXPECT_NEAR (record.reverbSendDb, c.reverbDb, 1.0e-9);
        EXPECT_EQ (record.reverbType, c.reverbType);
        EXPECT_EQ (record.reverb2On, c.reverb2On);
        EXPECT_NEAR (record.reverb2SendDb, c.reverb2Db, 1.0e-9);
        EXPECT_EQ (record.delayOn, c.delayOn);
        EXPECT_NEAR (record.delaySendDb, c.delayDb, 1.0e-9);
        EXPECT_EQ (track.state.readouts.reverbOn, c.reverbOn);
        EXPECT_EQ (track.state.readouts.delayOn, c.delayOn);
    }
}

// The send map is parsed through rulebookFrom. The plate is expected as the first reverb even
// though room is written first. The string hall and the boolean slap are skipped, so there is no
// delay, and duck defaults to 0.
TEST (Sends, TheMapIsReadInCharacterOrder)
{
    const auto record = rulebookSends ("vocals", rulebookFrom (R"({ "sends": { "send_map": { "vocals": { "room": -30, "hall": "x", "plate": -20, "slap": true } } } })")->sends);
    EXPECT_TRUE (record.reverbOn);
    EXPECT_EQ (record.reverbType, "plate");
    EXPECT_EQ (record.reverbSendDb, -20.0);
    EXPECT_TRUE (record.reverb2On);
    EXPECT_EQ (record.reverb2Type, "room");
    EXPECT_FALSE (record.delayOn);
    EXPECT_EQ (record.duck, 0.0);
}

// The reply's send levels (-22) replace the map's -10, but its room type loses to the rulebook's
// shared hall space. The knob still shows the reply's level.
TEST (Sends, AReplysSendsReplaceTheMapButNotTheSpaceOrTheKnobs)
{
    Track track ("lead vocals", R"({ "sends": { "shared_space": "hall", "send_map": { "lead vocals": { "plate": -10 } } } })");
    track.in.serviceReply = replyWith ([] (auto& reply) {
        reply.sends.reverbOn = true;
        reply.sends.reverbSendDb = -22.0;
        reply.sends.reverbType = "room";
    });
    const auto out = track.run (decideSends);
    EXPECT_EQ (out.sends->reverbSendDb, -22.0);
    EXPECT_EQ (out.sends->reverbType, "hall");
    // The knob reads (dB + 40) / 32 as a percentage: (-22 + 40) / 32 = 0.5625, which is 56.25.
    EXPECT_EQ (movesOf (out, ParamId::trimVerb), std::vector<float> { 56.25f }); // (-22 + 40) / 32 of the knob
}

// After a reset the reverb knob shows the engine's level for eight ticks;
// once the user has moved it, the knob decides, and even a kick gets the
// send it asks for.
TEST (Sends, TheKnobsShowTheEnginesLevelForEightTicksThenBelongToTheUser)
{
    // Plate -20 shows as 62.5 on the reverb knob, and slap -24 as (-24 + 40) / 32 = 50 on the
    // delay knob.
    const char* map = R"({ "sends": { "send_map": { "lead vocals": { "plate": -20, "slap": -24 } } } })";
    Track track ("lead vocals", map);
    int shownVerb = 0, shownDelay = 0;
    // Ten ticks on the same state; only the first eight are expected to move each knob.
    for (int tick = 0; tick < 10; ++tick)
    {
        const auto out = track.run (decideSends);
        const auto verb = movesOf (out, ParamId::trimVerb), delay = movesOf (out, ParamId::trimDelay);
        shownVerb += (int) verb.size();
        shownDelay += (int) delay.size();
        // The knob moves back each tick, as a host would have it where the tick left it.
        track.in.parameters.set (ParamId::trimVerb, { 0.0f, 0.0f, &tickParameters().at (ParamId::trimVerb).range });
        track.in.parameters.set (ParamId::trimDelay, { 0.0f, 0.0f, &tickParameters().at (ParamId::trimDelay).range });
        if (tick == 0)
        {
            EXPECT_EQ (verb, std::vector<float> { 62.5f }); // (-20 + 40) / 32 of the knob
            EXPECT_EQ (delay, std::vector<float> { 50.0f });
        }
    }
    EXPECT_EQ (shownVerb, 8);
    EXPECT_EQ (shownDelay, 8);

    struct Case
    {
        const char* key;
        float knob;
        bool on;
        double levelDb;
    };
    // Knob 0.3 is expected to turn the reverb off. Knob 50 gives 0.5 × 32 - 40 = -24 dB. Knob 75
    // gives -16 dB and turns the reverb on even for the kick.
    const Case overridden[] { { "lead vocals", 0.3f, false, -20.0 }, { "lead vocals", 50.0f, true, -24.0 }, { "kick", 75.0f, true, -16.0 } };
    for (const auto& c : overridden)
    {
        SCOPED_TRACE (testing::Message() << c.key << " with the knob at " << c.knob);
        Track user (c.key, map, { { ParamId::trimVerb, c.knob } });
        // With the reverb override set, the knob's value drives the send and the step emits no
        // knob move back.
        user.in.overrides[verbOverride] = true;
        const auto out = user.run (decideSends);
        EXPECT_EQ (out.sends->reverbOn, c.on);
        if (c.on)
        {
            EXPECT_NEAR (out.sends->reverbSendDb, c.levelDb, 1.0e-9);
        }
        EXPECT_TRUE (movesOf (out, ParamId::trimVerb).empty());
    }
}

// When the reverb and delay rack slots are ready, the send levels become the plug-ins' wet mix,
// and the built-in sends and their readout are off.
TEST (Sends, AHostedReverbOrDelayTakesTheSendFullyWet)
{
    Track track ("lead vocals", R"({ "sends": { "send_map": { "lead vocals": { "plate": -20, "hall": -24, "slap": 6 } } } })",
                 { { ParamId::advDepth, 1.0f } });
    track.in.rackSlotReady[(size_t) RackSlot::reverb] = true;
    track.in.rackSlotReady[(size_t) RackSlot::delay] = true;
    const auto out = track.run (decideSends);

    // A -20 dB plate is 10^(-20/20) = 0.1 of full wet. The slap's +6 dB is about 2.0, which is
    // expected to be held at 1.
    EXPECT_NEAR (*out.rackReverbMix, 0.1f, 1.0e-6f);
    EXPECT_EQ (*out.rackDelayMix, 1.0f); // +6 dB is more than all of it
    EXPECT_FALSE (out.sends->reverbOn);
    EXPECT_FALSE (out.sends->reverb2On);
    EXPECT_FALSE (out.sends->delayOn);
    EXPECT_FALSE (track.state.readouts.reverbOn);
    for (const auto slot : { RackSlot::reverb, RackSlot::delay })
    {
        const auto& hints = *out.rackHints[(size_t) slot];
        ASSERT_EQ (hints.size(), 1u);
        // Each slot gets one hint: these keywords for its dry/wet control and the value "100".
        EXPECT_EQ (hints[0].keywords, (std::vector<std::string> { "mix", "dry/wet", "dry wet", "wet", "blend" }));
        EXPECT_EQ (hints[0].value, "100");
    }
}

TEST (PitchAndKey, KeyCorrelationRanksTheProfilesOwnKeyFirst)
{
    using namespace musicalKey;
    // A chroma shaped like the A minor profile.
    Chroma chroma {};
    // Rotates the minor profile so that index 9 holds the profile's first value, the chroma a
    // minor key on tonic 9 would give.
    for (int i = 0; i < 12; ++i)
        chroma[(size_t) ((9 + i) % 12)] = minorProfile[(size_t) i];

    // Correlating with the profile at its own tonic gives 1; at tonic 0 it is below 0.9. An
    // all-zero chroma gives 0 rather than a non-number.
    EXPECT_NEAR (keyCorrelation (chroma, minorProfile, 9), 1.0, 1.0e-9);
    EXPECT_LT (keyCorrelation (chroma, minorProfile, 0), 0.9);
    EXPECT_EQ (keyCorrelation (Chroma {}, majorProfile, 0), 0.0);

    const auto key = bestKey (chroma);
    EXPECT_EQ (key.tonic, 9);
    EXPECT_TRUE (key.minor);
    EXPECT_EQ (keyName (key.tonic, key.minor), "A minor");
    // The A minor mask sets pitch classes 9, 11, 0, 2, 4, 5 and 7, seven bits of the twelve.
    EXPECT_EQ (scaleMask (9, true), (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7));
}

// The key knob either sets a key or asks for auto. Auto uses the heard key once there is one and
// otherwise leaves the corrector's incoming mask alone. The readout text says which.
TEST (PitchAndKey, TheKeyChoiceSetsTheMaskAndTheReadout)
{
    struct Case
    {
        const char* what;
        float key;
        int heardMask;
        const char* heardKey;
        int mask;
        const char* text;
    };
    const auto aMinor = (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7);
    // C major and A minor share the same seven notes, so the masks match; only the readout
    // differs.
    const auto cMajor = aMinor;
    const auto eMinor = (1 << 4) | (1 << 6) | (1 << 7) | (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2);
    // With no key, all twelve bits (4095) are allowed. An auto key still listening keeps the
    // incoming 0x123 and shows "listening...".
    const Case cases[] {
        { "A minor set", 20.0f, 0, "", aMinor, "A minor  (you set)" },
        { "C major set", 1.0f, eMinor, "E minor", cMajor, "C major  (you set)" },
        { "no key", 25.0f, eMinor, "E minor", 4095, "no key" },
        { "auto before a key is heard: the mask stays", 0.0f, 0, "", 0x123, "listening..." },
        { "auto once one is", 0.0f, eMinor, "E minor", eMinor, "E minor  (auto)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Track track ("lead vocals", "{}", { { ParamId::key, c.key } });
        // A marker mask on the inputs, so the test can see whether the step left the mask
        // untouched.
        track.in.pitchCorrector.keyMask = 0x123;
        track.state.mapKeyMask = c.heardMask;
        track.state.mapKey = c.heardKey;
        const auto out = track.run (decidePitchAndKey);
        EXPECT_EQ (out.pitchCorrector->keyMask, c.mask);
        EXPECT_EQ (track.state.readouts.keyText, c.text);
    }
}

// Eight fresh spectra of a chord name its key; ticks without a fresh
// spectrum add nothing.
TEST (PitchAndKey, TheKeyIsHeardInTheTracksSpectrum)
{
    struct Case
    {
        std::vector<double> notesHz;
        const char* key;
    };
    // Three sine tones per case: A, C and E for A minor, then C, E and G for C major.
    const Case cases[] { { { 220.0, 261.63, 329.63 }, "A minor" }, { { 261.63, 329.63, 392.0 }, "C major" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        Track track ("lead vocals");
        // A 4096-sample mono snapshot at 48 kHz, the sum of the chord's tones at 0.2 each.
        track.in.monoSnapshot.resize (4096);
        for (size_t i = 0; i < 4096; ++i)
        {
            double x = 0.0;
            for (const auto hz : c.notesHz)
                x += 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 48000.0);
            track.in.monoSnapshot[i] = (float) x;
        }

        // Odd ticks skip the spectrum, so 20 ticks give 10 fresh frames. Through tick 13 only
        // seven have arrived and no key is set; the eighth, at tick 14, names it.
        for (int tick = 0; tick < 20; ++tick)
        {
            track.state.skipSpectrum = tick % 2 == 1;
            track.run (decidePitchAndKey);
            if (tick < 14)
            {
                EXPECT_EQ (track.state.mapKeyMask, 0) << "tick " << tick;
            }
        }
        EXPECT_EQ (track.state.chromaFrames, 10);
        EXPECT_EQ (track.state.mapKey, c.key);
    }
}

// Hard mode (1) uses a 720-sample window, a 128 hop, no smoothing or humanize, and shifted
// formants. Gentle mode uses 2208/512 and preserved formants, with smoothing and humanize set by
// the amount.
TEST (PitchAndKey, TheKnobsSetTheCorrectionsTiming)
{
    struct Case
    {
        const char* what;
        float hard, amount;
        int window, hop;
        double smoothingMs, humanize;
        int formant;
    };
    // Gentle smoothing falls linearly from 80 ms at amount 0 to 1 ms at 100, so 50 gives 80 - 39.5
    // = 40.5 ms. Humanize falls from 0.6 to 0, so 50 gives 0.3.
    const Case cases[] {
        { "Auto Tune", 1.0f, 50.0f, 720, 128, 0.0, 0.0, LiveShifter::formantShifted },
        { "gentle, amount 50", 0.0f, 50.0f, 2208, 512, 80.0 - 39.5, 0.3, LiveShifter::formantPreserved },
        { "gentle, amount 0", 0.0f, 0.0f, 2208, 512, 80.0, 0.6, LiveShifter::formantPreserved },
        { "gentle, amount 100", 0.0f, 100.0f, 2208, 512, 1.0, 0.0, LiveShifter::formantPreserved },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Track track ("lead vocals", "{}", { { ParamId::pitch, 1.0f }, { ParamId::pitchMode, c.hard }, { ParamId::pitchAmount, c.amount } });
        const auto out = track.run (decidePitchAndKey);
        const auto& s = *out.pitchCorrector;
        EXPECT_TRUE (*out.pitchActive);
        EXPECT_TRUE (*out.pitchLatencyIncluded);
        EXPECT_EQ (s.window, c.window);
        EXPECT_EQ (s.hop, c.hop);
        // The smoothing coefficient is exp(-1 / (ms × 48)), 48 samples per millisecond at 48 kHz;
        // 0 ms gives 0, which means no smoothing.
        EXPECT_NEAR (s.smoothing, c.smoothingMs > 0.0 ? std::exp (-1.0 / (c.smoothingMs * 48.0)) : 0.0, 1.0e-7);
        EXPECT_NEAR (s.humanize, c.humanize, 1.0e-6);
        EXPECT_EQ (s.formantOption, c.formant);
    }

    // A plug-in in the pitch slot does the correcting, with its own delay.
    Track hosted ("lead vocals", "{}", { { ParamId::pitch, 1.0f } });
    // With the pitch slot ready, correction still counts as active, but its latency is no longer
    // counted as part of the corrector's.
    hosted.in.rackSlotReady[(size_t) RackSlot::pitch] = true;
    const auto out = hosted.run (decidePitchAndKey);
    EXPECT_TRUE (*out.pitchActive);
    EXPECT_FALSE (*out.pitchLatencyIncluded);
}
