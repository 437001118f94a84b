// The documented screenshot command: the real Standalone window, captured under a virtual
// display at 800 x 560 and 1600 x 1120, must show the panel, pixel-sharp at both sizes.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"

namespace
{
    juce::File repositoryRoot()
    {
        return juce::File (__FILE__).getParentDirectory().getParentDirectory();
    }

    /** Where the panel's top-left pixel lies inside the window picture (below the title bar,
        inside the border), found by matching a strip of the art at the given scale. */
    juce::Point<int> findPanel (const juce::Image& window, const juce::Image& art, int scale)
    {
        const auto matchesAt = [&] (int dx, int dy)
        {
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 120; ++x)
                    if (window.getPixelAt (dx + x * scale, dy + y * scale).getARGB()
                        != art.getPixelAt (x, y).withAlpha (1.0f).getARGB())
                        return false;
            return true;
        };

        for (int dy = 0; dy < 80; ++dy)
            for (int dx = 0; dx < 20; ++dx)
                if (matchesAt (dx, dy))
                    return { dx, dy };

        return { -1, -1 };
    }
}

TEST (ScreenshotCommand, CapturesTheStandaloneWindowAtBothSizes)
{
    const auto root = repositoryRoot();
    const juce::File app (KORVANE_STANDALONE_APP);   // where this build puts it
    ASSERT_TRUE (app.existsAsFile()) << "build the Standalone first (bash scripts/build.sh)";

    juce::TemporaryFile outputFolder;
    const auto folder = outputFolder.getFile();
    ASSERT_TRUE (folder.createDirectory());

    juce::ChildProcess script;
    ASSERT_TRUE (script.start (juce::StringArray { "env", "KORVANE_STANDALONE=" + app.getFullPathName(), "bash",
                                                   root.getChildFile ("scripts/screenshot.sh").getFullPathName(),
                                                   folder.getFullPathName() }));
    const auto output = script.readAllProcessOutput();
    ASSERT_EQ (script.getExitCode(), 0u) << output;

    const auto art = juce::ImageCache::getFromMemory (BinaryData::editorBackground_png, BinaryData::editorBackground_pngSize);

    const struct { const char* file; int scale; } shots[] { { "korvane-800x560.png", 1 }, { "korvane-1600x1120.png", 2 } };

    for (const auto& shot : shots)
    {
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (shot.file));
        ASSERT_TRUE (picture.isValid()) << shot.file << "\n" << output;

        // The whole panel fits in the window at this scale ...
        EXPECT_GE (picture.getWidth(), 800 * shot.scale) << shot.file;
        EXPECT_GE (picture.getHeight(), 560 * shot.scale) << shot.file;

        // ... and its art is there, each design pixel a sharp scale x scale block.
        const auto panel = findPanel (picture, art, shot.scale);
        EXPECT_GE (panel.x, 0) << shot.file << ": the panel's top-left art was not found";
        EXPECT_LE (panel.y + 560 * shot.scale, picture.getHeight()) << shot.file;
    }

    folder.deleteRecursively();
}
