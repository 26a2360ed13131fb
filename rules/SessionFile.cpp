#include "rules/SessionFile.h"

#include "rules/UserDataFolder.h"

juce::String readSessionEngineer()
{
    const auto file = userDataFolder().getChildFile ("session.json");
    if (! file.existsAsFile())
        return {};

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    if (! parsed.isObject() || ! parsed.hasProperty ("engineer"))
        return {};

    return parsed.getProperty ("engineer", {}).toString();
}
