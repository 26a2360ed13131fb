#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>

// The host parameters as one rule-engine tick sees them, by id: plain (raw)
// and normalised values, and each parameter's range so that a move the tick
// decides can be seen by its later steps exactly as the parameter will hold
// it. A parameter that does not exist reads 0 and takes no moves.
class ParameterSnapshot
{
public:
    struct Reading
    {
        float plain = 0.0f;
        float normalised = 0.0f;
        // Owned by the parameter (or the test) for as long as the snapshot is used.
        const juce::NormalisableRange<float>* range = nullptr;
    };

    void set (const std::string& id, const Reading& reading);

    bool has (const std::string& id) const;
    float plain (const std::string& id) const;
    float normalised (const std::string& id) const;
    bool on (const std::string& id) const { return plain (id) > 0.5f; }

    // A plain value brought within the parameter's range (unchanged for a
    // parameter without one), as a move would hold it before snapping.
    float limited (const std::string& id, float plainValue) const;

    // Moves the parameter as its host-notifying setter would: the plain value
    // becomes a normalised one on its range and is snapped to the range's
    // step. Returns false, changing nothing, for a parameter that does not
    // exist.
    bool move (const std::string& id, float plainValue);

private:
    std::map<std::string, Reading, std::less<>> readings;
};
