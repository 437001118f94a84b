#pragma once

#include "DemoGraphAssets.h"
#include "DemoGraphPixels.h"

#include <array>
#include <atomic>

/**
    The oscilloscope trace: the latest 736 output samples drawn across the display as a thick
    line, black on bright pictures and white on dark ones, green over the logo, and extra thick
    while an accented note sounds.
*/
class ScopeTrace
{
public:
    /** samples: the processor's 736-sample snapshot, each value 0.5 - 0.5 x output sample. */
    void prepare (const std::atomic<double>* samples) noexcept { snapshot = samples; }

    /** Draws the line over the display-size frame. overLogo: green and thin; accented: thick. */
    void draw (unsigned int* dst, bool overLogo, bool accented);

    /** Black for a picture brighter on average than mid-grey (sampled at 1000 points), else white. */
    static unsigned int determineWaveColor (const unsigned int* pixels, int width, int height);

private:
    const std::atomic<double>* snapshot = nullptr;
    /** Rows of the trace's points per column (lowest and highest), rebuilt every frame. */
    std::array<int, DemoGraphDisplay::width> traceRunStart {}, traceRunEnd {};
};

/**
    The LEARNING banner: while MIDI learn waits for a controller, the chrome letters L, E, A, R,
    N, I, N, G drop into the display one after another and settle with a bounce.
*/
class LearnBanner
{
public:
    static constexpr int settledClock = 200;   ///< the clock at which every letter has settled

    void prepare (const DemoGraphAssets& assets) noexcept;

    /** Shows the banner with its letters starting their entry again. */
    void start() noexcept { on = true; clock = 0; }
    /** Hides the banner; its clock stays until the next start. */
    void stop() noexcept { on = false; }

    /** Draws the letters over the display-size frame and moves their clock on. */
    void draw (unsigned int* dst);

    /** Whether the letters still move (shown and not all settled). */
    bool isMoving() const noexcept { return on && clock < settledClock; }

    bool on = false;              ///< the banner is shown
    int clock = 0;                ///< frames since the banner started; stops at 200

    /** The banner's letter i (0..7, L E A R N I N G), nullptr for one that did not decode. */
    const unsigned int* letterPixels (int i) const noexcept;
    /** Vertical position of a letter's centre at step i (0..59) of its animation. */
    float bannerCurve (int i) const noexcept;

private:
    const DemoGraphAssets* art = nullptr;
    DemoGraphBlend blend;
};
