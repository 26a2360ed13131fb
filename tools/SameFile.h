#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

// True when both name one file: the same path, or two paths to one file
// (links, "./", another spelling of the folder), also when that file does not
// exist yet (one name in one folder).
inline bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    if (std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error))
        return true;
    return a.getFileName() == b.getFileName() && ! a.exists() && ! b.exists()
        && std::filesystem::equivalent (a.getParentDirectory().getFullPathName().toStdString(),
                                        b.getParentDirectory().getFullPathName().toStdString(), error);
}
