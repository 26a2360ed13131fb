/*
 * Turns a rendered session into the JSON render report. Each track's UiSnapshot becomes an object
 * of figures rounded to two decimals and text made valid UTF-8. The master's object reuses that
 * track layout and adds a "master" block from its MasterSummary. Every object then gains the
 * rulebook its own instance mixed with. renderReport builds the array with the tracks in order,
 * then the master, and the two writeRenderReport overloads put it into an OutputFile and, for a
 * plain File, over the target.
 */
#include "RenderReport.h"
#include "RenderSummary.h"

#include "chain/Decibels.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/Utf8.h"

#include <cmath>

namespace
{
using Json = nlohmann::ordered_json;

// Readable figures: two decimals are more than any setting resolves.
double rounded (double value)
{
    // Non-finite inputs read 0. Adding 0.0 turns a rounded -0.0 into 0.0, so -0.001 prints as 0,
    // not -0. Example: 3.14159 becomes 314.159, rounds to 314, and reads 3.14.
    return std::isfinite (value) ? std::round (value * 100.0) / 100.0 + 0.0 : 0.0;
}

// Every text enters the report here. File names and the messages that quote
// them, or a parser's, need not be UTF-8, which the JSON writer refuses.
std::string text (const juce::String& value)
{
    return quenta::validUtf8 (value.toStdString());
}

// A linear send level in dB, the floor for none.
double sendDb (float level)
{
    // A level of zero or below reports the -120 dB floor instead of being passed to toDb, whose
    // result for zero would not be finite.
    return rounded (level > 0.0f ? quenta::toDb (level) : -120.0f);
}

// Bands keep the snapshot's order, and each one's figures are rounded like the rest of the report.
Json eqReport (const std::vector<EqBand>& bands)
{
    auto list = Json::array();
    for (const auto& band : bands)
    {
        Json entry { { "kind", band.kind }, { "freqHz", rounded (band.freqHz) }, { "gainDb", rounded (band.gainDb) }, { "q", rounded (band.q) } };
        // Only the "pultec" kind carries boostDb; every other band has just kind, freqHz, gainDb
        // and q.
        if (band.kind == "pultec")
            entry["boostDb"] = rounded (band.boostDb);
        list.push_back (entry);
    }
    return list;
}

std::string saturationMode (const UiSnapshot& s)
{
    juce::StringArray curves;
    if (s.satTape)
        curves.add ("tape");
    if (s.satTube)
        curves.add ("tube");
    if (s.satConsole)
        curves.add ("console");
    // The enabled curves are joined with "+" in a fixed order. Tape and console give
    // "tape+console", and no curve gives "off".
    return curves.isEmpty() ? std::string ("off") : text (curves.joinIntoString ("+"));
}
} // namespace

Json trackReport (const juce::String& trackName, const UiSnapshot& s)
{
    const auto& c = s.compressor;
    const auto& d = s.deEsser;
    // Disabled saturation reports drive 0, and disabled sends report each level at the -120 dB
    // floor. The compressor's mix fraction is scaled to percent, so 0.35 reads 35.
    return Json {
        { "track", text (trackName) },
        { "instrument", text (s.instrumentText) },
        { "role", text (s.roleTitle) },
        { "summary", text (s.roleLine) },
        { "pan", rounded (s.pan) },
        { "gains", { { "fileGainDb", rounded (s.fileGainDb) }, { "faderDb", rounded (s.faderDb) },
                     { "faderTargetDb", rounded (s.faderTargetDb) }, { "hubLevelOffsetDb", rounded (s.hubLevelOffsetDb) },
                     { "correctionDb", rounded (s.correctionDb) } } },
        { "eq", eqReport (s.eqBands) },
        { "compressor", { { "active", c.enabled }, { "ratio", rounded (c.ratio) }, { "thresholdDb", rounded (c.thresholdDb) },
                          { "attackMs", rounded (c.attackMs) }, { "releaseMs", rounded (c.releaseMs) },
                          { "mixPct", rounded (c.mix * 100.0) }, { "gainReductionDb", rounded (s.compGainReductionDb) } } },
        { "saturation", { { "mode", saturationMode (s) }, { "console", text (s.consoleName) },
                          { "drive", rounded (s.saturation.enabled ? s.saturation.drive : 0.0f) } } },
        { "deEsser", { { "active", d.active }, { "frequencyHz", rounded (d.frequencyHz) }, { "thresholdDb", rounded (d.thresholdDb) },
                       { "ratio", rounded (d.ratio) }, { "rangeDb", rounded (d.rangeDb) } } },
        { "sends", { { "reverbDb", sendDb (s.sends.enabled ? s.sends.reverbLevel : 0.0f) },
                     { "reverb2Db", sendDb (s.sends.enabled ? s.sends.reverb2Level : 0.0f) },
                     { "delayDb", sendDb (s.sends.enabled ? s.sends.slapLevel : 0.0f) } } },
        { "tempoBpm", rounded (s.detectedTempo) },
    };
}

Json masterReport (const UiSnapshot& snapshot, const MasterSummary& m)
{
    // A silent mix has no loudness and no peak: null, not a number.
    auto measured = [] (double value) { return std::isfinite (value) ? Json (rounded (value)) : Json(); };

    // The master starts as a track object named "Master" so that its strip readouts sit under the
    // same keys as any track's.
    auto report = trackReport ("Master", snapshot);
    report["master"] = Json {
        { "measured", { { "integratedLufs", measured (m.measured.integratedLufs) },
                        { "truePeakDbtp", measured (m.measured.truePeakDbtp) },
                        { "samplePeakDbfs", measured (m.measured.samplePeakDbfs) } } },
        { "normaliser", { { "on", m.normaliserOn }, { "readingLufs", m.normaliserLufs ? Json (rounded (*m.normaliserLufs)) : Json() },
                          { "targetLufs", rounded (m.targetLufs) }, { "ceilingDbtp", rounded (m.ceilingDbtp) },
                          { "maxGainDb", rounded (m.maxGainDb) } } },
        { "limiterCeilingDbfs", rounded (m.limiterCeilingDbfs) },
        { "highBandCompressor", m.highBandCompressor },
        { "stereo", { { "monoLows", m.monoLows }, { "monoLowsHz", rounded (m.monoLowsHz) }, { "sideLift", m.sideLift },
                      { "sideLiftDb", rounded (m.sideLiftDb) }, { "sideLiftHz", rounded (m.sideLiftHz) } } },
        { "latencySamples", m.latencySamples },
    };
    return report;
}

namespace
{
std::string renderReport (const SessionRenderer& renderer, const LoudnessMeasure& mixLoudness)
{
    // Each object also names the rulebook its instance mixed with.
    auto withRulebook = [] (Json report, const QuentaAudioProcessor& processor)
    {
        const auto book = rulebookInForce (processor);
        // Each field is null instead of an empty string. The name is tied to the style, so it is
        // null whenever no style is in force.
        report["rulebook"] = Json { { "style", book.style.isEmpty() ? Json() : Json (text (book.style)) },
                                    { "name", book.style.isEmpty() ? Json() : Json (text (book.name)) },
                                    { "refused", book.refusal.isEmpty() ? Json() : Json (text (book.refusal)) } };
        return report;
    };

    auto tracks = Json::array();
    for (const auto& track : renderer.tracks())
        tracks.push_back (withRulebook (trackReport (track->name, makeUiSnapshot (*track->processor)), *track->processor));
    // Only a session rendered with a master bus gets this last object. The one snapshot feeds both
    // the readouts and summariseMaster.
    if (auto* master = renderer.masterProcessor())
    {
        const auto shown = makeUiSnapshot (*master);
        tracks.push_back (withRulebook (masterReport (shown, summariseMaster (*master, shown, mixLoudness, renderer.masterNormaliserLufs())), *master));
    }
    // The array is indented by two spaces and ends with a newline.
    return tracks.dump (2) + "\n";
}
} // namespace

bool writeRenderReport (const SessionRenderer& renderer, const LoudnessMeasure& mixLoudness, OutputFile& file,
                        juce::String& error)
{
    const auto report = renderReport (renderer, mixLoudness);
    // The write's own result is not checked here; finishWriting reports any failure through error.
    file.stream().write (report.data(), report.size());
    return file.finishWriting (error);
}

bool writeRenderReport (const SessionRenderer& renderer, const LoudnessMeasure& mixLoudness, const juce::File& target,
                        juce::String& error)
{
    OutputFile file (target);
    // The && short-circuits, so the target is replaced only after the whole report was written and
    // checked; a failed write leaves it untouched.
    return writeRenderReport (renderer, mixLoudness, file, error) && file.replaceTarget (error);
}
