// What a host's automation and a host's view of the parameters come to: a
// watched knob the host moves is the user's at once, so an export (faster
// than the engine's half-second tick) follows the automation as playback
// does; an LV2 host is told every value of a new or restored instance.
#include "support/EditorHarness.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using quenta::test::AsLv2Client;
using quenta::test::HostNotifications;
using quenta::test::ProcessorHarness;

namespace
{
// Converts a plain value to the parameter's 0 to 1 range and sets it through the notifying call,
// the path a host's automation takes.
void setPlain (QuentaAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Collects the raised override flags in index order, so a case's expected claims must be listed in
// that same order.
std::vector<UserOverride> claimed (const QuentaAudioProcessor& p)
{
    std::vector<UserOverride> flags;
    for (int f = 0; f < numOverrides; ++f)
        if (p.engine().userOverrides[(size_t) f].load())
            flags.push_back ((UserOverride) f);
    return flags;
}

double rmsDb (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    // Mean square over every channel and sample; the 1.0e-20 keeps the logarithm finite on
    // silence, flooring it near -200 dB.
    return 10.0 * std::log10 (sum / (b.getNumChannels() * length) + 1.0e-20);
}

} // namespace

TEST (HostAutomation, AWatchedKnobMovedByAnyoneButTheEngineIsTheUsersAtOnce)
{
    struct Case
    {
        const char* what;
        const char* id;
        float value;
        std::vector<UserOverride> claims;
        bool masterBus = false;
        bool byTheEngine = false;
    };
    const Case cases[] {
        { "pan", ParamId::trimPan, 40.0f, { panOverride } },
        { "reverb", ParamId::trimVerb, 60.0f, { verbOverride } },
        { "volume", ParamId::outTrim, -6.0f, { volOverride } },
        { "a macro, which only the window's knob claims", ParamId::macBright, 150.0f, {} },
        { "volume on the master bus, whose tick watches nothing", ParamId::outTrim, -6.0f, {}, true },
        { "volume moved by the engine", ParamId::outTrim, -6.0f, {}, false, true },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case, so no claim from one case carries into the next.
        QuentaAudioProcessor p;
        if (c.masterBus)
            setPlain (p, ParamId::mode, 1.0f);

        if (c.byTheEngine)
        {
            // The watch object is live only inside this brace, so only this one move is made as
            // the engine's.
            const UserMoveWatch::EngineMove engine;
            setPlain (p, c.id, c.value);
        }
        else
        {
            setPlain (p, c.id, c.value);
        }

        // An empty list is expected for the macro, the master bus and the engine's move; the value
        // check below shows the move still landed.
        EXPECT_EQ (claimed (p), c.claims) << c.what;
        EXPECT_NEAR (p.rawParameter (c.id), c.value, 0.01f) << c.what;
    }
}

TEST (HostAutomation, ARestoreClaimsNothing)
{
    QuentaAudioProcessor saved;
    {
        // The saved instance is moved as the engine, so it holds no claims of its own; any claim
        // on the restored instance could then only come from the restore.
        const UserMoveWatch::EngineMove engine;
        setPlain (saved, ParamId::outTrim, -9.0f);
        setPlain (saved, ParamId::trimPan, -30.0f);
    }
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    QuentaAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_NEAR (restored.rawParameter (ParamId::outTrim), -9.0f, 0.01f);
    EXPECT_NEAR (restored.rawParameter (ParamId::trimPan), -30.0f, 0.01f);
    EXPECT_TRUE (claimed (restored).empty());
}

TEST (HostAutomation, AnOfflineRenderFollowsVolumeAutomationWithoutATick)
{
    // The host renders faster than real time: no tick runs, and the Volume
    // ramps from 0 to -24 dB over three seconds, set before each block as
    // the framework's clients apply automation. The same track without the
    // automation is the reference, so only the automation's gain remains.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // 192000 samples, exactly 375 blocks of 512.
    const int length = (int) (4.0 * rate);
    // About 438 Hz at 0.1 peak (0.0573 × 48000 / 2π).
    const auto tone = ProcessorHarness::signal (2, length, [] (int, int i) { return 0.1f * std::sin (0.0573f * (float) i); });

    const auto render = [&] (bool automated) {
        ProcessorHarness h (rate, block);
        h.processor.setNonRealtime (true);
        setPlain (h.processor, ParamId::instrument, 18.0f); // Keys
        juce::AudioBuffer<float> out (2, length);
        for (int start = 0; start < length; start += block)
        {
            if (automated)
                setPlain (h.processor, ParamId::outTrim, (float) juce::jmax (-24.0, -8.0 * start / rate));
            juce::AudioBuffer<float> piece (2, block);
            for (int ch = 0; ch < 2; ++ch)
                piece.copyFrom (ch, 0, tone, ch, start, block);
            const auto processed = h.run (piece);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, processed, ch, 0, block);
        }
        return out;
    };

    const auto automated = render (true);
    const auto reference = render (false);

    // Half-second windows: the level difference is the automation's mean gain
    // over the window, within the output gain's 50 ms glide.
    for (double t = 0.5; t < 4.0; t += 0.5)
    {
        // Seven windows of 24000 samples from 0.5 s to 3.5 s; the last ends exactly at the
        // buffer's end.
        const int start = (int) (t * rate);
        const int n = (int) (0.5 * rate);
        double expected = 0.0;
        for (int i = 0; i < n; ++i)
            expected += juce::jmax (-24.0, -8.0 * (start + i) / rate);
        // The expected value is the mean of the dB ramp over the window, e.g. from -4 to -8 dB in
        // the first window, about -6 dB.
        expected /= n;
        EXPECT_NEAR (rmsDb (automated, start, n) - rmsDb (reference, start, n), expected, 0.6) << "at " << t << " s";
    }
}

TEST (HostAutomation, AnLv2HostIsToldEveryValueOfANewAndOfARestoredInstance)
{
    juce::MemoryBlock blob;
    {
        QuentaAudioProcessor source;
        setPlain (source, ParamId::macBright, 140.0f);
        source.getStateInformation (blob);
    }

    // The guard is held through both the prepare and the restore, so both run as an LV2 client.
    const AsLv2Client lv2;
    QuentaAudioProcessor p;
    HostNotifications host (p);

    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    const auto& parameters = p.getParameters();
    // A count equal to the parameter total means one notification per parameter.
    ASSERT_EQ (host.valueChanges, parameters.size()) << "the client prepares once, as it creates the instance";
    for (auto* parameter : parameters)
        EXPECT_EQ (host.told[parameter->getParameterIndex()], parameter->getValue());
    // Engage is expected to be told as fully on.
    EXPECT_EQ (host.told[p.parameters.getParameter (ParamId::engage)->getParameterIndex()], 1.0f);

    // The record is cleared so that only the restore's notifications are counted below.
    host.told.clear();
    host.valueChanges = 0;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // At least one notification per parameter; the told map's size shows that each index was
    // reached.
    EXPECT_GE (host.valueChanges, parameters.size()) << "a restore tells the unchanged values too";
    EXPECT_EQ (host.told.size(), (size_t) parameters.size());
    EXPECT_NEAR (p.rawParameter (ParamId::macBright), 140.0f, 0.01f);
    for (auto* parameter : parameters)
        EXPECT_EQ (host.told[parameter->getParameterIndex()], parameter->getValue());
    // The restore and the notifications together must leave every override flag down.
    EXPECT_TRUE (claimed (p).empty()) << "telling the host is not a move";
}

TEST (HostAutomation, OtherClientsAreToldOnlyOfChanges)
{
    QuentaAudioProcessor p;
    HostNotifications host (p);
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    // Without the LV2 client guard, the same prepare sends the host no value changes at all.
    EXPECT_EQ (host.valueChanges, 0);
}
