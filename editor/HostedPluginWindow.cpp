/*
 * Builds the window with a native title bar and only a close button; pressing close calls
 * `onClose` only when one is set.
 */
#include "editor/HostedPluginWindow.h"

namespace quenta
{
HostedPluginWindow::HostedPluginWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff16181b), juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
}

HostedPluginWindow::~HostedPluginWindow()
{
    onClose = nullptr;
}

void HostedPluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace quenta
