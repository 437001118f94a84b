#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

/**
    The display's software renderer: draws the music-driven animation into the
    processor's 736 x 144 display image. Lives in the processor so the animation
    survives closing and reopening the window; driven by the editor's refresh timer,
    on the message thread only (initialize runs inside the processor's constructor).

    Pixels are 32-bit words 0xAARRGGBB, the way JUCE's ARGB images store them; every
    blend goes through the 64 KB blendTable, so blending needs no multiplication or division.

    A refresh tick, from the editor:
        write the inputs (playing ... sixteenthPulse) into demoGraph
        sceneDirector.run (demoGraph);      // the editor owns its SceneDirector
        demoGraph.renderFrame();             // fills the display image
*/
class DemoGraph
{
public:
    DemoGraph();
    ~DemoGraph();

    static constexpr int displayWidth = 736, displayHeight = 144;
    static constexpr int displaySize = displayWidth * displayHeight;

    /** Builds every buffer and table; called once by the processor's constructor. */
    void initialize (juce::Image* target, const std::atomic<double>* samples);

    /** One frame of the animation into the display image (refresh timer, after the scene director). */
    void renderFrame();

    /** The display click: while hostPlaying, toggles logo / random scene 0..2 and fades across. */
    void handleDisplayClick (bool hostPlaying);

    /** Starts the ten-frame fade from the picture currently in the display image. */
    void startTransition();

    /** Whether the next frame can differ from the last one even with the same inputs and trace:
        while playing, before a pause has taken effect, during a transition, a zoom-out or while
        the LEARNING letters are still moving. The logo with nothing changing is still. */
    bool isAnimating() const noexcept;

    //==============================================================================
    /** The scene director; its state belongs to the editor and starts afresh with each editor. */
    struct SceneDirector
    {
        /** The three scene lists, chosen by sceneLevel; one cursor walks all of them. */
        static constexpr int sceneLists[3][8] = { { 2, 2, 2, 0, 2, 2, 2, 1 },
                                                  { 0, 2, 0, 1, 0, 2, 1, 0 },
                                                  { 0, 1, 0, 1, 0, 1, 0, 2 } };
        int sceneLevel = 0;            ///< list in use: 0 low cutoff, 1 middle, 2 high cutoff and resonance
        int sceneCursor = 0;           ///< next entry, shared by the three lists
        int levelOneCounter = 0;       ///< rising eighth edges counted at level 1 below cutoff 0.55
        bool lastTrigger = false;      ///< the trigger of the previous tick (a scene changes on its rising edge)
        bool prevEighthToggle = false; ///< eighthToggle of the previous tick

        /** One tick: reads graph's cutoff/resonance/decay levels and beat flags, may set graph.scene. */
        void run (DemoGraph& graph);
    };

    //==============================================================================
    // Inputs, written by the refresh timer before every frame.
    bool playing = false;         ///< the processor's hostPlaying
    bool slideNote = false;       ///< the processor's slideIndicator
    bool accentNote = false;      ///< the processor's accentIndicator
    bool diabloOn = false;        ///< the DIABLO switch is on
    float cutoffLevel = 0.0f;     ///< the CUTOFF knob, 0..1
    float resonanceLevel = 0.0f;  ///< the RESONANCE knob, 0..1
    float decayLevel = 0.0f;      ///< the DECAY knob, 0..1
    float accentLevel = 0.0f;     ///< max (0.5, the ACCENT knob, 0..1)
    double bpm = 0.0;             ///< the processor's hostBpm
    bool eighthToggle = false;    ///< the processor's eighthToggle (scene director)
    bool sixteenthToggle = false; ///< the processor's sixteenthToggle (tile colour)
    bool sixteenthPulse = false;  ///< the processor's sixteenthPulse (scene director)

    bool prevSlideNote = false;   ///< slideNote of the previous frame
    bool prevAccentNote = false;  ///< accentNote of the previous frame (a new accent restarts the shake)

    //==============================================================================
    // Frame state.
    int scene = 0;                ///< -1 logo, 0 dancers, 1 tiles, 2 stars
    int savedScene = 0;           ///< scene to resume after a pause
    bool paused = false;          ///< the transport is stopped and the logo is shown
    std::int64_t frameCounter = 0;///< frames rendered while playing
    int fadeCounter = 0;          ///< frames left in the current transition
    int fadeDirection = 0;        ///< -1 old frame fading out, +1 new frame fading in
    float phase = 0.0f;           ///< 0 <= phase < 1, advanced 0.005 per playing frame (ring orbit)
    bool initialised = false;     ///< set at the end of initialize

    // LEARNING banner: the editor's MIDI learn sets bannerOn and bannerClock = 0 on start, bannerOn = false on stop.
    bool bannerOn = false;        ///< the banner is shown
    int bannerClock = 0;          ///< frames since the banner started; stops at 200
    static constexpr int bannerSettledClock = 200;   ///< the clock at which every letter has settled

    //==============================================================================
    // Tiles scene and raster scroll.
    juce::Point<float> tileOffset;                 ///< drift of the tile pattern in pixels
    juce::Point<float> lastTileOffset;             ///< offset the warped tile was built for
    unsigned int backgroundColour = 0xFF000000u;   ///< colour under the tiles
    unsigned int tileColour = 0xFF0000FFu;         ///< colour of the tiles (blue / orange on sixteenths)
    float mascotScroll = 0.0f;                     ///< vertical scroll position of the mascot
    float rasterAmplitude = 0.0f;                  ///< current raster-scroll amplitude in pixels

    // Dancers scene.
    static const std::array<std::array<unsigned int, 8>, 4> palettes;   ///< the four flat palettes
    std::array<unsigned int, 8> palette {};        ///< palette in use: index = ring A + ring B + dancer
    int paletteCursor = 0;                         ///< next palette to take
    int danceIndex = 0;                            ///< dance frame shown
    bool danceForward = true;                      ///< playing direction of the dance strip
    float danceScale[3] = { 1.0f, 1.2f, 2.0f };    ///< smoothed sizes of the three dancers
    static constexpr int frameWidth = 200, frameHeight = 281, frameCount = 176, stripRows = 49456;

    // Stars scene.
    struct StarLayer
    {
        struct Star { float x; int y; };           ///< position in display pixels
        std::vector<Star> stars;                   ///< the layer's stars
        float speed = 0.0f;                        ///< pixels per frame to the right
    };
    struct Smiley
    {
        float x, y;                                ///< top-left corner in display pixels
        int dx, dy;                                ///< direction on each axis, -1 or +1
        int face;                                  ///< 0 happy, 1 winking, 2 angry
        float speed;                               ///< pixels per frame along each axis
    };
    std::vector<StarLayer> starLayers;             ///< three layers, speeds 0.5, 1.0, 1.5
    std::vector<Smiley> smileys;                   ///< 25 to 50 bouncing faces (capacity reserved for 50)
    static constexpr int smileySize = 76, smileyMaximum = 50, smileyMinimum = 25;

    // Accent zoom and shake.
    int shakeCounter = 0;                          ///< frames into the current shake cycle
    bool zoomActive = false;                       ///< the zoom-out runs this frame
    bool zoomLive = true;                          ///< the zoom-out shows the live scene (false: the frozen frame)
    float zoom = 1.0f;                             ///< current zoom factor (below 1 shows more than the display)
    int zoomStamp = 0;                             ///< low 32 bits of frameCounter at the last zoom-starting accent

    //==============================================================================
    // Pixel operations (valid after initialize).
    const juce::uint8* blendTable = nullptr;       ///< [a * 256 + b] = (a * b) >> 8, shared by every instance
    const float* sineTable = nullptr;              ///< 256 entries of one sine period

    /** src over dst: src's alpha weights its colour against dst's; the result is opaque. */
    inline unsigned int over (unsigned int src, unsigned int dst) const noexcept;
    /** a mixed toward b by x (0 gives a, 1 gives b); the result is opaque. */
    inline unsigned int blendColors (unsigned int a, unsigned int b, float x) const noexcept;
    /** src darkened to a / 255 (0 gives opaque black, 255 gives src). */
    inline unsigned int scale (unsigned int src, int a) const noexcept;

    //==============================================================================
    // Scene and overlay passes, public so that they can be exercised on their own.
    void getCurrentDanceFrame (int index);
    void clipArray (const juce::uint8* src, juce::uint8* dst, int startRow, int copyWidth, int rowCount,
                    int srcWidth, int srcRows, int);
    void scaleImage (const juce::uint8* src, juce::uint8* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void add_dance (juce::uint8* mask, int maskWidth, int maskHeight, const juce::uint8* src,
                    int srcWidth, int srcHeight, int x0, int);
    void drawConcentricCircles (int ax, int ay, int bx, int by);
    void drawMirraAndLogoTiled();
    void rasterScrollImage (unsigned int* pixels);
    void updateAndDrawSmileys (unsigned int* buffer);
    void scaleUpAndCenterClip (const unsigned int* src, unsigned int* dst, int width, int height, float);
    void zoomAndShake (unsigned int* pixels);
    void scaleImageARGB (const unsigned int* src, unsigned int* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight);
    unsigned int determineWaveColor (const unsigned int* pixels, int width, int height) const;

    /** Takes palettes[paletteCursor] and moves the cursor on (cycle 0, 1, 2, 3). */
    void takeNextPalette() noexcept;

    //==============================================================================
    // Read access to internal buffers, for tests and the benchmark.
    const unsigned int* fadeFramePixels() const noexcept     { return fadeFrame.get(); }
    const unsigned int* trailPixels() const noexcept         { return trailBuffer.get(); }
    const unsigned int* starPixels() const noexcept          { return starBuffer.get(); }
    const unsigned int* frozenPixels() const noexcept        { return frozenFrame.get(); }
    const unsigned int* logoPixels() const noexcept;
    const unsigned int* backgroundPixels() const noexcept    { return background.get(); }
    const juce::uint8* dancerMask() const noexcept           { return dancerMaskBuffer.get(); }
    const juce::uint8* currentDanceFrame() const noexcept    { return currentFrame.get(); }
    const juce::uint8* warpedTile() const noexcept           { return warpedTileBuffer.get(); }
    const juce::uint8* danceFrames() const noexcept;
    /** The banner's letter i (0..7, L E A R N I N G), nullptr for one that did not decode. */
    const unsigned int* letterPixels (int i) const noexcept;
    /** Vertical position of a letter's centre at step i (0..59) of its animation. */
    float bannerCurve (int i) const noexcept;

    /** Process-wide decoded art (immutable once built): shared by every instance. */
    struct Assets;
    /** The shared art this instance draws from (nullptr before initialize). */
    const Assets* sharedArt() const noexcept { return assets.get(); }

    /** Decodes up to eight banner letters; prints "Failed to load image " + position for each that fails. */
    static void loadLetters (Assets& assets, const std::array<std::pair<const void*, int>, 8>& images);

private:
    void renderScene (unsigned int* dst);
    void renderTilesScene();
    void renderDancersScene (unsigned int* dst);
    void renderStarsScene (unsigned int* dst);
    void zoomBookkeeping (const unsigned int* dst);
    void applyShake (unsigned int* dst);
    void zoomOut (unsigned int* dst);
    void drawTrace (unsigned int* dst);
    void drawBanner (unsigned int* dst);
    void drawScanLines (unsigned int* dst);
    void applyFade (unsigned int* dst);
    void copyDisplayInto (unsigned int* buffer) const;
    bool displayUsable() const;
    void rebuildWarpedTile();
    void beginTransition (const unsigned int* pixels);
    static std::shared_ptr<const Assets> sharedAssets();
    void createStarLayers();
    void addSmiley();
    int nextRandom() noexcept;

    std::shared_ptr<const Assets> assets;
    juce::Image* targetImage = nullptr;
    const std::atomic<double>* samples = nullptr;

    template <typename T> using Buffer = std::unique_ptr<T[]>;
    Buffer<unsigned int> fadeFrame, trailBuffer, scanlineBuffer, frozenFrame, starBuffer,
                         background, zoomCrop, zoomScaled;
    /** Per-call column lookups of the resizers (sized once, so no frame allocates). */
    static constexpr int columnMapSize = 2048;
    Buffer<int> columnMap;
    Buffer<juce::uint8> warpedTileBuffer, ringWindowA, ringWindowB, dancerMaskBuffer, currentFrame,
                        danceScratchA, danceScratchB, danceScratchC;

    /** The tile colour over the background for every tile alpha, rebuilt each tiles frame. */
    std::array<unsigned int, 256> tileShades {};

    /** Rows of the trace's points per column (lowest and highest), rebuilt every frame. */
    std::array<int, displayWidth> traceRunStart {}, traceRunEnd {};

    /** Stand-in for the platform's rand(): smileys and shake jolts draw from it, 0 .. 2^31 - 1. */
    std::mt19937 randomSource;
    juce::Random clickRandom;

    JUCE_DECLARE_NON_COPYABLE (DemoGraph)
};

//==============================================================================
// The blend operations run for every pixel of a frame, so they are inline.

inline unsigned int DemoGraph::over (unsigned int src, unsigned int dst) const noexcept
{
    const unsigned int a = src >> 24;
    if (a == 0)
        return dst;
    if (a == 255)
        return src;

    const juce::uint8* srcWeight = blendTable + a * 256;
    const juce::uint8* dstWeight = blendTable + (255 - a) * 256;
    const unsigned int r = srcWeight[(src >> 16) & 0xFF] + dstWeight[(dst >> 16) & 0xFF];
    const unsigned int g = srcWeight[(src >> 8) & 0xFF] + dstWeight[(dst >> 8) & 0xFF];
    const unsigned int b = srcWeight[src & 0xFF] + dstWeight[dst & 0xFF];
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline unsigned int DemoGraph::blendColors (unsigned int a, unsigned int b, float x) const noexcept
{
    // The weight is clamped so that a wild input can never index outside the table.
    const int k = (int) ((x >= 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f) * 255.0f);
    if (k == 0)
        return a;
    if (k == 255)
        return b;

    const juce::uint8* bWeight = blendTable + k * 256;
    const juce::uint8* aWeight = blendTable + (255 - k) * 256;
    const unsigned int r = bWeight[(b >> 16) & 0xFF] + aWeight[(a >> 16) & 0xFF];
    const unsigned int g = bWeight[(b >> 8) & 0xFF] + aWeight[(a >> 8) & 0xFF];
    const unsigned int bl = bWeight[b & 0xFF] + aWeight[a & 0xFF];
    return 0xFF000000u | (r << 16) | (g << 8) | bl;
}

inline unsigned int DemoGraph::scale (unsigned int src, int a) const noexcept
{
    if (a <= 0)
        return 0xFF000000u;
    if (a >= 255)
        return src;

    const juce::uint8* weight = blendTable + a * 256;
    return 0xFF000000u | ((unsigned int) weight[(src >> 16) & 0xFF] << 16)
                       | ((unsigned int) weight[(src >> 8) & 0xFF] << 8)
                       | (unsigned int) weight[src & 0xFF];
}
