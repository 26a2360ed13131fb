// The `sends` section of a rulebook, read into its typed rules at load.
#include "rules/SendsRules.h"

#include "rules/RulebookReaders.h"

namespace
{
using Json = nlohmann::ordered_json;

// Builds one instrument's sends from its object entry; a key it lacks or holds as a non-number
// leaves that send off, at SendsDecision's defaults.
SendsDecision readSendEntry (const Json& entry)
{
    SendsDecision record;

    // The first reverb character named takes the first send, the next the
    // second; a third is not looked at.
    for (const auto* character : { "plate", "hall", "room" })
    {
        const auto found = entry.find (character);
        if (found == entry.end() || ! found->is_number())
            continue;

        if (! record.reverbOn)
        {
            record.reverbOn = true;
            record.reverbSendDb = RulebookRanges::sendDb (found->get<double>());
            record.reverbType = character;
        }
        else
        {
            record.reverb2On = true;
            record.reverb2SendDb = RulebookRanges::sendDb (found->get<double>());
            record.reverb2Type = character;
            break;
        }
    }

    if (const auto slap = entry.find ("slap"); slap != entry.end() && slap->is_number())
    {
        record.delayOn = true;
        record.delaySendDb = RulebookRanges::sendDb (slap->get<double>());
    }
    record.duck = jsonNumberWithin (entry, "duck", RulebookDefaults::sendDuck, RulebookRanges::share);
    return record;
}
} // namespace

SendsRules readSendsRules (const Json& document)
{
    SendsRules rules;
    const auto& section = jsonObjectOrNull (document, "sends");

    const auto& sendMap = jsonObjectOrNull (section, "send_map");
    // `sendMap` is null when the key is missing or not an object, and then no entries are read.
    if (sendMap.is_object())
        for (const auto& [key, entry] : sendMap.items())
            if (entry.is_object())
                rules.sendMap.emplace (key, readSendEntry (entry));

    // Each key keeps the field's default when it is missing or of another JSON type.
    rules.sharedSpace = jsonStringOr (section, "shared_space", rules.sharedSpace);
    rules.wetTrimDb = jsonNumberWithin (section, "wet_trim_db", rules.wetTrimDb, RulebookRanges::moveDb);
    rules.perInstrumentSpaces = jsonBoolOr (section, "per_instrument_spaces", rules.perInstrumentSpaces);
    return rules;
}
