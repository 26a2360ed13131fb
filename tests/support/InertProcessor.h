#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quenta::test
{
// Every override an audio processor must have, each doing nothing, for the
// stand-ins of the tests that care about one or two of them.
template <typename Base>
struct InertProcessor : Base
{
    using Base::Base;
    using Base::processBlock;

    const juce::String getName() const override { return "Inert"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace quenta::test
