#pragma once

#include "rules/BrainClient.h"
#include "rules/RulebookSnapshot.h"
#include "rules/TrackFeatures.h"

#include <memory>
#include <optional>
#include <string>

struct TickTargets;

// What the tick publishes into the session hub. The solver places every
// track again with it before the call returns.
struct HubPublication
{
    std::string instrumentKey;
    double levelDb = -120.0;
    RulebookPtr rulebook;

    // Written into this track's record first, when given.
    std::optional<std::string> trackName;
    std::optional<std::string> styleName;
    std::optional<std::string> suggestedRole;
};

// A rulebook the host took because its file changed, with the status the
// window shows for it.
struct ReloadedRulebook
{
    RulebookPtr rulebook;
    std::string status;
};

// This track's placement after a publication: its role and pan, and whether
// it clashes with another track, at which frequency and how deep it carves
// (a cut in dB, 0 or below).
struct HubPlacement
{
    std::string role;
    float panTarget = 0.0f;
    bool clash = false;
    float clashFreqHz = 0.0f;
    float clashCutDb = 0.0f;
};

// The few things a tick needs done between its decisions, and the one applier
// of what it decided. The processor provides it; the decisions themselves
// never reach beyond their inputs.
class TickHost
{
public:
    virtual ~TickHost() = default;

    // When the current style's rulebook file changed on disk and parses, the
    // host makes it current and returns it; otherwise nothing. The tick
    // starts the mix over itself.
    virtual std::optional<ReloadedRulebook> reloadRulebookIfChanged() = 0;

    // Makes the style the session file or the session broadcast names
    // current when its rulebook loads; otherwise the previous one stays, the
    // window shows that it was not found, and nothing is returned. The tick
    // starts the mix over itself.
    virtual std::optional<ReloadedRulebook> loadFollowedStyle (const std::string& style) = 0;

    virtual HubPlacement publishToHub (const HubPublication& publication) = 0;

    // The analysis service (the host's client): the address looked up again
    // now and then, the newest reply taken into use, and a request about this
    // track started when one is due. Returns the reply this tick's channel
    // decisions take their records from, or null for the rulebook's.
    virtual std::shared_ptr<const BrainClient::Blob> requestBrainDecision (const std::string& style, const std::string& trackName,
                                                                           const TrackFeatures& features) = 0;

    // Writes the targets into the stages, the chain, the shared flags and the
    // parameters (with host notification). Never throws.
    virtual void apply (const TickTargets& targets) noexcept = 0;
};
