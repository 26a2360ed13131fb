#pragma once

#include "processor/QuentaAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The entry each fuzz target defines; libFuzzer calls it once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace quenta::fuzz
{
// One processor for a whole fuzzing run, in a throw-away home and with the
// update check off, prepared the way a host prepares it. The targets feed it
// one input each and then play audio through it: an input may be harmless to
// parse and still leave a setting that breaks the chain.
class FuzzSession
{
public:
    static FuzzSession& get();

    QuentaAudioProcessor& processor() { return *instance; }

    // Puts every parameter and the rulebook back to where the run started,
    // so one input's leftovers do not decide what the next one finds.
    void restoreStart();

    // Runs one rule-engine tick and a few blocks of a test signal; aborts the
    // process (a finding for the fuzzer) on any output sample or parameter
    // value that is not finite.
    void tickAndPlay();

    // Only the blocks, with the same checks: for harnesses that leave the
    // rule engine out to run faster.
    void play (int blocks);

    // Saves the instance and reads the save back as a restore would; aborts
    // when the restore would refuse it: whatever a restore took in, the next
    // session load must find it again.
    void checkSaveReadsBack();

    static std::string_view text (const std::uint8_t* data, std::size_t size)
    {
        return { reinterpret_cast<const char*> (data), size };
    }

private:
    FuzzSession();
    ~FuzzSession();

    std::string home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<QuentaAudioProcessor> instance;
    juce::MemoryBlock startState;
    juce::AudioBuffer<float> block;
    std::uint32_t noise = 1;
};
} // namespace quenta::fuzz
