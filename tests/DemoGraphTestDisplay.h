#pragma once

// A display without a window for the DemoGraph tests: the processor's image and sample
// snapshot, a DemoGraph initialised on them, the inputs its frames are drawn from, and pixel
// read-back.

#include <gtest/gtest.h>

#include "DemoGraph.h"
#include "DemoGraphAssets.h"

#include <cstring>
#include <vector>

struct TestDisplay
{
    static constexpr int width = DemoGraph::displayWidth, height = DemoGraph::displayHeight;
    static constexpr int size = DemoGraph::displaySize;

    juce::Image image { juce::Image::ARGB, width, height, true };
    std::unique_ptr<std::atomic<double>[]> samples { new std::atomic<double>[(size_t) width] };
    DemoGraph graph;
    DemoGraph::Inputs in;   ///< what every frame of run() is drawn from

    explicit TestDisplay (double sampleValue = 0.5)
    {
        setSamples (sampleValue);
        graph.initialize (&image, samples.get());
    }

    void setSamples (double value)
    {
        for (int i = 0; i < width; ++i)
            samples[(size_t) i].store (value, std::memory_order_relaxed);
    }

    void run (int frames)
    {
        for (int i = 0; i < frames; ++i)
            graph.renderFrame (in);
    }

    std::vector<unsigned int> pixels() const
    {
        std::vector<unsigned int> result ((size_t) size);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (result.data() + y * width, data.getLinePointer (y), sizeof (unsigned int) * (size_t) width);
        return result;
    }

    void fill (const std::vector<unsigned int>& picture)
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (data.getLinePointer (y), picture.data() + y * width, sizeof (unsigned int) * (size_t) width);
    }
};

/** What the scan lines leave of a colour on an odd row: 70 % of each channel, truncated. */
inline unsigned int dimmed (unsigned int p)
{
    const auto c = [p] (int shift) { return ((((p >> shift) & 0xFFu) * 7u) / 10u) << shift; };
    return (p & 0xFF000000u) | c (16) | c (8) | c (0);
}

inline unsigned int onRow (unsigned int p, int y)
{
    return (y % 2) != 0 ? dimmed (p) : p;
}

/** a / 255 of a colour (opaque), the way the fade scales a frame. */
inline unsigned int scaledBy (unsigned int p, int a)
{
    if (a >= 255)
        return p;
    const auto c = [p, a] (int shift) { return (((p >> shift) & 0xFFu) * (unsigned int) a >> 8) << shift; };
    return 0xFF000000u | c (16) | c (8) | c (0);
}

constexpr unsigned int traceGreen = 0xFF4CFF00u;

using Scene = DemoGraph::Scene;
