// The session file steers every instance at once: its genre acts when its
// text changes, its live flag and engineer are read every fourth tick, and a
// session broadcast decides the style while one is active. Scripted ticks
// over the engine, then the file on disk through a processor.
#include "chain/ParameterIds.h"
#include "rules/RuleEngine.h"
#include "rules/SessionFile.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace quenta::test;

namespace
{
// One tick of a script: what the file says (and whether another instance
// drives the session, or the user picks a genre before the tick), and what
// the tick must do.
struct Step
{
    // Steps are written as brace lists in member order, so { file ("warm"), false, {}, {}, false,
    // "warm", { "warm" }, true } reads: no broadcast, no user genre, no genre move, live written
    // false, engineer "warm" taken, "warm" loaded, a reset asked for.
    SessionFileKeys file;
    bool broadcast = false;
    std::optional<float> userGenre = std::nullopt;

    // Empty means the tick must leave the genre parameter where it is; a single value is the one
    // move expected, such as 6.0f for "Jazz".
    std::vector<float> genreMoves = {};
    std::optional<bool> live = std::nullopt;         // the live flag written, if any
    std::optional<std::string> taken = std::nullopt; // the engineer taken, if any
    std::vector<std::string> loaded = {};            // the styles the tick asked to load
    // Compared with the tick's requestAnalysisReset, so a step that leaves it out asserts that no
    // reset was asked for.
    bool reset = false;
};

// Genre defaults to empty and live to false, so file ("warm") is a file that names only an
// engineer.
SessionFileKeys file (std::string engineer, std::string genre = {}, bool live = false)
{
    return { std::move (engineer), std::move (genre), live };
}

// Runs the steps through one engine with a host that knows the styles "warm"
// and "smooth", carrying what the processor would keep from tick to tick
// (the parameters, the engineer taken, the style in force).
void runScript (const char* name, const std::vector<Step>& steps, std::string currentStyle = "blank",
                std::string sessionEngineer = {})
{
    SCOPED_TRACE (name);
    RuleEngine engine;
    RecordingHost host;
    host.styles["warm"] = { rulebookFrom (R"({ "name": "warm" })"), "Warm" };
    host.styles["smooth"] = { rulebookFrom (R"({ "name": "smooth" })"), "Smooth" };

    auto in = tickInputs();
    in.trackName = "Piano";
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE ("tick " + std::to_string (i + 1));
        // The user's pick moves the parameter before the tick, so the engine finds it already
        // holding that value while the file's genre text stays the same.
        if (step.userGenre)
            in.parameters.move (ParamId::genre, *step.userGenre);
        in.sessionFile = step.file;
        in.broadcast.active = step.broadcast;
        // With a broadcast, instance 1 drives it; -1 marks that no instance drives.
        in.broadcast.driverId = step.broadcast ? 1 : -1;
        in.currentStyle = currentStyle;
        in.sessionEngineer = sessionEngineer;
        // Cleared each tick so loadedStyles and applied hold only this tick's calls, which is why
        // the tick's result is read with at (0).
        host.loadedStyles.clear();
        host.applied.clear();

        engine.tick (in, host);

        const auto& out = host.applied.at (0);
        EXPECT_EQ (movesOf (out, ParamId::genre), step.genreMoves);
        EXPECT_EQ (out.sessionLive, step.live);
        EXPECT_EQ (out.sessionEngineer, step.taken);
        EXPECT_EQ (host.loadedStyles, step.loaded);
        EXPECT_EQ (out.requestAnalysisReset, step.reset);

        // The parameters the tick left are fed into the next tick, as the processor would keep
        // them; without this a genre move would be lost before the next tick.
        in.parameters = out.parameters;
        // An engineer once taken is carried forward, which is what keeps a later fourth tick from
        // taking or loading it again.
        if (out.sessionEngineer)
            sessionEngineer = *out.sessionEngineer;
        // A load changes the style in force only when the host knows the style, so "gone" is asked
        // for but "blank" stays current.
        for (const auto& style : host.loadedStyles)
            if (host.styles.count (style) != 0)
                currentStyle = style;
    }
}
} // namespace

TEST (SessionFile, GenreActsOnlyWhenItsTextChanges)
{
    // Lower-case "jazz" moves nothing on ticks 1 and 2; the first "Jazz" is a change of text and
    // moves the genre to 6, and its repeat on tick 4 moves nothing. Tick 4 is also the first live
    // read, so it expects false written.
    runScript ("a genre in lower case matches no choice; the exact text sets it once",
               { { file ("", "jazz") }, { file ("", "jazz") },
                 { file ("", "Jazz"), false, {}, { 6.0f } }, { file ("", "Jazz"), false, {}, {}, false } });

    // The file's "Pop" sets 7 on tick 1, the user's 2 from tick 2 survives tick 3 because the text
    // is unchanged, the empty genre on tick 4 moves nothing, and "Gospel" then moves it to 5.
    runScript ("a genre the user picks afterwards stays until the file's text changes",
               { { file ("", "Pop"), false, {}, { 7.0f } },
                 { file ("", "Pop"), false, 2.0f },
                 { file ("", "Pop") },
                 { file (""), false, {}, {}, false },
                 { file ("", "Gospel"), false, {}, { 5.0f } } });

    // "Generic" on tick 1 is expected to move nothing, while "Soul" on tick 2 moves the genre to
    // 2.
    runScript ("the genre the parameter already holds is not moved",
               { { file ("", "Generic") }, { file ("", "Soul"), false, {}, { 2.0f } } });
}

TEST (SessionFile, LiveAndEngineerAreReadEveryFourthTick)
{
    // Only ticks 4 and 8 write a live flag: true from the file on tick 4, nothing on ticks 5 to 7
    // though the key is gone, then false on tick 8.
    runScript ("live true, then the key removed: false again on the next fourth tick",
               { { file ("", "", true) }, { file ("", "", true) }, { file ("", "", true) },
                 { file ("", "", true), false, {}, {}, true },
                 { file ("") }, { file ("") }, { file ("") },
                 { file (""), false, {}, {}, false } });

    // Tick 4 takes, loads and resets; on tick 8 the engineer carried by the script already matches
    // the file, so only the live flag is written.
    runScript ("a new engineer is taken and loaded, and the mix starts over",
               { { file ("warm") }, { file ("warm") }, { file ("warm") },
                 { file ("warm"), false, {}, {}, false, "warm", { "warm" }, true },
                 { file ("warm") }, { file ("warm") }, { file ("warm") },
                 { file ("warm"), false, {}, {}, false } });

    runScript ("an engineer naming the active style is only taken: no load, no reset",
               { { file ("warm") }, { file ("warm") }, { file ("warm") },
                 { file ("warm"), false, {}, {}, false, "warm" } },
               "warm");

    // "gone" is not among the host's styles: tick 4 takes it and asks to load it, the style in
    // force stays "blank", and tick 8 neither takes nor loads it again because the taken engineer
    // already matches.
    runScript ("an engineer whose rulebook is missing is taken and not tried again",
               { { file ("gone") }, { file ("gone") }, { file ("gone") },
                 { file ("gone"), false, {}, {}, false, "gone", { "gone" } },
                 { file ("gone") }, { file ("gone") }, { file ("gone") },
                 { file ("gone"), false, {}, {}, false } });

    // The script starts with "smooth" as the session engineer and "warm" in force, so tick 4 takes
    // and loads nothing even though the file's engineer is not the style in force.
    runScript ("the engineer restored with saved state counts as taken",
               { { file ("smooth") }, { file ("smooth") }, { file ("smooth") },
                 { file ("smooth"), false, {}, {}, false } },
               "warm", "smooth");
}

TEST (SessionFile, ABroadcastDecidesTheStyleWhileItLasts)
{
    // Ticks 1 to 4 carry an active broadcast: tick 4 still writes the live flag but takes no
    // engineer; tick 8, the first fourth tick without one, takes and loads "smooth" and asks for a
    // reset.
    runScript ("a new engineer is ignored while the broadcast lasts, and followed on the first fourth tick after",
               { { file ("smooth"), true }, { file ("smooth"), true }, { file ("smooth"), true },
                 { file ("smooth"), true, {}, {}, false },
                 { file ("smooth"), false }, { file ("smooth"), false }, { file ("smooth"), false },
                 { file ("smooth"), false, {}, {}, false, "smooth", { "smooth" }, true } });
}

//==============================================================================
namespace
{
// Writes session.json into the sandbox data folder, creating the folder first so the write has
// somewhere to land.
void writeSessionFile (const char* json)
{
    const auto folder = sandboxDataFolder();
    folder.createDirectory();
    ASSERT_TRUE (folder.getChildFile ("session.json").replaceWithText (json));
}
} // namespace

TEST (SessionFile, KeysAsTheFileHoldsThem)
{
    struct Case
    {
        const char* json;
        SessionFileKeys keys;
    };
    // A numeric engineer reads as text ("12") and any nonzero live number counts as true (1, 0.5),
    // while a live string or object, a null engineer, a top-level array and text that does not
    // parse all read as empty keys.
    const Case cases[] {
        { R"({"engineer": "warm", "genre": "Soul", "live": true})", { "warm", "Soul", true } },
        { R"({"engineer": 12, "genre": "R&B", "live": 1})", { "12", "R&B", true } },
        { R"({"live": 0.5})", { "", "", true } },
        { R"({"live": 0})", { "", "", false } },
        { R"({"live": "yes"})", { "", "", false } },
        { R"({"live": {}})", { "", "", false } },
        { R"({"engineer": null, "genre": ""})", { "", "", false } },
        { R"(["engineer", "warm"])", { "", "", false } },
        { R"(not json)", { "", "", false } },
    };
    for (const auto& c : cases)
    {
        // Cleared before each case so no file from the previous case remains.
        clearDataFolder();
        writeSessionFile (c.json);
        const auto keys = readSessionFileKeys();
        EXPECT_EQ (keys.engineer, c.keys.engineer) << c.json;
        EXPECT_EQ (keys.genre, c.keys.genre) << c.json;
        EXPECT_EQ (keys.live, c.keys.live) << c.json;
    }

    // With the folder cleared there is no file at all, which must read as an empty engineer.
    clearDataFolder();
    EXPECT_EQ (readSessionFileKeys().engineer, "") << "no file";
}

TEST (SessionFile, AProcessorFollowsTheFileOnDisk)
{
    clearDataFolder();
    const auto rulebooks = sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (rulebooks.createDirectory());
    ASSERT_TRUE (rulebooks.getChildFile ("warm.json").replaceWithText (R"({ "name": "warm", "style_name": "Warm" })"));

    // The same steps run with the processor as a track (mode 0) and as the master bus (mode 1).
    for (const bool masterBus : { false, true })
    {
        writeSessionFile (R"({"genre": "Jazz", "live": true})");
        ProcessorHarness h;
        h.setParameter (ParamId::mode, masterBus ? 1.0f : 0.0f);
        // Set by hand so the test can see it survive the genre and live ticks and be cleared only
        // once the file's engineer loads a style.
        h.processor.engine().stylePickedHere = true;

        // The first timer tick reads the genre: "Jazz" gives 6, as in the scripted engine test.
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.rawParameter (ParamId::genre), 6.0f) << masterBus;
        // Three more ticks make the fourth, the one that reads the live flag.
        for (int tick = 0; tick < 3; ++tick)
            h.processor.timerCallback();
        EXPECT_TRUE (h.processor.render().sessionLive.load()) << masterBus;
        EXPECT_TRUE (h.processor.engine().stylePickedHere);

        // The new file drops "live" and names "warm"; the next four ticks end on a fourth tick
        // that writes live false, takes "warm", loads its rulebook and shows its style_name as the
        // status.
        writeSessionFile (R"({"engineer": "warm"})");
        for (int tick = 0; tick < 4; ++tick)
            h.processor.timerCallback();
        EXPECT_FALSE (h.processor.render().sessionLive.load()) << masterBus;
        EXPECT_EQ (h.processor.engine().currentStyle.get(), "warm") << masterBus;
        EXPECT_EQ (h.processor.engine().sessionEngineer.get(), "warm") << masterBus;
        EXPECT_EQ (h.processor.engine().rulebookStatus, "Warm") << masterBus;
        EXPECT_FALSE (h.processor.engine().stylePickedHere) << masterBus;
    }
    // Cleared at the end so later tests do not read this test's files.
    clearDataFolder();
}

// A file no one wrote for us must not hold up the tick that reads it: each
// reads as no keys, at once.
TEST (SessionFile, HostileFilesReadAsNoKeysAtOnce)
{
    const auto session = sandboxDataFolder().getChildFile ("session.json");
    const auto path = session.getFullPathName().toStdString();
    // Ten thousand opening brackets and then ten thousand closing ones after a valid engineer key,
    // nesting far deeper than any ordinary session file.
    const std::string deep = R"({"engineer": "warm", "x": )" + std::string (10000, '[') + std::string (10000, ']') + "}";
    const auto write = [&] (const std::string& text) { ASSERT_TRUE (session.replaceWithText (text)); };

    const std::pair<const char*, std::function<void()>> cases[] {
        { "50 MB", [&] {
              write (R"({"engineer": "warm"})");
              // Extending the file pads it with zero bytes up to 50 MB after the valid JSON.
              std::filesystem::resize_file (path, 50u * 1024 * 1024);
          } },
        { "10,000 levels", [&] { write (deep); } },
        { "a FIFO without a writer", [&] { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); } },
        { "a folder", [&] { ASSERT_TRUE (session.createDirectory()); } },
    };

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        clearDataFolder();
        // The folder is created again after clearing because each case's maker writes into it.
        ASSERT_TRUE (sandboxDataFolder().createDirectory());
        make();

        const auto start = std::chrono::steady_clock::now();
        const auto keys = readSessionFileKeys();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ (keys.engineer, "");
        EXPECT_EQ (keys.genre, "");
        EXPECT_FALSE (keys.live);
        // Besides empty keys, the read must return within 100 ms.
        EXPECT_LT (ms, 100.0);

        // Four ticks read it every way the step does.
        ProcessorHarness h;
        // The style in force before the ticks, which the file must not change.
        const auto style = h.processor.engine().currentStyle.get();
        for (int tick = 0; tick < 4; ++tick)
            h.processor.timerCallback();
        EXPECT_EQ (h.processor.engine().currentStyle.get(), style);
        EXPECT_FALSE (h.processor.render().sessionLive.load());
    }
    clearDataFolder();
}
