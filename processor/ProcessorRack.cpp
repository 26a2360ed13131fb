#include "processor/ProcessorRack.h"

#include "rules/TickInputs.h"
#include "rules/TickSteps.h"
#include "rules/TickTargets.h"
#include "rules/UserDataFolder.h"

#include <algorithm>
#include <cmath>

ProcessorRack::ProcessorRack (RackEngine::Listener& rackListener)
    : myPlugins (userDataFolder().getChildFile ("my_plugins.json")),
      listener (rackListener)
{
    for (auto& rack : racks)
    {
        rack = std::make_unique<RackEngine>();
        rack->addListener (&listener);
    }
}

ProcessorRack::~ProcessorRack()
{
    stopListening();
}

void ProcessorRack::stopListening() noexcept
{
    for (auto& rack : racks)
        rack->removeListener (&listener);
}

void ProcessorRack::setChoice (int slot, int mode, const juce::String& identifier, const juce::String& format)
{
    if (slot < 0 || slot >= kNumRackSlots)
        return;

    // Only a chosen plug-in keeps a name; the other modes find theirs elsewhere.
    const bool chosen = mode == (int) RackSlotMode::chosenPlugin;
    const auto kept = [chosen] (const juce::String& name) { return chosen && name.length() <= maxNameLength ? name : juce::String(); };
    choices[(size_t) slot] = { mode, kept (identifier), kept (format) };
    myPlugins.forceReread();
}

void ProcessorRack::collectInputs (TickInputs& in)
{
    in.myPlugins = myPlugins.refresh();
    for (size_t k = 0; k < racks.size(); ++k)
    {
        in.rackSlotModes[k] = choices[k].mode;
        in.rackSlotChoices[k] = { choices[k].identifier.toStdString(), choices[k].format.toStdString() };
        in.rackLoadedIdentifiers[k] = racks[k]->loadedIdentifier.toStdString();
    }

    // A plug-in the sync is about to replace or unload takes no part in this
    // tick's decisions: it would get hints its successor then never gets.
    const auto commands = rackSlotCommands (in);
    for (size_t k = 0; k < racks.size(); ++k)
        in.rackSlotReady[k] = racks[k]->ready.load() && keepsLoadedPlugin (commands[k], in.rackLoadedIdentifiers[k]);
}

void ProcessorRack::apply (const TickTargets& targets)
{
    if (targets.rackCommands)
    {
        for (size_t k = 0; k < racks.size(); ++k)
        {
            const auto& command = (*targets.rackCommands)[k];
            racks[k]->autoParameterHints = command.autoHints;
            racks[k]->request (juce::String (command.plugin.format), juce::String (command.plugin.identifier));
        }
        startQueuedLoads();
    }

    // Choices of the rulebook's plug-in jobs are loaded by the next tick.
    for (const auto& choice : targets.rackChoices)
        setChoice (choice.slot, (int) RackSlotMode::chosenPlugin, juce::String::fromUTF8 (choice.identifier.c_str()),
                   juce::String::fromUTF8 (choice.format.c_str()));

    for (size_t k = 0; k < racks.size(); ++k)
        if (targets.rackHints[k] && racks[k]->ready)
            racks[k]->applyParameterHints (*targets.rackHints[k]);

    // A hosted plug-in may change its delay while it runs.
    for (auto& rack : racks)
        rack->refreshLatency();
}

void ProcessorRack::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    for (auto& rack : racks)
        rack->prepare (std::floor (sampleRate), juce::jmax (1, maximumBlockSize), juce::jmax (1, numChannels));
}

bool ProcessorRack::loadsUnderway() const noexcept
{
    return std::any_of (racks.begin(), racks.end(), [] (const auto& rack) { return rack->loadUnderway(); });
}

void ProcessorRack::startQueuedLoads()
{
    // The formats are registered by the first load any instance starts.
    if (std::any_of (racks.begin(), racks.end(), [] (const auto& rack) { return rack->pending; }))
        for (auto& rack : racks)
            rack->serviceLoad (pluginFormats->lookup());
}
