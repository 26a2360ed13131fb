#pragma once

#include <string>
#include <vector>

// A setting the rule engine would like a hosted plug-in to take: the first of
// its parameters whose name contains one of the keywords gets the value,
// converted by the plug-in's own text parser (so "4.0:1" or "-3.0" mean what
// the plug-in's own display would).
struct RackParameterHint
{
    std::vector<std::string> keywords;
    std::string value;

    bool operator== (const RackParameterHint& other) const { return keywords == other.keywords && value == other.value; }
};

using RackParameterHints = std::vector<RackParameterHint>;
