// The room view on a real display, drawn by its shader and by its painted
// fall-back: pictures saved beside the window's, and pixels probed at the
// spheres' centres. The framework's component snapshot does not see OpenGL,
// so the shader's pictures are read back from the X display itself.
#include "chain/ParameterIds.h"
#include "editor/MixerView.h"
#include "editor/QuentaAudioProcessorEditor.h"
#include "editor/ShaderLog.h"
#include "editor/ThemePalette.h"
#include "processor/QuentaAudioProcessor.h"
#include "screenshots/ScreenshotFiles.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

using quenta::MixerOrb;
using quenta::MixerView;
using quenta::test::runMessageLoopUntil;

namespace
{
// What the display shows in `area` of the screen.
juce::Image grabDisplay (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return image;
    if (auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                   (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        const auto channel = [] (unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
                mask >>= 1, ++shift;
            return (juce::uint8) ((pixel >> shift) & 0xff);
        };
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                image.setPixelAt (x, y, juce::Colour (channel (pixel, grabbed->red_mask), channel (pixel, grabbed->green_mask),
                                                      channel (pixel, grabbed->blue_mask)));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return image;
}

// What the display shows in `area` once `ready` holds for it, or at the
// deadline. A grab is slow, so the loop runs a tenth of a second between.
juce::Image grabDisplayWhen (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& ready)
{
    juce::Image image;
    (void) runMessageLoopUntil ([&] { image = grabDisplay (area); return ready (image); }, {}, quenta::test::loadedMachineMs, 100);
    return image;
}

struct Track
{
    const char* key;
    const char* name;
    float pan, send, trim;
};

// Instances of a session, each with its instrument, name and place, locked so
// the spheres hold still. Their rule engines stay idle: the hub keeps what
// is published here.
struct Session
{
    explicit Session (const std::vector<Track>& tracks)
    {
        for (const auto& t : tracks)
        {
            auto processor = std::make_unique<QuentaAudioProcessor>();
            processor->stopTimer();
            HubPublication p;
            p.instrumentKey = t.key;
            p.trackName = std::string (t.name);
            p.levelDb = -20.0;
            QuentaHub::instance().publish (*processor->hubInstance, p);
            for (const auto& [id, value] : { std::pair { ParamId::trimPan, t.pan }, { ParamId::trimVerb, t.send },
                                             { ParamId::outTrim, t.trim }, { ParamId::mixLock, 1.0f } })
                processor->parameters.getParameter (id)->setValueNotifyingHost (value);
            processors.push_back (std::move (processor));
        }
    }

    std::vector<std::unique_ptr<QuentaAudioProcessor>> processors;
};

const std::vector<Track> threeTracks {
    { "kick", "Kick", 0.2f, 0.5f, 0.5f }, { "bass", "Bass", 0.45f, 0.2f, 0.6f }, { "lead vocals", "Vox", 0.8f, 0.7f, 0.4f }
};

// Twenty-four tracks on a grid of six by four, far enough apart that no
// sphere covers another's centre.
std::vector<Track> pianoGrid()
{
    static const juce::StringArray names = [] {
        juce::StringArray list;
        for (int i = 1; i <= 24; ++i)
            list.add ("Track " + juce::String (i));
        return list;
    }();
    std::vector<Track> tracks;
    for (int i = 0; i < 24; ++i)
        tracks.push_back ({ "piano", names[i].toRawUTF8(), 0.05f + 0.18f * (float) (i % 6), 0.35f + 0.2f * (float) (i / 6), 0.2f });
    return tracks;
}

// The view alone on the display, at the window's Pro size.
struct RoomOnScreen
{
    explicit RoomOnScreen (MixerView::Shading shading) : view (shading)
    {
        view.setBounds (0, 0, 960, 848);
        view.addToDesktop (0);
        view.setVisible (true);
    }
    ~RoomOnScreen() { view.removeFromDesktop(); }

    juce::Image grab() const { return grabDisplay (view.getScreenBounds()); }

    // Grabs the display until `ready` holds for a picture, or the time is
    // up; the test's checks of the last picture say what it showed.
    juce::Image grabWhen (const std::function<bool (const juce::Image&)>& ready) const
    {
        return grabDisplayWhen (view.getScreenBounds(), ready);
    }

    MixerView view;
};

juce::Colour at (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// The software sphere's colour at its centre: its gradient runs from the
// highlight up and left of the centre to the far rim, a quarter of the way.
juce::Colour softwareCentre (const MixerOrb& orb)
{
    const auto c = orb.colour();
    return c.brighter (0.7f).interpolatedWith (c.darker (0.4f), 0.35f / 1.35f);
}

// How many pixels of `area` are as bright as the room's text (its dim text
// with a lower `threshold`).
int brightPixels (const juce::Image& image, juce::Rectangle<int> area, float threshold = 0.7f)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > threshold ? 1 : 0;
    return count;
}

juce::Rectangle<int> nameBox (const MixerOrb& orb)
{
    return { (int) (orb.x - 70.0f), (int) (orb.y + orb.radius + 8.0f), 140, 14 };
}

// The shader's sphere at its centre: its colour lit from the front, tone
// mapped; the hue of its group survives.
bool shaderSphere (juce::Colour pixel, const MixerOrb& orb)
{
    const auto c = orb.colour();
    const int strongest = std::max ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() });
    const bool sameLead = (c.getRed() >= c.getBlue()) == (pixel.getRed() >= pixel.getBlue());
    return strongest > 0x60 && sameLead;
}

struct RoomScreenshots : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display (xvfb-run)";
        quenta::test::clearDataFolder();
    }
    void TearDown() override { quenta::test::clearDataFolder(); }
};
} // namespace

TEST_F (RoomScreenshots, AFailedShaderIsLoggedAndTheRoomIsDrawnInSoftware)
{
    // The folder exists, so the failure is logged; the painted layer then
    // draws the whole room, also on the display.
    quenta::test::sandboxDataFolder().createDirectory();
    Session session (threeTracks);
    RoomOnScreen room (MixerView::Shading::failing);
    ASSERT_TRUE (runMessageLoopUntil ([] { return quenta::shaderLogFile().existsAsFile(); }));
    room.view.timerCallback();
    EXPECT_FALSE (room.view.isShaderReady());
    EXPECT_TRUE (quenta::shaderLogFile().loadFileAsString().startsWith ("shader: "));

    const auto image = room.view.createComponentSnapshot (room.view.getLocalBounds(), true, 1.0f);
    quenta::test::saveScreenshot (image, "room-software.png");
    const auto orbs = room.view.currentOrbs();
    ASSERT_EQ (orbs.size(), 3u);
    for (const auto& orb : orbs)
    {
        EXPECT_TRUE (near (at (image, orb.x, orb.y), softwareCentre (orb), 6))
            << orb.displayName << " " << at (image, orb.x, orb.y).toString() << " vs " << softwareCentre (orb).toString();
        EXPECT_GT (brightPixels (image, nameBox (orb)), 10) << orb.displayName;
    }
    // The backdrop's gradient on the stage, and the pill in its locked amber.
    EXPECT_TRUE (near (at (image, 300.0f, 300.0f), juce::Colour (8, 13, 22), 3)) << at (image, 300.0f, 300.0f).toString();
    const auto pill = at (image, 900.0f, 10.0f);
    EXPECT_GT (pill.getRed(), pill.getBlue() + 15) << pill.toString();

    // The display shows the same painted room through the OpenGL layer.
    const auto screen = room.grabWhen ([&] (const juce::Image& grabbed) {
        return near (at (grabbed, orbs[0].x, orbs[0].y), softwareCentre (orbs[0]), 8);
    });
    for (const auto& orb : orbs)
        EXPECT_TRUE (near (at (screen, orb.x, orb.y), softwareCentre (orb), 8)) << orb.displayName;
}

TEST_F (RoomScreenshots, WithoutTheDataFolderAFailedShaderLeavesNoLog)
{
    const auto folder = quenta::test::sandboxDataFolder();
    folder.deleteRecursively();
    RoomOnScreen room (MixerView::Shading::failing);
    room.view.timerCallback();

    // The painted room on the display: its header, its text for an empty room.
    const auto screen = room.grabWhen ([] (const juce::Image& grabbed) {
        return near (at (grabbed, 350.0f, 20.0f), juce::Colour (0xff0a0e16), 4);
    });
    quenta::test::saveScreenshot (screen, "room-software-empty.png");
    EXPECT_TRUE (near (at (screen, 350.0f, 20.0f), juce::Colour (0xff0a0e16), 4)) << at (screen, 350.0f, 20.0f).toString();
    EXPECT_GT (brightPixels (screen, { 0, 0, 960, 40 }), 20) << "THE ROOM";
    EXPECT_GT (brightPixels (screen, { 280, 410, 400, 30 }, 0.45f), 20) << "the empty room's line";
    EXPECT_FALSE (room.view.isShaderReady());
    EXPECT_FALSE (folder.exists());
}

TEST_F (RoomScreenshots, TheShaderDrawsTheEmptyRoomAsItsClearColour)
{
    RoomOnScreen room (MixerView::Shading::room);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.view.isShaderReady(); })) << "no OpenGL 3.2 context or no shader";
    room.view.timerCallback();
    const auto screen = room.grabWhen ([] (const juce::Image& grabbed) {
        return near (at (grabbed, 300.0f, 300.0f), juce::Colour (3, 4, 9), 2);
    });
    quenta::test::saveScreenshot (screen, "room-opengl-empty.png");
    EXPECT_TRUE (near (at (screen, 300.0f, 300.0f), juce::Colour (3, 4, 9), 2)) << at (screen, 300.0f, 300.0f).toString();
    EXPECT_GT (brightPixels (screen, { 0, 0, 960, 40 }), 20) << "the painted header over the image";
    EXPECT_FALSE (quenta::shaderLogFile().exists());
}

TEST_F (RoomScreenshots, TheShaderLightsEachSphereInItsColour)
{
    Session session (threeTracks);
    RoomOnScreen room (MixerView::Shading::room);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.view.isShaderReady(); }));
    room.view.timerCallback();
    const auto orbs = room.view.currentOrbs();
    ASSERT_EQ (orbs.size(), 3u);

    const auto screen = room.grabWhen ([&] (const juce::Image& grabbed) {
        return std::all_of (orbs.begin(), orbs.end(), [&] (const MixerOrb& orb) { return shaderSphere (at (grabbed, orb.x, orb.y), orb); });
    });
    quenta::test::saveScreenshot (screen, "room-opengl.png");
    for (const auto& orb : orbs)
    {
        const auto pixel = at (screen, orb.x, orb.y);
        EXPECT_TRUE (shaderSphere (pixel, orb)) << orb.displayName << " " << pixel.toString();
        EXPECT_FALSE (near (pixel, softwareCentre (orb), 12)) << "drawn by the shader, not the fall-back";
        EXPECT_GT (brightPixels (screen, nameBox (orb)), 10) << orb.displayName;
    }
    // Drums lead with blue, the vocal with red.
    const auto kick = at (screen, orbs[0].x, orbs[0].y), vocal = at (screen, orbs[2].x, orbs[2].y);
    EXPECT_GT (kick.getBlue(), kick.getRed() + 30) << kick.toString();
    EXPECT_GT (vocal.getRed(), vocal.getBlue() + 40) << vocal.toString();
}

TEST_F (RoomScreenshots, WithTwentyFourInstancesTheShaderLightsEverySphere)
{
    Session session (pianoGrid());
    RoomOnScreen room (MixerView::Shading::room);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.view.isShaderReady(); }));
    room.view.timerCallback();
    const auto orbs = room.view.currentOrbs();
    ASSERT_EQ (orbs.size(), 24u);

    const auto lit = [&] (const juce::Image& grabbed, const MixerOrb& orb) { return shaderSphere (at (grabbed, orb.x, orb.y), orb); };
    const auto screen = room.grabWhen ([&] (const juce::Image& grabbed) {
        return std::all_of (orbs.begin(), orbs.end(), [&] (const MixerOrb& orb) { return lit (grabbed, orb); });
    });
    quenta::test::saveScreenshot (screen, "room-opengl-24.png");
    for (const auto& orb : orbs)
        EXPECT_TRUE (lit (screen, orb)) << orb.displayName << " " << at (screen, orb.x, orb.y).toString();
}

TEST_F (RoomScreenshots, TheTwentyFifthInstanceIsNamedButHasNoShaderSphere)
{
    auto tracks = pianoGrid();
    tracks.push_back ({ "piano", "Track 25", 0.55f, 0.05f, 0.2f });
    Session session (tracks);

    for (const auto shading : { MixerView::Shading::room, MixerView::Shading::failing })
    {
        const bool shader = shading == MixerView::Shading::room;
        quenta::test::sandboxDataFolder().createDirectory();
        RoomOnScreen room (shading);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shader ? room.view.isShaderReady() : quenta::shaderLogFile().exists(); }));
        room.view.timerCallback();
        const auto orbs = room.view.currentOrbs();
        ASSERT_EQ (orbs.size(), 25u);
        const auto& last = orbs[24];
        const auto screen = room.grabWhen ([&] (const juce::Image& grabbed) {
            return shader ? shaderSphere (at (grabbed, orbs[23].x, orbs[23].y), orbs[23])
                          : near (at (grabbed, orbs[23].x, orbs[23].y), softwareCentre (orbs[23]), 8);
        });
        quenta::test::saveScreenshot (screen, shader ? "room-opengl-25.png" : "room-software-25.png");

        EXPECT_GT (brightPixels (screen, nameBox (last)), 10) << "the 25th is named";
        const auto centre = at (screen, last.x, last.y);
        if (shader)
        {
            EXPECT_TRUE (shaderSphere (at (screen, orbs[0].x, orbs[0].y), orbs[0]));
            EXPECT_LT (std::max ({ centre.getRed(), centre.getGreen(), centre.getBlue() }), 0x40)
                << "no sphere for the 25th: " << centre.toString();
        }
        else
        {
            EXPECT_TRUE (near (centre, softwareCentre (last), 8)) << "the fall-back draws every sphere: " << centre.toString();
        }
        quenta::test::clearDataFolder();
    }
}

namespace
{
// The processor's own window at the screen's corner, as a host shows it.
std::unique_ptr<QuentaAudioProcessorEditor> editorOnScreen (QuentaAudioProcessor& processor)
{
    std::unique_ptr<QuentaAudioProcessorEditor> editor (static_cast<QuentaAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setSize (960, 848);
    return editor;
}
} // namespace

TEST_F (RoomScreenshots, TheMixerButtonShowsTheRoomInTheWindow)
{
    Session session (threeTracks);
    QuentaAudioProcessor processor;
    processor.stopTimer();
    const auto editor = editorOnScreen (processor);
    editor->topBar.mixerButton.onClick();
    auto& view = *editor->mixerView;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isShaderReady(); }));
    view.timerCallback();
    const auto orbs = view.currentOrbs();
    ASSERT_EQ (orbs.size(), 4u) << "the window's own instance is in the room too";

    const auto settled = grabDisplayWhen (editor->getScreenBounds(), [&] (const juce::Image& image) {
        return shaderSphere (at (image, orbs[0].x, orbs[0].y), orbs[0]);
    });
    quenta::test::saveScreenshot (settled, "editor-room.png");
    EXPECT_TRUE (shaderSphere (at (settled, orbs[0].x, orbs[0].y), orbs[0]));
    EXPECT_GT (brightPixels (settled, { 0, 0, 960, 40 }), 20);

    view.backButton.onClick();
    EXPECT_FALSE (view.isVisible());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! view.isShaderReady(); })) << "a hidden room lets its context go";
    editor->removeFromDesktop();
}

namespace
{
// A display whose X server has no GLX (remote desktops, virtual machines):
// an OpenGL context attached there would end the process as the room shows.
struct RoomWithoutGLX : RoomScreenshots
{
    void SetUp() override
    {
        RoomScreenshots::SetUp();
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        int opcode = 0, event = 0, error = 0;
        const bool glx = XQueryExtension (display, "GLX", &opcode, &event, &error);
        XCloseDisplay (display);
        ASSERT_FALSE (glx) << "needs a display without GLX (with-display.sh --no-glx)";
    }
};
} // namespace

TEST_F (RoomWithoutGLX, TheMixerButtonShowsThePaintedRoomAndSaysWhyInTheLog)
{
    quenta::test::sandboxDataFolder().createDirectory();
    Session session (threeTracks);
    QuentaAudioProcessor processor;
    processor.stopTimer();
    const auto editor = editorOnScreen (processor);
    auto& view = *editor->mixerView;

    // The session's tracks are locked, so their spheres hold still.
    std::vector<MixerOrb> still;
    const auto grabbed = [&] { return grabDisplay (editor->getScreenBounds()); };
    const auto painted = [&] (const juce::Image& image) {
        return std::all_of (still.begin(), still.end(), [&] (const MixerOrb& orb) {
            return near (at (image, orb.x, orb.y), softwareCentre (orb), 8);
        });
    };

    // Shown twice: the second time the view keeps what the display said.
    for (int shown = 1; shown <= 2; ++shown)
    {
        editor->topBar.mixerButton.onClick();
        ASSERT_TRUE (view.isVisible());
        view.timerCallback();
        still.clear();
        for (const auto& orb : view.currentOrbs())
            if (orb.locked)
                still.push_back (orb);
        ASSERT_EQ (still.size(), 3u);
        grabDisplayWhen (editor->getScreenBounds(), painted);
        // A context's render thread would have started and failed by now:
        // what must not happen gets a second to show.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        const auto screen = grabbed();
        quenta::test::saveScreenshot (screen, "room-without-glx.png");
        for (const auto& orb : still)
        {
            EXPECT_TRUE (near (at (screen, orb.x, orb.y), softwareCentre (orb), 8))
                << orb.displayName << " " << at (screen, orb.x, orb.y).toString();
            EXPECT_GT (brightPixels (screen, nameBox (orb)), 10) << orb.displayName;
        }
        EXPECT_GT (brightPixels (screen, { 0, 0, 960, 40 }), 20) << "THE ROOM";
        EXPECT_FALSE (view.isShaderReady());
        view.backButton.onClick();
    }

    EXPECT_EQ (quenta::shaderLogFile().loadFileAsString(),
               "shader: no OpenGL 3.2 core context on this display: the X server offers no GLX\r\n");
    editor->removeFromDesktop();
}
