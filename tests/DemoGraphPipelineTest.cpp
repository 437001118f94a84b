// The visualiser's frame pipeline without a window: blend operations, the logo while the host
// never plays, pause and resume transitions, the scene director, scan lines, the oscilloscope
// trace, the LEARNING banner and the display click.

#include "DemoGraphTestDisplay.h"

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <sstream>

namespace
{
    // Each product is divided by 256 through the shift, not by 255, so full weight on a full
    // channel gives 254 instead of 255.
    unsigned int channelBlend (unsigned int a, unsigned int x, unsigned int b, unsigned int y)
    {
        return ((a * x) >> 8) + ((b * y) >> 8);
    }

    // Reference source-over. A fully transparent source returns the destination untouched and a
    // fully opaque one returns the source as it is. Every other alpha gives an opaque result
    // whatever the destination's alpha. For example, 0x80 white over white gives 127 + 126 = 253
    // per channel.
    unsigned int overByDefinition (unsigned int src, unsigned int dst)
    {
        const unsigned int a = src >> 24;
        if (a == 0) return dst;
        if (a == 255) return src;
        unsigned int out = 0xFF000000u;
        for (int shift : { 16, 8, 0 })
            out |= channelBlend (a, (src >> shift) & 0xFF, 255 - a, (dst >> shift) & 0xFF) << shift;
        return out;
    }

    unsigned int mixByDefinition (unsigned int a, unsigned int b, float x)
    {
        // The weight is truncated, so 0.5 gives 127, 0.004 gives 1 and 0.999 gives 254, which
        // keeps those cases on the weighted path.
        const unsigned int k = (unsigned int) (int) (x * 255);
        if (k == 0) return a;
        if (k == 255) return b;
        unsigned int out = 0xFF000000u;
        for (int shift : { 16, 8, 0 })
            out |= channelBlend (k, (b >> shift) & 0xFF, 255 - k, (a >> shift) & 0xFF) << shift;
        return out;
    }

    // The fade's strength on each of its ten frames: the old frame at 100 % down to 60 %, then
    // the new frame from 50 % up to 90 %.
    constexpr std::array<int, 10> fadeAlphas { 255, 229, 204, 178, 153, 127, 153, 178, 204, 229 };

    // Runs a display and a twin in step. The twin never fades (its transitions are cancelled
    // before they can run), so it shows what the display would show without the transition.
    struct FadePair
    {
        TestDisplay display, twin;

        explicit FadePair (Scene scene)
        {
            // Copied before either scene is set, so the two displays start from the same stars.
            twin.graph.stars().starLayers = display.graph.stars().starLayers;   // the only per-instance randomness
            display.graph.setScene (scene);
            twin.graph.setScene (scene);
        }

        void step (bool playing)
        {
            display.in.playing = twin.in.playing = playing;
            display.run (1);
            // Cleared after the display's frame and before the twin's, so any transition the twin
            // armed on this step is cancelled before it can draw.
            twin.graph.frameState().fadeCounter = 0;
            twin.graph.frameState().frameCounter = 0;   // tiles, stars and logo do not depend on it
            twin.run (1);
        }

        /** Checks the ten frames of a transition whose fade runs from the next step on; the old
            picture is the last one shown, unless the transition was armed earlier. */
        void expectTransition (bool playing, const char* what, std::vector<unsigned int> before = {})
        {
            // By default the old picture is the twin's current one, which is the last unfaded
            // frame.
            if (before.empty())
                before = twin.pixels();
            // Twelve steps: ten faded frames, then two that must match the unfaded picture
            // exactly, showing the fade has ended.
            for (int k = 0; k < 12; ++k)
            {
                step (playing);
                const auto unfaded = twin.pixels();
                const auto shown = display.pixels();
                for (size_t i = 0; i < shown.size(); ++i)
                {
                    unsigned int expected = unfaded[i];
                    // Steps 0 to 4 scale the old picture by the first five strengths, and steps 5
                    // to 9 scale the new, unfaded picture by the last five.
                    if (k < 5)
                        expected = scaledBy (before[i], fadeAlphas[(size_t) k]);
                    else if (k < 10)
                        expected = scaledBy (unfaded[i], fadeAlphas[(size_t) k]);
                    ASSERT_EQ (shown[i], expected) << what << ", frame " << k + 1 << " of the transition, pixel " << i;
                }
            }
        }
    };
}

//==============================================================================
TEST (DemoGraphBlend, TableHoldsTheProductOfItsIndicesShiftedDown)
{
    TestDisplay d;
    // All 65 536 index pairs are checked against a row-major table indexed a x 256 + b.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ (d.graph.blend().table[a * 256 + b], (a * b) >> 8) << a << " x " << b;
    // 255 x 255 = 65 025, and shifted down by 8 that is 254.
    EXPECT_EQ (d.graph.blend().table[255 * 256 + 255], 254);
}

TEST (DemoGraphBlend, OperationsFollowTheirDefinitions)
{
    TestDisplay d;
    const auto& g = d.graph.blend();

    // alpha is used only for the scale check; a, b and x feed over and blendColors.
    struct Case { unsigned int a, b; float x; int alpha; };
    const Case cases[] = {
        { 0x00FFFFFFu, 0xFF123456u, 0.0f,  0 },     // transparent source: destination kept
        { 0xFF102030u, 0xFF123456u, 1.0f,  255 },   // opaque source wins
        { 0xFEFFFFFFu, 0xFFFFFFFFu, 0.5f,  254 },   // nearly opaque white over white: 253 + 0
        { 0x80FFFFFFu, 0xFF000000u, 0.25f, 128 },
        { 0x7F00FF80u, 0xFFFF0080u, 0.75f, 127 },
        { 0x01FFFFFFu, 0xFFFFFFFFu, 0.9f,  1 },
        { 0xFFFFFFFFu, 0xFFFFFFFFu, 0.999f, 200 },  // 255 x 255 stays 254 in the table
        { 0xC0102030u, 0x00405060u, 0.004f, 64 },   // a transparent destination ends opaque
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.a << " / " << c.b << " / " << c.x);
        EXPECT_EQ (g.over (c.a, c.b), overByDefinition (c.a, c.b));
        EXPECT_EQ (g.blendColors (c.a, c.b, c.x), mixByDefinition (c.a, c.b, c.x));
        // Scale has two fixed ends: alpha 0 gives opaque black and 255 returns the colour
        // unchanged; anything between must match scaledBy.
        EXPECT_EQ (g.scale (c.a, c.alpha), c.alpha == 0 ? 0xFF000000u : c.alpha == 255 ? c.a : scaledBy (c.a, c.alpha));
    }

    // At the ends of x, blendColors returns its inputs exactly.
    EXPECT_EQ (g.blendColors (0xFF112233u, 0xFF445566u, 0.0f), 0xFF112233u);
    EXPECT_EQ (g.blendColors (0xFF112233u, 0xFF445566u, 1.0f), 0xFF445566u);
    EXPECT_EQ (g.scale (0xFFFFFFFFu, 255), 0xFFFFFFFFu);
    // 254 x 255 shifted down by 8 is 253, hence 0xFD in each channel.
    EXPECT_EQ (g.scale (0xFFFFFFFFu, 254), 0xFFFDFDFDu);
    EXPECT_EQ (g.over (0x80FFFFFFu, 0xFFFFFFFFu), 0xFFFDFDFDu);   // 127 + 126: white over white darkens a little
}

//==============================================================================
TEST (DemoGraphPipeline, HostThatNeverPlaysShowsTheLogoWithAGreenTraceAndScanLines)
{
    TestDisplay d;
    const unsigned int* logo = d.graph.logoPixels();
    ASSERT_NE (logo, nullptr);

    // Every pixel must be the logo's pixel with the row's scan-line treatment, except the three
    // rows centred on traceRow, which must be the trace colour.
    const auto expectLogoWithTraceAt = [&] (int traceRow, const char* when)
    {
        const auto shown = d.pixels();
        for (int y = 0; y < TestDisplay::height; ++y)
            for (int x = 0; x < TestDisplay::width; ++x)
            {
                const bool trace = std::abs (y - traceRow) <= 1;
                ASSERT_EQ (shown[(size_t) (y * TestDisplay::width + x)], onRow (trace ? traceGreen : logo[y * TestDisplay::width + x], y))
                    << when << " at (" << x << ", " << y << ")";
            }
    };

    d.run (30);
    // Row 72 is where a sample of 0.5 lands: (1 - 0.5) x 144.
    expectLogoWithTraceAt (72, "silent output");
    const auto still = d.pixels();
    // Ten more frames with unchanged samples must leave every pixel as it was.
    d.run (10);
    EXPECT_EQ (d.pixels(), still) << "nothing moves while the output stays the same";

    d.setSamples (0.25);   // (1 - 0.25) x 144 = row 108
    d.run (1);
    expectLogoWithTraceAt (108, "after the output changed");

    // Without play, the frame counter and the dancers' phase never advance and no fade is armed.
    EXPECT_EQ (d.graph.scene(), Scene::logo);
    EXPECT_TRUE (d.graph.frameState().paused);
    EXPECT_EQ (d.graph.frameState().frameCounter, 0);
    EXPECT_EQ (d.graph.dancers().phase, 0.0f);
    EXPECT_EQ (d.graph.frameState().fadeCounter, 0) << "stopping in the dancers scene has no transition";
}

TEST (DemoGraphPipeline, FirstFrameShowsTheDancersWhenTheHostAlreadyPlays)
{
    // A sample of 1.0 keeps the trace on rows 0 and 1, so from row 2 only the scene shows.
    TestDisplay d (1.0);
    d.in.playing = true;
    d.run (1);
    EXPECT_EQ (d.graph.scene(), Scene::dancers);
    const auto shown = d.pixels();
    const auto& palette = d.graph.dancers().palette;
    // Only even rows are checked, because scan lines alter the odd rows and their colours are then
    // no longer palette entries.
    for (int y = 2; y < TestDisplay::height; y += 2)
        for (int x = 0; x < TestDisplay::width; ++x)
            ASSERT_NE (std::find (palette.begin(), palette.end(), shown[(size_t) (y * TestDisplay::width + x)]), palette.end())
                << "(" << x << ", " << y << ") is not a palette colour";
}

TEST (DemoGraphPipeline, PauseAndResumeFadeFromTilesAndStars)
{
    for (Scene scene : { Scene::tiles, Scene::stars })
    {
        SCOPED_TRACE (testing::Message() << "scene " << (int) scene);
        // Twenty playing steps first, so display and twin agree before the stop arms a transition.
        FadePair pair (scene);
        for (int i = 0; i < 20; ++i)
            pair.step (true);
        ASSERT_EQ (pair.display.pixels(), pair.twin.pixels());

        pair.expectTransition (false, "stop");
        EXPECT_EQ (pair.display.graph.scene(), Scene::logo);
        // The scene that was playing is kept in savedScene while the logo shows.
        EXPECT_EQ (pair.display.graph.frameState().savedScene, scene);
        // A few more stopped frames before the resume, so the resume fades from a settled logo.
        for (int i = 0; i < 5; ++i)
            pair.step (false);

        pair.expectTransition (true, "resume");
        EXPECT_EQ (pair.display.graph.scene(), scene) << "resuming restores the scene that was playing";
    }
}

TEST (DemoGraphPipeline, PauseAndResumeFromTheDancersSwitchAtOnce)
{
    FadePair pair (Scene::dancers);
    for (int i = 0; i < 20; ++i)
        pair.step (true);

    // Stopping from the dancers arms no fade: the very next frame equals the first frame of a
    // display that never played.
    pair.step (false);
    EXPECT_EQ (pair.display.graph.frameState().fadeCounter, 0);
    TestDisplay neverPlayed;
    neverPlayed.run (1);
    EXPECT_EQ (pair.display.pixels(), neverPlayed.pixels()) << "the logo shows on the first stopped frame";

    // Resuming also switches straight back to the dancers without a fade.
    pair.step (true);
    EXPECT_EQ (pair.display.graph.scene(), Scene::dancers);
    EXPECT_EQ (pair.display.graph.frameState().fadeCounter, 0);
}

TEST (DemoGraphPipeline, TransitionWaitsUntilMoreFramesWerePlayedThanItHasLeft)
{
    FadePair pair (Scene::tiles);
    for (int i = 0; i < 3; ++i)
        pair.step (true);

    // Stopped after three frames: the transition is armed but frameCounter does not grow.
    for (int i = 0; i < 15; ++i)
        pair.step (false);
    // The armed fade keeps 10 frames left for as long as the host stays stopped.
    EXPECT_EQ (pair.display.graph.frameState().fadeCounter, 10);
    EXPECT_EQ (pair.display.pixels(), pair.twin.pixels()) << "the logo shows without a fade";

    // Resumed: a new transition is armed at once, but its fade waits for frameCounter 11.
    const auto atResume = pair.display.pixels();
    for (int i = 0; i < 8; ++i)
    {
        pair.step (true);
        ASSERT_EQ (pair.display.pixels(), pair.twin.pixels()) << "frame " << i + 1 << " after the resume";
        ASSERT_EQ (pair.display.graph.frameState().fadeCounter, 10);
    }
    // Three playing frames before the stop plus eight after the resume give 11, one more than the
    // 10 the fade has left.
    EXPECT_EQ (pair.display.graph.frameState().frameCounter, 11);
    // The old picture is the logo captured at the resume, because the frames shown since then
    // already show the tiles.
    pair.expectTransition (true, "delayed resume", atResume);
}

//==============================================================================
namespace
{
    struct DirectorPhase
    {
        // The levels are held for edges rising edges; useSixteenthPulse picks which trigger input
        // the edges drive.
        float cutoff, resonance, decay;
        int edges;
        bool useSixteenthPulse = false;
    };

    /** Runs each phase as rising and falling ticks and records the scene after every rising tick. */
    std::vector<int> directScenes (DemoGraph::SceneDirector& director, DemoGraph& graph, const std::vector<DirectorPhase>& phases)
    {
        std::vector<int> scenes;
        DemoGraph::Inputs inputs;
        for (const auto& p : phases)
        {
            inputs.cutoffLevel = p.cutoff;
            inputs.resonanceLevel = p.resonance;
            inputs.decayLevel = p.decay;
            for (int e = 0; e < p.edges; ++e)
            {
                // Each edge takes four ticks, high twice then low twice, so the director sees the
                // level held as well as the change.
                for (bool high : { true, true, false, false })
                {
                    (p.useSixteenthPulse ? inputs.sixteenthPulse : inputs.eighthToggle) = high;
                    director.run (inputs, graph);
                    if (high)
                        scenes.push_back ((int) graph.scene());
                }
            }
        }
        // Two entries per edge were recorded (the level is held for two ticks); keep the first.
        std::vector<int> perEdge;
        // Of the two scenes recorded per edge, only the one after the first high tick is kept.
        for (size_t i = 0; i < scenes.size(); i += 2)
            perEdge.push_back (scenes[i]);
        return perEdge;
    }
}

TEST (DemoGraphSceneDirector, ListsCountingAndSharedCursor)
{
    struct Case
    {
        const char* name;
        int startScene;
        std::vector<DirectorPhase> phases;
        std::vector<int> expected;
        // cursorAfter counts the scene changes that were made. For example, twelve edges that
        // change only on every fourth edge leave 3, and phases that change nothing leave 0.
        int cursorAfter;
    };

    // A start scene of -1 is the one the last case describes as the logo; there the director
    // changes nothing and the cursor stays 0.
    const Case cases[] = {
        { "cutoff below 0.3 follows list 0", 0, { { 0.2f, 0.0f, 0.0f, 10 } },
          { 2, 2, 2, 0, 2, 2, 2, 1, 2, 2 }, 2 },
        { "cutoff 0.6 changes on every rising edge, list 1", 2, { { 0.6f, 0.0f, 0.0f, 8 } },
          { 0, 2, 0, 1, 0, 2, 1, 0 }, 0 },
        { "cutoff 0.4 changes on every fourth rising edge", 2, { { 0.4f, 0.0f, 0.0f, 12 } },
          { 2, 2, 2, 0, 0, 0, 0, 2, 2, 2, 2, 0 }, 3 },
        { "high cutoff and resonance follow list 2 on the eighths", 1, { { 0.8f, 0.8f, 0.0f, 8 } },
          { 0, 1, 0, 1, 0, 1, 0, 2 }, 0 },
        { "extreme settings follow the sixteenth pulse", 1, { { 0.95f, 0.95f, 0.6f, 4, true } },
          { 0, 1, 0, 1 }, 4 },
        { "extreme settings ignore the eighths", 1, { { 0.95f, 0.95f, 0.6f, 4 } },
          { 1, 1, 1, 1 }, 0 },
        { "moving the cutoff changes the list, not the cursor", 0,
          { { 0.2f, 0.0f, 0.0f, 3 }, { 0.6f, 0.0f, 0.0f, 2 }, { 0.8f, 0.8f, 0.0f, 2 }, { 0.1f, 0.0f, 0.0f, 1 } },
          { 2, 2, 2, 1, 0, 1, 0, 1 }, 0 },
        { "no change while the logo is shown", -1, { { 0.2f, 0.0f, 0.0f, 5 }, { 0.6f, 0.0f, 0.0f, 5 } },
          { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DemoGraph graph;
        // Each case gets a fresh graph and director, so the cursor starts over every time.
        graph.setScene ((Scene) c.startScene);
        DemoGraph::SceneDirector director;
        EXPECT_EQ (directScenes (director, graph, c.phases), c.expected);
        EXPECT_EQ (director.sceneCursor, c.cursorAfter);
    }
}

TEST (DemoGraphSceneDirector, HeldTriggerChangesTheSceneOnce)
{
    DemoGraph graph;
    DemoGraph::SceneDirector director;
    DemoGraph::Inputs inputs;
    inputs.cutoffLevel = 0.2f;
    inputs.eighthToggle = true;
    // The trigger stays high for all twenty ticks, so only the first tick sees it rise. That
    // single change moves the cursor once, to 1.
    for (int i = 0; i < 20; ++i)
        director.run (inputs, graph);
    EXPECT_EQ (graph.scene(), Scene::stars);
    EXPECT_EQ (director.sceneCursor, 1);
}

//==============================================================================
TEST (DemoGraphScanLines, OddRowsKeepSeventyPercentTruncated)
{
    // A palette of one colour makes the dancers scene a flat picture of that colour.
    struct Case { unsigned int channel, odd; };
    // Odd rows keep channel x 7 / 10 truncated: 255 gives 178, 100 gives 70 and 1 gives 0.
    const Case cases[] = { { 255, 178 }, { 200, 140 }, { 170, 119 }, { 128, 89 }, { 100, 70 },
                           { 10, 7 }, { 3, 2 }, { 1, 0 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel);
        TestDisplay d (1.0);   // the trace runs along rows 0 and 1
        d.in.playing = true;
        // Red and blue carry the channel and green its complement, so one case checks a high and a
        // low value together.
        const unsigned int colour = 0xFF000000u | (c.channel << 16) | ((255 - c.channel) << 8) | c.channel;
        // The green channel goes through the same scaling as the others, so all three channels are
        // checked.
        const unsigned int odd = 0xFF000000u | (c.odd << 16) | ((((255 - c.channel) * 7) / 10) << 8) | c.odd;
        d.graph.dancers().palette.fill (colour);
        d.run (1);

        const auto shown = d.pixels();
        for (int y = 2; y < TestDisplay::height; ++y)
            for (int x = 0; x < TestDisplay::width; ++x)
                ASSERT_EQ (shown[(size_t) (y * TestDisplay::width + x)], (y % 2) != 0 ? odd : colour) << "(" << x << ", " << y << ")";
    }
}

//==============================================================================
TEST (DemoGraphTrace, RowsThicknessAndClamping)
{
    struct Case
    {
        const char* name;
        double sample;
        bool playing, accent;
        int firstRow, lastRow;
    };
    // The trace spans three rows except on an accent over the dancers, where it spans eleven (67
    // to 77). At the edges it is clipped: 1.0 and above keep only rows 0 and 1, while -1.0 and 0.0
    // land on row 144 and keep rows 142 and 143.
    const Case cases[] = {
        { "silence over the logo",                 0.5,  false, false, 71, 73 },
        { "silence over the logo during an accent", 0.5, false, true,  71, 73 },
        { "silence over the dancers",              0.5,  true,  false, 71, 73 },
        { "silence over the dancers on an accent", 0.5,  true,  true,  67, 77 },
        { "+1 clamps to the top row",              1.0,  false, false, 0, 1 },
        { "+3 clamps to the top row",              3.0,  true,  false, 0, 1 },
        { "-1 clamps to the bottom row",          -1.0,  false, false, 142, 143 },
        { "-1 on an accent",                      -1.0,  true,  true,  138, 143 },
        { "0 maps to row 144, clamped",            0.0,  false, false, 142, 143 },
        { "0.75 maps to row 36",                   0.75, false, false, 35, 37 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestDisplay d (c.sample);
        d.in.playing = c.playing;
        d.in.accentNote = c.accent;
        d.in.accentLevel = 0.5f;
        d.run (1);
        ASSERT_EQ (d.graph.scene(), c.playing ? Scene::dancers : Scene::logo);

        const auto shown = d.pixels();
        const auto at = [&] (int x, int y) { return shown[(size_t) (y * TestDisplay::width + x)]; };
        // Over the dancers the colour is read from an even row inside the trace, where the scan
        // lines leave it unchanged.
        const unsigned int colour = c.playing ? at (300, c.firstRow % 2 == 0 ? c.firstRow : c.firstRow + 1) : traceGreen;
        if (c.playing)
        {
            ASSERT_TRUE (colour == 0xFF000000u || colour == 0xFFFFFFFFu) << std::hex << colour;
        }

        for (int x = 0; x < TestDisplay::width; ++x)
        {
            for (int y = c.firstRow; y <= c.lastRow; ++y)
                ASSERT_EQ (at (x, y), onRow (colour, y)) << "(" << x << ", " << y << ")";
            // The rows just outside the band must differ from the trace colour, which pins both
            // edges of the band.
            if (c.firstRow > 0)
            {
                ASSERT_NE (at (x, c.firstRow - 1), onRow (colour, c.firstRow - 1)) << "above, column " << x;
            }
            if (c.lastRow < TestDisplay::height - 1)
            {
                ASSERT_NE (at (x, c.lastRow + 1), onRow (colour, c.lastRow + 1)) << "below, column " << x;
            }
        }
    }
}

TEST (DemoGraphTrace, ColourFollowsTheAverageLuminance)
{
    TestDisplay d;
    struct Case { const char* name; unsigned int picture, trace; };
    const Case cases[] = {
        { "white picture",                 0xFFFFFFFFu, 0xFF000000u },
        { "black picture",                 0xFF000000u, 0xFFFFFFFFu },
        { "luminance exactly 127.5",       0xFF16CE00u, 0xFFFFFFFFu },   // 0.299 x 22 + 0.587 x 206
        { "luminance just above 127.5",    0xFF17CE00u, 0xFF000000u },
        { "grey 128",                      0xFF808080u, 0xFF000000u },
        { "grey 127",                      0xFF7F7F7Fu, 0xFFFFFFFFu },
    };
    for (const auto& c : cases)
    {
        const std::vector<unsigned int> picture ((size_t) TestDisplay::size, c.picture);
        EXPECT_EQ (ScopeTrace::determineWaveColor (picture.data(), TestDisplay::width, TestDisplay::height), c.trace) << c.name;
    }

    // Only the sampled pixels count: 1000 evenly spaced ones out of the 105 984.
    std::vector<unsigned int> striped ((size_t) TestDisplay::size, 0xFF000000u);
    // The white pixels sit at k x size / 1000, exactly the sampled positions, so every sample is
    // white even though most of the picture is black.
    for (int k = 0; k < 1000; ++k)
        striped[(size_t) ((k * TestDisplay::size) / 1000)] = 0xFFFFFFFFu;
    // All the samples are white, so the trace is black.
    EXPECT_EQ (ScopeTrace::determineWaveColor (striped.data(), TestDisplay::width, TestDisplay::height), 0xFF000000u);
}

TEST (DemoGraphTrace, SteepSegmentsAreJoinedWithoutGaps)
{
    TestDisplay d;
    // Neighbouring columns jump the full height of the display. The joined segments must then
    // paint every row of every column, so the whole display becomes trace colour under the scan
    // lines.
    for (int x = 0; x < TestDisplay::width; ++x)
        d.samples[(size_t) x].store ((x % 2) == 0 ? 1.0 : -1.0);   // rows 0 and 143 alternate
    d.run (1);
    const auto shown = d.pixels();
    for (int x = 0; x < TestDisplay::width; ++x)
        for (int y = 0; y < TestDisplay::height; ++y)
            ASSERT_EQ (shown[(size_t) (y * TestDisplay::width + x)], onRow (traceGreen, y)) << "(" << x << ", " << y << ")";
}

TEST (DemoGraphTrace, LineIsEveryBresenhamPointPaintedAsASquare)
{
    // The reference: the row of each column, Bresenham between neighbours, a square per point.
    const auto reference = [] (const std::vector<double>& values, int r)
    {
        std::vector<bool> painted ((size_t) TestDisplay::size, false);
        // Same row mapping as the display, clamped to the 144 rows.
        const auto rowOf = [&] (int x) { return std::clamp ((int) ((1.0 - values[(size_t) x]) * 144.0), 0, 143); };
        for (int x = 1; x < TestDisplay::width; ++x)
        {
            int px = x - 1, py = rowOf (x - 1);
            const int ey = rowOf (x), dy = std::abs (ey - py), sy = py < ey ? 1 : -1;
            // The step in x between neighbours is always 1, so the error starts at 1 - dy. Below,
            // the x step tests against -dy and the y step against dx = 1.
            int err = 1 - dy;
            for (;;)
            {
                // Every Bresenham point paints a square of side 2r + 1, clipped to the display.
                for (int y = py - r; y <= py + r; ++y)
                    for (int xx = px - r; xx <= px + r; ++xx)
                        if (y >= 0 && y < TestDisplay::height && xx >= 0 && xx < TestDisplay::width)
                            painted[(size_t) (y * TestDisplay::width + xx)] = true;
                if (px == x && py == ey)
                    break;
                const int e2 = 2 * err;
                if (e2 >= -dy) { err -= dy; ++px; }
                if (e2 <= 1)   { err += 1; py += sy; }
            }
        }
        return painted;
    };

    // A fixed seed keeps the values repeatable. Every 97th column jumps across -1.2 to 1.2, and
    // the small steps are clamped to -0.2 to 1.2, so clamping at both ends gets exercised.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> step (-0.08, 0.08), jump (-1.2, 1.2);
    for (bool accent : { false, true })
    {
        SCOPED_TRACE (accent ? "accent over the dancers" : "over the logo");
        TestDisplay d;
        std::vector<double> values ((size_t) TestDisplay::width);
        double v = 0.5;
        for (int x = 0; x < TestDisplay::width; ++x)
        {
            v = (x % 97 == 0) ? jump (random) : std::clamp (v + step (random), -0.2, 1.2);
            values[(size_t) x] = v;
            d.samples[(size_t) x].store (v);
        }
        // The accent case plays, so it draws a radius-5 trace over the dancers; the other stays on
        // the logo with radius 1.
        d.in.playing = accent;
        d.in.accentNote = accent;
        d.in.accentLevel = 0.5f;
        d.run (1);

        // Radius 5 gives squares 11 pixels wide, matching the eleven-row accent trace; radius 1
        // gives the three-row trace.
        const auto painted = reference (values, accent ? 5 : 1);
        const auto shown = d.pixels();
        unsigned int traceColour = traceGreen;
        if (accent)
        {
            // Black or white by the picture's brightness; the dancers' palettes hold neither.
            for (size_t i = 0; i < painted.size(); ++i)
                if (painted[i] && (i / TestDisplay::width) % 2 == 0)
                {
                    traceColour = shown[i];
                    break;
                }
            ASSERT_TRUE (traceColour == 0xFF000000u || traceColour == 0xFFFFFFFFu);
        }

        for (int y = 0; y < TestDisplay::height; ++y)
            for (int x = 0; x < TestDisplay::width; ++x)
            {
                const size_t i = (size_t) (y * TestDisplay::width + x);
                const unsigned int expected = painted[i] ? onRow (traceColour, y)
                                            : accent ? shown[i] : onRow (d.graph.logoPixels()[i], y);
                ASSERT_EQ (shown[i], expected) << "(" << x << ", " << y << ")";
                if (! painted[i] && accent)
                {
                    ASSERT_NE (shown[i], onRow (traceColour, y)) << "(" << x << ", " << y << ")";
                }
            }
    }
}

//==============================================================================
namespace
{
    // Left edges of the eight letter cells, each 96 wide. The gaps are 86 and then 71, so
    // neighbouring cells overlap.
    const int letterLeft[8] = { 35, 121, 207, 293, 379, 450, 521, 607 };

    /** Columns where letter i is the only letter (its neighbours overlap some of its cell). */
    std::pair<int, int> ownColumns (int i)
    {
        // Columns under a neighbour's cell are cut off. Letter 1, for example, owns columns 131 to
        // 206: it starts after the first cell ends at 35 + 96 and stops where the third cell
        // begins.
        const int left = i > 0 ? std::max (letterLeft[i], letterLeft[i - 1] + 96) : letterLeft[i];
        const int right = i < 7 ? std::min (letterLeft[i] + 96, letterLeft[i + 1]) : letterLeft[i] + 96;
        return { left, right };
    }

    bool differsIn (const std::vector<unsigned int>& a, const std::vector<unsigned int>& b, int x0, int x1, int y0, int y1)
    {
        // Rows are clipped to the display; both column and row ranges are half-open.
        for (int y = std::max (0, y0); y < std::min (TestDisplay::height, y1); ++y)
            for (int x = x0; x < x1; ++x)
                if (a[(size_t) (y * TestDisplay::width + x)] != b[(size_t) (y * TestDisplay::width + x)])
                    return true;
        return false;
    }
}

TEST (DemoGraphBanner, LettersDropInOneAfterAnotherAndSettle)
{
    TestDisplay banner (1.0), plain (1.0);   // the trace runs along the top two rows
    for (int i = 0; i < 8; ++i)
        ASSERT_NE (banner.graph.banner().letterPixels (i), nullptr) << "letter " << i;

    banner.graph.startBanner();

    std::array<int, 8> firstVisible;
    firstVisible.fill (-1);
    // 260 frames run to well past the 200 the banner clock stops at.
    for (int frame = 1; frame <= 260; ++frame)
    {
        banner.run (1);
        plain.run (1);
        const auto a = banner.pixels(), b = plain.pixels();
        if (frame == 1)
        {
            EXPECT_EQ (a, b) << "nothing shows on the first frame";
        }

        for (int i = 0; i < 8; ++i)
        {
            const auto cols = ownColumns (i);
            // The search starts at row 2 so the trace on rows 0 and 1 cannot count as a letter.
            if (firstVisible[(size_t) i] < 0 && differsIn (a, b, cols.first, cols.second, 2, TestDisplay::height))
                firstVisible[(size_t) i] = frame;
        }
    }

    for (int i = 1; i < 8; ++i)
        EXPECT_EQ (firstVisible[(size_t) i] - firstVisible[0], 20 * i) << "letter " << i;
    EXPECT_EQ (firstVisible[7] - firstVisible[0], 140) << "G starts 140 frames after L";
    EXPECT_EQ (banner.graph.banner().clock, 200) << "the clock stops once every letter has settled";

    // Settled: every letter's opaque pixels sit at its column, top edge 16, in front of the logo.
    const auto shown = banner.pixels(), logo = plain.pixels();
    for (int i = 0; i < 8; ++i)
    {
        const unsigned int* letter = banner.graph.banner().letterPixels (i);
        const auto cols = ownColumns (i);
        int opaque = 0;
        for (int y = 0; y < 112; ++y)
            for (int x = cols.first - letterLeft[i]; x < cols.second - letterLeft[i]; ++x)
            {
                const int dy = 16 + y, dx = letterLeft[i] + x;
                if (dy >= TestDisplay::height)
                    continue;
                const unsigned int p = letter[y * 96 + x];
                // Opaque letter pixels must show with the row's scan lines and fully transparent
                // ones must show the logo. Partly transparent pixels are not checked.
                const unsigned int expected = (p >> 24) == 255 ? onRow (p, dy)
                                            : (p >> 24) == 0 ? logo[(size_t) (dy * TestDisplay::width + dx)]
                                            : shown[(size_t) (dy * TestDisplay::width + dx)];
                opaque += (p >> 24) == 255 ? 1 : 0;
                ASSERT_EQ (shown[(size_t) (dy * TestDisplay::width + dx)], expected) << "letter " << i << " at (" << x << ", " << y << ")";
            }
        // More than a hundred opaque pixels in its own columns shows the letter was really drawn.
        EXPECT_GT (opaque, 100) << "letter " << i << " is drawn";
    }

    // The cells span 35 to 607 + 96 = 703 across and rows 16 to 16 + 112 = 128 down; outside that
    // the banner must change nothing.
    EXPECT_FALSE (differsIn (shown, logo, 0, 35, 0, TestDisplay::height)) << "nothing left of the L";
    EXPECT_FALSE (differsIn (shown, logo, 703, TestDisplay::width, 0, TestDisplay::height)) << "nothing right of the G";
    EXPECT_FALSE (differsIn (shown, logo, 0, TestDisplay::width, 128, TestDisplay::height)) << "nothing below the letters";
}

TEST (DemoGraphBanner, CurveFallsSwingsAndSettlesAtMidHeight)
{
    TestDisplay d;
    const auto& banner = d.graph.banner();
    EXPECT_FLOAT_EQ (banner.bannerCurve (0), -112.0f) << "starts with the letter just above the display";
    EXPECT_NEAR (banner.bannerCurve (59), 72.0f, 1e-3f);
    // The letter's top edge is its centre minus half its 112-pixel height: -56 + 72 = 16.
    EXPECT_EQ ((int) (-0.5 * 112 + banner.bannerCurve (59)), 16);
    EXPECT_GT (banner.bannerCurve (18), 144.0f - 10.0f) << "reaches the bottom within 18 frames";
}

TEST (DemoGraphBanner, SwitchedOffItStopsAndKeepsItsClock)
{
    TestDisplay banner, plain;
    banner.graph.startBanner();
    banner.run (50);
    banner.graph.stopBanner();
    banner.run (5);
    plain.run (1);
    // The clock stays where it stopped, 50, and the display goes back to the plain picture.
    EXPECT_EQ (banner.graph.banner().clock, 50);
    EXPECT_EQ (banner.pixels(), plain.pixels());
}

TEST (DemoGraphBanner, LetterThatDoesNotDecodeIsReportedAndSkipped)
{
    // A 96 by 112 letter with one red pixel at (3, 4), encoded as PNG, is used for every good
    // entry.
    juce::Image letter (juce::Image::ARGB, 96, 112, true);
    letter.setPixelAt (3, 4, juce::Colours::red);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (letter, png));

    const char garbage[] = "not an image";
    std::array<std::pair<const void*, int>, 8> images;
    images.fill ({ png.getData(), (int) png.getDataSize() });
    images[2] = { garbage, (int) sizeof (garbage) };
    // Entry 2 holds bytes that are not an image and entry 5 holds no data at all.
    images[5] = { nullptr, 0 };

    DemoGraph::Assets assets;
    std::ostringstream captured;
    // std::cerr is redirected only around the load, so the report can be compared and error output
    // is restored before the checks.
    auto* previous = std::cerr.rdbuf (captured.rdbuf());
    DemoGraph::Assets::loadLetters (assets, images);
    std::cerr.rdbuf (previous);

    // Failures are reported by one-based position, so entries 2 and 5 appear as 3 and 6.
    EXPECT_EQ (captured.str(), "Failed to load image 3\nFailed to load image 6\n");
    EXPECT_TRUE (assets.letters[2].empty());
    EXPECT_TRUE (assets.letters[5].empty());
    ASSERT_EQ (assets.letters[0].size(), (size_t) (96 * 112));
    // A loaded letter holds 96 x 112 ARGB values in row-major order, with opaque red stored as
    // 0xFFFF0000.
    EXPECT_EQ (assets.letters[0][4 * 96 + 3], 0xFFFF0000u);
}

//==============================================================================
TEST (DemoGraphDisplayClick, TogglesBetweenLogoAndARandomSceneWhilePlaying)
{
    TestDisplay d;
    d.in.playing = true;
    d.graph.setScene (Scene::tiles);
    d.run (15);

    // Passing false, as for a stopped host, leaves the scene and the fade untouched.
    d.graph.handleDisplayClick (false);
    EXPECT_EQ (d.graph.scene(), Scene::tiles) << "ignored while the host is stopped";
    EXPECT_EQ (d.graph.frameState().fadeCounter, 0);

    const auto before = d.pixels();
    d.graph.handleDisplayClick (true);
    EXPECT_EQ (d.graph.scene(), Scene::logo);
    EXPECT_EQ (d.graph.frameState().fadeCounter, 10);
    EXPECT_EQ (d.graph.frameState().fadeDirection, -1);
    // The click copies the current picture into the fade frame before the logo is drawn.
    EXPECT_TRUE (std::equal (before.begin(), before.end(), d.graph.fadeFramePixels()));

    d.run (1);
    // The first fade frame has full strength, so it shows the old picture unchanged.
    EXPECT_EQ (d.pixels(), before) << "the fade starts from the old picture";

    std::set<Scene> chosen;
    for (int i = 0; i < 60; ++i)
    {
        // Going back to the logo before each click makes every click choose a playing scene. Sixty
        // tries must reach all three and nothing else.
        d.graph.setScene (Scene::logo);
        d.graph.handleDisplayClick (true);
        chosen.insert (d.graph.scene());
    }
    EXPECT_EQ (chosen, (std::set<Scene> { Scene::dancers, Scene::tiles, Scene::stars }));
}
