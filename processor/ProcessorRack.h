#pragma once

#include "chain/HostedPluginFormats.h"
#include "chain/RackEngine.h"
#include "rules/PluginChoiceFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

struct TickInputs;
struct TickTargets;

// One instance's plug-in rack: a slot for each stage a hosted plug-in can
// replace, how each slot chooses its plug-in, what a tick reads of the slots
// and how its decisions reach them. Message thread, except the slots
// themselves, which the channel strip plays on the render thread.
class ProcessorRack
{
public:
    // How one slot chooses its plug-in: a `RackSlotMode`, and the plug-in
    // for a chosen one.
    struct Choice
    {
        int mode = 0;
        juce::String identifier;
        juce::String format;
    };

    // `listener` hears of every slot's instances until `stopListening` or
    // the rack's end, whichever comes first.
    explicit ProcessorRack (RackEngine::Listener& listener);
    ~ProcessorRack();

    // The slots outlive their listener's own destructor body: their last
    // news must not reach it from there on.
    void stopListening() noexcept;

    RackSlots& slots() noexcept { return racks; }
    RackEngine& slot (RackSlot which) noexcept { return *racks[(size_t) which]; }
    const RackEngine& slot (RackSlot which) const noexcept { return *racks[(size_t) which]; }

    // The longest identifier or format name a choice keeps, in characters: a
    // path or URI as long as a file system allows. A longer one names no
    // plug-in that can be loaded, and kept, it would go into every save.
    static constexpr int maxNameLength = 4096;

    // Stores a slot's choice (an unknown slot changes nothing); the next tick
    // loads or unloads it and reads `my_plugins.json` again. A name longer
    // than `maxNameLength` is kept as none, so the slot plays its built-in
    // stage. A choice made outside a tick goes through the processor's
    // `setRackSlotChoice`, which also hands it to a save from another thread
    // at once.
    void setChoice (int slot, int mode, const juce::String& identifier, const juce::String& format);
    const Choice& choice (RackSlot which) const noexcept { return choices[(size_t) which]; }

    // What a tick reads of the rack: the choices, the file's assignments,
    // what each slot holds and which slots play this tick.
    void collectInputs (TickInputs& in);

    // Starts the loads the tick's sync decided, stores the rulebook's plug-in
    // choices, hands ready slots their hints and takes each hosted plug-in's
    // delay again.
    void apply (const TickTargets& targets);

    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // For a host that runs the message loop itself between blocks (the
    // offline renderer): whether any slot's load is queued or being created,
    // and starting the queued ones a load still running held back.
    bool loadsUnderway() const noexcept;
    void startQueuedLoads();

private:
    // Shared by every instance; outlives the slots' plug-ins, and its lookup
    // thread ends with the last instance.
    juce::SharedResourcePointer<HostedPluginFormats> pluginFormats;
    RackSlots racks;
    std::array<Choice, kNumRackSlots> choices;
    PluginChoiceFile myPlugins;
    RackEngine::Listener& listener;

    JUCE_DECLARE_NON_COPYABLE (ProcessorRack)
};
