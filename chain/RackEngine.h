#pragma once

#include "chain/PluginLookup.h"
#include "chain/RackParameterHint.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The seven slots where a hosted plug-in can take the place of a built-in stage.
enum class RackSlot
{
    compressor = 0,
    deesser = 1,
    saturation = 2,
    eq = 3,
    reverb = 4,
    delay = 5,
    pitch = 6
};

inline constexpr int kNumRackSlots = 7;

// Each slot's key in `my_plugins.json`, in slot order.
inline constexpr const char* rackCategoryKeys[kNumRackSlots] { "compressor", "deesser", "saturation", "eq",
                                                                "reverb",     "delay",   "pitch" };

// Reverb and delay are sends that add the plug-in's output to the track; the
// others are inserts that process the track in place of their stage.
inline constexpr bool isSendSlot (RackSlot slot) { return slot == RackSlot::reverb || slot == RackSlot::delay; }

// How a slot chooses what it hosts. Any other stored value follows the file.
enum class RackSlotMode
{
    followMyPlugins = 0,
    builtInOnly = 1,
    chosenPlugin = 2
};

// One hosted-plug-in slot.
//
// Loading, unloading and hints run on the message thread, which is also the
// only thread that replaces `instance`. The render thread uses the instance
// only while `ready` is set and the mutex could be taken without waiting;
// otherwise the chain runs the built-in stage. The host's prepare takes the
// mutex to re-prepare the instance for a new format.
//
// A load starts from a request (`request`), is started by `serviceLoad`, which
// asks the format to create the instance asynchronously, and ends in
// `installLoadedInstance` on the message thread. A load that was superseded
// (a newer request, an unload) or whose slot is gone by then installs nothing.
class RackEngine
{
public:
    // Told, on the message thread, about the hosted instance changing.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The instance is about to be deleted: whatever shows it (its editor
        // window) lets go of it now. Called while it is still alive.
        virtual void rackInstanceAboutToBeDeleted (RackEngine&, juce::AudioPluginInstance&) {}

        // A new instance is installed and ready.
        virtual void rackInstanceInstalled (RackEngine&) {}

        // The plug-in asked for is not an effect and was not loaded;
        // `loadFailure` says why.
        virtual void rackLoadRefused (RackEngine&) {}
    };

    RackEngine();
    ~RackEngine();

    // Queues a load; an empty identifier unloads. The identifier of the last
    // started load is never requested again (whatever the format, and even
    // when that load failed): only another identifier or an unload retries.
    void request (const juce::String& format, const juce::String& identifier);

    // Drops the instance and any request.
    void unload();

    // Starts the queued load, unless one is still under way: `lookup` asks
    // the first format whose name matches for the identifier's descriptions
    // on its own thread, and the creation starts from the result on the
    // message thread. Without a match nothing is loaded and the request is
    // not retried. Never waits.
    void serviceLoad (PluginLookup& lookup);

    // The end of an asynchronous creation: prepares and installs the instance
    // (deleting the one it replaces) and marks the slot ready. Without an
    // instance the slot stays not ready and `loadFailure` says why.
    void installLoadedInstance (std::unique_ptr<juce::AudioPluginInstance> loaded, const juce::String& error);

    // Sets the hinted parameters of the hosted instance, when hints are
    // allowed and differ from the last ones applied.
    void applyParameterHints (const RackParameterHints& hints);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The host's prepare: the play configuration for this and later
    // instances, and the dry buffer that send use needs for such blocks.
    void prepare (double sampleRate, int blockSize, int channels);

    // Render thread, insert use: when the slot holds a ready instance and its
    // lock is free, the hosted plug-in processes the block in place and true
    // is returned; a loading, busy or empty slot returns false so the
    // built-in stage runs.
    bool tryProcessInsert (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    // Render thread, send use: the block becomes dry + mix x the plug-in's
    // output, mix clamped to 0..1 and ramped across the block from the last
    // one. Returns whether the plug-in ran.
    bool process (float mix, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    // Render thread, for a block the plug-in sits out while its delay is in
    // the latency the host was told (the track is not engaged): the block is
    // delayed as the plug-in would have delayed it. Returns whether it was.
    bool delayOnly (juce::AudioBuffer<float>& buffer) noexcept;

    // Any thread: the delay the hosted plug-in adds while the chain uses it.
    int latencySamples() const noexcept;

    // Message thread: takes the hosted plug-in's current delay (a plug-in may
    // change it while it runs). Returns whether it changed.
    bool refreshLatency();

    // Guards `instance`; the render thread only ever tries it.
    std::mutex mutex;

    // Written on the message thread only (under the mutex); the plug-in panel
    // reads it there to open the plug-in's own window.
    std::unique_ptr<juce::AudioPluginInstance> instance;

    // Empty when the hints must be applied again (a new plug-in).
    juce::String hintSignature;

    // Hints may be applied; off while the user picked the plug-in here.
    bool autoParameterHints = true;

    // The instance is loaded, prepared and installed.
    std::atomic<bool> ready { false };

    // An asynchronous lookup or creation is running.
    std::atomic<bool> loading { false };

    // Message thread: why the last started load installed nothing ("" while
    // it runs and once it is installed), for the window's status line and
    // the renderer's summary.
    juce::String loadFailure;

    // Message thread: the last started load was turned away because the
    // plug-in is no effect (an instrument, or no audio input), not because
    // it failed; `loadFailure` says which.
    bool loadRefused = false;

    // Message thread: a load is queued or being created.
    bool loadUnderway() const noexcept { return pending || loading.load(); }

    // The identifier of the last started load, and the pending request.
    juce::String loadedIdentifier;
    juce::String requestedFormat;
    juce::String requestedIdentifier;
    bool pending = false;

private:
    struct PlayConfiguration
    {
        double sampleRate;
        int blockSize;
        int channels;

        bool operator!= (const PlayConfiguration& other) const
        {
            return sampleRate != other.sampleRate || blockSize != other.blockSize || channels != other.channels;
        }
    };

    PlayConfiguration playConfiguration() const noexcept;
    static void configure (juce::AudioPluginInstance& plugin, const PlayConfiguration& configuration);
    void deleteInstance (std::unique_ptr<juce::AudioPluginInstance> going);
    bool fitsTheBlock (const juce::AudioBuffer<float>& buffer) const noexcept;
    bool refuse (const juce::String& why);
    void lookedUp (juce::uint64 generation, PluginLookup::Found& found);

    // Written by the host's prepare, read by the message thread's installs.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<int> channels { 2 };

    // The render thread's own, sized by prepare under the mutex.
    juce::AudioBuffer<float> dryBuffer;
    float lastSendMix = -1.0f; // below 0: no block yet, start at the new mix

    // The plug-in's delay, and a line of that length for the blocks it sits
    // out (sized under the mutex off the render thread).
    void takeLatency (int samples);
    std::atomic<int> hostedLatency { 0 };
    juce::AudioBuffer<float> delayLine;
    int delayPosition = 0;
    bool sittingOut = false;

    // Tells an asynchronous lookup or creation whether it is still the load wanted.
    juce::uint64 loadGeneration = 0;

    // Each listener is called with the list as it was when the news came,
    // skipping one that removed itself meanwhile.
    template <typename Call>
    void tellListeners (Call&& call);
    std::vector<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RackEngine)
    JUCE_DECLARE_NON_COPYABLE (RackEngine)
};

// Every slot of one instance, indexed by `RackSlot`.
using RackSlots = std::array<std::unique_ptr<RackEngine>, kNumRackSlots>;
