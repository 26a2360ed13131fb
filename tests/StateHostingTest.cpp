// A session reopened in a host: the built VST3 and LV2 bundles, hosted through
// the framework's plug-in hosting, settle a mix with an engineer, a pan the
// user took and a rack plug-in the engineer's rulebook chose; the host saves
// the instance, opens a fresh one, restores it and plays on; then once more
// locked, past the tick that reads the session file. The fresh one must
// continue where the first left off, with its own engineer, and not listen
// again.
#include "SessionRenderer.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The instance's own state inside what a host keeps: the framework's hosts
// wrap it (VST3 in an XML element, LV2 in a preset's text) as a length, a
// dot and the framework's base64, which holds our container.
// The host's blob as text: the VST3 host's XML comes in the framework's
// container itself, the LV2 host's preset is text already.
juce::String hostText (const juce::MemoryBlock& hostBlob)
{
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
        return outer->toString();
    return hostBlob.toString();
}

// Where our container lies in the host's text: the base64 run that holds it,
// decoded, and the container's offset and length in what it decodes to.
struct OurState
{
    int start = 0, end = 0;
    juce::MemoryBlock decoded;
    size_t offset = 0, length = 0;
};

std::optional<OurState> findOurState (const juce::String& text)
{
    for (int start = 0; start < text.length(); ++start)
    {
        if (! juce::CharacterFunctions::isDigit (text[start]) || (start > 0 && juce::CharacterFunctions::isDigit (text[start - 1])))
            continue;
        int end = start;
        while (end < text.length() && (juce::CharacterFunctions::isLetterOrDigit (text[end]) || text[end] == '.' || text[end] == '+'))
            ++end;

        OurState found { start, end, {}, 0, 0 };
        if (end - start < 16 || ! found.decoded.fromBase64Encoding (text.substring (start, end)))
            continue;
        const juce::String raw (static_cast<const char*> (found.decoded.getData()), found.decoded.getSize());
        const int magic = raw.indexOf ("VC2!");
        if (magic >= 0 && (size_t) magic + 8 <= found.decoded.getSize())
        {
            // The container: magic, the text's length, the text and a zero.
            const auto* bytes = static_cast<const unsigned char*> (found.decoded.getData()) + magic;
            const auto textLength = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
            found.offset = (size_t) magic;
            found.length = juce::jmin (textLength + 9, found.decoded.getSize() - found.offset);
            return found;
        }
        start = end;
    }
    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> ourStateIn (const juce::MemoryBlock& hostBlob)
{
    const auto found = findOurState (hostText (hostBlob));
    if (! found)
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (found->decoded.getData()) + found->offset,
                                                   (int) found->length);
}

// The host's blob with our state in it changed by `edit`; what the format's
// wrapper keeps around our container stays as it was.
juce::MemoryBlock withOurStateEdited (const juce::MemoryBlock& hostBlob, const std::function<void (juce::XmlElement&)>& edit)
{
    const auto text = hostText (hostBlob);
    const auto found = findOurState (text);
    auto ours = ourStateIn (hostBlob);
    if (! found || ours == nullptr)
        return {};
    edit (*ours);

    juce::MemoryBlock container;
    juce::AudioProcessor::copyXmlToBinary (*ours, container);
    juce::MemoryBlock decoded;
    const auto* bytes = static_cast<const char*> (found->decoded.getData());
    decoded.append (bytes, found->offset);
    decoded.append (container.getData(), container.getSize());
    decoded.append (bytes + found->offset + found->length, found->decoded.getSize() - found->offset - found->length);
    const auto edited = text.substring (0, found->start) + decoded.toBase64Encoding() + text.substring (found->end);

    juce::MemoryBlock result;
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (edited), result);
    else
        result.append (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
    return result;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

// Plays `seconds` of a bass line from the song position `from`, ticking as a
// host's message loop would, and returns the position reached.
double play (juce::AudioPluginInstance& plugin, SessionRenderer::RenderPlayHead& head, double from, double seconds)
{
    head.samplePosition = (juce::int64) std::llround (from * rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (double) (head.samplePosition + i) / rate;
            const float sample = 0.3f * (float) (std::sin (juce::MathConstants<double>::twoPi * 82.0 * t)
                                                 * (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * t)));
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        plugin.processBlock (buffer, midi);
        head.samplePosition += blockSize;
        if (b % 64 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return (double) head.samplePosition / rate;
}

// Counts the instance's ticks as they come: each one reads the session file
// as it starts, and the kernel tells of every opening of a file in the data
// folder. The instances tick on a timer of their own (the VST3 one through
// the host's message loop, the LV2 one on a thread of its own), so this is
// what a test waits on, not a time.
class SessionFileReads
{
public:
    SessionFileReads() : events (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (events >= 0)
            ::inotify_add_watch (events, sandboxDataFolder().getFullPathName().toRawUTF8(), IN_OPEN);
    }
    ~SessionFileReads()
    {
        if (events >= 0)
            ::close (events);
    }

    int count()
    {
        alignas (::inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read (events, buffer, sizeof (buffer))) > 0;)
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const ::inotify_event*> (buffer + at);
                if (event->len > 0 && std::strcmp (event->name, "session.json") == 0)
                    ++reads;
                at += (ssize_t) sizeof (::inotify_event) + (ssize_t) event->len;
            }
        return reads;
    }

private:
    int events;
    int reads = 0;
};

// Plays on from `at` a tenth of a second at a time, with the host's message
// loop run as long between, as in a playing session, until `done` holds;
// returns the position reached.
double playUntil (juce::AudioPluginInstance& plugin, SessionRenderer::RenderPlayHead& head, double at,
                  const std::function<bool()>& done, const Describe& describe)
{
    EXPECT_TRUE (runMessageLoopUntil (
        [&] {
            at = play (plugin, head, at, 0.1);
            return done();
        },
        describe, loadedMachineMs, 100));
    return at;
}

// Plays on until the instance has begun `ticks` more ticks, so that all but
// the last have ended.
double playUntilTicked (juce::AudioPluginInstance& plugin, SessionRenderer::RenderPlayHead& head, double at,
                        SessionFileReads& reads, int ticks)
{
    const int from = reads.count();
    return playUntil (plugin, head, at, [&] { return reads.count() - from >= ticks; },
                      [&] { return juce::String (reads.count() - from) + " of " + juce::String (ticks) + " ticks"; });
}

// Past the tick that reads the session file's engineer (every fourth one),
// which a reopened instance comes to once at least.
constexpr int pastTheSessionFileStep = 5;

struct HostedFormat
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;
};

std::unique_ptr<juce::AudioPluginInstance> load (const HostedFormat& hosted, SessionRenderer::RenderPlayHead& head)
{
    juce::OwnedArray<juce::PluginDescription> found;
    hosted.format->findAllTypesForFile (found, hosted.identifier);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = hosted.format->createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (plugin == nullptr)
        return nullptr;
    plugin->enableAllBuses();
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);
    return plugin;
}

void writeDataFile (const juce::String& path, const juce::String& text)
{
    const auto file = sandboxDataFolder().getChildFile (path);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// The attributes that must come back as they were saved.
const char* const keptAttributes[] {
    "quentaStyle", "panOverride", "verbOverride", "volOverride", "widthOverride", "mapSettled", "mapLoudDb",
    "mapHeldFg", "mapHeldFd", "mapHeldBal", "mapCovSec", "mapFloorDb", "mapActivePct", "mapDynDb", "mapBright",
    "mapBrightPk", "pt0m", "pt0i", "pt0f",
};

void reopenedSessionContinues (const HostedFormat& hosted)
{
    clearDataFolder();
    const juce::String rackPlugin = juce::File (QUENTA_RACK_PROBE_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    writeDataFile ("rulebooks/warm.json", R"({ "name": "warm", "style_name": "Warm",
        "plugin_jobs": { "bass": { "comp": { "id": )" + juce::JSON::toString (rackPlugin) + R"(, "format": "VST3" } } } })");
    writeDataFile ("session.json", R"({ "engineer": "warm" })");
    SessionFileReads reads;

    SessionRenderer::RenderPlayHead head;
    head.sampleRate = rate;

    juce::MemoryBlock saved;
    std::unique_ptr<juce::XmlElement> first;
    {
        auto plugin = load (hosted, head);
        ASSERT_NE (plugin, nullptr);

        // A bass track whose pan the user set; the engineer's rulebook gives
        // bass tracks a compressor plug-in.
        auto* trackType = parameterNamed (*plugin, "Track Type");
        auto* pan = parameterNamed (*plugin, "Pan Trim");
        ASSERT_TRUE (trackType != nullptr && pan != nullptr);
        // Set as normalised values: the formats' hosts read value texts differently.
        trackType->setValueNotifyingHost (13.0f / 33.0f);
        // A whole tick with the type, which notes where the knobs are.
        playUntilTicked (*plugin, head, 0.0, reads, 2);
        pan->setValueNotifyingHost (0.65f); // +30

        // Ten seconds of the song, then the same ten again: every second is
        // heard and no new one comes, so the map settles.
        play (*plugin, head, 0.0, 10.0);
        const double at = play (*plugin, head, 0.0, 10.0);

        // The ticks take the pan for the user's and the rulebook's plug-in.
        const auto savedNow = [&] {
            saved.reset();
            plugin->getStateInformation (saved);
            first = ourStateIn (saved);
            return first != nullptr;
        };
        playUntil (
            *plugin, head, at,
            [&] { return savedNow() && first->getIntAttribute ("panOverride") == 1 && first->getIntAttribute ("pt0m") == 2; },
            [&] { return first != nullptr ? first->toString() : juce::String ("no state of ours in the host's"); });
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getStringAttribute ("quentaStyle"), "warm");
        EXPECT_EQ (first->getIntAttribute ("panOverride"), 1);
        EXPECT_EQ (first->getIntAttribute ("mapSettled"), 1);
        EXPECT_GE (first->getDoubleAttribute ("mapCovSec"), 8.0);
        EXPECT_GT (first->getDoubleAttribute ("mapLoudDb"), -40.0);
        EXPECT_EQ (first->getIntAttribute ("pt0m"), 2);
        EXPECT_EQ (first->getStringAttribute ("pt0i"), rackPlugin);
        plugin->releaseResources();
    }

    // The session is reopened after the session file moved on to another
    // engineer, whose rulebook the new instance loads (and starts a mix over
    // with) before the host restores it: the saved engineer and mix win.
    writeDataFile ("rulebooks/smooth.json", R"({ "name": "smooth" })");
    writeDataFile ("session.json", R"({ "engineer": "smooth" })");
    {
        auto plugin = load (hosted, head);
        ASSERT_NE (plugin, nullptr);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        playUntilTicked (*plugin, head, play (*plugin, head, 3.0, 4.0), reads, pastTheSessionFileStep);

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        const auto second = ourStateIn (again);
        ASSERT_NE (second, nullptr);
        for (const auto* attribute : keptAttributes)
            EXPECT_EQ (second->getStringAttribute (attribute), first->getStringAttribute (attribute)) << attribute;
        EXPECT_NEAR (parameterNamed (*plugin, "Pan Trim")->getValue(), 0.65f, 1.0e-4f) << "the engine moves no knob the user took";
        plugin->releaseResources();
    }

    // The same session locked, with a role and a window height the user gave
    // it, and an instrument and key the mix had found: all of it comes back
    // beside the engineer.
    const auto locked = withOurStateEdited (saved, [] (juce::XmlElement& ours) {
        for (auto* child : ours.getChildIterator())
            if (child->getStringAttribute ("id") == "mixLock")
                child->setAttribute ("value", 1.0);
        ours.setAttribute ("userRole", "accent");
        ours.setAttribute ("editorH", 700);
        ours.setAttribute ("mapInst", "bass");
        ours.setAttribute ("mapKey", "E minor");
        ours.setAttribute ("mapKeyMask", 0xad5);
    });
    ASSERT_FALSE (locked.isEmpty());
    auto plugin = load (hosted, head);
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (locked.getData(), (int) locked.getSize());
    playUntilTicked (*plugin, head, play (*plugin, head, 3.0, 4.0), reads, pastTheSessionFileStep);

    EXPECT_GT (parameterNamed (*plugin, "Mix Locked")->getValue(), 0.5f);
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    const auto reopened = ourStateIn (again);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getStringAttribute ("quentaStyle"), "warm") << "the saved engineer, not the session file's";
    EXPECT_EQ (reopened->getStringAttribute ("userRole"), "accent");
    EXPECT_EQ (reopened->getIntAttribute ("editorH"), 700);
    EXPECT_EQ (reopened->getIntAttribute ("vocalOverride"), 1) << "locked, every override is set";
    EXPECT_EQ (reopened->getStringAttribute ("mapInst"), "bass");
    EXPECT_EQ (reopened->getStringAttribute ("mapKey"), "E minor");
    EXPECT_EQ (reopened->getIntAttribute ("mapKeyMask"), 0xad5);
    for (const auto* attribute : { "mapLoudDb", "mapHeldFg", "mapHeldFd", "pt0i" })
        EXPECT_EQ (reopened->getStringAttribute (attribute), first->getStringAttribute (attribute)) << attribute;
    plugin->releaseResources();
    clearDataFolder();
}
} // namespace

#if defined(QUENTA_VST3_BINARY_DIR)
TEST (StateHosting, AReopenedVst3SessionContinuesWhereItWasLeft)
{
    HostedFormat vst3 { std::make_unique<juce::VST3PluginFormat>(),
                        juce::File (QUENTA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName() };
    reopenedSessionContinues (vst3);
}
#endif

#if defined(QUENTA_LV2_BUNDLE_DIR)
TEST (StateHosting, AReopenedLv2SessionContinuesWhereItWasLeft)
{
    auto format = std::make_unique<juce::LV2PluginFormat>();
    format->searchPathsForPlugins (juce::FileSearchPath (juce::File (QUENTA_LV2_BUNDLE_DIR).getParentDirectory().getFullPathName()), true, false);
    HostedFormat lv2 { std::move (format), QUENTA_LV2_URI };
    reopenedSessionContinues (lv2);
}
#endif
