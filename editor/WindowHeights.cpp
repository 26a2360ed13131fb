/*
 * Derives window sizes from the primary display's user-area height. The usable height is that
 * height less 150 for the host's bars, or 750 when no display is known, and each rule clamps
 * against it.
 */
#include "editor/WindowHeights.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta::windowSize
{
namespace
{
// Room left for the host's title bar and toolbars around the window.
constexpr int hostChrome = 150;
constexpr int heightWithoutDisplay = 750;

int usableHeight (std::optional<int> displayUserHeight)
{
    return displayUserHeight.has_value() ? *displayUserHeight - hostChrome : heightWithoutDisplay;
}
} // namespace

std::optional<int> primaryDisplayUserHeight()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getHeight();
    return std::nullopt;
}

int tallestHeight (std::optional<int> displayUserHeight)
{
    // A 1080-high display gives 930. A 500-high display gives 350, which is raised to 460.
    return juce::jmax (usableHeight (displayUserHeight), minHeight);
}

int viewTargetHeight (bool proView, bool pluginsExpanded, std::optional<int> displayUserHeight)
{
    const int wanted = proView ? (pluginsExpanded ? proWithPluginsHeight : proHeight) : easyHeight;
    // For example, Pro with plugins wants 968, which a 1080-high display limits to 930.
    return juce::jmin (wanted, tallestHeight (displayUserHeight));
}

int openingHeight (int targetHeight, int savedEditorHeight, std::optional<int> displayUserHeight)
{
    // A saved height of 200 or less counts as none remembered.
    if (savedEditorHeight <= 200)
        return targetHeight;
    return juce::jmin (tallestHeight (displayUserHeight), savedEditorHeight);
}

int maxResizeHeight (std::optional<int> displayUserHeight)
{
    // A 600-high display gives 450, which is raised to 560.
    return juce::jmax (560, usableHeight (displayUserHeight));
}

int widthFor (int currentWidth)
{
    // A width of 0 or less gets 960, and 700 is raised to 860. maxWidth is not applied here, so
    // 1700 stays 1700.
    return currentWidth <= 0 ? defaultWidth : juce::jmax (currentWidth, minWidth);
}
} // namespace quenta::windowSize
