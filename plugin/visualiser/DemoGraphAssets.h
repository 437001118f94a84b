#pragma once

#include "DemoGraphPixels.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

/**
    The visualiser's read-only material: decoded art, the unpacked dance strip, the ring masks
    and the lookup tables. Built once per process and shared by every DemoGraph, because none
    of it changes after it is built. A resource that does not decode leaves its buffer black
    (all zero), so the frame pipeline never meets a missing buffer.
*/
struct DemoGraphAssets
{
    static constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
    static constexpr int backgroundWidth = 800, backgroundHeight = 560;
    static constexpr int backgroundSize = backgroundWidth * backgroundHeight;
    /** The zoom-out shows at most the panel's width by 144 / 0.8 rows (the zoom never falls
        below 0.8 where the picture is drawn), so its scratch needs far less than the panel. */
    static constexpr int zoomCapacity = backgroundWidth * 184;
    static constexpr int tileWidth = 86, tileHeight = 30;
    static constexpr size_t tileSize = (size_t) (tileWidth * tileHeight);
    static constexpr int mascotSize = 736;
    static constexpr int ringSize = 1600;
    static constexpr int letterCount = 8;
    static constexpr int curveLength = 60;
    static constexpr int smileySize = 76;
    /** The dance strip: 176 frames of 200 x 281, one under the other. */
    static constexpr int frameWidth = 200, frameHeight = 281, frameCount = 176, stripRows = 49456;

    std::array<juce::uint8, 65536> blend {};           ///< [a * 256 + b] = (a * b) >> 8
    std::array<float, 256> sine {};                     ///< one period of sin over 256 steps
    std::vector<unsigned int> background;               ///< editorBackground_png, 800 x 560
    std::vector<unsigned int> logo;                     ///< makerLogoBanner_png, display size
    std::vector<juce::uint8> tileAlpha;                 ///< alpha of logoTile_png, 86 x 30
    std::vector<unsigned int> mascot;                   ///< mascot_png, 736 x 736
    std::vector<unsigned int> smileySheet;              ///< smileys_png, 76 x 228
    /** Runs of visible (alpha not 0) pixels of each face, so drawing a smiley is a few copies. */
    struct Span { int row, start, length; };
    std::array<std::vector<Span>, 3> smileySpans;
    std::vector<juce::uint8> ringMaskA, ringMaskB;      ///< 1 (A) or 2 (B) on ring pixels, 1600 x 1600
    std::vector<juce::uint8> danceFrames;               ///< danceFrames_bin unpacked, 200 x 49456
    std::array<std::vector<unsigned int>, letterCount> letters;   ///< L E A R N I N G; empty if not decoded
    int letterWidth = 96, letterHeight = 112;           ///< size of the last letter decoded
    std::array<float, curveLength> curve {};            ///< banner letter centre over its animation

    /** Everything, from the compiled-in resources. */
    static std::shared_ptr<const DemoGraphAssets> build();
    /** The process's one copy, built by the first caller. */
    static std::shared_ptr<const DemoGraphAssets> shared();

    /** Decodes up to eight banner letters; prints "Failed to load image " + position for each that fails. */
    static void loadLetters (DemoGraphAssets& assets, const std::array<std::pair<const void*, int>, 8>& images);

    void fillTables();
    void fillBannerCurve();
};
