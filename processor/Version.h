#pragma once

// The one place the plug-in's version lives: CMake reads it from here for the
// bundle metadata, and the update check and the window's version line use it.
#define QUENTA_VERSION_STRING "0.9.172"

namespace quenta
{
inline constexpr const char* kVersionText = QUENTA_VERSION_STRING;
inline constexpr const char* kPluginName = "Quenta Channel Strip";
} // namespace quenta
