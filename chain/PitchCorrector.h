#pragma once

#include "chain/RealFft.h"
#include "chain/LiveShifter.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// Retunes a voice to the nearest note of a key. The pitch is found every `hop`
// samples by autocorrelation over the newest `window` samples of the track's
// mono mix; the ratio to the nearest allowed note is smoothed per sample and
// handed to a live shifter, which works in blocks of its own size behind a
// pair of FIFOs. The corrector delays the audio by `getShifterLatency()`
// samples, the shifter's start delay plus one of its blocks, whatever the
// host's block size.
class PitchCorrector
{
public:
    struct Settings
    {
        int window = 4096;      // samples analysed, at most the detection ring
        int hop = 512;          // samples between detections
        float smoothing = 0.0f; // per-sample one-pole coefficient, 0 = instant
        float humanize = 0.0f;  // share of the correction withheld, 0..1
        int keyMask = 0;        // bit n = pitch class n (C = 0); 0 or 4095 = every note
        int formantOption = LiveShifter::formantPreserved;
    };

    PitchCorrector();
    ~PitchCorrector();

    // Message thread: builds a new shifter (through the factory, the library's
    // by default) and sizes the FIFOs for it and for blocks of up to
    // spec.maximumBlockSize; a larger block is worked through in pieces.
    // The shifter stays cold until warmUp.
    // With a `sourceChannels` of 1 the blocks' channels are copies of one
    // track channel: the shifter then shifts one and the others take its
    // result, for half the cost.
    void prepare (const juce::dsp::ProcessSpec& spec, int sourceChannels = 0);

    // Message thread, before prepare: where shifters come from.
    void setShifterFactory (LiveShifterFactory newFactory) { factory = std::move (newFactory); }

    // Message thread, while the render thread does not run the corrector:
    // readies the shifter for its first block and sets the latency. Costly
    // the first time after a prepare, nothing after that.
    void warmUp();

    // Render thread: corrects the first min(prepared, block) channels in place.
    // Without a warm shifter the block passes unchanged.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Render thread: delays the block as `process` does, at its own pitch,
    // through the same FIFOs and shifter, so switching between the two is
    // seamless.
    void passThrough (const juce::dsp::AudioBlock<float>& block) noexcept;

    bool hasShifter() const noexcept { return shifter != nullptr; }
    bool isWarm() const noexcept { return warm.load(); }

    // The delay the corrector adds, in samples (0 without a warm shifter).
    int getShifterLatency() const noexcept { return shifterLatency.load(); }

    // How the shifter runs at the prepared rate: 1 at the rate itself (and
    // before the first prepare), 2 or more at that fraction of it (above the
    // highest rate the library takes), 0 without a shifter, when the voice
    // passes uncorrected. Any thread.
    int getShifterRateDivisor() const noexcept { return shifterRateDivisor.load(); }

    // The size of the detection ring: the longest window a detection can use.
    int getRingSize() const noexcept { return ringSize.load(); }

    // The ring's size at a sample rate: 46 ms, at most 4096 samples.
    static int ringSizeFor (double sampleRate) noexcept;

    // Render-thread state, readable by tests between blocks.
    float getTargetRatio() const noexcept { return targetRatio; }
    float getCurrentRatio() const noexcept { return (float) currentRatio; }

    // Set by the rule engine.
    PublishedSettings<Settings> settings;

private:
    void run (const juce::dsp::AudioBlock<float>& block, bool correct) noexcept;
    void pushAndDetect (const juce::dsp::AudioBlock<float>& block, int start, int count, int numChannels, bool correct) noexcept;
    void shiftQueuedBlocks() noexcept;
    void pull (const juce::dsp::AudioBlock<float>& block, int start, int count, int numChannels) noexcept;
    void detectPitch() noexcept;
    double refinedPeriod (int lag, int window, int first, int last) const noexcept;
    double normalisedCorrelation (int lag, int window) const noexcept;
    float ratioFor (double frequency) const noexcept;

    LiveShifterFactory factory;
    std::unique_ptr<LiveShifter> shifter;
    int appliedFormantOption = LiveShifter::formantPreserved;
    std::atomic<bool> warm { false };

    double sampleRate = 44100.0;
    int channels = 1;
    bool monoSource = false;
    int blockSize = 0;
    int pieceSize = 1;
    std::atomic<int> shifterLatency { 0 };
    std::atomic<int> shifterRateDivisor { 1 };

    // The FIFOs of all channels move in step, so they share one set of indices.
    struct Fifo
    {
        std::vector<std::vector<float>> channels;
        int write = 0, read = 0, count = 0;

        int size() const noexcept { return (int) channels.front().size(); }
    };
    Fifo input, output;

    std::vector<std::vector<float>> shifterIn, shifterOut;
    std::vector<const float*> shifterInPointers;
    std::vector<float*> shifterOutPointers;

    // Detection: the ring of the mono mix, and the autocorrelation taken
    // through a zero-padded FFT long enough that no lag wraps.
    std::atomic<int> ringSize { 0 };
    std::vector<float> ring;
    long long ringCounter = 0;
    int hopCounter = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<float> correlation;

    // energyBefore[j]: the energy of the window's first j samples.
    std::vector<double> energyBefore;

    float targetRatio = 1.0f;

    // In double: a single-precision one-pole at 80 ms stalls a third of a
    // cent short of its target, where each step falls below the rounding.
    double currentRatio = 1.0;
};
