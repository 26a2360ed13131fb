// quenta-perf: the two performance figures in one run, timed with the
// thread's CPU clock beside wall time, configurations interleaved, the
// machine's load printed before and after.
//
//   quenta-perf [--strip-only | --render-only] [--no-peers] [--rounds N] [--core K]
//               [--tracks N] [--session-seconds S] [--threads N]
#include "perf/Clocks.h"
#include "perf/RenderFigures.h"
#include "perf/StripFigures.h"

#include <juce_events/juce_events.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Printed to stdout with exit code 0 for -h or --help, and to stderr with exit code 2 for any
// argument that is unknown or fails its check.
constexpr const char* usage =
    "usage: quenta-perf [--strip-only | --render-only] [--no-peers] [--rounds N] [--core K]\n"
    "                   [--tracks N] [--session-seconds S] [--threads N]\n";

// Keeps the strip on one core, so its figures do not move with the scheduler.
bool pinToCore (int core)
{
    // Pid 0 pins the calling thread, and threads it starts afterwards inherit the mask. The render
    // runs before this, so nothing it runs is held to this core.
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) core, &set);
    return sched_setaffinity (0, sizeof (set), &set) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    quenta::bench::StripRun strip;
    quenta::bench::RenderRun render;
    bool doStrip = true, doRender = true;
    const int cores = (int) std::thread::hardware_concurrency();
    int core = cores - 1;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argument as a number. atof yields 0 for text it cannot read, so 0 is
        // accepted only when the argument is literally "0": "--rounds x" gives 0, fails, and ends
        // in the usage message.
        auto number = [&] (double& value) {
            if (i + 1 >= argc)
                return false;
            value = std::atof (argv[++i]);
            return value > 0.0 || std::strcmp (argv[i], "0") == 0;
        };
        double value = 0.0;

        if (arg == "-h" || arg == "--help")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        // Fractions pass the checks and are truncated by the int casts, so --rounds 2.7 runs 2
        // rounds. --threads accepts any number, 0 included.
        if (arg == "--strip-only")
            doRender = false;
        else if (arg == "--render-only")
            doStrip = false;
        else if (arg == "--no-peers")
            strip.peers = false;
        else if (arg == "--rounds" && number (value) && value >= 1)
            strip.rounds = (int) value;
        else if (arg == "--core" && number (value) && value < cores)
            core = (int) value;
        else if (arg == "--tracks" && number (value) && value >= 1)
            render.tracks = (int) value;
        else if (arg == "--session-seconds" && number (value) && value > 0)
            render.seconds = value;
        else if (arg == "--threads" && number (value))
            render.threads = (int) value;
        else
        {
            std::fputs (usage, stderr);
            return 2;
        }
    }

    std::printf ("machine: %d cores, load average %s\n", cores, quenta::bench::loadAverage().c_str());
    bool ok = true;

    // The call comes before && ok, so it runs even after an earlier failure. ok only records that
    // some figure failed, which makes the exit code 1.
    if (doRender)
        ok = quenta::bench::printRenderFigures (render) && ok;

    if (doStrip)
    {
        if (! pinToCore (core))
            std::printf ("(could not pin to core %d)\n", core);
        else
            std::printf ("(strip pinned to core %d)\n", core);
        ok = quenta::bench::printStripFigures (strip) && ok;
    }

    std::printf ("load average after: %s\n", quenta::bench::loadAverage().c_str());
    return ok ? 0 : 1;
}
