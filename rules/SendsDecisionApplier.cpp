#include "rules/SendsDecisionApplier.h"

#include <algorithm>
#include <cmath>

namespace
{
struct ReverbCharacter
{
    float roomSize, damping, width;
};

ReverbCharacter characterOf (const std::string& type)
{
    if (type == "hall")
        return { 0.9f, 0.4f, 1.0f };

    if (type == "room")
        return { 0.28f, 0.6f, 0.9f };

    return { 0.55f, 0.22f, 1.0f };
}

float sendGain (bool on, double levelDb)
{
    if (! on || ! (levelDb > -100.0))
        return 0.0f;

    // A level too large for the render thread's float would turn into inf
    // there; it counts as off like any other level that is not a number.
    const auto gain = (float) std::pow (10.0, levelDb / 20.0);
    return std::isfinite (gain) ? gain : 0.0f;
}
} // namespace

void applySendsDecision (SendBus& sends, const SendsDecision& decision)
{
    sends.reverbLevel = sendGain (decision.reverbOn, decision.reverbSendDb);
    sends.reverb2Level = sendGain (decision.reverb2On, decision.reverb2SendDb);
    sends.slapLevel = sendGain (decision.delayOn, decision.delaySendDb);

    const auto first = characterOf (decision.reverbType);
    sends.reverbRoomSize = first.roomSize;
    sends.reverbDamping = first.damping;
    sends.reverbWidth = first.width;

    const auto second = characterOf (decision.reverb2Type);
    sends.reverb2RoomSize = second.roomSize;
    sends.reverb2Damping = second.damping;
    sends.reverb2Width = second.width;

    sends.duckAmount = std::isnan (decision.duck) ? 0.0f : (float) std::clamp (decision.duck, 0.0, 1.0);
    sends.dirty = true;
    sends.enabled = decision.reverbOn || decision.reverb2On || decision.delayOn;
}
