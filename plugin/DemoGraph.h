#pragma once

#include <juce_graphics/juce_graphics.h>
#include <atomic>

/**
    The display's software renderer: draws the music-driven animation into the
    processor's 736 x 144 display image. Lives in the processor so the animation
    survives closing and reopening the window; driven by the editor's refresh timer.
*/
class DemoGraph
{
public:
    DemoGraph() = default;

    /** Builds every buffer and table; called once by the processor's constructor. */
    void initialize (juce::Image* target, const std::atomic<double>* samples);

    /** Inputs written by the refresh timer before every frame. */
    bool playing = false;
    bool slideNote = false;
    bool accentNote = false;
    bool diabloOn = false;
    float cutoffLevel = 0.0f;
    float resonanceLevel = 0.0f;
    float decayLevel = 0.0f;
    float accentLevel = 0.5f;
    double bpm = 120.0;

    juce::Image* targetImage = nullptr;
    const std::atomic<double>* samples = nullptr;
    bool initialised = false;
};
