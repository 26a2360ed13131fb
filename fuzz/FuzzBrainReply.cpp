// A reply of the analysis service, as whatever answers at its address sends
// it: read into the decision records and, when taken, decided and played with
// through the processor's next tick.
#include "FuzzSession.h"

#include <cmath>
#include <cstdlib>

namespace
{
bool finite (std::initializer_list<double> values)
{
    for (const auto value : values)
        if (! std::isfinite (value))
            return false;
    return true;
}

// Every number a taken reply holds is finite, whatever the text said.
bool allFinite (const BrainClient::Blob& reply)
{
    const auto bandsFinite = [] (const std::vector<EqBand>& bands)
    {
        for (const auto& b : bands)
            if (! finite ({ b.freqHz, b.gainDb, b.q, b.slopeDbOct, b.boostDb, b.attenDb }))
                return false;
        return bands.size() <= (size_t) BrainClient::maxEqBands;
    };
    const auto compFinite = [] (const CompressorDecision& c)
    { return finite ({ c.ratio, c.attackMs, c.releaseMs, c.thresholdDb, c.targetGrDb, c.mixPct }); };

    const auto& g = reply.gain;
    const auto& s = reply.sends;
    const auto& d = reply.deess;
    return bandsFinite (reply.eq) && bandsFinite (reply.master.eq) && bandsFinite (reply.vocalChain.eq)
        && compFinite (reply.comp) && compFinite (reply.master.comp)
        && finite ({ g.fileGainDb, g.faderDb, g.faderTarget, s.reverbSendDb, s.reverb2SendDb, s.delaySendDb, d.frequencyHz,
                     d.thresholdDb, d.ratio, d.rangeDb, reply.transient.attack, reply.transient.release,
                     reply.pan.panPosition, reply.pitch.retuneSpeedMs, reply.pitch.humanizePct });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = BrainClient::parseReply (quenta::fuzz::FuzzSession::text (data, size));
    if (! parsed.has_value())
        return 0;
    if (! parsed->valid || ! allFinite (*parsed))
        std::abort();

    // The reply waits for the tick as a request job would leave it. The
    // client is enabled with its series spent, so the tick sends nothing.
    auto& session = quenta::fuzz::FuzzSession::get();
    session.restoreStart();
    auto& brain = session.processor().engine().brain;
    brain.enabled = true;
    brain.configureTick = 0;
    brain.requestKey = juce::String (session.processor().engine().currentStyle.get()) + "|" + "unknown";
    brain.attemptsLeft = 0;
    {
        const std::lock_guard<std::mutex> guard (brain.exchange->lock);
        brain.exchange->newest = std::make_shared<const BrainClient::Blob> (*parsed);
    }
    session.tickAndPlay();
    return 0;
}
