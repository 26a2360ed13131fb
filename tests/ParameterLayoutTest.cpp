/*
 * Checks the parameter layout a host sees, and the track tables behind it. It covers the
 * parameters' order, ids, names and defaults; the float parameters' linear ranges and steps; each
 * choice list; and how instrument choices, detector labels and keys map to engine keys and groups.
 * Each test builds a fresh QuentaAudioProcessor and reads parameters both through the processor's
 * indexed list and through the value tree's getParameter, checking that the two agree. Ids, names,
 * orders and table sizes are written out literally, so any renaming, reordering, insertion or
 * count change fails here.
 */
#include "processor/ParameterLayout.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/TrackTables.h"

#include <gtest/gtest.h>

namespace
{
// One row per host index. defaultValue is compared with rawParameter, so 0 on a choice means its
// first entry, and 50 or 100 are values in the parameter's own units.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float defaultValue; // raw value: choice index, 0/1 for bools
};

// The host enumerates parameters in this order; index = position. The ids are
// written out, not taken from the id constants: hosts keep them in saved
// sessions and automation, so the constants must never drift from these.
const ExpectedParameter expectedParameters[] {
    { "mode", "Mode", 0 },                    { "instrument", "Track Type", 0 },
    { "engage", "Quenta Engaged", 1 },        { "mixLock", "Mix Locked", 0 },
    { "mute", "Mute", 0 },                    { "autoEq", "Auto EQ", 1 },
    { "autoComp", "Auto Compression", 1 },    { "autoSat", "Auto Saturation", 1 },
    { "autoPan", "Auto Pan/Place", 1 },       { "autoSends", "Auto Sends", 1 },
    { "advDepth", "Depth (per-instrument spaces)", 1 },
    { "advParallel", "Vocal parallel compression", 1 },
    { "advSpace", "Making space (complementary EQ)", 1 },
    { "advGlue", "Group glue (bus comp, no master loudness)", 0 },
    { "advAuto", "Automation (rides with the song's energy)", 0 },
    { "advFx", "Creative FX (energy-driven throws)", 0 },
    { "panSweep", "Pan sweep (this track glides L<->R)", 0 },
    { "spatial", "Spatial depth (front-to-back placement)", 1 },
    { "rider", "Vocal Rider", 0 },            { "transient", "Kick Transient", 0 },
    { "pitch", "Pitch Correct (vocals)", 0 }, { "pitchMode", "Auto Tune", 0 },
    { "pitchAmount", "Pitch Amount", 50 },    { "key", "Key (for tuning)", 0 },
    { "tempoSrc", "Tempo source", 0 },        { "whisper", "Vocal Listen (Whisper)", 0 },
    { "cleanVocal", "Clean Vocal", 0 },       { "macWidth", "Width", 100 },
    { "macBright", "Brightness", 100 },       { "macDepth", "Depth", 100 },
    { "macPunch", "Punch", 100 },             { "macWarmth", "Warmth", 100 },
    { "macVocal", "Vocal Forward", 0 },       { "trimPan", "Pan Trim", 0 },
    { "trimVerb", "Reverb", 0 },              { "trimDelay", "Delay", 0 },
    { "broadcast", "Control: drive whole session", 0 },
    { "followGlobal", "Follow session control", 1 },
    { "outTrim", "Volume", 0 },               { "autoCorrect", "Auto-fix (keep it tasteful)", 1 },
    { "gentleGate", "Gentle gate (fade near-silence to clean silence)", 1 },
    { "autoRideOn", "Volume Ride (section-aware automation)", 1 },
    { "autoRide", "Ride Level", 0 },          { "genre", "Genre", 0 },
    { "polarityFlip", "Flip polarity (invert phase)", 0 },
    { "cleanFades", "Clean fades (slow fade on quiet sections)", 0 },
    { "fxFutz", "Lo-fi / Phone", 0 },         { "fxFutzMega", "Megaphone flavour", 0 },
    { "fxFutzSection", "Phone where", 0 },
};

// The expected start, end and interval of a float parameter. Every parameter listed here is also
// required to have skew 1.
struct ExpectedRange
{
    const char* id;
    float min, max, step;
};

// Mixed ranges. Pan runs −100 to 100 in steps of 1, the volume trim −24 to 24 dB in steps of 0.1,
// and the ride level −6 to 6 in steps of 0.01.
const ExpectedRange expectedRanges[] {
    { ParamId::pitchAmount, 0, 100, 1 }, { ParamId::macWidth, 0, 200, 1 },  { ParamId::macBright, 0, 200, 1 },
    { ParamId::macDepth, 0, 200, 1 },    { ParamId::macPunch, 0, 200, 1 },  { ParamId::macWarmth, 0, 200, 1 },
    { ParamId::macVocal, -6, 6, 0.5f },  { ParamId::trimPan, -100, 100, 1 }, { ParamId::trimVerb, 0, 100, 1 },
    { ParamId::trimDelay, 0, 100, 1 },   { ParamId::outTrim, -24, 24, 0.1f }, { ParamId::autoRide, -6, 6, 0.01f },
    { ParamId::fxFutz, 0, 1, 0.01f },
};
} // namespace

// The processor's list, the expected table and ParamId::all must have the same size before the
// loop compares them index by index.
TEST (ParameterLayout, HostSeesTheParametersInOrderWithTheirNamesAndDefaults)
{
    QuentaAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), quenta::kNumParameters);
    ASSERT_EQ (std::size (expectedParameters), (size_t) quenta::kNumParameters);
    ASSERT_EQ (ParamId::all.size(), (size_t) quenta::kNumParameters);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // Only a parameter that carries an id can be matched to the expected id, so a missing one
        // stops the test.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected.id) << "index " << i;
        // ParamId::all must list the ids in host order too, not only contain them.
        EXPECT_STREQ (ParamId::all[(size_t) i], expected.id) << "index " << i;
        EXPECT_EQ (params[i]->getName (256), expected.name) << expected.id;
        // The raw default is compared, so outTrim's 0 dB is the midpoint of −24 to 24, which is
        // 0.5 normalised.
        EXPECT_FLOAT_EQ (processor.rawParameter (expected.id), expected.defaultValue) << expected.id;
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_FALSE (params[i]->isMetaParameter());
        EXPECT_TRUE (params[i]->getLabel().isEmpty());

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        // The value tree lookup by id must return the same object as the host's list at that
        // index.
        EXPECT_EQ (processor.parameters.getParameter (expected.id), ranged);
        // Parameters that carry an id must report version hint 1.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]))
        {
            EXPECT_EQ (p->getVersionHint(), 1) << expected.id;
        }
    }
}

// Skew 1 makes each mapping linear: normalised = (raw − start) / (end − start). For example, a pan
// trim of 50 reads (50 + 100) / 200 = 0.75.
TEST (ParameterLayout, FloatRangesAreLinearWithTheirSteps)
{
    QuentaAudioProcessor processor;

    for (const auto& expected : expectedRanges)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (expected.id));
        ASSERT_NE (p, nullptr) << expected.id;
        EXPECT_FLOAT_EQ (p->range.start, expected.min) << expected.id;
        EXPECT_FLOAT_EQ (p->range.end, expected.max) << expected.id;
        EXPECT_FLOAT_EQ (p->range.interval, expected.step) << expected.id;
        EXPECT_FLOAT_EQ (p->range.skew, 1.0f) << expected.id;
        EXPECT_FALSE (p->range.symmetricSkew) << expected.id;
    }
}

TEST (ParameterLayout, ChoiceListsMatchTheirTables)
{
    QuentaAudioProcessor processor;
    // Returns an empty list for an id that is missing or not a choice, so a wrong type fails as a
    // mismatch instead of a null dereference.
    auto choicesOf = [&] (const char* id) {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        return p != nullptr ? p->choices : juce::StringArray();
    };

    EXPECT_EQ (choicesOf (ParamId::mode), juce::StringArray ({ "Channel Strip", "Master Bus" }));
    EXPECT_EQ (choicesOf (ParamId::instrument), quenta::trackTypeNames());
    EXPECT_EQ (choicesOf (ParamId::tempoSrc), juce::StringArray ({ "Auto", "Host (Logic)", "Detected" }));
    EXPECT_EQ (choicesOf (ParamId::genre), juce::StringArray ({ "Generic", "Highlife", "Soul", "Afrobeats", "R&B", "Gospel", "Jazz", "Pop" }));
    EXPECT_EQ (choicesOf (ParamId::fxFutzSection), juce::StringArray ({ "Whole take", "Loud parts (chorus)", "Quiet parts (verse)" }));

    // 26 key entries: Auto, then a major and a minor for each of 12 roots, then Off.
    const auto keys = choicesOf (ParamId::key);
    ASSERT_EQ (keys.size(), 26);
    // Index = 1 + 2 × root, plus 1 for minor. C (root 0) major is 1 and C minor 2; A (root 9)
    // major is 19; A# (root 10) minor is 22; B (root 11) major is 23.
    const std::pair<int, const char*> keyTable[] {
        { 0, "Auto (detect)" }, { 1, "C major" }, { 2, "C minor" }, { 3, "C# major" }, { 4, "C# minor" },
        { 19, "A major" }, { 22, "A# minor" }, { 23, "B major" }, { 24, "B minor" }, { 25, "Off (no key)" },
    };
    for (const auto& [index, text] : keyTable)
        EXPECT_EQ (keys[index], text) << index;
    // Checks the same formula through the helpers: root 11 major gives 1 + 22 = 23, and root 0
    // minor gives 1 + 0 + 1 = 2.
    EXPECT_EQ (quenta::KeyChoice::majorOf (11), 23);
    EXPECT_EQ (quenta::KeyChoice::minorOf (0), 2);
}

TEST (TrackTables, TrackTypeNamesAndKeysStayInStep)
{
    const auto& names = quenta::trackTypeNames();
    // The display names and the engine keys must both have one entry per track type, so an index
    // chosen by the host always has a key.
    ASSERT_EQ (names.size(), quenta::kNumTrackTypes);
    ASSERT_EQ (quenta::instrumentKeys.size(), (size_t) quenta::kNumTrackTypes);

    // Every track type the host offers, with the key the engine mixes it as.
    const std::tuple<int, const char*, const char*> table[] {
        { 0, "Auto", "unknown" },               { 1, "Lead Vocal", "lead vocals" },     { 2, "Backing Vocal", "backing vocals" },
        { 3, "Kick", "kick" },                  { 4, "Snare", "snare" },                { 5, "Drums", "drums" },
        { 6, "Toms", "toms" },                  { 7, "Hi-hat", "hi-hat" },              { 8, "Cymbals", "cymbals" },
        { 9, "Overheads", "overheads" },        { 10, "Percussion", "percussion" },     { 11, "Congas", "congas" },
        { 12, "Shaker", "shaker" },             { 13, "Bass", "bass" },                 { 14, "Sub Bass", "sub bass" },
        { 15, "Guitar", "guitar" },             { 16, "Electric Guitar", "electric guitar" },
        { 17, "Acoustic Guitar", "acoustic guitar" },                                   { 18, "Keys", "keys" },
        { 19, "Piano", "piano" },               { 20, "Organ", "organ" },               { 21, "Synth", "synth" },
        { 22, "Pad", "pad" },                   { 23, "Strings", "strings" },           { 24, "Brass", "brass" },
        { 25, "Sax", "sax" },                   { 26, "Flute", "flute" },               { 27, "Marimba", "marimba" },
        { 28, "Xylophone", "xylophone" },       { 29, "Vibraphone", "vibraphone" },     { 30, "Effects", "effects" },
        { 31, "Loop / Group", "loop" },         { 32, "Wood", "wood" },                 { 33, "Click", "click" },
    };
    ASSERT_EQ (std::size (table), (size_t) quenta::kNumTrackTypes);

    QuentaAudioProcessor processor;
    auto* instrument = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ParamId::instrument));
    ASSERT_NE (instrument, nullptr);
    for (const auto& [index, name, key] : table)
    {
        EXPECT_EQ (names[index], name);
        // Sets the choice by raw index through convertTo0to1. It then checks both the name the
        // host shows and the key read back from the parameter.
        instrument->setValueNotifyingHost (instrument->convertTo0to1 ((float) index));
        EXPECT_EQ (instrument->getCurrentChoiceName(), name) << "the host's choice " << index;
        EXPECT_EQ (quenta::instrumentKeyForIndex (processor.parameters), key) << name;
    }
}

TEST (TrackTables, InstrumentKeyForChoiceTruncatesAndClamps)
{
    // Raw values are truncated and clamped to 0..33. 3.99 gives kick (3), 33.9 gives click (33),
    // and 34 or 1000 clamp to click. Negatives and NaN give unknown (0).
    const std::pair<float, const char*> cases[] {
        { 0.0f, "unknown" }, { 31.0f, "loop" }, { 33.9f, "click" }, { 34.0f, "click" }, { 1000.0f, "click" },
        { -0.5f, "unknown" }, { -3.0f, "unknown" }, { 3.99f, "kick" }, { std::numeric_limits<float>::quiet_NaN(), "unknown" },
    };
    for (const auto& [raw, key] : cases)
        EXPECT_EQ (quenta::instrumentKeyForChoice (raw), key) << raw;
}

// A new processor's instrument choice is 0, so its key is "unknown". Raw 13 selects "bass".
TEST (TrackTables, InstrumentKeyForIndexReadsTheParameter)
{
    QuentaAudioProcessor processor;
    EXPECT_EQ (quenta::instrumentKeyForIndex (processor.parameters), "unknown");
    auto* p = processor.parameters.getParameter (ParamId::instrument);
    p->setValueNotifyingHost (p->convertTo0to1 (13.0f));
    EXPECT_EQ (quenta::instrumentKeyForIndex (processor.parameters), "bass");
}

TEST (TrackTables, LabelsMapExactlyToKeys)
{
    // Matching is exact: a capitalised, padded or partial label (such as "guitar" or "snare")
    // gives an empty key, just as an unmatched one does. Several labels can share one key, such as
    // both singing voices to lead vocals.
    const std::pair<const char*, const char*> cases[] {
        { "kick drum", "kick" },            { "Kick drum", "" },               { "kick drum ", "" },
        { "sound effect", "" },             { "male singing voice", "lead vocals" },
        { "female singing voice", "lead vocals" }, { "backing vocal harmonies", "backing vocals" },
        { "808 sub bass", "sub bass" },     { "electric piano", "keys" },       { "trumpet", "brass" },
        { "synth pad", "pad" },             { "string section", "strings" },    { "vibraphone", "vibraphone" },
        { "snare drum", "snare" },          { "tom drums", "toms" },            { "hi-hat", "hi-hat" },
        { "cymbals", "cymbals" },           { "drum overheads", "overheads" },  { "shaker percussion", "shaker" },
        { "congas", "congas" },             { "bass guitar", "bass" },          { "electric guitar", "electric guitar" },
        { "acoustic guitar", "acoustic guitar" },                               { "piano", "piano" },
        { "organ", "organ" },               { "synthesizer", "synth" },         { "saxophone", "sax" },
        { "flute", "flute" },               { "marimba", "marimba" },           { "xylophone", "xylophone" },
        { "", "" },                         { "guitar", "" },                   { "snare", "" },
    };
    for (const auto& [label, key] : cases)
        EXPECT_EQ (quenta::instrumentKeyForLabel (label), key) << label;
}

TEST (TrackTables, GroupsFollowTheirKeyLists)
{
    // Groups are case-sensitive, so "Kick" falls to instruments. Bass keys go to bass, drum and
    // hand-percussion keys to drums, vocal keys to vocals, and "unknown" stays unknown. Any other
    // key, the empty one included, goes to instruments.
    const std::pair<const char*, const char*> cases[] {
        { "sub bass", "bass" },  { "bass", "bass" },          { "congas", "drums" },      { "shaker", "drums" },
        { "kick", "drums" },     { "overheads", "drums" },    { "Kick", "instruments" },  { "guitar", "instruments" },
        { "click", "instruments" }, { "", "instruments" },    { "vocals", "vocals" },     { "lead vocals", "vocals" },
        { "backing vocals", "vocals" }, { "unknown", "unknown" }, { "loop", "instruments" },
    };
    for (const auto& [key, group] : cases)
        EXPECT_EQ (quenta::instrumentGroup (key), group) << key;
}
