#include "support/FullStrip.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/EqBandApplier.h"

namespace quenta::test
{
namespace
{
void setPlain (QuentaAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void typicalEqAndDynamics (QuentaAudioProcessor& p)
{
    auto& s = p.stages;
    EqBand hpf { "hpf", 60.0, 0.0, 0.0, 12.0 };
    EqBand cut { "cut", 300.0, -3.0, 1.2 };
    EqBand air { "air", 9000.0, 2.0, 0.7 };
    applyEqBands (s.eq, { hpf, cut, air });

    s.mainCompressor.enabled = true;
    s.mainCompressor.ratio = 4.0f;
    s.mainCompressor.thresholdDb = -24.0f;
    s.mainCompressor.mix = 0.6f;
    s.mainCompressor.makeupDb = 2.0f;
    s.mainCompressor.dirty = true;
    s.secondCompressor.enabled = false;
    s.deEsser.active = true;
    s.deEsser.frequencyHz = 6000.0f;
    s.deEsser.dirty = true;
    s.sends.enabled = true;
    s.sends.reverbLevel = 0.3f;
    s.sends.dirty = true;
}
} // namespace

void switchTypicalStageSetOn (QuentaAudioProcessor& p)
{
    typicalEqAndDynamics (p);
}

void switchEveryStageOn (QuentaAudioProcessor& p, double sampleRate, int maxBlockSize, bool panSweep)
{
    auto& s = p.stages;
    for (auto* id : { "rider", "autoRideOn", "polarityFlip", "gentleGate", "cleanFades", "fxFutzMega" })
        setPlain (p, id, 1.0f);
    setPlain (p, "panSweep", panSweep ? 1.0f : 0.0f);
    setPlain (p, "autoRide", 2.0f);
    setPlain (p, "fxFutz", 0.5f);
    setPlain (p, "fxFutzSection", 1.0f);
    setPlain (p, "trimPan", 30.0f);

    typicalEqAndDynamics (p);
    s.vocalRider.enabled = true;
    s.suppressor.amount = 0.7f;
    s.secondCompressor.enabled = true;
    s.transientShaper.enabled = true;
    s.saturation.enabled = true;
    s.saturation.tape = true;
    s.saturation.tube = true;
    s.saturation.console = true;
    s.saturation.drive = 6.0f;
    s.saturation.splitCoefficient = 0.2f;
    s.stereo.monoLows = true;
    s.stereo.setMonoLowsHz (120.0f);
    s.stereo.sideShelf = true;
    s.stereo.makeHighShelf();
    s.stereo.widthEnabled = true;
    s.stereo.width = 1.3f;
    s.kickDucker.enabled = true;
    p.channelStrip.duckUnderKick = true;
    p.channelStrip.isKickSource = true;
    s.sends.reverb2Level = 0.2f;
    s.sends.slapLevel = 0.2f;
    s.sends.duckAmount = 0.5f;
    p.channelStrip.fileGainDb = -2.0f;
    p.channelStrip.faderDb = 1.5f;

    // The map settled: gate and fades run.
    p.songMap.mapSettled = true;
    p.songMap.mapFloorDb = -60.0f;
    p.songMap.mapActivePercent = 60.0f;

    // Every feed and the capture on; their storage is reserved here, on the
    // message thread.
    p.whisperEngine->ring().allocate ((int) (10 * sampleRate));
    p.clapEngine->ring().allocate ((int) (16 * sampleRate));
    p.feedWhisper = true;
    p.feedClap = true;
    p.referenceCapture.begin (sampleRate, maxBlockSize);
}
} // namespace quenta::test
