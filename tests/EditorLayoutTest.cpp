#include "chain/ParameterIds.h"
#include "editor/KnobTable.h"
#include "editor/WindowHeights.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using quenta::test::EditorHarness;
using Editor = QuentaAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

namespace
{
struct Placement
{
    const char* name;
    std::function<Rect (const Editor&)> bounds;
    Rect expected;
};

template <typename Control>
std::function<Rect (const Editor&)> of (Control Editor::*member)
{
    return [member] (const Editor& e) { return (e.*member).getBounds(); };
}

std::function<Rect (const Editor&)> knob (quenta::KnobIndex k)
{
    return [k] (const Editor& e) { return e.knobs[(size_t) k].getBounds(); };
}

std::function<Rect (const Editor&)> caption (quenta::KnobIndex k)
{
    return [k] (const Editor& e) { return e.knobCaptions[(size_t) k].getBounds(); };
}

std::function<Rect (const Editor&)> area (Rect Editor::*member)
{
    return [member] (const Editor& e) { return e.*member; };
}

std::function<Rect (const Editor&)> groupArea (size_t g)
{
    return [g] (const Editor& e) { return e.groupAreas[g]; };
}

void expectPlacements (const Editor& editor, const std::vector<Placement>& table)
{
    for (const auto& row : table)
        EXPECT_EQ (row.bounds (editor), row.expected) << row.name;
}

// The top bar and the views row are laid out the same way in both views.
std::vector<Placement> topBar()
{
    return {
        { "titleLabel", of (&Editor::titleLabel), { 16, 16, 120, 34 } },
        { "easyButton", of (&Editor::easyButton), { 796, 16, 74, 34 } },
        { "proButton", of (&Editor::proButton), { 870, 16, 74, 34 } },
        { "mixerButton", of (&Editor::mixerButton), { 724, 16, 64, 34 } },
        { "lockStatusLabel", of (&Editor::lockStatusLabel), { 610, 19, 108, 28 } },
        { "lockButton", of (&Editor::lockButton), { 540, 20, 66, 26 } },
        { "engineerLabel", of (&Editor::engineerLabel), { 144, 16, 64, 34 } },
        { "engineerBox", of (&Editor::engineerBox), { 208, 16, 190, 34 } },
        // The speak button gets what is left: 124 of its 126.
        { "speakButton", of (&Editor::speakButton), { 410, 21, 124, 24 } },
        { "voiceStatusLabel", of (&Editor::voiceStatusLabel), { 18, 54, 924, 16 } },
        { "topBarArea", area (&Editor::topBarArea), { 0, 0, 960, 54 } },
    };
}
} // namespace

TEST (EditorLayout, ProViewAt960x848PlacesEveryControl)
{
    EditorHarness h;
    h.editor->setSize (960, 848);
    using K = quenta::KnobIndex;

    std::vector<Placement> table = topBar();
    const std::vector<Placement> pro {
        { "meters", of (&Editor::meters), { 732, 74, 212, 132 } },
        { "spectrum", of (&Editor::spectrum), { 16, 74, 704, 132 } },
        { "contentArea", area (&Editor::contentArea), { 10, 218, 940, 616 } },
        // Row 1 at y = 222.
        { "modeLabel", of (&Editor::modeLabel), { 22, 222, 46, 26 } },
        { "modeBox", of (&Editor::modeBox), { 68, 222, 150, 26 } },
        { "trackLabel", of (&Editor::trackLabel), { 230, 222, 40, 26 } },
        { "instrumentBox", of (&Editor::instrumentBox), { 270, 222, 150, 26 } },
        { "engageToggle", of (&Editor::engageToggle), { 432, 222, 96, 26 } },
        { "relistenButton", of (&Editor::relistenButton), { 854, 222, 84, 26 } },
        // Row 2 at y = 256.
        { "keyLabel", of (&Editor::keyLabel), { 22, 256, 34, 26 } },
        { "keyBox", of (&Editor::keyBox), { 56, 256, 160, 26 } },
        { "tempoLabel", of (&Editor::tempoLabel), { 228, 256, 52, 26 } },
        { "tempoBox", of (&Editor::tempoBox), { 280, 256, 140, 26 } },
        { "genreLabel", of (&Editor::genreLabel), { 436, 256, 46, 26 } },
        { "genreBox", of (&Editor::genreBox), { 482, 256, 180, 26 } },
        // Knob groups from 292 to 386: 95-pixel cells for three knobs, 71 for four.
        { "LEVEL panel", groupArea (0), { 26, 292, 297, 94 } },
        { "TONE panel", groupArea (1), { 331, 292, 297, 94 } },
        { "SPACE panel", groupArea (2), { 636, 292, 297, 94 } },
        { "Volume knob", knob (K::volumeKnob), { 36, 313, 87, 59 } },
        { "Volume caption", caption (K::volumeKnob), { 32, 373, 95, 13 } },
        { "Pan knob", knob (K::panKnob), { 131, 313, 87, 59 } },
        { "Pan caption", caption (K::panKnob), { 127, 373, 95, 13 } },
        { "Width knob", knob (K::widthKnob), { 226, 313, 87, 59 } },
        { "Width caption", caption (K::widthKnob), { 222, 373, 95, 13 } },
        { "Bright knob", knob (K::brightKnob), { 341, 313, 87, 59 } },
        { "Bright caption", caption (K::brightKnob), { 337, 373, 95, 13 } },
        { "Warmth knob", knob (K::warmthKnob), { 436, 313, 87, 59 } },
        { "Warmth caption", caption (K::warmthKnob), { 432, 373, 95, 13 } },
        { "Punch knob", knob (K::punchKnob), { 531, 313, 87, 59 } },
        { "Punch caption", caption (K::punchKnob), { 527, 373, 95, 13 } },
        { "Depth knob", knob (K::depthKnob), { 646, 313, 63, 59 } },
        { "Depth caption", caption (K::depthKnob), { 642, 373, 71, 13 } },
        { "Verb knob", knob (K::verbKnob), { 717, 313, 63, 59 } },
        { "Verb caption", caption (K::verbKnob), { 713, 373, 71, 13 } },
        { "Delay knob", knob (K::delayKnob), { 788, 313, 63, 59 } },
        { "Delay caption", caption (K::delayKnob), { 784, 373, 71, 13 } },
        { "Pitch knob", knob (K::pitchKnob), { 859, 313, 63, 59 } },
        { "Pitch caption", caption (K::pitchKnob), { 855, 373, 71, 13 } },
        // The "use:" row at 400.
        { "useLabel", of (&Editor::useLabel), { 22, 400, 44, 24 } },
        { "autoEqToggle", of (&Editor::autoEqToggle), { 68, 400, 141, 24 } },
        { "autoCompToggle", of (&Editor::autoCompToggle), { 213, 400, 141, 24 } },
        { "autoSatToggle", of (&Editor::autoSatToggle), { 358, 400, 141, 24 } },
        { "autoPanToggle", of (&Editor::autoPanToggle), { 503, 400, 141, 24 } },
        { "autoSendsToggle", of (&Editor::autoSendsToggle), { 648, 400, 141, 24 } },
        { "riderToggle", of (&Editor::riderToggle), { 793, 400, 141, 24 } },
        // The "pro:" grid from 451 to 520.
        { "proLabel", of (&Editor::proLabel), { 22, 436, 60, 15 } },
        { "pitchToggle", of (&Editor::pitchToggle), { 24, 451, 225, 23 } },
        { "pitchModeToggle", of (&Editor::pitchModeToggle), { 253, 451, 225, 23 } },
        { "cleanVocalToggle", of (&Editor::cleanVocalToggle), { 482, 451, 225, 23 } },
        { "autoCorrectToggle", of (&Editor::autoCorrectToggle), { 711, 451, 225, 23 } },
        { "advParallelToggle", of (&Editor::advParallelToggle), { 24, 474, 225, 23 } },
        { "gentleGateToggle", of (&Editor::gentleGateToggle), { 253, 474, 225, 23 } },
        { "autoRideOnToggle", of (&Editor::autoRideOnToggle), { 482, 474, 225, 23 } },
        { "polarityFlipToggle", of (&Editor::polarityFlipToggle), { 711, 474, 225, 23 } },
        { "advGlueToggle", of (&Editor::advGlueToggle), { 24, 497, 225, 23 } },
        { "togglesArea", area (&Editor::togglesArea), { 14, 396, 932, 126 } },
        { "pluginsToggle", of (&Editor::pluginsToggle), { 22, 532, 916, 22 } },
        // The reference row at 562, Viewing at 594, Role at 622.
        { "matchButton", of (&Editor::matchButton), { 22, 563, 130, 26 } },
        { "dismissButton", of (&Editor::dismissButton), { 873, 563, 64, 26 } },
        { "keepButton", of (&Editor::keepButton), { 799, 563, 72, 26 } },
        { "refStatusLabel", of (&Editor::refStatusLabel), { 160, 562, 632, 28 } },
        { "viewingLabel", of (&Editor::viewingLabel), { 22, 594, 56, 24 } },
        { "viewingBox", of (&Editor::viewingBox), { 78, 595, 860, 22 } },
        { "roleLabel", of (&Editor::roleLabel), { 22, 622, 56, 22 } },
        { "roleBox", of (&Editor::roleBox), { 78, 623, 860, 20 } },
        // The readout from 648 to 830.
        { "readoutArea", area (&Editor::readoutArea), { 22, 648, 916, 182 } },
        { "logViewport", of (&Editor::logViewport), { 34, 658, 892, 162 } },
        { "copyButton", of (&Editor::copyButton), { 874, 654, 50, 16 } },
        { "updateButton", of (&Editor::updateButton), { 688, 830, 260, 16 } },
    };
    table.insert (table.end(), pro.begin(), pro.end());
    expectPlacements (*h.editor, table);
}

TEST (EditorLayout, OpenPluginPanelStacksSevenJobRowsAboveTheReferenceRow)
{
    EditorHarness h;
    h.editor->pluginsExpanded = true;
    h.editor->setSize (960, 968);
    const auto& e = *h.editor;

    EXPECT_EQ (e.pluginSearch.getBounds(), Rect (658, 559, 280, 20));
    for (size_t k = 0; k < 7; ++k)
    {
        const int y = 582 + 22 * (int) k;
        EXPECT_EQ (e.jobLabels[k].getBounds(), Rect (22, y, 86, 22)) << k;
        EXPECT_EQ (e.jobOpenButtons[k].getBounds(), Rect (874, y + 1, 62, 20)) << k;
        EXPECT_EQ (e.jobBoxes[k].getBounds(), Rect (108, y + 1, 760, 20)) << k;
    }
    EXPECT_EQ (e.matchButton.getBounds(), Rect (22, 745, 130, 26));
    EXPECT_EQ (e.readoutArea, Rect (22, 830, 916, 120));
}

TEST (EditorLayout, EasyViewAt960x560PlacesFiveKnobsAndEngage)
{
    EditorHarness h;
    h.editor->onEasyPressed();
    h.editor->setSize (960, 560);
    using K = quenta::KnobIndex;

    std::vector<Placement> table = topBar();
    const std::vector<Placement> easy {
        { "meters", of (&Editor::meters), { 732, 74, 212, 200 } },
        { "spectrum", of (&Editor::spectrum), { 16, 74, 704, 200 } },
        { "contentArea", area (&Editor::contentArea), { 10, 286, 940, 260 } },
        { "Volume knob", knob (K::volumeKnob), { 70, 308, 86, 86 } },
        { "Volume caption", caption (K::volumeKnob), { 22, 412, 183, 18 } },
        { "Pan knob", knob (K::panKnob), { 253, 308, 86, 86 } },
        { "Pan caption", caption (K::panKnob), { 205, 412, 183, 18 } },
        { "Bright knob", knob (K::brightKnob), { 436, 308, 86, 86 } },
        { "Bright caption", caption (K::brightKnob), { 388, 412, 183, 18 } },
        { "Warmth knob", knob (K::warmthKnob), { 619, 308, 86, 86 } },
        { "Warmth caption", caption (K::warmthKnob), { 571, 412, 183, 18 } },
        { "space knob", knob (quenta::easySpaceKnob), { 802, 308, 86, 86 } },
        { "space caption", caption (quenta::easySpaceKnob), { 754, 412, 183, 18 } },
        // Engage is centred in the window: its left edge is (960 - 180) / 2.
        { "engageToggle", of (&Editor::engageToggle), { 390, 442, 180, 42 } },
        { "viewingLabel", of (&Editor::viewingLabel), { 302, 488, 56, 24 } },
        { "viewingBox", of (&Editor::viewingBox), { 358, 489, 300, 22 } },
        { "logViewport", of (&Editor::logViewport), {} },
        { "updateButton", of (&Editor::updateButton), { 688, 542, 260, 16 } },
    };
    table.insert (table.end(), easy.begin(), easy.end());
    expectPlacements (*h.editor, table);
}

TEST (EditorLayout, NarrowWindowsShrinkTheSpeakButtonFirstAndNeverGoNegative)
{
    EditorHarness h;
    auto& e = *h.editor;

    e.setSize (860, 848);
    EXPECT_EQ (e.engineerBox.getWidth(), 190);
    EXPECT_EQ (e.speakButton.getWidth(), 24);

    e.setSize (760, 848);
    EXPECT_EQ (e.speakButton.getWidth(), 0);
    EXPECT_EQ (e.engineerBox.getWidth(), 126);

    for (const auto size : { Rect (0, 0, 0, 0), Rect (0, 0, 40, 30), Rect (0, 0, 300, 100) })
    {
        for (const bool pro : { true, false })
        {
            e.proView = pro;
            e.setSize (size.getWidth(), size.getHeight());
            for (auto* child : e.getChildren())
                EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
            for (const auto& rect : { e.contentArea, e.readoutArea, e.togglesArea, e.groupAreas[2] })
                EXPECT_TRUE (rect.getWidth() >= 0 && rect.getHeight() >= 0) << size.toString();
        }
    }
}

TEST (EditorLayout, RoomViewCoversTheWholeWindowInBothViews)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.mixerView = std::make_unique<juce::Component>();
    e.addChildComponent (*e.mixerView);
    e.mixerShown = true;
    e.copyButton.setVisible (true);

    for (const bool pro : { true, false })
    {
        e.proView = pro;
        e.setSize (pro ? 960 : 961, 700);
        EXPECT_EQ (e.mixerView->getBounds(), e.getLocalBounds());
        for (int i = e.getIndexOfChildComponent (e.mixerView.get()) + 1; i < e.getNumChildComponents(); ++i)
            EXPECT_TRUE (e.getChildComponent (i)->isAlwaysOnTop()) << "only always-on-top parts stay above the room view";
        EXPECT_EQ (e.titleLabel.getBounds(), Rect (16, 16, 120, 34)) << "the top bar is still laid out beneath";
    }
}

TEST (EditorLayout, OnlyAUserResizeInTheProViewIsRemembered)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.animatedHeight = 848.0f;

    struct Case { int ticks; bool pro; int height; int remembered; };
    const Case cases[] {
        { 0, true, 700, 0 },   // the host's first sizing
        { 15, true, 700, 0 },
        { 16, true, 868, 0 },  // 20 pixels from the animated height: a step of the animation
        { 16, true, 869, 869 },
        { 16, true, 700, 700 },
        { 16, false, 700, 0 },
    };
    for (const auto& c : cases)
    {
        h.processor.savedEditorHeight.store (0);
        e.tickCount = c.ticks;
        e.proView = c.pro;
        e.setSize (960, 848);
        h.processor.savedEditorHeight.store (0);
        e.setSize (960, c.height);
        EXPECT_EQ (h.processor.savedEditorHeight.load(), c.remembered) << c.ticks << " ticks, height " << c.height;
    }
}

TEST (WindowSize, TargetAndLimitsFollowTheDisplay)
{
    namespace ws = quenta::windowSize;
    const std::optional<int> none;

    struct Target { bool pro, plugins; std::optional<int> display; int expected; };
    const Target targets[] {
        { true, false, 1080, 848 },
        { true, true, 1200, 968 },
        { true, true, 1080, 930 },
        { false, false, 1080, 560 },
        { false, true, 1080, 560 },
        { true, false, 700, 550 },   // min (848, max (550, 460))
        { true, false, 500, 460 },   // never below 460
        { false, false, 500, 460 },
        { true, false, none, 750 },  // no display: 750 stands in for the usable height
        { false, false, none, 560 },
    };
    for (const auto& t : targets)
        EXPECT_EQ (ws::viewTargetHeight (t.pro, t.plugins, t.display), t.expected)
            << t.pro << t.plugins << " display " << t.display.value_or (-1);

    struct Opening { int saved; std::optional<int> display; int expected; };
    const Opening openings[] {
        { 0, 1080, 848 }, { 200, 1080, 848 }, { -5, 1080, 848 },
        { 201, 1080, 201 }, { 300, 1080, 300 },  // the resize limits then lift 300 to 460
        { 5000, 900, 750 }, { 5000, none, 750 }, { 5000, 500, 460 },
    };
    for (const auto& o : openings)
        EXPECT_EQ (ws::openingHeight (848, o.saved, o.display), o.expected) << o.saved << " display " << o.display.value_or (-1);

    EXPECT_EQ (ws::maxResizeHeight (none), 750);
    EXPECT_EQ (ws::maxResizeHeight (600), 560);
    EXPECT_EQ (ws::maxResizeHeight (1080), 930);

    EXPECT_EQ (ws::widthFor (0), 960);
    EXPECT_EQ (ws::widthFor (-3), 960);
    EXPECT_EQ (ws::widthFor (700), 860);
    EXPECT_EQ (ws::widthFor (1200), 1200);
}

TEST (EditorLayout, FirstSizeUsesTheViewTargetOrTheRememberedHeightWithinTheLimits)
{
    namespace ws = quenta::windowSize;
    const auto display = ws::primaryDisplayUserHeight();

    struct Case { int saved; int expectedHeight; };
    const Case cases[] {
        { 0, ws::viewTargetHeight (true, false, display) },
        { 150, ws::viewTargetHeight (true, false, display) },
        { 300, 460 },
        { 5000, ws::tallestHeight (display) },
    };
    for (const auto& c : cases)
    {
        EditorHarness h (false);
        h.processor.savedEditorHeight.store (c.saved);
        h.open();
        EXPECT_EQ (h.editor->getWidth(), 960) << c.saved;
        EXPECT_EQ (h.editor->getHeight(), c.expectedHeight) << c.saved;
        EXPECT_TRUE (h.editor->proView);
        EXPECT_TRUE (h.editor->isResizable());
        auto* limits = h.editor->getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 860);
        EXPECT_EQ (limits->getMaximumWidth(), 1600);
        EXPECT_EQ (limits->getMinimumHeight(), 460);
        EXPECT_EQ (limits->getMaximumHeight(), ws::maxResizeHeight (display));
    }
}

TEST (EditorViewMode, EachViewShowsItsControls)
{
    EditorHarness h;
    auto& e = *h.editor;
    using K = quenta::KnobIndex;

    struct Row { const char* name; const juce::Component* component; bool inPro, inEasy; };
    std::vector<Row> rows {
        { "modeBox", &e.modeBox, true, false },         { "modeLabel", &e.modeLabel, true, false },
        { "instrumentBox", &e.instrumentBox, true, false }, { "trackLabel", &e.trackLabel, true, false },
        { "keyBox", &e.keyBox, true, false },           { "tempoBox", &e.tempoBox, true, false },
        { "genreBox", &e.genreBox, true, false },       { "genreLabel", &e.genreLabel, true, false },
        { "relistenButton", &e.relistenButton, true, false },
        { "roleBox", &e.roleBox, true, false },         { "roleLabel", &e.roleLabel, true, false },
        { "useLabel", &e.useLabel, true, false },       { "riderToggle", &e.riderToggle, true, false },
        { "proLabel", &e.proLabel, true, false },       { "polarityFlipToggle", &e.polarityFlipToggle, true, false },
        { "gentleGateToggle", &e.gentleGateToggle, true, false },
        { "advGlueToggle (channel strip)", &e.advGlueToggle, false, false },
        { "decisionLog", &e.decisionLog, true, false }, { "copyButton", &e.copyButton, true, false },
        { "matchButton", &e.matchButton, true, false }, { "refStatusLabel", &e.refStatusLabel, true, false },
        { "pluginsToggle", &e.pluginsToggle, true, false },
        { "keepButton", &e.keepButton, false, false },  { "dismissButton", &e.dismissButton, false, false },
        { "pluginSearch", &e.pluginSearch, false, false }, { "job row 6", &e.jobBoxes[6], false, false },
        { "viewingBox", &e.viewingBox, true, true },    { "viewingLabel", &e.viewingLabel, true, true },
        { "engageToggle", &e.engageToggle, true, true },  { "logViewport", &e.logViewport, true, true },
        { "speakButton", &e.speakButton, true, true },  { "lockButton", &e.lockButton, true, true },
        { "updateButton", &e.updateButton, false, false },
    };
    for (size_t k = 0; k < e.knobs.size(); ++k)
    {
        const bool easy = k == K::volumeKnob || k == K::panKnob || k == K::brightKnob || k == K::warmthKnob
                          || k == quenta::easySpaceKnob;
        const bool pro = k != K::vocalKnob;
        rows.push_back ({ quenta::knobSpecs[k].caption, &e.knobs[k], pro, easy });
        rows.push_back ({ quenta::knobSpecs[k].caption, &e.knobCaptions[k], pro, easy });
    }

    auto expectView = [&] (bool pro)
    {
        EXPECT_EQ (e.proView, pro);
        EXPECT_EQ (e.proButton.getToggleState(), pro);
        EXPECT_EQ (e.easyButton.getToggleState(), ! pro);
        for (const auto& row : rows)
            EXPECT_EQ (row.component->isVisible(), pro ? row.inPro : row.inEasy) << row.name << (pro ? " in Pro" : " in Easy");
    };

    expectView (true);
    e.onEasyPressed();
    expectView (false);
    e.onProPressed();
    expectView (true);
}

TEST (EditorViewMode, SwitchesOnlyWhenTheViewChanges)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto display = quenta::windowSize::primaryDisplayUserHeight();

    // A Pro-only control left showing proves the view was not re-applied.
    e.modeBox.setVisible (false);
    e.onProPressed();
    EXPECT_FALSE (e.modeBox.isVisible());

    e.onEasyPressed();
    EXPECT_EQ (e.targetHeight, quenta::windowSize::viewTargetHeight (false, false, display));
    e.modeBox.setVisible (true);
    e.onEasyPressed();
    EXPECT_TRUE (e.modeBox.isVisible());
    EXPECT_FALSE (e.proView);
}

TEST (EditorViewMode, MasterBusAndPluginPanelAddTheirControls)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto display = quenta::windowSize::primaryDisplayUserHeight();

    h.setParameter (ParamId::mode, 1.0f);
    e.keepButton.setVisible (true);
    e.pluginsExpanded = true;
    e.applyViewMode();
    EXPECT_TRUE (e.advGlueToggle.isVisible());
    EXPECT_TRUE (e.keepButton.isVisible()) << "the Pro view leaves the reference row's buttons as they are";
    EXPECT_TRUE (e.pluginSearch.isVisible());
    for (size_t k = 0; k < 7; ++k)
        EXPECT_TRUE (e.jobLabels[k].isVisible() && e.jobBoxes[k].isVisible() && e.jobOpenButtons[k].isVisible()) << k;
    EXPECT_EQ (e.targetHeight, quenta::windowSize::viewTargetHeight (true, true, display));
    // The window starts from the height it is passing through; the timer animates it on.
    EXPECT_EQ (e.getHeight(), juce::roundToInt (e.animatedHeight));

    e.onEasyPressed();
    EXPECT_FALSE (e.advGlueToggle.isVisible());
    EXPECT_FALSE (e.keepButton.isVisible());
    EXPECT_FALSE (e.jobBoxes[0].isVisible());
}
