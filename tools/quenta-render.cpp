// quenta-render: renders audio files through one plug-in instance each, as one
// host session, and writes the mix.
//
//   quenta-render -o mix.wav a.wav b.wav ... [--sample-rate 48000] [--block 512] [--tempo BPM] [--no-master] [--float]
//                 [--report decisions.json] [--set ID=VALUE ...] [--threads N] [--match song.wav]
//   quenta-render --list-parameters

#include "InterruptCleanup.h"
#include "MasterSummary.h"
#include "MixFile.h"
#include "MixSink.h"
#include "OutputTarget.h"
#include "ParameterSetting.h"
#include "RenderReport.h"
#include "ReferenceMatch.h"
#include "RenderSummary.h"
#include "SessionRenderer.h"

#include "processor/QuentaAudioProcessor.h"
#include "processor/UiSnapshot.h"
#include "processor/UpdateCheck.h"
#include "rules/RulebookFile.h"
#include "rules/UserDataFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

namespace
{
constexpr const char* usage =
    "usage: quenta-render -o mix.wav input.wav [input.wav ...] [--sample-rate HZ] [--block N] [--tempo BPM]\n"
    "                     [--no-master] [--float] [--report decisions.json] [--set ID=VALUE ...] [--threads N]\n"
    "                     [--match song.wav]\n"
    "       quenta-render --list-parameters\n"
    "--set sets a parameter on every track before the render: a number, 1/0 for a switch, a choice's\n"
    "index or exact label (--set \"key=C major\" --set pitch=1); repeat it for more.\n"
    "--threads sets how many threads render the tracks side by side (default 0: one per core).\n"
    "--float writes the mix as 32-bit float, which cannot clip (default: 24-bit).\n"
    "--tempo is the session's tempo as a host's play head would report it (default: none reported).\n"
    "--match plays a finished song through a master-bus instance as \"Match a song\" does, writes its\n"
    "reference rulebook to ~/.quenta/rulebooks/__session_ref__.json and mixes the session with that\n"
    "rulebook, which acts as a flat one: the mix is the same whatever the song.\n";

int failWith (const juce::String& message, int code = 1)
{
    std::cerr << "quenta-render: " << message << std::endl;
    return code;
}

juce::String defaultText (juce::RangedAudioParameter& parameter)
{
    const auto value = parameter.convertFrom0to1 (parameter.getDefaultValue());
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return value > 0.5f ? "true" : "false";
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        return choice->choices[juce::roundToInt (value)];
    return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

void listParameters()
{
    QuentaAudioProcessor processor;
    int index = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        std::cout << index++ << '\t' << ranged->getParameterID() << '\t' << ranged->getName (256) << '\t'
                  << defaultText (*ranged) << '\n';
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // An interrupted render leaves no temporary file beside its targets.
    interruptCleanup::install();
    // A file-size limit (ulimit -f) refuses a write as a full disk does; its
    // signal would end the render unheard and leave the temporary files.
    std::signal (SIGXFSZ, SIG_IGN);

    // A render is not a session the user opened: its processors never ask
    // the network whether a newer version exists.
    quenta::setUpdateChecksAllowed (false);

    // Every instance keeps its settings in ~/.quenta.
    if (userHomeFolder() == juce::File())
        return failWith ("cannot find the home folder: HOME is not a full path and the user database has no home for this user");

    SessionRenderer::Options options;
    juce::File output;
    juce::File report;
    std::vector<juce::File> inputs;
    juce::StringArray settingTexts;
    juce::File matchSong;
    bool floatFile = false;

    for (int i = 1; i < argc; ++i)
    {
        // Arguments come as UTF-8: file names and choice labels in any language.
        const auto arg = juce::String::fromUTF8 (argv[i]);
        auto nextValue = [&] () -> juce::String { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };

        if (arg == "--list-parameters")
        {
            listParameters();
            return 0;
        }
        if (arg == "-h" || arg == "--help")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "-o")
        {
            const auto path = nextValue();
            if (path.isEmpty())
                return failWith ("-o needs a file name", 2);
            output = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--sample-rate")
        {
            const auto value = nextValue();
            options.sampleRate = value.getDoubleValue();
            if (! value.containsOnly ("0123456789.") || options.sampleRate < 8000.0 || options.sampleRate > 384000.0)
                return failWith ("--sample-rate needs a rate between 8000 and 384000 Hz", 2);
        }
        else if (arg == "--block")
        {
            const auto value = nextValue();
            options.blockSize = value.getIntValue();
            if (! value.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 16384)
                return failWith ("--block needs a size between 1 and 16384 samples", 2);
        }
        else if (arg == "--tempo")
        {
            const auto value = nextValue();
            options.hostBpm = value.getDoubleValue();
            if (value.isEmpty() || ! value.containsOnly ("0123456789.") || options.hostBpm < 20.0 || options.hostBpm > 999.0)
                return failWith ("--tempo needs a tempo between 20 and 999 BPM", 2);
        }
        else if (arg == "--report")
        {
            const auto path = nextValue();
            if (path.isEmpty())
                return failWith ("--report needs a file name", 2);
            report = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--threads")
        {
            const auto value = nextValue();
            options.threads = value.getIntValue();
            if (value.isEmpty() || ! value.containsOnly ("0123456789") || options.threads > 1024)
                return failWith ("--threads needs a count between 0 (one per core) and 1024", 2);
        }
        else if (arg == "--match")
        {
            const auto path = nextValue();
            if (path.isEmpty())
                return failWith ("--match needs a song", 2);
            matchSong = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--float")
        {
            floatFile = true;
        }
        else if (arg == "--no-master")
        {
            options.master = false;
        }
        else if (arg == "--set")
        {
            settingTexts.add (nextValue());
        }
        else if (arg.startsWith ("-"))
        {
            return failWith ("unknown option " + arg + "\n" + usage, 2);
        }
        else
        {
            inputs.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
        }
    }

    // The values are checked against an instance's parameters, which must be
    // gone before the session's own instances join the hub.
    if (! settingTexts.isEmpty())
    {
        QuentaAudioProcessor reference;
        for (const auto& text : settingTexts)
        {
            juce::String error;
            const auto setting = parseParameterSetting (text, reference, error);
            if (! setting)
                return failWith (error, 2);
            options.trackSettings.push_back (*setting);
        }
    }

    if (output == juce::File())
        return failWith (juce::String ("no output file (-o)\n") + usage, 2);
    if (inputs.empty())
        return failWith (juce::String ("no input files\n") + usage, 2);
    // The outputs are checked first, so a bad target is reported before
    // minutes of rendering rather than after; the stems are opened and
    // checked next, and only then is anything written. The song to match is
    // read as the stems are, so neither output may be it either, nor the
    // rulebook the match writes.
    auto filesRead = inputs;
    std::vector<OutputTarget> targets { { output, "-o", "the mix" } }, alsoWritten;
    if (report != juce::File())
        targets.push_back ({ report, "--report", "the report" });
    if (matchSong != juce::File())
    {
        filesRead.push_back (matchSong);
        alsoWritten.push_back ({ rulebookFileForStyle (kSessionReferenceStyle), "--match", "the reference rulebook" });
    }
    juce::String error;
    if (! checkOutputTargets (targets, alsoWritten, filesRead, error))
        return failWith (error);

    // The reference is matched before the session's instances exist, so the
    // matching instance is never one of the session's tracks.
    if (matchSong != juce::File())
    {
        const auto match = matchReferenceSong (matchSong, options.blockSize);
        if (! match.matched)
            return failWith (match.message);
        for (const auto& warning : match.warnings)
            std::cerr << "quenta-render: warning: " << warning << std::endl;
        std::cerr << "reference rulebook: " << match.rulebook.getFullPathName() << std::endl;
        options.engineer = kSessionReferenceStyle;
    }

    SessionRenderer renderer (options);
    if (! renderer.load (inputs))
        return failWith (renderer.error());

    MixFile mixFile;
    if (! mixFile.open (output, filesRead, options.sampleRate, error, floatFile))
        return failWith (error);
    for (const auto& warning : renderer.warnings())
        std::cerr << "quenta-render: warning: " << warning << std::endl;
    const auto warningsShown = renderer.warnings().size();

    // The mix goes through the loudness meter and to the file as it is
    // rendered, on a thread of its own.
    LoudnessMeter meter (2, options.sampleRate);
    MixSink sink ([&] (const juce::AudioBuffer<float>& piece, int n) {
        meter.add (piece, 0, n);
        return mixFile.write (piece, n, error);
    });
    int lastPercent = -1;
    const bool rendered = renderer.render ([&] (const juce::AudioBuffer<float>& piece, int n) { return sink.push (piece, n); },
                                           [&] (double done, double total) {
        if (total < 10.0)
            return;
        const int percent = (int) (100.0 * done / total);
        if (percent != lastPercent && percent % 5 == 0)
        {
            lastPercent = percent;
            std::fprintf (stderr, "\rrendering %6.1f / %.1f s (%d%%)", done, total, percent);
            if (percent >= 100)
                std::fputc ('\n', stderr);
        }
    });
    const bool written = sink.finish();
    if (! rendered || ! written)
        return failWith (error.isNotEmpty() ? error : renderer.error());
    for (int i = warningsShown; i < renderer.warnings().size(); ++i)
        std::cerr << "quenta-render: warning: " << renderer.warnings()[i] << std::endl;

    const auto mixLoudness = meter.result();
    const auto printSummary = [&]
    {
        for (const auto& line : renderSummary (renderer))
            std::cerr << line << '\n';
        if (auto* master = renderer.masterProcessor())
            std::cerr << masterSummaryLine (summariseMaster (*master, makeUiSnapshot (*master), mixLoudness, renderer.masterNormaliserLufs())) << '\n';
        std::cerr << clippingLine (mixFile.fullScaleSamples(), mixFile.writesFloat()) << '\n';
    };

    // A master that silenced the mix, or broke it, or chains that silenced
    // stems that sound, have failed: the summary shows what they ran with,
    // and nothing is written.
    if (const auto fault = renderer.renderFault(); fault.isNotEmpty())
    {
        printSummary();
        return failWith (fault);
    }

    // Both outputs are written whole and checked before either replaces a
    // file: a disk that fills up on the report keeps the earlier mix too.
    if (! mixFile.complete (error))
        return failWith (error);
    std::optional<OutputFile> reportFile;
    if (report != juce::File())
    {
        reportFile.emplace (report);
        if (! writeRenderReport (renderer, mixLoudness, *reportFile, error))
            return failWith (error);
    }
    if (! mixFile.finish (error) || (reportFile && ! reportFile->replaceTarget (error)))
        return failWith (error);

    printSummary();
    std::cerr << "wrote " << output.getFullPathName() << " (" << (double) renderer.sessionLength() / options.sampleRate << " s)\n";
    return 0;
}
