/*
 * Paints the window's background layers, bottom to top: a near-black fill, three slowly drifting
 * coloured glows, the top bar's gradient and accent rule, the content area's translucent card, a
 * thin window outline, the version line and, over all of them, the unknown-instrument banner. The
 * glows move only as `glowPhase` changes between repaints. Each decoration first checks its own
 * area or the window's size, so a tiny or empty window paints only what fits.
 */
#include "editor/QuentaAudioProcessorEditor.h"

#include "editor/BuildStamp.h"
#include "editor/ThemePalette.h"
#include "editor/UiFont.h"

#include <cmath>

using namespace quenta;

namespace
{
// A soft light filling the window: `colour` at its centre, fading out half a
// window width away.
void fillGlow (juce::Graphics& g, juce::Rectangle<float> window, juce::Colour colour, juce::Point<float> centre)
{
    g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha ((juce::uint8) 0),
                                             centre.translated (0.5f * window.getWidth(), 0.0f), true));
    // The whole window is filled, not just the glow's circle; beyond the radius the gradient keeps
    // its transparent end colour, so the layers beneath still show.
    g.fillRect (window);
}
} // namespace

// What lies behind the panels: each panel paints its own card above this.
void QuentaAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto window = getLocalBounds().toFloat();
    const float W = window.getWidth(), H = window.getHeight();
    // Read once so all three glows share one phase; their sines run at different rates (0.6, 0.5,
    // 0.7), so they drift out of step, by at most 4%, 4% and 3% of the window.
    const float phase = glowPhase;

    g.fillAll (juce::Colour (0xff0a0c0f));
    fillGlow (g, window, juce::Colour (0x29e8a33d), { (0.2f + 0.04f * std::sin (0.6f * phase)) * W, 0.1f * H });
    fillGlow (g, window, juce::Colour (0x242b4a78), { (0.84f - 0.04f * std::sin (0.5f * phase)) * W, 0.12f * H });
    fillGlow (g, window, juce::Colour (0x1a5a4a8c), { 0.55f * W, (0.96f + 0.03f * std::sin (0.7f * phase)) * H });

    if (! topBarArea.isEmpty())
    {
        const auto bar = topBarArea.toFloat();
        g.setGradientFill (juce::ColourGradient (theme::withAlphaByte (juce::Colours::white, 0x0d), bar.getX(), bar.getY(),
                                                 juce::Colour (0x00000000), bar.getX(), bar.getBottom(), false));
        g.fillRect (bar);
        // The rule is inset 16 pixels at each end, so a bar of 32 pixels or less would leave it no
        // width.
        if (bar.getWidth() > 32.0f)
        {
            g.setColour (theme::withAlphaByte (theme::accent, 0x80));
            g.fillRect (bar.getX() + 16.0f, bar.getBottom() - 1.0f, bar.getWidth() - 32.0f, 1.5f);
        }
    }

    if (! contentArea.isEmpty())
    {
        g.setColour (theme::withAlphaByte (theme::panel, 0x38));
        g.fillRoundedRectangle (contentArea.toFloat(), 12.0f);
        g.setColour (theme::withAlphaByte (juce::Colours::white, 0x0d));
        g.drawRoundedRectangle (contentArea.toFloat(), 12.0f, 1.0f);
    }

    // The outline is inset a pixel on every side; a window 2 pixels or less across would leave it
    // no size.
    if (W > 2.0f && H > 2.0f)
    {
        g.setColour (theme::withAlphaByte (juce::Colours::white, 0x0d));
        g.drawRoundedRectangle (1.0f, 1.0f, W - 2.0f, H - 2.0f, 7.0f, 1.0f);
    }

    g.setColour (theme::withAlphaByte (theme::textDim, 0xa6));
    g.setFont (uiFont (10.0f));
    g.drawText (versionLineText(), versionLineArea, juce::Justification::centredRight, false);

    // A track set to Auto whose instrument was not recognised passes through
    // untouched; the banner says so until the instrument is known or picked.
    if (actions.instrumentUnknown() && W > 36.0f)
    {
        g.setColour (juce::Colour (0xff2a2410));
        g.fillRoundedRectangle (8.0f, 8.0f, W - 16.0f, 30.0f, 7.0f);
        g.setColour (juce::Colour (0xffe8a33d));
        g.drawRoundedRectangle (8.5f, 8.5f, W - 17.0f, 29.0f, 7.0f, 1.2f);
        g.setFont (uiFont (12.0f, true));
        g.drawText (juce::String::fromUTF8 ("*  Didn't catch this track — open Pro and pick its instrument. "
                                            "It stays untouched until you do."),
                    juce::Rectangle<int> (18, 8, getWidth() - 36, 30), juce::Justification::centredLeft, true);
    }
}
