#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

#include <memory>
#include <vector>

namespace quenta
{
// The Pro view's two rows of track settings (mode, track type, Engage,
// Re-listen; key, tempo, genre). The Easy view keeps only Engage, centred in
// its strip.
class SettingsRows : public Panel
{
public:
    SettingsRows (juce::Component& window, ProcessorActions& processor);
    ~SettingsRows() override;

    void resized() override;
    void showSnapshot (const UiSnapshot&) override;

    void fillTrackTypeMenu();
    void onInstrumentChanged();
    void onRelistenPressed();

    // The height of the Pro view's two rows and the gap between them.
    static constexpr int proHeight = 26 + 8 + 26;

    juce::Label modeLabel { {}, "Mode" }, trackLabel { {}, "Track" };
    juce::Label keyLabel { {}, "Key" }, tempoLabel { {}, "Tempo" }, genreLabel { {}, "Genre" };
    juce::ComboBox modeBox, instrumentBox, keyBox, tempoBox, genreBox;
    juce::ToggleButton engageToggle { "Engage" };
    juce::TextButton relistenButton { "Re-listen" };

    // Declared after the controls they bind, so they go first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment, keyAttachment,
        tempoAttachment, genreAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> engageAttachment;

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
