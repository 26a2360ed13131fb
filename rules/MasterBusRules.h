#pragma once

#include "rules/DecisionRecords.h"
#include "rules/RulebookDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// What a rulebook asks of the master bus, read once at load: the mix-bus
// plug-in chain of `bus_chains`, the `mastering` section and the extra
// mix-bus moves. A missing section, a key of another JSON type, an entry that
// is not an object or a plug-in name that is not a string counts as absent
// and leaves its default, so no rulebook can stop the master's decisions;
// every number is held to a range a mix can use (equaliser gains within
// ±18 dB, shelves and peaks at 20..1000, 1000..20000 and 20..20000 Hz, the
// glue's ratio 1..20, attack 0.1..500 ms, release 10..5000 ms and reduction
// 0..12 dB, the target -40..0 LUFS and the ceiling -20..0 dBTP), so none can
// silence the master or break it.
struct MasterBusRules
{
    // The last "Compressor" entry of `bus_chains.mix_bus`, when there is one.
    struct GlueCompressor
    {
        double ratio = RulebookDefaults::mixBusRatio;
        double attackMs = RulebookDefaults::mixBusAttackMs;
        double releaseMs = RulebookDefaults::mixBusReleaseMs;
        double gainReductionDb = RulebookDefaults::mixBusGainReductionDb;
    };
    std::optional<GlueCompressor> glue;

    // The "Channel EQ" entries' bands in chain order, then the mastering
    // low-mid cut and air lift (the equaliser takes the first eight).
    std::vector<EqBand> bands;

    // Loudness: the target before the genre's offset, the true-peak ceiling,
    // and the largest gain (clamped to 0..18 dB).
    double targetLufs = RulebookDefaults::targetLufs;
    double ceilingDbfs = RulebookDefaults::ceilingDbfs;
    double maxMakeupDb = RulebookDefaults::maxMakeupDb;

    // The extras: console and tape saturation, the high-band compressor,
    // mono lows below a corner (40..200 Hz) and a lift of the side's highs
    // (0..6 dB at 2000..18000 Hz).
    bool console = RulebookDefaults::consoleEmulation;
    bool tape = RulebookDefaults::tapeSaturation;
    bool harshHighs = false;
    bool monoLow = false;
    double monoLowHz = RulebookDefaults::monoLowBelowHz;
    bool sideLift = false;
    double sideLiftDb = RulebookDefaults::sideHighLiftDb;
    double sideLiftHz = RulebookDefaults::sideHighFreqHz;
};

MasterBusRules readMasterBusRules (const nlohmann::ordered_json& document);
