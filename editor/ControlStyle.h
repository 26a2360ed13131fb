/*
 * Small helpers that give the editor's labels and buttons their colours and font, and change a
 * button's text only when it differs.
 */
#pragma once

#include "editor/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta
{
inline void styleLabel (juce::Label& label, juce::Colour colour, float height)
{
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (uiFont (height));
}

inline void styleButton (juce::TextButton& button, juce::Colour buttonColour, juce::Colour textColour)
{
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    // Only the text colour for the off state is set, so a toggled-on button keeps the look's
    // default text colour.
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

// Sets a button's text only when it differs, repainting it then.
inline void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}
} // namespace quenta
