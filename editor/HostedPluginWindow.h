#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quenta
{
// A window of its own for a hosted plug-in's editor, opened from the plug-in
// panel. Its close button only tells `onClose`; whoever owns the window
// decides when it goes.
class HostedPluginWindow : public juce::DocumentWindow
{
public:
    explicit HostedPluginWindow (const juce::String& title);
    ~HostedPluginWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onClose;
};
} // namespace quenta
