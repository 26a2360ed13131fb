#pragma once

#include "hub/QuentaHub.h"
#include "processor/UiSnapshot.h"

#include <juce_core/juce_core.h>

#include <vector>

// The texts of the window's readout and Viewing list, made from copies of
// the status snapshot and the hub's records only, so each can be checked
// against a fixed record. Numbers are written in the classic locale,
// whatever locale the host has set.
namespace quenta::readoutText
{
// x with exactly one digit after the point: -3.0, 12.4.
juce::String oneDecimal (double x);

// x with at most six significant digits and no trailing zeros: -18, -2.25, 0.5.
juce::String plain (double x);

// x truncated toward zero; 0 for a value that is not a number, the int
// range's ends for one beyond it.
int truncated (double x);

// x rounded to the nearest integer, halves away from zero; limits as above.
int nearest (double x);

// "centre", or the percentage and side of a pan position in -1..1: "35% L".
juce::String panText (float pan);

// The readout of this instance's own track.
juce::String thisTrack (const UiSnapshot& snapshot);

// The readout of another instance's track.
juce::String viewedTrack (const QuentaHub::TrackView& track);

// A track's item in the Viewing list: its name and instrument, or the
// instrument alone when the host gave no name.
juce::String viewingItem (const QuentaHub::TrackView& track);

// Changes whenever the count of tracks or any track's Viewing text changes.
juce::uint64 viewingListHash (const std::vector<QuentaHub::TrackView>& tracks);
} // namespace quenta::readoutText
