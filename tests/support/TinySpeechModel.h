#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quenta::test
{
// Writes a speech model in whisper.cpp's model file format, small enough to
// write in a test and run in well under a second: the English model's
// vocabulary size (the library finds its special tokens by position), one
// encoder and one decoder layer 32 wide with two heads, room for 16 decoded
// tokens, half-precision weights like the published models, all of them
// random from `seed`. What it "hears" in any audio is nonsense, but it runs
// every step of a real transcription. Without `plainSpace` its vocabulary
// lacks the single-space token that decoding looks up.
void writeTinySpeechModel (const juce::File& file, std::uint32_t seed = 1, bool plainSpace = true);
} // namespace quenta::test
