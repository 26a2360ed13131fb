// The rule engine's side of the rack, without a processor: what the sync
// asks of each slot, and which slots count as hosting for the tick's decisions.
#include "rules/TickSteps.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

using namespace quenta::test;

// Each case sets only the compressor slot's inputs on the default tickInputs (mode, local pick,
// file switch, file assignment and loaded identifier), runs syncRack and checks that slot's
// command. From the table: mode 1 hosts nothing; mode 2 hosts the local pick with autoHints off;
// mode 0 or any other mode, 7 included, hosts the file's assignment only while the file is
// enabled.
TEST (RackSync, EachSlotsModeSaysWhatItHosts)
{
    struct Case
    {
        const char* what;
        int mode;
        PluginChoice chosen;
        bool fileEnabled;
        PluginChoice assigned;
        const char* loaded;
        // expected
        bool autoHints;
        PluginChoice hosts;
        bool keepsLoaded;
    };
    // comp and mine differ in both identifier and format, so each case shows which source the
    // hosted plug-in came from.
    const PluginChoice comp { "http://x/comp", "LV2" }, mine { "/p/Mine.vst3", "VST3" };
    const Case cases[] {
        { "follows the file", 0, {}, true, comp, "", true, comp, false },
        { "the file's plug-in already plays", 0, {}, true, comp, "http://x/comp", true, comp, true },
        { "the file's assignments are off", 0, {}, false, comp, "http://x/comp", true, {}, false },
        { "nothing assigned", 0, {}, true, {}, "", true, {}, false },
        { "an unknown mode follows the file", 7, mine, true, comp, "", true, comp, false },
        { "built-in only", 1, mine, true, comp, "http://x/comp", true, {}, false },
        { "picked here: no hints", 2, mine, true, comp, "", false, mine, false },
        { "picked here and playing", 2, mine, false, {}, "/p/Mine.vst3", false, mine, true },
        { "picked here, but nothing picked", 2, {}, true, comp, "http://x/comp", false, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto in = tickInputs();
        const auto k = (size_t) RackSlot::compressor;
        in.rackSlotModes[k] = c.mode;
        in.rackSlotChoices[k] = c.chosen;
        in.myPlugins.enabled = c.fileEnabled;
        in.myPlugins.assignments[k] = c.assigned;
        in.rackLoadedIdentifiers[k] = c.loaded;

        MixState state;
        // syncRack writes into these targets; rackCommands must be filled, which the assert below
        // requires before indexing it.
        TickTargets out (in);
        syncRack (in, state, out);

        ASSERT_TRUE (out.rackCommands.has_value());
        const auto& command = (*out.rackCommands)[k];
        EXPECT_EQ (command.autoHints, c.autoHints);
        EXPECT_EQ (command.plugin.identifier, c.hosts.identifier);
        // The format is compared only when something is hosted; for an empty identifier the test
        // leaves the format open.
        if (! c.hosts.identifier.empty())
        {
            EXPECT_EQ (command.plugin.format, c.hosts.format);
        }
        // In every row keepsLoaded is true only where the loaded identifier equals a non-empty
        // hosted identifier.
        EXPECT_EQ (keepsLoadedPlugin (command, in.rackLoadedIdentifiers[k]), c.keepsLoaded);
    }
}
