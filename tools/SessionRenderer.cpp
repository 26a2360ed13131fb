#include "SessionRenderer.h"
#include "SameFile.h"
#include "StemLength.h"

#include "chain/Decibels.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "rules/Utf8.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>

namespace
{
// Long enough for any song or live set; a stem beyond it is more likely a
// header that lies than audio anyone means to mix.
constexpr double kMaxStemSeconds = 2.0 * 3600.0;

// Room below the buffers' int index for the chains' delay and a last block.
constexpr juce::int64 kIndexHeadroom = 1 << 22;

// The track's name: its file's, without the extension. Taken from the path
// made valid UTF-8 first: the framework steps through a string by its UTF-8
// lead bytes, and one that is not would step over the '.' or '/' after it.
juce::String trackNameOf (const juce::File& file)
{
    return juce::File (quenta::validUtf8String (file.getFullPathName())).getFileNameWithoutExtension();
}

// The first `numSamples` of each channel from `start`: how many are not
// finite numbers, and the peak of those that are.
struct SampleScan
{
    juce::int64 nonFinite = 0;
    float peak = 0.0f;
};

SampleScan scanSamples (const juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples)
{
    SampleScan scan;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
        {
            if (std::isfinite (samples[i]))
                scan.peak = std::max (scan.peak, std::abs (samples[i]));
            else
                ++scan.nonFinite;
        }
    }
    return scan;
}
} // namespace

// The blocks between two ticks: where they start in the session and how long each is.
struct SessionRenderer::Stretch
{
    juce::int64 start = 0;
    int length = 0;
    std::vector<int> blockStarts, blockLengths; // offsets within the stretch
};

// Threads that run a numbered set of jobs, each once, together with the
// calling thread, and return when all are done. Made once per session.
class SessionRenderer::WorkerPool
{
public:
    explicit WorkerPool (int numThreads)
    {
        for (int i = 1; i < numThreads; ++i)
            threads.emplace_back ([this] { work(); });
    }

    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    void run (int count, const std::function<void (int)>& job)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            current = &job;
            jobCount = count;
            next.store (0);
            finished.store (0);
            ++generation;
        }
        wake.notify_all();
        takeJobs (job, count);

        // A worker that joined this round may still hold the job; the next
        // round waits until it has let go.
        std::unique_lock<std::mutex> lock (mutex);
        done.wait (lock, [&] { return finished.load() == jobCount && busy == 0; });
        current = nullptr;
    }

private:
    void takeJobs (const std::function<void (int)>& job, int count)
    {
        for (int index = next.fetch_add (1); index < count; index = next.fetch_add (1))
        {
            job (index);
            finished.fetch_add (1);
        }
    }

    void work()
    {
        juce::uint64 seen = 0;
        for (;;)
        {
            const std::function<void (int)>* job = nullptr;
            int count = 0;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [&] { return stopping || (generation != seen && current != nullptr); });
                if (stopping)
                    return;
                seen = generation;
                job = current;
                count = jobCount;
                ++busy;
            }

            takeJobs (*job, count);

            {
                std::lock_guard<std::mutex> lock (mutex);
                --busy;
            }
            done.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void (int)>* current = nullptr;
    int jobCount = 0, busy = 0;
    juce::uint64 generation = 0;
    bool stopping = false;
    std::atomic<int> next { 0 }, finished { 0 };
    std::vector<std::thread> threads;
};

juce::Optional<juce::AudioPlayHead::PositionInfo> SessionRenderer::RenderPlayHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (true);
    if (bpm > 0.0)
        info.setBpm (bpm);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    return info;
}

SessionRenderer::SessionRenderer (Options o) : options (o)
{
    masterPlayHead.sampleRate = options.sampleRate;
    masterPlayHead.bpm = options.hostBpm;
    formats.registerBasicFormats();
}

SessionRenderer::~SessionRenderer() = default;

bool SessionRenderer::fail (const juce::String& message)
{
    lastError = message;
    return false;
}

std::unique_ptr<QuentaAudioProcessor> SessionRenderer::makeProcessor (const juce::String& name, int inputChannels,
                                                                      RenderPlayHead& head,
                                                                      const std::vector<ParameterSetting>& settings)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    if (options.engineer.isNotEmpty())
        processor->loadRulebook (options.engineer);
    applyParameterSettings (*processor, settings);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (layout);

    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    processor->updateTrackProperties (properties);

    // An offline bounce: the host says so, and moves its play head as it renders.
    head.sampleRate = options.sampleRate;
    head.bpm = options.hostBpm;
    processor->setNonRealtime (true);
    processor->setPlayHead (&head);
    processor->engine().brain.deadlineMs = options.serviceDeadlineMs;
    processor->setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    return processor;
}

juce::int64 SessionRenderer::maxStemSamples (double sampleRate)
{
    return std::min ((juce::int64) (kMaxStemSeconds * sampleRate), (juce::int64) INT_MAX - kIndexHeadroom);
}

bool SessionRenderer::checkStemList (const std::vector<juce::File>& stems)
{
    if (stems.empty())
        return fail ("no input files");

    for (size_t i = 0; i < stems.size(); ++i)
    {
        const auto& file = stems[i];
        const auto path = file.getFullPathName();
        std::error_code ignored;
        if (std::filesystem::is_directory (path.toStdString(), ignored))
            return fail (path + " is a folder, not an audio file");
        if (! file.exists())
            return fail ("cannot open " + path + ": no such file");
        // A FIFO would hang the render and a device stream without end.
        if (! quenta::isRegularFile (file))
            return fail (path + " is not a regular file (a device, FIFO or socket); stems must be audio files");

        // The same file twice would play it twice as loud; two stems of one
        // name would be two tracks the session cannot tell apart.
        for (size_t j = 0; j < i; ++j)
        {
            if (isSameFile (stems[j], file))
                return fail (path + " is given twice");
            if (trackNameOf (stems[j]).equalsIgnoreCase (trackNameOf (file)))
                return fail ("two stems are named " + trackNameOf (file) + " (" + stems[j].getFullPathName()
                             + " and " + path + "); each track needs a name of its own");
        }
    }
    return true;
}

bool SessionRenderer::openStem (const juce::File& file)
{
    const auto path = file.getFullPathName();
    quenta::RegularFile opened (path.toStdString());
    if (! opened)
        return fail ("cannot open " + path + ": " + juce::String (quenta::FileRead { {}, opened.failure() }.why()));

    auto stream = std::make_unique<StemInputStream> (std::move (opened));
    if (const auto why = unreadableChunks (stream->chunks()); why.isNotEmpty())
        return fail ("cannot read " + path + ": " + why);
    auto* const streamInReader = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return fail (path + " is not an audio file this renderer can read");

    if (reader->sampleRate != options.sampleRate)
        return fail (path + " is at " + juce::String (reader->sampleRate, 0) + " Hz but the session renders at "
                     + juce::String (options.sampleRate, 0) + " Hz (use --sample-rate)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return fail (path + " has " + juce::String (reader->numChannels) + " channels; stems must be mono or stereo");

    const auto held = heldAudio (file, *reader);
    if (held.error.isNotEmpty())
        return fail (held.error);
    if (held.warning.isNotEmpty())
        warningList.add (held.warning);
    const auto frames = held.frames;
    if (frames > maxStemSamples (options.sampleRate))
        return fail (path + " is " + audioDuration (frames, options.sampleRate) + " long; stems may be up to "
                     + audioDuration (maxStemSamples (options.sampleRate), options.sampleRate));

    // The stem stays open and is read stretch by stretch as the render goes.
    auto track = std::make_unique<Track>();
    track->file = file;
    track->name = trackNameOf (file);
    track->length = frames;
    track->inputChannels = (int) reader->numChannels;
    track->reader = std::move (reader);
    track->stream = streamInReader;
    trackList.push_back (std::move (track));
    return true;
}

bool SessionRenderer::load (const std::vector<juce::File>& stems)
{
    if (! checkStemList (stems))
        return false;

    for (const auto& file : stems)
        if (! openStem (file))
            return false;

    for (auto& track : trackList)
    {
        track->processor = makeProcessor (track->name, track->inputChannels, track->playHead, options.trackSettings);
        track->processor->routeKickLevel (track->kickLevelOut, track->kickLevelIn);
    }
    if (options.master)
    {
        master = makeProcessor ("Master", 2, masterPlayHead, {});
        master->routeKickLevel (masterKickOut, masterKickIn);
    }
    if (options.engineer.isNotEmpty() && ! trackList.front()->processor->engine().rulebookLoaded.load())
        return fail ("cannot load the rulebook " + rulebookFileForStyle (options.engineer).getFullPathName());

    // The instances joined the hub one by one, in the stems' order, above.
    // Preparing sizes each one's own chain and touches nothing they share,
    // and is most of the time a session takes to set up, so it runs side by side.
    const int threads = options.threads > 0 ? options.threads : (int) juce::jmax (1u, std::thread::hardware_concurrency());
    workers = juce::jmax (1, juce::jmin (threads, (int) trackList.size()));
    pool = std::make_unique<WorkerPool> (workers);

    std::vector<QuentaAudioProcessor*> instances;
    for (auto& track : trackList)
        instances.push_back (track->processor.get());
    if (master != nullptr)
        instances.push_back (master.get());
    pool->run ((int) instances.size(), [&] (int i) { instances[(size_t) i]->prepareToPlay (options.sampleRate, options.blockSize); });

    tickAll();
    finishRackLoads();
    for (auto& track : trackList)
        track->latency = track->processor->getLatencySamples();
    if (master != nullptr)
        masterLatency = master->getLatencySamples();
    return true;
}

void SessionRenderer::noteLatencyChanges (double seconds)
{
    // The mix stays aligned to the delays the render opened with; a track
    // whose delay moves later is heard that much early or late from there on.
    for (auto& track : trackList)
    {
        const auto now = track->processor->getLatencySamples();
        if (now != track->latency && ! track->latencyChangeNoted)
        {
            track->latencyChangeNoted = true;
            warningList.add (track->name + " changed its delay from " + juce::String (track->latency) + " to "
                             + juce::String (now) + " samples at " + juce::String (seconds, 1)
                             + " s; from there on it is out of line with the other tracks by the difference");
        }
    }
}

void SessionRenderer::noteNonFiniteStems()
{
    // The chain silences what is not a finite sample; the user should know.
    for (auto& track : trackList)
    {
        const auto path = track->file.getFullPathName();
        if (track->nonFinite > 0 && track->nonFinite == track->samplesRead)
            warningList.add (path + " holds no finite sample; it is rendered as silence");
        else if (track->nonFinite > 0)
            warningList.add (path + " has " + juce::String (track->nonFinite)
                             + " samples that are not finite numbers; they are rendered as silence");
    }
}

std::optional<float> SessionRenderer::masterNormaliserLufs() const
{
    if (normaliserReadings == 0)
        return std::nullopt;
    return (float) (10.0 * std::log10 (normaliserPowerSum / normaliserReadings));
}

juce::String SessionRenderer::MasterLevels::fault() const
{
    constexpr float silence = 1.0e-5f; // -100 dB
    if (nonFinite > 0)
        return "the master bus put out " + juce::String (nonFinite) + " samples that are not finite numbers";
    if (inputPeak > silence && outputPeak <= silence)
        return "the master bus put out silence where the tracks sent it a mix peaking at "
             + juce::String (quenta::toDb (inputPeak), 1) + " dBFS";
    return {};
}

juce::String SessionRenderer::MixLevels::fault() const
{
    constexpr float sounding = 1.0e-3f; // -60 dB
    constexpr float silence = 1.0e-5f;  // -100 dB
    if (stemPeak > sounding && mixPeak <= silence)
        return "the mix came out silent (-100 dBFS and below) from stems peaking at "
             + juce::String (quenta::toDb (stemPeak), 1) + " dBFS";
    return {};
}

juce::String SessionRenderer::renderFault() const
{
    const auto onTheMaster = masterFault();
    return onTheMaster.isNotEmpty() ? onTheMaster : mixLevels.fault();
}

juce::int64 SessionRenderer::sessionLength() const
{
    juce::int64 length = 0;
    for (auto& track : trackList)
        length = juce::jmax (length, track->length);
    return length;
}

void SessionRenderer::waitForServiceReplies()
{
    // A reply of the analysis service arrives in audio time too: each tick
    // waits for the request its track's last tick started (its deadline ends
    // it), so what the service answers, and when, never depends on how fast
    // the render runs. A service that kept one request waiting until it timed
    // out would cost every later tick as long again: from then on this render
    // neither waits for it nor asks it, and decides without it.
    for (auto& track : trackList)
    {
        auto& brain = track->processor->engine().brain;
        if (const auto problem = brain.addressProblem(); problem.isNotEmpty() && ! notedServiceProblems.contains (problem))
        {
            notedServiceProblems.add (problem);
            warningList.add ("the analysis service address " + problem + "; the render decides without it");
        }

        if (unansweringServices.contains (brain.url))
            continue;
        if (brain.waitForRequest() && brain.url.isNotEmpty())
        {
            unansweringServices.add (brain.url);
            warningList.add ("the analysis service at " + brain.url
                             + " did not answer in time; the rest of the render decides without asking it again");
        }
    }

    for (auto& track : trackList)
        if (unansweringServices.contains (track->processor->engine().brain.url))
            track->processor->engine().brain.stopAsking();
}

void SessionRenderer::tickAll()
{
    waitForServiceReplies();

    const auto noteTempo = [] (const QuentaAudioProcessor& processor, HeardTempo& heard) {
        const auto& state = processor.engine().ruleEngine.state;
        if (state.detectedTempo > 0.0f)
            heard = { state.detectedTempo, state.tempoClarity, state.tempoMismatch };
    };

    for (auto& track : trackList)
    {
        track->processor->timerCallback();
        noteTempo (*track->processor, track->tempo);
    }
    if (master != nullptr)
    {
        master->timerCallback();
        noteTempo (*master, masterHeard);
    }
    noteSessionFileRefusal();
}

void SessionRenderer::noteSessionFileRefusal()
{
    // Every instance reads the same session.json: the first track's notice
    // tells it, once for each change of the file.
    if (trackList.empty())
        return;
    const auto& notice = trackList.front()->processor->engine().sessionFileNotice;
    if (notice.count() == sessionFileNoticesSeen)
        return;
    sessionFileNoticesSeen = notice.count();
    warningList.add (notice.text() + "; the render reads no engineer, genre or live from it");
}

void SessionRenderer::finishRackLoads()
{
    std::vector<QuentaAudioProcessor*> instances;
    for (auto& track : trackList)
        instances.push_back (track->processor.get());
    if (master != nullptr)
        instances.push_back (master.get());

    const auto underway = [&] {
        bool any = false;
        for (auto* instance : instances)
        {
            // A load waits for the one before it in its slot to end.
            instance->rack().startQueuedLoads();
            any = any || instance->rack().loadsUnderway();
        }
        return any;
    };

    // The creations finish on the message loop, which a host runs while it
    // plays and this renderer runs here.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) rackLoadTimeoutMs;
    while (underway())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            if (! rackLoadTimedOut)
                warningList.add ("a hosted plug-in was still loading after " + juce::String (rackLoadTimeoutMs / 1000)
                                 + " s; its track plays the built-in stage until it is ready");
            rackLoadTimedOut = true;
            return;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

void SessionRenderer::readStem (Track& track, const Stretch& stretch)
{
    auto& buffer = track.stretch;

    // A mono stem goes into the first channel, the second left silent; the
    // instance, told its input is mono, copies it across itself. Past the
    // stem's end the track plays silence.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) stretch.length, track.length - stretch.start);
    if (available > 0 && ! track.reader->read (buffer.getArrayOfWritePointers(), 2, stretch.start, available))
        track.readFailed = true;
    for (int ch = 0; ch < 2; ++ch)
        buffer.clear (ch, available, stretch.length - available);

    const auto scan = scanSamples (buffer, track.inputChannels, 0, available);
    track.nonFinite += scan.nonFinite;
    track.stemPeak = std::max (track.stemPeak, scan.peak);
    track.samplesRead += (juce::int64) available * track.inputChannels;
}

void SessionRenderer::processTrackBlock (Track& track, const Stretch& stretch, int b)
{
    const int offset = stretch.blockStarts[(size_t) b];
    juce::AudioBuffer<float> block (track.stretch.getArrayOfWritePointers(), 2, offset, stretch.blockLengths[(size_t) b]);
    juce::MidiBuffer midi;
    track.playHead.samplePosition = stretch.start + offset;
    track.processor->processBlock (block, midi);
}

float SessionRenderer::kickLevelOfBlock (int b) const
{
    // The loudest kick's level once every kick has played this block.
    float level = 0.0f;
    for (auto* kick : kicks)
    {
        while (kick->kickBlocksDone.load (std::memory_order_acquire) <= b)
            std::this_thread::yield();
        level = juce::jmax (level, kick->kickLevels[(size_t) b]);
    }
    return level;
}

void SessionRenderer::renderTrack (Track& track, const Stretch& stretch, Role role)
{
    readStem (track, stretch);

    for (int b = 0; b < (int) stretch.blockStarts.size(); ++b)
    {
        track.kickLevelIn.store (role == Role::ducking ? kickLevelOfBlock (b) : 0.0f, std::memory_order_relaxed);
        processTrackBlock (track, stretch, b);

        if (role == Role::kick)
        {
            track.kickLevels[(size_t) b] = track.kickLevelOut.load (std::memory_order_relaxed);
            track.kickBlocksDone.store (b + 1, std::memory_order_release);
        }
    }
}

bool SessionRenderer::render (const MixWriter& write, const Progress& progress)
{
    const auto length = sessionLength();
    int maxTrackLatency = 0;
    for (auto& track : trackList)
        maxTrackLatency = juce::jmax (maxTrackLatency, track->latency);

    // Render past the end by the chains' delay. Each track lands on the bus
    // pushed later by what it lacks of the slowest track's delay, the way a
    // host's delay compensation lines tracks up; the common delay is dropped
    // at the end.
    const int totalLatency = maxTrackLatency + masterLatency;
    const auto renderLength = length + totalLatency;

    const auto tickSamples = (juce::int64) std::llround (tickSeconds * options.sampleRate);
    const int blockSize = options.blockSize;
    const int maxBlocks = (int) ((tickSamples + blockSize - 1) / blockSize) + 1;
    const int capacity = maxBlocks * blockSize;

    for (auto& track : trackList)
    {
        track->stretch.setSize (2, capacity);
        track->kickLevels.assign ((size_t) maxBlocks, 0.0f);
    }

    // The bus holds this stretch and the tracks' tails that reach past it.
    juce::AudioBuffer<float> bus (2, capacity + maxTrackLatency);
    bus.clear();
    juce::MidiBuffer midi;

    if (pool == nullptr)
        return fail ("no session is loaded");
    auto& threads = *pool;

    Stretch stretch;
    stretch.blockStarts.reserve ((size_t) maxBlocks);
    stretch.blockLengths.reserve ((size_t) maxBlocks);
    juce::int64 nextTick = tickSamples;
    juce::int64 written = 0;

    for (juce::int64 start = 0; start < renderLength;)
    {
        // This stretch runs to the block that reaches the next tick.
        stretch.start = start;
        stretch.length = 0;
        stretch.blockStarts.clear();
        stretch.blockLengths.clear();
        bool ticks = false;
        while (start < renderLength && ! ticks)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSize, renderLength - start);
            stretch.blockStarts.push_back (stretch.length);
            stretch.blockLengths.push_back (n);
            stretch.length += n;
            start += n;
            ticks = start >= nextTick;
        }

        // The kick tracks (as the last tick decided) go first, then the
        // tracks that do not duck under the kick, and those that do last, so
        // they seldom wait for it.
        kicks.clear();
        std::vector<std::pair<Track*, Role>> jobs;
        for (auto& track : trackList)
        {
            track->kickBlocksDone.store (0);
            if (track->processor->render().channelStrip.isKickSource.load())
            {
                kicks.push_back (track.get());
                jobs.emplace_back (track.get(), Role::kick);
            }
        }
        for (auto role : { Role::plain, Role::ducking })
            for (auto& track : trackList)
                if (! track->processor->render().channelStrip.isKickSource.load()
                    && track->processor->render().channelStrip.duckUnderKick.load() == (role == Role::ducking))
                    jobs.emplace_back (track.get(), role);

        threads.run ((int) jobs.size(), [&] (int job) { renderTrack (*jobs[(size_t) job].first, stretch, jobs[(size_t) job].second); });

        // The framework's readers fill what a file no longer holds with
        // silence: the stream tells.
        for (auto& track : trackList)
        {
            if (track->readFailed)
                return fail ("cannot read the samples of " + track->file.getFullPathName());
            if (track->stream->cameUpShort())
                return fail (track->file.getFullPathName() + " ended early while it was read: it was cut or replaced during the render");
        }

        // Summed in track order, so the mix is the same however the threads
        // ran; the threads share the bus out by stretches of it.
        const int sumJobs = workers, busLength = stretch.length + maxTrackLatency;
        auto* const* busData = bus.getArrayOfWritePointers();
        threads.run (sumJobs, [&] (int job) {
            const int from = busLength * job / sumJobs, to = busLength * (job + 1) / sumJobs;
            for (auto& track : trackList)
            {
                // This track's samples that land in [from, to) of the bus.
                const int shift = maxTrackLatency - track->latency;
                const int first = juce::jmax (0, from - shift), last = juce::jmin (stretch.length, to - shift);
                for (int ch = 0; ch < 2 && last > first; ++ch)
                    juce::FloatVectorOperations::add (busData[ch] + first + shift,
                                                      track->stretch.getReadPointer (ch, first), last - first);
            }
        });

        // Every track has now written this stretch of the bus, so the master
        // runs over it block by block, as it would in a host.
        if (master != nullptr)
        {
            masterLevels.inputPeak = std::max (masterLevels.inputPeak, bus.getMagnitude (0, stretch.length));
            for (size_t b = 0; b < stretch.blockStarts.size(); ++b)
            {
                masterPlayHead.samplePosition = stretch.start + stretch.blockStarts[b];
                juce::AudioBuffer<float> block (bus.getArrayOfWritePointers(), 2, stretch.blockStarts[b], stretch.blockLengths[b]);
                master->processBlock (block, midi);
            }
            const auto scan = scanSamples (bus, 2, 0, stretch.length);
            masterLevels.nonFinite += scan.nonFinite;
            if (scan.nonFinite == 0)
                masterLevels.outputPeak = std::max (masterLevels.outputPeak, scan.peak);
        }

        // The mix is the bus without the common delay, as long as the longest stem.
        const auto from = juce::jmax (stretch.start, (juce::int64) totalLatency);
        const auto to = juce::jmin (stretch.start + stretch.length, (juce::int64) totalLatency + length);
        if (to > from)
        {
            juce::AudioBuffer<float> piece (bus.getArrayOfWritePointers(), 2, (int) (from - stretch.start), (int) (to - from));
            mixLevels.mixPeak = std::max (mixLevels.mixPeak, scanSamples (piece, 2, 0, piece.getNumSamples()).peak);
            if (! write (piece, piece.getNumSamples()))
                return fail ("the mix could not be written");
            written += to - from;
        }

        // The tails move to the front of the bus for the next stretch.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = bus.getWritePointer (ch);
            std::memmove (data, data + stretch.length, sizeof (float) * (size_t) maxTrackLatency);
            juce::FloatVectorOperations::clear (data + maxTrackLatency, bus.getNumSamples() - maxTrackLatency);
        }

        if (ticks)
        {
            // The master's normaliser reads the bus it has heard; past the
            // program's end that is the silent tail of the delays.
            if (master != nullptr && start <= length + maxTrackLatency)
            {
                const auto lufs = master->render().masterBus.normaliser.masterLoudnessLufs.load();
                if (lufs > -70.0f)
                {
                    normaliserPowerSum += std::pow (10.0, lufs / 10.0);
                    ++normaliserReadings;
                }
            }
            tickAll();
            finishRackLoads();
            noteLatencyChanges ((double) start / options.sampleRate);
            nextTick += tickSamples;
        }

        if (progress)
            progress ((double) start / options.sampleRate, (double) renderLength / options.sampleRate);
    }

    jassert (written == length);
    for (auto& track : trackList)
        mixLevels.stemPeak = std::max (mixLevels.stemPeak, track->stemPeak);
    noteNonFiniteStems();
    return true;
}

bool SessionRenderer::render (juce::AudioBuffer<float>& mix, const Progress& progress)
{
    try
    {
        mix.setSize (2, (int) sessionLength());
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to render " + audioDuration (sessionLength(), options.sampleRate) + " of mix");
    }

    int position = 0;
    return render (
        [&] (const juce::AudioBuffer<float>& piece, int n) {
            for (int ch = 0; ch < 2; ++ch)
                mix.copyFrom (ch, position, piece, ch, 0, n);
            position += n;
            return true;
        },
        progress);
}
