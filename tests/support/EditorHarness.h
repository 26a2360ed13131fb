#pragma once

#include "editor/QuentaAudioProcessorEditor.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/TestEnvironment.h"

#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace quenta::test
{
// A processor with its window open, as a host opens it.
struct EditorHarness
{
    explicit EditorHarness (bool openNow = true)
    {
        if (openNow)
            open();
    }
    ~EditorHarness() { close(); }

    void open() { editor.reset (static_cast<QuentaAudioProcessorEditor*> (processor.createEditorIfNeeded())); }
    void close() { editor.reset(); }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    QuentaAudioProcessor processor;
    std::unique_ptr<QuentaAudioProcessorEditor> editor;
};

// The texts of a combo box's items, in menu order.
inline juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Empties `~/.quenta` when made and when gone, for a test that writes there.
struct CleanDataFolder
{
    CleanDataFolder() { clearDataFolder(); }
    ~CleanDataFolder() { clearDataFolder(); }
};

// Counts what reaches the host: value changes (and the last value told for
// each parameter index, and each telling with its thread and whether it was
// the engine's move) and change gestures.
struct HostNotifications : juce::AudioProcessorListener
{
    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++valueChanges;
        told[index] = value;
        tellings.push_back ({ index, value, std::this_thread::get_id(), UserMoveWatch::EngineMove::inProgress() });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

    juce::AudioProcessor& processor;
    int valueChanges = 0;
    int gestures = 0;
    std::map<int, float> told;

    struct Telling
    {
        int index;
        float value;
        std::thread::id thread;
        bool engineMove;
    };
    std::vector<Telling> tellings;
};
} // namespace quenta::test
