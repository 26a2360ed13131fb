// The plug-in window's message-thread cost per frame with 24 instances in the
// room, drawn in software (the room's fall-back, and what a host without
// OpenGL pays). Budget: 2 ms a frame. Figures are the thread's CPU time.
//
// Painting goes into an opaque RGB image, as the window's peer paints on
// Linux.
//
// BM_RoomFrame: one 16 ms step of the room (the hub's records copied, every
// sphere rebuilt) and one paint of the whole room at the Pro window's size.
// BM_WindowFrameWithRoom: the worst frame of the open window with the room
// shown, when every timer falls due at once: the window's 33 ms tick, the
// spectrum's and the meters' steps, the room's step, and a paint of the
// whole window (the opaque room covers the panels under it).
#include "editor/QuentaAudioProcessorEditor.h"
#include "perf/Clocks.h"
#include "processor/QuentaAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int roomSize = 24;

// Instances with names, instruments and places, as a session shows them.
// Their rule engines stay idle; their records hold what is published here.
std::vector<std::unique_ptr<QuentaAudioProcessor>> session (int count)
{
    const char* const keys[] { "kick", "snare", "bass", "lead vocals", "piano", "electric guitar" };
    std::vector<std::unique_ptr<QuentaAudioProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        auto processor = std::make_unique<QuentaAudioProcessor>();
        processor->stopTimer();
        HubPublication p;
        p.instrumentKey = keys[i % 6];
        p.trackName = std::string ("Track ") + std::to_string (i + 1);
        p.levelDb = -18.0;
        QuentaHub::instance().publish (*processor->hubInstance, p);
        processor->hubInstance->publishedLevelDb.store (-30.0f + (float) (i % 5) * 7.0f);
        processor->parameters.getParameter ("trimPan")->setValueNotifyingHost ((float) (i % 8) / 7.0f);
        processor->parameters.getParameter ("trimVerb")->setValueNotifyingHost ((float) (i / 8) / 3.0f);
        processors.push_back (std::move (processor));
    }
    return processors;
}

void reportFrames (benchmark::State& state, double cpuSeconds, double worstSeconds)
{
    state.counters["mean_us"] = 1.0e6 * cpuSeconds / (double) state.iterations();
    state.counters["worst_us"] = 1.0e6 * worstSeconds;
}

void BM_RoomFrame (benchmark::State& state)
{
    auto tracks = session (roomSize);
    quenta::MixerView view;
    view.setSize (960, 848);
    juce::Image image (juce::Image::RGB, 960, 848, true, juce::SoftwareImageType());

    // The first paint builds the still parts' cache; the frames after it are measured.
    view.timerCallback();
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }

    double total = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        const double start = quenta::bench::threadCpuSeconds();
        view.timerCallback();
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        const double seconds = quenta::bench::threadCpuSeconds() - start;
        total += seconds;
        worst = std::max (worst, seconds);
    }
    reportFrames (state, total, worst);
}

void BM_WindowFrameWithRoom (benchmark::State& state)
{
    auto tracks = session (roomSize - 1);
    QuentaAudioProcessor processor;
    processor.stopTimer();
    std::unique_ptr<QuentaAudioProcessorEditor> editor (static_cast<QuentaAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    editor->setSize (960, 848);
    editor->onMixerPressed();
    juce::Image image (juce::Image::RGB, 960, 848, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }

    double total = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        const double start = quenta::bench::threadCpuSeconds();
        editor->timerCallback();
        const auto snapshot = editor->actions.makeSnapshot();
        editor->spectrum.step (snapshot);
        editor->meters.step (editor->actions.makeSnapshot());
        editor->mixerView->timerCallback();
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        const double seconds = quenta::bench::threadCpuSeconds() - start;
        total += seconds;
        worst = std::max (worst, seconds);
    }
    reportFrames (state, total, worst);
}
} // namespace

BENCHMARK (BM_RoomFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WindowFrameWithRoom)->Unit (benchmark::kMicrosecond);
