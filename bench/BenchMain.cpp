#include "ProcessSandbox.h"
#include "processor/UpdateCheck.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The benchmarks build processors: like the tests, they get a throw-away
    // home (no install file in the real one) and never ask the network.
    const auto home = quenta::sandbox::makeHome ("quenta-bench-home");
    quenta::sandbox::enter (home);
    quenta::setUpdateChecksAllowed (false);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    quenta::sandbox::removeHome (home);
    return result;
}
