/*
 * Checks the band analysis against first principles. `fftInPlace` is compared with hand-worked
 * spectra and with `naiveDft`, the transform written from its definition. `computeBandEnergies` is
 * compared with `referenceAnalysis`, which repeats the analysis in double precision on top of
 * `fftInPlace`. Further tests probe band edges, which samples of a block count, inputs that yield
 * nothing, the half-to-even rounding of results, and the `hannMagnitudes` the key finder uses.
 * `sine` builds every tonal test signal, and `expectZeroResult` defines what an empty result looks
 * like.
 */
#include "rules/BandAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// Starts at phase zero, so sample i is amplitude·sin(2π·f·i/rate); at 1000 Hz and 48 kHz one cycle
// takes 48 samples.
std::vector<float> sine (double frequencyHz, double sampleRate, int numSamples, double amplitude = 0.5)
{
    std::vector<float> samples ((std::size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequencyHz * i / sampleRate));
    return samples;
}

std::vector<Complex> naiveDft (const std::vector<Complex>& input)
{
    const auto n = input.size();
    std::vector<Complex> output (n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t t = 0; t < n; ++t)
            output[k] += input[t] * std::polar (1.0, -2.0 * pi * (double) (k * t % n) / (double) n);
    return output;
}

void expectZeroResult (const BandAnalysis& result)
{
    // The result must carry exactly seven entries, each band of kSpectrumBands once with a share
    // of exactly zero, and both frequencies at zero.
    ASSERT_EQ (result.bands.size(), 7u);
    for (const auto& band : kSpectrumBands)
    {
        ASSERT_EQ (result.bands.count (band.name), 1u) << band.name;
        EXPECT_EQ (result.bands.at (band.name), 0.0) << band.name;
    }
    EXPECT_EQ (result.rolloffHz, 0.0);
    EXPECT_EQ (result.centroidHz, 0.0);
}

// The analysis step by step in double precision: the window's cosines
// computed on the spot, the complex transform of the windowed samples, the
// bands summed bin by bin. The analysis itself runs a real single-precision
// transform with a stored window.
BandAnalysis referenceAnalysis (const std::vector<float>& samples, double rate)
{
    const auto n = samples.size();
    std::vector<Complex> spectrum (n);
    for (std::size_t i = 0; i < n; ++i)
        spectrum[i] = samples[i] * (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1)));
    fftInPlace (spectrum);

    // Only bins 0 to n/2 (Nyquist included) are kept, 2049 for n = 4096, and the total is taken
    // over these alone.
    std::vector<double> power (n / 2 + 1);
    double total = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k)
        total += power[k] = std::norm (spectrum[k]);

    BandAnalysis result;
    double running = 0.0, weighted = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k)
    {
        // Bin k sits at k·rate/n; at 48 kHz with n = 4096 that is 11.72 Hz per bin, so bin 85 is
        // 996.1 Hz.
        const auto f = (double) k * rate / (double) n;
        for (const auto& band : kSpectrumBands)
            if (f >= band.fromHz && f < band.toHz)
                result.bands[band.name] += power[k] / total;
        running += power[k];
        // The roll-off is the first bin whose running sum reaches 85 % of the total power.
        if (result.rolloffHz == 0.0 && running >= 0.85 * total)
            result.rolloffHz = f;
        weighted += f * power[k];
    }
    // The centroid is the power-weighted mean of the bin frequencies.
    result.centroidHz = weighted / total;
    return result;
}

double shareSum (const BandAnalysis& result)
{
    // Shares need not reach 1, because power outside every band is dropped and shares are rounded,
    // so tests bound the sum from above only.
    double sum = 0.0;
    for (const auto& [name, share] : result.bands)
        sum += share;
    return sum;
}
} // namespace

TEST (Fft, ImpulseGivesAllOnes)
{
    // A unit impulse transforms to 1 in every bin.
    std::vector<Complex> values (8);
    values[0] = 1.0;
    fftInPlace (values);
    for (const auto& v : values)
    {
        EXPECT_NEAR (v.real(), 1.0, 1e-12);
        EXPECT_NEAR (v.imag(), 0.0, 1e-12);
    }
}

TEST (Fft, ConstantGoesToBinZero)
{
    // Bin 0 holds the sum of the eight ones, and every other bin cancels to zero.
    std::vector<Complex> values (8, Complex (1.0, 0.0));
    fftInPlace (values);
    EXPECT_NEAR (values[0].real(), 8.0, 1e-12);
    for (std::size_t k = 1; k < values.size(); ++k)
        EXPECT_NEAR (std::abs (values[k]), 0.0, 1e-12) << k;
}

TEST (Fft, CosineLandsInItsTwoBins)
{
    // Three cycles in sixteen samples split into bins 3 and 16 − 3 = 13, each holding half of n,
    // which is 8.
    std::vector<Complex> values (16);
    for (int i = 0; i < 16; ++i)
        values[(std::size_t) i] = std::cos (2.0 * pi * 3.0 * i / 16.0);
    fftInPlace (values);
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_NEAR (values[k].real(), (k == 3 || k == 13) ? 8.0 : 0.0, 1e-10) << k;
}

TEST (Fft, MatchesTheDefinitionOnRandomInput)
{
    // The fixed seed makes the random input the same on every run; lengths run from 2 to 256, all
    // powers of two.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    for (const std::size_t n : { 2u, 4u, 64u, 256u })
    {
        std::vector<Complex> values (n);
        for (auto& v : values)
            v = { uniform (random), uniform (random) };
        const auto expected = naiveDft (values);

        fftInPlace (values);
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_NEAR (std::abs (values[k] - expected[k]), 0.0, 1e-9) << "n " << n << " bin " << k;
    }
}

TEST (Fft, TrivialAndInvalidLengthsAreLeftAlone)
{
    std::vector<Complex> empty;
    fftInPlace (empty);
    EXPECT_TRUE (empty.empty());

    std::vector<Complex> single { Complex (0.5, -2.0) };
    fftInPlace (single);
    EXPECT_EQ (single[0], Complex (0.5, -2.0));

    // Six is not a power of two, so the values come back exactly as they went in.
    const std::vector<Complex> six { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 };
    auto copy = six;
    fftInPlace (copy);
    EXPECT_EQ (copy, six);
}

TEST (BandEnergies, OneKilohertzSineSitsInMid)
{
    // At 11.72 Hz per bin, 1000 Hz falls between bins 85 (996.1 Hz) and 86 (1007.8 Hz), hence the
    // tolerances on centroid and roll-off.
    const auto samples = sine (1000.0, 48000.0, 4096);
    const auto result = computeBandEnergies (samples.data(), 4096, 4096, 48000.0);

    EXPECT_GT (result.bands.at ("mid"), 0.99);
    EXPECT_NEAR (result.centroidHz, 1000.0, 15.0);
    EXPECT_NEAR (result.rolloffHz, 1000.0, 25.0);
    EXPECT_LE (shareSum (result), 1.0 + 1e-9);
}

TEST (BandEnergies, RollOffIsWhereEightyFivePercentOfThePowerLies)
{
    // Two tones, 500 Hz and 5 kHz, with the lower one holding a share of the
    // power just either side of 85 %: the roll-off is the lower tone's only
    // when it holds enough on its own.
    struct Case
    {
        double lowerShare, rolloffHz;
    };
    const Case cases[] { { 0.86, 500.0 }, { 0.84, 5000.0 } };
    for (const auto& c : cases)
    {
        // Amplitudes are square roots of the shares, since a sine's power goes with the square of
        // its amplitude.
        const auto low = sine (500.0, 48000.0, 4096, std::sqrt (c.lowerShare));
        const auto high = sine (5000.0, 48000.0, 4096, std::sqrt (1.0 - c.lowerShare));
        std::vector<float> samples (4096);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = low[i] + high[i];

        // Within the window's main lobe: two bins of 11.7 Hz either side.
        EXPECT_NEAR (computeBandEnergies (samples.data(), 4096, 4096, 48000.0).rolloffHz, c.rolloffHz, 24.0) << c.lowerShare;
    }
}

TEST (BandEnergies, MatchTheDoublePrecisionAnalysisOnMixedSignals)
{
    std::mt19937 random (17);
    std::normal_distribution<float> noise (0.0f, 0.1f);

    for (const auto& [rate, size] : { std::pair { 48000.0, 4096 }, { 44100.0, 4096 }, { 48000.0, 8192 }, { 96000.0, 2048 } })
    {
        // Noise, a bass note, a vocal-range tone and a quiet top.
        std::vector<float> samples ((std::size_t) size);
        for (int i = 0; i < size; ++i)
            samples[(std::size_t) i] = noise (random) + 0.6f * (float) std::sin (2.0 * pi * 55.0 * i / rate)
                                     + 0.3f * (float) std::sin (2.0 * pi * 740.0 * i / rate)
                                     + 0.02f * (float) std::sin (2.0 * pi * 11000.0 * i / rate);

        // Each pair of rate and size is analysed in full; the tolerance of 1e-4 matches the four
        // decimals the shares are rounded to.
        const auto ours = computeBandEnergies (samples.data(), size, size, rate);
        auto reference = referenceAnalysis (samples, rate);
        for (const auto& band : kSpectrumBands)
            EXPECT_NEAR (ours.bands.at (band.name), reference.bands[band.name], 1.0e-4) << band.name << " at " << rate;

        // The roll-off may land one bin over where the running sum grazes 85 %.
        EXPECT_NEAR (ours.rolloffHz, reference.rolloffHz, rate / size + 0.1) << rate;
        EXPECT_NEAR (ours.centroidHz, reference.centroidHz, 0.1) << rate;
    }
}

TEST (BandEnergies, BandsIncludeTheirLowerEdgeOnly)
{
    // 10 Hz bins: the sine sits exactly on the 60 Hz edge between "sub" and
    // "low". The Hann window spreads it over 50, 60 and 70 Hz in the power
    // ratio 1 : 4 : 1, so the 60 Hz bin must count for "low" alone.
    const double rate = 40960.0;
    const auto samples = sine (60.0, rate, 4096);
    const auto result = computeBandEnergies (samples.data(), 4096, 4096, rate);

    // Of the 1 : 4 : 1 spread, the 60 and 70 Hz bins make "low" 5/6 and the 50 Hz bin alone makes
    // "sub" 1/6.
    EXPECT_NEAR (result.bands.at ("low"), 5.0 / 6.0, 0.002);
    EXPECT_NEAR (result.bands.at ("sub"), 1.0 / 6.0, 0.002);
}

TEST (BandEnergies, ShortBlockUsesItsNewestPowerOfTwo)
{
    // 3000 samples: only the newest 2048 count, so the 10 kHz start is ignored.
    auto samples = sine (10000.0, 48000.0, 952, 0.9);
    const auto tail = sine (1000.0, 48000.0, 2048);
    samples.insert (samples.end(), tail.begin(), tail.end());
    // 952 older samples plus the 2048-sample tail make 3000; the largest power of two not above
    // 3000 is 2048, which is exactly the tail.
    ASSERT_EQ (samples.size(), 3000u);

    const auto whole = computeBandEnergies (samples.data(), 3000, 4096, 48000.0);
    const auto newest = computeBandEnergies (tail.data(), 2048, 2048, 48000.0);
    // Exact equality shows the 952 older samples add nothing at all, not merely little.
    EXPECT_EQ (whole.bands, newest.bands);
    EXPECT_EQ (whole.rolloffHz, newest.rolloffHz);
    EXPECT_EQ (whole.centroidHz, newest.centroidHz);
    EXPECT_EQ (whole.bands.at ("air"), 0.0);

    // A larger block than the FFT size is cut to its newest samples too.
    auto longer = sine (10000.0, 48000.0, 5000, 0.9);
    longer.insert (longer.end(), tail.begin(), tail.end());
    // 5000 + 2048 samples with an FFT size of 2048: again only the tail is analysed.
    const auto cut = computeBandEnergies (longer.data(), (int) longer.size(), 2048, 48000.0);
    EXPECT_EQ (cut.bands, newest.bands);
}

TEST (BandEnergies, NothingMeasuredGivesZeros)
{
    const std::vector<float> silence (4096, 0.0f);
    const auto loud = sine (1000.0, 48000.0, 4096);

    // Zero or one sample, a null pointer, a rate that is zero, negative or NaN, and pure silence
    // each give the zeroed result.
    expectZeroResult (computeBandEnergies (loud.data(), 0, 4096, 48000.0));
    expectZeroResult (computeBandEnergies (nullptr, 4096, 4096, 48000.0));
    expectZeroResult (computeBandEnergies (loud.data(), 1, 4096, 48000.0));
    expectZeroResult (computeBandEnergies (loud.data(), 4096, 4096, 0.0));
    expectZeroResult (computeBandEnergies (loud.data(), 4096, 4096, -48000.0));
    expectZeroResult (computeBandEnergies (loud.data(), 4096, 4096, std::numeric_limits<double>::quiet_NaN()));
    expectZeroResult (computeBandEnergies (silence.data(), 4096, 4096, 48000.0));
}

TEST (BandEnergies, PowerAboveTwentyKilohertzIsInNoBand)
{
    // 22 kHz is below the 24 kHz Nyquist limit but beyond every band, so the shares sum to zero
    // while centroid and roll-off still report it.
    const auto samples = sine (22000.0, 48000.0, 4096);
    const auto result = computeBandEnergies (samples.data(), 4096, 4096, 48000.0);

    EXPECT_EQ (shareSum (result), 0.0);
    EXPECT_GT (result.centroidHz, 20000.0);
    EXPECT_GT (result.rolloffHz, 20000.0);
}

TEST (BandEnergies, SharesAreRoundedToFourDecimals)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> samples (4096);
    for (auto& s : samples)
        s = noise (random);

    const auto result = computeBandEnergies (samples.data(), 4096, 4096, 44100.0);
    for (const auto& [name, share] : result.bands)
    {
        // With uniform noise every band gets power, so each share must be positive and a whole
        // multiple of 0.0001.
        EXPECT_GT (share, 0.0) << name;
        EXPECT_EQ (share, std::nearbyint (share * 10000.0) / 10000.0) << name;
    }
    EXPECT_EQ (result.centroidHz, std::nearbyint (result.centroidHz * 10.0) / 10.0);
    EXPECT_LE (shareSum (result), 1.0 + 1e-9);
}

TEST (BandEnergies, RoundingSendsTiesToEven)
{
    // Ties round to the even neighbour (2.5 to 2, 3.5 to 4, 0.00025 to 0.0002); non-ties such as
    // 1000.04 round normally.
    const std::vector<std::tuple<double, int, double>> cases {
        { 2.5, 0, 2.0 },
        { 3.5, 0, 4.0 },
        { -2.5, 0, -2.0 },
        { 0.25, 1, 0.2 },
        { 0.75, 1, 0.8 },
        { 0.00005, 4, 0.0 },
        { 0.00025, 4, 0.0002 },
        { 0.00035, 4, 0.0004 },
        { 0.12345, 4, 0.1234 },
        { 1000.04, 1, 1000.0 },
    };
    for (const auto& [value, decimals, expected] : cases)
        EXPECT_EQ (roundHalfEvenToDecimals (value, decimals), expected) << value;

    // NaN and infinity pass through unchanged.
    EXPECT_TRUE (std::isnan (roundHalfEvenToDecimals (std::numeric_limits<double>::quiet_NaN(), 4)));
    EXPECT_EQ (roundHalfEvenToDecimals (std::numeric_limits<double>::infinity(), 1), std::numeric_limits<double>::infinity());

    // End to end: four samples of 1 put the roll-off on the bin at rate / 4,
    // which is a tie at 0.1 Hz for rates 1 and 3.
    const std::vector<float> ones (4, 1.0f);
    // Traced with the reference's 4-point window (0, 0.75, 0.75, 0), bin 0 holds power 2.25 of
    // 3.375, under 85 %, so the roll-off lands on bin 1 at rate/4. At rate 1 that is 0.25, a tie
    // that rounds to 0.2; at rate 3 it is 0.75, which rounds to 0.8.
    EXPECT_EQ (computeBandEnergies (ones.data(), 4, 4096, 1.0).rolloffHz, 0.2);
    EXPECT_EQ (computeBandEnergies (ones.data(), 4, 4096, 3.0).rolloffHz, 0.8);
}

// The key finder's magnitudes, against the windowed frame transformed step by
// step in double precision: a full frame, one shorter than the transform
// (silence before it), and a longer one (its newest samples).
TEST (BandEnergies, HannMagnitudesMatchTheDoublePrecisionTransform)
{
    constexpr int size = 1024;
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.2f);

    for (const int length : { size, 300, 3000 })
    {
        auto samples = sine (441.0, 48000.0, length);
        for (auto& s : samples)
            s += noise (random);

        std::vector<Complex> frame (size);
        const int available = std::min (length, size);
        for (int i = 0; i < available; ++i)
        {
            // A short frame fills the end of the transform. With length 300, samples land at
            // positions 724 to 1023, each weighted by the window value at its own position.
            const int n = size - available + i;
            frame[(size_t) n] = samples[(size_t) (length - available + i)] * (0.5 - 0.5 * std::cos (2.0 * pi * n / (size - 1)));
        }
        fftInPlace (frame);

        std::vector<double> magnitudes;
        hannMagnitudes (samples.data(), length, size, magnitudes);
        ASSERT_EQ (magnitudes.size(), (size_t) (size / 2 + 1)) << length;
        double peak = 0.0;
        for (const auto& bin : frame)
            peak = std::max (peak, std::abs (bin));
        for (size_t k = 0; k < magnitudes.size(); ++k)
            ASSERT_NEAR (magnitudes[k], std::abs (frame[k]), 1.0e-5 * peak) << "length " << length << ", bin " << k;
    }

    // The vector starts non-empty so the test can show that a size which is not a power of two
    // leaves it cleared.
    std::vector<double> magnitudes { 1.0 };
    hannMagnitudes (nullptr, 0, 1000, magnitudes);
    EXPECT_TRUE (magnitudes.empty()) << "a size that is not a power of two";
}
