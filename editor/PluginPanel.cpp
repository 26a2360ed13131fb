#include "editor/PluginPanel.h"

namespace quenta
{
namespace
{
constexpr int rowHeight = 22;
} // namespace

PluginPanel::PluginPanel (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    pluginsToggle.onClick = [this] { onPluginsTogglePressed(); };
    addChildComponent (pluginsToggle);
    for (int row = 0; row < numJobRows; ++row)
    {
        addChildComponent (jobLabels[(size_t) row]);
        refreshJobRow (row);
        jobBoxes[(size_t) row].onChange = [this, row] { onJobChoiceChanged (row); };
        addChildComponent (jobBoxes[(size_t) row]);
        jobOpenButtons[(size_t) row].setButtonText ("Open");
        jobOpenButtons[(size_t) row].onClick = [this, row] { onJobOpenPressed (row); };
        addChildComponent (jobOpenButtons[(size_t) row]);
    }
    pluginSearch.onTextChange = [this] { onPluginSearchChanged(); };
    addChildComponent (pluginSearch);
}

int PluginPanel::contentHeight() const noexcept
{
    return rowHeight + (pluginsExpanded ? 4 + rowHeight + 2 + numJobRows * rowHeight : 0);
}

void PluginPanel::viewChanged()
{
    pluginsToggle.setVisible (proView());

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
    pluginSearch.setBounds (row.removeFromRight (280).reduced (0, 1));
    r.removeFromTop (2);
    for (size_t k = 0; k < (size_t) numJobRows; ++k)
    {
        row = r.removeFromTop (rowHeight);
        jobLabels[k].setBounds (row.removeFromLeft (86));
        jobOpenButtons[k].setBounds (row.removeFromRight (66).reduced (2, 1));
        row.removeFromRight (4);
        jobBoxes[k].setBounds (row.reduced (0, 1));
    }
}

void PluginPanel::onPluginsTogglePressed() {}
void PluginPanel::refreshJobRow (int) {}
void PluginPanel::onJobChoiceChanged (int) {}
void PluginPanel::onJobOpenPressed (int) {}
void PluginPanel::onPluginSearchChanged() {}
} // namespace quenta
