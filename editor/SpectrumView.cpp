/*
 * Every 33 ms tick takes a snapshot, advances the animation in step and repaints; paint only reads
 * bins, sparks and phase. step eases each bar towards a random target shaped by the input level
 * and band energies. It then tries up to three times to spawn a spark on a tall bar, and finally
 * moves, fades and trims the sparks. Because of the fixed seed, the same run of snapshots and view
 * sizes gives the same animation.
 */
#include "editor/SpectrumView.h"

#include "editor/RailFrame.h"
#include "editor/ThemePalette.h"
#include "processor/UiSnapshot.h"

#include <algorithm>
#include <cmath>

namespace quenta
{
SpectrumView::SpectrumView (ProcessorActions& owner) : processor (owner)
{
    bins.fill (0.06f);
    // A step adds at most three sparks to at most the kept number: the list
    // never grows past this, so no step allocates.
    sparks.reserve (maxSparks + 3);
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

SpectrumView::~SpectrumView()
{
    stopTimer();
}

void SpectrumView::timerCallback()
{
    step (processor.makeSnapshot());
    repaint();
}

void SpectrumView::step (const UiSnapshot& s)
{
    phase += 0.05f;

    // Input at or below -60 dB maps to 0 and 0 dB maps to 1; for example, -30 dB gives 0.5. The
    // band energies are tripled, so an energy of 1/3 already saturates.
    const float level = juce::jlimit (0.0f, 1.0f, (s.inputRmsDb + 60.0f) / 60.0f);
    const float high = juce::jlimit (0.0f, 1.0f, 3.0f * s.highBandEnergy);
    const float low = juce::jlimit (0.0f, 1.0f, 3.0f * s.lowBandEnergy);

    for (int i = 0; i < numBins; ++i)
    {
        const float t = (float) i / (float) (numBins - 1);
        const float r = rng.nextFloat();
        // t goes from 0 at the low end to 1 at the high end, cross-fading the low band into the
        // high band. The 0.35 keeps a floor, and r scales the result by 0.7 to 1.3. For example,
        // with level 0.5, low 0.6, high 0, the first bar and r = 0.5: 0.5 * (0.6 + 0.35) * 1.0 =
        // 0.475.
        const float target = juce::jlimit (0.04f, 0.95f, level * (high * t + low * (1.0f - t) + 0.35f) * (0.7f + 0.6f * r));
        auto& bin = bins[(size_t) i];
        // Bars rise fast and fall slowly. For example, a bar at 0.1 aiming for 0.475 moves half
        // the gap and reaches 0.2875 in one step.
        bin += (target - bin) * (target > bin ? 0.5f : 0.12f);
    }

    // Silence makes no attempt, so it draws nothing more from the sequence.
    if (level > 0.04f)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int k = rng.nextInt (numBins);
            const float v = bins[(size_t) k];
            // Only bars above 0.45 can spawn a spark, and they pass with a probability equal to
            // their height, so taller bars spark more often.
            if (v <= 0.45f || rng.nextFloat() >= v)
                continue;
            const float vy = -0.6f - 1.4f * rng.nextFloat();
            const float size = 1.6f + 2.4f * rng.nextFloat();
            // x and y put the spark at the top of its bar in paint's plot. The plot has 12-pixel
            // side margins and a base at h - 14.
            sparks.push_back ({ 12.0f + (w - 24.0f) * (float) k / (float) (numBins - 1), (h - 14.0f) - (h - 28.0f) * v,
                                vy, 1.0f, size });
        }
    }

    for (auto& spark : sparks)
    {
        spark.y += spark.vy;
        // For example, alpha starts at 1 and reaches zero or less on the 34th step, about 1.1 s at
        // 33 ms per step.
        spark.alpha -= 0.03f;
    }
    sparks.erase (std::remove_if (sparks.begin(), sparks.end(), [] (const Spark& spark) { return spark.alpha <= 0.0f; }),
                  sparks.end());
    // New sparks are pushed at the back, so trimming from the front drops the oldest ones.
    if (sparks.size() > maxSparks)
        sparks.erase (sparks.begin(), sparks.begin() + (std::ptrdiff_t) (sparks.size() - maxSparks));
}

void SpectrumView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // Sparks rise past the plot; nothing is drawn outside the view, whatever
    // graphics it is handed.
    g.reduceClipRegion (getLocalBounds());
    drawRailFrame (g, W, H);

    // The plot is inset 12 pixels on each side and 14 pixels at the top and bottom. A view too
    // small for that gets only the frame.
    const float pw = std::max (W - 24.0f, 0.0f), ph = std::max (H - 28.0f, 0.0f);
    if (pw <= 0.0f || ph <= 0.0f)
        return;
    const float left = 12.0f, top = 14.0f, base = top + ph;

    g.setColour (juce::Colour (0xff262c33));
    for (const float y : { top + ph / 4.0f, top + ph / 2.0f, top + 3.0f * ph / 4.0f })
        g.drawLine (left, y, left + pw, y, 1.0f);

    juce::Path body;
    body.startNewSubPath (left, base);
    for (int i = 0; i < numBins; ++i)
        body.lineTo (left + pw * (float) i / (float) (numBins - 1), base - ph * bins[(size_t) i]);
    body.lineTo (left + pw, base);
    body.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff344049), 0.0f, top, juce::Colour (0xff1a2026), 0.0f, base, false));
    g.fillPath (body);

    // The breath line moves with time alone, not with the audio.
    juce::Path breath;
    for (int i = 0; i < numBins; ++i)
    {
        const float t = (float) i / (float) (numBins - 1);
        // phase grows by 0.05 per step. v is 0 at the base and 1 at the top of the plot, and the
        // clamp keeps the line off both edges.
        const float v = juce::jlimit (0.1f, 0.92f, 0.5f + 0.16f * std::sin (0.6f * phase + 3.1f * t) + 0.1f * std::sin (9.0f * t - phase));
        const juce::Point<float> point (left + pw * t, top + ph * (1.0f - v));
        if (i == 0)
            breath.startNewSubPath (point);
        else
            breath.lineTo (point);
    }
    g.setColour (theme::accent);
    g.strokePath (breath, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    for (const auto& spark : sparks)
    {
        const float a = 0.9f * juce::jlimit (0.0f, 1.0f, spark.alpha);
        g.setColour (theme::accent.withAlpha (a));
        g.fillEllipse (spark.x - spark.size / 2.0f, spark.y - spark.size / 2.0f, spark.size, spark.size);
        // Sizes run from 1.6 to 4, so about two thirds of the sparks are large enough for the
        // white cross.
        if (spark.size > 2.4f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.7f * a));
            g.drawLine (spark.x - spark.size, spark.y, spark.x + spark.size, spark.y, 0.8f);
            g.drawLine (spark.x, spark.y - spark.size, spark.x, spark.y + spark.size, 0.8f);
        }
    }
}
} // namespace quenta
