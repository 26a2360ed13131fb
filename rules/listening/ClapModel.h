#pragma once

#include "rules/listening/AudioEncoder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// The instrument classifier's model: its audio encoder, and one text
// embedding per instrument label and per genre, each scaled to unit length.
// Read from three files in one folder:
//   clap_labels.json       {"labels": [...], "genres": [...], "dim": 512}
//   clap_text_embeds.f32   raw floats in the machine's byte order: the label
//                          rows in label order, then the genre rows
//   clap_audio_baked.onnx  the audio encoder
struct ClapModel
{
    std::vector<juce::String> labels;
    std::vector<juce::String> genres;
    int dim = 512;
    std::vector<float> textEmbeds;
    std::unique_ptr<AudioEncoder> encoder;
    bool loaded = false;

    // Loaded, with an encoder and one row for every name: only then may a
    // round score against it.
    bool isComplete() const noexcept
    {
        return loaded && encoder != nullptr && dim > 0 && ! labels.empty() && ! genres.empty()
            && textEmbeds.size() == (labels.size() + genres.size()) * (size_t) dim;
    }

    const float* labelRow (int index) const noexcept { return textEmbeds.data() + (size_t) index * (size_t) dim; }
    const float* genreRow (int index) const noexcept { return labelRow ((int) labels.size() + index); }

    // Bounds a label file must keep; anything beyond them is a broken file.
    static constexpr int maxDim = 8192;
    static constexpr size_t maxTableValues = size_t { 1 } << 24;
    static constexpr juce::int64 maxLabelFileBytes = 4 * 1024 * 1024;
    static constexpr int maxLabelFileDepth = 8;
    static constexpr size_t maxLabelFileValues = size_t { 1 } << 16;   // a name each, more than a table holds at the usual dim
};

using AudioEncoderOpener = std::function<std::unique_ptr<AudioEncoder> (const juce::File& modelFile)>;

// Reads and checks the model files in `folder` and opens the encoder with
// `open`. The model counts as loaded only when both lists hold names, `dim`
// is an integer from 1 to `maxDim`, the embeddings file holds a finite value
// for every row and the encoder opened; otherwise `loaded` stays false and
// nothing in it is used. Never throws.
std::shared_ptr<ClapModel> loadClapModel (const juce::File& folder, const AudioEncoderOpener& open = openAudioEncoder);

// The one model of the process, loaded by the first caller from its folder;
// a failed load is not repeated.
std::shared_ptr<const ClapModel> sharedClapModel (const juce::File& folder);
