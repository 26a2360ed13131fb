#pragma once

#include <vector>

// The signal steps both listening engines share: the silence gate, the
// resampling to a model's rate and the classifier's ten-second input.
namespace quenta
{
// Mean of the squares; 0 for no samples.
double meanSquare (const float* samples, int count) noexcept;

// A round whose audio's mean square is below this heard silence.
constexpr double listeningSilence = 1e-6;

// Linear interpolation from `fromRate` to `toRate`: max(floor(count x toRate /
// fromRate), 1) samples, output i read at position i x fromRate / toRate
// between its two neighbours, both clamped to the last input sample.
void resampleLinear (const float* input, int count, double fromRate, double toRate, std::vector<float>& output);

// Where the classifier's ten seconds start in `audio` (48 kHz): the loudest
// window among those starting every half second that fit whole, measured by
// the sum of squares of every 64th sample, the first of equal ones. -1 when
// the audio is shorter than one window.
int loudestWindowStart (const std::vector<float>& audio);

// The classifier's input: the loudest window, or the audio repeated from its
// start until the window is full when it is shorter. Empty audio gives silence.
void makeClassifierInput (const std::vector<float>& audio, std::vector<float>& input);
} // namespace quenta
