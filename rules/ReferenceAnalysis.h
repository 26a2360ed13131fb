#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// What a reference song sounds like, measured over its middle 90 seconds:
// band levels, loudness, dynamics, width and room, and the five macro
// estimates the reference rulebook records.
struct ReferenceAnalysis
{
    // Band levels in dB of full scale (see bandLevelDb), floor -120.
    double sub = -120.0, low = -120.0, lowMid = -120.0, mid = -120.0, highMid = -120.0, high = -120.0, air = -120.0;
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

// A band's level in dB of full scale: its share of the analysed block's
// power times that power (a mean square), floor -120 dB. 0 dB is the power of
// a full-scale square wave, so a full-scale sine reads -3 dB.
//
// That is the scale the macro formulas' centres are written for (low and
// low-mid about -22 dB, high -28, air -32, each with a 20 dB span): through
// the master bus a song comes out near its -14 LUFS target, a mono RMS of
// about -16 dBFS, where a mix that is neither dark nor bright puts its bands
// near those centres. The scale follows the level: a reference captured
// 10 dB quieter reads 10 dB lower in every band.
double bandLevelDb (double share, double blockPower);

// Measures a captured song (one or two channels) recorded at `sampleRate`.
// Nothing when it holds less than two seconds, and also when the rate is not
// positive: an unprepared processor's capture has no length in seconds.
std::optional<ReferenceAnalysis> analyseReferenceAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

// The reference rulebook as JSON text (the framework's multi-line form): a
// flat rulebook called `name` whose remaining members record the analysis
// and the hints drawn from it.
juce::String buildReferenceRulebook (const ReferenceAnalysis& analysis, const juce::String& name);
