#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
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

// How much audio a stem or song opened by `reader` has to read: what its
// header declares, unless the file cannot hold that much. An uncompressed
// file holds no more frames than its bytes from the start of its samples to
// its end make up (the header's own bytes are no audio); a compressed one's
// claim is checked by decoding it.
struct HeldAudio
{
    juce::int64 frames = 0;
    juce::String warning; // the header claims more than is read, and how much is
    juce::String error;   // none of it can be read
};
HeldAudio heldAudio (const juce::File& file, const juce::AudioFormatReader& reader);

// `samples` at `sampleRate` as minutes and seconds to a tenth ("2:05.3").
juce::String audioDuration (juce::int64 samples, double sampleRate);
