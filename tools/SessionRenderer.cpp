#include "SessionRenderer.h"
#include "SameFile.h"

#include "processor/QuentaAudioProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>

namespace
{
// Long enough for any song or live set; a stem beyond it is more likely a
// header that lies than audio anyone means to mix.
constexpr double kMaxStemSeconds = 2.0 * 3600.0;

// Room below the buffers' int index for the chains' delay and a last block.
constexpr juce::int64 kIndexHeadroom = 1 << 22;

juce::String duration (juce::int64 samples, double sampleRate)
{
    const auto seconds = (double) samples / sampleRate;
    const auto minutes = (juce::int64) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * (double) minutes, 1).paddedLeft ('0', 4);
}

// The most frames `file` can hold, by its size, for formats whose samples are
// stored as they are; unbounded for compressed formats.
juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    if ((format != "WAV file" && format != "AIFF file") || bytesPerFrame <= 0)
        return std::numeric_limits<juce::int64>::max();
    return file.getSize() / bytesPerFrame;
}

juce::int64 countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    juce::int64 count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::isfinite (samples[i]) ? 0 : 1;
    }
    return count;
}
} // namespace

SessionRenderer::SessionRenderer (Options o) : options (o)
{
    playHead.sampleRate = options.sampleRate;
    formats.registerBasicFormats();
}

SessionRenderer::~SessionRenderer() = default;

bool SessionRenderer::fail (const juce::String& message)
{
    lastError = message;
    return false;
}

std::unique_ptr<QuentaAudioProcessor> SessionRenderer::makeProcessor (const juce::String& name, int inputChannels,
                                                                      const std::vector<ParameterSetting>& settings)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    applyParameterSettings (*processor, settings);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (layout);

    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    processor->updateTrackProperties (properties);

    // An offline bounce: the host says so, and moves its play head as it renders.
    processor->setNonRealtime (true);
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor->prepareToPlay (options.sampleRate, options.blockSize);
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
        if (file.isDirectory())
            return fail (path + " is a folder, not an audio file");
        if (! file.existsAsFile())
            return fail ("cannot open " + path + ": no such file");

        // The same file twice would play it twice as loud; two stems of one
        // name would be two tracks the session cannot tell apart.
        for (size_t j = 0; j < i; ++j)
        {
            if (isSameFile (stems[j], file))
                return fail (path + " is given twice");
            if (stems[j].getFileNameWithoutExtension().equalsIgnoreCase (file.getFileNameWithoutExtension()))
                return fail ("two stems are named " + file.getFileNameWithoutExtension() + " (" + stems[j].getFullPathName()
                             + " and " + path + "); each track needs a name of its own");
        }
    }
    return true;
}

bool SessionRenderer::readStem (const juce::File& file)
{
    const auto path = file.getFullPathName();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail (path + " is not an audio file this renderer can read");

    if (reader->sampleRate != options.sampleRate)
        return fail (path + " is at " + juce::String (reader->sampleRate, 0) + " Hz but the session renders at "
                     + juce::String (options.sampleRate, 0) + " Hz (use --sample-rate)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return fail (path + " has " + juce::String (reader->numChannels) + " channels; stems must be mono or stereo");

    // The header's length is only a claim: an uncompressed file cannot hold
    // more frames than its bytes make up.
    auto frames = reader->lengthInSamples;
    if (const auto held = framesTheFileCanHold (*reader, file); frames > held)
    {
        warningList.add (path + " declares " + duration (frames, options.sampleRate) + " but holds at most "
                         + duration (held, options.sampleRate) + "; only that much is read");
        frames = held;
    }
    if (frames <= 0)
        return fail (path + " holds no audio");
    if (frames > maxStemSamples (options.sampleRate))
        return fail (path + " is " + duration (frames, options.sampleRate) + " long; stems may be up to "
                     + duration (maxStemSamples (options.sampleRate), options.sampleRate));

    auto track = std::make_unique<Track>();
    track->file = file;
    track->name = file.getFileNameWithoutExtension();
    try
    {
        track->input.setSize ((int) reader->numChannels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to read " + path);
    }
    if (! reader->read (&track->input, 0, (int) frames, 0, true, true))
        return fail ("cannot read the samples of " + path);

    // The chain silences what is not a finite sample; the user should know.
    const auto nonFinite = countNonFinite (track->input);
    const auto total = (juce::int64) frames * track->input.getNumChannels();
    if (nonFinite == total)
        warningList.add (path + " holds no finite sample; it is rendered as silence");
    else if (nonFinite > 0)
        warningList.add (path + " has " + juce::String (nonFinite) + " samples that are not finite numbers; they are rendered as silence");

    trackList.push_back (std::move (track));
    return true;
}

bool SessionRenderer::load (const std::vector<juce::File>& stems)
{
    if (! checkStemList (stems))
        return false;

    for (const auto& file : stems)
        if (! readStem (file))
            return false;

    for (auto& track : trackList)
        track->processor = makeProcessor (track->name, track->input.getNumChannels(), options.trackSettings);
    if (options.master)
        master = makeProcessor ("Master", 2, {});

    tickAll();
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

void SessionRenderer::tickAll()
{
    for (auto& track : trackList)
        track->processor->timerCallback();
    if (master != nullptr)
        master->timerCallback();
}

bool SessionRenderer::render (juce::AudioBuffer<float>& mix, const Progress& progress)
{
    juce::int64 length = 0;
    int maxTrackLatency = 0;
    for (auto& track : trackList)
    {
        length = std::max (length, (juce::int64) track->input.getNumSamples());
        maxTrackLatency = juce::jmax (maxTrackLatency, track->latency);
    }

    // Render past the end by the chains' delay. Each track lands in `sum`
    // pushed later by what it lacks of the slowest track's delay, the way a
    // host's delay compensation lines tracks up; the common delay is dropped
    // at the end. Lengths are added in 64 bits and checked against the
    // buffers' int index before anything is allocated.
    const juce::int64 totalLatency = (juce::int64) maxTrackLatency + masterLatency;
    const juce::int64 renderLength = length + totalLatency;
    const juce::int64 sumLength = renderLength + maxTrackLatency;
    if (sumLength > INT_MAX)
        return fail ("the chains' delay makes the session too long to render");

    juce::AudioBuffer<float> sum;
    try
    {
        sum.setSize (2, (int) sumLength);
        mix.setSize (2, (int) length);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to render " + duration (length, options.sampleRate) + " of mix");
    }
    sum.clear();
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;

    const auto tickSamples = (juce::int64) std::llround (tickSeconds * options.sampleRate);
    juce::int64 nextTick = tickSamples;

    for (int start = 0; start < (int) renderLength; start += options.blockSize)
    {
        const int n = juce::jmin (options.blockSize, (int) renderLength - start);
        playHead.samplePosition = start;

        for (auto& track : trackList)
        {
            block.setSize (2, n, false, false, true);
            block.clear();
            const int available = juce::jlimit (0, n, track->input.getNumSamples() - start);
            if (available > 0)
                for (int ch = 0; ch < track->input.getNumChannels(); ++ch)
                    block.copyFrom (ch, 0, track->input, ch, start, available);

            track->processor->processBlock (block, midi);

            const int offset = start + (maxTrackLatency - track->latency);
            for (int ch = 0; ch < 2; ++ch)
                sum.addFrom (ch, offset, block, ch, 0, n);
        }

        // Every track has now written this stretch of the bus, so the master
        // runs in step with them, as it would in a host.
        if (master != nullptr)
        {
            juce::AudioBuffer<float> bus (sum.getArrayOfWritePointers(), 2, start, n);
            master->processBlock (bus, midi);
        }

        if ((juce::int64) start + n >= nextTick)
        {
            tickAll();
            noteLatencyChanges ((double) (start + n) / options.sampleRate);
            nextTick += tickSamples;
        }

        if (progress)
            progress ((start + n) / options.sampleRate, (double) renderLength / options.sampleRate);
    }

    for (int ch = 0; ch < 2; ++ch)
        mix.copyFrom (ch, 0, sum, ch, (int) totalLatency, (int) length);
    return true;
}
