// The skins: how a knob's layers fade with its angle, where its sprites turn to, the class-wide
// picture caches, the KEY names, and the toggle and notice skins.

#include <gtest/gtest.h>

#include "CustomLookAndFeel.h"

namespace
{
    // The snapshot includes child components at scale 1, so the image matches the component's
    // size.
    juce::Image render (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** A knob picture from a skin, as the slider asks for it. */
    juce::Image drawKnob (juce::LookAndFeel& look, juce::Slider& slider, int size, float sliderPos)
    {
        // The last argument clears the image, so any pixel that is not transparent was drawn by
        // the skin.
        juce::Image picture (juce::Image::ARGB, size, size, true);
        juce::Graphics g (picture);
        look.drawRotarySlider (g, 0, 0, size, size, sliderPos, 0.0f, 1.0f, slider);
        return picture;
    }

    // Compares exact ARGB values over the size of a, so b must be at least as large.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    ++count;
        return count;
    }

    /** Equal up to the rounding of a scaled, semi-transparent edge pixel. */
    bool nearlyEqual (juce::Colour a, juce::Colour b)
    {
        // A tolerance of 3 out of 255 per channel, alpha included.
        const auto close = [] (int p, int q) { return std::abs (p - q) <= 3; };
        return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed())
            && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
    }

    bool isFullyTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    /** The smallest rectangle holding every pixel where a and b differ. */
    juce::Rectangle<int> differenceBounds (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> bounds;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : bounds.getUnion ({ x, y, 1, 1 });
        return bounds;
    }
}

//==============================================================================
TEST (KnobSkin, SweepRunsFromMinus150To150Degrees)
{
    // A linear map of 0..1 onto a 300-degree sweep, with 0.5 pointing straight up.
    EXPECT_FLOAT_EQ (KnobSkin::knobAngle (0.0), -150.0f);
    EXPECT_FLOAT_EQ (KnobSkin::knobAngle (0.5), 0.0f);
    EXPECT_FLOAT_EQ (KnobSkin::knobAngle (1.0), 150.0f);
}

TEST (KnobSkin, PointerTurnsToSevenTwelveAndFiveOClock)
{
    // The pointer sprite runs from the top edge's middle to the centre; follow its tip.
    const juce::Point<float> tip (34.5f, 0.0f), centre (34.5f, 34.5f);

    const struct { float sliderPos; float expectedDegreesFromUp; } cases[] {
        { 0.0f, -150.0f }, { 0.5f, 0.0f }, { 1.0f, 150.0f },
    };

    for (const auto& c : cases)
    {
        // The arguments are the scale, the angle in degrees and the knob's width and height; the
        // sprite's centre must stay fixed while the tip turns.
        const auto t = KnobSkin::spriteTransform (1.0f, KnobSkin::knobAngle (c.sliderPos), 69, 69);
        const auto turnedTip = tip.transformedBy (t);
        const auto turnedCentre = centre.transformedBy (t);

        EXPECT_NEAR (turnedCentre.x, 34.5f, 1e-3f);
        EXPECT_NEAR (turnedCentre.y, 34.5f, 1e-3f);

        // Clock angle of the tip, measured clockwise from 12 o'clock.
        const auto degrees = juce::radiansToDegrees (std::atan2 (turnedTip.x - 34.5f, 34.5f - turnedTip.y));
        EXPECT_NEAR (degrees, c.expectedDegreesFromUp, 1e-3f) << "position " << c.sliderPos;
    }

    // At twice the size the sprite is scaled first, so its centre lands on the bigger knob's centre.
    const auto doubled = centre.transformedBy (KnobSkin::spriteTransform (2.0f, 45.0f, 138, 138));
    // At scale 2 the sprite centre 34.5 is doubled to 69 before turning, which is the centre of a
    // 138-pixel knob.
    EXPECT_NEAR (doubled.x, 69.0f, 1e-3f);
    EXPECT_NEAR (doubled.y, 69.0f, 1e-3f);
}

TEST (KnobSkin, LayerOpacitiesFollowTheAngle)
{
    // The table fits the highlight as 1 - |a| / 60, the line as 1 - |a| / 120 (100 degrees gives
    // 1/6) and the shadow as 0.0075 per degree beyond 100 (120 gives 0.15, 150 gives 0.375), the
    // same for either sign.
    const struct { float angle, highlight, shadow, line; } cases[] {
        { 0.0f,    1.0f, 0.0f,   1.0f },
        { 60.0f,   0.0f, 0.0f,   0.5f },
        { -60.0f,  0.0f, 0.0f,   0.5f },
        { 30.0f,   0.5f, 0.0f,   0.75f },
        { 120.0f,  0.0f, 0.15f,  0.0f },
        { -120.0f, 0.0f, 0.15f,  0.0f },
        { 150.0f,  0.0f, 0.375f, 0.0f },
        { -150.0f, 0.0f, 0.375f, 0.0f },
        { 100.0f,  0.0f, 0.0f,   1.0f / 6.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (KnobSkin::highlightOpacity (c.angle), c.highlight, 1e-5f) << c.angle << " degrees";
        EXPECT_NEAR (KnobSkin::shadowOpacity (c.angle), c.shadow, 1e-5f) << c.angle << " degrees";
        EXPECT_NEAR (KnobSkin::lineOpacity (c.angle), c.line, 1e-5f) << c.angle << " degrees";
    }
}

TEST (KnobSkin, LayersShowInThePicture)
{
    // At the end stops only the shade is left of the three layers, and it differs between the two.
    CustomLookAndFeel_RotarySliderL look;
    juce::Slider slider;
    // The cache is shared by the whole class, so it is emptied to keep pictures from earlier tests
    // out.
    CustomLookAndFeel_RotarySliderL::imageCache.clear();

    const auto up = drawKnob (look, slider, 69, 0.5f);
    const auto minimum = drawKnob (look, slider, 69, 0.0f);
    const auto maximum = drawKnob (look, slider, 69, 1.0f);

    EXPECT_FALSE (isFullyTransparent (up));
    EXPECT_GT (differingPixels (up, minimum), 0);
    // Both end stops differ from the up position, and from each other.
    EXPECT_GT (differingPixels (minimum, maximum), 0);
}

//==============================================================================
class KnobCache : public ::testing::Test
{
protected:
    // The caches and lastScale are static, so each test starts from empty caches and no remembered
    // scale.
    void SetUp() override
    {
        CustomLookAndFeel_RotarySliderL::imageCache.clear();
        CustomLookAndFeel_RotarySliderS::imageCache.clear();
        CustomLookAndFeel_RotarySliderL::lastScale = 0.0f;
        CustomLookAndFeel_RotarySliderS::lastScale = 0.0f;
    }

    juce::Slider slider;
};

TEST_F (KnobCache, AnglesWithinATenthOfADegreeShareOnePicture)
{
    CustomLookAndFeel_RotarySliderL look;

    // 0.5 -> 0.000 degrees, 0.5002 -> 0.06 degrees: the same tenth.
    const auto first = drawKnob (look, slider, 69, 0.5f);
    // The positions 0.5 and 0.5002 give 0.0 and 0.06 degrees; rounding to the nearest tenth would
    // put 0.06 in the next tenth, so the test expects the key to drop the part below a tenth.
    const auto second = drawKnob (look, slider, 69, 0.5002f);

    EXPECT_EQ (CustomLookAndFeel_RotarySliderL::imageCache.size(), 1u);
    EXPECT_EQ (differingPixels (first, second), 0);

    // 0.5004 -> 0.12 degrees: a new picture.
    drawKnob (look, slider, 69, 0.5004f);
    // 0.5004 gives 0.12 degrees, which falls in the next tenth and adds a second entry.
    EXPECT_EQ (CustomLookAndFeel_RotarySliderL::imageCache.size(), 2u);
}

TEST_F (KnobCache, HoldsAHundredAndOnePicturesThenStartsOver)
{
    CustomLookAndFeel_RotarySliderS look;
    auto& cache = CustomLookAndFeel_RotarySliderS::imageCache;

    // One position per whole degree from -150: 101 distinct angles.
    auto position = [] (int i) { return (float) i / 300.0f; };

    // i / 300 of the sweep is -150 + i degrees, so each step adds one new key.
    for (int i = 0; i < 101; ++i)
        drawKnob (look, slider, 37, position (i));

    EXPECT_EQ (cache.size(), 101u);

    // The 102nd distinct angle does not evict one old entry; the cache is emptied and holds only
    // the new picture.
    drawKnob (look, slider, 37, position (101));
    EXPECT_EQ (cache.size(), 1u);
    // Position 101 / 300 is -49 degrees, the only key left.
    EXPECT_EQ (cache.count (KnobSkin::cacheKey (KnobSkin::knobAngle ((double) position (101)))), 1u);
}

TEST_F (KnobCache, ScaleChangeEmptiesTheCache)
{
    CustomLookAndFeel_RotarySliderL look;
    auto& cache = CustomLookAndFeel_RotarySliderL::imageCache;

    // At 69 pixels the large skin draws at scale 1, as lastScale confirms.
    drawKnob (look, slider, 69, 0.1f);
    drawKnob (look, slider, 69, 0.2f);
    EXPECT_EQ (cache.size(), 2u);
    EXPECT_FLOAT_EQ (CustomLookAndFeel_RotarySliderL::lastScale, 1.0f);

    // 138 pixels is scale 2: the cache is emptied and refilled with a picture drawn at the new
    // size.
    const auto large = drawKnob (look, slider, 138, 0.2f);
    EXPECT_EQ (cache.size(), 1u);
    EXPECT_FLOAT_EQ (CustomLookAndFeel_RotarySliderL::lastScale, 2.0f);
    EXPECT_EQ (cache.begin()->second.getWidth(), 138);
    EXPECT_EQ (large.getWidth(), 138);
}

TEST_F (KnobCache, ClassesKeepSeparateCaches)
{
    CustomLookAndFeel_RotarySliderL large;
    CustomLookAndFeel_RotarySliderS small;

    drawKnob (large, slider, 69, 0.3f);
    drawKnob (small, slider, 37, 0.3f);
    drawKnob (small, slider, 37, 0.7f);

    // Each skin class keeps its own static cache, so the large skin's single entry is separate
    // from the small skin's two.
    EXPECT_EQ (CustomLookAndFeel_RotarySliderL::imageCache.size(), 1u);
    EXPECT_EQ (CustomLookAndFeel_RotarySliderS::imageCache.size(), 2u);
}

TEST_F (KnobCache, CacheOutlivesTheSkinObject)
{
    {
        CustomLookAndFeel_RotarySliderL look;
        drawKnob (look, slider, 69, 0.25f);
    }

    CustomLookAndFeel_RotarySliderL laterLook;
    EXPECT_EQ (CustomLookAndFeel_RotarySliderL::imageCache.size(), 1u);
    // The same angle finds the entry left by the destroyed skin, so no second picture is added.
    drawKnob (laterLook, slider, 69, 0.25f);
    EXPECT_EQ (CustomLookAndFeel_RotarySliderL::imageCache.size(), 1u);
}

//==============================================================================
TEST (KeySkin, NamesFollowTheValueModuloTwelve)
{
    using namespace BinaryData;
    // Indices 0..3 stand for the key0, key1, key7 and key11 sprites.
    const std::pair<const char*, int> sprites[] {
        { key0_png, key0_pngSize }, { key1_png, key1_pngSize }, { key7_png, key7_pngSize },
        { key11_png, key11_pngSize },
    };

    // The value modulo 12 picks the sprite: 55 % 12 = 7 and 59 % 12 = 11.
    const struct { double value; int sprite; } cases[] {
        { 48.0, 0 },   // C
        { 49.0, 1 },   // C#
        { 55.0, 2 },   // G
        { 59.0, 3 },   // B
        { 60.0, 0 },
        { 0.0, 0 },
        { 48.9, 0 },   // truncated, not rounded
        { -12.0, 0 },  // a remainder of 0 still names C
    };

    for (const auto& c : cases)
    {
        const auto expected = juce::ImageCache::getFromMemory (sprites[c.sprite].first, sprites[c.sprite].second);
        EXPECT_TRUE (CustomLookAndFeel_RotarySliderKEY::keyNameSprite (c.value) == expected) << c.value;
    }

    // In C++ -13 % 12 is -1 and -5 % 12 is -5; a negative remainder names no sprite.
    for (auto negative : { -1.0, -13.0, -5.0 })
        EXPECT_FALSE (CustomLookAndFeel_RotarySliderKEY::keyNameSprite (negative).isValid()) << negative;
}

TEST (KeySkin, NameSitsCentredAndRaisedOneScaledPixel)
{
    CustomLookAndFeel_RotarySliderKEY look;
    juce::Slider slider;
    // The range starts at -1 so the slider can hold a value that names nothing.
    slider.setRange (-1.0, 59.0, 1.0);

    // The name area doubles with the knob: 32 pixels at 69 and 64 pixels at 138.
    const struct { int size; juce::Rectangle<int> nameArea; } cases[] {
        { 69, { 18, 17, 32, 32 } },
        { 138, { 37, 35, 64, 64 } },
    };

    for (const auto& c : cases)
    {
        slider.setValue (48.0);
        const auto named = drawKnob (look, slider, c.size, 0.5f);
        slider.setValue (-1.0);
        const auto unnamed = drawKnob (look, slider, c.size, 0.5f);

        // Only the name differs between the two pictures, so the changed region is where it was
        // drawn.
        const auto changed = differenceBounds (named, unnamed);
        EXPECT_FALSE (changed.isEmpty()) << c.size;
        EXPECT_TRUE (c.nameArea.contains (changed)) << c.size << ": " << changed.toString();
    }
}

//==============================================================================
TEST (ToggleSkins, LearnAndDiabloPaintTheirSpriteOnlyWhenOn)
{
    CustomLookAndFeel_LearnBtn learnLook;
    CustomLookAndFeel_DiabloBtn diabloLook;

    // Each skin is paired with the lit sprite it should paint when on.
    const struct { juce::LookAndFeel* look; juce::Image sprite; const char* name; } cases[] {
        { &learnLook, juce::ImageCache::getFromMemory (BinaryData::learnLit_png, BinaryData::learnLit_pngSize), "LEARN" },
        { &diabloLook, juce::ImageCache::getFromMemory (BinaryData::diabloLit_png, BinaryData::diabloLit_pngSize), "DIABLO" },
    };

    for (const auto& c : cases)
    {
        // Stops this test if the embedded sprite failed to load, since its size drives everything
        // below.
        ASSERT_TRUE (c.sprite.isValid()) << c.name;
        const auto w = c.sprite.getWidth(), h = c.sprite.getHeight();

        juce::ToggleButton toggle;
        toggle.setLookAndFeel (c.look);

        // Off: nothing of its own, at any size.
        toggle.setSize (w, h);
        EXPECT_TRUE (isFullyTransparent (render (toggle))) << c.name;

        // On, at its own size and stretched to twice it: the sprite, pixel for pixel.
        toggle.setToggleState (true, juce::dontSendNotification);
        for (int factor : { 1, 2 })
        {
            toggle.setSize (w * factor, h * factor);
            const auto picture = render (toggle);
            int mismatches = 0;

            // Samples the middle of each factor × factor cell, e.g. (2x + 1, 2y + 1) at twice the
            // size.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (! nearlyEqual (picture.getPixelAt (x * factor + factor / 2, y * factor + factor / 2),
                                       c.sprite.getPixelAt (x, y)))
                        ++mismatches;

            EXPECT_EQ (mismatches, 0) << c.name << " at " << factor << "x";
        }

        // Detaches the skin before the button and the skin go out of scope.
        toggle.setLookAndFeel (nullptr);
    }
}

TEST (ToggleSkins, OptionTogglesPaintNothingButTakeClicks)
{
    CustomLookAndFeel_OptionBtn look;
    juce::ToggleButton toggle;
    toggle.setLookAndFeel (&look);
    toggle.setSize (48, 31);

    for (bool on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        EXPECT_TRUE (isFullyTransparent (render (toggle))) << on;
    }

    // (24, 15) is inside the 48 × 31 button, so a skin that paints nothing still takes clicks
    // there.
    EXPECT_TRUE (toggle.hitTest (24, 15));
    toggle.setLookAndFeel (nullptr);
}

TEST (NoticeSkin, ExclamationMarkOnATwentyFourGrid)
{
    // At width 24 the bounds span x 10..14 and y 4..21.
    const auto mark = CustomLookAndFeel_NotificationBtn::exclamationMark (24.0f);
    EXPECT_EQ (mark.getBounds(), juce::Rectangle<float> (10.0f, 4.0f, 4.0f, 17.0f));

    // Bar (10, 4)-(14, 14) and dot (10, 17)-(14, 21): nothing between them.
    EXPECT_TRUE (mark.contains (12.0f, 9.0f));
    EXPECT_TRUE (mark.contains (12.0f, 19.0f));
    // y = 15.5 lies in the gap between the bar's end at 14 and the dot's top at 17.
    EXPECT_FALSE (mark.contains (12.0f, 15.5f));

    // The mark scales with the width only.
    EXPECT_EQ (CustomLookAndFeel_NotificationBtn::exclamationMark (48.0f).getBounds(),
               juce::Rectangle<float> (20.0f, 8.0f, 8.0f, 34.0f));
}

TEST (NoticeSkin, RedDiscWithWhiteMarkInEveryState)
{
    CustomLookAndFeel_NotificationBtn look;
    juce::ImageButton button;
    const auto image = juce::ImageCache::getFromMemory (BinaryData::diabloLit_png, BinaryData::diabloLit_pngSize);
    // The same image is used for the normal, over and down states, so any difference between
    // states would come from the skin.
    button.setImages (false, false, false, image, 1.0f, {}, image, 1.0f, {}, image, 1.0f, {});
    button.setLookAndFeel (&look);
    button.setSize (24, 24);

    juce::Image normal;

    for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
    {
        button.setState (state);
        const auto picture = render (button);

        EXPECT_EQ (picture.getPixelAt (12, 9).getARGB(), juce::Colours::white.getARGB());    // bar
        EXPECT_EQ (picture.getPixelAt (12, 19).getARGB(), juce::Colours::white.getARGB());   // dot
        EXPECT_EQ (picture.getPixelAt (12, 15).getARGB(), juce::Colours::red.getARGB());     // between
        EXPECT_EQ (picture.getPixelAt (4, 12).getARGB(), juce::Colours::red.getARGB());      // disc
        // The corner lies outside the disc and stays transparent.
        EXPECT_EQ (picture.getPixelAt (0, 0).getAlpha(), 0);                                // outside the disc

        // The first state's picture is kept, and every later state must match it pixel for pixel.
        if (normal.isNull())
            normal = picture;
        else
            EXPECT_EQ (differingPixels (normal, picture), 0) << "state " << (int) state;
    }

    // On a wide button the disc becomes an ellipse.
    button.setSize (48, 24);
    const auto wide = render (button);
    // On a 48 × 24 button, (3, 12) is inside the ellipse's horizontal reach and (3, 3) is outside
    // it.
    EXPECT_EQ (wide.getPixelAt (3, 12).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (wide.getPixelAt (3, 3).getAlpha(), 0);

    button.setLookAndFeel (nullptr);
}
