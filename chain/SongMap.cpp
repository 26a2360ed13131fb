/*
 * Builds the song's loudness map from two feeds. `followPlayHead` marks whole seconds of host time
 * as heard and decides when the map settles. `levelFrame` sorts each analysis frame into quiet or
 * active and republishes the figures. The atomics carry the figures to other threads; the sums,
 * counts and per-second flags change only inside these calls and `clear`. Once settled,
 * `levelFrame` changes nothing, and `restore` sets a settled map straight from saved figures.
 */
#include "chain/SongMap.h"

#include "chain/Decibels.h"

#include <algorithm>
#include <cmath>

void SongMap::clear()
{
    heardSeconds.fill (0);
    coveredSeconds = 0;
    samplesSinceNewSecond = 0;
    mapSettled.store (false);
    mapCoveredSeconds.store (0.0f);
    mapLoudMeanSquare = 0.0;
    mapLoudDb.store (-120.0f);
    mapQuietSum = 0.0;
    mapQuietFrames = 0;
    mapActiveSum = 0.0;
    mapActiveFrames = 0;
    mapMinActiveMeanSquare = 0.0;
    mapFloorDb.store (-120.0f);
    mapActivePercent.store (0.0f);
    mapDynamicRangeDb.store (0.0f);
}

void SongMap::restore (const Figures& figures) noexcept
{
    // Turns the saved level back into a mean square: −20 gives 10^(−2) = 0.01.
    mapLoudMeanSquare = std::pow (10.0, figures.loudDb / 10.0);
    mapLoudDb.store (figures.loudDb);
    mapCoveredSeconds.store (figures.coveredSeconds);
    mapFloorDb.store (figures.floorDb);
    mapActivePercent.store (figures.activePercent);
    mapDynamicRangeDb.store (figures.dynamicRangeDb);
    mapSettled.store (true);
}

SongMap::Figures SongMap::figures() const noexcept
{
    return { mapLoudDb.load(), mapCoveredSeconds.load(), mapFloorDb.load(), mapActivePercent.load(), mapDynamicRangeDb.load() };
}

void SongMap::levelFrame (const LevelFrame& frame) noexcept
{
    if (mapSettled.load (std::memory_order_relaxed))
        return;

    // The smoothed level counts once it has heard its first span; before
    // that it is the mean of what little was heard, and it stands for the
    // loudest level only in telling quiet from active.
    const double ms = frame.meanSquare, smoothed = frame.smoothedMeanSquare;
    if (frame.levelSeeded)
        mapLoudMeanSquare = std::max (mapLoudMeanSquare, smoothed);
    const double loudest = frame.levelSeeded ? mapLoudMeanSquare : std::max (mapLoudMeanSquare, smoothed);

    // Quiet: 35 dB or more under the loudest level so far.
    if (loudest <= 1e-9 || ms < loudest * 0.00031623)
    {
        mapQuietSum += ms;
        ++mapQuietFrames;
    }
    else
    {
        mapActiveSum += ms;
        ++mapActiveFrames;
        // The quietest smoothed active level sets the bottom of the dynamic range; 0 means none
        // has been seen yet.
        if (frame.levelSeeded && (mapMinActiveMeanSquare == 0.0 || smoothed < mapMinActiveMeanSquare))
            mapMinActiveMeanSquare = smoothed;
    }

    using quenta::toDb;
    mapLoudDb.store (toDb (std::sqrt (mapLoudMeanSquare)), std::memory_order_relaxed);

    // The quiet frames' mean squares are averaged before the root: frames at 0.0001 and 0.0003
    // give √0.0002 ≈ 0.0141.
    const double quietRoot = mapQuietFrames > 0 ? std::sqrt (mapQuietSum / (double) mapQuietFrames) : 0.0;
    mapFloorDb.store (quietRoot > 0.0 ? toDb (quietRoot) : -120.0f, std::memory_order_relaxed);

    const auto frames = mapActiveFrames + mapQuietFrames;
    mapActivePercent.store (frames > 0 ? (float) (100.0 * (double) mapActiveFrames / (double) frames) : 0.0f,
                            std::memory_order_relaxed);

    mapDynamicRangeDb.store (mapMinActiveMeanSquare > 0.0
                                 ? mapLoudDb.load (std::memory_order_relaxed) - toDb (std::sqrt (mapMinActiveMeanSquare))
                                 : 0.0f,
                             std::memory_order_relaxed);
}

void SongMap::followPlayHead (bool hasTime, double timeSeconds, bool isPlaying, int n, double sampleRate)
{
    if (hasTime && isPlaying)
    {
        // Pre-roll and count-in report negative times; they are no second of the song.
        const bool inSong = std::isfinite (timeSeconds) && timeSeconds >= 0.0 && timeSeconds < (double) maxSeconds;
        // The cast truncates, so 12.9 s marks second 12.
        const auto second = inSong ? (int) timeSeconds : -1;
        if (second >= 0 && heardSeconds[(size_t) second] == 0)
        {
            heardSeconds[(size_t) second] = 1;
            ++coveredSeconds;
            samplesSinceNewSecond = 0;
        }
        else
        {
            // A block in an already heard second, or outside the song, only adds to the time since
            // the last new second. While stopped, that time does not grow.
            samplesSinceNewSecond += n;
        }
    }

    if (mapSettled.load (std::memory_order_relaxed))
        return;

    // coveredSeconds > 7 means at least 8 distinct seconds. At 48 kHz, settling then needs more
    // than 384,000 samples with no new second; max (1.0, rate) keeps a zero rate from settling at
    // once.
    if (coveredSeconds > 7 && (double) samplesSinceNewSecond > std::max (1.0, sampleRate) * 8.0)
        mapSettled.store (true);
    else
        mapCoveredSeconds.store ((float) coveredSeconds, std::memory_order_relaxed);
}
