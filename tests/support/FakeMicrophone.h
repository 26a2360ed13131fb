#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace quenta::test
{
// A microphone for a recorder's own device manager, on a machine without a
// sound card: give the manager `makeDeviceType()` before it opens anything,
// and the manager sees one input device of this rate (or, for a microphone
// that is not `present`, a device type with no devices at all). What the test
// `play`s reaches the device's callback on the calling thread, as a real
// device's audio thread would deliver it; nothing is delivered while no
// device is open and started.
class FakeMicrophone
{
public:
    explicit FakeMicrophone (double sampleRate = 48000.0, bool present = true);
    ~FakeMicrophone();

    std::unique_ptr<juce::AudioIODeviceType> makeDeviceType() const;

    // Delivers `count` samples of a quiet tone in blocks of `blockSize` (at
    // most 4096), allocating nothing; false when no started device took them.
    bool play (int count, int blockSize = 480);

    // Whether a device of this microphone is open, and how often one opened.
    bool isOpen() const;
    int timesOpened() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};
} // namespace quenta::test
