#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct UiSnapshot;

namespace quenta
{
// One panel of the plug-in window. A panel owns its controls and their
// parameter attachments, lays them out inside the strip the window hands it
// and paints its own card. It reads the status snapshot and the parameter
// tree; anything else it needs of the processor goes through
// `ProcessorActions`.
//
// A panel adds itself to the window when it is made, before its controls are
// styled: a control styles itself from the look-and-feel it finds at that
// moment, and the window's is in place by then. The order in which the
// window declares its panels is their front-to-back order and the order in
// which the window's timer visits them.
//
// Adding a panel: derive from Panel, give the window a member of it, put it
// into the window's `panels` list and give it a strip in the window's layout.
class Panel : public juce::Component
{
public:
    explicit Panel (juce::Component& window);

    // The window's 33 ms timer, in two halves: first whatever follows the
    // processor directly, then, with the tick's fresh status snapshot,
    // whatever is drawn from it.
    virtual void followProcessor() {}
    virtual void showSnapshot (const UiSnapshot&) {}

    // Switches the panel to the Pro (true) or Easy view; `viewChanged` then
    // shows and hides its controls, and the window lays it out again.
    void showView (bool pro);

    // Puts the panel over `content`, in the window's coordinates, grown by
    // the panel's bleed.
    void place (juce::Rectangle<int> content);

    // Where the panel's controls go, in its own coordinates: its bounds less
    // the bleed, never of negative size.
    juce::Rectangle<int> contentBounds() const;

    bool proView() const noexcept { return pro; }

protected:
    virtual void viewChanged() {}

    // How far the panel's painting reaches beyond its content on each side
    // (a card drawn around its controls, an outline's outer half).
    juce::BorderSize<int> bleed;

private:
    bool pro = true;
};
} // namespace quenta
