/*
 * Builds the processor's 49 host parameters and the choice lists that some of them share. Small
 * helpers wrap the framework's bool, float and choice types. `createParameterLayout` adds the
 * parameters one by one, and the order of its calls is the order of the parameter list. Each
 * parameter is created with its range, its step and its default value.
 */
#include "processor/ParameterLayout.h"

#include "chain/ParameterIds.h"
#include "rules/TrackTables.h"

namespace quenta
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The second field is the parameter's version hint; every parameter here, the macros included,
// uses 1.
juce::ParameterID pid (const char* id)
{
    return { id, 1 };
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue));
}

// Values snap to `step` within min..max: Volume (-24..24, step 0.1) can hold 3.7 but not 3.75.
void addFloat (Layout& layout, const char* id, const char* name, float min, float max, float step, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (min, max, step), defaultValue));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
}
} // namespace

// The list order is what `KeyChoice` relies on: index 0 is auto, then one major and one minor per
// note, and index 25 is off. D is note 2, so `majorOf (2)` = 5 is "D major" and `minorOf (2)` = 6
// is "D minor".
juce::StringArray keyChoices()
{
    static const char* const notes[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Index 0, so it must be added before any note.
    juce::StringArray choices { "Auto (detect)" };
    for (auto* note : notes)
    {
        choices.add (juce::String (note) + " major");
        choices.add (juce::String (note) + " minor");
    }
    // Added last, after 1 + 12 × 2 = 25 entries, so it lands at index 25.
    choices.add ("Off (no key)");
    return choices;
}

juce::StringArray genreChoices()
{
    // A choice parameter stores the index, so inserting or reordering names changes which genre a
    // saved index picks.
    return { "Generic", "Highlife", "Soul", "Afrobeats", "R&B", "Gospel", "Jazz", "Pop" };
}

std::unique_ptr<juce::AudioParameterFloat> makeMacroParameter (const juce::String& id, const juce::String& name)
{
    // Range 0..200 in whole steps; the default of 100 sits at the middle.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (0.0f, 200.0f, 1.0f), 100.0f);
}

// Moving or inserting an entry shifts the list position of every parameter after it, while ids
// stay the same.
Layout createParameterLayout()
{
    Layout layout;
    // Default 0 is "Channel Strip".
    addChoice (layout, ParamId::mode, "Mode", { "Channel Strip", "Master Bus" }, 0);
    // Defaults to the first name in `trackTypeNames`.
    addChoice (layout, ParamId::instrument, "Track Type", trackTypeNames(), 0);
    addBool (layout, ParamId::engage, "Quenta Engaged", true);
    addBool (layout, ParamId::mixLock, "Mix Locked", false);
    addBool (layout, ParamId::mute, "Mute", false);
    addBool (layout, ParamId::autoEq, "Auto EQ", true);
    addBool (layout, ParamId::autoComp, "Auto Compression", true);
    addBool (layout, ParamId::autoSat, "Auto Saturation", true);
    addBool (layout, ParamId::autoPan, "Auto Pan/Place", true);
    addBool (layout, ParamId::autoSends, "Auto Sends", true);
    addBool (layout, ParamId::advDepth, "Depth (per-instrument spaces)", true);
    addBool (layout, ParamId::advParallel, "Vocal parallel compression", true);
    addBool (layout, ParamId::advSpace, "Making space (complementary EQ)", true);
    addBool (layout, ParamId::advGlue, "Group glue (bus comp, no master loudness)", false);
    addBool (layout, ParamId::advAuto, "Automation (rides with the song's energy)", false);
    addBool (layout, ParamId::advFx, "Creative FX (energy-driven throws)", false);
    addBool (layout, ParamId::panSweep, "Pan sweep (this track glides L<->R)", false);
    addBool (layout, ParamId::spatial, "Spatial depth (front-to-back placement)", true);
    addBool (layout, ParamId::rider, "Vocal Rider", false);
    addBool (layout, ParamId::transient, "Kick Transient", false);
    addBool (layout, ParamId::pitch, "Pitch Correct (vocals)", false);
    addBool (layout, ParamId::pitchMode, "Auto Tune", false);
    addFloat (layout, ParamId::pitchAmount, "Pitch Amount", 0.0f, 100.0f, 1.0f, 50.0f);
    // Defaults to `KeyChoice::autoDetect`, index 0 ("Auto (detect)").
    addChoice (layout, ParamId::key, "Key (for tuning)", keyChoices(), KeyChoice::autoDetect);
    // Default 0 is "Auto".
    addChoice (layout, ParamId::tempoSrc, "Tempo source", { "Auto", "Host (Logic)", "Detected" }, 0);
    addBool (layout, ParamId::whisper, "Vocal Listen (Whisper)", false);
    addBool (layout, ParamId::cleanVocal, "Clean Vocal", false);
    layout.add (makeMacroParameter (ParamId::macWidth, "Width"));
    layout.add (makeMacroParameter (ParamId::macBright, "Brightness"));
    layout.add (makeMacroParameter (ParamId::macDepth, "Depth"));
    layout.add (makeMacroParameter (ParamId::macPunch, "Punch"));
    layout.add (makeMacroParameter (ParamId::macWarmth, "Warmth"));
    // Built with `addFloat`, not as a macro: its range is -6..6 in 0.5 steps, centred on 0.
    addFloat (layout, ParamId::macVocal, "Vocal Forward", -6.0f, 6.0f, 0.5f, 0.0f);
    addFloat (layout, ParamId::trimPan, "Pan Trim", -100.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, ParamId::trimVerb, "Reverb", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, ParamId::trimDelay, "Delay", 0.0f, 100.0f, 1.0f, 0.0f);
    addBool (layout, ParamId::broadcast, "Control: drive whole session", false);
    addBool (layout, ParamId::followGlobal, "Follow session control", true);
    addFloat (layout, ParamId::outTrim, "Volume", -24.0f, 24.0f, 0.1f, 0.0f);
    addBool (layout, ParamId::autoCorrect, "Auto-fix (keep it tasteful)", true);
    addBool (layout, ParamId::gentleGate, "Gentle gate (fade near-silence to clean silence)", true);
    addBool (layout, ParamId::autoRideOn, "Volume Ride (section-aware automation)", true);
    // Steps of 0.01 across -6..6, finer than Vocal Forward's steps of 0.5.
    addFloat (layout, ParamId::autoRide, "Ride Level", -6.0f, 6.0f, 0.01f, 0.0f);
    addChoice (layout, ParamId::genre, "Genre", genreChoices(), 0);
    addBool (layout, ParamId::polarityFlip, "Flip polarity (invert phase)", false);
    addBool (layout, ParamId::cleanFades, "Clean fades (slow fade on quiet sections)", false);
    // Runs from 0 to 1 in 0.01 steps and defaults to 0.
    addFloat (layout, ParamId::fxFutz, "Lo-fi / Phone", 0.0f, 1.0f, 0.01f, 0.0f);
    addBool (layout, ParamId::fxFutzMega, "Megaphone flavour", false);
    // Default 0 is "Whole take".
    addChoice (layout, ParamId::fxFutzSection, "Phone where", { "Whole take", "Loud parts (chorus)", "Quiet parts (verse)" }, 0);
    return layout;
}
} // namespace quenta
