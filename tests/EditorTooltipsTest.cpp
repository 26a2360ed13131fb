// The window's hover help: every control that explains itself carries its
// fixed text, a knob's caption shares its knob's, and everything else,
// readouts and labels, carries none.
#include "editor/KnobTable.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using quenta::test::EditorHarness;

namespace
{
// Returns a component's hover text when it implements juce::TooltipClient, and an empty string for
// any other component, so plain components count as carrying no help. The const_cast is needed
// because getTooltip is not a const member.
juce::String tooltipOf (const juce::Component& component)
{
    if (auto* client = dynamic_cast<const juce::TooltipClient*> (&component))
        return const_cast<juce::TooltipClient*> (client)->getTooltip();
    return {};
}

// Every component of the window with its hover text, the window's own
// children first.
std::vector<std::pair<const juce::Component*, juce::String>> everyTooltip (const juce::Component& root)
{
    std::vector<std::pair<const juce::Component*, juce::String>> all;
    // Walks depth first through a std::function so the lambda can call itself. Each child is
    // recorded, then its whole subtree, before its next sibling, in getChildren order, and the
    // root itself is never recorded. The second test compares these lists element by element, so
    // this order must also stay the same across views.
    std::function<void (const juce::Component&)> visit = [&] (const juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            all.emplace_back (child, tooltipOf (*child));
            visit (*child);
        }
    };
    visit (root);
    return all;
}

// Builds the expected hover texts keyed by component address: the 39 listed controls, then each
// knob and its caption with the same text. Because the key is an address, a control entered twice
// collapses into one entry, and the size check in the first test catches that.
std::map<const juce::Component*, juce::String> expectedTooltips (QuentaAudioProcessorEditor& e)
{
    const std::pair<const juce::Component*, const char*> controls[] {
        { &e.toggles.pitchToggle,
          "Pitch correct - gently tunes vocal notes toward the detected key. The Pitch knob sets how hard." },
        { &e.toggles.pitchModeToggle,
          "Auto Tune - tighter pitch correction; sounds more processed than Pitch Correct." },
        { &e.toggles.cleanVocalToggle,
          "Clean vocal - removes background noise, mud, and harsh peaks. Vocals only." },
        { &e.toggles.autoEqToggle,
          "EQ - TAVELO sculpts problem frequencies and adds shine based on what it heard." },
        { &e.toggles.autoCompToggle,
          "Comp - adds compression to control dynamics and add punch or glue." },
        { &e.toggles.autoSatToggle,
          "Sat - harmonic saturation; adds warmth and body without pushing the level." },
        { &e.toggles.autoPanToggle,
          "Pan - places supporting instruments left and right by type; keeps lead, kick, bass and snare centered, and leaves already-wide tracks alone." },
        { &e.toggles.autoSendsToggle,
          "Sends - adds reverb and delay based on the instrument type and rulebook. Bass and kick stay dry on purpose." },
        { &e.toggles.riderToggle,
          "Rider - smooths a vocal's loud and quiet bits so it sits steady. Vocals only, and off by default." },
        { &e.toggles.advParallelToggle,
          "Vox body - on a lead vocal, blends a squashed parallel layer underneath so it hits with body and stays consistent. On by default for vocals; uncheck to remove it." },
        { &e.toggles.advGlueToggle,
          "Group bus - use when TAVELO sits on a group or stem bus, not the final master. Keeps the glue and EQ but skips the final loudness limiter so the bus is not over-squashed." },
        { &e.toggles.autoRideOnToggle,
          "Ride - TAVELO's own gentle volume automation so sections breathe. Off on the TAVELO engineer by choice (the song never lifts on its own); other engineers ride gently." },
        { &e.toggles.polarityFlipToggle,
          "Flip - inverts the polarity of channel 1. TAVELO auto-enables this when it detects L/R anti-correlation." },
        { &e.toggles.autoCorrectToggle,
          "Auto-fix - while TAVELO learns the song it eases back its own over-compression or harshness, then locks in with the rest of the mix." },
        { &e.toggles.gentleGateToggle,
          "Gate - gently fades this track to clean silence when nothing is playing." },
        { &e.settingsRows.modeBox,
          "Channel Strip: mix this track / Master Bus: glue and master the stereo output." },
        { &e.topBar.engineerBox,
          "Engineer: whose mixing style TAVELO uses on this track." },
        { &e.settingsRows.instrumentBox,
          "Tell TAVELO what instrument is on this track - it changes every decision it makes." },
        { &e.settingsRows.keyBox,
          "Set the musical key for pitch correction. 'Auto' = TAVELO detects it by ear." },
        { &e.settingsRows.tempoBox,
          "Which tempo to use - Logic's clock, TAVELO's own detection, or let it decide." },
        { &e.settingsRows.genreBox,
          "Genre shapes TAVELO's decisions - brighter EQ for Highlife, heavier sub for Afrobeats, lush reverb for Gospel. Leave on Generic if unsure." },
        { &e.settingsRows.engageToggle,
          "Turn TAVELO on. When off, audio passes through clean with no processing applied." },
        { &e.settingsRows.relistenButton,
          "Wipe what TAVELO heard and start listening again - useful when you change instruments or re-record a track." },
        { &e.topBar.easyButton,
          "Easy view: five essential knobs and Engage - the quick path." },
        { &e.topBar.proButton,
          "Pro view: all controls, the full DECIDED panel, every toggle." },
        { &e.topBar.mixerButton,
          "Open the session mixer - see all your TAVELO tracks in one desk view." },
        { &e.topBar.lockButton,
          "Mix padlock. Closes when TAVELO has finished the whole mix. Tap to freeze or unfreeze - while locked, nothing re-decides. Touch any control and it opens." },
        { &e.topBar.lockStatusLabel,
          "How much of the song TAVELO has heard. 'Heard the whole song' = the mix is locked in." },
        { &e.readout.decisionLog,
          "TAVELO's full decision log - what it heard, what role it assigned, every move it made. Hover each line for details." },
        { &e.readout.copyButton,
          "Copy the full DECIDED readout as text - paste it into notes or share it." },
        { &e.topBar.speakButton,
          "Speak your instructions to TAVELO - describe what you want to hear and it adjusts." },
        { &e.reference.matchButton,
          "Capture a reference song - TAVELO analyses its sound and shapes its decisions to match." },
        { &e.reference.keepButton,
          "Save this captured sound as your engineer style for this track." },
        { &e.reference.dismissButton,
          "Dismiss this capture and keep your current rulebook." },
        { &e.plugins.pluginsToggle,
          "Use your own plugins on specific jobs - override TAVELO's built-in processing with your own tools." },
        { &e.trackViewer.viewingBox,
          "Switch to see another track's decisions. Pick 'This track' to return." },
        { &e.trackViewer.viewingLabel,
          "Which track's decisions you're looking at. 'This track' = the one TAVELO is on." },
        { &e.trackViewer.roleLabel,
          "The job this instrument does in the song. TAVELO picks it; change it if it got it wrong." },
        { &e.trackViewer.roleBox,
          "What role does this instrument play in the song? TAVELO infers it from the map - change it here if it got it wrong." },
    };
    // Indexed like the knob table: entry k belongs to knobs[k] and knobCaptions[k], so reordering
    // the knobs means reordering these texts.
    const char* const knobTexts[] {
        "Width: how wide the stereo image sits. Right = wider; lows stay centered.",
        "Bright: adds or softens the top end (air and sparkle). The harshness safety may ease big boosts on hot material.",
        "Depth: front-to-back space. Right = more reverb / further back. Kept off bass and kick on purpose (low end in reverb = mud).",
        "Punch: drum and transient impact. Right = harder-hitting.",
        "Warmth: analog-style saturation plus a gentle low-mid body lift as you push it up.",
        "Vocal: pushes the lead vocal forward or back. Only affects tracks TAVELO hears as a vocal.",
        "Pan: left and right placement. Grab it and you own the pan.",
        "Verb: reverb amount for this track, 0 = dry. Shows the rulebook's setting; grab it to set your own.",
        "Delay: delay/echo amount for this track, 0 = none. Shows the rulebook's setting; grab it to set your own.",
        "Pitch: auto-tune amount on vocals. Turn on Pitch Correct first, or this knob does nothing.",
        "Volume: how loud this track sits. Shows the level the rulebook set; grab it to set your own.",
    };

    std::map<const juce::Component*, juce::String> expected;
    for (const auto& [control, text] : controls)
        expected[control] = text;
    // Knob k and its caption both get knobTexts[k], so hovering either shows the same help.
    for (size_t k = 0; k < quenta::numKnobs; ++k)
    {
        expected[&e.knobGroups.knobs[k]] = knobTexts[k];
        expected[&e.knobGroups.knobCaptions[k]] = knobTexts[k];
    }
    return expected;
}
} // namespace

// Checks every listed text exactly and that texts are plain ASCII. Knob value boxes and other
// inner parts must repeat their owner's text, and labels, readouts and other quiet parts must
// carry nothing.
TEST (EditorTooltips, EveryControlCarriesItsOwnText)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto expected = expectedTooltips (e);
    // 39 control entries plus a knob and a caption per knob; a smaller map means two entries share
    // an address.
    ASSERT_EQ (expected.size(), 39u + 2 * quenta::numKnobs) << "each control once";

    for (const auto& [control, text] : expected)
    {
        // On failure the message names the component and the text it should have carried.
        EXPECT_EQ (tooltipOf (*control), text) << control->getName() << " " << text;
        // Iterating a juce::String yields code points, so any curly quote, long dash or other
        // non-ASCII character in a text fails here.
        for (auto character : text)
            EXPECT_LT ((int) character, 128) << text;
    }

    // The value under a knob is hovered as often as the knob.
    for (auto& knob : e.knobGroups.knobs)
    {
        // Asserted first so getChildComponent (0) below is valid; a knob with no value box, or
        // with an extra child, stops the test.
        ASSERT_EQ (knob.getNumChildComponents(), 1);
        EXPECT_EQ (tooltipOf (*knob.getChildComponent (0)), knob.getTooltip());
    }

    // What else carries a text is a part of a control above (a list's label,
    // a knob's value box) and carries that control's.
    for (const auto& [component, text] : everyTooltip (e))
    {
        // Only texts not checked above are traced here: empty ones and the listed controls
        // themselves are skipped.
        if (text.isEmpty() || expected.count (component) != 0)
            continue;
        // Climbs parent by parent to the nearest ancestor that is a listed control, for example
        // from a combo box's inner label up to the combo box.
        const juce::Component* owner = component->getParentComponent();
        while (owner != nullptr && expected.count (owner) == 0)
            owner = owner->getParentComponent();
        // Reaching the top with no listed ancestor means some component shows help that belongs to
        // no control.
        ASSERT_NE (owner, nullptr) << "an unexpected tooltip: " << text;
        EXPECT_EQ (text, expected.at (owner));
    }

    // The controls that explain themselves or only read out.
    for (const juce::Component* quiet : std::initializer_list<const juce::Component*> {
             &e.topBar.titleLabel, &e.settingsRows.keyLabel, &e.settingsRows.tempoLabel, &e.settingsRows.genreLabel,
             &e.settingsRows.modeLabel, &e.topBar.engineerLabel, &e.settingsRows.trackLabel, &e.toggles.proLabel,
             &e.toggles.useLabel, &e.updateButton, &e.voiceStatusLabel, &e.reference.refStatusLabel,
             &e.plugins.pluginSearch, &e.plugins.jobBoxes[0], &e.plugins.jobLabels[3], &e.plugins.jobOpenButtons[6],
             &e.spectrum, &e.meters, e.mixerView.get() })
    {
        // Each quiet component must show nothing itself, and the nested walk below extends that
        // rule to every part inside it, so a child with its own tooltip also fails.
        EXPECT_EQ (tooltipOf (*quiet), "") << quiet->getName();
        for (const auto& [component, text] : everyTooltip (*quiet))
            EXPECT_EQ (text, "") << quiet->getName();
    }
}

// Snapshots every component with its text, then switches views, ticks the timer and presses the
// speak button; the whole list, order included, must come back unchanged.
TEST (EditorTooltips, TheTextsFollowNeitherTheViewNorTheState)
{
    EditorHarness h;
    auto& e = *h.editor;
    // The pairs hold component addresses, so the comparisons also fail if a view switch adds,
    // removes or reorders components, not only if a text changes.
    const auto before = everyTooltip (e);

    e.onEasyPressed();
    // Five direct timer ticks give the window's timer work a chance to rewrite any text before the
    // comparison.
    for (int tick = 0; tick < 5; ++tick)
        e.timerCallback();
    EXPECT_EQ (everyTooltip (e), before) << "in the Easy view";

    e.onProPressed();
    e.onSpeakButtonPressed();   // no speech model: the button's text changes, its help does not
    // One more tick after the speak press, so any text the timer derives from the new state is in
    // place.
    e.timerCallback();
    EXPECT_EQ (everyTooltip (e), before) << "back in the Pro view";
}
