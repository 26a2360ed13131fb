#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "ParameterSetting.h"
#include "StemInputStream.h"

#include "rules/BrainClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QuentaAudioProcessor;

// Renders a set of stems through one plug-in instance each, in one process so
// they share the session hub, and sums them through an optional master
// instance. The rule engine's half-second tick runs in audio time.
//
// Between two ticks the tracks render side by side on a pool of threads, each
// with its own block loop and play head; the tracks that are the session's
// kick go first, so the tracks ducking under them read the kick level of the
// same block (the loudest kick's, when there are several; a kick does not
// duck under itself); the mix is summed in track order, and the master and
// the ticks run after that, so the output does not depend on the number of
// threads or on their timing. Stems are read from disk and the mix handed on
// stretch by stretch, so memory does not grow with the session's length.
//
// The renderer is also the host's message thread: after each tick it runs
// the message loop until the plug-in loads the tick started have finished,
// so a hosted plug-in plays from the first block after the tick that chose it.
class SessionRenderer
{
public:
    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        bool master = true;

        // Set on every track instance (not the master) before the render.
        std::vector<ParameterSetting> trackSettings;

        int threads = 0; // 0: one per core

        // The tempo the play head reports, as a host's would (0: none, and
        // the instances keep their own default).
        double hostBpm = 0.0;

        // The style every instance, the master too, mixes with instead of the
        // one `session.json` names (empty: that one).
        juce::String engineer;

        // How long one request to the analysis service may take, from
        // connecting to the reply's last byte.
        int serviceDeadlineMs = BrainClient::defaultDeadlineMs;
    };

    // The render's transport: playing from 0 s, moved block by block.
    struct RenderPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;

        juce::int64 samplePosition = 0;
        double sampleRate = 48000.0;
        double bpm = 0.0; // 0: no tempo
    };

    // The last tempo an instance heard while the session played (a tick
    // over a silent tail hears none and leaves it as it was).
    struct HeardTempo
    {
        float bpm = 0.0f;
        float clarity = 0.0f;
        bool mismatch = false; // against the host tempo
    };

    struct Track
    {
        juce::File file;
        juce::String name;
        int latency = 0;
        bool latencyChangeNoted = false;
        juce::int64 length = 0; // frames the stem holds
        int inputChannels = 0;

        // The kick level this instance publishes and the one it reads; they
        // outlive the processor, which holds on to them.
        std::atomic<float> kickLevelOut { 0.0f };
        std::atomic<float> kickLevelIn { 0.0f };
        RenderPlayHead playHead;
        std::unique_ptr<juce::AudioFormatReader> reader;
        StemInputStream* stream = nullptr; // the reader's, which owns it
        std::unique_ptr<QuentaAudioProcessor> processor;

        // This stretch's samples: the stem going in, the track's output coming back.
        juce::AudioBuffer<float> stretch;
        bool readFailed = false;

        // Samples of the stem that were not finite numbers, and how many were read.
        juce::int64 nonFinite = 0, samplesRead = 0;
        float stemPeak = 0.0f; // of its finite samples, linear

        // While the track is a kick: the level it published after each block
        // of the stretch, and how many of the blocks it has done.
        std::vector<float> kickLevels;
        std::atomic<int> kickBlocksDone { 0 };

        HeardTempo tempo;
    };

    using Progress = std::function<void (double renderedSeconds, double totalSeconds)>;

    // Takes the next `numSamples` of the mix (stereo), in order; false stops the render.
    using MixWriter = std::function<bool (const juce::AudioBuffer<float>& mix, int numSamples)>;

    explicit SessionRenderer (Options);
    ~SessionRenderer();

    // Opens and checks every stem; false with `error()` set on the first bad
    // one (missing, not a regular file, not audio this renderer reads, or no
    // audio that decodes). A declared length the file cannot hold (by its
    // bytes past the header, or for a compressed stem by decoding it) adds a
    // line to `warnings()`, and only what it holds is read. Each instance
    // then ticks once, as it would in a host before playback starts, so that
    // the chains the render opens with, and their delays, are decided.
    bool load (const std::vector<juce::File>& stems);

    // Renders the session (the length of the longest stem) into `write`.
    // False with `error()` set when a stem cannot be read, comes up short
    // (cut or replaced while the render reads it) or the writer stops. Stems
    // with samples that are not finite (rendered as silence) and delays that
    // move add lines to `warnings()`.
    bool render (const MixWriter& write, const Progress& progress);

    // The same, the whole mix kept in memory; false with `error()` set when
    // there is not memory enough.
    bool render (juce::AudioBuffer<float>& mix, const Progress& progress);

    // What the master bus heard and what it put out, over a whole render.
    struct MasterLevels
    {
        float inputPeak = 0.0f, outputPeak = 0.0f; // linear; the output's over its finite blocks
        juce::int64 nonFinite = 0;                 // output samples that were not finite

        // What went wrong, or empty: output that is not finite, or silence
        // (-100 dB and below) where the input was not silent.
        juce::String fault() const;
    };

    // After a render: what went wrong on the master bus, or empty.
    juce::String masterFault() const { return master != nullptr ? masterLevels.fault() : juce::String(); }

    // What the stems held and what the mix came out at, over a whole render
    // (linear peaks of their finite samples).
    struct MixLevels
    {
        float stemPeak = 0.0f, mixPeak = 0.0f;

        // Silence (-100 dB and below) made of stems that sound (above
        // -60 dB): the chains lost the mix; quiet or silent stems give none.
        juce::String fault() const;
    };

    // After a render: the master bus's fault, else the mix's, or empty.
    juce::String renderFault() const;

    const juce::String& error() const { return lastError; }
    const juce::StringArray& warnings() const { return warningList; }

    // The longest stem the renderer takes, in samples at `sampleRate`: two
    // hours, and never more than the framework's buffers can index with room
    // for the chains' delay.
    static juce::int64 maxStemSamples (double sampleRate);
    const std::vector<std::unique_ptr<Track>>& tracks() const { return trackList; }
    QuentaAudioProcessor* masterProcessor() const { return master.get(); }
    const HeardTempo& masterTempo() const { return masterHeard; }

    // The master's normaliser reading while the session played: the power
    // mean of its readings at the ticks up to the end of the program, those
    // of silence (-70 LUFS or less) left out. Nothing when it heard none.
    std::optional<float> masterNormaliserLufs() const;
    const Options& settings() const { return options; }
    juce::int64 sessionLength() const;
    double sampleRate() const { return options.sampleRate; }

    static constexpr double tickSeconds = 0.5;

    // How long the render waits for the plug-in loads of one tick.
    static constexpr int rackLoadTimeoutMs = 60000;

private:
    class WorkerPool;
    struct Stretch;
    enum class Role { kick, plain, ducking };

    bool fail (const juce::String& message);
    bool checkStemList (const std::vector<juce::File>& stems);
    bool openStem (const juce::File& file);
    std::unique_ptr<QuentaAudioProcessor> makeProcessor (const juce::String& name, int inputChannels, RenderPlayHead& head,
                                                         const std::vector<ParameterSetting>& settings);
    void noteLatencyChanges (double seconds);
    void noteNonFiniteStems();
    void waitForServiceReplies();
    void tickAll();
    void noteSessionFileRefusal();
    void finishRackLoads();
    void renderTrack (Track& track, const Stretch& stretch, Role role);
    float kickLevelOfBlock (int block) const;
    void readStem (Track& track, const Stretch& stretch);
    void processTrackBlock (Track& track, const Stretch& stretch, int block);

    Options options;
    juce::AudioFormatManager formats;
    std::vector<std::unique_ptr<Track>> trackList;

    RenderPlayHead masterPlayHead;
    std::atomic<float> masterKickOut { 0.0f }, masterKickIn { 0.0f };
    std::unique_ptr<QuentaAudioProcessor> master;
    int masterLatency = 0;
    HeardTempo masterHeard;
    bool rackLoadTimedOut = false;

    // Analysis-service addresses this render no longer waits for, and those
    // it has warned about.
    juce::StringArray unansweringServices, notedServiceProblems;
    int sessionFileNoticesSeen = 0;
    double normaliserPowerSum = 0.0;
    int normaliserReadings = 0;

    MasterLevels masterLevels;
    MixLevels mixLevels;

    // The kick tracks of the current stretch.
    std::vector<Track*> kicks;

    juce::String lastError;
    juce::StringArray warningList;

    // Last, so its threads are gone before anything they worked on.
    int workers = 1;
    std::unique_ptr<WorkerPool> pool;
};
