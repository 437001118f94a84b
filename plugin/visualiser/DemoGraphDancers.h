#pragma once

#include "DemoGraphAssets.h"
#include "DemoGraphInputs.h"
#include "DemoGraphPixels.h"
#include "DemoGraphRaster.h"

#include <cstdint>

/**
    Scene 0: three dancing silhouettes over two orbiting systems of concentric rings, all in one
    flat eight-colour palette (index = ring A + ring B + dancer), bent by the raster scroll.
*/
class DancersScene
{
public:
    static constexpr int frameWidth = DemoGraphAssets::frameWidth, frameHeight = DemoGraphAssets::frameHeight;
    static constexpr int frameCount = DemoGraphAssets::frameCount, stripRows = DemoGraphAssets::stripRows;

    /** Takes the shared art and makes the scene's buffers (once, before any frame).
        columnMap: scratch of the resizer, columnMapSize ints, shared with other passes. */
    void prepare (const DemoGraphAssets& assets, int* columnMap, int columnMapSize);

    /** One frame into the display-size pixels. frameCounter: frames played so far (the dance
        advances on even ones). */
    void render (unsigned int* pixels, const DemoGraphInputs& inputs, std::int64_t frameCounter, RasterScroll& raster);

    /** Moves the rings' orbit on by one playing frame (a full orbit takes 200). */
    void advancePhase() noexcept;

    //==============================================================================
    // The passes, public so that they can be exercised on their own.
    void getCurrentDanceFrame (int index);
    void clipArray (const juce::uint8* src, juce::uint8* dst, int startRow, int copyWidth, int rowCount,
                    int srcWidth, int srcRows, int);
    void scaleImage (const juce::uint8* src, juce::uint8* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void add_dance (juce::uint8* mask, int maskWidth, int maskHeight, const juce::uint8* src,
                    int srcWidth, int srcHeight, int x0, int);
    /** The rings (windows of the two masks at the given corners) and the dancer mask, in the palette. */
    void drawConcentricCircles (unsigned int* pixels, int ax, int ay, int bx, int by);
    /** Takes palettes[paletteCursor] and moves the cursor on (cycle 0, 1, 2, 3). */
    void takeNextPalette() noexcept;

    //==============================================================================
    // The scene's state; tests set it up and read it back.
    static const std::array<std::array<unsigned int, 8>, 4> palettes;   ///< the four flat palettes
    std::array<unsigned int, 8> palette {};        ///< palette in use: index = ring A + ring B + dancer
    int paletteCursor = 0;                         ///< next palette to take
    int danceIndex = 0;                            ///< dance frame shown
    bool danceForward = true;                      ///< playing direction of the dance strip
    float danceScale[3] = { 1.0f, 1.2f, 2.0f };    ///< smoothed sizes of the three dancers
    float phase = 0.0f;                            ///< 0 <= phase < 1, the rings' orbit

    const juce::uint8* dancerMask() const noexcept           { return dancerMaskBuffer.get(); }
    const juce::uint8* currentDanceFrame() const noexcept    { return currentFrame.get(); }

private:
    const DemoGraphAssets* art = nullptr;
    int* columnMap = nullptr;
    int columnMapSize = 0;

    template <typename T> using Buffer = std::unique_ptr<T[]>;
    Buffer<juce::uint8> ringWindowA, ringWindowB, dancerMaskBuffer, currentFrame,
                        danceScratchA, danceScratchB, danceScratchC;
};
