/*
 * Provides a small pixel-art toolkit on packed 32-bit ARGB values: colour helpers, a coordinate
 * hash, a Canvas with drawing and compositing routines, a 5x7 bitmap font, and a boolean Mask for
 * building shapes. Shapes such as capsules and polygons are first rasterised into a Mask, then
 * transferred onto a Canvas with paintMask, which composites through Canvas::blend. Masks can be
 * post-processed with edge, outline and grown to derive borders and halos before painting. A
 * finished Canvas can be enlarged with scaled and converted to a juce::Image with toImage.
 */
#include "PixelArt.h"

#include <algorithm>
#include <array>
#include <map>

namespace art
{
// Interpolates each of the four channels separately and rounds to the nearest integer, e.g. a
// channel going 0 to 255 at t = 0.5 gives 127.5, which rounds to 128; t outside 0..1 is clamped
// first, so the result never overshoots either input.
Argb mix (Argb a, Argb b, float t)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    auto ch = [t] (int x, int y) { return int (std::lround (float (x) + (float (y) - float (x)) * t)); };
    return (Argb (ch (alphaOf (a), alphaOf (b))) << 24) | (Argb (ch (redOf (a), redOf (b))) << 16)
         | (Argb (ch (greenOf (a), greenOf (b))) << 8) | Argb (ch (blueOf (a), blueOf (b)));
}

// Alpha is kept as is and only red, green and blue are multiplied, each clamped to 0..255, so k =
// 1.5 on a channel of 200 gives 300 and saturates at 255.
Argb scaleRgb (Argb c, float k)
{
    auto ch = [k] (int v) { return juce::jlimit (0, 255, int (std::lround (float (v) * k))); };
    return (c & 0xFF000000u) | (Argb (ch (redOf (c))) << 16) | (Argb (ch (greenOf (c))) << 8) | Argb (ch (blueOf (c)));
}

// Deterministic multiply and xor-shift mix of two coordinates and a salt into 32 bits; unsigned
// arithmetic wraps, and the same inputs always give the same value.
uint32_t hash (uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// ---- Canvas ---------------------------------------------------------------------------

void Canvas::blend (int x, int y, Argb c)
{
    // Pixels outside the canvas are silently dropped, which lets callers draw shapes that overhang
    // the edges.
    if (! inside (x, y))
        return;
    const int a = alphaOf (c);
    if (a == 0)
        return;
    auto& d = px[size_t (y * width + x)];
    // An opaque source, or any source over a fully transparent pixel, is stored unchanged,
    // skipping the division below.
    if (a == 255 || alphaOf (d) == 0)
    {
        d = a == 255 ? c : c;
        return;
    }
    // Straight-alpha source-over.
    const float sa = float (a) / 255.0f, da = float (alphaOf (d)) / 255.0f;
    // oa is never zero here because a is at least 1. Example: a source with alpha 128 over an
    // opaque pixel gives oa = 0.502 + 1 * 0.498 = 1, so the result stays opaque and each channel
    // is about half source, half destination.
    const float oa = sa + da * (1.0f - sa);
    auto ch = [&] (int s, int dd) { return int (std::lround ((float (s) * sa + float (dd) * da * (1.0f - sa)) / oa)); };
    d = (Argb (std::lround (oa * 255.0f)) << 24) | (Argb (ch (redOf (c), redOf (d))) << 16)
      | (Argb (ch (greenOf (c), greenOf (d))) << 8) | Argb (ch (blueOf (c), blueOf (d)));
}

// Overwrites with set, so a translucent colour replaces what is there; blendRect is the
// compositing version.
void Canvas::fillRect (int x, int y, int w, int h, Argb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set (i, j, c);
}

void Canvas::blendRect (int x, int y, int w, int h, Argb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            blend (i, j, c);
}

// Draws the four one-pixel edges of the rectangle; the corner pixels are written twice, which is
// harmless because set overwrites.
void Canvas::frame (int x, int y, int w, int h, Argb c)
{
    hline (x, x + w - 1, y, c);
    hline (x, x + w - 1, y + h - 1, c);
    vline (x, y, y + h - 1, c);
    vline (x + w - 1, y, y + h - 1, c);
}

void Canvas::hline (int x0, int x1, int y, Argb c)
{
    for (int x = x0; x <= x1; ++x)
        set (x, y, c);
}

void Canvas::vline (int x, int y0, int y1, Argb c)
{
    for (int y = y0; y <= y1; ++y)
        set (x, y, c);
}

// The light run covers the top and left edges but stops one short of the far ends, and the dark
// run starts one in, so the top-right and bottom-left corner pixels are left untouched.
void Canvas::bevel (int x, int y, int w, int h, Argb light, Argb dark)
{
    hline (x, x + w - 2, y, light);
    vline (x, y, y + h - 2, light);
    hline (x + 1, x + w - 1, y + h - 1, dark);
    vline (x + w - 1, y + 1, y + h - 1, dark);
}

void Canvas::fillDisc (float cx, float cy, float r, Argb c)
{
    // Scans the bounding square of the circle with one extra pixel of margin and fills pixels
    // whose centre lies strictly inside radius r.
    for (int y = int (std::floor (cy - r)) - 1; y <= int (std::ceil (cy + r)) + 1; ++y)
        for (int x = int (std::floor (cx - r)) - 1; x <= int (std::ceil (cx + r)) + 1; ++x)
            if (std::hypot (float (x) + 0.5f - cx, float (y) + 0.5f - cy) < r)
                set (x, y, c);
}

void Canvas::blendDisc (float cx, float cy, float r, Argb c)
{
    for (int y = int (std::floor (cy - r)) - 1; y <= int (std::ceil (cy + r)) + 1; ++y)
        for (int x = int (std::floor (cx - r)) - 1; x <= int (std::ceil (cx + r)) + 1; ++x)
            if (std::hypot (float (x) + 0.5f - cx, float (y) + 0.5f - cy) < r)
                blend (x, y, c);
}

// A pixel is filled when its centre distance d satisfies r0 <= d < r1, so r0 = 0 gives a full disc
// and r0 >= r1 fills nothing.
void Canvas::fillRing (float cx, float cy, float r0, float r1, Argb c)
{
    for (int y = int (std::floor (cy - r1)) - 1; y <= int (std::ceil (cy + r1)) + 1; ++y)
        for (int x = int (std::floor (cx - r1)) - 1; x <= int (std::ceil (cx + r1)) + 1; ++x)
        {
            const float d = std::hypot (float (x) + 0.5f - cx, float (y) + 0.5f - cy);
            if (d >= r0 && d < r1)
                set (x, y, c);
        }
}

// Rasterises into a full-canvas Mask and paints it through paintMask, so unlike fillDisc the
// colour is composited with blend rather than overwritten.
void Canvas::fillCapsule (float x0, float y0, float x1, float y1, float r, Argb c)
{
    Mask m (width, height);
    m.capsule (x0, y0, x1, y1, r);
    paintMask (*this, m, c);
}

// Composites every source pixel at offset (x, y); fully transparent source pixels leave the
// destination unchanged.
void Canvas::draw (const Canvas& src, int x, int y)
{
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i)
            blend (x + i, y + j, src.px[size_t (j * src.width + i)]);
}

// Unlike draw, this writes source pixels verbatim, including transparent ones.
void Canvas::copy (const Canvas& src, int x, int y)
{
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i)
            set (x + i, y + j, src.px[size_t (j * src.width + i)]);
}

Canvas Canvas::crop (int x, int y, int w, int h) const
{
    Canvas out (w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.set (i, j, get (x + i, y + j));
    return out;
}

// Nearest-neighbour enlargement: each output pixel reads the source pixel at its coordinates
// divided by factor, so factor 2 turns every pixel into a 2x2 block.
Canvas Canvas::scaled (int factor) const
{
    Canvas out (width * factor, height * factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.px[size_t (y * out.width + x)] = px[size_t ((y / factor) * width + x / factor)];
    return out;
}

juce::Image Canvas::toImage() const
{
    // The final argument asks JUCE to clear the new image, so it starts transparent before every
    // pixel is written.
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (px[size_t (y * width + x)]));
    return image;
}

// ---- Font -----------------------------------------------------------------------------

namespace
{
// One character of the bitmap font, stored as seven text rows of five cells each.
struct Glyph
{
    char ch;
    const char* rows[7];
};

// Drawn by hand on a 5 x 7 grid; '#' is ink.
const Glyph glyphTable[] = {
    { 'A', { ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
    { 'B', { "####.", "#...#", "#...#", "####.", "#...#", "#...#", "####." } },
    { 'C', { ".###.", "#...#", "#....", "#....", "#....", "#...#", ".###." } },
    { 'D', { "####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####." } },
    { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####" } },
    { 'F', { "#####", "#....", "#....", "####.", "#....", "#....", "#...." } },
    { 'G', { ".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####" } },
    { 'H', { "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
    { 'I', { ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###." } },
    { 'J', { "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.." } },
    { 'K', { "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#" } },
    { 'L', { "#....", "#....", "#....", "#....", "#....", "#....", "#####" } },
    { 'M', { "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#" } },
    { 'N', { "#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#" } },
    { 'O', { ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
    { 'P', { "####.", "#...#", "#...#", "####.", "#....", "#....", "#...." } },
    { 'Q', { ".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#" } },
    { 'R', { "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#" } },
    { 'S', { ".####", "#....", "#....", ".###.", "....#", "....#", "####." } },
    { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.." } },
    { 'U', { "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
    { 'V', { "#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.." } },
    { 'W', { "#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#." } },
    { 'X', { "#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#" } },
    { 'Y', { "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.." } },
    { 'Z', { "#####", "....#", "...#.", "..#..", ".#...", "#....", "#####" } },
    { '0', { ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###." } },
    { '1', { "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###." } },
    { '2', { ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####" } },
    { '3', { "####.", "....#", "....#", ".###.", "....#", "....#", "####." } },
    { '4', { "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#." } },
    { '5', { "#####", "#....", "####.", "....#", "....#", "#...#", ".###." } },
    { '6', { "..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###." } },
    { '7', { "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..." } },
    { '8', { ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###." } },
    { '9', { ".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.." } },
    { '&', { ".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#" } },
    { '/', { "....#", "....#", "...#.", "..#..", ".#...", "#....", "#...." } },
    { '!', { "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.." } },
    { '#', { ".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#." } },
    { '-', { ".....", ".....", ".....", "#####", ".....", ".....", "....." } },
    { '.', { ".....", ".....", ".....", ".....", ".....", ".....", "..#.." } },
    { ':', { ".....", "..#..", ".....", ".....", ".....", "..#..", "....." } },
    { 't', { ".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##." } },
    { 'o', { ".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###." } },
    { ' ', { ".....", ".....", ".....", ".....", ".....", ".....", "....." } },
};

const std::map<char, std::array<uint8_t, 7>>& glyphs()
{
    // Built once, on the first call, from glyphTable; if a character appeared twice, the later
    // entry would win.
    static const auto table = []
    {
        std::map<char, std::array<uint8_t, 7>> t;
        for (const auto& g : glyphTable)
        {
            std::array<uint8_t, 7> rows {};
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (g.rows[r][c] == '#')
                        rows[size_t (r)] = uint8_t (rows[size_t (r)] | (1 << (4 - c)));
            t[g.ch] = rows;
        }
        return t;
    }();
    return table;
}

// Advance width in font cells before scaling and spacing.
int glyphWidth (char ch)
{
    // Narrow punctuation keeps labels compact.
    if (ch == '!' || ch == '.' || ch == ':')
        return 1;
    if (ch == ' ')
        return 3;
    return 5;
}

// The narrow glyphs have width 1, so starting at column 2 draws only their middle column.
int glyphFirstColumn (char ch)
{
    return (ch == '!' || ch == '.' || ch == ':') ? 2 : 0;
}
} // namespace

const uint8_t* glyphRows (char ch)
{
    const auto& t = glyphs();
    auto it = t.find (ch);
    // Any character not in the font falls back to the blank space glyph, so the lookup always
    // succeeds; the returned pointer refers to the static table.
    if (it == t.end())
        it = t.find (' ');
    return it->second.data();
}

int textWidth (const std::string& text, int scale, int spacing)
{
    int w = 0;
    for (size_t i = 0; i < text.size(); ++i)
        w += (glyphWidth (text[i]) + (i + 1 < text.size() ? spacing : 0)) * scale;
    return w;
}

void drawText (Canvas& c, int x, int y, const std::string& text, Argb colour, int scale, int spacing)
{
    for (char ch : text)
    {
        const uint8_t* rows = glyphRows (ch);
        const int first = glyphFirstColumn (ch), w = glyphWidth (ch);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < w; ++col)
                if (rows[r] & (1 << (4 - (col + first))))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            c.blend (x + col * scale + sx, y + r * scale + sy, colour);
        // Advances past spacing even after the final glyph; only textWidth leaves that trailing
        // gap out.
        x += (w + spacing) * scale;
    }
}

void drawTextCentred (Canvas& c, int centreX, int y, const std::string& text, Argb colour, int scale, int spacing)
{
    // Integer division truncates, so an odd total width places the text half a pixel left of true
    // centre.
    drawText (c, centreX - textWidth (text, scale, spacing) / 2, y, text, colour, scale, spacing);
}

// ---- Masks ----------------------------------------------------------------------------

void Mask::disc (float cx, float cy, float r, bool v)
{
    ellipse (cx, cy, r, r, v);
}

void Mask::ellipse (float cx, float cy, float rx, float ry, bool v)
{
    for (int y = int (std::floor (cy - ry)) - 1; y <= int (std::ceil (cy + ry)) + 1; ++y)
        for (int x = int (std::floor (cx - rx)) - 1; x <= int (std::ceil (cx + rx)) + 1; ++x)
        {
            // Coordinates are normalised by the radii, so a pixel centre is inside when the
            // normalised distance squared is below 1.
            const float dx = (float (x) + 0.5f - cx) / rx, dy = (float (y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy < 1.0f)
                set (x, y, v);
        }
}

void Mask::capsule (float x0, float y0, float x1, float y1, float r, bool v)
{
    const float minX = std::min (x0, x1) - r, maxX = std::max (x0, x1) + r;
    const float minY = std::min (y0, y1) - r, maxY = std::max (y0, y1) + r;
    const float vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    // The scan is clamped to the mask bounds, so only in-range pixels are tested.
    for (int y = std::max (0, int (std::floor (minY))); y <= std::min (height - 1, int (std::ceil (maxY))); ++y)
        for (int x = std::max (0, int (std::floor (minX))); x <= std::min (width - 1, int (std::ceil (maxX))); ++x)
        {
            const float px = float (x) + 0.5f, py = float (y) + 0.5f;
            // t is the projection of the pixel centre onto the segment; a zero-length segment uses
            // t = 0 and the capsule becomes a disc around (x0, y0).
            float t = len2 > 0.0f ? ((px - x0) * vx + (py - y0) * vy) / len2 : 0.0f;
            t = juce::jlimit (0.0f, 1.0f, t);
            // After clamping t to 0..1, (dx, dy) is the offset to the nearest point on the
            // segment, which produces the rounded end caps.
            const float dx = px - (x0 + t * vx), dy = py - (y0 + t * vy);
            if (dx * dx + dy * dy < r * r)
                set (x, y, v);
        }
}

void Mask::polygon (const std::vector<juce::Point<float>>& points, bool v)
{
    // Even-odd rule at pixel centres.
    if (points.size() < 3)
        return;
    for (int y = 0; y < height; ++y)
    {
        const float py = float (y) + 0.5f;
        for (int x = 0; x < width; ++x)
        {
            const float pxc = float (x) + 0.5f;
            bool in = false;
            // Casts a ray to the right from each pixel centre across every edge (i, j), pairing
            // each vertex with the previous one so the polygon closes on itself; the cost is width
            // x height x vertex count.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
            {
                const auto& a = points[i];
                const auto& b = points[j];
                // The division only runs when the edge straddles py, which implies a.y != b.y, so
                // it never divides by zero.
                if ((a.y > py) != (b.y > py) && pxc < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x)
                    in = ! in;
            }
            if (in)
                set (x, y, v);
        }
    }
}

void Mask::rect (int x, int y, int w, int h, bool v)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set (i, j, v);
}

Mask Mask::edge() const
{
    Mask out (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (get (x, y) && (! get (x - 1, y) || ! get (x + 1, y) || ! get (x, y - 1) || ! get (x, y + 1)))
                out.set (x, y);
    return out;
}

// Selects unset pixels touching the shape in any of the eight directions, giving a one-pixel ring
// just outside it.
Mask Mask::outline() const
{
    Mask out (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (get (x, y))
                continue;
            bool touch = false;
            // The centre cell is included in the 3x3 scan but is known to be unset at this point,
            // so it never triggers a touch.
            for (int dy = -1; dy <= 1 && ! touch; ++dy)
                for (int dx = -1; dx <= 1 && ! touch; ++dx)
                    touch = get (x + dx, y + dy);
            if (touch)
                out.set (x, y);
        }
    return out;
}

Mask Mask::grown (int radius) const
{
    Mask out (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            bool hit = false;
            for (int dy = -radius; dy <= radius && ! hit; ++dy)
                for (int dx = -radius; dx <= radius && ! hit; ++dx)
                    hit = dx * dx + dy * dy <= radius * radius && get (x + dx, y + dy);
            if (hit)
                out.set (x, y);
        }
    return out;
}

// Iterates over the mask's own size and shifts by (dx, dy); pixels that land off the canvas are
// dropped by blend.
void paintMask (Canvas& c, const Mask& m, Argb colour, int dx, int dy)
{
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.get (x, y))
                c.blend (x + dx, y + dy, colour);
}

} // namespace art
