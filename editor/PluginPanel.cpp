/*
 * Builds the Pro view's plug-in panel: a toggle that reveals a search box and one row per rack
 * slot. Each row's combo box lists the built-in stage, the rulebook and every cached plug-in that
 * matches the search, and a choice is written to the slot through ProcessorActions. Open shows the
 * slot's hosted plug-in's editor, or a generic one, in its own window. hostedWindows and
 * hostedProcessors pair each open window with the instance it shows, so deletion notices, the
 * timer's comparison and choice changes close exactly the windows of a departing plug-in; windows
 * the user closes wait in closingWindows until deleted asynchronously.
 */
#include "editor/PluginPanel.h"

#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"

#include <algorithm>

namespace quenta
{
namespace
{
// contentHeight and resized both step by this, so the two must keep the same sequence of rows and
// gaps.
constexpr int rowHeight = 22;

// The item ids of a row: the built-in stage, the rulebook's assignment, and
// each installed plug-in at its list position + 3 (kept when others are
// filtered out).
constexpr int builtInItem = 1;
// Ids start at 1 because a combo box treats 0 as no selection. Plug-in k gets id k + 3, so plug-in
// 5 is always id 8, whatever the search hides.
constexpr int rulebookItem = 2;
constexpr int firstPluginItem = 3;

// Indexed by row, which is also the rack slot number passed to ProcessorActions.
const char* const jobNames[PluginPanel::numJobRows] { "Compressor", "De-esser", "Saturation", "EQ",
                                                      "Reverb",     "Delay",    "Auto-tune" };
} // namespace

PluginPanel::PluginPanel (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    // Read once here; later changes to the file show only in a panel made afterwards.
    pluginList = loadPluginCache (pluginCacheFile());

    pluginsToggle.setButtonText (juce::String::fromUTF8 ("▶  Your plugins"));
    styleButton (pluginsToggle, theme::withAlphaByte (theme::panel, 0), theme::accent);
    pluginsToggle.onClick = [this] { onPluginsTogglePressed(); };
    pluginsToggle.setTooltip (tooltips::pluginsToggle);
    // Children are added hidden; viewChanged decides what is shown.
    addChildComponent (pluginsToggle);
    for (int row = 0; row < numJobRows; ++row)
    {
        auto& label = jobLabels[(size_t) row];
        label.setText (jobNames[row], juce::dontSendNotification);
        styleLabel (label, theme::text, 12.0f);
        addChildComponent (label);
        // Fills the box before onChange is attached; refreshJobRow sets the selection without
        // notification either way.
        refreshJobRow (row, {});
        jobBoxes[(size_t) row].onChange = [this, row] { onJobChoiceChanged (row); };
        addChildComponent (jobBoxes[(size_t) row]);
        jobOpenButtons[(size_t) row].setButtonText ("Open");
        jobOpenButtons[(size_t) row].onClick = [this, row] { onJobOpenPressed (row); };
        addChildComponent (jobOpenButtons[(size_t) row]);
    }
    pluginSearch.setColour (juce::TextEditor::backgroundColourId, theme::panel);
    pluginSearch.setColour (juce::TextEditor::textColourId, theme::text);
    pluginSearch.setColour (juce::TextEditor::outlineColourId, theme::withAlphaByte (theme::accent, 0x40));
    pluginSearch.setTextToShowWhenEmpty ("type to find a plugin...", theme::textDim);
    pluginSearch.onTextChange = [this] { onPluginSearchChanged(); };
    addChildComponent (pluginSearch);

    processor.addRackListener (*this);
}

PluginPanel::~PluginPanel()
{
    // Listening stops first, then every open window and parked window is deleted while the
    // plug-ins whose editors they hold still exist.
    processor.removeRackListener (*this);
    for (int row = numJobRows; --row >= 0;)
        closeHostedWindow (row);
    closingWindows.clear();
}

int PluginPanel::contentHeight() const noexcept
{
    // Collapsed: 22. Expanded: 22 + 4 + 22 for the search row + 2 + 7 × 22 = 204, the same steps
    // resized takes.
    return rowHeight + (pluginsExpanded ? 4 + rowHeight + 2 + numJobRows * rowHeight : 0);
}

void PluginPanel::viewChanged()
{
    pluginsToggle.setVisible (proView());

    // Rows and search appear only in the Pro view and only while expanded.
    const bool jobsShown = proView() && pluginsExpanded;
    pluginSearch.setVisible (jobsShown);
    for (size_t k = 0; k < (size_t) numJobRows; ++k)
    {
        jobLabels[k].setVisible (jobsShown);
        jobBoxes[k].setVisible (jobsShown);
        jobOpenButtons[k].setVisible (jobsShown);
    }
}

void PluginPanel::resized()
{
    auto r = contentBounds();
    pluginsToggle.setBounds (r.removeFromTop (rowHeight));
    if (! pluginsExpanded)
        return;

    r.removeFromTop (4);
    auto row = r.removeFromTop (rowHeight);
    // The search box takes the rightmost 280 pixels of its row.
    pluginSearch.setBounds (row.removeFromRight (280).reduced (0, 1));
    r.removeFromTop (2);
    for (size_t k = 0; k < (size_t) numJobRows; ++k)
    {
        row = r.removeFromTop (rowHeight);
        // Label 86 wide on the left, Open button 66 on the right with a 4-pixel gap; the box gets
        // what remains.
        jobLabels[k].setBounds (row.removeFromLeft (86));
        jobOpenButtons[k].setBounds (row.removeFromRight (66).reduced (2, 1));
        row.removeFromRight (4);
        jobBoxes[k].setBounds (row.reduced (0, 1));
    }
}

void PluginPanel::refreshJobRow (int row, const juce::String& searchText)
{
    auto& box = jobBoxes[(size_t) row];
    // Rebuilt without notification so that refilling the list never fires onJobChoiceChanged and
    // writes a choice.
    box.clear (juce::dontSendNotification);
    box.addItem ("TAVELO's own", builtInItem);
    box.addItem ("Rulebook", rulebookItem);
    // String::contains is case-sensitive, so "comp" does not match "Compressor".
    for (size_t k = 0; k < pluginList.size(); ++k)
        if (searchText.isEmpty() || pluginList[k].name.contains (searchText))
            box.addItem (pluginList[k].name + "  [" + pluginList[k].format + "]", firstPluginItem + (int) k);

    const auto choice = processor.rackChoice (row);
    // Any mode other than built-in or chosen plug-in, including followMyPlugins, shows as
    // Rulebook.
    int selected = rulebookItem;
    bool custom = false;
    if (choice.mode == (int) RackSlotMode::builtInOnly)
    {
        selected = builtInItem;
    }
    else if (choice.mode == (int) RackSlotMode::chosenPlugin)
    {
        // A chosen plug-in missing from the list shows as the rulebook's,
        // though the label still says the slot has a choice of its own.
        custom = true;
        // Matched by id, not by name, so a renamed entry with the same id is still found.
        const auto chosen = std::find_if (pluginList.begin(), pluginList.end(),
                                          [&] (const PluginEntry& entry) { return entry.id == choice.identifier; });
        if (chosen != pluginList.end())
            selected = firstPluginItem + (int) std::distance (pluginList.begin(), chosen);
    }
    box.setSelectedId (selected, juce::dontSendNotification);
    jobLabels[(size_t) row].setColour (juce::Label::textColourId, custom ? theme::accent : theme::textDim);

    // An entry the search hides stays chosen but is not listed: nothing to open.
    jobOpenButtons[(size_t) row].setEnabled (box.getSelectedId() >= firstPluginItem);
    updatePluginsButtonText();
}

void PluginPanel::updatePluginsButtonText()
{
    // Counts the slots whose stored mode is chosenPlugin, read from the processor rather than from
    // the boxes.
    int custom = 0;
    for (int slot = 0; slot < numJobRows; ++slot)
        custom += processor.rackChoice (slot).mode == (int) RackSlotMode::chosenPlugin ? 1 : 0;

    auto text = juce::String::fromUTF8 (pluginsExpanded ? "▼  " : "▶  ") + "Your plugins";
    if (custom > 0)
        text << "  (" << custom << " custom)";
    setTextIfChanged (pluginsToggle, text);
}

void PluginPanel::onPluginsTogglePressed()
{
    // Only the arrow text changes here; the window is told through onExpandedChanged so it can lay
    // out again.
    pluginsExpanded = ! pluginsExpanded;
    updatePluginsButtonText();
    if (onExpandedChanged)
        onExpandedChanged();
}

void PluginPanel::onPluginSearchChanged()
{
    // Every row is rebuilt with the same search text, keeping each row's stored choice selected.
    for (int row = 0; row < numJobRows; ++row)
        refreshJobRow (row, pluginSearch.getText());
}

void PluginPanel::onJobChoiceChanged (int row)
{
    const int id = jobBoxes[(size_t) row].getSelectedId();
    // Closed before the new choice is stored, since the choice replaces the plug-in the window's
    // editor belongs to.
    closeHostedWindow (row);

    // Computed before the id is tested; it is used only once id >= firstPluginItem, when it is the
    // list index: id 8 gives 5.
    const auto plugin = (size_t) (id - firstPluginItem);
    if (id == rulebookItem)
        processor.setRackSlotChoice (row, (int) RackSlotMode::followMyPlugins, {}, {});
    else if (id == builtInItem)
        processor.setRackSlotChoice (row, (int) RackSlotMode::builtInOnly, {}, {});
    else if (id >= firstPluginItem && plugin < pluginList.size())
        processor.setRackSlotChoice (row, (int) RackSlotMode::chosenPlugin, pluginList[plugin].id, pluginList[plugin].format);

    // Open is enabled for any plug-in item, even before it has loaded; openHostedWindow then
    // reports the wait.
    jobOpenButtons[(size_t) row].setEnabled (id >= firstPluginItem);
    // The label reads the choice back from the processor rather than trusting the selected id.
    const bool custom = processor.rackChoice (row).mode == (int) RackSlotMode::chosenPlugin;
    jobLabels[(size_t) row].setColour (juce::Label::textColourId, custom ? theme::accent : theme::textDim);
    updatePluginsButtonText();
}

void PluginPanel::onJobOpenPressed (int row)
{
    openHostedWindow (row);
}

void PluginPanel::openHostedWindow (int row)
{
    // A load that ended without a plug-in is not coming: saying it still
    // loads would be wrong, whatever waits of an earlier plug-in in the slot.
    if (const auto failure = processor.hostedPluginFailure (row); failure.isNotEmpty())
    {
        if (showStatus)
            showStatus (failure);
        return;
    }

    // No failure and no instance means the load has not finished yet.
    auto* plugin = processor.hostedPlugin (row);
    if (plugin == nullptr)
    {
        if (showStatus)
            showStatus ("that plugin is still loading... give it a second");
        return;
    }

    // A second press brings the existing window forward instead of making another.
    if (auto& open = hostedWindows[(size_t) row])
    {
        open->toFront (true);
        return;
    }

    // The generic editor is used when the plug-in has no editor of its own or returns none.
    juce::AudioProcessorEditor* content = plugin->hasEditor() ? plugin->createEditorIfNeeded() : nullptr;
    if (content == nullptr)
        content = new juce::GenericAudioProcessorEditor (*plugin);

    auto window = std::make_unique<HostedPluginWindow> (processor.hostedPluginTitle (row));
    // Size and resizability are read before the window takes ownership of the editor; the size is
    // at least 200 × 120.
    const int width = juce::jmax (content->getWidth(), 200), height = juce::jmax (content->getHeight(), 120);
    const bool resizable = content->isResizable();
    window->setContentOwned (content, true);
    window->setResizable (resizable, false);
    window->centreWithSize (width, height);
    window->setAlwaysOnTop (true);
    window->setVisible (true);
    window->toFront (true);
    window->onClose = [this, row] { onHostedWindowClosed (row); };

    hostedWindows[(size_t) row] = std::move (window);
    // The recorded instance is what followProcessor and rackInstanceAboutToBeDeleted compare
    // against.
    hostedProcessors[(size_t) row] = plugin;
}

void PluginPanel::onHostedWindowClosed (int row)
{
    auto& window = hostedWindows[(size_t) row];
    // Already moved out, either by an earlier close or by closeHostedWindow.
    if (window == nullptr)
        return;

    // Called from inside the window's own close handling, so it must not be
    // deleted here: it is hidden now and deleted once that handling returns.
    window->setVisible (false);
    // The instance is kept with the parked window so a deletion notice can still drop it before
    // its editor outlives the plug-in.
    closingWindows.push_back ({ std::move (window), hostedProcessors[(size_t) row] });
    hostedProcessors[(size_t) row] = nullptr;
    // The SafePointer makes the call do nothing if the panel is gone by then; its destructor has
    // already cleared closingWindows.
    juce::MessageManager::callAsync ([panel = juce::Component::SafePointer<PluginPanel> (this)] {
        if (panel != nullptr)
            panel->deleteClosingWindows();
    });
}

void PluginPanel::closeHostedWindow (int row)
{
    // Resetting the pointer deletes the window together with the editor it owns.
    hostedWindows[(size_t) row].reset();
    hostedProcessors[(size_t) row] = nullptr;
}

void PluginPanel::deleteClosingWindows()
{
    closingWindows.clear();
}

// Runs before the instance is deleted, and removes both the row's open window and any parked
// window showing it.
void PluginPanel::rackInstanceAboutToBeDeleted (RackEngine&, juce::AudioPluginInstance& plugin)
{
    for (int row = 0; row < numJobRows; ++row)
        if (hostedProcessors[(size_t) row] == &plugin)
            closeHostedWindow (row);
    closingWindows.erase (std::remove_if (closingWindows.begin(), closingWindows.end(),
                                          [&] (const ClosingWindow& closing) { return closing.plugin == &plugin; }),
                          closingWindows.end());
}

void PluginPanel::rackLoadRefused (RackEngine& slot)
{
    // Passes the slot's loadFailure text to the window's status line.
    if (showStatus)
        showStatus (slot.loadFailure);
}

// Runs in the first half of the timer tick, comparing each open window's recorded instance with
// the slot's current one.
void PluginPanel::followProcessor()
{
    // Whatever else replaced a slot's plug-in, its old window goes.
    for (int row = 0; row < numJobRows; ++row)
        if (hostedWindows[(size_t) row] != nullptr && processor.hostedPlugin (row) != hostedProcessors[(size_t) row])
            closeHostedWindow (row);
}
} // namespace quenta
