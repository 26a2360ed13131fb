/*
 * Defines one constant C string of hover help per control name. The panels hand these to
 * setTooltip: SettingsRows for mode, track type, key, tempo, genre, Engage and Re-listen, and
 * TogglesPanel through its bindings table for its fifteen toggles. Because the strings are
 * constexpr pointers to literals, every panel shares the same text, and changing a text here
 * changes it everywhere it is used.
 */
#pragma once

// The hover help of the window's controls, each named after its control and set
// once by the panel that makes it. Fixed English texts: they follow neither the
// view nor the track on show. The knobs' texts live with the knobs (knobSpecs).
// A control without an entry here explains itself or is only a readout.
namespace quenta::tooltips
{
// Each toggle text opens with its button's caption from TogglesPanel.h, such as "Pitch correct",
// "Auto Tune" or "Auto-fix". Renaming a caption there means editing the text here as well.
inline constexpr const char* pitchToggle =
    "Pitch correct - gently tunes vocal notes toward the detected key. The Pitch knob sets how hard.";
inline constexpr const char* pitchModeToggle =
    "Auto Tune - tighter pitch correction; sounds more processed than Pitch Correct.";
inline constexpr const char* cleanVocalToggle =
    "Clean vocal - removes background noise, mud, and harsh peaks. Vocals only.";
inline constexpr const char* autoEqToggle =
    "EQ - TAVELO sculpts problem frequencies and adds shine based on what it heard.";
inline constexpr const char* autoCompToggle =
    "Comp - adds compression to control dynamics and add punch or glue.";
inline constexpr const char* autoSatToggle =
    "Sat - harmonic saturation; adds warmth and body without pushing the level.";
inline constexpr const char* autoPanToggle =
    "Pan - places supporting instruments left and right by type; keeps lead, kick, bass and snare centered, and leaves already-wide tracks alone.";
inline constexpr const char* autoSendsToggle =
    "Sends - adds reverb and delay based on the instrument type and rulebook. Bass and kick stay dry on purpose.";
inline constexpr const char* riderToggle =
    "Rider - smooths a vocal's loud and quiet bits so it sits steady. Vocals only, and off by default.";
inline constexpr const char* advParallelToggle =
    "Vox body - on a lead vocal, blends a squashed parallel layer underneath so it hits with body and stays consistent. On by default for vocals; uncheck to remove it.";
// TogglesPanel shows this toggle only in the Pro view with the mode on the master bus, so this
// text can only be seen then.
inline constexpr const char* advGlueToggle =
    "Group bus - use when TAVELO sits on a group or stem bus, not the final master. Keeps the glue and EQ but skips the final loudness limiter so the bus is not over-squashed.";
inline constexpr const char* autoRideOnToggle =
    "Ride - TAVELO's own gentle volume automation so sections breathe. Off on the TAVELO engineer by choice (the song never lifts on its own); other engineers ride gently.";
inline constexpr const char* polarityFlipToggle =
    "Flip - inverts the polarity of channel 1. TAVELO auto-enables this when it detects L/R anti-correlation.";
inline constexpr const char* autoCorrectToggle =
    "Auto-fix - while TAVELO learns the song it eases back its own over-compression or harshness, then locks in with the rest of the mix.";
inline constexpr const char* gentleGateToggle =
    "Gate - gently fades this track to clean silence when nothing is playing.";
// This text quotes the two item names that SettingsRows adds to the mode box, "Channel Strip" and
// "Master Bus", so the two must be kept in step.
inline constexpr const char* modeBox =
    "Channel Strip: mix this track / Master Bus: glue and master the stereo output.";
inline constexpr const char* engineerBox =
    "Engineer: whose mixing style TAVELO uses on this track.";
// Set on the track-type box, whose picks SettingsRows writes to the instrument parameter by hand.
inline constexpr const char* instrumentBox =
    "Tell TAVELO what instrument is on this track - it changes every decision it makes.";
// 'Auto' is quoted as a choice name. SettingsRows fills the key box from the key parameter's own
// choice list, so the quote must match an entry there.
inline constexpr const char* keyBox =
    "Set the musical key for pitch correction. 'Auto' = TAVELO detects it by ear.";
// The sources named here are meant to match the tempo parameter's choices, which fill this box.
inline constexpr const char* tempoBox =
    "Which tempo to use - Logic's clock, TAVELO's own detection, or let it decide.";
// 'Generic' and the genre names are quoted as choices. The genre box lists the genre parameter's
// choices, so keep the names in step with them.
inline constexpr const char* genreBox =
    "Genre shapes TAVELO's decisions - brighter EQ for Highlife, heavier sub for Afrobeats, lush reverb for Gospel. Leave on Generic if unsure.";
// Engage is the one SettingsRows control still visible in the Easy view, so this is that panel's
// only tooltip the Easy view shows.
inline constexpr const char* engageToggle =
    "Turn TAVELO on. When off, audio passes through clean with no processing applied.";
// The button calls the processor's resetMixState, which also unlocks a locked mix.
inline constexpr const char* relistenButton =
    "Wipe what TAVELO heard and start listening again - useful when you change instruments or re-record a track.";
// In the Easy view, SettingsRows keeps only Engage and TogglesPanel hides every toggle.
inline constexpr const char* easyButton =
    "Easy view: five essential knobs and Engage - the quick path.";
inline constexpr const char* proButton =
    "Pro view: all controls, the full DECIDED panel, every toggle.";
inline constexpr const char* mixerButton =
    "Open the session mixer - see all your TAVELO tracks in one desk view.";
inline constexpr const char* lockButton =
    "Mix padlock. Closes when TAVELO has finished the whole mix. Tap to freeze or unfreeze - while locked, nothing re-decides. Touch any control and it opens.";
inline constexpr const char* lockStatusLabel =
    "How much of the song TAVELO has heard. 'Heard the whole song' = the mix is locked in.";
inline constexpr const char* decisionLog =
    "TAVELO's full decision log - what it heard, what role it assigned, every move it made. Hover each line for details.";
inline constexpr const char* copyButton =
    "Copy the full DECIDED readout as text - paste it into notes or share it.";
inline constexpr const char* speakButton =
    "Speak your instructions to TAVELO - describe what you want to hear and it adjusts.";
inline constexpr const char* matchButton =
    "Capture a reference song - TAVELO analyses its sound and shapes its decisions to match.";
inline constexpr const char* keepButton =
    "Save this captured sound as your engineer style for this track.";
inline constexpr const char* dismissButton =
    "Dismiss this capture and keep your current rulebook.";
inline constexpr const char* pluginsToggle =
    "Use your own plugins on specific jobs - override TAVELO's built-in processing with your own tools.";
inline constexpr const char* viewingBox =
    "Switch to see another track's decisions. Pick 'This track' to return.";
inline constexpr const char* viewingLabel =
    "Which track's decisions you're looking at. 'This track' = the one TAVELO is on.";
inline constexpr const char* roleLabel =
    "The job this instrument does in the song. TAVELO picks it; change it if it got it wrong.";
inline constexpr const char* roleBox =
    "What role does this instrument play in the song? TAVELO infers it from the map - change it here if it got it wrong.";
} // namespace quenta::tooltips
