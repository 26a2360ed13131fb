#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

#include <array>
#include <functional>

namespace quenta
{
// The Pro view's "Your plugins" panel: a toggle that opens seven job rows,
// one per rack slot, each choosing the built-in stage, the rulebook's
// assignment or an installed plug-in, with a search box over the rows.
class PluginPanel : public Panel
{
public:
    PluginPanel (juce::Component& window, ProcessorActions& processor);

    void resized() override;

    // The panel's height: the toggle alone, or with the search box and rows.
    int contentHeight() const noexcept;

    void onPluginsTogglePressed();
    void refreshJobRow (int row);
    void onJobChoiceChanged (int row);
    void onJobOpenPressed (int row);
    void onPluginSearchChanged();

    // The window lays itself out again when the rows open or close.
    std::function<void()> onExpandedChanged;

    static constexpr int numJobRows = 7;

    juce::TextButton pluginsToggle;
    bool pluginsExpanded = false;
    juce::TextEditor pluginSearch;
    std::array<juce::ComboBox, numJobRows> jobBoxes;
    std::array<juce::Label, numJobRows> jobLabels;
    std::array<juce::TextButton, numJobRows> jobOpenButtons;

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
