/*
 * Puts a QuentaAudioProcessor into fixed heavy or typical configurations for tests, writing host
 * parameters through setPlain and the render stages' settings directly. The typical
 * EQ-and-dynamics set is shared by the typical strip and the full channel strip, while the master
 * set writes its own values.
 */
#include "support/FullStrip.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/EqBandApplier.h"

#include <algorithm>

namespace quenta::test
{
namespace
{
// Converts a plain value into the parameter's 0..1 range and sets it as a change the host hears;
// the id must name an existing parameter of the processor.
void setPlain (QuentaAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void typicalEqAndDynamics (QuentaAudioProcessor& p)
{
    auto& s = p.render().stages;
    EqBand hpf { "hpf", 60.0, 0.0, 0.0, 12.0 };
    EqBand cut { "cut", 300.0, -3.0, 1.2 };
    EqBand air { "air", 9000.0, 2.0, 0.7 };
    applyEqBands (s.eq, { hpf, cut, air });

    s.mainCompressor.settings.update ([] (auto& c) {
        c.enabled = true;
        c.ratio = 4.0f;
        c.thresholdDb = -24.0f;
        c.mix = 0.6f;
        c.makeupDb = 2.0f;
    });
    // Off here; switchEveryStageOn turns it on again after calling this.
    s.secondCompressor.settings.update ([] (auto& c) { c.enabled = false; });
    s.deEsser.settings.update ([] (auto& d) {
        d.active = true;
        d.frequencyHz = 6000.0f;
    });
    s.sends.settings.update ([] (auto& b) {
        b.enabled = true;
        b.reverbLevel = 0.3f;
    });
}
} // namespace

void switchTypicalStageSetOn (QuentaAudioProcessor& p)
{
    typicalEqAndDynamics (p);
}

void switchEveryMasterStageOn (QuentaAudioProcessor& p)
{
    auto& s = p.render().stages;
    setPlain (p, ParamId::mode, 1.0f);

    s.mainCompressor.settings.update ([] (auto& c) {
        c.enabled = true;
        c.ratio = 3.0f;
        c.thresholdDb = -24.0f;
        c.attackMs = 30.0f;
        c.releaseMs = 450.0f;
        c.makeupDb = 1.0f;
    });
    applyEqBands (s.eq, { EqBand { "pultec", 60.0, 0.0, 0.0, 0.0, 1.5 }, EqBand { "cut", 300.0, -1.5, 1.1 },
                          EqBand { "cut", 3000.0, -1.0, 1.0 }, EqBand { "air", 12000.0, 1.5 } });
    s.saturation.settings.publish ({ true, true, false, true, 1.0f, 0.0f });
    s.stereo.update ([] (auto& st) {
        st.monoLows = true;
        st.monoLowsHz = 100.0f;
        st.sideShelf = true;
        st.sideShelfHz = 10000.0f;
        st.sideShelfDb = 1.5f;
    });

    p.render().masterBus.highBand.publish ({ true, 5000.0f, -40.0f, 3.0f });
    p.render().masterBus.normaliser.settings.publish ({ true, -14.0f, 4.0f, 0.891f });
    // Called after every stage above is set, so the latency reported to the host reflects them.
    p.reportLatency();
}

void switchEveryStageOn (QuentaAudioProcessor& p, double sampleRate, int maxBlockSize, bool panSweep)
{
    // One block first: it takes the analysis reset that loading the rulebook
    // at construction left pending, which would otherwise clear the settled
    // song map below and keep the gate and the fades out.
    juce::AudioBuffer<float> silence (2, std::max (1, maxBlockSize));
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock (silence, midi);

    auto& s = p.render().stages;
    // Each of these switches takes 1.0, on.
    for (auto* id : { ParamId::rider, ParamId::autoRideOn, ParamId::polarityFlip, ParamId::gentleGate, ParamId::cleanFades, ParamId::fxFutzMega })
        setPlain (p, id, 1.0f);
    setPlain (p, ParamId::panSweep, panSweep ? 1.0f : 0.0f);
    setPlain (p, ParamId::autoRide, 2.0f);
    setPlain (p, ParamId::fxFutz, 0.5f);
    setPlain (p, ParamId::fxFutzSection, 1.0f);
    setPlain (p, ParamId::trimPan, 30.0f);

    // Applied after the parameters and before the stage edits below, which then turn the second
    // compressor back on and republish saturation with other values.
    typicalEqAndDynamics (p);
    s.vocalCleanup.enabled = true;
    s.vocalCleanup.denoiserLatencyIncluded = true;
    s.pitchCorrector.settings.update ([] (auto& c) { c.keyMask = 0x0AB5; });
    p.render().channelStrip.setPitchActive (true);
    // Pitch and denoiser latency are both marked included before reportLatency runs, so the
    // reported latency counts them.
    p.render().pitchLatencyIncluded = true;
    p.reportLatency();
    s.vocalRider.settings.update ([] (auto& r) { r.enabled = true; });
    s.suppressor.amount = 0.7f;
    s.secondCompressor.settings.update ([] (auto& c) { c.enabled = true; });
    s.transientShaper.settings.update ([] (auto& t) { t.enabled = true; });
    s.saturation.settings.publish ({ true, true, true, true, 6.0f, 0.2f });
    s.stereo.update ([] (auto& st) {
        st.monoLows = true;
        st.monoLowsHz = 120.0f;
        st.sideShelf = true;
        st.widthEnabled = true;
        st.width = 1.3f;
    });
    s.kickDucker.settings.update ([] (auto& k) { k.enabled = true; });
    p.render().channelStrip.duckUnderKick = true;
    p.render().channelStrip.isKickSource = true;
    s.sends.settings.update ([] (auto& b) {
        b.reverb2Level = 0.2f;
        b.slapLevel = 0.2f;
        b.duckAmount = 0.5f;
    });
    // A loud section, so the lo-fi filter set to loud parts really runs.
    p.render().channelStrip.songEnergy = 0.8f;
    p.render().channelStrip.fileGainDb = -2.0f;
    p.render().channelStrip.faderDb = 1.5f;

    // The map settled: gate and fades run.
    p.render().songMap.mapSettled = true;
    p.render().songMap.mapFloorDb = -60.0f;
    p.render().songMap.mapActivePercent = 60.0f;

    // Every feed and the capture on; their storage is reserved here, on the
    // message thread.
    p.engine().whisperEngine->ring().allocate ((int) (10 * sampleRate));
    p.engine().clapEngine->ring().allocate ((int) (16 * sampleRate));
    p.engine().feedWhisper = true;
    p.engine().feedClap = true;
    // Begun last, with the given rate and largest block size.
    p.referenceCapture.begin (sampleRate, maxBlockSize);
}
} // namespace quenta::test
