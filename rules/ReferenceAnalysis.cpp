#include "rules/ReferenceAnalysis.h"

#include "rules/BandAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kWindowSeconds = 90.0;
constexpr double kShortestSeconds = 2.0;
constexpr int kBandFftSize = 8192;

// What counts as the song having ended: stretches of 1024 samples (21 ms at
// 48 kHz) whose mono RMS stays under -60 dBFS, far below any finished song's
// quietest passage and above the hiss of a capture left running after it;
// the song ends at its last sample above that level.
constexpr int kSilenceBlock = 1024;
constexpr double kSilenceDb = -60.0;

// Rounds half away from zero to a multiple of `step`; a rounded -0 is 0, so
// the text shows no sign on it.
double roundToStep (double value, double step)
{
    return std::round (value / step) * step + 0.0;
}

double roundTo (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale + 0.0;
}

double levelDb (double linear)
{
    return linear > 0.0 ? std::max (20.0 * std::log10 (linear), -120.0) : -120.0;
}

double rmsOf (const float* x, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / n);
}

// The power of the block the band analysis measures: the newest samples, as
// many as the largest power of two that fits, weighted by the same Hann
// window, so a band's share of it is the share the analysis found.
double analysedBlockPower (const float* mono, int m, int fftSize)
{
    int n = 1;
    while (n <= std::min (fftSize, m) / 2)
        n *= 2;
    if (n <= 1)
        return 0.0;

    const float* newest = mono + (m - n);
    double weighted = 0.0, weights = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        weighted += w * w * newest[i] * newest[i];
        weights += w * w;
    }
    return weights > 0.0 ? weighted / weights : 0.0;
}

double bandLevel (const BandAnalysis& bands, const char* name, double blockPower)
{
    const auto found = bands.bands.find (name);
    return found != bands.bands.end() ? bandLevelDb (found->second, blockPower) : -60.0;
}

// Gated block loudness over the captured channels (not the mono mix): 0.4 s
// blocks a quarter apart, blocks of near silence left out, no weighting.
double blockLoudness (const juce::AudioBuffer<float>& audio, int start, int length, double sampleRate)
{
    const int block = (int) std::floor (0.4 * sampleRate);
    if (block < 1 || block > length)
        return -70.0;
    const int hop = std::max (1, block / 4);
    const int channels = std::min (2, audio.getNumChannels());

    double powerSum = 0.0;
    int counted = 0;
    for (int from = 0; from + block <= length; from += hop)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = audio.getReadPointer (ch, start + from);
            for (int i = 0; i < block; ++i)
                sum += (double) x[i] * x[i];
        }
        const double power = sum / block;
        if (power > 1.0e-10)
        {
            powerSum += power;
            ++counted;
        }
    }
    return counted > 0 ? 10.0 * std::log10 (powerSum / counted) - 0.691 : -70.0;
}

double widthRatioOf (const juce::AudioBuffer<float>& audio, int start, int length)
{
    if (audio.getNumChannels() < 2)
        return 0.0;

    const float* left = audio.getReadPointer (0, start);
    const float* right = audio.getReadPointer (1, start);
    double sides = 0.0, mids = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double mid = ((double) left[i] + right[i]) * 0.5;
        const double side = ((double) left[i] - right[i]) * 0.5;
        mids += mid * mid;
        sides += side * side;
    }
    const double total = sides + mids;
    return total > 1.0e-12 ? std::sqrt (sides / total) : 0.0;
}

// How much of the mono window sounds: up to the last sample above the
// silence threshold in its last stretch that is above it, or all of it when
// none is (silence is then measured as such).
int soundingLength (const std::vector<float>& mono)
{
    const int m = (int) mono.size();
    const double threshold = std::pow (10.0, kSilenceDb / 20.0);
    for (int end = m; end > 0; end -= kSilenceBlock)
    {
        const int from = std::max (0, end - kSilenceBlock);
        if (rmsOf (mono.data() + from, end - from) > threshold)
        {
            while (std::abs (mono[(size_t) end - 1]) <= threshold)
                --end;
            return end;
        }
    }
    return m;
}

// How loud the last tenth of what sounds is against the whole of it: a song
// that ends in a long tail reads as a roomy one.
double reverbEstimateOf (const float* mono, int m)
{
    if (m <= 2047)
        return 0.1;
    const int tail = m / 10;
    const double tailDb = levelDb (rmsOf (mono + (m - tail), tail));
    const double wholeDb = levelDb (rmsOf (mono, m));
    return std::clamp ((tailDb - wholeDb + 30.0) / 30.0, 0.0, 1.0);
}

double unitClamp (double value)
{
    return std::clamp (value, 0.0, 1.0);
}

void estimateMacros (ReferenceAnalysis& a)
{
    a.warmth = (unitClamp ((a.lowMid + 32.0) / 20.0) + unitClamp ((a.low + 32.0) / 20.0)) / 2.0;
    a.brightness = unitClamp ((a.high + 38.0) / 20.0) / 2.0 + unitClamp ((a.air + 42.0) / 20.0) / 2.0;
    a.punch = unitClamp ((a.crestDb - 4.0) / 16.0);
    a.width = unitClamp (1.6 * a.widthRatio);
    a.depth = a.reverbEstimate;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

int percent (double macro)
{
    return (int) std::clamp (std::round (macro * 100.0), 0.0, 100.0);
}
} // namespace

double bandLevelDb (double share, double blockPower)
{
    const double power = share * blockPower;
    if (! (power > 0.0) || ! std::isfinite (power))
        return -120.0;
    return std::max (10.0 * std::log10 (power), -120.0);
}

std::optional<ReferenceAnalysis> analyseReferenceAudio (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || channels < 1
        || (double) n < std::floor (kShortestSeconds * sampleRate))
        return std::nullopt;

    // The middle 90 seconds of a longer song: its intro and ending say little
    // about how it is mixed.
    const double windowLength = std::floor (kWindowSeconds * sampleRate);
    const int start = (double) n > windowLength ? (int) ((n - (int) windowLength) / 2) : 0;
    const int m = (double) n > windowLength ? (int) windowLength : n;

    std::vector<float> mono ((size_t) m);
    for (int i = 0; i < m; ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            sum += audio.getSample (ch, start + i);
        mono[(size_t) i] = (float) (sum / channels);
    }

    ReferenceAnalysis a;

    // The measures of how the song ends (its last block's spectrum, its
    // tail) are taken where it ends, not in the silence a capture or a file
    // may hold after it.
    const int sounding = soundingLength (mono);
    const auto bands = computeBandEnergies (mono.data(), sounding, kBandFftSize, sampleRate);
    const double blockPower = analysedBlockPower (mono.data(), sounding, kBandFftSize);
    a.centroidHz = bands.centroidHz;
    a.sub = bandLevel (bands, "sub", blockPower);
    a.low = bandLevel (bands, "low", blockPower);
    a.lowMid = bandLevel (bands, "low_mid", blockPower);
    a.mid = bandLevel (bands, "mid", blockPower);
    a.highMid = bandLevel (bands, "high_mid", blockPower);
    a.high = bandLevel (bands, "high", blockPower);
    a.air = bandLevel (bands, "air", blockPower);

    float peak = 0.0f;
    for (const float x : mono)
        peak = std::max (peak, std::abs (x));
    const double peakDb = levelDb (peak);
    const double rmsDb = levelDb (rmsOf (mono.data(), m));
    a.crestDb = roundTo (peakDb - rmsDb, 2);
    a.rmsDb = roundTo (rmsDb, 2);
    a.peakDb = roundTo (peakDb, 2);

    a.loudnessLufs = blockLoudness (audio, start, m, sampleRate);
    a.widthRatio = widthRatioOf (audio, start, m);
    a.reverbEstimate = reverbEstimateOf (mono.data(), sounding);
    estimateMacros (a);
    return a;
}

juce::String buildReferenceRulebook (const ReferenceAnalysis& a, const juce::String& name)
{
    const double targetLufs = roundToStep (a.loudnessLufs, 0.5);

    const int hpfHz = a.sub < -35.0 ? 100 : (a.sub < -28.0 ? 80 : 60);
    const double lowShelfDb = roundToStep ((a.warmth - 0.5) * 4.0, 0.5);
    const double presence = (a.highMid - a.mid) / 4.0;
    const double presenceDb = presence < -3.0 ? -3.0 : roundToStep (std::min (presence, 3.0), 0.5);
    const double airLift = (a.brightness - 0.45) * 6.0;
    const double airDb = airLift < -3.0 ? -3.0 : roundToStep (std::min (airLift, 4.0), 0.5);

    const double ratio = a.crestDb > 16.0 ? 2.5 : (a.crestDb > 10.0 ? 3.5 : 5.0);
    const int attackMs = a.punch > 0.6 ? 25 : 12;

    const auto rulebook = object ({
        { "name", name },
        { "style_name", name },
        { "engineer", name },
        { "description", "Matched from reference audio by TAVELO." },
        { "flat_default", true },
        { "gain_staging", object ({ { "target_lufs", targetLufs } }) },
        { "eq_hint", object ({ { "hpf_hz", hpfHz },
                               { "low_shelf_db", lowShelfDb },
                               { "presence_db", presenceDb },
                               { "air_db", airDb } }) },
        { "compression_hint", object ({ { "ratio", ratio }, { "attack_ms", attackMs }, { "release_ms", 100 } }) },
        { "macros", object ({ { "warmth", percent (a.warmth) },
                              { "brightness", percent (a.brightness) },
                              { "punch", percent (a.punch) },
                              { "width", percent (a.width) },
                              { "depth", percent (a.depth) } }) },
        { "master", object ({ { "target_lufs", targetLufs }, { "true_peak_db", -1 } }) },
        { "_analysed_from_reference", object ({ { "rms_db", roundTo (a.rmsDb, 1) },
                                                { "crest_db", roundTo (a.crestDb, 1) },
                                                { "lufs", roundTo (a.loudnessLufs, 1) },
                                                { "width_ratio", roundTo (a.widthRatio, 2) },
                                                { "centroid_hz", (int) std::round (a.centroidHz) },
                                                { "reverb_est", roundTo (a.reverbEstimate, 2) } }) },
    });
    return juce::JSON::toString (rulebook, false);
}
