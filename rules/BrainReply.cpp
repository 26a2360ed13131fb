// The analysis service's reply, read into the decision records. The service
// is outside the plug-in: whatever it sends, the records that come out hold
// finite numbers within the ranges the rulebook's own decisions give, and EQ
// lists of a bounded length.
#include "rules/BrainClient.h"

#include "rules/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
using Json = nlohmann::ordered_json;

struct Range
{
    double lo, hi;
};

// What each number of a reply is held to.
namespace held
{
constexpr Range frequencyHz { 20.0, 20000.0 };   // the equaliser's and de-esser's audible range
constexpr Range eqGainDb { -24.0, 24.0 };        // a bell's or shelf's gain, as the trim's range
constexpr Range q { 0.0, 10.0 };                 // 0: the equaliser's default Q
constexpr Range slopeDbOct { 0.0, 48.0 };
constexpr Range cutDb { 0.0, 24.0 };             // a low shelf's attenuation
constexpr Range trimDb { -24.0, 24.0 };          // the gain plan's trim
constexpr Range faderDb { -12.0, 9.0 };          // the gain plan's fader offset
constexpr Range levelDbfs { -120.0, 0.0 };       // a level target or threshold
constexpr Range ratio { 1.0, 100.0 };
constexpr Range attackMs { 0.01, 1000.0 };
constexpr Range releaseMs { 1.0, 5000.0 };
constexpr Range reductionDb { 0.0, 24.0 };       // a compressor's aimed-for gain reduction
constexpr Range deEssRangeDb { 0.0, 48.0 };
constexpr Range percent { 0.0, 100.0 };
constexpr Range sendDb { -120.0, 0.0 };          // -120: off
constexpr Range shaperPercent { -100.0, 100.0 }; // the transient shaper's amount
constexpr Range pan { -100.0, 100.0 };
constexpr Range retuneMs { 0.0, 1000.0 };
constexpr Range whole { (double) INT_MIN, (double) INT_MAX };
} // namespace held

const Json& memberOf (const Json& object, const char* key)
{
    static const Json none;
    if (! object.is_object())
        return none;
    const auto found = object.find (key);
    return found != object.end() ? *found : none;
}

// A field as a number: a number as it is, text by its numeric value (0 for
// text that is no number), a boolean as 1 or 0. Null, an array, an object and
// a value no double holds ("1e999", "nan") count as absent.
std::optional<double> numberOf (const Json& value)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_boolean())
        number = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string())
        number = decimalValue (value.get_ref<const std::string&>()).value_or (0.0);

    if (number.has_value() && ! std::isfinite (*number))
        return std::nullopt;
    return number;
}

// The fields of one record: each read where the reply carries it in a form
// that converts, else left at the record's value.
class RecordReader
{
public:
    explicit RecordReader (const Json& recordIn) : record (recordIn) {}

    void number (const char* key, double& field, Range range) const
    {
        if (const auto value = numberOf (memberOf (record, key)))
            field = std::clamp (*value, range.lo, range.hi);
    }

    // The number with its fraction dropped.
    void integer (const char* key, int& field, Range range) const
    {
        double value = field;
        number (key, value, range);
        field = (int) std::trunc (value);
    }

    // A number is true when it is not 0; text when it reads "true" or a number that is not 0.
    void flag (const char* key, bool& field) const
    {
        const auto& value = memberOf (record, key);
        if (value.is_boolean())
            field = value.get<bool>();
        else if (value.is_string() && value.get_ref<const std::string&>() == "true")
            field = true;
        else if (const auto number = numberOf (value))
            field = *number != 0.0;
    }

    // A number or a boolean as its JSON text.
    void text (const char* key, std::string& field) const
    {
        const auto& value = memberOf (record, key);
        if (value.is_string())
            field = value.get<std::string>();
        else if (value.is_number() || value.is_boolean())
            field = value.dump();
    }

private:
    const Json& record;
};

EqBand readBand (const Json& element)
{
    EqBand band;
    const RecordReader r (element);
    r.text ("kind", band.kind);
    r.number ("freqHz", band.freqHz, held::frequencyHz);
    r.number ("gainDb", band.gainDb, held::eqGainDb);
    r.number ("q", band.q, held::q);
    r.number ("slopeDbOct", band.slopeDbOct, held::slopeDbOct);
    r.number ("boostDb", band.boostDb, held::eqGainDb);
    r.number ("attenDb", band.attenDb, held::cutDb);
    return band;
}

// One band per element of an array, up to the client's bound. Not cut to the
// equaliser's eight filters: bands of unknown kinds take none of them, and
// the bands after them must still reach the equaliser, which stops itself at
// eight.
std::vector<EqBand> readBands (const Json& list)
{
    std::vector<EqBand> bands;
    if (! list.is_array())
        return bands;

    for (const auto& element : list)
    {
        if (bands.size() == (size_t) BrainClient::maxEqBands)
            break;
        bands.push_back (readBand (element));
    }
    return bands;
}

GainDecision readGain (const Json& object)
{
    GainDecision gain;
    const RecordReader r (object);
    r.number ("fileGainDb", gain.fileGainDb, held::trimDb);
    r.number ("faderDb", gain.faderDb, held::faderDb);
    r.number ("faderTarget", gain.faderTarget, held::levelDbfs);
    r.text ("crestLabel", gain.crestLabel);
    r.flag ("alreadyClipped", gain.alreadyClipped);
    r.flag ("rmsTargetReached", gain.rmsTargetReached);
    return gain;
}

CompressorDecision readCompressor (const Json& object, CompressorDecision comp = {})
{
    const RecordReader r (object);
    r.flag ("active", comp.active);
    r.text ("profileKey", comp.profileKey);
    r.number ("ratio", comp.ratio, held::ratio);
    r.number ("attackMs", comp.attackMs, held::attackMs);
    r.number ("releaseMs", comp.releaseMs, held::releaseMs);
    r.flag ("releaseAuto", comp.releaseAuto);
    r.number ("thresholdDb", comp.thresholdDb, held::levelDbfs);
    r.number ("targetGrDb", comp.targetGrDb, held::reductionDb);
    r.number ("mixPct", comp.mixPct, held::percent);
    return comp;
}

// The master bus's compressor: only its switch, ratio, threshold and mix.
CompressorDecision readMasterCompressor (const Json& object, CompressorDecision comp)
{
    const RecordReader r (object);
    r.flag ("active", comp.active);
    r.number ("ratio", comp.ratio, held::ratio);
    r.number ("thresholdDb", comp.thresholdDb, held::levelDbfs);
    r.number ("mixPct", comp.mixPct, held::percent);
    return comp;
}

SaturationDecision readSaturation (const Json& object)
{
    SaturationDecision sat;
    const RecordReader r (object);
    r.flag ("tape", sat.tape);
    r.flag ("tube", sat.tube);
    r.flag ("console", sat.console);
    r.text ("consoleEmulation", sat.consoleEmulation);
    return sat;
}

PanDecision readPan (const Json& object)
{
    PanDecision pan;
    const RecordReader r (object);
    r.number ("panPosition", pan.panPosition, held::pan);
    r.integer ("panLogic", pan.panLogic, held::whole);
    return pan;
}

SendsDecision readSends (const Json& object)
{
    SendsDecision sends;
    const RecordReader r (object);
    r.flag ("reverbOn", sends.reverbOn);
    r.number ("reverbSendDb", sends.reverbSendDb, held::sendDb);
    r.text ("reverbType", sends.reverbType);
    r.flag ("reverb2On", sends.reverb2On);
    r.number ("reverb2SendDb", sends.reverb2SendDb, held::sendDb);
    r.text ("reverb2Type", sends.reverb2Type);
    r.flag ("delayOn", sends.delayOn);
    r.number ("delaySendDb", sends.delaySendDb, held::sendDb);
    return sends;
}

DeEsserDecision readDeEsser (const Json& object)
{
    DeEsserDecision deess;
    const RecordReader r (object);
    r.flag ("active", deess.active);
    r.number ("frequencyHz", deess.frequencyHz, held::frequencyHz);
    r.number ("thresholdDb", deess.thresholdDb, held::levelDbfs);
    r.number ("ratio", deess.ratio, held::ratio);
    r.number ("rangeDb", deess.rangeDb, held::deEssRangeDb);
    return deess;
}

TransientDecision readTransient (const Json& object)
{
    TransientDecision transient;
    const RecordReader r (object);
    r.flag ("active", transient.active);
    r.number ("attack", transient.attack, held::shaperPercent);
    r.number ("release", transient.release, held::shaperPercent);
    r.flag ("hasRelease", transient.hasRelease);
    return transient;
}

PitchDecision readPitch (const Json& object)
{
    PitchDecision pitch;
    const RecordReader r (object);
    r.flag ("active", pitch.active);
    r.number ("retuneSpeedMs", pitch.retuneSpeedMs, held::retuneMs);
    r.number ("humanizePct", pitch.humanizePct, held::percent);
    return pitch;
}
} // namespace

std::optional<BrainClient::Blob> BrainClient::parseReply (std::string_view body)
{
    Json reply;
    try
    {
        reply = quenta::parseJsonWithin (body, replyLimits);
    }
    catch (...)
    {
        return std::nullopt; // not JSON, past a limit, or no memory for it
    }

    // An "error" member of any value, null too, marks the reply as none.
    if (! reply.is_object() || reply.contains ("error"))
        return std::nullopt;

    Blob blob;
    blob.eq = readBands (memberOf (reply, "eq"));
    blob.gain = readGain (memberOf (reply, "gain"));
    blob.comp = readCompressor (memberOf (reply, "comp"));
    blob.sat = readSaturation (memberOf (reply, "sat"));
    blob.pan = readPan (memberOf (reply, "pan"));
    blob.sends = readSends (memberOf (reply, "sends"));
    blob.deess = readDeEsser (memberOf (reply, "deess"));
    blob.transient = readTransient (memberOf (reply, "transient"));
    blob.pitch = readPitch (memberOf (reply, "pitch"));

    const auto& master = memberOf (reply, "master");
    blob.master.comp = readMasterCompressor (memberOf (master, "comp"), blob.master.comp);
    blob.master.eq = readBands (memberOf (master, "eq"));

    const auto& vocalChain = memberOf (reply, "vocalChain");
    const RecordReader chain (vocalChain);
    chain.flag ("warmth", blob.vocalChain.warmth);
    blob.vocalChain.eq = readBands (memberOf (vocalChain, "eq"));

    blob.valid = true;
    return blob;
}
