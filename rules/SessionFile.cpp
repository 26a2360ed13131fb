#include "rules/SessionFile.h"

#include "rules/BoundedFile.h"
#include "rules/UserDataFolder.h"

juce::String readSessionEngineer()
{
    const auto parsed = quenta::readJsonFileToVar (userDataFolder().getChildFile ("session.json"),
                                                   quenta::settingsFileLimits);
    if (! parsed || parsed->getDynamicObject() == nullptr || ! parsed->hasProperty ("engineer"))
        return {};

    return parsed->getProperty ("engineer", {}).toString();
}
