// Pitch correction's timing, the key heard in the track, and the key the
// corrector tunes to.
#include "rules/PitchAndKey.h"

#include "chain/ParameterIds.h"
#include "rules/BandAnalysis.h"
#include "rules/TickSteps.h"
#include "rules/VocalStageSwitches.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <vector>

namespace musicalKey
{
const char* noteName (int pitchClass)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[((pitchClass % 12) + 12) % 12];
}

int scaleMask (int tonic, bool minor)
{
    static constexpr int majorSteps[] { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int minorSteps[] { 0, 2, 3, 5, 7, 8, 10 };
    int mask = 0;
    for (const auto step : minor ? minorSteps : majorSteps)
        mask |= 1 << ((tonic + step) % 12);
    return mask;
}

std::string keyName (int tonic, bool minor)
{
    return std::string (noteName (tonic)) + (minor ? " minor" : " major");
}

double keyCorrelation (const Chroma& chroma, const Chroma& profile, int tonic)
{
    Chroma rotated {};
    for (int i = 0; i < 12; ++i)
        rotated[(size_t) i] = chroma[(size_t) ((tonic + i) % 12)];

    const auto meanX = std::accumulate (rotated.begin(), rotated.end(), 0.0) / 12.0;
    const auto meanP = std::accumulate (profile.begin(), profile.end(), 0.0) / 12.0;
    double products = 0.0, squaresX = 0.0, squaresP = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        const auto x = rotated[i] - meanX, p = profile[i] - meanP;
        products += x * p;
        squaresX += x * x;
        squaresP += p * p;
    }
    return products / (std::sqrt (squaresX * squaresP) + 1.0e-12);
}

Key bestKey (const Chroma& chroma)
{
    Key best;
    auto bestScore = -std::numeric_limits<double>::infinity();
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (const bool minor : { false, true })
        {
            const auto score = keyCorrelation (chroma, minor ? minorProfile : majorProfile, tonic);
            if (score > bestScore)
            {
                bestScore = score;
                best = { tonic, minor };
            }
        }
    }
    return best;
}
} // namespace musicalKey

namespace
{
constexpr int chromaFftSize = 4096;

// The magnitude of each bin from 60 Hz to 5 kHz of the newest 4096 samples
// (silence before a shorter snapshot), added to its pitch class.
void addToChroma (const std::vector<float>& snapshot, double sampleRate, musicalKey::Chroma& sums)
{
    std::vector<double> magnitudes;
    hannMagnitudes (snapshot.data(), (int) snapshot.size(), chromaFftSize, magnitudes);

    for (int k = 1; k < (int) magnitudes.size() - 1; ++k)
    {
        const auto frequency = sampleRate * k / chromaFftSize;
        if (frequency < 60.0 || frequency > 5000.0)
            continue;
        const auto note = std::lround (12.0 * std::log2 (frequency / 440.0) + 69.0);
        sums[(size_t) (((note % 12) + 12) % 12)] += magnitudes[(size_t) k];
    }
}

void listenForKey (const TickInputs& in, MixState& state)
{
    addToChroma (in.monoSnapshot, in.sampleRate, state.chromaSums);
    ++state.chromaFrames;

    const auto total = std::accumulate (state.chromaSums.begin(), state.chromaSums.end(), 0.0);
    if (state.chromaFrames <= 7 || ! (total >= 1.0e-9))
        return;

    auto chroma = state.chromaSums;
    for (auto& share : chroma)
        share /= total;

    const auto key = musicalKey::bestKey (chroma);
    state.mapKeyMask = musicalKey::scaleMask (key.tonic, key.minor);
    state.mapKey = musicalKey::keyName (key.tonic, key.minor);
}

// How the corrector follows the pitch: Auto Tune jumps on short windows; the
// gentle mode listens longer and glides, the more so the lower the amount.
void timeCorrection (const TickTargets& out, double sampleRate, PitchCorrector::Settings& settings)
{
    if (out.parameters.on (ParamId::pitchMode))
    {
        settings.window = std::max (128, (int) (sampleRate * 0.015));
        settings.hop = 128;
        settings.smoothing = 0.0f;
        settings.humanize = 0.0f;
        settings.formantOption = LiveShifter::formantShifted;
        return;
    }

    const auto amount = (double) out.parameters.plain (ParamId::pitchAmount);
    settings.window = PitchCorrector::ringSizeFor (sampleRate);
    settings.hop = 512;
    settings.smoothing = (float) std::exp (-1.0 / ((80.0 - 0.79 * amount) * sampleRate / 1000.0));
    settings.humanize = (float) std::clamp ((60.0 - 0.6 * amount) / 100.0, 0.0, 1.0);
    settings.formantOption = LiveShifter::formantPreserved;
}
} // namespace

void decidePitchAndKey (const TickInputs& in, const RulebookSnapshot&, MixState& state, TickTargets& out)
{
    // A plug-in in the pitch slot corrects in the built-in corrector's place,
    // and its own delay is reported with the rack's.
    const auto pitch = pitchSwitchFor (out.parameters, in.rackSlotReady[(size_t) RackSlot::pitch]);
    out.pitchActive = pitch.active;
    out.pitchLatencyIncluded = pitch.latencyIncluded;

    // The corrector's own rate, which falls back as its preparation does.
    const auto sampleRate = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    auto settings = in.pitchCorrector;
    timeCorrection (out, sampleRate, settings);

    if (! state.skipSpectrum)
        listenForKey (in, state);

    auto& keyText = state.readouts.keyText;
    const auto choice = (int) out.parameters.plain (ParamId::key);
    if (choice == musicalKey::noKeyChoice)
    {
        settings.keyMask = 4095;
        keyText = "no key";
    }
    else if (choice > musicalKey::autoChoice)
    {
        const auto tonic = (choice - 1) / 2;
        const bool minor = (choice - 1) % 2 == 1;
        settings.keyMask = musicalKey::scaleMask (tonic, minor);
        keyText = musicalKey::keyName (tonic, minor) + "  (you set)";
    }
    else
    {
        // Until a key is heard the corrector keeps the mask it has.
        if (state.mapKeyMask != 0)
            settings.keyMask = state.mapKeyMask;
        keyText = state.mapKey.empty() ? "listening..." : state.mapKey + "  (auto)";
    }

    out.pitchCorrector = settings;
}
