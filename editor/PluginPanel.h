#pragma once

#include "chain/RackEngine.h"
#include "editor/HostedPluginWindow.h"
#include "editor/Panel.h"
#include "editor/PluginCache.h"
#include "editor/ProcessorActions.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace quenta
{
// The Pro view's "Your plugins" panel: a toggle that opens seven job rows,
// one per rack slot, each choosing the built-in stage, the rulebook's
// assignment or an installed plug-in, with a search box over the rows. A
// row's Open button shows the hosted plug-in's own editor in a window.
//
// A hosted editor never outlives its plug-in: a row's window closes when the
// row's choice changes, when the rack is about to delete the plug-in (told
// synchronously, before the deletion), when the timer finds the slot holding
// another plug-in, and with the panel.
class PluginPanel : public Panel,
                    private RackEngine::Listener
{
public:
    PluginPanel (juce::Component& window, ProcessorActions& processor);
    ~PluginPanel() override;

    void resized() override;
    void followProcessor() override;

    // The panel's height: the toggle alone, or with the search box and rows.
    int contentHeight() const noexcept;

    void onPluginsTogglePressed();
    void refreshJobRow (int row, const juce::String& searchText);
    void updatePluginsButtonText();
    void onJobChoiceChanged (int row);
    void onJobOpenPressed (int row);
    void onPluginSearchChanged();
    void openHostedWindow (int row);
    void onHostedWindowClosed (int row);

    // The window lays itself out again when the rows open or close.
    std::function<void()> onExpandedChanged;
    // Shows a line in the window's status line.
    std::function<void (const juce::String&)> showStatus;

    static constexpr int numJobRows = 7;

    std::vector<PluginEntry> pluginList;
    juce::TextButton pluginsToggle;
    bool pluginsExpanded = false;
    juce::TextEditor pluginSearch;
    std::array<juce::ComboBox, numJobRows> jobBoxes;
    std::array<juce::Label, numJobRows> jobLabels;
    std::array<juce::TextButton, numJobRows> jobOpenButtons;
    std::array<std::unique_ptr<HostedPluginWindow>, numJobRows> hostedWindows;
    std::array<juce::AudioPluginInstance*, numJobRows> hostedProcessors {};

    // Windows whose close button was pressed: hidden, and deleted once their
    // own close handling has returned (or at once, should their plug-in go first).
    struct ClosingWindow
    {
        std::unique_ptr<HostedPluginWindow> window;
        juce::AudioPluginInstance* plugin = nullptr;
    };
    std::vector<ClosingWindow> closingWindows;

private:
    void viewChanged() override;
    void rackInstanceAboutToBeDeleted (RackEngine&, juce::AudioPluginInstance&) override;
    void rackLoadRefused (RackEngine&) override;
    void closeHostedWindow (int row);
    void deleteClosingWindows();

    ProcessorActions& processor;
};
} // namespace quenta
