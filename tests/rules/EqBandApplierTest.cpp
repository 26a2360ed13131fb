/*
 * Checks how applyEqBands turns a list of bands into biquad coefficient sets on a prepared
 * EqStage. Most tests read the results straight from the stage: the pending coefficient sets, the
 * pending flag and the band signature. Helpers evaluate each set's magnitude at chosen
 * frequencies, so every band kind can be checked against expected dB points. The tests cover
 * frequency clamping, the gain floor, the filter limit, non-finite input, and how the rounded
 * signature suppresses repeated hand-overs. The last test runs audio through the stage and
 * compares it with independent double-precision cookbook filters. The stage must always be
 * prepared before bands are applied, and a process call takes the pending set and clears the flag.
 */
#include "rules/EqBandApplier.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Builds a band from its fields. Any field not passed stays 0, so a q of 0 stands for "no Q given"
// and boostDb only matters for the pultec kind.
EqBand band (const char* kind, double freqHz, double gainDb = 0.0, double q = 0.0, double boostDb = 0.0)
{
    EqBand b;
    b.kind = kind;
    b.freqHz = freqHz;
    b.gainDb = gainDb;
    b.q = q;
    b.boostDb = boostDb;
    return b;
}

// Evaluates H(z) on the unit circle with z^-1 = e^{-j 2 pi f / rate} and returns its magnitude in
// dB. The coefficients are cast to double so the check itself adds no float rounding. For example,
// at f = rate / 4 (12 kHz), z1 is -j and z2 is -1.
double responseDb (const BiquadCoefficients& c, double frequency, double rate = sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / rate);
    const auto z2 = z1 * z1;
    // The leading 1 in the denominator assumes the applier stores coefficients already divided by
    // a0.
    const auto h = ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}

// Adds the dB of every pending set, because a cascade multiplies magnitudes. When there are no
// sets the sum stays at 0 dB, which is a flat response.
double cascadeResponseDb (const EqStage& eq, double frequency, double rate = sampleRate)
{
    double sum = 0.0;

    for (int i = 0; i < eq.pendingCoefficients.numSets; ++i)
        sum += responseDb (eq.pendingCoefficients.sets[(size_t) i], frequency, rate);

    return sum;
}

struct PreparedEq
{
    // stageSpec gives a 512-sample block and 2 channels. The rate is a parameter so the clamping
    // and re-preparation tests can use 96 kHz.
    explicit PreparedEq (double rate = sampleRate) { eq.prepare (stageSpec (rate, 512, 2)); }

    // Lets the render thread take whatever is pending, as the next block would.
    void adopt()
    {
        // Two channels to match the prepared stage. The buffer is cleared so the adopting block
        // carries only silence.
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        eq.process (juce::dsp::AudioBlock<float> (buffer));
    }

    EqStage eq;
};

// Compares with exact ==, so two designs count as the same only if they are bit-identical. A
// clamped band must therefore follow the same path as one given at the clamp value.
bool sameSet (const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

// ---------------------------------------------------------------------------
// Filter shapes

struct ResponsePoint
{
    // Expected magnitude in dB at one frequency, with its own tolerance. Steep regions such as the
    // high-pass skirt get looser tolerances.
    double frequency, expectedDb, toleranceDb;
};

struct BandShapeCase
{
    const char* name;
    EqBand band;
    std::vector<ResponsePoint> points;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo (const BandShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EqBandShapes : public ::testing::TestWithParam<BandShapeCase> {};

TEST_P (EqBandShapes, BandBecomesOneFilterWithItsResponse)
{
    PreparedEq prepared;
    applyEqBands (prepared.eq, { GetParam().band });

    // The flag is atomic; true means a coefficient set is waiting for the render thread.
    ASSERT_TRUE (prepared.eq.pendingFlag.load());
    ASSERT_EQ (prepared.eq.pendingCoefficients.numSets, 1);
    const auto& set = prepared.eq.pendingCoefficients.sets[0];

    for (const auto& point : GetParam().points)
        EXPECT_NEAR (responseDb (set, point.frequency), point.expectedDb, point.toleranceDb) << point.frequency << " Hz";
}

// The name generator uses each case's name, so names must stay unique and be valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P (Kinds, EqBandShapes, ::testing::Values (
    // A bell gives its gain at its centre and nothing far from it.
    BandShapeCase { "cut", band ("cut", 1000.0, -6.0, 2.0), { { 1000.0, -6.0, 0.01 }, { 30.0, 0.0, 0.05 }, { 18000.0, 0.0, 0.1 } } },
    BandShapeCase { "boost", band ("cut", 3000.0, 4.0, 1.0), { { 3000.0, 4.0, 0.01 }, { 40.0, 0.0, 0.05 } } },
    // Q 0 still gives a bell with its full gain at the centre (its width: below).
    BandShapeCase { "cutDefaultQ", band ("cut", 2000.0, -12.0, 0.0), { { 2000.0, -12.0, 0.01 } } },
    // Butterworth high-pass: -3 dB at the corner, 12 dB per octave below.
    BandShapeCase { "hpf", band ("hpf", 100.0, 5.0, 3.0), { { 100.0, -3.01, 0.02 }, { 25.0, -24.1, 0.3 }, { 50.0, -12.3, 0.3 }, { 2000.0, 0.0, 0.01 } } },
    // High shelf lifts the top by its gain, half of it at the corner, nothing low.
    BandShapeCase { "air", band ("air", 10000.0, 4.0), { { 10000.0, 2.0, 0.05 }, { 100.0, 0.0, 0.01 }, { 23000.0, 4.0, 0.3 } } },
    // Low shelf from `boostDb`; the band's own gain does not count.
    BandShapeCase { "pultec", band ("pultec", 60.0, -9.0, 0.0, 3.0), { { 60.0, 1.5, 0.05 }, { 5.0, 3.0, 0.05 }, { 3000.0, 0.0, 0.01 } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (EqBandApplier, CutWithoutQUsesQOneAndAHalf)
{
    // Q 0 and a negative Q must both design exactly what an explicit Q of 1.5 designs.
    PreparedEq withoutQ, withQ, negativeQ;
    applyEqBands (withoutQ.eq, { band ("cut", 2000.0, -12.0, 0.0) });
    applyEqBands (negativeQ.eq, { band ("cut", 2000.0, -12.0, -3.0) });
    applyEqBands (withQ.eq, { band ("cut", 2000.0, -12.0, 1.5) });

    EXPECT_TRUE (sameSet (withoutQ.eq.pendingCoefficients.sets[0], withQ.eq.pendingCoefficients.sets[0]));
    EXPECT_TRUE (sameSet (negativeQ.eq.pendingCoefficients.sets[0], withQ.eq.pendingCoefficients.sets[0]));

    // Bandwidth check against the bell's definition: at the band edges of Q 1.5 the
    // response is half the gain in dB (the cookbook's midpoint gain).
    const auto edge = 2000.0 * (std::sqrt (1.0 + 1.0 / (4.0 * 1.5 * 1.5)) - 1.0 / (2.0 * 1.5));
    // For Q 1.5 the lower edge is 2000 x (sqrt(1 + 1/9) - 1/3), about 2000 x 0.7208 = 1441.5 Hz. A
    // -12 dB bell should read about -6 dB there, so a window of -7 to -5 dB accepts it.
    EXPECT_GT (responseDb (withQ.eq.pendingCoefficients.sets[0], edge), -7.0);
    EXPECT_LT (responseDb (withQ.eq.pendingCoefficients.sets[0], edge), -5.0);
}

TEST (EqBandApplier, FrequenciesClampBetween20HzAndNearlyNyquist)
{
    struct Case
    {
        EqBand asGiven, asClamped;
    };

    // Below 20 Hz, including negative and zero frequencies, a band must design as a 20 Hz band.
    // Above the limit it must design as a band at 0.45 x 48000 = 21600 Hz, and an infinite
    // high-pass frequency is clamped the same way.
    const Case cases[] = {
        { band ("cut", 5.0, -3.0, 1.0), band ("cut", 20.0, -3.0, 1.0) },
        { band ("cut", -400.0, -3.0, 1.0), band ("cut", 20.0, -3.0, 1.0) },
        { band ("hpf", 40000.0), band ("hpf", 0.45 * sampleRate) },
        { band ("air", 30000.0, 2.0), band ("air", 0.45 * sampleRate, 2.0) },
        { band ("pultec", 0.0, 0.0, 0.0, 2.5), band ("pultec", 20.0, 0.0, 0.0, 2.5) },
        { band ("hpf", std::numeric_limits<double>::infinity()), band ("hpf", 0.45 * sampleRate) },
    };

    for (const auto& c : cases)
    {
        PreparedEq given, clamped;
        applyEqBands (given.eq, { c.asGiven });
        applyEqBands (clamped.eq, { c.asClamped });
        // The band kind and frequency are streamed into the message so a failure names its case.
        ASSERT_EQ (given.eq.pendingCoefficients.numSets, 1) << c.asGiven.kind << " " << c.asGiven.freqHz;
        EXPECT_TRUE (sameSet (given.eq.pendingCoefficients.sets[0], clamped.eq.pendingCoefficients.sets[0]))
            << c.asGiven.kind << " " << c.asGiven.freqHz;
    }

    // The upper limit follows the stage's own rate.
    PreparedEq at96k (96000.0);
    applyEqBands (at96k.eq, { band ("hpf", 40000.0) });
    // At 96 kHz the limit is 43200 Hz, so 40 kHz is not clamped, and a high-pass there is still -3
    // dB at its own corner.
    EXPECT_NEAR (cascadeResponseDb (at96k.eq, 40000.0, 96000.0), -3.01, 0.02);
}

TEST (EqBandApplier, GainOfMinus100DbOrLessIsAFloorNotAnInfinity)
{
    PreparedEq prepared;
    // -150 dB air and a -100 dB pultec boost must both give finite coefficients. The order of the
    // sets follows the list: set 0 is the air shelf and set 1 is the pultec shelf.
    applyEqBands (prepared.eq, { band ("air", 8000.0, -150.0), band ("pultec", 100.0, 0.0, 0.0, -100.0) });
    ASSERT_EQ (prepared.eq.pendingCoefficients.numSets, 2);

    for (int i = 0; i < 2; ++i)
    {
        const auto& s = prepared.eq.pendingCoefficients.sets[(size_t) i];

        for (const auto v : { s.b0, s.b1, s.b2, s.a1, s.a2 })
            EXPECT_TRUE (std::isfinite (v));
    }

    // Each shelf must attenuate by more than 60 dB far into its active region: the air shelf near
    // the top, the pultec shelf at 20 Hz.
    EXPECT_LT (responseDb (prepared.eq.pendingCoefficients.sets[0], 22000.0), -60.0);
    EXPECT_LT (responseDb (prepared.eq.pendingCoefficients.sets[1], 20.0), -60.0);
}

// ---------------------------------------------------------------------------
// The list

TEST (EqBandApplier, OnlyTheFirstEightRecognisedBandsBecomeFilters)
{
    std::vector<EqBand> bands;
    // Neither "shelf" nor the empty kind is recognised, so neither takes one of the eight places.
    bands.push_back (band ("shelf", 500.0, 6.0));   // unknown: no place taken
    bands.push_back (band ("", 800.0, 6.0));

    for (int i = 0; i < 10; ++i)
    {
        // Cut i sits at 100 x (i + 1) Hz with -(1 + i) dB and Q 2. For example, i = 0 gives 100 Hz
        // at -1 dB and i = 7 gives 800 Hz at -8 dB; cuts i = 8 and 9 fall past the limit.
        bands.push_back (band ("cut", 100.0 * (i + 1), -1.0 - i, 2.0));

        if (i == 3)
            bands.push_back (band ("HPF", 300.0)); // kinds are matched exactly
    }

    PreparedEq prepared;
    applyEqBands (prepared.eq, bands);
    // Eight sets come out of ten recognised cuts, plus three unrecognised bands and the uppercase
    // "HPF".
    ASSERT_EQ (prepared.eq.pendingCoefficients.numSets, 8);

    // Filter i is the bell of cut band i: its gain at its own centre dominates.
    for (int i = 0; i < 8; ++i)
    {
        PreparedEq single;
        applyEqBands (single.eq, { band ("cut", 100.0 * (i + 1), -1.0 - i, 2.0) });
        // Set i must equal the design of cut i applied alone, which proves both the order and that
        // the skipped bands do not shift anything.
        EXPECT_TRUE (sameSet (prepared.eq.pendingCoefficients.sets[(size_t) i], single.eq.pendingCoefficients.sets[0])) << i;
    }
}

TEST (EqBandApplier, UnknownKindsAreCarriedButLeaveTheStageFlat)
{
    PreparedEq prepared;
    applyEqBands (prepared.eq, { band ("tilt", 1000.0, 6.0), band ("notch", 60.0, -30.0, 10.0) });

    // The list is new (its signature counts the unknown bands), so an empty set goes over.
    EXPECT_TRUE (prepared.eq.pendingFlag.load());
    EXPECT_EQ (prepared.eq.pendingCoefficients.numSets, 0);
    // Each entry is "kind:freq:gain:q;", with the frequency as a whole number and the gain and Q
    // to one decimal.
    EXPECT_EQ (prepared.eq.bandSignature.get(), "tilt:1000:6.0:0.0;notch:60:-30.0:10.0;");
}

TEST (EqBandApplier, BandsWhoseNumbersAreNotFiniteAreLeftOut)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    PreparedEq prepared;
    // The first five bands each have a NaN or infinite number in their frequency, gain, Q or
    // boostDb, and each is dropped. Only the 80 Hz high-pass is left.
    applyEqBands (prepared.eq, { band ("cut", nan, -3.0, 1.0), band ("cut", 1000.0, inf, 1.0), band ("cut", 1000.0, -3.0, nan),
                                 band ("air", 9000.0, nan), band ("pultec", 60.0, 0.0, 0.0, inf), band ("hpf", 80.0) });

    ASSERT_EQ (prepared.eq.pendingCoefficients.numSets, 1);
    // Its -3.01 dB reading at 80 Hz shows that the one set is the Butterworth high-pass.
    EXPECT_NEAR (responseDb (prepared.eq.pendingCoefficients.sets[0], 80.0), -3.01, 0.02);
}

// ---------------------------------------------------------------------------
// The signature

TEST (EqBandApplier, SignatureRoundsFrequencyTo5HzAndGainAndQToHalves)
{
    PreparedEq prepared;
    applyEqBands (prepared.eq, { band ("cut", 1500.0, -2.5, 1.5) });
    EXPECT_EQ (prepared.eq.bandSignature.get(), "cut:1500:-2.5:1.5;");

    applyEqBands (prepared.eq, { band ("hpf", 82.4, 0.0, 0.0), band ("air", 11003.0, 2.24, 0.0), band ("pultec", 60.0, 0.0, 0.0, 2.5) });
    // 82.4 Hz rounds to 80 and 11003 Hz to 11005, and a gain of 2.24 rounds to 2.0. The pultec's
    // boostDb of 2.5 does not appear in its entry.
    EXPECT_EQ (prepared.eq.bandSignature.get(), "hpf:80:0.0:0.0;air:11005:2.0:0.0;pultec:60:0.0:0.0;");

    // Halves round away from zero; a gain that rounds to zero from below is plain 0.0.
    applyEqBands (prepared.eq, { band ("cut", 2.5, -0.75, 0.25), band ("cut", 300.0, -0.2, -0.1) });
    // 2.5 Hz becomes 5, -0.75 dB becomes -1.0 and a Q of 0.25 becomes 0.5. A gain of -0.2 and a Q
    // of -0.1 both print as 0.0 with no sign.
    EXPECT_EQ (prepared.eq.bandSignature.get(), "cut:5:-1.0:0.5;cut:300:0.0:0.0;");
}

TEST (EqBandApplier, SameListTwiceHandsOverOnce)
{
    PreparedEq prepared;
    const std::vector<EqBand> first { band ("hpf", 80.0), band ("cut", 1500.0, -2.5, 1.5) };

    applyEqBands (prepared.eq, first);
    ASSERT_TRUE (prepared.eq.pendingFlag.load());
    prepared.adopt();
    ASSERT_FALSE (prepared.eq.pendingFlag.load());

    // Drifts inside the rounding: same signature, no new set, no cross-fade.
    applyEqBands (prepared.eq, first);
    // 81.9 Hz rounds to 80, 1502 Hz to 1500, -2.3 dB to -2.5 and Q 1.7 to 1.5, so the signature
    // matches and the flag stays down.
    applyEqBands (prepared.eq, { band ("hpf", 81.9), band ("cut", 1502.0, -2.3, 1.7) });
    EXPECT_FALSE (prepared.eq.pendingFlag.load());

    // A real change goes over.
    applyEqBands (prepared.eq, { band ("hpf", 80.0), band ("cut", 1500.0, -3.0, 1.5) });
    EXPECT_TRUE (prepared.eq.pendingFlag.load());
    prepared.adopt();

    // So does a change only in the order of the bands.
    applyEqBands (prepared.eq, { band ("cut", 1500.0, -3.0, 1.5), band ("hpf", 80.0) });
    // The signature is built in list order, so swapping two bands counts as a change.
    EXPECT_TRUE (prepared.eq.pendingFlag.load());
}

TEST (EqBandApplier, PreparationForgetsTheSignatureSoTheListIsRebuiltAtTheNewRate)
{
    EqStage eq;
    eq.prepare (stageSpec (48000.0, 512, 2));
    const std::vector<EqBand> bands { band ("hpf", 1000.0) };
    applyEqBands (eq, bands);

    // Preparing again clears the pending flag and forgets the signature, so the same list must be
    // designed again for the new rate.
    eq.prepare (stageSpec (96000.0, 512, 2));
    EXPECT_FALSE (eq.pendingFlag.load());
    applyEqBands (eq, bands);

    ASSERT_TRUE (eq.pendingFlag.load());
    // A 1 kHz high-pass designed for 96 kHz reads -3 dB at 1 kHz when measured at 96 kHz. A design
    // kept from 48 kHz would not.
    EXPECT_NEAR (cascadeResponseDb (eq, 1000.0, 96000.0), -3.01, 0.02);
}

TEST (EqBandApplier, AnEmptyListAfterBandsHandsOverNoFilters)
{
    PreparedEq prepared;
    applyEqBands (prepared.eq, { band ("cut", 1000.0, -6.0, 1.0) });
    prepared.adopt();

    // An empty list differs from the adopted one, so it raises the flag with zero sets and leaves
    // an empty signature.
    applyEqBands (prepared.eq, {});
    EXPECT_TRUE (prepared.eq.pendingFlag.load());
    EXPECT_EQ (prepared.eq.pendingCoefficients.numSets, 0);
    EXPECT_TRUE (prepared.eq.bandSignature.get().isEmpty());
}

// ---------------------------------------------------------------------------
// Through the stage

namespace
{
// Double-precision cookbook filters, written out independently of the applier.
struct ReferenceBiquad
{
    // The coefficients are normalised by a0. s1 and s2 are the transposed direct form II state,
    // which starts at zero.
    double b0, b1, b2, a1, a2;
    double s1 = 0.0, s2 = 0.0;

    // Divides every coefficient by a0 so that process can assume a leading denominator term of 1.
    static ReferenceBiquad make (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    double process (double x)
    {
        // Transposed direct form II: the output is b0 x plus the state carried in from the
        // previous sample, and the new states fold in x and y.
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

ReferenceBiquad referenceHighPass (double f, double rate)
{
    // Bilinear transform of s^2 / (s^2 + sqrt(2) s + 1) with prewarping.
    const auto K = std::tan (pi * f / rate);
    const auto d = 1.0 + std::sqrt (2.0) * K + K * K;
    return ReferenceBiquad::make (1.0, -2.0, 1.0, d, 2.0 * (K * K - 1.0), 1.0 - std::sqrt (2.0) * K + K * K);
}

ReferenceBiquad referencePeak (double f, double gainDb, double q, double rate)
{
    // A is the amplitude square root of the gain, so -6 dB gives about 0.708. The bell's alpha is
    // sin(w) / 2Q.
    const auto A = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * f / rate, alpha = std::sin (w) / (2.0 * q);
    return ReferenceBiquad::make (1.0 + alpha * A, -2.0 * std::cos (w), 1.0 - alpha * A,
                                  1.0 + alpha / A, -2.0 * std::cos (w), 1.0 - alpha / A);
}

ReferenceBiquad referenceHighShelf (double f, double gainDb, double rate)
{
    const auto A = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w);
    // 2 sqrt(A) alpha with alpha = sin(w) / (2 x 0.7071): the shelf's Q is 0.7071.
    const auto twoSqrtAAlpha = std::sin (w) * std::sqrt (A) / 0.7071;
    return ReferenceBiquad::make (A * ((A + 1) + (A - 1) * c + twoSqrtAAlpha), -2 * A * ((A - 1) + (A + 1) * c),
                                  A * ((A + 1) + (A - 1) * c - twoSqrtAAlpha), (A + 1) - (A - 1) * c + twoSqrtAAlpha,
                                  2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - twoSqrtAAlpha);
}

ReferenceBiquad referenceLowShelf (double f, double gainDb, double rate)
{
    const auto A = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w);
    const auto twoSqrtAAlpha = std::sin (w) * std::sqrt (A) / 0.7071;
    return ReferenceBiquad::make (A * ((A + 1) - (A - 1) * c + twoSqrtAAlpha), 2 * A * ((A - 1) - (A + 1) * c),
                                  A * ((A + 1) - (A - 1) * c - twoSqrtAAlpha), (A + 1) + (A - 1) * c + twoSqrtAAlpha,
                                  -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - twoSqrtAAlpha);
}
} // namespace

TEST (EqBandApplier, StageAdoptsTheBandsAndFiltersLikeTheCookbookCascade)
{
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 480, 2));

    // The "mystery" band must be skipped, so the four remaining bands line up with the four
    // reference filters in the same order.
    applyEqBands (eq, { band ("hpf", 80.0), band ("mystery", 500.0, 12.0),
                        band ("cut", 1000.0, -6.0, 2.0), band ("air", 10000.0, 3.0), band ("pultec", 60.0, 0.0, 0.0, 2.5) });

    std::vector<ReferenceBiquad> reference { referenceHighPass (80.0, sampleRate), referencePeak (1000.0, -6.0, 2.0, sampleRate),
                                             referenceHighShelf (10000.0, 3.0, sampleRate), referenceLowShelf (60.0, 2.5, sampleRate) };

    // The new bank starts on the first block after the hand-over and is fully
    // faded in after 45 ms; from then on the output is the new cascade alone.
    juce::AudioBuffer<float> buffer (2, 9600), input;
    fillNoise (buffer, 0.5f, 7);
    // Keeps the dry input, because processInBlocks filters the buffer in place.
    input.makeCopyOf (buffer);
    processInBlocks (buffer, 480, [&] (const auto& block) { eq.process (block); });

    EXPECT_FALSE (eq.pendingFlag.load());
    EXPECT_FALSE (eq.isCrossFading());
    EXPECT_EQ (eq.getNumActiveFilters(), 4);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Each channel gets fresh copies of the reference filters so its state starts at zero, as
        // the stage's does.
        auto filters = reference;
        double worst = 0.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double y = input.getSample (ch, i);

            for (auto& f : filters)
                y = f.process (y);

            // Compares only from sample 2161 onward: 0.045 x 48000 = 2160 samples of fade, plus
            // one.
            if (i >= (int) (sampleRate * 0.045) + 1)
                worst = std::max (worst, std::abs (y - (double) buffer.getSample (ch, i)));
        }

        // A 2e-4 bound leaves room for the stage's float arithmetic against the double reference.
        EXPECT_LT (worst, 2.0e-4) << "channel " << ch;
    }

    // A later drift inside the rounding keeps the running filters without a fade.
    applyEqBands (eq, { band ("hpf", 81.0), band ("mystery", 500.0, 12.0),
                        band ("cut", 999.0, -6.1, 2.1), band ("air", 10001.0, 3.1), band ("pultec", 60.0, 0.0, 0.0, 2.5) });
    juce::AudioBuffer<float> more (2, 480);
    fillNoise (more, 0.5f, 8);
    eq.process (juce::dsp::AudioBlock<float> (more));
    EXPECT_FALSE (eq.isCrossFading());
}
