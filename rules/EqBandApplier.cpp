/*
 * Builds an equaliser stage's filters from a list of EQ bands, and skips the work when the list
 * has not changed in any way that matters. The list is first turned into a rounded text signature
 * and compared with the one kept in `stage.bandSignature`. When they differ, each band is turned
 * into biquad coefficients by its kind, up to `EqStage::maxFilters` sets, and the sets go to the
 * stage through `handOver`. The stored signature is the only state shared between calls.
 */
#include "rules/EqBandApplier.h"

#include "rules/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double defaultCutQ = 1.5;

juce::String bandSignature (const std::vector<EqBand>& bands)
{
    std::string signature;

    for (const auto& band : bands)
    {
        signature += band.kind;
        signature += ':';
        // Frequency goes to the nearest 5 Hz and gain and Q to the nearest 0.5. For example 1002
        // Hz gives "1000", and -2.3 dB gives round(-4.6)/2 = -2.5.
        signature += fixedText (5.0 * std::round (band.freqHz / 5.0), 0);
        signature += ':';
        signature += fixedText (std::round (band.gainDb * 2.0) / 2.0, 1);
        signature += ':';
        signature += fixedText (std::round (band.q * 2.0) / 2.0, 1);
        signature += ';';
    }

    return juce::String::fromUTF8 (signature.data(), (int) signature.size());
}

double clampedFrequency (double freqHz, double sampleRate)
{
    // At 48 kHz the ceiling is 21600 Hz. A NaN passes through unchanged, because the comparison
    // fails and std::min returns its first argument.
    return freqHz < 20.0 ? 20.0 : std::min (freqHz, 0.45 * sampleRate);
}

BiquadCoefficients butterworthHighPass (double fc, double sampleRate)
{
    // K is the prewarped corner of the bilinear transform, and the √2 terms give the second-order
    // Butterworth shape that falls at 12 dB per octave.
    const auto K = std::tan (pi * fc / sampleRate);
    const auto N = 1.0 / (1.0 + std::sqrt (2.0) * K + K * K);
    return BiquadCoefficients::normalised (N, -2.0 * N, N,
                                           1.0, 2.0 * N * (K * K - 1.0), N * (1.0 - std::sqrt (2.0) * K + K * K));
}

BiquadCoefficients bell (double fc, double gainDb, double q, double sampleRate)
{
    // A band with a Q of zero or less, such as an "air" or "pultec" band written with Q 0, gets
    // the cut's default of 1.5.
    return BiquadCoefficients::bell (sampleRate, fc, gainDb, q <= 0.0 ? defaultCutQ : q);
}

bool allFinite (std::initializer_list<double> values)
{
    for (const auto v : values)
        if (! std::isfinite (v))
            return false;

    return true;
}

// The filter a band becomes, or nothing for a kind the EQ does not know. A band
// whose numbers are not finite (an overflowing reply value) is left out as
// well: its coefficients would silence the channel for good.
std::optional<BiquadCoefficients> coefficientsFor (const EqBand& band, double sampleRate)
{
    // This check has to come before the clamp, which would let a NaN through. An infinite
    // frequency is clamped to 0.45 times the sample rate instead.
    if (std::isnan (band.freqHz))
        return std::nullopt;

    const auto fc = clampedFrequency (band.freqHz, sampleRate);

    // A high-pass uses only its frequency, so gain and Q are not checked for it.
    if (band.kind == "hpf")
        return butterworthHighPass (fc, sampleRate);

    if (band.kind == "cut")
    {
        if (! allFinite ({ band.gainDb, band.q }))
            return std::nullopt;

        return bell (fc, band.gainDb, band.q, sampleRate);
    }

    if (band.kind == "air")
    {
        if (! std::isfinite (band.gainDb))
            return std::nullopt;

        return BiquadCoefficients::highShelf (sampleRate, fc, band.gainDb);
    }

    if (band.kind == "pultec")
    {
        if (! std::isfinite (band.boostDb))
            return std::nullopt;

        return BiquadCoefficients::lowShelf (sampleRate, fc, band.boostDb);
    }

    return std::nullopt;
}
} // namespace

void applyEqBands (EqStage& stage, const std::vector<EqBand>& bands)
{
    const auto signature = bandSignature (bands);

    if (signature == stage.bandSignature.get())
        return;

    // The signature is stored before any band is built. A list that yields no usable band is
    // therefore remembered too, and the same list is not rebuilt on the next call.
    stage.bandSignature.set (signature);

    const auto sampleRate = stage.getSampleRate();
    std::array<BiquadCoefficients, EqStage::maxFilters> sets {};
    int numSets = 0;

    for (const auto& band : bands)
    {
        // Bands past the limit are dropped. Unknown or non-finite bands take no place, so they do
        // not count toward it.
        if (numSets == EqStage::maxFilters)
            break;

        if (const auto set = coefficientsFor (band, sampleRate))
            sets[(size_t) numSets++] = *set;
    }

    // When numSets is zero the hand-over still happens, and the stage runs with no filters.
    stage.handOver (sets.data(), numSets);
}
