#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>

/**
    What every part of the visualiser shares: the display's size, the blend operations and the
    random source. It knows nothing of DemoGraph, so the scenes and overlays that include it
    never depend on the pipeline that calls them.

    Pixels are 32-bit words 0xAARRGGBB, the way JUCE's ARGB images store them; every blend goes
    through a 64 KB table, so blending needs no multiplication or division.
*/
namespace DemoGraphDisplay
{
    constexpr int width = 736, height = 144;
    constexpr int size = width * height;
}

/** The blend operations over the shared table [a * 256 + b] = (a * b) >> 8. */
struct DemoGraphBlend
{
    const juce::uint8* table = nullptr;

    /** src over dst: src's alpha weights its colour against dst's; the result is opaque. */
    inline unsigned int over (unsigned int src, unsigned int dst) const noexcept;
    /** a mixed toward b by x (0 gives a, 1 gives b); the result is opaque. */
    inline unsigned int blendColors (unsigned int a, unsigned int b, float x) const noexcept;
    /** src darkened to a / 255 (0 gives opaque black, 255 gives src). */
    inline unsigned int scale (unsigned int src, int a) const noexcept;
};

/** Stand-in for the platform's rand(), 0 .. 2^31 - 1. One per visualiser: the smileys and the
    shake's jolts draw from the same sequence. */
struct DemoGraphRandom
{
    std::mt19937 source;
    int next() noexcept { return (int) (source() >> 1); }
};

//==============================================================================
// The blend operations run for every pixel of a frame, so they are inline.

inline unsigned int DemoGraphBlend::over (unsigned int src, unsigned int dst) const noexcept
{
    const unsigned int a = src >> 24;
    if (a == 0)
        return dst;
    if (a == 255)
        return src;

    const juce::uint8* srcWeight = table + a * 256;
    const juce::uint8* dstWeight = table + (255 - a) * 256;
    const unsigned int r = srcWeight[(src >> 16) & 0xFF] + dstWeight[(dst >> 16) & 0xFF];
    const unsigned int g = srcWeight[(src >> 8) & 0xFF] + dstWeight[(dst >> 8) & 0xFF];
    const unsigned int b = srcWeight[src & 0xFF] + dstWeight[dst & 0xFF];
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline unsigned int DemoGraphBlend::blendColors (unsigned int a, unsigned int b, float x) const noexcept
{
    // The weight is clamped so that a wild input can never index outside the table.
    const int k = (int) ((x >= 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f) * 255.0f);
    if (k == 0)
        return a;
    if (k == 255)
        return b;

    const juce::uint8* bWeight = table + k * 256;
    const juce::uint8* aWeight = table + (255 - k) * 256;
    const unsigned int r = bWeight[(b >> 16) & 0xFF] + aWeight[(a >> 16) & 0xFF];
    const unsigned int g = bWeight[(b >> 8) & 0xFF] + aWeight[(a >> 8) & 0xFF];
    const unsigned int bl = bWeight[b & 0xFF] + aWeight[a & 0xFF];
    return 0xFF000000u | (r << 16) | (g << 8) | bl;
}

inline unsigned int DemoGraphBlend::scale (unsigned int src, int a) const noexcept
{
    if (a <= 0)
        return 0xFF000000u;
    if (a >= 255)
        return src;

    const juce::uint8* weight = table + a * 256;
    return 0xFF000000u | ((unsigned int) weight[(src >> 16) & 0xFF] << 16)
                       | ((unsigned int) weight[(src >> 8) & 0xFF] << 8)
                       | (unsigned int) weight[src & 0xFF];
}
