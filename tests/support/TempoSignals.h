#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <vector>

// Music for the tempo tests, made here: held notes whose partials beat
// against each other, and a drum kit in time.
namespace quenta::test
{
// A bed of held notes: a bass on A1 with two harmonics, an A minor pad
// with octaves, and strings an octave up in detuned pairs. Every partial
// beats against its neighbours, so the level ripples from block to block.
inline float heldNotes (double t)
{
    const auto partial = [t] (double hz, double amplitude, double phase) {
        return amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * t + phase);
    };
    double x = 0.0;
    for (int h = 1; h <= 3; ++h)
        x += partial (55.0 * h, 0.5 / h, h);
    for (const auto hz : { 220.0, 261.63, 329.63 })
        for (int h = 1; h <= 2; ++h)
            x += partial (hz * h, 0.15 / h, h);
    for (const auto hz : { 440.0, 523.25, 659.26 })
        for (const auto detune : { 0.997, 1.003 })
            for (int h = 1; h <= 4; ++h)
                x += partial (hz * detune * h, 0.08 / h, h);
    return (float) x;
}

// The pieces of the kit, to be played together or as stems of their own.
enum DrumParts
{
    kickDrum = 1,
    snareDrum = 2,
    hiHat = 4,
    wholeKit = kickDrum | snareDrum | hiHat
};

// A kit at `bpm`: a kick with a beater click on beats 1 and 3, a snare on 2
// and 4, a closed hat on every eighth. Without the hat, digital silence lies
// between the hits.
inline std::vector<float> drumKit (double bpm, int samples, double rate = 48000.0, int parts = wholeKit)
{
    std::vector<float> kit ((size_t) samples, 0.0f);
    juce::Random random (7);
    const auto add = [&] (int at, int length, const std::function<float (double)>& hit) {
        for (int i = 0; i < length && at + i < samples; ++i)
            kit[(size_t) (at + i)] += hit (i / rate);
    };
    const auto eighth = 30.0 / bpm;
    for (int k = 0; k * eighth * rate < samples; ++k)
    {
        const auto at = (int) std::lround (k * eighth * rate);
        if (k % 4 == 0 && (parts & kickDrum) != 0)
            add (at, (int) (0.3 * rate), [&] (double t) {
                const auto sweep = 50.0 * t + 110.0 / 30.0 * (1.0 - std::exp (-30.0 * t));
                const auto click = t < 0.001 ? (1.0 - t / 0.001) * (random.nextFloat() - 0.5f) : 0.0;
                return (float) (0.9 * std::sin (juce::MathConstants<double>::twoPi * sweep) * std::exp (-9.0 * t) + click);
            });
        if (k % 4 == 2 && (parts & snareDrum) != 0)
            add (at, (int) (0.2 * rate), [&] (double t) {
                return (float) (0.5 * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-18.0 * t)
                                + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * t) * std::exp (-20.0 * t));
            });
        if ((parts & hiHat) == 0)
            continue;
        // The hat's noise differenced: bright, as a hat is.
        float previous = 0.0f;
        add (at, (int) (0.05 * rate), [&] (double t) {
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            const auto bright = noise - previous;
            previous = noise;
            return (float) (0.6 * bright * std::exp (-80.0 * t));
        });
    }
    return kit;
}

} // namespace quenta::test
