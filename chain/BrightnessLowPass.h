#pragma once

#include <cmath>

namespace quenta
{
// The brightness low-pass splits off the "bright part" of the mono mix, what a
// one-pole low-pass leaves: state := state x 0.85 + mono x 0.15 at 48 kHz,
// where that part is 3 dB down at about 1.49 kHz. At other rates the pole
// moves so that corner stays put, and brightness and onsets hear the same part
// of the sound whatever rate the host plays at.
struct BrightnessLowPass
{
    float pole = 0.85f, gain = 0.15f;

    static BrightnessLowPass at (double sampleRate) noexcept
    {
        // The part left, a (1 - 1/z) / (1 - a/z), is 3 dB down where
        // cos w = (3a^2 - 1) / (4a^2 - 2a); solved for a at the same corner.
        constexpr double referencePole = 0.85, referenceRate = 48000.0;
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const double a0 = referencePole;
        const double corner = std::acos ((3.0 * a0 * a0 - 1.0) / (4.0 * a0 * a0 - 2.0 * a0));
        const double c = std::cos (corner * referenceRate / rate);
        const double pole = 1.0 / (c + std::sqrt ((1.0 - c) * (3.0 - c)));
        return { (float) pole, (float) (1.0 - pole) };
    }
};
} // namespace quenta
