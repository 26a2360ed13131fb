/*
 * Tests the voice assistant's capture path, from what a speech model is given to what text comes
 * back. The static runTranscription call turns a recording and its rate into samples for a model
 * from a loader, or into a fixed text when the recording is too short or a model can't be loaded
 * or run. The recorder opens a microphone on its first toggle, records blocks on the device's
 * thread, and on the second toggle closes it, transcribes, and answers on the message thread. The
 * fake speech models record what they were given, how often they loaded and with how many threads.
 */
#include "assistant/VoiceCapture.h"

#include "support/AllocationCounter.h"
#include "support/EditorHarness.h"
#include "support/FakeListeningModels.h"
#include "support/FakeMicrophone.h"
#include "support/TestEnvironment.h"
#include "support/TinySpeechModel.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace quenta::test;

namespace
{
// Non-silent samples climbing from 0 to 0.999 in steps of 0.001 and starting over every thousand,
// so that what reaches the model can be compared sample for sample; sample 1500 is 0.5.
std::vector<float> ramp (int count)
{
    std::vector<float> samples ((size_t) count);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] = (float) (i % 1000) / 1000.0f;
    return samples;
}

// What a callback was handed, kept so the test can check it once the message loop has delivered
// it.
struct Delivered
{
    bool ok = false;
    juce::String text;
};

// A recorder on a test microphone, with fake speech models.
struct Recorder
{
    // Registering the fake microphone's device type lets the capture's device manager open it on
    // the first toggle; with micPresent false, the type offers no input device.
    explicit Recorder (double rate = 48000.0, bool micPresent = true) : microphone (rate, micPresent)
    {
        capture.devices().addAudioDeviceType (microphone.makeDeviceType());
    }

    // The callback keeps a reference, so `outcome` must outlive every call to it.
    VoiceCapture::Callback into (std::optional<Delivered>& outcome)
    {
        return [&outcome] (bool ok, const juce::String& text) { outcome = Delivered { ok, text }; };
    }

    FakeMicrophone microphone;
    FakeSpeechModels models;
    // Declared last, so it is built after the microphone and models whose loader it takes, and
    // destroyed before them.
    VoiceCapture capture { models.loader() };
};
} // namespace

TEST (VoiceTranscription, LengthAndRateDecideWhatTheModelHears)
{
    struct Case
    {
        double rate;
        int recorded;
        int heard;   // samples the model is given; 0: it is not run
    };
    // The model hears the recording at 16 kHz: 19200 samples at 48 kHz are 0.4 s and become 6400,
    // and one sample fewer is too short. A zero rate or an empty recording is refused before any
    // model loads.
    const Case cases[] {
        { 48000.0, 19199, 0 },        // less than 0.4 s
        { 48000.0, 19200, 6400 },
        { 44100.0, 44100, 16000 },
        { 16000.0, 6400, 6400 },
        { 96000.0, 60 * 96000, 60 * 16000 },
        { 0.0, 48000, 0 },            // a device that gave no rate
        { 48000.0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        FakeSpeechModels models;
        models.say ({ " more", " air" });
        StopToken stop;
        const auto model = juce::File ("/models/ggml-tiny.en.bin");
        const auto outcome = VoiceCapture::runTranscription (ramp (c.recorded), c.rate, model, models.loader(), stop);

        const auto where = juce::String (c.recorded) + " samples at " + juce::String (c.rate);
        if (c.heard == 0)
        {
            EXPECT_FALSE (outcome.ok) << where;
            EXPECT_EQ (outcome.text, VoiceCapture::tooShortText()) << where;
            EXPECT_EQ (models.loads(), 0) << where;
            continue;
        }
        EXPECT_TRUE (outcome.ok) << where;
        EXPECT_EQ (outcome.text, "more air") << where;
        EXPECT_EQ ((int) models.input().size(), c.heard) << where;
        // The model is run with the thread count the capture declares, whatever the rate.
        EXPECT_EQ (models.threads(), VoiceCapture::decodingThreads) << where;
        EXPECT_EQ (models.loadedFile(), model) << where;
    }

    // At the model's own rate the samples go in as they are.
    FakeSpeechModels models;
    models.say ({ " a" });
    StopToken stop;
    const auto recorded = ramp (7000);
    // With a default-constructed file, the fake loader still gives a model.
    ASSERT_TRUE (VoiceCapture::runTranscription (recorded, 16000.0, {}, models.loader(), stop).ok);
    EXPECT_EQ (models.input(), recorded);
}

TEST (VoiceTranscription, EveryOutcomeHasItsText)
{
    // `none` hands runTranscription a null loader, which answers as a failed load does.
    enum class Model { says, failsToRun, failsToLoad, none };
    struct Case
    {
        Model model;
        std::vector<std::string> segments;
        bool ok;
        juce::String text;
    };
    // Segments are trimmed and joined with one space, " Warmer" and " please. " giving "Warmer
    // please."; segments that are only whitespace, or no segments at all, count as silence and are
    // not ok.
    const Case cases[] {
        { Model::says, { " a", " b" }, true, "a b" },
        { Model::says, { " Warmer", " please. " }, true, "Warmer please." },
        { Model::says, { "  ", "\n" }, false, "Heard silence - try again, a bit closer to the mic." },
        { Model::says, {}, false, "Heard silence - try again, a bit closer to the mic." },
        { Model::failsToRun, { " a" }, false, "Couldn't transcribe - try again." },
        { Model::failsToLoad, {}, false, "Couldn't load the voice model." },
        { Model::none, {}, false, "Couldn't load the voice model." },
    };
    for (const auto& c : cases)
    {
        FakeSpeechModels models;
        models.say (c.segments);
        models.failToLoad (c.model == Model::failsToLoad);
        // The model loads, but its run fails.
        models.control->fail = c.model == Model::failsToRun;
        StopToken stop;
        const auto outcome = VoiceCapture::runTranscription (ramp (48000), 48000.0, {},
                                                             c.model == Model::none ? nullptr : models.loader(), stop);
        EXPECT_EQ (outcome.ok, c.ok) << c.text;
        EXPECT_EQ (outcome.text, c.text);
    }
    EXPECT_EQ (VoiceCapture::tooShortText(), "Didn't catch that - press the mic and speak for a second or two.");
}

TEST (VoiceTranscription, ACutOffModelFileIsReportedAndNotLoaded)
{
    // A download that stopped a hundred bytes short, with the real loader.
    const auto file = freshScratchFolder ("cut-voice-model").getChildFile ("ggml-tiny.en.bin");
    writeTinySpeechModel (file);
    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    // Cutting the last hundred bytes of a valid model file makes the real loader refuse it, so the
    // run never reaches a model.
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize() - 100));

    StopToken stop;
    const auto outcome = VoiceCapture::runTranscription (ramp (48000), 48000.0, file,
                                                         [] (const juce::File& f) { return loadSpeechModel (f, false); },
                                                         stop);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "Couldn't load the voice model.");
}

TEST (VoiceTranscription, TheModelFileIsThereWhenItIsAFile)
{
    const CleanDataFolder clean;
    EXPECT_EQ (voiceModelFile(), sandboxDataFolder().getChildFile ("models/ggml-tiny.en.bin"));
    EXPECT_FALSE (voiceModelAvailable());

    ASSERT_TRUE (voiceModelFile().createDirectory());
    // Only a regular file counts as available; a directory at that path does not.
    EXPECT_FALSE (voiceModelAvailable()) << "a folder of that name";

    ASSERT_TRUE (voiceModelFile().deleteRecursively());
    ASSERT_TRUE (voiceModelFile().replaceWithText ("model"));
    EXPECT_TRUE (voiceModelAvailable());
}

TEST (VoiceCaptureDevice, RecordsTheFirstMinuteWithoutAllocatingOnTheDevicesThread)
{
    Recorder r;
    r.models.say ({ " hello" });
    std::optional<Delivered> outcome;

    r.capture.toggle (r.into (outcome));
    ASSERT_TRUE (r.capture.isRecording());
    ASSERT_TRUE (r.microphone.isOpen());
    EXPECT_EQ (r.capture.recordingRate(), 48000.0);

    // Sixty-one seconds, delivered on a thread of the device's own. The
    // framework's device manager sizes a buffer of its own on the first
    // block; every block after it is counted.
    std::uint64_t allocations = 0;
    std::thread device ([&]
    {
        r.microphone.play (480);
        AllocationCounter::Scope scope;
        // The rest of sixty-one seconds, a second past the one-minute cap, so the stop at the cap
        // is tested on the device's thread.
        r.microphone.play (61 * 48000 - 480);
        allocations = scope.allocations();
    });
    device.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (r.capture.recordedSamples(), 60 * 48000) << "the recording stops at a minute";

    r.capture.toggle (r.into (outcome));
    EXPECT_FALSE (r.capture.isRecording());
    EXPECT_FALSE (r.microphone.isOpen()) << "the device closes with the recording";
    EXPECT_FALSE (r.microphone.play (480)) << "nothing is delivered after the stop";
    EXPECT_EQ (r.capture.recordedSamples(), 0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (outcome->ok);
    EXPECT_EQ (outcome->text, "hello");
    // A minute at 48 kHz, 2,880,000 samples, reaches the model as 960,000 at 16 kHz.
    EXPECT_EQ (r.models.input().size(), (size_t) (60 * 16000));
}

TEST (VoiceCaptureDevice, EachRecordingStartsEmptyAndOnlyTheStopAnswers)
{
    Recorder r (44100.0);
    r.models.say ({ " first" });
    int calls = 0;
    juce::StringArray texts;
    const auto count = [&] (bool, const juce::String& text) { ++calls; texts.add (text); };

    r.capture.toggle (count);   // starts: this callback is dropped
    r.microphone.play (44100);
    r.capture.toggle (count);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls == 1; }, [&] { return juce::String (calls) + " answers"; }));
    // 44100 samples at 44.1 kHz are one second, 16000 at the model's rate.
    EXPECT_EQ (r.models.input().size(), 16000u);

    r.models.say ({ " second" });
    r.capture.toggle (count);
    EXPECT_EQ (r.capture.recordedSamples(), 0) << "the last recording is gone";
    // Half a second, above the 0.4 s floor, so this recording is transcribed too and reaches the
    // model as 8000 samples.
    r.microphone.play (22050);
    r.capture.toggle (count);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls == 2; }, [&] { return juce::String (calls) + " answers"; }));
    EXPECT_EQ (r.models.input().size(), 8000u);
    EXPECT_EQ (texts, (juce::StringArray { "first", "second" }));
    // The device is opened once for each recording and closed with it.
    EXPECT_EQ (r.microphone.timesOpened(), 2);
}

TEST (VoiceCaptureDevice, WithoutAnInputDeviceTheRecordingIsTooShort)
{
    Recorder r (48000.0, false);
    std::optional<Delivered> outcome;

    r.capture.toggle (r.into (outcome));
    // With no input device the toggle still starts a recording; it just never receives a block, so
    // the stop finds zero samples.
    EXPECT_TRUE (r.capture.isRecording()) << "the recording runs, without samples";
    r.capture.toggle (r.into (outcome));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return outcome.has_value(); }));
    EXPECT_FALSE (outcome->ok);
    EXPECT_EQ (outcome->text, VoiceCapture::tooShortText());
    EXPECT_EQ (r.models.loads(), 0);
}

TEST (VoiceCaptureDevice, ARecorderDestroyedWhileTranscribingStopsTheModelAndAnswersNobody)
{
    auto r = std::make_unique<Recorder>();
    // The fake model blocks inside its run until told to stop, so the recorder is destroyed
    // mid-transcription.
    r->models.control->holdUntilStopped = true;
    const auto control = r->models.control;
    bool called = false;

    r->capture.toggle ([&called] (bool, const juce::String&) { called = true; });
    r->microphone.play (48000);
    r->capture.toggle ([&called] (bool, const juce::String&) { called = true; });
    // Waits until the model has actually entered its run before destroying the recorder.
    ASSERT_TRUE (control->entered.wait (loadedMachineMs)) << "the transcription runs";

    // Destroys the capture first, then the models and microphone, while the background thread is
    // still inside the model.
    r.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return control->sawStop.load(); })) << "the transcription was told to stop";
    EXPECT_TRUE (runMessageLoopUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; }))
        << "the transcription's thread ended";
    // Drains what was posted to the message thread, so an answer queued by the ended transcription
    // would have run before `called` is checked.
    EXPECT_TRUE (runPostedMessages());
    EXPECT_FALSE (called);
}
