// The analysis service's request and reply formats: what the client sends,
// and what any reply, however odd, becomes.
#include "chain/EqStage.h"
#include "rules/BrainClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace
{
using Blob = BrainClient::Blob;

// Tests BrainClient's static parseReply and buildRequest and its reply limits directly, without
// any network. Table-driven cases check several things: which bodies are taken or refused whole,
// how fields of the wrong type convert, that numbers clamp to fixed ranges or fall back to
// defaults, how long EQ lists are cut, and the exact request text. ReplyCase pairs a body with
// whether parseReply should return a Blob, plus an optional check run on that Blob. padded builds
// bodies of exact sizes around the one-megabyte limit.
struct ReplyCase
{
    const char* what;
    std::string body;
    bool accepted;
    std::function<void (const Blob&)> check = [] (const Blob&) {};
};

std::string reply (const char* json)
{
    // Converts a literal to std::string so every case builds its body field the same way.
    return json;
}

// A JSON document of `bytes` bytes that would otherwise be a good reply.
std::string padded (std::size_t bytes)
{
    const std::string head = R"({"gain": {"faderDb": 2}, "pad": ")";
    // Subtracting the head and the two closing characters makes the result exactly bytes long;
    // bytes must exceed head.size() + 2, or the unsigned subtraction wraps.
    return head + std::string (bytes - head.size() - 2, 'x') + "\"}";
}
} // namespace

// A refused body gives an empty optional, and every taken one has valid set. Refusal covers these
// cases: any error member, even null or false; any JSON value other than an object; malformed or
// cut-off JSON; a number past a double; nesting 40 deep; and more than 1048576 bytes.
TEST (BrainReply, EachReplyIsTakenOrRefusedWhole)
{
    const ReplyCase cases[] {
        { "a gain-only reply", reply (R"({"gain": {"faderDb": 2}})"), true, [] (const Blob& b)
          {
              // Absent fields take their defaults: ratio 1, reverb send -120 dB, de-esser at 7000
              // Hz, a master threshold of -18 dB, with the track compressor on and the master's
              // off.
              EXPECT_EQ (b.gain.faderDb, 2.0);
              EXPECT_EQ (b.gain.fileGainDb, 0.0);
              EXPECT_TRUE (b.eq.empty());
              EXPECT_TRUE (b.comp.active) << "a reply's compressor is on unless it says otherwise";
              EXPECT_EQ (b.comp.ratio, 1.0);
              EXPECT_FALSE (b.master.comp.active) << "the master's compressor is off unless it says otherwise";
              EXPECT_EQ (b.master.comp.thresholdDb, -18.0);
              EXPECT_FALSE (b.sends.reverbOn);
              EXPECT_EQ (b.sends.reverbSendDb, -120.0);
              EXPECT_EQ (b.deess.frequencyHz, 7000.0);
              EXPECT_EQ (b.transient.attack, -20.0);
              EXPECT_EQ (b.pitch.retuneSpeedMs, 20.0);
          } },
        { "an empty object", reply ("{}"), true },
        { "an error member", reply (R"({"error": "busy", "gain": {"faderDb": 2}})"), false },
        { "an error member of null", reply (R"({"error": null})"), false },
        { "an error member of false", reply (R"({"error": false})"), false },
        { "an array", reply (R"([{"gain": {"faderDb": 2}}])"), false },
        { "a number", reply ("2"), false },
        { "text", reply (R"("gain")"), false },
        { "no body", reply (""), false },
        { "not JSON", reply ("<html>busy</html>"), false },
        { "a cut-off object", reply (R"({"gain": {"faderDb": 2})"), false },
        { "a number past a double", reply (R"({"gain": {"faderDb": 1e999}})"), false },
        { "nested past the limit", std::string (40, '[') + std::string (40, ']'), false },
        { "a megabyte", padded (1024 * 1024), true },
        { "a byte past a megabyte", padded (1024 * 1024 + 1), false },
        { "two megabytes", padded (2 * 1024 * 1024), false },
        { "records that are no objects", reply (R"({"gain": 2, "comp": [1], "sends": "loud", "eq": {"kind": "cut"}})"), true,
          [] (const Blob& b)
          {
              // Sections of the wrong kind read as absent and leave their defaults, rather than
              // refusing the whole reply.
              EXPECT_EQ (b.gain.faderDb, 0.0);
              EXPECT_TRUE (b.comp.active);
              EXPECT_FALSE (b.sends.reverbOn);
              EXPECT_TRUE (b.eq.empty());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blob = BrainClient::parseReply (c.body);
        ASSERT_EQ (blob.has_value(), c.accepted);
        if (blob.has_value())
        {
            EXPECT_TRUE (blob->valid);
            c.check (*blob);
        }
    }
}

TEST (BrainReply, FieldsOfAnotherTypeAreConverted)
{
    const auto blob = BrainClient::parseReply (R"({
        "gain": {"faderDb": "-3.5", "fileGainDb": "loud", "faderTarget": true, "alreadyClipped": 1, "crestLabel": 12.5},
        "comp": {"active": 0, "ratio": " 4 ", "releaseAuto": "true", "profileKey": false, "attackMs": null, "mixPct": [50]},
        "sat": {"tape": "1", "tube": "yes", "console": 0.5, "consoleEmulation": "SSL"},
        "pan": {"panPosition": -30, "panLogic": 2.9},
        "eq": [{"kind": "cut", "freqHz": "250", "gainDb": -3, "q": 2}, "not a band", {"kind": 7}],
        "vocalChain": {"warmth": 1, "eq": [{"kind": "air", "freqHz": 11000, "gainDb": 2}]},
        "master": {"comp": {"active": true, "ratio": 2, "attackMs": 5, "thresholdDb": -10, "mixPct": 80},
                   "eq": [{"kind": "hpf", "freqHz": 30}]}
    })");
    // Numeric text parses after trimming, as with " 4". Switches become true from 1, "1", "true"
    // or 0.5, but not from "yes". Text fields take the text form of numbers and booleans. An EQ
    // element that is not an object still takes a place in the list.
    ASSERT_TRUE (blob.has_value());

    EXPECT_EQ (blob->gain.faderDb, -3.5);
    EXPECT_EQ (blob->gain.fileGainDb, 0.0) << "text that is no number reads 0";
    EXPECT_EQ (blob->gain.faderTarget, 0.0) << "true is 1, within the level range 0 at most";
    EXPECT_TRUE (blob->gain.alreadyClipped);
    EXPECT_EQ (blob->gain.crestLabel, "12.5");

    EXPECT_FALSE (blob->comp.active);
    EXPECT_EQ (blob->comp.ratio, 4.0);
    EXPECT_TRUE (blob->comp.releaseAuto);
    EXPECT_EQ (blob->comp.profileKey, "false");
    EXPECT_EQ (blob->comp.attackMs, 20.0) << "null counts as absent";
    EXPECT_EQ (blob->comp.mixPct, 100.0) << "an array counts as absent";

    EXPECT_TRUE (blob->sat.tape);
    EXPECT_FALSE (blob->sat.tube);
    EXPECT_TRUE (blob->sat.console);
    EXPECT_EQ (blob->sat.consoleEmulation, "SSL");

    EXPECT_EQ (blob->pan.panPosition, -30.0);
    // A pan logic of 2.9 truncates to the integer 2.
    EXPECT_EQ (blob->pan.panLogic, 2);

    ASSERT_EQ (blob->eq.size(), 3u);
    EXPECT_EQ (blob->eq[0].kind, "cut");
    EXPECT_EQ (blob->eq[0].freqHz, 250.0);
    EXPECT_EQ (blob->eq[0].gainDb, -3.0);
    EXPECT_EQ (blob->eq[0].q, 2.0);
    EXPECT_EQ (blob->eq[1].kind, "") << "an element that is no object is a band of defaults";
    EXPECT_EQ (blob->eq[2].kind, "7");

    EXPECT_TRUE (blob->vocalChain.warmth);
    ASSERT_EQ (blob->vocalChain.eq.size(), 1u);
    EXPECT_EQ (blob->vocalChain.eq[0].kind, "air");

    EXPECT_TRUE (blob->master.comp.active);
    EXPECT_EQ (blob->master.comp.ratio, 2.0);
    EXPECT_EQ (blob->master.comp.attackMs, 20.0) << "the master's compressor takes its switch, ratio, threshold and mix only";
    EXPECT_EQ (blob->master.comp.thresholdDb, -10.0);
    EXPECT_EQ (blob->master.comp.mixPct, 80.0);
    ASSERT_EQ (blob->master.eq.size(), 1u);
    EXPECT_EQ (blob->master.eq[0].freqHz, 30.0);
}

// Values a rulebook could never give: they count as absent when no double
// holds them, and are held to the rulebook's ranges otherwise.
TEST (BrainReply, NumbersAreFiniteAndWithinTheRulebooksRanges)
{
    struct Case
    {
        const char* what;
        const char* json;
        std::function<double (const Blob&)> field;
        double expected;
    };
    // Values no double holds, or NaN and infinity given as text, read as absent and give the
    // default; even "1e-999" falls back to -18 dB. Finite values clamp: faders to -12..9 dB, trim
    // to 24 dB at most, ratio 1..100, thresholds at most 0 dB, sends -120..0 dB, frequencies
    // 20..20000 Hz, and pan logic to the int range.
    const Case cases[] {
        { "a fader past its range", R"({"gain": {"faderDb": 1e300}})", [] (const Blob& b) { return b.gain.faderDb; }, 9.0 },
        { "a fader far below it", R"({"gain": {"faderDb": -1e300}})", [] (const Blob& b) { return b.gain.faderDb; }, -12.0 },
        { "a fader as text past a double", R"({"gain": {"faderDb": "1e999"}})", [] (const Blob& b) { return b.gain.faderDb; }, 0.0 },
        { "a trim as NaN text", R"({"gain": {"fileGainDb": "nan"}})", [] (const Blob& b) { return b.gain.fileGainDb; }, 0.0 },
        { "a trim as infinity text", R"({"gain": {"fileGainDb": "-inf"}})", [] (const Blob& b) { return b.gain.fileGainDb; }, 0.0 },
        { "a trim past its range", R"({"gain": {"fileGainDb": 40}})", [] (const Blob& b) { return b.gain.fileGainDb; }, 24.0 },
        { "a ratio below 1", R"({"comp": {"ratio": 0}})", [] (const Blob& b) { return b.comp.ratio; }, 1.0 },
        { "a ratio past a double", R"({"comp": {"ratio": "1e999"}})", [] (const Blob& b) { return b.comp.ratio; }, 1.0 },
        { "a huge ratio", R"({"comp": {"ratio": 1e308}})", [] (const Blob& b) { return b.comp.ratio; }, 100.0 },
        { "a threshold above full scale", R"({"comp": {"thresholdDb": 30}})", [] (const Blob& b) { return b.comp.thresholdDb; }, 0.0 },
        { "a threshold as tiny text", R"({"comp": {"thresholdDb": "1e-999"}})", [] (const Blob& b) { return b.comp.thresholdDb; }, -18.0 },
        { "a negative attack", R"({"comp": {"attackMs": -5}})", [] (const Blob& b) { return b.comp.attackMs; }, 0.01 },
        { "a mix past 100", R"({"comp": {"mixPct": 1000}})", [] (const Blob& b) { return b.comp.mixPct; }, 100.0 },
        { "a gain reduction past its range", R"({"comp": {"targetGrDb": 1e9}})", [] (const Blob& b) { return b.comp.targetGrDb; }, 24.0 },
        { "a send above unity", R"({"sends": {"reverbSendDb": 12}})", [] (const Blob& b) { return b.sends.reverbSendDb; }, 0.0 },
        { "a send below the floor", R"({"sends": {"delaySendDb": -1e9}})", [] (const Blob& b) { return b.sends.delaySendDb; }, -120.0 },
        { "a de-esser above hearing", R"({"deess": {"frequencyHz": 1e6}})", [] (const Blob& b) { return b.deess.frequencyHz; }, 20000.0 },
        { "a de-esser range below 0", R"({"deess": {"rangeDb": -6}})", [] (const Blob& b) { return b.deess.rangeDb; }, 0.0 },
        { "a shaper past full", R"({"transient": {"attack": 400}})", [] (const Blob& b) { return b.transient.attack; }, 100.0 },
        { "a band below hearing", R"({"eq": [{"freqHz": -50}]})", [] (const Blob& b) { return b.eq[0].freqHz; }, 20.0 },
        { "a band's gain past its range", R"({"eq": [{"gainDb": -1e300}]})", [] (const Blob& b) { return b.eq[0].gainDb; }, -24.0 },
        { "a band's Q past its range", R"({"eq": [{"q": 1e6}]})", [] (const Blob& b) { return b.eq[0].q; }, 10.0 },
        { "a shelf's boost as NaN text", R"({"eq": [{"boostDb": "NaN"}]})", [] (const Blob& b) { return b.eq[0].boostDb; }, 0.0 },
        { "a pan past its range", R"({"pan": {"panPosition": 1e300}})", [] (const Blob& b) { return b.pan.panPosition; }, 100.0 },
        { "a pan logic past an int", R"({"pan": {"panLogic": -1e300}})", [] (const Blob& b) { return b.pan.panLogic; }, (double) INT_MIN },
        { "a humanize past 100", R"({"pitch": {"humanizePct": 101}})", [] (const Blob& b) { return b.pitch.humanizePct; }, 100.0 },
        { "a master threshold far below", R"({"master": {"comp": {"thresholdDb": -1e300}}})", [] (const Blob& b) { return b.master.comp.thresholdDb; }, -120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blob = BrainClient::parseReply (c.json);
        ASSERT_TRUE (blob.has_value());
        // Exact equality on doubles holds because each expected value is a clamp bound or a
        // default, not a computed result.
        EXPECT_EQ (c.field (*blob), c.expected);
    }
}

TEST (BrainReply, AnEqListIsBoundedFarAboveTheEqualisersFilters)
{
    std::string bands;
    // Bands differ only in frequency, 100 Hz plus their index, so the kept range can be read off
    // the first and last band.
    for (int i = 0; i < 6000; ++i)
        bands += std::string (i == 0 ? "" : ",") + R"({"kind": "cut", "freqHz": )" + std::to_string (100 + i) + "}";
    const auto json = R"({"eq": [)" + bands + R"(], "vocalChain": {"eq": [)" + bands + R"(]}, "master": {"eq": [)" + bands + "]}}";
    // The body must stay under the byte limit, or parseReply would refuse it before any list is
    // cut.
    ASSERT_LT (json.size(), BrainClient::replyLimits.maxBytes);

    const auto blob = BrainClient::parseReply (json);
    ASSERT_TRUE (blob.has_value());
    for (const auto* list : { &blob->eq, &blob->vocalChain.eq, &blob->master.eq })
    {
        // Each of the three lists is cut to maxEqBands independently, keeping the first bands in
        // order.
        ASSERT_EQ (list->size(), (size_t) BrainClient::maxEqBands);
        EXPECT_GT (list->size(), (size_t) EqStage::maxFilters) << "bands the equaliser skips must not crowd out those it takes";
        EXPECT_EQ (list->front().freqHz, 100.0);
        EXPECT_EQ (list->back().freqHz, 100.0 + BrainClient::maxEqBands - 1) << "the first bands are kept, in order";
    }
}

TEST (BrainRequest, TheBodyIsOneLineInTheServicesOrder)
{
    TrackFeatures features;
    features.detectedInstrument = "bass";
    features.rmsDbfs = -20.5;
    features.peakDbfs = -6.0;
    features.crestFactorDb = 14.5;
    features.dynamicRangeDb = 14.5;
    features.spectralCentroidHz = 410.0;
    features.spectralRolloffHz = 2200.0;
    features.frequencyBands = { { "sub", 0.25 }, { "air", 0.0 }, { "low", 0.5 } };

    // The body is compact, with top-level members in a fixed order: style, instrument, filename,
    // instrumentIndex, installId, features. Unset features take defaults such as -120 LUFS and a
    // correlation of 1, and the bands come out sorted by name (air, low, sub), not in the order
    // they were given.
    EXPECT_EQ (BrainClient::buildRequest ("smooth", "Bass DI", "0123abcd", features),
               R"({"style":"smooth","instrument":"bass","filename":"Bass DI","instrumentIndex":0,"installId":"0123abcd",)"
               R"("features":{"detectedInstrument":"bass","rmsDbfs":-20.5,"peakDbfs":-6.0,"crestFactorDb":14.5,)"
               R"("lufsIntegrated":-120.0,"dynamicRangeDb":14.5,"spectralCentroidHz":410.0,"spectralRolloffHz":2200.0,)"
               R"("transientDensity":0.0,"stereoWidth":0.0,"stereoCorrelation":1.0,)"
               R"("frequencyBands":{"air":0.0,"low":0.5,"sub":0.25}}})");

    // Without an installation id the member is left out; a stale spectrum sends no bands.
    const auto body = nlohmann::json::parse (BrainClient::buildRequest ("blank", "Lead \"Vox\"", "", TrackFeatures {}));
    EXPECT_FALSE (body.contains ("installId"));
    // The quotes in the track name are escaped on the way out and parse back unchanged.
    EXPECT_EQ (body["filename"], "Lead \"Vox\"");
    // With no instrument detected, instrument falls back to unknown.
    EXPECT_EQ (body["instrument"], "unknown");
    EXPECT_TRUE (body["features"]["frequencyBands"].is_object());
    EXPECT_TRUE (body["features"]["frequencyBands"].empty());

    // A track name with bytes that are not UTF-8 still makes a request.
    const auto odd = BrainClient::buildRequest ("blank", std::string ("Kick \xff"), "", TrackFeatures {});
    // Only the text before the invalid byte is checked, so how that byte is written out is left
    // open.
    EXPECT_NE (odd.find ("\"filename\":\"Kick "), std::string::npos);
}
