#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta
{
// Draws the window's buttons, combo boxes and rotary knobs; everything else
// (button text, toggles, labels, menus, slider text boxes) is the base's
// drawing in the theme's colours.
class QuentaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown,
                       int arrowX, int arrowY, int arrowW, int arrowH, juce::ComboBox&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// Gives a look-and-feel the theme's colours for the parts the base draws.
void applyThemeColours (juce::LookAndFeel&);
} // namespace quenta
