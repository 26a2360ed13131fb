#include "MixSink.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length, float start)
{
    juce::AudioBuffer<float> piece (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            piece.setSample (ch, i, start + (float) i + 1000.0f * (float) ch);
    return piece;
}
} // namespace

// The pieces arrive whole and in order, each its own length, although the
// one handed on is reused for the next as soon as push returns.
TEST (MixSink, HandsOnEveryPieceInOrder)
{
    std::vector<float> left, right;
    MixSink sink ([&] (const juce::AudioBuffer<float>& piece, int n) {
        for (int i = 0; i < n; ++i)
        {
            left.push_back (piece.getSample (0, i));
            right.push_back (piece.getSample (1, i));
        }
        return true;
    });

    int expected = 0;
    for (const int n : { 700, 3, 512, 1, 700 })
    {
        auto piece = ramp (2, 700, (float) expected);
        ASSERT_TRUE (sink.push (piece, n));
        piece.clear();
        expected += n;
    }
    ASSERT_TRUE (sink.finish());

    ASSERT_EQ (left.size(), (size_t) expected);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], (float) i) << i;
        ASSERT_EQ (right[i], 1000.0f + (float) i) << i;
    }
}

// A refused piece (a full disk, say) stops the render at the next push and
// is reported by finish; nothing after it reaches the consumer.
TEST (MixSink, ARefusalStopsEverythingAfterIt)
{
    int calls = 0;
    MixSink sink ([&] (const juce::AudioBuffer<float>&, int) { return ++calls < 2; });
    const auto piece = ramp (2, 64, 0.0f);

    EXPECT_TRUE (sink.push (piece, 64));
    EXPECT_TRUE (sink.push (piece, 64)) << "refused on the sink's thread, after it was handed on";
    EXPECT_FALSE (sink.push (piece, 64));
    EXPECT_FALSE (sink.push (piece, 64));
    EXPECT_FALSE (sink.finish());
    EXPECT_EQ (calls, 2);
}
