/*
 * Decides whether a path may be written as a render output. The checks run in order: lstat,
 * folder, missing parent, overlap with inputs and other outputs, link, non-regular file, and
 * finally a real temporary file made and removed. The first failure is reported as one line in
 * `error`. checkOutputTargets runs that check for each target against all the others.
 */
#include "OutputTarget.h"
#include "SameFile.h"

#include "rules/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

bool checkOutputTarget (const OutputTarget& target, const std::vector<juce::File>& inputs,
                        const std::vector<OutputTarget>& others, juce::String& error)
{
    const auto path = target.file.getFullPathName();
    const auto option = juce::String (target.option);

    // The file itself, links not followed; the framework's own test would
    // call a socket a folder.
    struct stat info {};
    const bool exists = ::lstat (path.toRawUTF8(), &info) == 0;
    // Any lstat failure other than a missing file, such as a denied search permission, stops the
    // check with the system's reason.
    if (! exists && errno != ENOENT)
    {
        error = "cannot write " + path + ": " + juce::String (std::strerror (errno));
        return false;
    }

    std::error_code ignored;
    // is_directory follows links, so a link to a folder gets the folder message before the link
    // check below.
    if (exists && std::filesystem::is_directory (path.toStdString(), ignored))
    {
        error = path + " is a folder; " + option + " needs a file name";
        return false;
    }
    // The parent folder matters only for a new file; an existing one already proves it.
    if (! exists && ! std::filesystem::is_directory (target.file.getParentDirectory().getFullPathName().toStdString(), ignored))
    {
        error = "cannot write " + path + ": the folder " + target.file.getParentDirectory().getFullPathName() + " does not exist";
        return false;
    }
    for (const auto& input : inputs)
    {
        if (isSameFile (input, target.file))
        {
            error = path + " is also an input; " + target.what + " would overwrite it";
            return false;
        }
    }
    for (const auto& other : others)
    {
        // Empty File entries are skipped, so an output that was not asked for matches nothing.
        if (other.file != juce::File() && isSameFile (other.file, target.file))
        {
            error = path + " is also " + other.what + " (" + other.option + "); " + target.what + " would overwrite it";
            return false;
        }
    }
    if (exists && S_ISLNK (info.st_mode))
    {
        error = path + " is a symbolic link; " + option + " writes a regular file or a new one, never through a link";
        return false;
    }
    if (exists && ! S_ISREG (info.st_mode))
    {
        error = path + " is not a regular file (a device, FIFO or socket); " + option + " writes a regular file or a new one";
        return false;
    }
    // Permissions do not stop root, a read-only mount does, and either shows
    // only when a file is made there: the write's own temporary file is made
    // and removed now, so the folder is found wanting before the render.
    if (const quenta::FileReplacement probe (target.file); ! probe.isOpen())
    {
        // The probe's own problem text says why no file could be made in the folder.
        error = probe.problem();
        return false;
    }
    return true;
}

bool checkOutputTargets (const std::vector<OutputTarget>& targets, const std::vector<OutputTarget>& alsoWritten,
                         const std::vector<juce::File>& inputs, juce::String& error)
{
    // Each target is checked against alsoWritten plus every other target; with three targets,
    // target 0 faces targets 1 and 2. The first failure ends the loop.
    for (size_t i = 0; i < targets.size(); ++i)
    {
        auto others = alsoWritten;
        for (size_t j = 0; j < targets.size(); ++j)
            if (j != i)
                others.push_back (targets[j]);
        if (! checkOutputTarget (targets[i], inputs, others, error))
            return false;
    }
    return true;
}
