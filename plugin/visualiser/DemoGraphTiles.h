#pragma once

#include "DemoGraphAssets.h"
#include "DemoGraphInputs.h"
#include "DemoGraphPixels.h"
#include "DemoGraphRaster.h"

/**
    Scene 1: the maker's name tiled in one flat colour, drifting diagonally with sub-pixel
    smoothness, the mascot climbing through it, bent by the raster scroll while a slide is held.
*/
class TilesScene
{
public:
    /** Takes the shared art and makes the scene's own tile buffer (once, before any frame). */
    void prepare (const DemoGraphAssets& assets);

    /** One frame into the display-size pixels: the drift, the colour of the sixteenth, the picture. */
    void render (unsigned int* pixels, const DemoGraphInputs& inputs, RasterScroll& raster);

    /** The picture at the current offset, colours and scroll; moves the mascot if the tile moved. */
    void drawMirraAndLogoTiled (unsigned int* pixels, const DemoGraphInputs& inputs, RasterScroll& raster);

    //==============================================================================
    // The scene's state; tests set it up and read it back.
    juce::Point<float> tileOffset;                 ///< drift of the tile pattern in pixels
    juce::Point<float> lastTileOffset;             ///< offset the warped tile was built for
    unsigned int backgroundColour = 0xFF000000u;   ///< colour under the tiles
    unsigned int tileColour = 0xFF0000FFu;         ///< colour of the tiles (blue / orange on sixteenths)
    float mascotScroll = 0.0f;                     ///< vertical scroll position of the mascot

    /** The tile's alpha shifted by the current offset (86 x 30). */
    const juce::uint8* warpedTile() const noexcept { return warpedTileBuffer.get(); }

private:
    void rebuildWarpedTile();

    const DemoGraphAssets* art = nullptr;
    DemoGraphBlend blend;
    std::unique_ptr<juce::uint8[]> warpedTileBuffer;
    /** The tile colour over the background for every tile alpha, rebuilt each frame. */
    std::array<unsigned int, 256> tileShades {};
};
