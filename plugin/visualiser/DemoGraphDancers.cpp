/*
 * Draws the dancers scene into a display-size ARGB buffer, and prepare must run before the first
 * render. prepare stores the shared art and the caller's column scratch and allocates zeroed
 * windows and scratch buffers. Each render copies the current dance frame out of the strip and
 * scales three crops of it into a per-pixel mask with clipArray, scaleImage and add_dance. It then
 * adds two windows cut from the ring masks, turns each sum into a colour of the current palette,
 * steps the dance through the strip and hands the picture to the raster scroll. The palette
 * changes whenever the dance turns round.
 */
#include "DemoGraphDancers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Scene 0: three dancing silhouettes over two orbiting systems of concentric rings, all in one
// flat eight-colour palette (index = ring A + ring B + dancer), bent by the raster scroll.

namespace
{
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
    constexpr int displaySize = DemoGraphDisplay::size;

    template <typename T>
    std::unique_ptr<T[]> zeroed (size_t count)
    {
        // The () value-initialises the array, so every buffer starts at zero.
        return std::unique_ptr<T[]> (new T[count]());
    }
}

const std::array<std::array<unsigned int, 8>, 4> DancersScene::palettes {{
    {{ 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u }},
    {{ 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFF00FFAAu, 0xFF0000FFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFFFFA500u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFAAu, 0xFFFF0000u, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
}};

void DancersScene::prepare (const DemoGraphAssets& assets, int* columns, int columnCount)
{
    art = &assets;
    columnMap = columns;
    columnMapSize = columnCount;

    ringWindowA = zeroed<juce::uint8> (displaySize);
    ringWindowB = zeroed<juce::uint8> (displaySize);

    paletteCursor = 0;
    takeNextPalette();

    danceIndex = 0;
    currentFrame = zeroed<juce::uint8> ((size_t) (frameWidth * frameHeight));

    // The dancers are at most 2.5 x 200 pixels wide and 288 source rows tall, well inside
    // one display size each; the scene checks every size against this before writing.
    dancerMaskBuffer = zeroed<juce::uint8> (displaySize);
    danceScratchA = zeroed<juce::uint8> (displaySize);
    danceScratchB = zeroed<juce::uint8> (displaySize);
    danceScratchC = zeroed<juce::uint8> (displaySize);
}

void DancersScene::takeNextPalette() noexcept
{
    palette = palettes[(size_t) paletteCursor];
    // The four palettes are taken in turn, and after the last comes the first again.
    paletteCursor = (paletteCursor + 1) % (int) palettes.size();
}

void DancersScene::advancePhase() noexcept
{
    // Adding 0.005 per call gives one full orbit of the rings every 200 calls.
    phase += 0.005f;
    if (phase >= 1.0f)
        phase = 0.0f;
}

void DancersScene::getCurrentDanceFrame (int index)
{
    const juce::uint8* strip = art != nullptr ? art->danceFrames.data() : nullptr;
    if (strip == nullptr || currentFrame == nullptr || frameWidth <= 0 || frameHeight <= 0)
        return;

    // Frame n starts at strip row n * 281; for the last frame, 175, that is row 49175, which
    // leaves exactly 281 rows.
    const int start = juce::jlimit (0, stripRows - 1, index * frameHeight);
    const int rows = std::min (stripRows - start, frameHeight);
    std::memcpy (currentFrame.get(), strip + (size_t) start * frameWidth, (size_t) (rows * frameWidth));
}

void DancersScene::clipArray (const juce::uint8* src, juce::uint8* dst, int startRow, int copyWidth, int rowCount,
                           int srcWidth, int srcRows, int)
{
    if (src == nullptr || dst == nullptr || srcWidth <= 0 || srcRows <= 0 || copyWidth <= 0 || rowCount <= 0)
        return;

    // The last parameter is not read. Clamping makes a start past the end copy only the last row,
    // and the output is packed at a stride of min (srcWidth, copyWidth).
    startRow = juce::jlimit (0, srcRows - 1, startRow);
    const int n = std::min (srcRows - startRow, rowCount);
    const int w = std::min (srcWidth, copyWidth);
    for (int i = 0; i < n; ++i)
        std::memcpy (dst + i * w, src + (size_t) (startRow + i) * srcWidth, (size_t) w);
}

void DancersScene::scaleImage (const juce::uint8* src, juce::uint8* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || src == nullptr || dst == nullptr)
        return;

    // Nearest-neighbour scaling: destination column j reads source column j / columnStep, so 200
    // columns stretched to 500 give a step of 2.5, and column 7 reads column 2.
    const double columnStep = dstWidth / (double) srcWidth, rowStep = dstHeight / (double) srcHeight;
    // When the target fits the shared 2048-entry map, the column lookup is built once per call so
    // the inner loop does no division; wider targets divide for each pixel.
    const bool mapped = dstWidth <= columnMapSize && columnMap != nullptr;
    if (mapped)
        for (int j = 0; j < dstWidth; ++j)
            columnMap[(size_t) j] = (int) (j / columnStep);

    for (int i = 0; i < dstHeight; ++i)
    {
        const juce::uint8* in = src + (size_t) srcWidth * (size_t) (int) (i / rowStep);
        juce::uint8* out = dst + (size_t) i * (size_t) dstWidth;
        for (int j = 0; j < dstWidth; ++j)
            out[j] = in[mapped ? columnMap[(size_t) j] : (int) (j / columnStep)];
    }
}

void DancersScene::add_dance (juce::uint8* mask, int maskWidth, int maskHeight, const juce::uint8* src,
                           int srcWidth, int srcHeight, int x0, int)
{
    if (srcWidth < 1 || mask == nullptr || src == nullptr)
        return;

    // Columns that would land left of 0 or right of the mask are skipped, so a dancer at x0 = -20
    // starts at its column 20.
    const int firstColumn = std::max (0, -x0), endColumn = std::min (srcWidth, maskWidth - x0);
    for (int i = 0; i < srcHeight && i < maskHeight; ++i)
    {
        const juce::uint8* in = src + (size_t) i * (size_t) srcWidth;
        juce::uint8* out = mask + (size_t) i * (size_t) maskWidth;
        for (int j = firstColumn; j < endColumn; ++j)
            out[x0 + j] = (juce::uint8) std::min (4, out[x0 + j] + in[j]);
    }
}

void DancersScene::drawConcentricCircles (unsigned int* pixels, int ax, int ay, int bx, int by)
{
    if (pixels == nullptr || art == nullptr)
        return;

    const auto copyWindow = [] (const std::vector<juce::uint8>& mask, juce::uint8* window, int x, int y)
    {
        constexpr int size = DemoGraphAssets::ringSize;
        // The window origin is clamped into the ring mask, and near its right or bottom edge fewer
        // rows and columns are copied.
        x = juce::jlimit (0, size - 1, x);
        y = juce::jlimit (0, size - 1, y);
        const int n = std::min (size - y, displayHeight), w = std::min (size - x, displayWidth);
        for (int i = 0; i < n; ++i)
            std::memcpy (window + i * w, mask.data() + (size_t) (y + i) * size + x, (size_t) w);
    };
    copyWindow (art->ringMaskA, ringWindowA.get(), ax, ay);
    copyWindow (art->ringMaskB, ringWindowB.get(), bx, by);

    const juce::uint8* a = ringWindowA.get();
    const juce::uint8* b = ringWindowB.get();
    const juce::uint8* d = dancerMaskBuffer.get();
    for (int i = 0; i < displaySize; ++i)
        pixels[i] = palette[(size_t) ((a[i] + b[i] + d[i]) & 7)];
}

void DancersScene::render (unsigned int* dst, const DemoGraphInputs& inputs, std::int64_t frameCounter, RasterScroll& raster)
{
    const float cutoffLevel = inputs.cutoffLevel;

    getCurrentDanceFrame (danceIndex);
    std::memset (dancerMaskBuffer.get(), 0, (size_t) displaySize);

    // Targets in the order the sizes were tuned: left small, right upside down, middle large.
    const float targets[3] = { cutoffLevel * 0.5f - 0.5f + 1.0f,
                               cutoffLevel * 0.6f - 0.6f + 1.2f,
                               cutoffLevel * 0.5f - 0.5f + 2.5f };

    for (int k = 0; k < 3; ++k)
    {
        // Each frame closes half the distance to the target, so a jump in cutoff settles over a
        // few frames instead of all at once.
        danceScale[k] += (targets[k] - danceScale[k]) * 0.5f;
        const float s = danceScale[k];
        const int sw = (int) ((float) frameWidth * s);
        // Width grows and the source band shrinks by the same s, which keeps the aspect: at s =
        // 2.5 the dancer is 500 wide from 57 source rows.
        const int rows = (int) ((float) displayHeight / s);

        // A size that would not fit the scratch buffers is not drawn (only a wild cutoff gets there).
        if (sw <= 0 || rows <= 0 || sw > displayWidth || (size_t) rows * frameWidth > displaySize)
            continue;

        int start = 0, x0 = 0;
        switch (k)
        {
            case 0:  start = (frameHeight - rows) / 5;                       x0 = 100 - sw / 2;          break;
            case 1:  start = (int) ((frameHeight - rows) / 1.2);             x0 = 650 - sw / 2;          break;
            // For the large middle dancer at s = 2.5, start is (281 - 57) / 10 = 22 and x0 is (736
            // - 500) / 2 = 118; the left one at s = 1 starts at row 27 with x0 = 0.
            default: start = (frameHeight - rows) / 10;                      x0 = (displayWidth - sw) / 2; break;
        }

        clipArray (currentFrame.get(), danceScratchA.get(), start, frameWidth, rows, frameWidth, frameHeight, 0);

        // Rows the frame cannot supply below the band stay empty.
        const int supplied = std::min (frameHeight - juce::jlimit (0, frameHeight - 1, start), rows);
        // clipArray copies only what the frame holds, so the rest of the band is cleared here;
        // otherwise the previous dancer's rows would show through.
        std::memset (danceScratchA.get() + (size_t) supplied * frameWidth, 0, (size_t) (rows - supplied) * frameWidth);

        // The band of rows is stretched to the full display height and to sw columns.
        scaleImage (danceScratchA.get(), danceScratchB.get(), frameWidth, rows, sw, displayHeight);

        const juce::uint8* dancer = danceScratchB.get();
        if (k == 1)
        {
            // Reversing the whole picture end to end turns the dancer by 180 degrees.
            const size_t bytes = (size_t) sw * displayHeight;
            std::reverse_copy (danceScratchB.get(), danceScratchB.get() + bytes, danceScratchC.get());
            dancer = danceScratchC.get();
        }

        add_dance (dancerMaskBuffer.get(), displayWidth, displayHeight, dancer, sw, displayHeight, x0, 0);
    }

    // Ring system A orbits through display (r, v), system B through (800 - r, -v), once per 200 frames.
    constexpr int centre = DemoGraphAssets::ringSize / 2;
    const float r = (std::sin (phase * 6.2831855f) * 0.5f + 0.5f) * 150.0f;
    const int v = (int) ((std::sin ((phase + 0.25f) * 6.2831855f) * 0.5f + 0.5f) * 200.0f);
    // The ring masks are centred at (800, 800), so the origins place those centres on the display.
    // At phase 0, r = 75 and v = 200, giving origin (725, 600) for A and (75, 1000) for B.
    drawConcentricCircles (dst, (int) ((float) centre - r), centre - v, (int) r, centre + v);

    // While playing, the dance steps one frame every second render and bounces between frames 0
    // and 175, taking a new palette at each end; while stopped it holds its frame.
    if (inputs.playing && frameCounter % 2 == 0)
    {
        if (danceForward)
        {
            if (++danceIndex >= frameCount - 1)
            {
                danceIndex = frameCount - 1;
                danceForward = false;
                takeNextPalette();
            }
        }
        else
        {
            if (--danceIndex <= 0)
            {
                danceIndex = 0;
                danceForward = true;
                takeNextPalette();
            }
        }
    }

    // The raster scroll runs last, on the finished picture, so the rings and the dancers bend
    // together.
    raster.apply (dst, inputs);
}
