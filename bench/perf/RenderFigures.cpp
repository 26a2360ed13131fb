/*
 * Times the renderer binary as a child process and prints its speed, CPU use, peak memory and
 * whether its output depends on the thread count. printRenderFigures makes a fresh temporary work
 * folder, lets prepareHome write a sandboxed home into it and lets writeSessionStems write a short
 * and a four-times-longer set of stems. It then calls render for three every-thread renders, with
 * the one-thread render after the second of them, and finally one long render. Each render spawns
 * the child, waits for it and returns an Outcome. The work folder is deleted before the function
 * returns on every path.
 */
#include "perf/RenderFigures.h"

#include "perf/Clocks.h"
#include "perf/SessionStems.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quenta::bench
{
namespace
{
// ok stays false when the spawn or the wait fails, and the caller prints timings only when every
// needed Outcome is ok, so the zeroed fields are never reported.
struct Outcome
{
    bool ok = false;
    double wall = 0.0, cpu = 0.0;
    double peakMegabytes = 0.0;
};

// Runs quenta-render as a child with its home in the sandbox, and reads back
// its wall time, CPU time and peak resident memory.
Outcome render (const juce::File& renderer, const juce::File& home, const juce::File& output,
                const std::vector<juce::File>& stems, int threads, const juce::File& log)
{
    std::vector<std::string> args { renderer.getFullPathName().toStdString(), "-o", output.getFullPathName().toStdString(),
                                    "--threads", std::to_string (threads) };
    for (const auto& stem : stems)
        args.push_back (stem.getFullPathName().toStdString());

    // The child's environment: ours, with its own home, no update check and no analysis service.
    std::vector<std::string> environment;
    // rfind (prefix, 0) == 0 is a prefix test, so every variable is copied except those starting
    // with one of the three names.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("QUENTA_UPDATE_URL=", 0) != 0 && entry.rfind ("TAVELO_BRAIN_URL=", 0) != 0)
            environment.push_back (entry);
    }
    environment.push_back ("HOME=" + home.getFullPathName().toStdString());
    // The update URL is set to an empty value, while the third filtered variable is left out
    // altogether.
    environment.push_back ("QUENTA_UPDATE_URL=");

    // These pointers point into the strings held by args and environment, so neither vector may
    // change until posix_spawn has returned; both lists end with nullptr, as posix_spawn requires.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Sends the child's stderr (descriptor 2) to the log, truncated on every render, so the log
    // holds only the latest render's messages, which failed () prints.
    posix_spawn_file_actions_addopen (&actions, 2, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Outcome outcome;
    // The clock starts before the spawn, so the wall time includes the child's start-up and exit.
    const double start = wallSeconds();
    pid_t child = 0;
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return outcome;

    int status = 0;
    rusage usage {};
    // wait4 blocks until this child ends and fills usage with that child's own resource figures.
    if (wait4 (child, &status, 0, &usage) != child)
        return outcome;

    outcome.wall = wallSeconds() - start;
    // User plus system time in seconds: 2 s 500000 us of user time and 0 s 250000 us of system
    // time give 2.75 s.
    outcome.cpu = (double) usage.ru_utime.tv_sec + 1.0e-6 * (double) usage.ru_utime.tv_usec
                + (double) usage.ru_stime.tv_sec + 1.0e-6 * (double) usage.ru_stime.tv_usec;
    outcome.peakMegabytes = (double) usage.ru_maxrss / 1024.0; // Linux reports kilobytes
    // A child killed by a signal, or exiting with a non-zero status, counts as a failed render.
    outcome.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    return outcome;
}

bool sameContent (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    // False as well when either file cannot be read.
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
}

// The demo's engineer, named by the session file, so the rule engine sets a
// full chain on every track.
bool prepareHome (const juce::File& home)
{
    const auto rulebooks = home.getChildFile (".quenta/rulebooks");
    // QUENTA_SOURCE_DIR is a build-time macro, so the rulebook is read from the source tree.
    const juce::File engineer (juce::String (QUENTA_SOURCE_DIR) + "/tools/demo/demo_engineer.json");
    // The three steps short-circuit, so the first that fails makes the whole setup fail.
    return rulebooks.createDirectory() && engineer.copyFileTo (rulebooks.getChildFile ("demo_engineer.json"))
        && home.getChildFile (".quenta/session.json").replaceWithText ("{ \"engineer\": \"demo_engineer\" }\n");
}
} // namespace

bool printRenderFigures (const RenderRun& run)
{
    // The renderer is expected to sit next to the running bench executable.
    const auto renderer = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("quenta-render");
    // A fresh, unused folder name, so leftovers from another run are never reused or overwritten.
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quenta-perf", "");
    const auto home = work.getChildFile ("home");
    const auto log = work.getChildFile ("render.log");
    const int threads = run.threads > 0 ? run.threads : (int) std::thread::hardware_concurrency();
    bool ok = false;

    // Prints the message, followed by the trimmed log of the last render when one exists.
    auto failed = [&] (const char* what) {
        std::printf ("renderer: %s", what);
        if (log.existsAsFile())
            std::printf (": %s", log.loadFileAsString().trim().toRawUTF8());
        std::printf ("\n");
    };

    // The order matters: the work folder must exist before prepareHome writes into it.
    if (! renderer.existsAsFile() || ! work.createDirectory() || ! prepareHome (home))
    {
        failed ("cannot set up (is quenta-render built?)");
        work.deleteRecursively();
        return false;
    }

    const auto stems = writeSessionStems (work.getChildFile ("short"), run.tracks, run.seconds);
    const auto longStems = writeSessionStems (work.getChildFile ("long"), run.tracks, 4.0 * run.seconds);
    const auto parallelMix = work.getChildFile ("parallel.wav"), serialMix = work.getChildFile ("serial.wav");

    if (stems.empty() || longStems.empty())
    {
        failed ("cannot write the stems");
    }
    else
    {
        // Every-thread renders before, between and after the one-thread render.
        std::vector<Outcome> parallel;
        Outcome serial;
        bool rendered = true;
        // Stops at the first failed render; in round 1 (the second round) the one-thread render
        // runs between two every-thread renders.
        for (int round = 0; round < 3 && rendered; ++round)
        {
            parallel.push_back (render (renderer, home, parallelMix, stems, threads, log));
            rendered = parallel.back().ok;
            if (round == 1 && rendered)
                rendered = (serial = render (renderer, home, serialMix, stems, 1, log)).ok;
        }
        // The long render runs only when every earlier render succeeded.
        const auto longer = rendered ? render (renderer, home, work.getChildFile ("long.wav"), longStems, threads, log) : Outcome {};

        if (! rendered || ! longer.ok)
        {
            failed ("a render failed");
        }
        else
        {
            // With exactly three entries after sorting by wall time, index 1 is the median and
            // index 0 the fastest. The factor is session length over wall time: a 30 s session
            // rendered in 1.5 s gives 20.0 x.
            std::sort (parallel.begin(), parallel.end(), [] (auto& a, auto& b) { return a.wall < b.wall; });
            const auto& middle = parallel[1];
            // Each every-thread render overwrote parallel.wav, so the comparison uses the last
            // one.
            const bool identical = sameContent (parallelMix, serialMix);
            std::printf ("renderer, %d tracks + master, %g s session (x real time, wall; median of 3):\n", run.tracks, run.seconds);
            std::printf ("  %d threads  %6.1f x   (best %.1f x, CPU busy %.1f cores)\n", threads, run.seconds / middle.wall,
                         run.seconds / parallel[0].wall, middle.cpu / middle.wall);
            std::printf ("  1 thread   %6.1f x   (CPU %.2f s, preparing every instance included)\n", run.seconds / serial.wall,
                         serial.cpu);
            std::printf ("  output identical to the one-thread render: %s\n", identical ? "yes" : "NO");
            std::printf ("  peak memory: %.0f MB at %g s, %.0f MB at %g s\n", middle.peakMegabytes, run.seconds,
                         longer.peakMegabytes, 4.0 * run.seconds);
            // Only differing output fails the run; slow timings never do.
            ok = identical;
        }
    }

    work.deleteRecursively();
    return ok;
}
} // namespace quenta::bench
