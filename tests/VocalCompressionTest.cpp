// A lead voice as a session plays it: silent through the intro, then sung.
// What the window and the render summary say of its compressors must be what
// the render thread does to it.
#include "chain/ParameterIds.h"
#include "processor/UiSnapshot.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using quenta::test::ProcessorHarness;

namespace
{
constexpr double rate = 48000.0;
constexpr int halfSecond = 24000; // one tick of the rule engine

// Sung syllables: a 196 Hz voice with its first harmonics, four syllables a
// second that swell in and fall away, peaking near -6 dBFS.
float sung (int i)
{
    const double t = i / rate;
    const double syllable = std::fmod (t * 4.0, 1.0);
    const double envelope = std::min (1.0, syllable * 10.0) * std::exp (-3.0 * syllable);
    const double phase = 2.0 * juce::MathConstants<double>::pi * 196.0 * t;
    const double voice = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.3 * std::sin (3.0 * phase) + 0.15 * std::sin (5.0 * phase);
    return (float) (0.3 * envelope * voice);
}

// Plays `seconds` of silence, then `sungSeconds` of the voice, with a tick
// every half second, and returns the output of the sung part.
juce::AudioBuffer<float> playLeadVoice (ProcessorHarness& h, int silentTicks, int sungTicks)
{
    const auto silence = ProcessorHarness::signal (2, halfSecond, [] (int, int) { return 0.0f; });
    for (int tick = 0; tick < silentTicks; ++tick)
    {
        h.run (silence);
        h.processor.timerCallback();
    }

    juce::AudioBuffer<float> output (2, sungTicks * halfSecond);
    for (int tick = 0; tick < sungTicks; ++tick)
    {
        const auto part = ProcessorHarness::signal (2, halfSecond, [tick] (int, int i) { return sung (tick * halfSecond + i); });
        const auto out = h.run (part);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, tick * halfSecond, out, ch, 0, halfSecond);
        h.processor.timerCallback();
    }
    return output;
}

// How far each syllable's swell stands above its fading end, in dB, over the
// last two seconds: what a compressor narrows.
float syllableRangeDb (const juce::AudioBuffer<float>& b)
{
    const int syllable = (int) rate / 4;
    const int window = syllable / 10;
    double loud = 0.0, soft = 0.0;
    for (int start = b.getNumSamples() - 8 * syllable; start < b.getNumSamples(); start += syllable)
    {
        loud += b.getRMSLevel (0, start + syllable / 10, window);
        soft += b.getRMSLevel (0, start + 6 * syllable / 10, window);
    }
    return juce::Decibels::gainToDecibels ((float) (loud / soft));
}
} // namespace

TEST (VocalCompression, ALeadVoiceThatEntersAfterTheIntroIsCompressedAsItsSummarySays)
{
    quenta::test::clearDataFolder();
    auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks/full_engineer.json").copyFileTo (folder.getChildFile ("full_engineer.json")));

    // The same voice twice, once with Auto Compression off, so what the
    // compressors take off the peaks shows in the crest.
    juce::AudioBuffer<float> outputs[2];
    for (const bool compress : { true, false })
    {
        SCOPED_TRACE (compress ? "compressed" : "Auto Compression off");
        ProcessorHarness h (rate, 512);
        juce::AudioProcessor::TrackProperties properties;
        properties.name = "Lead Vox";
        h.processor.updateTrackProperties (properties);
        h.processor.loadRulebook ("full_engineer");
        h.setParameter (ParamId::autoComp, compress ? 1.0f : 0.0f);

        outputs[compress ? 0 : 1] = playLeadVoice (h, 6, 10);

        const auto shown = makeUiSnapshot (h.processor);
        EXPECT_TRUE (shown.instrumentText.contains ("lead vocals"));
        EXPECT_TRUE (shown.compActive);
        EXPECT_TRUE (shown.activeFeatures.contains ("multi-comp"));
        EXPECT_TRUE (shown.roleLine.contains ("compressed"));

        // The stages were given what the summary shows.
        const auto& stages = h.processor.render().stages;
        EXPECT_TRUE (stages.mainCompressor.settings.published().enabled);
        EXPECT_TRUE (stages.secondCompressor.settings.published().enabled);
        EXPECT_GT (stages.mainCompressor.settings.published().ratio, 1.5f);
    }

    EXPECT_LT (syllableRangeDb (outputs[0]), syllableRangeDb (outputs[1]) - 1.0f) << "the compressors left the swells alone";
    quenta::test::clearDataFolder();
}
