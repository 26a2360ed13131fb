// A reply of the language-model service, and the moves it carries applied to
// the parameters. The first byte picks what the rest is: the whole HTTP body,
// or only the model's text inside a well-formed message (so the fuzzer reaches
// the inner document without first having to learn the outer one).
#include "FuzzSession.h"

#include "assistant/MoveApplication.h"
#include "assistant/PluginMicClient.h"
#include "rules/Utf8.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const auto rest = quenta::fuzz::FuzzSession::text (data + 1, size - 1);
    if (! quenta::isValidUtf8 (rest))
        return 0; // the client refuses such a body before parsing, as a fuzz input it says nothing

    std::string body (rest);
    if ((data[0] & 1) != 0)
        body = R"({"type": "message", "content": [{"type": "text", "text": )" + nlohmann::json (body).dump() + "}]}";

    auto& session = quenta::fuzz::FuzzSession::get();
    session.restoreStart();
    const auto outcome = PluginMicClient::parseReply (200, juce::String::fromUTF8 (body.data(), (int) body.size()));
    if (outcome.ok)
        quenta::applyMoves (session.processor().parameters, outcome.result.moves);
    session.tickAndPlay();
    return 0;
}
