#include "RenderSummary.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/UiSnapshot.h"
#include "rules/Utf8.h"

#include <cmath>

namespace
{
// Signed to a tenth of a dB; anything that rounds to nothing reads 0.0.
juce::String decibels (float db)
{
    const float tenths = std::round (db * 10.0f) / 10.0f;
    if (tenths == 0.0f)
        return "0.0 dB";
    return (tenths > 0.0f ? "+" : "") + juce::String (tenths, 1) + " dB";
}

juce::String trackLine (const SessionRenderer::Track& track)
{
    auto& p = *track.processor;
    const auto shown = makeUiSnapshot (p);
    const auto record = QuentaHub::instance().view (*p.hubInstance);
    juce::String line;
    line << track.name << ": " << (record.instrumentKey.empty() ? "unknown" : record.instrumentKey.c_str())
         << ", role " << (shown.roleKey.isEmpty() ? "-" : shown.roleKey)
         << ", pan " << juce::String (record.panTarget, 2)
         << ", level offset " << juce::String (record.levelOffsetDb, 1) << " dB"
         << ", file gain " << decibels (shown.fileGainDb)
         << ", fader " << decibels (shown.faderDb)
         << ", volume " << decibels (p.rawParameter (ParamId::outTrim))
         << ", latency " << track.latency << " samples";
    if (shown.pitchStatus.isNotEmpty())
        line << ", " << shown.pitchStatus;

    // What the rack hosts, and each slot whose plug-in did not load, so a
    // render never drops an assignment silently.
    for (int k = 0; k < kNumRackSlots; ++k)
    {
        const auto& slot = p.rack().slot ((RackSlot) k);
        if (slot.ready.load() && slot.instance != nullptr)
            line << ", " << rackCategoryKeys[k] << " slot: " << slot.instance->getName();
        else if (slot.loadFailure.isNotEmpty())
            line << ", " << rackCategoryKeys[k] << " slot not loaded (" << slot.loadFailure << ")";
    }
    return line;
}

juce::String rulebookLine (const RulebookInForce& book)
{
    auto line = juce::String ("rulebook: ")
              + (book.style.isEmpty() ? juce::String ("none (the built-in defaults)") : book.name + " (style " + book.style + ")");
    if (book.refusal.isNotEmpty())
        line << "; cannot use " << book.refusal;
    return line;
}

// Every instance reads the same files, so one line says it for all; an
// instance that ended up elsewhere (a rulebook edited mid-render) gets its own.
juce::StringArray rulebookLines (const SessionRenderer& renderer)
{
    std::vector<std::pair<juce::String, const QuentaAudioProcessor*>> instances;
    for (const auto& track : renderer.tracks())
        instances.emplace_back (track->name, track->processor.get());
    if (auto* master = renderer.masterProcessor())
        instances.emplace_back ("Master", master);

    juce::StringArray lines;
    for (const auto& [name, processor] : instances)
        lines.addIfNotAlreadyThere (rulebookLine (rulebookInForce (*processor)));
    if (lines.size() <= 1)
        return lines;

    lines.clear();
    for (const auto& [name, processor] : instances)
        lines.add (name + " " + rulebookLine (rulebookInForce (*processor)));
    return lines;
}
} // namespace

RulebookInForce rulebookInForce (const QuentaAudioProcessor& processor)
{
    RulebookInForce book;
    // A failed load keeps the rulebook before it (or none) in force.
    if (processor.engine().rulebook->document.is_object())
    {
        book.style = processor.engine().currentStyle.get();
        book.name = juce::String::fromUTF8 (processor.engine().rulebook->name.data(), (int) processor.engine().rulebook->name.size());
        if (const auto styleName = processor.engine().rulebook->document.find ("style_name");
            styleName != processor.engine().rulebook->document.end() && styleName->is_string())
            book.name = juce::String::fromUTF8 (styleName->get_ref<const std::string&>().c_str());
    }
    book.refusal = processor.engine().rulebookRefusal;
    return book;
}

juce::String sessionTempoLine (const SessionRenderer::HeardTempo& master, const std::vector<TrackTempo>& tracks, double hostBpm)
{
    // The master bus hears the whole session; the kick and the drums pulse
    // with the song; any other track's reading counts by how clear it is.
    juce::String who;
    SessionRenderer::HeardTempo heard;
    if (master.bpm > 0.0f)
    {
        who = "the master bus";
        heard = master;
    }
    else
    {
        const TrackTempo* chosen = nullptr;
        for (const auto* rhythm : { "kick", "drums" })
            for (const auto& track : tracks)
                if (chosen == nullptr && track.heard.bpm > 0.0f && track.instrumentKey == rhythm)
                    chosen = &track;
        if (chosen == nullptr)
            for (const auto& track : tracks)
                if (track.heard.bpm > 0.0f && (chosen == nullptr || track.heard.clarity > chosen->heard.clarity))
                    chosen = &track;
        if (chosen != nullptr)
        {
            who = chosen->name;
            heard = chosen->heard;
        }
    }

    juce::String line = "session tempo: ";
    if (heard.bpm > 0.0f)
        line << juce::String (heard.bpm, 1) << " BPM (heard on " << who << ")";
    else
        line << "none heard";
    if (hostBpm > 0.0)
    {
        line << "; host tempo " << juce::String (hostBpm, 1) << " BPM";
        if (heard.bpm > 0.0f && heard.mismatch)
            line << ", which the tempo heard does not match";
    }
    return line;
}

juce::String clippingLine (juce::int64 fullScaleSamples, bool floatFile)
{
    if (fullScaleSamples == 0)
        return "clipping: none";

    juce::String line;
    line << "clipping: " << fullScaleSamples << (fullScaleSamples == 1 ? " sample" : " samples") << " of the mix reached full scale";
    if (floatFile)
        line << "; the 32-bit float file keeps them as they are (turn it down before converting)";
    else
        line << " and " << (fullScaleSamples == 1 ? "was" : "were") << " clipped; --float writes 32-bit float, which keeps them";
    return line;
}

juce::StringArray renderSummary (const SessionRenderer& renderer)
{
    juce::StringArray lines;
    std::vector<TrackTempo> tempos;
    for (const auto& track : renderer.tracks())
    {
        lines.add (trackLine (*track));
        tempos.push_back ({ track->name, QuentaHub::instance().view (*track->processor->hubInstance).instrumentKey, track->tempo });
    }
    lines.addArray (rulebookLines (renderer));
    lines.add (sessionTempoLine (renderer.masterTempo(), tempos, renderer.settings().hostBpm));

    // Track names come from file names and refusals quote what a parser
    // choked on: neither need be UTF-8, and what the summary says is.
    for (auto& line : lines)
        line = quenta::validUtf8String (line);
    return lines;
}
