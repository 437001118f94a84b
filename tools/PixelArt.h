#pragma once

// A tiny pixel-art toolkit for the art generator: a straight (non-premultiplied) ARGB
// canvas with crisp primitives, a hand-made 5 x 7 font and a few shading helpers.
// Everything works on whole pixels, so the results stay sharp when the editor scales
// the picture by whole factors with nearest-pixel filtering.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace art
{
using Argb = uint32_t;

constexpr Argb rgb (int r, int g, int b) { return 0xFF000000u | (Argb (r) << 16) | (Argb (g) << 8) | Argb (b); }
constexpr Argb withAlpha (Argb c, int a) { return (c & 0x00FFFFFFu) | (Argb (a) << 24); }
constexpr int alphaOf (Argb c) { return int (c >> 24); }
constexpr int redOf (Argb c) { return int ((c >> 16) & 255); }
constexpr int greenOf (Argb c) { return int ((c >> 8) & 255); }
constexpr int blueOf (Argb c) { return int (c & 255); }

/** Linear mix of two colours, t = 0 gives a, t = 1 gives b (alpha mixed too). */
Argb mix (Argb a, Argb b, float t);
/** Brightness change by a factor (alpha kept). */
Argb scaleRgb (Argb c, float k);

/** Deterministic integer hash, used instead of a random generator so every run draws the same bytes. */
uint32_t hash (uint32_t x, uint32_t y, uint32_t salt);

struct Canvas
{
    int width = 0, height = 0;
    std::vector<Argb> px;

    Canvas() = default;
    Canvas (int w, int h, Argb fill = 0) : width (w), height (h), px (size_t (w * h), fill) {}

    bool inside (int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Argb get (int x, int y) const { return inside (x, y) ? px[size_t (y * width + x)] : 0; }
    void set (int x, int y, Argb c) { if (inside (x, y)) px[size_t (y * width + x)] = c; }
    /** Source-over blend of a straight-alpha colour. */
    void blend (int x, int y, Argb c);

    void fill (Argb c) { std::fill (px.begin(), px.end(), c); }
    void fillRect (int x, int y, int w, int h, Argb c);
    void blendRect (int x, int y, int w, int h, Argb c);
    void frame (int x, int y, int w, int h, Argb c);
    void hline (int x0, int x1, int y, Argb c);
    void vline (int x, int y0, int y1, Argb c);
    /** Bevel: light on the top and left edges, dark on the bottom and right ones. */
    void bevel (int x, int y, int w, int h, Argb light, Argb dark);
    /** Disc of pixels whose centres lie within r of (cx, cy). */
    void fillDisc (float cx, float cy, float r, Argb c);
    void blendDisc (float cx, float cy, float r, Argb c);
    /** Ring of pixels whose centre distance lies in [r0, r1). */
    void fillRing (float cx, float cy, float r0, float r1, Argb c);
    /** Thick straight line made of whole pixels (a capsule of radius r). */
    void fillCapsule (float x0, float y0, float x1, float y1, float r, Argb c);
    /** Blend another canvas on top at (x, y). */
    void draw (const Canvas& src, int x, int y);
    /** Copy another canvas including its alpha at (x, y). */
    void copy (const Canvas& src, int x, int y);
    Canvas crop (int x, int y, int w, int h) const;
    /** Nearest-pixel enlargement by a whole factor. */
    Canvas scaled (int factor) const;

    juce::Image toImage() const;
};

// ---- The 5 x 7 font -------------------------------------------------------------------

/** Width in pixels of a text at a given scale (one blank column between glyphs). */
int textWidth (const std::string& text, int scale = 1, int spacing = 1);
/** Draws text with its top-left corner at (x, y); each font pixel becomes scale x scale. */
void drawText (Canvas& c, int x, int y, const std::string& text, Argb colour, int scale = 1, int spacing = 1);
void drawTextCentred (Canvas& c, int centreX, int y, const std::string& text, Argb colour, int scale = 1, int spacing = 1);
/** Cell mask of one glyph (7 rows of 5 bits, bit 4 = leftmost column). */
const uint8_t* glyphRows (char ch);

// ---- Masks and shading ----------------------------------------------------------------

/** A boolean picture used to build shapes before colouring them. */
struct Mask
{
    int width = 0, height = 0;
    std::vector<uint8_t> bits;

    Mask (int w, int h) : width (w), height (h), bits (size_t (w * h), 0) {}
    bool get (int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && bits[size_t (y * width + x)] != 0; }
    void set (int x, int y, bool v = true) { if (x >= 0 && y >= 0 && x < width && y < height) bits[size_t (y * width + x)] = v ? 1 : 0; }
    void disc (float cx, float cy, float r, bool v = true);
    void ellipse (float cx, float cy, float rx, float ry, bool v = true);
    void capsule (float x0, float y0, float x1, float y1, float r, bool v = true);
    void polygon (const std::vector<juce::Point<float>>& points, bool v = true);
    void rect (int x, int y, int w, int h, bool v = true);
    /** Pixels of this mask that touch (4-neighbourhood) a pixel outside it. */
    Mask edge() const;
    /** Pixels outside this mask that touch it (8-neighbourhood): a one-pixel outline. */
    Mask outline() const;
    Mask grown (int radius) const;

};

/** Writes every set pixel of a mask in one colour. */
void paintMask (Canvas& c, const Mask& m, Argb colour, int dx = 0, int dy = 0);

} // namespace art
