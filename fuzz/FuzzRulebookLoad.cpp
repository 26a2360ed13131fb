// A rulebook file as a user (or a reference analysis) leaves it in
// ~/.quenta/rulebooks, loaded and then used by a tick.
#include "FuzzSession.h"

#include "rules/RulebookFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& session = quenta::fuzz::FuzzSession::get();
    session.restoreStart();

    const auto file = rulebookFileForStyle ("fuzz");
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
        return 0;

    session.processor().loadRulebook ("fuzz");
    session.tickAndPlay();
    return 0;
}
