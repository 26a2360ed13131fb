// Linked into the helper that writes the LV2 bundle's metadata at build time.
// That helper loads the plug-in, which constructs a processor: a processor
// reads and writes ~/.quenta and starts the update check. This object is
// constructed before the helper's main runs and points the whole process at a
// throw-away home with no update address; it removes that home at exit.

#include "ProcessSandbox.h"

namespace
{
struct Lv2HelperSandbox
{
    Lv2HelperSandbox() : home (quenta::sandbox::makeHome ("quenta-lv2-helper")) { quenta::sandbox::enter (home); }
    ~Lv2HelperSandbox() { quenta::sandbox::removeHome (home); }

    std::string home;
};

const Lv2HelperSandbox sandbox;
} // namespace
