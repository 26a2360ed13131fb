// The tick's measurement step: what the render thread measured becomes the
// tick's track features, with the spectrum on the ticks it is due.
#include "rules/RuleEngine.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/BandAnalysis.h"
#include "rules/TrackNameGuess.h"

#include <algorithm>

void RuleEngine::measureTrack()
{
    features = TrackFeatures();
    const auto& input = owner.inputAnalysis;
    features.rmsDbfs = input.inputRmsDb.load();
    features.peakDbfs = input.inputPeakDb.load();
    if (features.rmsDbfs > -119.0)
        features.crestFactorDb = features.dynamicRangeDb = features.peakDbfs - features.rmsDbfs;

    // Once the mix is decided the spectrum is taken on every fourth tick.
    bool skip = false;
    if (mapSettledForEngine() && eqPassCount > 3)
    {
        skip = spectrumTick != 0;
        spectrumTick = (spectrumTick + 1) % 4;
    }
    skipSpectrum = skip || input.monoSamplesWritten() < (std::uint64_t) InputAnalysis::monoRingSize;
    if (skipSpectrum)
        return;

    input.copyMonoSnapshot (monoSnapshot.data());
    const auto analysis = computeBandEnergies (monoSnapshot.data(), InputAnalysis::monoRingSize,
                                               InputAnalysis::monoRingSize, owner.preparedSampleRate);
    features.frequencyBands = analysis.bands;
    features.spectralCentroidHz = analysis.centroidHz;
    features.spectralRolloffHz = analysis.rolloffHz;

    const double top = bandValue (analysis.bands, "high") + bandValue (analysis.bands, "air");
    highBandEnergy.store ((float) top);
    lowBandEnergy.store ((float) (bandValue (analysis.bands, "sub") + bandValue (analysis.bands, "low")));

    if (! mapSettledForEngine())
    {
        mapBrightSum += top;
        ++mapBrightCount;
        mapBright.store ((float) (mapBrightSum / (double) std::max<std::int64_t> (mapBrightCount, 1)));
        mapBrightPeak.store (std::max (mapBrightPeak.load(), (float) top));
    }
}
