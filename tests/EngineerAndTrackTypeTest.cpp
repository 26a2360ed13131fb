// The top bar's engineer list and the track-type menu: what they list, what
// a choice does, and how the selection follows the processor.
#include "chain/ParameterIds.h"
#include "chain/ReferenceCapture.h"
#include "editor/EngineerList.h"
#include "editor/TrackTypeMenu.h"
#include "rules/RulebookFile.h"
#include "rules/TrackTables.h"
#include "support/EditorHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

using quenta::test::CleanDataFolder;
using quenta::test::EditorHarness;
using quenta::test::itemTexts;
using quenta::test::HostNotifications;

namespace
{
// Writes <id>.json into the rulebooks folder, holding valid JSON by default or the given text. It
// runs several times per test, so the folder may already exist.
void writeRulebook (const juce::String& id, const juce::String& text = "{ \"name\": \"a style\" }")
{
    const auto folder = rulebooksFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (id + ".json").replaceWithText (text));
}

} // namespace

// Underscores become spaces one for one with nothing trimmed, so "__session_ref__" reads "
// session ref  ". Special names match only the exact lowercase id: "tavelo" and "ostrel" both read
// "TAVELO" and "blank" reads "Start from Scratch", while "Tavelo" and "blank_" only have their
// underscores replaced.
TEST (EngineerList, DisplayNames)
{
    struct Case { const char* id; const char* name; };
    const Case cases[] {
        { "tavelo", "TAVELO" },        { "ostrel", "TAVELO" },     { "vantiq", "Vantiq" },
        { "merulo", "Merulo" },        { "blank", "Start from Scratch" },
        { "my_big_room", "my big room" }, { "Tavelo", "Tavelo" },  { "__session_ref__", "  session ref  " },
        { "blank_", "blank " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quenta::engineerDisplayName (c.id), c.name) << c.id;
}

// Of the five files only the three lowercase .json ones count. "LOUD.JSON", a directory named
// folder.json and a .json file one folder down are all left out, and ids come back without the
// extension.
TEST (EngineerList, TakesTheJsonFilesDirectlyInTheFolderOnce)
{
    const auto folder = quenta::test::freshScratchFolder ("engineers");
    for (const auto* name : { "tavelo.json", "ostrel.json", "my_big_room.json", "notes.txt", "LOUD.JSON" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("{}"));
    ASSERT_TRUE (folder.getChildFile ("folder.json").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub").getChildFile ("deep.json").create());

    const auto ids = quenta::listEngineerIds (folder);
    EXPECT_EQ (std::set<juce::String> (ids.begin(), ids.end()), (std::set<juce::String> { "tavelo", "ostrel", "my_big_room" }));

    // A missing folder, a plain file and a default-constructed File each give an empty list.
    EXPECT_TRUE (quenta::listEngineerIds (folder.getChildFile ("missing")).isEmpty());
    EXPECT_TRUE (quenta::listEngineerIds (folder.getChildFile ("notes.txt")).isEmpty()) << "a plain file is no folder";
    EXPECT_TRUE (quenta::listEngineerIds (juce::File()).isEmpty());
}

TEST (EngineerList, EachItemLoadsItsOwnRulebookAndAFailedLoadMovesTheSelectionBack)
{
    CleanDataFolder cleanUp;
    writeRulebook ("tavelo");
    writeRulebook ("ostrel");
    writeRulebook ("broken", "not json at all");

    // The rulebook is loaded before open(), so the list is built with "tavelo" already current.
    EditorHarness h (false);
    h.processor.loadRulebook ("tavelo");
    ASSERT_EQ (h.processor.engine().currentStyle.get(), "tavelo");
    h.open();
    auto& box = h.editor->topBar.engineerBox;
    const auto& ids = h.editor->topBar.engineerIds;
    // "broken" is listed too: the list comes from file names, whatever the files hold.
    ASSERT_EQ (ids.size(), 3);
    EXPECT_EQ (box.getText(), "TAVELO");
    EXPECT_EQ (ids[box.getSelectedItemIndex()], "tavelo");

    // Two items read "TAVELO"; each loads its own rulebook.
    box.setSelectedItemIndex (ids.indexOf ("ostrel"), juce::sendNotificationSync);
    // Selection goes by index because two items share the text "TAVELO"; the "ostrel" item loads
    // its own rulebook and sets stylePickedHere.
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "ostrel");
    EXPECT_TRUE (h.processor.engine().stylePickedHere);
    EXPECT_EQ (box.getText(), "TAVELO");

    // A rulebook that does not load keeps the engineer; the next tick shows it again.
    box.setSelectedItemIndex (ids.indexOf ("broken"), juce::sendNotificationSync);
    // The failed load leaves "ostrel" current; only the following tick moves the box's selection
    // back to it.
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "ostrel");
    h.editor->timerCallback();
    EXPECT_EQ (ids[box.getSelectedItemIndex()], "ostrel");

    // The session's engineer changes elsewhere: the list follows.
    h.processor.loadRulebook ("tavelo");
    // A style loaded on the processor rather than through the box is picked up on the next tick.
    h.editor->timerCallback();
    EXPECT_EQ (ids[box.getSelectedItemIndex()], "tavelo");
}

TEST (EngineerList, AnEngineerWithoutAFileLeavesNothingSelected)
{
    CleanDataFolder cleanUp;
    writeRulebook ("tavelo");
    // The default harness leaves the style "blank", which has no file here, so the list holds only
    // "TAVELO" and no item matches.
    EditorHarness h;
    ASSERT_EQ (h.processor.engine().currentStyle.get(), "blank");

    auto& box = h.editor->topBar.engineerBox;
    EXPECT_EQ (itemTexts (box), juce::StringArray ({ "TAVELO" }));
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Pick an engineer");
    // A tick must not fall back to the first item while the current style is unlisted.
    h.editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST (EngineerList, AnAppliedOrKeptReferenceIsNotListedSoThePlaceholderShows)
{
    CleanDataFolder cleanUp;
    writeRulebook ("tavelo");
    EditorHarness h (false);
    h.processor.loadRulebook ("tavelo");
    h.open();
    auto& box = h.editor->topBar.engineerBox;
    ASSERT_EQ (box.getText(), "TAVELO");
    // Id 0 with empty text means nothing is selected, so the box shows its placeholder rather than
    // a stale engineer name.
    auto showsPlaceholder = [&box] { return box.getSelectedId() == 0 && box.getText().isEmpty(); };

    // A reference analysis finishes: the window saves and applies it, a
    // rulebook the list was not made with.
    h.processor.referenceCapture.referenceCaptureState->store (ReferenceCapture::idle);
    // With the capture state set idle, a result is delivered on a fresh ticket; after two ticks
    // the style is "__session_ref__", which has no item in the list.
    ASSERT_TRUE (h.processor.referenceResult->finish (h.processor.referenceResult->issueTicket(),
                                                      juce::String ("{ \"name\": \"reference\" }")));
    h.editor->timerCallback();
    h.editor->timerCallback();
    ASSERT_EQ (h.processor.engine().currentStyle.get(), "__session_ref__");
    EXPECT_TRUE (showsPlaceholder()) << "still shows " << box.getText();

    // Back to a listed engineer, then the reference is kept under a new name.
    box.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (h.processor.engine().currentStyle.get(), "tavelo");
    // Result 1 from the save dialog keeps the capture as "Night Drive" and makes it current; the
    // box has no item for it, so after the tick it shows the placeholder.
    h.editor->reference.onRefSaveDialogResult (1, "Night Drive", "{ \"name\": \"reference\" }");
    ASSERT_EQ (h.processor.engine().currentStyle.get(), "Night Drive");
    h.editor->timerCallback();
    EXPECT_TRUE (showsPlaceholder()) << "still shows " << box.getText();
}

// The multiset counts how often each index appears across all groups. Every index from 1 up must
// appear once and Auto (0) never, and the total rules out any extra or out-of-range entry.
TEST (TrackTypeMenu, EveryTrackTypeButAutoIsInExactlyOneGroup)
{
    std::multiset<int> seen;
    for (const auto& group : quenta::trackTypeMenuGroups())
        seen.insert (group.indices.begin(), group.indices.end());
    for (int index = 1; index < quenta::kNumTrackTypes; ++index)
        EXPECT_EQ (seen.count (index), 1u) << quenta::trackTypeNames()[index];
    EXPECT_EQ (seen.count (0), 0u);
    EXPECT_EQ (seen.size(), (size_t) quenta::kNumTrackTypes - 1);

    juce::ComboBox box;
    // The box holds every type with id index + 1, because a ComboBox id of 0 means nothing is
    // selected; Auto, index 0, is id 1.
    quenta::fillTrackTypeMenu (box);
    ASSERT_EQ (box.getNumItems(), quenta::kNumTrackTypes);
    for (int index = 0; index < quenta::kNumTrackTypes; ++index)
        EXPECT_EQ (box.getItemText (box.indexOfItemId (index + 1)), quenta::trackTypeNames()[index]);
}

TEST (TrackTypeMenu, AutoOnTopThenTheHeadedGroupsInMenuOrder)
{
    // Each entry of the menu's top level with the item ids it leads to (a
    // track type's index + 1, so Click, 33, is 34): Auto is a plain item,
    // every other entry a headed sub-menu.
    using Entries = std::vector<std::pair<juce::String, std::vector<int>>>;
    // Percussion lists 33 and 34 between 13 and 28, so the menu follows its groups' own order, not
    // index order.
    const Entries expected {
        { "Auto", { 1 } },
        { "Vocals", { 2, 3 } },
        { "Drums", { 4, 5, 6, 7, 8, 9, 10 } },
        { "Percussion", { 11, 12, 13, 33, 34, 28, 29, 30 } },
        { "Bass", { 14, 15 } },
        { "Guitars", { 16, 17, 18 } },
        { "Keys & Synths", { 19, 20, 21, 22, 23 } },
        { "Strings", { 24 } },
        { "Brass & Wind", { 25, 26, 27 } },
        { "Effects", { 31 } },
        { "Other", { 32 } },
    };

    juce::ComboBox box;
    quenta::fillTrackTypeMenu (box);
    Entries shown;
    // MenuItemIterator walks only the level it is given, so the outer loop sees the top entries
    // and the inner loop each sub-menu's items.
    for (juce::PopupMenu::MenuItemIterator top (*box.getRootMenu()); top.next();)
    {
        const auto& item = top.getItem();
        std::vector<int> ids;
        if (item.subMenu == nullptr)
            ids.push_back (item.itemID);
        else
            for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
                ids.push_back (inner.getItem().itemID);
        shown.emplace_back (item.text, ids);
    }
    EXPECT_EQ (shown, expected);
}

TEST (TrackTypeMenu, AChoiceSetsTheInstrumentAndTheCurrentOneWritesNothing)
{
    // Index 31 is set before the window opens, so the box starts on id 32.
    EditorHarness h (false);
    h.setParameter (ParamId::instrument, 31.0f);
    h.open();
    auto& box = h.editor->settingsRows.instrumentBox;
    EXPECT_EQ (box.getSelectedId(), 32);
    EXPECT_EQ (box.getText(), "Loop / Group");

    HostNotifications host (h.processor);
    // Re-selecting the current id sends no change notification, so the handler is called directly
    // to show that it writes nothing when the parameter already holds that type.
    box.setSelectedId (32, juce::sendNotificationSync);
    h.editor->settingsRows.onInstrumentChanged();
    EXPECT_EQ (host.valueChanges, 0) << "the type the parameter already holds";

    // Id 34 writes index 33 (Click) and id 1 writes 0 (Auto): two value changes, neither wrapped
    // in a gesture.
    box.setSelectedId (34, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.rawParameter (ParamId::instrument), 33.0f);
    EXPECT_EQ (box.getText(), "Click");
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.rawParameter (ParamId::instrument), 0.0f);
    EXPECT_EQ (host.valueChanges, 2);
    EXPECT_EQ (host.gestures, 0);

    // Automation moves the parameter; the next tick shows it.
    h.setParameter (ParamId::instrument, 4.0f);
    // Index 4 written from outside shows as id 5 once the timer ticks.
    h.editor->timerCallback();
    EXPECT_EQ (box.getSelectedId(), 5);
}
