// The state blob again, in a cheaper harness beside the full one: the restore
// and a single block, no tick. Many times the full target's speed, so a short
// run goes deep into the blob reader; the full target then plays what it
// found through every stage.
#include "FuzzSession.h"

#include <algorithm>
#include <climits>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& session = quenta::fuzz::FuzzSession::get();
    session.restoreStart();
    session.processor().setStateInformation (data, (int) std::min<std::size_t> (size, INT_MAX));
    session.checkSaveReadsBack();
    session.play (1);
    return 0;
}
