#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/GenreProfile.h"

#include <gtest/gtest.h>

TEST (GenreTable, RowsFollowTheGenreParameterChoices)
{
    QuentaAudioProcessor processor;
    auto* genre = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ParamId::genre));
    ASSERT_NE (genre, nullptr);
    ASSERT_EQ (genre->choices.size(), kNumGenres);

    for (int index = 0; index < kNumGenres; ++index)
        EXPECT_EQ (genre->choices[index], juce::String (genreProfile (index).label)) << index;
}

TEST (GenreTable, OutOfRangeIndexReadsGeneric)
{
    EXPECT_EQ (genreProfile (6).loudnessOffset, -3.0); // Jazz, in range, lowers the mastering target

    for (const int index : { -1, 8, 100 })
    {
        const auto& row = genreProfile (index);
        EXPECT_STREQ (row.label, "Generic") << index;
        EXPECT_EQ (row.airLift, 0.0);
        EXPECT_EQ (row.lowLift, 0.0);
        EXPECT_EQ (row.reverbLift, 0.0);
        EXPECT_EQ (row.loudnessOffset, 0.0);
    }
}
