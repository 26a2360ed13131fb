// The windows the plug-in window opens of its own on a real display: a hosted
// plug-in's editor window and the reference's naming dialog. Each must go
// before whatever it shows, and none may reach a window that has gone.
#include "editor/QuentaAudioProcessorEditor.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "support/EditorHarness.h"
#include "support/RackFakes.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using quenta::test::EditorHarness;
using quenta::test::runMessageLoopUntil;
using quenta::test::runPostedMessages;

namespace
{
// The rack names a VST3 plug-in by its bundle; its binary is two folders in.
const juce::String probeBundle =
    juce::File (QUENTA_RACK_PROBE_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

constexpr int compressorRow = 0;

// Loads the probe into the compressor slot the way the plug-in panel does,
// and runs the rule engine's ticks until it is installed.
::testing::AssertionResult loadProbe (QuentaAudioProcessor& p)
{
    p.rack().setChoice (compressorRow, (int) RackSlotMode::chosenPlugin, probeBundle, "VST3");
    p.timerCallback();
    return quenta::test::untilLoaded (p.rack().slot ((RackSlot) compressorRow));
}

void unloadProbe (QuentaAudioProcessor& p)
{
    p.rack().setChoice (compressorRow, (int) RackSlotMode::builtInOnly, {}, {});
    p.timerCallback();
}

struct OnDisplay : ::testing::Test
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display";
    }
    ~OnDisplay() override { quenta::test::clearDataFolder(); }
};

using Window = juce::Component::SafePointer<juce::Component>;
} // namespace

TEST_F (OnDisplay, EditorWindowsAHostedEditorGoesBeforeItsPluginAndNeverInsideItsOwnCloseHandling)
{
    EditorHarness h;
    auto& panel = h.editor->plugins;
    ASSERT_TRUE (loadProbe (h.processor));

    panel.jobOpenButtons[compressorRow].onClick();
    Window window (panel.hostedWindows[compressorRow].get());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop() && window->isVisible());
    EXPECT_EQ (window->getName(), probeBundle) << "titled with the identifier it was loaded by";
    EXPECT_EQ (panel.hostedProcessors[compressorRow], h.processor.rack().slot ((RackSlot) compressorRow).instance.get());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (panel.hostedWindows[compressorRow]->getContentComponent()),
               nullptr) << "the probe has no editor of its own";
    panel.jobOpenButtons[compressorRow].onClick();
    EXPECT_EQ (panel.hostedWindows[compressorRow].get(), window.getComponent()) << "a second Open brings the same window forward";

    // Its close button: hidden at once, deleted only after the close handling has returned.
    panel.hostedWindows[compressorRow]->closeButtonPressed();
    EXPECT_EQ (panel.hostedWindows[compressorRow], nullptr);
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; })) << "the closed window is deleted";
    EXPECT_TRUE (panel.closingWindows.empty());

    // The slot unloads on a tick: the window is gone before the plug-in, within that tick.
    panel.openHostedWindow (compressorRow);
    window = panel.hostedWindows[compressorRow].get();
    unloadProbe (h.processor);
    EXPECT_EQ (h.processor.rack().slot ((RackSlot) compressorRow).instance, nullptr);
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (panel.hostedProcessors[compressorRow], nullptr);

    // Closed, and its plug-in unloaded before the deferred deletion came round.
    ASSERT_TRUE (loadProbe (h.processor));
    panel.openHostedWindow (compressorRow);
    window = panel.hostedWindows[compressorRow].get();
    panel.hostedWindows[compressorRow]->closeButtonPressed();
    unloadProbe (h.processor);
    EXPECT_EQ (window, nullptr);
    EXPECT_TRUE (runPostedMessages());

    // Another choice in the row closes its window.
    ASSERT_TRUE (loadProbe (h.processor));
    panel.openHostedWindow (compressorRow);
    window = panel.hostedWindows[compressorRow].get();
    panel.jobBoxes[compressorRow].setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (window, nullptr);

    // The window with the editor: gone with it, the plug-in still loaded.
    ASSERT_TRUE (loadProbe (h.processor));
    panel.openHostedWindow (compressorRow);
    window = panel.hostedWindows[compressorRow].get();
    h.close();
    EXPECT_EQ (window, nullptr);
    EXPECT_NE (h.processor.rack().slot ((RackSlot) compressorRow).instance, nullptr);
    unloadProbe (h.processor);
    EXPECT_TRUE (runPostedMessages());
}

TEST_F (OnDisplay, EditorWindowsTheNamingDialogSavesAndGoesWithTheWindow)
{
    const juce::String json ("{\n  \"name\": \"reference\"\n}\n");
    EditorHarness h;
    auto& row = h.editor->reference;

    row.pendingReference = json;
    row.keepButton.onClick();
    juce::Component::SafePointer<juce::AlertWindow> dialog (row.saveDialog);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getName(), "Keep this sound *");
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Reference");

    dialog->getTextEditor ("name")->setText (" Drums / Bus ", false);
    dialog->exitModalState (1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialog == nullptr; })) << "the dialog is deleted once it has answered";
    EXPECT_TRUE (rulebooksFolder().getChildFile ("Drums _ Bus.json").existsAsFile());
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "Drums _ Bus");
    EXPECT_EQ (row.refStatusLabel.getText(), "saved as \"Drums / Bus\" *");

    // The window closes while the dialog is open: the dialog goes with it,
    // and its completion finds nothing to write into.
    row.pendingReference = json;
    row.keepButton.onClick();
    dialog = row.saveDialog;
    ASSERT_NE (dialog, nullptr);
    h.close();
    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (runPostedMessages());
    EXPECT_FALSE (rulebooksFolder().getChildFile ("My Reference.json").exists());
}
