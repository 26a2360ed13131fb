#include "processor/ParameterLayout.h"

#include "rules/TrackTables.h"

namespace quenta
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::ParameterID pid (const char* id)
{
    return { id, 1 };
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue));
}

void addFloat (Layout& layout, const char* id, const char* name, float min, float max, float step, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (min, max, step), defaultValue));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
}
} // namespace

juce::StringArray keyChoices()
{
    static const char* const notes[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    juce::StringArray choices { "Auto (detect)" };
    for (auto* note : notes)
    {
        choices.add (juce::String (note) + " major");
        choices.add (juce::String (note) + " minor");
    }
    choices.add ("Off (no key)");
    return choices;
}

juce::StringArray genreChoices()
{
    return { "Generic", "Highlife", "Soul", "Afrobeats", "R&B", "Gospel", "Jazz", "Pop" };
}

std::unique_ptr<juce::AudioParameterFloat> makeMacroParameter (const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (0.0f, 200.0f, 1.0f), 100.0f);
}

Layout createParameterLayout()
{
    Layout layout;
    addChoice (layout, "mode", "Mode", { "Channel Strip", "Master Bus" }, 0);
    addChoice (layout, "instrument", "Track Type", trackTypeNames(), 0);
    addBool (layout, "engage", "Quenta Engaged", true);
    addBool (layout, "mixLock", "Mix Locked", false);
    addBool (layout, "mute", "Mute", false);
    addBool (layout, "autoEq", "Auto EQ", true);
    addBool (layout, "autoComp", "Auto Compression", true);
    addBool (layout, "autoSat", "Auto Saturation", true);
    addBool (layout, "autoPan", "Auto Pan/Place", true);
    addBool (layout, "autoSends", "Auto Sends", true);
    addBool (layout, "advDepth", "Depth (per-instrument spaces)", true);
    addBool (layout, "advParallel", "Vocal parallel compression", true);
    addBool (layout, "advSpace", "Making space (complementary EQ)", true);
    addBool (layout, "advGlue", "Group glue (bus comp, no master loudness)", false);
    addBool (layout, "advAuto", "Automation (rides with the song's energy)", false);
    addBool (layout, "advFx", "Creative FX (energy-driven throws)", false);
    addBool (layout, "panSweep", "Pan sweep (this track glides L<->R)", false);
    addBool (layout, "spatial", "Spatial depth (front-to-back placement)", true);
    addBool (layout, "rider", "Vocal Rider", false);
    addBool (layout, "transient", "Kick Transient", false);
    addBool (layout, "pitch", "Pitch Correct (vocals)", false);
    addBool (layout, "pitchMode", "Auto Tune", false);
    addFloat (layout, "pitchAmount", "Pitch Amount", 0.0f, 100.0f, 1.0f, 50.0f);
    addChoice (layout, "key", "Key (for tuning)", keyChoices(), KeyChoice::autoDetect);
    addChoice (layout, "tempoSrc", "Tempo source", { "Auto", "Host (Logic)", "Detected" }, 0);
    addBool (layout, "whisper", "Vocal Listen (Whisper)", false);
    addBool (layout, "cleanVocal", "Clean Vocal", false);
    layout.add (makeMacroParameter ("macWidth", "Width"));
    layout.add (makeMacroParameter ("macBright", "Brightness"));
    layout.add (makeMacroParameter ("macDepth", "Depth"));
    layout.add (makeMacroParameter ("macPunch", "Punch"));
    layout.add (makeMacroParameter ("macWarmth", "Warmth"));
    addFloat (layout, "macVocal", "Vocal Forward", -6.0f, 6.0f, 0.5f, 0.0f);
    addFloat (layout, "trimPan", "Pan Trim", -100.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, "trimVerb", "Reverb", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat (layout, "trimDelay", "Delay", 0.0f, 100.0f, 1.0f, 0.0f);
    addBool (layout, "broadcast", "Control: drive whole session", false);
    addBool (layout, "followGlobal", "Follow session control", true);
    addFloat (layout, "outTrim", "Volume", -24.0f, 24.0f, 0.1f, 0.0f);
    addBool (layout, "autoCorrect", "Auto-fix (keep it tasteful)", true);
    addBool (layout, "gentleGate", "Gentle gate (fade near-silence to clean silence)", true);
    addBool (layout, "autoRideOn", "Volume Ride (section-aware automation)", true);
    addFloat (layout, "autoRide", "Ride Level", -6.0f, 6.0f, 0.01f, 0.0f);
    addChoice (layout, "genre", "Genre", genreChoices(), 0);
    addBool (layout, "polarityFlip", "Flip polarity (invert phase)", false);
    addBool (layout, "cleanFades", "Clean fades (slow fade on quiet sections)", false);
    addFloat (layout, "fxFutz", "Lo-fi / Phone", 0.0f, 1.0f, 0.01f, 0.0f);
    addBool (layout, "fxFutzMega", "Megaphone flavour", false);
    addChoice (layout, "fxFutzSection", "Phone where", { "Whole take", "Loud parts (chorus)", "Quiet parts (verse)" }, 0);
    return layout;
}
} // namespace quenta
