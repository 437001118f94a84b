// Pictures of the display animation: the maker's banner, the ring pattern, the mascot,
// the logo tile, the chrome letters of LEARNING and the bouncing smileys.

#include "Art.h"

#include <algorithm>
#include <cmath>

namespace art
{
namespace
{
constexpr float pi = 3.14159265f;

// Measures from the pixel's centre, not its corner, so pixel (0, 0) lies 0 from (0.5, 0.5); any
// shape tested with it includes a pixel when that pixel's centre falls inside.
float distance (int x, int y, float cx, float cy) { return std::hypot (float (x) + 0.5f - cx, float (y) + 0.5f - cy); }

// Uses the same advance as blockText: 6 cells per glyph (5 columns plus a gap), 4 cells for a
// space, minus the gap after the last glyph. For BRENN-AUDIO at cell 8 this gives 11 * 48 - 8 =
// 520; an empty string gives -cellW.
int textMaskWidth (const std::string& text, int cellW)
{
    int w = 0;
    for (char ch : text)
        w += (ch == ' ' ? 4 : 6) * cellW;
    return w - cellW;
}

/** Mask of block text with diagonal steps filled in as 45-degree ramps and the outer
    corners cut, so large letters read as drawn rather than stamped from squares. */
Mask blockText (int w, int h, int x0, int y0, const std::string& text, int cellW, int cellH, int cut)
{
    Mask m (w, h);
    int left = x0;
    for (char ch : text)
    {
        // 'N' ignores its font mask. Its stems fill columns 0 and 4, and the diagonal is a
        // parallelogram 1.2 cells wide running from column 0.5 at the top to column 4.5 at the
        // bottom. It then advances 6 cells like any other glyph.
        if (ch == 'N')
        {
            // Drawn as two stems and one straight diagonal: stepped cells make a poor N when large.
            const float fx = float (left), fy = float (y0), cw = float (cellW), chh = float (cellH);
            m.rect (left, y0, cellW, 7 * cellH);
            m.rect (left + 4 * cellW, y0, cellW, 7 * cellH);
            m.polygon ({ { fx + cw * 0.5f, fy }, { fx + cw * 1.7f, fy }, { fx + cw * 4.5f, fy + 7.0f * chh },
                         { fx + cw * 3.3f, fy + 7.0f * chh } });
            left += 6 * cellW;
            continue;
        }
        const uint8_t* rows = glyphRows (ch);
        // Cells outside the 7 x 5 grid count as off, so the diagonal tests below never look into a
        // neighbouring glyph; column 0 is bit 4 (0x10).
        auto on = [rows] (int r, int col) { return r >= 0 && r < 7 && col >= 0 && col < 5 && (rows[r] & (1 << (4 - col))) != 0; };
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
            {
                const float cx0 = float (left + col * cellW), cy0 = float (y0 + r * cellH);
                const float cw = float (cellW), chh = float (cellH);
                if (on (r, col))
                {
                    m.rect (left + col * cellW, y0 + r * cellH, cellW, cellH);
                    continue;
                }
                // An empty cell between two diagonal neighbours gets the triangle that joins them.
                if (on (r - 1, col) && on (r, col - 1) && ! on (r - 1, col - 1))
                    m.polygon ({ { cx0, cy0 }, { cx0 + cw, cy0 }, { cx0, cy0 + chh } });
                // Up to four of these triangles can land in one empty cell; each covers the half
                // of the cell that touches both of its lit neighbours.
                if (on (r - 1, col) && on (r, col + 1) && ! on (r - 1, col + 1))
                    m.polygon ({ { cx0, cy0 }, { cx0 + cw, cy0 }, { cx0 + cw, cy0 + chh } });
                if (on (r + 1, col) && on (r, col - 1) && ! on (r + 1, col - 1))
                    m.polygon ({ { cx0, cy0 }, { cx0, cy0 + chh }, { cx0 + cw, cy0 + chh } });
                if (on (r + 1, col) && on (r, col + 1) && ! on (r + 1, col + 1))
                    m.polygon ({ { cx0 + cw, cy0 }, { cx0, cy0 + chh }, { cx0 + cw, cy0 + chh } });
            }
        left += (ch == ' ' ? 4 : 6) * cellW;
    }
    if (cut <= 0)
        return m;
    // Tests read only the untouched m while removals go into out, so clearing one pixel does not
    // shorten the runs its neighbours see and let the cut creep further in.
    Mask out = m;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! m.get (x, y))
                continue;
            // For each of the four diagonal directions, a and b count how far the shape runs
            // sideways and vertically, capped at cut. A pixel is cleared when a + b < cut and the
            // pixel diagonally beyond both runs is empty, which only happens near an outer corner.
            // With cut 3 on a square's top-left corner, six pixels go: the corner (0 + 0), the two
            // to its right (1 and 2), the two below it and the one diagonally in (1 + 1). The
            // result is a 45-degree chamfer.
            for (int sy = -1; sy <= 1; sy += 2)
                for (int sx = -1; sx <= 1; sx += 2)
                {
                    int a = 0, b = 0;
                    while (a < cut && m.get (x + sx * (a + 1), y)) ++a;
                    while (b < cut && m.get (x, y + sy * (b + 1))) ++b;
                    if (a + b < cut && ! m.get (x + sx * (a + 1), y + sy * (b + 1)))
                        out.set (x, y, false);
                }
        }
    return out;
}
} // namespace

// ---- Maker's banner -----------------------------------------------------------------

Canvas makeMakerLogoBanner()
{
    // Opaque black background, whereas the mascot, letters, tile and smileys start from a
    // transparent Canvas (w, h).
    Canvas c (736, 144, rgb (0, 0, 0));
    const std::string name = "BRENN-AUDIO";
    const int cell = 8;
    const int w = textMaskWidth (name, cell);
    // Centres the 520-pixel-wide name: x0 = (736 - 520) / 2 = 108, and the glyphs cover rows 26 to
    // 81.
    const int x0 = (736 - w) / 2, y0 = 26;
    const Mask m = blockText (736, 144, x0, y0, name, cell, cell, 3);
    const Mask e = m.edge();
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 736; ++x)
        {
            if (! m.get (x, y))
                continue;
            // Interior pixels get a 2 x 2 checker of a slightly darker green, but only in rows
            // where (y - y0) % 8 is 5 to 7, so each row of blocks carries a textured lower band.
            Argb col = rgb (14, 78, 34);
            // Edge pixels facing up or left get the light green and those facing down or right the
            // dark one, which gives a one-pixel bevel.
            if (e.get (x, y))
                col = (! m.get (x, y - 1) || ! m.get (x - 1, y)) ? rgb (30, 122, 56) : rgb (6, 44, 18);
            else if (((x / 2) + (y / 2)) % 2 == 0 && (y - y0) % cell > cell / 2)
                col = rgb (11, 66, 29);
            c.set (x, y, col);
        }
    // Underline rule and the product line, in the same dark green.
    const int ruleY = y0 + 7 * cell + 10;
    // The rule sits 10 pixels under the glyph bottom, at y = 26 + 56 + 10 = 92, and is exactly as
    // wide as the name.
    c.fillRect (x0, ruleY, w, 2, rgb (14, 78, 34));
    const std::string line = "PRESENTS  KORVANE";
    // 368 is the horizontal middle of the 736-pixel canvas, and the line starts at y = 100.
    drawTextCentred (c, 368, ruleY + 8, line, rgb (20, 100, 44), 2);
    return c;
}

// ---- Rings --------------------------------------------------------------------------

Canvas makeRingQuarter()
{
    // Concentric rings around the bottom-right corner, 10 pixels black and 10 white,
    // with exactly opaque black so the visualiser can recognise ring pixels.
    Canvas c (800, 800);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
        {
            // Distance from the canvas's bottom-right corner point (800, 800) to the pixel centre.
            const float d = std::hypot (800.0f - (float (x) + 0.5f), 800.0f - (float (y) + 0.5f));
            // Every 10 pixels of distance flips the band. Pixel (799, 799), at d of about 0.7, is
            // in band 0 and white; d = 15 is band 1 and black. Writing px directly leaves every
            // pixel fully opaque.
            c.px[size_t (y * 800 + x)] = (int (d / 10.0f) & 1) ? 0xFF000000u : 0xFFFFFFFFu;
        }
    return c;
}

// ---- Mascot -------------------------------------------------------------------------

Canvas makeMascot()
{
    // Drawn on a 92 x 92 grid of 8 x 8 blocks: a round acid-green imp with little horns,
    // headphones and a grin. The background stays transparent black so that the tiles
    // the mascot climbs through remain visible around it.
    constexpr int n = 92, cell = 8;
    // All coordinates below are in grid units; the final scaled (cell) turns each unit into an 8 x
    // 8 block, giving 736 x 736.
    const float cx = 46.0f, cy = 50.0f;

    Mask body (n, n);
    body.ellipse (cx, cy, 27.0f, 29.0f);
    Mask feet (n, n);
    feet.ellipse (cx - 13.0f, 81.0f, 8.0f, 4.5f);
    feet.ellipse (cx + 13.0f, 81.0f, 8.0f, 4.5f);
    Mask arms (n, n);
    arms.capsule (cx - 25.0f, 56.0f, cx - 36.0f, 40.0f, 3.2f);
    arms.capsule (cx + 25.0f, 56.0f, cx + 37.0f, 66.0f, 3.2f);
    arms.disc (cx - 37.0f, 37.5f, 4.6f);
    arms.disc (cx + 38.0f, 68.0f, 4.6f);
    Mask horns (n, n);
    // Each horn is three capsules of shrinking radius (3.6, 2.4, 1.2) joined end to end, mirrored
    // by side = -1 and +1.
    for (int side = -1; side <= 1; side += 2)
    {
        const float s = float (side);
        horns.capsule (cx + s * 14.0f, 26.0f, cx + s * 19.0f, 17.0f, 3.6f);
        horns.capsule (cx + s * 19.0f, 17.0f, cx + s * 18.0f, 11.0f, 2.4f);
        horns.capsule (cx + s * 18.0f, 11.0f, cx + s * 16.0f, 8.5f, 1.2f);
    }
    Mask band (n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // Normalised distance on an ellipse of radii 30.5 x 32 centred 2 below the body.
            // Keeping 0.93 to 1.05 gives a thin ring, and the y < 44 test keeps only its upper arc
            // as the headphone band.
            const float d = std::hypot ((float (x) + 0.5f - cx) / 30.5f, (float (y) + 0.5f - (cy + 2.0f)) / 32.0f);
            if (d >= 0.93f && d < 1.05f && float (y) < cy - 6.0f)
                band.set (x, y);
        }
    Mask cups (n, n);
    cups.ellipse (cx - 28.0f, cy - 3.0f, 5.0f, 8.0f);
    cups.ellipse (cx + 28.0f, cy - 3.0f, 5.0f, 8.0f);

    // All masks are n x n, so their bit vectors line up index for index and OR gives the union.
    Mask all (n, n);
    for (const Mask* m : { &body, &feet, &arms, &horns, &band, &cups })
        for (size_t i = 0; i < all.bits.size(); ++i)
            all.bits[i] |= m->bits[i];

    Canvas g (n, n);
    // The outline is painted first, from the union. Its pixels lie outside every part mask, so the
    // shading passes below never overwrite it.
    paintMask (g, all.outline(), rgb (10, 18, 10));

    // (nx, ny) is the pixel's position on an ellipse of radii (rx, ry) around (sx, sy). lit adds
    // light from the upper left to a dome height that is 0 outside the ellipse, and thresholds
    // pick one of four tones. For the body, the centre gives 0.5 (light), nx = ny = -0.5 gives
    // about 0.95 (shine), and nx = ny = 0.5 gives about -0.25 (dark).
    auto shade = [&] (const Mask& m, Argb dark, Argb mid, Argb light, Argb shine, float sx, float sy, float rx, float ry)
    {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                if (! m.get (x, y))
                    continue;
                const float nx = (float (x) + 0.5f - sx) / rx, ny = (float (y) + 0.5f - sy) / ry;
                const float lit = -0.55f * nx - 0.65f * ny + 0.5f * std::sqrt (std::max (0.0f, 1.0f - nx * nx - ny * ny));
                Argb col = lit > 0.62f ? shine : lit > 0.25f ? light : lit > -0.2f ? mid : dark;
                g.set (x, y, col);
            }
    };
    // Later calls overwrite earlier ones where masks overlap, so the body covers the inner ends of
    // the arms and feet, and the band and cups lie over the head.
    shade (feet, rgb (24, 70, 26), rgb (46, 120, 40), rgb (90, 170, 60), rgb (140, 210, 90), cx, 80.0f, 20.0f, 5.0f);
    shade (arms, rgb (40, 100, 32), rgb (84, 160, 50), rgb (140, 210, 70), rgb (200, 245, 120), cx, 50.0f, 40.0f, 25.0f);
    // Horns first, so the head covers their roots.
    shade (horns, rgb (120, 16, 16), rgb (196, 40, 32), rgb (236, 96, 70), rgb (255, 170, 140), cx, 16.0f, 20.0f, 10.0f);
    shade (body, rgb (44, 110, 36), rgb (96, 176, 52), rgb (156, 222, 74), rgb (214, 252, 136), cx, cy, 27.0f, 29.0f);
    shade (band, rgb (30, 32, 36), rgb (70, 74, 80), rgb (120, 126, 134), rgb (190, 196, 204), cx, cy - 20.0f, 30.0f, 20.0f);
    shade (cups, rgb (26, 28, 32), rgb (52, 56, 62), rgb (96, 102, 110), rgb (150, 156, 164), cx, cy - 3.0f, 30.0f, 8.0f);

    // Belly patch.
    Mask belly (n, n);
    belly.ellipse (cx + 1.0f, cy + 14.0f, 14.0f, 11.0f);
    // Only pixels in both belly and body with odd x + y change, so the patch is a dither over the
    // body shading.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (belly.get (x, y) && body.get (x, y))
                g.set (x, y, ((x + y) & 1) ? rgb (186, 236, 110) : g.get (x, y));

    // Eyes: white with big pupils looking up and to the right, one glint each.
    for (int side = -1; side <= 1; side += 2)
    {
        // Eyes sit 9.5 grid units either side of the centre, at y = 42.
        const float ex = cx + float (side) * 9.5f, ey = cy - 8.0f;
        Mask eye (n, n);
        eye.ellipse (ex, ey, 6.0f, 7.5f);
        // The outline goes down before the fill; outline pixels lie outside the eye, so the white
        // does not cover them.
        paintMask (g, eye.outline(), rgb (10, 18, 10));
        paintMask (g, eye, rgb (250, 252, 246));
        Mask pupil (n, n);
        pupil.ellipse (ex + 1.5f, ey - 1.0f, 3.2f, 4.2f);
        paintMask (g, pupil, rgb (14, 14, 20));
        // For the left eye ex = 36.5 and ey = 42, so the glint lands at (38, 39).
        g.set (int (ex + 2.0f), int (ey - 3.0f), rgb (255, 255, 255));
        g.set (int (ex + 0.0f), int (ey + 1.0f), rgb (90, 90, 110));
    }
    // Grin with two teeth and a tongue.
    Mask mouth (n, n);
    mouth.ellipse (cx, cy + 5.0f, 13.0f, 9.0f);
    // Clears rows 0 to 54, the upper half of the ellipse centred at y = 55, leaving a downward
    // half-disc. The outline is taken afterwards, so it also follows the flat top.
    mouth.rect (0, 0, n, int (cy + 5.0f), false);
    paintMask (g, mouth.outline(), rgb (10, 18, 10));
    paintMask (g, mouth, rgb (90, 14, 24));
    Mask tongue (n, n);
    tongue.ellipse (cx + 2.0f, cy + 13.0f, 6.0f, 3.5f);
    // Only tongue pixels inside the mouth are painted, so the tongue stays clipped to the grin.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (tongue.get (x, y) && mouth.get (x, y))
                g.set (x, y, rgb (236, 96, 120));
    // Teeth cover x 38 to 41 and 50 to 53 in rows 55 to 57, hanging from the mouth's flat top.
    g.fillRect (int (cx) - 8, int (cy) + 5, 4, 3, rgb (250, 250, 240));
    g.fillRect (int (cx) + 4, int (cy) + 5, 4, 3, rgb (250, 250, 240));
    // Cheeks.
    g.fillRect (int (cx) - 20, int (cy) + 1, 4, 2, rgb (232, 140, 90));
    g.fillRect (int (cx) + 16, int (cy) + 1, 4, 2, rgb (232, 140, 90));

    // Nearest-pixel enlargement, so each grid unit becomes a crisp 8 x 8 block.
    return g.scaled (cell);
}

// ---- Logo tile ----------------------------------------------------------------------

Canvas makeLogoTile()
{
    // Transparent 86 x 30 tile; the second line starts at row 16 and the tile ends at row 29.
    Canvas c (86, 30);
    drawTextCentred (c, 43, 0, "BRENN", rgb (255, 255, 255), 2);
    drawTextCentred (c, 43, 16, "AUDIO", rgb (255, 255, 255), 2);
    return c;
}

// ---- Chrome letters -----------------------------------------------------------------

Canvas makeBannerLetter (char letter)
{
    constexpr int w = 96, h = 112;
    const std::string s (1, letter);
    // Letters sit on a 5 x 7 grid of 15 x 14 blocks, centred, with room for the outline.
    constexpr int cellW = 15, cellH = 14;
    const int gw = letter == 'I' ? 3 : 5;
    const int firstCol = letter == 'I' ? 1 : 0;
    const int x0 = (w - gw * cellW) / 2 - firstCol * cellW, y0 = (h - 7 * cellH) / 2 - 1;
    const Mask m = blockText (w, h, x0, y0, s, cellW, cellH, 6);

    Canvas c (w, h);
    // Drop shadow, then a two-pixel black outline.
    Mask outline = m.grown (2);
    // The shadow is the grown mask shifted 3 right and 3 down and written with set at alpha 140;
    // the outline, and later the letter, overwrite it where they overlap.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (outline.get (x - 3, y - 3))
                c.set (x, y, withAlpha (rgb (0, 0, 0), 140));
    paintMask (c, outline, rgb (6, 6, 14));

    // Chrome: bright sky fading to blue, a dark horizon, warm ground fading to pale gold.
    int top = h, bottom = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m.get (x, y))
                top = std::min (top, y), bottom = std::max (bottom, y);
    // max (1, ...) keeps the divisor positive. An empty mask leaves top = h and bottom = 0, which
    // would otherwise give a negative span.
    const float span = float (std::max (1, bottom - top));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! m.get (x, y))
                continue;
            // t runs from 0 on the letter's top row to 1 on its bottom row.
            const float t = float (y - top) / span;
            // Below t = 0.48 the colour eases from near-white to blue with exponent 1.4, so t =
            // 0.24 gives a mix weight of about 0.38. From 0.48 to 0.53 is the dark horizon, and
            // the rest ramps linearly from brown to pale gold.
            Argb col;
            if (t < 0.48f)
                col = mix (rgb (236, 246, 255), rgb (70, 120, 200), std::pow (t / 0.48f, 1.4f));
            else if (t < 0.53f)
                col = rgb (18, 22, 52);
            else
                col = mix (rgb (120, 60, 30), rgb (255, 236, 176), (t - 0.53f) / 0.47f);
            // Bevel: lit upper-left edges, dark lower-right edges.
            int dl = 0, du = 0, dr = 0, dd = 0;
            while (dl < 3 && m.get (x - dl - 1, y)) ++dl;
            while (du < 3 && m.get (x, y - du - 1)) ++du;
            while (dr < 3 && m.get (x + dr + 1, y)) ++dr;
            while (dd < 3 && m.get (x, y + dd + 1)) ++dd;
            // Each run is capped at 3. The top and left cases are tested first, so a pixel on both
            // a top and a right edge turns white. Only pixels at least two in from both the top
            // and the left can be darkened.
            if (du == 0 || dl == 0)
                col = rgb (255, 255, 255);
            else if (du == 1 || dl == 1)
                col = mix (col, rgb (255, 255, 255), 0.5f);
            else if (dd == 0 || dr == 0)
                col = scaleRgb (col, 0.45f);
            else if (dd == 1 || dr == 1)
                col = scaleRgb (col, 0.7f);
            c.set (x, y, col);
        }
    // A glint on the upper left of the letter.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m.get (x, y) && ! m.get (x - 1, y) && ! m.get (x, y - 1))
            {
                // The plus has arms of three pixels each way around the point 2 right and 2 down
                // from the corner. It is written without checking m, so its arms may reach the
                // outline.
                for (int i = -3; i <= 3; ++i)
                {
                    c.set (x + 2 + i, y + 2, rgb (255, 255, 255));
                    c.set (x + 2, y + 2 + i, rgb (255, 255, 255));
                }
                // Setting y to h and breaking ends both loops, so only the first such pixel in
                // row-major order gets a glint.
                y = h; // only the first corner
                break;
            }
    return c;
}

// ---- Smileys ------------------------------------------------------------------------

Canvas makeSmileys()
{
    // Three 76 x 76 faces are stacked vertically at y 0, 76 and 152.
    Canvas sheet (76, 228);
    for (int face = 0; face < 3; ++face)
    {
        Canvas c (76, 76);
        const float cx = 38.0f, cy = 38.0f, r = 34.0f;
        const bool angry = face == 2;
        const Argb base = angry ? rgb (244, 84, 44) : rgb (255, 214, 40);
        const Argb light = angry ? rgb (255, 150, 100) : rgb (255, 240, 140);
        const Argb dark = angry ? rgb (176, 40, 24) : rgb (220, 150, 20);
        const Argb ink = rgb (40, 20, 8);
        for (int y = 0; y < 76; ++y)
            for (int x = 0; x < 76; ++x)
            {
                const float d = distance (x, y, cx, cy);
                // Pixels from r to r + 2 form a two-pixel ink rim; pixels beyond it stay
                // transparent.
                if (d >= r + 2.0f)
                    continue;
                if (d >= r)
                {
                    c.set (x, y, ink);
                    continue;
                }
                const float nx = (float (x) + 0.5f - cx) / r, ny = (float (y) + 0.5f - cy) / r;
                // Same lighting as the mascot's shade but with three tones, so the upper left
                // turns light and the lower right dark.
                const float lit = -0.5f * nx - 0.7f * ny + 0.4f * std::sqrt (std::max (0.0f, 1.0f - nx * nx - ny * ny));
                c.set (x, y, lit > 0.55f ? light : lit > -0.25f ? base : dark);
            }
        // Shine spot.
        for (int y = 12; y < 20; ++y)
            for (int x = 16; x < 24; ++x)
                if (distance (x, y, 20.0f, 16.0f) < 3.5f)
                    c.set (x, y, rgb (255, 255, 255));

        // Filled 4 x 7 ellipse in ink, with a two-pixel white highlight above and to the left of
        // its centre.
        auto eyeOpen = [&] (float ex, float ey)
        {
            for (int y = 0; y < 76; ++y)
                for (int x = 0; x < 76; ++x)
                {
                    const float dx = (float (x) + 0.5f - ex) / 4.0f, dy = (float (y) + 0.5f - ey) / 7.0f;
                    if (dx * dx + dy * dy < 1.0f)
                        c.set (x, y, ink);
                }
            c.set (int (ex) - 1, int (ey) - 4, rgb (255, 255, 255));
            c.set (int (ex) - 1, int (ey) - 3, rgb (255, 255, 255));
        };
        // Parabolic stroke about 4.4 pixels thick: yc is y0 at the ends and y0 plus or minus depth
        // in the middle. For face 0 (width 20, depth 10, y0 44) the line runs from y 44 at 20 from
        // the centre down to 54 in the middle; frown bends it upward instead.
        auto smile = [&] (float width, float depth, float y0, bool frown)
        {
            for (int y = 0; y < 76; ++y)
                for (int x = 0; x < 76; ++x)
                {
                    const float t = (float (x) + 0.5f - cx) / width;
                    if (std::abs (t) > 1.0f)
                        continue;
                    const float curve = depth * (1.0f - t * t);
                    const float yc = frown ? y0 - curve : y0 + curve;
                    if (std::abs (float (y) + 0.5f - yc) < 2.2f)
                        c.set (x, y, ink);
                }
        };

        if (face == 0)
        {
            eyeOpen (27.0f, 28.0f);
            eyeOpen (49.0f, 28.0f);
            smile (20.0f, 10.0f, 44.0f, false);
        }
        else if (face == 1)
        {
            eyeOpen (27.0f, 28.0f);
            // Closed eye: a happy arc.
            for (int x = 43; x <= 55; ++x)
            {
                const float t = (float (x) + 0.5f - 49.0f) / 6.0f;
                // At x 43 and 55, t is about -0.92 and 1.08, giving y 29 and 31; near the middle y
                // is 26, so the arc bulges upward.
                const int y = int (std::lround (30.0f - 4.0f * (1.0f - t * t)));
                c.fillRect (x, y, 1, 3, ink);
            }
            smile (20.0f, 11.0f, 43.0f, false);
            // Tongue poking out on the winking side.
            for (int y = 50; y < 60; ++y)
                for (int x = 40; x < 52; ++x)
                    if (distance (x, y, 45.5f, 53.0f) < 5.0f && y > 52)
                        c.set (x, y, distance (x, y, 45.5f, 53.0f) > 3.8f ? ink : rgb (236, 90, 110));
        }
        else
        {
            // Slanted brows over narrowed eyes, and a frown.
            for (int side = -1; side <= 1; side += 2)
            {
                // Each brow is 14 one-pixel columns, 3 tall. The left one drops from y 18 to 25
                // toward the centre and the right one rises from 25 to 18 away from it, so both
                // slope down toward the nose.
                const float ex = cx + float (side) * 11.0f;
                for (int i = 0; i < 14; ++i)
                {
                    const int x = int (ex) - 7 + i;
                    const float t = float (i) / 13.0f;
                    const float y = side < 0 ? 18.0f + 7.0f * t : 25.0f - 7.0f * t;
                    c.fillRect (x, int (y), 1, 3, ink);
                }
                // Round eyes of radius 4 at y 32, smaller than the 4 x 7 open eyes.
                for (int y = 0; y < 76; ++y)
                    for (int x = 0; x < 76; ++x)
                    {
                        const float dx = (float (x) + 0.5f - ex) / 4.0f, dy = (float (y) + 0.5f - 32.0f) / 4.0f;
                        if (dx * dx + dy * dy < 1.0f)
                            c.set (x, y, ink);
                    }
            }
            // The frown's ends sit at y 54 and its middle is raised to 48.
            smile (15.0f, 6.0f, 54.0f, true);
        }
        // copy keeps alpha, so each face's transparent corners stay transparent on the sheet.
        sheet.copy (c, 0, 76 * face);
    }
    return sheet;
}

} // namespace art
