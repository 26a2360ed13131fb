#pragma once

#include <juce_core/juce_core.h>

namespace quenta
{
// Appends "shader: " and a shader's error log as one entry to
// `~/.quenta/tavelo_gl.log`, with "\r\n" line ends. The user's folder is not
// created for it, and a file that cannot be opened is left alone: the log is
// for whoever looks, never something the room depends on.
void appendShaderLog (const juce::String& errorLog);

// The log's file (it may not exist).
juce::File shaderLogFile();
} // namespace quenta
