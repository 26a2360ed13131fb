/*
 * The processor every fuzz target shares. It is built on the first call to get(), inside a
 * throw-away home with update checks off, and prepared at 48 kHz in stereo with 256-sample blocks.
 * Its state is saved once at that point so restoreStart can return to it. tickAndPlay runs one
 * timer tick and then eight blocks of a generated test signal. play and checkSaveReadsBack abort
 * with a message on stderr when an output sample, a parameter, a song-map figure or the published
 * level is not finite, or when a save would be refused on restore.
 */
#include "FuzzSession.h"

#include "ProcessSandbox.h"
#include "processor/StateBlobReader.h"
#include "processor/UpdateCheck.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>

namespace quenta::fuzz
{
namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
// Eight blocks of 256 samples give 2048 samples, about 43 ms at 48 kHz, for each input.
constexpr int kBlocksPerInput = 8;

// Aborting makes libFuzzer keep the input as a crash; `where` names the block, parameter or figure
// that failed.
[[noreturn]] void finding (const char* what, const juce::String& where)
{
    std::fprintf (stderr, "quenta fuzz: %s (%s)\n", what, where.toRawUTF8());
    std::abort();
}
} // namespace

FuzzSession& FuzzSession::get()
{
    // A function-local static is built on the first call and destroyed at exit, so a single
    // processor and a single home serve the whole run.
    static FuzzSession session;
    return session;
}

FuzzSession::FuzzSession()
    : home (sandbox::makeHome ("quenta-fuzz-home"))
{
    // The home is entered before the JUCE initialiser and the processor are created.
    sandbox::enter (home);
    setUpdateChecksAllowed (false);

    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    instance = std::make_unique<QuentaAudioProcessor>();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (layout);
    instance->setRateAndBufferSizeDetails (kSampleRate, kBlockSize);
    instance->prepareToPlay (kSampleRate, kBlockSize);
    // Captured after prepareToPlay, so restoreStart hands the instance the state of a freshly
    // prepared processor.
    instance->getStateInformation (startState);
    block.setSize (2, kBlockSize);
}

FuzzSession::~FuzzSession()
{
    // Teardown runs in reverse order: the processor goes before the JUCE shutdown, and the home is
    // removed last.
    instance.reset();
    juce.reset();
    sandbox::removeHome (home);
}

void FuzzSession::restoreStart()
{
    instance->setStateInformation (startState.getData(), (int) startState.getSize());
}

void FuzzSession::tickAndPlay()
{
    // The timer callback is called directly to give one rule-engine tick.
    instance->timerCallback();
    play (kBlocksPerInput);
}

void FuzzSession::checkSaveReadsBack()
{
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    // The save is passed to readStateBlob; a null xml means it was refused, and `problem` says
    // why.
    const auto read = readStateBlob (saved.getData(), (int) saved.getSize(), instance->parameters);
    if (read.xml == nullptr)
        finding ("a save the restore refuses", read.problem);
}

void FuzzSession::play (int blocks)
{
    juce::MidiBuffer midi;
    int phase = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // A tone an octave apart per channel under a little noise: enough for
        // every stage to have something to work on.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = block.getWritePointer (ch);
            for (int i = 0; i < kBlockSize; ++i)
            {
                // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32. The
                // state is a member, so the noise carries on from one input to the next.
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits divided by 2^24 fall in [0, 1); subtracting 0.5 gives [-0.5,
                // 0.5), so the hiss adds at most ±0.025.
                const auto hiss = (float) (noise >> 8) / 16777216.0f - 0.5f;
                // At 0.03 rad per sample, channel 0 is about 229 Hz and channel 1 about 458 Hz at
                // 48 kHz. Peaks stay within ±0.425.
                samples[i] = 0.4f * std::sin (0.03f * (float) ((ch + 1) * (phase + i))) + 0.05f * hiss;
            }
        }
        // The phase runs on across blocks within one call but restarts at 0 on each call.
        phase += kBlockSize;

        instance->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    finding ("non-finite output sample", "block " + juce::String (b) + ", channel " + juce::String (ch));
    }

    // The normalised value of every parameter is checked.
    for (auto* parameter : instance->getParameters())
        if (! std::isfinite (parameter->getValue()))
            finding ("non-finite parameter value", parameter->getName (64));

    // What saved state restores into the song map reaches every instance
    // through the hub's level.
    const auto& map = instance->render().songMap;
    // The five song-map figures and the hub's published level, all read as atomics.
    for (const auto* figure : std::initializer_list<const std::atomic<float>*> { &map.mapLoudDb, &map.mapCoveredSeconds, &map.mapFloorDb, &map.mapActivePercent,
                                &map.mapDynamicRangeDb, &instance->hubInstance->publishedLevelDb })
        if (! std::isfinite (figure->load()))
            finding ("non-finite song map figure", "restored map or published level");
}
} // namespace quenta::fuzz
