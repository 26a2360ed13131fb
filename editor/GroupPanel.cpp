#include "editor/GroupPanel.h"

#include "editor/ThemePalette.h"
#include "editor/UiFont.h"

namespace quenta
{
void drawGroupPanel (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour accent, const char* title)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto x = (float) area.getX(), y = (float) area.getY();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();

    g.setColour (juce::Colour (0x99212834));
    g.fillRoundedRectangle (area.toFloat(), 9.0f);

    g.setColour (theme::withAlphaByte (juce::Colours::white, 0x0f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 9.0f, 1.0f);

    // The strip keeps 9 pixels clear at top and bottom; a panel too low for
    // that gets no strip rather than one drawn upwards.
    if (h > 18.0f)
    {
        g.setColour (theme::withAlphaByte (accent, 0x99));
        g.fillRoundedRectangle (x + 2.0f, y + 9.0f, 2.2f, h - 18.0f, 1.1f);
    }

    // The title stays on the card: a narrow card shortens it.
    const int titleWidth = juce::jmin (120, area.getWidth() - 12), titleHeight = juce::jmin (13, area.getHeight() - 4);
    if (title != nullptr && *title != '\0' && titleWidth > 0 && titleHeight > 0)
    {
        g.setColour (theme::withAlphaByte (accent, 0xe6));
        g.setFont (uiFont (10.5f, true));
        g.drawText (juce::String::fromUTF8 (title), juce::Rectangle<int> (area.getX() + 12, area.getY() + 4, titleWidth, titleHeight),
                    juce::Justification::topLeft, true);
    }
}
} // namespace quenta
