/*
 * Turns one compressor decision into a published settings set for a compressor stage. The
 * decision's values are first bounded and the make-up gain derived; each is then checked as a
 * float, compared with the stage's published settings, and only a change of switch or a difference
 * past a tolerance builds a new settings object and publishes it.
 */
#include "rules/CompressorDecisionApplier.h"

#include <algorithm>
#include <cmath>

namespace
{
// Differences below these are not worth a write (all strictly less).
constexpr double thresholdToleranceDb = 0.5;
constexpr double ratioTolerance = 0.1;
constexpr double makeupToleranceDb = 0.2;
constexpr double mixTolerance = 0.02;
constexpr double attackToleranceMs = 1.0;
constexpr double releaseToleranceMs = 5.0;

// The float setting is widened to double before subtracting, and a difference exactly at the
// tolerance counts as a change.
bool isNear (float setting, double value, double tolerance)
{
    return std::abs ((double) setting - value) < tolerance;
}
} // namespace

void applyCompressorDecision (CompressorStage& stage, const CompressorDecision& decision)
{
    const auto ratio = std::max (decision.ratio, 1.0);
    const auto attack = std::max (decision.attackMs, 0.01);
    const auto release = std::max (decision.releaseMs, 1.0);
    const auto mix = std::clamp (decision.mixPct / 100.0, 0.0, 1.0);
    // For example, targetGrDb 6 at mixPct 50 gives mix 0.5 and makeup 6 × 0.3 × 0.5 = 0.9 dB.
    const auto makeup = decision.targetGrDb * 0.3 * mix;
    const auto threshold = decision.thresholdDb;

    // An overflowing reply value would reach the render thread as inf or NaN
    // and could silence the channel for good; such a decision changes nothing.
    for (const auto value : { ratio, attack, release, mix, makeup, threshold })
        if (! std::isfinite ((float) value))
            return;

    const auto& current = stage.settings.published();
    const auto unchanged = current.enabled == decision.active
                        && isNear (current.thresholdDb, threshold, thresholdToleranceDb)
                        && isNear (current.ratio, ratio, ratioTolerance)
                        && isNear (current.makeupDb, makeup, makeupToleranceDb)
                        && isNear (current.mix, mix, mixTolerance)
                        && isNear (current.attackMs, attack, attackToleranceMs)
                        && isNear (current.releaseMs, release, releaseToleranceMs);

    if (unchanged)
        return;

    // A fresh object rather than a copy of the current one, so any field not set below keeps the
    // Settings default.
    CompressorStage::Settings settings;
    settings.enabled = decision.active;
    settings.ratio = (float) ratio;
    settings.attackMs = (float) attack;
    settings.releaseMs = (float) release;
    settings.thresholdDb = (float) threshold;
    settings.mix = (float) mix;
    settings.makeupDb = (float) makeup;
    stage.settings.publish (settings);
}
