#pragma once

#include "DemoGraphAssets.h"
#include "DemoGraphInputs.h"
#include "DemoGraphPixels.h"

#include <cstdint>

/**
    The shake: on every new accent the picture is enlarged by 5 to 10 % (with the ACCENT knob)
    and jolted by random offsets for five frames, then held still and enlarged for one; the
    cycle repeats while the accent lasts and finishes after it ends.
*/
class AccentShake
{
public:
    /** random: the visualiser's shared sequence; scratch: a display-size buffer the pass may
        overwrite; columnMap: scratch of columnMapSize ints, shared with other passes. */
    void prepare (DemoGraphRandom& random, unsigned int* scratch, int* columnMap, int columnMapSize) noexcept;

    /** A new accent (this frame's, not the previous frame's) starts a new cycle. */
    void restart() noexcept { shakeCounter = 0; }

    /** Applies the shake to a display-size frame in place. */
    void zoomAndShake (unsigned int* pixels, const DemoGraphInputs& inputs);

    int shakeCounter = 0;                          ///< frames into the current shake cycle

private:
    DemoGraphRandom* random = nullptr;
    unsigned int* scratch = nullptr;
    int* columnMap = nullptr;
    int columnMapSize = 0;
};

/**
    The zoom-out: while an accent sounds with the resonance at 95 % or more, the display shrinks
    into the surrounding editor panel step by step; at 80 % the picture freezes and the zoom-out
    starts again from the frozen picture, so a held accent gives a receding tunnel. It runs on
    for nine frames after the last such accent.
*/
class AccentZoom
{
public:
    /** Copies the panel (this instance pastes into its copy) and makes the scratch buffers.
        columnMap: scratch of columnMapSize ints, shared with other passes. */
    void prepare (const DemoGraphAssets& assets, int* columnMap, int columnMapSize);

    /** Before the scene is drawn (dst still holds the previous frame): decides whether the
        zoom-out runs this frame and freezes the last picture when it has shrunk to the floor. */
    void startFrame (const unsigned int* dst, const DemoGraphInputs& inputs, bool sceneShown, std::int64_t frameCounter);

    /** After the scene and the shake: draws the receding picture inside the panel. */
    void zoomOut (unsigned int* dst);

    /** Nearest-neighbour resize of a 32-bit image; does nothing for an empty destination. */
    void scaleImageARGB (const unsigned int* src, unsigned int* dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight);

    bool zoomActive = false;                       ///< the zoom-out runs this frame
    bool zoomLive = true;                          ///< the zoom-out shows the live scene (false: the frozen frame)
    float zoom = 1.0f;                             ///< current zoom factor (below 1 shows more than the display)
    int zoomStamp = 0;                             ///< low 32 bits of frameCounter at the last zoom-starting accent

    const unsigned int* frozenPixels() const noexcept        { return frozenFrame.get(); }
    /** The panel as this instance keeps it (800 x 560). */
    const unsigned int* backgroundPixels() const noexcept    { return background.get(); }

private:
    DemoGraphBlend blend;
    int* columnMap = nullptr;
    int columnMapSize = 0;
    std::unique_ptr<unsigned int[]> frozenFrame, background, zoomCrop, zoomScaled;
};
