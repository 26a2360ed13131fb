/*
 * Turns a SendsDecision into one SendBus::Settings. Each send's dB level becomes a linear gain,
 * each reverb's type picks a fixed room size, damping and width, and the duck amount is clamped.
 * The finished set is handed to the bus in a single publish.
 */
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

    // Any other type, an empty one included, gets this character.
    return { 0.55f, 0.22f, 1.0f };
}

float sendGain (bool on, double levelDb)
{
    // The negated comparison also catches NaN, since every comparison with NaN is false. For
    // example, -6 dB gives about 0.501.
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
    SendBus::Settings settings;
    settings.reverbLevel = sendGain (decision.reverbOn, decision.reverbSendDb);
    settings.reverb2Level = sendGain (decision.reverb2On, decision.reverb2SendDb);
    settings.slapLevel = sendGain (decision.delayOn, decision.delaySendDb);

    const auto first = characterOf (decision.reverbType);
    settings.reverbRoomSize = first.roomSize;
    settings.reverbDamping = first.damping;
    settings.reverbWidth = first.width;

    const auto second = characterOf (decision.reverb2Type);
    settings.reverb2RoomSize = second.roomSize;
    settings.reverb2Damping = second.damping;
    settings.reverb2Width = second.width;

    // std::clamp would let NaN through unchanged, so NaN is mapped to 0 first.
    settings.duckAmount = std::isnan (decision.duck) ? 0.0f : (float) std::clamp (decision.duck, 0.0, 1.0);
    // Taken from the on flags, not the gains: a send that is on at -120 dB keeps the bus running
    // with a level of 0.
    settings.enabled = decision.reverbOn || decision.reverb2On || decision.delayOn;
    sends.settings.publish (settings);
}
