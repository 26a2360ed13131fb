#include "ReferenceMatch.h"
#include "SessionRenderer.h"
#include "StemInputStream.h"
#include "StemLength.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/BoundedFile.h"
#include "rules/FileReplacement.h"
#include "rules/RulebookFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace
{
// The window's texts for the two ends of an analysis.
constexpr const char* kTooShortText = "needs at least 2 seconds of audio - try again";
constexpr const char* kFailedText = "analysis failed - try again with a longer clip";

constexpr int kAnalysisWaitMs = 60000;

// A loudness meter's absolute gate: below it a song counts as silence. The
// analysis reads -70 when no block of what it measured sounded at all.
constexpr double kSilentLufs = -70.0;

ReferenceMatch notMatched (const juce::String& message)
{
    ReferenceMatch match;
    match.message = message;
    return match;
}

bool isFolder (const juce::File& file)
{
    std::error_code ignored;
    return std::filesystem::is_directory (file.getFullPathName().toStdString(), ignored);
}

// The analysed loudness the reference rulebook records.
std::optional<double> analysedLufs (const juce::String& rulebookJson)
{
    const auto book = nlohmann::json::parse (rulebookJson.toStdString(), nullptr, false);
    const auto pointer = nlohmann::json::json_pointer ("/_analysed_from_reference/lufs");
    if (! book.is_object() || ! book.contains (pointer) || ! book.at (pointer).is_number())
        return std::nullopt;
    return book.at (pointer).get<double>();
}
} // namespace

ReferenceMatch matchReferenceSong (const juce::File& song, int blockSize)
{
    const auto path = song.getFullPathName();
    if (isFolder (song))
        return notMatched (path + " is a folder, not an audio file");

    // Checked before the song plays: a folder where the rulebook goes would
    // be removed by the write when empty and refuse it when not.
    const auto rulebook = rulebookFileForStyle (kSessionReferenceStyle);
    if (isFolder (rulebook))
        return notMatched ("cannot write " + rulebook.getFullPathName() + ": a folder stands there");
    // And a folder that takes no file (a read-only mount) is found now, not
    // once the song has been heard.
    if (const auto made = rulebook.getParentDirectory().createDirectory(); made.failed())
        return notMatched ("cannot write " + rulebook.getFullPathName() + ": " + made.getErrorMessage());
    if (const quenta::FileReplacement probe (rulebook); ! probe.isOpen())
        return notMatched (probe.problem());

    // By the stems' rules: a FIFO would block the open for ever, and a
    // device stream without end.
    quenta::RegularFile opened (path.toStdString());
    if (opened.failure() == quenta::FileRead::Failure::notRegularFile)
        return notMatched (path + " is not a regular file (a device, FIFO or socket); the song must be an audio file");
    if (! opened)
        return notMatched ("cannot open " + path + ": " + juce::String (quenta::FileRead { {}, opened.failure() }.why()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = std::make_unique<StemInputStream> (std::move (opened));
    if (const auto why = unreadableChunks (stream->chunks()); why.isNotEmpty())
        return notMatched ("cannot read " + path + ": " + why);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return notMatched ("cannot read " + path + " as audio");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return notMatched (path + " has " + juce::String (reader->numChannels) + " channels; a song must be mono or stereo");
    const double rate = reader->sampleRate;
    if (! (rate >= 8000.0 && rate <= 384000.0))
        return notMatched (path + " has no usable sample rate");

    // A header may claim hours the file does not hold; the framework's
    // reader would play the rest as silence, and that would be analysed.
    const auto held = heldAudio (song, *reader);
    if (held.error.isNotEmpty())
        return notMatched (held.error);
    juce::StringArray warnings;
    if (held.warning.isNotEmpty())
        warnings.add (held.warning);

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
    const auto heard = std::min (held.frames, (juce::int64) std::ceil (ReferenceCapture::maxSeconds * rate) + blockSize);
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
    // Its rulebook would record the silence as the loudness to match.
    if (const auto lufs = analysedLufs (finished->rulebookJson); lufs && *lufs <= kSilentLufs)
        return notMatched (path + " is silent (below " + juce::String (kSilentLufs, 0)
                           + " LUFS where a match analyses it); there is nothing to match");

    ReferenceMatch match;
    match.warnings = warnings;
    const auto written = writeRulebookFile (kSessionReferenceStyle, finished->rulebookJson);
    match.rulebook = written.file;
    match.matched = written.written && match.rulebook.existsAsFile();
    if (! match.matched)
        match.message = written.problem.isNotEmpty() ? written.problem : "cannot write " + match.rulebook.getFullPathName();
    return match;
}
