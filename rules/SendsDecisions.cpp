// The reverb, second reverb and slap delay sends of a track.
#include "chain/ParameterIds.h"
#include "rules/GenreProfile.h"
#include "rules/SendsRules.h"
#include "rules/TickSteps.h"

#include <algorithm>
#include <cmath>

namespace
{
// A send's level in the knob's terms: 0..100 over -40..-8 dB.
constexpr double knobFloorDb = -40.0, knobSpanDb = 32.0;

double linearLevel (double db)
{
    return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
}

// The knob of one send: the user's once they touched it (below 0.5 is off);
// else, for the first eight ticks after a reset, the engine's level shown on it.
void followKnob (const char* knobId, bool overridden, int& ticksShown, bool& on, double& levelDb, std::string* type,
                 TickTargets& out)
{
    const auto knob = out.parameters.plain (knobId);
    if (overridden)
    {
        on = knob >= 0.5f;
        if (on)
        {
            levelDb = knob / 100.0 * knobSpanDb + knobFloorDb;
            if (type != nullptr && type->empty())
                *type = "plate";
        }
        return;
    }

    if (ticksShown > 7)
        return;

    ++ticksShown;
    const auto shown = on ? std::clamp ((levelDb - knobFloorDb) / knobSpanDb * 100.0, 0.0, 100.0) : 0.0;
    if (std::abs (knob - shown) > 0.5)
        out.move (knobId, (float) shown);
}

// A reverb or delay plug-in in the rack plays fully wet with the send level
// as its share, and the built-in send of that kind stays out.
float hostedShare (bool on, double levelDb)
{
    return on ? (float) std::min (linearLevel (levelDb), 1.0) : 0.0f;
}

std::vector<RackParameterHint> fullyWetHints()
{
    return { { { "mix", "dry/wet", "dry wet", "wet", "blend" }, "100" } };
}
} // namespace

SendsDecision rulebookSends (const std::string& key, const SendsRules& rules)
{
    const auto found = rules.sendMap.find (key);
    return found != rules.sendMap.end() ? found->second : SendsDecision {};
}

void decideSends (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& rules = book.sends;
    const auto key = state.features.detectedInstrument.empty() ? std::string ("unknown") : state.features.detectedInstrument;

    auto record = in.serviceReply != nullptr ? in.serviceReply->sends : rulebookSends (key, rules);

    // One shared space for the session, unless per-instrument spaces are
    // wanted and Depth keeps them; the wet trim moves both reverbs.
    const auto trim = rules.wetTrimDb;
    const bool keepSecond = rules.perInstrumentSpaces && out.parameters.on (ParamId::advDepth);
    if (record.reverbOn)
    {
        if (! keepSecond)
            record.reverbType = rules.sharedSpace;
        record.reverbSendDb += trim;
    }
    if (record.reverb2On)
    {
        record.reverb2SendDb += trim;
        record.reverb2On = keepSecond;
    }

    // Depth past the middle opens a plate; otherwise it moves every send by
    // 12 dB over the knob's half range.
    const auto depth = followedMacro (Macro::depth, out, state) / 100.0;
    if (depth > 1.05)
    {
        record.reverbOn = true;
        if (record.reverbType.empty())
            record.reverbType = "plate";
        record.reverbSendDb = std::max (record.reverbSendDb, 20.0 * (depth - 1.0) - 26.0);
    }
    else if (record.reverbOn)
    {
        record.reverbSendDb += 12.0 * (depth - 1.0);
    }
    if (record.reverb2On)
        record.reverb2SendDb += 12.0 * (depth - 1.0);
    if (record.delayOn)
        record.delaySendDb += 12.0 * (depth - 1.0);

    // The kick and the bass stay dry: a send on them only muddies the lows.
    if (out.isKickSource.value_or (false) || out.duckUnderKick.value_or (false))
        record.reverbOn = record.reverb2On = record.delayOn = false;

    // Effect throws: more send in the quiet sections of the song.
    if (out.parameters.on (ParamId::advFx) && book.automation.present)
    {
        const auto lift = (1.0 - state.songEnergy) * book.automation.fxSendDb;
        if (record.reverbOn)
            record.reverbSendDb += lift;
        if (record.delayOn)
            record.delaySendDb += lift;
    }

    const auto genre = (int) std::lround (out.parameters.plain (ParamId::genre));
    if (genre >= 1 && record.reverbOn && ! out.overrides[verbOverride])
        record.reverbSendDb = std::clamp (record.reverbSendDb + 2.0 * genreProfile (genre).reverbLift, -40.0, -8.0);

    followKnob (ParamId::trimVerb, out.overrides[verbOverride], state.perMix.reverbKnobTicks, record.reverbOn,
                record.reverbSendDb, &record.reverbType, out);
    followKnob (ParamId::trimDelay, out.overrides[delayOverride], state.perMix.delayKnobTicks, record.delayOn,
                record.delaySendDb, nullptr, out);

    if (in.rackSlotReady[(size_t) RackSlot::reverb])
    {
        out.rackReverbMix = hostedShare (record.reverbOn, record.reverbSendDb);
        out.rackHints[(size_t) RackSlot::reverb] = fullyWetHints();
        record.reverbOn = record.reverb2On = false;
    }
    if (in.rackSlotReady[(size_t) RackSlot::delay])
    {
        out.rackDelayMix = hostedShare (record.delayOn, record.delaySendDb);
        out.rackHints[(size_t) RackSlot::delay] = fullyWetHints();
        record.delayOn = false;
    }

    out.sends = record;
    auto& readouts = state.readouts;
    readouts.reverbOn = record.reverbOn;
    readouts.reverbSendDb = (float) record.reverbSendDb;
    readouts.delayOn = record.delayOn;
}
