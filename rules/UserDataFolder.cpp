#include "rules/UserDataFolder.h"

juce::File userDataFolderLocation()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".quenta");
}

juce::File userDataFolder()
{
    const auto folder = userDataFolderLocation();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
