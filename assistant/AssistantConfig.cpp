#include "assistant/AssistantConfig.h"

#include "rules/BoundedFile.h"
#include "rules/UserDataFolder.h"

namespace quenta
{
juce::var readConfigValue (const juce::Identifier& key)
{
    // The keys asked for below; any other member of the file is left out.
    static const JsonMemberNames names { "anthropic_api_key", "juv_voice" };
    const auto parsed = readJsonFileToVar (userDataFolder().getChildFile ("config.json"), settingsFileLimits, names);
    if (! parsed)
        return {};

    // getDynamicObject, not isObject: the framework's var counts arrays as objects too.
    if (auto* object = parsed->getDynamicObject(); object != nullptr && object->hasProperty (key))
        return object->getProperty (key);
    return {};
}

juce::String readApiKey()
{
    const auto value = readConfigValue ("anthropic_api_key");
    if (! value.isString())
        return {};

    const auto key = value.toString().trim();

    // The key travels as a request header line; a key with a line break or
    // another control character inside could smuggle in further headers.
    for (auto p = key.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return {};

    return key;
}

std::atomic<bool>& speechEnabled()
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

void readSpeechSwitch()
{
    const auto value = readConfigValue ("juv_voice");
    if (! value.isVoid())
        speechEnabled().store (static_cast<bool> (value));
}
} // namespace quenta
