#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A program's loudness and peaks as a standard meter reads them: integrated
// loudness with the BS.1770 gating, true peak on four-times oversampling and
// the plain sample peak (libebur128). An independent check of what the master
// bus made of a session, never part of the chain itself.
struct LoudnessMeasure
{
    bool valid = false;                   // the meter accepted the audio
    double integratedLufs = -HUGE_VAL;    // -inf when every block is gated out (silence)
    double truePeakDbtp = -HUGE_VAL;
    double samplePeakDbfs = -HUGE_VAL;
};

// The same meter fed piece by piece, so a render that streams its mix to disk
// is measured without holding it whole.
class LoudnessMeter
{
public:
    // Channels 0 and 1 of what it is given (or the one channel).
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    // Adds `numSamples` of `audio` from `startSample`; false once the meter
    // has refused audio (the result is then not valid).
    bool add (const juce::AudioBuffer<float>& audio, int startSample, int numSamples);

    LoudnessMeasure result() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// Measures channels 0 and 1 (or the one channel) of `audio` from `startSample` on.
LoudnessMeasure measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, int startSample = 0);
