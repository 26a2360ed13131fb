// The `gain` section of a rulebook, read into its typed rules at load.
#include "rules/GainRules.h"

#include "rules/RulebookReaders.h"

GainRules readGainRules (const nlohmann::ordered_json& document)
{
    GainRules rules;
    rules.present = jsonHasValue (document, "gain");
    // Each number below is read with the field's current default as its fallback and the bounds
    // passed with it.
    const auto& gain = jsonObjectOrNull (document, "gain");

    // Levels of a track: from near silence to full scale.
    rules.targetRmsDbfs = jsonNumberWithin (gain, "target_rms_dbfs", rules.targetRmsDbfs, RulebookRanges::quietestLevelDbfs, 0.0);
    // Headroom is bounded below by 0, so it can only lower the plan's trim aim.
    rules.headroomDb = jsonNumberWithin (gain, "headroom_db", rules.headroomDb, 0.0, RulebookRanges::largestMoveDb);
    rules.peakCeilingDbfs = jsonNumberWithin (gain, "peak_ceiling_dbfs", rules.peakCeilingDbfs, RulebookRanges::quietestLevelDbfs, 0.0);
    rules.faderPeakCeilingDbfs = jsonNumberWithin (gain, "fader_peak_ceiling_dbfs", rules.faderPeakCeilingDbfs,
                                                   RulebookRanges::quietestLevelDbfs, 0.0);
    rules.clipWarningDbfs = jsonNumberWithin (gain, "clip_warning_dbfs", rules.clipWarningDbfs, RulebookRanges::quietestLevelDbfs, 0.0);

    const auto& targets = jsonObjectOrNull (gain, "instrument_targets");
    // Entries are taken in file order, so targetRmsFor's first match follows the rulebook; a
    // non-object entry is skipped, and one without a readable sources list gets an empty set and
    // so never matches a key.
    if (targets.is_object())
        for (const auto& entry : targets)
            if (entry.is_object())
                rules.instrumentTargets.push_back ({ jsonStringSet (entry, "sources").value_or (std::set<std::string>()),
                                                     jsonNumberWithin (entry, "target", RulebookDefaults::instrumentTargetRmsDbfs,
                                                                       RulebookRanges::quietestLevelDbfs, 0.0) });
    return rules;
}
