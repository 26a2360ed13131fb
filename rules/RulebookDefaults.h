#pragma once

#include <array>

// What a rulebook means where it says nothing: every key that is read once at
// load into a typed value falls back to its entry here, whether the key is
// missing, of another JSON type, or its section is.
namespace RulebookDefaults
{
// "gain": the ceiling of the final limiter.
inline constexpr double faderPeakCeilingDbfs = -0.3;

// "gain", as the gain plan reads it: the level a track is staged to (also the
// vocal rider's), the room kept below it, the peak ceilings of the trim and
// of the fader (the same key as the limiter's ceiling, with a default of its
// own), the peak that counts as clipped already, and an "instrument_targets"
// entry's `target`.
inline constexpr double targetRmsDbfs = -18.0;
inline constexpr double headroomDb = 0.0;
inline constexpr double peakCeilingDbfs = -3.0;
inline constexpr double planFaderPeakCeilingDbfs = -6.0;
inline constexpr double clipWarningDbfs = -0.5;
inline constexpr double instrumentTargetRmsDbfs = -18.0;

// "eq" . "resonance": the strength of the resonance suppressor.
inline constexpr double resonanceStrength = 0.0;

// "eq": the deepest problem-zone cut and a zone's threshold.
inline constexpr double maxCutDb = 6.0;
inline constexpr double problemZoneThreshold = 0.0;

// "eq" . "pultec_low_trick": the "low" band share above which a listed
// instrument gets the low shelf, and the shelf.
inline constexpr double lowEndBandAbove = 0.25;
inline constexpr double lowEndFrequencyHz = 60.0;
inline constexpr double lowEndBoostDb = 2.5;
inline constexpr double lowEndAttenDb = 1.5;

// "eq" . "air_boost": the roll-off below which a listed instrument gets air, and the band.
inline constexpr double airRolloffBelowHz = 8000.0;
inline constexpr double airFrequencyHz = 11000.0;
inline constexpr double airGainDb = 2.0;

// "eq" . "instrument_boosts" . <instrument> . <element>: a bell.
inline constexpr double boostHz = 0.0;
inline constexpr double boostDb = 0.0;
inline constexpr double boostQ = 1.0;

// "declash": the dip and air band of a clash without a frequency of its own.
inline constexpr double declashCutCenterHz = 1500.0;
inline constexpr double declashCutDb = 2.5;
inline constexpr double declashCutQ = 1.2;
inline constexpr double declashAddHighHz = 10000.0;
inline constexpr double declashAddHighDb = 1.5;

// "bus_chains" . "vocals": the sliders of a "Channel EQ" entry that neither
// it nor an earlier one sets, as the plug-in starts.
inline constexpr double vocalBusPeak2Hz = 150.0;
inline constexpr double vocalBusPeak2Db = 1.5;
inline constexpr double vocalBusPeak3Hz = 0.0;
inline constexpr double vocalBusPeak3Db = 0.0;
inline constexpr double vocalBusHighShelfHz = 11000.0;
inline constexpr double vocalBusHighShelfDb = 2.0;

// "separation": the Q of the carve at a clash frequency.
inline constexpr double carveQ = 1.0;

// "compression": the skip of flat tracks, parallel compression, the aimed-for
// reduction, and a profile's attack and ratio.
inline constexpr double skipIfCrestBelow = 6.0;
inline constexpr double skipIfDynamicRangeBelow = 6.0;
inline constexpr double parallelMinCrest = 15.0;
inline constexpr double parallelTargetGrDb = 7.0;
inline constexpr double parallelMixPct = 50.0;
inline constexpr double targetGrDb = 4.0;
inline constexpr double profileAttackMs = 20.0;
inline constexpr double profileRatio = 2.0; // "2:1"

// "saturation": tape by crest, tube by low end, console colour, the split,
// and the warmth macro's low-mid lift.
inline constexpr double tapeIfCrestAbove = 18.0;
inline constexpr double tubeIfLowEnergyAbove = 0.3;
inline constexpr bool consoleWarmthEnabled = false;
inline constexpr double saturateAboveHz = 0.0;
inline constexpr double warmthLowMidDb = 0.0;
inline constexpr double warmthLowMidHz = 250.0;

// "deesser" . "targets" . <instrument>.
inline constexpr double deEsserFrequencyHz = 7000.0;
inline constexpr double deEsserThresholdDb = -22.0;
inline constexpr double deEsserRatio = 4.0;
inline constexpr double deEsserRangeDb = 6.0;

// "sends": the one space the session shares, and the wet trim of both reverbs.
inline constexpr const char* sharedSpace = "plate";
inline constexpr double wetTrimDb = 0.0;
inline constexpr bool perInstrumentSpaces = false;

// "sends" . "send_map" . <instrument>: the duck of the sends under the track.
inline constexpr double sendDuck = 0.0;

// "sidechain": the duck of a bass line's lows under the kick.
inline constexpr bool sidechainEnabled = true;
inline constexpr double sidechainBelowHz = 120.0;
inline constexpr double sidechainGainReductionDb = 6.0;

// "transient": the shaper's attack.
inline constexpr bool transientEnabled = false;
inline constexpr double transientAttack = -20.0;

// "stereo": the corner of mono lows while a track is widened (0: none).
inline constexpr double stereoMonoLowBelowHz = 0.0;

// "vocal_cleanup": the denoiser's reduction and sensitivity, the demud bell,
// and the leveler's target, ceiling and strength.
inline constexpr double denoiseReductionDb = 14.0;
inline constexpr double denoiseSensitivity = 1.5;
inline constexpr double demudFrequencyHz = 300.0;
inline constexpr double demudCutDb = 2.5;
inline constexpr double demudQ = 1.0;
inline constexpr double levelerTargetRmsDbfs = -18.0;
inline constexpr double levelerPeakCeilingDbfs = -1.0;
inline constexpr double levelerRideStrength = 0.6;

// "auto_correct": the brightness the chain may add before its top end is scaled back.
inline constexpr double maxAddedTopDb = 3.0;

// "automation": the level span that maps to energy 0..1 (at least 1 dB), the
// extra width and the ride level at full energy.
inline constexpr double energyRangeDb = 6.0;
inline constexpr double widthAmount = 0.25;
inline constexpr double volumeRideDb = 0.0;

// "automation": the send lift in the song's quiet sections.
inline constexpr double fxSendDb = 3.0;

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

// The ranges a rulebook's numbers are held to (jsonNumberWithin): a level
// between near silence and full scale, a level change or trim of at most
// 24 dB, an analysis floor down to -120 dB, a pan share between 0 and 1.
namespace RulebookRanges
{
inline constexpr double quietestLevelDbfs = -60.0;
inline constexpr double largestMoveDb = 24.0;
inline constexpr double lowestFloorDb = -120.0;
} // namespace RulebookRanges
