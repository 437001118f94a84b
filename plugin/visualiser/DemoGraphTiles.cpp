#include "DemoGraph.h"
#include "DemoGraphAssets.h"

#include <cmath>
#include <cstring>

// Scene 1: the maker's name tiled in one flat colour, drifting diagonally with sub-pixel
// smoothness, the mascot climbing through it, and the raster scroll that bends the picture
// sideways while a slide note is held (the dancers use the raster scroll too).

void DemoGraph::renderTilesScene()
{
    if (playing)
    {
        tileOffset -= juce::Point<float> (0.2f, 0.2f);

        // The tile repeats every 86 x 30 pixels, so resetting the offset shows no jump.
        if (tileOffset.x < -86.0f) tileOffset.x = 0.0f;
        if (tileOffset.y < -30.0f) tileOffset.y = 0.0f;
        if (tileOffset.x > 86.0f)  tileOffset.x = 0.0f;
        if (tileOffset.y > 30.0f)  tileOffset.y = 0.0f;
    }

    tileColour = sixteenthToggle ? 0xFFFFA500u : 0xFF0000FFu;
    drawMirraAndLogoTiled();
}

void DemoGraph::rebuildWarpedTile()
{
    constexpr int w = Assets::tileWidth, h = Assets::tileHeight;
    const juce::uint8* alpha = assets->tileAlpha.data();
    const auto at = [alpha] (int c, int r) { return (float) alpha[r * w + c]; };
    const auto wrap = [] (int v, int n) { v %= n; return v < 0 ? v + n : v; };

    for (int j = 0; j < h; ++j)
    {
        const float py = (float) j - tileOffset.y;
        const float fy = std::floor (py);
        const float uy = py - fy;
        const int r0 = wrap ((int) fy + h, h), r1 = (r0 + 1) % h;

        for (int i = 0; i < w; ++i)
        {
            const float px = (float) i - tileOffset.x;
            const float fx = std::floor (px);
            const float ux = px - fx;
            const int c0 = wrap ((int) fx + w, w), c1 = (c0 + 1) % w;

            const float value = at (c0, r0) * (1.0f - ux) * (1.0f - uy) + at (c1, r0) * ux * (1.0f - uy)
                              + at (c0, r1) * (1.0f - ux) * uy + at (c1, r1) * ux * uy;
            warpedTileBuffer[(size_t) (j * w + i)] = (juce::uint8) juce::jlimit (0.0f, 255.0f, std::round (value));
        }
    }
}

void DemoGraph::drawMirraAndLogoTiled()
{
    if (! displayUsable() || assets == nullptr)
        return;

    juce::Image::BitmapData data (*targetImage, juce::Image::BitmapData::readWrite);
    if (data.pixelStride != 4 || data.lineStride != displayWidth * 4)
        return;
    auto* pixels = reinterpret_cast<unsigned int*> (data.data);

    bool moved = false;
    if (std::abs (tileOffset.x - lastTileOffset.x) > 0.001f || std::abs (tileOffset.y - lastTileOffset.y) > 0.001f)
    {
        rebuildWarpedTile();
        moved = true;
        lastTileOffset = tileOffset;
    }

    constexpr int tw = Assets::tileWidth, th = Assets::tileHeight, ms = Assets::mascotSize;

    // The tile is one flat colour over one flat background, so each of the 256 alpha values
    // gives one colour: work them out once per frame.
    const unsigned int tr = (tileColour >> 16) & 0xFF, tg = (tileColour >> 8) & 0xFF, tb = tileColour & 0xFF;
    const unsigned int br = (backgroundColour >> 16) & 0xFF, bgG = (backgroundColour >> 8) & 0xFF, bb = backgroundColour & 0xFF;
    tileShades[0] = backgroundColour;
    for (unsigned int a = 1; a < 255; ++a)
    {
        const juce::uint8* tileWeight = blendTable + a * 256;
        const juce::uint8* backWeight = blendTable + (255 - a) * 256;
        tileShades[a] = 0xFF000000u | ((unsigned int) (tileWeight[tr] + backWeight[br]) << 16)
                                    | ((unsigned int) (tileWeight[tg] + backWeight[bgG]) << 8)
                                    | (unsigned int) (tileWeight[tb] + backWeight[bb]);
    }
    tileShades[255] = 0xFF000000u | (tileColour & 0x00FFFFFFu);

    const int scroll = (int) mascotScroll;
    for (int y = 0; y < displayHeight; ++y)
    {
        const juce::uint8* tileRow = warpedTileBuffer.get() + (y % th) * tw;
        const int mascotRow = (y + ms - scroll) % ms;
        const unsigned int* mascot = mascotRow >= 0 && mascotRow < ms ? assets->mascot.data() + mascotRow * ms : nullptr;
        unsigned int* out = pixels + y * displayWidth;

        for (int x = 0, tx = 0; x < displayWidth; ++x)
        {
            out[x] = tileShades[tileRow[tx]];
            if (++tx == tw)
                tx = 0;
        }

        if (mascot != nullptr)
            for (int x = 0; x < displayWidth; ++x)
                out[x] = over (mascot[x % ms], out[x]);
    }

    rasterScrollImage (pixels);

    if (moved)
    {
        mascotScroll -= 0.5f;
        if (mascotScroll <= 0.0f)
            mascotScroll = (float) ms;
    }
}

void DemoGraph::rasterScrollImage (unsigned int* pixels)
{
    if (pixels == nullptr || sineTable == nullptr || scanlineBuffer == nullptr)
        return;

    if (slideNote)
    {
        float target = (cutoffLevel + 0.2f) * 20.0f;
        if (diabloOn)
            target *= 1.5f;
        rasterAmplitude += (target - rasterAmplitude) * 0.2f;
        if (rasterAmplitude < 0.01f)
            rasterAmplitude = 0.0f;
    }
    else
    {
        if (rasterAmplitude <= 0.0f)
            return;
        rasterAmplitude -= rasterAmplitude * 0.2f;
        if (rasterAmplitude < 0.01f)
        {
            rasterAmplitude = 0.0f;
            return;
        }
    }

    constexpr double twoPi = 6.283185307179586;
    for (int y = 0; y < displayHeight; ++y)
    {
        float ph = (float) std::fmod ((double) ((float) y * 0.2f), twoPi);
        if (ph < 0.0f)
            ph += (float) twoPi;
        const float pos = ph * 256.0f / (float) twoPi;
        const int i = (int) pos;
        const float frac = pos - (float) (i & 255);
        const float s = sineTable[i & 255] + (sineTable[(i + 1) & 255] - sineTable[i & 255]) * frac;

        // A positive shift moves the row's content to the left, wrapping around.
        int shift = (int) (s * rasterAmplitude) % displayWidth;
        if (shift < 0)
            shift += displayWidth;

        const unsigned int* in = pixels + y * displayWidth;
        unsigned int* out = scanlineBuffer.get() + y * displayWidth;
        std::memcpy (out, in + shift, sizeof (unsigned int) * (size_t) (displayWidth - shift));
        std::memcpy (out + displayWidth - shift, in, sizeof (unsigned int) * (size_t) shift);
    }

    std::memcpy (pixels, scanlineBuffer.get(), sizeof (unsigned int) * (size_t) displaySize);
}
