/*
 * Drives the plugin window through an editor harness to check how its controls stay bound to
 * parameters. Tests set parameters and read back both the raw values and what each combo box,
 * toggle and knob shows. They also count host notifications, press knobs with synthetic mouse
 * events and call button handlers directly. Parameters and override flags live on the processor,
 * so each check reads them there after acting on the editor.
 */
#include "chain/ParameterIds.h"
#include "editor/KnobTable.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <functional>

using quenta::test::EditorHarness;
using quenta::test::HostNotifications;
using Editor = QuentaAudioProcessorEditor;

namespace
{
// Reads every parameter's normalised value in the processor's own order, so two snapshots compare
// element by element.
std::vector<float> rawValues (QuentaAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Presses and releases the mouse on a knob without moving it.
void pressWithoutMoving (juce::Slider& knob)
{
    // Press and release share one event at the knob's centre, so no drag distance reaches the
    // slider.
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &knob, &knob, now, centre, now, 1, false);
    knob.mouseDown (press);
    knob.mouseUp (press.withNewPosition (centre));
}
} // namespace

TEST (EditorBindings, OpeningTheWindowWritesNoParameter)
{
    EditorHarness h (false);
    // Values away from the defaults, so a selection that wrote back would show.
    h.setParameter (ParamId::mode, 1.0f);
    h.setParameter (ParamId::instrument, 7.0f);
    h.setParameter (ParamId::key, 5.0f);
    h.setParameter (ParamId::tempoSrc, 2.0f);
    h.setParameter (ParamId::genre, 3.0f);
    h.setParameter (ParamId::outTrim, -6.5f);
    h.setParameter (ParamId::engage, 0.0f);
    h.setParameter (ParamId::autoEq, 0.0f);
    const auto before = rawValues (h.processor);
    // Counting starts here, so the setParameter calls above are excluded.
    HostNotifications host (h.processor);

    h.open();

    EXPECT_EQ (host.valueChanges, 0);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (rawValues (h.processor), before);
    // Combo box ids are the choice index plus one: mode 1 selects id 2, and key 5 selects id 6.
    EXPECT_EQ (h.editor->settingsRows.modeBox.getSelectedId(), 2);
    EXPECT_EQ (h.editor->settingsRows.keyBox.getSelectedId(), 6);
}

TEST (EditorBindings, EveryAttachedControlFollowsItsOwnParameter)
{
    EditorHarness h;
    auto& e = *h.editor;

    // Every panel made every attachment it owns: 4 combo boxes and Engage,
    // 15 toggles, 11 knobs.
    const auto& rows = e.settingsRows;
    for (const auto* made : { (const void*) rows.modeAttachment.get(), (const void*) rows.keyAttachment.get(),
                              (const void*) rows.tempoAttachment.get(), (const void*) rows.genreAttachment.get(),
                              (const void*) rows.engageAttachment.get() })
        EXPECT_NE (made, nullptr);
    for (const auto& slot : e.toggles.attachments)
        EXPECT_NE (slot, nullptr);
    for (const auto& slot : e.knobGroups.attachments)
        EXPECT_NE (slot, nullptr);

    struct Binding { const char* id; float value; std::function<float()> shown; };
    std::vector<Binding> bindings;
    auto toggle = [] (juce::Button& b) { return [&b] { return b.getToggleState() ? 1.0f : 0.0f; }; };
    // The combo box's shown value undoes the id offset, so it compares directly with the raw
    // index.
    auto choice = [] (juce::ComboBox& box) { return [&box] { return (float) box.getSelectedId() - 1.0f; }; };

    bindings.push_back ({ ParamId::mode, 1.0f, choice (e.settingsRows.modeBox) });
    bindings.push_back ({ ParamId::key, 9.0f, choice (e.settingsRows.keyBox) });
    bindings.push_back ({ ParamId::tempoSrc, 2.0f, choice (e.settingsRows.tempoBox) });
    bindings.push_back ({ ParamId::genre, 4.0f, choice (e.settingsRows.genreBox) });
    // Sixteen toggles including Engage. With four choices and 11 knobs, that makes the 31 bindings
    // counted below.
    const std::pair<const char*, juce::ToggleButton*> toggles[] {
        { ParamId::engage, &e.settingsRows.engageToggle },         { ParamId::pitch, &e.toggles.pitchToggle },           { ParamId::pitchMode, &e.toggles.pitchModeToggle },
        { ParamId::cleanVocal, &e.toggles.cleanVocalToggle }, { ParamId::autoEq, &e.toggles.autoEqToggle },         { ParamId::autoComp, &e.toggles.autoCompToggle },
        { ParamId::autoSat, &e.toggles.autoSatToggle },       { ParamId::autoPan, &e.toggles.autoPanToggle },       { ParamId::autoSends, &e.toggles.autoSendsToggle },
        { ParamId::rider, &e.toggles.riderToggle },           { ParamId::autoCorrect, &e.toggles.autoCorrectToggle }, { ParamId::advParallel, &e.toggles.advParallelToggle },
        { ParamId::advGlue, &e.toggles.advGlueToggle },       { ParamId::autoRideOn, &e.toggles.autoRideOnToggle }, { ParamId::polarityFlip, &e.toggles.polarityFlipToggle },
        { ParamId::gentleGate, &e.toggles.gentleGateToggle },
    };
    for (const auto& [id, button] : toggles)
        bindings.push_back ({ id, h.processor.isOn (id) ? 0.0f : 1.0f, toggle (*button) });
    for (size_t k = 0; k < e.knobGroups.knobs.size(); ++k)
    {
        auto& knob = e.knobGroups.knobs[k];
        auto* parameter = h.processor.parameters.getParameter (quenta::knobSpecs[k].parameterId);
        ASSERT_NE (parameter, nullptr) << quenta::knobSpecs[k].parameterId;
        // A value of its own for every knob, so no two can pass for each other.
        const float value = parameter->convertFrom0to1 (0.1f + 0.07f * (float) k);
        bindings.push_back ({ quenta::knobSpecs[k].parameterId, value, [&knob] { return (float) knob.getValue(); } });
    }
    ASSERT_EQ (bindings.size(), (size_t) 31) << "every attachment of the window is checked";

    for (const auto& b : bindings)
    {
        h.setParameter (b.id, b.value);
        // The control must show the parameter within 1e-3, and the parameter must lie within 0.51
        // of the value asked.
        EXPECT_NEAR (b.shown(), h.processor.rawParameter (b.id), 1.0e-3f) << b.id;
        EXPECT_NEAR (h.processor.rawParameter (b.id), b.value, 0.51f) << b.id << " did not move";
    }
}

TEST (EditorBindings, LockButtonTogglesTheLockWithoutAGesture)
{
    EditorHarness h;
    HostNotifications host (h.processor);

    // onClick is called directly, bypassing mouse handling, so the counts reflect only what the
    // handler writes.
    h.editor->topBar.lockButton.onClick();
    EXPECT_TRUE (h.processor.isOn (ParamId::mixLock));
    h.editor->topBar.lockButton.onClick();
    EXPECT_FALSE (h.processor.isOn (ParamId::mixLock));

    // Each click writes mixLock once, with no gesture around it.
    EXPECT_EQ (host.valueChanges, 2);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_FALSE (h.editor->topBar.lockButton.locked) << "only the timer moves the button's own state";
}

TEST (EditorBindings, RelistenResetsTheMixAndUnlocksIt)
{
    EditorHarness h;
    h.setParameter (ParamId::mixLock, 1.0f);
    // Clearing the request first and setting pan's override make both effects of Relisten
    // observable.
    h.processor.engine().resetAnalysisRequest.store (false);
    h.processor.engine().userOverrides[panOverride].store (true);

    h.editor->settingsRows.relistenButton.onClick();

    EXPECT_FALSE (h.processor.isOn (ParamId::mixLock));
    EXPECT_TRUE (h.processor.engine().resetAnalysisRequest.load());
    EXPECT_FALSE (h.processor.engine().userOverrides[panOverride].load());
}

TEST (EditorBindings, EachKnobTurnsTheParameterUnderItsCaptionAndAPressClaimsItsOverride)
{
    // claimed names the override a press should set, or none for the Pitch knob.
    struct Case { quenta::KnobIndex knob; const char* caption; const char* parameter; std::optional<UserOverride> claimed; };
    const Case cases[] {
        { quenta::widthKnob, "Width", "macWidth", widthOverride },       { quenta::brightKnob, "Bright", "macBright", brightOverride },
        { quenta::depthKnob, "Depth", "macDepth", depthOverride },       { quenta::punchKnob, "Punch", "macPunch", punchOverride },
        { quenta::warmthKnob, "Warmth", "macWarmth", warmthOverride },   { quenta::vocalKnob, "Vocal", "macVocal", vocalOverride },
        { quenta::panKnob, "Pan", "trimPan", panOverride },              { quenta::verbKnob, "Verb", "trimVerb", verbOverride },
        { quenta::delayKnob, "Delay", "trimDelay", delayOverride },      { quenta::pitchKnob, "Pitch", "pitchAmount", std::nullopt },
        { quenta::volumeKnob, "Volume", "outTrim", volOverride },
    };

    EditorHarness h;
    auto& e = *h.editor;
    // A concrete size lays the knobs out before they are pressed.
    e.setSize (960, 848);
    for (const auto& c : cases)
    {
        // All flags are cleared per case, so only this knob's press can set one.
        for (auto& flag : h.processor.engine().userOverrides)
            flag.store (false);
        auto& knob = e.knobGroups.knobs[(size_t) c.knob];
        EXPECT_EQ (e.knobGroups.knobCaptions[(size_t) c.knob].getText(), c.caption);
        const double before = knob.getValue();

        pressWithoutMoving (knob);

        EXPECT_EQ (knob.getValue(), before) << c.caption;
        // Exactly the claimed flag is set, and every other override stays false.
        for (int f = 0; f < numOverrides; ++f)
            EXPECT_EQ (h.processor.engine().userOverrides[(size_t) f].load(), c.claimed.has_value() && *c.claimed == f)
                << c.caption << " flag " << f;

        // Turned to a quarter of its travel, the knob moves its own parameter.
        auto* parameter = h.processor.parameters.getParameter (c.parameter);
        ASSERT_NE (parameter, nullptr) << c.parameter;
        const float quarter = parameter->convertFrom0to1 (0.25f);
        // Makes sure the quarter value is a real change before it is set.
        ASSERT_NE (h.processor.rawParameter (c.parameter), quarter) << c.caption;
        knob.setValue (quarter, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (h.processor.rawParameter (c.parameter), quarter) << c.caption << " turns " << c.parameter;
    }
}

// Only a press on the window's knob claims a macro; the knobs the engine
// watches are claimed by any move but its own (HostAutomationTest).
TEST (EditorBindings, HostAutomationOfAMacroClaimsNoOverride)
{
    EditorHarness h;
    // Host writes to width and bright must leave every flag false.
    h.setParameter (ParamId::macWidth, 140.0f);
    h.setParameter (ParamId::macBright, 60.0f);
    for (auto& flag : h.processor.engine().userOverrides)
        EXPECT_FALSE (flag.load());
}

TEST (EditorBindings, WindowAlwaysReopensInTheProViewAndReleasesEverything)
{
    EditorHarness h;
    // Switching to the easy view before closing checks that the view does not survive reopening.
    h.editor->onEasyPressed();
    h.close();
    EXPECT_EQ (h.processor.getActiveEditor(), nullptr);

    h.open();
    EXPECT_TRUE (h.editor->proView);
    EXPECT_TRUE (h.editor->topBar.proButton.getToggleState());
    // The editor uses its own look-and-feel member.
    EXPECT_EQ (&h.editor->getLookAndFeel(), &h.editor->lookAndFeel);

    // Parameter changes after the window has gone reach no control.
    h.close();
    // No expectation follows; these writes only have to complete with the editor gone.
    h.setParameter (ParamId::engage, 0.0f);
    h.setParameter (ParamId::macWidth, 150.0f);
}
