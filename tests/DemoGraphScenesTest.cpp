// The visualiser's scenes and accent effects without a window: tiles and raster scroll,
// dancers, stars and smileys, the accent shake and the zoom-out into the panel.

#include "DemoGraphTestDisplay.h"

#include <cmath>
#include <set>

namespace
{
    // Short names for the display size. The tests below pair them with literal sizes such as 736
    // and 144, the centre row 72 and the centre column 368, so those literals have to change with
    // them.
    constexpr int W = TestDisplay::width, H = TestDisplay::height;

    /** A picture whose pixels name their own position, so a moved pixel tells where it came from. */
    std::vector<unsigned int> coordinatePicture()
    {
        // The picture is filled row by row at W per row, so index y * W + x holds the code for (x,
        // y).
        std::vector<unsigned int> p ((size_t) TestDisplay::size);
        // Encoding puts the row in bits 12 to 23 and the column in bits 0 to 11 under an opaque
        // alpha. Pixel (5, 3) becomes 0xFF003005. It only works while W and H stay below 4096.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                p[(size_t) (y * W + x)] = 0xFF000000u | ((unsigned int) y << 12) | (unsigned int) x;
        return p;
    }

    // Decodes the column field. Opaque black also decodes as column 0, row 0, so callers that can
    // meet black pixels check for 0xFF000000 exactly rather than by position.
    int columnOf (unsigned int p) { return (int) (p & 0xFFFu); }
    int rowOf (unsigned int p)    { return (int) ((p >> 12) & 0xFFFu); }
}

//==============================================================================
// Tiles scene and raster scroll.

TEST (DemoGraphTiles, OffsetDriftsAndWrapsAtTheTileSize)
{
    // Each case sets the offset, runs one playing frame and checks the result. The numbers show a
    // step of 0.2 down on each axis. An axis resets to 0 once it goes below -86 (x) or -30 (y),
    // while landing exactly on the limit keeps it. A value already beyond +86 or +30 resets to 0
    // without taking that frame's step.
    struct Case { const char* name; float x, y, expectedX, expectedY; };
    const Case cases[] = {
        { "x passes -86",       -85.9f, -10.0f,  0.0f,  -10.2f },
        { "x reaches -86",      -85.8f, -10.0f, -86.0f, -10.2f },
        { "y passes -30",       -10.0f, -29.9f, -10.2f,   0.0f },
        { "y reaches -30",      -10.0f, -29.8f, -10.2f, -30.0f },
        { "both pass together", -85.9f, -29.9f,  0.0f,    0.0f },
        { "x above 86",          86.5f,   0.0f,  0.0f,   -0.2f },
        { "y above 30",           0.0f,  30.5f, -0.2f,    0.0f },
        { "from the start",       0.0f,   0.0f, -0.2f,   -0.2f },
    };

    // Every case gets a fresh display so no offset carries over from the previous one.
    for (const auto& c : cases)
    {
        TestDisplay d;
        d.in.playing = true;
        d.graph.setScene (Scene::tiles);
        d.graph.tiles().tileOffset = { c.x, c.y };
        d.run (1);
        EXPECT_NEAR (d.graph.tiles().tileOffset.x, c.expectedX, 1e-4f) << c.name;
        EXPECT_NEAR (d.graph.tiles().tileOffset.y, c.expectedY, 1e-4f) << c.name;
    }
}

// The warped tile is the 86 by 30 alpha tile read from a wrapped position: shift = (-offset) mod
// size. An offset of 20 gives shift 86 - 20 = 66, and -86 gives 0, the same tile.
TEST (DemoGraphTiles, WarpedTileIsTheTileShiftedWithWrapAround)
{
    TestDisplay d;
    const auto& alpha = d.graph.sharedArt()->tileAlpha;

    struct Case { float x, y; int shiftX, shiftY; };
    // Cases cover a small negative offset, both limits exactly, one column short of the limit, and
    // positive offsets that wrap the other way.
    const Case cases[] = { { -5.0f, -3.0f, 5, 3 }, { -86.0f, -30.0f, 0, 0 }, { -85.0f, -1.0f, 85, 1 }, { 20.0f, 7.0f, 66, 23 } };

    // The drawn picture is only a target for the call; just the warped tile is checked.
    std::vector<unsigned int> picture ((size_t) TestDisplay::size);
    for (const auto& c : cases)
    {
        d.graph.tiles().tileOffset = { c.x, c.y };
        // Called directly rather than through run(), so the offset set above is the one drawn,
        // with no frame step applied first.
        d.graph.tiles().drawMirraAndLogoTiled (picture.data(), d.in, d.graph.raster());
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 86; ++i)
                ASSERT_EQ (d.graph.tiles().warpedTile()[j * 86 + i], alpha[(size_t) (((j + c.shiftY) % 30) * 86 + (i + c.shiftX) % 86)])
                    << "offset (" << c.x << ", " << c.y << ") at (" << i << ", " << j << ")";
    }
}

// Mascot scroll steps 0.5 down per playing frame. It starts at 0, and the first frame already
// shows 736, not 735.5. Ten more frames take it to 736 - 10 × 0.5 = 731.
TEST (DemoGraphTiles, MascotClimbsHalfAPixelPerFrameWhilePlaying)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::tiles);
    d.run (1);
    // EXPECT_EQ on floats is exact here because 0.5 steps from 736 are representable without
    // rounding.
    EXPECT_EQ (d.graph.tiles().mascotScroll, 736.0f) << "wraps from 0 at once";
    d.run (10);
    EXPECT_EQ (d.graph.tiles().mascotScroll, 731.0f);

    d.in.playing = false;   // stopped: the logo shows and the tiles keep their place
    const auto offset = d.graph.tiles().tileOffset;
    d.run (5);
    EXPECT_EQ (d.graph.tiles().mascotScroll, 731.0f);
    EXPECT_EQ (d.graph.tiles().tileOffset, offset);
}

// Runs one playing frame of the tiles scene for each toggle value, then counts output pixels that
// match either tile colour exactly.
TEST (DemoGraphTiles, TileColourFollowsTheSixteenthToggle)
{
    for (bool toggle : { false, true })
    {
        TestDisplay d (1.0);
        d.in.playing = true;
        d.graph.setScene (Scene::tiles);
        d.in.sixteenthToggle = toggle;
        d.run (1);

        // Toggle on selects 0xFFFFA500, off selects 0xFF0000FF. The colour not chosen must appear
        // nowhere.
        const unsigned int expected = toggle ? 0xFFFFA500u : 0xFF0000FFu, other = toggle ? 0xFF0000FFu : 0xFFFFA500u;
        const auto shown = d.pixels();
        int solid = 0, wrong = 0;
        // Only even rows from 2 on are sampled, the kind of row the zoom test below treats as free
        // of scan-line dimming, so pixel values can be compared exactly.
        for (int y = 2; y < H; y += 2)
            for (int x = 0; x < W; ++x)
            {
                solid += shown[(size_t) (y * W + x)] == expected ? 1 : 0;
                wrong += shown[(size_t) (y * W + x)] == other ? 1 : 0;
            }
        EXPECT_GT (solid, 1000) << "toggle " << toggle;
        EXPECT_EQ (wrong, 0) << "toggle " << toggle;
        EXPECT_EQ (d.graph.tiles().tileColour, expected);
    }
}

// Rebuilds the expected picture by hand for three colour pairs and scroll positions, then compares
// every pixel with what the scene drew.
TEST (DemoGraphTiles, PictureIsTheTileOverItsBackgroundUnderTheMascot)
{
    struct Case { unsigned int tile, background; float scroll; };
    const Case cases[] = { { 0xFF0000FFu, 0xFF000000u, 0.0f }, { 0xFFFFA500u, 0xFF000000u, 300.5f },
                           { 0xFF123456u, 0xFF8090A0u, 735.0f } };

    for (const auto& c : cases)
    {
        TestDisplay d;
        auto& g = d.graph;
        // Offset and last offset are set equal, so drawing does not move the tile or the mascot
        // and the expected values can be computed from fixed inputs.
        g.tiles().tileOffset = g.tiles().lastTileOffset = { -13.4f, -7.7f };
        g.tiles().tileColour = c.tile;
        g.tiles().backgroundColour = c.background;
        g.tiles().mascotScroll = c.scroll;
        std::vector<unsigned int> shown ((size_t) TestDisplay::size);
        g.tiles().drawMirraAndLogoTiled (shown.data(), d.in, g.raster());   // the offset has not moved: same tile, mascot stays

        const auto* art = g.sharedArt();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                // Tile alpha repeats every 86 columns and 30 rows across the whole display.
                const unsigned int a = g.tiles().warpedTile()[(y % 30) * 86 + x % 86];
                // Alpha 0 leaves the background, and 255 gives the tile colour forced opaque.
                // Values in between mix each channel as (tile × a >> 8) + (background × (255 - a)
                // >> 8), each term rounded down. With a = 128, tile 0xFF and background 0, that is
                // 255 × 128 >> 8 = 127.
                unsigned int p = c.background;
                if (a == 255)
                    p = 0xFF000000u | (c.tile & 0xFFFFFFu);
                else if (a > 0)
                {
                    p = 0xFF000000u;
                    for (int shift : { 16, 8, 0 })
                        p |= ((((c.tile >> shift) & 0xFF) * a >> 8) + (((c.background >> shift) & 0xFF) * (255 - a) >> 8)) << shift;
                }
                // Mascot rows are 736 wide. The scroll is truncated, so 300.5 uses row (y + 436) %
                // 736. A scroll of 735 shows row (y + 1) % 736.
                const unsigned int m = art->mascot[(size_t) (((y + 736 - (int) c.scroll) % 736) * 736 + x)];
                // The mascot is composed over the tile picture with the graph's own blend, so the
                // reference and the scene share one blend rule.
                ASSERT_EQ (shown[(size_t) (y * W + x)], g.blend().over (m, p)) << "(" << x << ", " << y << ")";
            }
        EXPECT_EQ (g.tiles().mascotScroll, c.scroll);
    }
}

// Raster amplitude target for each case. The table fits (4 + 20 × cutoff), times 1.5 with DIABLO:
// cutoff 0.5 with DIABLO gives 14 × 1.5 = 21. The shift is applied only while slideNote is held.
TEST (DemoGraphRaster, AmplitudeApproachesItsTargetAndDecays)
{
    struct Case { float cutoff; bool diablo; float target; };
    const Case cases[] = { { 1.0f, true, 36.0f }, { 1.0f, false, 24.0f }, { 0.0f, false, 4.0f }, { 0.5f, true, 21.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "cutoff " << c.cutoff << (c.diablo ? " with DIABLO" : ""));
        TestDisplay d;
        auto& g = d.graph;
        d.in.cutoffLevel = c.cutoff;
        d.in.diabloOn = c.diablo;
        d.in.slideNote = true;
        auto picture = coordinatePicture();

        // Each frame closes a fifth of the gap to the target: 0.2 × target after one frame, 0.2 +
        // 0.8 × 0.2 = 0.36 × target after two. After 82 frames the gap is under 1e-3.
        g.raster().apply (picture.data(), d.in);
        EXPECT_NEAR (g.raster().amplitude(), c.target * 0.2f, 1e-4f) << "a fifth of the way on the first frame";
        g.raster().apply (picture.data(), d.in);
        EXPECT_NEAR (g.raster().amplitude(), c.target * 0.36f, 1e-4f);
        for (int i = 0; i < 80; ++i)
            g.raster().apply (picture.data(), d.in);
        EXPECT_NEAR (g.raster().amplitude(), c.target, 1e-3f);

        // Each row is shifted left by the sine of its position times the amplitude.
        picture = coordinatePicture();
        g.raster().apply (picture.data(), d.in);
        for (int y = 0; y < H; ++y)
        {
            // Column 0 of the row now holds source column shift, because the row was rotated left.
            // It is taken modulo W to stay in range.
            const int shift = (columnOf (picture[(size_t) (y * W)]) + W) % W;
            // Shifts above half the width are read as negative, so a row moved right by 3 reads -3
            // rather than 733.
            const int signedShift = shift > W / 2 ? shift - W : shift;
            // The measured shift must match truncated sin(0.2 y) × amplitude within one pixel. At
            // row 8 with amplitude 36 that is sin(1.6) × 36 ≈ 35.98, so 35.
            EXPECT_LE (std::abs (signedShift - (int) (std::sin (y * 0.2) * g.raster().amplitude())), 1) << "row " << y;
            for (int x = 0; x < W; ++x)
                ASSERT_EQ (picture[(size_t) (y * W + x)], 0xFF000000u | ((unsigned int) y << 12) | (unsigned int) ((x + shift) % W));
        }

        // Released: a fifth less per frame, then 0 once below 0.01, and the picture is left alone.
        d.in.slideNote = false;
        int frames = 0;
        // Runs released frames until the amplitude reaches 0. Each frame starts from a fresh
        // picture, so the one frame where the amplitude drops to 0 can be checked for being left
        // unchanged.
        for (float previous = g.raster().amplitude(); g.raster().amplitude() > 0.0f; previous = g.raster().amplitude())
        {
            auto before = coordinatePicture(), after = before;
            g.raster().apply (after.data(), d.in);
            ++frames;
            if (g.raster().amplitude() > 0.0f)
            {
                ASSERT_NEAR (g.raster().amplitude(), previous * 0.8f, previous * 1e-6f);
            }
            else
            {
                EXPECT_LT (previous * 0.8f, 0.01f);
                EXPECT_EQ (after, before) << "the frame it stops on is untouched";
            }
        }
        // Frame count expected for the decay. For target 4: 4 × 0.8^26 ≈ 0.0121 is still at least
        // 0.01, and 0.8^27 × 4 ≈ 0.0097 is not, so 27 frames, the ceiling of log(0.0025) /
        // log(0.8) ≈ 26.85.
        EXPECT_EQ (frames, (int) std::ceil (std::log (0.01 / c.target) / std::log (0.8)));

        auto untouched = coordinatePicture();
        g.raster().apply (untouched.data(), d.in);
        EXPECT_EQ (untouched, coordinatePicture());
    }
}

// With a target of 0 the amplitude stays at 0 even while sliding, and the picture must come back
// identical.
TEST (DemoGraphRaster, SlideWithAVanishingTargetRewritesTheFrameUnchanged)
{
    TestDisplay d;
    d.in.slideNote = true;
    d.in.cutoffLevel = -0.2f;   // target 0: the amplitude stays below 0.01
    auto picture = coordinatePicture();
    d.graph.raster().apply (picture.data(), d.in);
    EXPECT_EQ (d.graph.raster().amplitude(), 0.0f);
    EXPECT_EQ (picture, coordinatePicture());
}

//==============================================================================
// Dancers scene.

TEST (DemoGraphDancers, SizesFollowTheCutoffByHalves)
{
    // Dancer sizes as 0.5 + 0.5 × cutoff, 0.6 + 0.6 × cutoff and 2 + 0.5 × cutoff, each moving
    // halfway to its target per frame. From 0.5 toward 1 that reads 0.75, then 0.875. Forty frames
    // close any starting gap to well within 1e-5.
    struct Step { float cutoff; int frames; float s1, s2, s3; };
    const Step steps[] = {
        { 0.0f, 40, 0.5f,   0.6f,  2.0f },
        { 1.0f, 1,  0.75f,  0.9f,  2.25f },
        { 1.0f, 1,  0.875f, 1.05f, 2.375f },
        { 1.0f, 40, 1.0f,   1.2f,  2.5f },
        { 0.5f, 40, 0.75f,  0.9f,  2.25f },
    };

    TestDisplay d;
    d.in.playing = true;
    for (const auto& s : steps)
    {
        d.in.cutoffLevel = s.cutoff;
        d.run (s.frames);
        EXPECT_NEAR (d.graph.dancers().danceScale[0], s.s1, 1e-5f) << "cutoff " << s.cutoff << " after " << s.frames;
        EXPECT_NEAR (d.graph.dancers().danceScale[1], s.s2, 1e-5f) << "cutoff " << s.cutoff << " after " << s.frames;
        EXPECT_NEAR (d.graph.dancers().danceScale[2], s.s3, 1e-5f) << "cutoff " << s.cutoff << " after " << s.frames;
    }
}

// Forty frames at cutoff 0 settle the sizes at 0.5, 0.6 and 2.0. On the 200-column frames that
// gives widths of 100, 120 and 400 pixels.
TEST (DemoGraphDancers, SettledAtCutoffZeroTheDancersStayInTheirColumns)
{
    TestDisplay d;
    d.in.playing = true;
    d.run (40);

    // 100, 120 and 400 pixels wide, centred on 100, 650 and the middle.
    const juce::uint8* mask = d.graph.dancers().dancerMask();
    // Reports whether any mask byte in column x is set between rows y0 (included) and y1
    // (excluded).
    const auto columnHas = [mask] (int x, int y0, int y1)
    {
        for (int y = y0; y < y1; ++y)
            if (mask[y * W + x] != 0)
                return true;
        return false;
    };

    for (int x = 0; x < W; ++x)
    {
        // Bands: 100 ± 50, 650 ± 60, and the middle 368 ± 200. Every column outside them must be
        // empty on every row.
        const bool inside = (x >= 50 && x < 150) || (x >= 590 && x < 710) || (x >= 168 && x < 568);
        if (! inside)
        {
            ASSERT_FALSE (columnHas (x, 0, H)) << "column " << x << " lies between the dancers";
        }
    }

    // Counts drawn columns inside each band. This proves the dancers are really there and not just
    // absent from the gaps.
    int drawn[3] = {};
    for (int x = 50; x < 150; ++x)  drawn[0] += columnHas (x, 0, H) ? 1 : 0;
    for (int x = 590; x < 710; ++x) drawn[1] += columnHas (x, 0, H) ? 1 : 0;
    for (int x = 168; x < 568; ++x) drawn[2] += columnHas (x, 0, H) ? 1 : 0;
    EXPECT_GT (drawn[0], 10);
    EXPECT_GT (drawn[1], 10);
    EXPECT_GT (drawn[2], 40);

    // Dancer 1 needs 288 source rows, the frame has 281: the rows it cannot supply are empty.
    for (int x = 50; x < 150; ++x)
        EXPECT_FALSE (columnHas (x, 141, H)) << "column " << x;

    // None of the three bands overlap, so every mask byte is either empty or a single dancer's 4.
    for (int i = 0; i < TestDisplay::size; ++i)
        ASSERT_TRUE (mask[i] == 0 || mask[i] == 4) << i;
}

// Steps the dance frame by frame while playing and checks the index, the direction turns at both
// ends, and the palette taken at each turn.
TEST (DemoGraphDancers, AdvancesOnEvenFramesOnlyAndTurnsTheCyclingPalette)
{
    TestDisplay d;
    d.in.playing = true;
    EXPECT_EQ (d.graph.dancers().palette, DancersScene::palettes[0]);

    for (int frame = 1; frame <= 10; ++frame)
    {
        d.run (1);
        // After frames 1 to 10 the index reads 1, 1, 2, 2, 3, 3, 4, 4, 5, 5. It steps on the first
        // frame and then on every second one.
        EXPECT_EQ (d.graph.dancers().danceIndex, (frame + 1) / 2) << "frame " << frame;
    }

    // Forward to the last frame, back to the first, and so on: each turn takes the next palette.
    struct Turn { int index; bool forward; size_t palette; };
    // Turns happen at indices 175 and 0. The palette runs 1, 2, 3, then back to 0, so four
    // palettes are cycled.
    const Turn turns[] = { { 175, false, 1 }, { 0, true, 2 }, { 175, false, 3 }, { 0, true, 0 }, { 175, false, 1 } };
    for (const auto& t : turns)
    {
        int frames = 0;
        // Runs until the direction flag reaches the expected value. A sweep of 175 steps at one
        // step per two frames takes about 350 frames, so the limit of 1000 only guards against a
        // hang.
        while (d.graph.dancers().danceForward != t.forward && frames < 1000)
        {
            d.run (1);
            ++frames;
        }
        EXPECT_EQ (d.graph.dancers().danceIndex, t.index);
        EXPECT_EQ (d.graph.dancers().palette, DancersScene::palettes[t.palette]) << "turn at " << t.index;
    }

    d.in.playing = false;
    const int index = d.graph.dancers().danceIndex;
    d.run (10);
    EXPECT_EQ (d.graph.dancers().danceIndex, index) << "no advance while stopped";
}

// Each output pixel is a palette entry chosen by summing three masks, and the test checks that sum
// directly.
TEST (DemoGraphDancers, ColourIndexAddsRingsAndDancer)
{
    TestDisplay d;
    d.in.playing = true;
    d.in.cutoffLevel = 1.0f;
    d.run (20);

    const std::array<unsigned int, 8> distinct { 0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u,
                                                 0xFF000005u, 0xFF000006u, 0xFF000007u, 0xFF000008u };
    // A palette of eight distinct values makes each drawn pixel reveal the index it was looked up
    // with.
    d.graph.dancers().palette = distinct;

    const auto* art = d.graph.sharedArt();
    struct Case { int ax, ay, bx, by; };
    // Each case reads the 1600-wide ring masks at a different corner. Every window fits, for
    // example 800 + 735 < 1600, so no lookup leaves the mask.
    const Case cases[] = { { 800, 800, 0, 800 }, { 700, 650, 100, 950 }, { 650, 600, 150, 1000 } };
    std::set<int> seen;
    std::vector<unsigned int> shown ((size_t) TestDisplay::size);
    for (const auto& c : cases)
    {
        d.graph.dancers().drawConcentricCircles (shown.data(), c.ax, c.ay, c.bx, c.by);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                // Ring A adds 0 or 1, ring B 0 or 2 and the dancer 0 or 4. Each overlap therefore
                // gets its own index from 0 to 7.
                const int index = art->ringMaskA[(size_t) ((c.ay + y) * 1600 + c.ax + x)]
                                + art->ringMaskB[(size_t) ((c.by + y) * 1600 + c.bx + x)]
                                + d.graph.dancers().dancerMask()[y * W + x];
                seen.insert (index);
                ASSERT_EQ (shown[(size_t) (y * W + x)], distinct[(size_t) index]) << "(" << x << ", " << y << ")";
            }
    }
    // The three placements and the large dancers from cutoff 1 together have to produce every one
    // of the eight combinations.
    EXPECT_EQ (seen, (std::set<int> { 0, 1, 2, 3, 4, 5, 6, 7 })) << "rings, dancers and their overlaps all occur";
}

// Checks the shared ring art: values, the relation between the two masks, symmetry and coverage.
TEST (DemoGraphDancers, RingMasksHoldFullRingsAroundTheCentre)
{
    TestDisplay d;
    const auto* art = d.graph.sharedArt();
    int ringPixels = 0;
    for (int y = 0; y < 1600; ++y)
        for (int x = 0; x < 1600; ++x)
        {
            const auto a = art->ringMaskA[(size_t) (y * 1600 + x)];
            ASSERT_TRUE (a == 0 || a == 1);
            // Ring B is ring A doubled at every pixel, which keeps the bits separate when the two
            // are added.
            ASSERT_EQ (art->ringMaskB[(size_t) (y * 1600 + x)], 2 * a);
            // Mirror images across both centre lines.
            ASSERT_EQ (a, art->ringMaskA[(size_t) (y * 1600 + 1599 - x)]);
            ASSERT_EQ (a, art->ringMaskA[(size_t) ((1599 - y) * 1600 + x)]);
            ringPixels += a;
        }
    EXPECT_GT (ringPixels, 1600 * 1600 / 10);
    EXPECT_LT (ringPixels, 1600 * 1600 * 9 / 10);
}

// Exercises the dancer helpers on tiny hand-made arrays so each copied value can be traced.
TEST (DemoGraphDancers, BuildingBlocksCopyScaleAndAdd)
{
    TestDisplay d;
    auto& g = d.graph;

    // clipArray: a band of rows, start clamped into the source, packed at the copied width.
    const std::vector<juce::uint8> src { 1, 2, 3, 4,   5, 6, 7, 8,   9, 10, 11, 12 };   // 4 x 3
    struct ClipCase { int start, width, rows; std::vector<juce::uint8> expected; };
    // Start 1 copies rows 1 and 2 whole. Start -5 clamps to row 0 and keeps 2 columns per row,
    // packed at width 2. Start 7 clamps to the last row and the width to 4, so only row 2 is
    // copied. Bytes not covered stay at their preset 0.
    const ClipCase clips[] = {
        { 1, 4, 2,   { 5, 6, 7, 8, 9, 10, 11, 12, 0, 0 } },
        { -5, 2, 2,  { 1, 2, 5, 6, 0, 0, 0, 0, 0, 0 } },
        { 7, 9, 3,   { 9, 10, 11, 12, 0, 0, 0, 0, 0, 0 } },   // start clamped to the last row, width to 4
        { 0, 0, 3,   { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },      // nothing to copy
    };
    for (const auto& c : clips)
    {
        std::vector<juce::uint8> dst (10, 0);
        g.dancers().clipArray (src.data(), dst.data(), c.start, c.width, c.rows, 4, 3, 0);
        EXPECT_EQ (dst, c.expected) << "start " << c.start << ", width " << c.width << ", rows " << c.rows;
    }

    // scaleImage: nearest neighbour both ways.
    std::vector<juce::uint8> doubled (8 * 6, 0);
    // Doubling maps destination (x, y) to source (x × 4 / 8, y × 3 / 6): columns 0 and 1 both read
    // 1, and (7, 5) reads source (3, 2), which is 12.
    g.dancers().scaleImage (src.data(), doubled.data(), 4, 3, 8, 6);
    EXPECT_EQ (doubled[0], 1);
    EXPECT_EQ (doubled[1], 1);
    EXPECT_EQ (doubled[2], 2);
    EXPECT_EQ (doubled[8 * 2 + 0], 5);
    EXPECT_EQ (doubled[8 * 5 + 7], 12);
    // Halving keeps columns 0 and 2 of row 0, hence 1 and 3.
    std::vector<juce::uint8> halved (2, 0);
    g.dancers().scaleImage (src.data(), halved.data(), 4, 3, 2, 1);
    EXPECT_EQ (halved, (std::vector<juce::uint8> { 1, 3 }));
    std::vector<juce::uint8> untouched (4, 9);
    g.dancers().scaleImage (src.data(), untouched.data(), 4, 3, 0, 2);
    EXPECT_EQ (untouched, (std::vector<juce::uint8> (4, 9)));

    // add_dance: clipped at the mask's sides and bottom, saturating at 4.
    std::vector<juce::uint8> mask (5 * 2, 0);
    // A byte already at 3 shows that adding 4 stops at 4 rather than reaching 7.
    mask[1] = 3;
    const std::vector<juce::uint8> dancer { 4, 4, 4,   4, 0, 4,   4, 4, 4 };   // 3 x 3
    // Placed at column -1, the dancer's first column falls off the left and its third row off the
    // bottom. Its columns 1 and 2 land on mask columns 0 and 1, and the hole at (1, 1) adds
    // nothing to mask (0, 1).
    g.dancers().add_dance (mask.data(), 5, 2, dancer.data(), 3, 3, -1, 0);
    EXPECT_EQ (mask, (std::vector<juce::uint8> { 4, 4, 0, 0, 0,   0, 4, 0, 0, 0 }));
    // At column 4 only the dancer's first column fits, adding 4 to mask column 4 on both rows.
    g.dancers().add_dance (mask.data(), 5, 2, dancer.data(), 3, 3, 4, 0);
    EXPECT_EQ (mask, (std::vector<juce::uint8> { 4, 4, 0, 0, 4,   0, 4, 0, 0, 4 }));
}

// Each dance frame is 281 rows of 200 bytes in one strip. Frame n starts at row n × 281.
TEST (DemoGraphDancers, CurrentFrameComesFromTheStrip)
{
    TestDisplay d;
    const juce::uint8* strip = d.graph.sharedArt()->danceFrames.data();
    struct Case { int index, firstRow, rows; };
    // Index 175 is the last frame: 176 × 281 = 49456 rows in all. Index 400 starts at the last
    // row, 49455, and only that row is compared. Index -3 reads frame 0.
    const Case cases[] = { { 0, 0, 281 }, { 175, 175 * 281, 281 }, { 99, 99 * 281, 281 }, { 400, 49455, 1 }, { -3, 0, 281 } };
    for (const auto& c : cases)
    {
        d.graph.dancers().getCurrentDanceFrame (c.index);
        EXPECT_EQ (std::memcmp (d.graph.dancers().currentDanceFrame(), strip + (size_t) c.firstRow * 200, (size_t) c.rows * 200), 0) << "frame " << c.index;
    }

    int silhouette = 0;
    // Every strip byte must be 0 or 4, the same value the dancer mask uses.
    for (size_t i = 0; i < (size_t) (200 * 49456); ++i)
    {
        ASSERT_TRUE (strip[i] == 0 || strip[i] == 4) << i;
        silhouette += strip[i] != 0 ? 1 : 0;
    }
    // The bound asks for more than 1000 figure pixels per frame on average across the 176 frames.
    EXPECT_GT (silhouette, 176 * 1000) << "every frame holds a figure";
}

//==============================================================================
// Stars scene.

TEST (DemoGraphStars, SmileyCountFollowsResonanceAndDropsTheNewestFirst)
{
    // Calls the smiley update directly with a range of resonance values and checks how many
    // smileys remain and which ones.
    TestDisplay d;
    std::vector<unsigned int> buffer ((size_t) TestDisplay::size, 0u);
    auto& g = d.graph;
    EXPECT_EQ (g.stars().smileys.size(), 25u);

    struct Step { float resonance; size_t count; };
    // Counts match 25 + (int)(25 × resonance): 0.5 gives 25 + 12 = 37, and 0.99 gives 25 + 24 =
    // 49.
    const Step steps[] = { { 0.0f, 25 }, { 1.0f, 50 }, { 0.5f, 37 }, { 0.2f, 30 }, { 0.0f, 25 }, { 0.99f, 49 } };
    for (const auto& s : steps)
    {
        const auto before = g.stars().smileys;
        d.in.resonanceLevel = s.resonance;
        g.stars().updateAndDrawSmileys (buffer.data(), d.in);
        // Comparing speeds tells the kept smileys apart. Growing appends at the end and shrinking
        // removes from the end, so the first min(old, new) smileys carry over unchanged.
        ASSERT_EQ (g.stars().smileys.size(), s.count) << "resonance " << s.resonance;
        for (size_t i = 0; i < std::min (before.size(), s.count); ++i)
            EXPECT_EQ (g.stars().smileys[i].speed, before[i].speed) << "smiley " << i << " is one of the earlier ones";
    }

    // Every smiley, including those added along the way, has a speed in [0.5, 2) and moves
    // diagonally.
    for (const auto& s : g.stars().smileys)
    {
        EXPECT_GE (s.speed, 0.5f);
        EXPECT_LT (s.speed, 2.0f);
        EXPECT_TRUE (std::abs (s.dx) == 1 && std::abs (s.dy) == 1);
    }
}

// One update of a single smiley per case. The Smiley fields run x, y, dx, dy, face, speed.
TEST (DemoGraphStars, SmileysBounceAndChangeFaces)
{
    struct Case
    {
        const char* name;
        StarsScene::Smiley start;
        double bpm;
        int dx, dy, face;
        float x, y;
    };
    // Each step adds dx × speed and dy × speed. The bounds are 0 and 660 across and 0 and 68 down.
    // A bounce flips the direction and the smiley then moves from where it was, so 0.5 going left
    // ends at 1.5. A bounce switches face 0 and 1 once, even at a corner. Above 180 bpm it sets
    // face 2, which stays in flight. At exactly 180 bpm, face 2 bounces to 1.
    const Case cases[] = {
        { "free flight",             { 300.0f, 30.0f,  1,  1, 0, 1.0f }, 120.0,  1,  1, 0, 301.0f, 31.0f },
        { "left side",               { 0.5f,   30.0f, -1,  1, 0, 1.0f }, 120.0,  1,  1, 1, 1.5f,   31.0f },
        { "right side",              { 659.5f, 30.0f,  1, -1, 1, 1.0f }, 120.0, -1, -1, 0, 658.5f, 29.0f },
        { "top",                     { 300.0f, 0.5f,   1, -1, 0, 1.0f }, 120.0,  1,  1, 1, 301.0f, 1.5f },
        { "bottom",                  { 300.0f, 67.5f, -1,  1, 0, 1.0f }, 120.0, -1, -1, 1, 299.0f, 66.5f },
        { "corner changes once",     { 0.5f,   0.5f,  -1, -1, 0, 1.0f }, 120.0,  1,  1, 1, 1.5f,   1.5f },
        { "corner while winking",    { 0.5f,   67.5f, -1,  1, 1, 1.0f }, 120.0,  1, -1, 0, 1.5f,   66.5f },
        { "angry above 180 bpm",     { 0.5f,   30.0f, -1,  1, 0, 1.0f }, 181.0,  1,  1, 2, 1.5f,   31.0f },
        { "stays angry in flight",   { 300.0f, 30.0f,  1,  1, 2, 1.0f }, 120.0,  1,  1, 2, 301.0f, 31.0f },
        { "angry toggles to wink",   { 0.5f,   30.0f, -1,  1, 2, 1.0f }, 180.0,  1,  1, 1, 1.5f,   31.0f },
        { "faster smiley",           { 100.0f, 40.0f, -1, -1, 0, 1.5f }, 120.0, -1, -1, 0, 98.5f,  38.5f },
    };

    for (const auto& c : cases)
    {
        TestDisplay d;
        d.in.playing = true;
        d.in.bpm = c.bpm;
        d.graph.stars().smileys[0] = c.start;
        std::vector<unsigned int> buffer ((size_t) TestDisplay::size, 0u);
        d.graph.stars().updateAndDrawSmileys (buffer.data(), d.in);

        const auto& s = d.graph.stars().smileys[0];
        EXPECT_EQ (s.dx, c.dx) << c.name;
        EXPECT_EQ (s.dy, c.dy) << c.name;
        EXPECT_EQ (s.face, c.face) << c.name;
        EXPECT_FLOAT_EQ (s.x, c.x) << c.name;
        EXPECT_FLOAT_EQ (s.y, c.y) << c.name;
    }
}

// Smileys are drawn straight from the sheet: any pixel with non-zero alpha replaces the buffer
// pixel as it is, and alpha 0 leaves it.
TEST (DemoGraphStars, SmileysAreDrawnWithoutBlending)
{
    TestDisplay d;
    auto& g = d.graph;
    // Twenty-four smileys share one spot and face, so the order they are drawn in cannot change
    // the result. Smiley 0 sits apart with face 1.
    g.stars().smileys.resize (25, StarsScene::Smiley { 0, 0, 1, 1, 0, 1.0f });
    for (auto& s : g.stars().smileys)
        s = { 600.0f, 60.0f, 1, 1, 2, 0.5f };   // all on one spot, angry face, partly off the bottom
    g.stars().smileys[0] = { 100.0f, 20.0f, 1, 1, 1, 0.5f };
    d.in.playing = false;                         // they stay where they are

    std::vector<unsigned int> buffer ((size_t) TestDisplay::size, 0x12345678u);
    g.stars().updateAndDrawSmileys (buffer.data(), d.in);
    const auto& sheet = g.sharedArt()->smileySheet;

    for (const auto& [x0, y0, face] : { std::tuple<int, int, int> { 100, 20, 1 }, { 600, 60, 2 } })
        for (int i = 0; i < 76; ++i)
            for (int j = 0; j < 76; ++j)
            {
                if (y0 + i >= H)
                    continue;
                // The sheet holds 76 by 76 faces stacked downward, with face f starting at row 76
                // × f.
                const unsigned int p = sheet[(size_t) (j + 76 * (i + 76 * face))];
                ASSERT_EQ (buffer[(size_t) ((y0 + i) * W + x0 + j)], (p >> 24) != 0 ? p : 0x12345678u) << "face " << face << " at " << j << ", " << i;
            }
}

// Covers star layer set-up, the step of one frame with wrap, and how long the fastest layer takes
// to cross.
TEST (DemoGraphStars, StarsScrollRightAndWrap)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::stars);
    for (auto& layer : d.graph.stars().starLayers)
        layer.stars[0] = { 735.9f, 10 };
    ASSERT_EQ (d.graph.stars().starLayers.size(), 3u);
    EXPECT_EQ (d.graph.stars().starLayers[0].speed, 0.5f);
    EXPECT_EQ (d.graph.stars().starLayers[1].speed, 1.0f);
    EXPECT_EQ (d.graph.stars().starLayers[2].speed, 1.5f);
    for (const auto& layer : d.graph.stars().starLayers)
    {
        ASSERT_EQ (layer.stars.size(), 50u);
        for (const auto& s : layer.stars)
            EXPECT_TRUE (s.x >= 0.0f && s.x < 736.0f && s.y >= 0 && s.y < 144);
    }

    // Wrapping subtracts the width and keeps the fraction: 735.9 + 0.5 - 736 = 0.4, and likewise
    // 0.9 and 1.4 for speeds 1 and 1.5.
    d.run (1);
    EXPECT_NEAR (d.graph.stars().starLayers[0].stars[0].x, 0.4f, 1e-3f);
    EXPECT_NEAR (d.graph.stars().starLayers[1].stars[0].x, 0.9f, 1e-3f);
    EXPECT_NEAR (d.graph.stars().starLayers[2].stars[0].x, 1.4f, 1e-3f);

    // The fastest layer crosses the display in about 491 frames.
    d.graph.stars().starLayers[2].stars[1] = { 0.0f, 20 };
    int frames = 0;
    // Counts frames until x drops below its previous value. At 1.5 per frame, x reaches 735 after
    // 490 frames, and frame 491 takes it to 736.5, which wraps to 0.5.
    for (float last = 0.0f; d.graph.stars().starLayers[2].stars[1].x >= last; ++frames)
    {
        last = d.graph.stars().starLayers[2].stars[1].x;
        d.run (1);
    }
    EXPECT_EQ (frames, 491);
}

// Wherever the star layer is fully transparent, the shown pixel has to be opaque black and nothing
// else.
TEST (DemoGraphStars, TransparentStarPixelsLeaveTheBackgroundBlack)
{
    TestDisplay d (1.0);
    d.in.playing = true;
    d.graph.setScene (Scene::stars);
    d.run (3);
    const auto shown = d.pixels();
    const unsigned int* stars = d.graph.stars().starPixels();
    int black = 0;
    // Same even-row sampling as the tiles colour test.
    for (int y = 2; y < H; y += 2)
        for (int x = 0; x < W; ++x)
            if (stars[y * W + x] == 0)
            {
                ASSERT_EQ (shown[(size_t) (y * W + x)], 0xFF000000u) << x << ", " << y;
                ++black;
            }
    EXPECT_GT (black, 1000);
}

// Trail weight per decay fits w = 127 + 102 × decay. A white trail pixel over an empty spot then
// shows w × 255 >> 8 in each channel: for decay 0, 127 × 255 >> 8 = 126.
TEST (DemoGraphStars, TrailWeightFollowsTheDecay)
{
    struct Case { float decay; unsigned int channelOverEmpty; };
    // Weights 127, 229 and 178 are exact for decay 0, 1 and 0.5.
    const Case cases[] = { { 0.0f, (127u * 255u) >> 8 }, { 1.0f, (229u * 255u) >> 8 }, { 0.5f, (178u * 255u) >> 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "decay " << c.decay);
        TestDisplay d;
        auto& g = d.graph;
        d.in.playing = true;
        g.setScene (Scene::stars);
        d.in.decayLevel = c.decay;

        // Smileys kept in the left corner and stars spread over the right half, so the stars'
        // trail can be told apart from everything else.
        for (auto& s : g.stars().smileys)
            s = { 10.0f, 10.0f, 1, 1, 0, 0.5f };
        for (auto& layer : g.stars().starLayers)
            for (size_t i = 0; i < layer.stars.size(); ++i)
                layer.stars[i] = { 300.0f + 7.0f * (float) i + (float) (&layer - g.stars().starLayers.data()) * 2.0f, 20 + (int) (i % 5) * 20 };
        d.run (1);

        // A copy of the trail left by the first frame, before the second frame changes it.
        const std::vector<unsigned int> trail (g.stars().trailPixels(), g.stars().trailPixels() + TestDisplay::size);
        // The second frame runs with slideNote set, the condition under which the mix below is
        // expected.
        d.in.slideNote = true;
        d.run (1);

        std::set<int> newStars;
        for (const auto& layer : g.stars().starLayers)
            for (const auto& star : layer.stars)
                newStars.insert (star.y * W + (int) star.x);

        // Where the zoomed previous frame was white and nothing new was drawn, the mix shows
        // the previous frame at the trail's weight.
        const unsigned int* mixed = g.stars().starPixels();
        int counted = 0;
        for (int i = 0; i < TestDisplay::size; ++i)
        {
            ASSERT_EQ (mixed[i] >> 24, 0xFFu) << "every pixel is opaque after a trail mix";
            // Only columns from 200 on are checked, which keeps the smileys parked at x = 10 out.
            // Pixels where a star of the new frame sits are skipped.
            if (i % W >= 200 && trail[(size_t) i] == 0xFFFFFFFFu && newStars.count (i) == 0)
            {
                ASSERT_EQ (mixed[i], 0xFF000000u | c.channelOverEmpty * 0x010101u) << "pixel " << i;
                ++counted;
            }
        }
        EXPECT_GT (counted, 50);
    }
}

// Enlarges the coordinate picture about its centre and checks where a few output pixels came from.
TEST (DemoGraphStars, TrailIsThePictureEnlargedAboutItsCentre)
{
    TestDisplay d;
    const auto picture = coordinatePicture();
    std::vector<unsigned int> enlarged ((size_t) TestDisplay::size, 0u);
    d.graph.stars().scaleUpAndCenterClip (picture.data(), enlarged.data(), W, H, 0.0f);

    struct Case { int x, y, sourceX, sourceY; };
    // Corners map about 10 columns and 1 to 3 rows inward, and the centre maps to about itself.
    // The picture grows by a few percent and its edges are cut off.
    const Case cases[] = { { 0, 0, 10, 1 }, { 735, 143, 724, 140 }, { 368, 72, 367, 71 }, { 100, 100, 107, 99 } };
    for (const auto& c : cases)
    {
        const unsigned int p = enlarged[(size_t) (c.y * W + c.x)];
        EXPECT_EQ (columnOf (p), c.sourceX) << c.x << ", " << c.y;
        EXPECT_EQ (rowOf (p), c.sourceY) << c.x << ", " << c.y;
    }
}

//==============================================================================
// Accent shake.

namespace
{
    /** Finds the offset a shaken frame was taken with (the one whose mapping matches it everywhere). */
    std::pair<int, int> shakeOffset (const std::vector<unsigned int>& out, float e)
    {
        // 1000 marks "no offset matched" on each axis. Of several matching offsets, the last one
        // tried is kept.
        std::pair<int, int> found { 1000, 1000 };
        for (int ox = -40; ox <= 80; ++ox)
        {
            bool all = true;
            for (int x = 0; x < W && all; ++x)
            {
                // A shaken frame is an enlargement by e read from (x + ox) / e, truncated. On row
                // 72, each output column must then hold source column sx.
                const int sx = (int) ((float) (x + ox) / e);
                // Positions that map outside the source must be opaque black. Checking black
                // exactly is needed because black would otherwise pass as column 0.
                all = sx >= 0 && sx < W ? columnOf (out[(size_t) (72 * W + x)]) == sx : out[(size_t) (72 * W + x)] == 0xFF000000u;
            }
            if (all)
                found.first = ox;
        }
        // Same search down column 368 for the vertical offset, using the row field.
        for (int oy = -20; oy <= 30; ++oy)
        {
            bool all = true;
            for (int y = 0; y < H && all; ++y)
            {
                const int sy = (int) ((float) (oy + y) / e);
                all = sy >= 0 && sy < H ? rowOf (out[(size_t) (y * W + 368)]) == sy : out[(size_t) (y * W + 368)] == 0xFF000000u;
            }
            if (all)
                found.second = oy;
        }
        return found;
    }
}

// Accent level sets the enlargement to e = 1 + 0.1 × level. The plain offset is the truncated half
// of the growth, 736 × 0.05 / 2 = 18.4 → 18 and 144 × 0.05 / 2 = 3.6 → 3 for level 0.5. The jolt
// reaches m = (int)(10 × level) pixels either way.
TEST (DemoGraphShake, EnlargesAndJoltsByTheAccentLevel)
{
    struct Case { float level, e; int cx, cy, m; };
    // The e column restates 1 + 0.1 × level; the search below computes it from the level itself.
    const Case cases[] = { { 0.5f, 1.05f, 18, 3, 5 }, { 0.75f, 1.075f, 27, 5, 7 }, { 1.0f, 1.1f, 36, 7, 10 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "accent level " << c.level);
        TestDisplay d;
        d.in.accentNote = true;
        d.in.accentLevel = c.level;

        std::set<int> jx, jy;
        for (int frame = 1; frame <= 240; ++frame)
        {
            auto picture = coordinatePicture();
            d.graph.shake().zoomAndShake (picture.data(), d.in);
            // Every frame must be an exact shifted enlargement, found on both axes.
            const auto offset = shakeOffset (picture, 1.0f + 0.1f * c.level);
            ASSERT_NE (offset.first, 1000) << "frame " << frame;
            ASSERT_NE (offset.second, 1000) << "frame " << frame;

            if (frame % 6 == 0)
            {
                // Every sixth frame holds the plain enlargement and restarts the cycle.
                ASSERT_EQ (offset, std::make_pair (c.cx, c.cy)) << "frame " << frame;
                ASSERT_EQ (d.graph.shake().shakeCounter, 0);
            }
            else
            {
                ASSERT_EQ (d.graph.shake().shakeCounter, frame % 6);
                jx.insert (offset.first - c.cx);
                jy.insert (offset.second - c.cy);
            }
        }
        // Over 240 frames the jolts must reach both ±m on each axis.
        EXPECT_EQ (*jx.begin(), -c.m);
        EXPECT_EQ (*jx.rbegin(), c.m);
        EXPECT_EQ (*jy.begin(), -c.m);
        EXPECT_EQ (*jy.rbegin(), c.m);
        // Horizontally every whole jolt from -m to m has to occur.
        EXPECT_EQ ((int) jx.size(), 2 * c.m + 1);
    }
}

// Two accent frames leave the counter at 2. It then runs 3, 4, 5 and back to 0 with the accent
// gone, and stays at 0.
TEST (DemoGraphShake, CycleInProgressFinishesAfterTheAccentEnds)
{
    TestDisplay d;
    d.in.accentNote = true;
    d.in.accentLevel = 0.5f;
    auto picture = coordinatePicture();
    d.graph.shake().zoomAndShake (picture.data(), d.in);
    d.graph.shake().zoomAndShake (picture.data(), d.in);
    d.in.accentNote = false;

    // The final entry checks that once the cycle is over, a fresh picture passes through
    // unchanged.
    const int expected[] = { 3, 4, 5, 0, 0, 0 };
    for (int counter : expected)
    {
        picture = coordinatePicture();
        d.graph.shake().zoomAndShake (picture.data(), d.in);
        EXPECT_EQ (d.graph.shake().shakeCounter, counter);
    }
    EXPECT_EQ (picture, coordinatePicture()) << "the effect has stopped";
}

// The same cycle driven through run() with the tiles scene playing.
TEST (DemoGraphShake, NewAccentRestartsTheCycleAndNothingShakesWhileStopped)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::tiles);
    d.in.accentLevel = 0.5f;
    d.in.accentNote = true;
    d.run (3);
    EXPECT_EQ (d.graph.shake().shakeCounter, 3);

    // One frame without the accent, then the accent again. The counter reads 1, not the next step
    // of the old cycle.
    d.in.accentNote = false;
    d.run (1);
    d.in.accentNote = true;
    d.run (1);
    EXPECT_EQ (d.graph.shake().shakeCounter, 1) << "a new accent starts a new cycle";

    d.in.playing = false;
    d.run (3);
    EXPECT_EQ (d.graph.shake().shakeCounter, 1) << "no shake while stopped";
}

//==============================================================================
// Zoom-out.

namespace
{
    // Expected zoom factor for one frame and whether the live scene is shown rather than a frozen
    // picture.
    struct ZoomFrame { float zoom; bool live; };

    // Runs one frame per entry and checks that the zoom is active, its factor, and its live flag.
    void expectZoomSequence (TestDisplay& d, const std::vector<ZoomFrame>& expected, const char* what)
    {
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto before = d.pixels();
            // A frame at zoom 1 that is not live is a freeze. It must store exactly the picture
            // shown on the frame before.
            const bool freezes = ! expected[i].live && expected[i].zoom == 1.0f;
            d.run (1);
            EXPECT_TRUE (d.graph.zoom().zoomActive) << what << ", frame " << i + 1;
            EXPECT_NEAR (d.graph.zoom().zoom, expected[i].zoom, 1e-5f) << what << ", frame " << i + 1;
            EXPECT_EQ (d.graph.zoom().zoomLive, expected[i].live) << what << ", frame " << i + 1;
            if (freezes)
            {
                EXPECT_TRUE (std::equal (before.begin(), before.end(), d.graph.zoom().frozenPixels()))
                    << what << ": frame " << i + 1 << " freezes the last picture shown";
            }
        }
    }

    // Zoom steps 0.04 down per frame from 0.96 to 0.84, then returns to 1 and freezes on every
    // fifth frame. Only the first four frames show the live scene.
    const std::vector<ZoomFrame> tenZoomFrames { { 0.96f, true }, { 0.92f, true }, { 0.88f, true }, { 0.84f, true },
                                                 { 1.0f, false }, { 0.96f, false }, { 0.92f, false }, { 0.88f, false },
                                                 { 0.84f, false }, { 1.0f, false } };
}

// With the accent held at full resonance, the five-frame cycle keeps repeating on the frozen
// picture.
TEST (DemoGraphZoom, HeldAccentAtFullResonanceRecedesAndFreezesEveryFiveFrames)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::tiles);
    d.run (5);

    d.in.resonanceLevel = 1.0f;
    d.in.accentLevel = 1.0f;
    d.in.accentNote = true;
    expectZoomSequence (d, tenZoomFrames, "held accent");
    expectZoomSequence (d, { { 0.96f, false }, { 0.92f, false }, { 0.88f, false }, { 0.84f, false }, { 1.0f, false } }, "still held");

    d.in.accentNote = false;
    // After release, nine more frames of zoom follow. They end on 0.84, not on a freeze.
    expectZoomSequence (d, { { 0.96f, false }, { 0.92f, false }, { 0.88f, false }, { 0.84f, false }, { 1.0f, false },
                             { 0.96f, false }, { 0.92f, false }, { 0.88f, false }, { 0.84f, false } }, "nine-frame tail");
    // The next frame turns the zoom off and restores the live picture at full size.
    d.run (1);
    EXPECT_FALSE (d.graph.zoom().zoomActive);
    EXPECT_TRUE (d.graph.zoom().zoomLive);
    EXPECT_EQ (d.graph.zoom().zoom, 1.0f);
}

// A single accent frame starts the zoom at 0.96. The remaining nine frames of the ten-frame
// pattern then play out with no accent.
TEST (DemoGraphZoom, ShortAccentZoomsForItsFrameAndNineMore)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::stars);
    d.run (5);

    d.in.resonanceLevel = 1.0f;
    d.in.accentLevel = 0.5f;
    d.in.accentNote = true;
    d.run (1);
    EXPECT_TRUE (d.graph.zoom().zoomActive);
    EXPECT_NEAR (d.graph.zoom().zoom, 0.96f, 1e-6f);

    // Four zoomed frames of the live scene, the freeze on the fifth, four of the frozen
    // picture and a second freeze on the tenth; then the live picture at full size.
    d.in.accentNote = false;
    expectZoomSequence (d, std::vector<ZoomFrame> (tenZoomFrames.begin() + 1, tenZoomFrames.end()), "after a one-frame accent");
    d.run (1);
    EXPECT_FALSE (d.graph.zoom().zoomActive);
    EXPECT_TRUE (d.graph.zoom().zoomLive);
    EXPECT_EQ (d.graph.zoom().zoom, 1.0f);
}

// Resonance 0.94 never starts a zoom-out, while the shake keeps cycling through all six counter
// values.
TEST (DemoGraphZoom, NoZoomBelowNinetyFivePercentResonanceNorWhileStopped)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::tiles);
    d.run (5);
    // Twelve frames cover two full shake cycles, so every counter value from 0 to 5 is seen.
    d.in.resonanceLevel = 0.94f;
    d.in.accentNote = true;
    d.in.accentLevel = 1.0f;
    std::set<int> shakeCounters;
    for (int i = 0; i < 12; ++i)
    {
        d.run (1);
        ASSERT_FALSE (d.graph.zoom().zoomActive);
        ASSERT_EQ (d.graph.zoom().zoom, 1.0f);
        shakeCounters.insert (d.graph.shake().shakeCounter);
    }
    EXPECT_EQ (shakeCounters, (std::set<int> { 0, 1, 2, 3, 4, 5 })) << "it still shakes";

    // Stopping: only the frame on which the stop is noticed can still start a zoom-out.
    d.in.resonanceLevel = 1.0f;
    d.in.playing = false;
    // The first stopped frame still starts a zoom-out. The five checks after it require it to end
    // at once.
    d.run (1);
    EXPECT_TRUE (d.graph.zoom().zoomActive);
    for (int i = 0; i < 5; ++i)
    {
        d.run (1);
        EXPECT_FALSE (d.graph.zoom().zoomActive);
    }
}

// Checks the panel art drawn around the shrunken display, and that pictures pasted into an
// instance's panel stay there.
TEST (DemoGraphZoom, PanelAroundTheDisplayShowsAndKeepsWhatWasPasted)
{
    TestDisplay d (1.0);
    d.in.playing = true;
    d.graph.setScene (Scene::dancers);
    d.run (5);
    d.in.resonanceLevel = 1.0f;
    d.in.accentNote = true;
    d.in.accentLevel = 0.5f;
    // Four accent frames reach the lowest zoom: 0.96, 0.92, 0.88, 0.84.
    d.run (4);
    ASSERT_NEAR (d.graph.zoom().zoom, 0.84f, 1e-6f);

    // At 0.84 the panel region 800 x 171 around the display is drawn about 672 x 143, centred.
    const auto* art = d.graph.sharedArt();
    const unsigned int* panel = d.graph.zoom().backgroundPixels();
    const auto shown = d.pixels();
    const float zoom = d.graph.zoom().zoom;
    // sw = min((int)(736 / 0.84), 800) = min(876, 800) = 800, and sh = (int)(144 / 0.84) = 171.
    // Drawn size: dw = (int)(800 × 0.84) + 1 and dh = (int)(171 × 0.84) = 143, centred at left 31,
    // top 0.
    const int sw = 800, sh = 171, dw = (int) ((float) sw * zoom) + 1, dh = (int) ((float) sh * zoom);
    const int left = (W - dw) / 2, top = (H - dh) / 2;
    // These asserts tie the derived sizes to the literals used in the loop, so a change to the
    // display size shows up here first.
    ASSERT_EQ (std::min ((int) ((float) W / zoom), 800), sw);
    ASSERT_EQ ((int) ((float) H / zoom), sh);
    // Float rounding of 800 × 0.84 can land just under 672, so dw is allowed 672 or 673.
    ASSERT_NEAR (dw, 673, 1);
    ASSERT_EQ (dh, 143);
    const float fx = (float) sw / (float) dw, fy = (float) sh / (float) dh;
    int panelPixels = 0;
    for (int i = 8; i < dh; i += 2)   // even rows below the trace: no scan-line dimming
        for (int j = 0; j < dw; ++j)
        {
            // Panel rows start (171 - 144) / 2 = 13 rows above the display's top row 256, at 243.
            // Each output pixel takes the nearest panel pixel, scaled by sw / dw and sh / dh.
            const int by = 256 - (sh - 144) / 2 + (int) ((float) i * fy), bx = (int) ((float) j * fx);
            const unsigned int expected = panel[by * 800 + bx];
            ASSERT_EQ (shown[(size_t) ((top + i) * W + left + j)], expected) << j << ", " << i;
            // The display area inside the 800-wide panel is columns 32 to 767 and rows 256 to 399.
            const bool outsideDisplay = bx < 32 || bx >= 768 || by < 256 || by >= 400;
            panelPixels += outsideDisplay ? 1 : 0;
        }
    EXPECT_GT (panelPixels, 5000) << "the panel around the display area is visible";

    // The display area of the panel now holds pasted pictures; the rest is the untouched art.
    int changed = 0;
    // The whole 800 by 560 panel is scanned. Outside the display area it must equal the shared art
    // byte for byte.
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 800; ++x)
        {
            const bool inDisplay = x >= 32 && x < 768 && y >= 256 && y < 400;
            const bool differs = panel[y * 800 + x] != art->background[(size_t) (y * 800 + x)];
            if (! inDisplay)
            {
                ASSERT_FALSE (differs) << x << ", " << y;
            }
            changed += differs ? 1 : 0;
        }
    EXPECT_GT (changed, 10000);

    // A second display gets the same art pointer, but its panel copy is still the untouched
    // background.
    TestDisplay other;
    EXPECT_EQ (other.graph.sharedArt(), art) << "the art is shared";
    EXPECT_TRUE (std::equal (art->background.begin(), art->background.end(), other.graph.zoom().backgroundPixels()))
        << "each instance pastes into its own copy of the panel";
}

// Nearest-neighbour scaling reads source (j × W / dw, i × H / dh), truncated.
TEST (DemoGraphZoom, NearestNeighbourResize)
{
    TestDisplay d;
    const auto picture = coordinatePicture();

    struct Case { int dw, dh; int j, i, sourceX, sourceY; };
    // Halving reads (734, 142) for (367, 71). Scaling up to 1472 by 288 reads 1471 × 736 / 1472 =
    // 735.5 → 735, and (3, 3) reads (1, 1).
    const Case cases[] = {
        { 368, 72, 0, 0, 0, 0 }, { 368, 72, 367, 71, 734, 142 }, { 368, 72, 100, 10, 200, 20 },
        { 641, 144, 640, 143, 734, 143 }, { 1472, 288, 1471, 287, 735, 143 }, { 1472, 288, 3, 3, 1, 1 },
    };
    for (const auto& c : cases)
    {
        std::vector<unsigned int> out ((size_t) (c.dw * c.dh), 0u);
        d.graph.zoom().scaleImageARGB (picture.data(), out.data(), W, H, c.dw, c.dh);
        const unsigned int p = out[(size_t) (c.i * c.dw + c.j)];
        EXPECT_EQ (columnOf (p), c.sourceX) << c.dw << " x " << c.dh << " at " << c.j << ", " << c.i;
        EXPECT_EQ (rowOf (p), c.sourceY) << c.dw << " x " << c.dh << " at " << c.j << ", " << c.i;
    }

    // A zero width or a negative height must leave the output buffer untouched.
    std::vector<unsigned int> untouched (4, 7u);
    d.graph.zoom().scaleImageARGB (picture.data(), untouched.data(), W, H, 0, 4);
    d.graph.zoom().scaleImageARGB (picture.data(), untouched.data(), W, H, 4, -1);
    EXPECT_EQ (untouched, std::vector<unsigned int> (4, 7u));
}
