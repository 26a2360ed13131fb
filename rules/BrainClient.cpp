#include "rules/BrainClient.h"

#include "rules/BoundedFile.h"
#include "rules/UserDataFolder.h"

#include <cstdlib>

juce::String BrainClient::lookUpAddress()
{
    juce::String address;

    if (const auto parsed = quenta::readJsonFileToVar (userDataFolder().getChildFile ("brain.json"),
                                                       quenta::settingsFileLimits))
        if (parsed->isObject())
            address = parsed->getProperty ("url", {}).toString();

    if (address.isEmpty())
        if (const char* fromEnvironment = std::getenv ("TAVELO_BRAIN_URL"))
            address = juce::String::fromUTF8 (fromEnvironment);

    address = address.trim();
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);
    return address;
}

void BrainClient::configure()
{
    const auto address = lookUpAddress();
    if (address != url)
    {
        url = address;
        requestKey.clear();
    }
    enabled = url.isNotEmpty();
}
