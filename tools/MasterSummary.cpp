/*
 * Gathers what a session's master did into a MasterSummary, then renders that struct as one text
 * line. summariseMaster copies the meter's reading and the normaliser's own reading, and reads
 * settings from three places: the processor's render state (normaliser, limiter, high band,
 * stereo), the UI snapshot (glue, EQ, saturation) and the processor's latency. masterSummaryLine
 * reads only the struct, so a summary can be printed without the processor.
 */
#include "MasterSummary.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/UiSnapshot.h"

#include <cmath>

namespace
{
float decibels (float linear)
{
    // Linear gain to dB, with -120 as the floor for zero or negative input: for example 0.5 gives
    // -6.02 and 0 gives -120.
    return linear > 0.0f ? 20.0f * std::log10 (linear) : -120.0f;
}

// Fixed decimals with a point, whatever the C locale says.
juce::String fixed (double value, int decimals)
{
    // Negative infinity prints "-inf"; any other non-finite value prints "nan".
    if (! std::isfinite (value))
        return value < 0.0 ? "-inf" : "nan";
    return juce::String (value, decimals);
}

juce::String signedDb (double value)
{
    // Only non-negative values get a sign added; for example 3 gives "+3.0" and -2.5 keeps its own
    // "-2.5".
    return (value >= 0.0 ? "+" : "") + fixed (value, 1);
}
} // namespace

MasterSummary summariseMaster (const QuentaAudioProcessor& master, const UiSnapshot& shown, const LoudnessMeasure& measured,
                               std::optional<float> normaliserLufs)
{
    MasterSummary s;
    s.measured = measured;
    s.normaliserLufs = normaliserLufs;

    const auto& bus = master.render().masterBus;
    const auto& loudness = bus.normaliser.settings.published();
    // The normaliser counts as off while the advGlue parameter is on, even when its own settings
    // say it is enabled.
    s.normaliserOn = loudness.enabled && ! master.isOn (ParamId::advGlue);
    s.targetLufs = loudness.targetLufs;
    // The ceiling and the largest gain are stored as linear gains; a maxGain of 1.0 reports as 0
    // dB.
    s.ceilingDbtp = decibels (loudness.truePeakCeiling);
    s.maxGainDb = decibels (loudness.maxGain);
    s.limiterCeilingDbfs = decibels (master.render().stages.limiter.ceiling.load());

    // Glue, EQ and saturation come from the UI snapshot rather than the render state.
    const auto& glue = shown.compressor;
    s.glueOn = glue.enabled;
    s.glueRatio = glue.ratio;
    s.glueThresholdDb = glue.thresholdDb;
    s.eqBands = shown.eqBandCount;

    const auto& saturation = shown.saturation;
    // Console and tape count only while saturation as a whole is enabled.
    s.console = saturation.enabled && saturation.console;
    s.tape = saturation.enabled && saturation.tape;
    s.highBandCompressor = bus.highBand.published().enabled;

    const auto& stereo = master.render().stages.stereo.published();
    s.monoLows = stereo.monoLows;
    s.monoLowsHz = stereo.monoLowsHz;
    s.sideLift = stereo.sideShelf;
    s.sideLiftDb = stereo.sideShelfDb;
    s.sideLiftHz = stereo.sideShelfHz;
    s.latencySamples = master.getLatencySamples();
    return s;
}

juce::String masterSummaryLine (const MasterSummary& s)
{
    juce::String line;
    line << "Master: " << fixed (s.measured.integratedLufs, 1) << " LUFS integrated, "
         << fixed (s.measured.truePeakDbtp, 1) << " dBTP true peak (libebur128)";

    if (s.normaliserOn)
    {
        line << "; normaliser";
        // The normaliser's own reading appears only when it heard something.
        if (s.normaliserLufs)
            line << " read " << fixed (*s.normaliserLufs, 1) << " LUFS while the session played,";
        line << " target " << fixed (s.targetLufs, 1) << " LUFS, ceiling " << fixed (s.ceilingDbtp, 1)
             << " dBTP, largest gain " << signedDb (s.maxGainDb) << " dB";
    }
    else
        line << "; normaliser off";

    line << "; limiter " << fixed (s.limiterCeilingDbfs, 1) << " dBFS";
    if (s.glueOn)
        line << "; glue " << fixed (s.glueRatio, 1) << ":1 at " << fixed (s.glueThresholdDb, 1) << " dB";
    else
        line << "; glue off";
    line << "; " << s.eqBands << " EQ bands";

    juce::StringArray colour;
    if (s.console)
        colour.add ("console");
    if (s.tape)
        colour.add ("tape");
    // Both styles give "console + tape"; neither gives "no saturation".
    line << "; " << (colour.isEmpty() ? juce::String ("no saturation") : colour.joinIntoString (" + "));

    line << "; high-band compressor " << (s.highBandCompressor ? "on" : "off");
    // The mono-lows and side-lift clauses are left out entirely when those stages are off.
    if (s.monoLows)
        line << "; mono below " << fixed (s.monoLowsHz, 0) << " Hz";
    if (s.sideLift)
        line << "; side lift " << signedDb (s.sideLiftDb) << " dB at " << fixed (s.sideLiftHz, 0) << " Hz";
    line << "; latency " << s.latencySamples << " samples";
    return line;
}
