#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quenta
{
// One headed sub-menu of the track-type list and the track types it holds,
// as indices of trackTypeNames().
struct TrackTypeGroup
{
    const char* heading;
    std::vector<int> indices;
};

// The sub-menus in menu order; together they hold every track type but Auto
// (index 0) exactly once.
const std::vector<TrackTypeGroup>& trackTypeMenuGroups();

// Fills a combo box with Auto on top and the groups below, each item's id
// being its track type's index + 1.
void fillTrackTypeMenu (juce::ComboBox& box);
} // namespace quenta
