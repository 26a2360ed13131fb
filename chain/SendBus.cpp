/*
 * Adds the sends to the block in place on the render thread. `prepare` sizes every buffer from the
 * process spec, so processing does not allocate. `processSends` takes the settings once per block
 * and cuts the block into slices no longer than the send buffer. For each slice it builds
 * per-sample duck gains from the dry peaks, adds each reverb's wet output scaled by that gain and
 * its level, then runs the slap echo on the block as the reverbs left it. The duck envelope, the
 * reverbs' state and the slap lines carry over between blocks and slices.
 */
#include "chain/SendBus.h"
#include "chain/VectorLanes.h"
#include "chain/BlockPeaks.h"

#include <algorithm>
#include <cmath>

void SendBus::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto numChannels = std::max (1, (int) spec.numChannels);
    const auto maxBlock = std::max (1, (int) spec.maximumBlockSize);

    sendBuffer.setSize (numChannels, maxBlock);
    duckGains.assign ((size_t) maxBlock, 1.0f);
    // One-pole coefficients 1 − e^(−1/(rate × t)) for 5 ms and 250 ms. At 48 kHz, attack ≈ 0.00416
    // and release ≈ 0.0000833.
    duckAttack = (float) (1.0 - std::exp (-1.0 / (rate * 0.005)));
    duckRelease = (float) (1.0 - std::exp (-1.0 / (rate * 0.25)));

    // Half a second of line plus a margin, with the 110 ms delay capped at capacity − 2 so it
    // always fits. At 48 kHz the line is 24,008 samples and the delay 5,280.
    const auto capacity = (int) std::floor (0.5 * rate) + 8;
    slapDelaySamples = std::min ((int) std::floor (0.11 * rate), capacity - 2);
    slapLines.setSize (numChannels, capacity);
    slapWrite.assign ((size_t) numChannels, 0);

    reverb1.setSampleRate (rate);
    reverb2.setSampleRate (rate);
    // Gives the reverbs the current characters before the first block; `reset` then clears what
    // they hold.
    applyReverbSettings (settings.take());
    reset();
}

void SendBus::reset() noexcept
{
    sendBuffer.clear();
    slapLines.clear();
    std::fill (slapWrite.begin(), slapWrite.end(), 0);
    duckEnvelope = 0.0f;
    reverb1.reset();
    reverb2.reset();
}

void SendBus::applyReverbSettings (const Settings& s) noexcept
{
    FreeverbStereo::Parameters p;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.freezeMode = 0.0f;

    p.roomSize = s.reverbRoomSize;
    p.damping = s.reverbDamping;
    p.width = s.reverbWidth;
    reverb1.setParameters (p);

    p.roomSize = s.reverb2RoomSize;
    p.damping = s.reverb2Damping;
    p.width = s.reverb2Width;
    reverb2.setParameters (p);

    // Remembered so `takeSettings` can tell whether a later snapshot changes any reverb character.
    appliedCharacters = s;
}

bool SendBus::sameCharacters (const Settings& a, const Settings& b) noexcept
{
    // Only the six character fields count; a change to the levels, the duck amount or `enabled`
    // leaves the reverbs' filters alone.
    return a.reverbRoomSize == b.reverbRoomSize && a.reverbDamping == b.reverbDamping && a.reverbWidth == b.reverbWidth
        && a.reverb2RoomSize == b.reverb2RoomSize && a.reverb2Damping == b.reverb2Damping && a.reverb2Width == b.reverb2Width;
}

const SendBus::Settings& SendBus::takeSettings() noexcept
{
    const auto& s = settings.take();

    // The reverbs recompute their filters only when a character changed.
    if (! sameCharacters (s, appliedCharacters))
        applyReverbSettings (s);

    return s;
}

void SendBus::processSends (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! takeSettings().enabled)
        return;

    const auto numSamples = block.getNumSamples();
    const auto capacity = (size_t) sendBuffer.getNumSamples();

    // A 1,500-sample block with a 512-sample send buffer runs as slices of 512, 512 and 476.
    for (size_t start = 0; start < numSamples; start += capacity)
        processSlice (block.getSubBlock (start, std::min (capacity, numSamples - start)));
}

void SendBus::processSlice (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.inUse();
    // The duck gains come first because both reverbs read them; the slap echo does not use them.
    buildDuckGains (block);
    processReverb (s.reverbLevel, reverb1, block);
    processReverb (s.reverb2Level, reverb2, block);
    processSlap (block);
}

QUENTA_VECTOR_KERNEL
void SendBus::buildDuckGains (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Capped at the gains' size, which `prepare` sets to the maximum block.
    const auto numSamples = std::min ((int) block.getNumSamples(), (int) duckGains.size());
    const auto amount = settings.inUse().duckAmount;
    auto* gains = duckGains.data();

    // At 0.001 or less the duck is off: all gains are 1, and the envelope stays where it was.
    if (amount <= 0.001f)
    {
        std::fill (gains, gains + numSamples, 1.0f);
        return;
    }

    // The block's peaks first (held in the gains), then the envelope sample by
    // sample: env += (p - env) x (attack when p > env, else release), taken
    // in double precision as env x (1 - k) + p x k. Both moves are made and
    // one taken, in vector lanes, so the recursion is one multiply-add and a
    // blend.
    quenta::peaksAcrossChannels (block, 0, numSamples, gains);

    using namespace quenta::lanes;
    const auto attack = splat2 ((double) duckAttack), release = splat2 ((double) duckRelease);
    const auto attackRest = splat2 (1.0 - (double) duckAttack), releaseRest = splat2 (1.0 - (double) duckRelease);
    auto env = splat2 ((double) duckEnvelope);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto p = splat2 ((double) gains[i]);
        // Both lanes carry the same value; only lane 0 is read back.
        env = select (p > env, env * attackRest + opaque (p * attack), env * releaseRest + opaque (p * release));
        gains[i] = (float) env[0];
    }

    for (int i = 0; i < numSamples; ++i)
        gains[i] = 1.0f - std::min (gains[i], 1.0f) * amount;

    duckEnvelope = (float) env[0];
}

QUENTA_VECTOR_KERNEL
void SendBus::processReverb (float level, FreeverbStereo& reverb, const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Written as "not greater", so a NaN level also leaves the block untouched.
    if (! (level > 0.0f))
        return;

    jassert ((int) block.getNumSamples() <= sendBuffer.getNumSamples());
    const auto numSamples = std::min ((int) block.getNumSamples(), sendBuffer.getNumSamples());
    const auto numChannels = std::min ((int) block.getNumChannels(), sendBuffer.getNumChannels());

    if (numChannels == 0 || numSamples == 0)
        return;

    // The reverb is stereo for a stereo send and mono otherwise; a wider buffer
    // sends its first two channels only.
    const auto wetChannels = std::min (numChannels, 2);

    // The send is copied out because the reverb works in place; the block keeps its dry signal for
    // the sum below.
    for (int ch = 0; ch < wetChannels; ++ch)
        juce::FloatVectorOperations::copy (sendBuffer.getWritePointer (ch), block.getChannelPointer ((size_t) ch), numSamples);

    if (wetChannels == 2)
        reverb.processStereo (sendBuffer.getWritePointer (0), sendBuffer.getWritePointer (1), numSamples);
    else
        reverb.processMono (sendBuffer.getWritePointer (0), numSamples);

    // x += (wet x duck) x level, the duck and the send level in one pass.
    const auto* duck = duckGains.data();

    for (int ch = 0; ch < wetChannels; ++ch)
    {
        const auto* wet = sendBuffer.getReadPointer (ch);
        auto* x = block.getChannelPointer ((size_t) ch);

        // Channels past the second get no reverb.
        for (int i = 0; i < numSamples; ++i)
            x[i] += (wet[i] * duck[i]) * level;
    }
}

QUENTA_VECTOR_KERNEL
void SendBus::processSlap (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto level = settings.inUse().slapLevel;

    if (! (level > 0.0f))
        return;

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = std::min ((int) block.getNumChannels(), slapLines.getNumChannels());
    const auto capacity = slapLines.getNumSamples();

    // In stretches where neither index wraps (and shorter than the delay, so
    // no read meets a sample written in the same stretch) the loop vectorises.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto* line = slapLines.getWritePointer (ch);
        auto write = slapWrite[(size_t) ch];
        // `read` trails `write` by the delay; adding the capacity before the modulo keeps it
        // non-negative. At write 100, capacity 24,008 and delay 5,280, read is 18,828.
        auto read = (write + capacity - slapDelaySamples) % capacity;

        for (int start = 0; start < numSamples;)
        {
            // A stretch ends at the block end, at either index's wrap point, or after one delay
            // length, whichever comes first. The max (1, …) keeps a zero delay from stalling the
            // loop.
            const auto stretch = std::min ({ numSamples - start, capacity - write, capacity - read, std::max (1, slapDelaySamples) });
            auto* x = samples + start;
            auto* out = line + write;
            const auto* in = line + read;

            for (int i = 0; i < stretch; ++i)
            {
                const auto v = x[i];
                const auto delayed = in[i];
                // The line stores the input plus 0.18 of the delayed sample, so each repeat is
                // 0.18 times the one before. The block hears `level` times the delayed signal.
                out[i] = v + 0.18f * delayed;
                x[i] = v + level * delayed;
            }

            write += stretch;
            read += stretch;

            if (write == capacity) write = 0;
            if (read == capacity) read = 0;

            start += stretch;
        }

        slapWrite[(size_t) ch] = write;
    }
}
