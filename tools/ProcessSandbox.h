#pragma once

// Points a process that builds processors for its own use (tests, benchmarks,
// fuzz targets, the helper that writes the LV2 bundle's metadata while
// building) at a throw-away home folder, so nothing reads or writes the real
// `~/.quenta`, and takes away every address and proxy that could make it
// reach beyond the loopback interface. Plain C++ (no framework), so the LV2
// helper can use it before anything else in its process runs.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quenta::sandbox
{
// Makes a fresh folder under $TMPDIR (or /tmp), atomically, so processes
// started together never share one; exits the process when it cannot.
inline std::string makeHome (const char* prefix)
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("cannot make a sandboxed home");
        std::exit (1);
    }
    return pattern;
}

// HOME becomes `home`; the update check, the analysis service and proxies are
// switched off (a loopback request carrying a test key must never go through
// a proxy).
inline void enter (const std::string& home)
{
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("QUENTA_UPDATE_URL", "", 1);
    ::unsetenv ("TAVELO_BRAIN_URL");
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv (name);
}

inline void removeHome (const std::string& home)
{
    std::error_code error;
    std::filesystem::remove_all (home, error);
}
} // namespace quenta::sandbox
