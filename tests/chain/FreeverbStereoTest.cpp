#include "chain/FreeverbStereo.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quenta::test;

namespace
{
juce::Reverb::Parameters character (float room, float damping, float width, float wet, float dry, float freeze)
{
    juce::Reverb::Parameters p;
    p.roomSize = room;
    p.damping = damping;
    p.width = width;
    p.wetLevel = wet;
    p.dryLevel = dry;
    p.freezeMode = freeze;
    return p;
}

struct ReverbCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    bool stereo;
};

// Runs both reverbs on the same noise (loud, then silent so the tails ring
// out), changes the character halfway so the glides run, and returns the
// largest difference.
float largestDifference (const ReverbCase& c, bool wideLanes)
{
    juce::Reverb reference;
    FreeverbStereo ours;
    ours.setWideLanes (wideLanes);

    const auto first = character (0.9f, 0.4f, 1.0f, 1.0f, 0.0f, 0.0f);
    const auto second = character (0.3f, 0.8f, 0.5f, 0.7f, 0.25f, 0.0f);
    reference.setSampleRate (c.sampleRate);
    ours.setSampleRate (c.sampleRate);
    reference.setParameters (first);
    ours.setParameters (first);

    const int channels = c.stereo ? 2 : 1;
    const int total = (int) (c.sampleRate * 0.6);
    juce::AudioBuffer<float> a (channels, total), b;
    fillNoise (a, 0.5f, 9);

    for (int ch = 0; ch < channels; ++ch)
        a.clear (ch, total / 3, total - total / 3);

    b.makeCopyOf (a);
    float worst = 0.0f;

    for (int start = 0; start < total; start += c.blockSize)
    {
        const int n = std::min (c.blockSize, total - start);

        if (start <= total / 2 && total / 2 < start + n)
        {
            reference.setParameters (second);
            ours.setParameters (second);
        }

        if (c.stereo)
        {
            reference.processStereo (a.getWritePointer (0, start), a.getWritePointer (1, start), n);
            ours.processStereo (b.getWritePointer (0, start), b.getWritePointer (1, start), n);
        }
        else
        {
            reference.processMono (a.getWritePointer (0, start), n);
            ours.processMono (b.getWritePointer (0, start), n);
        }
    }

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}
} // namespace

// The own reverb is the framework's algorithm computed another way: on noise,
// through a change of character and the tail, it stays within 1e-5 of
// juce::Reverb at every rate and block size, stereo and mono (about 1e-6 in
// practice, the framework's x86 denormal flush being the difference).
TEST (FreeverbStereo, MatchesTheFrameworkReverb)
{
    const ReverbCase cases[] {
        { "48k/512 stereo", 48000.0, 512, true },
        { "48k/64 stereo", 48000.0, 64, true },
        { "48k/4096 stereo", 48000.0, 4096, true },
        { "48k/1 stereo", 48000.0, 1, true },
        { "44.1k/333 stereo", 44100.0, 333, true },
        { "96k/256 stereo", 96000.0, 256, true },
        { "22.05k/100 stereo", 22050.0, 100, true },
        { "48k/512 mono", 48000.0, 512, false },
        { "44.1k/7 mono", 44100.0, 7, false },
    };

    // Both forms of the combs, where the CPU has the wide one.
    for (const auto& c : cases)
        for (bool wide : { false, true })
            EXPECT_LT (largestDifference (c, wide), 1.0e-5f) << c.name << (wide ? ", eight lanes" : ", four lanes");
}

TEST (FreeverbStereo, FreezeResetAndRateChangeMatchTheFramework)
{
    juce::Reverb reference;
    FreeverbStereo ours;
    reference.setSampleRate (48000.0);
    ours.setSampleRate (48000.0);

    juce::AudioBuffer<float> a (2, 9600), b;
    fillNoise (a, 0.5f, 3);
    b.makeCopyOf (a);

    auto run = [&] (int start, int n)
    {
        reference.processStereo (a.getWritePointer (0, start), a.getWritePointer (1, start), n);
        ours.processStereo (b.getWritePointer (0, start), b.getWritePointer (1, start), n);
    };

    // Default character first, then frozen (no new input, full feedback).
    run (0, 2400);
    reference.setParameters (character (0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f));
    ours.setParameters (character (0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f));
    run (2400, 2400);

    // A reset empties both; a new rate re-sizes the lines.
    reference.reset();
    ours.reset();
    run (4800, 2400);
    reference.setSampleRate (44100.0);
    ours.setSampleRate (44100.0);
    run (7200, 2400);

    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    EXPECT_LT (worst, 1.0e-5f);
    EXPECT_GT (rms (b, 0, 3000, 1000), 1.0e-3f); // the frozen tail rings on
}
