/*
 * RasterScroll bends a display-size frame by shifting each row sideways by a sine of its row
 * number. The sine is scaled by an amplitude that follows the slide indicator. The sine comes from
 * a borrowed 256-entry table, and the rotated rows are built in a borrowed scratch frame, then
 * copied back.
 */
#include "DemoGraphRaster.h"

#include <cmath>
#include <cstring>

void RasterScroll::prepare (const float* sineTable, unsigned int* scratchBuffer) noexcept
{
    sine = sineTable;
    scratch = scratchBuffer;
}

void RasterScroll::apply (unsigned int* pixels, const DemoGraphInputs& inputs)
{
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;

    if (pixels == nullptr || sine == nullptr || scratch == nullptr)
        return;

    if (inputs.slideNote)
    {
        // While a note slides, the amplitude moves 20 % of the way to its target each frame.
        // CUTOFF 0..1 gives a target of 4..24 pixels, or 6..36 with DIABLO on.
        float target = (inputs.cutoffLevel + 0.2f) * 20.0f;
        if (inputs.diabloOn)
            target *= 1.5f;
        rasterAmplitude += (target - rasterAmplitude) * 0.2f;
        if (rasterAmplitude < 0.01f)
            rasterAmplitude = 0.0f;
    }
    else
    {
        // Without a slide the amplitude decays by 20 % per frame and snaps to 0 below 0.01. At 0
        // the frame is returned untouched.
        if (rasterAmplitude <= 0.0f)
            return;
        rasterAmplitude -= rasterAmplitude * 0.2f;
        if (rasterAmplitude < 0.01f)
        {
            rasterAmplitude = 0.0f;
            return;
        }
    }

    constexpr double twoPi = 6.283185307179586;
    for (int y = 0; y < displayHeight; ++y)
    {
        // The phase grows by 0.2 radians per row and never depends on time, so the wave stands
        // still and only its amplitude changes. The 256 entries span one turn: row 10 (2.0 rad)
        // reads entries 81 and 82 with frac about 0.49.
        float ph = (float) std::fmod ((double) ((float) y * 0.2f), twoPi);
        if (ph < 0.0f)
            ph += (float) twoPi;
        const float pos = ph * 256.0f / (float) twoPi;
        const int i = (int) pos;
        const float frac = pos - (float) (i & 255);
        const float s = sine[i & 255] + (sine[(i + 1) & 255] - sine[i & 255]) * frac;

        // A positive shift moves the row's content to the left, wrapping around.
        int shift = (int) (s * rasterAmplitude) % displayWidth;
        if (shift < 0)
            shift += displayWidth;

        const unsigned int* in = pixels + y * displayWidth;
        unsigned int* out = scratch + y * displayWidth;
        // Two copies rotate the row: columns shift to the end go first, then columns 0 to shift -
        // 1 fill the tail.
        std::memcpy (out, in + shift, sizeof (unsigned int) * (size_t) (displayWidth - shift));
        std::memcpy (out + displayWidth - shift, in, sizeof (unsigned int) * (size_t) shift);
    }

    std::memcpy (pixels, scratch, sizeof (unsigned int) * (size_t) DemoGraphDisplay::size);
}
