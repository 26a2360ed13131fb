/*
 * Builds a small speech model file in memory, then writes it to disk in one go. The file holds a
 * run of header integers, a random mel filter table, a list of tokens, and named tensors for the
 * encoder and then the decoder. ModelWriter collects everything in one memory stream and draws
 * every weight from a single generator seeded by `seed`. Weights are drawn in the order the
 * tensors are written, so the same seed always gives the same bytes.
 */
#include "support/TinySpeechModel.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quenta::test
{
namespace
{
constexpr std::uint32_t fileMagic = 0x67676d6c;   // "ggml"
constexpr int vocabularySize = 51864;             // English-only models
constexpr int audioContext = 1500;                // 30 s of mel frames, halved
constexpr int width = 32;
constexpr int heads = 2;
constexpr int layers = 1;
constexpr int textContext = 16;
constexpr int melBands = 80;
constexpr int fftBins = 201;
constexpr int halfPrecision = 1;                  // the file's weight type
constexpr int writtenTokens = 256;

enum class Precision { single, half };

// Converts a float to a half-precision bit pattern by truncation. Values too small for a normal
// half become a signed zero, and values too large (including NaN) become infinity. For example,
// 1.0f has exponent field 127, which rebiases to 15, and a zero mantissa, giving 0x3c00.
std::uint16_t toHalf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    // Moves the sign from bit 31 down to bit 15.
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Rebias from the float's 127 to the half's 15.
    const int exponent = (int) ((bits >> 23) & 0xffu) - 127 + 15;
    // Keeps the top 10 of the 23 mantissa bits and drops the rest without rounding.
    const std::uint32_t mantissa = (bits >> 13) & 0x3ffu;
    if (exponent <= 0)
        return (std::uint16_t) sign;                  // too small: zero
    if (exponent >= 31)
        return (std::uint16_t) (sign | 0x7c00u);      // too large: infinity
    return (std::uint16_t) (sign | ((std::uint32_t) exponent << 10) | mantissa);
}

// `out` is public because writeTinySpeechModel also writes the magic number and raw token bytes to
// it directly.
class ModelWriter
{
public:
    ModelWriter (std::uint32_t seed) : random (seed) {}

    void int32 (int value) { out.writeInt (value); }

    void floats (std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            out.writeFloat (next());
    }

    // A tensor record: dimensions (fastest first), name, type, then the data.
    void tensor (const std::string& name, std::initializer_list<int> shape, Precision precision)
    {
        // The header order is: dimension count, name length, type flag (1 for half, 0 for single),
        // then each extent. `count` is the product of the extents.
        int32 ((int) shape.size());
        int32 ((int) name.size());
        int32 (precision == Precision::half ? 1 : 0);
        std::size_t count = 1;
        for (const int extent : shape)
        {
            int32 (extent);
            count *= (std::size_t) extent;
        }
        out.write (name.data(), name.size());
        if (precision == Precision::single)
            floats (count);
        else
            for (std::size_t i = 0; i < count; ++i)
                out.writeShort ((short) toHalf (next()));
    }

    // A transformer block's weights; the decoder's also attend to the audio.
    void block (const std::string& prefix, bool crossAttention)
    {
        tensor (prefix + "mlp_ln.weight", { width }, Precision::single);
        tensor (prefix + "mlp_ln.bias", { width }, Precision::single);
        // This is 32 × 128, so 4096 values, written as 8192 bytes in half precision.
        tensor (prefix + "mlp.0.weight", { width, 4 * width }, Precision::half);
        tensor (prefix + "mlp.0.bias", { 4 * width }, Precision::single);
        tensor (prefix + "mlp.2.weight", { 4 * width, width }, Precision::half);
        tensor (prefix + "mlp.2.bias", { width }, Precision::single);
        // Each literal is copied into a std::string, so the `==` below compares text rather than
        // pointers. The key projection gets a weight but no bias.
        for (const std::string attention : { "attn", "cross_attn" })
        {
            // The encoder stops after self-attention, and the decoder goes on to "cross_attn".
            if (attention == "cross_attn" && ! crossAttention)
                break;
            tensor (prefix + attention + "_ln.weight", { width }, Precision::single);
            tensor (prefix + attention + "_ln.bias", { width }, Precision::single);
            tensor (prefix + attention + ".query.weight", { width, width }, Precision::half);
            tensor (prefix + attention + ".query.bias", { width }, Precision::single);
            tensor (prefix + attention + ".key.weight", { width, width }, Precision::half);
            tensor (prefix + attention + ".value.weight", { width, width }, Precision::half);
            tensor (prefix + attention + ".value.bias", { width }, Precision::single);
            tensor (prefix + attention + ".out.weight", { width, width }, Precision::half);
            tensor (prefix + attention + ".out.bias", { width }, Precision::single);
        }
    }

    juce::MemoryOutputStream out;

private:
    // Every weight and every mel table entry comes from here, normally distributed around 0 with a
    // spread of 0.5.
    float next() { return spread (random); }

    std::mt19937 random;
    std::normal_distribution<float> spread { 0.0f, 0.5f };
};
} // namespace

void writeTinySpeechModel (const juce::File& file, std::uint32_t seed, bool plainSpace)
{
    ModelWriter w (seed);
    w.out.writeInt ((int) fileMagic);
    // These are eleven integers in a fixed order. The audio side's context, width, heads and
    // layers come first, then the text side's, then the mel band count and the weight type.
    for (const int value : { vocabularySize, audioContext, width, heads, layers,
                             textContext, width, heads, layers, melBands, halfPrecision })
        w.int32 (value);

    w.int32 (melBands);
    w.int32 (fftBins);
    // The mel filter table: 80 × 201 = 16080 random single-precision floats.
    w.floats ((std::size_t) melBands * fftBins);

    // The tokens the file names; the library names the rest itself.
    w.int32 (writtenTokens);
    for (int i = 0; i < writtenTokens; ++i)
    {
        // With `plainSpace`, token 0 is a lone space; otherwise it is " w0". The others are " w1"
        // up to " w255".
        const auto token = i == 0 && plainSpace ? std::string (" ") : " w" + std::to_string (i);
        w.int32 ((int) token.size());
        w.out.write (token.data(), token.size());
    }

    // 32 × 1500 = 48000 single-precision values.
    w.tensor ("encoder.positional_embedding", { width, audioContext }, Precision::single);
    w.tensor ("encoder.conv1.weight", { 3, melBands, width }, Precision::half);
    w.tensor ("encoder.conv1.bias", { 1, width }, Precision::single);
    w.tensor ("encoder.conv2.weight", { 3, width, width }, Precision::half);
    w.tensor ("encoder.conv2.bias", { 1, width }, Precision::single);
    w.tensor ("encoder.ln_post.weight", { width }, Precision::single);
    w.tensor ("encoder.ln_post.bias", { width }, Precision::single);
    for (int layer = 0; layer < layers; ++layer)
        w.block ("encoder.blocks." + std::to_string (layer) + ".", false);

    w.tensor ("decoder.positional_embedding", { width, textContext }, Precision::single);
    // 32 × 51864 = 1,659,648 half-precision values, about 3.3 MB. This is by far the largest
    // tensor in the file.
    w.tensor ("decoder.token_embedding.weight", { width, vocabularySize }, Precision::half);
    w.tensor ("decoder.ln.weight", { width }, Precision::single);
    w.tensor ("decoder.ln.bias", { width }, Precision::single);
    for (int layer = 0; layer < layers; ++layer)
        w.block ("decoder.blocks." + std::to_string (layer) + ".", true);

    // Creating the parent folder lets the file be written into a folder that does not exist yet.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (w.out.getData(), w.out.getDataSize());
}
} // namespace quenta::test
