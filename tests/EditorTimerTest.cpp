// The window's timer: the readout, the Viewing list, the lock and role lists,
// the update notice and the copy feedback, tick by tick.
#include "chain/ParameterIds.h"
#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"
#include "support/EditorHarness.h"
#include "support/HubFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using quenta::test::EditorHarness;
using quenta::test::itemTexts;

namespace
{
// Another instance in the same session, named and heard as a tick of its own
// rule engine would publish it.
struct OtherTrack
{
    OtherTrack (const char* key, std::string name, double levelDb)
    {
        publish (key, std::move (name), levelDb);
    }

    void publish (const char* key, std::string name, double levelDb)
    {
        auto p = quenta::test::publication (key, levelDb, nullptr);
        p.trackName = std::move (name);
        QuentaHub::instance().publish (*processor->hubInstance, p);
    }

    int id() const { return processor->hubInstance->id; }

    std::unique_ptr<QuentaAudioProcessor> processor = std::make_unique<QuentaAudioProcessor>();
};
} // namespace

TEST (EditorTimer, TheReadoutShowsThisTrackAndFitsItsText)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.setSize (960, 848);
    e.timerCallback();

    auto& log = e.readout.decisionLog;
    EXPECT_EQ (log.getText(), quenta::readoutText::thisTrack (e.snapshot));
    EXPECT_TRUE (log.getText().startsWith ("DECIDED\n  Working it out:  auto: unknown")) << log.getText();
    EXPECT_EQ (e.readout.lastLogText, log.getText());
    // Sized to the visible width it found, before its own height brought the scroll bar in.
    EXPECT_EQ (log.getWidth(), e.readout.logViewport.getWidth());
    EXPECT_GE (log.getHeight(), e.readout.logViewport.getHeight());

    // Scrolled down, a new text of the same length keeps the place.
    e.readout.logViewport.setViewPosition (0, 10);
    log.setText (log.getText() + " ", juce::dontSendNotification);
    e.readout.fitDecisionLog();
    EXPECT_EQ (e.readout.logViewport.getViewPositionY(), 10);

    // A short text shrinks the label to the viewport and scrolls back to the top.
    log.setText ("DECIDED\n", juce::dontSendNotification);
    e.readout.fitDecisionLog();
    EXPECT_EQ (log.getHeight(), e.readout.logViewport.getHeight());
    EXPECT_EQ (e.readout.logViewport.getViewPositionY(), 0);
}

TEST (EditorTimer, TheViewingListFollowsTheSessionAndAViewedTrackThatLeavesReturnsAtOnce)
{
    EditorHarness h;
    auto& e = *h.editor;
    auto& viewer = e.trackViewer;
    OtherTrack kick ("kick", "Kick In", -10.0);
    OtherTrack bass ("bass", "", -150.0);

    e.timerCallback();
    EXPECT_EQ (itemTexts (viewer.viewingBox), juce::StringArray ({ "This track", "Kick In  [kick]" }))
        << "an unheard track is not listed";
    EXPECT_EQ (viewer.viewingBox.indexOfItemId (kick.id() + 2), 1);

    // A level alone changes no text: the list waits for a text or a count to change.
    bass.publish ("bass", "", -12.0);
    e.timerCallback();
    EXPECT_EQ (viewer.viewingBox.getNumItems(), 2);
    bass.publish ("bass", "Bass DI", -12.0);
    e.timerCallback();
    EXPECT_EQ (itemTexts (viewer.viewingBox), juce::StringArray ({ "This track", "Kick In  [kick]", "Bass DI  [bass]" }));

    // Viewing the kick: its readout, and the knobs and switches follow its values.
    auto* kickWidth = kick.processor->parameters.getParameter (ParamId::macWidth);
    kickWidth->setValueNotifyingHost (kickWidth->convertTo0to1 (42.0f));
    auto* kickEq = kick.processor->parameters.getParameter (ParamId::autoEq);
    kickEq->setValueNotifyingHost (0.0f);
    viewer.switchTrack (kick.id());
    viewer.viewingBox.setSelectedId (kick.id() + 2, juce::dontSendNotification);
    e.timerCallback();
    EXPECT_TRUE (e.readout.decisionLog.getText().startsWith ("DECIDED  [Kick In]\n  track:    kick\n"));
    EXPECT_NEAR (e.knobGroups.knobs[quenta::widthKnob].getValue(), 42.0, 1.0e-3);
    EXPECT_FALSE (e.toggles.autoEqToggle.getToggleState());
    EXPECT_TRUE (h.processor.isOn (ParamId::autoEq)) << "only shown, this track's own switch is untouched";

    // The kick's instance leaves: the same tick is back on this track.
    kick.processor.reset();
    e.timerCallback();
    EXPECT_EQ (viewer.viewingIndex, -1);
    EXPECT_EQ (viewer.viewedState, nullptr);
    EXPECT_EQ (viewer.viewingBox.getSelectedId(), 1);
    EXPECT_EQ (itemTexts (viewer.viewingBox), juce::StringArray ({ "This track", "Bass DI  [bass]" }));
    EXPECT_TRUE (e.readout.decisionLog.getText().startsWith ("DECIDED\n"));
}

TEST (EditorTimer, ATrackWithoutANameIsListedByItsKey)
{
    EditorHarness h;
    OtherTrack snare ("snare", "", -20.0);
    h.editor->timerCallback();
    EXPECT_EQ (itemTexts (h.editor->trackViewer.viewingBox), juce::StringArray ({ "This track", "snare" }));

    h.editor->trackViewer.switchTrack (snare.id());
    h.editor->timerCallback();
    EXPECT_TRUE (h.editor->readout.decisionLog.getText().startsWith ("DECIDED  [snare]\n"));
}

TEST (EditorTimer, LockPillRoleListAndGroupBusFollowTheProcessor)
{
    EditorHarness h;
    auto& e = *h.editor;
    auto& pill = e.topBar.lockStatusLabel;

    e.timerCallback();
    EXPECT_EQ (pill.getText(), "");
    EXPECT_EQ (e.trackViewer.roleBox.getSelectedId(), 1);

    h.setParameter (ParamId::mixLock, 1.0f);
    h.processor.engine().userRole = "support";
    h.processor.readouts().role.title = "Harmonic support";
    e.timerCallback();
    EXPECT_EQ (pill.getText(), "Locked - safe to bounce");
    EXPECT_EQ (pill.findColour (juce::Label::backgroundColourId), juce::Colour (0xff1a5c35));
    EXPECT_EQ (pill.findColour (juce::Label::textColourId), juce::Colour (0xff52e887));
    EXPECT_TRUE (e.topBar.lockButton.locked);
    EXPECT_EQ (e.trackViewer.roleBox.getSelectedId(), 3);

    // A title that names no role leaves the choice; an automatic role is Auto.
    h.processor.readouts().role.title = "Listening";
    e.timerCallback();
    EXPECT_EQ (e.trackViewer.roleBox.getSelectedId(), 3);
    h.processor.engine().userRole.clear();
    e.timerCallback();
    EXPECT_EQ (e.trackViewer.roleBox.getSelectedId(), 1);

    EXPECT_FALSE (e.toggles.advGlueToggle.isVisible());
    h.setParameter (ParamId::mode, 1.0f);
    e.timerCallback();
    EXPECT_TRUE (e.toggles.advGlueToggle.isVisible()) << "the group bus shows on the master bus";
    e.onEasyPressed();
    e.timerCallback();
    EXPECT_FALSE (e.toggles.advGlueToggle.isVisible());
}

TEST (EditorTimer, TheUpdateNoticeShowsOnlyAnAvailableUpdateAndOpensItsDownload)
{
    EditorHarness h;
    auto& e = *h.editor;
    std::vector<juce::StringArray> started;
    e.startProgram = [&started] (const juce::StringArray& arguments) { started.push_back (arguments); return true; };
    e.timerCallback();
    EXPECT_FALSE (e.updateButton.isVisible());

    const auto offer = [&h] (const juce::String& download) {
        const juce::ScopedLock hold (h.processor.updateInfo->lock);
        h.processor.updateInfo->latestVersion = "1.2.3";
        h.processor.updateInfo->downloadUrl = download;
    };
    offer ("https://example.invalid/get/1.2.3");
    h.processor.updateInfo->available.store (true);
    e.timerCallback();
    EXPECT_TRUE (e.updateButton.isVisible());
    EXPECT_EQ (e.updateButton.getButtonText(), "Update available - get v1.2.3  ->");

    // The browser's opener gets the address as one argument of its own.
    e.updateButton.onClick();
    ASSERT_EQ (started.size(), 1u);
    ASSERT_EQ (started[0].size(), 2);
    EXPECT_EQ (started[0][1], juce::String ("https://example.invalid/get/1.2.3"));

    // A manifest without a download address, or with one that is no plain
    // web address: the product's page instead.
    for (const auto* download : { "", "https://example.invalid/$(touch FILE)", "/tmp/run-me.sh" })
    {
        SCOPED_TRACE (download);
        offer (download);
        started.clear();
        e.updateButton.onClick();
        ASSERT_EQ (started.size(), 1u);
        ASSERT_EQ (started[0].size(), 2);
        EXPECT_TRUE (started[0][1].startsWith ("https://")) << started[0][1];
        EXPECT_FALSE (started[0][1].contains ("1.2.3") || started[0][1].contains ("touch") || started[0][1].contains ("run-me"))
            << started[0][1];
    }
}

TEST (EditorTimer, CopyPutsTheReadoutOnTheClipboardAndSaysSoFor45Ticks)
{
    EditorHarness h;
    auto& readout = h.editor->readout;
    juce::String clipboard;
    readout.writeClipboard = [&clipboard] (const juce::String& text) { clipboard = text; return true; };
    h.editor->timerCallback();

    readout.copyButton.onClick();
    EXPECT_EQ (clipboard, readout.decisionLog.getText());
    EXPECT_TRUE (clipboard.startsWith ("DECIDED\n"));
    EXPECT_EQ (readout.copyButton.getButtonText(), "Copied!");
    EXPECT_EQ (readout.copyButton.findColour (juce::TextButton::textColourOffId), quenta::theme::accent);

    for (int tick = 1; tick < 45; ++tick)
        h.editor->timerCallback();
    EXPECT_EQ (readout.copyButton.getButtonText(), "Copied!");
    h.editor->timerCallback();
    EXPECT_EQ (readout.copyButton.getButtonText(), "copy");
    EXPECT_EQ (readout.copyButton.findColour (juce::TextButton::textColourOffId), quenta::theme::textDim);

    // Without a clipboard (no display) nothing claims to be copied.
    readout.writeClipboard = [] (const juce::String&) { return false; };
    readout.copyButton.onClick();
    EXPECT_EQ (readout.copyButton.getButtonText(), "copy");
    EXPECT_EQ (readout.copyCountdown, 0);
}

// A settings file that is there and not used says so in the status line: once
// for each change of it, not over whatever the line says meanwhile.
TEST (EditorTimer, TheStatusLineTellsOfARefusedSettingsFileOnceForEachChange)
{
    quenta::test::clearDataFolder();
    ASSERT_TRUE (quenta::test::sandboxDataFolder().createDirectory());
    const auto session = quenta::test::sandboxDataFolder().getChildFile ("session.json");
    std::string tooMany = R"({"engineer": "smooth")";
    for (int i = 2; i <= 1025; ++i)
        tooMany += ", \"k" + std::to_string (i) + "\": 0";
    tooMany += "}";
    const juce::String refused ("session.json is not used: JSON document holds more than 1024 values");

    EditorHarness h;
    auto& status = h.editor->voiceStatusLabel;
    const auto tick = [&h]
    {
        h.processor.timerCallback();
        h.editor->timerCallback();
    };
    tick();
    EXPECT_EQ (status.getText(), juce::String());

    ASSERT_TRUE (session.replaceWithText (tooMany));
    tick();
    EXPECT_EQ (status.getText(), refused);

    status.setText ("something else", juce::dontSendNotification);
    tick();
    tick();
    EXPECT_EQ (status.getText(), "something else") << "told once";

    // The same file again, written anew: a change, told again.
    ASSERT_TRUE (session.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));
    tick();
    EXPECT_EQ (status.getText(), refused);

    // An address with a line break sends nothing: that is told too.
    ASSERT_TRUE (session.deleteFile());
    ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("brain.json").replaceWithText (
        R"({"url": "http://127.0.0.1:9\n/x"})"));
    h.processor.engine().brain.configure();
    tick();
    EXPECT_EQ (status.getText(), "the analysis service address \"http://127.0.0.1:9\\n/x\" is refused: an address holds no space or line break");
    quenta::test::clearDataFolder();
}

// At a rate the pitch shifter's library refuses, a track with Pitch on is
// corrected at half of it, and the window's status line says so once.
TEST (EditorTimer, TheStatusLineSaysAtWhatRateThePitchIsCorrected)
{
    EditorHarness h (false);
    h.processor.setRateAndBufferSizeDetails (352800.0, 512);
    h.processor.prepareToPlay (352800.0, 512);
    h.setParameter (ParamId::pitch, 1.0f);
    h.processor.timerCallback();
    ASSERT_TRUE (h.processor.render().channelStrip.isPitchActive());

    h.open();
    auto& e = *h.editor;
    e.timerCallback();
    EXPECT_EQ (e.voiceStatusLabel.getText(),
               "pitch corrected at 176.4 kHz, half the track's 352.8 kHz (the shifter takes at most 192 kHz)");

    // Shown when it appears, not put back over a later text.
    e.voiceStatusLabel.setText ("thinking...", juce::dontSendNotification);
    e.timerCallback();
    EXPECT_EQ (e.voiceStatusLabel.getText(), "thinking...");
}
