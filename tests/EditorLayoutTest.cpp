/*
 * Checks where the plugin window puts each control and which controls it shows, by sizing an
 * editor from a test harness and comparing rectangles in window coordinates with fixed
 * expectations. A Placement row pairs a name, a function that reads one rectangle from the editor,
 * and the rectangle expected. The AT macro and the knob, caption and groupArea helpers build those
 * functions, and expectPlacements runs a whole table against the editor after the test has sized
 * it. Further tests cover the window-size helpers, when a resize is remembered, visibility in the
 * Pro and Easy views, the panel list, and painting at tiny sizes.
 */
#include "chain/ParameterIds.h"
#include "editor/KnobTable.h"
#include "editor/WindowHeights.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>
#include <functional>
#include <optional>

using quenta::test::EditorHarness;
using Editor = QuentaAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

namespace
{
// One row of a layout table; bounds is called only inside expectPlacements, after the test has set
// the view and the size.
struct Placement
{
    const char* name;
    // Takes the editor as an argument so the same row works against any harness's editor.
    std::function<Rect (const Editor&)> bounds;
    Rect expected;
};

// A control's or an area's place in the window's coordinates, wherever it sits.
Rect inWindow (const Editor& e, const juce::Component& c)
{
    // getLocalArea maps the rectangle from the parent's coordinates into the editor's, so one call
    // works for a control at any depth; a control whose parent is the editor itself comes back
    // unchanged.
    return e.getLocalArea (c.getParentComponent(), c.getBounds());
}

// For rectangles a panel stores rather than components: only the panel's own position is added, so
// an area at (4, 6) in a panel placed at (10, 20) comes back as (14, 26).
Rect inWindow (const Editor&, const juce::Component& panel, Rect area)
{
    return area + panel.getPosition();
}

// A macro rather than a function because the argument is a member path such as topBar.titleLabel,
// which must be pasted into the lambda body after "e.".
#define AT(path) [] (const Editor& e) { return inWindow (e, e.path); }

std::function<Rect (const Editor&)> knob (quenta::KnobIndex k)
{
    // The index is captured by value and cast to size_t to index the knob array.
    return [k] (const Editor& e) { return inWindow (e, e.knobGroups.knobs[(size_t) k]); };
}

std::function<Rect (const Editor&)> caption (quenta::KnobIndex k)
{
    return [k] (const Editor& e) { return inWindow (e, e.knobGroups.knobCaptions[(size_t) k]); };
}

std::function<Rect (const Editor&)> groupArea (size_t g)
{
    // Group areas are plain rectangles inside knobGroups, so they go through the panel overload of
    // inWindow.
    return [g] (const Editor& e) { return inWindow (e, e.knobGroups, e.knobGroups.groupAreas[g]); };
}

void expectPlacements (const Editor& editor, const std::vector<Placement>& table)
{
    // EXPECT rather than ASSERT so every wrong row is reported, each tagged with its name.
    for (const auto& row : table)
        EXPECT_EQ (row.bounds (editor), row.expected) << row.name;
}

// The top bar and the views row are laid out the same way in both views.
std::vector<Placement> topBar()
{
    // Expected for a 960-pixel-wide window: the title starts 16 pixels in and the Pro button ends
    // at 944, which leaves the same 16-pixel margin on the right.
    return {
        { "titleLabel", AT (topBar.titleLabel), { 16, 16, 120, 34 } },
        { "easyButton", AT (topBar.easyButton), { 796, 16, 74, 34 } },
        { "proButton", AT (topBar.proButton), { 870, 16, 74, 34 } },
        { "mixerButton", AT (topBar.mixerButton), { 724, 16, 64, 34 } },
        { "lockStatusLabel", AT (topBar.lockStatusLabel), { 610, 19, 108, 28 } },
        { "lockButton", AT (topBar.lockButton), { 540, 20, 66, 26 } },
        { "engineerLabel", AT (topBar.engineerLabel), { 144, 16, 64, 34 } },
        { "engineerBox", AT (topBar.engineerBox), { 208, 16, 190, 34 } },
        // The speak button gets what is left: 124 of its 126.
        { "speakButton", AT (topBar.speakButton), { 410, 21, 124, 24 } },
        { "voiceStatusLabel", AT (voiceStatusLabel), { 18, 54, 924, 16 } },
        { "topBarArea", [] (const Editor& e) { return e.topBarArea; }, { 0, 0, 960, 54 } },
    };
}
} // namespace

// 848 is the Pro view's target height on a 1080-pixel display, as the WindowSize test checks.
TEST (EditorLayout, ProViewAt960x848PlacesEveryControl)
{
    EditorHarness h;
    h.editor->setSize (960, 848);
    using K = quenta::KnobIndex;

    // The shared top-bar rows come first; the Pro rows are appended below so that one pass checks
    // both.
    std::vector<Placement> table = topBar();
    // Worked numbers: the three group panels are 297 wide with 8-pixel gaps (26, 331, 636).
    // Three-knob groups step by 95, each knob 8 narrower at 87 and its caption the full 95
    // starting 4 to the left. The four-knob group steps by 71 with 63-pixel knobs. The "use:"
    // toggles step by 145 at width 141, and the "pro:" grid steps by 229 across and 23 down.
    const std::vector<Placement> pro {
        { "meters", AT (meters), { 732, 74, 212, 132 } },
        { "spectrum", AT (spectrum), { 16, 74, 704, 132 } },
        { "contentArea", [] (const Editor& e) { return e.contentArea; }, { 10, 218, 940, 616 } },
        // Row 1 at y = 222.
        { "modeLabel", AT (settingsRows.modeLabel), { 22, 222, 46, 26 } },
        { "modeBox", AT (settingsRows.modeBox), { 68, 222, 150, 26 } },
        { "trackLabel", AT (settingsRows.trackLabel), { 230, 222, 40, 26 } },
        { "instrumentBox", AT (settingsRows.instrumentBox), { 270, 222, 150, 26 } },
        { "engageToggle", AT (settingsRows.engageToggle), { 432, 222, 96, 26 } },
        { "relistenButton", AT (settingsRows.relistenButton), { 854, 222, 84, 26 } },
        // Row 2 at y = 256.
        { "keyLabel", AT (settingsRows.keyLabel), { 22, 256, 34, 26 } },
        { "keyBox", AT (settingsRows.keyBox), { 56, 256, 160, 26 } },
        { "tempoLabel", AT (settingsRows.tempoLabel), { 228, 256, 52, 26 } },
        { "tempoBox", AT (settingsRows.tempoBox), { 280, 256, 140, 26 } },
        { "genreLabel", AT (settingsRows.genreLabel), { 436, 256, 46, 26 } },
        { "genreBox", AT (settingsRows.genreBox), { 482, 256, 180, 26 } },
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
        { "useLabel", AT (toggles.useLabel), { 22, 400, 44, 24 } },
        { "autoEqToggle", AT (toggles.autoEqToggle), { 68, 400, 141, 24 } },
        { "autoCompToggle", AT (toggles.autoCompToggle), { 213, 400, 141, 24 } },
        { "autoSatToggle", AT (toggles.autoSatToggle), { 358, 400, 141, 24 } },
        { "autoPanToggle", AT (toggles.autoPanToggle), { 503, 400, 141, 24 } },
        { "autoSendsToggle", AT (toggles.autoSendsToggle), { 648, 400, 141, 24 } },
        { "riderToggle", AT (toggles.riderToggle), { 793, 400, 141, 24 } },
        // The "pro:" grid from 451 to 520.
        { "proLabel", AT (toggles.proLabel), { 22, 436, 60, 15 } },
        { "pitchToggle", AT (toggles.pitchToggle), { 24, 451, 225, 23 } },
        { "pitchModeToggle", AT (toggles.pitchModeToggle), { 253, 451, 225, 23 } },
        { "cleanVocalToggle", AT (toggles.cleanVocalToggle), { 482, 451, 225, 23 } },
        { "autoCorrectToggle", AT (toggles.autoCorrectToggle), { 711, 451, 225, 23 } },
        { "advParallelToggle", AT (toggles.advParallelToggle), { 24, 474, 225, 23 } },
        { "gentleGateToggle", AT (toggles.gentleGateToggle), { 253, 474, 225, 23 } },
        { "autoRideOnToggle", AT (toggles.autoRideOnToggle), { 482, 474, 225, 23 } },
        { "polarityFlipToggle", AT (toggles.polarityFlipToggle), { 711, 474, 225, 23 } },
        { "advGlueToggle", AT (toggles.advGlueToggle), { 24, 497, 225, 23 } },
        { "togglesArea", [] (const Editor& e) { return inWindow (e, e.toggles, e.toggles.cardArea()); }, { 14, 396, 932, 126 } },
        { "pluginsToggle", AT (plugins.pluginsToggle), { 22, 532, 916, 22 } },
        // The reference row at 562, Viewing at 594, Role at 622.
        { "matchButton", AT (reference.matchButton), { 22, 563, 130, 26 } },
        { "dismissButton", AT (reference.dismissButton), { 873, 563, 64, 26 } },
        { "keepButton", AT (reference.keepButton), { 799, 563, 72, 26 } },
        { "refStatusLabel", AT (reference.refStatusLabel), { 160, 562, 632, 28 } },
        { "viewingLabel", AT (trackViewer.viewingLabel), { 22, 594, 56, 24 } },
        { "viewingBox", AT (trackViewer.viewingBox), { 78, 595, 860, 22 } },
        { "roleLabel", AT (trackViewer.roleLabel), { 22, 622, 56, 22 } },
        { "roleBox", AT (trackViewer.roleBox), { 78, 623, 860, 20 } },
        // The readout from 648 to 830.
        { "readoutArea", [] (const Editor& e) { return inWindow (e, e.readout, e.readout.readoutArea()); }, { 22, 648, 916, 182 } },
        { "logViewport", AT (readout.logViewport), { 34, 658, 892, 162 } },
        { "copyButton", AT (readout.copyButton), { 874, 654, 50, 16 } },
        { "updateButton", AT (updateButton), { 482, 830, 260, 16 } },
        { "versionLineArea", [] (const Editor& e) { return e.versionLineArea; }, { 750, 833, 198, 12 } },
    };
    // Both tables go through a single expectPlacements call on the sized editor.
    table.insert (table.end(), pro.begin(), pro.end());
    expectPlacements (*h.editor, table);
}

// 968 is the Pro-with-plugins target on a tall display; WindowSize shows that a 1080-pixel display
// caps it at 930.
TEST (EditorLayout, OpenPluginPanelStacksSevenJobRowsAboveTheReferenceRow)
{
    EditorHarness h;
    // Set before setSize so the layout triggered by the resize sees the open panel.
    h.editor->plugins.pluginsExpanded = true;
    h.editor->setSize (960, 968);
    const auto& e = *h.editor;

    EXPECT_EQ (inWindow (e, e.plugins.pluginSearch), Rect (658, 559, 280, 20));
    // Seven job rows at a 22-pixel pitch: row 6 starts at 582 + 132 = 714 and ends at 736, just
    // above the reference row at 745.
    for (size_t k = 0; k < 7; ++k)
    {
        const int y = 582 + 22 * (int) k;
        EXPECT_EQ (inWindow (e, e.plugins.jobLabels[k]), Rect (22, y, 86, 22)) << k;
        // Buttons and boxes sit 1 pixel down and are 20 high inside each 22-pixel row.
        EXPECT_EQ (inWindow (e, e.plugins.jobOpenButtons[k]), Rect (874, y + 1, 62, 20)) << k;
        EXPECT_EQ (inWindow (e, e.plugins.jobBoxes[k]), Rect (108, y + 1, 760, 20)) << k;
    }
    // The reference row moves down 182 pixels, from 563 to 745, while the window grows only 120
    // (848 to 968), so the readout below loses 62 and goes from 182 to 120 high.
    EXPECT_EQ (inWindow (e, e.reference.matchButton), Rect (22, 745, 130, 26));
    EXPECT_EQ (inWindow (e, e.readout, e.readout.readoutArea()), Rect (22, 830, 916, 120));
}

// 560 is the Easy view's target height on a 1080-pixel display.
TEST (EditorLayout, EasyViewAt960x560PlacesFiveKnobsAndEngage)
{
    EditorHarness h;
    // The view is switched before setSize so the layout run by the resize is the Easy one.
    h.editor->onEasyPressed();
    h.editor->setSize (960, 560);
    using K = quenta::KnobIndex;

    std::vector<Placement> table = topBar();
    // Five 183-pixel cells start at x = 22; each 86-pixel knob is centred in its cell, 22 + (183 -
    // 86) / 2 = 70 in integer pixels. The Viewing label and box together are 356 wide and start at
    // (960 - 356) / 2 = 302. The hidden log viewport is expected to have an empty rectangle.
    const std::vector<Placement> easy {
        { "meters", AT (meters), { 732, 74, 212, 200 } },
        { "spectrum", AT (spectrum), { 16, 74, 704, 200 } },
        { "contentArea", [] (const Editor& e) { return e.contentArea; }, { 10, 286, 940, 260 } },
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
        { "engageToggle", AT (settingsRows.engageToggle), { 390, 442, 180, 42 } },
        { "viewingLabel", AT (trackViewer.viewingLabel), { 302, 488, 56, 24 } },
        { "viewingBox", AT (trackViewer.viewingBox), { 358, 489, 300, 22 } },
        { "logViewport", AT (readout.logViewport), {} },
        { "updateButton", AT (updateButton), { 482, 542, 260, 16 } },
        { "versionLineArea", [] (const Editor& e) { return e.versionLineArea; }, { 750, 545, 198, 12 } },
    };
    // The top-bar rows still apply in the Easy view, so the same shared table is extended here.
    table.insert (table.end(), easy.begin(), easy.end());
    expectPlacements (*h.editor, table);
}

TEST (EditorLayout, NarrowWindowsShrinkTheSpeakButtonFirstAndNeverGoNegative)
{
    EditorHarness h;
    auto& e = *h.editor;

    // At 860, 100 pixels narrower than the default, the speak button takes all the loss, from 124
    // to 24, and the engineer box keeps its 190.
    e.setSize (860, 848);
    EXPECT_EQ (e.topBar.engineerBox.getWidth(), 190);
    EXPECT_EQ (e.topBar.speakButton.getWidth(), 24);

    // Another 100 pixels narrower: the speak button stops at 0 rather than going negative, and the
    // engineer box now gives up width as well.
    e.setSize (760, 848);
    EXPECT_EQ (e.topBar.speakButton.getWidth(), 0);
    EXPECT_EQ (e.topBar.engineerBox.getWidth(), 126);

    // Every component at any depth: the panels and the controls inside them.
    std::function<void (const juce::Component&, const Rect&)> expectNoNegativeSizes =
        [&] (const juce::Component& parent, const Rect& size)
    {
        for (auto* child : parent.getChildren())
        {
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
            expectNoNegativeSizes (*child, size);
        }
    };

    // Sizes far below the window's resize limits, applied directly with setSize, in both views.
    for (const auto size : { Rect (0, 0, 0, 0), Rect (0, 0, 40, 30), Rect (0, 0, 300, 100) })
    {
        for (const bool pro : { true, false })
        {
            // proView is set by hand and applyViewMode re-applied, so the loop does not depend on
            // the view-button handlers.
            e.proView = pro;
            e.applyViewMode();
            e.setSize (size.getWidth(), size.getHeight());
            expectNoNegativeSizes (e, size);
            // These are stored rectangles rather than child components, so the recursive walk
            // cannot reach them and they are checked one by one.
            for (const auto& rect : { e.contentArea, e.readout.readoutArea(), e.toggles.cardArea(),
                                      e.knobGroups.groupAreas[2] })
                EXPECT_TRUE (rect.getWidth() >= 0 && rect.getHeight() >= 0) << size.toString();
        }
    }
}

// Sweeps every width and height limit of the window helpers in both views, with the update notice
// forced visible so its bounds matter.
TEST (EditorLayout, TheUpdateNoticeAndTheVersionLineShareTheFooterWithoutCoveringEachOther)
{
    namespace size = quenta::windowSize;
    EditorHarness h;
    auto& e = *h.editor;
    e.updateButton.setVisible (true);
    // With no display height the tallest resize height is 750, as the WindowSize test checks.
    const int tallest = size::maxResizeHeight (std::nullopt);
    for (const bool pro : { true, false })
    {
        if (pro)
            e.onProPressed();
        else
            e.onEasyPressed();
        for (const int width : { size::minWidth, size::defaultWidth, 1234, size::maxWidth })
            for (const int height : { size::minHeight, size::easyHeight, size::proHeight, size::proWithPluginsHeight, tallest })
            {
                e.setSize (width, height);
                const auto notice = inWindow (e, e.updateButton);
                // Labels every failure inside this iteration with the view and window size.
                SCOPED_TRACE ((pro ? "Pro " : "Easy ") + e.getLocalBounds().toString());
                EXPECT_FALSE (notice.intersects (e.versionLineArea)) << notice.toString() << " over " << e.versionLineArea.toString();
                EXPECT_TRUE (e.getLocalBounds().contains (notice)) << notice.toString();
                EXPECT_TRUE (e.getLocalBounds().contains (e.versionLineArea)) << e.versionLineArea.toString();
            }
    }
}

// The mixer view is shown over the layout, which must still be computed underneath it.
TEST (EditorLayout, RoomViewCoversTheWholeWindowInBothViews)
{
    EditorHarness h;
    auto& e = *h.editor;
    // ASSERT because mixerView is dereferenced below.
    ASSERT_NE (e.mixerView, nullptr);
    e.mixerView->setVisible (true);
    e.mixerShown = true;
    e.readout.copyButton.setVisible (true);

    for (const bool pro : { true, false })
    {
        e.proView = pro;
        e.applyViewMode();
        // The Easy pass uses 961 because setSize with unchanged bounds would not resize the
        // component again.
        e.setSize (pro ? 960 : 961, 700);
        EXPECT_EQ (e.mixerView->getBounds(), e.getLocalBounds());
        // Children after mixerView in the child order are painted above it, so each of them must
        // be always on top.
        for (int i = e.getIndexOfChildComponent (e.mixerView.get()) + 1; i < e.getNumChildComponents(); ++i)
            EXPECT_TRUE (e.getChildComponent (i)->isAlwaysOnTop()) << "only always-on-top parts stay above the room view";
        EXPECT_EQ (inWindow (e, e.topBar.titleLabel), Rect (16, 16, 120, 34)) << "the top bar is still laid out beneath";
    }
}

// A new height is saved to the processor only for a Pro-view resize that comes after at least 16
// timer ticks and lies more than 20 pixels from the animated height.
TEST (EditorLayout, OnlyAUserResizeInTheProViewIsRemembered)
{
    EditorHarness h;
    auto& e = *h.editor;
    // 848 is the animation's reference: 868 is 20 away and counts as an animation step, while 869
    // is 21 away and is remembered.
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
        // Cleared before and again after the first setSize, so only the second, tested resize can
        // leave a stored value.
        h.processor.savedEditorHeight.store (0);
        e.tickCount = c.ticks;
        e.proView = c.pro;
        // Puts the window at a known 848 first so the tested height is always a real change.
        e.setSize (960, 848);
        h.processor.savedEditorHeight.store (0);
        e.setSize (960, c.height);
        EXPECT_EQ (h.processor.savedEditorHeight.load(), c.remembered) << c.ticks << " ticks, height " << c.height;
    }
}

// The window-size helpers are pure functions of the view, the plugin panel and an optional display
// height, so they are checked without an editor.
TEST (WindowSize, TargetAndLimitsFollowTheDisplay)
{
    namespace ws = quenta::windowSize;
    const std::optional<int> none;

    struct Target { bool pro, plugins; std::optional<int> display; int expected; };
    // With a 1080 display the plugin target of 968 is capped at 930, matching maxResizeHeight
    // (1080) below.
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
    // A saved height of 200 or less, including negatives, falls back to the 848 target; larger
    // saved heights are kept but capped by the display, 750 without one.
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

    // Zero or negative widths give the default 960, 700 is raised to the 860 minimum, and 1200 is
    // kept.
    EXPECT_EQ (ws::widthFor (0), 960);
    EXPECT_EQ (ws::widthFor (-3), 960);
    EXPECT_EQ (ws::widthFor (700), 860);
    EXPECT_EQ (ws::widthFor (1200), 1200);
}

// The expectations are computed from the machine's actual primary display, so the test holds on
// any screen.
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
        // Built without opening the editor, so the saved height is in place before the first size
        // is chosen.
        EditorHarness h (false);
        h.processor.savedEditorHeight.store (c.saved);
        h.open();
        EXPECT_EQ (h.editor->getWidth(), 960) << c.saved;
        EXPECT_EQ (h.editor->getHeight(), c.expectedHeight) << c.saved;
        EXPECT_TRUE (h.editor->proView);
        EXPECT_TRUE (h.editor->isResizable());
        // The constrainer holds the resize limits given to the host; the maximum height follows
        // the same display.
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

    // A row false in both views is a control that only shows under some further condition, such as
    // the master bus, an open plugin panel or an available update.
    struct Row { const char* name; const juce::Component* component; bool inPro, inEasy; };
    std::vector<Row> rows {
        { "modeBox", &e.settingsRows.modeBox, true, false },         { "modeLabel", &e.settingsRows.modeLabel, true, false },
        { "instrumentBox", &e.settingsRows.instrumentBox, true, false }, { "trackLabel", &e.settingsRows.trackLabel, true, false },
        { "keyBox", &e.settingsRows.keyBox, true, false },           { "tempoBox", &e.settingsRows.tempoBox, true, false },
        { "genreBox", &e.settingsRows.genreBox, true, false },       { "genreLabel", &e.settingsRows.genreLabel, true, false },
        { "relistenButton", &e.settingsRows.relistenButton, true, false },
        { "roleBox", &e.trackViewer.roleBox, true, false },         { "roleLabel", &e.trackViewer.roleLabel, true, false },
        { "useLabel", &e.toggles.useLabel, true, false },       { "riderToggle", &e.toggles.riderToggle, true, false },
        { "proLabel", &e.toggles.proLabel, true, false },       { "polarityFlipToggle", &e.toggles.polarityFlipToggle, true, false },
        { "gentleGateToggle", &e.toggles.gentleGateToggle, true, false },
        { "advGlueToggle (channel strip)", &e.toggles.advGlueToggle, false, false },
        { "decisionLog", &e.readout.decisionLog, true, false }, { "copyButton", &e.readout.copyButton, true, false },
        { "matchButton", &e.reference.matchButton, true, false }, { "refStatusLabel", &e.reference.refStatusLabel, true, false },
        { "pluginsToggle", &e.plugins.pluginsToggle, true, false },
        { "keepButton", &e.reference.keepButton, false, false },  { "dismissButton", &e.reference.dismissButton, false, false },
        { "pluginSearch", &e.plugins.pluginSearch, false, false }, { "job row 6", &e.plugins.jobBoxes[6], false, false },
        { "viewingBox", &e.trackViewer.viewingBox, true, true },    { "viewingLabel", &e.trackViewer.viewingLabel, true, true },
        { "engageToggle", &e.settingsRows.engageToggle, true, true },  { "logViewport", &e.readout.logViewport, true, true },
        { "speakButton", &e.topBar.speakButton, true, true },  { "lockButton", &e.topBar.lockButton, true, true },
        { "updateButton", &e.updateButton, false, false },
    };
    // Every knob except vocalKnob shows in Pro; Easy shows only volume, pan, bright, warmth and
    // the Easy space knob.
    for (size_t k = 0; k < e.knobGroups.knobs.size(); ++k)
    {
        const bool easy = k == K::volumeKnob || k == K::panKnob || k == K::brightKnob || k == K::warmthKnob
                          || k == quenta::easySpaceKnob;
        const bool pro = k != K::vocalKnob;
        // The knob's caption text names the row in failure messages, for both the knob and its
        // caption.
        rows.push_back ({ quenta::knobSpecs[k].caption, &e.knobGroups.knobs[k], pro, easy });
        rows.push_back ({ quenta::knobSpecs[k].caption, &e.knobGroups.knobCaptions[k], pro, easy });
    }

    // Also checks that the Pro and Easy buttons' toggle states follow proView.
    auto expectView = [&] (bool pro)
    {
        EXPECT_EQ (e.proView, pro);
        EXPECT_EQ (e.topBar.proButton.getToggleState(), pro);
        EXPECT_EQ (e.topBar.easyButton.getToggleState(), ! pro);
        for (const auto& row : rows)
            EXPECT_EQ (row.component->isVisible(), pro ? row.inPro : row.inEasy) << row.name << (pro ? " in Pro" : " in Easy");
    };

    // The harness opens the editor in the Pro view.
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
    e.settingsRows.modeBox.setVisible (false);
    // Pressing Pro while already in Pro must leave the hand-hidden modeBox hidden.
    e.onProPressed();
    EXPECT_FALSE (e.settingsRows.modeBox.isVisible());

    e.onEasyPressed();
    // The first real switch sets the height the window animates towards.
    EXPECT_EQ (e.targetHeight, quenta::windowSize::viewTargetHeight (false, false, display));
    e.settingsRows.modeBox.setVisible (true);
    // A second Easy press must not re-apply the view, so the hand-shown modeBox stays visible.
    e.onEasyPressed();
    EXPECT_TRUE (e.settingsRows.modeBox.isVisible());
    EXPECT_FALSE (e.proView);
}

TEST (EditorViewMode, MasterBusAndPluginPanelAddTheirControls)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto display = quenta::windowSize::primaryDisplayUserHeight();

    // Mode 1 is the master bus, which brings in the group bus toggle.
    h.setParameter (ParamId::mode, 1.0f);
    e.reference.keepButton.setVisible (true);
    e.plugins.pluginsExpanded = true;
    // Re-applied by hand after the hand-set flags so that visibility reflects them.
    e.applyViewMode();
    EXPECT_TRUE (e.toggles.advGlueToggle.isVisible());
    EXPECT_TRUE (e.reference.keepButton.isVisible()) << "the Pro view leaves the reference row's buttons as they are";
    EXPECT_TRUE (e.plugins.pluginSearch.isVisible());
    for (size_t k = 0; k < 7; ++k)
        EXPECT_TRUE (e.plugins.jobLabels[k].isVisible() && e.plugins.jobBoxes[k].isVisible() && e.plugins.jobOpenButtons[k].isVisible()) << k;
    EXPECT_EQ (e.targetHeight, quenta::windowSize::viewTargetHeight (true, true, display));
    // The window starts from the height it is passing through; the timer animates it on.
    EXPECT_EQ (e.getHeight(), juce::roundToInt (e.animatedHeight));

    // The Easy view hides the master-bus toggle, the reference buttons and the job rows alike.
    e.onEasyPressed();
    EXPECT_FALSE (e.toggles.advGlueToggle.isVisible());
    EXPECT_FALSE (e.reference.keepButton.isVisible());
    EXPECT_FALSE (e.plugins.jobBoxes[0].isVisible());
}

TEST (EditorPanels, EveryPanelOfTheWindowIsDrivenByTheTimerAndTheViewSwitch)
{
    EditorHarness h;
    auto& e = *h.editor;

    int panelsFound = 0;
    // Only direct children of the editor are searched.
    for (auto* child : e.getChildren())
        if (auto* panel = dynamic_cast<quenta::Panel*> (child))
        {
            ++panelsFound;
            EXPECT_NE (std::find (e.panels.begin(), e.panels.end(), panel), e.panels.end())
                << "a panel missing from the window's list gets no timer tick and no view switch";
        }
    // The counts must match too, not only each found panel being listed.
    EXPECT_EQ (panelsFound, (int) e.panels.size());

    e.onEasyPressed();
    for (auto* panel : e.panels)
        EXPECT_FALSE (panel->proView());
    e.onProPressed();
    for (auto* panel : e.panels)
        EXPECT_TRUE (panel->proView());
}

TEST (EditorPanels, TinyPanelsPaintNothingOutsideThemselves)
{
    // A computed width or height below zero would make the framework draw the
    // shape mirrored, outside the panel: painted unclipped, nothing may land there.
    EditorHarness h;
    auto& e = *h.editor;
    for (const auto size : { Rect (0, 0, 0, 0), Rect (0, 0, 1, 1), Rect (0, 0, 3, 2), Rect (0, 0, 17, 9), Rect (0, 0, 30, 40) })
    {
        for (auto* panel : e.panels)
        {
            // Placed at the panel's own origin so paint draws at each tested size.
            panel->setBounds (size);
            // The last argument clears the image, so every pixel starts fully transparent.
            juce::Image image (juce::Image::ARGB, 120, 120, true);
            {
                juce::Graphics g (image);
                // The 50-pixel margin on each side gives mirrored drawing from a negative size
                // room to land inside the image, where it can be seen.
                g.setOrigin (50, 50);
                panel->paint (g);
            }
            // The only area where opaque pixels are allowed: the panel's own size at the shifted
            // origin.
            const auto inside = size.withPosition (50, 50);
            // ASSERT stops at the first painted pixel outside, naming the panel's type, the size
            // and the point.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_TRUE (inside.contains (x, y) || image.getPixelAt (x, y).getAlpha() == 0)
                        << typeid (*panel).name() << " " << size.toString() << " at " << x << "," << y;
        }
    }

    // The readout fitted into a viewport too narrow for its margins.
    for (const int width : { 1, 20, 26, 27 })
    {
        // Widths from 1 to 27 straddle the readout's margins; the log must still get a
        // non-negative width and at least the viewport's 30-pixel height.
        e.readout.logViewport.setBounds (0, 0, width, 30);
        e.readout.fitDecisionLog();
        EXPECT_GE (e.readout.decisionLog.getWidth(), 0) << width;
        EXPECT_GE (e.readout.decisionLog.getHeight(), 30) << width;
    }
}
