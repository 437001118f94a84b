/*
 * Draws the tiles scene: a repeating alpha tile shaded in one colour over a background, with the
 * mascot blended over every row and the raster scroll bending the finished picture. prepare must
 * run first; it binds the art and blend table and copies the tile alpha into the warped tile. Each
 * render drifts the offset while playing, picks the tile colour from the sixteenth toggle, and
 * draws. Drawing rebuilds the warped tile and advances the mascot scroll only when the offset has
 * changed.
 */
#include "DemoGraphTiles.h"

#include <cmath>
#include <cstring>

// Scene 1: the maker's name tiled in one flat colour, drifting diagonally with sub-pixel
// smoothness, and the mascot climbing through it.

namespace
{
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
}

void TilesScene::prepare (const DemoGraphAssets& assets)
{
    art = &assets;
    blend.table = assets.blend.data();
    warpedTileBuffer.reset (new juce::uint8[DemoGraphAssets::tileSize]());
    // The copy is what rebuildWarpedTile would produce at a zero offset, which is the offset the
    // first frame starts from.
    std::memcpy (warpedTileBuffer.get(), assets.tileAlpha.data(), DemoGraphAssets::tileSize);
}

void TilesScene::render (unsigned int* pixels, const DemoGraphInputs& inputs, RasterScroll& raster)
{
    if (inputs.playing)
    {
        // The drift is 0.2 pixels a frame up and left, so the tile has to be resampled rather than
        // shifted by whole pixels.
        tileOffset -= juce::Point<float> (0.2f, 0.2f);

        // The tile repeats every 86 x 30 pixels, so resetting the offset shows no jump.
        if (tileOffset.x < -86.0f) tileOffset.x = 0.0f;
        if (tileOffset.y < -30.0f) tileOffset.y = 0.0f;
        if (tileOffset.x > 86.0f)  tileOffset.x = 0.0f;
        if (tileOffset.y > 30.0f)  tileOffset.y = 0.0f;
    }

    // The colour is set every frame, playing or not: orange while the sixteenth toggle is set,
    // blue otherwise.
    tileColour = inputs.sixteenthToggle ? 0xFFFFA500u : 0xFF0000FFu;
    drawMirraAndLogoTiled (pixels, inputs, raster);
}

void TilesScene::rebuildWarpedTile()
{
    constexpr int w = DemoGraphAssets::tileWidth, h = DemoGraphAssets::tileHeight;
    const juce::uint8* alpha = art->tileAlpha.data();
    const auto at = [alpha] (int c, int r) { return (float) alpha[r * w + c]; };
    const auto wrap = [] (int v, int n) { v %= n; return v < 0 ? v + n : v; };

    for (int j = 0; j < h; ++j)
    {
        const float py = (float) j - tileOffset.y;
        const float fy = std::floor (py);
        const float uy = py - fy;
        // r1 wraps from the last row back to row 0, and c1 wraps the same way below, so the
        // resampled pattern stays seamless.
        const int r0 = wrap ((int) fy + h, h), r1 = (r0 + 1) % h;

        for (int i = 0; i < w; ++i)
        {
            const float px = (float) i - tileOffset.x;
            const float fx = std::floor (px);
            const float ux = px - fx;
            const int c0 = wrap ((int) fx + w, w), c1 = (c0 + 1) % w;

            // Each warped pixel samples the source tile bilinearly at (i - offset.x, j -
            // offset.y). With offset (-0.2, -0.2), pixel (i, j) takes 0.64 of alpha (i, j), 0.16
            // each of (i + 1, j) and (i, j + 1), and 0.04 of (i + 1, j + 1).
            const float value = at (c0, r0) * (1.0f - ux) * (1.0f - uy) + at (c1, r0) * ux * (1.0f - uy)
                              + at (c0, r1) * (1.0f - ux) * uy + at (c1, r1) * ux * uy;
            warpedTileBuffer[(size_t) (j * w + i)] = (juce::uint8) juce::jlimit (0.0f, 255.0f, std::round (value));
        }
    }
}

void TilesScene::drawMirraAndLogoTiled (unsigned int* pixels, const DemoGraphInputs& inputs, RasterScroll& raster)
{
    if (pixels == nullptr || art == nullptr)
        return;

    bool moved = false;
    // The tolerance skips the rebuild when the offset is unchanged, as it is while playback is
    // stopped.
    if (std::abs (tileOffset.x - lastTileOffset.x) > 0.001f || std::abs (tileOffset.y - lastTileOffset.y) > 0.001f)
    {
        rebuildWarpedTile();
        moved = true;
        lastTileOffset = tileOffset;
    }

    constexpr int tw = DemoGraphAssets::tileWidth, th = DemoGraphAssets::tileHeight, ms = DemoGraphAssets::mascotSize;

    // The tile is one flat colour over one flat background, so each of the 256 alpha values
    // gives one colour: work them out once per frame.
    const unsigned int tr = (tileColour >> 16) & 0xFF, tg = (tileColour >> 8) & 0xFF, tb = tileColour & 0xFF;
    const unsigned int br = (backgroundColour >> 16) & 0xFF, bgG = (backgroundColour >> 8) & 0xFF, bb = backgroundColour & 0xFF;
    // Alpha 0 keeps the background exactly and alpha 255 is the tile colour made opaque. The
    // values between mix each channel with rows a and 255 - a of the blend table.
    tileShades[0] = backgroundColour;
    for (unsigned int a = 1; a < 255; ++a)
    {
        const juce::uint8* tileWeight = blend.table + a * 256;
        const juce::uint8* backWeight = blend.table + (255 - a) * 256;
        tileShades[a] = 0xFF000000u | ((unsigned int) (tileWeight[tr] + backWeight[br]) << 16)
                                    | ((unsigned int) (tileWeight[tg] + backWeight[bgG]) << 8)
                                    | (unsigned int) (tileWeight[tb] + backWeight[bb]);
    }
    tileShades[255] = 0xFF000000u | (tileColour & 0x00FFFFFFu);

    const int scroll = (int) mascotScroll;
    for (int y = 0; y < displayHeight; ++y)
    {
        const juce::uint8* tileRow = warpedTileBuffer.get() + (y % th) * tw;
        // scroll stays between 0 and ms, so y + ms - scroll is never negative. The mascot repeats
        // every ms rows, and as scroll falls each display row shows a later mascot row, so the
        // picture climbs.
        const int mascotRow = (y + ms - scroll) % ms;
        const unsigned int* mascot = mascotRow >= 0 && mascotRow < ms ? art->mascot.data() + mascotRow * ms : nullptr;
        unsigned int* out = pixels + y * displayWidth;

        // tx follows x modulo the tile width without a division per pixel.
        for (int x = 0, tx = 0; x < displayWidth; ++x)
        {
            out[x] = tileShades[tileRow[tx]];
            if (++tx == tw)
                tx = 0;
        }

        // The mascot repeats along the row every ms pixels and is blended over the tiles.
        if (mascot != nullptr)
            for (int x = 0; x < displayWidth; ++x)
                out[x] = blend.over (mascot[x % ms], out[x]);
    }

    // The raster scroll bends the whole finished picture, tiles and mascot together.
    raster.apply (pixels, inputs);

    if (moved)
    {
        // The mascot climbs half a pixel per frame, and the scroll wraps from 0 back to ms.
        mascotScroll -= 0.5f;
        if (mascotScroll <= 0.0f)
            mascotScroll = (float) ms;
    }
}
