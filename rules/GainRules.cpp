// The `gain` section of a rulebook, read into its typed rules at load.
#include "rules/GainRules.h"

#include "rules/RulebookReaders.h"

GainRules readGainRules (const nlohmann::ordered_json& document)
{
    GainRules rules;
    rules.present = jsonHasValue (document, "gain");
    const auto& gain = jsonObjectOrNull (document, "gain");

    rules.targetRmsDbfs = jsonNumberOr (gain, "target_rms_dbfs", rules.targetRmsDbfs);
    rules.headroomDb = jsonNumberOr (gain, "headroom_db", rules.headroomDb);
    rules.peakCeilingDbfs = jsonNumberOr (gain, "peak_ceiling_dbfs", rules.peakCeilingDbfs);
    rules.faderPeakCeilingDbfs = jsonNumberOr (gain, "fader_peak_ceiling_dbfs", rules.faderPeakCeilingDbfs);
    rules.clipWarningDbfs = jsonNumberOr (gain, "clip_warning_dbfs", rules.clipWarningDbfs);

    const auto& targets = jsonObjectOrNull (gain, "instrument_targets");
    if (targets.is_object())
        for (const auto& entry : targets)
            if (entry.is_object())
                rules.instrumentTargets.push_back ({ jsonStringSet (entry, "sources").value_or (std::set<std::string>()),
                                                     jsonNumberOr (entry, "target", RulebookDefaults::instrumentTargetRmsDbfs) });
    return rules;
}
