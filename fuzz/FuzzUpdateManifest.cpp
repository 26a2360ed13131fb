// The update manifest as the download server (or whatever answers in its
// place) sends it, read into a processor's update record.
#include "FuzzSession.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& session = quenta::fuzz::FuzzSession::get();
    auto& processor = session.processor();

    // A fresh record each time, so every input may find a newer version.
    processor.updateInfo = std::make_shared<UpdateInfo>();
    quenta::applyManifest (*processor.updateInfo, quenta::fuzz::FuzzSession::text (data, size));
    if (processor.updateInfo->available.load())
    {
        const juce::ScopedLock sl (processor.updateInfo->lock);
        if (processor.updateInfo->latestVersion.isEmpty())
            std::abort(); // a newer version is never an empty one
    }
    session.tickAndPlay();
    return 0;
}
