#pragma once

#include <array>
#include <string>

// Musical keys as the pitch corrector and the key readout use them: pitch
// class 0 is C, a key's mask has bit n set for each pitch class n of its scale.
namespace musicalKey
{
using Chroma = std::array<double, 12>;

// The Krumhansl-Kessler profiles, tonic first.
inline constexpr Chroma majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
inline constexpr Chroma minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

// "C", "C#", ... "B".
const char* noteName (int pitchClass);

// The scale of a major or natural minor key on `tonic`.
int scaleMask (int tonic, bool minor);

// "A minor".
std::string keyName (int tonic, bool minor);

// The Pearson correlation of the chroma, rotated to start at `tonic`, with a profile.
double keyCorrelation (const Chroma& chroma, const Chroma& profile, int tonic);

// The key a chroma fits best, trying C major, C minor, C# major ... B minor
// in turn; a later key must fit strictly better to win.
struct Key
{
    int tonic = 0;
    bool minor = false;
};
Key bestKey (const Chroma& chroma);

// The `key` parameter: 0 listens for the key, 1..24 are C major, C minor,
// C# major ... B minor, and 25 tunes to every note.
inline constexpr int autoChoice = 0, noKeyChoice = 25;
} // namespace musicalKey
