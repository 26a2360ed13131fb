// What the window may hand to the system's browser, and how: an address from
// outside (the update manifest's) is opened only when it is a plain web
// address, and the opener is started with an argument list, so nothing in an
// address ever reaches a shell.
#include "processor/ProgramStart.h"
#include "processor/WebAddressOpener.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String productPage = "https://quenta.audio/";

// A stand-in for the platform's opener, first on PATH while it lives: it
// writes the arguments it was given, one per line, to `argumentsFile`.
struct FakeOpenerOnPath
{
    FakeOpenerOnPath()
    {
        const auto script = folder.getChildFile (quenta::browserCommand ({})[0]);
        EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                             + argumentsFile.getFullPathName() + ".part\"\nmv \""
                                             + argumentsFile.getFullPathName() + ".part\" \""
                                             + argumentsFile.getFullPathName() + "\"\n",
                                             false, false, "\n"));
        EXPECT_TRUE (script.setExecutePermission (true));
        const char* path = std::getenv ("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv ("PATH", (folder.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~FakeOpenerOnPath() { ::setenv ("PATH", savedPath.toRawUTF8(), 1); }

    // The arguments the opener was started with, once it has written them.
    juce::StringArray arguments()
    {
        EXPECT_TRUE (quenta::test::waitUntil ([this] { return argumentsFile.existsAsFile(); },
                                              [] { return juce::String ("the opener wrote no arguments"); }));
        juce::StringArray lines;
        lines.addLines (argumentsFile.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File folder = quenta::test::freshScratchFolder ("opener");
    juce::File argumentsFile = folder.getChildFile ("arguments");
    juce::String savedPath;
};
} // namespace

TEST (WebAddressOpener, OnlyPlainWebAddressesAreBrowsable)
{
    struct Case
    {
        const char* address;
        bool browsable;
    };
    const Case cases[] {
        { "https://quenta.audio/", true },
        { "https://quenta.audio", true },
        { "HTTP://example.invalid/get/0.9.173?os=linux&arch=x86_64#notes", true },
        { "https://example.invalid/a%20b/~x_y-z.zip", true },
        { "http://127.0.0.1:8080/d", true },
        { "https://[::1]:8443/d", true },
        { "https://example.invalid:65535/", true },
        { "https://example.invalid/!*+,=:@", true },
        // What the manifest could say instead.
        { "", false },
        { "https://", false },
        { "https:///path", false },
        { "file:///etc/passwd", false },
        { "file://localhost/etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/tmp/run-me.sh", false },
        { "run-me.sh", false },
        { "-https://example.invalid/", false },
        { " https://example.invalid/", false },
        { "https://example.invalid/$(touch FILE)", false },
        { "https://example.invalid/$(touch${IFS}FILE)", false },
        { "https://example.invalid/$(reboot)", false },
        { "https://example.invalid/`touch FILE`", false },
        { "https://example.invalid/\"; touch FILE; echo \"", false },
        { "https://example.invalid/'; touch FILE; '", false },
        { "https://example.invalid/a;touch", false },
        { "https://example.invalid/a|b", false },
        { "https://example.invalid/a\nb", false },
        { "https://example.invalid/a\\b", false },
        { "https://example.invalid/%zz", false },
        { "https://example.invalid/%4", false },
        { "https://quenta.audio@example.invalid/", false },
        { "https://exa mple.invalid/", false },
        { "https://-example.invalid/", false },
        { "https://example.invalid:80a/", false },
        { "https://example.invalid:123456/", false },
        { "https://example.com:99999/", false },
        { "https://example.invalid:65536/", false },
        { "https://[::1/", false },
        { "https://example.invalid/\xc3\xa9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quenta::isBrowsableAddress (juce::String::fromUTF8 (c.address)), c.browsable) << c.address;

    EXPECT_TRUE (quenta::isBrowsableAddress ("https://example.invalid/" + juce::String::repeatedString ("a", 2000)));
    EXPECT_FALSE (quenta::isBrowsableAddress ("https://example.invalid/" + juce::String::repeatedString ("a", 2100)));
}

TEST (WebAddressOpener, AnAddressThatIsNoPlainWebAddressOpensTheBuiltInPageInstead)
{
    std::vector<juce::StringArray> started;
    const quenta::ProgramStarter record = [&started] (const juce::StringArray& arguments) {
        started.push_back (arguments);
        return true;
    };

    struct Case
    {
        const char* address;
        juce::String opened;
    };
    const Case cases[] {
        { "https://example.invalid/get?v=1&os=linux", "https://example.invalid/get?v=1&os=linux" },
        { "", productPage },
        { "https://example.invalid/$(touch FILE)", productPage },
        { "https://example.invalid/\"; touch FILE; echo \"", productPage },
        { "/usr/bin/xterm", productPage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        started.clear();
        EXPECT_EQ (quenta::openWebAddress (c.address, productPage, record), c.opened);
        ASSERT_EQ (started.size(), 1u);
        EXPECT_EQ (started[0], quenta::browserCommand (c.opened));
        ASSERT_EQ (started[0].size(), 2) << "the opener and the address, nothing else";
        EXPECT_EQ (started[0][1], c.opened);
    }

    // A fallback that is no web address either, or an opener that does not
    // start, opens nothing.
    started.clear();
    EXPECT_EQ (quenta::openWebAddress ("/tmp/x", "/tmp/y", record), juce::String());
    EXPECT_TRUE (started.empty());
    EXPECT_EQ (quenta::openWebAddress ("https://example.invalid/", productPage, [] (const auto&) { return false; }),
               juce::String());
}

// The real opener, started from PATH: what it is given arrives as one
// argument, and no text in it runs.
TEST (WebAddressOpener, TheOpenerGetsTheAddressAsOneArgumentAndNoShellRunsAnyOfIt)
{
    const auto scratch = quenta::test::freshScratchFolder ("hostile");
    const auto marker = scratch.getChildFile ("FILE");
    const auto touch = "touch " + marker.getFullPathName().quoted();
    const auto script = scratch.getChildFile ("run-me.sh");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n" + touch + "\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    struct Case
    {
        juce::String address;
        juce::String expected;
    };
    const Case cases[] {
        { "https://example.invalid/$(" + touch + ")", productPage },
        { "https://example.invalid/\"; " + touch + "; echo \"", productPage },
        { "https://example.invalid/`" + touch + "`", productPage },
        { script.getFullPathName(), productPage },
        { "https://example.invalid/get?v=1&x=*!", "https://example.invalid/get?v=1&x=*!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        FakeOpenerOnPath opener;
        EXPECT_EQ (quenta::openWebAddress (c.address, productPage), c.expected);
        EXPECT_EQ (opener.arguments(), juce::StringArray (c.expected));
        EXPECT_FALSE (marker.exists());
    }

    // Even a text no window would open reaches the started program whole.
    {
        FakeOpenerOnPath opener;
        const auto hostile = "https://example.invalid/$(" + touch + ")\"; " + touch + "; echo \"";
        ASSERT_TRUE (quenta::startProgram (quenta::browserCommand (hostile)));
        EXPECT_EQ (opener.arguments(), juce::StringArray (hostile));
        EXPECT_FALSE (marker.exists());
    }

    // A program that is not there does not start.
    EXPECT_FALSE (quenta::startProgram ({ scratch.getChildFile ("missing").getFullPathName(), "x" }));
}
