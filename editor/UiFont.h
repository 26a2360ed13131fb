#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta
{
// A font of the default sans-serif typeface. JUCE 8 builds fonts from
// FontOptions and deprecates the height constructor; every font of the
// window comes through here so that difference lives in one place.
juce::Font uiFont (float height, bool bold = false);

// Makes DejaVu Sans the default sans-serif wherever it is installed (the Linux
// builds), instead of whichever family the framework's preference list finds
// first on the machine, so the window's text and its screenshots look the same
// everywhere. Elsewhere the platform's default stays.
void pinDefaultTypeface();
} // namespace quenta
