#include "DemoGraphOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The two overlays drawn over every frame after the scene and the accent effects, so they are
// never zoomed or shaken: the oscilloscope trace of the output and the LEARNING banner.

namespace
{
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
}

unsigned int ScopeTrace::determineWaveColor (const unsigned int* pixels, int width, int height)
{
    const std::int64_t n = (std::int64_t) width * height;
    if (pixels == nullptr || n <= 0)
        return 0xFFFFFFFFu;

    // An even sample of up to 1000 pixels is enough to tell a bright picture from a dark one.
    const std::int64_t m = std::min<std::int64_t> (n, 1000);
    double sum = 0.0;
    for (std::int64_t k = 0; k < m; ++k)
    {
        const unsigned int p = pixels[(k * n) / m];
        sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
    }

    return sum / (double) m > 127.5 ? 0xFF000000u : 0xFFFFFFFFu;
}

void ScopeTrace::draw (unsigned int* dst, bool overLogo, bool accented)
{
    if (snapshot == nullptr)
        return;

    const unsigned int colour = overLogo ? 0xFF4CFF00u : determineWaveColor (dst, displayWidth, displayHeight);
    const int r = accented && ! overLogo ? 5 : 1;

    // The audio thread rewrites the snapshot at any time; a mix of old and new values only
    // bends the picture. A value that is not a number lands on the top row.
    const auto rowOf = [this] (int x)
    {
        const double v = (1.0 - snapshot[x].load (std::memory_order_relaxed)) * (double) displayHeight;
        if (! (v >= 0.0))
            return 0;
        return std::min ((int) std::min (v, (double) displayHeight), displayHeight - 1);
    };

    // The line is drawn with Bresenham between neighbouring samples, every point as a square of
    // (2r + 1) pixels. All squares have one colour, so only their union matters: the points of
    // one column form one run of rows (the runs of neighbouring columns touch), and the union of
    // the squares over a column is the strip from the lowest run start minus r to the highest
    // run end plus r among the columns within r of it. Each column is painted once.
    int* runStart = traceRunStart.data();
    int* runEnd = traceRunEnd.data();
    for (int x = 0; x < displayWidth; ++x)
    {
        runStart[x] = displayHeight;
        runEnd[x] = -1;
    }
    const auto addPoint = [runStart, runEnd] (int px, int py)
    {
        runStart[px] = std::min (runStart[px], py);
        runEnd[px] = std::max (runEnd[px], py);
    };

    int previousRow = rowOf (0);
    for (int x = 1; x < displayWidth; ++x)
    {
        const int row = rowOf (x);

        // Bresenham from (x - 1, previousRow) to (x, row).
        int px = x - 1, py = previousRow;
        const int dx = 1, dy = std::abs (row - previousRow), stepY = previousRow < row ? 1 : -1;
        int err = dx - dy;
        for (;;)
        {
            addPoint (px, py);
            if (px == x && py == row)
                break;
            const int e2 = 2 * err;
            if (e2 >= -dy) { err -= dy; px += 1; }
            if (e2 <= dx)  { err += dx; py += stepY; }
        }

        previousRow = row;
    }

    for (int x = 0; x < displayWidth; ++x)
    {
        int top = displayHeight, bottom = -1;
        for (int px = std::max (0, x - r); px <= std::min (displayWidth - 1, x + r); ++px)
        {
            top = std::min (top, runStart[px]);
            bottom = std::max (bottom, runEnd[px]);
        }
        if (bottom < 0)
            continue;
        top = std::max (0, top - r);
        bottom = std::min (displayHeight - 1, bottom + r);
        for (int y = top; y <= bottom; ++y)
            dst[y * displayWidth + x] = colour;
    }
}

void LearnBanner::prepare (const DemoGraphAssets& assets) noexcept
{
    art = &assets;
    blend.table = assets.blend.data();
}

const unsigned int* LearnBanner::letterPixels (int i) const noexcept
{
    if (art == nullptr || i < 0 || i >= 8 || art->letters[(size_t) i].empty())
        return nullptr;
    return art->letters[(size_t) i].data();
}

float LearnBanner::bannerCurve (int i) const noexcept
{
    return art != nullptr ? art->curve[(size_t) juce::jlimit (0, DemoGraphAssets::curveLength - 1, i)] : 0.0f;
}

void LearnBanner::draw (unsigned int* dst)
{
    if (! on || art == nullptr)
        return;

    constexpr int letterDelay = 20;
    const int lw = art->letterWidth, lh = art->letterHeight;
    bool done = true;

    for (int i = 0; i < DemoGraphAssets::letterCount; ++i)
    {
        const int t = clock - letterDelay * i;
        if (t < 0)
        {
            done = false;
            continue;
        }

        int index = DemoGraphAssets::curveLength - 1;
        if (t < DemoGraphAssets::curveLength)
        {
            index = t;
            done = false;
        }

        // The I and the last N and G sit closer, as the letters are narrower than their cells.
        const int left = (int) ((lw - 10) * i + 35 - (i == 5 ? 15 : 0) - (i >= 6 ? 30 : 0));
        const int top = (int) (-0.5 * lh + art->curve[(size_t) index]);

        const auto& letter = art->letters[(size_t) i];
        if (letter.empty())
            continue;

        const int firstRow = std::max (0, -top), endRow = std::min (lh, displayHeight - top);
        const int firstColumn = std::max (0, -left), endColumn = std::min (lw, displayWidth - left);
        for (int y = firstRow; y < endRow; ++y)
        {
            const unsigned int* in = letter.data() + y * lw;
            unsigned int* out = dst + (top + y) * displayWidth + left;
            for (int x = firstColumn; x < endColumn; ++x)
                out[x] = blend.over (in[x], out[x]);
        }
    }

    // Once every letter has settled the clock stops (at 200), and the banner stays still.
    if (! done)
        ++clock;
}
