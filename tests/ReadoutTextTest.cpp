// The window's readout, lock pill and Viewing texts from fixed records.
#include "editor/LockStatus.h"
#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"
#include "editor/TrackViewer.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>

namespace rt = quenta::readoutText;

namespace
{
// A channel strip that has heard enough of a song to say everything.
UiSnapshot fullChannelStrip()
{
    UiSnapshot s;
    s.roleLine = "Lead, slightly left, compressed";
    s.roleConfidence = 2;
    s.roleDetails = "-18 dBFS, 35% L";
    s.instrumentText = "lead vocals";
    s.roleTitle = "Lead vocal";
    s.roleSubtitle = "out in front";
    s.roleSummary = "carries the song";
    s.userRoleSet = true;
    s.genreLabel = "Pop";
    s.songMapSummary = "plays most of the song";
    s.mapCoveredSeconds = 7.9f;
    s.mapLoudDb = -18.25f;
    s.mapFloorDb = -60.0f;
    s.mapActivePercent = 85.6f;
    s.mapBrightPeak = 0.427f;
    s.heardCount = 3;
    s.settledCount = 1;
    s.targetRmsDb = -18.0f;
    s.heardEnough = true;
    // Set small so that no correction line shows here. The "correction applied" case below uses
    // -1.26, which does show one.
    s.correctionDb = 0.1f;
    s.loudnessDeltaDb = 2.34f;
    s.bleed = true;
    s.gate = true;
    // At -50 the phase line warns about DC offset; the "clean phase" case moves it to -60 and gets
    // "OK" instead.
    s.dcOffsetDb = -50.0f;
    s.fileGainDb = -3.26f;
    s.faderDb = 1.5f;
    s.eqBandCount = 1;
    s.compActive = true;
    s.compRatio = 3.5f;
    s.compGainReductionDb = 2.76f;
    s.satConsole = true;
    s.consoleName = "Neve";
    s.satTube = true;
    s.deEssActive = true;
    s.deEssFreqHz = 6500.0f;
    s.pan = -0.35f;
    s.duckUnderKick = true;
    s.clash = true;
    s.activeFeatures = "vocal rider";
    s.keyText = "A minor";
    s.hostBpm = 127.5f;
    return s;
}

// Golden text for fullChannelStrip, compared whole, so any spacing change breaks it. The numbers
// trace back to the record: 7.9 s shows as "7s", 85.6 as "85%" and 0.427 as "air 42%", so these
// are cut down, not rounded. Loudness 2.34 becomes "+2.3", file gain -3.26 becomes "-3.3" and gain
// reduction 2.76 becomes "2.8". The bleed line reuses mapFloorDb -60.
const char* const fullChannelStripText =
    "DECIDED\n"
    "  Certain:  Lead, slightly left, compressed\n"
    "  target:       -18 dBFS, 35% L\n"
    "\n"
    "  track:        lead vocals\n"
    "  role:         Lead vocal (you)\n"
    "                out in front\n"
    "                carries the song\n"
    "  genre:        Pop\n"
    "  heard:        plays most of the song\n"
    "  song map:     7s of song   loud -18.25 / floor -60 dB   plays 85%   air 42% (peak)   [listening]\n"
    "  session:      1 / 3 tracks heard the whole song\n"
    "  loudness:     +2.3 dB over target (could pull back)\n"
    "  bleed:        floor -60 dBFS - gate auto-enabled\n"
    "  phase:        DC offset -50 dBFS - worth a HPF\n"
    "  gain:         file -3.3  fader 1.5 dB\n"
    "  eq:           1 band\n"
    "  comp:         3.5:1  2.8 dB GR\n"
    "  saturation:   Neve console + tube\n"
    "  de-ess:       6500 Hz\n"
    "  pan:          35% L\n"
    "  duck:         lows under kick\n"
    "  making space:  carve a frequency clash\n"
    "  moves:        vocal rider\n"
    "  key:          A minor\n"
    "  tempo:        127.5 BPM  (from Logic)\n";

// A master bus that has heard little: no role, no map, no session line.
UiSnapshot quietMasterBus()
{
    // heardEnough stays at its default, and heardCount is 1. Together with the "Generic" genre,
    // this leaves out the role, genre, song map, session and phase lines of the golden text below.
    UiSnapshot s;
    s.masterBus = true;
    s.instrumentText = "auto: unknown";
    s.genreLabel = "Generic";
    s.songMapSummary = "listening... 0s heard";
    s.heardCount = 1;
    s.settledCount = 1;
    return s;
}

// The master bus shows a mode line and an "off" compressor, and its eq reads "0 bands", with the
// plural for zero.
const char* const quietMasterBusText =
    "DECIDED\n"
    "  track:        auto: unknown\n"
    "  heard:        listening... 0s heard\n"
    "  mode:         Master Bus (glue + master)\n"
    "  comp:         off\n"
    "  eq:           0 bands\n";

// Builds a TrackView from plain arguments. An empty name makes viewedTrack and viewingItem fall
// back to the instrument key.
QuentaHub::TrackView track (int id, std::string key, std::string name, double levelDb, float pan, float offset, bool settled)
{
    QuentaHub::TrackView t;
    t.id = id;
    t.instrumentKey = std::move (key);
    t.trackName = std::move (name);
    t.levelDb = levelDb;
    t.panTarget = pan;
    t.levelOffsetDb = offset;
    t.settled = settled;
    return t;
}
} // namespace

TEST (ReadoutText, NumberFormsAndTheirEdges)
{
    // Each value is checked in four forms. oneDecimal always keeps one decimal. plain drops
    // trailing zeros and switches to exponent form for 1234567. truncated cuts toward zero, and
    // nearest rounds halves away from zero, so 0.5 gives 1 and -0.5 gives -1.
    struct Case { double x; const char* oneDecimal; const char* plain; int truncated; int nearest; };
    const Case cases[] {
        { -3.0, "-3.0", "-3", -3, -3 },
        { 12.44, "12.4", "12.44", 12, 12 },
        { -2.25, "-2.2", "-2.25", -2, -2 },     // printf's rounding of a binary half
        { 0.5, "0.5", "0.5", 0, 1 },            // halves away from zero
        { -0.5, "-0.5", "-0.5", 0, -1 },
        { 7.9, "7.9", "7.9", 7, 8 },
        { -18.0, "-18.0", "-18", -18, -18 },
        { 1234567.0, "1234567.0", "1.23457e+06", 1234567, 1234567 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (rt::oneDecimal (c.x), c.oneDecimal) << c.x;
        EXPECT_EQ (rt::plain (c.x), c.plain) << c.x;
        EXPECT_EQ (rt::truncated (c.x), c.truncated) << c.x;
        EXPECT_EQ (rt::nearest (c.x), c.nearest) << c.x;
    }

    // Values no int holds neither wrap nor trap.
    EXPECT_EQ (rt::truncated (std::nan ("")), 0);
    // Out-of-range values clamp to the int limits, and NaN gives 0.
    EXPECT_EQ (rt::nearest (1.0e12), std::numeric_limits<int>::max());
    EXPECT_EQ (rt::truncated (-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
}

TEST (ReadoutText, PanPositionsRoundToWholePercentsWithTheirSide)
{
    struct Case { float pan; const char* text; };
    // Pan is a fraction from -1 to 1 shown as a whole percent. 0.004 rounds to 0% and reads
    // "centre", while 0.006 rounds to 1% and gets a side.
    const Case cases[] {
        { -0.004f, "centre" }, { 0.004f, "centre" }, { 0.0f, "centre" }, { 0.006f, "1% R" },
        { -0.35f, "35% L" },   { 1.0f, "100% R" },   { -1.0f, "100% L" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rt::panText (c.pan), c.text) << c.pan;
}

TEST (ReadoutText, ThisTrackReadoutsAreTheGoldenTexts)
{
    EXPECT_EQ (rt::thisTrack (fullChannelStrip()), fullChannelStripText);
    EXPECT_EQ (rt::thisTrack (quietMasterBus()), quietMasterBusText);
}

TEST (ReadoutText, EachConditionalLineFollowsItsOwnField)
{
    // Each case edits one field of the full strip. It names text that must disappear and,
    // optionally, text that must appear, so each line of the readout is tied to the field that
    // drives it.
    struct Case { const char* what; std::function<void (UiSnapshot&)> change; const char* gone; const char* added; };
    const Case cases[] {
        { "one heard track has no session line", [] (UiSnapshot& s) { s.heardCount = 1; }, "  session:", nullptr },
        { "all settled", [] (UiSnapshot& s) { s.settledCount = 3; }, "heard the whole song\n", "  session:      3 / 3 tracks ready - SAFE TO BOUNCE\n" },
        { "automatic role", [] (UiSnapshot& s) { s.userRoleSet = false; }, " (you)", "Lead vocal (TAVELO)\n" },
        { "no role line", [] (UiSnapshot& s) { s.roleLine = {}; }, "  Certain:", nullptr },
        { "pretty sure", [] (UiSnapshot& s) { s.roleConfidence = 1; }, "  Certain:", "  Pretty sure:  Lead" },
        { "working it out", [] (UiSnapshot& s) { s.roleConfidence = 0; }, "  Certain:", "  Working it out:  Lead" },
        { "generic genre", [] (UiSnapshot& s) { s.genreLabel = "Generic"; }, "  genre:", nullptr },
        { "whole song heard", [] (UiSnapshot& s) { s.mapSettled = true; }, "[listening]", "   [heard the whole song]\n" },
        { "correction applied", [] (UiSnapshot& s) { s.correctionDb = -1.26f; }, "over target", "  loudness:     -1.3 dB correction applied (target -18 dBFS)\n" },
        { "on target", [] (UiSnapshot& s) { s.loudnessDeltaDb = -1.4f; }, "over target", "  loudness:     on target (-18 dBFS)\n" },
        { "under target", [] (UiSnapshot& s) { s.loudnessDeltaDb = -2.0f; }, "over target", "  loudness:     -2.0 dB under target (could push up)\n" },
        { "no target", [] (UiSnapshot& s) { s.targetRmsDb = UiSnapshot::noTarget; }, "  loudness:", nullptr },
        { "gate not auto-enabled", [] (UiSnapshot& s) { s.gate = false; }, "auto-enabled", " dBFS - Gate is controlling it\n" },
        { "flipped", [] (UiSnapshot& s) { s.polarityFlipped = true; s.antiCorrelated = true; }, "DC offset", "  polarity:     flipped - L/R were anti-correlated\n" },
        { "anti-correlated", [] (UiSnapshot& s) { s.antiCorrelated = true; }, "DC offset", "  phase:        L/R anti-correlated - flip toggle on to fix\n" },
        { "clean phase", [] (UiSnapshot& s) { s.dcOffsetDb = -60.0f; }, "DC offset", "  phase:        OK\n" },
        { "not heard enough", [] (UiSnapshot& s) { s.heardEnough = false; }, "  phase:", nullptr },
        { "no saturation", [] (UiSnapshot& s) { s.satConsole = s.satTube = false; }, "console", "  saturation:   none\n" },
        { "tape alone", [] (UiSnapshot& s) { s.satConsole = s.satTube = false; s.satTape = true; }, "console", "  saturation:   tape\n" },
        { "compressor off", [] (UiSnapshot& s) { s.compActive = false; }, "GR", "  comp:         off\n" },
        { "two bands", [] (UiSnapshot& s) { s.eqBandCount = 2; }, "1 band\n", "  eq:           2 bands\n" },
        { "no de-esser", [] (UiSnapshot& s) { s.deEssActive = false; }, "  de-ess:", nullptr },
        { "no tempo", [] (UiSnapshot& s) { s.hostBpm = 0.0f; }, "  tempo:", nullptr },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a fresh full strip, so one case's change never leaks into the
        // next.
        auto s = fullChannelStrip();
        c.change (s);
        const auto text = rt::thisTrack (s);
        // The full text is printed on failure, so the broken line can be seen against the golden
        // layout.
        EXPECT_FALSE (text.contains (c.gone)) << c.what << "\n" << text;
        if (c.added != nullptr)
        {
            EXPECT_TRUE (text.contains (c.added)) << c.what << "\n" << text;
        }
    }
}

TEST (ReadoutText, AViewedTrackShowsItsNameOrItsKey)
{
    // With no track name, the key fills the header. Level -12.34 shows as "-12.3", and offset
    // -1.26 shows as "-1.3 dB vs vocal".
    EXPECT_EQ (rt::viewedTrack (track (3, "kick", {}, -12.34, 0.006f, -1.26f, true)),
               "DECIDED  [kick]\n"
               "  track:    kick\n"
               "  level:    -12.3 dBFS\n"
               "  settled:  yes (heard whole song)\n"
               "  balance:  -1.3 dB vs vocal\n"
               "  pan:      1% R\n");
    // An offset of 0.29 reads "OK", while 0.3 in the next check is written out as "+0.3". The pan
    // of -0.004 reads "centre".
    EXPECT_EQ (rt::viewedTrack (track (4, "bass", "Bass DI", -20.0, -0.004f, 0.29f, false)),
               "DECIDED  [Bass DI]\n"
               "  track:    bass\n"
               "  level:    -20.0 dBFS\n"
               "  settled:  still listening\n"
               "  balance:  OK\n"
               "  pan:      centre\n");
    EXPECT_TRUE (rt::viewedTrack (track (5, "keys", "Rhodes", -9.0, 0.0f, 0.3f, false)).contains ("  balance:  +0.3 dB vs vocal\n"));
}

TEST (ReadoutText, NoTextDependsOnTheCLocale)
{
    const auto viewed = track (3, "kick", "Kick In", -12.34, 0.35f, 1.26f, false);
    const auto classic = rt::thisTrack (fullChannelStrip()) + rt::viewedTrack (viewed);

    // The temporary path is made into a folder and handed to the locale helper, which returns
    // false when no comma-decimal locale can be set up.
    const auto folder = juce::File::createTempFile ("locale");
    ASSERT_TRUE (folder.createDirectory());
    const bool made = quenta::test::useCommaDecimalLocale (folder);
    juce::String comma;
    if (made)
    {
        // A host may change the C++ global locale too.
        const auto previous = std::locale::global (std::locale (""));
        // Both the comma-decimal locale from the helper and the user's C++ global locale are
        // active here. The readouts must still match the classic text byte for byte.
        comma = rt::thisTrack (fullChannelStrip()) + rt::viewedTrack (viewed);
        // The global locale is restored before the classic locale comes back, so later tests run
        // with the state they started with.
        std::locale::global (previous);
    }
    quenta::test::useClassicLocale();
    folder.deleteRecursively();
    // The skip comes only after cleanup, so the folder is deleted and the locale reset even when
    // the test cannot run.
    if (! made)
        GTEST_SKIP() << "no comma-decimal locale can be made on this machine";

    EXPECT_EQ (comma, classic);
}

TEST (ReadoutText, ViewingItemsAndTheirHash)
{
    EXPECT_EQ (rt::viewingItem (track (2, "snare", "Snare Top", -10.0, 0, 0, false)), "Snare Top  [snare]");
    EXPECT_EQ (rt::viewingItem (track (2, "snare", {}, -10.0, 0, 0, false)), "snare");

    // The bass has no name and a level of -150. That lets the variants below change a name, a
    // level or a pan, or drop a track.
    const std::vector<QuentaHub::TrackView> two { track (1, "kick", "Kick", -10, 0, 0, false), track (2, "bass", {}, -150, 0, 0, false) };
    auto renamed = two;
    renamed[1].trackName = "Bass";
    auto louder = two;
    louder[1].levelDb = -10.0;
    louder[0].panTarget = 0.5f;
    const std::vector<QuentaHub::TrackView> one { two[0] };

    const auto h = rt::viewingListHash (two);
    EXPECT_NE (rt::viewingListHash (renamed), h) << "a text changed";
    EXPECT_NE (rt::viewingListHash (one), h) << "a track left";
    // Changing level and pan leaves the hash unchanged. Only the shown texts and the number of
    // tracks feed viewingListHash.
    EXPECT_EQ (rt::viewingListHash (louder), h) << "only texts and the count are hashed";
}

TEST (LockStatus, TheFirstCaseThatHoldsNamesThePill)
{
    const juce::Colour amber { 0xff5c3800 }, amberText { 0xffffd27a };
    // The cases go from highest priority to lowest. "locked" wins even when settled and autoLocked
    // are set. After that come unlocked-and-settled, split by autoLocked, and then unsettled but
    // auto-locked listening. When nothing holds, the text is empty, the fill is fully transparent
    // and the ink is dim.
    struct Case { bool locked, settled, autoLocked; float seconds; const char* text; juce::Colour fill, ink; };
    const Case cases[] {
        { true, false, false, 0.0f, "Locked - safe to bounce", juce::Colour (0xff1a5c35), juce::Colour (0xff52e887) },
        { true, true, true, 30.0f, "Locked - safe to bounce", juce::Colour (0xff1a5c35), juce::Colour (0xff52e887) },
        { false, true, true, 30.0f, "Unlocked - lock to bounce", amber, amberText },
        { false, true, false, 30.0f, "Finishing the mix...", amber, amberText },
        { false, false, true, 7.9f, "Listening 7s", amber, amberText },
        { false, false, false, 0.0f, "", juce::Colour (0x00000000), quenta::theme::textDim },
    };
    for (const auto& c : cases)
    {
        // The seconds are shown cut down: 7.9 reads "Listening 7s".
        const auto status = quenta::lockStatus (c.locked, c.settled, c.autoLocked, c.seconds);
        EXPECT_EQ (status.text, c.text);
        EXPECT_EQ (status.background, c.fill) << c.text;
        EXPECT_EQ (status.textColour, c.ink) << c.text;
    }
}

TEST (TrackViewer, RoleTitlesSelectTheirRoleItem)
{
    // "FOUNDATION" in capitals still selects item 4. Unknown and empty titles give item 0.
    struct Case { const char* title; int item; };
    const Case cases[] {
        { "Harmonic support", 3 }, { "Lead vocal", 2 }, { "FOUNDATION", 4 }, { "Rhythmic bed", 5 },
        { "Textural pad", 6 },     { "Accent hits", 7 }, { "Mystery", 0 },  { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quenta::TrackViewer::roleItemForTitle (c.title), c.item) << c.title;
}
