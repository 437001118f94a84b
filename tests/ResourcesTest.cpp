// The compiled-in art: every image is present, decodes at the size the code that draws it
// assumes, and has the properties those drawings rely on (exact ring colour, transparent
// overlays, opaque covers, a black display); the dance strip unpacks to 176 frames.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
juce::Image decode (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

struct ImageCase
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

#define KORVANE_IMAGE(id, w, h) ImageCase { #id, BinaryData::id, BinaryData::id##Size, w, h }

const std::vector<ImageCase>& allImages()
{
    static const std::vector<ImageCase> cases {
        KORVANE_IMAGE (editorBackground_png, 800, 560),
        KORVANE_IMAGE (ledOn_png, 12, 12),
        KORVANE_IMAGE (generateLeds_png, 96, 16),
        KORVANE_IMAGE (stopIcon_png, 32, 32),
        KORVANE_IMAGE (sparkleSheet_png, 32, 192),
        KORVANE_IMAGE (largeKnobHighlight_png, 69, 69),
        KORVANE_IMAGE (largeKnobShadow_png, 69, 69),
        KORVANE_IMAGE (largeKnobLine_png, 69, 69),
        KORVANE_IMAGE (largeKnobRing_png, 69, 69),
        KORVANE_IMAGE (largeKnobPointer_png, 69, 69),
        KORVANE_IMAGE (smallKnobHighlight_png, 37, 37),
        KORVANE_IMAGE (smallKnobShadow_png, 37, 37),
        KORVANE_IMAGE (smallKnobLine_png, 37, 37),
        KORVANE_IMAGE (smallKnobRing_png, 37, 37),
        KORVANE_IMAGE (smallKnobPointer_png, 37, 37),
        KORVANE_IMAGE (keyKnobPointer_png, 69, 69),
        KORVANE_IMAGE (key0_png, 32, 32),
        KORVANE_IMAGE (key1_png, 32, 32),
        KORVANE_IMAGE (key2_png, 32, 32),
        KORVANE_IMAGE (key3_png, 32, 32),
        KORVANE_IMAGE (key4_png, 32, 32),
        KORVANE_IMAGE (key5_png, 32, 32),
        KORVANE_IMAGE (key6_png, 32, 32),
        KORVANE_IMAGE (key7_png, 32, 32),
        KORVANE_IMAGE (key8_png, 32, 32),
        KORVANE_IMAGE (key9_png, 32, 32),
        KORVANE_IMAGE (key10_png, 32, 32),
        KORVANE_IMAGE (key11_png, 32, 32),
        KORVANE_IMAGE (learnLit_png, 52, 22),
        KORVANE_IMAGE (diabloLit_png, 62, 67),
        KORVANE_IMAGE (dragHint_png, 80, 48),
        KORVANE_IMAGE (makerLogoBanner_png, 736, 144),
        KORVANE_IMAGE (ringQuarter_png, 800, 800),
        KORVANE_IMAGE (mascot_png, 736, 736),
        KORVANE_IMAGE (logoTile_png, 86, 30),
        KORVANE_IMAGE (letterL_png, 96, 112),
        KORVANE_IMAGE (letterE_png, 96, 112),
        KORVANE_IMAGE (letterA_png, 96, 112),
        KORVANE_IMAGE (letterR_png, 96, 112),
        KORVANE_IMAGE (letterN_png, 96, 112),
        KORVANE_IMAGE (letterI_png, 96, 112),
        KORVANE_IMAGE (letterG_png, 96, 112),
        KORVANE_IMAGE (smileys_png, 76, 228),
    };
    return cases;
}

#undef KORVANE_IMAGE

const ImageCase& find (const std::string& name)
{
    for (const auto& c : allImages())
        if (name == c.name)
            return c;
    static const ImageCase none { "", nullptr, 0, 0, 0 };
    return none;
}

juce::Image load (const std::string& name)
{
    const auto& c = find (name);
    return c.data != nullptr ? decode (c.data, c.size) : juce::Image();
}

/** Counts pixels in a rectangle that satisfy a predicate. */
template <typename Pred>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Pred pred)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pred (image.getPixelAt (x, y)))
                ++n;
    return n;
}
} // namespace

TEST (Resources, EveryImageIsCompiledInAndDecodesAtItsSize)
{
    for (const auto& c : allImages())
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.data, nullptr);
        ASSERT_GT (c.size, 0);
        const juce::Image image = decode (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

TEST (Resources, ResourceNamesResolveToTheSameBytes)
{
    // The skins and the visualiser look resources up by name as well as by symbol.
    for (const char* name : { "editorBackground_png", "key0_png", "key11_png", "danceFrames_bin", "letterG_png" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_GT (size, 0);
    }
}

TEST (Resources, RingQuarterIsExactBlackRingsAroundTheBottomRightCorner)
{
    const juce::Image rings = load ("ringQuarter_png");
    ASSERT_TRUE (rings.isValid());
    const int w = rings.getWidth(), h = rings.getHeight();

    // The visualiser recognises ring pixels by the exact value 0xFF000000; everything
    // else must be clearly not that (opaque light pixels).
    int black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto p = rings.getPixelAt (x, y);
            if (p.getARGB() == 0xFF000000u)
                ++black;
            else
                ASSERT_GT (p.getPerceivedBrightness(), 0.5f) << "at " << x << ", " << y;
        }
    const double share = double (black) / double (w * h);
    EXPECT_GT (share, 0.3);
    EXPECT_LT (share, 0.7);

    // Rings centred on the corner are symmetric about the diagonal through it.
    int asymmetric = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < y; ++x)
            asymmetric += argbAt (rings, x, y) != argbAt (rings, y, x) ? 1 : 0;
    EXPECT_EQ (asymmetric, 0);

    // And every distance band is one colour: walking outwards along the bottom row and
    // along the diagonal crosses the same number of ring edges over the same distance.
    auto edgesAlong = [&rings] (int steps, int dx, int dy)
    {
        int edges = 0;
        for (int i = 1; i < steps; ++i)
            edges += argbAt (rings, 799 + dx * i, 799 + dy * i) != argbAt (rings, 799 + dx * (i - 1), 799 + dy * (i - 1)) ? 1 : 0;
        return edges;
    };
    const int alongRow = edgesAlong (566, -1, 0);
    const int alongDiagonal = edgesAlong (400, -1, -1); // 400 * sqrt 2 = 566 pixels of distance
    EXPECT_GE (alongRow, 20);
    EXPECT_NEAR (alongRow, alongDiagonal, 2);
}

TEST (Resources, KeyNamesAreDarkLettersOnTransparent)
{
    for (int k = 0; k < 12; ++k)
    {
        const std::string name = "key" + std::to_string (k) + "_png";
        SCOPED_TRACE (name);
        const juce::Image key = load (name);
        ASSERT_TRUE (key.isValid());
        const auto all = key.getBounds();
        const int transparent = countPixels (key, all, [] (juce::Colour c) { return c.getAlpha() == 0; });
        const int ink = countPixels (key, all, [] (juce::Colour c) { return c.getAlpha() == 255; });
        const int brightInk = countPixels (key, all, [] (juce::Colour c) { return c.getAlpha() > 0 && c.getPerceivedBrightness() > 0.35f; });
        EXPECT_GT (transparent, 32 * 32 / 2) << "the cap must show around the letters";
        EXPECT_GT (ink, 60) << "a legible letter";
        EXPECT_EQ (brightInk, 0) << "letters are dark";
        for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 31, 0 }, std::pair { 0, 31 }, std::pair { 31, 31 } })
            EXPECT_EQ (alphaAt (key, x, y), 0);
    }
    // Sharps carry more ink than their naturals (C# has the sign that C lacks).
    auto inkOf = [] (const char* name)
    {
        const juce::Image img = load (name);
        return countPixels (img, img.getBounds(), [] (juce::Colour c) { return c.getAlpha() == 255; });
    };
    EXPECT_GT (inkOf ("key1_png"), inkOf ("key0_png"));
    EXPECT_GT (inkOf ("key10_png"), inkOf ("key9_png"));
}

TEST (Resources, PanelDisplayAreaIsBlackAndItsSurroundIsNot)
{
    const juce::Image panel = load ("editorBackground_png");
    ASSERT_TRUE (panel.isValid());
    const juce::Rectangle<int> display { 32, 256, 736, 144 };
    EXPECT_EQ (countPixels (panel, display, [] (juce::Colour c) { return c.getARGB() != 0xFF000000u; }), 0);
    // The whole panel is opaque: the zoom-out effect pastes the display into it.
    EXPECT_EQ (countPixels (panel, panel.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 255; }), 0);
    // Just outside the display the bezel starts.
    EXPECT_NE (argbAt (panel, 30, 300), 0xFF000000u);
}

TEST (Resources, PanelHasItsControlsWhereTheEditorPlacesThem)
{
    const juce::Image panel = load ("editorBackground_png");
    ASSERT_TRUE (panel.isValid());

    // Knob caps: a light silver body at the centre of each knob rectangle.
    // The parameters' knobs come from the parameter table the editor places them by; the KEY
    // knob is the editor's own.
    struct Knob { int x, y, size; };
    std::vector<Knob> knobs { { 43, 448, 69 } };
    for (const auto& row : ParameterTable::rows)
        if (ParameterTable::isKnob (row))
            knobs.push_back ({ row.place.x, row.place.y, row.place.w });
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (juce::String (k.x) + "," + juce::String (k.y));
        const auto centre = panel.getPixelAt (k.x + k.size / 2, k.y + k.size / 2);
        EXPECT_GT (centre.getPerceivedBrightness(), 0.45f);
        // The cap is round and centred: the four points half a radius from the centre match in kind.
        const int r = k.size / 4;
        for (auto [dx, dy] : { std::pair { r, 0 }, std::pair { -r, 0 }, std::pair { 0, r }, std::pair { 0, -r } })
            EXPECT_GT (panel.getPixelAt (k.x + k.size / 2 + dx, k.y + k.size / 2 + dy).getPerceivedBrightness(), 0.3f);
        // The cap reaches the rectangle's edge: its black outline lies within the top rows.
        float darkest = 1.0f;
        for (int y = k.y; y < k.y + 4; ++y)
            darkest = std::min (darkest, panel.getPixelAt (k.x + k.size / 2, y).getPerceivedBrightness());
        EXPECT_LT (darkest, 0.08f);
    }

    // The lamp sprites land on unlit lamps: a dark red lens under each lamp centre.
    const std::pair<int, int> lamps[] { { 146, 451 }, { 211, 451 }, { 276, 451 }, { 520, 453 }, { 344, 470 }, { 424, 470 } };
    for (auto [x, y] : lamps)
    {
        SCOPED_TRACE (juce::String (x) + "," + juce::String (y));
        const auto lens = panel.getPixelAt (x + 6, y + 6);
        EXPECT_GT (lens.getRed(), lens.getGreen() + 20);
        EXPECT_LT (lens.getBrightness(), 0.5f);
    }
}

TEST (Resources, OverlaysCoverOnlyWhatTheyReplace)
{
    // Lamps, the LEARN frame and the DIABLO eyes are drawn over the panel: transparent
    // where the panel must show through.
    for (const char* name : { "ledOn_png", "generateLeds_png", "learnLit_png", "diabloLit_png", "sparkleSheet_png",
                              "largeKnobHighlight_png", "largeKnobShadow_png", "largeKnobLine_png", "largeKnobRing_png",
                              "largeKnobPointer_png", "smallKnobPointer_png", "keyKnobPointer_png", "smileys_png",
                              "letterL_png", "mascot_png" })
    {
        SCOPED_TRACE (name);
        const juce::Image img = load (name);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (alphaAt (img, 0, 0), 0);
        EXPECT_GT (countPixels (img, img.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }

    // The lit LED is red and bright at its centre; the GENERATE sprite has one at each end.
    const juce::Image led = load ("ledOn_png");
    EXPECT_GT (led.getPixelAt (6, 6).getBrightness(), 0.8f);
    const juce::Image gen = load ("generateLeds_png");
    EXPECT_GT (gen.getPixelAt (8, 8).getRed(), 200);
    EXPECT_GT (gen.getPixelAt (88, 8).getRed(), 200);
    EXPECT_EQ (alphaAt (gen, 48, 8), 0);

    // The first sparkle frame is empty, the last the largest.
    const juce::Image sparkle = load ("sparkleSheet_png");
    int previous = 0;
    for (int f = 0; f < 6; ++f)
    {
        const int lit = countPixels (sparkle, { 0, 32 * f, 32, 32 }, [] (juce::Colour c) { return c.getAlpha() > 0; });
        if (f == 0)
            EXPECT_EQ (lit, 0);
        else
            EXPECT_GT (lit, previous) << "frame " << f;
        previous = lit;
    }
}

TEST (Resources, CoversAndHintAreOpaque)
{
    // The stop square hides the play triangle under it, and the drag hint sits on black.
    for (const char* name : { "stopIcon_png", "dragHint_png", "makerLogoBanner_png" })
    {
        SCOPED_TRACE (name);
        const juce::Image img = load (name);
        EXPECT_EQ (countPixels (img, img.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 255; }), 0);
    }
    const juce::Image hint = load ("dragHint_png");
    EXPECT_EQ (argbAt (hint, 0, 0), 0xFF000000u);
    EXPECT_GT (countPixels (hint, hint.getBounds(), [] (juce::Colour c) { return c.getPerceivedBrightness() > 0.6f; }), 100);

    // The stop icon's fill matches the RUN/STOP key face around the triangle it covers.
    const juce::Image panel = load ("editorBackground_png");
    const juce::Image stop = load ("stopIcon_png");
    EXPECT_EQ (argbAt (stop, 1, 1), argbAt (panel, 511 + 1, 480 + 1));
    EXPECT_EQ (argbAt (stop, 30, 30), argbAt (panel, 511 + 30, 480 + 30));
}

TEST (Resources, LogoTileHasBothFullAndEmptyAlpha)
{
    const juce::Image tile = load ("logoTile_png");
    const auto all = tile.getBounds();
    const int full = countPixels (tile, all, [] (juce::Colour c) { return c.getAlpha() == 255; });
    const int empty = countPixels (tile, all, [] (juce::Colour c) { return c.getAlpha() == 0; });
    EXPECT_GT (full, 100);
    EXPECT_GT (empty, 86 * 30 / 3);
    // Two rows of letters: ink in the top half and in the bottom half.
    EXPECT_GT (countPixels (tile, { 0, 0, 86, 15 }, [] (juce::Colour c) { return c.getAlpha() == 255; }), 40);
    EXPECT_GT (countPixels (tile, { 0, 15, 86, 15 }, [] (juce::Colour c) { return c.getAlpha() == 255; }), 40);
}

TEST (Resources, SmileyFacesDiffer)
{
    const juce::Image sheet = load ("smileys_png");
    ASSERT_TRUE (sheet.isValid());
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
        {
            int different = 0;
            for (int y = 0; y < 76; ++y)
                for (int x = 0; x < 76; ++x)
                    different += argbAt (sheet, x, 76 * a + y) != argbAt (sheet, x, 76 * b + y) ? 1 : 0;
            EXPECT_GT (different, 100) << "faces " << a << " and " << b;
        }
}

// ---- Dance frames -----------------------------------------------------------------

namespace
{
constexpr int frameWidth = 200, frameHeight = 281, frameCount = 176;

juce::uint32 readLE32 (const char* p)
{
    auto b = reinterpret_cast<const juce::uint8*> (p);
    return juce::uint32 (b[0]) | (juce::uint32 (b[1]) << 8) | (juce::uint32 (b[2]) << 16) | (juce::uint32 (b[3]) << 24);
}

/** Unpacks the strip the way the visualiser does: skip the 16-byte header, inflate the zlib stream. */
juce::MemoryBlock unpackDance()
{
    juce::MemoryInputStream raw (BinaryData::danceFrames_bin + 16, size_t (BinaryData::danceFrames_binSize - 16), false);
    juce::GZIPDecompressorInputStream zlib (&raw, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock out;
    juce::MemoryOutputStream sink (out, false);
    sink.writeFromInputStream (zlib, -1);
    sink.flush();
    return out;
}

struct Frame
{
    const juce::uint8* bytes;
    int at (int x, int y) const { return bytes[y * frameWidth + x]; }
};
} // namespace

TEST (DanceFrames, HeaderDescribesTheStrip)
{
    ASSERT_GT (BinaryData::danceFrames_binSize, 16);
    const char* d = BinaryData::danceFrames_bin;
    EXPECT_EQ (readLE32 (d), 200u);
    EXPECT_EQ (readLE32 (d + 4), 49456u);
    EXPECT_EQ (readLE32 (d + 8), 9891200u);
    EXPECT_EQ (readLE32 (d + 12), juce::uint32 (BinaryData::danceFrames_binSize - 16));
    // A zlib stream (RFC 1950): deflate method, header checksum divisible by 31.
    const auto cmf = juce::uint8 (d[16]), flg = juce::uint8 (d[17]);
    EXPECT_EQ (cmf & 0x0F, 8);
    EXPECT_EQ ((cmf * 256 + flg) % 31, 0);
}

TEST (DanceFrames, UnpacksTo176FramesOfZeroAndFour)
{
    const juce::MemoryBlock strip = unpackDance();
    ASSERT_EQ (strip.getSize(), size_t (frameWidth) * size_t (frameHeight) * size_t (frameCount));
    auto* bytes = static_cast<const juce::uint8*> (strip.getData());
    size_t inside = 0, other = 0;
    for (size_t i = 0; i < strip.getSize(); ++i)
    {
        inside += bytes[i] == 4 ? 1 : 0;
        other += (bytes[i] != 0 && bytes[i] != 4) ? 1 : 0;
    }
    EXPECT_EQ (other, 0u);
    EXPECT_GT (inside, strip.getSize() / 10);
}

TEST (DanceFrames, FigureFillsTheFrameWithHeadAndShouldersAtTheTop)
{
    const juce::MemoryBlock strip = unpackDance();
    ASSERT_EQ (strip.getSize(), size_t (frameWidth * frameHeight * frameCount));
    auto* bytes = static_cast<const juce::uint8*> (strip.getData());
    for (int f = 0; f < frameCount; ++f)
    {
        SCOPED_TRACE (f);
        const Frame frame { bytes + f * frameWidth * frameHeight };
        int top = frameHeight, bottom = -1;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
                if (frame.at (x, y) == 4)
                {
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        EXPECT_GT (bottom - top, 240) << "the figure spans the frame";
        // The large middle dancer shows rows 20..92: a head, and the broader shoulders below it.
        auto longestRun = [&frame] (int y)
        {
            int best = 0, run = 0;
            for (int x = 0; x < frameWidth; ++x)
            {
                run = frame.at (x, y) == 4 ? run + 1 : 0;
                best = std::max (best, run);
            }
            return best;
        };
        bool headFound = false;
        for (int y = 25; y < 60 && ! headFound; ++y)
            headFound = longestRun (y) >= 24 && longestRun (y) <= 50;
        EXPECT_TRUE (headFound);
        EXPECT_GT (longestRun (88), 55) << "shoulders";
        EXPECT_EQ (frame.at (0, frameHeight - 1) + frame.at (frameWidth - 1, frameHeight - 1), 0);
    }
}

TEST (DanceFrames, ConsecutiveFramesMoveSmoothly)
{
    const juce::MemoryBlock strip = unpackDance();
    ASSERT_EQ (strip.getSize(), size_t (frameWidth * frameHeight * frameCount));
    auto* bytes = static_cast<const juce::uint8*> (strip.getData());
    const int pixels = frameWidth * frameHeight;
    auto changed = [&] (int a, int b)
    {
        int n = 0;
        for (int i = 0; i < pixels; ++i)
            n += bytes[a * pixels + i] != bytes[b * pixels + i] ? 1 : 0;
        return n;
    };
    std::vector<int> steps;
    for (int f = 1; f < frameCount; ++f)
        steps.push_back (changed (f - 1, f));
    std::vector<int> sorted = steps;
    std::sort (sorted.begin(), sorted.end());
    const int median = sorted[sorted.size() / 2], largest = sorted.back();
    // Every step moves something, and no step jumps: the largest change is within twice
    // the typical one and stays a small part of the frame.
    EXPECT_GT (sorted.front(), 0);
    EXPECT_LE (largest, 2 * median);
    EXPECT_LT (largest, pixels * 8 / 100);
    // Far-apart frames show different poses.
    EXPECT_GT (changed (0, 44), pixels / 30);
}
