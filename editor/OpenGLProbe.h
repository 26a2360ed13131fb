#pragma once

#include <juce_opengl/juce_opengl.h>

namespace quenta
{
// Whether the display can give a view the OpenGL context it asks for.
struct OpenGLProbe
{
    bool usable = false;
    // Why not, for the shader log; empty when usable.
    juce::String reason;
};

// Asks the display, before any context is attached, whether a core-profile
// context of at least `major`.`minor` can be made with `format`, the way the
// framework will make it. The framework's own context on a display that has
// none (an X server without GLX: remote desktops, virtual machines) ends the
// process on its render thread, so a view attaches one only when this says
// it may. Runs on the message thread; it opens a connection of its own and
// makes and drops a context there, which can take tens of milliseconds (a
// software renderer loads its driver): ask once.
// Elsewhere than X11 the platform's own context creation reports a failure
// itself, and the answer is always yes.
OpenGLProbe probeOpenGL (const juce::OpenGLPixelFormat& format, int major, int minor);
} // namespace quenta
