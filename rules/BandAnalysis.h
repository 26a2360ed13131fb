#pragma once

#include <complex>
#include <map>
#include <string>
#include <vector>

// Seven band shares, roll-off and centroid of a block of mono samples. The band
// map is ordered by name, which is also the order the analysis service receives.
struct BandAnalysis
{
    std::map<std::string, double> bands;
    double rolloffHz = 0.0;
    double centroidHz = 0.0;
};

// The band edges in Hz: lower edge inclusive, upper edge exclusive.
struct SpectrumBand
{
    const char* name;
    double fromHz;
    double toHz;
};

inline constexpr SpectrumBand kSpectrumBands[] = {
    { "sub", 20.0, 60.0 },
    { "low", 60.0, 250.0 },
    { "low_mid", 250.0, 500.0 },
    { "mid", 500.0, 2000.0 },
    { "high_mid", 2000.0, 4000.0 },
    { "high", 4000.0, 8000.0 },
    { "air", 8000.0, 20000.0 },
};

// In-place radix-2 forward FFT (kernel exp(-2 pi i k n / N), no scaling). The
// length must be a power of two; lengths 0 and 1, and any other length, are
// left unchanged.
void fftInPlace (std::vector<std::complex<double>>& values);

// Band analysis of the newest `fftSize` samples (fewer when the block is
// shorter: the largest power of two that fits), under a symmetric Hann window.
// An empty block, a rate that is not positive or silence give all zeros.
BandAnalysis computeBandEnergies (const float* samples, int numSamples, int fftSize, double sampleRate);

// The magnitudes of bins 0 .. fftSize/2 of the newest `fftSize` samples under
// the same symmetric Hann window, with silence before a shorter block; the
// transform and window are the band analysis's own, made once per size.
// `fftSize` must be a power of two; anything else leaves `magnitudes` empty.
void hannMagnitudes (const float* samples, int numSamples, int fftSize, std::vector<double>& magnitudes);

// Rounds to a number of decimals with ties to even; values that are not finite
// are returned as they are.
double roundHalfEvenToDecimals (double value, int decimals);
