/*
 * Drives and draws the meter rail. A timer firing about 24 times a second takes the processor's
 * snapshot, eases the three shown values toward it and repaints. `paint` draws the frame, a
 * readout box of at most 58 pixels holding the smoothed peak and its label, then three bars filled
 * by each value's fraction of its range. Mouse clicks pass through the rail to what lies beneath.
 */
#include "editor/MeterRail.h"

#include "editor/RailFrame.h"
#include "editor/ThemePalette.h"
#include "editor/UiFont.h"
#include "processor/UiSnapshot.h"

#include <algorithm>

namespace quenta
{
namespace
{
// Moves 60% of the way toward a higher target and 10% toward a lower one each tick: from -60 a
// jump to 0 reads -24 after one tick, while a fall from 0 to -60 reads -6.
void follow (float& value, float target)
{
    value += (target - value) * (target > value ? 0.6f : 0.1f);
}

float levelFraction (float levelDb)
{
    // Maps -60 dBFS to an empty bar and 0 dBFS to a full one, linearly; -18 dB gives 0.7.
    return juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
}
} // namespace

MeterRail::MeterRail (ProcessorActions& owner) : processor (owner)
{
    setInterceptsMouseClicks (false, false);
    startTimer (41);
}

MeterRail::~MeterRail()
{
    stopTimer();
}

void MeterRail::timerCallback()
{
    step (processor.makeSnapshot());
    repaint();
}

void MeterRail::step (const UiSnapshot& s)
{
    follow (levels[0], s.inputRmsDb);
    follow (levels[1], s.inputPeakDb);
    follow (gainReduction, s.compGainReductionDb);
    isMaster = s.masterBus;
}

juce::String MeterRail::peakText (float levelDb)
{
    return juce::String (levelDb, 1);
}

void MeterRail::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.reduceClipRegion (getLocalBounds());
    drawRailFrame (g, (float) W, (float) H);

    const int iw = std::max (W - 24, 0), ih = std::max (H - 24, 0);
    const int rh = std::min (ih, 58);

    g.setColour (juce::Colour (0xff15191d));
    g.fillRoundedRectangle (12.0f, 12.0f, (float) iw, (float) rh, 8.0f);

    g.setColour (theme::text);
    g.setFont (uiFont (30.0f, true));
    g.drawText (peakText (levels[1]), juce::Rectangle<int> (12, 12, iw, std::max (rh - 14, 0)), juce::Justification::centred, true);

    const int th = std::min (rh, 14);
    g.setColour (theme::textDim);
    g.setFont (uiFont (10.0f));
    g.drawText (isMaster ? "OUTPUT dBFS  (master)" : "PEAK dBFS", juce::Rectangle<int> (12, 12 + rh - th, iw, th),
                juce::Justification::centred, true);

    // A rail too narrow for three bars and their gaps draws none, rather
    // than bars of negative width.
    const int gap = std::min (ih - rh, 10);
    const int y0 = 12 + rh + gap;
    const int rest = ih - rh - gap;
    // Each bar leaves 14 pixels under it for its label; a remainder of 14 or less leaves bars with
    // no height.
    const int bh = rest - std::min (rest, 14);
    // Three bars and two 8-pixel gaps share the inner width: at iw = 100 each bar is 28 wide.
    const int bw = (iw - 16) / 3;
    if (bw <= 0)
        return;

    const float fractions[] { levelFraction (levels[0]), levelFraction (levels[1]),
                              juce::jlimit (0.0f, 1.0f, gainReduction / 12.0f) };
    const char* const labels[] { "IN", "PK", "GR" };
    for (int k = 0; k < 3; ++k)
    {
        const int x = 12 + k * (bw + 8);
        const auto track = juce::Rectangle<float> ((float) x, (float) y0, (float) bw, (float) bh);
        g.setColour (juce::Colour (0xff15191d));
        g.fillRoundedRectangle (track, 5.0f);

        // The gradient is fixed to the track, so a low level shows green and
        // only a high one reaches amber and red.
        const float fh = std::min ((float) bh * fractions[k], (float) bh);
        if (fh > 0.0f)
        {
            juce::ColourGradient fill (juce::Colour (0xff4fd1a5), 0.0f, track.getBottom(), juce::Colour (0xffff5a5a), 0.0f,
                                       track.getY(), false);
            fill.addColour (0.6, juce::Colour (0xffe8a33d));
            g.setGradientFill (fill);
            g.fillRoundedRectangle (track.withTop (track.getBottom() - fh), 5.0f);
        }

        g.setColour (theme::textDim);
        g.setFont (uiFont (10.0f));
        g.drawText (labels[k], juce::Rectangle<int> (x, y0 + bh, bw, 14), juce::Justification::centred, true);
    }
}
} // namespace quenta
