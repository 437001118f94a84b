/*
 * AccentShake and AccentZoom each change a display-size frame in place. Both use a column-map
 * scratch that other passes also use, so each pass rebuilds the map before it reads it. The shake
 * takes its jolts from the visualiser's shared random sequence and builds its result in a borrowed
 * scratch frame before copying it back. The zoom-out needs two calls per frame. startFrame runs
 * before the scene is drawn: it decides whether the effect runs and captures the previous frame
 * once the zoom falls below 0.8. zoomOut runs after the scene: it blends the frame into this
 * instance's copy of the panel, crops around the display, shrinks the crop and pastes it back
 * centred.
 */
#include "DemoGraphEffects.h"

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
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
    constexpr int displaySize = DemoGraphDisplay::size;

    // The () value-initialises the array, so every buffer starts all zero instead of holding
    // indeterminate words.
    template <typename T>
    std::unique_ptr<T[]> zeroed (size_t count)
    {
        return std::unique_ptr<T[]> (new T[count]());
    }
}

void AccentShake::prepare (DemoGraphRandom& randomSource, unsigned int* scratchBuffer, int* columns, int columnCount) noexcept
{
    random = &randomSource;
    scratch = scratchBuffer;
    columnMap = columns;
    columnMapSize = columnCount;
}

void AccentZoom::prepare (const DemoGraphAssets& assets, int* columns, int columnCount)
{
    // Only the table pointer is kept, so the assets must outlive this object.
    blend.table = assets.blend.data();
    columnMap = columns;
    columnMapSize = columnCount;

    // The background is per instance: the zoom-out pastes the display into it and keeps it.
    background.reset (new unsigned int[(size_t) DemoGraphAssets::backgroundSize]);
    std::memcpy (background.get(), assets.background.data(), sizeof (unsigned int) * (size_t) DemoGraphAssets::backgroundSize);
    zoomCrop = zeroed<unsigned int> ((size_t) DemoGraphAssets::zoomCapacity);
    zoomScaled = zeroed<unsigned int> ((size_t) DemoGraphAssets::zoomCapacity);
    frozenFrame = zeroed<unsigned int> (displaySize);
}

void AccentZoom::scaleImageARGB (const unsigned int* src, unsigned int* dst, int srcWidth, int srcHeight,
                                int dstWidth, int dstHeight)
{
    if (dstWidth <= 0 || dstHeight <= 0 || src == nullptr || dst == nullptr)
        return;

    // Destination pixel (j, i) reads source pixel (j * fx, i * fy), truncated. For example, 766
    // columns shrunk to 736 give fx of about 1.041, so column 735 reads source column 765.
    const float fx = (float) srcWidth / (float) dstWidth, fy = (float) srcHeight / (float) dstHeight;
    // The column indices go into the shared map when it is large enough. Otherwise they are
    // recomputed per pixel with the same formula, so both paths give the same picture.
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

void AccentShake::zoomAndShake (unsigned int* pixels, const DemoGraphInputs& inputs)
{
    // The scratch is free here: the scene has finished with it.
    if (pixels == nullptr || scratch == nullptr)
        return;
    // With no accent and no cycle in progress the frame stays untouched. A cycle that has started
    // runs through its remaining frames after the accent ends, because the counter only returns to
    // 0 on the held frame.
    if (! inputs.accentNote && shakeCounter == 0)
        return;

    const float accentLevel = inputs.accentLevel;
    // At the lowest accentLevel, 0.5, e is 1.05: 736 x 144 grows to 772 x 151, and cx = 18, cy = 3
    // centre the enlarged picture.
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
        // The jolt reaches m pixels each way: 5 at accentLevel 0.5, 10 at 1. next() is never
        // negative, so next() % (2m + 1) - m spans -m..m.
        const int m = (int) (accentLevel * 10.0f);
        int jx = 0, jy = 0;
        if (m >= 1)
        {
            jx = random->next() % (2 * m + 1) - m;
            jy = random->next() % (2 * m + 1) - m;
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
        unsigned int* out = scratch + y * displayWidth;
        const int sy = (int) ((float) (oy + y) / e);
        // Source rows or columns that fall outside the frame become opaque black.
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

    // The result is built in scratch because magnifying in place would read rows that had already
    // been overwritten.
    std::memcpy (pixels, scratch, sizeof (unsigned int) * (size_t) displaySize);
}

void AccentZoom::startFrame (const unsigned int* dst, const DemoGraphInputs& inputs, bool sceneShown, std::int64_t frameCounter)
{
    // A qualifying accent only counts while the scene is shown. It restamps on every frame it
    // lasts, so the nine-frame run-on counts from its last frame.
    if (sceneShown && (double) inputs.resonanceLevel >= 0.95 && inputs.accentNote)
    {
        zoomActive = true;
        zoomStamp = (int) (std::uint32_t) frameCounter;
    }
    else if (inputs.playing && zoomStamp > 0 && frameCounter - zoomStamp <= 9)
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
        // Each active frame takes 0.04 off the zoom, so from 1.0 it drops below 0.8 after about
        // six frames. The copy then takes dst, which still holds the previous finished frame, as
        // the picture to recede.
        zoom -= 0.04f;
        if (zoom < 0.8f)
            std::memcpy (frozenFrame.get(), dst, sizeof (unsigned int) * (size_t) displaySize);
    }
}

void AccentZoom::zoomOut (unsigned int* dst)
{
    // While inactive, the state is reset so that the next run starts from the live scene at full
    // size.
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

    constexpr int bw = DemoGraphAssets::backgroundWidth, bh = DemoGraphAssets::backgroundHeight;
    // This crops the panel region that fills the display once shrunk by zoom. At zoom 0.96 the
    // crop is 766 columns wide (736 / 0.96), scaled to (int) (766 x 0.96) + 1 = 736. Both crop
    // sizes are capped by the panel.
    const int sw = std::min ((int) ((float) displayWidth / zoom), bw);
    const int sh = std::min ((int) ((float) displayHeight / zoom), bh);
    const int dw = (int) ((float) sw * zoom) + 1;
    const int dh = (int) ((float) sh * zoom);

    // The panel keeps what was pasted into it, so earlier pictures recede inside later ones.
    static_assert (displayTop + displayHeight <= bh && displayLeft + displayWidth <= bw, "the display lies inside the panel");
    // The frame is blended by its alpha into the panel before cropping, so every crop holds this
    // frame at the display's place.
    for (int y = 0; y < displayHeight; ++y)
    {
        const unsigned int* in = source + y * displayWidth;
        unsigned int* out = background.get() + (displayTop + y) * bw + displayLeft;
        for (int x = 0; x < displayWidth; ++x)
            out[x] = blend.over (in[x], out[x]);
    }

    // A crop or scaled image too large for the scratch buffers is skipped. The frame then keeps
    // the plain scene, but the panel already holds it.
    if (sw <= 0 || sh <= 0 || (size_t) sw * (size_t) sh > (size_t) DemoGraphAssets::zoomCapacity
        || dw <= 0 || dh <= 0 || (size_t) dw * (size_t) dh > (size_t) DemoGraphAssets::zoomCapacity)
        return;

    // The crop is centred on the display's place in the panel and may reach beyond it. Columns are
    // clipped to the panel, and rows outside it are not copied.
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

    // The shrunk picture is centred. When dw is 737, integer division makes left 0, and endX drops
    // the extra column.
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
