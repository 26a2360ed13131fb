/*
 * Checks the genre table against the genre parameter's choice list. It also traces each row's four
 * lifts through the EQ, send and master-bus decisions, comparing the targets they fill with values
 * computed from the row. A change to the table or to any of these scale factors therefore shows up
 * here. Indices outside the table fall back to the Generic row, which has no lift.
 */
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/GenreProfile.h"
#include "rules/TickSteps.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

TEST (GenreTable, RowsFollowTheGenreParameterChoices)
{
    QuentaAudioProcessor processor;
    auto* genre = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ParamId::genre));
    ASSERT_NE (genre, nullptr);
    // Table and choice list have the same length, so index i names the same genre in both.
    ASSERT_EQ (genre->choices.size(), kNumGenres);

    for (int index = 0; index < kNumGenres; ++index)
        EXPECT_EQ (genre->choices[index], juce::String (genreProfile (index).label)) << index;
}

TEST (GenreTable, OutOfRangeIndexReadsGeneric)
{
    EXPECT_EQ (genreProfile (6).loudnessOffset, -3.0); // Jazz, in range, lowers the mastering target

    // -1 and 8, one past the last row, test both ends of the range.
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

TEST (GenreTable, EachGenreLiftsTheEqTheReverbAndTheLoudnessTargetByItsRow)
{
    // The eight rows: air, low and reverb lifts and the loudness offset.
    struct Row
    {
        const char* label;
        double airLift, lowLift, reverbLift, loudnessOffset;
    };
    // Index order matches the choice list, which the loop checks label by label.
    const Row rows[] {
        { "Generic", 0.0, 0.0, 0.0, 0.0 },     { "Highlife", 0.4, -0.1, -0.3, -1.0 }, { "Soul", -0.3, 0.1, 0.5, -1.0 },
        { "Afrobeats", 0.2, 0.6, -0.2, 1.0 },  { "R&B", -0.2, 0.3, 0.3, 0.0 },        { "Gospel", 0.1, 0.2, 0.7, 0.0 },
        { "Jazz", -0.1, -0.1, 0.4, -3.0 },     { "Pop", 0.3, 0.2, 0.2, 1.0 },
    };

    QuentaAudioProcessor processor;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ParamId::genre));
    ASSERT_NE (choice, nullptr);
    // flat is an empty rulebook. plate sets a -20 dB plate send for lead vocals, giving the
    // genre's reverb lift a base to move.
    const auto flat = quenta::test::rulebookFrom ("{}");
    const auto plate = quenta::test::rulebookFrom (R"({ "sends": { "send_map": { "lead vocals": { "plate": -20 } } } })");

    for (int index = 0; index < (int) std::size (rows); ++index)
    {
        const auto& row = rows[index];
        SCOPED_TRACE (row.label);
        EXPECT_EQ (choice->choices[index], row.label);
        const auto in = quenta::test::tickInputs ({ { ParamId::genre, (float) index } });

        // A guitar's EQ: 2 dB of air at 10 kHz and of low end at 150 Hz per unit of lift.
        MixState guitar;
        guitar.features.detectedInstrument = "guitar";
        guitar.skipSpectrum = false;
        TickTargets eq (in);
        decideEq (in, *flat, guitar, eq);
        std::vector<std::tuple<std::string, double, double, double>> expected, bands;
        // Generic gets no bands, and a zero lift adds no band. Afrobeats (index 3) expects air
        // +0.4 dB at 10 kHz and a 150 Hz band of +1.2 dB at q 0.5.
        if (index > 0 && row.airLift != 0.0)
            expected.emplace_back ("air", 10000.0, 2.0 * row.airLift, 0.0);
        if (index > 0 && row.lowLift != 0.0)
            expected.emplace_back ("cut", 150.0, 2.0 * row.lowLift, 0.5);
        for (const auto& band : *eq.eqBands)
            bands.emplace_back (band.kind, band.freqHz, band.gainDb, band.q);
        EXPECT_EQ (bands, expected);

        // A voice's plate at -20 dB: 2 dB more or less per unit of lift.
        MixState voice;
        voice.features.detectedInstrument = "lead vocals";
        TickTargets sends (in);
        // Kick-related send handling is switched off, so only the plate level is compared.
        sends.isKickSource = sends.duckUnderKick = false;
        decideSends (in, *plate, voice, sends);
        ASSERT_TRUE (sends.sends->reverbOn);
        // Gospel's 0.7 lift gives -20 + 1.4 = -18.6 dB.
        EXPECT_NEAR (sends.sends->reverbSendDb, -20.0 + 2.0 * row.reverbLift, 1e-9);

        // The master bus: the loudness target of -14 LUFS moved by the offset.
        const auto masterIn = quenta::test::tickInputs ({ { ParamId::genre, (float) index }, { ParamId::mode, 1.0f } });
        MixState master;
        master.features.rmsDbfs = -20.0;
        TickTargets mastering (masterIn);
        decideMasterBus (masterIn, *flat, master, mastering);
        ASSERT_TRUE (mastering.loudnessNormaliser.has_value());
        // Pop's +1 offset aims at -13 LUFS, and Jazz's -3 at -17.
        EXPECT_FLOAT_EQ (mastering.loudnessNormaliser->targetLufs, (float) (-14.0 + row.loudnessOffset));
    }
}
