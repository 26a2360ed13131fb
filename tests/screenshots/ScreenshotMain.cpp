#include "support/TestEnvironment.h"

#include <X11/Xlib.h>

namespace
{
// A bare virtual display runs no window manager, so the protocol atoms one
// would have made do not exist, and the framework's first window-manager
// hint on a new window then ends the program with an X error. Making them
// here, on a connection held open for the whole run, stands in for the
// window manager. The framework looks them up once, when it first connects.
::Display* makeWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                          "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                          "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL" };
    for (const char* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}
} // namespace

int main (int argc, char** argv)
{
    auto* atomsConnection = makeWindowManagerAtoms();
    const int result = quenta::test::runSandboxedTests (argc, argv);
    if (atomsConnection != nullptr)
        XCloseDisplay (atomsConnection);
    return result;
}
