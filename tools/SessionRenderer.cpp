#include "SessionRenderer.h"

#include "processor/QuentaAudioProcessor.h"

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

std::unique_ptr<QuentaAudioProcessor> SessionRenderer::makeProcessor (const juce::String& name, int inputChannels)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();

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

bool SessionRenderer::load (const std::vector<juce::File>& stems)
{
    if (stems.empty())
        return fail ("no input files");

    for (const auto& file : stems)
    {
        const auto path = file.getFullPathName();
        if (! file.existsAsFile())
            return fail ("cannot open " + path + ": no such file");

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return fail (path + " is not an audio file this renderer can read");

        if (reader->sampleRate != options.sampleRate)
            return fail (path + " is at " + juce::String (reader->sampleRate, 0) + " Hz but the session renders at "
                         + juce::String (options.sampleRate, 0) + " Hz (use --sample-rate)");

        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail (path + " has " + juce::String (reader->numChannels) + " channels; stems must be mono or stereo");

        if (reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
            return fail (path + " has no usable length");

        auto track = std::make_unique<Track>();
        track->file = file;
        track->name = file.getFileNameWithoutExtension();
        track->input.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        if (! reader->read (&track->input, 0, (int) reader->lengthInSamples, 0, true, true))
            return fail ("cannot read the samples of " + path);

        trackList.push_back (std::move (track));
    }

    for (auto& track : trackList)
    {
        track->processor = makeProcessor (track->name, track->input.getNumChannels());
        track->latency = track->processor->getLatencySamples();
    }

    if (options.master)
    {
        master = makeProcessor ("Master", 2);
        masterLatency = master->getLatencySamples();
    }
    return true;
}

void SessionRenderer::tickAll()
{
    for (auto& track : trackList)
        track->processor->timerCallback();
    if (master != nullptr)
        master->timerCallback();
}

void SessionRenderer::render (juce::AudioBuffer<float>& mix, const Progress& progress)
{
    int length = 0;
    int maxTrackLatency = 0;
    for (auto& track : trackList)
    {
        length = juce::jmax (length, track->input.getNumSamples());
        maxTrackLatency = juce::jmax (maxTrackLatency, track->latency);
    }

    // Render past the end by the chains' delay. Each track lands in `sum`
    // pushed later by what it lacks of the slowest track's delay, the way a
    // host's delay compensation lines tracks up; the common delay is dropped
    // at the end.
    const int totalLatency = maxTrackLatency + masterLatency;
    const int renderLength = length + totalLatency;

    juce::AudioBuffer<float> sum (2, renderLength + maxTrackLatency);
    sum.clear();
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;

    const auto tickSamples = (juce::int64) std::llround (tickSeconds * options.sampleRate);
    juce::int64 nextTick = tickSamples;

    for (int start = 0; start < renderLength; start += options.blockSize)
    {
        const int n = juce::jmin (options.blockSize, renderLength - start);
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
            nextTick += tickSamples;
        }

        if (progress)
            progress ((start + n) / options.sampleRate, renderLength / options.sampleRate);
    }

    mix.setSize (2, length);
    for (int ch = 0; ch < 2; ++ch)
        mix.copyFrom (ch, 0, sum, ch, totalLatency, length);
}
