#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace quenta::test
{
// Saves a picture as a PNG file in the build's screenshot folder, where CI
// keeps it.
inline void saveScreenshot (const juce::Image& image, const char* fileName)
{
    const auto folder = juce::File (QUENTA_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
}
} // namespace quenta::test
