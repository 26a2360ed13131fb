/*
 * Answers, on X11 systems, whether a core-profile OpenGL context of a given version can be made.
 * It opens a private X connection and walks the checks the framework's own creation would pass:
 * GLX present, GLX 1.3 or newer, the context-creation extensions, a fitting framebuffer
 * configuration with a visual, and finally a real context that is destroyed at once. An ErrorTrap
 * around the attempt turns X errors on that connection into a "no" instead of ending the process.
 * Each failed check gives an OpenGLProbe whose reason names the version asked for; on other
 * platforms the answer is always usable.
 */
#include "editor/OpenGLProbe.h"

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
 #include <X11/Xlib.h>

 #include <cstdlib>
 #include <cstring>
#endif

namespace quenta
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// Keeps the X errors of one connection from reaching the process's handler
// (Xlib's own ends the process) while a context is tried: a server that
// cannot make the context answers with an error, which is the answer sought.
// Errors of other connections go on to the handler that was there.
class ErrorTrap
{
public:
    // The handler and its state are static because an Xlib error handler is a plain function
    // pointer with no user data, so keep at most one trap alive at a time: constructing another
    // replaces watched, clears failed and records this trap's handler as the one to forward to.
    explicit ErrorTrap (::Display* display)
    {
        watched = display;
        failed = false;
        // XSetErrorHandler returns the handler it replaces; it is kept so the destructor can put
        // it back and handle can pass on other connections' errors.
        previous = XSetErrorHandler (&ErrorTrap::handle);
    }

    ~ErrorTrap()
    {
        // The earlier handler is back in place before watched is cleared, so no later error is
        // taken for this connection's.
        XSetErrorHandler (previous);
        watched = nullptr;
    }

    // Waits for the server's answers to everything sent so far.
    bool anyError()
    {
        // XSync flushes the queue and waits until the server has processed it, so any error from a
        // request already sent has gone through handle before failed is read; failed is never
        // reset, so once set every later call returns true.
        XSync (watched, False);
        return failed;
    }

private:
    // Returning 0 swallows the error; when no earlier handler was recorded, errors of other
    // connections are swallowed too.
    static int handle (::Display* display, XErrorEvent* event)
    {
        if (display == watched)
        {
            failed = true;
            return 0;
        }
        return previous != nullptr ? previous (display, event) : 0;
    }

    static inline ::Display* watched = nullptr;
    static inline bool failed = false;
    static inline XErrorHandler previous = nullptr;
};

// True only when name is a whole space-separated word of list. With list
// "GLX_ARB_create_context_profile" and name "GLX_ARB_create_context", the one match is followed by
// '_', so endsWord fails and the answer is false. A null list gives false.
bool hasExtension (const char* list, const char* name)
{
    const auto length = std::strlen (name);
    // Each further search starts just past a rejected match, so a whole-word occurrence later in
    // the list is still found.
    for (const char* at = list != nullptr ? std::strstr (list, name) : nullptr; at != nullptr; at = std::strstr (at + length, name))
    {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

OpenGLProbe unusable (const juce::String& why)
{
    return { false, why };
}

// Returns at the first check that fails, in the order creation depends on them; the trap must
// already watch display so that the final creation's error is caught.
OpenGLProbe probeDisplay (::Display* display, ErrorTrap& trap, const juce::OpenGLPixelFormat& format, int major,
                          int minor)
{
    // Every reason starts with the version asked for: major 3 and minor 2 give "no OpenGL 3.2 core
    // context on this display: ".
    const auto wanted = "no OpenGL " + juce::String (major) + "." + juce::String (minor) + " core context on this display: ";

    int errorBase = 0, eventBase = 0;
    if (! glXQueryExtension (display, &errorBase, &eventBase))
        return unusable (wanted + "the X server offers no GLX");

    // Framebuffer configurations, which the framework chooses from, came
    // with GLX 1.3.
    int glxMajor = 0, glxMinor = 0;
    // A failed query leaves both numbers at 0, which the version test rejects as well.
    if (! glXQueryVersion (display, &glxMajor, &glxMinor) || glxMajor < 1 || (glxMajor == 1 && glxMinor < 3))
        return unusable (wanted + "GLX " + juce::String (glxMajor) + "." + juce::String (glxMinor) + " is older than 1.3");

    const int screen = DefaultScreen (display);
    const char* extensions = glXQueryExtensionsString (display, screen);
    // The first extension supplies glXCreateContextAttribsARB; the second lets it ask for a core
    // profile.
    if (! hasExtension (extensions, "GLX_ARB_create_context") || ! hasExtension (extensions, "GLX_ARB_create_context_profile"))
        return unusable (wanted + "GLX cannot make core-profile contexts");

    // The configuration the framework asks for with the same pixel format.
    const int attributes[] { GLX_RENDER_TYPE,      GLX_RGBA_BIT,
                             GLX_DOUBLEBUFFER,     True,
                             GLX_RED_SIZE,         format.redBits,
                             GLX_GREEN_SIZE,       format.greenBits,
                             GLX_BLUE_SIZE,        format.blueBits,
                             GLX_ALPHA_SIZE,       format.alphaBits,
                             GLX_DEPTH_SIZE,       format.depthBufferBits,
                             GLX_STENCIL_SIZE,     format.stencilBufferBits,
                             GLX_ACCUM_RED_SIZE,   format.accumulationBufferRedBits,
                             GLX_ACCUM_GREEN_SIZE, format.accumulationBufferGreenBits,
                             GLX_ACCUM_BLUE_SIZE,  format.accumulationBufferBlueBits,
                             GLX_ACCUM_ALPHA_SIZE, format.accumulationBufferAlphaBits,
                             None };
    // glXChooseFBConfig returns the fitting configurations best match first, and only the first is
    // kept.
    int count = 0;
    auto* configs = glXChooseFBConfig (display, screen, attributes, &count);
    if (configs == nullptr || count == 0)
    {
        // A non-null list with no entries still has to be freed.
        if (configs != nullptr)
            XFree (configs);
        return unusable (wanted + "no framebuffer configuration fits the pixel format");
    }
    const auto config = configs[0];
    XFree (configs);

    // A configuration without an X visual could not back a window, so it counts as unusable; the
    // visual is only checked for and then freed.
    auto* visual = glXGetVisualFromFBConfig (display, config);
    if (visual == nullptr)
        return unusable (wanted + "the framebuffer configuration has no X visual");
    XFree (visual);

    using CreateContext = GLXContext (*) (::Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // Looked up at run time; a null pointer means the driver does not provide the entry point.
    const auto create = (CreateContext) glXGetProcAddressARB ((const GLubyte*) "glXCreateContextAttribsARB");
    if (create == nullptr)
        return unusable (wanted + "glXCreateContextAttribsARB is missing");

    const int contextAttributes[] { GLX_CONTEXT_MAJOR_VERSION_ARB, major,
                                    GLX_CONTEXT_MINOR_VERSION_ARB, minor,
                                    GLX_CONTEXT_PROFILE_MASK_ARB,  GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                    None };
    // Asks for direct rendering with no shared context. A refusal can arrive as an X error instead
    // of a null result, so the trap is synced before the outcome is judged.
    auto context = create (display, config, nullptr, True, contextAttributes);
    const bool refused = trap.anyError();
    // The context exists only as a test and is destroyed at once, even when an error was also
    // seen.
    if (context != nullptr)
        glXDestroyContext (display, context);
    if (context == nullptr || refused)
        return unusable (wanted + "GLX would not make one");
    return { true, {} };
}
} // namespace

OpenGLProbe probeOpenGL (const juce::OpenGLPixelFormat& format, int major, int minor)
{
    // The display the framework opens.
    const char* name = std::getenv ("DISPLAY");
    // Uses DISPLAY when it is set and non-empty, otherwise ":0.0".
    auto* display = XOpenDisplay (name != nullptr && *name != '\0' ? name : ":0.0");
    if (display == nullptr)
        return unusable ("no OpenGL: the X display cannot be opened");
    OpenGLProbe answer;
    {
        // The trap is scoped so its destructor restores the handler before the connection is
        // closed.
        ErrorTrap trap (display);
        answer = probeDisplay (display, trap, format, major, minor);
        // Nothing of this connection's may reach the process's handler.
        trap.anyError();
    }
    XCloseDisplay (display);
    return answer;
}
#else
// Without X11 nothing is probed: the answer is usable with an empty reason.
OpenGLProbe probeOpenGL (const juce::OpenGLPixelFormat&, int, int)
{
    return { true, {} };
}
#endif
} // namespace quenta
