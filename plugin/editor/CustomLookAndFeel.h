#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"

#include <cmath>
#include <unordered_map>

/**
    The panel's skins. The knob caps, switch housings and labels are part of the background
    art; these look-and-feels draw only what moves or lights up, from small pixel-art sprites
    stretched to the component's size.

    Knobs turn through a fixed 300 degree sweep (-150 at the minimum, 0 straight up, +150 at
    the maximum). Their light and shade layers fade in and out with the angle, which makes a
    knob picture costly enough that the large and small skins keep every rendered angle (to a
    tenth of a degree) in a class-wide cache shared by all knobs of that size.
*/
namespace KnobSkin
{
    /** Pointer angle in degrees for a slider's proportional position 0..1, computed in double precision. */
    inline float knobAngle (double sliderPos) noexcept
    {
        return (float) (sliderPos * 300.0 - 150.0);
    }

    /** The angle reduced to [0, 360). */
    inline float wrappedAngle (float angle) noexcept
    {
        auto a = std::fmod (angle, 360.0f);
        return a < 0.0f ? a + 360.0f : a;
    }

    /** The cap's light upper half: full at 0 degrees, gone beyond +-60. */
    inline float highlightOpacity (float angle) noexcept
    {
        const auto u = std::fmod (wrappedAngle (angle) + 180.0f, 360.0f);

        if (u < 120.0f || u > 240.0f)
            return 0.0f;

        return u <= 180.0f ? (u - 120.0f) / 60.0f
                           : (u - 180.0f) / -60.0f + 1.0f;
    }

    /** The cap's shade: appears past +-100 degrees and reaches 0.375 at the end stops. */
    inline float shadowOpacity (float angle) noexcept
    {
        const auto d = wrappedAngle (angle);

        if (d < 100.0f || d > 260.0f)
            return 0.0f;

        const auto ramp = d <= 180.0f ? (d - 100.0f) / 80.0f
                                      : (d - 180.0f) / -80.0f + 1.0f;
        return ramp * 0.6f;
    }

    /** The light line across the cap: full at 0 degrees, gone at +-120. */
    inline float lineOpacity (float angle) noexcept
    {
        const auto a = wrappedAngle (angle);
        const auto v = a <= 180.0f ? a / 180.0f : (a - 180.0f) / -180.0f + 1.0f;
        const auto n = 1.5f * v;

        if (n < 0.0f) return 1.0f;
        if (n > 1.0f) return 0.0f;
        return 1.0f - n;
    }

    /** Sprite space to knob space: scaled to the knob's size, then turned about the knob's centre. */
    inline juce::AffineTransform spriteTransform (float scale, float angle, int width, int height) noexcept
    {
        const auto radians = angle * (juce::MathConstants<float>::pi / 180.0f);
        return juce::AffineTransform::scale (scale)
                   .followedBy (juce::AffineTransform::rotation (radians, (float) width * 0.5f, (float) height * 0.5f));
    }

    /** A sprite from the embedded resources (decoded once by JUCE's image cache). */
    inline juce::Image sprite (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    /** Draws a whole sprite stretched into (0, 0, width, height). */
    inline void drawStretched (juce::Graphics& g, const juce::Image& image, int width, int height)
    {
        if (image.isValid())
            g.drawImage (image, 0, 0, width, height, 0, 0, image.getWidth(), image.getHeight());
    }

    /** The sprite faded to an opacity, as a picture of the sprite's own size. */
    inline juce::Image faded (const juce::Image& image, float opacity)
    {
        if (! image.isValid())
            return {};

        juce::Image layer (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics lg (layer);
        lg.getInternalContext().setOpacity (opacity);
        lg.drawImageAt (image, 0, 0);
        return layer;
    }

    /** The five sprites of one knob size. */
    struct Sprites
    {
        juce::Image highlight, shadow, line, ring, pointer;
    };

    /** A finished knob picture at one angle: shaded layers, ring, pointer. */
    inline juce::Image renderKnob (const Sprites& sprites, int width, int height, float angle, float scale)
    {
        juce::Image picture (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics pg (picture);
        const auto transform = spriteTransform (scale, angle, width, height);

        const std::pair<const juce::Image*, float> layers[] {
            { &sprites.highlight, highlightOpacity (angle) },
            { &sprites.shadow,    shadowOpacity (angle) },
            { &sprites.line,      lineOpacity (angle) },
        };

        for (const auto& [image, opacity] : layers)
            if (opacity > 0.0f && image->isValid())
                pg.drawImageTransformed (faded (*image, opacity), transform);

        drawStretched (pg, sprites.ring, width, height);

        if (sprites.pointer.isValid())
            pg.drawImageTransformed (sprites.pointer, transform);

        return picture;
    }

    /** A class-wide cache of finished pictures keyed by tenths of a degree. */
    using PictureCache = std::unordered_map<int, juce::Image>;

    /** Most pictures kept before the cache starts over (about 101 per knob size). */
    constexpr size_t cacheLimit = 100;

    /** Cache key of an angle: one entry per tenth of a degree, truncated toward zero. */
    inline int cacheKey (float angle) noexcept
    {
        return (int) (10.0f * angle);
    }

    /** Draws a knob from the cache, rendering and storing the picture first if this angle is new
        (the sprites are only fetched for a new picture). */
    inline void drawCachedKnob (juce::Graphics& g, int width, int height, float sliderPos, float baseSize,
                                Sprites (*loadSprites)(), PictureCache& cache, float& lastScale)
    {
        const auto angle = knobAngle ((double) sliderPos);
        const auto scale = (float) width / baseSize;

        // Pictures rendered at another size would be blitted at the wrong size.
        if (std::abs (lastScale - scale) > 0.001f)
        {
            cache.clear();
            lastScale = scale;
        }

        const auto key = cacheKey (angle);

        if (const auto found = cache.find (key); found != cache.end())
        {
            g.drawImageAt (found->second, 0, 0);
            return;
        }

        auto picture = renderKnob (loadSprites(), width, height, angle, scale);

        if (cache.size() > cacheLimit)
            cache.clear();

        cache[key] = picture;
        g.drawImageAt (picture, 0, 0);
    }
}

//==============================================================================
/**
    A knob skin drawn from one set of five sprites. Art names the sprites and their size; each
    Art gets a picture cache of its own, shared by every knob of that size.
*/
template <typename Art>
class CachedKnobSkin : public juce::LookAndFeel_V4
{
public:
    /** Finished pictures of every knob of this size, shared by all of them. */
    static inline KnobSkin::PictureCache imageCache;
    /** The scale the cached pictures were made at (0 until the first draw). */
    static inline float lastScale = 0.0f;

    static constexpr float baseSize = Art::baseSize;

    static KnobSkin::Sprites sprites() { return Art::sprites(); }

    void drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPos,
                           float, float, juce::Slider&) override
    {
        KnobSkin::drawCachedKnob (g, width, height, sliderPos, baseSize, &sprites, imageCache, lastScale);
    }
};

namespace KnobSkin
{
    struct LargeKnobArt
    {
        static constexpr float baseSize = 69.0f;

        static Sprites sprites()
        {
            using namespace BinaryData;
            return { sprite (largeKnobHighlight_png, largeKnobHighlight_pngSize),
                     sprite (largeKnobShadow_png, largeKnobShadow_pngSize),
                     sprite (largeKnobLine_png, largeKnobLine_pngSize),
                     sprite (largeKnobRing_png, largeKnobRing_pngSize),
                     sprite (largeKnobPointer_png, largeKnobPointer_pngSize) };
        }
    };

    struct SmallKnobArt
    {
        static constexpr float baseSize = 37.0f;

        static Sprites sprites()
        {
            using namespace BinaryData;
            return { sprite (smallKnobHighlight_png, smallKnobHighlight_pngSize),
                     sprite (smallKnobShadow_png, smallKnobShadow_pngSize),
                     sprite (smallKnobLine_png, smallKnobLine_pngSize),
                     sprite (smallKnobRing_png, smallKnobRing_pngSize),
                     sprite (smallKnobPointer_png, smallKnobPointer_pngSize) };
        }
    };
}

/** The seven large knobs (69 x 69 sprites). */
class CustomLookAndFeel_RotarySliderL : public CachedKnobSkin<KnobSkin::LargeKnobArt> {};

/** The five small knobs (37 x 37 sprites). */
class CustomLookAndFeel_RotarySliderS : public CachedKnobSkin<KnobSkin::SmallKnobArt> {};

//==============================================================================
/** The KEY selector: the note name under a short pointer, so the name stays readable. Not cached. */
class CustomLookAndFeel_RotarySliderKEY : public juce::LookAndFeel_V4
{
public:
    static constexpr float baseSize = 69.0f;

    /** Name sprite of a key value (C, C#, ... B for 0..11 modulo 12); null when the remainder is negative. */
    static juce::Image keyNameSprite (double value)
    {
        using namespace BinaryData;
        static const std::pair<const char*, int> names[] {
            { key0_png, key0_pngSize }, { key1_png, key1_pngSize }, { key2_png, key2_pngSize },
            { key3_png, key3_pngSize }, { key4_png, key4_pngSize }, { key5_png, key5_pngSize },
            { key6_png, key6_pngSize }, { key7_png, key7_pngSize }, { key8_png, key8_pngSize },
            { key9_png, key9_pngSize }, { key10_png, key10_pngSize }, { key11_png, key11_pngSize },
        };

        const auto k = (int) value % 12;

        if (k < 0 || k > 11)
            return {};

        return KnobSkin::sprite (names[k].first, names[k].second);
    }

    void drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPos,
                           float, float, juce::Slider& slider) override
    {
        const auto angle = sliderPos * 300.0f - 150.0f;
        const auto scale = (float) width / baseSize;

        if (const auto name = keyNameSprite (slider.getValue()); name.isValid())
        {
            // Centred and raised by one scaled pixel, under the ring and the pointer.
            const auto size = (int) (scale * 32.0f);
            const auto left = (width - size) / 2;
            const auto top = (height - size) / 2 - (int) scale;
            g.drawImage (name, left, top, size, size, 0, 0, name.getWidth(), name.getHeight());
        }

        KnobSkin::drawStretched (g, KnobSkin::sprite (BinaryData::largeKnobRing_png, BinaryData::largeKnobRing_pngSize),
                                 width, height);

        const auto pointer = KnobSkin::sprite (BinaryData::keyKnobPointer_png, BinaryData::keyKnobPointer_pngSize);

        if (pointer.isValid())
            g.drawImageTransformed (pointer, KnobSkin::spriteTransform (scale, angle, width, height));
    }
};

//==============================================================================
/** A toggle whose unlit state is part of the background art: when on, one sprite is drawn
    stretched over the whole button. */
class LitToggleSkin : public juce::LookAndFeel_V4
{
public:
    LitToggleSkin (const char* spriteData, int spriteSize) : data (spriteData), size (spriteSize) {}

    void drawTickBox (juce::Graphics& g, juce::Component& component, float, float, float, float,
                      bool ticked, bool, bool, bool) override
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

        if (ticked)
            KnobSkin::drawStretched (g, KnobSkin::sprite (data, size), component.getWidth(), component.getHeight());
    }

private:
    const char* data;
    int size;
};

/** The lit frame of a LEARN toggle. */
class CustomLookAndFeel_LearnBtn : public LitToggleSkin
{
public:
    CustomLookAndFeel_LearnBtn() : LitToggleSkin (BinaryData::learnLit_png, BinaryData::learnLit_pngSize) {}
};

/** The glowing eyes and LED of the DIABLO emblem. */
class CustomLookAndFeel_DiabloBtn : public LitToggleSkin
{
public:
    CustomLookAndFeel_DiabloBtn() : LitToggleSkin (BinaryData::diabloLit_png, BinaryData::diabloLit_pngSize) {}
};

//==============================================================================
/** ACCENT/SLIDE/REST switches: invisible hit areas; the editor paints their lamps. */
class CustomLookAndFeel_OptionBtn : public juce::LookAndFeel_V4
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float,
                      bool, bool, bool, bool) override {}
};

//==============================================================================
/** The update notice: a red disc with a white "!", the same in every button state. */
class CustomLookAndFeel_NotificationBtn : public juce::LookAndFeel_V4
{
public:
    /** The exclamation mark laid out on a 24 x 24 grid scaled by the button's width. */
    static juce::Path exclamationMark (float width)
    {
        const auto s = width / 24.0f;
        juce::Path mark;
        mark.addRectangle (10.0f * s, 4.0f * s, 4.0f * s, 10.0f * s);
        mark.addRectangle (10.0f * s, 17.0f * s, 4.0f * s, 4.0f * s);
        return mark;
    }

    void drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                          const juce::Colour&, float, juce::ImageButton& button) override
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

        const auto w = (float) button.getWidth();
        const auto h = (float) button.getHeight();

        g.setColour (juce::Colours::red);
        g.fillEllipse (0.0f, 0.0f, w, h);

        g.setColour (juce::Colours::white);
        g.fillPath (exclamationMark (w));
    }
};

/** The notice skin under the name it was first given, misspelt; new code uses the one above. */
using CustomLookAndFeel_NoticationBtn = CustomLookAndFeel_NotificationBtn;
