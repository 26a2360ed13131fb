#include "chain/LiveShifterOverStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

// Blocks that hold a whole number of the stretcher's hops at every rate it
// is given (8192 frames).
constexpr int hopCycleBlocks = 32;

// The silence after the calibrating impulse, in the stretcher's analysis
// windows (its start pad): long enough for the impulse and its tail to have
// come out, which takes about two windows and what it holds besides. The
// window grows with the rate (1280 frames at 48 kHz, 5120 from 144 kHz up),
// and so does all the rest.
constexpr int calibrationWindows = 6;

// The measurement first feeds twice that much silence, to see how much the
// stretcher holds back once its buffers are full.
constexpr int warmUpCalibrations = 2;

// The noise bursts that measure the lateness at each scale: how many, and
// how long against the stretcher's analysis window (which grows with the
// rate, and its hops with it).
constexpr int probeBursts = 3;
constexpr double probeWindows = 0.6;

constexpr double pi = 3.14159265358979323846;

// The stretcher resamples by 1 / scale, and its resampler sizes a table by the
// numerator of the simplest fraction within 1e-9 of that ratio: up to six
// digits for an arbitrary scale, and an allocation whenever it outgrows the
// table reserved at construction (twice the sample rate). Ratios on a grid of
// 1/4096 reduce to numerators of at most 8192; the grid is a fifth of a cent
// fine.
constexpr double ratioGrid = 4096.0;

// The scales the pitch corrector can ask for.
constexpr double lowestScale = 0.5, highestScale = 2.0;

// The fastest the delay line after the queue changes its delay, in frames per
// frame: a jump of a semitone is made up in about 20 ms, and the sound's
// pitch moves by at most a semitone while it glides.
constexpr double compensationSlew = 1.0 / 16.0;

// The least delay of that line: its cubic interpolation reads two frames
// ahead of the one it lands on.
constexpr int interpolationFrames = 2;

// Keeping the balance. The stretcher's count of what it holds jumps by a hop
// at a time, so it is smoothed over 50 ms; once that strays by more than a
// quarter of a millisecond, the stretcher runs off true by a quarter of a
// percent (a frame or two in every hop, which its rounding of each hop never
// swallows, and far more than a moving voice loses) until the count is back
// within an eighth of that. A longer smoothing would let it overshoot by as
// much as it makes up while the smoothing catches up.
constexpr double heldSmoothingSeconds = 0.05;
constexpr double driftToleranceSeconds = 0.00025;
constexpr double driftRelease = 0.125;
constexpr double correctionRatio = 0.0025;

// The scale handed to the stretcher for a scale asked for.
double onGrid (double scale) noexcept
{
    if (! std::isfinite (scale))
        scale = 1.0;
    return ratioGrid / std::round (ratioGrid / std::clamp (scale, lowestScale, highestScale));
}

// Blocks of silence after the calibrating impulse: a whole number of hop
// cycles, so that the stretcher's hops fall alike however many it took.
int calibrationBlocks (const Stretcher& stretcher)
{
    const auto window = std::max (LiveShifterOverStretcher::blockFrames, (int) stretcher.getPreferredStartPad());
    const auto cycleFrames = hopCycleBlocks * LiveShifterOverStretcher::blockFrames;
    return (calibrationWindows * window + cycleFrames - 1) / cycleFrames * hopCycleBlocks;
}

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
    // of its own. Its consistent pitch method resamples at every scale, 1
    // included: the default one skips the resampler at exactly 1, so the
    // sound jumped by 1.5 ms whenever the correction crossed it, and under
    // fast pitch moves it fell behind by more than the margin allows.
    return Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort
         | Stretcher::OptionThreadingNever | Stretcher::OptionPitchHighConsistency | formantBits (options);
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
    queueCompensation.assign (capacity, 0.0f);

    // The lateness spans about one and a half analysis windows between the
    // extreme scales; the line holds twice that.
    int lineSize = 1;
    while (lineSize < 4 * std::max (blockFrames, pad) + 2 * blockFrames)
        lineSize *= 2;
    line.assign ((size_t) numChannels, std::vector<float> ((size_t) lineSize, 0.0f));
    lineMask = lineSize - 1;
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

    const auto silentBlocks = calibrationBlocks (*stretcher);
    auto mostHeld = fed - taken;
    for (int block = 0; block < warmUpCalibrations * silentBlocks; ++block)
    {
        run (silencePointers.data(), blockFrames, &recording);
        mostHeld = std::max (mostHeld, fed - taken);
    }

    // How late an impulse comes out of the stretcher, measured rather than
    // taken from its start delay: after a reset its count of what it holds
    // and its alignment no longer agree to the frame. Measured once its
    // resampler has run for a while, as it then lags a frame less than
    // straight after the reset.
    std::vector<std::vector<float>> click ((size_t) numChannels, std::vector<float> ((size_t) blockFrames, 0.0f));
    std::vector<const float*> clickPointers;
    for (auto& channel : click)
    {
        channel.front() = 1.0f;
        clickPointers.push_back (channel.data());
    }
    const auto clickAt = fed;
    run (clickPointers.data(), blockFrames, &recording);
    for (int block = 0; block < silentBlocks; ++block)
        run (silencePointers.data(), blockFrames, &recording);

    // Should the stretcher still hold the impulse, its own figure stands in.
    const auto from = std::min ((size_t) clickAt, recording.size());
    const auto loudest = std::max_element (recording.begin() + (std::ptrdiff_t) from, recording.end(),
                                           [] (float a, float b) { return std::abs (a) < std::abs (b); });
    const auto alignment = loudest != recording.end() && std::abs (*loudest) > 0.25f
                             ? (int) (std::distance (recording.begin(), loudest) - clickAt)
                             : (int) stretcher->getStartDelay() - pad;

    Timing timing;
    timing.held = heldNow();
    timing.alignment = alignment;
    timing.lateness = latenessFor (sampleRate, options, alignment);
    const auto mostLate = std::max (0.0f, *std::max_element (timing.lateness.begin(), timing.lateness.end()));
    timing.startDelay = (int) mostHeld + margin + alignment + (int) std::lround (mostLate) + interpolationFrames;
    return timing;
}

std::array<float, LiveShifterOverStretcher::scalePoints>
LiveShifterOverStretcher::latenessFor (int rate, int optionBits, int alignment)
{
    // Most of the measuring's cost, and the same for a mono and a stereo
    // track: measured once per rate and option set.
    struct Measured
    {
        int sampleRate, options;
        std::array<float, scalePoints> lateness;
    };
    static std::mutex lock;
    static std::vector<Measured> measured;

    {
        const std::scoped_lock held (lock);
        for (const auto& m : measured)
            if (m.sampleRate == rate && m.options == optionBits)
                return m.lateness;
    }

    const auto table = measureLateness (rate, optionBits, alignment);
    const std::scoped_lock held (lock);
    measured.push_back ({ rate, optionBits, table });
    return table;
}

std::array<float, LiveShifterOverStretcher::scalePoints>
LiveShifterOverStretcher::measureLateness (int rate, int optionBits, int alignment)
{
    // Bursts of noise at each scale, after the stretcher has settled on it,
    // and how much later than at scale 1 their energy is centred when they
    // come out. A single impulse would do at scale 1 only: away from it,
    // where an impulse falls between the stretcher's analysis hops moves its
    // response by up to 2 ms either way; a burst a few hops long spans them,
    // and a few bursts at different hops even out what is left. The next
    // scale is set only once the last burst has left the stretcher.
    //
    // On a stretcher of its own, with one channel: the lateness is the same
    // for every channel, and a reset would not clear the traces the bursts
    // leave in the resampler, which the track's stretcher must not keep.
    Stretcher measured ((size_t) rate, 1, stretcherOptions (optionBits), 1.0, 1.0);
    measured.setMaxProcessSize (blockFrames);

    std::vector<float> recording, received ((size_t) (16 * blockFrames));
    long long framesFed = 0;
    const auto feed = [&] (const float* frames) {
        measured.process (&frames, (size_t) blockFrames, false);
        framesFed += blockFrames;
        for (;;)
        {
            const auto count = std::min (measured.available(), (int) received.size());
            if (count <= 0)
                return;
            auto* into = received.data();
            const auto got = (int) measured.retrieve (&into, (size_t) count);
            recording.insert (recording.end(), received.begin(), received.begin() + got);
            if (got < count)
                return;
        }
    };

    const std::vector<float> silence ((size_t) blockFrames, 0.0f);
    const auto window = std::max (blockFrames, (int) measured.getPreferredStartPad());
    for (int left = (int) measured.getPreferredStartPad(); left > 0; left -= blockFrames)
        feed (silence.data());

    const auto burstBlocks = std::max (1, (int) std::lround (probeWindows * window / blockFrames));
    const auto burstFrames = burstBlocks * blockFrames;
    const auto settleBlocks = (2 * window + blockFrames - 1) / blockFrames;
    const auto before = 3 * window / 2, after = 5 * window / 2 + burstFrames;
    const auto spacingBlocks = (before + after + blockFrames - 1) / blockFrames;
    const auto tailBlocks = (9 * window / 2 + blockFrames - 1) / blockFrames;

    std::vector<float> bursts ((size_t) (probeBursts * burstFrames));
    double burstEnergy = 0.0, burstMoment = 0.0;
    uint32_t seed = 1;
    for (int i = 0; i < probeBursts * burstFrames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto at = i % burstFrames;
        const auto hann = 0.5 - 0.5 * std::cos (2.0 * pi * (at + 1) / (burstFrames + 1));
        const auto x = (float) (hann * ((double) (seed >> 8) / 8388608.0 - 1.0));
        bursts[(size_t) i] = x;
        burstEnergy += (double) x * x;
        burstMoment += (double) x * x * at;
    }
    const auto burstCentre = burstMoment / burstEnergy;

    std::array<float, scalePoints> result {};
    for (int point = 0; point < scalePoints; ++point)
    {
        measured.setPitchScale (onGrid (std::exp2 ((point - stepsPerOctave) / (double) stepsPerOctave)));
        for (int block = 0; block < settleBlocks; ++block)
            feed (silence.data());

        std::array<long long, probeBursts> due {};
        for (int b = 0; b < probeBursts; ++b)
        {
            due[(size_t) b] = framesFed + alignment;
            for (int block = 0; block < spacingBlocks; ++block)
                feed (block < burstBlocks ? bursts.data() + (b * burstBlocks + block) * blockFrames : silence.data());
        }
        for (int block = 0; block < tailBlocks; ++block)
            feed (silence.data());

        double sum = 0.0;
        for (const auto d : due)
        {
            double energy = 0.0, moment = 0.0;
            const auto last = std::min ((long long) recording.size(), d + after);
            for (auto frame = std::max (0LL, d - before); frame < last; ++frame)
            {
                const auto e = (double) recording[(size_t) frame] * recording[(size_t) frame];
                energy += e;
                moment += e * (double) (frame - d);
            }
            sum += energy > 0.0 ? moment / energy - burstCentre : 0.0;
        }
        result[(size_t) point] = (float) (sum / probeBursts);
    }

    // Relative to scale 1, where the impulse gave the alignment.
    const auto atOne = result[(size_t) stepsPerOctave];
    for (auto& late : result)
        late -= atOne;
    return result;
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
    stretcher->setTimeRatio (1.0);
    fed = taken = 0;
    runPad();
    const auto silentBlocks = calibrationBlocks (*stretcher);
    for (int block = 0; block < (1 + silentBlocks + warmUpCalibrations * silentBlocks) % hopCycleBlocks; ++block)
        run (silencePointers.data(), blockFrames, nullptr);

    // What follows trails by the silence queued now, what the stretcher holds,
    // its own alignment and the line's delay at scale 1: exactly the start
    // delay, and at any other scale the line makes up the difference.
    lateness = timing.lateness;
    latest = std::max (0.0f, *std::max_element (lateness.begin(), lateness.end()));
    pitchScale = 1.0;
    stretcher->setPitchScale (1.0);
    compensation = aim = targetCompensation = compensationFor (1.0);

    startDelay = timing.startDelay;
    const auto lineDelay = (int) std::lround (latest) + interpolationFrames;
    queued = std::clamp (startDelay - lineDelay - timing.alignment - (int) (fed - taken), 0, (int) queue.front().size());
    owed = 0;
    for (auto& channel : queue)
        std::fill (channel.begin(), channel.begin() + queued, 0.0f);
    std::fill (queueCompensation.begin(), queueCompensation.begin() + queued, (float) compensation);
    for (auto& channel : line)
        std::fill (channel.begin(), channel.end(), 0.0f);
    lineWrite = 0;

    heldSettled = timing.held;
    heldSmoothed = heldSettled;
    heldSmoothing = std::exp (-blockFrames / (heldSmoothingSeconds * sampleRate));
    driftTolerance = driftToleranceSeconds * sampleRate;
    correcting = 0;
    corrections = silenced = 0;
}

double LiveShifterOverStretcher::compensationFor (double scale) const noexcept
{
    // The lateness between two measured scales, linear in octaves; the delay
    // to the latest one, in whole frames so that a steady scale reads the
    // line without interpolating.
    const auto at = std::clamp ((std::log2 (scale) + 1.0) * stepsPerOctave, 0.0, (double) (scalePoints - 1));
    const auto below = std::min ((int) at, scalePoints - 2);
    const auto fraction = (float) (at - below);
    const auto late = lateness[(size_t) below] + fraction * (lateness[(size_t) below + 1] - lateness[(size_t) below]);
    const auto delay = std::round ((double) (latest - late)) + interpolationFrames;
    return std::clamp (delay, (double) interpolationFrames, (double) (lineMask - blockFrames));
}

void LiveShifterOverStretcher::setPitchScale (double scale) noexcept
{
    scale = onGrid (scale);

    // The stretcher reconfigures on every call; an unchanged scale needs none.
    if (scale == pitchScale)
        return;

    pitchScale = scale;
    stretcher->setPitchScale (scale);
    targetCompensation = compensationFor (scale);
}

void LiveShifterOverStretcher::setFormantOption (int optionBits) noexcept
{
    stretcher->setFormantOption (formantBits (optionBits));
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
        std::fill_n (queueCompensation.begin() + queued, got, (float) targetCompensation);
        queued += got;
        taken += got;

        if (got < count)
            return;
    }
}

int LiveShifterOverStretcher::heldNow() const noexcept
{
    // Once everything it made has been taken, what the stretcher still wants
    // before its next hop tells how much of its input waits unread; the rest
    // of what it was fed and has not handed back is its steady pipeline, or lost.
    return (int) (fed - taken) + (int) stretcher->getSamplesRequired();
}

void LiveShifterOverStretcher::keepBalance() noexcept
{
    if (stretcher->available() != 0)
        return;

    const auto held = (double) heldNow();
    heldSmoothed = held + heldSmoothing * (heldSmoothed - held);
    const auto drift = heldSmoothed - heldSettled;

    auto direction = correcting;
    if (drift > driftTolerance)
        direction = 1;
    else if (drift < -driftTolerance)
        direction = -1;
    else if (correcting * drift < driftRelease * driftTolerance)
        direction = 0;

    if (direction == correcting)
        return;

    // Lost frames are made up by running slow: more frames out than in.
    if (direction != 0)
        ++corrections;
    correcting = direction;
    stretcher->setTimeRatio (1.0 + correctionRatio * direction);
}

LiveShifterOverStretcher::Balance LiveShifterOverStretcher::getBalance() const noexcept
{
    Balance balance;
    balance.fed = fed;
    balance.taken = taken;
    balance.drift = heldSmoothed - heldSettled;
    balance.correcting = correcting;
    balance.corrections = corrections;
    balance.silenced = silenced;
    return balance;
}

void LiveShifterOverStretcher::shift (const float* const* input, float* const* output) noexcept
{
    feed (input, blockFrames);
    collect();
    keepBalance();

    // Frames that were due while the queue was dry have played as silence.
    const auto skipped = std::min (owed, queued);
    const auto ready = std::min (queued - skipped, blockFrames);
    const auto used = skipped + ready;

    compensate (skipped, ready, output);

    for (auto& channel : queue)
        std::memmove (channel.data(), channel.data() + used, sizeof (float) * (size_t) (queued - used));
    std::memmove (queueCompensation.data(), queueCompensation.data() + used, sizeof (float) * (size_t) (queued - used));

    queued -= used;
    owed += (blockFrames - ready) - skipped;
    silenced += blockFrames - ready;
}

void LiveShifterOverStretcher::compensate (int skipped, int ready, float* const* output) noexcept
{
    for (int i = 0; i < blockFrames; ++i)
    {
        // Frames that play as silence keep the delay where it was heading.
        if (i < ready)
            aim = queueCompensation[(size_t) (skipped + i)];
        compensation += std::clamp (aim - compensation, -compensationSlew, compensationSlew);

        const auto position = (double) lineWrite - compensation;
        const auto whole = (int) std::floor (position);
        const auto t = (float) (position - whole);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = line[(size_t) ch].data();
            x[lineWrite] = i < ready ? queue[(size_t) ch][(size_t) (skipped + i)] : 0.0f;

            // Catmull-Rom between the two frames around the read position;
            // on a whole frame it is that frame.
            const auto a = x[(whole - 1) & lineMask], b = x[whole & lineMask];
            const auto c = x[(whole + 1) & lineMask], d = x[(whole + 2) & lineMask];
            output[ch][i] = b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
        }

        lineWrite = (lineWrite + 1) & lineMask;
    }
}
