/*
 * Loads the classifier's model from one folder. The label file is read within size, depth and
 * count bounds and fills the names and dim. Those counts then size the raw float table, each row
 * of which is scaled to unit length. Only after both files pass is the encoder opened. A single
 * process-wide copy is made on the first request and kept, whether the load succeeded or not.
 */
#include "rules/listening/ClapModel.h"

#include "rules/BoundedFile.h"
#include "rules/RulebookReaders.h"
#include "rules/listening/EmbeddingScores.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
// Every element as a string; one that is not a string keeps its row as an
// empty name, which is never published.
bool readNames (const nlohmann::ordered_json& doc, const char* key, std::vector<juce::String>& names)
{
    const auto member = doc.find (key);
    if (member == doc.end() || ! member->is_array())
        return false;

    for (const auto& element : *member)
        names.push_back (juce::String::fromUTF8 (jsonString (element).c_str()));
    // An empty array fails the whole label file, just as a missing one does.
    return ! names.empty();
}

bool readDim (const nlohmann::ordered_json& doc, int& dim)
{
    const auto member = doc.find ("dim");
    if (member == doc.end())
    {
        // A missing "dim" means 512; a present one must be a number.
        dim = 512;
        return true;
    }

    if (! member->is_number())
        return false;
    const double value = member->get<double>();
    // NaN fails the first test, 512.5 fails the floor check, and 0 or 9000 fall outside 1..maxDim.
    if (! (value >= 1.0 && value <= (double) ClapModel::maxDim) || value != std::floor (value))
        return false;
    dim = (int) value;
    return true;
}

bool readLabelFile (const juce::File& file, ClapModel& model)
{
    const auto read = quenta::readFileWithin (file, (std::size_t) ClapModel::maxLabelFileBytes);
    if (! read)
        return false;

    const quenta::JsonLimits limits { (std::size_t) ClapModel::maxLabelFileBytes, ClapModel::maxLabelFileDepth, ClapModel::maxLabelFileValues };
    const auto doc = quenta::parseJsonWithin (read.bytes, limits);
    // The && chain stops at the first failure; labels, genres and dim must all be read here before
    // `readEmbeddings` can size the table from them.
    return doc.is_object()
        && readNames (doc, "labels", model.labels)
        && readNames (doc, "genres", model.genres)
        && readDim (doc, model.dim);
}

// Takes exactly one row per label and genre; extra bytes after them are
// ignored, a short file, one larger than the largest table or a value that is
// not finite refuses the table.
bool readEmbeddings (const juce::File& file, ClapModel& model)
{
    const size_t rows = model.labels.size() + model.genres.size();
    // For example, 100 labels and 20 genres at dim 512 give 61440 values, which is 245760 bytes.
    const size_t values = rows * (size_t) model.dim;
    if (values > ClapModel::maxTableValues)
        return false;

    const auto read = quenta::readFileWithin (file, ClapModel::maxTableValues * sizeof (float));
    if (! read || read.bytes.size() < values * sizeof (float))
        return false;

    model.textEmbeds.resize (values);
    // The floats are copied byte for byte, so the file must be in this machine's byte order.
    std::memcpy (model.textEmbeds.data(), read.bytes.data(), values * sizeof (float));

    for (const float v : model.textEmbeds)
        if (! std::isfinite (v))
            return false;

    for (size_t row = 0; row < rows; ++row)
        quenta::normaliseToUnitLength (model.textEmbeds.data() + row * (size_t) model.dim, model.dim);
    return true;
}
} // namespace

std::shared_ptr<ClapModel> loadClapModel (const juce::File& folder, const AudioEncoderOpener& open)
{
    auto model = std::make_shared<ClapModel>();
    // Anything thrown while parsing, reading or opening leaves the model marked not loaded instead
    // of escaping.
    try
    {
        if (readLabelFile (folder.getChildFile ("clap_labels.json"), *model)
            && readEmbeddings (folder.getChildFile ("clap_text_embeds.f32"), *model))
        {
            model->encoder = open ? open (folder.getChildFile ("clap_audio_baked.onnx")) : nullptr;
            // Even with both files good, the model counts as loaded only when the encoder opened.
            model->loaded = model->encoder != nullptr;
        }
    }
    catch (...)
    {
        model->loaded = false;
    }
    return model;
}

std::shared_ptr<const ClapModel> sharedClapModel (const juce::File& folder)
{
    static std::once_flag once;
    static std::shared_ptr<const ClapModel> model;
    // Only the first caller's folder is ever read; later callers get that same model even if they
    // name another folder, and a failed load stays failed.
    std::call_once (once, [&folder] { model = loadClapModel (folder); });
    return model;
}
