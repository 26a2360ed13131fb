/*
 * Prepares audio for the listening engines. meanSquare gives the level the silence gate compares
 * against. resampleLinear converts a round's audio to a model's rate. makeClassifierInput fills
 * the classifier's fixed-length buffer, taking the window loudestWindowStart picks or, when the
 * audio is too short for one, repeating the audio.
 */
#include "rules/listening/ListeningSignal.h"

#include "rules/listening/AudioEncoder.h"

#include <algorithm>
#include <cmath>

namespace quenta
{
namespace
{
constexpr int windowLength = AudioEncoder::inputSamples;
// Half a second at 48 kHz, so windows start at 0, 24000, 48000, … for as long as a whole window
// still fits.
constexpr int windowStep = 24000;
// Only every 64th sample enters a window's energy. That is enough to compare windows with each
// other and costs a sixty-fourth of a full sum.
constexpr int energyStride = 64;
} // namespace

double meanSquare (const float* samples, int count) noexcept
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];
    return sum / count;
}

void resampleLinear (const float* input, int count, double fromRate, double toRate, std::vector<float>& output)
{
    // The negated comparisons also reject NaN rates. Bad input still yields one zero sample, so
    // the output is never empty.
    if (count <= 0 || ! (fromRate > 0.0) || ! (toRate > 0.0))
    {
        output.assign (1, 0.0f);
        return;
    }

    // Example: 48000 samples from 48000 to 16000 give 16000 samples; 1 sample gives floor(0.33) =
    // 0, raised to 1.
    const int length = std::max ((int) std::floor ((double) count * toRate / fromRate), 1);
    output.resize ((size_t) length);

    const int last = count - 1;
    for (int i = 0; i < length; ++i)
    {
        const double position = (double) i * fromRate / toRate;
        const int j = (int) position;
        // Clamping makes positions at or past the last sample read it as both neighbours, so the
        // tail holds its final value instead of reading past the end.
        const float a = input[std::min (j, last)];
        const float b = input[std::min (j + 1, last)];
        output[(size_t) i] = a + (b - a) * (float) (position - j);
    }
}

int loudestWindowStart (const std::vector<float>& audio)
{
    const int count = (int) audio.size();
    int loudest = -1;
    double loudestEnergy = 0.0;
    for (int start = 0; start + windowLength <= count; start += windowStep)
    {
        double energy = 0.0;
        for (int i = start; i < start + windowLength; i += energyStride)
            energy += (double) audio[(size_t) i] * audio[(size_t) i];
        // The first window is taken even at zero energy, and the strict comparison keeps the
        // earliest of equal windows.
        if (loudest < 0 || energy > loudestEnergy)
        {
            loudestEnergy = energy;
            loudest = start;
        }
    }
    return loudest;
}

void makeClassifierInput (const std::vector<float>& audio, std::vector<float>& input)
{
    input.resize ((size_t) windowLength);
    const int start = loudestWindowStart (audio);
    if (start >= 0)
    {
        std::copy_n (audio.begin() + start, windowLength, input.begin());
        return;
    }

    if (audio.empty())
    {
        std::fill (input.begin(), input.end(), 0.0f);
        return;
    }

    // Example: 3 samples into a window of 8 copy 3, then 3, then the first 2, since each pass
    // copies at most what is left.
    for (size_t filled = 0; filled < input.size(); filled += audio.size())
        std::copy_n (audio.begin(), std::min (audio.size(), input.size() - filled), input.begin() + (std::ptrdiff_t) filled);
}
} // namespace quenta
