#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta
{
// The top bar's lock toggle. It only shows `locked`: the editor's timer sets
// it from the `mixLock` parameter and the editor handles the clicks, so the
// button never changes it itself.
class LockButton : public juce::Button
{
public:
    LockButton() : juce::Button ({}) {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool locked = false;
};
} // namespace quenta
