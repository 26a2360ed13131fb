#pragma once

#include "chain/LevelFrame.h"

#include <array>
#include <atomic>
#include <cstdint>

// Which seconds of the song have been heard, and how loud its loud and quiet
// parts are. It settles once at least 8 distinct seconds were heard and more
// than 8 s of playback then brought no new one; a settled map stays as it is
// until the next analysis reset. Its loud and quiet parts are counted in the
// input analysis's frames, stretches of fixed duration, so how the host cuts
// the song into blocks does not weigh them.
class SongMap : public LevelFrameListener
{
public:
    static constexpr int maxSeconds = 1800;

    // Forgets everything (analysis reset, or a prepare with a new format while unsettled).
    void clear();

    // The figures of a settled map as saved state holds them.
    struct Figures
    {
        float loudDb = -120.0f;
        float coveredSeconds = 8.0f;
        float floorDb = -120.0f;
        float activePercent = 0.0f;
        float dynamicRangeDb = 0.0f;
    };

    // Takes a map restored from saved state: settled, with these figures.
    // Whoever plays the blocks calls it (or preparation, before they start).
    void restore (const Figures& figures) noexcept;

    // The figures as they stand now (any thread).
    Figures figures() const noexcept;

    // Adds one frame of the input analysis. Does nothing once settled.
    void levelFrame (const LevelFrame& frame) noexcept override;

    // Follows the host's play head: `timeSeconds` is the song position at the
    // block start, or negative/NaN when the host gives none.
    void followPlayHead (bool hasTime, double timeSeconds, bool isPlaying, int numSamples, double sampleRate);

    std::array<std::uint8_t, maxSeconds> heardSeconds {};
    int coveredSeconds = 0;
    std::int64_t samplesSinceNewSecond = 0;

    std::atomic<bool> mapSettled { false };
    std::atomic<float> mapCoveredSeconds { 0.0f };
    double mapLoudMeanSquare = 0.0;
    std::atomic<float> mapLoudDb { -120.0f };
    double mapQuietSum = 0.0;
    std::int64_t mapQuietFrames = 0;
    double mapActiveSum = 0.0;
    std::int64_t mapActiveFrames = 0;
    double mapMinActiveMeanSquare = 0.0;
    std::atomic<float> mapFloorDb { -120.0f };
    std::atomic<float> mapActivePercent { 0.0f };
    std::atomic<float> mapDynamicRangeDb { 0.0f };
};
