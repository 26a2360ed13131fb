#include "rules/SessionFile.h"

#include "rules/BoundedFile.h"
#include "rules/RulebookFile.h"
#include "rules/UserDataFolder.h"

namespace
{
std::string textOf (const juce::var& value)
{
    return value.toString().toStdString();
}

// Only a boolean or a number switches live on: a string or an object that
// happens to be there does not.
bool switchOf (const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return (bool) value;
    return false;
}
} // namespace

SessionFileKeys readSessionFileKeys()
{
    static const quenta::JsonMemberNames names { "engineer", "genre", "live" };

    SessionFileKeys keys;
    const auto file = userDataFolder().getChildFile ("session.json");
    // The time first: an edit that lands during the read shows as a change.
    keys.modifiedMs = fileModificationTimeMs (file);
    std::string why;
    const auto parsed = quenta::readJsonFileToVar (file, quenta::settingsFileLimits, names, &why);
    if (! why.empty())
        keys.refusal = "session.json is not used: " + why;
    if (parsed && parsed->getDynamicObject() == nullptr)
        keys.refusal = "session.json is not used: not a JSON object";
    if (! parsed || parsed->getDynamicObject() == nullptr)
        return keys;

    keys.engineer = textOf (parsed->getProperty ("engineer", {}));
    keys.genre = textOf (parsed->getProperty ("genre", {}));
    keys.live = switchOf (parsed->getProperty ("live", {}));
    return keys;
}

juce::String readSessionEngineer()
{
    return juce::String::fromUTF8 (readSessionFileKeys().engineer.c_str());
}
