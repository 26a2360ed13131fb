/*
 * Maps the `instrument` choice, audio-model labels and key groups onto the engine's lower-case
 * instrument keys. Display names and keys are two parallel arrays of kNumTrackTypes entries, so
 * index i in one names index i in the other, with index 0 ("Auto") standing for "unknown". The
 * choice lookup clamps any raw value into that shared range, and label lookup misses return an
 * empty key.
 */
#include "rules/TrackTables.h"

#include "chain/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <map>

namespace quenta
{
namespace
{
// Each entry must stay at the same index as its key in instrumentKeys; adding a type means adding
// to both and raising kNumTrackTypes.
constexpr std::array<const char*, kNumTrackTypes> trackTypeDisplayNames {
    "Auto",        "Lead Vocal",    "Backing Vocal", "Kick",        "Snare",           "Drums",
    "Toms",        "Hi-hat",        "Cymbals",       "Overheads",   "Percussion",      "Congas",
    "Shaker",      "Bass",          "Sub Bass",      "Guitar",      "Electric Guitar", "Acoustic Guitar",
    "Keys",        "Piano",         "Organ",         "Synth",       "Pad",             "Strings",
    "Brass",       "Sax",           "Flute",         "Marimba",     "Xylophone",       "Vibraphone",
    "Effects",     "Loop / Group",  "Wood",          "Click"
};

// Built while the library loads, so every processor sees the full list.
const juce::StringArray trackTypeNameList = [] {
    juce::StringArray names;
    for (auto* name : trackTypeDisplayNames)
        names.add (name);
    return names;
}();
} // namespace

// Index 0 is what Auto resolves to; callers test for "unknown" to know nothing was chosen.
const std::array<const char*, kNumTrackTypes> instrumentKeys {
    "unknown",  "lead vocals", "backing vocals", "kick",    "snare",           "drums",
    "toms",     "hi-hat",      "cymbals",        "overheads", "percussion",    "congas",
    "shaker",   "bass",        "sub bass",       "guitar",  "electric guitar", "acoustic guitar",
    "keys",     "piano",       "organ",          "synth",   "pad",             "strings",
    "brass",    "sax",         "flute",          "marimba", "xylophone",       "vibraphone",
    "effects",  "loop",        "wood",           "click"
};

bool isInstrumentKey (const std::string& key)
{
    // "vocals" comes only from name guesses, not from the choice table, yet is still a key the
    // engine accepts.
    if (key == "vocals")
        return true;
    for (const auto* known : instrumentKeys)
        if (key == known)
            return true;
    return false;
}

const juce::StringArray& trackTypeNames()
{
    return trackTypeNameList;
}

std::string instrumentKeyForChoice (float rawChoiceValue)
{
    // Truncation toward zero first, then the clamp: -0.5 and 33.9 stay in range.
    const auto index = std::isfinite (rawChoiceValue) ? static_cast<long long> (std::clamp (rawChoiceValue, -1.0e9f, 1.0e9f))
                                                       : 0LL;
    // The upper bound is the display list's size, which equals the key table's. Examples: 33.9
    // gives index 33 ("click"), 50 clamps to 33, and NaN or infinity becomes 0 ("unknown").
    const auto clamped = std::clamp<long long> (index, 0, trackTypeNames().size() - 1);
    return instrumentKeys[static_cast<size_t> (clamped)];
}

std::string instrumentKeyForIndex (const juce::AudioProcessorValueTreeState& parameters)
{
    auto* raw = parameters.getRawParameterValue (ParamId::instrument);
    // A tree without the parameter reads as 0, so it yields "unknown".
    return instrumentKeyForChoice (raw != nullptr ? raw->load() : 0.0f);
}

std::string instrumentKeyForLabel (const juce::String& label)
{
    // Labels must match exactly, case included; "sound effect" maps to an empty key, which callers
    // see the same as an unknown label.
    static const std::map<juce::String, std::string> labelToKey {
        { "kick drum", "kick" },
        { "snare drum", "snare" },
        { "tom drums", "toms" },
        { "hi-hat", "hi-hat" },
        { "cymbals", "cymbals" },
        { "drum overheads", "overheads" },
        { "shaker percussion", "shaker" },
        { "congas", "congas" },
        { "bass guitar", "bass" },
        { "808 sub bass", "sub bass" },
        { "electric guitar", "electric guitar" },
        { "acoustic guitar", "acoustic guitar" },
        { "piano", "piano" },
        { "electric piano", "keys" },
        { "organ", "organ" },
        { "synthesizer", "synth" },
        { "synth pad", "pad" },
        { "string section", "strings" },
        { "male singing voice", "lead vocals" },
        { "female singing voice", "lead vocals" },
        { "backing vocal harmonies", "backing vocals" },
        { "saxophone", "sax" },
        { "trumpet", "brass" },
        { "flute", "flute" },
        { "marimba", "marimba" },
        { "xylophone", "xylophone" },
        { "vibraphone", "vibraphone" },
        { "sound effect", "" },
    };

    // juce::String's operator< compares code points case-sensitively.
    const auto found = labelToKey.find (label);
    return found != labelToKey.end() ? found->second : std::string();
}

bool isVocalKey (const std::string& key)
{
    // Only these three keys; instrumentGroup's vocal row lists the same set.
    return key == "vocals" || key == "lead vocals" || key == "backing vocals";
}

std::string instrumentGroup (const std::string& key)
{
    struct Group
    {
        const char* name;
        std::initializer_list<const char*> keys;
    };
    // Rows are searched in order and a key appears in one row only, so the order does not change
    // results.
    static const Group groups[] {
        { "drums", { "kick", "snare", "drums", "toms", "hi-hat", "cymbals", "overheads", "percussion", "congas", "shaker" } },
        { "bass", { "bass", "sub bass" } },
        { "vocals", { "vocals", "lead vocals", "backing vocals" } },
        { "unknown", { "unknown" } },
    };

    for (const auto& group : groups)
        for (auto* member : group.keys)
            if (key == member)
                return group.name;

    // Any key outside the rows, such as "guitar" or "effects", falls into this catch-all.
    return "instruments";
}
} // namespace quenta
