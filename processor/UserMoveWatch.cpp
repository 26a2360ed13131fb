#include "processor/UserMoveWatch.h"

#include "rules/MixState.h"
#include "rules/TickSteps.h"

namespace
{
thread_local int engineMovesInProgress = 0;
} // namespace

UserMoveWatch::EngineMove::EngineMove() noexcept
{
    ++engineMovesInProgress;
}

UserMoveWatch::EngineMove::~EngineMove()
{
    --engineMovesInProgress;
}

bool UserMoveWatch::EngineMove::inProgress() noexcept
{
    return engineMovesInProgress > 0;
}

UserMoveWatch::UserMoveWatch (juce::AudioProcessorValueTreeState& parameters,
                              std::array<std::atomic<bool>, numOverrides>& overridesToClaim)
    : overrides (overridesToClaim),
      mode (*parameters.getRawParameterValue (ParamId::mode))
{
    static_assert (std::size (watchedKnobs) == std::tuple_size_v<decltype (watched)>);
    for (size_t i = 0; i < watched.size(); ++i)
    {
        auto& knob = watched[i];
        knob.parameter = parameters.getParameter (watchedKnobs[i].id);
        knob.flag = watchedKnobs[i].flag;
        knob.engineValue.store (knob.parameter->getValue());
        knob.parameter->addListener (this);
    }
}

UserMoveWatch::~UserMoveWatch()
{
    for (auto& knob : watched)
        knob.parameter->removeListener (this);
}

void UserMoveWatch::engineMoved (int parameterIndex, float newValue) noexcept
{
    for (auto& knob : watched)
        if (knob.parameter->getParameterIndex() == parameterIndex)
            knob.engineValue.store (newValue, std::memory_order_relaxed);
}

void UserMoveWatch::parameterValueChanged (int parameterIndex, float newValue)
{
    // The thread-local count is read for a watched knob only: a host that
    // loads this module and moves other parameters from its own threads then
    // never touches the module's thread-local storage from them, where
    // clang 14's leak checker cannot follow it once the host loads further
    // libraries (it crashes at the host's exit).
    for (auto& knob : watched)
    {
        if (knob.parameter->getParameterIndex() != parameterIndex)
            continue;

        if (engineMovesInProgress > 0)
            knob.engineValue.store (newValue, std::memory_order_relaxed);
        else if (mode.load (std::memory_order_relaxed) < 0.5f
                 && movedByUser (newValue, knob.engineValue.load (std::memory_order_relaxed)))
            overrides[(size_t) knob.flag].store (true, std::memory_order_release);
    }
}
