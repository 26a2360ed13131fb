/*
 * Builds the readout and Viewing-list texts as plain strings from a snapshot or a hub track
 * record, touching no component or processor state. Numbers go through classic(), which formats on
 * a stream fixed to the classic locale, and toInt(), which clamps before casting. thisTrack joins
 * the newline-ended lines of the helper builders, and viewingListHash folds each track's Viewing
 * text into one value that a caller can compare cheaply.
 */
#include "editor/ReadoutText.h"

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace quenta::readoutText
{
namespace
{
juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

template <typename Format>
juce::String classic (double x, Format&& format)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' with no digit grouping, whatever locale is
    // global; format runs before x is written so its precision settings apply to it.
    out.imbue (std::locale::classic());
    format (out);
    out << x;
    return out.str();
}

int toInt (double x)
{
    // Casting a NaN or out-of-range double to int is undefined, so those cases are settled first:
    // NaN gives 0, 3e9 gives INT_MAX, -3e9 gives INT_MIN.
    if (std::isnan (x))
        return 0;
    if (x >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (x <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) x;
}

juce::String signedOneDecimal (double x)
{
    // Only positive values get a '+': 2.34 gives "+2.3", while -1.26 gives "-1.3" through
    // oneDecimal's own sign.
    return (x > 0.0 ? "+" : "") + oneDecimal (x);
}

const char* confidenceWord (int confidence)
{
    // Any value other than 1 or 2, negatives included, reads as still working it out.
    return confidence == 2 ? "Certain" : confidence == 1 ? "Pretty sure" : "Working it out";
}

juce::String loudnessLine (const UiSnapshot& s)
{
    // An applied correction above 0.2 dB either way takes precedence over the measured delta;
    // otherwise the delta picks the wording, e.g. 2.3 gives "+2.3 dB over target" and -0.9 gives
    // "on target".
    if (std::abs (s.correctionDb) > 0.2f)
        return "  loudness:     " + signedOneDecimal (s.correctionDb) + " dB correction applied (target "
               + plain (s.targetRmsDb) + " dBFS)\n";

    const float d = s.loudnessDeltaDb;
    if (std::abs (d) < 1.5f)
        return "  loudness:     on target (" + plain (s.targetRmsDb) + " dBFS)\n";
    if (d > 0.0f)
        return "  loudness:     +" + oneDecimal (d) + " dB over target (could pull back)\n";
    return "  loudness:     " + oneDecimal (d) + " dB under target (could push up)\n";
}

juce::String phaseLine (const UiSnapshot& s)
{
    // Only the first matching check is reported, so a flipped polarity hides any DC offset.
    if (s.polarityFlipped)
        return "  polarity:     flipped - L/R were anti-correlated\n";
    if (s.antiCorrelated)
        return "  phase:        L/R anti-correlated - flip toggle on to fix\n";
    if (s.dcOffsetDb > -60.0f)
        return "  phase:        DC offset " + plain (s.dcOffsetDb) + " dBFS - worth a HPF\n";
    return "  phase:        OK\n";
}

juce::String processingLines (const UiSnapshot& s)
{
    const auto bands = juce::String (s.eqBandCount) + (s.eqBandCount == 1 ? " band" : " bands");
    const auto comp = s.compActive ? oneDecimal (s.compRatio) + ":1  " + oneDecimal (s.compGainReductionDb) + " dB GR"
                                   : juce::String ("off");

    // A master bus instance reports only mode, comp and eq and skips every per-track line below.
    if (s.masterBus)
        return "  mode:         Master Bus (glue + master)\n"
               "  comp:         " + comp + "\n"
               "  eq:           " + bands + "\n";

    juce::StringArray saturation;
    if (s.satConsole)
        saturation.add (s.consoleName + " console");
    if (s.satTape)
        saturation.add ("tape");
    if (s.satTube)
        saturation.add ("tube");

    juce::String text;
    // Saturation stages are joined with " + " in console, tape, tube order, or read "none" when
    // none is on.
    text << "  gain:         file " << oneDecimal (s.fileGainDb) << "  fader " << oneDecimal (s.faderDb) << " dB\n"
         << "  eq:           " << bands << "\n"
         << "  comp:         " << comp << "\n"
         << "  saturation:   " << (saturation.isEmpty() ? juce::String ("none") : saturation.joinIntoString (" + ")) << "\n";
    if (s.deEssActive)
        text << "  de-ess:       " << plain (s.deEssFreqHz) << " Hz\n";
    text << "  pan:          " << panText (s.pan) << "\n";
    if (s.duckUnderKick)
        text << "  duck:         lows under kick\n";
    if (s.clash)
        text << "  making space:  carve a frequency clash\n";
    if (s.activeFeatures.isNotEmpty())
        text << "  moves:        " << s.activeFeatures << "\n";
    return text;
}
} // namespace

juce::String oneDecimal (double x)
{
    // std::fixed with precision 1 always prints one decimal: -3 gives "-3.0".
    return classic (x, [] (std::ostream& out) { out << std::fixed << std::setprecision (1); });
}

juce::String plain (double x)
{
    // Without fixed, precision 6 counts significant digits and drops trailing zeros: -18.0 gives
    // "-18", 1234567 gives "1.23457e+06".
    return classic (x, [] (std::ostream& out) { out << std::setprecision (6); });
}

int truncated (double x)
{
    return toInt (std::trunc (x));
}

int nearest (double x)
{
    return toInt (std::round (x));
}

juce::String panText (float pan)
{
    // Pan -0.354 scales to -35.4, rounds to -35 and reads "35% L"; a pan smaller than 0.005 either
    // way rounds to 0 and reads "centre".
    const int p = nearest ((double) pan * 100.0);
    if (p == 0)
        return "centre";
    return juce::String (std::abs ((juce::int64) p)) + "% " + (p > 0 ? "R" : "L");
}

juce::String thisTrack (const UiSnapshot& s)
{
    // Sixteen spaces match the width of the "  role:         " label, so the subtitle and summary
    // lines sit under the role's value.
    const juce::String sixteen (juce::String::repeatedString (" ", 16));

    juce::String text ("DECIDED\n");
    if (s.roleLine.isNotEmpty())
    {
        text << "  " << confidenceWord (s.roleConfidence) << ":  " << s.roleLine << "\n";
        if (s.roleDetails.isNotEmpty())
            text << "  target:       " << s.roleDetails << "\n";
        text << "\n";
    }
    text << "  track:        " << s.instrumentText << "\n";
    if (s.roleTitle.isNotEmpty())
        text << "  role:         " << s.roleTitle << (s.userRoleSet ? " (you)" : " (TAVELO)") << "\n"
             << sixteen << s.roleSubtitle << "\n"
             << sixteen << s.roleSummary << "\n";
    if (s.genreLabel.isNotEmpty() && s.genreLabel != "Generic")
        text << "  genre:        " << s.genreLabel << "\n";
    text << "  heard:        " << s.songMapSummary << "\n";
    if (s.mapCoveredSeconds > 0.0f)
        text << "  song map:     " << truncated (s.mapCoveredSeconds) << "s of song"
             << "   loud " << plain (s.mapLoudDb) << " / floor " << plain (s.mapFloorDb) << " dB"
             << "   plays " << truncated (s.mapActivePercent) << "%"
             << "   air " << truncated ((double) s.mapBrightPeak * 100.0) << "% (peak)"
             << (s.mapSettled ? "   [heard the whole song]" : "   [listening]") << "\n";
    // Shown only when more than one track has been heard: 3 of 5 settled reads "3 / 5 tracks heard
    // the whole song", 5 of 5 reads as ready.
    if (s.heardCount > 1)
        text << "  session:      " << s.settledCount << " / " << s.heardCount
             << (s.settledCount < s.heardCount ? " tracks heard the whole song\n" : " tracks ready - SAFE TO BOUNCE\n");
    // Loudness, bleed and phase lines wait for heardEnough; loudness also needs a target above
    // -900 dB.
    if (s.targetRmsDb > -900.0f && s.heardEnough)
        text << loudnessLine (s);
    if (s.bleed && s.heardEnough)
        text << "  bleed:        floor " << plain (s.mapFloorDb) << " dBFS"
             << (s.gate ? " - gate auto-enabled\n" : " - Gate is controlling it\n");
    if (s.heardEnough)
        text << phaseLine (s);
    text << processingLines (s);
    if (s.keyText.isNotEmpty())
        text << "  key:          " << s.keyText << "\n";
    if (s.hostBpm > 0.0f)
        text << "  tempo:        " << plain (s.hostBpm) << " BPM  (from Logic)\n";
    return text;
}

juce::String viewedTrack (const QuentaHub::TrackView& track)
{
    const auto key = fromStd (track.instrumentKey);
    juce::String text;
    // The header names the track by its host name, falling back to the instrument key when that
    // name is empty.
    text << "DECIDED  [" << (track.trackName.empty() ? key : fromStd (track.trackName)) << "]\n"
         << "  track:    " << key << "\n"
         << "  level:    " << oneDecimal (track.levelDb) << " dBFS\n"
         << "  settled:  " << (track.settled ? "yes (heard whole song)" : "still listening") << "\n";
    // Offsets under 0.3 dB in size read as OK: 0.25 gives "OK", -1.26 gives "-1.3 dB vs vocal".
    if (std::abs (track.levelOffsetDb) >= 0.3f)
        text << "  balance:  " << signedOneDecimal (track.levelOffsetDb) << " dB vs vocal\n";
    else
        text << "  balance:  OK\n";
    text << "  pan:      " << panText (track.panTarget) << "\n";
    return text;
}

juce::String viewingItem (const QuentaHub::TrackView& track)
{
    const auto key = fromStd (track.instrumentKey);
    if (track.trackName.empty())
        return key;
    return fromStd (track.trackName) + "  [" + key + "]";
}

juce::uint64 viewingListHash (const std::vector<QuentaHub::TrackView>& tracks)
{
    // Seeding with the count and folding each item into the running value in turn makes the result
    // depend on the count, each item's text and their order; each step mixes shifted copies of h
    // with the text's std::hash and a fixed constant.
    auto h = (juce::uint64) tracks.size();
    for (const auto& track : tracks)
    {
        const auto text = viewingItem (track).toStdString();
        h ^= h * 64 + h / 4 + (juce::uint64) std::hash<std::string> {}(text) + 0x9e3779b9ull;
    }
    return h;
}
} // namespace quenta::readoutText
