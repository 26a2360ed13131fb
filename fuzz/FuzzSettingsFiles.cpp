// The user's settings files in ~/.quenta (session.json, config.json,
// brain.json, install.json, my_plugins.json) as a user or an outside tool
// leaves them: the input is each file's text, read through the bounded reader
// by every reader of these files. No tick follows: one would hand
// my_plugins.json's identifiers to the plug-in formats, which would scan the
// machine's plug-in folders and load what they find.
#include "ProcessSandbox.h"

#include "assistant/AssistantConfig.h"
#include "processor/InstallId.h"
#include "rules/BoundedFile.h"
#include "rules/BrainClient.h"
#include "rules/PluginChoiceFile.h"
#include "rules/SessionFile.h"
#include "rules/UserDataFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "quenta fuzz: %s\n", what);
    std::abort();
}

// A throw-away home for the run's files, gone when the fuzzer exits.
struct SettingsHome
{
    SettingsHome() { quenta::sandbox::enter (path); }
    ~SettingsHome() { quenta::sandbox::removeHome (path); }

    const std::string path = quenta::sandbox::makeHome ("quenta-fuzz-settings");
};

constexpr const char* settingsFiles[] { "session.json", "config.json", "brain.json", "install.json", "my_plugins.json" };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const SettingsHome home;

    // Written plainly: the framework's own writer syncs each file to disk,
    // which would cost most of the run.
    const auto folder = userDataFolder();
    for (const auto* name : settingsFiles)
    {
        std::ofstream file (folder.getChildFile (name).getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        if (! file.write (reinterpret_cast<const char*> (data), (std::streamsize) size).flush())
            return 0;
    }

    // The reader itself: what it gives back is the file, whole.
    const auto read = quenta::readFileWithin (folder.getChildFile ("session.json"), quenta::settingsFileLimits.maxBytes);
    if (read && (read.bytes.size() != size || std::memcmp (read.bytes.data(), data, size) != 0))
        finding ("the bounded reader changed the file's bytes");
    if (! read && size <= quenta::settingsFileLimits.maxBytes)
        finding ("the bounded reader refused a regular file within its bound");

    readSessionEngineer();

    const auto address = BrainClient::lookUpAddress();
    if (address != address.trim() || address.endsWithChar ('/'))
        finding ("the service address keeps white space or a trailing slash");
    BrainClient brain;
    brain.configure();
    if (brain.enabled && ! (address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")))
        finding ("the service client is enabled at an address that is neither http nor https");

    const auto key = quenta::readApiKey();
    for (auto p = key.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            finding ("the API key holds a control character");
    quenta::readSpeechSwitch();

    PluginChoiceFile choices (folder.getChildFile ("my_plugins.json"));
    choices.refresh();

    if (quenta::loadOrCreateInstallId (folder).isEmpty())
        finding ("an empty installation id");
    return 0;
}
