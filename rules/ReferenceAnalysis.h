#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// What a reference song sounds like, measured over its middle 90 seconds:
// band levels, loudness, dynamics, width and room, and the five macro
// estimates the reference rulebook records.
struct ReferenceAnalysis
{
    // Band levels in dB (-60 to 0), from the band analysis's shares.
    double sub = -60.0, low = -60.0, lowMid = -60.0, mid = -60.0, highMid = -60.0, high = -60.0, air = -60.0;
    double centroidHz = 0.0;

    double rmsDb = -120.0;       // rounded to 2 decimals
    double peakDb = -120.0;      // rounded to 2 decimals
    double crestDb = 0.0;        // peak minus RMS before their rounding, rounded to 2 decimals
    double loudnessLufs = -70.0; // gated block loudness, unweighted
    double widthRatio = 0.0;     // 0..1
    double reverbEstimate = 0.1; // 0..1

    // Macro estimates, 0..1.
    double warmth = 0.0, brightness = 0.0, punch = 0.0, width = 0.0, depth = 0.0;
};

// The level a band share stands for: 10 log10 of the share, with shares
// below one in a million (an empty band) reading -60 dB.
double bandShareToLevelDb (double share);

// Measures a captured song (one or two channels) recorded at `sampleRate`.
// Nothing when it holds less than two seconds, and also when the rate is not
// positive: an unprepared processor's capture has no length in seconds.
std::optional<ReferenceAnalysis> analyseReferenceAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

// The reference rulebook as JSON text (the framework's multi-line form): a
// flat rulebook called `name` whose remaining members record the analysis
// and the hints drawn from it.
juce::String buildReferenceRulebook (const ReferenceAnalysis& analysis, const juce::String& name);
