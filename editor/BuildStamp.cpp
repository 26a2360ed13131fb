#include "editor/BuildStamp.h"

#include "processor/Version.h"

// The test programs link a copy compiled with a fixed time, so the editor's
// screenshots repeat from build to build; everything else shows when it was
// compiled.
#ifndef QUENTA_BUILD_TIME
 #define QUENTA_BUILD_TIME __TIME__
#endif

namespace quenta
{
juce::String versionLineText()
{
    return "v" + juce::String (kVersionText) + juce::String::fromUTF8 ("  ·  tavelo-live  ·  ") + QUENTA_BUILD_TIME;
}
} // namespace quenta
