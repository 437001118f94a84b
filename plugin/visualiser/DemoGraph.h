#pragma once

#include <juce_graphics/juce_graphics.h>

#include "DemoGraphAssets.h"
#include "DemoGraphDancers.h"
#include "DemoGraphEffects.h"
#include "DemoGraphInputs.h"
#include "DemoGraphOverlays.h"
#include "DemoGraphPixels.h"
#include "DemoGraphRaster.h"
#include "DemoGraphStars.h"
#include "DemoGraphTiles.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/**
    The display's software renderer: draws the music-driven animation into the processor's
    736 x 144 display image. Lives in the processor so the animation survives closing and
    reopening the window; driven by the editor's refresh timer, on the message thread only.

    This class is the frame pipeline: the pause and resume transitions, the order of the passes,
    the scan lines and the fade. Each scene and each effect is a class of its own (TilesScene,
    DancersScene, StarsScene, RasterScroll, AccentShake, AccentZoom, ScopeTrace, LearnBanner),
    which the pipeline calls and which never call back.

    A refresh tick, from the editor:
        DemoGraph::Inputs inputs = ...;        // gathered from the processor and the parameters
        sceneDirector.run (inputs, demoGraph); // the editor owns its SceneDirector
        demoGraph.renderFrame (inputs);        // fills the display image
*/
class DemoGraph
{
public:
    using Inputs = DemoGraphInputs;
    using Scene = DemoGraphScene;
    using Assets = DemoGraphAssets;

    DemoGraph();
    ~DemoGraph();

    static constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
    static constexpr int displaySize = DemoGraphDisplay::size;
    static constexpr int bannerSettledClock = LearnBanner::settledClock;

    /** Builds every buffer and table; called once, when the first window needs the picture. */
    void initialize (juce::Image* target, const std::atomic<double>* samples);
    bool isInitialised() const noexcept { return initialised; }

    /** One frame of the animation into the display image (refresh timer, after the scene director). */
    void renderFrame (const Inputs& inputs);

    /** The inputs of the latest frame (all false and 0 before the first). */
    const Inputs& lastInputs() const noexcept { return previous; }

    /** Whether a frame drawn from these inputs can differ from the last one even with the same
        inputs and trace: while playing, before a pause has taken effect, during a transition, a
        zoom-out or while the LEARNING letters are still moving. The logo with nothing changing
        is still. */
    bool isAnimating (const Inputs& inputs) const noexcept;

    /** The display click: while hostPlaying, toggles logo / random scene and fades across. */
    void handleDisplayClick (bool hostPlaying);

    /** The scene shown (the logo while paused). */
    Scene scene() const noexcept { return state.scene; }
    /** Shows a scene from the next frame on (the scene director; tests). */
    void setScene (Scene scene) noexcept { state.scene = scene; }

    /** The LEARNING banner, while a MIDI learn waits: start() also restarts the letters' entry. */
    void startBanner() noexcept { learnBanner.start(); }
    void stopBanner() noexcept  { learnBanner.stop(); }

    //==============================================================================
    /** The scene director; its state belongs to the editor and starts afresh with each editor. */
    struct SceneDirector
    {
        /** The three scene lists, chosen by sceneLevel; one cursor walks all of them. */
        static constexpr Scene sceneLists[3][8] = {
            { Scene::stars,   Scene::stars, Scene::stars,   Scene::dancers, Scene::stars,   Scene::stars, Scene::stars,   Scene::tiles },
            { Scene::dancers, Scene::stars, Scene::dancers, Scene::tiles,   Scene::dancers, Scene::stars, Scene::tiles,   Scene::dancers },
            { Scene::dancers, Scene::tiles, Scene::dancers, Scene::tiles,   Scene::dancers, Scene::tiles, Scene::dancers, Scene::stars } };
        int sceneLevel = 0;            ///< list in use: 0 low cutoff, 1 middle, 2 high cutoff and resonance
        int sceneCursor = 0;           ///< next entry, shared by the three lists
        int levelOneCounter = 0;       ///< rising eighth edges counted at level 1 below cutoff 0.55
        bool lastTrigger = false;      ///< the trigger of the previous tick (a scene changes on its rising edge)
        bool prevEighthToggle = false; ///< eighthToggle of the previous tick

        /** One tick: reads the cutoff/resonance/decay levels and beat flags, may change graph's scene. */
        void run (const Inputs& inputs, DemoGraph& graph);
    };

    //==============================================================================
    /** The pipeline's own state. */
    struct FrameState
    {
        Scene scene = Scene::dancers;       ///< the scene shown
        Scene savedScene = Scene::dancers;  ///< scene to resume after a pause
        bool paused = false;                ///< the transport is stopped and the logo is shown
        std::int64_t frameCounter = 0;      ///< frames rendered while playing
        int fadeCounter = 0;                ///< frames left in the current transition
        int fadeDirection = 0;              ///< -1 old frame fading out, +1 new frame fading in
    };

    //==============================================================================
    // The parts, for tests and the benchmark to set up and inspect (the window uses only the
    // operations above). Valid after initialize.
    FrameState& frameState() noexcept        { return state; }
    TilesScene& tiles() noexcept             { return tilesScene; }
    DancersScene& dancers() noexcept         { return dancersScene; }
    StarsScene& stars() noexcept             { return starsScene; }
    RasterScroll& raster() noexcept          { return rasterScroll; }
    AccentShake& shake() noexcept            { return accentShake; }
    AccentZoom& zoom() noexcept              { return accentZoom; }
    LearnBanner& banner() noexcept           { return learnBanner; }
    const LearnBanner& banner() const noexcept { return learnBanner; }
    const DemoGraphBlend& blend() const noexcept { return blender; }

    /** The shared art this instance draws from (nullptr before initialize). */
    const Assets* sharedArt() const noexcept { return assets.get(); }
    const unsigned int* logoPixels() const noexcept { return assets != nullptr ? assets->logo.data() : nullptr; }
    const unsigned int* fadeFramePixels() const noexcept { return fadeFrame.get(); }

private:
    /** Starts the ten-frame fade from the picture currently in the display image. */
    void startTransition();
    void pauseOrResume (unsigned int* dst, bool playing);
    void renderScene (unsigned int* dst, const Inputs& inputs);
    void drawScanLines (unsigned int* dst);
    void applyFade (unsigned int* dst);
    void copyDisplayInto (unsigned int* buffer) const;
    bool displayUsable() const;
    void beginTransition (const unsigned int* pixels);
    /** The pause and the resume fade only from and to the tiles and the stars. */
    static bool fadesAcross (Scene scene) noexcept { return scene == Scene::tiles || scene == Scene::stars; }

    std::shared_ptr<const Assets> assets;
    DemoGraphBlend blender;
    juce::Image* targetImage = nullptr;
    bool initialised = false;

    FrameState state;
    Inputs previous;                  ///< the inputs of the latest frame

    TilesScene tilesScene;
    DancersScene dancersScene;
    StarsScene starsScene;
    RasterScroll rasterScroll;
    AccentShake accentShake;
    AccentZoom accentZoom;
    ScopeTrace scopeTrace;
    LearnBanner learnBanner;

    /** Scratch shared by the passes that run one after another: the raster scroll, the shake
        and the scan lines write a display-size picture there; the resizers a column lookup. */
    static constexpr int columnMapSize = 2048;
    std::unique_ptr<unsigned int[]> scanlineBuffer, fadeFrame;
    std::unique_ptr<int[]> columnMap;

    /** The smileys and the shake's jolts draw from one sequence. */
    DemoGraphRandom random;
    juce::Random clickRandom;

    JUCE_DECLARE_NON_COPYABLE (DemoGraph)
};
