// The render side of the processor: preparation, the per-block frame around
// the chains, and the latency report.
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"

#include "chain/Decibels.h"
#include "chain/SampleSanitiser.h"
#include "rules/EqBandApplier.h"

#include <cmath>

void QuentaAudioProcessor::reportLatency()
{
    const bool masterBusMode = ChainParameters::on (renderSide.chainParameters.mode);

    // A master delays by its normaliser's look-ahead whenever its chain runs,
    // normalising or not, so its latency is fixed by the mode alone: the
    // ticks that switch the normaliser with `engage` never move it, and a
    // host that takes the latency once before an export stays aligned.
    renderSide.masterBus.normaliserInLatency.store (masterBusMode);
    renderSide.latencyReportedForMasterBus.store (masterBusMode);
    const double rate = renderSide.preparedSampleRate.load (std::memory_order_relaxed);
    int latency = MasterBusChain::latencySamples (rate, masterBusMode);

    // The vocal clean-up and the pitch corrector run only in the channel strip,
    // so only there do their delays belong in the report.
    if (! masterBusMode)
    {
        latency += renderSide.stages.vocalCleanup.reportedLatency();
        if (renderSide.pitchLatencyIncluded.load())
            latency += renderSide.stages.pitchCorrector.getShifterLatency();
    }

    // Hosted plug-ins in place of built-in stages delay the track by their own latency.
    const int rackLatency = rackInsertLatency();
    renderSide.reportedRackLatency.store (rackLatency);
    latency += rackLatency;

    renderSide.reportedLatency.store (latency);
    if (hostHearsAfterBlock())
        hostNotices.markLatency();
    else
        setLatencySamples (latency);
}

void QuentaAudioProcessor::reportLatencyIfModeChanged()
{
    if (ChainParameters::on (renderSide.chainParameters.mode) != renderSide.latencyReportedForMasterBus.load())
        reportLatency();
}

void QuentaAudioProcessor::reportModeChange()
{
    // A restore sets the mode among everything else and reports once it has
    // put all of it back, here or on a host's thread of its own.
    if (UserMoveWatch::EngineMove::inProgress())
        return;
    seam (LockPoint::report);
    const std::unique_lock<std::recursive_mutex> notRestoring (restoreLock, std::try_to_lock);
    if (notRestoring.owns_lock() && ! instanceGoing)
        reportLatencyIfModeChanged();
}

int QuentaAudioProcessor::rackInsertLatency() const noexcept
{
    // The master bus hosts nothing.
    return isOn (ParamId::mode) ? 0 : renderSide.channelStrip.hostedInsertLatency();
}

void QuentaAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const double previousRate = renderSide.preparedSampleRate.load (std::memory_order_relaxed);
    renderSide.preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
    renderSide.preparedBlockSize = maximumBlockSize;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // The levels measured so far, in and out, carry on: the rule engine
    // decides from them, and a host prepares again in the middle of a song.
    renderSide.inputAnalysis.prepare (rate, maximumBlockSize);

    // A map restored before the blocks start is in force from the first one.
    // What the map has learnt of the song holds at any format: a host
    // prepares again for another device or buffer in the middle of a song.
    renderSide.takeRestoredMap();
    const bool settled = renderSide.songMap.mapSettled.load();
    renderSide.songMap.changeRate (previousRate, sampleRate);

    // The hub offset resumes from the held balance of a settled map.
    if (! settled)
        renderSide.mapHeldBal.store (0.0f);

    renderSide.kickLevel.prepare (rate);

    // The gains start where a settled map left them, without a ramp.
    const bool engaged = isOn (ParamId::engage);
    renderSide.engageFade.reset ((int) std::floor (rate * 0.04));
    renderSide.engageFade.setCurrentAndTargetValue (1.0f);
    renderSide.wasEngaged = engaged;
    const float heldBalanceDb = settled ? renderSide.mapHeldBal.load() : 0.0f;
    const float heldOutputDb = settled ? renderSide.mapHeldFd.load() + heldBalanceDb : 0.0f;
    renderSide.channelStrip.prepare (rate, maximumBlockSize, engaged, heldOutputDb, heldBalanceDb);

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) juce::jmax (1, maximumBlockSize),
                                        (juce::uint32) juce::jmax (1, getTotalNumOutputChannels()) };
    renderSide.stages.prepare (spec, getTotalNumInputChannels());
    if (std::abs (sampleRate - previousRate) > 0.1)
    {
        // At another rate the EQ's filters are made again for it, and the
        // track plays them from its first block.
        const std::lock_guard<std::mutex> lock (lastEqBandsLock);
        renderSide.stages.eq.startWithNextSet();
        applyEqBands (renderSide.stages.eq, lastEqBands);
    }
    // Until a tick decides them, the track carries the vocal stages' delays
    // its ticks will switch in, so the latency reported below holds from
    // the first block through those ticks.
    if (! vocalStagesTicked.load())
        holdKnownVocalDelays();
    // The new shifter is cold; only a track that corrects its pitch (or
    // keeps its delay) pays for its warm-up.
    if (renderSide.channelStrip.carriesPitchDelay())
        renderSide.stages.pitchCorrector.warmUp();
    renderSide.masterBus.prepare (spec);
    processorRack.prepare (rate, maximumBlockSize, getTotalNumOutputChannels());

    reportLatency();

    // The bypass holds the longest delay the chain can report: the master's
    // look-ahead with the normaliser, the denoiser, the shifter and the hosted
    // plug-ins as they are, and half a second for what may still change.
    const int bypassCapacity = juce::jmax (1, maximumBlockSize) + MasterBusChain::latencySamples (rate, true)
                             + VocalCleanup::latencySamples + renderSide.stages.pitchCorrector.getShifterLatency()
                             + rackInsertLatency() + (int) (rate * 0.5);
    renderSide.bypassDelay.prepare (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), bypassCapacity,
                                    (int) (rate * 0.005));

    // The LV2 client prepares once, as it creates the instance.
    tellLv2HostEveryValue();
}

void QuentaAudioProcessor::takeAnalysisReset() noexcept
{
    renderSide.inputAnalysis.resetStatistics();
    renderSide.songMap.clear();
    renderSide.outputMeters.reset();
    renderSide.channelStrip.resetAnalysis();
    for (auto& flag : engineSide.userOverrides)
        flag.store (false);

    // The rule engine clears its own members on its next tick.
    renderSide.analysisResetTaken.store (true);
}

void QuentaAudioProcessor::feedListeningEngines (int n) noexcept
{
    const int count = juce::jmin (n, renderSide.inputAnalysis.blockMonoLength());
    if (engineSide.feedWhisper.load (std::memory_order_relaxed))
        engineSide.whisperEngine->ring().write (renderSide.inputAnalysis.blockMonoData(), count);
    if (engineSide.feedClap.load (std::memory_order_relaxed))
        engineSide.clapEngine->ring().write (renderSide.inputAnalysis.blockMonoData(), count);
}

void QuentaAudioProcessor::followPlayHead (int n) noexcept
{
    renderSide.transportStopped = false;
    auto* head = getPlayHead();
    if (head == nullptr)
        return;

    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    renderSide.transportStopped = ! position->getIsPlaying();

    if (const auto bpm = position->getBpm())
        renderSide.hostBpm.store ((float) *bpm, std::memory_order_relaxed);

    const auto time = position->getTimeInSeconds();
    renderSide.songMap.followPlayHead (time.hasValue(), time.hasValue() ? *time : 0.0, position->getIsPlaying(), n,
                                       renderSide.preparedSampleRate.load (std::memory_order_relaxed));
}

StripBlockContext QuentaAudioProcessor::stripContext (bool engaged) const noexcept
{
    StripBlockContext context;
    context.engaged = engaged;
    context.volumeOverridden = engineSide.userOverrides[volOverride].load (std::memory_order_relaxed);
    context.panOverridden = engineSide.userOverrides[panOverride].load (std::memory_order_relaxed);
    context.kickPeak = renderSide.kickLevel.read();
    context.hubOffsetDb = hubInstance != nullptr ? hubInstance->levelOffsetDb.load (std::memory_order_relaxed) : 0.0f;
    context.sessionLive = renderSide.sessionLive.load (std::memory_order_relaxed);
    context.mapSettled = renderSide.songMap.mapSettled.load (std::memory_order_relaxed);
    context.mapFloorDb = renderSide.songMap.mapFloorDb.load (std::memory_order_relaxed);
    context.mapActivePercent = renderSide.songMap.mapActivePercent.load (std::memory_order_relaxed);
    return context;
}

void QuentaAudioProcessor::routeKickLevel (std::atomic<float>& publishTo, const std::atomic<float>& readFrom) noexcept
{
    renderSide.kickLevel.out = &publishTo;
    renderSide.kickLevel.in = &readFrom;
}

template <typename Process>
void QuentaAudioProcessor::inPreparedPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Process&& process)
{
    // A host may send a longer block than it prepared for; every stage, the
    // bypass history among them, is sized for the prepared length, so such a
    // block is played as consecutive blocks of that length. The instance
    // takes no MIDI: only the first piece is handed the host's buffer.
    const int n = buffer.getNumSamples();
    const int prepared = renderSide.preparedBlockSize;
    if (prepared <= 0 || n <= prepared)
    {
        process (buffer, midi);
        return;
    }

    for (int start = 0; start < n; start += prepared)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (prepared, n - start));
        process (piece, start == 0 ? midi : renderSide.laterPiecesMidi);
        renderSide.laterPiecesMidi.clear();
    }
}

void QuentaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    tellHostOfEngineMoves();
    inPreparedPieces (buffer, midi, [this] (juce::AudioBuffer<float>& piece, juce::MidiBuffer& pieceMidi) {
        takeHostInput (piece);
        processFrame (piece, pieceMidi);
        renderSide.bypassDelay.processedBlock (piece, piece.getNumSamples(), renderSide.reportedLatency.load (std::memory_order_relaxed));
    });
}

void QuentaAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    tellHostOfEngineMoves();
    inPreparedPieces (buffer, midi, [this] (juce::AudioBuffer<float>& piece, juce::MidiBuffer& pieceMidi) {
        takeHostInput (piece);

        // The processing runs on only while the output fades over to the input.
        const int n = piece.getNumSamples();
        const int delay = renderSide.reportedLatency.load (std::memory_order_relaxed);
        if (renderSide.bypassDelay.bypassBlock (piece, n, delay))
        {
            processFrame (piece, pieceMidi);
            renderSide.bypassDelay.mix (piece, n, delay);
        }
    });

    // A bypassed kick must not keep the bass tracks ducked under its last level.
    renderSide.kickLevel.withdraw();
}

void QuentaAudioProcessor::takeHostInput (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();

    // A mono input arrives in channel 0 of a stereo buffer.
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1 && n > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // A NaN or infinity from the host would stay in every filter and envelope
    // state it reaches and silence the track for good; it counts as silence.
    replaceNonFinite (buffer, n);

    renderSide.bypassDelay.remember (buffer, n);
}

void QuentaAudioProcessor::processFrame (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    // The mute ramp; fully muted, nothing else runs.
    const float muteTarget = ChainParameters::on (renderSide.chainParameters.mute) ? 0.0f : 1.0f;
    if (renderSide.muteGain < 0.9999f || muteTarget < 0.9999f)
    {
        for (int i = 0; i < n; ++i)
        {
            renderSide.muteGain += (muteTarget - renderSide.muteGain) * 0.0022f;
            for (int ch = 0; ch < c; ++ch)
                buffer.getWritePointer (ch)[i] *= renderSide.muteGain;
        }
        if (renderSide.muteGain < 0.0002f)
        {
            renderSide.kickLevel.withdraw();
            return;
        }
    }

    // A map restored from saved state first, then a reset asked for since,
    // which then wins. A restore waits while a reset may be under way.
    renderSide.takeRestoredMap();
    renderSide.takingAnalysisReset.store (true);
    if (engineSide.resetAnalysisRequest.exchange (false))
        takeAnalysisReset();
    renderSide.takingAnalysisReset.store (false);

    // The song map follows the level statistics frame by frame.
    renderSide.inputAnalysis.analyse (buffer, n, &renderSide.songMap);

    // The listening engines hear the input only while the host plays live.
    if (! isNonRealtime())
        feedListeningEngines (n);

    followPlayHead (n);

    // An Auto track whose instrument is still unknown passes unprocessed;
    // engaging again fades the processed signal in.
    const bool engaged = ChainParameters::on (renderSide.chainParameters.engage)
                      && ! shownReadouts.instrumentUnknown.load (std::memory_order_relaxed);
    if (engaged && ! renderSide.wasEngaged)
    {
        renderSide.engageFade.setCurrentAndTargetValue (0.0f);
        renderSide.engageFade.setTargetValue (1.0f);
    }
    renderSide.wasEngaged = engaged;

    // The master bus: its own chain, ending in the limiter, and nothing after it.
    if (ChainParameters::on (renderSide.chainParameters.mode))
    {
        renderSide.masterBus.normaliser.setProgramStopped (renderSide.transportStopped);
        renderSide.masterBus.process (buffer, engaged);
        // A reference song is usually played through the master bus.
        referenceCapture.append (buffer, n, renderSide.preparedSampleRate.load (std::memory_order_relaxed));
        renderSide.kickLevel.withdraw();
        return;
    }

    // The channel strip measures its output itself.
    renderSide.channelStrip.process (buffer, midi, stripContext (engaged));

    referenceCapture.append (buffer, n, renderSide.preparedSampleRate.load (std::memory_order_relaxed));

    if (! renderSide.channelStrip.isKickSource.load (std::memory_order_relaxed))
        renderSide.kickLevel.withdraw();
    else if (n > 0)
        renderSide.kickLevel.publish (buffer, n);
}
