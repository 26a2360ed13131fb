/*
 * Turns a role into what the window shows, and a position into a priority. `rolePriority` starts
 * from a fixed ranking of five position names and lets the rulebook's entry for that position
 * replace it. `describeRole` fills a description with fixed texts, an id and a confidence for each
 * known role key, and a holding text for any other key.
 */
#include "processor/Roles.h"

#include "rules/RulebookReaders.h"

double rolePriority (const nlohmann::ordered_json& rolePositions, const std::string& positionName)
{
    // A name outside the five starts at 0.0, so it ranks below texture unless the rulebook gives
    // it a priority.
    double byName = 0.0;
    if (positionName == "lead")
        byName = 5.0;
    else if (positionName == "foundation")
        byName = 4.0;
    else if (positionName == "rhythm")
        byName = 3.0;
    else if (positionName == "percussion")
        byName = 2.0;
    else if (positionName == "texture")
        byName = 1.0;

    // The rulebook's "priority" for this position is preferred; otherwise the rank by name stands,
    // so "rhythm" yields 3.0 and "lead" 5.0.
    return jsonNumberOr (jsonObjectOrNull (rolePositions, positionName), "priority", byName);
}

RoleDescription describeRole (const std::string& roleKey, double activityPercent)
{
    RoleDescription role;
    role.key = roleKey;

    // Each known key gets its own id from 1 to 6 and a confidence of 2 (lead, foundation,
    // rhythmic) or 1 (the rest).
    if (roleKey == RoleKeys::lead)
    {
        role.id = 1;
        role.confidence = 2;
        role.title = "Lead";
        role.subtitle = "Taking the lead in this session";
        role.summary = "Front and center \xe2\x80\x94 space carved around it";
        role.details = "Forward and present \xe2\x80\x94 clean top end, space cleared of anything that competes";
    }
    else if (roleKey == RoleKeys::support)
    {
        role.id = 2;
        role.confidence = 1;
        role.title = "Harmonic support";
        role.subtitle = "Supporting the lead, not competing with it";
        role.summary = "Behind the lead, presence pulled back to give it room";
        role.details = "Warm and full but sitting back \xe2\x80\x94 presence slightly rolled off so the lead cuts through";
    }
    else if (roleKey == RoleKeys::foundation)
    {
        role.id = 3;
        role.confidence = 2;
        role.title = "Foundation";
        role.subtitle = "Anchoring the low end";
        role.summary = "Locked in the lows, tight and controlled";
        role.details = "Tight and controlled \xe2\x80\x94 low end solid, nothing muddy above 200Hz";
    }
    else if (roleKey == RoleKeys::rhythmic)
    {
        role.id = 4;
        role.confidence = 2;
        role.title = "Rhythmic";
        role.subtitle = "Drives the groove";
        role.summary = "Punchy and tight, keeps the rhythm";
        role.details = "Punchy transients, natural room \xe2\x80\x94 tight and clear without being brittle";
    }
    else if (roleKey == RoleKeys::textural)
    {
        role.id = 5;
        role.confidence = 1;
        role.title = "Textural";
        role.subtitle = "Wide, airy, atmospheric";
        role.summary = "Pushed back and wide, lots of hall";
        role.details = "Airy and wide \xe2\x80\x94 high end open, pushed back in the depth, lots of hall";
    }
    else if (roleKey == RoleKeys::accent)
    {
        role.id = 6;
        role.confidence = 1;
        role.title = "Accent";
        // Only the accent's subtitle depends on activity. At 20% it gets the sparing text, and at
        // 35% or more the feature text.
        role.subtitle = activityPercent < 35.0 ? "Plays sparingly \xe2\x80\x94 appears for impact" : "Feature instrument";
        role.summary = "Full when it hits, creative space around it";
        role.details = "Bold and present when it hits \xe2\x80\x94 creative space, distinct character";
    }
    else
    {
        // An unmatched or empty key leaves the id, confidence and details as the description's
        // defaults. Only the title, subtitle and summary are set.
        role.title = "Listening";
        role.subtitle = "Still working it out";
        role.summary = "Holding decisions until the map settles";
    }

    return role;
}
