#pragma once

#include <cstddef>
#include <string>

namespace quenta
{
// The largest speech model file read. The English tiny model is 75 MB; half a
// gigabyte leaves room for a larger or differently quantised model put there
// under its name, while a runaway file is never read whole, nor held twice
// while the library copies it.
inline constexpr std::size_t speechModelFileLimit = 512u * 1024u * 1024u;

// Walks a speech model file (whisper.cpp's "ggml" model format) held in
// memory: its header, mel filters, vocabulary and every tensor record, with
// each tensor's name, shape and data size checked against what the library
// builds for that header, up to the last byte. Empty when the library can
// load the bytes without failing part way (which leaks the weights it has
// allocated) or stopping the process on one of its assertions; otherwise what
// is wrong, for tests and diagnostics.
std::string whisperModelProblem (const char* data, std::size_t size);
} // namespace quenta
