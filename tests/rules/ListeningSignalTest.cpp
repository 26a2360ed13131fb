/*
 * Checks the listening path's signal and transcript helpers against tables of inputs and expected
 * outputs. Audio is resampled linearly. The loudest ten-second window of sixteen seconds at 48 kHz
 * is found, and that window, or short audio repeated to its length, becomes the classifier input.
 * Transcript segments are joined, trimmed, counted for words and sibilants, and decoded from bytes
 * into juce::String.
 */
#include "rules/listening/ListeningSignal.h"
#include "rules/listening/TranscriptText.h"

#include <gtest/gtest.h>

#include <numeric>

TEST (ListeningSignal, LinearResamplingClampsAtTheLastSampleAtEveryRate)
{
    struct Case
    {
        const char* what;
        double from, to;
        std::vector<float> input, expected;
    };
    // Output length is the input length times to/from, and output i reads input position i ×
    // from/to, held at the last sample: from 24 to 48 kHz, output 5 reads position 2.5 and gets 4.
    const Case cases[] {
        { "same rate copies", 48000.0, 48000.0, { 1, 2, 3 }, { 1, 2, 3 } },
        // Up-sampling reaches past the last input sample: it is held, never read beyond.
        { "to 48 kHz", 24000.0, 48000.0, { 0, 2, 4 }, { 0, 1, 2, 3, 4, 4 } },
        { "to 16 kHz", 8000.0, 16000.0, { 0, 1, 2 }, { 0, 0.5f, 1, 1.5f, 2, 2 } },
        { "down by three", 48000.0, 16000.0, { 0, 1, 2, 3, 4, 5 }, { 0, 3 } },
        { "never empty", 48000.0, 16000.0, { 7 }, { 7 } },
    };
    for (const auto& c : cases)
    {
        std::vector<float> output;
        quenta::resampleLinear (c.input.data(), (int) c.input.size(), c.from, c.to, output);
        EXPECT_EQ (output, c.expected) << c.what;
    }

    // Sixteen seconds at 44.1 kHz become exactly sixteen at 48 kHz.
    std::vector<float> ring (705600, 0.25f);
    std::vector<float> output;
    // 705600 × 48000 / 44100 = 768000 exactly, so the length has no rounding to absorb.
    quenta::resampleLinear (ring.data(), (int) ring.size(), 44100.0, 48000.0, output);
    EXPECT_EQ (output.size(), 768000u);
    EXPECT_EQ (output.back(), 0.25f);
}

TEST (ListeningSignal, ClassifierTakesTheLoudestOfThirteenWindowsInSixteenSeconds)
{
    // 16 s at 48 kHz: windows start at 0, 0.5, ... 6 s; a burst only the last
    // one reaches proves there are thirteen, and none past it.
    std::vector<float> audio (768000, 0.01f);
    // Windows are 480000 samples stepped by 24000, so the last one starts at 768000 − 480000 =
    // 288000.
    for (int i = 767000; i < 768000; ++i)
        audio[(size_t) i] = 0.9f;
    EXPECT_EQ (quenta::loudestWindowStart (audio), 288000);

    // A burst every window from 0.5 s to 6 s holds (in silence, so their sums
    // are exactly equal): the first of them wins.
    std::fill (audio.begin(), audio.end(), 0.0f);
    // The window at 0 ends at sample 479999, so the one at 24000 is the first to reach the burst.
    for (int i = 480000; i < 481000; ++i)
        audio[(size_t) i] = 0.9f;
    EXPECT_EQ (quenta::loudestWindowStart (audio), 24000);

    std::fill (audio.begin(), audio.end(), 0.01f);
    EXPECT_EQ (quenta::loudestWindowStart (audio), 0) << "equal windows: the first";

    // On a rising ramp each later window is louder, so the window at 288000 is the one copied.
    std::iota (audio.begin(), audio.end(), 0.0f);
    std::vector<float> input;
    quenta::makeClassifierInput (audio, input);
    ASSERT_EQ (input.size(), 480000u);
    EXPECT_EQ (input.front(), 288000.0f);
    EXPECT_EQ (input.back(), 767999.0f);

    EXPECT_EQ (quenta::loudestWindowStart (std::vector<float> (479999, 1.0f)), -1) << "too short for one window";
}

TEST (ListeningSignal, ShortAudioRepeatsFromItsStartToFillTheWindow)
{
    std::vector<float> audio (100000);
    std::iota (audio.begin(), audio.end(), 0.0f);
    std::vector<float> input;
    quenta::makeClassifierInput (audio, input);
    ASSERT_EQ (input.size(), 480000u);
    // Sample i is audio[i % 100000]: index 250001 reads 50001.
    for (size_t i : { size_t { 0 }, size_t { 99999 }, size_t { 100000 }, size_t { 250001 }, size_t { 479999 } })
        EXPECT_EQ (input[i], (float) (i % 100000)) << i;

    quenta::makeClassifierInput ({}, input);
    EXPECT_EQ (input, std::vector<float> (480000, 0.0f));
}

TEST (TranscriptText, SegmentsJoinAsWrittenAndOnlyTheOuterSpaceIsTrimmed)
{
    struct Case
    {
        std::vector<std::string> segments;
        const char* text;
        int words, sibilants;
    };
    // Segments join with no separator, so " Hello" and "world" make one word. Words split on any
    // whitespace, and sibilants count s and z with the capital S included: "Sizzle seas" gives
    // five.
    const Case cases[] {
        { { " Sizzle", " seas " }, "Sizzle seas", 2, 5 },
        { { " Hello", "world" }, "Helloworld", 1, 0 },
        { { " one\ttwo\n", "three  four" }, "one\ttwo\nthree  four", 4, 0 },
        { { "  ", "\n" }, "", 0, 0 },
        { {}, "", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto text = quenta::joinSegments (c.segments);
        EXPECT_EQ (text, c.text);
        EXPECT_EQ (quenta::countWords (text), c.words) << c.text;
        EXPECT_EQ (quenta::countSibilants (text), c.sibilants) << c.text;
    }
}

TEST (TranscriptText, BytesThatAreNotUtf8StayOneCharacterEach)
{
    const std::pair<std::string, juce::String> cases[] {
        { "more air", "more air" },
        { "caf\xc3\xa9", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")) },
        // A segment that ends inside a character, and a stray byte.
        { "caf\xc3", juce::String (juce::CharPointer_UTF8 ("caf\xc3\x83")) },
        { "\xff-\xe2\x80", juce::String (juce::CharPointer_UTF8 ("\xc3\xbf-\xc3\xa2\xc2\x80")) },
    };
    // Each byte outside a complete UTF-8 sequence becomes the one character with that byte's
    // value, so a sequence cut off at the segment's end keeps one character per byte.
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (quenta::transcriptString (bytes), text) << text;
}
