#include "chain/ListeningRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST (ListeningRing, WritesWrapAroundAndTheNewestSamplesReadBackInOrder)
{
    ListeningRing ring;
    std::vector<float> block (7);
    std::iota (block.begin(), block.end(), 1.0f);

    ring.write (block.data(), 7); // no storage yet: nothing written
    EXPECT_EQ (ring.samplesWritten(), 0u);

    ring.allocate (8);
    ring.allocate (64); // the first storage stays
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
