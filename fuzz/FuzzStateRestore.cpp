// A state blob as a host hands it back from a session file.
#include "FuzzSession.h"

#include <algorithm>
#include <climits>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& session = quenta::fuzz::FuzzSession::get();
    session.restoreStart();
    session.processor().setStateInformation (data, (int) std::min<std::size_t> (size, INT_MAX));
    session.checkSaveReadsBack();
    session.tickAndPlay();
    return 0;
}
