#pragma once
// Whether a name went into the framework's pool of identifiers, which keeps
// every name it ever made for the life of the process.
#include <juce_core/juce_core.h>

#include <string>

namespace quenta::test
{
// The probe pools a copy of its own: what comes back is that copy when no one
// pooled the name before, another when someone did. So probe each name once,
// and call the pool's garbageCollect() before making what is probed, so no
// timed collection drops a name pooled meanwhile.
inline bool isPooled (const std::string& name)
{
    const auto own = juce::String::fromUTF8 (name.data(), (int) name.size());
    const auto pooled = juce::StringPool::getGlobalPool().getPooledString (own);
    return pooled.getCharPointer().getAddress() != own.getCharPointer().getAddress();
}
} // namespace quenta::test
