// The room view: its spheres from the hub's records, the mouse's moves on
// the other instances' parameters, the shader log and the Mixer button.
#include "chain/ParameterIds.h"
#include "editor/MixerView.h"
#include "editor/ShaderLog.h"
#include "editor/ThemePalette.h"
#include "support/EditorHarness.h"
#include "support/HubFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using quenta::MixerOrb;
using quenta::MixerView;
using quenta::OrbState;
using quenta::RoomStage;
using quenta::RoomTrack;

namespace
{
// The stage at the window's Pro size. The tests place a sphere at x = 48 + pan × 864 and y = 90 +
// (1 − send) × 724, so pan 0.25 lands at x = 264 and send 0.5 at y = 452.
const RoomStage stage (960.0f, 848.0f);

// Builds a room record for the model tests. Every record shares id 1, and only the key, pan, send,
// trim and level differ. The expected colour, glow, label and place are all derived from these
// five values.
RoomTrack track (const char* key, float pan, float send, float trim, float levelDb)
{
    RoomTrack t;
    t.id = 1;
    t.instrumentKey = key;
    t.pan = pan;
    t.send = send;
    t.trim = trim;
    t.publishedLevelDb = levelDb;
    t.locked = true; // holds still, so its place is exact
    return t;
}

juce::Colour colourOf (const MixerOrb& orb)
{
    return orb.colour();
}

// Builds a left-button event at (x, y) in the view's own coordinates, with the press position
// equal to the current one and a click count of one. This lets the tests call the view's handlers
// directly.
juce::MouseEvent mouseAt (juce::Component& view, float x, float y)
{
    const juce::Point<float> p (x, y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, p, now, 1,
                             false);
}

// Reads the 0–1 normalised value rather than the raw one. A pan trim at its middle therefore reads
// 0.5, even though its raw range is −100 to 100.
float normalised (QuentaAudioProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getValue();
}

// Sets the value the way a user change would, so hosts are notified and the change counts on a
// HostNotifications counter.
void setNormalised (QuentaAudioProcessor& processor, const char* id, float value)
{
    processor.parameters.getParameter (id)->setValueNotifyingHost (value);
}

// A room of real instances in the process's hub, and the view of it at the
// window's Pro size, stepped by hand.
struct Room
{
    // Joins every instance first, then sizes the view and runs one tick. After that tick,
    // currentOrbs holds one sphere per joined instance.
    explicit Room (int count)
    {
        for (int i = 0; i < count; ++i)
            join();
        view.setSize (960, 848);
        view.timerCallback();
    }

    // The new instance has a hub record straight away, but the view only shows it after its next
    // timerCallback.
    QuentaAudioProcessor& join()
    {
        tracks.push_back (std::make_unique<QuentaAudioProcessor>());
        return *tracks.back();
    }

    // Searches by hub id rather than by position, because tracks leave and join in the tests. If
    // no sphere matches, it records a failure and returns a default sphere, so the test carries
    // on.
    MixerOrb orbOf (const QuentaAudioProcessor& processor) const
    {
        for (const auto& orb : view.currentOrbs())
            if (orb.id == processor.hubInstance->id)
                return orb;
        ADD_FAILURE() << "no sphere for instance " << processor.hubInstance->id;
        return {};
    }

    // Owns the instances. Erasing one destroys it, which is how the tests make a track leave the
    // hub. Because tracks is declared before view, the view is destroyed first.
    std::vector<std::unique_ptr<QuentaAudioProcessor>> tracks;
    MixerView view;
};
} // namespace

TEST (MixerModel, ASphereFollowsItsTrack)
{
    struct Case
    {
        const char* what;
        RoomTrack track;
        float smoothedDb;
        OrbState state;
        juce::Colour colour;
        float hot, glowScale;
        const char* panLabel;
    };
    // A muted kick at −1 dB, a level that would otherwise be hot, so the case shows that mute
    // takes precedence.
    auto muted = track ("kick", 0.5f, 0.0f, 0.5f, -1.0f);
    muted.muted = true;
    // A hard-right bass with a full send and zero trim at −30 dB, flagged as clashing.
    auto clashing = track ("bass", 1.0f, 1.0f, 0.0f, -30.0f);
    clashing.clash = true;
    // The same clashing record at −1 dB, so it is both hot and clashing.
    auto clashingAndHot = clashing;
    clashingAndHot.publishedLevelDb = -1.0f;
    // A muted sphere keeps its group's hue, but with saturation 0.2 and darkened by 0.4.
    const juce::Colour mutedDrums = quenta::theme::drums.withSaturation (0.2f).darker (0.4f);

    // Pan labels come from (pan − 0.5) × 200: 0.25 gives L 50 %, 0.53 gives R 6 %, while 0.519,
    // about 4 %, still reads Centre. A smoothed −2.0 dB stays normal and −1.9 dB is hot.
    const Case cases[] {
        { "normal", track ("kick", 0.25f, 0.5f, 0.5f, -20.0f), -20.0f, OrbState::normal, quenta::theme::drums, 0.0f, 0.8f, "L 50%" },
        { "just under hot", track ("bass", 0.5f, 0.0f, 1.0f, -2.0f), -2.0f, OrbState::normal, quenta::theme::bass, 0.0f, 0.8f, "Centre" },
        { "hot", track ("lead vocals", 0.519f, 0.0f, 1.0f, -1.9f), -1.9f, OrbState::hot, quenta::theme::orbHot, 1.0f, 1.5f, "Centre" },
        { "clash", clashing, -30.0f, OrbState::clash, quenta::theme::orbClash, 0.5f, 1.0f, "R 100%" },
        { "hot beats clash", clashingAndHot, -1.0f, OrbState::hot, quenta::theme::orbHot, 1.0f, 1.5f, "R 100%" },
        { "muted beats hot", muted, -1.0f, OrbState::muted, mutedDrums, 0.0f, 0.0f, "Centre" },
        { "unknown", track ("unknown", 0.53f, 0.0f, 0.5f, -60.0f), -60.0f, OrbState::normal, quenta::theme::unknown, 0.0f, 0.8f, "R 6%" },
        { "instrument", track ("piano", 0.0f, 0.0f, 0.5f, -60.0f), -60.0f, OrbState::normal, quenta::theme::instruments, 0.0f, 0.8f, "L 100%" },
    };
    for (const auto& c : cases)
    {
        // Every case uses sphere index 3, clock 12.5 and no mouse hold. Only the record and the
        // smoothed level change between cases.
        const auto orb = quenta::makeOrb (c.track, 3, c.smoothedDb, 12.5, stage, false);
        EXPECT_EQ (orb.state, c.state) << c.what;
        EXPECT_EQ (colourOf (orb), c.colour) << c.what;
        EXPECT_FLOAT_EQ (orb.hot, c.hot) << c.what;
        // Glow follows the published level, not the smoothed one. u maps −60 to 0 dB onto 0 to 1,
        // so −20 dB gives u = 2/3 and a normal glow of (0.6 + 0.333) × 0.8 ≈ 0.747.
        const float u = juce::jlimit (0.0f, 1.0f, (c.track.publishedLevelDb + 60.0f) / 60.0f);
        EXPECT_FLOAT_EQ (orb.glow, (0.6f + 0.5f * u) * c.glowScale) << c.what;
        EXPECT_EQ (orb.panLabel, c.panLabel) << c.what;
        // Locked and muted spheres stand exactly on their pan and send.
        EXPECT_FLOAT_EQ (orb.x, 48.0f + c.track.pan * 864.0f) << c.what;
        EXPECT_FLOAT_EQ (orb.y, 90.0f + (1.0f - c.track.send) * 724.0f) << c.what;
        EXPECT_FLOAT_EQ (orb.verbPercent, 100.0f * c.track.send) << c.what;
        EXPECT_FLOAT_EQ (orb.volumePercent, 100.0f * c.track.trim) << c.what;
    }

    // A muted sphere keeps its plain size; the others breathe by up to 7 %.
    EXPECT_FLOAT_EQ (quenta::makeOrb (muted, 3, -1.0f, 12.5, stage, false).radius, 15.0f + 34.0f * 0.5f);
    // With trim 0.5 the plain radius is 15 + 34 × 0.5 = 32. At the crest it grows by 1.4 × 0.05 =
    // 7 % to 34.24, and at clock 0 it is exactly 32.
    auto resting = track ("kick", 0.5f, 0.0f, 0.5f, 0.0f);
    const double crest = juce::MathConstants<double>::halfPi / 1.2; // sin (1.2 c) = 1 at index 0
    EXPECT_FLOAT_EQ (quenta::makeOrb (resting, 0, -20.0f, crest, stage, false).radius, 32.0f * (1.0f + 1.4f * 0.05f));
    EXPECT_FLOAT_EQ (quenta::makeOrb (resting, 0, -20.0f, 0.0, stage, false).radius, 32.0f);
}

TEST (MixerModel, OnlyAFreeSphereDriftsAndTheMouseHoldsItStill)
{
    auto free = track ("snare", 0.5f, 0.5f, 0.5f, -20.0f);
    free.locked = false;
    // The free snare's home: pan 0.5 and send 0.5 put it at (480, 452).
    const float x = 48.0f + 0.5f * 864.0f, y = 90.0f + 0.5f * 724.0f;
    bool moved = false;
    // Samples ten seconds of clock in 0.7 s steps. The drift must stay within 8 px of home on each
    // axis and must exceed 1 px at least once, while a held sphere sits exactly at home.
    for (double clock = 0.0; clock < 10.0; clock += 0.7)
    {
        const auto drifting = quenta::makeOrb (free, 2, -20.0f, clock, stage, false);
        EXPECT_LE (std::abs (drifting.x - x), 8.0f);
        EXPECT_LE (std::abs (drifting.y - y), 8.0f);
        moved = moved || std::abs (drifting.x - x) > 1.0f;
        const auto held = quenta::makeOrb (free, 2, -20.0f, clock, stage, true);
        EXPECT_FLOAT_EQ (held.x, x);
        EXPECT_FLOAT_EQ (held.y, y);
    }
    EXPECT_TRUE (moved);

    // Days into a session the clock still moves the spheres.
    const auto late = quenta::makeOrb (free, 2, -20.0f, 6.0 * 86400.0, stage, false);
    // One 60 Hz frame after six days of clock, x must still differ, so the drift keeps sub-frame
    // resolution at that clock size.
    const auto later = quenta::makeOrb (free, 2, -20.0f, 6.0 * 86400.0 + 1.0 / 60.0, stage, false);
    EXPECT_NE (late.x, later.x);
}

TEST (MixerModel, StageAndHitTest)
{
    // At 50 × 100 the stage's drawing area collapses to zero width and height instead of going
    // negative, and panAt then returns 0.
    const RoomStage tiny (50.0f, 100.0f);
    EXPECT_EQ (tiny.width, 0.0f);
    EXPECT_EQ (tiny.height, 0.0f);
    EXPECT_EQ (tiny.panAt (48.0f), 0.0f);

    // Positions outside the stage clamp: left of it gives pan 0, above the top gives send 1, and
    // below the bottom gives send 0.
    EXPECT_EQ (stage.panAt (-30.0f), 0.0f);
    EXPECT_EQ (stage.panAt (48.0f + 432.0f), 0.5f);
    EXPECT_EQ (stage.sendAt (10.0f), 1.0f);
    EXPECT_EQ (stage.sendAt (900.0f), 0.0f);

    std::vector<MixerOrb> orbs (3);
    // Spheres 0 and 1 touch at x = 120. Sphere 2 has radius 10, so its hit zone reaches just under
    // 24 px from its centre.
    orbs[0].x = 100.0f, orbs[0].y = 100.0f, orbs[0].radius = 20.0f;
    orbs[1].x = 140.0f, orbs[1].y = 100.0f, orbs[1].radius = 20.0f;
    orbs[2].x = 400.0f, orbs[2].y = 400.0f, orbs[2].radius = 10.0f;
    EXPECT_EQ (quenta::hitTestOrb (orbs, 120.0f, 100.0f), 0) << "a tie goes to the first";
    EXPECT_EQ (quenta::hitTestOrb (orbs, 121.0f, 100.0f), 1);
    // 423.9 is 23.9 px from the centre, 13.9 px past the rim, so it hits. 424 is a full 14 px
    // past, so it misses, which means the reach is strictly less than radius + 14.
    EXPECT_EQ (quenta::hitTestOrb (orbs, 423.9f, 400.0f), 2) << "14 pixels beyond the rim still hit";
    EXPECT_EQ (quenta::hitTestOrb (orbs, 424.0f, 400.0f), -1);
    EXPECT_EQ (quenta::hitTestOrb ({}, 0.0f, 0.0f), -1);
}

TEST (MixerView, ALevelTurnsHotOnlyOnceItsSmoothedValueIsAboveMinusTwo)
{
    // Joined after the constructor's tick, so the first timerCallback below is the first time the
    // view sees this track.
    Room room (0);
    auto& processor = room.join();
    auto& record = *processor.hubInstance;
    // A track seen for the first time starts at its level.
    record.publishedLevelDb.store (-20.0f);
    room.view.timerCallback();
    EXPECT_EQ (room.orbOf (processor).state, OrbState::normal);

    record.publishedLevelDb.store (0.0f);
    // The cap of 100 ticks stops the loop if the sphere never turns hot. The count then fails the
    // next check instead of hanging.
    int ticks = 0;
    while (room.orbOf (processor).state != OrbState::hot && ticks < 100)
    {
        room.view.timerCallback();
        ++ticks;
    }
    // -20 dB closes on 0 dB by a tenth per tick: above -2 dB after 22 ticks.
    EXPECT_EQ (ticks, 22);

    // The way back is smoothed too: a fall to -10 dB keeps it hot for a few ticks.
    for (int i = 0; i < 40; ++i)
        room.view.timerCallback();
    // After 62 ticks toward 0 dB the smoothed value is about −20 × 0.9⁶² ≈ −0.03 dB. One tick
    // toward −10 dB brings it to about −1.0 dB, still hot.
    record.publishedLevelDb.store (-10.0f);
    room.view.timerCallback();
    EXPECT_EQ (room.orbOf (processor).state, OrbState::hot);
    // Three more ticks give about −10 + 9.97 × 0.9⁴ ≈ −3.5 dB, below −2, so the sphere turns
    // normal again.
    for (int i = 0; i < 3; ++i)
        room.view.timerCallback();
    EXPECT_EQ (room.orbOf (processor).state, OrbState::normal);
    // The default instance has no track type, so its key is "unknown" and it takes the theme's
    // unknown colour.
    EXPECT_EQ (colourOf (room.orbOf (processor)), quenta::theme::unknown);
}

TEST (MixerView, TheMouseMovesTheTracksItPoints)
{
    Room room (3);
    auto& view = room.view;
    auto& b = *room.tracks[1];
    // Counts the value changes and gestures that the instance reports to its host during the drag.
    quenta::test::HostNotifications host (b);
    const auto centre = room.orbOf (b);

    // Dragged past the stage's left edge and above its top.
    view.mouseDown (mouseAt (view, centre.x, centre.y));
    EXPECT_EQ (view.draggedId(), b.hubInstance->id);
    // The point is left of the stage and above its top, so pan clamps to 0 and the reverb send to
    // 1.
    view.mouseDrag (mouseAt (view, -50.0f, 20.0f));
    EXPECT_EQ (normalised (b, ParamId::trimPan), 0.0f);
    EXPECT_EQ (normalised (b, ParamId::trimVerb), 1.0f);
    // x = 48 + 0.75 × 864 gives pan 0.75. y = 90 + 0.8 × 724 leaves a send of 1 − 0.8 = 0.2,
    // within the send step's rounding.
    view.mouseDrag (mouseAt (view, 48.0f + 0.75f * 864.0f, 90.0f + 0.8f * 724.0f));
    EXPECT_FLOAT_EQ (normalised (b, ParamId::trimPan), 0.75f);
    EXPECT_NEAR (normalised (b, ParamId::trimVerb), 0.2f, 0.005f);
    // Each drag writes pan and reverb, so two drags make four value changes, with no begin or end
    // gesture around them.
    EXPECT_EQ (host.valueChanges, 4);
    EXPECT_EQ (host.gestures, 0);
    view.mouseUp (mouseAt (view, 0.0f, 0.0f));
    EXPECT_EQ (view.draggedId(), -1);
    for (const auto& other : { room.tracks[0].get(), room.tracks[2].get() })
        EXPECT_FLOAT_EQ (normalised (*other, ParamId::trimPan), 0.5f);

    // The wheel: +1 raises the trim by 0.6, held at the top.
    view.timerCallback();
    // Each case starts the trim from a normalised value. 0.5 + 0.25 × 0.6 = 0.65 and 0.5 − 0.5 ×
    // 0.6 = 0.2, while 0.5 + 0.6 clamps to 1 and 0.1 − 0.6 clamps to 0.
    struct WheelCase { float from, delta, to; };
    for (const auto& c : { WheelCase { 0.5f, 1.0f, 1.0f }, WheelCase { 0.5f, 0.25f, 0.65f }, WheelCase { 0.5f, -0.5f, 0.2f },
                           WheelCase { 0.1f, -1.0f, 0.0f } })
    {
        setNormalised (b, ParamId::outTrim, c.from);
        // The tick refreshes the sphere after the trim change, so the wheel event is aimed at its
        // current place.
        view.timerCallback();
        const auto orb = room.orbOf (b);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.delta;
        view.mouseWheelMove (mouseAt (view, orb.x, orb.y), wheel);
        EXPECT_NEAR (normalised (b, ParamId::outTrim), c.to, 1.0e-3f) << c.from << " + " << c.delta;
    }

    // A double click mutes and unmutes.
    for (const bool mutedAfter : { true, false })
    {
        // The tick keeps the sphere's place current before each double click.
        view.timerCallback();
        const auto orb = room.orbOf (b);
        view.mouseDoubleClick (mouseAt (view, orb.x, orb.y));
        EXPECT_EQ (b.isOn (ParamId::mute), mutedAfter);
    }

    // Empty stage: a press there drags nothing, and the header takes no drag.
    view.mouseDown (mouseAt (view, 20.0f, 800.0f));
    EXPECT_EQ (view.draggedId(), -1);
    // y = 39 is in the header band above the stage top at 90. A press there takes no drag, even in
    // the held sphere's own column.
    view.mouseDown (mouseAt (view, centre.x, 39.0f));
    EXPECT_EQ (view.draggedId(), -1);
}

TEST (MixerView, ADragHoldsItsTrackWhileOthersJoinAndLeave)
{
    Room room (3);
    auto& view = room.view;
    auto& b = *room.tracks[1];
    auto& c = *room.tracks[2];
    const auto orb = room.orbOf (b);
    // The drag is recorded by hub id, not by position in the list.
    view.mouseDown (mouseAt (view, orb.x, orb.y));

    // The first track leaves and another joins: B is no longer second in the list.
    room.tracks.erase (room.tracks.begin());
    // The new instance's sphere comes after the others, so B's index in the list has changed.
    auto& d = room.join();
    view.timerCallback();
    // The stage's top-left corner gives pan 0 and send 1 to B alone. C and D keep the defaults of
    // pan 0.5 and send 0.
    view.mouseDrag (mouseAt (view, 48.0f, 90.0f));
    EXPECT_EQ (normalised (b, ParamId::trimPan), 0.0f);
    EXPECT_EQ (normalised (b, ParamId::trimVerb), 1.0f);
    for (auto* other : { &c, &d })
    {
        EXPECT_EQ (normalised (*other, ParamId::trimPan), 0.5f);
        EXPECT_EQ (normalised (*other, ParamId::trimVerb), 0.0f);
    }

    // The held track itself leaves: before the next tick the drag writes
    // nowhere; the tick ends it.
    const int bId = b.hubInstance->id;
    // After the first erase, B is at the front, so this destroys B and removes its hub record.
    room.tracks.erase (room.tracks.begin());
    EXPECT_EQ (view.draggedId(), bId);
    // No record matches the held id, so this drag writes to no instance.
    view.mouseDrag (mouseAt (view, 500.0f, 500.0f));
    view.timerCallback();
    EXPECT_EQ (view.draggedId(), -1);
    // Once the tick has cleared the drag, further moves change nothing either.
    view.mouseDrag (mouseAt (view, 600.0f, 600.0f));
    for (auto* other : { &c, &d })
        EXPECT_EQ (normalised (*other, ParamId::trimPan), 0.5f);
}

TEST (MixerView, ThePillLocksEveryTrackOrUnlocksThemAll)
{
    Room empty (0);
    // A click on the pill in an empty room leaves the room empty.
    empty.view.mouseDown (mouseAt (empty.view, 960.0f - 70.0f, 20.0f));
    EXPECT_TRUE (empty.view.currentOrbs().empty());

    Room room (3);
    auto& view = room.view;
    // Only the first of three tracks is locked, so the first click sees a mix of locked and
    // unlocked tracks.
    setNormalised (*room.tracks[0], ParamId::mixLock, 1.0f);
    view.timerCallback();
    struct Case { float x, y; bool lockedAfter; };
    // The pill's box includes x = 812, y = −1 and y = 40.5, but not x = 811 or y = 41. The first
    // click locks all three tracks, the second unlocks all three, and the two misses leave them
    // unlocked.
    const Case cases[] {
        { 960.0f - 148.0f, -1.0f, true },  // one locked: a click locks all
        { 960.0f - 2.5f, 40.5f, false },   // all locked: a click unlocks all
        { 960.0f - 149.0f, 20.0f, false }, // outside the pill's box: nothing
        { 960.0f - 70.0f, 41.0f, false },
    };
    for (const auto& c : cases)
    {
        // A press and release on the pill, then a tick so the spheres show the new lock state.
        view.mouseDown (mouseAt (view, c.x, c.y));
        view.mouseUp (mouseAt (view, c.x, c.y));
        view.timerCallback();
        for (const auto& processor : room.tracks)
            EXPECT_EQ (processor->isOn (ParamId::mixLock), c.lockedAfter) << c.x << ", " << c.y;
        for (const auto& orb : view.currentOrbs())
            EXPECT_EQ (orb.locked, c.lockedAfter);
    }
}

TEST (MixerView, EveryInstanceIsShownAndReListenAllStartsEveryMixOver)
{
    // Twenty-five instances check that every instance gets a sphere, listed in join order.
    Room room (25);
    const auto orbs = room.view.currentOrbs();
    ASSERT_EQ (orbs.size(), 25u);
    for (size_t i = 0; i < orbs.size(); ++i)
    {
        EXPECT_EQ (orbs[i].id, room.tracks[i]->hubInstance->id);
        EXPECT_EQ (orbs[i].displayName, "unknown") << "no track name: the instrument key";
    }

    // Publishes a track name for the fourth instance only. After one tick its sphere shows that
    // name in place of its key.
    QuentaHub::instance().publish (*room.tracks[3]->hubInstance, [] {
        auto p = quenta::test::publication ("kick", -20.0, nullptr);
        p.trackName = std::string ("Kick In");
        return p;
    }());
    room.view.timerCallback();
    EXPECT_EQ (room.view.currentOrbs()[3].displayName, "Kick In");

    // Relisten All is checked by the session generation rising by exactly one.
    const int before = QuentaHub::instance().session().generation;
    room.view.relistenAllButton.onClick();
    EXPECT_EQ (QuentaHub::instance().session().generation, before + 1);
}

TEST (MixerView, TheShaderLogIsAppendedOnlyToAnExistingFolder)
{
    const auto folder = quenta::test::sandboxDataFolder();
    // Removes the data folder, so the first append has no folder to write into.
    folder.deleteRecursively();
    quenta::appendShaderLog ("0:1(2): error: nothing compiles");
    EXPECT_FALSE (folder.exists()) << "the log creates no folder";

    // With the folder present, each call appends one entry. A trailing newline is dropped, an
    // inner newline is kept, and each line is written with CRLF after a "shader: " prefix.
    folder.createDirectory();
    quenta::appendShaderLog ("first\n");
    quenta::appendShaderLog ("second\nline");
    EXPECT_EQ (quenta::shaderLogFile().loadFileAsString(), "shader: first\r\nshader: second\r\nline\r\n");

    // A log that cannot be opened is left alone.
    quenta::shaderLogFile().deleteFile();
    // A directory in the log file's place cannot be opened as a file. The append must leave that
    // directory as it is.
    quenta::shaderLogFile().createDirectory();
    quenta::appendShaderLog ("third");
    EXPECT_TRUE (quenta::shaderLogFile().isDirectory());
    // Removes the sandbox data folder for later tests.
    quenta::test::clearDataFolder();
}

TEST (MixerView, TheMixerButtonShowsTheRoomOverTheWindowAndBackHidesIt)
{
    quenta::test::EditorHarness h;
    auto& e = *h.editor;
    e.setSize (960, 848);
    ASSERT_NE (e.mixerView, nullptr);
    EXPECT_FALSE (e.mixerView->isVisible());

    e.topBar.mixerButton.onClick();
    EXPECT_TRUE (e.mixerShown);
    EXPECT_TRUE (e.mixerView->isVisible());
    // When shown, the room covers the whole editor and sits above the readout in child order, so
    // it is drawn in front.
    EXPECT_EQ (e.mixerView->getBounds(), e.getLocalBounds());
    EXPECT_GT (e.getIndexOfChildComponent (e.mixerView.get()), e.getIndexOfChildComponent (&e.readout));
    // While the room is shown the button's text takes a fixed highlight colour. Hiding the room
    // restores the theme accent.
    EXPECT_EQ (e.topBar.mixerButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffd27a));

    e.mixerView->backButton.onClick();
    EXPECT_FALSE (e.mixerShown);
    EXPECT_FALSE (e.mixerView->isVisible());
    EXPECT_EQ (e.topBar.mixerButton.findColour (juce::TextButton::textColourOffId), quenta::theme::accent);

    // The Mixer button turns it over both ways.
    e.topBar.mixerButton.onClick();
    // Two presses show the room and hide it again, leaving the accent colour.
    e.topBar.mixerButton.onClick();
    EXPECT_FALSE (e.mixerView->isVisible());
    EXPECT_EQ (e.topBar.mixerButton.findColour (juce::TextButton::textColourOffId), quenta::theme::accent);
}
