// KorvaneArt: draws every picture and the dance data of the plug-in into resources/ and a
// contact sheet into docs/. Usage: KorvaneArt <repository root>
// The output depends on nothing but this code, so every run writes the same bytes.

#include "Art.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace art;

// Creates the parent folder first, so resources/ and docs/ need not exist yet. Any existing file
// is deleted before it is opened, because a juce::FileOutputStream on an existing file writes
// after its current contents rather than replacing them. Returns false if the old file cannot be
// removed, the stream fails to open, or the stream reports an error after the final flush.
bool writeFile (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (file.existsAsFile() && ! file.deleteFile())
        return false;
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    // The stream status is checked only after flush, so a failed write or a failed flush both turn
    // into a false result.
    out.write (data, size);
    out.flush();
    return out.getStatus().wasOk();
}

// Encodes the image into memory first, so a failed PNG encode returns false before the file on
// disk is deleted or touched.
bool writePng (const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
        return false;
    return writeFile (file, png.getData(), png.getDataSize());
}

// One generated picture. Its name is both the file name under resources/ and the key that
// makeContactSheet and the previews search for, so names must be unique and must keep their ".png"
// ending.
struct Named
{
    std::string name;
    Canvas image;
};

/** Draws a knob the way the editor's knob skin does, for the contact sheet. */
juce::Image renderKnob (const std::vector<juce::Image>& layers, float angle, int size)
{
    // Builds the image the same way the knob skin layers it. The highlight, shadow and line layers
    // rotate with the knob and fade with the angle. The ring stays upright, and the pointer
    // rotates at full opacity. layers must hold at least five images, in the order highlight,
    // shadow, line, ring, pointer.
    juce::Image out (juce::Image::ARGB, size, size, true);
    juce::Graphics g (out);
    // a folds the angle into 0..360, and u is that angle turned half a turn. For example, -150
    // becomes a = 210 and u = 30.
    const float a = std::fmod (angle + 360.0f, 360.0f);
    const float u = std::fmod (a + 180.0f, 360.0f);
    // Highlight is a triangle on u that is 0 outside 120..240 and peaks at 1 when u = 180, which
    // is angle 0. It is full with the pointer straight up and gone once the knob is more than 60
    // degrees away. At -150, u = 30 gives 0.
    const float highlight = (u < 120.0f || u > 240.0f) ? 0.0f : (u <= 180.0f ? (u - 120.0f) / 60.0f : (u - 180.0f) / -60.0f + 1.0f);
    // Shadow is a triangle on a over 100..260 that peaks at 0.6 at a = 180, the knob pointing
    // straight down. At -150, a = 210 gives 0.6 * (1 - 30/80) = 0.375.
    const float shadow = (a < 100.0f || a > 260.0f) ? 0.0f : 0.6f * (a <= 180.0f ? (a - 100.0f) / 80.0f : (a - 180.0f) / -80.0f + 1.0f);
    // v rises linearly from 0 at a = 0 to 1 at a = 180 and falls back to 0 at 360. n scales it by
    // 1.5, so the line fades out completely once v passes 2/3. At angle 0 the line opacity is 1.
    // At -150, v = 0.833 and n = 1.25 clamp it to 0.
    const float v = a <= 180.0f ? a / 180.0f : (a - 180.0f) / -180.0f + 1.0f;
    const float n = 1.5f * v;
    const float line = n < 0.0f ? 1.0f : (n > 1.0f ? 0.0f : 1.0f - n);
    const auto t = juce::AffineTransform::rotation (angle * juce::MathConstants<float>::pi / 180.0f, float (size) * 0.5f, float (size) * 0.5f);
    const float opacities[3] { highlight, shadow, line };
    for (int i = 0; i < 3; ++i)
    {
        g.setOpacity (opacities[i]);
        g.drawImageTransformed (layers[size_t (i)], t);
    }
    // The ring is drawn without the transform, so its outline and bevel stay lit from the same
    // side whatever the angle.
    g.setOpacity (1.0f);
    g.drawImageAt (layers[3], 0, 0);
    g.drawImageTransformed (layers[4], t);
    return out;
}

// Two greys alternate in 8 by 8 pixel squares, so transparent parts of each picture stay visible
// on the sheet.
juce::Image checkerboard (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelAt (x, y, juce::Colour (((x / 8 + y / 8) & 1) ? 0xFF5A5E66u : 0xFF4E525Au));
    return img;
}

// Upper-cases the text, then draws it twice: a black copy shifted one pixel right and down, then a
// light copy over it. The canvas is two pixels wider than the text and nine rows high to leave
// room for that shadow.
void caption (juce::Image& sheet, int x, int y, const std::string& text)
{
    const std::string upper = juce::String (text).toUpperCase().toStdString();
    Canvas c (textWidth (upper) + 2, 9);
    drawText (c, 1, 1, upper, rgb (0, 0, 0));
    drawText (c, 0, 0, upper, rgb (240, 240, 240));
    juce::Graphics g (sheet);
    g.drawImageAt (c.toImage(), x, y);
}

// The destination size is the source size times scale, truncated to whole pixels. Low resampling
// quality keeps the pixels hard-edged when enlarged.
void drawScaled (juce::Graphics& g, const juce::Image& img, int x, int y, float scale)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (img, x, y, int (float (img.getWidth()) * scale), int (float (img.getHeight()) * scale), 0, 0, img.getWidth(), img.getHeight());
}

// ---- Display previews: the scenes roughly as the visualiser composes them -----------

/** Dancers over two ring systems, in the visualiser's first palette. */
Canvas previewDancers (const Canvas& quarter, const std::vector<uint8_t>& dance)
{
    // The scene is composed as a palette index per pixel. Bit 0 is ring system A, bit 1 is ring
    // system B and bit 2 is a dancer. palette therefore needs all eight entries.
    constexpr int W = 736, H = 144;
    // Only one quarter of the rings is stored. A coordinate in the other three quarters is
    // mirrored back into it, so x = 1000 reads column 1599 - 1000 = 599. A pixel counts as ring
    // only if the quarter holds exactly opaque black there.
    auto ringAt = [&quarter] (int x, int y) // full rings centred at (800, 800) of a 1600 square
    {
        const int qx = x < 800 ? x : 1599 - x, qy = y < 800 ? y : 1599 - y;
        return quarter.get (qx, qy) == 0xFF000000u ? 1 : 0;
    };
    std::vector<uint8_t> mask (size_t (W * H), 0);
    // Every dancer uses the same frame, read as rows of 200 pixels with 281 rows, matching the
    // figures below.
    const int frame = 60;
    const uint8_t* f = dance.data() + size_t (frame * danceWidth * danceHeight);
    // Three dancers at different scales. rows is how many source rows fit into the 144-pixel
    // preview height. At scale 0.75 that is 192 rows across 150 pixels of width. At 2.25 it is 64
    // rows across 450 pixels, so only a slice of the figure shows.
    const float scales[3] { 0.75f, 0.9f, 2.25f };
    for (int k = 0; k < 3; ++k)
    {
        const float s = scales[k];
        const int sw = int (200.0f * s), rows = int (144.0f / s);
        // start picks which source row appears at the top for each dancer. For k = 0 it is (281 -
        // 192) / 5 = 17.
        const int start = k == 0 ? (281 - rows) / 5 : k == 1 ? int ((281 - rows) / 1.2) : (281 - rows) / 10;
        const int x0 = k == 0 ? 100 - sw / 2 : k == 1 ? 650 - sw / 2 : (736 - sw) / 2;
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < sw; ++j)
            {
                // Nearest-neighbour mapping from preview pixel to source pixel: sy = i * rows /
                // 144 and sx = j * 200 / sw.
                int sy = int (i / (144.0 / rows)), sx = int (j / (sw / 200.0));
                if (k == 1) // turned by 180 degrees
                    sy = rows - 1 - sy, sx = 199 - sx;
                const int row = start + sy;
                // Pixels whose source row falls outside the frame, or whose column falls outside
                // the preview, are skipped rather than clamped.
                if (row < 0 || row >= 281 || x0 + j < 0 || x0 + j >= W)
                    continue;
                // Only the value 4, which makeDanceFrames writes for figure pixels, marks a
                // dancer. Later dancers just overwrite earlier ones with the same value.
                if (f[row * 200 + sx] == 4)
                    mask[size_t (i * W + x0 + j)] = 4;
            }
    }
    const Argb palette[8] { 0xFFFF00FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FFFF, 0xFF800080, 0xFF800080, 0xFF800080 };
    Canvas c (W, H);
    // Window origins of the two ring systems inside the mirrored 1600 square. The first starts at
    // (710, 650), so its 736-pixel width straddles the centre column 800.
    const int ax = 800 - 90, ay = 800 - 150, bx = 90, by = 800 + 150;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c.set (x, y, palette[ringAt (ax + x, ay + y) + 2 * ringAt (bx + x, by + y) + mask[size_t (y * W + x)]]);
    return c;
}

/** Blue logo tiles on black with the mascot climbing through them. */
Canvas previewTiles (const Canvas& tile, const Canvas& mascot)
{
    // Tiles of the 86 by 30 logo tile repeat across the scene. Each tile pixel's alpha mixes black
    // towards blue. The mascot is sampled as a 736 by 736 picture, wrapping, shifted down 180
    // rows, and blended over the tiles.
    Canvas c (736, 144, 0xFF000000u);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 736; ++x)
        {
            const int a = alphaOf (tile.get (x % 86, y % 30));
            c.set (x, y, mix (0xFF000000u, 0xFF0000FFu, float (a) / 255.0f));
            c.blend (x, y, mascot.get (x % 736, (y + 180) % 736));
        }
    return c;
}

/** Stars and bouncing smileys on black. */
Canvas previewStars (const Canvas& smileys)
{
    Canvas c (736, 144, 0xFF000000u);
    // The stars come from hash, so every run places them identically. Seeds 1 and 2 give each star
    // its x and y.
    for (int i = 0; i < 150; ++i)
        c.set (int (hash (uint32_t (i), 1, 3) % 736), int (hash (uint32_t (i), 2, 3) % 144), 0xFFFFFFFFu);
    for (int i = 0; i < 7; ++i)
    {
        // The smiley sheet is read as three 76 by 76 faces stacked vertically, cycled in order.
        // The y offset is at most 67, so a face ends by row 67 + 76 = 143 inside the 144-row
        // scene.
        const int face = i % 3;
        const Canvas one = smileys.crop (0, 76 * face, 76, 76);
        c.draw (one, 20 + i * 100, int (hash (uint32_t (i), 5, 9) % 68));
    }
    return c;
}

/** The LEARNING banner settled over the tiles scene. */
Canvas previewLearning (const Canvas& tile, const Canvas& mascot, const std::vector<Named>& all)
{
    Canvas c = previewTiles (tile, mascot);
    const std::string word = "LEARNING";
    for (int i = 0; i < 8; ++i)
    {
        // Letters are spaced 86 pixels apart from x = 35. The sixth letter moves 15 pixels left
        // and the last two move 30 pixels left. The eighth letter therefore lands at 86 * 7 + 35 -
        // 30 = 607.
        const int x = (96 - 10) * i + 35 - (i == 5 ? 15 : 0) - (i >= 6 ? 30 : 0);
        // Each letter is found by its file name, so a repeated letter reuses one picture. A letter
        // with no picture is silently left out.
        for (const auto& n : all)
            if (n.name == std::string ("letter") + word[size_t (i)] + ".png")
                c.draw (n.image, x, 16);
    }
    return c;
}

juce::Image makeContactSheet (const std::vector<Named>& all, const std::vector<uint8_t>& dance)
{
    // Linear search by file name. An unknown name yields an empty juce::Image rather than an
    // error.
    auto find = [&all] (const std::string& name) -> juce::Image
    {
        for (const auto& n : all)
            if (n.name == name)
                return n.image.toImage();
        return {};
    };

    // The sheet starts oversized and is cropped to the height actually used at the end.
    const int W = 1640, H = 4400;
    juce::Image sheet = checkerboard (W, H);
    juce::Graphics g (sheet);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // Row 1: the bare panel, and the panel as the editor shows it with everything lit.
    const juce::Image panel = find ("editorBackground.png");
    caption (sheet, 10, 6, "EDITORBACKGROUND 1X");
    g.drawImageAt (panel, 10, 20);

    // The lit panel is a copy, so the bare panel in row 1 stays unchanged.
    juce::Image lit = panel.createCopy();
    {
        juce::Graphics lg (lit);
        std::vector<juce::Image> large, small;
        // Layer order here must match the order renderKnob expects.
        for (const char* layer : { "Highlight", "Shadow", "Line", "Ring", "Pointer" })
        {
            large.push_back (find (std::string ("largeKnob") + layer + ".png"));
            small.push_back (find (std::string ("smallKnob") + layer + ".png"));
        }
        int i = 0;
        for (const auto& k : knobPlaces())
        {
            // Knobs cycle through seven angles from -150 to +150 in 50-degree steps, in knobPlaces
            // order. Every third knob also shows its LEARN button lit.
            const float angle = -150.0f + 300.0f * float (i % 7) / 6.0f;
            lg.drawImageAt (renderKnob (k.large ? large : small, angle, k.knob.w), k.knob.x, k.knob.y);
            if (i % 3 == 0)
                lg.drawImageAt (find ("learnLit.png"), k.learn.x, k.learn.y);
            ++i;
        }
        lg.drawImageAt (find ("diabloLit.png"), diabloRect.x, diabloRect.y);
        lg.drawImageAt (find ("key3.png"), keyKnobRect.x + 18, keyKnobRect.y + 17);
        lg.drawImageAt (find ("largeKnobRing.png"), keyKnobRect.x, keyKnobRect.y);
        // Turns the key pointer about the centre of the 69-pixel large knob sprite, then moves it
        // onto the key knob. The angle -150 + 300 * 3/11 is the fourth of the twelve positions
        // drawTicks marks around the KEY selector, matching key3.png drawn above.
        lg.drawImageTransformed (find ("keyKnobPointer.png"),
                                 juce::AffineTransform::rotation ((-150.0f + 300.0f * 3.0f / 11.0f) * juce::MathConstants<float>::pi / 180.0f,
                                                                  34.5f, 34.5f)
                                     .translated (float (keyKnobRect.x), float (keyKnobRect.y)));
        lg.drawImageAt (find ("ledOn.png"), optionLampX[0], optionLampY);
        lg.drawImageAt (find ("ledOn.png"), optionLampX[1], optionLampY);
        lg.drawImageAt (find ("generateLeds.png"), generateLedsX, generateLedsY);
        lg.drawImageAt (find ("ledOn.png"), runLampX, runLampY);
        lg.drawImageAt (find ("stopIcon.png"), stopIconX, stopIconY);
        // Draws only the sixth 32 by 32 frame of the sparkle sheet, the one starting at source row
        // 160.
        lg.drawImage (find ("sparkleSheet.png"), 740, 0, 32, 32, 0, 32 * 5, 32, 32);
        // A frame of the visualiser's logo screen in the display.
        lg.drawImageAt (find ("makerLogoBanner.png"), displayRect.x, displayRect.y);
    }
    caption (sheet, 830, 6, "AS THE EDITOR SHOWS IT: KNOBS TURNED, LAMPS LIT");
    g.drawImageAt (lit, 830, 20);

    // Row 2: the lit panel at 2x, as a large window shows it.
    caption (sheet, 10, 590, "2X NEAREST NEIGHBOUR");
    drawScaled (g, lit, 10, 604, 2.0f);

    // Row 3: the sprites at 4x.
    int x = 10, y = 1740;
    caption (sheet, 10, y - 14, "SPRITES AT 4X");
    int rowHeight = 0;
    // Starts a new row below the tallest sprite of the current one, with 24 pixels for the next
    // caption and a gap.
    auto newRow = [&]
    {
        x = 10;
        y += rowHeight + 24;
        rowHeight = 0;
    };
    // Places one sprite at the given enlargement, wrapping to a new row when it would pass the
    // right margin. The caption drops the last four characters, the ".png".
    auto sprite = [&] (const std::string& name, int scale = 4)
    {
        const juce::Image img = find (name);
        if (x + img.getWidth() * scale > W - 10)
            newRow();
        caption (sheet, x, y, name.substr (0, name.size() - 4));
        drawScaled (g, img, x, y + 12, float (scale));
        x += img.getWidth() * scale + 14;
        rowHeight = std::max (rowHeight, img.getHeight() * scale);
    };
    for (const char* n : { "ledOn.png", "generateLeds.png", "stopIcon.png", "learnLit.png", "diabloLit.png", "dragHint.png" })
        sprite (n);
    newRow();
    for (const char* n : { "largeKnobHighlight.png", "largeKnobShadow.png", "largeKnobLine.png", "largeKnobRing.png",
                           "largeKnobPointer.png", "keyKnobPointer.png" })
        sprite (n, 3);
    for (const char* n : { "smallKnobHighlight.png", "smallKnobShadow.png", "smallKnobLine.png", "smallKnobRing.png",
                           "smallKnobPointer.png" })
        sprite (n, 3);
    newRow();
    for (int k = 0; k < 12; ++k)
        sprite ("key" + std::to_string (k) + ".png", 3);
    newRow();
    {
        // The sparkle frames side by side.
        const juce::Image sp = find ("sparkleSheet.png");
        caption (sheet, x, y, "sparkleSheet");
        // The six 32 by 32 frames are shown at 4x, side by side, 136 pixels apart.
        for (int f = 0; f < 6; ++f)
            g.drawImage (sp, x + f * 136, y + 12, 128, 128, 0, 32 * f, 32, 32);
        x += 6 * 136;
        caption (sheet, x, y, "logoTile 4X");
        drawScaled (g, find ("logoTile.png"), x, y + 12, 4.0f);
    }

    // Row 4: the visualiser's pictures.
    y += 12 + 128 + 24;
    // Steps past the sparkle row: 12 for the caption, 128 for the enlarged frames and 24 of
    // spacing.
    x = 10;
    const int visualiserRow = y;
    caption (sheet, x, y, "makerLogoBanner");
    g.drawImageAt (find ("makerLogoBanner.png"), x, y + 12);
    caption (sheet, 760, y, "smileys");
    g.drawImageAt (find ("smileys.png"), 760, y + 12);
    caption (sheet, 850, y, "ringQuarter 1/2");
    // Drawn from an 800 by 800 source rectangle into 400 by 400, half size. The mascot below is
    // likewise shrunk from 736 to 368.
    g.drawImage (find ("ringQuarter.png"), 850, y + 12, 400, 400, 0, 0, 800, 800);
    caption (sheet, 1260, y, "mascot 1/2");
    g.drawImage (find ("mascot.png"), 1260, y + 12, 368, 368, 0, 0, 736, 736);
    y += 170;
    x = 10;
    // The list holds each letter of LEARNING once, matching the letter pictures main creates.
    for (char ch : std::string ("LEARNIG"))
    {
        caption (sheet, x, y, std::string ("letter") + ch);
        g.drawImageAt (find (std::string ("letter") + ch + ".png"), x, y + 12);
        x += 104;
    }
    // Row 5 is placed a fixed 424 pixels below the start of row 4, clear of the half-size ring and
    // mascot pictures.
    y = visualiserRow + 424;

    // Row 5: the display as the visualiser composes these pictures (simplified scenes).
    caption (sheet, 10, y, "DISPLAY PREVIEWS: DANCERS  TILES WITH MASCOT  STARS WITH SMILEYS  LEARNING BANNER");
    // Returns a reference into all, which outlives the scenes. A missing name returns a shared
    // empty Canvas, so the previews still run.
    const auto canvasOf = [&all] (const std::string& name) -> const Canvas&
    {
        for (const auto& n : all)
            if (n.name == name)
                return n.image;
        static const Canvas none;
        return none;
    };
    {
        const Canvas scenes[4] { previewDancers (canvasOf ("ringQuarter.png"), dance), previewTiles (canvasOf ("logoTile.png"), canvasOf ("mascot.png")),
                                 previewStars (canvasOf ("smileys.png")), previewLearning (canvasOf ("logoTile.png"), canvasOf ("mascot.png"), all) };
        // The four scenes are laid out in two columns 746 pixels apart and two rows 150 pixels
        // apart.
        for (int i = 0; i < 4; ++i)
            g.drawImageAt (scenes[i].toImage(), 10 + (i % 2) * 746, y + 12 + (i / 2) * 150);
    }
    y += 320;

    // Row 6: every eleventh dance frame, and a run of consecutive ones.
    caption (sheet, 10, y, "DANCEFRAMES: EVERY 11TH FRAME, THEN FRAMES 40-47 AT 1X");
    // Turns one dance frame into colour. Figure pixels, value 4, get one colour and every other
    // pixel the other, so the silhouette shows against an opaque background.
    auto danceImage = [&dance] (int f)
    {
        juce::Image img (juce::Image::ARGB, danceWidth, danceHeight, true);
        for (int yy = 0; yy < danceHeight; ++yy)
            for (int xx = 0; xx < danceWidth; ++xx)
                img.setPixelAt (xx, yy, dance[size_t (f * danceWidth * danceHeight + yy * danceWidth + xx)] == 4 ? juce::Colour (0xFF00FFFFu) : juce::Colour (0xFFFF00FFu));
        return img;
    };
    // Sixteen frames, 0, 11, 22 and so on up to 165, each shrunk into a 100 by 140 cell.
    for (int i = 0; i < 16; ++i)
        g.drawImage (danceImage (i * 11), 10 + i * 101, y + 12, 100, 140, 0, 0, danceWidth, danceHeight);
    y += 160;
    for (int i = 0; i < 8; ++i)
        g.drawImageAt (danceImage (40 + i), 10 + i * 202, y);
    y += danceHeight + 10;
    // Keeps only the rows actually used. createCopy makes the result independent of the oversized
    // sheet.
    return sheet.getClippedImage ({ 0, 0, W, y }).createCopy();
}
} // namespace

int main (int argc, char** argv)
{
    // Without a repository root it prints usage and exits with 2, distinct from the 1 used for
    // failed writes.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: KorvaneArt <repository root>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The root argument is resolved against the current working directory.
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File resources = root.getChildFile ("resources");

    // The names below are the resource file names and the lookup keys used by makeContactSheet.
    // The order decides only the order of writing.
    std::vector<Named> all;
    all.push_back ({ "editorBackground.png", makeEditorBackground() });
    all.push_back ({ "ledOn.png", makeLedOn() });
    all.push_back ({ "generateLeds.png", makeGenerateLeds() });
    all.push_back ({ "stopIcon.png", makeStopIcon() });
    all.push_back ({ "sparkleSheet.png", makeSparkleSheet() });
    // Each of the five layers is made in a large and a small size, giving names such as
    // largeKnobRing.png and smallKnobRing.png.
    const std::pair<const char*, KnobLayer> layers[] { { "Highlight", KnobLayer::highlight }, { "Shadow", KnobLayer::shadow },
                                                       { "Line", KnobLayer::line }, { "Ring", KnobLayer::ring },
                                                       { "Pointer", KnobLayer::pointer } };
    for (const auto& [name, layer] : layers)
    {
        all.push_back ({ std::string ("largeKnob") + name + ".png", makeKnobSprite (layer, true) });
        all.push_back ({ std::string ("smallKnob") + name + ".png", makeKnobSprite (layer, false) });
    }
    all.push_back ({ "keyKnobPointer.png", makeKeyKnobPointer() });
    for (int k = 0; k < 12; ++k)
        all.push_back ({ "key" + std::to_string (k) + ".png", makeKeyName (k) });
    all.push_back ({ "learnLit.png", makeLearnLit() });
    all.push_back ({ "diabloLit.png", makeDiabloLit() });
    all.push_back ({ "dragHint.png", makeDragHint() });
    all.push_back ({ "makerLogoBanner.png", makeMakerLogoBanner() });
    all.push_back ({ "ringQuarter.png", makeRingQuarter() });
    all.push_back ({ "mascot.png", makeMascot() });
    all.push_back ({ "logoTile.png", makeLogoTile() });
    // Uses the same letter list as the contact sheet, so every letter the LEARNING preview asks
    // for exists.
    for (char ch : std::string ("LEARNIG"))
        all.push_back ({ std::string ("letter") + ch + ".png", makeBannerLetter (ch) });
    all.push_back ({ "smileys.png", makeSmileys() });

    bool ok = true;
    for (const auto& n : all)
        ok = writePng (resources.getChildFile (n.name), n.image.toImage()) && ok;

    // The unpacked frames are kept, because the contact sheet draws from them directly.
    const auto dance = makeDanceFrames();
    const auto packed = packDanceFrames (dance);
    ok = writeFile (resources.getChildFile ("danceFrames.bin"), packed.data(), packed.size()) && ok;

    const juce::Image sheet = makeContactSheet (all, dance);
    ok = writePng (root.getChildFile ("docs/contact-sheet.png"), sheet) && ok;

    // Optional: the contact sheet cut into screen-sized pieces, for reviewing it closely.
    if (argc >= 4 && juce::String (argv[2]) == "--pieces")
    {
        const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
        // Cuts the sheet into tiles on a 820 by 560 grid, numbered row by row. Edge tiles are
        // clipped to the sheet. These writes do not affect ok or the exit code.
        for (int py = 0, i = 0; py < sheet.getHeight(); py += 560)
            for (int px = 0; px < sheet.getWidth(); px += 820, ++i)
                writePng (dir.getChildFile ("piece" + std::to_string (i) + ".png"),
                          sheet.getClippedImage ({ px, py, std::min (820, sheet.getWidth() - px), std::min (800, sheet.getHeight() - py) }));
    }

    // Reports the number of pictures and the packed dance size. Any earlier failed write makes the
    // exit code 1.
    std::printf ("%s: %d images, danceFrames.bin %d bytes\n", ok ? "written" : "FAILED", int (all.size()), int (packed.size()));
    return ok ? 0 : 1;
}
