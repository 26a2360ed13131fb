// The render side of the processor: preparation, the per-block frame around
// the chains, and the latency report.
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"

#include "chain/Decibels.h"
#include "chain/SampleSanitiser.h"

#include <cmath>

void QuentaAudioProcessor::reportLatency()
{
    const bool masterBusMode = ChainParameters::on (chainParameters.mode);

    // The master's normaliser delays the audio exactly while its look-ahead is
    // reported, so the two never disagree.
    const bool withNormaliser = masterBusMode && masterBus.normaliserSwitchedOn.load();
    masterBus.normaliserInLatency.store (withNormaliser);
    latencyReportedForMasterBus.store (masterBusMode);
    int latency = MasterBusChain::latencySamples (preparedSampleRate.load (std::memory_order_relaxed), withNormaliser);

    // The vocal clean-up and the pitch corrector run only in the channel strip,
    // so only there do their delays belong in the report.
    if (! masterBusMode)
    {
        latency += stages.vocalCleanup.reportedLatency();
        if (pitchLatencyIncluded.load())
            latency += stages.pitchCorrector.getShifterLatency();
    }

    // Hosted plug-ins in place of built-in stages delay the track by their own latency.
    const int rackLatency = rackInsertLatency();
    reportedRackLatency.store (rackLatency);
    latency += rackLatency;

    setLatencySamples (latency);
}

int QuentaAudioProcessor::rackInsertLatency() const noexcept
{
    // The master bus hosts nothing.
    return isOn (ParamId::mode) ? 0 : channelStrip.hostedInsertLatency();
}

void QuentaAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A new format forgets an unsettled song map; a settled one survives.
    const bool changed = std::abs (sampleRate - preparedSampleRate.load (std::memory_order_relaxed)) > 0.1
                      || maximumBlockSize != preparedBlockSize;
    preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
    preparedBlockSize = maximumBlockSize;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double blocksPerSecond = rate / juce::jmax (1, maximumBlockSize);

    // The input statistics start again.
    inputAnalysis.prepare (rate, maximumBlockSize);
    outputMeters.reset();

    // A map restored before the blocks start is in force from the first one.
    takeRestoredMap();
    const bool settled = songMap.mapSettled.load();
    if (changed && ! settled)
        songMap.clear();

    // The hub offset resumes from the held balance of a settled map.
    if (! settled)
        mapHeldBal.store (0.0f);

    // The kick's published level decays over 80 ms of blocks.
    kickPeakFollower = 0.0f;
    kickPeakDecay = (float) std::exp (-1.0 / (blocksPerSecond * 0.08));

    // The gains start where a settled map left them, without a ramp.
    const bool engaged = isOn (ParamId::engage);
    engageFade.reset ((int) std::floor (rate * 0.04));
    engageFade.setCurrentAndTargetValue (1.0f);
    wasEngaged = engaged;
    channelStrip.prepare (rate, maximumBlockSize, engaged, settled ? mapHeldFd.load() + mapHeldBal.load() : 0.0f,
                          settled ? mapHeldBal.load() : 0.0f);

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) juce::jmax (1, maximumBlockSize),
                                        (juce::uint32) juce::jmax (1, getTotalNumOutputChannels()) };
    stages.prepare (spec, getTotalNumInputChannels());
    // The new shifter is cold; only a track that corrects its pitch pays for
    // its warm-up.
    if (channelStrip.isPitchActive())
        stages.pitchCorrector.warmUp();
    masterBus.prepare (spec);
    processorRack.prepare (rate, maximumBlockSize, getTotalNumOutputChannels());

    blockSeconds.store (sampleRate > 0.0 && maximumBlockSize > 0 ? maximumBlockSize / sampleRate : 0.0116);

    reportLatency();

    // The LV2 client prepares once, as it creates the instance.
    tellLv2HostEveryValue();
}

void QuentaAudioProcessor::takeAnalysisReset() noexcept
{
    inputAnalysis.resetStatistics();
    songMap.clear();
    outputMeters.reset();
    channelStrip.resetAnalysis();
    for (auto& flag : userOverrides)
        flag.store (false);

    // The rule engine clears its own members on its next tick.
    analysisResetTaken.store (true);
}

void QuentaAudioProcessor::feedListeningEngines (int n) noexcept
{
    const int count = juce::jmin (n, inputAnalysis.blockMonoLength());
    if (feedWhisper.load (std::memory_order_relaxed))
        whisperEngine->ring().write (inputAnalysis.blockMonoData(), count);
    if (feedClap.load (std::memory_order_relaxed))
        clapEngine->ring().write (inputAnalysis.blockMonoData(), count);
}

void QuentaAudioProcessor::followPlayHead (int n) noexcept
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;

    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm())
        hostBpm.store ((float) *bpm, std::memory_order_relaxed);

    const auto time = position->getTimeInSeconds();
    songMap.followPlayHead (time.hasValue(), time.hasValue() ? *time : 0.0, position->getIsPlaying(), n,
                              preparedSampleRate.load (std::memory_order_relaxed));
}

StripBlockContext QuentaAudioProcessor::stripContext (bool engaged) const noexcept
{
    StripBlockContext context;
    context.engaged = engaged;
    context.volumeOverridden = userOverrides[volOverride].load (std::memory_order_relaxed);
    context.panOverridden = userOverrides[panOverride].load (std::memory_order_relaxed);
    context.kickPeak = kickLevelIn->load (std::memory_order_relaxed);
    context.hubOffsetDb = hubInstance != nullptr ? hubInstance->levelOffsetDb.load (std::memory_order_relaxed) : 0.0f;
    context.sessionLive = sessionLive.load (std::memory_order_relaxed);
    context.mapSettled = songMap.mapSettled.load (std::memory_order_relaxed);
    context.mapFloorDb = songMap.mapFloorDb.load (std::memory_order_relaxed);
    context.mapActivePercent = songMap.mapActivePercent.load (std::memory_order_relaxed);
    return context;
}

void QuentaAudioProcessor::publishKickPeak (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));

    kickPeakFollower = juce::jmax (peak, kickPeakFollower * kickPeakDecay);
    kickLevelOut->store (kickPeakFollower, std::memory_order_relaxed);
    publishingKickPeak.store (true, std::memory_order_relaxed);
}

void QuentaAudioProcessor::withdrawKickPeak() noexcept
{
    // A kick that falls silent, stops being the kick or leaves must not keep
    // the bass tracks ducked under its last level.
    if (! publishingKickPeak.exchange (false, std::memory_order_relaxed))
        return;

    kickPeakFollower = 0.0f;
    kickLevelOut->store (0.0f, std::memory_order_relaxed);
}

void QuentaAudioProcessor::routeKickLevel (std::atomic<float>& publishTo, const std::atomic<float>& readFrom) noexcept
{
    kickLevelOut = &publishTo;
    kickLevelIn = &readFrom;
}

void QuentaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    // A mono input arrives in channel 0 of a stereo buffer.
    if (getTotalNumInputChannels() == 1 && c > 1 && n > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // A NaN or infinity from the host would stay in every filter and envelope
    // state it reaches and silence the track for good; it counts as silence.
    replaceNonFinite (buffer, n);

    // The mute ramp; fully muted, nothing else runs.
    const float muteTarget = ChainParameters::on (chainParameters.mute) ? 0.0f : 1.0f;
    if (muteGain < 0.9999f || muteTarget < 0.9999f)
    {
        for (int i = 0; i < n; ++i)
        {
            muteGain += (muteTarget - muteGain) * 0.0022f;
            for (int ch = 0; ch < c; ++ch)
                buffer.getWritePointer (ch)[i] *= muteGain;
        }
        if (muteGain < 0.0002f)
        {
            withdrawKickPeak();
            return;
        }
    }

    // A map restored from saved state first, then a reset asked for since,
    // which then wins. A restore waits while a reset may be under way.
    takeRestoredMap();
    takingAnalysisReset.store (true);
    if (resetAnalysisRequest.exchange (false))
        takeAnalysisReset();
    takingAnalysisReset.store (false);

    inputAnalysis.analyse (buffer, n);

    // The listening engines hear the input only while the host plays live.
    if (! isNonRealtime())
        feedListeningEngines (n);

    // The level statistics happened in the analysis; the song map follows them.
    if (c > 0 && n > 0)
        songMap.addBlock (inputAnalysis.lastBlockRawMeanSquare(), inputAnalysis.inputMeanSquare);

    followPlayHead (n);

    // An Auto track whose instrument is still unknown passes unprocessed;
    // engaging again fades the processed signal in.
    const bool engaged = ChainParameters::on (chainParameters.engage) && ! shownReadouts.instrumentUnknown.load (std::memory_order_relaxed);
    if (engaged && ! wasEngaged)
    {
        engageFade.setCurrentAndTargetValue (0.0f);
        engageFade.setTargetValue (1.0f);
    }
    wasEngaged = engaged;

    // The master bus: its own chain, ending in the limiter, and nothing after it.
    if (ChainParameters::on (chainParameters.mode))
    {
        masterBus.process (buffer, engaged);
        // A reference song is usually played through the master bus.
        referenceCapture.append (buffer, n, preparedSampleRate.load (std::memory_order_relaxed));
        withdrawKickPeak();
        return;
    }

    // The channel strip measures its output itself.
    channelStrip.process (buffer, midi, stripContext (engaged));

    referenceCapture.append (buffer, n, preparedSampleRate.load (std::memory_order_relaxed));

    if (! channelStrip.isKickSource.load (std::memory_order_relaxed))
        withdrawKickPeak();
    else if (n > 0)
        publishKickPeak (buffer, n);
}
