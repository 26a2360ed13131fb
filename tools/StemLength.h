#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How many frames a compressed stem really decodes to. A FLAC or Ogg Vorbis
// header may claim far more than its file holds (an 18 KB file claiming two
// hours), and the framework's readers answer every read past the real end
// with silence, so the claim is checked by decoding the file once with the
// codec's own library, up to the claim. Counting stops at the first damaged
// frame, where the framework's reader would go wrong too.
//
// `formatName` is the framework reader's; nothing for formats whose length
// the file's size bounds already (WAV, AIFF), and where the codec library is
// not at hand.
std::optional<juce::int64> decodableFrames (const juce::File& stem, const juce::String& formatName, juce::int64 declaredFrames);
