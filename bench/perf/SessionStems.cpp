/*
 * Synthesises a small band in code and writes it as a session of WAV stems. Each part is a pure
 * function of the sample index, and the noise comes from fixed seeds, so every run writes the same
 * audio. writeSessionStems renders each of the eight parts once into a buffer. It then deals the
 * tracks over the parts in turn, turning later copies down and shifting them in time, and hands
 * each to writeWav. Any failure returns an empty list.
 */
#include "perf/SessionStems.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

namespace quenta::bench
{
namespace
{
constexpr double rate = 48000.0;
// One beat lasts 0.6 s, which is 100 beats a minute.
constexpr double beat = 60.0 / 100.0;
constexpr double twoPi = 6.283185307179586;

using Synth = std::function<void (juce::AudioBuffer<float>&)>;

// Converts a sample index to seconds: sample 24000 is 0.5 s.
double timeOf (int i) { return i / rate; }

// A pitch sweep from 155 Hz down to 45 Hz on every beat.
void kick (juce::AudioBuffer<float>& out)
{
    auto* x = out.getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = std::fmod (timeOf (i), beat);
        // The phase restarts in the first sample of each beat, where t is less than one sample
        // period. The frequency is 45 + 110 * exp (-30 t): 155 Hz at the hit, falling towards 45
        // Hz.
        phase = t < 1.0 / rate ? 0.0 : phase + twoPi * (45.0 + 110.0 * std::exp (-t * 30.0)) / rate;
        x[i] = (float) (0.9 * std::sin (phase) * std::exp (-t * 9.0));
    }
}

// Noise and a 190 Hz body on beats two and four.
void snare (juce::AudioBuffer<float>& out)
{
    auto* x = out.getWritePointer (0);
    juce::Random random (3);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // Adding a beat moves the zero of t to beats two and four: at 0.6 s, t = 1.2 mod 1.2 = 0.
        const double t = std::fmod (timeOf (i) + beat, 2.0 * beat);
        const double env = std::exp (-t * 18.0);
        x[i] = (float) (env * (0.35 * (random.nextFloat() * 2.0f - 1.0f) + 0.3 * std::sin (twoPi * 190.0 * t)));
    }
}

// First differences of noise, on every eighth note.
void hiHat (juce::AudioBuffer<float>& out)
{
    auto* x = out.getWritePointer (0);
    juce::Random random (5);
    float last = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = std::fmod (timeOf (i), beat / 2.0);
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        // The first difference of the noise tilts it towards high frequencies, and the fast decay
        // keeps each hit short.
        x[i] = (float) (0.3 * (noise - last) * std::exp (-t * 70.0));
        last = noise;
    }
}

void bass (juce::AudioBuffer<float>& out)
{
    const double notes[] { 41.2, 41.2, 55.0, 49.0 };
    auto* x = out.getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = timeOf (i);
        // The note changes every four beats (2.4 s) and cycles through the four. The phase is
        // accumulated rather than computed from t, so it does not jump when the note changes.
        phase += twoPi * notes[(int) (t / (4.0 * beat)) % 4] / rate;
        // Falls from 0.55 to 0.275 over each beat.
        const double env = 0.55 * (1.0 - 0.5 * std::fmod (t, beat) / beat);
        x[i] = (float) (env * (std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase)));
    }
}

// Chords, slightly wider on the left.
void keys (juce::AudioBuffer<float>& out)
{
    const double chords[4][3] { { 164.8, 196.0, 246.9 }, { 220.0, 261.6, 329.6 }, { 196.0, 246.9, 293.7 }, { 174.6, 220.0, 261.6 } };
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = timeOf (i);
        const auto& chord = chords[(int) (t / (4.0 * beat)) % 4];
        // Decays over each two beats: by the end of the stretch env is 0.16 * exp (-2.5), about
        // 0.013.
        const double env = 0.16 * std::exp (-2.5 * std::fmod (t, 2.0 * beat) / (2.0 * beat));
        double s = 0.0;
        for (double f : chord)
            s += std::sin (twoPi * f * t) + 0.25 * std::sin (2.0 * twoPi * f * t);
        out.setSample (0, i, (float) (env * s));
        out.setSample (1, i, (float) (env * s * 0.9));
    }
}

// A sung-like line: an open vowel's harmonics with vibrato, one note a beat.
void voice (juce::AudioBuffer<float>& out, double transpose, double level)
{
    const double melody[] { 329.6, 392.0, 440.0, 392.0, 329.6, 293.7, 329.6, 0.0 };
    const double harmonics[6][2] { { 1, 1.0 }, { 2, 0.6 }, { 3, 0.45 }, { 4, 0.2 }, { 5, 0.25 }, { 6, 0.1 } };
    auto* x = out.getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = timeOf (i);
        // One melody note a beat, in a cycle of eight; the 0.0 entry is a rest that writes silence
        // and holds the phase.
        const double note = melody[(int) (t / beat) % 8] * transpose;
        x[i] = 0.0f;
        if (note == 0.0)
            continue;
        // A vibrato of plus or minus 0.6 % at 5.5 Hz.
        phase += twoPi * note * (1.0 + 0.006 * std::sin (twoPi * 5.5 * t)) / rate;
        const double pos = std::fmod (t, beat) / beat;
        // Rises over the first twelfth of the beat and falls over the last eighth: at pos 0.04 the
        // envelope is 0.48 times level.
        const double env = level * std::min (1.0, pos * 12.0) * std::min (1.0, (1.0 - pos) * 8.0);
        double s = 0.0;
        for (const auto& h : harmonics)
            s += h[1] * std::sin (h[0] * phase);
        x[i] = (float) (env * s * 0.5);
    }
}

// Plucked, decaying sawtooth-like strings, one a beat.
void guitar (juce::AudioBuffer<float>& out)
{
    const double notes[] { 82.4, 110.0, 146.8, 196.0 };
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double t = timeOf (i);
        // pos restarts at each beat, so every note is a fresh pluck, and harmonic k decays k times
        // faster than the fundamental.
        const double f = notes[(int) (t / beat) % 4];
        const double pos = std::fmod (t, beat);
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin (twoPi * f * k * pos) / k * std::exp (-pos * 3.0 * k);
        out.setSample (0, i, (float) (0.3 * s));
        // The right channel is scaled by a 0.2 Hz cosine, so it swings between in phase and
        // inverted every 5 s.
        out.setSample (1, i, (float) (0.3 * s * std::cos (twoPi * 0.2 * t)));
    }
}

struct Stem
{
    const char* name;
    int channels;
    Synth synth;
};

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream; releasing it keeps the stream from being deleted twice. If
    // no writer was made, the unique_ptr still frees it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

std::vector<juce::File> writeSessionStems (const juce::File& folder, int tracks, double seconds)
{
    const std::vector<Stem> band {
        { "Kick", 1, kick },
        { "Snare", 1, snare },
        { "Hi-hat", 1, hiHat },
        { "Bass", 1, bass },
        { "Keys", 2, keys },
        { "Lead Vocal", 1, [] (auto& out) { voice (out, 1.0, 0.3); } },
        { "Backing Vocal", 1, [] (auto& out) { voice (out, 1.26, 0.18); } },
        { "Guitar", 2, guitar },
    };

    if (! folder.createDirectory())
        return {};

    // 30 s at 48 kHz gives 1 440 000 samples.
    const int length = (int) std::lround (seconds * rate);
    std::vector<juce::AudioBuffer<float>> parts;
    for (const auto& stem : band)
    {
        // Each part is synthesised once here and reused for every copy below.
        parts.emplace_back (stem.channels, length);
        stem.synth (parts.back());
    }

    // Each track its own file (the renderer refuses one file given twice):
    // its part, a little quieter and a beat or so later for each copy.
    std::vector<juce::File> files;
    for (int t = 0; t < tracks; ++t)
    {
        // With eight parts, track 10 is part 2 (Hi-hat), copy 1, written as "Hi-hat 2.wav".
        const auto part = (size_t) t % band.size();
        const int copy = t / (int) band.size();
        const auto& source = parts[part];
        juce::AudioBuffer<float> audio (source.getNumChannels(), length);
        // A circular shift of 12347 samples a copy (about 0.26 s at 48 kHz), taken modulo the
        // length so it always stays within the stem.
        const int shift = (copy * 12347) % length;
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, std::pow (0.9f, (float) copy) * source.getSample (ch, (i + length - shift) % length));

        const auto file = folder.getChildFile (juce::String (band[part].name) + " " + juce::String (copy + 1) + ".wav");
        // One failed write discards the whole session and returns no files.
        if (! writeWav (file, audio))
            return {};
        files.push_back (file);
    }
    return files;
}
} // namespace quenta::bench
