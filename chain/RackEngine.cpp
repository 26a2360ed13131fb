#include "chain/RackEngine.h"

#include "chain/ThisPlugin.h"

#include <algorithm>

namespace
{
// The hints in order as one text, to tell whether anything changed.
juce::String signatureOf (const RackParameterHints& hints)
{
    juce::String signature;
    for (const auto& hint : hints)
    {
        for (const auto& keyword : hint.keywords)
            signature << juce::String::fromUTF8 (keyword.c_str()) << "|";
        signature << "=" << juce::String::fromUTF8 (hint.value.c_str()) << ";";
    }
    return signature;
}

// Controls of the plug-in's output level are never moved by a hint: the
// strip keeps the track's level itself.
bool namesAnOutputLevel (const juce::String& lowerName)
{
    for (auto* word : { "output", "makeup", "make up", "level", "volume", "out gain" })
        if (lowerName.contains (word))
            return true;
    return false;
}

// Each hint sets at most one parameter: the first not yet claimed by an
// earlier hint whose name contains one of its keywords. A matching output
// control is claimed and left alone; a value the plug-in reads as its
// minimum or outside its range is not applied.
void setHintedParameters (juce::AudioPluginInstance& plugin, const RackParameterHints& hints)
{
    const auto& parameters = plugin.getParameters();
    std::vector<bool> claimed ((size_t) parameters.size(), false);

    for (const auto& hint : hints)
    {
        for (int index = 0; index < parameters.size(); ++index)
        {
            if (claimed[(size_t) index])
                continue;

            auto* parameter = parameters[index];
            const auto name = parameter->getName (64).toLowerCase();
            const bool matches = std::any_of (hint.keywords.begin(), hint.keywords.end(), [&] (const std::string& keyword) {
                return name.contains (juce::String::fromUTF8 (keyword.c_str()).toLowerCase());
            });
            if (! matches)
                continue;

            claimed[(size_t) index] = true;
            if (! namesAnOutputLevel (name))
            {
                const float value = parameter->getValueForText (juce::String::fromUTF8 (hint.value.c_str()));
                if (value > 0.0001f && value <= 1.0f)
                    parameter->setValueNotifyingHost (value);
            }
            break;
        }
    }
}

// An insert or a send processes the track's own audio: a plug-in that makes
// sound of its own, or takes no audio in, would replace the track with its
// output. Empty when it may take the slot.
juce::String whyNotAnEffect (const juce::String& name, bool isInstrument, bool takesAudio)
{
    if (isInstrument)
        return name + " is an instrument, not an effect";
    if (! takesAudio)
        return name + " has no audio input";
    return {};
}
} // namespace

void RackEngine::addListener (Listener* listener)
{
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void RackEngine::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

template <typename Call>
void RackEngine::tellListeners (Call&& call)
{
    const auto toldNow = listeners;
    for (auto* listener : toldNow)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            call (*listener);
}

RackEngine::RackEngine()
{
    dryBuffer.setSize (channels.load(), blockSize.load());
}

RackEngine::~RackEngine()
{
    ready = false;
    if (instance != nullptr)
        tellListeners ([this] (Listener& l) { l.rackInstanceAboutToBeDeleted (*this, *instance); });
}

void RackEngine::request (const juce::String& format, const juce::String& identifier)
{
    if (identifier.isEmpty())
    {
        unload();
        return;
    }

    if (identifier == loadedIdentifier)
        return;

    requestedFormat = format;
    requestedIdentifier = identifier;
    pending = true;
    hintSignature.clear();

    // A creation still running is for another plug-in now.
    ++loadGeneration;
}

void RackEngine::unload()
{
    ready = false;
    ++loadGeneration;

    std::unique_ptr<juce::AudioPluginInstance> going;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        going = std::move (instance);
        takeLatency (0);
    }
    deleteInstance (std::move (going));

    loadedIdentifier.clear();
    loadFailure.clear();
    loadRefused = false;
    pending = false;
    hintSignature.clear();
}

void RackEngine::serviceLoad (PluginLookup& lookup)
{
    if (! pending || loading)
        return;

    pending = false;
    loadedIdentifier = requestedIdentifier;
    loadFailure.clear();
    loadRefused = false;

    // The old instance stays installed but unused until the new one replaces it.
    ready = false;

    loading = true;
    const auto generation = ++loadGeneration;
    lookup.lookUp (requestedFormat, requestedIdentifier,
                   [slot = juce::WeakReference<RackEngine> (this), generation] (PluginLookup::Found& found) {
                       // The slot may be gone (its processor closed) by the time
                       // its lookup ends.
                       if (auto* engine = slot.get())
                           engine->lookedUp (generation, found);
                   });
}

void RackEngine::lookedUp (juce::uint64 generation, PluginLookup::Found& found)
{
    // Only the newest request's result counts; a slot that moved on meanwhile
    // starts its newer load from the next service.
    if (loadGeneration != generation)
    {
        loading = false;
        return;
    }

    if (found.format == nullptr)
    {
        loading = false;
        loadFailure = "this host cannot load " + (requestedFormat.isEmpty() ? juce::String ("that") : requestedFormat) + " plug-ins";
        return;
    }

    // Hosting this plug-in would host it again in every copy, without end.
    if (found.thisPlugin)
    {
        loading = false;
        refuse (quenta::thisPluginRefusal());
        return;
    }

    if (found.descriptions.isEmpty())
    {
        loading = false;
        loadFailure = found.identifierOnDisk ? loadedIdentifier + " could not be loaded"
                                             : "no " + requestedFormat + " plug-in " + loadedIdentifier + " is installed";
        return;
    }

    const auto& description = *found.descriptions[0];
    if (refuse (whyNotAnEffect (description.name, description.isInstrument, description.numInputChannels > 0)))
    {
        loading = false;
        return;
    }

    const auto configuration = playConfiguration();
    found.format->createPluginInstanceAsync (
        description, configuration.sampleRate, configuration.blockSize,
        [slot = juce::WeakReference<RackEngine> (this), generation, turn = found.creationTurn] (
            std::unique_ptr<juce::AudioPluginInstance> loaded, const juce::String& error) {
            // The slot may be gone (its processor closed) or have moved on
            // to another plug-in while this one was being created; then
            // the instance is simply deleted here.
            auto* engine = slot.get();
            if (engine == nullptr)
                return;

            if (engine->loadGeneration != generation)
            {
                engine->loading = false;
                return;
            }

            engine->installLoadedInstance (std::move (loaded), error);
        });
}

void RackEngine::installLoadedInstance (std::unique_ptr<juce::AudioPluginInstance> loaded, const juce::String& error)
{
    loading = false;
    if (loaded == nullptr)
    {
        loadFailure = loadedIdentifier + " could not be loaded" + (error.isNotEmpty() ? ": " + error : juce::String());
        return;
    }

    // Prepared outside the lock, so the render thread keeps its stage
    // meanwhile; a prepare of the host in between is caught up under it.
    auto configuration = playConfiguration();
    configure (*loaded, configuration);

    // What the plug-in turns out to be, whatever its description said.
    const auto described = loaded->getPluginDescription();
    if (refuse (whyNotAnEffect (described.name, described.isInstrument, loaded->getTotalNumInputChannels() > 0)))
        return;

    std::unique_ptr<juce::AudioPluginInstance> replaced;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (playConfiguration() != configuration)
            configure (*loaded, playConfiguration());

        replaced = std::move (instance);
        instance = std::move (loaded);
        takeLatency (instance->getLatencySamples());
        lastSendMix = -1.0f;
    }
    ready = true;

    deleteInstance (std::move (replaced));
    tellListeners ([this] (Listener& l) { l.rackInstanceInstalled (*this); });
}

bool RackEngine::refuse (const juce::String& why)
{
    if (why.isEmpty())
        return false;

    loadFailure = why;
    loadRefused = true;
    tellListeners ([this] (Listener& l) { l.rackLoadRefused (*this); });
    return true;
}

void RackEngine::applyParameterHints (const RackParameterHints& hints)
{
    // No lock: only this thread replaces the instance, and hosted parameters
    // take new values from any thread, as they do from a host's automation.
    // Holding the lock would make the render thread fall back to the built-in
    // stage for a block at every new hint: another sound, and another delay.
    //
    // An instance that is not ready is on its way out; hints it took would
    // count as applied and its successor would never get them.
    if (! ready || instance == nullptr || ! autoParameterHints)
        return;

    const auto signature = signatureOf (hints);
    if (signature == hintSignature)
        return;

    hintSignature = signature;
    setHintedParameters (*instance, hints);
}

void RackEngine::prepare (double rate, int block, int numChannels)
{
    const std::lock_guard<std::mutex> lock (mutex);
    sampleRate = rate;
    blockSize = juce::jmax (1, block);
    channels = juce::jmax (1, numChannels);

    dryBuffer.setSize (channels, blockSize, false, false, true);
    lastSendMix = -1.0f;

    if (instance != nullptr)
    {
        configure (*instance, playConfiguration());
        takeLatency (instance->getLatencySamples());
    }
}

bool RackEngine::fitsTheBlock (const juce::AudioBuffer<float>& buffer) const noexcept
{
    // A plug-in that wants more channels than the block has would read and
    // write past it.
    return instance->getTotalNumInputChannels() <= buffer.getNumChannels()
        && instance->getTotalNumOutputChannels() <= buffer.getNumChannels();
}

bool RackEngine::tryProcessInsert (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (! ready.load (std::memory_order_acquire))
        return false;

    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock() || instance == nullptr || ! fitsTheBlock (buffer))
        return false;

    sittingOut = false;

    // A host block longer than prepared reaches the plug-in in prepared-size
    // pieces, which it was promised.
    const int n = buffer.getNumSamples();
    const int piece = dryBuffer.getNumSamples();
    for (int start = 0; start < n; start += piece)
    {
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       juce::jmin (piece, n - start));
        instance->processBlock (part, midi);
    }
    return true;
}

bool RackEngine::process (float mix, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (! ready.load (std::memory_order_acquire))
        return false;

    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock() || instance == nullptr || ! fitsTheBlock (buffer))
        return false;

    const float target = juce::jlimit (0.0f, 1.0f, mix);
    const float start = lastSendMix < 0.0f ? target : lastSendMix;
    lastSendMix = target;

    const int n = buffer.getNumSamples();
    const int piece = dryBuffer.getNumSamples();
    const int dryChannels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    for (int offset = 0; offset < n; offset += piece)
    {
        const int length = juce::jmin (piece, n - offset);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
        for (int ch = 0; ch < dryChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, part, ch, 0, length);

        instance->processBlock (part, midi);

        // A new share is reached over the block, not in one step.
        const float from = start + (target - start) * (float) offset / (float) n;
        const float to = start + (target - start) * (float) (offset + length) / (float) n;
        part.applyGainRamp (0, length, from, to);

        for (int ch = 0; ch < dryChannels; ++ch)
            part.addFrom (ch, 0, dryBuffer, ch, 0, length);
    }
    return true;
}

int RackEngine::latencySamples() const noexcept
{
    return ready.load() ? hostedLatency.load() : 0;
}

bool RackEngine::refreshLatency()
{
    const int now = instance != nullptr ? juce::jmax (0, instance->getLatencySamples()) : 0;
    if (now == hostedLatency.load())
        return false;

    const std::lock_guard<std::mutex> lock (mutex);
    takeLatency (now);
    return true;
}

void RackEngine::takeLatency (int samples)
{
    hostedLatency = juce::jmax (0, samples);
    if (hostedLatency > 0)
        delayLine.setSize (channels, hostedLatency, false, false, true);
    delayLine.clear();
    delayPosition = 0;
}

bool RackEngine::delayOnly (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! ready.load (std::memory_order_acquire))
        return false;

    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    const int length = hostedLatency.load();
    if (! lock.owns_lock() || instance == nullptr || length == 0)
        return false;

    // What the line held from an earlier stretch is long gone from the track.
    if (! sittingOut)
    {
        delayLine.clear();
        delayPosition = 0;
        sittingOut = true;
    }

    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), delayLine.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto* line = delayLine.getWritePointer (ch);
        int position = delayPosition;
        for (int i = 0; i < n; ++i)
        {
            std::swap (samples[i], line[position]);
            if (++position == length)
                position = 0;
        }
    }
    delayPosition = (int) ((delayPosition + (juce::int64) n) % length);
    return true;
}

RackEngine::PlayConfiguration RackEngine::playConfiguration() const noexcept
{
    return { sampleRate.load(), blockSize.load(), channels.load() };
}

void RackEngine::configure (juce::AudioPluginInstance& plugin, const PlayConfiguration& configuration)
{
    plugin.setPlayConfigDetails (configuration.channels, configuration.channels, configuration.sampleRate,
                                 configuration.blockSize);
    plugin.prepareToPlay (configuration.sampleRate, configuration.blockSize);

    // A plug-in's first block may set up buffers of its host side (the
    // framework's VST3 hosting does): that block is played here, in silence,
    // rather than on the render thread.
    juce::AudioBuffer<float> silence (juce::jmax (configuration.channels, plugin.getTotalNumInputChannels(),
                                                  plugin.getTotalNumOutputChannels()),
                                      configuration.blockSize);
    silence.clear();
    juce::MidiBuffer noEvents;
    plugin.processBlock (silence, noEvents);
}

void RackEngine::deleteInstance (std::unique_ptr<juce::AudioPluginInstance> going)
{
    if (going == nullptr)
        return;

    // Its editor window must close while the plug-in still exists.
    tellListeners ([this, &going] (Listener& l) { l.rackInstanceAboutToBeDeleted (*this, *going); });
    going.reset();
}
