#include "DemoGraph.h"
#include "DemoGraphAssets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The two overlays drawn over every frame after the scene and the accent effects, so they are
// never zoomed or shaken: the oscilloscope trace of the output and the LEARNING banner.

unsigned int DemoGraph::determineWaveColor (const unsigned int* pixels, int width, int height) const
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

void DemoGraph::drawTrace (unsigned int* dst)
{
    if (samples == nullptr)
        return;

    const unsigned int colour = scene < 0 ? 0xFF4CFF00u : determineWaveColor (dst, displayWidth, displayHeight);
    const int r = accentNote && scene >= 0 ? 5 : 1;

    // The audio thread rewrites the snapshot at any time; a mix of old and new values only
    // bends the picture. A value that is not a number lands on the top row.
    const auto rowOf = [this] (int x)
    {
        const double v = (1.0 - samples[x].load (std::memory_order_relaxed)) * (double) displayHeight;
        if (! (v >= 0.0))
            return 0;
        return std::min ((int) std::min (v, (double) displayHeight), displayHeight - 1);
    };

    const auto plot = [dst, colour, r] (int cx, int cy)
    {
        const int y0 = std::max (0, cy - r), y1 = std::min (displayHeight - 1, cy + r);
        const int x0 = std::max (0, cx - r), x1 = std::min (displayWidth - 1, cx + r);
        for (int y = y0; y <= y1; ++y)
            std::fill (dst + y * displayWidth + x0, dst + y * displayWidth + x1 + 1, colour);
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
            plot (px, py);
            if (px == x && py == row)
                break;
            const int e2 = 2 * err;
            if (e2 >= -dy) { err -= dy; px += 1; }
            if (e2 <= dx)  { err += dx; py += stepY; }
        }

        previousRow = row;
    }
}

void DemoGraph::drawBanner (unsigned int* dst)
{
    if (! bannerOn || assets == nullptr)
        return;

    constexpr int letterDelay = 20;
    const int lw = assets->letterWidth, lh = assets->letterHeight;
    bool done = true;

    for (int i = 0; i < Assets::letterCount; ++i)
    {
        const int t = bannerClock - letterDelay * i;
        if (t < 0)
        {
            done = false;
            continue;
        }

        int index = Assets::curveLength - 1;
        if (t < Assets::curveLength)
        {
            index = t;
            done = false;
        }

        // The I and the last N and G sit closer, as the letters are narrower than their cells.
        const int left = (int) ((lw - 10) * i + 35 - (i == 5 ? 15 : 0) - (i >= 6 ? 30 : 0));
        const int top = (int) (-0.5 * lh + assets->curve[(size_t) index]);

        const auto& letter = assets->letters[(size_t) i];
        if (letter.empty())
            continue;

        const int firstRow = std::max (0, -top), endRow = std::min (lh, displayHeight - top);
        const int firstColumn = std::max (0, -left), endColumn = std::min (lw, displayWidth - left);
        for (int y = firstRow; y < endRow; ++y)
        {
            const unsigned int* in = letter.data() + y * lw;
            unsigned int* out = dst + (top + y) * displayWidth + left;
            for (int x = firstColumn; x < endColumn; ++x)
                out[x] = over (in[x], out[x]);
        }
    }

    // Once every letter has settled the clock stops (at 200), and the banner stays still.
    if (! done)
        ++bannerClock;
}
