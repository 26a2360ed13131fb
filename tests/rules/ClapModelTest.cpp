/*
 * Loads the label model from a models folder, which holds a JSON index of labels, genres and a
 * dimension plus a flat float table, and then opens an audio encoder through a factory callback.
 * The fixture clears the sandbox data folder around each test. It also counts how often the
 * factory is asked for an encoder and checks the file name it is asked for, so a test can prove
 * the encoder is opened only after the tables pass their checks. Good tables come back as
 * unit-length rows, with label rows first and genre rows after them. The table cases below, and
 * missing files, leave the model unloaded.
 */
#include "rules/listening/ClapModel.h"

#include "support/FakeListeningModels.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenta::test;

namespace
{
struct ClapModelFiles : ::testing::Test
{
    // Clearing before and after keeps files written by one test or loop case from reaching the
    // next.
    void SetUp() override { clearDataFolder(); }
    void TearDown() override { clearDataFolder(); }

    juce::File folder = sandboxDataFolder().getChildFile ("models");
    // One control object is handed to every fake encoder this fixture's factory builds.
    std::shared_ptr<ModelCallControl> control = std::make_shared<ModelCallControl>();
    // Counts factory calls; the broken-table test resets it per case to show no encoder was asked
    // for.
    int opened = 0;

    std::shared_ptr<ClapModel> load()
    {
        // The factory is the model's only way to get an encoder, so checking its calls here shows
        // when in the load the encoder is opened.
        return loadClapModel (folder, [this] (const juce::File& file) -> std::unique_ptr<AudioEncoder>
        {
            ++opened;
            // The model asks for the encoder by this exact file name inside the models folder.
            EXPECT_EQ (file.getFileName(), "clap_audio_baked.onnx");
            return std::make_unique<FakeAudioEncoder> (control);
        });
    }
};
} // namespace

TEST_F (ClapModelFiles, ReadsLabelsGenresAndUnitLengthRows)
{
    // Two labels and one genre of two values each, and bytes to spare.
    writeClapModelFiles (folder, R"({"labels": ["piano", 7], "genres": ["jazz"], "dim": 2})",
                         { 3, 4, 0, -2, 1, 0, 99, 99 });
    const auto model = load();

    ASSERT_TRUE (model->loaded);
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (model->dim, 2);
    EXPECT_EQ (model->labels, (std::vector<juce::String> { "piano", "" })) << "a name that is not text keeps its row";
    EXPECT_EQ (model->genres, (std::vector<juce::String> { "jazz" }));
    // Row 0 is (3, 4), length 5, so it reads back as (0.6, 0.8); row 1 is (0, -2), length 2, so
    // (0, -1).
    EXPECT_NEAR (model->labelRow (0)[0], 0.6f, 1e-6f);
    EXPECT_NEAR (model->labelRow (0)[1], 0.8f, 1e-6f);
    EXPECT_NEAR (model->labelRow (1)[1], -1.0f, 1e-6f);
    // The genre row follows the two label rows, at floats 4 and 5, and (1, 0) is already unit
    // length.
    EXPECT_NEAR (model->genreRow (0)[0], 1.0f, 1e-6f);
    // Three rows of dim 2 take six floats, so the two trailing 99s never enter the table.
    EXPECT_EQ (model->textEmbeds.size(), 6u);
}

TEST_F (ClapModelFiles, DimensionDefaultsTo512)
{
    // With dim left out, 512 floats per row times one label and one genre needs exactly 1024.
    writeClapModelFiles (folder, R"({"labels": ["piano"], "genres": ["jazz"]})", std::vector<float> (1024, 1.0f));
    const auto model = load();
    EXPECT_TRUE (model->loaded);
    EXPECT_EQ (model->dim, 512);
}

// Each of these once let the model count as loaded and the engine score rows
// past the end of the table, or with garbage: now the model stays unloaded.
TEST_F (ClapModelFiles, AnIncompleteOrBrokenModelStaysUnloaded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        const char* labels;
        std::vector<float> embeddings;
    };
    // Short embeddings gives 5 floats where two labels and one genre at dim 2 need 6; the last
    // case has a table of the right size whose second value is NaN.
    const Case cases[] {
        { "no genres", R"({"labels": ["piano", "organ"], "genres": [], "dim": 2})", { 1, 0, 0, 1 } },
        { "no labels", R"({"labels": [], "genres": ["jazz"], "dim": 2})", { 1, 0 } },
        { "short embeddings", R"({"labels": ["piano", "organ"], "genres": ["jazz"], "dim": 2})", { 1, 0, 0, 1, 1 } },
        { "zero dim", R"({"labels": ["piano"], "genres": ["jazz"], "dim": 0})", { 1, 0 } },
        { "negative dim", R"({"labels": ["piano"], "genres": ["jazz"], "dim": -2})", { 1, 0 } },
        { "dim beyond bounds", R"({"labels": ["piano"], "genres": ["jazz"], "dim": 1e9})", { 1, 0 } },
        { "fractional dim", R"({"labels": ["piano"], "genres": ["jazz"], "dim": 1.5})", { 1, 0 } },
        { "dim as text", R"({"labels": ["piano"], "genres": ["jazz"], "dim": "2"})", { 1, 0, 0, 1 } },
        { "labels not a list", R"({"labels": "piano", "genres": ["jazz"], "dim": 2})", { 1, 0, 0, 1 } },
        { "not an object", R"(["piano"])", { 1, 0, 0, 1 } },
        { "not JSON", R"({"labels": ["piano"],)", { 1, 0, 0, 1 } },
        { "a value that is not a number", R"({"labels": ["piano"], "genres": ["jazz"], "dim": 2})", { 1, nan, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty folder, so files from the previous case cannot make it
        // load.
        clearDataFolder();
        writeClapModelFiles (folder, c.labels, c.embeddings);
        opened = 0;
        const auto model = load();
        EXPECT_FALSE (model->loaded) << c.what;
        EXPECT_EQ (opened, 0) << c.what << ": the encoder is opened only for good tables";
    }

    clearDataFolder();
    // With the folder cleared, neither the index nor the table exists.
    const auto missing = load();
    EXPECT_FALSE (missing->loaded) << "no files";
}

TEST_F (ClapModelFiles, NoEncoderMeansNoModel)
{
    writeClapModelFiles (folder, R"({"labels": ["piano"], "genres": ["jazz"], "dim": 2})", { 1, 0, 0, 1 });
    // The tables are valid here, so only the null encoder from the factory keeps the model
    // unloaded.
    EXPECT_FALSE (loadClapModel (folder, [] (const juce::File&) { return std::unique_ptr<AudioEncoder>(); })->loaded);

    // The build's own backend, with or without the model library: no file, no encoder.
    EXPECT_EQ (openAudioEncoder (folder.getChildFile ("clap_audio_baked.onnx")), nullptr);
}
