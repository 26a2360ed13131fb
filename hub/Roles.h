#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string>

// The roles a track can play in the session. The placement solver hands one of
// these keys to every instance; the rule engine turns it into the window's texts.
namespace RoleKeys
{
inline constexpr const char* lead = "lead";
inline constexpr const char* support = "support";
inline constexpr const char* foundation = "foundation";
inline constexpr const char* rhythmic = "rhythmic";
inline constexpr const char* textural = "textural";
inline constexpr const char* accent = "accent";

inline constexpr std::array<const char*, 6> all { lead, support, foundation, rhythmic, textural, accent };
} // namespace RoleKeys

// What the window says about a role. `key` is the role key that was asked for,
// also when it is not one of ours (then the rest reads "Listening").
struct RoleDescription
{
    int id = 0;
    int confidence = 0;
    std::string title;
    std::string subtitle;
    std::string summary;
    std::string details;
    std::string key;
};

// How strongly a rulebook role position holds its ground when two tracks
// compete, from the section's entry itself (any JSON value): the entry's own
// "priority" number when it has one, else a ranking by the usual position
// names (lead 5, foundation 4, rhythm 3, percussion 2, texture 1, anything
// else 0). Never throws. Taking the entry, not the section, keeps a reader
// that walks the section linear: looking each entry up again was quadratic.
double positionPriority (const nlohmann::ordered_json& position, const std::string& positionName);

// The ranking by name alone, for a position the rulebook does not describe.
double rolePriority (const std::string& positionName);

// The texts for a role key; `activityPercent` (how much of the song the track
// plays) only changes the accent's subtitle.
RoleDescription describeRole (const std::string& roleKey, double activityPercent);
