#include "support/FakeListeningModels.h"

namespace quenta::test
{
void writeClapModelFiles (const juce::File& folder, const std::string& labelsJson, const std::vector<float>& embeddings)
{
    folder.createDirectory();
    folder.getChildFile ("clap_labels.json").replaceWithText (juce::String::fromUTF8 (labelsJson.c_str()));
    folder.getChildFile ("clap_text_embeds.f32").replaceWithData (embeddings.data(), embeddings.size() * sizeof (float));
}
} // namespace quenta::test
