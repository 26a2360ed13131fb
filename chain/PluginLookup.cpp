#include "chain/PluginLookup.h"

#include "chain/ThisPlugin.h"

// What the thread, the message thread and the creations in flight share; it
// lives as long as any of them holds it.
struct PluginLookup::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    int creationsUnderway = 0;
    bool stopping = false;

    // Set once the lookup is going away: a result still on its way is dropped,
    // its format may be gone.
    std::atomic<bool> closed { false };
};

// One creation's claim on the formats; the thread's next lookup waits for it.
struct PluginLookup::CreationTurn
{
    explicit CreationTurn (std::shared_ptr<Shared> s) : shared (std::move (s))
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        ++shared->creationsUnderway;
    }

    ~CreationTurn()
    {
        {
            const std::lock_guard<std::mutex> guard (shared->lock);
            --shared->creationsUnderway;
        }
        shared->changed.notify_all();
    }

    std::shared_ptr<Shared> shared;
};

PluginLookup::PluginLookup (Formats formatsOnFirstUse) : formats (std::move (formatsOnFirstUse)), shared (std::make_shared<Shared>())
{
}

PluginLookup::~PluginLookup()
{
    stop();
}

void PluginLookup::stop()
{
    shared->closed = true;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopping = true;
        queue.clear();
    }
    shared->changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void PluginLookup::lookUp (const juce::String& formatName, const juce::String& identifier, Completion completion)
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        queue.push_back ({ formatName, identifier, std::move (completion) });
    }
    shared->changed.notify_all();

    // The thread starts with the first lookup, so an instance that hosts
    // nothing keeps none.
    if (! worker.joinable())
    {
        try
        {
            worker = std::thread ([this] { run(); });
        }
        catch (...)
        {
            // Without a thread nothing is looked up: the slot stays loading
            // until it is unloaded or asked for another plug-in.
        }
    }
}

void PluginLookup::run()
{
    juce::Thread::setCurrentThreadName ("quenta-lookup");

    for (;;)
    {
        Request request;
        {
            std::unique_lock<std::mutex> guard (shared->lock);
            shared->changed.wait (guard, [this] { return shared->stopping || (! queue.empty() && shared->creationsUnderway == 0); });
            if (shared->stopping)
                return;
            request = std::move (queue.front());
            queue.pop_front();
        }

        // The turn covers the lookup and the creation its result may start.
        auto turn = std::make_shared<CreationTurn> (shared);
        std::shared_ptr<Found> found (find (request));
        found->creationTurn = std::move (turn);

        // Once the message thread is done with the result (and with the
        // creation it may start), the turn ends and the next lookup may begin.
        juce::MessageManager::callAsync ([found, state = shared, completion = std::move (request.completion)] {
            if (! state->closed && completion)
                completion (*found);
        });
    }
}

juce::StringArray PluginLookup::identifiersAsked (const juce::String& formatName) const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    const auto it = asked.find (formatName);
    return it != asked.end() ? it->second : juce::StringArray();
}

std::unique_ptr<PluginLookup::Found> PluginLookup::find (const Request& request)
{
    auto found = std::make_unique<Found>();
    try
    {
        for (auto* format : formats().getFormats())
        {
            if (format->getName() != request.formatName)
                continue;

            found->format = format;
            const auto& identifier = request.identifier;
            found->identifierOnDisk = juce::File::isAbsolutePath (identifier) && juce::File (identifier).exists();
            if (quenta::namesThisPlugin (request.formatName, identifier))
            {
                found->thisPlugin = true;
                break;
            }

            {
                const std::lock_guard<std::mutex> guard (shared->lock);
                asked[request.formatName].addIfNotAlreadyThere (identifier);
            }
            format->findAllTypesForFile (found->descriptions, identifier);

            // A copy of this plug-in under another name or path is known
            // by its class id once its module has been asked.
            for (auto* description : found->descriptions)
                found->thisPlugin = found->thisPlugin || quenta::describesThisPlugin (*description);
            if (found->thisPlugin)
                found->descriptions.clear();
            break;
        }
    }
    catch (...)
    {
        // A format that throws has found nothing.
        found->descriptions.clear();
    }
    return found;
}
