// One rack slot on its own, with a plug-in format and plug-ins made in the
// test: what it loads and when, what happens to a load that arrives late,
// how an open editor learns that its plug-in goes, how hints find parameters,
// and what the render thread gets from it.
#include "chain/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackFakes.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <future>

using namespace quenta::test;

namespace
{
// A slot with the fake format behind it.
struct SlotRig
{
    SlotRig()
    {
        // The manager takes ownership of the format it is given, so format is a borrowed pointer
        // that stays valid as long as formats does.
        formats.addFormat (format = new FakePluginFormat());
        // The slot is made only after the fake format is registered. As the last member it is
        // destroyed first, before lookup and formats go.
        slot = std::make_unique<RackEngine>();
    }

    // Requests, starts the load and lets the lookup and the creation finish
    // (or the creation be held).
    void load (const char* formatName, const char* identifier)
    {
        // Three steps make one load: request records the choice, serviceLoad starts it through the
        // shared lookup, and settle waits for the result on the message loop.
        slot->request (formatName, identifier);
        slot->serviceLoad (*lookup);
        settle();
    }

    // Either of two states ends the wait: the slot has stopped loading, or the fake format holds a
    // finished creation. With holdCompletions set, loading stays true, so the held list is the
    // only way out. Otherwise the wait fails with the given message.
    void settle()
    {
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! slot->loading || ! format->held.empty(); },
                                          [] { return juce::String ("the slot still loading, no creation held"); }));
    }

    // This yields null for an empty slot or for an instance that is not the fake plug-in.
    FakeHostedPlugin* hosted() const { return dynamic_cast<FakeHostedPlugin*> (slot->instance.get()); }

    juce::AudioPluginFormatManager formats;
    FakePluginFormat* format = nullptr;
    // The lookup reaches the manager through a callback that returns a reference, so formats must
    // be declared before it. Declaring it before slot means any slot is destroyed before its
    // lookup.
    std::unique_ptr<PluginLookup> lookup = std::make_unique<PluginLookup> ([this]() -> auto& { return formats; });
    std::unique_ptr<RackEngine> slot;
};

// Every channel gets the same value, so an expected sample can be worked out by hand from gain and
// share alone.
juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, length);
    return buffer;
}
} // namespace

TEST (RackEngine, LoadsARequestOnceAndNeverTheSameIdentifierAgain)
{
    // Each step requests "format:identifier" and services it; "-" unloads.
    struct Case
    {
        const char* what;
        std::vector<const char*> steps;
        bool ready;
        const char* loaded;
        std::vector<const char*> created;
    };
    // Expectations are traced per row. "Other:a" after "Fake:a" creates nothing new, so a repeat
    // identifier is skipped whatever the format. In "AudioUnit:a" then "Fake:a", the failed
    // identifier "a" is kept as loaded and not tried again, so nothing is ever created.
    const Case cases[] {
        { "a load", { "Fake:a" }, true, "a", { "a" } },
        { "the same identifier in another format", { "Fake:a", "Other:a" }, true, "a", { "a" } },
        { "another identifier replaces it", { "Fake:a", "Fake:b" }, true, "b", { "a", "b" } },
        { "a failed creation is not retried", { "Fake:broken", "Fake:broken" }, false, "broken", { "broken" } },
        { "a format this platform lacks matches nothing", { "AudioUnit:a", "Fake:a" }, false, "a", {} },
        { "an identifier without a plug-in", { "Fake:missing" }, false, "missing", {} },
        { "an empty identifier unloads", { "Fake:a", "Fake:" }, false, "", { "a" } },
        { "an unload lets the same plug-in load again", { "Fake:a", "-", "Fake:a" }, true, "a", { "a", "a" } },
        { "after a failure another identifier is tried", { "Fake:broken", "Fake:a" }, true, "a", { "broken", "a" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig;
        // Each step is split at the first colon, so "Fake:" yields an empty identifier. The lone
        // "-" never reaches the split.
        for (const juce::String step : c.steps)
        {
            if (step == "-")
                rig.slot->unload();
            else
                rig.load (step.upToFirstOccurrenceOf (":", false, false).toRawUTF8(),
                          step.fromFirstOccurrenceOf (":", false, false).toRawUTF8());
        }

        // Whether the slot is ready must agree with whether an instance is installed, in every
        // row.
        EXPECT_EQ (rig.slot->ready.load(), c.ready);
        EXPECT_EQ (rig.slot->instance != nullptr, c.ready);
        EXPECT_EQ (rig.slot->loadedIdentifier, c.loaded);
        // Whatever the steps were, nothing may be left pending or loading once every load has
        // settled.
        EXPECT_FALSE (rig.slot->pending);
        EXPECT_FALSE (rig.slot->loading.load());
        // The fake format records every creation in order, so a retry or a skipped load shows up
        // directly in this list.
        EXPECT_EQ (rig.format->created, std::vector<juce::String> (c.created.begin(), c.created.end()));
    }
}

TEST (RackEngine, AReplacementLeavesTheOldPluginInstalledButUnusedUntilItArrives)
{
    SlotRig rig;
    rig.load ("Fake", "a");
    auto* old = rig.hosted();
    ASSERT_NE (old, nullptr);
    // The count of blocks played so far is the baseline that shows the old plug-in is not played
    // during the replacement.
    const int blocksBefore = old->blocks;

    // Held completions leave the creation of "b" unfinished, so the in-between state can be
    // inspected.
    rig.format->holdCompletions = true;
    rig.load ("Fake", "b");
    EXPECT_TRUE (rig.slot->loading.load());
    EXPECT_FALSE (rig.slot->ready.load());
    EXPECT_EQ (rig.hosted(), old) << "still installed";

    auto buffer = constant (2, 64, 0.5f);
    juce::MidiBuffer midi;
    // The old plug-in's block count does not move, so it is left installed but not played.
    EXPECT_FALSE (rig.slot->tryProcessInsert (buffer, midi)) << "the chain runs its built-in stage meanwhile";
    EXPECT_EQ (old->blocks, blocksBefore);

    // A request while the creation runs waits for it.
    rig.slot->serviceLoad (*rig.lookup);
    // The second serviceLoad starts no creation while one is held: the list still has only "a" and
    // "b".
    EXPECT_EQ (rig.format->created.size(), 2u);

    // Finishing the held creation installs "b" at once, without another pass of the message loop.
    rig.format->completeHeld();
    EXPECT_TRUE (rig.slot->ready.load());
    EXPECT_NE (rig.hosted(), old);
    EXPECT_TRUE (rig.slot->tryProcessInsert (buffer, midi));
}

TEST (RackEngine, ALoadThatArrivesAfterItWasOvertakenOrItsSlotIsGoneInstallsNothing)
{
    enum class Then { unload, requestAnother, destroySlot };
    // Three ways to overtake the load are checked: unloading, requesting another plug-in, or
    // destroying the slot.
    for (const auto then : { Then::unload, Then::requestAnother, Then::destroySlot })
    {
        SCOPED_TRACE ((int) then);
        SlotRig rig;
        rig.format->holdCompletions = true;
        bool lateOneDeleted = false;
        // Only the plug-in created for "a" gets the deletion flag. The hook is cleared right
        // after, so a later creation of "b" cannot set it.
        rig.format->onCreate = [&] (FakeHostedPlugin& p) { p.onDelete = [&] (bool) { lateOneDeleted = true; }; };
        rig.load ("Fake", "a");
        rig.format->onCreate = nullptr;
        // Exactly one creation must be waiting before the overtaking step, so the late arrival is
        // the plug-in for "a".
        ASSERT_EQ (rig.format->held.size(), 1u);

        if (then == Then::unload)
            rig.slot->unload();
        else if (then == Then::requestAnother)
            rig.slot->request ("Fake", "b");
        else
            rig.slot.reset();

        // The held creation finishes only after the slot moved on or was destroyed.
        rig.format->completeHeld();
        EXPECT_TRUE (lateOneDeleted) << "the late plug-in is deleted, not installed";

        // A destroyed slot has no state left to check.
        if (rig.slot == nullptr)
            continue;

        EXPECT_FALSE (rig.slot->ready.load());
        EXPECT_EQ (rig.slot->instance, nullptr);
        // A false flag here shows that the overtaken load released the slot.
        EXPECT_FALSE (rig.slot->loading.load()) << "the next load may start";

        if (then == Then::requestAnother)
        {
            // The creation of "b" is held as well, since holdCompletions stays set. Settle exits
            // on the held list, then completeHeld installs it.
            rig.slot->serviceLoad (*rig.lookup);
            rig.settle();
            rig.format->completeHeld();
            EXPECT_TRUE (rig.slot->ready.load());
            EXPECT_EQ (rig.slot->loadedIdentifier, "b");
        }
    }
}

TEST (RackEngine, AnOpenEditorIsClosedBeforeItsPluginIsDeleted)
{
    // The plug-in window's stand-in: it shows the plug-in's editor and closes
    // it when the slot says the plug-in goes.
    struct Window : RackEngine::Listener
    {
        // The slot names the instance that is going, so the window closes only an editor that
        // belongs to that instance.
        void rackInstanceAboutToBeDeleted (RackEngine&, juce::AudioPluginInstance& going) override
        {
            ++told;
            if (editor != nullptr && editor->getAudioProcessor() == &going)
                editor.reset();
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        int told = 0;
    };

    // Four ways to lose the plug-in: an unload, an empty identifier, a replacement, or destroying
    // the slot.
    enum class Goes { unload, emptyRequest, replaced, slotDestroyed };
    for (const auto goes : { Goes::unload, Goes::emptyRequest, Goes::replaced, Goes::slotDestroyed })
    {
        SCOPED_TRACE ((int) goes);
        SlotRig rig;
        rig.load ("Fake", "a");
        auto* plugin = rig.hosted();
        ASSERT_NE (plugin, nullptr);

        // editorOpenAtDeletion starts true, so the check fails if the deletion callback never
        // runs.
        bool deleted = false, editorOpenAtDeletion = true;
        plugin->onDelete = [&] (bool editorOpen) {
            deleted = true;
            editorOpenAtDeletion = editorOpen;
        };

        Window window;
        // The window owns the editor, as a real plug-in window would.
        window.editor.reset (plugin->createEditorIfNeeded());
        // The listener is added after the load, so told counts only the notice for the plug-in
        // that goes.
        rig.slot->addListener (&window);

        if (goes == Goes::unload)
            rig.slot->unload();
        else if (goes == Goes::emptyRequest)
            rig.slot->request ("Fake", "");
        else if (goes == Goes::replaced)
            rig.load ("Fake", "b");
        else
            rig.slot.reset();

        EXPECT_TRUE (deleted);
        // Exactly one notice per departure is allowed. A second notice for the same plug-in would
        // show up as 2.
        EXPECT_EQ (window.told, 1);
        // The fake reports whether an editor was still open when it was deleted, so false means
        // the notice came first.
        EXPECT_FALSE (editorOpenAtDeletion);
        // A destroyed slot no longer has a listener list to leave.
        if (rig.slot != nullptr)
            rig.slot->removeListener (&window);
    }
}

TEST (RackEngine, EachHintSetsTheFirstUnclaimedParameterWhoseNameHoldsAKeyword)
{
    using P = FakeHostedPlugin::Parameter;
    struct Case
    {
        const char* what;
        std::initializer_list<P> parameters;
        // Each hint is a list of keywords and the text value that the plug-in is asked to read.
        RackParameterHints hints;
        std::map<std::string, float> expected; // plain values afterwards
    };
    // Traced rows: "Output Gain" matches "gain" first and is claimed without being moved, so the
    // second gain hint sets "Gain" to 3. With two bands, the first hint sets Band 1 to -3 and the
    // second sets Band 2 to 2.5. The third finds no unclaimed match, and "q" matches nothing.
    const Case cases[] {
        { "a compressor's controls take the decision; its output stays",
          { { "Ratio", 1, 20, 2 }, { "Attack", 0.1f, 200, 10 }, { "Release", 1, 2000, 100 },
            { "Threshold", -60, 0, -10 }, { "Output Gain", -24, 24, 0 } },
          { { { "ratio" }, "4.0:1" }, { { "attack" }, "12.5" }, { { "release", "rel" }, "180" },
            { { "threshold", "thresh", "thr" }, "-24.0" }, { { "output" }, "6" } },
          { { "Ratio", 4 }, { "Attack", 12.5f }, { "Release", 180 }, { "Threshold", -24 }, { "Output Gain", 0 } } },
        { "an output control that matches is claimed and left alone",
          { { "Output Gain", -24, 24, 0 }, { "Gain", -24, 24, 0 } },
          { { { "gain" }, "6" }, { { "gain" }, "3" } },
          { { "Output Gain", 0 }, { "Gain", 3 } } },
        { "makeup, level and volume controls are never moved",
          { { "Makeup", 0, 24, 1 }, { "Make Up Gain", 0, 24, 1 }, { "Level", 0, 24, 1 }, { "Volume", 0, 24, 1 },
            { "Out Gain", 0, 24, 1 } },
          { { { "makeup" }, "9" }, { { "make up" }, "9" }, { { "level" }, "9" }, { { "volume" }, "9" }, { { "gain" }, "9" } },
          { { "Makeup", 1 }, { "Make Up Gain", 1 }, { "Level", 1 }, { "Volume", 1 }, { "Out Gain", 1 } } },
        { "names and keywords match whatever their case",
          { { "THRESHOLD (dB)", -60, 0, -10 } },
          { { { "Thresh" }, "-30.0" } },
          { { "THRESHOLD (dB)", -30 } } },
        { "a value the plug-in reads as its minimum is not applied",
          { { "Ratio", 1, 20, 2 }, { "Mix", 0, 100, 50 } },
          { { { "ratio" }, "1.0:1" }, { { "mix" }, "0" } },
          { { "Ratio", 2 }, { "Mix", 50 } } },
        { "a second hint with the same keyword takes the next match; one without a match does nothing",
          { { "Band 1 Gain", -18, 18, 0 }, { "Band 2 Gain", -18, 18, 0 } },
          { { { "gain" }, "-3.0" }, { { "gain" }, "2.5" }, { { "gain" }, "6.0" }, { { "q" }, "1.50" } },
          { { "Band 1 Gain", -3 }, { "Band 2 Gain", 2.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row gets a fresh slot, so claims made by one row cannot reach the next.
        RackEngine slot;
        auto plugin = std::make_unique<FakeHostedPlugin> (1.0f, c.parameters);
        auto& hosted = *plugin;
        // Installing directly skips the format and the lookup. The empty second argument is all
        // this row needs.
        slot.installLoadedInstance (std::move (plugin), {});

        slot.applyParameterHints (c.hints);
        for (const auto& [name, value] : c.expected)
            EXPECT_NEAR (hosted.parameter (name).plain(), value, 1e-3f) << name;
    }
}

TEST (RackEngine, HintsGoOutWhenTheyChangeToAPluginThatMayTakeThem)
{
    const RackParameterHints ratio4 { { { "ratio" }, "4.0:1" } };
    const RackParameterHints ratio6 { { { "ratio" }, "6.0:1" } };
    auto loadFake = [] (RackEngine& slot) -> FakeHostedParameter& {
        auto plugin = std::make_unique<FakeHostedPlugin> (1.0f, std::initializer_list<FakeHostedPlugin::Parameter> { { "Ratio", 1, 20, 2 } });
        auto& ratio = plugin->parameter ("Ratio");
        slot.installLoadedInstance (std::move (plugin), {});
        return ratio;
    };

    RackEngine slot;
    // The later call with the same hints still reaches the plug-in, which shows nothing was
    // remembered here.
    slot.applyParameterHints (ratio4); // no plug-in: nothing to do, nothing remembered
    auto& ratio = loadFake (slot);
    slot.applyParameterHints (ratio4);
    EXPECT_NEAR (ratio.plain(), 4.0f, 1e-3f);

    // The user turns the control; the same hints again leave it there.
    ratio.setValue (ratio.range.convertTo0to1 (9.0f));
    // Unchanged hints are not sent again, so the user's 9 stays.
    slot.applyParameterHints (ratio4);
    EXPECT_NEAR (ratio.plain(), 9.0f, 1e-3f);

    // Changed hints go out and override the user's setting.
    slot.applyParameterHints (ratio6);
    EXPECT_NEAR (ratio.plain(), 6.0f, 1e-3f);

    // A plug-in the user picked in this instance keeps the user's settings.
    slot.autoParameterHints = false;
    // With automatic hints off, even changed hints are ignored. The ratio keeps 6.
    slot.applyParameterHints (ratio4);
    EXPECT_NEAR (ratio.plain(), 6.0f, 1e-3f);

    // A new plug-in gets the hints again, even unchanged ones.
    slot.autoParameterHints = true;
    // The request and a fresh install make a new plug-in. It gets ratio6, although ratio6 equals
    // the last hints sent.
    slot.request ("Fake", "b");
    auto& newRatio = loadFake (slot);
    slot.applyParameterHints (ratio6);
    EXPECT_NEAR (newRatio.plain(), 6.0f, 1e-3f);
}

TEST (RackEngine, HintsReachThePluginWhileTheRenderThreadHoldsTheSlot)
{
    // Holding the slot's lock for hints would send the chain back to its
    // built-in stage for a block at every new hint: an audible jump.
    RackEngine slot;
    auto plugin = std::make_unique<FakeHostedPlugin> (1.0f, std::initializer_list<FakeHostedPlugin::Parameter> { { "Ratio", 1, 20, 2 } });
    auto& ratio = plugin->parameter ("Ratio");
    slot.installLoadedInstance (std::move (plugin), {});

    std::future<void> hints;
    {
        // SlotHeldBusy holds the slot as the render thread does, for the length of this scope.
        SlotHeldBusy renderThread (slot);
        hints = std::async (std::launch::async, [&] { slot.applyParameterHints ({ { { "ratio" }, "5.0:1" } }); });
        // The hints must finish while the slot is still held. Waiting for the lock would time out
        // here.
        EXPECT_EQ (hints.wait_for (std::chrono::milliseconds (loadedMachineMs)), std::future_status::ready);
    }
    // Waiting again after the scope keeps the task from outliving the slot, even if the timed wait
    // failed.
    hints.wait();
    EXPECT_NEAR (ratio.plain(), 5.0f, 1e-3f);
}

TEST (RackEngine, ASendAddsItsShareOfThePluginsOutputToTheDryTrack)
{
    struct Case
    {
        float mix, gain, expected; // for a dry level of 1
    };
    // Out = dry + share × gain × dry. For example, 0.5 × 1 gives 1.5 and 0.25 × 2 gives 1.5. A
    // share of 1.7 is clamped to 1, giving 2, and -0.3 is clamped to 0, giving 1.
    const Case cases[] {
        { 0.5f, 1.0f, 1.5f }, { 0.25f, 2.0f, 1.5f }, { 1.0f, 0.5f, 1.5f },
        { 0.0f, 1.0f, 1.0f }, { 1.7f, 1.0f, 2.0f }, { -0.3f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mix) + " x " + juce::String (c.gain));
        RackEngine slot;
        // The block is prepared at 256, so each case plays in one piece without a ramp.
        slot.prepare (48000.0, 256, 2);
        slot.installLoadedInstance (std::make_unique<FakeHostedPlugin> (c.gain), {});

        juce::MidiBuffer midi;
        auto buffer = constant (2, 256, 1.0f);
        ASSERT_TRUE (slot.process (c.mix, buffer, midi));
        for (int ch = 0; ch < 2; ++ch)
        {
            // The first and last samples match, so no ramp is applied when a new slot starts at
            // its first share.
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 0), c.expected);
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 255), c.expected);
        }
    }
}

TEST (RackEngine, ANewSendShareIsReachedAcrossOneBlock)
{
    RackEngine slot;
    slot.prepare (48000.0, 100, 2);
    slot.installLoadedInstance (std::make_unique<FakeHostedPlugin> (1.0f), {});
    juce::MidiBuffer midi;

    auto first = constant (2, 100, 1.0f);
    // The first block sets the share of 0.2 that the next block ramps from.
    slot.process (0.2f, first, midi);

    auto ramp = constant (2, 100, 1.0f);
    slot.process (0.6f, ramp, midi);
    EXPECT_NEAR (ramp.getSample (0, 0), 1.2f, 1e-6f) << "starts at the last share";
    // The ramp is linear over 100 samples and moves 0.4/100 per sample. Sample 99 gets 0.2 + 0.4 ×
    // 99/100 = 0.596, so 1.596. The full 0.6 arrives only with the next block.
    EXPECT_NEAR (ramp.getSample (0, 99), 1.596f, 1e-5f) << "ends next to the new one";
    // Each sample must be above the one before it, so the ramp never steps back or flattens.
    for (int i = 1; i < 100; ++i)
        ASSERT_GT (ramp.getSample (0, i), ramp.getSample (0, i - 1));

    auto steady = constant (2, 100, 1.0f);
    slot.process (0.6f, steady, midi);
    // With the same share again, the block holds 1.6 throughout, so the ramp ended with the
    // previous block.
    EXPECT_FLOAT_EQ (steady.getSample (1, 0), 1.6f);
}

TEST (RackEngine, TheRenderThreadUsesTheSlotOnlyWhenReadyFreeAndFilled)
{
    struct Case
    {
        const char* what;
        bool ready, instance, busy, used;
    };
    const Case cases[] {
        { "ready, free and filled", true, true, false, true },
        { "not ready", false, true, false, false },
        { "busy", true, true, true, false },
        { "empty", true, false, false, false },
        { "a plug-in that wants more channels than the block has", true, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RackEngine slot;
        slot.prepare (48000.0, 64, 2);
        auto plugin = std::make_unique<FakeHostedPlugin> (2.0f);
        auto* hosted = plugin.get();
        // The wide case is found by its text. Its plug-in is set to 4 inputs and 4 outputs against
        // a 2-channel block.
        const bool wide = juce::String (c.what).contains ("more channels");
        if (wide)
            plugin->setPlayConfigDetails (4, 4, 48000.0, 64);
        // The instance and the ready flag are set directly, so each state can be combined freely.
        slot.instance = std::move (plugin);
        slot.ready = c.ready;
        if (! c.instance)
            slot.instance.reset();

        juce::MidiBuffer midi;
        auto insert = constant (2, 64, 0.5f);
        auto send = constant (2, 64, 0.5f);
        {
            // Only the busy case holds the slot, and it holds it through both calls.
            std::unique_ptr<SlotHeldBusy> busy;
            if (c.busy)
                busy = std::make_unique<SlotHeldBusy> (slot);
            EXPECT_EQ (slot.tryProcessInsert (insert, midi), c.used);
            EXPECT_EQ (slot.process (1.0f, send, midi), c.used);
        }
        // In use, insert gives 0.5 × 2 = 1.0, and send gives 0.5 + 1 × 2 × 0.5 = 1.5. Otherwise
        // both blocks stay at 0.5.
        EXPECT_FLOAT_EQ (insert.getSample (0, 10), c.used ? 1.0f : 0.5f);
        EXPECT_FLOAT_EQ (send.getSample (1, 10), c.used ? 1.5f : 0.5f);
        if (c.instance)
        {
            // One block comes from insert and one from send, so a used plug-in counts 2 and an
            // unused one counts 0.
            EXPECT_EQ (hosted->blocks, c.used ? 2 : 0);
        }
    }
}

TEST (RackEngine, ABlockLongerThanPreparedReachesThePluginInPreparedPiecesWithoutAllocating)
{
    RackEngine slot;
    slot.prepare (48000.0, 64, 2);
    auto plugin = std::make_unique<FakeHostedPlugin> (2.0f);
    auto* hosted = plugin.get();
    slot.installLoadedInstance (std::move (plugin), {});

    juce::MidiBuffer midi;
    auto insert = constant (2, 200, 0.25f);
    auto send = constant (2, 200, 0.25f);
    // Any heap allocation inside this scope is counted. Both calls must split the block without
    // allocating.
    AllocationCounter::Scope scope;
    EXPECT_TRUE (slot.tryProcessInsert (insert, midi));
    EXPECT_TRUE (slot.process (0.5f, send, midi));
    EXPECT_EQ (scope.allocations(), 0u);

    // 200 samples at a prepared size of 64 arrive as pieces of 64, 64, 64 and 8, so the largest
    // block is 64.
    EXPECT_EQ (hosted->largestBlock, 64);
    // The sampled positions straddle the first piece boundary and include the last sample. Insert
    // gives 0.25 × 2 = 0.5, and send gives 0.25 + 0.5 × 2 × 0.25 = 0.5.
    for (int i : { 0, 63, 64, 199 })
    {
        EXPECT_FLOAT_EQ (insert.getSample (1, i), 0.5f) << i;
        EXPECT_FLOAT_EQ (send.getSample (1, i), 0.5f) << i;
    }
}

TEST (RackEngine, APluginPlaysInTheFormatTheHostPreparedAndReportsItsDelayOnlyWhileUsed)
{
    SlotRig rig;
    rig.slot->prepare (96000.0, 256, 2);
    // The delay is set as the plug-in is created, so the slot must read it when the plug-in is
    // installed.
    rig.format->onCreate = [] (FakeHostedPlugin& p) { p.setLatencySamples (40); };
    rig.load ("Fake", "a");
    auto* plugin = rig.hosted();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->preparedRate, 96000.0);
    EXPECT_EQ (plugin->preparedBlock, 256);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (rig.slot->latencySamples(), 40);

    // A new format from the host re-prepares the plug-in in place.
    rig.slot->prepare (44100.0, 1024, 2);
    EXPECT_EQ (plugin->preparedRate, 44100.0);
    EXPECT_EQ (plugin->preparedBlock, 1024);

    // The plug-in changes its own delay while it runs.
    plugin->setLatencySamples (12);
    // refreshLatency reports a change only once: the first call sees 12, and the second sees
    // nothing new.
    EXPECT_TRUE (rig.slot->refreshLatency());
    EXPECT_FALSE (rig.slot->refreshLatency());
    EXPECT_EQ (rig.slot->latencySamples(), 12);

    // Not in use while another plug-in loads, gone when unloaded.
    rig.format->holdCompletions = true;
    rig.load ("Fake", "b");
    // While "b" is held in creation, "a" stays installed but unused, so no delay is reported.
    EXPECT_EQ (rig.slot->latencySamples(), 0);
    rig.slot->unload();
    EXPECT_EQ (rig.slot->latencySamples(), 0);
}

TEST (RackEngine, ABlockThePluginSitsOutIsDelayedAsThePluginWouldHaveDelayedIt)
{
    RackEngine slot;
    slot.prepare (48000.0, 64, 2);
    auto plugin = std::make_unique<FakeHostedPlugin> (1.0f);
    plugin->setLatencySamples (5);
    slot.installLoadedInstance (std::move (plugin), {});

    // A ramp across two blocks comes out 5 samples late, continuous between them.
    juce::AudioBuffer<float> first (2, 8), second (2, 8);
    for (int i = 0; i < 8; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            first.setSample (ch, i, (float) (i + 1));
            second.setSample (ch, i, (float) (i + 9));
        }
    // With a delay of 5, sample i comes out at i + 5. The first block gives 0,0,0,0,0,1,2,3, and
    // the second continues with 4..11, across the block boundary.
    ASSERT_TRUE (slot.delayOnly (first));
    ASSERT_TRUE (slot.delayOnly (second));
    const float expected[] { 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((i < 8 ? first : second).getSample (1, i % 8), expected[i]) << i;

    // After the plug-in played again, a new stretch starts from silence, not
    // from what the line held before.
    juce::MidiBuffer midi;
    auto played = constant (2, 8, 0.5f);
    // Playing through the plug-in ends the delay-only stretch. The next stretch's line starts
    // cleared.
    slot.tryProcessInsert (played, midi);
    auto again = constant (2, 8, 0.25f);
    slot.delayOnly (again);
    EXPECT_EQ (again.getSample (0, 4), 0.0f);
    // In the new stretch, samples 0-4 are silence and the input of 0.25 starts at sample 5.
    EXPECT_EQ (again.getSample (0, 5), 0.25f);

    // Nothing to do without a delay, or while not ready.
    RackEngine noDelay;
    noDelay.installLoadedInstance (std::make_unique<FakeHostedPlugin> (1.0f), {});
    // An instance with no delay leaves nothing to do, so the call reports false.
    EXPECT_FALSE (noDelay.delayOnly (again));
    slot.ready = false;
    EXPECT_FALSE (slot.delayOnly (again));
}

TEST (RackEngine, APluginThatIsNoEffectIsTurnedAwayAndTheSlotKeepsItsStage)
{
    // Which set of the fake format holds the plug-in asked for.
    enum class Kind { describedInstrument, describedWithoutInput, madeInstrument, madeWithoutInput };
    struct Case
    {
        const char* identifier;
        Kind kind;
        const char* why;
        std::vector<const char*> created;
    };
    const Case cases[] {
        { "synth", Kind::describedInstrument, "synth is an instrument, not an effect", {} },
        { "tone", Kind::describedWithoutInput, "tone has no audio input", {} },
        // A description can be wrong: the plug-in made is checked as well.
        { "liar", Kind::madeInstrument, "Fake is an instrument, not an effect", { "liar" } },
        { "mute", Kind::madeWithoutInput, "Fake has no audio input", { "mute" } },
    };

    struct Status : RackEngine::Listener
    {
        // The failure text is recorded when the notice arrives, so it must already be set by then.
        void rackLoadRefused (RackEngine& slot) override { shown.push_back (slot.loadFailure); }
        std::vector<juce::String> shown;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        SlotRig rig;
        // known makes the identifier one the lookup can find. The chosen set then decides at which
        // step it is refused.
        rig.format->known.insert (c.identifier);
        auto& set = c.kind == Kind::describedInstrument ? rig.format->instruments
                  : c.kind == Kind::describedWithoutInput ? rig.format->noInput
                  : c.kind == Kind::madeInstrument ? rig.format->madeInstruments
                                                   : rig.format->madeWithoutInput;
        set.insert (c.identifier);
        Status status;
        rig.slot->addListener (&status);

        rig.slot->prepare (48000.0, 64, 2);
        // "a" is loaded first, so the refusal has a stage to keep. The refused load follows.
        rig.load ("Fake", "a");
        rig.load ("Fake", c.identifier);

        EXPECT_EQ (rig.slot->loadFailure, c.why);
        EXPECT_TRUE (rig.slot->loadRefused);
        // Exactly one notice is sent per refused load, carrying the text shown.
        EXPECT_EQ (status.shown, std::vector<juce::String> { c.why });
        EXPECT_FALSE (rig.slot->ready.load());
        EXPECT_FALSE (rig.slot->loading.load());
        // "a" is still installed, but it is not ready, so the slot leaves it unused.
        ASSERT_NE (rig.hosted(), nullptr);
        EXPECT_FALSE (rig.hosted()->instrument) << "the refused plug-in never took the slot";
        // Only the made kinds are created before they are turned away. The described kinds stop at
        // their description.
        std::vector<juce::String> created { "a" };
        created.insert (created.end(), c.created.begin(), c.created.end());
        EXPECT_EQ (rig.format->created, created);

        auto buffer = constant (2, 64, 0.5f);
        juce::MidiBuffer midi;
        // "a" is installed but not ready, so the call declines. The block passes unchanged at 0.5.
        EXPECT_FALSE (rig.slot->tryProcessInsert (buffer, midi)) << "the built-in stage plays";
        EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f);

        // Another plug-in is loaded as usual and ends the refusal.
        rig.load ("Fake", "b");
        EXPECT_TRUE (rig.slot->ready.load());
        EXPECT_FALSE (rig.slot->loadRefused);
        EXPECT_TRUE (rig.slot->loadFailure.isEmpty());
        rig.slot->removeListener (&status);
    }
}

TEST (RackEngine, APluginIsLookedUpOffTheMessageThreadAndOnlyTheNewestRequestCounts)
{
    SlotRig rig;
    // Lookups block on the fake format until released, so the state during a lookup can be
    // checked.
    rig.format->holdLookups();
    rig.slot->request ("Fake", "a");
    rig.slot->serviceLoad (*rig.lookup);

    // Back here while the lookup is still held on its own thread.
    ASSERT_TRUE (rig.format->waitForHeldLookup());
    EXPECT_TRUE (rig.slot->loading.load());
    // The lookup ran on a thread other than this one, the message thread.
    EXPECT_NE (rig.format->lookupThreadsSeen().at (0), std::this_thread::get_id());

    // The user picks another plug-in while the first is looked up.
    rig.slot->request ("Fake", "b");
    // This serviceLoad starts no creation while the lookup for "a" runs. After the release,
    // nothing is created and the slot is not ready.
    rig.slot->serviceLoad (*rig.lookup);
    rig.format->releaseLookups();
    rig.settle();
    EXPECT_TRUE (rig.format->created.empty()) << "the overtaken lookup starts no creation";
    EXPECT_FALSE (rig.slot->ready.load());

    // Only this later pass starts "b", which then loads as usual.
    rig.slot->serviceLoad (*rig.lookup);
    rig.settle();
    EXPECT_EQ (rig.format->created, std::vector<juce::String> { "b" });
    EXPECT_TRUE (rig.slot->ready.load());
    EXPECT_EQ (rig.slot->loadedIdentifier, "b");
}

TEST (RackEngine, ALookupOutlivingItsSlotOrItsThreadInstallsNothingAndLeavesNoThread)
{
    enum class Goes { slot, lookup };
    for (const auto goes : { Goes::slot, Goes::lookup })
    {
        SCOPED_TRACE (goes == Goes::slot ? "slot destroyed" : "lookup destroyed");
        SlotRig rig;
        rig.format->holdLookups();
        rig.slot->request ("Fake", "a");
        rig.slot->serviceLoad (*rig.lookup);
        ASSERT_TRUE (rig.format->waitForHeldLookup());

        // A second slot's lookup waits in the queue behind it.
        RackEngine queued;
        queued.request ("Fake", "b");
        queued.serviceLoad (*rig.lookup);

        if (goes == Goes::slot)
        {
            rig.slot.reset();
            rig.format->releaseLookups();
            // The destroyed slot's lookup finishes into nothing. The queued lookup then runs, and
            // its slot stops loading.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return ! queued.loading; })) << "the queued slot still loading";
            EXPECT_EQ (rig.format->created, std::vector<juce::String> { "b" }) << "the queued lookup still runs";
        }
        else
        {
            // Going away waits for the lookup running, not for those queued.
            std::thread release ([&] {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                rig.format->releaseLookups();
            });
            rig.lookup.reset();
            release.join();
            EXPECT_TRUE (runPostedMessages());
            // Nothing is created: "a" arrives after its lookup's thread is gone, and "b" never
            // ran.
            EXPECT_TRUE (rig.format->created.empty()) << "a result that comes after its thread ended is dropped";
            // The count of lookup threads stays at 1, so the queued lookup never got a thread.
            EXPECT_EQ (rig.format->lookupThreadsSeen().size(), 1u);
        }
        if (goes == Goes::lookup)
        {
            // Once the lookup is destroyed, no thread with its name may be left running.
            EXPECT_FALSE (threadsStillRunning (0).contains ("quenta-lookup"));
        }
    }
}

TEST (RackEngine, HintsReachOnlyThePluginInUseWhileTheSlotIsReplacedUnderARunningRenderThread)
{
    // Hints go out on every tick, also while a replacement is looked up and
    // created and the render thread plays the slot. A hint that reached a
    // plug-in being replaced (or deleted) would show under the sanitizers,
    // and the new plug-in would miss the hints it must get.
    // Outlive the rig, which deletes the last plug-in.
    std::set<const FakeHostedPlugin*> alive;
    int deleted = 0;
    SlotRig rig;
    rig.slot->prepare (48000.0, 64, 2);
    // Each created plug-in is recorded as alive and removes itself on deletion, so a hint that
    // reaches a deleted plug-in can be told apart.
    rig.format->onCreate = [&] (FakeHostedPlugin& p) {
        alive.insert (&p);
        p.onDelete = [&, plugin = &p] (bool) {
            alive.erase (plugin);
            ++deleted;
        };
    };

    std::atomic<bool> stop { false };
    // The render thread plays the slot without pause for as long as the rounds run, so loads and
    // hints meet real contention.
    std::thread render ([&] {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            rig.slot->tryProcessInsert (block, midi);
        }
    });

    // Rounds alternate between "a" and "b", so each round replaces the plug-in. The ratio cycles
    // through 3..17.
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        const float ratio = (float) (3 + round % 15);
        const RackParameterHints hints { { { "ratio" }, juce::String (ratio).toStdString() } };
        rig.slot->request ("Fake", round % 2 == 0 ? "a" : "b");
        rig.slot->serviceLoad (*rig.lookup);
        // Hints are sent on every pass of the message loop while the replacement is looked up and
        // created.
        ASSERT_TRUE (runMessageLoopUntil (
            [&] {
                rig.slot->applyParameterHints (hints);
                return ! rig.slot->loading;
            },
            [] { return juce::String ("the replacement still loading"); }, loadedMachineMs, 1));
        // One more pass after the load ends, as the next tick would do, reaches the new plug-in.
        rig.slot->applyParameterHints (hints);

        ASSERT_TRUE (rig.slot->ready.load());
        EXPECT_EQ (alive.count (rig.hosted()), 1u);
        EXPECT_NEAR (rig.hosted()->parameter ("Ratio").plain(), ratio, 1e-3f);
    }
    stop = true;
    render.join();
    // 40 plug-ins are created and each replaced one is deleted, giving 39. The last one is deleted
    // only when the rig goes, after this check.
    EXPECT_EQ (deleted, 39);
}
