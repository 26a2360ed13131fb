#include "chain/ListeningRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <type_traits>
#include <vector>

// A 32-bit count wraps after about 12 hours at 48 kHz and 6 hours at 96 kHz;
// a session left running must never see its engines' counts jump back.
static_assert (std::is_same_v<decltype (ListeningRing().samplesWritten()), std::uint64_t>);

TEST (ListeningRing, WritesWrapAroundAndTheNewestSamplesReadBackInOrder)
{
    ListeningRing ring;
    std::vector<float> block (7);
    std::iota (block.begin(), block.end(), 1.0f);

    ring.write (block.data(), 7); // no storage yet: nothing written
    EXPECT_EQ (ring.samplesWritten(), 0u);

    ring.allocate (8);
    ring.allocate (4); // never shrinks
    EXPECT_EQ (ring.size(), 8);

    for (int b = 0; b < 3; ++b) // 21 samples through 8 cells: two wraps, one mid-block
    {
        for (auto& v : block)
            v += 100.0f;
        ring.write (block.data(), 7);
    }
    EXPECT_EQ (ring.samplesWritten(), 21u);

    std::vector<float> latest (8);
    ring.copyLatest (latest.data(), 8);
    const std::vector<float> expected { 207, 301, 302, 303, 304, 305, 306, 307 };
    EXPECT_EQ (latest, expected);

    // Asking for more than was ever written pads the start with zeros.
    ListeningRing fresh;
    fresh.allocate (16);
    fresh.write (block.data(), 3);
    std::vector<float> five (5);
    fresh.copyLatest (five.data(), 5);
    EXPECT_EQ (five, (std::vector<float> { 0, 0, 301, 302, 303 }));
}

TEST (ListeningRing, AReaderSeesOnlyWhatWasWrittenSinceItsStart)
{
    ListeningRing ring;
    ring.allocate (8);
    const std::vector<float> before { 1, 2, 3, 4, 5, 6 };
    const std::vector<float> after { 7, 8 };
    ring.write (before.data(), 6);
    const auto start = ring.samplesWritten();
    ring.write (after.data(), 2);

    std::vector<float> latest (6);
    ring.copyLatest (latest.data(), 6, start);
    EXPECT_EQ (latest, (std::vector<float> { 0, 0, 0, 0, 7, 8 }));
}

TEST (ListeningRing, GrowingKeepsCountingIntoTheLargerStorage)
{
    ListeningRing ring;
    ring.allocate (4);
    const std::vector<float> samples { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    ring.write (samples.data(), 5);

    ring.allocate (10); // a restart at a higher rate
    EXPECT_EQ (ring.size(), 10);
    const auto start = ring.samplesWritten();
    ring.write (samples.data() + 5, 5);
    EXPECT_EQ (ring.samplesWritten(), 10u);

    std::vector<float> latest (10);
    ring.copyLatest (latest.data(), 10, start);
    EXPECT_EQ (latest, (std::vector<float> { 0, 0, 0, 0, 0, 6, 7, 8, 9, 10 }));
}

// The storage may grow while the render thread writes (a restart at another
// rate while the feed is still on): no write may land in freed storage. The
// sanitiser builds watch this one.
TEST (ListeningRing, GrowingWhileTheRenderThreadWritesIsSafe)
{
    ListeningRing ring;
    ring.allocate (64);
    std::atomic<bool> done { false };
    std::thread render ([&]
    {
        std::vector<float> block (48, 0.5f);
        while (! done.load())
            ring.write (block.data(), 48);
    });

    for (int size = 128; size <= 128 * 256; size *= 2)
    {
        ring.allocate (size);
        std::this_thread::yield();
    }
    // Written after the last growth, so certainly into the final storage.
    const auto grown = ring.samplesWritten();
    while (ring.samplesWritten() < grown + 48)
        std::this_thread::yield();
    done = true;
    render.join();

    EXPECT_EQ (ring.size(), 128 * 256);
    std::vector<float> latest (48);
    ring.copyLatest (latest.data(), 48);
    EXPECT_EQ (latest.back(), 0.5f);
}
