#include "ReferenceMatch.h"
#include "SessionRenderer.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
// The window's texts for the two ends of an analysis.
constexpr const char* kTooShortText = "needs at least 2 seconds of audio - try again";
constexpr const char* kFailedText = "analysis failed - try again with a longer clip";

constexpr int kAnalysisWaitMs = 60000;

ReferenceMatch notMatched (const juce::String& message)
{
    ReferenceMatch match;
    match.message = message;
    return match;
}

} // namespace

ReferenceMatch matchReferenceSong (const juce::File& song, int blockSize)
{
    const auto path = song.getFullPathName();
    if (song.isDirectory())
        return notMatched (path + " is a folder, not an audio file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));
    if (reader == nullptr)
        return notMatched ("cannot read " + path + " as audio");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return notMatched (path + " has " + juce::String (reader->numChannels) + " channels; a song must be mono or stereo");
    const double rate = reader->sampleRate;
    if (! (rate >= 8000.0 && rate <= 384000.0))
        return notMatched (path + " has no usable sample rate");

    SessionRenderer::RenderPlayHead playHead;
    playHead.sampleRate = rate;
    QuentaAudioProcessor master;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (reader->numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    master.setBusesLayout (layout);
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Master";
    master.updateTrackProperties (properties);
    master.setNonRealtime (true);
    master.setPlayHead (&playHead);
    master.setRateAndBufferSizeDetails (rate, blockSize);
    master.prepareToPlay (rate, blockSize);
    master.timerCallback();

    // The first press: the capture starts; the song plays with the rule
    // engine ticking every half second of it, as in a host.
    master.referenceCapture.begin (rate, blockSize);
    const auto heard = std::min (reader->lengthInSamples, (juce::int64) std::ceil (ReferenceCapture::maxSeconds * rate) + blockSize);
    const auto tickSamples = (juce::int64) std::llround (0.5 * rate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 nextTick = tickSamples;
    for (juce::int64 start = 0; start < heard; start += blockSize)
    {
        const int n = (int) std::min ((juce::int64) blockSize, heard - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        if (! reader->read (&block, 0, n, start, true, true))
            return notMatched ("cannot read " + path);
        master.processBlock (block, midi);
        playHead.samplePosition += n;
        if (playHead.samplePosition >= nextTick)
        {
            master.timerCallback();
            nextTick += tickSamples;
        }
    }

    // The second press asks for the analysis, which the next tick starts.
    master.referenceCapture.referenceCaptureState->store (ReferenceCapture::analysisRequested);
    master.timerCallback();

    std::optional<ReferenceResult::Finished> finished;
    for (int waited = 0; ! (finished = master.takeFinishedReference()) && waited < kAnalysisWaitMs; waited += 10)
        juce::Thread::sleep (10);

    if (! finished.has_value())
        return notMatched ("the analysis of " + path + " did not finish");
    if (finished->tooShort)
        return notMatched (kTooShortText);
    if (finished->rulebookJson.isEmpty())
        return notMatched (kFailedText);

    ReferenceMatch match;
    const auto written = writeRulebookFile (kSessionReferenceStyle, finished->rulebookJson);
    match.rulebook = written.file;
    match.matched = written.written && match.rulebook.existsAsFile();
    if (! match.matched)
        match.message = "cannot write " + match.rulebook.getFullPathName();
    return match;
}
