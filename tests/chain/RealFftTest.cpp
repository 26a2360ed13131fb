// The chain's real FFT against the framework's: the same layouts and scaling,
// on FFTW where the build has it.
#include "chain/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST (RealFft, MatchesTheFrameworksLayoutsBothWays)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const int order : { 1, 4, 10, 12 })
    {
        const int n = 1 << order;
        RealFft ours (order);
        juce::dsp::FFT theirs (order);
        ASSERT_EQ (ours.getSize(), n);

        std::vector<float> signal ((size_t) n);
        for (auto& x : signal)
            x = noise (random);

        for (const bool ignoreNegative : { true, false })
        {
            std::vector<float> a (2 * (size_t) n, 0.0f), b (2 * (size_t) n, 0.0f);
            std::copy (signal.begin(), signal.end(), a.begin());
            std::copy (signal.begin(), signal.end(), b.begin());
            ours.performRealOnlyForwardTransform (a.data(), ignoreNegative);
            theirs.performRealOnlyForwardTransform (b.data(), ignoreNegative);

            // Bins 0 .. N/2, and the mirrored ones when asked for.
            const int floats = ignoreNegative ? n + 2 : 2 * n;
            for (int i = 0; i < floats; ++i)
                ASSERT_NEAR (a[(size_t) i], b[(size_t) i], 1.0e-5f * (float) n) << "order " << order << ", float " << i;

            // Back to the signal, scaled by 1/N.
            ours.performRealOnlyInverseTransform (a.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (a[(size_t) i], signal[(size_t) i], 1.0e-5f) << "order " << order << ", sample " << i;
        }
    }
}

TEST (RealFft, APairGivesEachFrameWhatItsOwnTransformGives)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const int order : { 1, 4, 10 })
    {
        const int n = 1 << order;
        RealFft fft (order);
        std::vector<float> first (2 * (size_t) n, 0.0f), second (2 * (size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            first[(size_t) i] = noise (random);
            // The second frame louder and with an offset, so a leak of one
            // frame into the other shows.
            second[(size_t) i] = 3.0f * noise (random) + 0.5f;
        }

        auto alone = [&] (std::vector<float> frame)
        {
            fft.performRealOnlyForwardTransform (frame.data(), true);
            return frame;
        };
        const auto firstBins = alone (first), secondBins = alone (second);
        auto a = first, b = second;
        fft.performRealPairForwardTransform (a.data(), b.data());

        for (int i = 0; i < n + 2; ++i)
        {
            ASSERT_NEAR (a[(size_t) i], firstBins[(size_t) i], 1.0e-5f * (float) n) << "order " << order << ", float " << i;
            ASSERT_NEAR (b[(size_t) i], secondBins[(size_t) i], 3.0e-5f * (float) n) << "order " << order << ", float " << i;
        }

        // Each spectrum turned by a gain of its own on the way back, the
        // imaginary parts of bins 0 and N/2 ignored as the real inverse does.
        for (int k = 0; k <= n / 2; ++k)
        {
            a[2 * (size_t) k] *= 0.5f;
            a[2 * (size_t) k + 1] *= 0.5f;
        }
        a[1] = b[1] = 7.0f;
        a[(size_t) n + 1] = b[(size_t) n + 1] = -7.0f;
        auto firstBack = a, secondBack = b;
        fft.performRealOnlyInverseTransform (firstBack.data());
        fft.performRealOnlyInverseTransform (secondBack.data());
        fft.performRealPairInverseTransform (a.data(), b.data());

        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (a[(size_t) i], 0.5f * first[(size_t) i], 1.0e-5f) << "order " << order << ", sample " << i;
            ASSERT_NEAR (a[(size_t) i], firstBack[(size_t) i], 1.0e-5f) << "order " << order << ", sample " << i;
            ASSERT_NEAR (b[(size_t) i], secondBack[(size_t) i], 3.0e-5f) << "order " << order << ", sample " << i;
        }
    }
}
