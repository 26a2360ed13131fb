#pragma once

#include <cmath>

namespace quenta
{
// 20·log10 with the system's floor: -120 dB, and -120 for anything not positive.
inline float toDb (double gain) noexcept
{
    if (! (gain > 0.0))
        return -120.0f;
    const double db = 20.0 * std::log10 (gain);
    return db < -120.0 ? -120.0f : (float) db;
}

// 10^(dB/20), with -100 dB or less counting as silence.
inline float fromDb (double db) noexcept
{
    return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
}
} // namespace quenta
