/*
 * Holds the fixed grouping of track types into headed sub-menus and fills a combo box from it.
 * Auto goes at the top as item 1, and each type's id is its index plus one, so id 0 stays free for
 * no selection.
 */
#include "editor/TrackTypeMenu.h"

#include "rules/TrackTables.h"

namespace quenta
{
const std::vector<TrackTypeGroup>& trackTypeMenuGroups()
{
    // The function-local static is built on the first call only. Percussion lists 32 and 33 before
    // 27, and the menu shows them in that order.
    static const std::vector<TrackTypeGroup> groups {
        { "Vocals", { 1, 2 } },
        { "Drums", { 3, 4, 5, 6, 7, 8, 9 } },
        { "Percussion", { 10, 11, 12, 32, 33, 27, 28, 29 } },
        { "Bass", { 13, 14 } },
        { "Guitars", { 15, 16, 17 } },
        { "Keys & Synths", { 18, 19, 20, 21, 22 } },
        { "Strings", { 23 } },
        { "Brass & Wind", { 24, 25, 26 } },
        { "Effects", { 30 } },
        { "Other", { 31 } },
    };
    return groups;
}

void fillTrackTypeMenu (juce::ComboBox& box)
{
    const auto& names = trackTypeNames();
    box.addItem (names[0], 1);
    for (const auto& group : trackTypeMenuGroups())
    {
        juce::PopupMenu menu;
        for (const int index : group.indices)
            menu.addItem (index + 1, names[index], true, false);
        box.getRootMenu()->addSubMenu (group.heading, menu);
    }
}
} // namespace quenta
