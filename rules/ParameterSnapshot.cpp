/*
 * Keeps one reading per parameter id in a map. Lookups of an unknown id return 0, or the caller's
 * value in limited. move replays the range's conversions so that later steps read what the
 * parameter will hold.
 */
#include "rules/ParameterSnapshot.h"

void ParameterSnapshot::set (const std::string& id, const Reading& reading)
{
    // Replaces any earlier reading stored under the same id.
    readings[id] = reading;
}

bool ParameterSnapshot::has (const std::string& id) const
{
    return readings.find (id) != readings.end();
}

float ParameterSnapshot::plain (const std::string& id) const
{
    const auto found = readings.find (id);
    return found != readings.end() ? found->second.plain : 0.0f;
}

float ParameterSnapshot::normalised (const std::string& id) const
{
    const auto found = readings.find (id);
    return found != readings.end() ? found->second.normalised : 0.0f;
}

float ParameterSnapshot::limited (const std::string& id, float plainValue) const
{
    const auto found = readings.find (id);
    // With no range there are no bounds, so the value passes through unchanged.
    if (found == readings.end() || found->second.range == nullptr)
        return plainValue;

    const auto& range = *found->second.range;
    return juce::jlimit (range.start, range.end, plainValue);
}

bool ParameterSnapshot::move (const std::string& id, float plainValue)
{
    const auto found = readings.find (id);
    if (found == readings.end())
        return false;

    auto& reading = found->second;
    if (reading.range == nullptr)
    {
        reading.plain = plainValue;
        // With no range, the plain value stands as given and its normalised form is only clamped,
        // so 1.7 reads as normalised 1.
        reading.normalised = juce::jlimit (0.0f, 1.0f, plainValue);
        return true;
    }

    // The setter takes the snapped value to 0..1, the parameter stores it
    // back on its range (snapped again), and reports it in 0..1.
    const auto& range = *reading.range;
    // On a 0..10 range with step 0.5, 3.3 snaps to 3.5, which is 0.35 normalised and maps back to
    // 3.5.
    const auto proportion = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    reading.plain = range.snapToLegalValue (range.convertFrom0to1 (proportion));
    reading.normalised = range.convertTo0to1 (reading.plain);
    return true;
}
