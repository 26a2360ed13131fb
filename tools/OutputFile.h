#pragma once

#include "InterruptCleanup.h"

#include "rules/FileReplacement.h"

// One of the renderer's outputs on its way to its target: written whole and
// checked to its last byte before it replaces the target, and its temporary
// file removed when the render is interrupted first.
class OutputFile final : public quenta::FileReplacement
{
public:
    explicit OutputFile (const juce::File& destination) : FileReplacement (destination) { interruptCleanup::add (temporaryFile()); }

    // Removed before it is forgotten, so no interruption can come between.
    ~OutputFile()
    {
        temporaryFile().deleteFile();
        interruptCleanup::remove (temporaryFile());
    }
};
