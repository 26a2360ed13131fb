#include "processor/SavedState.h"

#include "hub/Roles.h"
#include "rules/PitchAndKey.h"
#include "rules/TrackTables.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
const char* const overrideAttributes[numOverrides] = {
    "panOverride",   "verbOverride", "delayOverride", "brightOverride", "punchOverride",
    "warmthOverride", "volOverride",  "widthOverride", "depthOverride",  "vocalOverride",
};

// What the plug-in itself can hold in each decimal of the map: levels from
// the -120 dB floor, the gain plan's trim and fader ranges, the hub's
// balance, the map's length in seconds, shares of the spectrum.
struct Range
{
    float lowest, highest;
};
constexpr Range levelRange { -120.0f, 60.0f };
constexpr Range trimRange { -24.0f, 24.0f };
constexpr Range faderRange { -12.0f, 9.0f };
constexpr Range balanceRange { -48.0f, 48.0f };
constexpr Range secondsRange { 0.0f, 1800.0f };
constexpr Range percentRange { 0.0f, 100.0f };
constexpr Range spreadRange { 0.0f, 180.0f };
constexpr Range shareRange { 0.0f, 2.0f };

// The window is never shorter than this, and no display is taller than that.
constexpr int smallestEditorHeight = 460;
constexpr int tallestEditorHeight = 16384;

juce::String rackAttribute (size_t slot, char letter)
{
    return "pt" + juce::String ((int) slot) + juce::String::charToString (letter);
}

// C integer parsing: blanks, a sign, the leading digits; 0 when there are
// none, and the int range's end for more digits than it holds.
int leadingInt (const juce::String& text)
{
    const long long value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

bool flag (const juce::XmlElement& root, const char* name)
{
    return leadingInt (root.getStringAttribute (name)) != 0;
}

// A decimal attribute, or `absent` when it is missing, not a finite float or
// outside what the plug-in produces.
float decimal (const juce::XmlElement& root, const char* name, float absent, Range range)
{
    if (! root.hasAttribute (name))
        return absent;
    const double value = root.getStringAttribute (name).getDoubleValue();
    const float asFloat = (float) value;
    if (! std::isfinite (value) || ! std::isfinite (asFloat) || asFloat < range.lowest || asFloat > range.highest)
        return absent;
    return asFloat;
}

std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

// The held instrument: a key the engine uses, but never "unknown", which
// would hold an Auto track unprocessed for good.
std::string heldInstrument (const juce::String& text)
{
    const auto key = utf8 (text);
    if (key.empty() || key == "unknown")
        return {};
    return quenta::isInstrumentKey (key) ? key : std::string();
}

// A role the user can choose; anything else leaves the role to the system.
std::string chosenRole (const juce::String& text)
{
    const auto role = utf8 (text);
    for (const auto* key : RoleKeys::all)
        if (role == key)
            return role;
    return {};
}

// The name of a key the detection can find ("A minor"), or none.
std::string keyNamed (const juce::String& text)
{
    const auto name = utf8 (text);
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : { false, true })
            if (name == musicalKey::keyName (tonic, minor))
                return name;
    return {};
}
} // namespace

namespace quenta
{
void writeSavedState (const SavedState& state, juce::XmlElement& root)
{
    root.removeAllAttributes();

    root.setAttribute ("quentaStyle", state.style.value_or (juce::String()));
    for (int i = 0; i < numOverrides; ++i)
        root.setAttribute (overrideAttributes[i], state.overrides[(size_t) i] ? 1 : 0);

    if (const auto& map = state.map)
    {
        const auto decimalText = [&root] (const char* name, float value) { root.setAttribute (name, juce::String (value)); };
        root.setAttribute ("mapSettled", 1);
        decimalText ("mapLoudDb", map->loudDb);
        decimalText ("mapHeldFg", map->heldFg);
        decimalText ("mapHeldFd", map->heldFd);
        decimalText ("mapHeldBal", map->heldBal);
        decimalText ("mapCovSec", map->coveredSeconds);
        if (! map->instrument.empty())
            root.setAttribute ("mapInst", juce::String::fromUTF8 (map->instrument.c_str()));
        root.setAttribute ("mapKeyMask", map->keyMask);
        if (! map->key.empty())
            root.setAttribute ("mapKey", juce::String::fromUTF8 (map->key.c_str()));
        decimalText ("mapFloorDb", map->floorDb);
        decimalText ("mapActivePct", map->activePercent);
        decimalText ("mapDynDb", map->dynamicRangeDb);
        decimalText ("mapBright", map->bright);
        decimalText ("mapBrightPk", map->brightPeak);
    }

    if (! state.userRole.empty())
        root.setAttribute ("userRole", juce::String::fromUTF8 (state.userRole.c_str()));
    if (state.editorHeight.has_value() && *state.editorHeight > 200)
        root.setAttribute ("editorH", *state.editorHeight);

    for (size_t slot = 0; slot < state.rack.size(); ++slot)
    {
        root.setAttribute (rackAttribute (slot, 'm'), state.rack[slot].mode);
        root.setAttribute (rackAttribute (slot, 'i'), state.rack[slot].identifier);
        root.setAttribute (rackAttribute (slot, 'f'), state.rack[slot].format);
    }
}

SavedState readSavedState (const juce::XmlElement& root)
{
    SavedState state;
    if (root.hasAttribute ("quentaStyle"))
        state.style = root.getStringAttribute ("quentaStyle");

    for (int i = 0; i < numOverrides; ++i)
        state.overrides[(size_t) i] = flag (root, overrideAttributes[i]);

    if (flag (root, "mapSettled"))
    {
        SavedState::Map map;
        map.loudDb = decimal (root, "mapLoudDb", -120.0f, levelRange);
        map.heldFg = decimal (root, "mapHeldFg", 0.0f, trimRange);
        map.heldFd = decimal (root, "mapHeldFd", 0.0f, faderRange);
        map.heldBal = decimal (root, "mapHeldBal", 0.0f, balanceRange);
        map.coveredSeconds = juce::jmax (decimal (root, "mapCovSec", 8.0f, secondsRange), 8.0f);
        map.instrument = heldInstrument (root.getStringAttribute ("mapInst"));
        map.keyMask = leadingInt (root.getStringAttribute ("mapKeyMask")) & 0xfff;
        map.key = keyNamed (root.getStringAttribute ("mapKey"));
        map.floorDb = decimal (root, "mapFloorDb", -120.0f, levelRange);
        map.activePercent = decimal (root, "mapActivePct", 0.0f, percentRange);
        map.dynamicRangeDb = decimal (root, "mapDynDb", 0.0f, spreadRange);
        map.bright = decimal (root, "mapBright", 0.0f, shareRange);
        map.brightPeak = decimal (root, "mapBrightPk", 0.0f, shareRange);
        state.map = map;
    }

    state.userRole = chosenRole (root.getStringAttribute ("userRole"));

    if (root.hasAttribute ("editorH"))
        if (const int height = leadingInt (root.getStringAttribute ("editorH")); height > 200)
            state.editorHeight = juce::jlimit (smallestEditorHeight, tallestEditorHeight, height);

    for (size_t slot = 0; slot < state.rack.size(); ++slot)
    {
        auto& choice = state.rack[slot];
        const int mode = leadingInt (root.getStringAttribute (rackAttribute (slot, 'm')));
        choice.mode = mode >= 0 && mode <= (int) RackSlotMode::chosenPlugin ? mode : 0;
        choice.identifier = root.getStringAttribute (rackAttribute (slot, 'i'));
        choice.format = root.getStringAttribute (rackAttribute (slot, 'f'));
    }
    return state;
}
} // namespace quenta
