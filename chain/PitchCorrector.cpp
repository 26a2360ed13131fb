#include "chain/PitchCorrector.h"

#include <algorithm>
#include <cmath>

namespace
{
// The voice range the corrector acts on.
constexpr double lowestHz = 70.0, highestHz = 1100.0;

// Less energy than this in the window counts as silence.
constexpr double silentEnergy = 1.0e-5;

// A peak of the normalised correlation this close to the highest one is
// taken for the period when it is the shortest such.
constexpr double closeToHighest = 0.9;

// Every pitch class set.
constexpr int everyNote = 4095;

int longestLag (double sampleRate)
{
    return (int) std::floor (sampleRate / lowestHz);
}
} // namespace

PitchCorrector::PitchCorrector() : factory (makeLiveShifter) {}

PitchCorrector::~PitchCorrector() = default;

int PitchCorrector::ringSizeFor (double sampleRate) noexcept
{
    return std::min (4096, (int) std::floor ((sampleRate > 0.0 ? sampleRate : 44100.0) * 0.046));
}

void PitchCorrector::prepare (const juce::dsp::ProcessSpec& spec, int sourceChannels)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    monoSource = sourceChannels == 1 && spec.numChannels > 1;
    channels = monoSource ? 1 : std::max (1, (int) spec.numChannels);
    pieceSize = std::max (1, (int) spec.maximumBlockSize);

    shifter.reset();
    if (factory)
        shifter = factory ((int) std::lround (sampleRate), channels, LiveShifter::formantPreserved);
    appliedFormantOption = LiveShifter::formantPreserved;

    if (shifter != nullptr)
    {
        shifter->setPitchScale (1.0);
        blockSize = shifter->getBlockSize();
        if (blockSize < 1)
            shifter.reset();
    }

    if (shifter == nullptr)
        blockSize = 0;
    shifterRateDivisor.store (shifter != nullptr ? std::max (1, shifter->getRateDivisor()) : 0);
    warm.store (false);
    shifterLatency.store (0);

    // The input FIFO holds less than one shifter block between pieces and
    // takes a piece on top; the output FIFO holds the one block of lead it
    // starts with plus what a piece adds before it is pulled.
    const auto fifoSize = (size_t) std::max (1, 2 * blockSize + pieceSize);
    for (auto* fifo : { &input, &output })
    {
        fifo->channels.assign ((size_t) channels, std::vector<float> (fifoSize, 0.0f));
        fifo->write = fifo->read = fifo->count = 0;
    }

    // One block of silence ahead of the shifter's output: with it the output
    // FIFO never runs dry however the host's blocks fall against the
    // shifter's, and with the shifter's own start delay it makes the whole
    // delay.
    output.write = output.count = blockSize;

    shifterIn.assign ((size_t) channels, std::vector<float> ((size_t) std::max (1, blockSize), 0.0f));
    shifterOut.assign ((size_t) channels, std::vector<float> ((size_t) std::max (1, blockSize), 0.0f));
    shifterInPointers.clear();
    shifterOutPointers.clear();
    for (int ch = 0; ch < channels; ++ch)
    {
        shifterInPointers.push_back (shifterIn[(size_t) ch].data());
        shifterOutPointers.push_back (shifterOut[(size_t) ch].data());
    }

    const auto size = ringSizeFor (sampleRate);
    ringSize.store (size);
    ring.assign ((size_t) std::max (1, size), 0.0f);
    energyBefore.assign ((size_t) std::max (1, size) + 1, 0.0);
    ringCounter = 0;
    hopCounter = 0;

    // Zero padding past the window by the longest lag keeps every lag's sum
    // from wrapping around.
    int order = 1;
    while ((1 << order) < size + longestLag (sampleRate) + 1)
        ++order;
    fft = std::make_unique<RealFft> (order);
    correlation.assign ((size_t) (2 << order), 0.0f);

    targetRatio = 1.0f;
    currentRatio = 1.0;
}

void PitchCorrector::warmUp()
{
    if (shifter == nullptr || warm.load())
        return;

    try
    {
        shifter->warmUp();
    }
    catch (...)
    {
        // Out of memory: no shifter, and the corrector lets the audio pass.
        shifter.reset();
        shifterRateDivisor.store (0);
        return;
    }

    if (shifter->getStartDelay() < 0)
    {
        shifter.reset();
        shifterRateDivisor.store (0);
        return;
    }

    shifterLatency.store (shifter->getStartDelay() + blockSize);
    warm.store (true);
}

void PitchCorrector::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    run (block, true);
}

void PitchCorrector::passThrough (const juce::dsp::AudioBlock<float>& block) noexcept
{
    run (block, false);
}

void PitchCorrector::run (const juce::dsp::AudioBlock<float>& block, bool correct) noexcept
{
    // A cold shifter would grow its buffers here; its delay is not yet in
    // the latency either.
    if (! warm.load (std::memory_order_acquire))
        return;

    const auto& s = settings.take();
    if (s.formantOption != appliedFormantOption)
    {
        shifter->setFormantOption (s.formantOption);
        appliedFormantOption = s.formantOption;
    }

    const auto numChannels = std::min (channels, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 0)
        return;

    for (int start = 0; start < numSamples; start += pieceSize)
    {
        const auto count = std::min (pieceSize, numSamples - start);
        pushAndDetect (block, start, count, numChannels, correct);
        shiftQueuedBlocks();
        pull (block, start, count, numChannels);
    }

    if (monoSource)
        for (size_t ch = 1; ch < block.getNumChannels(); ++ch)
            block.getSingleChannelBlock (ch).copyFrom (block.getSingleChannelBlock (0));
}

void PitchCorrector::pushAndDetect (const juce::dsp::AudioBlock<float>& block, int start, int count, int numChannels, bool correct) noexcept
{
    // Passing through, the voice keeps its own pitch; detection starts
    // afresh, on a full ring, when correcting resumes.
    if (! correct)
        targetRatio = 1.0f;

    const auto& s = settings.inUse();
    const auto hop = std::max (1, s.hop);
    const auto smoothing = (double) std::clamp (s.smoothing, 0.0f, 1.0f);
    const auto share = 1.0f / (float) numChannels;
    const auto fifoSize = input.size();
    const auto size = (int) ring.size();

    for (int i = start; i < start + count; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = block.getChannelPointer ((size_t) ch)[i];
            input.channels[(size_t) ch][(size_t) input.write] = x;
            sum += x;
        }

        // A shifter channel the block does not fill gets silence, so every
        // channel's FIFO stays in step.
        for (int ch = numChannels; ch < channels; ++ch)
            input.channels[(size_t) ch][(size_t) input.write] = 0.0f;

        input.write = (input.write + 1) % fifoSize;
        ++input.count;

        ring[(size_t) (ringCounter % size)] = sum * share;
        ++ringCounter;

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            if (correct)
                detectPitch();
        }

        currentRatio = correct ? (1.0 - smoothing) * targetRatio + currentRatio * smoothing : 1.0;
    }
}

void PitchCorrector::shiftQueuedBlocks() noexcept
{
    const auto fifoSize = input.size();

    while (input.count >= blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& from = input.channels[(size_t) ch];
            auto& to = shifterIn[(size_t) ch];
            const auto first = std::min (blockSize, fifoSize - input.read);
            std::copy_n (from.begin() + input.read, first, to.begin());
            std::copy_n (from.begin(), blockSize - first, to.begin() + first);
        }
        input.read = (input.read + blockSize) % fifoSize;
        input.count -= blockSize;

        shifter->setPitchScale (currentRatio);
        shifter->shift (shifterInPointers.data(), shifterOutPointers.data());

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& from = shifterOut[(size_t) ch];
            auto& to = output.channels[(size_t) ch];
            const auto first = std::min (blockSize, fifoSize - output.write);
            std::copy_n (from.begin(), first, to.begin() + output.write);
            std::copy_n (from.begin() + first, blockSize - first, to.begin());
        }
        output.write = (output.write + blockSize) % fifoSize;
        output.count += blockSize;
    }
}

void PitchCorrector::pull (const juce::dsp::AudioBlock<float>& block, int start, int count, int numChannels) noexcept
{
    const auto fifoSize = output.size();

    for (int i = start; i < start + count; ++i)
    {
        if (output.count == 0)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                block.getChannelPointer ((size_t) ch)[i] = 0.0f;
            continue;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] = output.channels[(size_t) ch][(size_t) output.read];

        output.read = (output.read + 1) % fifoSize;
        --output.count;
    }
}

void PitchCorrector::detectPitch() noexcept
{
    const auto& s = settings.inUse();
    const auto size = (int) ring.size();
    const auto window = std::min (s.window, ringSize.load (std::memory_order_relaxed));

    if (window < 1)
    {
        targetRatio = 1.0f;
        return;
    }

    // The newest `window` samples, oldest first.
    auto* x = correlation.data();
    double energy = 0.0;
    for (int j = 0; j < window; ++j)
    {
        const auto index = ((ringCounter - window + j) % size + size) % size;
        x[j] = ring[(size_t) index];
        energyBefore[(size_t) j] = energy;
        energy += (double) x[j] * x[j];
    }
    energyBefore[(size_t) window] = energy;

    if (energy < silentEnergy)
    {
        targetRatio = 1.0f;
        return;
    }

    // r(lag) = sum of x[j - lag] x[j]: the inverse transform of the power
    // spectrum, which costs two transforms where the sums would cost
    // window x lags multiply-adds.
    const auto points = fft->getSize();
    std::fill (x + window, x + 2 * points, 0.0f);
    fft->performRealOnlyForwardTransform (x, true);
    for (int k = 0; k <= points / 2; ++k)
    {
        x[2 * k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        x[2 * k + 1] = 0.0f;
    }
    fft->performRealOnlyInverseTransform (x);

    // The transforms round in single precision: a correlation within a
    // millionth or so of the energy is no different from 0.
    const auto* r = x;
    const auto zero = 1.0e-5f * r[0];

    const auto minLag = std::max (2, (int) std::floor (sampleRate / 1000.0));
    const auto maxLag = std::min (window - 1, longestLag (sampleRate));

    // The lobe around lag 0 is no period: on a low voice it is still higher at
    // the shortest lag than at the true period. The search starts where the
    // correlation first falls to 0 or below.
    int lobeEnd = 1;
    while (lobeEnd <= maxLag && r[lobeEnd] > zero)
        ++lobeEnd;
    const auto first = std::max (minLag, lobeEnd);

    // The period is picked on each sum over the energies of the two
    // stretches it multiplies. The plain sums shrink with the lag, as fewer
    // pairs overlap: over Auto Tune's short window they favour a lag well
    // short of a low voice's period, and the voice came out a third of a
    // semitone off. Multiples of the period score as high as the period
    // itself, so the shortest peak close to the highest one wins.
    const auto n = [this, window] (int lag) { return normalisedCorrelation (lag, window); };
    const auto isPeak = [&] (int lag) { return r[lag] > zero && n (lag) >= n (lag - 1) && n (lag) >= n (lag + 1); };

    double highest = 0.0;
    for (int lag = first; lag < maxLag; ++lag)
        if (isPeak (lag))
            highest = std::max (highest, n (lag));

    int bestLag = 0;
    for (int lag = first; lag < maxLag && bestLag == 0; ++lag)
        if (isPeak (lag) && n (lag) >= closeToHighest * highest)
            bestLag = lag;

    // A higher peak at a lag shorter than the shortest allowed means a pitch
    // above the range; the best lag in range is then a multiple of its period.
    bool aboveRange = false;
    for (int lag = lobeEnd; lag < first && bestLag > 0; ++lag)
        aboveRange = aboveRange || n (lag) > n (bestLag);

    const auto period = bestLag == 0 || aboveRange ? 0.0 : refinedPeriod (bestLag, window, first, maxLag);
    targetRatio = period > 0.0 ? ratioFor (sampleRate / period) : 1.0f;
}

double PitchCorrector::refinedPeriod (int lag, int window, int first, int last) const noexcept
{
    // The raw sums are a poor guide to the period's fraction of a sample:
    // they shrink with the lag (fewer pairs overlap) and swing with where the
    // window cuts the wave, enough to tip 226 Hz toward A sharp on some
    // detections and to put 82 Hz five samples short. Each sum over the
    // energies of the two stretches it multiplies has neither fault; the
    // period is where that peaks near the chosen lag, to a fraction of a sample.
    const auto* r = correlation.data();
    const auto normalised = [this, window] (int l) { return normalisedCorrelation (l, window); };

    auto peak = lag;
    while (peak < last && normalised (peak + 1) > normalised (peak))
        ++peak;
    if (peak == lag)
        while (peak > first && normalised (peak - 1) > normalised (peak))
            --peak;

    // Still rising at the edge of the range: the period lies outside it.
    if (normalised (peak + 1) > normalised (peak) || (peak == first && normalised (peak - 1) > normalised (peak) && r[peak - 1] > 0.0f))
        return 0.0;

    const auto before = normalised (peak - 1), at = normalised (peak), after = normalised (peak + 1);
    const auto curvature = before - 2.0 * at + after;
    const auto offset = curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return peak + offset;
}

double PitchCorrector::normalisedCorrelation (int lag, int window) const noexcept
{
    if (lag >= window || lag < 0)
        return 0.0;
    const auto* energy = energyBefore.data();
    const auto product = (energy[window - lag] - energy[0]) * (energy[window] - energy[lag]);
    return product > 0.0 ? correlation[(size_t) lag] / std::sqrt (product) : 0.0;
}

float PitchCorrector::ratioFor (double f) const noexcept
{
    const auto& s = settings.inUse();

    if (f < lowestHz || f > highestHz)
        return 1.0f;

    auto note = (int) std::lround (69.0 + 12.0 * std::log2 (f / 440.0));

    // The nearest note of the key, trying the one above before the one below.
    const auto mask = s.keyMask & everyNote;
    if (mask != 0 && mask != everyNote)
    {
        const auto inKey = [mask] (int candidate) { return ((mask >> (((candidate % 12) + 12) % 12)) & 1) != 0; };

        for (int distance = 0; distance <= 6; ++distance)
        {
            if (inKey (note + distance))
            {
                note += distance;
                break;
            }

            if (inKey (note - distance))
            {
                note -= distance;
                break;
            }
        }
    }

    const auto ratio = std::clamp (440.0 * std::pow (2.0, (note - 69) / 12.0) / f, 0.5, 2.0);
    const auto humanize = std::clamp ((double) s.humanize, 0.0, 1.0);
    return (float) (1.0 + (1.0 - humanize) * (ratio - 1.0));
}
