#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace quenta::test
{
// A locale that writes decimals with a comma, compiled into `folder` so the
// test needs none installed, and made the C library's. Returns false when it
// cannot be made here.
inline bool useCommaDecimalLocale (const juce::File& folder)
{
    juce::ChildProcess localedef;
    const auto target = folder.getChildFile ("de_DE.UTF-8").getFullPathName();
    if (! localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", target }))
        return false;
    localedef.waitForProcessToFinish (60000);
    setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    return std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point == std::string (",");
}

inline void useClassicLocale()
{
    std::setlocale (LC_ALL, "C");
    unsetenv ("LOCPATH");
}
} // namespace quenta::test
