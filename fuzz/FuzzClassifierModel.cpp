// The instrument classifier's label and embedding files, as a user's model
// folder may hold them: the bytes up to the first NUL are the label file, the
// rest the embeddings table. A model that loads must be whole, and scoring
// against it must stay inside its rows and give finite scores.
#include "ProcessSandbox.h"
#include "rules/listening/ClapModel.h"
#include "rules/listening/EmbeddingScores.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
// Opens for any file: the fuzzer is after the files, not the model run.
class IdleEncoder : public AudioEncoder
{
public:
    bool encode (const float*, std::vector<float>&, StopToken&) override { return false; }
};

[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "quenta fuzz: %s\n", what);
    std::abort();
}

// A throw-away home for the run's files, gone when the fuzzer exits.
struct ModelHome
{
    ModelHome() { quenta::sandbox::enter (path); }
    ~ModelHome() { quenta::sandbox::removeHome (path); }

    const std::string path = quenta::sandbox::makeHome ("quenta-fuzz-model");
    const juce::File folder { path };
};

const juce::File& modelFolder()
{
    static const ModelHome home;
    return home.folder;
}

void checkScores (const ClapModel& model, const float* rows, int count)
{
    std::vector<float> probe ((size_t) model.dim), scores ((size_t) count);
    for (int i = 0; i < model.dim; ++i)
        probe[(size_t) i] = (float) std::sin (0.7 * i + 0.3);
    quenta::normaliseToUnitLength (probe.data(), model.dim);

    for (int row = 0; row < count; ++row)
    {
        scores[(size_t) row] = quenta::dotProduct (probe.data(), rows + (size_t) row * (size_t) model.dim, model.dim);
        // Unit rows and a unit probe: a score is a cosine.
        if (! (std::abs (scores[(size_t) row]) <= 1.001f))
            finding ("a score outside [-1, 1]");
    }

    const auto best = quenta::bestScore (scores.data(), count);
    if (best.index < 0 || best.index >= count || ! std::isfinite (best.margin()))
        finding ("no finite best score among the rows");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& folder = modelFolder();
    const auto* end = data + size;
    const auto* split = std::find (data, end, std::uint8_t { 0 });

    folder.getChildFile ("clap_labels.json").replaceWithData (data, (size_t) (split - data));
    const auto* table = split == end ? end : split + 1;
    folder.getChildFile ("clap_text_embeds.f32").replaceWithData (table, (size_t) (end - table));

    const auto model = loadClapModel (folder, [] (const juce::File&) { return std::make_unique<IdleEncoder>(); });
    if (! model->loaded)
        return 0;
    if (! model->isComplete())
        finding ("a model counted as loaded without a row for every name");

    checkScores (*model, model->labelRow (0), (int) model->labels.size());
    checkScores (*model, model->genreRow (0), (int) model->genres.size());
    return 0;
}
