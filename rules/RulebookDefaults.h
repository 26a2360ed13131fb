#pragma once

#include <array>

// What a rulebook means where it says nothing: every key that is read once at
// load into a typed value falls back to its entry here, whether the key is
// missing, of another JSON type, or its section is.
namespace RulebookDefaults
{
// "gain": the ceiling of the final limiter.
inline constexpr double faderPeakCeilingDbfs = -0.3;

// "eq" . "resonance": the strength of the resonance suppressor.
inline constexpr double resonanceStrength = 0.0;

// "auto_correct": the brightness the chain may add before its top end is scaled back.
inline constexpr double maxAddedTopDb = 3.0;

// "automation": the level span that maps to energy 0..1 (at least 1 dB), the
// extra width and the ride level at full energy.
inline constexpr double energyRangeDb = 6.0;
inline constexpr double widthAmount = 0.25;
inline constexpr double volumeRideDb = 0.0;

// "separation", role mode of the placement solver.
inline constexpr double minLevelDb = -118.0;
inline constexpr double panThreshold = 0.15;
inline constexpr double panPush = 0.0;
inline constexpr double maxPan = 0.9;
inline constexpr double carveDb = 0.0;

// "depth_hierarchy".
inline constexpr double maxTrim = 2.5;
inline constexpr bool allowPushUp = false;
inline constexpr double maxPushUp = 0.0;

// "depth_hierarchy" . <group>, group mode: the depth of each instrument group
// under the anchor; any other group sits at `otherGroupDepthDb`.
inline constexpr double bassDepthDb = -1.0;
inline constexpr double drumsDepthDb = -1.0;
inline constexpr double vocalsDepthDb = 0.0;
inline constexpr double instrumentsDepthDb = -4.0;
inline constexpr double otherGroupDepthDb = -2.0;

// "role_positions" . <position>.
inline constexpr double positionDepthDb = 0.0;
inline constexpr bool pinCenter = false;

// "stereo" . "bv_pan_tiers": the pan magnitudes of backing vocals, pair by pair.
inline constexpr std::array<double, 4> backingVocalTiers { 0.45, 0.75, 0.9, 1.0 };

// "stereo" . "pan_magnitude" . <instrument>.
inline constexpr double panMagnitude = 0.0;

// The master bus. "bus_chains" . "mix_bus": a "Compressor" entry's sliders
// and target gain reduction, and a "Channel EQ" entry's shelves and peaks.
inline constexpr double mixBusRatio = 3.0;
inline constexpr double mixBusAttackMs = 100.0;
inline constexpr double mixBusReleaseMs = 200.0;
inline constexpr double mixBusGainReductionDb = 1.5;
inline constexpr double mixBusLowShelfHz = 90.0;
inline constexpr double mixBusHighShelfHz = 12000.0;

// "mastering".
inline constexpr double lowMidCutDb = 0.0;
inline constexpr double lowMidCutHz = 250.0;
inline constexpr double airLiftDb = 0.0;
inline constexpr double airLiftHz = 9000.0;
inline constexpr double targetLufs = -14.0;
inline constexpr double ceilingDbfs = -1.0;
inline constexpr double maxMakeupDb = 6.0;

// "dorv_moves_for_plugin" . "mixbus_extras".
inline constexpr bool consoleEmulation = true;
inline constexpr bool tapeSaturation = true;
inline constexpr double monoLowBelowHz = 90.0;
inline constexpr double sideHighLiftDb = 0.0;
inline constexpr double sideHighFreqHz = 10000.0;
} // namespace RulebookDefaults
