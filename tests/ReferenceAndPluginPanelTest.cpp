// The reference row and the plug-in panel without a display: the rulebook
// writer, the plug-in list, the job rows and the reference flow's steps.
#include "chain/ReferenceCapture.h"
#include "editor/PluginCache.h"
#include "editor/ThemePalette.h"
#include "editor/WindowHeights.h"
#include "rules/RulebookFile.h"
#include "support/EditorHarness.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using quenta::test::CleanDataFolder;
using quenta::test::EditorHarness;

namespace
{
// Reads the file's bytes as they lie on disk, so a comparison sees every line end and any leading
// marker the writer put there.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Rulebook text with bare line feeds; the saved file gets CRLF ends, while the row's pending offer
// keeps this exact text.
const char* const referenceJson = "{\n  \"name\": \"reference\",\n  \"style_name\": \"My song\"\n}\n";

// An analysis that ends now, as the rule engine's background job ends one:
// the rulebook's text, or nothing for a capture too short.
void finishAnalysis (QuentaAudioProcessor& p, std::optional<juce::String> rulebookJson)
{
    // Idle is stored before the result is handed in, so the window's next tick finds the capture
    // idle and a result waiting, as the tests after it expect.
    p.referenceCapture.referenceCaptureState->store (ReferenceCapture::idle);
    // A ticket issued just now is the latest one, so finish should accept it. An empty optional is
    // a capture too short, and an empty string is a failed analysis. ASSERT_TRUE here ends only
    // this helper, not the calling test.
    ASSERT_TRUE (p.referenceResult->finish (p.referenceResult->issueTicket(), rulebookJson));
}
} // namespace

// Each name maps to a stem: the ends are trimmed, each '/', '.' and tab becomes '_', and a blank
// name falls back to "reference". A long name is cut, so fifty characters of "abcde" keep forty.
// "../../etc/passwd" gives six underscores, then "etc_passwd".
TEST (RulebookWriter, NamesBecomeSafeFileStems)
{
    struct Case { juce::String name; juce::String stem; };
    const Case cases[] {
        { " Drums / Bus ", "Drums _ Bus" },
        { "a/b.c", "a_b_c" },
        { "My Reference", "My Reference" },
        { "__session_ref__", "__session_ref__" },
        { "../../etc/passwd", "______etc_passwd" },
        { "tab\there", "tab_here" },
        { "", "reference" },
        { "   ", "reference" },
        { juce::String::repeatedString ("abcde", 10), juce::String::repeatedString ("abcde", 8) },
        { "mix-2 final", "mix-2 final" },
    };
    // One clean data folder serves every case, so files from earlier cases may already be in the
    // rulebooks folder when a later case is written.
    CleanDataFolder clean;
    for (const auto& c : cases)
    {
        // The write succeeds for every case, the blank names included, since they get the fallback
        // stem.
        const auto saved = writeRulebookFile (c.name, "{}");
        EXPECT_TRUE (saved.written) << c.name;
        EXPECT_EQ (saved.file, rulebooksFolder().getChildFile (c.stem + ".json")) << c.name;
    }
}

TEST (RulebookWriter, WritesUtf8WithCrlfAndNoByteOrderMarkReplacingTheOldFile)
{
    CleanDataFolder clean;
    const auto first = writeRulebookFile (" Drums / Bus ", "{\n\"a\": 1\n}");
    ASSERT_TRUE (first.written);
    EXPECT_EQ (first.file, rulebooksFolder().getChildFile ("Drums _ Bus.json"));
    // Every "\n" comes out as "\r\n". Comparing whole byte blocks also fails if anything comes
    // before the opening brace.
    const juce::String expected ("{\r\n\"a\": 1\r\n}");
    EXPECT_EQ (bytesOf (first.file), juce::MemoryBlock (expected.toRawUTF8(), expected.getNumBytesAsUTF8()));

    // The already-safe stem maps to the same file, so this write replaces the first rather than
    // adding a second.
    const auto second = writeRulebookFile ("Drums _ Bus", "{}");
    EXPECT_EQ (second.file, first.file);
    EXPECT_EQ (second.file.loadFileAsString(), "{}");
    EXPECT_EQ (rulebooksFolder().findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left";
}

TEST (RulebookWriter, AFailedWriteSaysSo)
{
    CleanDataFolder clean;
    // The rulebooks "folder" is a file: nothing can be written inside it.
    ASSERT_TRUE (quenta::test::sandboxDataFolder().createDirectory());
    // A plain file where the rulebooks folder should be leaves no path inside it writable, so the
    // writer has to report failure.
    ASSERT_TRUE (rulebooksFolder().replaceWithText ("in the way"));
    const auto saved = writeRulebookFile ("kept", "{}");
    EXPECT_FALSE (saved.written);
    // The result still names a file, but nothing exists at it.
    EXPECT_FALSE (saved.file.existsAsFile());
}

TEST (PluginCache, ReadsEveryObjectOfTheArrayInFileOrder)
{
    const auto folder = quenta::test::freshScratchFolder ("plugin-cache");
    const auto file = folder.getChildFile ("plugin_cache.json");

    struct Case { const char* json; std::vector<quenta::PluginEntry> entries; };
    // Items that are not objects (7, "text", null) are skipped. A missing key reads as empty, a
    // number or bool becomes text (12 gives "12", true gives "1"), and a nested object gives
    // empty. Anything that is not a whole JSON array gives no entries, including cut-off text and
    // an empty file.
    const Case cases[] {
        { R"([{"name": "Pro-Q", "format": "VST3", "id": "/p/ProQ.vst3"}, {"name": "pro eq", "format": "LV2", "id": "urn:x"}])",
          { { "Pro-Q", "VST3", "/p/ProQ.vst3" }, { "pro eq", "LV2", "urn:x" } } },
        { R"([7, "text", {"name": "Lone"}, null, {"name": 12, "format": true, "id": {"nested": 1}}])",
          { { "Lone", "", "" }, { "12", "1", "" } } },
        { R"({"name": "not an array"})", {} },
        { "[{\"name\": ", {} },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        // The same file is rewritten for each case, so each read sees only that case's text.
        ASSERT_TRUE (file.replaceWithText (c.json));
        const auto entries = quenta::loadPluginCache (file);
        ASSERT_EQ (entries.size(), c.entries.size()) << c.json;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].name, c.entries[i].name) << c.json;
            EXPECT_EQ (entries[i].format, c.entries[i].format) << c.json;
            EXPECT_EQ (entries[i].id, c.entries[i].id) << c.json;
        }
    }
    // A missing file and a folder both give an empty list rather than an error.
    EXPECT_TRUE (quenta::loadPluginCache (folder.getChildFile ("missing.json")).empty());
    EXPECT_TRUE (quenta::loadPluginCache (folder).empty()) << "a folder";

    // A list of made-up names, each new to the framework's pool of names,
    // would hold up the window that opens: the array and an entry (5 values),
    // entries of one name each (2 values) and a zero fill it to its values.
    std::string many = R"([{"name": "Pro-Q", "format": "VST3", "id": "/p/ProQ.vst3"})";
    // The values add up to 5 for the array and first entry, 2 for each one-key object and 1 for
    // the trailing zero. For a limit of 100, entries is 47 and the sum is 5 + 94 + 1 = 100,
    // exactly the limit.
    const auto entries = (quenta::pluginCacheLimits.maxValues - 6) / 2;
    for (std::size_t i = 0; i < entries; ++i)
        many += ", {\"n" + std::to_string (i) + "\": 0}";
    many += ", 0";
    ASSERT_TRUE (file.replaceWithText (many + "]"));
    // Objects without any of the three keys still count as entries, so the list holds the first
    // plug-in plus every one-key object. The trailing zero is not an entry.
    EXPECT_EQ (quenta::loadPluginCache (file).size(), entries + 1);
    // One more value goes past the limit, and the whole list is dropped rather than cut short.
    ASSERT_TRUE (file.replaceWithText (many + ", 0]"));
    EXPECT_TRUE (quenta::loadPluginCache (file).empty());
}

namespace
{
// A window whose plug-in list is read from a cache file of three plug-ins.
struct PluginPanelWindow
{
    // The cache file must be in place before h.open(), since the panel's list is read when the
    // window opens.
    PluginPanelWindow()
    {
        quenta::test::sandboxDataFolder().createDirectory();
        quenta::pluginCacheFile().replaceWithText (
            R"([{"name": "Pro-Q", "format": "VST3", "id": "/p/ProQ.vst3"},
                {"name": "pro eq", "format": "LV2", "id": "urn:eq"},
                {"name": "Pro-C", "format": "VST3", "id": "/p/ProC.vst3"}])");
        h.open();
    }

    // Each item comes back as "id text", so a test checks that filtering keeps the original ids as
    // well as the names.
    juce::StringArray items (int row)
    {
        juce::StringArray texts;
        auto& box = panel().jobBoxes[(size_t) row];
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (juce::String (box.getItemId (i)) + " " + box.getItemText (i));
        return texts;
    }

    // Valid only once h.open() has made the editor.
    quenta::PluginPanel& panel() { return h.editor->plugins; }

    // Declared before h, so the clean folder is set up before the harness and outlives it.
    CleanDataFolder clean;
    EditorHarness h { false };
};
} // namespace

// Ids are fixed: 1 is the built-in stage, 2 the rulebook, and 3 onward the plug-ins in the cache
// file's order. Each plug-in shows as its name, two spaces, then its format in brackets.
TEST (PluginPanel, RowsOfferTheBuiltInStageTheRulebookAndEveryPluginAndSearchByName)
{
    PluginPanelWindow w;
    auto& panel = w.panel();
    ASSERT_EQ (panel.pluginList.size(), 3u);
    EXPECT_EQ (w.items (0), juce::StringArray ({ "1 TAVELO's own", "2 Rulebook", "3 Pro-Q  [VST3]", "4 pro eq  [LV2]",
                                                 "5 Pro-C  [VST3]" }));
    // A row starts on id 2, and its open button stays disabled until a plug-in is chosen for it.
    EXPECT_EQ (panel.jobBoxes[0].getSelectedId(), 2);
    EXPECT_EQ (panel.jobLabels[4].getText(), "Reverb");
    EXPECT_EQ (panel.jobLabels[6].getText(), "Auto-tune");
    EXPECT_FALSE (panel.jobOpenButtons[0].isEnabled());
    // With no custom choice, the toggle shows the collapsed arrow and no count.
    EXPECT_EQ (panel.pluginsToggle.getButtonText(), juce::String::fromUTF8 ("▶  Your plugins"));

    // Case-sensitive, and the kept entries keep their ids.
    panel.pluginSearch.setText ("Pro", false);
    // setText was told not to notify, so the search handler is called by hand.
    panel.onPluginSearchChanged();
    // "pro eq" is dropped because the match is case-sensitive. Pro-C keeps id 5, so an id names a
    // plug-in, not a position in the filtered box.
    EXPECT_EQ (w.items (3), juce::StringArray ({ "1 TAVELO's own", "2 Rulebook", "3 Pro-Q  [VST3]", "5 Pro-C  [VST3]" }));
}

TEST (PluginPanel, ChoicesReachTheRackAndTheToggleCountsThem)
{
    PluginPanelWindow w;
    auto& panel = w.panel();
    auto& p = w.h.processor;

    // A synchronous notification runs the box's change handler before the next line, so the rack's
    // choice can be checked at once.
    panel.jobBoxes[0].setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.rack().choice ((RackSlot) 0).mode, (int) RackSlotMode::chosenPlugin);
    EXPECT_EQ (p.rack().choice ((RackSlot) 0).identifier, "/p/ProQ.vst3");
    EXPECT_EQ (p.rack().choice ((RackSlot) 0).format, "VST3");
    EXPECT_TRUE (panel.jobOpenButtons[0].isEnabled());

    panel.jobBoxes[1].setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (p.rack().choice ((RackSlot) 1).mode, (int) RackSlotMode::builtInOnly);
    EXPECT_FALSE (panel.jobOpenButtons[1].isEnabled());
    panel.jobBoxes[4].setSelectedId (5, juce::sendNotificationSync);
    panel.jobBoxes[5].setSelectedId (4, juce::sendNotificationSync);
    // The count of 3 is slots 0, 4 and 5, each on a plug-in; slot 1's built-in-only choice is not
    // counted.
    EXPECT_EQ (panel.pluginsToggle.getButtonText(), juce::String::fromUTF8 ("▶  Your plugins  (3 custom)"));

    panel.jobBoxes[5].setSelectedId (2, juce::sendNotificationSync);
    // Going back to id 2 clears the slot's identifier and drops the count to 2.
    EXPECT_EQ (p.rack().choice ((RackSlot) 5).mode, (int) RackSlotMode::followMyPlugins);
    EXPECT_EQ (p.rack().choice ((RackSlot) 5).identifier, "");
    EXPECT_EQ (panel.pluginsToggle.getButtonText(), juce::String::fromUTF8 ("▶  Your plugins  (2 custom)"));

    // Opening the rows turns the arrow and sets the window's taller target.
    panel.pluginsToggle.onClick();
    EXPECT_TRUE (panel.pluginsExpanded);
    EXPECT_EQ (panel.pluginsToggle.getButtonText(), juce::String::fromUTF8 ("▼  Your plugins  (2 custom)"));
    namespace ws = quenta::windowSize;
    // The target comes from windowSize's own rule for the open panel on the primary display, not
    // from a fixed number.
    EXPECT_EQ (w.h.editor->targetHeight, ws::viewTargetHeight (true, true, ws::primaryDisplayUserHeight()));
    EXPECT_TRUE (panel.jobBoxes[6].isVisible());
}

TEST (PluginPanel, AChosenPluginMissingFromTheListOrHiddenBySearchShowsSo)
{
    CleanDataFolder clean;
    EditorHarness h (false);
    // The choice is set on the rack before the window opens, so the panel meets a plug-in missing
    // from its list on its first build.
    h.processor.rack().setChoice (2, (int) RackSlotMode::chosenPlugin, "/gone/Old.vst3", "VST3");
    h.open();
    auto& panel = h.editor->plugins;
    // With no listed item for that path, the box shows id 2. Slot 2's label takes the accent
    // colour, while slot 0's stays dim.
    EXPECT_EQ (panel.jobBoxes[2].getSelectedId(), 2) << "shown as the rulebook's";
    EXPECT_EQ (panel.jobLabels[2].findColour (juce::Label::textColourId), quenta::theme::accent);
    EXPECT_EQ (panel.jobLabels[0].findColour (juce::Label::textColourId), quenta::theme::textDim);

    // A second window with the three-plug-in cache; the first harness stays alive beside it until
    // the test ends.
    PluginPanelWindow w;
    w.h.processor.rack().setChoice (3, (int) RackSlotMode::chosenPlugin, "urn:eq", "LV2");
    auto& listed = w.panel();
    // The rack changed after the window opened, so the row is rebuilt from it by hand.
    listed.refreshJobRow (3, {});
    EXPECT_EQ (listed.jobBoxes[3].getText(), "pro eq  [LV2]");
    listed.pluginSearch.setText ("Pro", false);
    listed.onPluginSearchChanged();
    // Once search hides the chosen plug-in, the box shows nothing rather than another item, and
    // opening is disabled.
    EXPECT_EQ (listed.jobBoxes[3].getText(), "") << "chosen, but not listed";
    EXPECT_FALSE (listed.jobOpenButtons[3].isEnabled());
    EXPECT_EQ (w.h.processor.rack().choice ((RackSlot) 3).identifier, "urn:eq") << "the slot keeps its choice";
}

TEST (PluginPanel, OpeningASlotThatIsStillLoadingSaysSoAndOpensNothing)
{
    PluginPanelWindow w;
    // onClick is called directly, so the button's disabled state does not stop it; setting the
    // status line is all the click does.
    w.panel().jobOpenButtons[0].onClick();
    EXPECT_EQ (w.h.editor->voiceStatusLabel.getText(), "that plugin is still loading... give it a second");
    EXPECT_EQ (w.panel().hostedWindows[0], nullptr);
}

TEST (PluginPanel, OpeningASlotWhoseLoadEndedWithoutAPluginSaysWhyForAsLongAsThatPluginIsChosen)
{
    const juce::String stillLoading = "that plugin is still loading... give it a second";
    struct Case
    {
        int item; // in the window's list: a plug-in that is not installed
        juce::String why;
    };
    // Neither plug-in from the cache is installed here, so each load ends empty, and the reason
    // names the format and the id.
    const Case cases[] {
        { 3, "no VST3 plug-in /p/ProQ.vst3 is installed" },
        { 4, "no LV2 plug-in urn:eq is installed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        PluginPanelWindow w;
        auto& panel = w.panel();
        auto& processor = w.h.processor;
        // Clears the status first, so each call returns only what this click said, and checks each
        // time that no hosted window was made.
        const auto openSays = [&] {
            w.h.editor->voiceStatusLabel.setText ({}, juce::dontSendNotification);
            panel.jobOpenButtons[0].onClick();
            EXPECT_EQ (panel.hostedWindows[0], nullptr);
            return w.h.editor->voiceStatusLabel.getText();
        };

        // Chosen, then asked for by the next tick: on its way both times.
        panel.jobBoxes[0].setSelectedId (c.item, juce::sendNotificationSync);
        // Until the processor's next tick picks up the choice, the slot counts as loading.
        EXPECT_EQ (openSays(), stillLoading) << "chosen, the tick not come yet";
        // One processor tick starts the lookup, and the load is still underway right after it.
        processor.timerCallback();
        EXPECT_EQ (openSays(), stillLoading) << "being looked up";

        // The load has ended without a plug-in, and it stays ended.
        ASSERT_TRUE (quenta::test::runMessageLoopUntil ([&] { return ! processor.rack().loadsUnderway(); }));
        EXPECT_EQ (openSays(), c.why);
        // A later tick and its posted messages must neither restart the lookup nor clear the
        // reason.
        processor.timerCallback();
        EXPECT_TRUE (quenta::test::runPostedMessages());
        EXPECT_EQ (openSays(), c.why) << "a later tick";

        // Another plug-in chosen: its own load is on its way, whatever the last one's end.
        panel.jobBoxes[0].setSelectedId (5, juce::sendNotificationSync);
        EXPECT_EQ (openSays(), stillLoading);
    }
}

TEST (ReferenceRow, MatchRecordsThenAsksForAnalysisAndTheResultIsAppliedOnce)
{
    CleanDataFolder clean;
    EditorHarness h;
    auto& row = h.editor->reference;
    auto& capture = h.processor.referenceCapture;

    // The first press starts recording; the second, below, stops it and asks for analysis.
    row.matchButton.onClick();
    EXPECT_EQ (capture.referenceCaptureState->load(), ReferenceCapture::recording);
    EXPECT_EQ (row.matchButton.getButtonText(), "Stop listening");
    EXPECT_EQ (row.refStatusLabel.getText(), "listening to the song...");

    // 12.9 seconds shows as "12s": the count is cut to whole seconds, not rounded.
    capture.capturedSeconds.store (12.9);
    h.editor->timerCallback();
    EXPECT_EQ (row.refStatusLabel.getText(), "listening... 12s  (tap Stop when the song is done)");

    row.matchButton.onClick();
    EXPECT_EQ (capture.referenceCaptureState->load(), ReferenceCapture::analysisRequested);
    EXPECT_EQ (row.matchButton.getButtonText(), "Match a song");
    EXPECT_EQ (row.refStatusLabel.getText(), "analysing...");

    // The analysis finishes: saved as the session reference, loaded, offered.
    finishAnalysis (h.processor, referenceJson);
    h.editor->timerCallback();
    const auto saved = rulebooksFolder().getChildFile ("__session_ref__.json");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "__session_ref__");
    EXPECT_EQ (row.refStatusLabel.getText(), "* applied - mix with it. Like it? Hit Keep.");
    // The pending offer keeps the analysis text itself, with its line feeds, not the CRLF copy on
    // disk.
    EXPECT_EQ (row.pendingReference, referenceJson);
    EXPECT_TRUE (row.keepButton.isVisible() && row.dismissButton.isVisible());
    EXPECT_EQ (capture.referenceCaptureState->load(), ReferenceCapture::idle);
    // If the tick wrote the result again, the deleted file would come back; it does not, so the
    // first tick consumed the result.
    ASSERT_TRUE (saved.deleteFile());
    h.editor->timerCallback();
    EXPECT_FALSE (saved.exists()) << "each result is applied once";

    // Dismiss drops only the offer; the rulebook applied a moment ago stays in use.
    row.dismissButton.onClick();
    EXPECT_TRUE (row.pendingReference.isEmpty());
    EXPECT_FALSE (row.keepButton.isVisible() || row.dismissButton.isVisible());
    EXPECT_EQ (row.refStatusLabel.getText(), "dropped - press Match to try another song");
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "__session_ref__") << "the applied rulebook stays";
}

TEST (ReferenceRow, TooShortFailedAndUnsavableResultsSayWhatHappened)
{
    CleanDataFolder clean;
    EditorHarness h;
    auto& row = h.editor->reference;
    auto& capture = h.processor.referenceCapture;

    row.matchButton.onClick();
    // An empty optional is too little audio: the row resets and the recorded audio is freed.
    finishAnalysis (h.processor, std::nullopt);
    h.editor->timerCallback();
    EXPECT_EQ (row.refStatusLabel.getText(), "needs at least 2 seconds of audio - try again");
    EXPECT_EQ (row.matchButton.getButtonText(), "Match a song");
    EXPECT_EQ (capture.referenceCaptureState->load(), ReferenceCapture::idle);
    EXPECT_EQ (capture.captureBuffer.getNumSamples(), 0) << "the recording is let go";

    // An empty string, unlike no value, is a failed analysis, and no Keep is offered.
    finishAnalysis (h.processor, juce::String());
    h.editor->timerCallback();
    EXPECT_EQ (row.refStatusLabel.getText(), "analysis failed - try again with a longer clip");
    EXPECT_FALSE (row.keepButton.isVisible());

    // A reference that cannot be written is not reported as applied, and nothing is loaded.
    ASSERT_TRUE (rulebooksFolder().replaceWithText ("a file in the folder's place"));
    finishAnalysis (h.processor, referenceJson);
    h.editor->timerCallback();
    // The engine stays on "blank", since a reference that was not written is never loaded.
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "blank");
    EXPECT_EQ (row.refStatusLabel.getText(), "could not apply the reference - cannot write "
                                                 + rulebooksFolder().getChildFile ("__session_ref__.json").getFullPathName()
                                                 + ": Not a directory");
    EXPECT_EQ (row.pendingReference, referenceJson) << "Keep can still try another name once the folder is fixed";

    // A full disk is told as the system tells it, for the reference and for Keep.
    ASSERT_TRUE (rulebooksFolder().deleteFile());
    {
        // Inside this scope writes stop at 16 bytes, far less than referenceJson's length. Both
        // the session save and Keep then fail with the system's "File too large" text.
        const quenta::test::FileSizeLimit full (16);
        finishAnalysis (h.processor, referenceJson);
        h.editor->timerCallback();
        EXPECT_TRUE (row.refStatusLabel.getText().startsWith ("could not apply the reference - cannot write "))
            << row.refStatusLabel.getText();
        EXPECT_TRUE (row.refStatusLabel.getText().endsWith (": File too large")) << row.refStatusLabel.getText();

        // Result 1 with a name is Keep's confirmed dialog, and its failure is reported under the
        // typed name.
        row.onRefSaveDialogResult (1, "Mine", referenceJson);
        EXPECT_TRUE (row.refStatusLabel.getText().startsWith ("could not save \"Mine\" - cannot write "))
            << row.refStatusLabel.getText();
        EXPECT_TRUE (row.refStatusLabel.getText().endsWith (": File too large")) << row.refStatusLabel.getText();
    }
    // After the scope, the engine is still on "blank": neither failed write was loaded.
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "blank");
}

TEST (ReferenceRow, KeepSavesUnderTheTypedNameAndLoadsIt)
{
    CleanDataFolder clean;
    EditorHarness h;
    auto& row = h.editor->reference;
    // The offer and the Keep button are set up by hand, without a capture.
    row.pendingReference = referenceJson;
    row.keepButton.setVisible (true);

    // The file and the style take the safe stem "Drums _ Bus", while the status quotes the typed
    // name, trimmed, with its slash.
    row.onRefSaveDialogResult (1, " Drums / Bus ", referenceJson);
    EXPECT_TRUE (rulebooksFolder().getChildFile ("Drums _ Bus.json").existsAsFile());
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "Drums _ Bus");
    EXPECT_EQ (row.refStatusLabel.getText(), "saved as \"Drums / Bus\" *");
    EXPECT_TRUE (row.pendingReference.isEmpty());
    EXPECT_FALSE (row.keepButton.isVisible());

    // A blank name and Cancel write nothing, and drop the offer all the same.
    for (const auto& [result, name] : { std::pair { 1, juce::String ("   ") }, { 0, juce::String ("Other") } })
    {
        row.pendingReference = referenceJson;
        row.onRefSaveDialogResult (result, name, referenceJson);
        EXPECT_TRUE (row.pendingReference.isEmpty());
        EXPECT_FALSE (rulebooksFolder().getChildFile ("Other.json").exists());
        EXPECT_FALSE (rulebooksFolder().getChildFile ("reference.json").exists());
    }
    // Neither dropped offer changes the status left by the last save.
    EXPECT_EQ (row.refStatusLabel.getText(), "saved as \"Drums / Bus\" *");
}

namespace
{
// A processor playing in a host, with its window open.
struct PlayingWithWindow
{
    PlayingWithWindow()
    {
        // The editor from createEditorIfNeeded is cast to its concrete type and owned here.
        editor.reset (static_cast<QuentaAudioProcessorEditor*> (h.processor.createEditorIfNeeded()));
    }
    // Resetting in the body destroys the window before any member, the processor harness included.
    ~PlayingWithWindow() { editor.reset(); }

    // Ticks the rule engine and the window until the reference row has
    // shown a finished capture.
    ::testing::AssertionResult tickUntilApplied()
    {
        auto& row = editor->reference;
        // Each poll ticks the processor, then the window, so both the analysis and the row's
        // update move on. The second lambda describes the state for the failure message.
        return quenta::test::waitUntil (
            [&] {
                h.processor.timerCallback();
                editor->timerCallback();
                return h.processor.referenceCapture.referenceCaptureState->load() == ReferenceCapture::idle
                    && row.matchButton.getButtonText() == "Match a song" && ! row.refStatusLabel.getText().startsWith ("analysing");
            },
            [&] {
                return "capture state " + juce::String (h.processor.referenceCapture.referenceCaptureState->load()) + ", button \""
                     + row.matchButton.getButtonText() + "\", status \"" + row.refStatusLabel.getText() + "\"";
            });
    }

    static juce::AudioBuffer<float> tone (double seconds)
    {
        // Two channels of a 1 kHz sine at 0.1 of full scale; 3.0 seconds is 144,000 frames at 48
        // kHz, the harness's rate below.
        return quenta::test::ProcessorHarness::signal (2, (int) (seconds * 48000.0), [] (int, int i) {
            return 0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 48000.0f);
        });
    }

    // Members are built in order, clean folder, then processor, then window, and destroyed the
    // other way round.
    CleanDataFolder clean;
    quenta::test::ProcessorHarness h { 48000.0, 512 };
    std::unique_ptr<QuentaAudioProcessorEditor> editor;
};
} // namespace

TEST (ReferenceRow, ASongPlayedBetweenTwoMatchPressesBecomesTheAppliedReference)
{
    PlayingWithWindow w;
    auto& row = w.editor->reference;

    row.matchButton.onClick();
    // Three seconds of tone pass through the processor while recording, so the status reads "3s".
    w.h.run (PlayingWithWindow::tone (3.0));
    w.editor->timerCallback();
    EXPECT_EQ (row.refStatusLabel.getText(), "listening... 3s  (tap Stop when the song is done)");
    row.matchButton.onClick();
    // The analysis finishes across ticks, so the test polls until the row shows it done.
    ASSERT_TRUE (w.tickUntilApplied());

    const auto saved = rulebooksFolder().getChildFile ("__session_ref__.json");
    ASSERT_TRUE (saved.existsAsFile());
    // The saved rulebook carries "Reference Match" and CRLF line ends.
    EXPECT_TRUE (saved.loadFileAsString().contains ("\"Reference Match\""));
    EXPECT_TRUE (saved.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (w.h.processor.engine().currentStyle.get(), "__session_ref__");
    EXPECT_EQ (row.refStatusLabel.getText(), "* applied - mix with it. Like it? Hit Keep.");
    EXPECT_TRUE (row.keepButton.isVisible() && row.dismissButton.isVisible());

    // One second is not enough to go on.
    const auto offered = row.pendingReference;
    ASSERT_TRUE (offered.contains ("\"Reference Match\""));
    row.matchButton.onClick();
    // One second is under the two the analysis needs, so this capture ends with the too-short
    // message.
    w.h.run (PlayingWithWindow::tone (1.0));
    row.matchButton.onClick();
    ASSERT_TRUE (w.tickUntilApplied());
    EXPECT_EQ (row.refStatusLabel.getText(), "needs at least 2 seconds of audio - try again");
    EXPECT_EQ (row.matchButton.getButtonText(), "Match a song");
    EXPECT_EQ (row.pendingReference, offered) << "the earlier reference still waits for Keep or Dismiss";
}
