#include "chain/ChannelStripChain.h"

#include "chain/ChainParameters.h"
#include "chain/Decibels.h"
#include "chain/SampleSanitiser.h"
#include "processor/QuentaAudioProcessor.h"

#include <cmath>

namespace
{
using Params = ChainParameters;

juce::dsp::AudioBlock<float> blockOf (juce::AudioBuffer<float>& buffer)
{
    return juce::dsp::AudioBlock<float> (buffer);
}
} // namespace

ChannelStripChain::ChannelStripChain (QuentaAudioProcessor& o) : owner (o)
{
}

float ChannelStripChain::inputGainTarget (bool engaged) const noexcept
{
    return engaged ? quenta::fromDb (fileGainDb.load (std::memory_order_relaxed)) : 1.0f;
}

void ChannelStripChain::prepare (double sampleRate, int maxBlockSize, bool engaged, float heldOutputDb, float heldBalanceDb)
{
    preparedMaxBlock = juce::jmax (1, maxBlockSize);
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // Linear ramps of floor(rate x seconds) steps, set at once to where they should be.
    inputGain.reset ((int) std::floor (rate * 0.05));
    inputGain.setCurrentAndTargetValue (inputGainTarget (engaged));
    rideGain.reset ((int) std::floor (rate * 0.15));
    rideGain.setCurrentAndTargetValue (1.0f);
    outputGain.reset ((int) std::floor (rate * 0.05));
    outputGain.setCurrentAndTargetValue (quenta::fromDb (juce::jlimit (-40.0f, 6.0f, heldOutputDb)));
    hubOffsetSmoothed = heldBalanceDb;

    stereoCorrelation = 1.0f;
    nearMono = true;
}

void ChannelStripChain::resetAnalysis() noexcept
{
    owner.stages.fades.bypass();
    hubOffsetSmoothed = 0.0f;
}

void ChannelStripChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool engaged) noexcept
{
    auto& p = owner.chainParameters;
    auto& stages = owner.stages;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    auto block = blockOf (buffer);

    // 1. Input gain.
    inputGain.setTargetValue (inputGainTarget (engaged));
    inputGain.applyGain (buffer, n);

    // 2. The stages that only run while engaged.
    if (engaged)
        runEngagedStages (buffer, midi);

    // 3. The hub's level offset, followed slowly (held while the session plays live).
    const float offset = engaged && owner.hubInstance != nullptr
                             ? owner.hubInstance->levelOffsetDb.load (std::memory_order_relaxed)
                             : 0.0f;
    if (! owner.sessionLive.load (std::memory_order_relaxed))
        hubOffsetSmoothed += (offset - hubOffsetSmoothed) * 0.012f;

    // 4. Output gain: the user's volume once they took it over, else the system's.
    float outputTarget = 1.0f;
    if (engaged)
    {
        const float volumeDb = owner.userOverrides[QuentaAudioProcessor::volOverride].load (std::memory_order_relaxed)
                                   ? owner.outTrimRaw->load (std::memory_order_relaxed)
                                   : hubOffsetSmoothed + faderDb.load (std::memory_order_relaxed);
        outputTarget = quenta::fromDb (volumeDb);
    }
    outputGain.setTargetValue (outputTarget);
    outputGain.applyGain (buffer, n);

    // 5. Ride.
    const float rideTarget = engaged && Params::on (p.autoRideOn) ? quenta::fromDb (Params::value (p.autoRide)) : 1.0f;
    rideGain.setTargetValue (juce::jmax (rideTarget, 1.0e-6f));
    rideGain.applyGain (buffer, n);

    // 6. Polarity: the first channel only.
    if (engaged && Params::on (p.polarityFlip) && c > 0)
    {
        juce::FloatVectorOperations::negate (buffer.getWritePointer (0), buffer.getReadPointer (0), n);
        polarityActive.store (1, std::memory_order_relaxed);
    }
    else
    {
        polarityActive.store (0, std::memory_order_relaxed);
    }

    const bool settled = owner.songMap.mapSettled.load (std::memory_order_relaxed);
    const float floorDb = owner.songMap.mapFloorDb.load (std::memory_order_relaxed);

    // 7. Gentle gate.
    if (engaged && Params::on (p.gentleGate) && settled)
        stages.gate.process (block, floorDb);
    else
        stages.gate.bypass();

    // 8. Clean fades.
    if (engaged && Params::on (p.cleanFades) && settled && owner.songMap.mapActivePercent.load (std::memory_order_relaxed) < 95.0f)
        stages.fades.process (block, floorDb);
    else
        stages.fades.bypass();

    // 9. Output meters.
    if (engaged && n > 0)
        owner.outputMeters.measure (buffer, n);

    // 10. Lo-fi filter, evaluated every block so it can fade out.
    const float futzTarget = FutzFilter::targetFor (engaged, Params::value (p.fxFutz),
                                                    juce::roundToInt (Params::value (p.fxFutzSection)),
                                                    songEnergy.load (std::memory_order_relaxed));
    stages.futz.process (block, futzTarget, Params::on (p.fxFutzMega));

    // 11. Fade-in, sanitising and the limiter. A block that skips the limiter
    // still passes through its look-ahead, so the delay always matches the
    // latency the host was told.
    if (engaged)
    {
        owner.applyEngageFade (buffer, n);
        replaceNonFinite (buffer, n);
        stages.limiter.process (block);
    }
    else
    {
        stages.limiter.processDelayOnly (block);
    }
}

void ChannelStripChain::runEngagedStages (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    auto& p = owner.chainParameters;
    auto& stages = owner.stages;
    auto& racks = owner.racks;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    auto block = blockOf (buffer);

    const bool autoEq = Params::on (p.autoEq);
    const bool autoComp = Params::on (p.autoComp);
    const bool autoSat = Params::on (p.autoSat);
    const bool autoSends = Params::on (p.autoSends);

    // a, b: vocal clean-up and pitch correction join here.
    racks[(size_t) RackSlot::pitch]->tryProcessInsert (buffer, midi);

    // c. Vocal rider.
    if (Params::on (p.rider))
        stages.vocalRider.process (block);

    // d. Equaliser: no EQ at all while Auto EQ is off.
    if (autoEq && ! racks[(size_t) RackSlot::eq]->tryProcessInsert (buffer, midi))
        stages.eq.process (block);

    // e. Resonance suppressor.
    if (stages.suppressor.amount.load (std::memory_order_relaxed) > 0.001f && n <= preparedMaxBlock && (c == 1 || c == 2))
        stages.suppressor.process (block);

    // f. De-esser.
    if (! racks[(size_t) RackSlot::deesser]->tryProcessInsert (buffer, midi) && stages.deEsser.active.load (std::memory_order_relaxed))
        stages.deEsser.process (block);

    // g. Compressor.
    if (autoComp)
    {
        if (racks[(size_t) RackSlot::compressor]->tryProcessInsert (buffer, midi))
        {
            hostedCompressorActive.store (1, std::memory_order_relaxed);
        }
        else
        {
            hostedCompressorActive.store (0, std::memory_order_relaxed);
            stages.mainCompressor.process (block);
            stages.secondCompressor.process (block);
        }
    }

    // h. Transient shaper.
    stages.transientShaper.process (block);

    // i. Saturation: a ready slot owns the stage; when its lock is busy the
    // block passes without saturation rather than switching curves.
    auto& saturationSlot = *racks[(size_t) RackSlot::saturation];
    if (saturationSlot.ready.load (std::memory_order_acquire))
        saturationSlot.tryProcessInsert (buffer, midi);
    else if (autoSat)
        stages.saturation.process (block);

    // j. Stereo stage (acts on stereo blocks only).
    stages.stereo.process (block);

    // k. Duck the lows under the kick.
    if (duckUnderKick.load (std::memory_order_relaxed))
        stages.kickDucker.process (block, QuentaHub::instance().kickPeak.load (std::memory_order_relaxed));

    // l. Correlation and m. pan.
    if (c > 1)
    {
        followCorrelation (buffer, n);
        applyPan (buffer);
    }

    // n. Sends.
    if (autoSends)
        stages.sends.processSends (block);

    // o. Hosted reverb and delay sends join here with the plug-in rack.
}

void ChannelStripChain::followCorrelation (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto* l = buffer.getReadPointer (0);
    const auto* r = buffer.getReadPointer (1);
    double sLR = 0.0, sLL = 0.0, sRR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sLR += (double) l[i] * r[i];
        sLL += (double) l[i] * l[i];
        sRR += (double) r[i] * r[i];
    }

    const double correlation = sLL + sRR > 1e-9 ? sLR / (std::sqrt (sLL * sRR) + 1e-12) : 1.0;
    stereoCorrelation += ((float) correlation - stereoCorrelation) * 0.05f;

    // The near-mono decision follows the track only until the song map settles.
    if (! owner.songMap.mapSettled.load (std::memory_order_relaxed))
    {
        if (stereoCorrelation > 0.7f)
            nearMono = true;
        else if (stereoCorrelation < 0.55f)
            nearMono = false;
    }
}

void ChannelStripChain::applyPan (juce::AudioBuffer<float>& buffer) noexcept
{
    auto& p = owner.chainParameters;
    auto& stages = owner.stages;
    auto block = blockOf (buffer);

    if (Params::on (p.panSweep))
    {
        stages.panSweep.process (block);
        return;
    }

    stages.panSweep.deactivate();

    // A real stereo track whose pan the user never moved keeps its own image.
    if (nearMono || owner.userOverrides[QuentaAudioProcessor::panOverride].load (std::memory_order_relaxed))
        stages.panLaw.process (block, juce::jlimit (-1.0f, 1.0f, Params::value (p.trimPan) / 100.0f));
}
