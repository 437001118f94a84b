#include "DemoGraph.h"
#include "DemoGraphAssets.h"

#include <algorithm>
#include <cstring>

// Reactions to accented notes, applied to whatever scene was drawn: the shake (enlarge and jolt
// for five frames on every new accent) and, at full resonance, the zoom-out into the panel that
// freezes into a receding tunnel.

namespace
{
    constexpr unsigned int opaqueBlack = 0xFF000000u;
    // Where the display sits in the 800 x 560 panel.
    constexpr int displayLeft = 32, displayTop = 256;
}

void DemoGraph::scaleImageARGB (const unsigned int* src, unsigned int* dst, int srcWidth, int srcHeight,
                                int dstWidth, int dstHeight)
{
    if (dstWidth <= 0 || dstHeight <= 0 || src == nullptr || dst == nullptr)
        return;

    const float fx = (float) srcWidth / (float) dstWidth, fy = (float) srcHeight / (float) dstHeight;
    const bool mapped = dstWidth <= columnMapSize && columnMap != nullptr;
    if (mapped)
        for (int j = 0; j < dstWidth; ++j)
            columnMap[(size_t) j] = (int) ((float) j * fx);

    for (int i = 0; i < dstHeight; ++i)
    {
        const unsigned int* in = src + (size_t) (int) ((float) i * fy) * (size_t) srcWidth;
        unsigned int* out = dst + (size_t) i * (size_t) dstWidth;
        for (int j = 0; j < dstWidth; ++j)
            out[j] = in[mapped ? columnMap[(size_t) j] : (int) ((float) j * fx)];
    }
}

void DemoGraph::zoomAndShake (unsigned int* pixels)
{
    // The scan-line scratch is free here: the scene has finished with it.
    if (pixels == nullptr || scanlineBuffer == nullptr)
        return;
    if (! accentNote && shakeCounter == 0)
        return;

    const float e = 1.0f + 0.1f * accentLevel;
    const int cx = ((int) ((float) displayWidth * e) - displayWidth) / 2;
    const int cy = ((int) ((float) displayHeight * e) - displayHeight) / 2;
    int ox = cx, oy = cy;

    if (shakeCounter > 4)
    {
        // The sixth frame of a cycle holds still, enlarged, and starts the next cycle.
        shakeCounter = 0;
    }
    else
    {
        const int m = (int) (accentLevel * 10.0f);
        int jx = 0, jy = 0;
        if (m >= 1)
        {
            jx = nextRandom() % (2 * m + 1) - m;
            jy = nextRandom() % (2 * m + 1) - m;
        }
        ++shakeCounter;
        ox += jx;
        oy += jy;
    }

    const bool mapped = columnMap != nullptr && displayWidth <= columnMapSize;
    if (mapped)
        for (int x = 0; x < displayWidth; ++x)
            columnMap[(size_t) x] = (int) ((float) (x + ox) / e);

    for (int y = 0; y < displayHeight; ++y)
    {
        unsigned int* out = scanlineBuffer.get() + y * displayWidth;
        const int sy = (int) ((float) (oy + y) / e);
        if (sy < 0 || sy >= displayHeight)
        {
            std::fill (out, out + displayWidth, opaqueBlack);
            continue;
        }

        const unsigned int* in = pixels + sy * displayWidth;
        for (int x = 0; x < displayWidth; ++x)
        {
            const int sx = mapped ? columnMap[(size_t) x] : (int) ((float) (x + ox) / e);
            out[x] = sx >= 0 && sx < displayWidth ? in[sx] : opaqueBlack;
        }
    }

    std::memcpy (pixels, scanlineBuffer.get(), sizeof (unsigned int) * (size_t) displaySize);
}

void DemoGraph::zoomBookkeeping (const unsigned int* dst)
{
    if (scene >= 0 && (double) resonanceLevel >= 0.95 && accentNote)
    {
        zoomActive = true;
        zoomStamp = (int) (std::uint32_t) frameCounter;
    }
    else if (playing && zoomStamp > 0 && frameCounter - zoomStamp <= 9)
    {
        // The zoom-out runs on for nine frames after the last qualifying accent frame.
        zoomActive = true;
    }
    else
    {
        zoomActive = false;
    }

    if (zoomActive)
    {
        zoom -= 0.04f;
        if (zoom < 0.8f)
            std::memcpy (frozenFrame.get(), dst, sizeof (unsigned int) * (size_t) displaySize);
    }
}

void DemoGraph::zoomOut (unsigned int* dst)
{
    if (! zoomActive)
    {
        zoomLive = true;
        zoom = 1.0f;
        return;
    }

    if (zoom < 0.8f)
    {
        // Shrunk to the floor: from now on the frozen picture recedes, and is re-frozen each time.
        zoom = 1.0f;
        zoomLive = false;
    }
    const unsigned int* source = zoomLive ? dst : frozenFrame.get();

    constexpr int bw = Assets::backgroundWidth, bh = Assets::backgroundHeight;
    const int sw = std::min ((int) ((float) displayWidth / zoom), bw);
    const int sh = std::min ((int) ((float) displayHeight / zoom), bh);
    const int dw = (int) ((float) sw * zoom) + 1;
    const int dh = (int) ((float) sh * zoom);

    // The panel keeps what was pasted into it, so earlier pictures recede inside later ones.
    static_assert (displayTop + displayHeight <= bh && displayLeft + displayWidth <= bw, "the display lies inside the panel");
    for (int y = 0; y < displayHeight; ++y)
    {
        const unsigned int* in = source + y * displayWidth;
        unsigned int* out = background.get() + (displayTop + y) * bw + displayLeft;
        for (int x = 0; x < displayWidth; ++x)
            out[x] = over (in[x], out[x]);
    }

    if (sw <= 0 || sh <= 0 || (size_t) sw * (size_t) sh > (size_t) Assets::zoomCapacity
        || dw <= 0 || dh <= 0 || (size_t) dw * (size_t) dh > (size_t) Assets::zoomCapacity)
        return;

    const int cropTop = displayTop - (sh - displayHeight) / 2, cropLeft = displayLeft - (sw - displayWidth) / 2;
    const int firstColumn = std::max (0, -cropLeft), endColumn = std::min (sw, bw - cropLeft);
    for (int i = 0; i < sh; ++i)
    {
        const int by = cropTop + i;
        if (by < 0 || by >= bh || firstColumn >= endColumn)
            continue;
        std::memcpy (zoomCrop.get() + i * sw + firstColumn, background.get() + by * bw + cropLeft + firstColumn,
                     sizeof (unsigned int) * (size_t) (endColumn - firstColumn));
    }

    scaleImageARGB (zoomCrop.get(), zoomScaled.get(), sw, sh, dw, dh);

    const int top = (displayHeight - dh) / 2, left = (displayWidth - dw) / 2;
    const int firstX = std::max (0, -left), endX = std::min (dw, displayWidth - left);
    for (int i = 0; i < dh; ++i)
    {
        const int y = top + i;
        if (y < 0 || y >= displayHeight || firstX >= endX)
            continue;
        std::memcpy (dst + y * displayWidth + left + firstX, zoomScaled.get() + i * dw + firstX,
                     sizeof (unsigned int) * (size_t) (endX - firstX));
    }
}
