// The tick's measurement step: what the render thread measured becomes the
// tick's track features, with the spectrum on the ticks it is due.
#include "rules/TickSteps.h"

#include "rules/BandAnalysis.h"
#include "rules/TrackNameGuess.h"

#include <algorithm>

void measureTrack (const TickInputs& in, MixState& state)
{
    auto& features = state.features;
    features = TrackFeatures();
    features.rmsDbfs = in.inputRmsDb;
    features.peakDbfs = in.inputPeakDb;
    if (features.rmsDbfs > -119.0)
        features.crestFactorDb = features.dynamicRangeDb = features.peakDbfs - features.rmsDbfs;

    // Once the mix is decided the spectrum is taken on every fourth tick.
    const bool settled = mapSettledForEngine (in, state);
    bool skip = false;
    if (settled && state.perMix.eqPassCount > 3)
    {
        skip = state.spectrumTick != 0;
        state.spectrumTick = (state.spectrumTick + 1) % 4;
    }

    // The spectrum needs a full ring of input.
    const auto length = (int) in.monoSnapshot.size();
    state.skipSpectrum = skip || length == 0 || in.monoSamplesWritten < (std::uint64_t) length;
    if (state.skipSpectrum)
        return;

    const auto analysis = computeBandEnergies (in.monoSnapshot.data(), length, length, in.sampleRate);
    features.frequencyBands = analysis.bands;
    features.spectralCentroidHz = analysis.centroidHz;
    features.spectralRolloffHz = analysis.rolloffHz;

    const double top = bandValue (analysis.bands, "high") + bandValue (analysis.bands, "air");
    state.highBandEnergy = (float) top;
    state.lowBandEnergy = (float) (bandValue (analysis.bands, "sub") + bandValue (analysis.bands, "low"));

    // The song's brightness is averaged while the map is still being heard.
    if (! settled)
    {
        auto& perMix = state.perMix;
        perMix.mapBrightSum += top;
        ++perMix.mapBrightCount;
        perMix.mapBright = (float) (perMix.mapBrightSum / (double) std::max<std::int64_t> (perMix.mapBrightCount, 1));
        perMix.mapBrightPeak = std::max (perMix.mapBrightPeak, (float) top);
    }
}
