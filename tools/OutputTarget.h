#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A file the renderer writes: the mix (-o) or the report (--report).
struct OutputTarget
{
    juce::File file;
    const char* option;   // "-o"
    const char* what;     // "the mix"
};

// True when `target` may be written: a new file in a folder that exists, or
// an existing regular file that is neither an input nor one of `others`.
// Writing replaces the file through a rename, so a symbolic link would be
// replaced by a file instead of written through, and a device, FIFO or
// socket by a regular file: all are refused, as are folders. Otherwise false
// with `error` saying why in one line.
bool checkOutputTarget (const OutputTarget& target, const std::vector<juce::File>& inputs,
                        const std::vector<OutputTarget>& others, juce::String& error);
