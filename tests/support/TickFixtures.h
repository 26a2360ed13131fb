#pragma once

#include "chain/ParameterIds.h"
#include "rules/RulebookSnapshot.h"
#include "rules/TickHost.h"
#include "rules/TickInputs.h"
#include "rules/TickTargets.h"
#include "rules/TrackTables.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenta::test
{
// The ranges and defaults of the parameters the engine's steps read, as the
// parameter layout gives them, so a move in a test snaps as the real
// parameter would.
struct TickParameter
{
    juce::NormalisableRange<float> range;
    float defaultValue;
};

inline const std::map<std::string, TickParameter>& tickParameters()
{
    const juce::NormalisableRange<float> toggle { 0.0f, 1.0f, 1.0f };
    const juce::NormalisableRange<float> macro { 0.0f, 200.0f, 1.0f };
    static const std::map<std::string, TickParameter> parameters {
        { ParamId::mode, { toggle, 0.0f } },
        { ParamId::instrument, { { 0.0f, (float) (quenta::kNumTrackTypes - 1), 1.0f }, 0.0f } },
        { ParamId::engage, { toggle, 1.0f } },
        { ParamId::mixLock, { toggle, 0.0f } },
        { ParamId::autoPan, { toggle, 1.0f } },
        { ParamId::advAuto, { toggle, 0.0f } },
        { ParamId::advFx, { toggle, 0.0f } },
        { ParamId::panSweep, { toggle, 0.0f } },
        { ParamId::spatial, { toggle, 1.0f } },
        { ParamId::whisper, { toggle, 0.0f } },
        { ParamId::macWidth, { macro, 100.0f } },
        { ParamId::macBright, { macro, 100.0f } },
        { ParamId::macDepth, { macro, 100.0f } },
        { ParamId::macPunch, { macro, 100.0f } },
        { ParamId::macWarmth, { macro, 100.0f } },
        { ParamId::macVocal, { { -6.0f, 6.0f, 0.5f }, 0.0f } },
        { ParamId::trimPan, { { -100.0f, 100.0f, 1.0f }, 0.0f } },
        { ParamId::trimVerb, { { 0.0f, 100.0f, 1.0f }, 0.0f } },
        { ParamId::broadcast, { toggle, 0.0f } },
        { ParamId::followGlobal, { toggle, 1.0f } },
        { ParamId::outTrim, { { -24.0f, 24.0f, 0.1f }, 0.0f } },
        { ParamId::autoCorrect, { toggle, 1.0f } },
        { ParamId::gentleGate, { toggle, 1.0f } },
        { ParamId::autoRideOn, { toggle, 1.0f } },
        { ParamId::autoRide, { { -6.0f, 6.0f, 0.01f }, 0.0f } },
        { ParamId::polarityFlip, { toggle, 0.0f } },
        { ParamId::advSpace, { toggle, 1.0f } },
        { ParamId::advParallel, { toggle, 1.0f } },
        { ParamId::genre, { { 0.0f, 7.0f, 1.0f }, 0.0f } },
        { ParamId::tempoSrc, { { 0.0f, 2.0f, 1.0f }, 0.0f } },
        { ParamId::rider, { toggle, 0.0f } },
        { ParamId::cleanVocal, { toggle, 0.0f } },
        { ParamId::pitch, { toggle, 0.0f } },
        { ParamId::pitchMode, { toggle, 0.0f } },
        { ParamId::pitchAmount, { { 0.0f, 100.0f, 1.0f }, 50.0f } },
        { ParamId::key, { { 0.0f, 25.0f, 1.0f }, 0.0f } },
        { ParamId::advDepth, { toggle, 1.0f } },
        { ParamId::trimDelay, { { 0.0f, 100.0f, 1.0f }, 0.0f } },
    };
    return parameters;
}

// A tick's inputs with the engine's parameters at their defaults (Channel
// Strip, instrument Auto, Auto Pan on, knobs centred), changed by `plain`.
inline TickInputs tickInputs (const std::map<std::string, float>& plain = {})
{
    TickInputs in;
    for (const auto& [id, parameter] : tickParameters())
    {
        const auto found = plain.find (id);
        const float value = found != plain.end() ? found->second : parameter.defaultValue;
        in.parameters.set (id, { value, parameter.range.convertTo0to1 (value), &parameter.range });
    }
    return in;
}

// The moves a tick made of one parameter, in order.
inline std::vector<float> movesOf (const TickTargets& out, const std::string& id)
{
    std::vector<float> values;
    for (const auto& move : out.moves)
        if (move.id == id)
            values.push_back (move.plain);
    return values;
}

// A classifier that heard `label` with a clear lead.
inline ClassifierResult heard (const char* label)
{
    ClassifierResult result;
    result.modelReady = result.hasResult = true;
    result.margin = 0.2f;
    result.label = label;
    return result;
}

inline RulebookPtr rulebookFrom (const char* json)
{
    return makeRulebookSnapshot ({ nlohmann::ordered_json::parse (json), "test" });
}

// A rulebook of tests/fixtures/rulebooks.
inline RulebookPtr rulebookFixture (const char* fileName)
{
    const auto file = juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks").getChildFile (fileName);
    return makeRulebookSnapshot ({ nlohmann::ordered_json::parse (file.loadFileAsString().toStdString()), fileName });
}

// A tick host that records what the tick asked of it: publications, loads of
// a followed style (from `styles`) and everything handed to the applier.
struct RecordingHost : TickHost
{
    std::optional<ReloadedRulebook> reloadRulebookIfChanged() override { return std::exchange (reload, std::nullopt); }

    std::optional<ReloadedRulebook> loadFollowedStyle (const std::string& style) override
    {
        loadedStyles.push_back (style);
        const auto found = styles.find (style);
        if (found == styles.end())
            return std::nullopt;
        return found->second;
    }

    HubPlacement publishToHub (const HubPublication& publication) override
    {
        publications.push_back (publication);
        return placement;
    }

    std::shared_ptr<const BrainClient::Blob> requestBrainDecision (const std::string& style, const std::string& trackName,
                                                                   const TrackFeatures& features) override
    {
        brainQuestions.push_back ({ style, trackName, features.detectedInstrument });
        return serviceReply;
    }

    void apply (const TickTargets& targets) noexcept override { applied.push_back (targets); }

    // What the tick asked the analysis service about, and the reply it gets.
    struct BrainQuestion
    {
        std::string style, trackName, instrument;
    };
    std::vector<BrainQuestion> brainQuestions;
    std::shared_ptr<const BrainClient::Blob> serviceReply;

    std::optional<ReloadedRulebook> reload;
    std::map<std::string, ReloadedRulebook> styles;
    HubPlacement placement;
    std::vector<std::string> loadedStyles;
    std::vector<HubPublication> publications;
    std::vector<TickTargets> applied;
};
} // namespace quenta::test
