#pragma once

#include "DemoGraphInputs.h"
#include "DemoGraphPixels.h"

/**
    The raster scroll: while a slide note is held, every row of the picture is shifted sideways
    by a sine of its position, the amplitude following the cutoff (and DIABLO) smoothly, and
    dying away once the slide ends. The tiles and the dancers bend their pictures with it.
*/
class RasterScroll
{
public:
    /** sineTable: 256 entries of one period; scratch: a display-size buffer the pass may overwrite. */
    void prepare (const float* sineTable, unsigned int* scratch) noexcept;

    /** Moves the amplitude one frame toward its target and bends the display-size picture. */
    void apply (unsigned int* pixels, const DemoGraphInputs& inputs);

    /** Current amplitude in pixels. */
    float amplitude() const noexcept { return rasterAmplitude; }

private:
    const float* sine = nullptr;
    unsigned int* scratch = nullptr;
    float rasterAmplitude = 0.0f;
};
