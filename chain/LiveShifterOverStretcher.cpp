#include "chain/LiveShifterOverStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

// Blocks of silence the measurement feeds to see how much the stretcher holds back
// once its buffers are full: well past its analysis window at any rate.
constexpr int warmUpBlocks = 64;

// Blocks of silence after the calibrating impulse, long enough for it and its
// tail to have come out.
constexpr int calibrationBlocks = 32;

// Blocks that hold a whole number of the stretcher's hops at every rate it
// is given (8192 frames).
constexpr int hopCycleBlocks = 32;

// The stretcher resamples by 1 / scale, and its resampler sizes a table by the
// numerator of the simplest fraction within 1e-9 of that ratio: up to six
// digits for an arbitrary scale, and an allocation whenever it outgrows the
// table reserved at construction (twice the sample rate). Ratios on a grid of
// 1/4096 reduce to numerators of at most 8192; the grid is a fifth of a cent
// fine.
constexpr double ratioGrid = 4096.0;

// The scales the pitch corrector can ask for.
constexpr double lowestScale = 0.5, highestScale = 2.0;

Stretcher::Options formantBits (int options)
{
    return (options & LiveShifter::formantPreserved) != 0 ? Stretcher::OptionFormantPreserved
                                                           : Stretcher::OptionFormantShifted;
}

Stretcher::Options stretcherOptions (int options)
{
    // The finer engine: the faster one, with formants preserved, leaves a
    // small pitch scale that changes from block to block all but unapplied
    // (226 Hz asked down to 220 Hz comes out near 226 Hz). Its short window
    // halves the cost and the delay, and real-time mode never starts a thread
    // of its own.
    return Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort
         | Stretcher::OptionThreadingNever | formantBits (options);
}
} // namespace

LiveShifterOverStretcher::LiveShifterOverStretcher (int rate, int channels, int optionBits)
    : stretcher (std::make_unique<Stretcher> ((size_t) std::max (1, rate), (size_t) std::max (1, channels),
                                              stretcherOptions (optionBits), 1.0, 1.0)),
      sampleRate (std::max (1, rate)),
      numChannels (std::max (1, channels)),
      options (optionBits)
{
    stretcher->setMaxProcessSize (blockFrames);

    silence.assign ((size_t) numChannels, std::vector<float> ((size_t) blockFrames, 0.0f));
    for (auto& channel : silence)
        silencePointers.push_back (channel.data());
    queueEnds.assign ((size_t) numChannels, nullptr);

    // Room for the delay's silence and everything the stretcher may hand over
    // at once; a generous bound, as the stretcher's bursts are not documented.
    const auto pad = (int) stretcher->getPreferredStartPad();
    const auto capacity = (size_t) (8 * blockFrames + 8 * std::max (blockFrames, pad) + 16384);
    queue.assign ((size_t) numChannels, std::vector<float> (capacity, 0.0f));
}

LiveShifterOverStretcher::~LiveShifterOverStretcher() = default;

void LiveShifterOverStretcher::warmUp()
{
    if (warm)
        return;

    growBuffers();

    // The measurement is the costly half of a warm-up, and every stretcher
    // made alike gives the same figures.
    struct Measured
    {
        int sampleRate, channels, options;
        Timing timing;
    };
    static std::mutex lock;
    static std::vector<Measured> measured;

    std::optional<Timing> timing;
    {
        const std::scoped_lock held (lock);
        for (const auto& m : measured)
            if (m.sampleRate == sampleRate && m.channels == numChannels && m.options == options)
                timing = m.timing;
    }
    if (! timing)
    {
        timing = measure();
        const std::scoped_lock held (lock);
        measured.push_back ({ sampleRate, numChannels, options, *timing });
    }

    start (*timing);
    warm = true;
}

void LiveShifterOverStretcher::run (const float* const* input, int frames, std::vector<float>* recording)
{
    feed (input, frames);
    collect();
    if (recording != nullptr)
        recording->insert (recording->end(), queue.front().begin(), queue.front().begin() + queued);
    queued = 0;
}

void LiveShifterOverStretcher::runPad (std::vector<float>* recording)
{
    for (int left = (int) stretcher->getPreferredStartPad(); left > 0; left -= blockFrames)
        run (silencePointers.data(), std::min (left, blockFrames), recording);
}

void LiveShifterOverStretcher::growBuffers()
{
    // The extreme scales, twice over: the stretcher's resampler keeps two
    // states that it swaps at every change of ratio and grows each to the
    // largest ratio it meets, which must happen here rather than on the
    // render thread. Each scale is held for a twelfth of a second, past the
    // stretcher's window at any rate, so that its resampling both before and
    // after the phase vocoder runs.
    const auto blocksPerScale = (sampleRate / 12 + blockFrames - 1) / blockFrames;
    for (const auto scale : { lowestScale, highestScale, lowestScale, highestScale })
    {
        stretcher->setPitchScale (scale);
        for (int block = 0; block < blocksPerScale; ++block)
            run (silencePointers.data(), blockFrames, nullptr);
    }
    stretcher->setPitchScale (1.0);
}

LiveShifterOverStretcher::Timing LiveShifterOverStretcher::measure()
{
    const auto pad = (int) stretcher->getPreferredStartPad();
    const auto margin = std::max (blockFrames, pad);

    stretcher->reset();
    fed = taken = 0;

    std::vector<float> recording;
    runPad (&recording);

    // How late an impulse comes out of the stretcher, measured rather than
    // taken from its start delay: after a reset its count of what it holds
    // and its alignment no longer agree to the frame.
    std::vector<std::vector<float>> click ((size_t) numChannels, std::vector<float> ((size_t) blockFrames, 0.0f));
    std::vector<const float*> clickPointers;
    for (auto& channel : click)
    {
        channel.front() = 1.0f;
        clickPointers.push_back (channel.data());
    }
    const auto clickAt = fed;
    run (clickPointers.data(), blockFrames, &recording);
    for (int block = 0; block < calibrationBlocks; ++block)
        run (silencePointers.data(), blockFrames, &recording);

    const auto loudest = std::max_element (recording.begin(), recording.end(),
                                           [] (float a, float b) { return std::abs (a) < std::abs (b); });
    const auto alignment = loudest != recording.end() && std::abs (*loudest) > 0.25f
                             ? (int) (std::distance (recording.begin(), loudest) - clickAt)
                             : (int) stretcher->getStartDelay() - pad;

    auto mostHeld = fed - taken;
    for (int block = 0; block < warmUpBlocks; ++block)
    {
        run (silencePointers.data(), blockFrames, nullptr);
        mostHeld = std::max (mostHeld, fed - taken);
    }

    return { alignment, (int) mostHeld + margin + alignment };
}

void LiveShifterOverStretcher::start (const Timing& timing)
{
    // Every shifter starts from the same state, whether it measured or not,
    // so that which track of a session measured leaves no trace in the sound.
    // While the pitch moves, when the output comes depends on where the
    // stretcher's hops fall in the frames it has taken since its reset; a
    // block past the pad puts them where a whole measurement would, so the
    // timing while shifting is the one the shifter always had.
    stretcher->reset();
    fed = taken = 0;
    runPad();
    for (int block = 0; block < (1 + calibrationBlocks + warmUpBlocks) % hopCycleBlocks; ++block)
        run (silencePointers.data(), blockFrames, nullptr);

    // What follows trails by the silence queued now, what the stretcher holds
    // and its own alignment: exactly the start delay.
    startDelay = timing.startDelay;
    queued = std::clamp (startDelay - timing.alignment - (int) (fed - taken), 0, (int) queue.front().size());
    owed = 0;
    for (auto& channel : queue)
        std::fill (channel.begin(), channel.begin() + queued, 0.0f);
}

void LiveShifterOverStretcher::setPitchScale (double scale) noexcept
{
    if (! std::isfinite (scale))
        scale = 1.0;

    const auto steps = std::round (ratioGrid / std::clamp (scale, lowestScale, highestScale));
    scale = ratioGrid / steps;

    // The stretcher reconfigures on every call; an unchanged scale needs none.
    if (scale == pitchScale)
        return;

    pitchScale = scale;
    stretcher->setPitchScale (scale);
}

void LiveShifterOverStretcher::setFormantOption (int options) noexcept
{
    stretcher->setFormantOption (formantBits (options));
}

void LiveShifterOverStretcher::feed (const float* const* input, int frames) noexcept
{
    stretcher->process (input, (size_t) frames, false);
    fed += frames;
}

void LiveShifterOverStretcher::collect() noexcept
{
    const auto capacity = (int) queue.front().size();

    for (;;)
    {
        const auto count = std::min (stretcher->available(), capacity - queued);
        if (count <= 0)
            return;

        for (int ch = 0; ch < numChannels; ++ch)
            queueEnds[(size_t) ch] = queue[(size_t) ch].data() + queued;

        const auto got = (int) stretcher->retrieve (queueEnds.data(), (size_t) count);
        queued += got;
        taken += got;

        if (got < count)
            return;
    }
}

void LiveShifterOverStretcher::shift (const float* const* input, float* const* output) noexcept
{
    feed (input, blockFrames);
    collect();

    // Frames that were due while the queue was dry have played as silence.
    const auto skipped = std::min (owed, queued);
    const auto ready = std::min (queued - skipped, blockFrames);
    const auto used = skipped + ready;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* frames = queue[(size_t) ch].data();
        std::memcpy (output[ch], frames + skipped, sizeof (float) * (size_t) ready);
        std::fill (output[ch] + ready, output[ch] + blockFrames, 0.0f);
        std::memmove (frames, frames + used, sizeof (float) * (size_t) (queued - used));
    }

    queued -= used;
    owed += (blockFrames - ready) - skipped;
}
