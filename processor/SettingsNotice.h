#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace quenta
{
// Why a settings file of the user's (or an address in one) is not used, told
// once for each change of it: read on every tick, a file that stays refused
// would otherwise repeat its refusal over anything else the status line says.
class SettingsNotice
{
public:
    // Takes this tick's refusal (empty when the file is used, or missing) and
    // the file's version (its modification time, say). True when it is news:
    // a refusal after none, another text, or the same text for a changed file.
    bool observe (const std::string& refusal, std::int64_t version)
    {
        if (refusal.empty())
        {
            seen.clear();
            return false;
        }
        if (refusal == seen && version == seenVersion)
            return false;
        seen = refusal;
        seenVersion = version;
        latest = juce::String::fromUTF8 (refusal.data(), (int) refusal.size());
        ++raised;
        return true;
    }

    // The last refusal told, and how many were told: a reader shows the text
    // when the count moves.
    const juce::String& text() const noexcept { return latest; }
    int count() const noexcept { return raised; }

private:
    std::string seen;
    std::int64_t seenVersion = 0;
    juce::String latest;
    int raised = 0;
};
} // namespace quenta
