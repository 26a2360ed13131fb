/*
 * Builds a JUCE device type whose single input device is fed by the test's play() calls instead of
 * a sound card. FakeMicrophone, each DeviceType and each Device hold one Shared block through
 * shared_ptr, so the rate and presence fixed at construction, the open flag, the open count and
 * the started callback are seen alike by all of them, and devices may outlive the FakeMicrophone.
 * A device goes through open() then start(), after which play() reaches its callback; stop() or
 * close() ends delivery.
 */
#include "support/FakeMicrophone.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace quenta::test
{
namespace
{
const juce::String deviceName = "Test Microphone";
} // namespace

struct FakeMicrophone::Shared
{
    // Set once in the constructor and read without the lock afterwards.
    double rate;
    bool present;

    // Guards the open device's state; `play` holds it for a whole delivery,
    // so a device that stops waits for the block in flight, as real ones do.
    mutable std::mutex lock;
    // Non-null only between start() and stop(); play() delivers nothing while it is null.
    juce::AudioIODeviceCallback* callback = nullptr;
    bool open = false;
    int opened = 0;
    std::int64_t played = 0;
    // Playing allocates nothing, so a test can count what the device's
    // callback allocates.
    std::vector<float> block = std::vector<float> (4096);
};

namespace
{
class Device final : public juce::AudioIODevice
{
public:
    explicit Device (std::shared_ptr<FakeMicrophone::Shared> s)
        : juce::AudioIODevice (deviceName, "Test"), shared (std::move (s)) {}
    ~Device() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return { "Input 1" }; }
    juce::Array<double> getAvailableSampleRates() override { return { shared->rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 480 }; }
    int getDefaultBufferSize() override { return 480; }

    // Accepts any channels, rate and buffer size and never fails: the rate stays the one given to
    // the FakeMicrophone and the buffer stays 480 samples.
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger&, double, int) override
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        activeInputs = inputs;
        shared->open = true;
        ++shared->opened;
        return {};
    }

    // Stops first, so the callback hears audioDeviceStopped before the device counts as closed;
    // the destructor runs this too, so deleting a started device still stops its callback.
    void close() override
    {
        stop();
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->open = false;
    }

    bool isOpen() override
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        return shared->open;
    }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr)
            return;
        // The callback is told to start before it is installed, and outside the lock, so it is
        // ready before play() can reach it.
        callback->audioDeviceAboutToStart (this);
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->callback = callback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* stopped;
        {
            const std::lock_guard<std::mutex> guard (shared->lock);
            // Taking the lock waits out any block play() is delivering; audioDeviceStopped is then
            // called outside it, since std::mutex is not recursive and the callback may call back
            // into this device.
            stopped = std::exchange (shared->callback, nullptr);
        }
        if (stopped != nullptr)
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        return shared->callback != nullptr;
    }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 480; }
    double getCurrentSampleRate() override { return shared->rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const std::shared_ptr<FakeMicrophone::Shared> shared;
    juce::BigInteger activeInputs;
};

class DeviceType final : public juce::AudioIODeviceType
{
public:
    explicit DeviceType (std::shared_ptr<FakeMicrophone::Shared> s) : juce::AudioIODeviceType ("Test"), shared (std::move (s)) {}

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        // A microphone that is not present reports no names, index -1 and no device, so the
        // manager finds nothing to open.
        return wantInputNames && shared->present ? juce::StringArray { deviceName } : juce::StringArray {};
    }

    int getDefaultDeviceIndex (bool forInput) const override { return forInput && shared->present ? 0 : -1; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && asInput && shared->present ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        return inputName == deviceName && shared->present ? new Device (shared) : nullptr;
    }

private:
    const std::shared_ptr<FakeMicrophone::Shared> shared;
};
} // namespace

FakeMicrophone::FakeMicrophone (double sampleRate, bool present) : shared (std::make_shared<Shared>())
{
    shared->rate = sampleRate;
    shared->present = present;
}

FakeMicrophone::~FakeMicrophone() = default;

std::unique_ptr<juce::AudioIODeviceType> FakeMicrophone::makeDeviceType() const
{
    return std::make_unique<DeviceType> (shared);
}

bool FakeMicrophone::play (int count, int blockSize)
{
    // Clamped to the block's 4096 samples: 0 becomes 1 and 10000 becomes 4096; play (1000) with
    // the default 480 delivers blocks of 480, 480 and 40.
    blockSize = juce::jlimit (1, (int) shared->block.size(), blockSize);
    const float* inputs[] { shared->block.data() };
    bool delivered = true;
    for (int done = 0; done < count; done += blockSize)
    {
        const int n = std::min (blockSize, count - done);
        const std::lock_guard<std::mutex> guard (shared->lock);
        for (int i = 0; i < n; ++i)
            shared->block[(size_t) i] = 0.3f * std::sin (0.05f * (float) (shared->played + i));
        shared->played += n;
        // Samples advance the count even when nothing takes them, and later blocks are still
        // tried, so one missed block makes the result false while later ones may still arrive.
        if (shared->callback == nullptr)
        {
            delivered = false;
            continue;
        }
        shared->callback->audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, n, {});
    }
    return delivered;
}

bool FakeMicrophone::isOpen() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->open;
}

int FakeMicrophone::timesOpened() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->opened;
}
} // namespace quenta::test
