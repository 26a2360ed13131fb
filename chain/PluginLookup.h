#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The one thread that looks hosted plug-ins up for every rack slot of the
// process, so that neither the message thread nor the render thread waits
// for a format to read what is installed.
//
// A format's lookup writes state the format shares with its creations (the
// LV2 format's world of installed plug-ins, the VST3 format's open modules),
// so lookups run one at a time, and each waits for the creation its result
// starts on the message thread to end before the next one begins: a lookup
// and a creation never use a format at once, and the message thread never
// waits for either.
//
// The formats must outlive the lookup.
class PluginLookup
{
public:
    using Formats = std::function<juce::AudioPluginFormatManager&()>;

    explicit PluginLookup (Formats formatsOnFirstUse);

    // Drops the lookups not yet begun, waits for the one running and ends
    // the thread. Results still on their way to the message thread are
    // dropped there.
    ~PluginLookup();

    // What the destructor does, for an owner that must know the thread has
    // ended before it lets go of what the lookups used. Nothing is looked up
    // afterwards. Message thread.
    void stop();

    // Every identifier a lookup has asked the format of that name about, once
    // each (whether or not it found a plug-in there). Read once `stop` has
    // ended the thread.
    juce::StringArray identifiersAsked (const juce::String& formatName) const;

    // What one lookup found.
    struct Found
    {
        // The format of the name asked for, or null when none has it.
        juce::AudioPluginFormat* format = nullptr;
        juce::OwnedArray<juce::PluginDescription> descriptions;

        // The identifier names this plug-in itself (see ThisPlugin.h): no
        // description is offered, and a bundle that is known to be ours by
        // its name or its file is not even loaded to be asked.
        bool thisPlugin = false;

        // The identifier is the path of something on disk, so a lookup that
        // found nothing there could not load it, rather than finding it
        // missing.
        bool identifierOnDisk = false;

        // The next lookup waits until every copy of this is gone: a
        // completion that starts a creation keeps one until the creation ends.
        std::shared_ptr<void> creationTurn;
    };

    // Message thread, with what was found for the identifier.
    using Completion = std::function<void (Found&)>;

    // Message thread: queues a lookup; never waits.
    void lookUp (const juce::String& formatName, const juce::String& identifier, Completion completion);

    struct Shared;

private:
    struct CreationTurn;
    struct Request
    {
        juce::String formatName, identifier;
        Completion completion;
    };

    void run();
    std::unique_ptr<Found> find (const Request& request);

    Formats formats;
    std::shared_ptr<Shared> shared;
    std::deque<Request> queue; // guarded by the shared lock
    std::map<juce::String, juce::StringArray> asked; // guarded by the shared lock
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (PluginLookup)
};
