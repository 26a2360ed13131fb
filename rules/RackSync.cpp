// The rack follows the slot modes and `my_plugins.json`: what each slot
// should host, and whether the engine's hints may reach it.
#include "rules/TickSteps.h"

std::array<RackSlotCommand, kNumRackSlots> rackSlotCommands (const TickInputs& in)
{
    std::array<RackSlotCommand, kNumRackSlots> commands;
    for (size_t slot = 0; slot < commands.size(); ++slot)
    {
        auto& command = commands[slot];
        const auto mode = in.rackSlotModes[slot];

        // A plug-in the user picked here keeps the settings the user gave it.
        command.autoHints = mode != (int) RackSlotMode::chosenPlugin;

        if (mode == (int) RackSlotMode::chosenPlugin)
            command.plugin = in.rackSlotChoices[slot];
        else if (mode != (int) RackSlotMode::builtInOnly && in.myPlugins.enabled)
            command.plugin = in.myPlugins.assignments[slot];
    }
    return commands;
}

bool keepsLoadedPlugin (const RackSlotCommand& command, const std::string& loadedIdentifier) noexcept
{
    return ! command.plugin.identifier.empty() && command.plugin.identifier == loadedIdentifier;
}

void syncRack (const TickInputs& in, MixState&, TickTargets& out)
{
    out.rackCommands = rackSlotCommands (in);
}
