#include "processor/InstallId.h"

#include "rules/BoundedFile.h"
#include "rules/FileReplacement.h"

namespace quenta
{
namespace
{
const JsonMemberNames& installFileNames()
{
    static const JsonMemberNames names { "installId" };
    return names;
}
} // namespace

juce::String createInstallId()
{
    // The framework's UUID is a random RFC 4122 version-4 id; its plain text form
    // is 32 lower-case hex digits.
    return juce::Uuid().toString();
}

juce::String loadOrCreateInstallId (const juce::File& folder)
{
    const auto file = folder.getChildFile ("install.json");

    const auto read = readFileWithin (file, settingsFileLimits.maxBytes);
    if (read)
        if (const auto parsed = parseJsonToVar (read.bytes, settingsFileLimits, installFileNames()); parsed && parsed->isObject())
            if (const auto id = parsed->getProperty ("installId", {}).toString(); id.isNotEmpty())
                return id;

    const auto id = createInstallId();

    // Writing replaces the file through a rename, which would put a regular
    // file in place of a FIFO or device the user keeps under that name: such
    // a file is left alone and the new id serves this run only.
    if (read.failure == FileRead::Failure::notRegularFile)
        return id;

    // A write that fails (a full disk) leaves the file as it was, and the
    // new id serves this run only.
    auto* object = new juce::DynamicObject();
    object->setProperty ("installId", id);
    juce::String ignored;
    replaceFileWithText (file, juce::JSON::toString (juce::var (object), false), ignored);
    return id;
}
} // namespace quenta
