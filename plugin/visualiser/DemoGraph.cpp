#include "DemoGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The frame pipeline: buffers, the scene director, pause and resume transitions, the order of
// the passes, scan lines and the final fade. The scenes and overlays are classes of their own
// (DemoGraphTiles, DemoGraphDancers, DemoGraphStars, DemoGraphRaster, DemoGraphEffects and
// DemoGraphOverlays); they are called from here and call nothing back.

constexpr DemoGraph::Scene DemoGraph::SceneDirector::sceneLists[3][8];

namespace
{
    template <typename T>
    std::unique_ptr<T[]> zeroed (size_t count)
    {
        return std::unique_ptr<T[]> (new T[count]());
    }
}

DemoGraph::DemoGraph() = default;
DemoGraph::~DemoGraph() = default;

//==============================================================================
void DemoGraph::initialize (juce::Image* target, const std::atomic<double>* sampleSnapshot)
{
    // The decoded art, the unpacked dance strip, the ring masks and the tables never change,
    // so every instance of the process shares one copy; only what a frame writes is per instance.
    assets = Assets::shared();
    blender.table = assets->blend.data();

    targetImage = target;

    fadeFrame = zeroed<unsigned int> (displaySize);
    scanlineBuffer = zeroed<unsigned int> (displaySize);
    columnMap = zeroed<int> (columnMapSize);

    accentZoom.prepare (*assets, columnMap.get(), columnMapSize);
    accentShake.prepare (random, scanlineBuffer.get(), columnMap.get(), columnMapSize);
    rasterScroll.prepare (assets->sine.data(), scanlineBuffer.get());
    scopeTrace.prepare (sampleSnapshot);
    tilesScene.prepare (*assets);
    dancersScene.prepare (*assets, columnMap.get(), columnMapSize);
    learnBanner.prepare (*assets);
    starsScene.prepare (*assets, random, previous, columnMap.get(), columnMapSize);

    initialised = true;
}

//==============================================================================
void DemoGraph::SceneDirector::run (const Inputs& inputs, DemoGraph& graph)
{
    const double cutoff = inputs.cutoffLevel, resonance = inputs.resonanceLevel, decay = inputs.decayLevel;

    sceneLevel = cutoff < 0.3 ? 0 : 1;
    bool trigger = false;

    if (cutoff > 0.7 && resonance > 0.7)
    {
        sceneLevel = 2;
        trigger = (cutoff > 0.9 && resonance > 0.9 && decay > 0.5) ? inputs.sixteenthPulse : inputs.eighthToggle;
    }
    else if (sceneLevel == 1 && cutoff < 0.55)
    {
        // Between the two thresholds the scenes change only every fourth eighth note.
        if (inputs.eighthToggle && ! prevEighthToggle)
            ++levelOneCounter;
        if (levelOneCounter >= 4)
        {
            levelOneCounter = 0;
            trigger = true;
        }
    }
    else
    {
        trigger = inputs.eighthToggle;
    }

    if (trigger && ! lastTrigger && graph.scene() != Scene::logo)
    {
        graph.setScene (sceneLists[sceneLevel][sceneCursor]);
        if (++sceneCursor >= 8)
            sceneCursor = 0;
    }

    lastTrigger = trigger;
    prevEighthToggle = inputs.eighthToggle;
}

bool DemoGraph::isAnimating (const Inputs& inputs) const noexcept
{
    const bool pauseDue = ! inputs.playing && ! state.paused;
    const bool fading = state.fadeCounter > 0 && state.fadeCounter < state.frameCounter;   // a waiting fade does not move
    return inputs.playing || pauseDue || fading || accentZoom.zoomActive || learnBanner.isMoving();
}

//==============================================================================
bool DemoGraph::displayUsable() const
{
    return initialised && targetImage != nullptr && targetImage->isValid()
        && targetImage->getWidth() == displayWidth && targetImage->getHeight() == displayHeight
        && targetImage->getFormat() == juce::Image::ARGB;
}

void DemoGraph::copyDisplayInto (unsigned int* buffer) const
{
    if (! displayUsable() || buffer == nullptr)
        return;

    const juce::Image::BitmapData data (*targetImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < displayHeight; ++y)
        std::memcpy (buffer + y * displayWidth, data.getLinePointer (y), sizeof (unsigned int) * (size_t) displayWidth);
}

void DemoGraph::beginTransition (const unsigned int* pixels)
{
    state.fadeCounter = 10;
    state.fadeDirection = -1;
    std::memcpy (fadeFrame.get(), pixels, sizeof (unsigned int) * (size_t) displaySize);
}

void DemoGraph::startTransition()
{
    if (fadeFrame == nullptr || ! displayUsable())
        return;

    state.fadeCounter = 10;
    state.fadeDirection = -1;
    copyDisplayInto (fadeFrame.get());
}

void DemoGraph::handleDisplayClick (bool hostPlaying)
{
    if (! hostPlaying)
        return;

    state.scene = state.scene != Scene::logo ? Scene::logo : static_cast<Scene> (clickRandom.nextInt (3));
    startTransition();
}

//==============================================================================
void DemoGraph::renderFrame (const Inputs& inputs)
{
    if (scanlineBuffer == nullptr || fadeFrame == nullptr || logoPixels() == nullptr)
        return;

    if (! displayUsable())
        return;

    juce::Image::BitmapData data (*targetImage, juce::Image::BitmapData::readWrite);

    // Every pass treats the display as one run of 736 x 144 words.
    if (data.pixelStride != 4 || data.lineStride != displayWidth * 4)
        return;

    auto* dst = reinterpret_cast<unsigned int*> (data.data);

    accentZoom.startFrame (dst, inputs, state.scene != Scene::logo, state.frameCounter);
    pauseOrResume (dst, inputs.playing);
    renderScene (dst, inputs);

    if (inputs.accentNote && ! previous.accentNote)
        accentShake.restart();
    if (inputs.playing && state.scene != Scene::logo)
        accentShake.zoomAndShake (dst, inputs);

    accentZoom.zoomOut (dst);
    scopeTrace.draw (dst, state.scene == Scene::logo, inputs.accentNote);
    learnBanner.draw (dst);
    drawScanLines (dst);
    applyFade (dst);

    if (inputs.playing)
        ++state.frameCounter;

    previous = inputs;
}

void DemoGraph::pauseOrResume (unsigned int* dst, bool playing)
{
    if (! playing)
    {
        if (! state.paused)
        {
            state.savedScene = state.scene;
            state.scene = Scene::logo;
            state.paused = true;
            if (fadesAcross (state.savedScene))
                beginTransition (dst);
        }
    }
    else
    {
        if (state.paused)
        {
            state.scene = state.savedScene;
            state.paused = false;
            if (fadesAcross (state.savedScene))
                beginTransition (dst);
        }

        dancersScene.advancePhase();
    }
}

void DemoGraph::renderScene (unsigned int* dst, const Inputs& inputs)
{
    switch (state.scene)
    {
        case Scene::logo:    std::memcpy (dst, logoPixels(), sizeof (unsigned int) * (size_t) displaySize); break;
        case Scene::dancers: dancersScene.render (dst, inputs, state.frameCounter, rasterScroll); break;
        case Scene::tiles:   tilesScene.render (dst, inputs, rasterScroll); break;
        case Scene::stars:   starsScene.render (dst, inputs); break;
        default: break;
    }
}

void DemoGraph::drawScanLines (unsigned int* dst)
{
    // Even rows keep their full value, so only the odd rows are touched. Every byte of a row is
    // scaled (a loop the compiler turns into vector code), then the alpha bytes are put back.
    auto* scratch = scanlineBuffer.get();
    auto* scaled = reinterpret_cast<juce::uint8*> (scratch);
    for (int y = 1; y < displayHeight; y += 2)
    {
        unsigned int* row = dst + y * displayWidth;
        const auto* bytes = reinterpret_cast<const juce::uint8*> (row);
        for (int i = 0; i < displayWidth * 4; ++i)
            scaled[i] = (juce::uint8) ((juce::uint16) (bytes[i] * 7) / 10);
        for (int x = 0; x < displayWidth; ++x)
            row[x] = (row[x] & 0xFF000000u) | (scratch[x] & 0x00FFFFFFu);
    }
}

void DemoGraph::applyFade (unsigned int* dst)
{
    // A transition waits until more frames have been played than it has left to run.
    if (! (state.fadeCounter > 0 && state.fadeCounter < state.frameCounter))
        return;

    float f = (float) (10 - state.fadeCounter) / 10.0f;
    if (state.fadeDirection < 0)
        f = 1.0f - f;
    const int a = (int) (f * 255.0f);

    const unsigned int* src = state.fadeCounter >= 6 ? fadeFrame.get() : dst;
    for (int i = 0; i < displaySize; ++i)
        dst[i] = blender.scale (src[i], a);

    if (--state.fadeCounter == 5)
        state.fadeDirection = 1;
}
