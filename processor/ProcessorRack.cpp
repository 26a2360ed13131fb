// The processor's side of the plug-in rack: the slot choices, what a tick
// reads of the rack and how its decisions reach the slots, the slots'
// preparation, and the hosted inserts' share of the latency.
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"

#include "rules/TickSteps.h"

#include <cmath>

void QuentaAudioProcessor::setRackSlotChoice (int slot, int mode, const juce::String& identifier,
                                              const juce::String& format)
{
    if (slot < 0 || slot >= kNumRackSlots)
        return;

    // Only a chosen plug-in keeps a name; the other modes find theirs elsewhere.
    const auto k = (size_t) slot;
    const bool chosen = mode == (int) RackSlotMode::chosenPlugin;
    rackSlotModes[k] = mode;
    rackSlotIdentifiers[k] = chosen ? identifier : juce::String();
    rackSlotFormats[k] = chosen ? format : juce::String();
    myPlugins.forceReread();
}

void QuentaAudioProcessor::collectRackInputs (TickInputs& in)
{
    in.myPlugins = myPlugins.refresh();
    for (size_t k = 0; k < racks.size(); ++k)
    {
        in.rackSlotModes[k] = rackSlotModes[k];
        in.rackSlotChoices[k] = { rackSlotIdentifiers[k].toStdString(), rackSlotFormats[k].toStdString() };
        in.rackLoadedIdentifiers[k] = racks[k]->loadedIdentifier.toStdString();
    }

    // A plug-in the sync is about to replace or unload takes no part in this
    // tick's decisions: it would get hints its successor then never gets.
    const auto commands = rackSlotCommands (in);
    for (size_t k = 0; k < racks.size(); ++k)
        in.rackSlotReady[k] = racks[k]->ready.load() && keepsLoadedPlugin (commands[k], in.rackLoadedIdentifiers[k]);
}

void QuentaAudioProcessor::applyToRack (const TickTargets& targets)
{
    if (targets.rackCommands)
    {
        bool anyPending = false;
        for (size_t k = 0; k < racks.size(); ++k)
        {
            const auto& command = (*targets.rackCommands)[k];
            racks[k]->autoParameterHints = command.autoHints;
            racks[k]->request (juce::String (command.plugin.format), juce::String (command.plugin.identifier));
            anyPending = anyPending || racks[k]->pending;
        }

        // The formats are registered by the first load any instance starts.
        if (anyPending)
            for (auto& rack : racks)
                rack->serviceLoad (pluginFormats->manager());
    }

    // Choices of the rulebook's plug-in jobs are loaded by the next tick.
    for (const auto& choice : targets.rackChoices)
        setRackSlotChoice (choice.slot, (int) RackSlotMode::chosenPlugin, juce::String::fromUTF8 (choice.identifier.c_str()),
                           juce::String::fromUTF8 (choice.format.c_str()));

    for (size_t k = 0; k < racks.size(); ++k)
        if (targets.rackHints[k] && racks[k]->ready)
            racks[k]->applyParameterHints (*targets.rackHints[k]);

    // A hosted plug-in may change its delay while it runs, and the stage
    // switches decide whether a hosted EQ or compressor is in the chain.
    for (auto& rack : racks)
        rack->refreshLatency();
    if (rackInsertLatency() != reportedRackLatency.load())
        reportLatency();
}

void QuentaAudioProcessor::rackInstanceInstalled (RackEngine&)
{
    reportLatency();
}

void QuentaAudioProcessor::prepareRackSlots (double sampleRate, int maximumBlockSize)
{
    for (auto& rack : racks)
        rack->prepare (std::floor (sampleRate), juce::jmax (1, maximumBlockSize),
                       juce::jmax (1, getTotalNumOutputChannels()));
}

int QuentaAudioProcessor::rackInsertLatency() const noexcept
{
    // The master bus hosts nothing.
    return isOn (ParamId::mode) ? 0 : channelStrip.hostedInsertLatency();
}
