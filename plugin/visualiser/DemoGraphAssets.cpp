/*
 * Turns the compiled-in resources into the one shared DemoGraphAssets. shared() keeps a
 * process-wide cache behind a mutex and calls build() on first use. build() fills the lookup
 * tables and decodes each picture through resource, decode and copyPixels into zero-filled packed
 * buffers. It then derives the tile alpha, the smiley spans and the mirrored ring masks, inflates
 * the dance strip, and finishes with the letters and the banner curve. A resource that is absent
 * or fails to decode leaves its buffer at zero instead of stopping the build.
 */
#include "DemoGraphAssets.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>

#include "BinaryData.h"

// Decoding the art and unpacking the 9.9 MB dance strip takes far longer than the rest of a
// processor's construction, and hosts and tests build many processors: it is done once per process.

namespace
{
    std::pair<const void*, int> resource (const char* name)
    {
        int size = 0;
        // A name with no compiled-in resource gives a null pair, which decode turns into an
        // invalid image.
        if (const char* data = BinaryData::getNamedResource (name, size))
            return { data, size };
        return { nullptr, 0 };
    }

    juce::Image decode (std::pair<const void*, int> data)
    {
        if (data.first == nullptr || data.second <= 0)
            return {};

        auto image = juce::ImageCache::getFromMemory (data.first, data.second);
        // Converting to ARGB makes every line a run of 32-bit pixels, which copyPixels then copies
        // as unsigned ints.
        if (image.isValid() && image.getFormat() != juce::Image::ARGB)
            image = image.convertedToFormat (juce::Image::ARGB);
        return image;
    }

    /** Copies the top-left width x height pixels of image (as far as it reaches) into a packed buffer. */
    void copyPixels (const juce::Image& image, unsigned int* dst, int width, int height)
    {
        if (! image.isValid())
            return;

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // Only the overlap of image and buffer is copied, and the buffer keeps its own row stride
        // of width, so a smaller image leaves the rest of each row and the lower rows as they
        // were.
        const int rows = std::min (height, image.getHeight());
        const int columns = std::min (width, image.getWidth());
        for (int y = 0; y < rows; ++y)
            std::memcpy (dst + y * width, data.getLinePointer (y), sizeof (unsigned int) * (size_t) columns);
    }

    std::vector<unsigned int> decodePixels (const char* name, int width, int height)
    {
        // Zero-filled first, so a missing or short image yields black wherever it does not reach.
        std::vector<unsigned int> pixels ((size_t) (width * height), 0u);
        copyPixels (decode (resource (name)), pixels.data(), width, height);
        return pixels;
    }
}

//==============================================================================
void DemoGraphAssets::fillTables()
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            blend[(size_t) (a * 256 + b)] = (juce::uint8) ((a * b) >> 8);

    for (int i = 0; i < 256; ++i)
        sine[(size_t) i] = std::sin ((float) i * 6.2831855f * 0.00390625f);
}

void DemoGraphAssets::fillBannerCurve()
{
    const float h = (float) displayHeight, lh = (float) letterHeight, pi = 3.1415927f;

    for (int i = 0; i < curveLength; ++i)
    {
        // t runs from 0 to 1 over the 60 entries, and the three pieces meet: y goes from
        // -letterHeight at t = 0 to displayHeight at t = 0.3, climbs back to half the height at t
        // = 0.7, and stays there at t = 1 because both sines are zero at their ends.
        const float t = (float) i / (float) (curveLength - 1);
        float y;

        if (t < 0.3f)
        {
            // Falling from above the display to its bottom.
            y = t * (h + lh) / 0.3f - lh;
        }
        else if (t < 0.7f)
        {
            // Rising to mid-height with one swing.
            const float a = (t - 0.3f) / 0.4f;
            y = a * (h * 0.5f - h) + h + (1.0f - a) * std::sin (2.0f * pi * a) * h * 0.3f;
        }
        else
        {
            // A small damped wobble around mid-height.
            const float b = (t - 0.7f) / 0.3f;
            y = std::exp (-4.0f * b) * std::sin (3.0f * pi * b) * h * 0.05f + h * 0.5f;
        }

        curve[(size_t) i] = y;
    }
}

void DemoGraphAssets::loadLetters (DemoGraphAssets& target, const std::array<std::pair<const void*, int>, 8>& images)
{
    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto image = decode (images[i]);
        if (! image.isValid())
        {
            std::cerr << "Failed to load image " << (i + 1) << std::endl;
            // Unlike the other buffers, a failed letter is left empty rather than zero-filled.
            target.letters[i].clear();
            continue;
        }

        // Every decoded letter is letterWidth x letterHeight, whatever the image's own size, and
        // those sizes are never changed here.
        target.letters[i].assign ((size_t) (target.letterWidth * target.letterHeight), 0u);
        copyPixels (image, target.letters[i].data(), target.letterWidth, target.letterHeight);
    }
}

std::shared_ptr<const DemoGraphAssets> DemoGraphAssets::build()
{
    auto assets = std::make_shared<DemoGraphAssets>();
    assets->fillTables();

    assets->background = decodePixels ("editorBackground_png", backgroundWidth, backgroundHeight);
    assets->logo = decodePixels ("makerLogoBanner_png", displayWidth, displayHeight);

    {
        const auto tile = decodePixels ("logoTile_png", tileWidth, tileHeight);
        assets->tileAlpha.resize (tileSize);
        for (size_t i = 0; i < tileSize; ++i)
            assets->tileAlpha[i] = (juce::uint8) (tile[i] >> 24);
    }

    assets->mascot = decodePixels ("mascot_png", mascotSize, mascotSize);
    assets->smileySheet = decodePixels ("smileys_png", smileySize, smileySize * 3);
    for (int face = 0; face < 3; ++face)
        for (int row = 0; row < smileySize; ++row)
        {
            // The sheet stacks the three faces vertically, so face f starts at sheet row f * 76,
            // while the span's row is counted within the face.
            const unsigned int* line = assets->smileySheet.data() + smileySize * (row + smileySize * face);
            for (int x = 0; x < smileySize;)
            {
                if ((line[x] >> 24) == 0)
                {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < smileySize && (line[x] >> 24) != 0)
                    ++x;
                // For example, visible pixels at x 10 to 19 on a row give the span {row, 10, 10}.
                assets->smileySpans[(size_t) face].push_back ({ row, start, x - start });
            }
        }

    {
        // The rings are drawn as one quarter centred on its bottom-right corner; mirroring it
        // into the other three quadrants gives full rings centred at (800, 800).
        const int half = ringSize / 2;
        const auto quarter = decodePixels ("ringQuarter_png", half, half);
        assets->ringMaskA.assign ((size_t) (ringSize * ringSize), 0);
        assets->ringMaskB.assign ((size_t) (ringSize * ringSize), 0);

        for (int y = 0; y < ringSize; ++y)
        {
            // Rows and columns past the middle read the quarter backwards: y = 1599 reads quarter
            // row 0 and y = 800 reads row 799.
            const int qy = y < half ? y : ringSize - 1 - y;
            for (int x = 0; x < ringSize; ++x)
            {
                const int qx = x < half ? x : ringSize - 1 - x;
                // Only a pixel exactly equal to 0xFF000000 counts as ring. B holds 2 where A holds
                // 1, so their sum tells which systems cover a pixel.
                const juce::uint8 ring = quarter[(size_t) (qy * half + qx)] == 0xFF000000u ? 1 : 0;
                assets->ringMaskA[(size_t) (y * ringSize + x)] = ring;
                assets->ringMaskB[(size_t) (y * ringSize + x)] = (juce::uint8) (2 * ring);
            }
        }
    }

    {
        // Header: row width, row count, unpacked size and stream size (16 bytes), then a zlib stream.
        // The sizes are fixed by the art, so the header is skipped rather than trusted.
        const size_t unpacked = (size_t) frameWidth * (size_t) stripRows;
        // Pre-zeroed, so any part the stream fails to supply stays 0.
        assets->danceFrames.assign (unpacked, 0);
        const auto packed = resource ("danceFrames_bin");
        if (packed.first != nullptr && packed.second > 16)
        {
            juce::MemoryInputStream source (static_cast<const char*> (packed.first) + 16, (size_t) packed.second - 16, false);
            juce::GZIPDecompressorInputStream zlib (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
            size_t done = 0;
            while (done < unpacked)
            {
                // The read takes an int count, so the 9,891,200 bytes are read in chunks of at
                // most 1 MiB. A short stream or a failed read stops the loop and leaves the rest
                // at zero.
                const int chunk = (int) std::min<size_t> (unpacked - done, 1 << 20);
                const int got = zlib.read (assets->danceFrames.data() + done, chunk);
                if (got <= 0)
                    break;
                done += (size_t) got;
            }
        }
    }

    loadLetters (*assets, { resource ("letterL_png"), resource ("letterE_png"), resource ("letterA_png"),
                            resource ("letterR_png"), resource ("letterN_png"), resource ("letterI_png"),
                            resource ("letterN_png"), resource ("letterG_png") });
    assets->fillBannerCurve();

    return assets;
}

std::shared_ptr<const DemoGraphAssets> DemoGraphAssets::shared()
{
    static std::mutex lock;
    static std::shared_ptr<const DemoGraphAssets> cache;

    const std::lock_guard<std::mutex> guard (lock);
    // The lock also covers the build, so callers that arrive during the first build wait and then
    // share the same object instead of building their own.
    if (cache == nullptr)
        cache = build();
    return cache;
}
