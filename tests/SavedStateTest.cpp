// Saved state: what a save writes beside the parameters, and a restore that
// puts an instance back as it was left, in force from its first block and
// kept by the ticks after it. Hostile attributes read as absent ones.
#include "chain/ParameterIds.h"
#include "editor/ProcessorActions.h"
#include "processor/SavedState.h"
#include "processor/StateBlobReader.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>

using quenta::test::ProcessorHarness;
using quenta::test::waitUntil;

namespace
{
juce::MemoryBlock saveOf (QuentaAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

juce::StringArray attributeNames (const juce::XmlElement& root)
{
    juce::StringArray names;
    for (int i = 0; i < root.getNumAttributes(); ++i)
        names.add (root.getAttributeName (i));
    return names;
}

void restore (QuentaAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// A blob of `root` with its attributes changed by `change`.
juce::MemoryBlock edited (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& change)
{
    // Round-trips the blob through XML so the change lands in a well-formed container, which sends
    // each edited attribute through the attribute readers rather than the container check; the
    // blob must come from a save, since a null parse is dereferenced without a check.
    auto xml = xmlOf (blob);
    change (*xml);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Snapshots every atomic override flag, numOverrides entries indexed like the names panOverride,
// verbOverride and the rest, so a case can compare all of them at once.
std::array<bool, numOverrides> overridesOf (QuentaAudioProcessor& processor)
{
    std::array<bool, numOverrides> flags {};
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = processor.engine().userOverrides[i].load();
    return flags;
}

// A mix the instance has learned: the map settled with these figures, the
// engine's held gains, brightness and key, the instrument found.
void settle (QuentaAudioProcessor& processor)
{
    // The five figures are checked back in RoundTrips as loud dB, covered seconds, floor dB,
    // active percent and dynamic range dB, in that order; 42 seconds is above eight, so the
    // covered seconds come back unchanged.
    processor.render().songMap.restore ({ -14.5f, 42.0f, -52.25f, 71.5f, 18.75f });
    // Writes the rule engine's state straight from the calling thread, so every caller settles
    // before any audio or saver thread starts.
    auto& engine = processor.engine().ruleEngine.state;
    engine.mapHeldFg = -3.25f;
    engine.mapHeldFd = 1.5f;
    engine.perMix.mapHeldBal = -0.75f;
    // 0xab5 fits in twelve bits, so the restore's 0xfff mask (see the hostile cases) returns it
    // unchanged.
    engine.mapKeyMask = 0xab5;
    engine.mapKey = "A minor";
    engine.perMix.mapBright = 0.125f;
    engine.perMix.mapBrightPeak = 0.375f;
    // The label is what the save writes as mapInst; on restore it becomes both heldInstrumentKey
    // and detectedInstrument, and clapRetired turns on.
    processor.readouts().detectedInstrumentLabel = "piano";
}

void clearDataFolderWithRulebooks()
{
    // Starts each case from an empty sandbox so a rulebook or file left by an earlier case cannot
    // change what a restore loads.
    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    folder.createDirectory();
    // The style_name is what rulebookStatus shows after this rulebook loads ("Warm"); the
    // flat_default rulebook below is the style a fresh instance saves as quentaStyle.
    folder.getChildFile ("warm.json").replaceWithText (R"({ "name": "warm", "style_name": "Warm" })");
    folder.getChildFile ("blank.json").replaceWithText (R"({ "name": "blank", "flat_default": true })");
}
} // namespace

TEST (SavedState, AFreshInstanceSavesStyleOverridesAndEveryRackSlotOnly)
{
    quenta::test::clearDataFolder();
    QuentaAudioProcessor processor;
    const auto xml = xmlOf (saveOf (processor));
    ASSERT_NE (xml, nullptr);

    // StringArray equality is order-sensitive, so this checks both which attributes a fresh save
    // writes and the order it writes them in.
    juce::StringArray expected { "quentaStyle", "panOverride", "verbOverride", "delayOverride", "brightOverride", "punchOverride",
                                 "warmthOverride", "volOverride", "widthOverride", "depthOverride", "vocalOverride" };
    // Seven slots times the letters m, i and f gives 21 rack names, 32 attributes in all; no map,
    // role or window height appears because nothing has been learned or chosen.
    for (int slot = 0; slot < 7; ++slot)
        for (const char* letter : { "m", "i", "f" })
            expected.add ("pt" + juce::String (slot) + letter);
    EXPECT_EQ (attributeNames (*xml), expected);
    EXPECT_EQ (xml->getStringAttribute ("quentaStyle"), "blank");
    // The save holds one child element per parameter and nothing else.
    EXPECT_EQ (xml->getNumChildElements(), processor.getParameters().size());
}

TEST (SavedState, RoundTrips)
{
    struct Case
    {
        const char* name;
        std::function<void (ProcessorHarness&)> before;
        std::function<void (const juce::XmlElement&)> saved;
        std::function<void (ProcessorHarness&)> restored;
    };
    // Each case acts on a source harness, checks the XML that source writes, then checks a fresh
    // target after the restore and one block.
    const Case cases[] {
        { "locked without overrides: every override is written and restored, the lock stays on",
          [] (auto& h) { h.setParameter (ParamId::mixLock, 1.0f); },
          [] (auto& xml) {
              // Locking the mix alone writes every override as 1, though none was touched by hand.
              EXPECT_EQ (xml.getIntAttribute ("panOverride"), 1);
              EXPECT_EQ (xml.getIntAttribute ("vocalOverride"), 1);
              EXPECT_TRUE (xml.hasAttribute ("mapSettled")) << "a locked mix keeps its map";
          },
          [] (auto& h) {
              EXPECT_TRUE (h.processor.isOn (ParamId::mixLock));
              // The restored lock is marked as already done, so it counts as applied rather than
              // waiting to be applied again.
              EXPECT_TRUE (h.processor.engine().ruleEngine.state.autoLockDone);
              for (const bool flag : overridesOf (h.processor))
                  EXPECT_TRUE (flag);
          } },
        { "a settled map comes back with its figures, its held instrument and its counters at their limit",
          [] (auto& h) { settle (h.processor); },
          [] (auto& xml) {
              // A settled map writes mapSettled as 1 together with the instrument and key it
              // learned.
              EXPECT_EQ (xml.getIntAttribute ("mapSettled"), 1);
              EXPECT_EQ (xml.getStringAttribute ("mapInst"), "piano");
              EXPECT_EQ (xml.getStringAttribute ("mapKey"), "A minor");
          },
          [] (auto& h) {
              auto& p = h.processor;
              EXPECT_TRUE (p.render().songMap.mapSettled.load());
              EXPECT_EQ (p.render().songMap.mapLoudDb.load(), -14.5f);
              EXPECT_EQ (p.render().songMap.mapCoveredSeconds.load(), 42.0f);
              EXPECT_EQ (p.render().songMap.mapFloorDb.load(), -52.25f);
              EXPECT_EQ (p.render().songMap.mapActivePercent.load(), 71.5f);
              EXPECT_EQ (p.render().songMap.mapDynamicRangeDb.load(), 18.75f);
              const auto& engine = p.engine().ruleEngine.state;
              EXPECT_EQ (engine.mapHeldFg, -3.25f);
              EXPECT_EQ (engine.mapHeldFd, 1.5f);
              EXPECT_EQ (engine.perMix.mapHeldBal, -0.75f);
              EXPECT_EQ (p.render().mapHeldFd.load(), 1.5f);
              EXPECT_EQ (engine.mapKeyMask, 0xab5);
              EXPECT_EQ (engine.mapKey, "A minor");
              EXPECT_EQ (engine.perMix.mapBright, 0.125f);
              EXPECT_EQ (engine.perMix.mapBrightPeak, 0.375f);
              EXPECT_EQ (engine.perMix.heldInstrumentKey, "piano");
              EXPECT_EQ (engine.detectedInstrument, "piano");
              // Naming an instrument retires the re-listen; compare the unnamed case below, where
              // it stays off.
              EXPECT_TRUE (engine.clapRetired);
              for (const int ticks : { engine.perMix.autoPanTicks, engine.perMix.reverbKnobTicks,
                                       engine.perMix.delayKnobTicks, engine.perMix.autoVolumeTicks })
                  EXPECT_EQ (ticks, 8);
              // The hub publishes the restored loud figure, -14.5 dB, without waiting for the map
              // to be heard again.
              EXPECT_TRUE (p.hubInstance->settled.load());
              EXPECT_EQ (p.hubInstance->publishedLevelDb.load(), -14.5f);
          } },
        { "five seconds heard without settling: the map is written and comes back settled at eight",
          [] (auto& h) { h.processor.render().songMap.mapCoveredSeconds.store (5.0f); },
          [] (auto& xml) {
              // Five covered seconds is enough to write the map, while four (next case) is not.
              EXPECT_EQ (xml.getIntAttribute ("mapSettled"), 1);
              EXPECT_FALSE (xml.hasAttribute ("mapInst")) << "no instrument named yet: none written, not \"unknown\"";
              EXPECT_FALSE (xml.hasAttribute ("mapKey"));
          },
          [] (auto& h) {
              EXPECT_TRUE (h.processor.render().songMap.mapSettled.load());
              // 5 seconds comes back as 8; expectSavedAsBefore drops mapCovSec for exactly this
              // difference.
              EXPECT_EQ (h.processor.render().songMap.mapCoveredSeconds.load(), 8.0f);
              // Without a named instrument nothing is held and the re-listen is not retired, so
              // the instrument can still be learned.
              EXPECT_TRUE (h.processor.engine().ruleEngine.state.perMix.heldInstrumentKey.empty());
              EXPECT_FALSE (h.processor.engine().ruleEngine.state.clapRetired);
          } },
        { "four seconds heard: no map", [] (auto& h) { h.processor.render().songMap.mapCoveredSeconds.store (4.0f); },
          [] (auto& xml) { EXPECT_FALSE (xml.hasAttribute ("mapSettled")); },
          [] (auto& h) { EXPECT_FALSE (h.processor.render().songMap.mapSettled.load()); } },
        { "a window height of 150 is neither written nor restored",
          [] (auto& h) { h.processor.savedEditorHeight = 150; },
          [] (auto& xml) { EXPECT_FALSE (xml.hasAttribute ("editorH")); },
          [] (auto& h) { EXPECT_EQ (h.processor.savedEditorHeight.load(), 0); } },
        { "a window height of 640 is restored",
          [] (auto& h) { h.processor.savedEditorHeight = 640; },
          [] (auto& xml) { EXPECT_EQ (xml.getIntAttribute ("editorH"), 640); },
          [] (auto& h) { EXPECT_EQ (h.processor.savedEditorHeight.load(), 640); } },
        { "the role, the style and the overrides the user took",
          [] (auto& h) {
              // Three independent pieces of state set in one case: a role string, a rulebook by
              // name, and two override flags.
              h.processor.setUserRole ("accent");
              h.processor.loadRulebook ("warm");
              h.processor.engine().userOverrides[verbOverride] = true;
              h.processor.engine().userOverrides[widthOverride] = true;
          },
          [] (auto& xml) {
              EXPECT_EQ (xml.getStringAttribute ("userRole"), "accent");
              EXPECT_EQ (xml.getStringAttribute ("quentaStyle"), "warm");
          },
          [] (auto& h) {
              EXPECT_EQ (h.processor.engine().userRole, "accent");
              EXPECT_EQ (h.processor.engine().currentStyle.get(), "warm");
              // The status comes from the rulebook's style_name, "Warm", not from its file name.
              EXPECT_EQ (h.processor.engine().rulebookStatus, "Warm");
              EXPECT_TRUE (h.processor.engine().stylePickedHere);
              auto flags = overridesOf (h.processor);
              EXPECT_TRUE (flags[verbOverride] && flags[widthOverride]);
              // Clears the two expected flags so the loop then proves every other override stayed
              // off.
              flags[verbOverride] = flags[widthOverride] = false;
              for (const bool flag : flags)
                  EXPECT_FALSE (flag);
          } },
        { "every rack slot's choice",
          [] (auto& h) {
              // slot % 3 cycles the modes 0, 1, 2: slots 2 and 5 get mode 2, the only mode that
              // keeps a plug-in identifier and format.
              for (int slot = 0; slot < 7; ++slot)
                  h.processor.rack().setChoice (slot, slot % 3, "/plugins/P" + juce::String (slot) + ".vst3", "VST3");
          },
          [] (auto& xml) {
              EXPECT_EQ (xml.getIntAttribute ("pt5m"), 2);
              EXPECT_EQ (xml.getStringAttribute ("pt5i"), "/plugins/P5.vst3");
              // Slot 4 has mode 1, so its identifier is written empty even though one was passed
              // to setChoice.
              EXPECT_EQ (xml.getStringAttribute ("pt4i"), "") << "only a chosen plug-in keeps its name";
          },
          [] (auto& h) {
              for (int slot = 0; slot < 7; ++slot)
              {
                  const auto& choice = h.processor.rack().choice ((RackSlot) slot);
                  // For slot 5, mode 2 keeps "/plugins/P5.vst3" and "VST3"; for slot 4, mode 1
                  // leaves both empty.
                  const bool chosen = slot % 3 == 2;
                  EXPECT_EQ (choice.mode, slot % 3) << slot;
                  EXPECT_EQ (choice.identifier, chosen ? "/plugins/P" + juce::String (slot) + ".vst3" : "") << slot;
                  EXPECT_EQ (choice.format, chosen ? "VST3" : "") << slot;
              }
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearDataFolderWithRulebooks();
        juce::MemoryBlock blob;
        {
            // The source lives in its own scope and is destroyed before the target exists, so the
            // blob is the only thing carried across.
            ProcessorHarness source;
            c.before (source);
            blob = saveOf (source.processor);
        }
        const auto xml = xmlOf (blob);
        ASSERT_NE (xml, nullptr);
        c.saved (*xml);

        // Saved again, the restored instance writes the same attributes (a
        // map of fewer than eight seconds comes back with eight): also when
        // the host saves before any block has played, as it does for a
        // switched-off track or a copied instance.
        const auto expectSavedAsBefore = [&xml] (QuentaAudioProcessor& processor, const char* when)
        {
            // Saves the target again and compares it with a copy of the original XML, so the
            // lambda can run twice without altering what it compares against.
            auto again = xmlOf (saveOf (processor));
            auto before = std::make_unique<juce::XmlElement> (*xml);
            // mapCovSec is left out of both sides because a map saved at five seconds is saved
            // again at eight.
            for (auto* root : { again.get(), before.get() })
                root->removeAttribute ("mapCovSec");
            // Passing false keeps attribute order significant, so the second save must also write
            // its attributes in the first one's order.
            EXPECT_TRUE (again->isEquivalentTo (before.get(), false)) << when;
        };

        // The render thread takes a restored map with its next block.
        ProcessorHarness target;
        // The first comparison runs before any block, while a restored map may still sit in the
        // hand-over; the save must read it from there.
        restore (target.processor, blob);
        expectSavedAsBefore (target.processor, "before the first block");
        // One 512-sample block lets the render thread take the restored map before the case's
        // checks read the song map.
        target.run (juce::AudioBuffer<float> (2, 512));
        c.restored (target);
        expectSavedAsBefore (target.processor, "after a block");
    }
}

TEST (SavedState, ARestoredMixStaysAsItWasThroughBlocksAndTicks)
{
    clearDataFolderWithRulebooks();
    juce::MemoryBlock blob;
    {
        ProcessorHarness source;
        settle (source.processor);
        source.processor.engine().userOverrides[panOverride] = true;
        source.processor.engine().userOverrides[volOverride] = true;
        // 30 is a raw, unnormalised knob value; the check at the end proves the engine leaves it
        // there.
        source.setParameter (ParamId::trimPan, 30.0f);
        blob = saveOf (source.processor);
    }

    // Restored the way hosts do it: into a new instance, whose constructor
    // asked for a reset with its first rulebook load, before the first block.
    QuentaAudioProcessor processor;
    // Guards the premise: without a reset already queued, the loop below could not show that the
    // restore beats it.
    ASSERT_TRUE (processor.engine().resetAnalysisRequest.load());
    restore (processor, blob);

    // A play head that reports a position gives blocks and ticks a moving transport, as in a host
    // that is playing.
    ProcessorHarness::PlayHead head;
    head.hasPosition = true;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // 400 blocks of 512 samples is 204,800 samples, about 4.27 s at 48 kHz, with a tick after
    // blocks 0, 47, ..., 376, nine ticks in all.
    for (int b = 0; b < 400; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, 0.2f * std::sin (0.03f * (float) (b * 512 + i)));
        processor.processBlock (block, midi);
        head.samplePosition += 512;
        // The ticks run between blocks, so every tick sees a state the audio has already moved on.
        if (b % 47 == 0)
            processor.timerCallback();
    }

    EXPECT_TRUE (processor.render().songMap.mapSettled.load());
    EXPECT_EQ (processor.render().songMap.mapLoudDb.load(), -14.5f);
    EXPECT_EQ (processor.render().songMap.mapCoveredSeconds.load(), 42.0f);
    const auto flags = overridesOf (processor);
    for (size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ (flags[i], i == panOverride || i == volOverride) << i;
    // rawParameter reads the unnormalised value, so 30 means the knob stayed exactly where it was
    // saved.
    EXPECT_EQ (processor.rawParameter (ParamId::trimPan), 30.0f) << "the engine moves no restored knob";
    EXPECT_EQ (processor.engine().ruleEngine.state.perMix.heldInstrumentKey, "piano");
    EXPECT_EQ (processor.engine().ruleEngine.state.lastInstrumentKey, "piano");
    // With an instrument restored, no new listen for one starts during the 400 blocks.
    EXPECT_FALSE (processor.engine().ruleEngine.state.clapStarted) << "no re-listen starts";
}

// A restore wins over a reset asked for before it; a reset asked for after
// it wins over the restored map, also while that map still waits for the
// render thread: a block that missed the map at its top (a save on another
// thread held the hand-over) took the reset and then the map in the next.
TEST (SavedState, AResetAskedForAfterARestoreWinsOverTheRestoredMap)
{
    clearDataFolderWithRulebooks();
    juce::MemoryBlock blob;
    {
        ProcessorHarness source;
        settle (source.processor);
        blob = saveOf (source.processor);
    }

    QuentaAudioProcessor processor;
    restore (processor, blob);
    // mapInForce already reports the restored map while the render thread has not yet taken it
    // from the hand-over.
    ASSERT_TRUE (processor.render().mapInForce().settled) << "the restored map waits for the render thread";

    // A reset after the restore must cancel the map still waiting in the hand-over, not only the
    // map in force.
    processor.resetMixState();
    EXPECT_FALSE (processor.render().mapInForce().settled) << "the restored map still waits to arrive after the reset";

    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Four silent blocks give the render thread several chances to take the hand-over; the map
    // must still arrive unsettled.
    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        processor.processBlock (block, midi);
    }
    EXPECT_FALSE (processor.render().songMap.mapSettled.load());
    EXPECT_FALSE (processor.render().mapInForce().settled);
}

TEST (SavedState, ASaveWritesOnlyWhatTheInstanceHoldsNow)
{
    clearDataFolderWithRulebooks();
    ProcessorHarness h;
    h.processor.setUserRole ("lead");
    // Adds an attribute the plug-in never writes, so the later save shows whether unknown
    // attributes are carried along.
    const auto withRole = edited (saveOf (h.processor), [] (auto& xml) { xml.setAttribute ("foreign", "kept?"); });

    ProcessorHarness other;
    restore (other.processor, withRole);
    EXPECT_EQ (other.processor.engine().userRole, "lead");
    // An empty role is written as no userRole attribute at all.
    other.processor.setUserRole ({});
    const auto xml = xmlOf (saveOf (other.processor));
    EXPECT_FALSE (xml->hasAttribute ("userRole"));
    // Only state the instance holds is written; the foreign attribute read from the blob is not
    // copied into later saves.
    EXPECT_FALSE (xml->hasAttribute ("foreign"));

    // "userRole" absent on restore clears a role chosen before.
    other.processor.setUserRole ("support");
    QuentaAudioProcessor fresh;
    // A fresh instance's save has no userRole, and restoring it clears "support" rather than
    // keeping it.
    restore (other.processor, saveOf (fresh));
    EXPECT_TRUE (other.processor.engine().userRole.empty());
}

// A host that saves from a thread of its own (every LV2 host) right after the
// user chose something in the window, before the next tick, saves what was
// chosen, not what was there before.
TEST (SavedState, AChoiceMadeInTheWindowIsInASaveFromAHostThreadAtOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (const quenta::ProcessorActions&)> choose;
        const char* attribute;
        juce::String saved;
    };
    const Case cases[] {
        { "a role", [] (auto& window) { window.setUserRole ("lead"); }, "userRole", "lead" },
        { "a plug-in for a rack slot",
          [] (auto& window) { window.setRackSlotChoice (3, (int) RackSlotMode::chosenPlugin, "/plugins/Eq.vst3", "VST3"); },
          "pt3i", "/plugins/Eq.vst3" },
        { "a rack slot's built-in stage",
          [] (auto& window) { window.setRackSlotChoice (5, (int) RackSlotMode::builtInOnly, {}, {}); }, "pt5m", "1" },
    };

    // Each save runs on a new std::thread and is joined before value is read, so the save never
    // shares a thread with the choice or the ticks.
    const auto savedOnAHostThread = [] (QuentaAudioProcessor& processor, const char* attribute) {
        juce::String value;
        std::thread host ([&] { value = xmlOf (saveOf (processor))->getStringAttribute (attribute); });
        host.join();
        return value;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearDataFolderWithRulebooks();
        ProcessorHarness h;
        // One tick first, then a check that the attribute differs from the expected value, so the
        // check after the choice cannot pass before anything was chosen.
        h.processor.timerCallback();
        ASSERT_NE (savedOnAHostThread (h.processor, c.attribute), c.saved);

        // The choice goes through the same actions the window uses, with no tick between it and
        // the save.
        c.choose (quenta::ProcessorActions (h.processor));
        EXPECT_EQ (savedOnAHostThread (h.processor, c.attribute), c.saved);
    }
}

TEST (SavedState, BlobsThatAreNotOursChangeNothing)
{
    clearDataFolderWithRulebooks();
    ProcessorHarness h;
    h.processor.loadRulebook ("warm");
    h.processor.setUserRole ("lead");
    h.setParameter (ParamId::macWidth, 150.0f);
    // The baseline carries a style, a role and a moved knob, so a blob that reset any of them
    // would show up as a different save.
    const auto before = saveOf (h.processor);

    const char shortBlob[] = "VC2!\x01\0\0";
    const char otherMagic[] = "XC2!\x05\0\0\0<a/>";
    // Four inputs: eight bytes that count the literal's own terminator, a blob whose first four
    // bytes differ followed by XML, a null pointer with size zero, and the four magic bytes with
    // nothing after them.
    for (const auto& [data, size] : { std::pair<const void*, int> { shortBlob, 8 }, { otherMagic, (int) sizeof (otherMagic) },
                                      { nullptr, 0 }, { "VC2!", 4 } })
    {
        h.processor.setStateInformation (data, size);
        // Byte-for-byte equality: a refused blob leaves no trace at all in the next save.
        EXPECT_EQ (saveOf (h.processor), before);
    }
}

TEST (SavedState, AStyleMissingFromTheBlobReloadsTheCurrentOne)
{
    clearDataFolderWithRulebooks();
    ProcessorHarness h;
    h.processor.loadRulebook ("warm");
    // The edited blob has no style attribute, so the restore falls back to the style the instance
    // holds now.
    const auto blob = edited (saveOf (h.processor), [] (auto& xml) { xml.removeAttribute ("quentaStyle"); });

    // The file changed since: the restore reads it again.
    quenta::test::sandboxDataFolder().getChildFile ("rulebooks/warm.json")
        .replaceWithText (R"({ "name": "warm", "style_name": "Warmer" })");
    restore (h.processor, blob);
    EXPECT_EQ (h.processor.engine().currentStyle.get(), "warm");
    // The status shows the rewritten style_name, so the rulebook file was read again rather than
    // served from what was loaded before.
    EXPECT_EQ (h.processor.engine().rulebookStatus, "Warmer");
}

TEST (SavedState, HostileAttributesReadAsAbsentOnes)
{
    clearDataFolderWithRulebooks();
    juce::MemoryBlock settled;
    {
        ProcessorHarness source;
        settle (source.processor);
        source.processor.setUserRole ("lead");
        source.processor.savedEditorHeight = 700;
        settled = saveOf (source.processor);
    }

    struct Case
    {
        const char* attribute;
        const char* value;
        std::function<void (QuentaAudioProcessor&)> check;
    };
    // Shorthand for the song map, which most of the cases below check.
    const auto& map = [] (QuentaAudioProcessor& p) -> SongMap& { return p.render().songMap; };
    const Case cases[] {
        { "mapLoudDb", "nan", [&] (auto& p) {
              // NaN reads as an absent figure: the loud level falls to -120 dB, and the hub
              // publishes the same floor instead of NaN.
              EXPECT_EQ (map (p).mapLoudDb.load(), -120.0f);
              EXPECT_EQ (p.hubInstance->publishedLevelDb.load(), -120.0f);
          } },
        { "mapLoudDb", "1e39", [&] (auto& p) { EXPECT_EQ (map (p).mapLoudDb.load(), -120.0f); } },
        { "mapLoudDb", "-inf", [&] (auto& p) { EXPECT_EQ (map (p).mapLoudDb.load(), -120.0f); } },
        { "mapLoudDb", "300", [&] (auto& p) { EXPECT_EQ (map (p).mapLoudDb.load(), -120.0f); } },
        { "mapHeldFg", "1e39", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.mapHeldFg, 0.0f); } },
        { "mapHeldFd", "-40", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.mapHeldFd, 0.0f); } },
        { "mapHeldBal", "nan", [] (auto& p) { EXPECT_EQ (p.render().mapHeldBal.load(), 0.0f); } },
        { "mapCovSec", "-5", [&] (auto& p) { EXPECT_EQ (map (p).mapCoveredSeconds.load(), 8.0f); } },
        { "mapCovSec", "1e30", [&] (auto& p) { EXPECT_EQ (map (p).mapCoveredSeconds.load(), 8.0f); } },
        { "mapFloorDb", "inf", [&] (auto& p) { EXPECT_EQ (map (p).mapFloorDb.load(), -120.0f); } },
        { "mapActivePct", "101", [&] (auto& p) { EXPECT_EQ (map (p).mapActivePercent.load(), 0.0f); } },
        { "mapDynDb", "nan", [&] (auto& p) { EXPECT_EQ (map (p).mapDynamicRangeDb.load(), 0.0f); } },
        { "mapBright", "-1", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.perMix.mapBright, 0.0f); } },
        { "mapBrightPk", "1e39", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.perMix.mapBrightPeak, 0.0f); } },
        { "mapKeyMask", "74565", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.mapKeyMask, 74565 & 0xfff); } },
        { "mapKeyMask", "-1", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.mapKeyMask, 0xfff); } },
        { "mapKey", "../x", [] (auto& p) { EXPECT_EQ (p.engine().ruleEngine.state.mapKey, ""); } },
        { "mapInst", "../x", [] (auto& p) {
              EXPECT_EQ (p.engine().ruleEngine.state.perMix.heldInstrumentKey, "");
              EXPECT_FALSE (p.engine().ruleEngine.state.clapRetired);
          } },
        { "mapInst", "unknown", [] (auto& p) {
              EXPECT_EQ (p.engine().ruleEngine.state.perMix.heldInstrumentKey, "");
              EXPECT_FALSE (p.engine().ruleEngine.state.clapRetired) << "an Auto track must be able to learn its instrument";
          } },
        { "userRole", "../x", [] (auto& p) { EXPECT_EQ (p.engine().userRole, ""); } },
        { "editorH", "99999999999", [] (auto& p) { EXPECT_EQ (p.savedEditorHeight.load(), 16384); } },
        { "editorH", "300", [] (auto& p) { EXPECT_EQ (p.savedEditorHeight.load(), 460); } },
        { "editorH", "x", [] (auto& p) { EXPECT_EQ (p.savedEditorHeight.load(), 0); } },
        { "pt3m", "7", [] (auto& p) { EXPECT_EQ (p.rack().choice (RackSlot::eq).mode, 0); } },
        { "panOverride", "12abc", [] (auto& p) { EXPECT_TRUE (p.engine().userOverrides[panOverride].load()); } },
        { "verbOverride", "abc", [] (auto& p) { EXPECT_FALSE (p.engine().userOverrides[verbOverride].load()); } },
        { "quentaStyle", "../x", [] (auto& p) {
              // A refused style name leaves the blank style loaded with the not-found status,
              // while the rest of the blob is still restored.
              EXPECT_EQ (p.engine().currentStyle.get(), "blank");
              EXPECT_EQ (p.engine().rulebookStatus, "(recipe not found)");
              EXPECT_TRUE (p.render().songMap.mapSettled.load()) << "the rest of the restore proceeds";
          } },
    };
    // Each case changes one attribute of the settled blob, restores it into a new harness and
    // plays one block before checking.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.value);
        ProcessorHarness target;
        restore (target.processor, edited (settled, [&] (auto& xml) { xml.setAttribute (c.attribute, c.value); }));
        target.run (juce::AudioBuffer<float> (2, 512));
        c.check (target.processor);
        // Whatever the case, the level figures the render side and hub expose must be finite after
        // a block.
        for (auto* value : { &target.processor.render().songMap.mapLoudDb, &target.processor.render().songMap.mapFloorDb,
                             &target.processor.render().songMap.mapCoveredSeconds, &target.processor.hubInstance->publishedLevelDb })
            EXPECT_TRUE (std::isfinite (value->load()));
    }
}

namespace
{
// The framework's container around XML text as a host hands it back: magic,
// little-endian length, the text and its terminating zero.
juce::MemoryBlock containerOf (const std::string& text)
{
    // The length written is the text's size without its terminator; the terminating zero is
    // written after the text.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& piece, int times)
{
    std::string result;
    // Reserves the whole length up front so tens of thousands of appends do not reallocate
    // repeatedly.
    result.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Collects each parameter's normalised value in parameter order, so two instances compare position
// by position.
std::vector<float> parameterValues (QuentaAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    return values;
}
} // namespace

// A blob the restore accepts can hold far more than the plug-in ever wrote:
// its save must still be one the restore reads, with one child per parameter
// and nothing else, and must come back as it went.
TEST (SavedState, WhatARestoreAcceptsSavesToABlobItReadsBack)
{
    clearDataFolderWithRulebooks();
    // 330,000 "é": 660 KB as the host hands it back, 1.98 MB as the framework
    // writes it (each as "&#233;").
    std::string accents;
    for (int i = 0; i < 330000; ++i)
        accents += "\xc3\xa9";
    // Every case ends with outTrim at -3, so the restored value shows which of several children
    // took effect.
    const std::string outTrim = R"(<PARAM id="outTrim" value="-3"/>)";

    struct Case
    {
        const char* name;
        std::string rootAttributes, children;
    };
    // Each case stays inside the size the restore accepts, yet holds far more than the plug-in
    // ever writes.
    const Case cases[] {
        { "a parameter with a 330,000-character attribute of its own", "",
          R"(<PARAM id="outTrim" value="-3" note=")" + accents + R"("/>)" },
        { "33,000 children for one parameter, the last one's value in force", "",
          repeated (R"(<PARAM id="outTrim" value="1"/>)", 32999) + outTrim },
        { "20,000 parameters this instance does not have", "",
          repeated (R"(<PARAM id="retired" value="1"/>)", 20000) + outTrim },
        { "a child that is no parameter, with a long attribute", "",
          R"(<Notes text=")" + accents + R"("/>)" + outTrim },
        { "a long attribute on an element inside a parameter", "",
          R"(<PARAM id="outTrim" value="-3"><Note text=")" + accents + R"("/></PARAM>)" },
        { "a rack plug-in with a 330,000-character name",
          R"( pt2m="2" pt2i=")" + accents + R"(" pt2f="VST3")", outTrim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The root tag is Quenta with the warm style; rootAttributes begins with a space so it can
        // follow quentaStyle directly.
        const auto text = R"(<?xml version="1.0" encoding="UTF-8"?>)" "\n<Quenta quentaStyle=\"warm\"" + c.rootAttributes + ">"
                        + c.children + "</Quenta>";
        // Precondition: the test only matters for input the restore accepts in the first place.
        ASSERT_LE (text.size(), quenta::kMaxStateBytes) << "a blob the restore accepts";

        ProcessorHarness first;
        restore (first.processor, containerOf (text));
        EXPECT_EQ (first.processor.rawParameter (ParamId::outTrim), -3.0f) << "the value the framework always took";
        EXPECT_EQ (first.processor.engine().currentStyle.get(), "warm");

        const auto saved = saveOf (first.processor);
        // The save has to stay under the same cap the reader applies, or the host would hand back
        // a blob that is then refused.
        EXPECT_LT (saved.getSize(), quenta::kMaxStateBytes);
        // Reads the save the way the restore does; a null xml means it would be refused, so the
        // checks below are skipped to avoid a null dereference.
        if (quenta::readStateBlob (saved.getData(), (int) saved.getSize(), first.processor.parameters).xml == nullptr)
        {
            ADD_FAILURE() << "the restore refuses the save";
            continue;
        }

        const auto xml = xmlOf (saved);
        std::set<juce::String> ids;
        // Every child must be a bare PARAM with only id and value and no nested elements: the long
        // attributes, unknown ids and extra elements are all dropped.
        for (const auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            for (int i = 0; i < child->getNumAttributes(); ++i)
                EXPECT_TRUE (child->getAttributeName (i) == "id" || child->getAttributeName (i) == "value")
                    << child->getAttributeName (i);
            EXPECT_EQ (child->getNumChildElements(), 0) << child->getStringAttribute ("id");
            ids.insert (child->getStringAttribute ("id"));
        }
        EXPECT_EQ (xml->getNumChildElements(), first.processor.getParameters().size()) << "one child per parameter";
        // Counting distinct ids catches a duplicate id that the count of children alone would not
        // reveal.
        EXPECT_EQ ((int) ids.size(), first.processor.getParameters().size());
        EXPECT_TRUE (first.processor.rack().choice (RackSlot::eq).identifier.isEmpty());

        ProcessorHarness second;
        restore (second.processor, saved);
        // Compares normalised values, then the whole blob, so the second instance must read back
        // exactly what the first one wrote.
        EXPECT_EQ (parameterValues (second.processor), parameterValues (first.processor));
        EXPECT_EQ (saveOf (second.processor), saved) << "it comes back whole";
    }
}

// Every name a rack can keep, at its longest and in the characters the
// framework writes longest, still saves to a blob the restore reads.
TEST (SavedState, TheLongestRackNamesStillSaveToABlobTheRestoreReads)
{
    clearDataFolderWithRulebooks();
    juce::String longest;
    // Each U+10FFFD is written by the framework as the ten-character entity "&#1114109;", so
    // maxNameLength of them make the longest rack name any save can contain.
    for (int i = 0; i < ProcessorRack::maxNameLength; ++i)
        longest += juce::String::charToString ((juce::juce_wchar) 0x10fffd);

    ProcessorHarness h;
    // Fills both identifier and format at the limit in every slot, so the save carries the most
    // rack text possible.
    for (int slot = 0; slot < kNumRackSlots; ++slot)
        h.processor.rack().setChoice (slot, (int) RackSlotMode::chosenPlugin, longest, longest);
    EXPECT_EQ (h.processor.rack().choice (RackSlot::pitch).identifier, longest) << "a name at the limit is kept";

    const auto saved = saveOf (h.processor);
    // Even at that length the save stays under the cap, so the restore accepts it.
    EXPECT_LT (saved.getSize(), quenta::kMaxStateBytes);
    ProcessorHarness restored;
    restore (restored.processor, saved);
    for (int slot = 0; slot < kNumRackSlots; ++slot)
    {
        EXPECT_EQ (restored.processor.rack().choice ((RackSlot) slot).identifier, longest) << slot;
        EXPECT_EQ (restored.processor.rack().choice ((RackSlot) slot).format, longest) << slot;
    }

    // One character more names no plug-in that can be loaded.
    h.processor.rack().setChoice (0, (int) RackSlotMode::chosenPlugin, longest + "x", "VST3");
    EXPECT_TRUE (h.processor.rack().choice (RackSlot::compressor).identifier.isEmpty());
}

TEST (SavedState, TheRootTagIsNotCompared)
{
    clearDataFolderWithRulebooks();
    ProcessorHarness source;
    source.setParameter (ParamId::macWidth, 150.0f);
    // Only the root tag changes; the restore ignores the tag and still reads the knob.
    const auto blob = edited (saveOf (source.processor), [] (auto& xml) { xml.setTagName ("Renamed"); });

    ProcessorHarness target;
    restore (target.processor, blob);
    EXPECT_EQ (target.processor.rawParameter (ParamId::macWidth), 150.0f);
    // A restore does not adopt the blob's tag; the next save writes its own.
    EXPECT_EQ (xmlOf (saveOf (target.processor))->getTagName(), "Quenta") << "the tree keeps its own type";
}

// Under ThreadSanitizer: a host that saves from a thread of its own while the
// ticks run and the audio plays, and restores while the audio plays.
TEST (SavedState, SavesAndRestoresBesideTheTicksAndTheAudio)
{
    clearDataFolderWithRulebooks();
    // Small 256-sample blocks mean many blocks, and therefore many hand-over points, during the
    // run.
    ProcessorHarness h (48000.0, 256);
    h.playHead.hasPosition = true;
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Piano";
    // A track named "Piano" gives the engine a track name to read beside the settled instrument.
    h.processor.updateTrackProperties (properties);
    settle (h.processor);
    // Taken before any thread starts, so every restore during the run puts back the same settled
    // map.
    const auto settledBlob = saveOf (h.processor);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Plays a continuous sine, advancing the play head and counting finished blocks, until stop is
    // set.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; ! stop.load(); ++round)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.02f * (float) (round * 256 + i)));
            h.processor.processBlock (buffer, midi);
            h.playHead.samplePosition += 256;
            ++blocks;
        }
    });
    std::atomic<int> saves { 0 };
    // Saves without pause; each blob must still parse while blocks, ticks and restores run at the
    // same time.
    std::thread saver ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            h.processor.getStateInformation (blob);
            EXPECT_NE (xmlOf (blob), nullptr);
            ++saves;
        }
    });

    // 40 ticks about 2 ms apart: restores at ticks 5, 15, 25 and 35, and rack choices at ticks 7,
    // 17, 27 and 37 for slots 0, 3, 6 and 2.
    for (int tick = 0; tick < 40; ++tick)
    {
        h.processor.timerCallback();
        if (tick % 10 == 5)
            restore (h.processor, settledBlob);
        if (tick % 10 == 7)
            h.processor.rack().setChoice (tick % 7, 2, "/plugins/none.vst3", "VST3");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // Requires at least five saves, so the saver really overlapped the ticks, restores and blocks.
    EXPECT_TRUE (waitUntil ([&] { return saves.load() >= 5; }, [&] { return juce::String (saves.load()) + " saves"; }));

    // The last restore's map reaches the song map at the start of a block (a
    // save holding the hand-over puts it off by a block): the checks below
    // read the song map, so the audio thread plays on until the map has left
    // the hand-over and the block that took it has ended. On a busy machine
    // the audio thread may not have played at all since the restores.
    auto& render = h.processor.render();
    // -1 means the map has not yet been seen leaving the hand-over.
    int blocksToEnd = -1;
    EXPECT_TRUE (waitUntil (
        [&] {
            // When the hand-over is first seen empty, the block in flight may be the one that took
            // the map, so one block more must end before the song map is read.
            if (blocksToEnd < 0 && ! render.restoredMapHandover.peek().has_value())
                blocksToEnd = blocks.load() + 1;
            return blocksToEnd >= 0 && blocks.load() >= blocksToEnd;
        },
        [&] { return juce::String (blocks.load()) + " blocks, the map " + (blocksToEnd < 0 ? "still waiting" : "taken"); }));
    // Both threads poll stop, so setting it before the joins lets both loops end.
    stop = true;
    audio.join();
    saver.join();

    // The last restore's settled map, with its -14.5 dB loud figure, is what remains after the
    // run.
    EXPECT_TRUE (h.processor.render().songMap.mapSettled.load());
    EXPECT_EQ (h.processor.render().songMap.mapLoudDb.load(), -14.5f);
}
