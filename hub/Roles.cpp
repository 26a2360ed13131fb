/*
 * Ranks the rulebook's role positions and supplies the window's texts for each placement role key.
 * A position's own priority number comes first, with a fixed ladder by name as the fallback. The
 * texts come from a static table searched by key, and any key not in the table gets a neutral
 * Listening text.
 */
#include "hub/Roles.h"

#include "rules/RulebookReaders.h"

double rolePriority (const std::string& positionName)
{
    // Matches are exact and case-sensitive, so "Lead" ranks 0, like any name not on the ladder.
    if (positionName == "lead")
        return 5.0;
    if (positionName == "foundation")
        return 4.0;
    if (positionName == "rhythm")
        return 3.0;
    if (positionName == "percussion")
        return 2.0;
    if (positionName == "texture")
        return 1.0;
    return 0.0;
}

double positionPriority (const nlohmann::ordered_json& position, const std::string& positionName)
{
    // Only the order of priorities counts; any finite range keeps it.
    return jsonNumberWithin (position, "priority", rolePriority (positionName), -1e6, 1e6);
}

RoleDescription describeRole (const std::string& roleKey, double activityPercent)
{
    struct RoleText
    {
        const char* key;
        int id, confidence;
        const char *title, *subtitle, *summary, *details;
    };

    // The table is built once. Each row's key is a RoleKeys constant, and the loop compares it
    // with roleKey by content.
    static const RoleText roles[] {
        { RoleKeys::lead, 1, 2, "Lead", "Taking the lead in this session",
          "Front and center \xe2\x80\x94 space carved around it",
          "Forward and present \xe2\x80\x94 clean top end, space cleared of anything that competes" },
        { RoleKeys::support, 2, 1, "Harmonic support", "Supporting the lead, not competing with it",
          "Behind the lead, presence pulled back to give it room",
          "Warm and full but sitting back \xe2\x80\x94 presence slightly rolled off so the lead cuts through" },
        { RoleKeys::foundation, 3, 2, "Foundation", "Anchoring the low end", "Locked in the lows, tight and controlled",
          "Tight and controlled \xe2\x80\x94 low end solid, nothing muddy above 200Hz" },
        { RoleKeys::rhythmic, 4, 2, "Rhythmic", "Drives the groove", "Punchy and tight, keeps the rhythm",
          "Punchy transients, natural room \xe2\x80\x94 tight and clear without being brittle" },
        { RoleKeys::textural, 5, 1, "Textural", "Wide, airy, atmospheric", "Pushed back and wide, lots of hall",
          "Airy and wide \xe2\x80\x94 high end open, pushed back in the depth, lots of hall" },
        { RoleKeys::accent, 6, 1, "Accent", nullptr, "Full when it hits, creative space around it",
          "Bold and present when it hits \xe2\x80\x94 creative space, distinct character" },
    };

    RoleDescription role;
    role.key = roleKey;

    for (const auto& text : roles)
    {
        if (roleKey != text.key)
            continue;

        // A null subtitle marks the accent row. Its subtitle depends on activity: 20 percent gives
        // the sparing-use line, while 35 or more gives "Feature instrument".
        role.id = text.id;
        role.confidence = text.confidence;
        role.title = text.title;
        // Only the accent's subtitle depends on how much of the song it plays.
        role.subtitle = text.subtitle != nullptr ? text.subtitle
                        : activityPercent < 35.0 ? "Plays sparingly \xe2\x80\x94 appears for impact"
                                                 : "Feature instrument";
        role.summary = text.summary;
        role.details = text.details;
        return role;
    }

    // An unknown key leaves id and confidence at 0 and details empty, while key still holds what
    // was asked for.
    role.title = "Listening";
    role.subtitle = "Still working it out";
    role.summary = "Holding decisions until the map settles";
    return role;
}
