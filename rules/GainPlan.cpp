#include "rules/GainPlan.h"

#include "rules/RulebookReaders.h"

#include <algorithm>
#include <cmath>

namespace
{
// To the nearest 0.1 dB.
double roundTenth (double db)
{
    return std::round (db * 10.0) / 10.0;
}
} // namespace

double targetRmsFor (const nlohmann::ordered_json& document, const std::string& key)
{
    const auto& gain = jsonObjectOrNull (document, "gain");
    const auto& targets = jsonObjectOrNull (gain, "instrument_targets");
    if (targets.is_object())
        for (const auto& entry : targets)
            if (entry.is_object() && jsonArrayContains (entry, "sources", key))
                return jsonNumberOr (entry, "target", -18.0);
    return jsonNumberOr (gain, "target_rms_dbfs", -18.0);
}

GainDecision planGainStaging (const TrackFeatures& features, const Rulebook& rulebook)
{
    const double rms = features.rmsDbfs;
    const double peak = features.peakDbfs;
    const double crest = peak - rms;
    const std::string key = features.detectedInstrument.empty() ? "unknown" : features.detectedInstrument;

    GainDecision plan;
    if (jsonHasValue (rulebook.document, "gain"))
    {
        const auto& gain = jsonObjectOrNull (rulebook.document, "gain");
        const double headroom = jsonNumberOr (gain, "headroom_db", 0.0);
        const double target = jsonNumberOr (gain, "target_rms_dbfs", -18.0);
        const double ceiling = jsonNumberOr (gain, "peak_ceiling_dbfs", -3.0);
        const double clipWarning = jsonNumberOr (gain, "clip_warning_dbfs", -0.5);

        const double aim = std::min (target, -18.0) - std::max (headroom, 0.0) - rms;
        plan.fileGainDb = roundTenth (std::clamp (std::min (ceiling - peak, aim), -24.0, 24.0));
        plan.faderTarget = targetRmsFor (rulebook.document, key);

        const double faderCeiling = jsonNumberOr (gain, "fader_peak_ceiling_dbfs", -6.0);
        plan.faderDb = roundTenth (std::clamp (std::min (faderCeiling - (peak + plan.fileGainDb),
                                                         plan.faderTarget - (rms + plan.fileGainDb)),
                                               -12.0, 9.0));
        plan.alreadyClipped = peak >= clipWarning;
        plan.rmsTargetReached = std::abs (aim - plan.fileGainDb) < 0.05;
    }
    else
    {
        plan.fileGainDb = 0.0;
        plan.faderDb = 0.0;
        plan.faderTarget = rms;
        plan.alreadyClipped = peak >= -0.5;
        plan.rmsTargetReached = true;
    }

    plan.crestLabel = crest < 10.0 ? "squashed" : crest < 18.0 ? "normal" : "dynamic";
    return plan;
}
