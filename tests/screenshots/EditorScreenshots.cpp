// Opens the plug-in window on a real display, saves pictures of its states
// as PNG files under the build folder and checks a few pixels of each.

#include "editor/PluginCache.h"
#include "editor/QuentaAudioProcessorEditor.h"
#include "processor/QuentaAudioProcessor.h"
#include "screenshots/ScreenshotFiles.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

struct OpenWindow
{
    OpenWindow()
    {
        // The pictures show the state each test sets up: a rule-engine tick
        // that fell into the settling time (on a busy machine) would change it.
        processor.stopTimer();
        editor.reset (static_cast<QuentaAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    ~OpenWindow()
    {
        editor->removeFromDesktop();
    }

    // Settles the window at a view's own height, lets the window's timer
    // refresh it until it shows what the test set up (`shows`, when there is
    // more to it than the view), then takes the picture at the glows'
    // starting phase so pictures repeat from run to run.
    juce::Image shoot (bool pro, const char* fileName, const std::function<bool()>& shows = {},
                       const quenta::test::Describe& describe = {})
    {
        if (pro)
            editor->onProPressed();
        else
            editor->onEasyPressed();
        editor->animatedHeight = (float) editor->targetHeight;
        editor->setSize (960, editor->targetHeight);
        EXPECT_TRUE (quenta::test::runPostedMessages());
        if (shows)
        {
            EXPECT_TRUE (quenta::test::runMessageLoopUntil (shows, describe)) << "the window's refresh for " << fileName;
        }

        editor->glowPhase = 0.0f;
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        quenta::test::saveScreenshot (image, fileName);
        return image;
    }

    QuentaAudioProcessor processor;
    std::unique_ptr<QuentaAudioProcessorEditor> editor;
};

// A point of a control, in the window's coordinates.
juce::Point<int> inside (const juce::Component& component, int dx, int dy)
{
    return component.getTopLevelComponent()->getLocalPoint (&component, juce::Point<int> (dx, dy));
}

// An area of a panel, in the window's coordinates.
juce::Rectangle<int> inWindow (const juce::Component& panel, juce::Rectangle<int> area)
{
    return panel.getTopLevelComponent()->getLocalArea (&panel, area);
}

// The rotary area of a knob, as its look-and-feel lays the knob out.
juce::Rectangle<int> rotaryArea (juce::Slider& knob)
{
    return inWindow (knob, knob.getLookAndFeel().getSliderLayout (knob).sliderBounds);
}

// The pixel on a knob's value arc at `angle`.
juce::Colour arcPixel (const juce::Image& image, juce::Slider& knob, float angle)
{
    const auto area = rotaryArea (knob).toFloat();
    const float w = juce::jmax (area.getWidth() - 10.0f, 0.0f), h = juce::jmax (area.getHeight() - 10.0f, 0.0f);
    const float R = juce::jmin (w, h) / 2.0f;
    const float r = R - 0.7f * juce::jmax (0.13f * R, 2.5f);
    const float cx = area.getX() + 5.0f + w / 2.0f, cy = area.getY() + 5.0f + h / 2.0f;
    return image.getPixelAt (juce::roundToInt (cx + r * std::sin (angle)), juce::roundToInt (cy - r * std::cos (angle)));
}

void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what << " " << actual.toString();
}

const juce::Colour unlockedGlyph { 0xff8b9097 }, lockedGlyph { 0xffffd27a }, bannerFill { 0xff2a2410 };
} // namespace

TEST (EditorScreenshots, ProViewShowsItsPanelsAndAnOpenLock)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display (xvfb-run)";
    OpenWindow w;
    const auto image = w.shoot (true, "editor-pro.png");
    auto& e = *w.editor;
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 960, 848));
    EXPECT_TRUE (e.isShowing());

    // The padlock's body, clear of its keyhole.
    const auto lock = inside (e.topBar.lockButton, 5, 20);
    EXPECT_EQ (image.getPixelAt (lock.x, lock.y), unlockedGlyph);

    // Each group panel's accent strip in its own colour: amber for LEVEL, teal for SPACE.
    const auto levelArea = inWindow (e.knobGroups, e.knobGroups.groupAreas[0]);
    const auto spaceArea = inWindow (e.knobGroups, e.knobGroups.groupAreas[2]);
    const auto readoutArea = inWindow (e.readout, e.readout.readoutArea());
    const auto level = image.getPixelAt (levelArea.getX() + 3, levelArea.getCentreY());
    EXPECT_TRUE (level.getRed() > 0x80 && level.getBlue() < 0x50) << level.toString();
    const auto space = image.getPixelAt (spaceArea.getX() + 3, spaceArea.getCentreY());
    EXPECT_TRUE (space.getGreen() > 0x80 && space.getRed() < 0x50) << space.toString();

    // A group panel's body and the readout frame, both nearly opaque over the dark background.
    expectNear (image.getPixelAt (levelArea.getX() + 8, levelArea.getCentreY()), juce::Colour (0xff1e2228), 8,
                "LEVEL panel");
    expectNear (image.getPixelAt (readoutArea.getX() + 8, readoutArea.getBottom() - 8), juce::Colour (0xff14171b), 3,
                "readout frame");

    // Without the banner its corner shows the top bar, not the banner's fill.
    EXPECT_NE (image.getPixelAt (12, 23), bannerFill);
}

TEST (EditorScreenshots, EasyViewShowsFiveKnobsWithTheirValueArcs)
{
    OpenWindow w;
    const auto image = w.shoot (false, "editor-easy.png");
    auto& e = *w.editor;
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 960, 560));

    // Volume at 0 dB is half way: amber before the top of its arc, the bare track after it.
    auto& volume = e.knobGroups.knobs[quenta::volumeKnob];
    const auto before = arcPixel (image, volume, 1.6f * pi);
    const auto after = arcPixel (image, volume, 2.4f * pi);
    EXPECT_TRUE (before.getRed() > 0x90 && before.getBlue() < 0x70) << before.toString();
    EXPECT_TRUE (after.getRed() < 0x60 && after.getBlue() < 0x70) << after.toString();

    const auto lock = inside (e.topBar.lockButton, 5, 20);
    EXPECT_EQ (image.getPixelAt (lock.x, lock.y), unlockedGlyph);
}

TEST (EditorScreenshots, UnknownInstrumentBannerAndClosedLock)
{
    OpenWindow w;
    w.processor.readouts().instrumentUnknown.store (true);
    // The lock button follows the parameter on the window's next timer tick.
    w.editor->topBar.onLockPressed();
    auto& e = *w.editor;
    const auto image = w.shoot (true, "editor-banner.png", [&e] { return e.topBar.lockButton.locked; },
                                [] { return juce::String ("the lock button still open"); });

    EXPECT_TRUE (e.topBar.lockButton.locked);
    const auto lock = inside (e.topBar.lockButton, 5, 20);
    EXPECT_EQ (image.getPixelAt (lock.x, lock.y), lockedGlyph);

    // The banner's fill left of its text, and its amber rim.
    EXPECT_EQ (image.getPixelAt (12, 23), bannerFill);
    const auto rim = image.getPixelAt (480, 8);
    EXPECT_TRUE (rim.getRed() > 0xa0 && rim.getBlue() < 0x60) << rim.toString();
}

TEST (EditorScreenshots, TheUpdateNoticeReadsBesideTheVersionLineInBothViews)
{
    OpenWindow w;
    {
        const juce::ScopedLock hold (w.processor.updateInfo->lock);
        w.processor.updateInfo->latestVersion = "0.9.173";
    }
    w.processor.updateInfo->available.store (true);

    // The notice's amber text, and none of it over the version line's grey.
    const auto amberPixels = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 0x90 && c.getRed() - c.getBlue() > 0x50)
                    ++count;
        return count;
    };
    for (const bool pro : { true, false })
    {
        SCOPED_TRACE (pro ? "Pro" : "Easy");
        auto& e = *w.editor;
        const auto image = w.shoot (
            pro, pro ? "editor-update-pro.png" : "editor-update-easy.png",
            [&e] { return e.updateButton.isVisible() && e.updateButton.getButtonText().contains ("0.9.173"); },
            [&e] { return "notice " + juce::String (e.updateButton.isVisible() ? "shown" : "hidden") + ": \"" + e.updateButton.getButtonText() + "\""; });
        ASSERT_TRUE (e.updateButton.isVisible());
        EXPECT_GT (amberPixels (image, e.updateButton.getBounds()), 40);
        EXPECT_EQ (amberPixels (image, e.versionLineArea), 0);
    }
}

TEST (EditorScreenshots, ProViewWithALockedMixAndAFilledReadout)
{
    OpenWindow w;
    auto& p = w.processor;
    p.engine().userRole = "lead";
    p.readouts().role.title = "Lead vocal";
    p.readouts().role.subtitle = "out in front";
    p.readouts().role.summary = "carries the song";
    p.render().songMap.mapCoveredSeconds = 42.5f;
    w.editor->topBar.onLockPressed();
    auto& e = *w.editor;
    const auto image = w.shoot (
        true, "editor-readout.png",
        [&e] {
            const auto text = e.readout.decisionLog.getText();
            return e.topBar.lockStatusLabel.getText() == "Locked - safe to bounce" && e.trackViewer.roleBox.getText() == "Lead"
                && text.contains ("  role:         Lead vocal (you)\n") && text.contains ("  song map:     42s of song");
        },
        [&e] {
            return "lock \"" + e.topBar.lockStatusLabel.getText() + "\", role box \"" + e.trackViewer.roleBox.getText()
                 + "\", readout:\n" + e.readout.decisionLog.getText();
        });

    // The pill in its locked green, the role list on Lead.
    const auto pill = inside (e.topBar.lockStatusLabel, 4, 4);
    EXPECT_EQ (image.getPixelAt (pill.x, pill.y), juce::Colour (0xff1a5c35));
    EXPECT_EQ (e.topBar.lockStatusLabel.getText(), "Locked - safe to bounce");
    EXPECT_EQ (e.trackViewer.roleBox.getText(), "Lead");

    const auto& text = e.readout.decisionLog.getText();
    EXPECT_TRUE (text.contains ("  role:         Lead vocal (you)\n"));
    EXPECT_TRUE (text.contains ("  song map:     42s of song"));

    // Some of the readout's first line is drawn in the text colour.
    const auto firstLine = inWindow (e.readout.decisionLog, { 8, 10, 120, 16 });
    int bright = 0;
    for (int y = firstLine.getY(); y < firstLine.getBottom(); ++y)
        for (int x = firstLine.getX(); x < firstLine.getRight(); ++x)
            bright += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (bright, 20);

    // Copy reaches the display's clipboard.
    e.readout.copyButton.onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), text);
    EXPECT_EQ (e.readout.copyButton.getButtonText(), "Copied!");
}

TEST (EditorScreenshots, PluginPanelOpenWithAChosenPlugin)
{
    quenta::test::sandboxDataFolder().createDirectory();
    quenta::pluginCacheFile().replaceWithText (
        R"([{"name": "Pro-Q", "format": "VST3", "id": "/p/ProQ.vst3"}, {"name": "Vintage Delay", "format": "LV2", "id": "urn:delay"}])");
    OpenWindow w;
    w.processor.rack().setChoice (5, (int) RackSlotMode::chosenPlugin, "urn:delay", "LV2");
    auto& panel = w.editor->plugins;
    panel.refreshJobRow (5, {});
    panel.pluginsToggle.onClick();
    const auto image = w.shoot (true, "editor-plugins.png");
    quenta::test::clearDataFolder();

    EXPECT_EQ (panel.pluginsToggle.getButtonText(), juce::String::fromUTF8 ("▼  Your plugins  (1 custom)"));
    EXPECT_EQ (panel.jobBoxes[5].getText(), "Vintage Delay  [LV2]");
    EXPECT_TRUE (panel.jobOpenButtons[5].isEnabled());
    EXPECT_FALSE (panel.jobOpenButtons[0].isEnabled());

    // The chosen row's label in the accent, the others dim.
    auto brightestIn = [&image] (juce::Rectangle<int> area) {
        juce::Colour brightest;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        return brightest;
    };
    const auto delayLabel = brightestIn (inWindow (panel.jobLabels[5], panel.jobLabels[5].getLocalBounds()));
    EXPECT_TRUE (delayLabel.getRed() > 0xb0 && delayLabel.getBlue() < 0x80) << delayLabel.toString();
    const auto compressorLabel = brightestIn (inWindow (panel.jobLabels[0], panel.jobLabels[0].getLocalBounds()));
    EXPECT_LT (std::abs (compressorLabel.getRed() - compressorLabel.getBlue()), 0x20) << compressorLabel.toString();
}

TEST (EditorScreenshots, ReferenceRowAfterACapture)
{
    OpenWindow w;
    auto& result = *w.processor.referenceResult;
    ASSERT_TRUE (result.finish (result.issueTicket(), juce::String ("{\n  \"name\": \"Reference Match\"\n}\n")));
    auto& row = w.editor->reference;
    auto& engine = w.processor.engine();
    const auto image = w.shoot (
        true, "editor-reference.png",
        [&] { return row.refStatusLabel.getText().startsWith ("* applied") && engine.currentStyle.get() == "__session_ref__"; },
        [&] { return "reference row \"" + row.refStatusLabel.getText() + "\", style \"" + engine.currentStyle.get() + "\""; });
    quenta::test::clearDataFolder();

    EXPECT_EQ (row.refStatusLabel.getText(), "* applied - mix with it. Like it? Hit Keep.");
    EXPECT_EQ (w.processor.engine().currentStyle.get(), "__session_ref__");
    ASSERT_TRUE (row.keepButton.isShowing() && row.dismissButton.isShowing());

    // Keep's amber tint, away from its text; Dismiss is grey.
    const auto keepPoint = inside (row.keepButton, 6, 6);
    const auto dismissPoint = inside (row.dismissButton, 6, 6);
    const auto keep = image.getPixelAt (keepPoint.x, keepPoint.y);
    const auto dismiss = image.getPixelAt (dismissPoint.x, dismissPoint.y);
    EXPECT_GT (keep.getRed() - keep.getBlue(), 0x20) << keep.toString();
    EXPECT_LT (std::abs (dismiss.getRed() - dismiss.getBlue()), 0x18) << dismiss.toString();
}
