/*
 * Drives the editor's speak button through a test microphone and fake speech models. One press
 * opens the microphone and shows the listening status; the next closes it and hands the recording
 * to background work, whose answer comes back through the message loop and updates the status and
 * parameters. While no speech model file exists, a press shows "Mic not available" and leaves any
 * running recording alone. Closing the window drops an answer still waiting in the queue, closes
 * the microphone and tells a running transcription to stop.
 */
#include "AssistantTestSupport.h"

#include "assistant/AssistantConfig.h"
#include "chain/ParameterIds.h"
#include "support/EditorHarness.h"
#include "support/FakeListeningModels.h"
#include "support/FakeMicrophone.h"

#include <gtest/gtest.h>

using namespace quenta::test;

namespace
{
// Both the status label and the button use this text while recording; the button adds " tap to
// stop".
const juce::String listening = juce::String (juce::CharPointer_UTF8 ("Listening\xe2\x80\xa6"));
const juce::String listeningTapToStop = listening + " tap to stop";

// A window whose speak button records a test microphone and transcribes with
// fake models. No key is configured, so requests go to the keyword
// interpreter, and spoken replies are off.
struct SpeakingWindow
{
    SpeakingWindow()
    {
        // The config is written before the window opens, so it is already there when the editor
        // starts.
        writeConfig (R"({"juv_voice": false})");
        h.open();
        h.editor->voiceCapture.devices().addAudioDeviceType (microphone.makeDeviceType());
        h.editor->voiceCapture.setModelLoader (models.loader());
        // The fake transcribes any recording that reaches it as these two pieces, which the
        // keyword interpreter turns into more warmth.
        models.say ({ " Warmer", " please" });
    }

    ~SpeakingWindow()
    {
        h.close();
        // Speech is switched back on here, because the config above switched it off and the switch
        // outlives this window.
        quenta::speechEnabled() = true;
    }

    void press() { h.editor->onSpeakButtonPressed(); }
    juce::String buttonText() const { return h.editor->topBar.speakButton.getButtonText(); }
    juce::String status() const { return h.editor->voiceStatusLabel.getText(); }
    float warmth() const { return h.processor.parameters.getParameter (ParamId::macWarmth)->getValue(); }

    static void setModelPresent (bool present)
    {
        const auto model = voiceModelFile();
        if (present)
        {
            model.getParentDirectory().createDirectory();
            // The text is only a placeholder, because FakeSpeechModels does the loading; for the
            // button, what counts is that the file exists.
            model.replaceWithText ("a speech model");
        }
        else
            model.deleteFile();
    }

    // Members are built in declaration order, so the data folder is cleaned before the harness
    // exists, and the constructor body runs after all of them.
    const CleanDataFolder clean;
    EditorHarness h { false };
    // At 48 kHz, play(n) supplies n samples: 0.2 s is 9,600.
    FakeMicrophone microphone { 48000.0 };
    FakeSpeechModels models;
};
} // namespace

TEST (SpeakButton, EachPressMovesThroughItsStates)
{
    SpeakingWindow w;
    ASSERT_EQ (w.buttonText(), "Speak to Juv");
    ASSERT_EQ (w.status(), "");

    struct Step
    {
        const char* what;
        bool modelPresent;
        double secondsSpoken;   // before the press
        juce::String button, status;
        bool recording;
        juce::String answer;    // the status once the transcription is handled
    };
    // The fourth step keeps recording even though the model is gone. The fifth stops that 1 s
    // recording and transcribes it. The last stops a 0.2 s recording that never reaches the model.
    const Step steps[] {
        { "no model", false, 0.0, "Mic not available", "", false, {} },
        { "still no model", false, 0.0, "Mic not available", "", false, {} },
        { "the model arrives", true, 0.0, listeningTapToStop, listening, true, {} },
        { "the model is removed while recording", false, 1.0, "Mic not available", listening, true, {} },
        { "the model is back", true, 1.0, "Speak to Juv", listening, false, "Juv: more warmth" },
        { "a second request", true, 0.0, listeningTapToStop, listening, true, {} },
        { "too short to be one", true, 0.2, "Speak to Juv", listening, false, "Didn't catch that, tap and try again" },
    };
    for (const auto& step : steps)
    {
        SpeakingWindow::setModelPresent (step.modelPresent);
        w.microphone.play ((int) (step.secondsSpoken * 48000.0));
        w.press();
        EXPECT_EQ (w.buttonText(), step.button) << step.what;
        EXPECT_EQ (w.status(), step.status) << step.what;
        EXPECT_EQ (w.h.editor->voiceCapture.isRecording(), step.recording) << step.what;
        EXPECT_EQ (w.microphone.isOpen(), step.recording) << step.what;
        if (step.answer.isNotEmpty())
        {
            // The answer is posted through the message loop, so the loop has to run before the
            // status can change.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return w.status() == step.answer; }, [&] { return "status \"" + w.status() + "\""; }))
                << step.what;
            EXPECT_EQ (w.buttonText(), "Speak to Juv") << step.what;
        }
    }

    // Of all the steps, only one transcription ran, so warmth shows a single "more warmth" move.
    EXPECT_FLOAT_EQ (w.warmth(), 0.64f) << "the words became a move";
    EXPECT_EQ (w.models.loads(), 1) << "the too-short recording never reached the model";
}

TEST (SpeakButton, AnAnswerForAClosedWindowIsDropped)
{
    SpeakingWindow w;
    SpeakingWindow::setModelPresent (true);
    const float before = w.warmth();

    w.press();
    w.microphone.play (48000);
    w.press();
    // The transcription finishes and posts its answer, which still waits in
    // the message queue when the window closes.
    ASSERT_TRUE (waitUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; },
                            [] { return juce::String ("the transcription still running"); }));
    // The model has been loaded, but the status is still the listening text because the answer has
    // not been delivered yet.
    ASSERT_EQ (w.models.loads(), 1);
    ASSERT_EQ (w.status(), listening);
    w.h.close();

    // Delivering the waiting answer after the window has closed must change nothing.
    EXPECT_TRUE (runPostedMessages());
    EXPECT_EQ (w.warmth(), before) << "the request never reached the closed window";
    EXPECT_EQ (w.models.loads(), 1);
}

TEST (SpeakButton, ClosingTheWindowStopsItsTranscriptionAndItsMicrophone)
{
    SpeakingWindow w;
    SpeakingWindow::setModelPresent (true);
    // The fake transcription stays running until it is told to stop, so it is still alive when the
    // window closes.
    w.models.control->holdUntilStopped = true;

    w.press();
    w.microphone.play (48000);
    w.press();
    ASSERT_TRUE (w.models.control->entered.wait (loadedMachineMs)) << "the transcription runs";
    // A third press starts recording again while the first transcription is still held.
    w.press();
    ASSERT_TRUE (w.microphone.isOpen()) << "a new recording runs beside the transcription";

    w.h.close();
    EXPECT_FALSE (w.microphone.isOpen());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return w.models.control->sawStop.load(); })) << "the transcription was told to stop";
    EXPECT_TRUE (runMessageLoopUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; }))
        << "the transcription's thread ended";
}
