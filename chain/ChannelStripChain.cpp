#include "chain/ChannelStripChain.h"
#include "chain/GainRun.h"
#include "chain/VectorLanes.h"

#include "chain/Decibels.h"
#include "chain/GateAndFades.h"
#include "chain/SampleSanitiser.h"

#include <cmath>

namespace
{
using Params = ChainParameters;

juce::dsp::AudioBlock<float> blockOf (juce::AudioBuffer<float>& buffer)
{
    return juce::dsp::AudioBlock<float> (buffer);
}
} // namespace

ChannelStripChain::ChannelStripChain (ChainStages& s, const ChainParameters& p, RackSlots& r, OutputMeters& m,
                                      juce::SmoothedValue<float>& fade)
    : stages (s), parameters (p), racks (r), outputMeters (m), engageFade (fade)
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

    // Linear ramps of floor(rate x seconds) steps, set at once to where they
    // should be. A strip that has played keeps the output and ride gains and
    // the hub offset it had: hosts prepare again when the user changes the
    // device or the buffer, some at every start of the transport, and the
    // track must not step in level there. A new strip starts from the levels
    // held with a settled map.
    const float outputNow = outputGain.getCurrentValue(), rideNow = rideGain.getCurrentValue();
    inputGain.reset ((int) std::floor (rate * 0.05));
    inputGain.setCurrentAndTargetValue (inputGainTarget (engaged));
    rideGain.reset ((int) std::floor (rate * 0.15));
    rideGain.setCurrentAndTargetValue (played ? rideNow : 1.0f);
    outputGain.reset ((int) std::floor (rate * 0.05));
    outputGain.setCurrentAndTargetValue (played ? outputNow : quenta::fromDb (juce::jlimit (-40.0f, 6.0f, heldOutputDb)));
    if (! played)
        hubOffsetSmoothed = heldBalanceDb;

    correlationSmoothing.prepare (rate);
    outputMeters.prepare (rate);
    correlation = 1.0f;
    nearMonoDecision = true;
    stereoCorrelation.store (correlation, std::memory_order_relaxed);
    nearMono.store (nearMonoDecision, std::memory_order_relaxed);
}

void ChannelStripChain::resetAnalysis() noexcept
{
    stages.fades.bypass();
    hubOffsetSmoothed = 0.0f;
}

template <typename Use>
void ChannelStripChain::forEachHostedInsert (Use&& use) const noexcept
{
    for (auto slot : { RackSlot::pitch, RackSlot::eq, RackSlot::deesser, RackSlot::compressor, RackSlot::saturation })
    {
        if (slot == RackSlot::eq && ! Params::on (parameters.autoEq))
            continue;
        if (slot == RackSlot::compressor && ! Params::on (parameters.autoComp))
            continue;
        use (*racks[(size_t) slot]);
    }
}

int ChannelStripChain::hostedInsertLatency() const noexcept
{
    int latency = 0;
    forEachHostedInsert ([&latency] (const RackEngine& slot) { latency += slot.latencySamples(); });
    return latency;
}

void ChannelStripChain::applyEngageFade (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (engageFade.isSmoothing() || engageFade.getCurrentValue() < 0.999f)
        quenta::applySmoothedGain (engageFade, buffer, n);
}

void ChannelStripChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const StripBlockContext& context) noexcept
{
    const auto& p = parameters;
    const bool engaged = context.engaged;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    auto block = blockOf (buffer);
    played = true;

    // The rulebook's trim, ramped in.
    inputGain.setTargetValue (inputGainTarget (engaged));
    quenta::applySmoothedGain (inputGain, buffer, n);

    if (engaged)
        runEngagedStages (buffer, midi, context);
    else
    {
        keepVocalDelays (block);
        forEachHostedInsert ([&buffer] (RackEngine& slot) { slot.delayOnly (buffer); });
    }

    // The hub's level offset, followed slowly (held while the session plays live).
    const float offset = engaged ? context.hubOffsetDb : 0.0f;
    if (! context.sessionLive)
        hubOffsetSmoothed += (offset - hubOffsetSmoothed) * 0.012f;

    // Output gain: the user's volume once they took it over, else the system's.
    float outputTarget = 1.0f;
    if (engaged)
    {
        const float volumeDb = context.volumeOverridden ? Params::value (p.outTrim)
                                                        : hubOffsetSmoothed + faderDb.load (std::memory_order_relaxed);
        outputTarget = quenta::fromDb (volumeDb);
    }
    outputGain.setTargetValue (outputTarget);
    quenta::applySmoothedGain (outputGain, buffer, n);

    // The section-aware volume ride.
    const float rideTarget = engaged && Params::on (p.autoRideOn) ? quenta::fromDb (Params::value (p.autoRide)) : 1.0f;
    rideGain.setTargetValue (juce::jmax (rideTarget, 1.0e-6f));
    quenta::applySmoothedGain (rideGain, buffer, n);

    // Polarity flips the first channel only.
    if (engaged && Params::on (p.polarityFlip) && c > 0)
    {
        juce::FloatVectorOperations::negate (buffer.getWritePointer (0), buffer.getReadPointer (0), n);
        polarityActive.store (1, std::memory_order_relaxed);
    }
    else
    {
        polarityActive.store (0, std::memory_order_relaxed);
    }

    // The gate and the fades know the track's quiet level only once the map settled.
    const bool settled = context.mapSettled;
    const float floorDb = context.mapFloorDb;

    const bool gate = engaged && Params::on (p.gentleGate) && settled;
    const bool fades = engaged && Params::on (p.cleanFades) && settled && context.mapActivePercent < 95.0f;

    if (gate && fades && floorDb > -90.0f)
    {
        gateThenFade (stages.gate, stages.fades, block, floorDb);
    }
    else
    {
        if (gate)
            stages.gate.process (block, floorDb);
        else
            stages.gate.bypass();

        if (fades)
            stages.fades.process (block, floorDb);
        else
            stages.fades.bypass();
    }

    if (engaged && n > 0)
        outputMeters.measure (buffer, n);

    // The lo-fi filter runs on every block, so switching it off fades it out.
    const float futzTarget = FutzFilter::targetFor (engaged, Params::value (p.fxFutz),
                                                    juce::roundToInt (Params::value (p.fxFutzSection)),
                                                    songEnergy.load (std::memory_order_relaxed));
    stages.futz.process (block, futzTarget, Params::on (p.fxFutzMega));

    // Fade-in, sanitising and the limiter. A block that skips the limiter
    // still passes through its look-ahead, so the delay always matches the
    // latency the host was told.
    if (engaged)
    {
        applyEngageFade (buffer, n);
        replaceNonFinite (buffer, n);
        stages.limiter.process (block);
    }
    else
    {
        stages.limiter.processDelayOnly (block);
    }
}

void ChannelStripChain::setPitchActive (bool on)
{
    if (on)
        stages.pitchCorrector.warmUp();
    pitchStage.store (on ? pitchCorrecting : pitchOff, std::memory_order_release);
}

void ChannelStripChain::keepPitchDelay()
{
    stages.pitchCorrector.warmUp();
    int from = pitchOff;
    pitchStage.compare_exchange_strong (from, pitchDelayOnly, std::memory_order_acq_rel);
}

void ChannelStripChain::keepVocalDelays (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // While the track passes unprocessed, the vocal stages whose delays the
    // host was told still delay it, so it stays in line with the other
    // tracks; a plug-in in the pitch slot keeps its own delay.
    if (stages.vocalCleanup.delaysTrack())
        stages.vocalCleanup.passThrough (block);

    if (pitchStage.load (std::memory_order_acquire) != pitchOff && ! racks[(size_t) RackSlot::pitch]->ready.load (std::memory_order_acquire))
        stages.pitchCorrector.passThrough (block);
}

void ChannelStripChain::runEngagedStages (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                          const StripBlockContext& context) noexcept
{
    const auto& p = parameters;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    auto block = blockOf (buffer);

    const bool autoEq = Params::on (p.autoEq);
    const bool autoComp = Params::on (p.autoComp);
    const bool autoSat = Params::on (p.autoSat);
    const bool autoSends = Params::on (p.autoSends);

    // A stage that only keeps its delay passes the track through the same
    // rings it cleans or corrects in, so starting to work is seamless.
    if (stages.vocalCleanup.enabled.load (std::memory_order_relaxed))
        stages.vocalCleanup.process (block);
    else if (stages.vocalCleanup.delaysTrack())
        stages.vocalCleanup.passThrough (block);

    // A hosted pitch plug-in takes the corrector's place; the corrector's
    // FIFOs then keep what they hold until it runs again.
    if (! racks[(size_t) RackSlot::pitch]->tryProcessInsert (buffer, midi))
    {
        const int pitch = pitchStage.load (std::memory_order_acquire);
        if (pitch == pitchCorrecting)
            stages.pitchCorrector.process (block);
        else if (pitch == pitchDelayOnly)
            stages.pitchCorrector.passThrough (block);
    }

    if (Params::on (p.rider))
        stages.vocalRider.process (block);

    // No EQ at all while Auto EQ is off, hosted or built in.
    if (autoEq && ! racks[(size_t) RackSlot::eq]->tryProcessInsert (buffer, midi))
        stages.eq.process (block);

    // The resonance suppressor's scratch holds two channels of the prepared block.
    if (stages.suppressor.amount.load (std::memory_order_relaxed) > 0.001f && n <= preparedMaxBlock && (c == 1 || c == 2))
        stages.suppressor.process (block);

    // The de-esser runs while its settings say active.
    if (! racks[(size_t) RackSlot::deesser]->tryProcessInsert (buffer, midi))
        stages.deEsser.process (block);

    // With Auto Compression off nothing compresses and the hosted flag keeps its value.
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

    stages.transientShaper.process (block);

    // A ready saturation slot owns the stage; when its lock is busy the block
    // passes without saturation rather than switching curves.
    auto& saturationSlot = *racks[(size_t) RackSlot::saturation];
    if (saturationSlot.ready.load (std::memory_order_acquire))
        saturationSlot.tryProcessInsert (buffer, midi);
    else if (autoSat)
        stages.saturation.process (block);

    // The stereo stage acts on stereo blocks only.
    stages.stereo.process (block);

    // A bass track ducks its lows under the session's kick.
    if (duckUnderKick.load (std::memory_order_relaxed))
        stages.kickDucker.process (block, context.kickPeak);

    if (c > 1)
    {
        followCorrelation (buffer, n, context.mapSettled);
        applyPan (buffer, context.panOverridden);
    }

    if (autoSends)
        stages.sends.processSends (block);

    // Hosted reverb and delay run fully wet, added at their send share,
    // whatever Auto Sends says.
    racks[(size_t) RackSlot::reverb]->process (rackReverbMix.load (std::memory_order_relaxed), buffer, midi);
    racks[(size_t) RackSlot::delay]->process (rackDelayMix.load (std::memory_order_relaxed), buffer, midi);
}

QUENTA_VECTOR_KERNEL
void ChannelStripChain::followCorrelation (const juce::AudioBuffer<float>& buffer, int n, bool mapSettled) noexcept
{
    // The three sums in double precision, four lanes wide.
    using namespace quenta::lanes;
    const auto* l = buffer.getReadPointer (0);
    const auto* r = buffer.getReadPointer (1);
    Double4 lr {}, ll {}, rr {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto a = toDouble4 (load<Float4> (l + i)), b = toDouble4 (load<Float4> (r + i));
        lr += a * b;
        ll += a * a;
        rr += b * b;
    }
    double sLR = (lr[0] + lr[1]) + (lr[2] + lr[3]), sLL = (ll[0] + ll[1]) + (ll[2] + ll[3]), sRR = (rr[0] + rr[1]) + (rr[2] + rr[3]);
    for (; i < n; ++i)
    {
        sLR += (double) l[i] * r[i];
        sLL += (double) l[i] * l[i];
        sRR += (double) r[i] * r[i];
    }

    const double blockCorrelation = sLL + sRR > 1e-9 ? sLR / (std::sqrt (sLL * sRR) + 1e-12) : 1.0;
    correlation += ((float) blockCorrelation - correlation) * (float) (1.0 - correlationSmoothing.keep (n));

    // The near-mono decision follows the track only until the song map
    // settles, with a gap between its two thresholds so it does not flicker.
    if (! mapSettled)
    {
        if (correlation > 0.7f)
            nearMonoDecision = true;
        else if (correlation < 0.55f)
            nearMonoDecision = false;
    }

    stereoCorrelation.store (correlation, std::memory_order_relaxed);
    nearMono.store (nearMonoDecision, std::memory_order_relaxed);
}

void ChannelStripChain::applyPan (juce::AudioBuffer<float>& buffer, bool panOverridden) noexcept
{
    const auto& p = parameters;
    auto block = blockOf (buffer);

    if (Params::on (p.panSweep))
    {
        stages.panSweep.process (block);
        return;
    }

    stages.panSweep.deactivate();

    // A real stereo track whose pan the user never moved keeps its own image.
    if (nearMonoDecision || panOverridden)
        stages.panLaw.process (block, juce::jlimit (-1.0f, 1.0f, Params::value (p.trimPan) / 100.0f));
}
