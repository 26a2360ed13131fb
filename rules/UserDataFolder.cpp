#include "rules/UserDataFolder.h"

juce::File userDataFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".quenta");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
