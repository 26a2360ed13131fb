/*
 * Names each host parameter id once, as a constant, and gathers them in host order into the array
 * `all`. Only these strings and that array are declared here.
 */
#pragma once

#include <array>

// The ids of the host parameters, in the order the host enumerates them.
// Hosts store them in saved sessions and automation, so an id never changes
// once released; code names a parameter only through these constants, so a
// misspelt id fails to compile instead of reading nothing.
namespace ParamId
{
// Each id string is spelt exactly as its constant's name. The string a host stores in a session
// and the name used in code therefore read the same.
inline constexpr const char* mode = "mode";
inline constexpr const char* instrument = "instrument";
inline constexpr const char* engage = "engage";
inline constexpr const char* mixLock = "mixLock";
inline constexpr const char* mute = "mute";
inline constexpr const char* autoEq = "autoEq";
inline constexpr const char* autoComp = "autoComp";
inline constexpr const char* autoSat = "autoSat";
inline constexpr const char* autoPan = "autoPan";
inline constexpr const char* autoSends = "autoSends";
inline constexpr const char* advDepth = "advDepth";
inline constexpr const char* advParallel = "advParallel";
inline constexpr const char* advSpace = "advSpace";
inline constexpr const char* advGlue = "advGlue";
inline constexpr const char* advAuto = "advAuto";
inline constexpr const char* advFx = "advFx";
inline constexpr const char* panSweep = "panSweep";
inline constexpr const char* spatial = "spatial";
inline constexpr const char* rider = "rider";
inline constexpr const char* transient = "transient";
inline constexpr const char* pitch = "pitch";
inline constexpr const char* pitchMode = "pitchMode";
inline constexpr const char* pitchAmount = "pitchAmount";
inline constexpr const char* key = "key";
inline constexpr const char* tempoSrc = "tempoSrc";
inline constexpr const char* whisper = "whisper";
inline constexpr const char* cleanVocal = "cleanVocal";
inline constexpr const char* macWidth = "macWidth";
inline constexpr const char* macBright = "macBright";
inline constexpr const char* macDepth = "macDepth";
inline constexpr const char* macPunch = "macPunch";
inline constexpr const char* macWarmth = "macWarmth";
inline constexpr const char* macVocal = "macVocal";
inline constexpr const char* trimPan = "trimPan";
inline constexpr const char* trimVerb = "trimVerb";
inline constexpr const char* trimDelay = "trimDelay";
inline constexpr const char* broadcast = "broadcast";
inline constexpr const char* followGlobal = "followGlobal";
inline constexpr const char* outTrim = "outTrim";
inline constexpr const char* autoCorrect = "autoCorrect";
inline constexpr const char* gentleGate = "gentleGate";
inline constexpr const char* autoRideOn = "autoRideOn";
inline constexpr const char* autoRide = "autoRide";
inline constexpr const char* genre = "genre";
inline constexpr const char* polarityFlip = "polarityFlip";
inline constexpr const char* cleanFades = "cleanFades";
inline constexpr const char* fxFutz = "fxFutz";
inline constexpr const char* fxFutzMega = "fxFutzMega";
inline constexpr const char* fxFutzSection = "fxFutzSection";

// The 49 equals the number of ids declared above, and the entries follow their declaration order.
// Adding a parameter needs three things: its constant, an entry here in host order, and a count
// raised by one. With fewer entries than the count, the remaining slots are null pointers and
// still compile. With more entries than the count, the build fails.
inline constexpr std::array<const char*, 49> all {
    mode,
    instrument,
    engage,
    mixLock,
    mute,
    autoEq,
    autoComp,
    autoSat,
    autoPan,
    autoSends,
    advDepth,
    advParallel,
    advSpace,
    advGlue,
    advAuto,
    advFx,
    panSweep,
    spatial,
    rider,
    transient,
    pitch,
    pitchMode,
    pitchAmount,
    key,
    tempoSrc,
    whisper,
    cleanVocal,
    macWidth,
    macBright,
    macDepth,
    macPunch,
    macWarmth,
    macVocal,
    trimPan,
    trimVerb,
    trimDelay,
    broadcast,
    followGlobal,
    outTrim,
    autoCorrect,
    gentleGate,
    autoRideOn,
    autoRide,
    genre,
    polarityFlip,
    cleanFades,
    fxFutz,
    fxFutzMega,
    fxFutzSection,
};
} // namespace ParamId
