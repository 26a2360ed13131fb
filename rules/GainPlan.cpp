/*
 * Plans a track's trim and fader offset from its measured RMS and peak: the trim aims at the
 * target less headroom but stops at the peak ceiling, then the fader aims at the instrument's
 * target but stops at the fader peak ceiling. Without a gain section nothing moves.
 */
#include "rules/GainPlan.h"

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

double targetRmsFor (const GainRules& rules, const std::string& key)
{
    for (const auto& entry : rules.instrumentTargets)
        if (entry.sources.count (key) > 0)
            return entry.targetRmsDbfs;
    return rules.targetRmsDbfs;
}

GainDecision planGainStaging (const TrackFeatures& features, const GainRules& rules)
{
    const double rms = features.rmsDbfs;
    const double peak = features.peakDbfs;
    const double crest = peak - rms;
    const std::string key = features.detectedInstrument.empty() ? "unknown" : features.detectedInstrument;

    GainDecision plan;
    if (rules.present)
    {
        const double aim = std::min (rules.targetRmsDbfs, -18.0) - std::max (rules.headroomDb, 0.0) - rms;
        // E.g. target -20, headroom 2 and RMS -30 aim at 8 dB, but a peak of -6 under a ceiling of
        // -1 allows only 5, so the trim is 5 and rmsTargetReached is false.
        plan.fileGainDb = roundTenth (std::clamp (std::min (rules.peakCeilingDbfs - peak, aim), -24.0, 24.0));
        plan.faderTarget = targetRmsFor (rules, key);

        plan.faderDb = roundTenth (std::clamp (std::min (rules.faderPeakCeilingDbfs - (peak + plan.fileGainDb),
                                                         plan.faderTarget - (rms + plan.fileGainDb)),
                                               -12.0, 9.0));
        plan.alreadyClipped = peak >= rules.clipWarningDbfs;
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

    // Crest is peak minus RMS: a peak of -6 over an RMS of -20 gives 14, read as normal.
    plan.crestLabel = crest < 10.0 ? "squashed" : crest < 18.0 ? "normal" : "dynamic";
    return plan;
}
