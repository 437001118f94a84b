// The editor panel and the sprites the editor and the skins draw over it. The panel
// and its overlays share their geometry through the helpers here, so a lit sprite
// always lands exactly on the unlit part it replaces.

#include "Art.h"

#include <algorithm>
#include <cmath>

namespace art
{
namespace
{
constexpr float pi = 3.14159265f;

// The panel's colours: anodised dark grey with silver controls.
constexpr Argb panelBase = rgb (43, 46, 51);
constexpr Argb outlineBlack = rgb (8, 9, 10);
constexpr Argb grooveDark = rgb (20, 21, 24);
constexpr Argb grooveLight = rgb (66, 70, 77);
constexpr Argb labelInk = rgb (206, 211, 217);
constexpr Argb labelShadow = rgb (14, 15, 17);
constexpr Argb tickInk = rgb (150, 156, 163);

// Silver tones from shade to highlight.
constexpr Argb silver[] = { rgb (88, 93, 99), rgb (116, 122, 128), rgb (145, 151, 157), rgb (172, 178, 184),
                            rgb (198, 203, 208), rgb (222, 226, 230), rgb (243, 245, 247) };
// Derived from the array, so silverTone adapts if tones are added or removed.
constexpr int silverCount = int (sizeof (silver) / sizeof (silver[0]));

Argb silverTone (float v)
{
    return silver[juce::jlimit (0, silverCount - 1, int (std::floor (v * float (silverCount))))];
}

// ---- Knob geometry, shared by the panel's caps and the skins' sprites ---------------

struct KnobGeometry
{
    // Side of the square the knob is drawn in. The centre is at size / 2, so 34.5 for the large
    // knob.
    int size;
    float faceRadius;  // silver face
    float skirtRadius; // dark knurled skirt around it
    // Radii of the scale marks. They lie outside the knob's square, so ticks are drawn on the
    // panel around the knob and never on the sprites.
    int tickInner, tickOuter;
};

// For the large knob, the skirt outline ends at radius 33, inside the half-size of 34.5. Ticks run
// from 36 to 39, or 40 for major marks.
constexpr KnobGeometry largeKnob { 69, 25.0f, 32.0f, 36, 39 };
constexpr KnobGeometry smallKnob { 37, 12.5f, 17.0f, 20, 22 };

const KnobGeometry& geometry (bool large) { return large ? largeKnob : smallKnob; }

// Measured from the pixel's centre, hence the 0.5 offsets, so round shapes come out symmetric
// about a half-pixel centre.
float distance (int x, int y, float cx, float cy) { return std::hypot (float (x) + 0.5f - cx, float (y) + 0.5f - cy); }

/** The static knob: drop shadow, knurled skirt, brushed silver face, bevel and outline. */
void drawKnobCap (Canvas& c, int x0, int y0, const KnobGeometry& g)
{
    // Drawing order is shadow first, then the cap's rings over it. Pixels beyond the outline keep
    // the shadow and panel underneath.
    const float cx = float (x0) + float (g.size) * 0.5f, cy = float (y0) + float (g.size) * 0.5f;
    const float outer = g.skirtRadius + 1.0f;
    // Drop shadow to the lower right.
    c.blendDisc (cx + 1.0f, cy + 2.0f, outer, withAlpha (0, 120));

    for (int y = y0; y < y0 + g.size; ++y)
        for (int x = x0; x < x0 + g.size; ++x)
        {
            const float d = distance (x, y, cx, cy);
            const float dx = float (x) + 0.5f - cx, dy = float (y) + 0.5f - cy;
            const float angle = std::atan2 (dy, dx);
            if (d < g.faceRadius - 1.0f)
            {
                // Brushed metal: a conic sheen with two bright lobes, lit from the top left.
                // The sheen fades out towards the centre, where its wedges would only be noise.
                const float sheen = std::cos (2.0f * (angle + 0.75f * pi)) * juce::jlimit (0.0f, 1.0f, (d - 2.0f) / 6.0f);
                // The -dy term brightens the upper half. At the top edge, dy is about -faceRadius,
                // and the sheen is 0 straight up, so v is about 0.70, which is tone 4.
                const float v = 0.56f + 0.24f * sheen - 0.14f * dy / g.faceRadius;
                c.set (x, y, silverTone (v));
            }
            else if (d < g.faceRadius)
            {
                // Face bevel: bright towards the light, dark away from it.
                const float lit = -(dx + dy) / (d * 1.4142f);
                c.set (x, y, silverTone (0.55f + 0.45f * lit));
            }
            else if (d < g.skirtRadius)
            {
                // Knurled skirt: 48 ridges, lighter on the lit side.
                const int ridge = int (std::floor ((angle + pi) / (2.0f * pi) * 48.0f));
                const float lit = -(dx + dy) / (d * 1.4142f);
                Argb base = (ridge & 1) ? rgb (30, 32, 35) : rgb (48, 51, 56);
                // The outermost pixel ring of the skirt gets one lighter rim colour instead of the
                // ridges.
                if (d >= g.skirtRadius - 1.0f)
                    base = rgb (64, 68, 74);
                c.set (x, y, scaleRgb (base, 1.0f + 0.35f * lit));
            }
            else if (d < g.skirtRadius + 1.0f)
            {
                c.set (x, y, outlineBlack);
            }
        }
}

/** Scale marks around a knob from -150 to +150 degrees. */
void drawTicks (Canvas& c, const Rect& r, const KnobGeometry& g, int count)
{
    const float cx = r.cx(), cy = r.cy();
    for (int i = 0; i < count; ++i)
    {
        // Ticks are spread evenly over 300 degrees, so count must be at least two. The angle is
        // measured clockwise from straight up, which is why x uses sin and y uses -cos.
        const float deg = -150.0f + 300.0f * float (i) / float (count - 1);
        const float a = deg * pi / 180.0f;
        // Major marks are the two ends, plus the middle one when count is odd. Eleven ticks give
        // majors at 0, 5 and 10. Twelve give only the ends.
        const bool major = i == 0 || i == count - 1 || (count % 2 == 1 && i == count / 2);
        const float r1 = float (major ? g.tickOuter + 1 : g.tickOuter);
        // Steps of a quarter pixel along the radius leave no gaps in the line at any angle.
        for (float t = float (g.tickInner); t <= r1; t += 0.25f)
        {
            const int x = int (std::floor (cx + std::sin (a) * t));
            const int y = int (std::floor (cy - std::cos (a) * t));
            c.set (x, y, major ? labelInk : tickInk);
        }
    }
}

void engrave (Canvas& c, int centreX, int y, const std::string& text, int scale = 1)
{
    // The shadow is offset by one pixel per unit of scale, down and right, and drawn first so the
    // ink covers it.
    drawTextCentred (c, centreX + scale, y + scale, text, labelShadow, scale);
    drawTextCentred (c, centreX, y, text, labelInk, scale);
}

void groove (Canvas& c, int x0, int x1, int y)
{
    // A dark line above a light one reads as a cut lit from above.
    c.hline (x0, x1, y, grooveDark);
    c.hline (x0, x1, y + 1, grooveLight);
}

void screw (Canvas& c, int cx, int cy)
{
    const float fx = float (cx) + 0.5f, fy = float (cy) + 0.5f;
    c.blendDisc (fx + 1.0f, fy + 1.0f, 5.0f, withAlpha (0, 110));
    for (int y = cy - 5; y <= cy + 5; ++y)
        for (int x = cx - 5; x <= cx + 5; ++x)
        {
            const float d = distance (x, y, fx, fy);
            if (d >= 5.0f)
                continue;
            // Shades the head from light at the top left to dark at the bottom right. Pixels at
            // radius 4 to 5 become the outline.
            const float lit = -((float (x) + 0.5f - fx) + (float (y) + 0.5f - fy)) / 7.0f;
            c.set (x, y, d >= 4.0f ? outlineBlack : silverTone (0.5f + 0.4f * lit));
        }
    // Cross-head slot, turned a little so the panel does not look stamped.
    for (int i = -3; i <= 3; ++i)
    {
        // i / 3 truncates towards zero, so each stroke steps one pixel sideways only at its two
        // ends, i = -3 and 3. That gives the slight turn.
        c.set (cx + i, cy + i / 3, rgb (40, 42, 46));
        c.set (cx - i / 3, cy + i, rgb (40, 42, 46));
    }
}

// ---- Lamps ----------------------------------------------------------------------------

/** An unlit red lamp in its bezel, 12 x 12. */
Canvas unlitLamp()
{
    Canvas c (12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            // Lens inside radius 4, silver bezel from 4 to 5, black outline from 5 to 6. Pixels
            // further out are not set.
            const float d = distance (x, y, 6.0f, 6.0f);
            const float lit = -((float (x) - 5.5f) + (float (y) - 5.5f)) / 8.0f;
            if (d < 4.0f)
                c.set (x, y, scaleRgb (rgb (78, 18, 18), 0.8f + 0.3f * lit));
            else if (d < 5.0f)
                c.set (x, y, silverTone (0.45f + 0.4f * lit));
            else if (d < 6.0f)
                c.set (x, y, outlineBlack);
        }
    // A single paler pixel in the upper left acts as a specular glint. litLamp turns the same
    // pixel white.
    c.set (4, 4, rgb (150, 84, 84));
    return c;
}

/** The lit lamp: glowing lens over the same bezel, transparent corners. */
Canvas litLamp()
{
    // Starts from the unlit lamp so bezel and outline are identical. The lens is then replaced by
    // three glow bands, and the bezel and outline get a red wash.
    Canvas c = unlitLamp();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const float d = distance (x, y, 6.0f, 6.0f);
            if (d < 1.6f)
                c.set (x, y, rgb (255, 236, 220));
            else if (d < 2.8f)
                c.set (x, y, rgb (255, 120, 84));
            else if (d < 4.0f)
                c.set (x, y, rgb (236, 34, 24));
            else if (d < 6.0f)
                c.blend (x, y, withAlpha (rgb (255, 40, 24), d < 5.0f ? 150 : 90));
        }
    c.set (4, 4, rgb (255, 255, 255));
    return c;
}

// ---- LEARN housing --------------------------------------------------------------------

constexpr int learnW = 52, learnH = 22;

// True only for the four corner pixels. Both the housing and makeLearnLit skip them, so the lit
// overlay has the same clipped corners.
bool learnCorner (int x, int y)
{
    const bool left = x == 0, right = x == learnW - 1, top = y == 0, bottom = y == learnH - 1;
    return (left || right) && (top || bottom);
}

void drawLearnHousing (Canvas& c, int x0, int y0)
{
    for (int y = 0; y < learnH; ++y)
        for (int x = 0; x < learnW; ++x)
        {
            if (learnCorner (x, y))
                continue;
            const bool border = x == 0 || y == 0 || x == learnW - 1 || y == learnH - 1;
            Argb col = border ? outlineBlack : rgb (30, 32, 36);
            // Top and left inner rows are lighter and bottom and right inner rows darker, so the
            // housing looks raised. Where both apply, the top-left test wins.
            if (! border && (y == 1 || x == 1))
                col = rgb (62, 66, 72);
            else if (! border && (y == learnH - 2 || x == learnW - 2))
                col = rgb (18, 19, 21);
            c.set (x0 + x, y0 + y, col);
        }
    // End caps: two dark light guides that glow when the button is armed.
    for (int side = 0; side < 2; ++side)
    {
        // Guides sit four pixels in from each end. makeLearnLit uses the same positions, so its
        // lit guides cover these exactly.
        const int ex = side == 0 ? 4 : learnW - 8;
        c.fillRect (x0 + ex, y0 + 5, 4, 12, rgb (8, 26, 30));
        c.fillRect (x0 + ex + 1, y0 + 6, 2, 10, rgb (18, 52, 58));
    }
    drawTextCentred (c, x0 + learnW / 2, y0 + 8, "LEARN", rgb (122, 130, 138));
}

// ---- DIABLO emblem ----------------------------------------------------------------------

constexpr int diabloLampX = 25, diabloLampY = 53;

Mask diabloHead()
{
    Mask m (diabloRect.w, diabloRect.h);
    m.ellipse (31.0f, 29.0f, 15.5f, 14.0f);
    m.polygon ({ { 17.0f, 32.0f }, { 45.0f, 32.0f }, { 31.0f, 49.0f } });
    for (int side = 0; side < 2; ++side)
    {
        // X mirrors a point about x = 31, the head's centre line, so side 1 draws the right horn
        // and ear as a reflection of the left.
        auto X = [side] (float x) { return side == 0 ? x : 62.0f - x; };
        m.capsule (X (21.0f), 20.0f, X (15.5f), 12.0f, 3.4f);
        m.capsule (X (15.5f), 12.0f, X (13.0f), 6.0f, 2.4f);
        m.capsule (X (13.0f), 6.0f, X (13.5f), 2.5f, 1.2f);
        // Pointed ears.
        m.polygon ({ { X (17.0f), 24.0f }, { X (9.0f), 21.0f }, { X (17.0f), 33.0f } });
    }
    return m;
}

// The two eye shapes mirror each other about x = 31 too: 20 pairs with 42, 29 with 33.
Mask diabloEyes()
{
    Mask m (diabloRect.w, diabloRect.h);
    m.polygon ({ { 20.0f, 24.0f }, { 29.0f, 28.0f }, { 28.5f, 32.0f }, { 22.0f, 30.0f } });
    m.polygon ({ { 42.0f, 24.0f }, { 33.0f, 28.0f }, { 33.5f, 32.0f }, { 40.0f, 30.0f } });
    return m;
}

void drawDiabloEmblem (Canvas& panel)
{
    Canvas c (diabloRect.w, diabloRect.h);
    // Recessed plate.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            const bool corner = (x < 2 || x >= c.width - 2) && (y < 2 || y >= c.height - 2);
            // In each 2 by 2 corner block, only the inner diagonal pixel is kept and painted as
            // border. This cuts off the corners.
            if (corner && ! ((x == 1 || x == c.width - 2) && (y == 1 || y == c.height - 2)))
                continue;
            const bool border = x == 0 || y == 0 || x == c.width - 1 || y == c.height - 1 || corner;
            Argb col = border ? outlineBlack : rgb (26, 18, 20);
            // The shading is the reverse of the LEARN housing, dark top and left and light bottom
            // and right, so the plate looks sunk into the panel.
            if (! border && (y == 1 || x == 1))
                col = rgb (12, 8, 9);
            else if (! border && (y == c.height - 2 || x == c.width - 2))
                col = rgb (58, 46, 48);
            c.set (x, y, col);
        }

    const Mask head = diabloHead();
    const Mask edge = head.edge();
    // The outline is painted first, and the head fill then covers whatever part of it falls inside
    // the head.
    paintMask (c, head.outline(), outlineBlack);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            if (! head.get (x, y))
                continue;
            Argb col = rgb (132, 30, 30);
            // An edge pixel with empty space above, to the left or diagonally up-left faces the
            // light and is bright. Other edge pixels are dark.
            if (edge.get (x, y))
                col = (! head.get (x - 1, y - 1) || ! head.get (x, y - 1) || ! head.get (x - 1, y)) ? rgb (206, 72, 60)
                                                                                                     : rgb (80, 16, 18);
            else if (float (x) + float (y) > 70.0f)
                col = rgb (106, 22, 24);
            c.set (x, y, col);
        }
    // Brows, eyes and the grin.
    const Mask eyes = diabloEyes();
    paintMask (c, eyes.outline(), rgb (60, 10, 12));
    paintMask (c, eyes, rgb (24, 6, 6));
    for (int x = 22; x <= 40; ++x)
    {
        // The grin is a parabola across x = 22 to 40. At the ends, t = ±1 gives row 41. At the
        // centre, x = 31, t = 0 gives row 38.
        const float t = (float (x) - 31.0f) / 9.0f;
        const int y = int (std::lround (41.0f - 3.0f * (1.0f - t * t)));
        c.set (x, y + 1, rgb (24, 6, 6));
        c.set (x, y, rgb (40, 8, 10));
    }
    c.vline (25, 40, 42, rgb (236, 226, 210));
    c.vline (37, 40, 42, rgb (236, 226, 210));

    // Placed at diabloLampX and diabloLampY, where makeDiabloLit copies the lit lamp.
    c.draw (unlitLamp(), diabloLampX, diabloLampY);
    panel.draw (c, diabloRect.x, diabloRect.y);
}

// ---- Keys and housings ----------------------------------------------------------------

/** A push key seen from slightly above: black outline with rounded corners, a lit top
    edge, a face that darkens downwards and a darker lip along the bottom. */
void drawKey (Canvas& c, const Rect& r, Argb face)
{
    // The shadow is offset one right and two down and left under the key.
    c.blendRect (r.x + 1, r.y + 2, r.w, r.h, withAlpha (0, 110));
    // The bottom lip is a tenth of the key's height, but never under two rows.
    const int lip = std::max (2, r.h / 10);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
        {
            const int dx = std::min (x - r.x, r.x + r.w - 1 - x), dy = std::min (y - r.y, r.y + r.h - 1 - y);
            // Skips every pixel whose distance to the nearest side plus nearest top or bottom is
            // under 2: the corner pixel and its two neighbours. The next diagonal, dx + dy == 2,
            // is outlined, which rounds the corners.
            if (dx + dy < 2)
                continue; // rounded corner
            Argb col;
            const float t = float (y - r.y) / float (r.h);
            if (dx == 0 || dy == 0 || dx + dy == 2)
                col = outlineBlack;
            else if (y >= r.y + r.h - 1 - lip)
                col = scaleRgb (face, 0.6f);
            else if (y == r.y + r.h - 2 - lip)
                col = scaleRgb (face, 0.78f);
            else if (y == r.y + 1)
                col = scaleRgb (face, 1.4f);
            else if (x == r.x + 1)
                col = scaleRgb (face, 1.2f);
            else if (x == r.x + r.w - 2)
                col = scaleRgb (face, 0.84f);
            else
                col = scaleRgb (face, 1.1f - 0.2f * t);
            c.set (x, y, col);
        }
}

void drawRecess (Canvas& c, const Rect& r, Argb fill)
{
    c.fillRect (r.x, r.y, r.w, r.h, fill);
    // The groove lies one pixel outside r: dark on top and left, light on bottom and right, so the
    // fill looks recessed.
    c.hline (r.x - 1, r.x + r.w, r.y - 1, grooveDark);
    c.vline (r.x - 1, r.y - 1, r.y + r.h, grooveDark);
    c.hline (r.x - 1, r.x + r.w, r.y + r.h, grooveLight);
    c.vline (r.x + r.w, r.y - 1, r.y + r.h, grooveLight);
}

// Shared with makeStopIcon, which must redraw the key in exactly this colour for its crop to
// match.
constexpr Argb runKeyFace = rgb (36, 39, 43);
constexpr Argb iconInk = rgb (168, 174, 180);

void drawPlayTriangle (Canvas& c, int x0, int y0)
{
    // Outline of a right-pointing triangle centred in a 32 x 32 square.
    Mask m (32, 32);
    m.polygon ({ { 11.0f, 8.0f }, { 11.0f, 24.0f }, { 24.0f, 16.0f } });
    // Painting only mask pixels that are outside the inner, smaller triangle leaves a hollow
    // outline of the triangle.
    Mask inner (32, 32);
    inner.polygon ({ { 13.0f, 11.5f }, { 13.0f, 20.5f }, { 20.5f, 16.0f } });
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (m.get (x, y) && ! inner.get (x, y))
                c.set (x0 + x, y0 + y, iconInk);
}

void drawStopSquare (Canvas& c, int x0, int y0)
{
    // Two nested frames, 14 and 12 pixels wide, form a square outline two pixels thick. It spans
    // columns 9 to 22, leaving nine pixels on each side of the 32-pixel cell.
    for (int i = 0; i < 2; ++i)
        c.frame (x0 + 9 + i, y0 + 9 + i, 14 - 2 * i, 14 - 2 * i, iconInk);
}

void drawPanelBase (Canvas& c)
{
    for (int y = 0; y < c.height; ++y)
    {
        // Horizontal brushing: each row is a touch lighter or darker, with slow streaks.
        const int row = int (hash (0, uint32_t (y), 7) % 3) - 1;
        for (int x = 0; x < c.width; ++x)
        {
            // A second offset changes every 23 columns, making short streaks. The combined factor
            // stays within 1 ± 0.036.
            const int streak = int (hash (uint32_t (x / 23), uint32_t (y), 11) % 3) - 1;
            const float k = 1.0f + 0.018f * float (row + streak);
            c.set (x, y, scaleRgb (panelBase, k));
        }
    }
    // Case edge: black rim with a lit bevel inside it.
    c.frame (0, 0, c.width, c.height, outlineBlack);
    // The bevel sits just inside the one-pixel black rim.
    c.bevel (1, 1, c.width - 2, c.height - 2, rgb (86, 91, 98), rgb (22, 23, 26));
}

void drawLogo (Canvas& c)
{
    const Rect r = logoRect;
    drawRecess (c, r, rgb (10, 11, 13));
    // Darkens the recess's top row a little more than its fill.
    c.hline (r.x, r.x + r.w - 1, r.y, rgb (4, 4, 5));

    // Maker's name in the brand green.
    drawText (c, r.x + 12, r.y + 9, "BRENN-AUDIO", rgb (26, 92, 44), 2);
    drawText (c, r.x + 11, r.y + 8, "BRENN-AUDIO", rgb (70, 206, 104), 2);

    // Product name in chrome: sky on top, a dark horizon, warm ground below.
    const std::string name = "KORVANE";
    const int scale = 4, nx = r.x + 11, ny = r.y + 30;
    // The word is drawn into its own canvas with a one-pixel margin, so its outline has room. Both
    // the outline and the fill are placed one pixel up and left to cancel that margin.
    Canvas word (textWidth (name, scale) + 2, 7 * scale + 2);
    drawText (word, 1, 1, name, rgb (255, 255, 255), scale);
    Mask wm (word.width, word.height);
    for (int y = 0; y < word.height; ++y)
        for (int x = 0; x < word.width; ++x)
            if (alphaOf (word.get (x, y)) != 0)
                wm.set (x, y);
    paintMask (c, wm.outline(), outlineBlack, nx - 1, ny - 1);
    for (int y = 0; y < word.height; ++y)
        for (int x = 0; x < word.width; ++x)
        {
            if (! wm.get (x, y))
                continue;
            // t runs from 0 at the top glyph row to 1 at the bottom of the 7-row font at this
            // scale. Rows up to 45% are sky, 45 to 52% a dark horizon band, and the rest warm
            // ground.
            const float t = float (y - 1) / float (7 * scale);
            Argb col;
            if (t < 0.45f)
                col = mix (rgb (240, 248, 255), rgb (112, 160, 220), t / 0.45f);
            else if (t < 0.52f)
                col = rgb (30, 36, 60);
            else
                col = mix (rgb (190, 120, 60), rgb (250, 226, 170), (t - 0.52f) / 0.48f);
            // Any glyph pixel with no glyph pixel above it becomes white, a top highlight on each
            // stroke.
            if (! wm.get (x, y - 1))
                col = rgb (255, 255, 255);
            c.set (nx - 1 + x, ny - 1 + y, col);
        }
    drawText (c, r.x + 12, r.y + 66, "ACID BASS SYNTHESIZER", rgb (110, 118, 126));

    // Round badge with the maker's initial at the right end of the plate.
    const float bx = float (r.x + r.w - 38), by = float (r.y + 46);
    c.fillDisc (bx, by, 19.0f, outlineBlack);
    // Inside radius 15 is a dark face. The ring from 15 to 18 is green, lit from the upper left.
    // The black disc drawn before shows from 18 to 19 as the outline.
    for (int y = int (by) - 19; y <= int (by) + 19; ++y)
        for (int x = int (bx) - 19; x <= int (bx) + 19; ++x)
        {
            const float d = distance (x, y, bx, by);
            if (d < 18.0f)
            {
                const float lit = -((float (x) + 0.5f - bx) + (float (y) + 0.5f - by)) / 25.0f;
                c.set (x, y, d < 15.0f ? rgb (16, 40, 24) : scaleRgb (rgb (52, 150, 80), 1.0f + 0.5f * lit));
            }
        }
    drawTextCentred (c, int (bx), int (by) - 7, "B", rgb (90, 230, 130), 2);
}

void drawDragArea (Canvas& c, const Canvas& hint)
{
    const Rect r = dragRect;
    drawRecess (c, r, rgb (0, 0, 0));
    c.frame (r.x + 2, r.y + 2, r.w - 4, r.h - 4, rgb (30, 33, 37));
    // A five-pin MIDI socket and the word MIDI above the hint.
    const float sx = float (r.x + 30), sy = float (r.y + 13);
    c.fillRing (sx, sy, 6.0f, 7.0f, rgb (150, 156, 163));
    for (int i = 0; i < 5; ++i)
    {
        // Angles -180 + 45i give -180, -135, -90, -45 and 0 degrees, so the five pins form an arc
        // over the upper half of the socket, 3.6 pixels from its centre.
        const float a = (-90.0f - 90.0f + 45.0f * float (i)) * pi / 180.0f;
        c.set (int (std::floor (sx + 3.6f * std::cos (a))), int (std::floor (sy + 3.6f * std::sin (a))), rgb (150, 156, 163));
    }
    drawText (c, r.x + 44, r.y + 10, "MIDI", rgb (150, 156, 163));
    // The hint is copied to dragHintX and dragHintY. The editor draws the same makeDragHint
    // picture from resources, so the two match.
    c.copy (hint, dragHintX, dragHintY);
    // A grip of dots under the hint says the whole area can be picked up.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 2; ++j)
            c.set (r.x + 33 + i * 5 + (j ? 2 : 0), r.y + 84 + j * 3, rgb (96, 102, 108));
}

} // namespace

// ---- Knob table ---------------------------------------------------------------------

const std::vector<KnobPlace>& knobPlaces()
{
    // Built once, the first time it is asked for, from the parameter table's knob rows in table
    // order. makeEditorBackground and the contact sheet both walk this order.
    static const std::vector<KnobPlace> places = []
    {
        std::vector<KnobPlace> knobs;
        for (const auto& row : ParameterTable::rows)
            if (ParameterTable::isKnob (row))
                knobs.push_back ({ row.panelLabel, rectOf (row.place), rectOf (row.learn),
                                   row.control == ParameterTable::Control::largeKnob });
        return knobs;
    }();
    return places;
}

// ---- Panel ----------------------------------------------------------------------------

Canvas makeEditorBackground()
{
    Canvas c (800, 560);
    drawPanelBase (c);

    // Screws go in three corners only: top left, bottom left and bottom right.
    for (auto [x, y] : { std::pair { 12, 12 }, std::pair { 12, 547 }, std::pair { 787, 547 } })
        screw (c, x, y);

    // Section grooves.
    groove (c, 8, 791, 120);
    groove (c, 8, 791, 413);

    // Ticks are drawn before each cap, and labels after it. Large knobs take their label at y =
    // 131, under the groove at 120. Small ones use y = 27.
    for (const auto& k : knobPlaces())
    {
        const auto& g = geometry (k.large);
        drawTicks (c, k.knob, g, 11);
        drawKnobCap (c, k.knob.x, k.knob.y, g);
        drawLearnHousing (c, k.learn.x, k.learn.y);
        engrave (c, int (k.knob.cx()), k.large ? 131 : 27, k.label);
    }

    drawDiabloEmblem (c);
    engrave (c, int (diabloRect.cx()), 108, ParameterTable::rows[ParameterTable::diablo].panelLabel);

    drawLogo (c);

    // The display: black glass in a recessed bezel.
    const Rect d = displayRect;
    // Layers from the outside in: a 4-pixel dark surround, a groove one pixel outside it, a black
    // frame one pixel outside the glass, then the black glass itself.
    c.fillRect (d.x - 4, d.y - 4, d.w + 8, d.h + 8, rgb (22, 24, 27));
    c.hline (d.x - 5, d.x + d.w + 4, d.y - 5, grooveDark);
    c.vline (d.x - 5, d.y - 5, d.y + d.h + 4, grooveDark);
    c.hline (d.x - 5, d.x + d.w + 4, d.y + d.h + 4, grooveLight);
    c.vline (d.x + d.w + 4, d.y - 5, d.y + d.h + 4, grooveLight);
    c.frame (d.x - 1, d.y - 1, d.w + 2, d.h + 2, outlineBlack);
    c.fillRect (d.x, d.y, d.w, d.h, rgb (0, 0, 0));

    // KEY selector: a large cap with twelve marks, one per note.
    drawTicks (c, keyKnobRect, largeKnob, 12);
    drawKnobCap (c, keyKnobRect.x, keyKnobRect.y, largeKnob);
    engrave (c, int (keyKnobRect.cx()), 432, "KEY");

    // ACCENT / SLIDE / REST ENABLE: lamp, name and a push key each.
    const char* optionNames[3] { "ACCENT", "SLIDE", "REST" };
    // The shared heading is centred between the left edge of the first option key and the right
    // edge of the third.
    engrave (c, (optionRects[0].x + optionRects[2].x + optionRects[2].w) / 2, 436, "ACCENT/SLIDE/REST ENABLE");
    for (int i = 0; i < 3; ++i)
    {
        c.draw (unlitLamp(), optionLampX[i], optionLampY);
        engrave (c, int (optionRects[i].cx()), 472, optionNames[i]);
        drawKey (c, optionRects[i], rgb (150, 156, 162));
    }

    // GENERATE: a recessed strip with a lamp at each end around a wide key.
    engrave (c, int (generateRect.cx()), 436, "GENERATE");
    drawRecess (c, generateRect, rgb (18, 19, 22));
    for (int i = 0; i < 2; ++i)
        c.draw (unlitLamp(), generateLedsX + generateLampOffsetX[i], generateLedsY + generateLampOffsetY);
    // The key is inset 16 pixels on each side of the recess, leaving room for the two lamps.
    const Rect genKey { generateRect.x + 16, generateRect.y + 3, generateRect.w - 32, generateRect.h - 6 };
    drawKey (c, genKey, rgb (150, 156, 162));
    // A die on the key: the phrase is invented at random.
    {
        const int dx = int (genKey.cx()) - 7, dy = int (genKey.cy()) - 7;
        // Two overlapping rectangles give a 15 by 15 dark square with its corner pixels missing.
        // The light face sits inside it, and the five pips show a five.
        c.fillRect (dx + 1, dy, 13, 15, rgb (60, 64, 70));
        c.fillRect (dx, dy + 1, 15, 13, rgb (60, 64, 70));
        c.fillRect (dx + 1, dy + 1, 13, 13, rgb (226, 230, 234));
        for (auto [px, py] : { std::pair { 3, 3 }, std::pair { 6, 6 }, std::pair { 9, 9 }, std::pair { 9, 3 }, std::pair { 3, 9 } })
            c.fillRect (dx + px, dy + py, 3, 3, rgb (40, 42, 46));
    }

    // RUN/STOP: lamp above a dark key with a play triangle.
    engrave (c, int (runStopRect.cx()), 436, "RUN/STOP");
    c.draw (unlitLamp(), runLampX, runLampY);
    drawKey (c, runStopRect, runKeyFace);
    drawPlayTriangle (c, stopIconX, stopIconY);

    drawDragArea (c, makeDragHint());

    // Panic: a tall red key with the exclamation mark.
    drawKey (c, panicRect, rgb (150, 28, 26));
    // The exclamation mark gets a dark copy offset by one pixel, drawn first as its shadow.
    drawText (c, int (panicRect.cx()) - 2 + 1, panicRect.y + 37 + 1, "!", rgb (70, 8, 8), 4);
    drawText (c, int (panicRect.cx()) - 2, panicRect.y + 37, "!", rgb (250, 232, 228), 4);

    return c;
}

Canvas makeLedOn()
{
    // The same lamp whose unlit form the panel draws, so drawing it at a lamp's panel position
    // lights that lamp exactly.
    return litLamp();
}

Canvas makeGenerateLeds()
{
    // A strip holding both generate lamps at the offsets the panel uses. Drawing it once at
    // generateLedsX and generateLedsY lights the pair.
    Canvas c (96, 16);
    for (int i = 0; i < 2; ++i)
        c.copy (litLamp(), generateLampOffsetX[i], generateLampOffsetY);
    return c;
}

Canvas makeStopIcon()
{
    // The bare key face under the triangle, with the square drawn on it instead.
    Canvas key (800, 560, panelBase);
    drawKey (key, runStopRect, runKeyFace);
    Canvas c = key.crop (stopIconX, stopIconY, 32, 32);
    drawStopSquare (c, 0, 0);
    return c;
}

Canvas makeSparkleSheet()
{
    Canvas c (32, 192);
    // Six frames stacked vertically, 32 pixels each. Frame 0 is never drawn into and stays empty.
    // Later frames grow with f.
    for (int f = 1; f < 6; ++f)
    {
        const float cx = 16.0f, cy = float (32 * f) + 16.0f;
        const float arm = 3.0f * float (f); // 3 .. 15 pixels
        // Four long arms and four short diagonals, bright at the core.
        for (int y = 32 * f; y < 32 * f + 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const float dx = std::abs (float (x) + 0.5f - cx), dy = std::abs (float (y) + 0.5f - cy);
                const float d = std::hypot (dx, dy);
                // Arm width tapers linearly from the centre to the arm's tip, never below half a
                // pixel. For f = 5 it starts at about 1.6.
                const float width = std::max (0.5f, 0.9f * float (f) * 0.35f * (1.0f - std::max (dx, dy) / (arm + 0.5f)));
                const bool onArm = (dx < width && dy < arm) || (dy < width && dx < arm);
                const bool onDiag = std::abs (dx - dy) < 0.75f && d < arm * 0.45f;
                // Branch order matters: the white core of radius 0.6f wins over the arms, and the
                // faint halo out to 1.2f fills only what the arms leave empty.
                if (d < 0.6f * float (f))
                    c.set (x, y, rgb (255, 255, 255));
                else if (onArm || onDiag)
                    c.set (x, y, d < arm * 0.5f ? rgb (255, 252, 214) : rgb (255, 218, 120));
                else if (d < 1.2f * float (f))
                    c.set (x, y, withAlpha (rgb (255, 230, 150), 90));
            }
    }
    return c;
}

Canvas makeLearnLit()
{
    Canvas c (learnW, learnH);
    const Argb cyan = rgb (64, 240, 255), pale = rgb (200, 255, 255);
    for (int y = 0; y < learnH; ++y)
        for (int x = 0; x < learnW; ++x)
        {
            if (learnCorner (x, y))
                continue;
            // ring is the distance to the nearest edge. The outer pixel ring is half-transparent
            // cyan, the next full cyan and the third faint. The inside stays empty, so the housing
            // shows through.
            const int ring = std::min ({ x, y, learnW - 1 - x, learnH - 1 - y });
            if (ring == 0)
                c.set (x, y, withAlpha (cyan, 150));
            else if (ring == 1)
                c.set (x, y, cyan);
            else if (ring == 2)
                c.set (x, y, withAlpha (cyan, 70));
        }
    for (int side = 0; side < 2; ++side)
    {
        const int ex = side == 0 ? 4 : learnW - 8;
        c.fillRect (ex, 5, 4, 12, cyan);
        c.fillRect (ex + 1, 6, 2, 10, pale);
    }
    // The word lights up too, with a faint halo.
    Canvas word (learnW, learnH);
    drawTextCentred (word, learnW / 2, 8, "LEARN", pale);
    for (int y = 0; y < learnH; ++y)
        for (int x = 0; x < learnW; ++x)
            if (alphaOf (word.get (x, y)) == 0 && alphaOf (c.get (x, y)) == 0
                && (alphaOf (word.get (x - 1, y)) || alphaOf (word.get (x + 1, y)) || alphaOf (word.get (x, y - 1)) || alphaOf (word.get (x, y + 1))))
                c.set (x, y, withAlpha (cyan, 80));
    c.draw (word, 0, 0);
    return c;
}

Canvas makeDiabloLit()
{
    Canvas c (diabloRect.w, diabloRect.h);
    const Mask eyes = diabloEyes();
    // The halo is the eyes grown by two pixels. Eye pixels themselves are handled first, so only
    // the extra band gets the translucent red.
    const Mask halo = eyes.grown (2);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            if (eyes.get (x, y))
            {
                // An eye pixel with any empty neighbour among the four is on the rim and gets the
                // deeper colour.
                const bool rim = ! eyes.get (x - 1, y) || ! eyes.get (x + 1, y) || ! eyes.get (x, y - 1) || ! eyes.get (x, y + 1);
                c.set (x, y, rim ? rgb (255, 72, 32) : rgb (255, 236, 120));
            }
            else if (halo.get (x, y))
            {
                c.set (x, y, withAlpha (rgb (255, 40, 20), 130));
            }
        }
    // Copied at the same lamp position drawDiabloEmblem uses, so the lit lamp covers the unlit
    // one.
    c.copy (litLamp(), diabloLampX, diabloLampY);
    return c;
}

Canvas makeDragHint()
{
    // Opaque black, matching the drag area's recess fill that it is copied onto.
    Canvas c (80, 48, rgb (0, 0, 0));
    drawTextCentred (c, 40, 12, "DRAG&DROP", rgb (226, 230, 234));
    drawTextCentred (c, 40, 27, "to DAW!", rgb (120, 236, 150));
    return c;
}

// ---- Knob sprites -----------------------------------------------------------------------

Canvas makeKnobSprite (KnobLayer layer, bool large)
{
    const auto& g = geometry (large);
    Canvas c (g.size, g.size);
    const float cx = float (g.size) * 0.5f, cy = cx;
    const float face = g.faceRadius;

    for (int y = 0; y < g.size; ++y)
        for (int x = 0; x < g.size; ++x)
        {
            const float d = distance (x, y, cx, cy);
            // Positive above the sprite's centre. The highlight and shadow layers cover only the
            // upper half of the face.
            const float up = cy - (float (y) + 0.5f); // > 0 above the centre
            switch (layer)
            {
                case KnobLayer::highlight:
                    if (d < face && up > 0.0f)
                    {
                        // The upper half is split into four bands from the centre line to the top,
                        // each brighter than the last. For the large knob, up = 13 gives int(2.08)
                        // = 2, so alpha 90. The shadow layer uses the same bands, so renderKnob
                        // can fade between the two.
                        const int band = juce::jlimit (0, 3, int (up / face * 4.0f));
                        c.set (x, y, withAlpha (rgb (255, 255, 255), 30 + 30 * band));
                    }
                    break;
                case KnobLayer::shadow:
                    if (d < face && up > 0.0f)
                    {
                        const int band = juce::jlimit (0, 3, int (up / face * 4.0f));
                        c.set (x, y, withAlpha (rgb (6, 7, 8), 150 + 30 * band));
                    }
                    break;
                case KnobLayer::line:
                {
                    // The line sits on one row just above the centre: 34 - 4 = 30 for the large
                    // knob. It is followed by one darker row below.
                    const int row = int (std::floor (cy)) - (large ? 4 : 2);
                    // half is the chord of the face at that row, less two pixels. For the large
                    // knob, the row is 4.5 from the centre, giving sqrt(625 - 20.25) - 2, about
                    // 22.6. The line is therefore about 45 pixels long.
                    const float half = std::sqrt (std::max (0.0f, face * face - float ((row - cy) * (row - cy)))) - 2.0f;
                    if (std::abs (float (x) + 0.5f - cx) < half)
                    {
                        if (y == row)
                            c.set (x, y, withAlpha (rgb (255, 255, 255), 230));
                        else if (y == row + 1)
                            c.set (x, y, withAlpha (rgb (40, 44, 48), 90));
                    }
                    break;
                }
                case KnobLayer::ring:
                    // Reproduces drawKnobCap's outline and face bevel radii with the same
                    // lighting, plus a dark one-pixel gap just outside the face. renderKnob draws
                    // it unrotated over the rotated layers.
                    if (d >= g.skirtRadius && d < g.skirtRadius + 1.0f)
                        c.set (x, y, outlineBlack);
                    else if (d >= face - 1.0f && d < face)
                    {
                        const float lit = -((float (x) + 0.5f - cx) + (float (y) + 0.5f - cy)) / (d * 1.4142f);
                        c.set (x, y, silverTone (0.55f + 0.45f * lit));
                    }
                    else if (d >= face && d < face + 1.0f)
                        c.set (x, y, rgb (18, 19, 21));
                    break;
                case KnobLayer::pointer:
                {
                    const int mid = g.size / 2;
                    // The pointer runs from the first row inside the face, row 10 for the large
                    // knob, down to the centre row. It is three pixels wide, with a white middle
                    // column for its first 10 rows (5 on the small knob) and dark elsewhere.
                    const int top = int (std::floor (cy - face)) + 1;
                    if (y >= top && y <= mid && std::abs (x - mid) <= 1)
                        c.set (x, y, x == mid && y < top + (large ? 10 : 5) ? rgb (255, 255, 255) : rgb (12, 13, 15));
                    break;
                }
            }
        }
    return c;
}

Canvas makeKeyKnobPointer()
{
    const auto& g = largeKnob;
    Canvas c (g.size, g.size);
    const int mid = g.size / 2;
    // Uses the same top row as the large knob's pointer but only 8 rows long, so it marks just the
    // rim of the KEY knob.
    const int top = int (std::floor (float (g.size) * 0.5f - g.faceRadius)) + 1;
    for (int y = top; y < top + 8; ++y)
        for (int x = mid - 1; x <= mid + 1; ++x)
            c.set (x, y, x == mid ? rgb (255, 255, 255) : rgb (12, 13, 15));
    return c;
}

Canvas makeKeyName (int note)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    Canvas c (32, 32);
    // note is clamped into 0..11, so out-of-range values show C or B.
    const std::string name = names[juce::jlimit (0, 11, note)];
    const Argb ink = rgb (22, 24, 27);
    const int letterW = 5 * 3;
    const bool sharp = name.size() > 1;
    // Treats each glyph as five columns wide. The letter at scale 3 is 15 wide, and a sharp adds
    // one pixel of space and a 10-pixel "#" at scale 2. So "C#" totals 26 and starts at x = 3, and
    // the 21-row letter starts at y = 5.
    const int total = sharp ? letterW + 1 + 5 * 2 : letterW;
    const int x0 = (32 - total) / 2, y0 = (32 - 21) / 2;
    drawText (c, x0, y0, name.substr (0, 1), ink, 3);
    if (sharp)
        drawText (c, x0 + letterW + 1, y0, "#", ink, 2);
    return c;
}

} // namespace art
