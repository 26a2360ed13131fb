#include "AssistantTestSupport.h"

#include "assistant/AssistantConfig.h"

#include <gtest/gtest.h>

namespace
{
struct ConfigCase
{
    const char* name;
    const char* fileText;   // nullptr: no file; "<folder>": a folder in its place
    const char* key;
};

void PrintTo (const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApiKeyTable : public ::testing::TestWithParam<ConfigCase>
{
protected:
    void SetUp() override { quenta::test::clearDataFolder(); }
    void TearDown() override { quenta::test::clearDataFolder(); }
};

TEST_P (ApiKeyTable, ReadsTheTrimmedKeyOrNothing)
{
    const auto& c = GetParam();
    const auto file = quenta::test::sandboxDataFolder().getChildFile ("config.json");
    if (c.fileText != nullptr && juce::String (c.fileText) == "<folder>")
        file.createDirectory();
    else if (c.fileText != nullptr)
        quenta::test::writeConfig (c.fileText);

    EXPECT_EQ (quenta::readApiKey(), juce::String (c.key));
}

INSTANTIATE_TEST_SUITE_P (
    Config, ApiKeyTable,
    ::testing::Values (
        ConfigCase { "NoFile", nullptr, "" },
        ConfigCase { "Folder", "<folder>", "" },
        ConfigCase { "NotJson", "anthropic_api_key = sk", "" },
        ConfigCase { "NotAnObject", R"(["sk-1"])", "" },
        ConfigCase { "NoKey", R"({"juv_voice": false})", "" },
        ConfigCase { "Trimmed", R"({"anthropic_api_key": " \t sk-ant-1 \n"})", "sk-ant-1" },
        ConfigCase { "NotAString", R"({"anthropic_api_key": 12345})", "" },
        ConfigCase { "LineBreakInside", R"({"anthropic_api_key": "sk-1\r\nx-evil: 1"})", "" }));

TEST (SpeechSwitch, FollowsTheFileOnlyWhenTheKeyIsThere)
{
    quenta::test::clearDataFolder();
    auto& enabled = quenta::speechEnabled();
    const bool before = enabled.load();

    enabled = true;
    quenta::test::writeConfig (R"({"juv_voice": false})");
    quenta::readSpeechSwitch();
    EXPECT_FALSE (enabled.load());

    quenta::test::writeConfig (R"({"anthropic_api_key": "sk"})");
    quenta::readSpeechSwitch();
    EXPECT_FALSE (enabled.load());

    quenta::test::writeConfig ("not json");
    quenta::readSpeechSwitch();
    EXPECT_FALSE (enabled.load());

    quenta::test::writeConfig (R"({"juv_voice": true})");
    quenta::readSpeechSwitch();
    EXPECT_TRUE (enabled.load());

    enabled = before;
    quenta::test::clearDataFolder();
}
} // namespace
