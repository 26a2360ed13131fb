#include "RenderSummary.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"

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
    const auto& p = *track.processor;
    const auto record = QuentaHub::instance().view (*p.hubInstance);
    juce::String line;
    line << track.name << ": " << (record.instrumentKey.empty() ? "unknown" : record.instrumentKey.c_str())
         << ", role " << (p.roleKey.empty() ? "-" : p.roleKey.c_str())
         << ", pan " << juce::String (record.panTarget, 2)
         << ", level offset " << juce::String (record.levelOffsetDb, 1) << " dB"
         << ", file gain " << decibels (p.channelStrip.fileGainDb.load())
         << ", fader " << decibels (p.channelStrip.faderDb.load())
         << ", volume " << decibels (p.rawParameter (ParamId::outTrim))
         << ", latency " << track.latency << " samples";
    return line;
}

// The master bus hears the whole session, so its reading comes first; without
// one, the first track that heard a steady pulse speaks for the session.
juce::String tempoLine (const SessionRenderer& renderer)
{
    std::vector<std::pair<juce::String, const QuentaAudioProcessor*>> listeners;
    if (auto* master = renderer.masterProcessor())
        listeners.emplace_back ("the master bus", master);
    for (const auto& track : renderer.tracks())
        listeners.emplace_back (track->name, track->processor.get());

    for (const auto& [who, processor] : listeners)
    {
        const float bpm = processor->ruleEngine.state.detectedTempo;
        if (bpm > 0.0f)
            return "session tempo: " + juce::String (bpm, 1) + " BPM (heard on " + who + ")";
    }
    return "session tempo: none heard";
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
    if (processor.rulebook->document.is_object())
    {
        book.style = processor.currentStyle.get();
        book.name = juce::String::fromUTF8 (processor.rulebook->name.data(), (int) processor.rulebook->name.size());
        if (const auto styleName = processor.rulebook->document.find ("style_name");
            styleName != processor.rulebook->document.end() && styleName->is_string())
            book.name = juce::String::fromUTF8 (styleName->get_ref<const std::string&>().c_str());
    }
    book.refusal = processor.rulebookRefusal;
    return book;
}

juce::StringArray renderSummary (const SessionRenderer& renderer)
{
    juce::StringArray lines;
    for (const auto& track : renderer.tracks())
        lines.add (trackLine (*track));
    lines.addArray (rulebookLines (renderer));
    lines.add (tempoLine (renderer));
    return lines;
}
