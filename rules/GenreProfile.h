#pragma once

// What the `genre` parameter changes in the decisions. Only the label and these
// four amounts are used, and the amounts only for a genre above Generic.
struct GenreProfile
{
    const char* label;
    double airLift;        // extra air band: 2 x airLift dB at 10 kHz
    double lowLift;        // extra low band: 2 x lowLift dB at 150 Hz
    double reverbLift;     // reverb send: + 2 x reverbLift dB
    double loudnessOffset; // added to the mastering loudness target (LU)
};

inline constexpr int kNumGenres = 8;

// The row of a `genre` choice index; an index outside 0..7 reads Generic.
const GenreProfile& genreProfile (int index);
