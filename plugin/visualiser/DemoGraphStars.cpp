/*
 * Draws the stars scene into a display-size buffer, one frame per render call. prepare binds the
 * shared art, blend table, random sequence and resizer scratch, and makes the star and trail
 * buffers, so it must run before any render. Each render clears the star buffer, then scrolls and
 * plots three star layers, then moves and stamps the smileys. While a slide note is held it mixes
 * in the previous frame's trail. It then saves the result, enlarged by 3 %, as the next trail and
 * composites it over black into the output.
 */
#include "DemoGraphStars.h"

#include <algorithm>
#include <cstring>
#include <random>

// Scene 2: three layers of stars scrolling right over black, 25 to 50 bouncing smileys (more
// with resonance), and a zoom-feedback trail that smears everything outward during a slide.

namespace
{
    constexpr int displayWidth = DemoGraphDisplay::width, displayHeight = DemoGraphDisplay::height;
    constexpr int displaySize = DemoGraphDisplay::size;
}

void StarsScene::prepare (const DemoGraphAssets& assets, DemoGraphRandom& randomSource, const DemoGraphInputs& inputs,
                          int* columns, int columnCount)
{
    art = &assets;
    blend.table = assets.blend.data();
    random = &randomSource;
    columnMap = columns;
    columnMapSize = columnCount;

    // Both buffers start zeroed because the trail is read before render first writes it, so a
    // slide on the very first frame mixes in black.
    starBuffer.reset (new unsigned int[(size_t) displaySize]());
    trailBuffer.reset (new unsigned int[(size_t) displaySize]());

    createStarLayers();
    // With capacity reserved for the maximum, the push_backs that top the list up to at most 50
    // never reallocate.
    smileys.reserve ((size_t) smileyMaximum);
    // The count scales with resonance clamped to 0..1 and truncated: resonance 0.5 gives 25 +
    // (int) 12.5 = 37 smileys, 0 or below gives 25, and 1 or above gives 50.
    const int count = smileyMinimum + (int) ((float) (smileyMaximum - smileyMinimum) * juce::jlimit (0.0f, 1.0f, inputs.resonanceLevel));
    for (int i = 0; i < count; ++i)
    {
        static constexpr int directions[4][2] = { { 1, 1 }, { 1, -1 }, { -1, 1 }, { -1, -1 } };
        Smiley s {};
        // The range leaves room for the whole face, so every smiley starts fully on screen with x
        // from 0 to displayWidth - smileySize - 1.
        s.x = (float) (random->next() % (displayWidth - smileySize));
        s.y = (float) (random->next() % (displayHeight - smileySize));
        const int d = random->next() % 4;
        s.dx = directions[d][0];
        s.dy = directions[d][1];
        // Faces start at 0 unless DIABLO is on; then each picks 0 or 1 at random.
        s.face = inputs.diabloOn ? random->next() % 2 : 0;
        s.speed = (float) (random->next() * 4.656613e-10 * 1.5 + 0.5);
        smileys.push_back (s);
    }
}

void StarsScene::createStarLayers()
{
    // Each layer has its own generator with a fresh seed, so every instance gets its own sky.
    std::random_device device;
    // Clearing first makes a repeated call replace the sky instead of adding a second set of
    // layers.
    starLayers.clear();
    // Three layers of 50 stars each; the different speeds give the parallax.
    for (float speed : { 0.5f, 1.0f, 1.5f })
    {
        std::mt19937 generator (device());
        // Columns are real numbers so a slow layer can move by fractions of a pixel; rows are
        // whole pixels from 0 to displayHeight - 1.
        std::uniform_real_distribution<double> column (0.0, (double) displayWidth);
        std::uniform_int_distribution<int> row (0, displayHeight - 1);

        StarLayer layer;
        layer.speed = speed;
        layer.stars.reserve (50);
        for (int i = 0; i < 50; ++i)
        {
            StarLayer::Star star;
            star.x = (float) column (generator);
            star.y = row (generator);
            layer.stars.push_back (star);
        }
        starLayers.push_back (std::move (layer));
    }
}

void StarsScene::addSmiley (const DemoGraphInputs& inputs)
{
    Smiley s {};
    s.x = (float) (random->next() % (displayWidth - smileySize));
    s.y = (float) (random->next() % (displayHeight - smileySize));
    // One random bit per axis gives 2 * 0 - 1 = -1 or 2 * 1 - 1 = +1, so smileys added later also
    // move diagonally.
    s.dx = 2 * (random->next() % 2) - 1;
    s.dy = 2 * (random->next() % 2) - 1;
    s.face = inputs.diabloOn ? random->next() % 2 : 0;
    s.speed = (float) (random->next() * 4.656613e-10 * 1.5 + 0.5);
    smileys.push_back (s);
}

void StarsScene::updateAndDrawSmileys (unsigned int* buffer, const DemoGraphInputs& inputs)
{
    if (buffer == nullptr || art == nullptr)
        return;

    // Each step is multiplied by this, so positions hold still while the transport is stopped.
    const float move = inputs.playing ? 1.0f : 0.0f;

    // The count follows the resonance; the list never outgrows the capacity reserved for 50.
    const float resonance = inputs.resonanceLevel >= 0.0f ? std::min (inputs.resonanceLevel, 1.0f) : 0.0f;
    // This is the same formula as in prepare: resonance 0.8 gives 25 + 20 = 45. Surplus smileys
    // are dropped from the end and missing ones are appended at random places.
    const size_t target = (size_t) (smileyMinimum + (int) ((float) (smileyMaximum - smileyMinimum) * resonance));
    while (smileys.size() > target)
        smileys.pop_back();
    while (smileys.size() < target)
        addSmiley (inputs);

    const double bpm = inputs.bpm;
    // Above 180 BPM every bounce makes the face 2. Otherwise the face toggles between 0 and 1, and
    // a face of 2 that bounces at a slower tempo becomes (2 + 1) % 2 = 1.
    const auto changeFace = [bpm] (Smiley& s) { s.face = bpm > 180.0 ? 2 : (s.face + 1) % 2; };

    for (auto& s : smileys)
    {
        bool bounced = false;
        const float nextX = s.x + (float) s.dx * s.speed;
        // The test looks one step ahead, so the direction flips before the face would cross the
        // edge, and the step below is taken in the new direction.
        if (nextX <= 0.0f || nextX + (float) smileySize >= (float) displayWidth)
        {
            s.dx = -s.dx;
            bounced = true;
        }

        // A corner reverses both directions but changes the face once.
        const float nextY = s.y + (float) s.dy * s.speed;
        const bool bouncedY = nextY <= 0.0f || nextY + (float) smileySize >= (float) displayHeight;
        if (bouncedY)
            s.dy = -s.dy;

        s.x += (float) s.dx * s.speed * move;
        s.y += (float) s.dy * s.speed * move;

        if (bounced || bouncedY)
            changeFace (s);
    }

    // Visible pixels replace what is there (no blending); transparent ones leave it.
    const unsigned int* sheet = art->smileySheet.data();
    for (const auto& s : smileys)
    {
        const int x0 = (int) s.x, y0 = (int) s.y;
        // Clamping keeps an out-of-range face from indexing past the three span lists.
        const int face = juce::jlimit (0, 2, s.face);
        for (const auto& span : art->smileySpans[(size_t) face])
        {
            const int y = y0 + span.row;
            // Each span is a run of visible pixels in one sprite row. It is clipped to the display
            // columns, and spans on rows off screen or clipped to nothing are skipped.
            const int first = std::max (x0 + span.start, 0), end = std::min (x0 + span.start + span.length, displayWidth);
            if (y < 0 || y >= displayHeight || first >= end)
                continue;
            // The sheet stacks the faces vertically, smileySize rows each, and first - x0 is the
            // sprite column of the first kept pixel. For x0 = -3 and a span starting at 1, first
            // is 0 and the copy starts at sprite column 3.
            const unsigned int* in = sheet + smileySize * (span.row + smileySize * face) + (first - x0);
            std::memcpy (buffer + y * displayWidth + first, in, sizeof (unsigned int) * (size_t) (end - first));
        }
    }
}

void StarsScene::scaleUpAndCenterClip (const unsigned int* src, unsigned int* dst, int width, int height, float)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0)
        return;

    // The picture enlarged by 3 % and cropped to its centre. Only the centre of the enlarged
    // picture is kept, so each kept pixel is read straight from the source: no temporary.
    const int w = (int) ((float) width * 1.03f), h = (int) ((float) height * 1.03f);
    // For a width of 200, w is 206 and left is 3, so output column 0 reads source column (int) (3
    // / 1.03) = 2 and column 199 reads (int) (202 / 1.03) = 196.
    const int top = (h - height) / 2, left = (w - width) / 2;

    // The source columns are cached in the shared scratch only when it holds a whole row;
    // otherwise each pixel computes its own. The scratch is overwritten on every call.
    const bool mapped = width <= columnMapSize && columnMap != nullptr;
    const auto sourceColumn = [width] (int j) { return std::min ((int) ((float) j / 1.03f), width - 1); };
    if (mapped)
        for (int x = 0; x < width; ++x)
            columnMap[(size_t) x] = sourceColumn (x + left);

    for (int y = 0; y < height; ++y)
    {
        // Rows map the same way, and the min keeps the last rows inside the source.
        const int sourceRow = std::min ((int) ((float) (y + top) / 1.03f), height - 1);
        const unsigned int* in = src + (size_t) sourceRow * (size_t) width;
        unsigned int* out = dst + (size_t) y * (size_t) width;
        for (int x = 0; x < width; ++x)
            out[x] = in[mapped ? columnMap[(size_t) x] : sourceColumn (x + left)];
    }
}

void StarsScene::render (unsigned int* dst, const DemoGraphInputs& inputs)
{
    // Clearing every frame means the stars leave no streaks of their own; streaks come only from
    // the trail feedback.
    std::fill (starBuffer.get(), starBuffer.get() + displaySize, 0u);

    for (auto& layer : starLayers)
    {
        for (auto& star : layer.stars)
        {
            // Stars move right at the layer's speed and wrap across the width, keeping x within 0
            // to displayWidth, so the index test below always passes.
            star.x += layer.speed;
            if (star.x >= (float) displayWidth)
                star.x -= (float) displayWidth;
            if (star.x < 0.0f)
                star.x += (float) displayWidth;
        }

        for (const auto& star : layer.stars)
        {
            const int i = star.y * displayWidth + (int) star.x;
            // Stars are opaque white, written over whatever an earlier layer put there.
            if (i >= 0 && i < displaySize)
                starBuffer[(size_t) i] = 0xFFFFFFFFu;
        }
    }

    // Smileys are stamped after the stars so that they cover them.
    updateAndDrawSmileys (starBuffer.get(), inputs);

    if (inputs.slideNote)
    {
        // blendColors with its weight worked out once for the whole frame.
        const float x = inputs.decayLevel * 0.4f + 0.5f;
        // k is the trail's weight out of 255, and it grows with decay: decay 0 gives x = 0.5 and k
        // = 127, and decay 1 gives x = 0.9 and k = 229. k reaches 255 only from decay 1.25 upward,
        // and there the trail replaces the frame outright.
        const int k = (int) ((x >= 0.0f ? std::min (x, 1.0f) : 0.0f) * 255.0f);
        unsigned int* stars = starBuffer.get();
        const unsigned int* trail = trailBuffer.get();
        if (k >= 255)
        {
            std::memcpy (stars, trail, sizeof (unsigned int) * (size_t) displaySize);
        }
        else if (k > 0)
        {
            // Rows k and 255 - k of the blend table weight the trail and the frame on each
            // channel, and alpha is forced opaque.
            const juce::uint8* trailWeight = blend.table + k * 256;
            const juce::uint8* starWeight = blend.table + (255 - k) * 256;
            for (int i = 0; i < displaySize; ++i)
            {
                const unsigned int a = stars[i], b = trail[i];
                stars[i] = 0xFF000000u
                         | ((unsigned int) (trailWeight[(b >> 16) & 0xFF] + starWeight[(a >> 16) & 0xFF]) << 16)
                         | ((unsigned int) (trailWeight[(b >> 8) & 0xFF] + starWeight[(a >> 8) & 0xFF]) << 8)
                         | (unsigned int) (trailWeight[b & 0xFF] + starWeight[a & 0xFF]);
            }
        }
    }

    // This runs every frame, slide or not, and after the mix. The trail therefore always holds the
    // current picture enlarged by 3 %, and over several frames of a slide the repeated zoomed
    // copies smear outward.
    scaleUpAndCenterClip (starBuffer.get(), trailBuffer.get(), displayWidth, displayHeight, 0.0f);

    // Composited over the black sky.
    for (int i = 0; i < displaySize; ++i)
        dst[i] = blend.over (starBuffer[(size_t) i], 0xFF000000u);
}
