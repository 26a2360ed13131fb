#include "processor/InstallId.h"

namespace quenta
{
juce::String createInstallId()
{
    // The framework's UUID is a random RFC 4122 version-4 id; its plain text form
    // is 32 lower-case hex digits.
    return juce::Uuid().toString();
}

juce::String loadOrCreateInstallId (const juce::File& folder)
{
    const auto file = folder.getChildFile ("install.json");

    if (file.existsAsFile())
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString());
        if (parsed.isObject())
        {
            const auto id = parsed.getProperty ("installId", {}).toString();
            if (id.isNotEmpty())
                return id;
        }
    }

    const auto id = createInstallId();
    auto* object = new juce::DynamicObject();
    object->setProperty ("installId", id);
    file.replaceWithText (juce::JSON::toString (juce::var (object), false), false, false, "\r\n");
    return id;
}
} // namespace quenta
