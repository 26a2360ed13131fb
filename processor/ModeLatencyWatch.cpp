/*
 * Hears changes to `mode` and passes each real flip to the latency report: at once on the message
 * thread, or through one posted update from any other thread.
 */
#include "processor/ModeLatencyWatch.h"

#include "chain/ParameterIds.h"

#include <utility>

ModeLatencyWatch::ModeLatencyWatch (juce::AudioProcessorValueTreeState& tree, std::function<bool()> modeChanged,
                                    std::function<void()> reportLatency)
    : parameters (tree), changed (std::move (modeChanged)), report (std::move (reportLatency))
{
    parameters.addParameterListener (ParamId::mode, this);
}

ModeLatencyWatch::~ModeLatencyWatch()
{
    stop();
}

void ModeLatencyWatch::stop()
{
    // The exchange makes a second `stop` (the destructor's) remove nothing twice.
    if (std::exchange (listening, false))
        parameters.removeParameterListener (ParamId::mode, this);
    // Drops an update already posted, so `report` cannot run after `stop`.
    cancelPendingUpdate();
}

void ModeLatencyWatch::parameterChanged (const juce::String&, float)
{
    // Moves that stay on the same side post nothing.
    if (! changed())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        report();
    else
        triggerAsyncUpdate();
}

void ModeLatencyWatch::handleAsyncUpdate()
{
    report();
}
