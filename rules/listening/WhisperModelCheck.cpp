// Compiled only with whisper.cpp: the tensor types' sizes are ggml's own.
#include "rules/listening/WhisperModelCheck.h"

#include <ggml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace quenta
{
namespace
{
constexpr std::uint32_t modelMagic = 0x67676d6c;   // "ggml"

// The library finds its special tokens (end of text, timestamps) by their
// place in the English vocabulary; a smaller one leaves them out and decoding
// reads past its tables.
constexpr std::int32_t minVocabulary = 51864;
// Upper bounds on header values keep every count and size derived from them small enough for the
// 64-bit and 32-bit arithmetic below.
constexpr std::int32_t maxVocabulary = 1 << 18;
constexpr std::int32_t maxContext = 1 << 14;
constexpr std::int32_t maxWidth = 1 << 13;
constexpr std::int32_t maxHeads = 256;
constexpr std::int32_t maxLayers = 256;
constexpr std::int32_t maxMelBands = 1024;
constexpr std::int32_t fftBins = 201;               // the library's 400-point frames
constexpr std::uint32_t maxTokenBytes = 1024;
constexpr std::int32_t maxNameBytes = 256;
constexpr std::int32_t maxDimensions = 4;           // the library reads them into four slots

// Reads the file's little-endian fields in order; any read past the end
// marks the walk as short.
class Cursor
{
public:
    // The cursor only reads through `d`; the caller's buffer must outlive it.
    Cursor (const char* d, std::size_t s) : data (d), size (s) {}

    template <typename T>
    bool read (T& value)
    {
        // A field is read whole or not at all, and on failure the offset stays put.
        if (! has (sizeof value))
            return false;
        // memcpy copies the bytes in host order and needs no alignment of the file data.
        std::memcpy (&value, data + offset, sizeof value);
        offset += sizeof value;
        return true;
    }

    bool skip (std::uint64_t bytes)
    {
        if (! has (bytes))
            return false;
        // The cast cannot truncate, since has has already checked that `bytes` fits in what
        // remains.
        offset += (std::size_t) bytes;
        return true;
    }

    bool text (std::size_t bytes, std::string& out)
    {
        if (! has (bytes))
            return false;
        out.assign (data + offset, bytes);
        offset += bytes;
        return true;
    }

    // The tensor loop runs until this holds, so any trailing bytes must parse as a tensor record.
    bool atEnd() const { return offset == size; }

private:
    // Comparing against the remaining size, rather than adding to the offset, cannot overflow,
    // because offset never exceeds size.
    bool has (std::uint64_t bytes) const { return bytes <= size - offset; }

    const char* data;
    std::size_t size;
    std::size_t offset = 0;
};

struct Header
{
    std::int32_t vocabulary, audioContext, audioWidth, audioHeads, audioLayers;
    std::int32_t textContext, textWidth, textHeads, textLayers, melBands, fileType;
};

// Both bounds are inclusive.
bool within (std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// The weight type of the model's large matrices for the file's type; only the
// ones the library maps (it stops the process on any other).
bool weightTypeFor (std::int32_t fileType, ggml_type& type)
{
    // The remainder strips the quantisation version folded into the file type, leaving the base
    // type the cases list.
    switch (fileType % GGML_QNT_VERSION_FACTOR)
    {
        case GGML_FTYPE_ALL_F32:
        case GGML_FTYPE_MOSTLY_F16:
        case GGML_FTYPE_MOSTLY_Q4_0:
        case GGML_FTYPE_MOSTLY_Q4_1:
        case GGML_FTYPE_MOSTLY_Q8_0:
        case GGML_FTYPE_MOSTLY_Q5_0:
        case GGML_FTYPE_MOSTLY_Q5_1:
        case GGML_FTYPE_MOSTLY_Q2_K:
        case GGML_FTYPE_MOSTLY_Q3_K:
        case GGML_FTYPE_MOSTLY_Q4_K:
        case GGML_FTYPE_MOSTLY_Q5_K:
        case GGML_FTYPE_MOSTLY_Q6_K:
            type = ggml_ftype_to_ggml_type ((ggml_ftype) (fileType % GGML_QNT_VERSION_FACTOR));
            return true;
        default:
            return false;
    }
}

struct Expected
{
    ggml_type type;
    std::int64_t extent[maxDimensions];
    // Set when the file's record for this tensor has been read, which is how duplicates are
    // caught.
    bool seen = false;
};

// The tensors the library creates for a header, by name, with the type and
// shape (fastest dimension first) it gives each.
std::map<std::string, Expected> expectedTensors (const Header& h, ggml_type weights)
{
    // The convolution weights are F32 only in an all-F32 file and F16 otherwise, whatever the
    // quantisation of the other matrices.
    const ggml_type convolution = weights == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    std::map<std::string, Expected> tensors;
    // Unused dimensions are 1 and the fourth is always 1, matching how a record's own shape is
    // padded below.
    auto add = [&tensors] (const std::string& name, ggml_type type, std::int64_t a, std::int64_t b = 1, std::int64_t c = 1)
    { tensors[name] = Expected { type, { a, b, c, 1 } }; };

    const std::int64_t w = h.audioWidth;
    add ("encoder.positional_embedding", GGML_TYPE_F32, w, h.audioContext);
    add ("encoder.conv1.weight", convolution, 3, h.melBands, w);
    add ("encoder.conv1.bias", GGML_TYPE_F32, 1, w);
    add ("encoder.conv2.weight", convolution, 3, w, w);
    add ("encoder.conv2.bias", GGML_TYPE_F32, 1, w);
    add ("encoder.ln_post.weight", GGML_TYPE_F32, w);
    add ("encoder.ln_post.bias", GGML_TYPE_F32, w);

    auto block = [&] (const std::string& prefix, std::int64_t width, bool crossAttention)
    {
        add (prefix + "mlp_ln.weight", GGML_TYPE_F32, width);
        add (prefix + "mlp_ln.bias", GGML_TYPE_F32, width);
        add (prefix + "mlp.0.weight", weights, width, 4 * width);
        add (prefix + "mlp.0.bias", GGML_TYPE_F32, 4 * width);
        add (prefix + "mlp.2.weight", weights, 4 * width, width);
        add (prefix + "mlp.2.bias", GGML_TYPE_F32, width);
        // Each literal is copied into a string so it can be compared and concatenated.
        for (const std::string attention : { "attn", "cross_attn" })
        {
            // Encoder blocks pass false, so they get self-attention only, while decoder blocks
            // also get cross-attention.
            if (attention == "cross_attn" && ! crossAttention)
                break;
            add (prefix + attention + "_ln.weight", GGML_TYPE_F32, width);
            add (prefix + attention + "_ln.bias", GGML_TYPE_F32, width);
            add (prefix + attention + ".query.weight", weights, width, width);
            add (prefix + attention + ".query.bias", GGML_TYPE_F32, width);
            // The key projection is listed without a bias, so a file holding one fails as an
            // unknown tensor.
            add (prefix + attention + ".key.weight", weights, width, width);
            add (prefix + attention + ".value.weight", weights, width, width);
            add (prefix + attention + ".value.bias", GGML_TYPE_F32, width);
            add (prefix + attention + ".out.weight", weights, width, width);
            add (prefix + attention + ".out.bias", GGML_TYPE_F32, width);
        }
    };
    for (int layer = 0; layer < h.audioLayers; ++layer)
        block ("encoder.blocks." + std::to_string (layer) + ".", w, false);

    const std::int64_t t = h.textWidth;
    add ("decoder.positional_embedding", GGML_TYPE_F32, t, h.textContext);
    // The token embedding's row count comes from the header's vocabulary size, so a header and
    // table that disagree fail on shape.
    add ("decoder.token_embedding.weight", weights, t, h.vocabulary);
    add ("decoder.ln.weight", GGML_TYPE_F32, t);
    add ("decoder.ln.bias", GGML_TYPE_F32, t);
    for (int layer = 0; layer < h.textLayers; ++layer)
        block ("decoder.blocks." + std::to_string (layer) + ".", t, true);
    return tensors;
}

std::string headerProblem (const Header& h)
{
    // The checks run in order and the first failure is the one reported.
    if (! within (h.vocabulary, minVocabulary, maxVocabulary))
        return "vocabulary size out of range";
    if (! within (h.audioContext, 1, maxContext) || ! within (h.textContext, 1, maxContext))
        return "context out of range";
    if (! within (h.audioWidth, 1, maxWidth) || h.textWidth != h.audioWidth)
        return "width out of range";
    // Each width must divide evenly by its head count.
    if (! within (h.audioHeads, 1, maxHeads) || ! within (h.textHeads, 1, maxHeads)
        || h.audioWidth % h.audioHeads != 0 || h.textWidth % h.textHeads != 0)
        return "heads out of range";
    if (! within (h.audioLayers, 1, maxLayers) || ! within (h.textLayers, 1, maxLayers))
        return "layers out of range";
    if (! within (h.melBands, 1, maxMelBands))
        return "mel bands out of range";
    return {};
}
} // namespace

std::string whisperModelProblem (const char* data, std::size_t size)
{
    Cursor in (data, size);

    std::uint32_t magic = 0;
    if (! in.read (magic) || magic != modelMagic)
        return "not a speech model";

    Header h {};
    // The eleven fields are read in exactly this order, and a file ending partway stops at the
    // first missing one.
    for (auto* field : { &h.vocabulary, &h.audioContext, &h.audioWidth, &h.audioHeads, &h.audioLayers,
                         &h.textContext, &h.textWidth, &h.textHeads, &h.textLayers, &h.melBands, &h.fileType })
        if (! in.read (*field))
            return "ends in its header";
    if (auto problem = headerProblem (h); ! problem.empty())
        return problem;

    ggml_type weights;
    // A negative type is rejected before the remainder, which would otherwise be negative too.
    if (h.fileType < 0 || ! weightTypeFor (h.fileType, weights))
        return "unknown weight type";

    // Every row of a block-quantised matrix holds whole blocks.
    if (h.audioWidth % ggml_blck_size (weights) != 0)
        return "width does not fit the weight type";

    std::int32_t filterBands = 0, filterBins = 0;
    if (! in.read (filterBands) || ! in.read (filterBins))
        return "ends in its mel filters";
    // The filter table must be melBands by the library's 201 bins.
    if (filterBands != h.melBands || filterBins != fftBins)
        return "mel filters do not fit the model";
    // 64-bit multiplication: at most 1024 bands × 201 bins × 4 bytes, skipped without being read.
    if (! in.skip ((std::uint64_t) filterBands * (std::uint64_t) filterBins * sizeof (float)))
        return "ends in its mel filters";

    std::int32_t tokens = 0;
    if (! in.read (tokens))
        return "ends in its vocabulary";
    // The token count is checked on its own, apart from the header's vocabulary.
    if (! within (tokens, 0, maxVocabulary))
        return "vocabulary out of range";
    for (std::int32_t i = 0; i < tokens; ++i)
    {
        std::uint32_t length = 0;
        if (! in.read (length))
            return "ends in its vocabulary";
        // Each token's bytes are capped before skipping, so the length is never taken on trust.
        if (length > maxTokenBytes)
            return "token too long";
        if (! in.skip (length))
            return "ends in its vocabulary";
    }

    auto tensors = expectedTensors (h, weights);
    std::size_t seen = 0;
    // Records continue to the exact end of the file; each must name an expected tensor once.
    while (! in.atEnd())
    {
        std::int32_t dimensions = 0, nameBytes = 0, fileTypeOfTensor = 0;
        if (! in.read (dimensions) || ! in.read (nameBytes) || ! in.read (fileTypeOfTensor))
            return "ends in a tensor record";
        // The type field must name a real ggml type before it is used to size elements.
        if (! within (dimensions, 1, maxDimensions) || ! within (nameBytes, 1, maxNameBytes)
            || ! within (fileTypeOfTensor, 0, GGML_TYPE_COUNT - 1))
            return "tensor record out of range";

        // Missing dimensions stay 1, so a two-dimensional record compares as {a, b, 1, 1}.
        std::int64_t extent[maxDimensions] = { 1, 1, 1, 1 };
        for (std::int32_t d = 0; d < dimensions; ++d)
        {
            std::int32_t value = 0;
            if (! in.read (value))
                return "ends in a tensor record";
            // Expected extents come from positive header values, so a zero or negative extent
            // fails the shape check.
            extent[d] = value;
        }

        std::string name;
        if (! in.text ((std::size_t) nameBytes, name))
            return "ends in a tensor record";

        const auto found = tensors.find (name);
        if (found == tensors.end())
            return "unknown tensor " + name;
        auto& expected = found->second;
        if (expected.seen)
            return "tensor " + name + " twice";
        if (! std::equal (extent, extent + maxDimensions, expected.extent))
            return "tensor " + name + " has the wrong shape";

        // The library reads the bytes of the type it made, and refuses a file
        // whose own type would need another count; it counts the elements in
        // 32 bits.
        const std::int64_t elements = extent[0] * extent[1] * extent[2];
        // Elements are counted in 64 bits and rejected above INT32_MAX, since the library counts
        // in 32.
        if (elements > INT32_MAX)
            return "tensor " + name + " too large";
        // Bytes the library reads for the type it made: blocks per row times bytes per block times
        // rows. Example: an F16 384×1536 matrix has block size 1 and 2 bytes per element, giving
        // 384 × 2 × 1536.
        const auto bytes = (std::uint64_t) (extent[0] / ggml_blck_size (expected.type)) * ggml_type_size (expected.type)
                         * (std::uint64_t) (extent[1] * extent[2]);
        // The record's own type must give the same byte count: elements times its type size over
        // the expected block size. An F32 record where F16 is expected gives twice the bytes and
        // fails.
        if ((std::uint64_t) elements * ggml_type_size ((ggml_type) fileTypeOfTensor)
                / (std::uint64_t) ggml_blck_size (expected.type) != bytes)
            return "tensor " + name + " has the wrong type";
        // Tensor data is skipped, not read; only its length must be there.
        if (! in.skip (bytes))
            return "ends in tensor " + name;

        expected.seen = true;
        ++seen;
    }

    // With duplicates already refused, the count equals the map's size only when every expected
    // tensor appeared.
    if (seen != tensors.size())
        return "ends before all its tensors";
    // An empty string means no problem was found.
    return {};
}
} // namespace quenta
