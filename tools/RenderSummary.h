#pragma once

#include "SessionRenderer.h"

#include <juce_core/juce_core.h>

class QuentaAudioProcessor;

// The rulebook an instance mixed with: its style id and the name it shows,
// or none (the built-in defaults) when no rulebook was ever taken; and why
// the last one asked for was refused, when it was.
struct RulebookInForce
{
    juce::String style, name;  // both empty for none
    juce::String refusal;
};
RulebookInForce rulebookInForce (const QuentaAudioProcessor& processor);

// What a render made of the session, for the person who ran it: one line per
// track (instrument, role, placement, the gains the engine staged it with and
// the volume it set), the rulebook in force (and why one was refused) and
// the session's tempo as the instances heard it. Every line is valid UTF-8:
// bytes of a name or message that are not become U+FFFD.
juce::StringArray renderSummary (const SessionRenderer& renderer);

// What one track heard of the session's tempo, for `sessionTempoLine`.
struct TrackTempo
{
    juce::String name;
    std::string instrumentKey;
    SessionRenderer::HeardTempo heard;
};

// "session tempo: ..." with the reading that speaks for the session: the
// master bus's, else the kick's, else the drums', else the clearest of any
// track, named with where it was heard; and the host tempo when there was one.
juce::String sessionTempoLine (const SessionRenderer::HeardTempo& master, const std::vector<TrackTempo>& tracks, double hostBpm);

// "clipping: ..." for the mix file: how many samples reached full scale, and
// whether the file clipped them (24-bit) or kept them (32-bit float).
juce::String clippingLine (juce::int64 fullScaleSamples, bool floatFile);
