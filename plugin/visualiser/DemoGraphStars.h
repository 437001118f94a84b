#pragma once

#include "DemoGraphAssets.h"
#include "DemoGraphInputs.h"
#include "DemoGraphPixels.h"

#include <vector>

/**
    Scene 2: three layers of stars scrolling right over black, 25 to 50 bouncing smileys (more
    with resonance), and a zoom-feedback trail that smears everything outward during a slide.
*/
class StarsScene
{
public:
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
    static constexpr int smileySize = DemoGraphAssets::smileySize, smileyMaximum = 50, smileyMinimum = 25;

    /** Makes the sky and the first smileys (as many as the inputs' resonance asks for) and the
        scene's buffers, once, before any frame. random: the visualiser's shared sequence;
        columnMap: scratch of the resizer, columnMapSize ints, shared with other passes. */
    void prepare (const DemoGraphAssets& assets, DemoGraphRandom& random, const DemoGraphInputs& inputs,
                  int* columnMap, int columnMapSize);

    /** One frame into the display-size pixels. */
    void render (unsigned int* pixels, const DemoGraphInputs& inputs);

    //==============================================================================
    // The passes, public so that they can be exercised on their own.
    void updateAndDrawSmileys (unsigned int* buffer, const DemoGraphInputs& inputs);
    void scaleUpAndCenterClip (const unsigned int* src, unsigned int* dst, int width, int height, float);

    //==============================================================================
    // The scene's state; tests set it up and read it back.
    std::vector<StarLayer> starLayers;             ///< three layers, speeds 0.5, 1.0, 1.5
    std::vector<Smiley> smileys;                   ///< 25 to 50 bouncing faces (capacity reserved for 50)

    const unsigned int* trailPixels() const noexcept         { return trailBuffer.get(); }
    const unsigned int* starPixels() const noexcept          { return starBuffer.get(); }

private:
    void createStarLayers();
    void addSmiley (const DemoGraphInputs& inputs);

    const DemoGraphAssets* art = nullptr;
    DemoGraphBlend blend;
    DemoGraphRandom* random = nullptr;
    int* columnMap = nullptr;
    int columnMapSize = 0;
    std::unique_ptr<unsigned int[]> starBuffer, trailBuffer;
};
