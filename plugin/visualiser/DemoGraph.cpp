#include "DemoGraph.h"
#include "DemoGraphAssets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The frame pipeline: buffers, the shared blend operations, the scene director, pause and
// resume transitions, scan lines and the final fade. The scenes and overlays live in
// DemoGraphTiles.cpp, DemoGraphDancers.cpp, DemoGraphStars.cpp, DemoGraphEffects.cpp and
// DemoGraphOverlays.cpp.

constexpr int DemoGraph::SceneDirector::sceneLists[3][8];

const std::array<std::array<unsigned int, 8>, 4> DemoGraph::palettes {{
    {{ 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u }},
    {{ 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFF00FFAAu, 0xFF0000FFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFFFFA500u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFAAu, 0xFFFF0000u, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
}};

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
    assets = sharedAssets();
    blendTable = assets->blend.data();
    sineTable = assets->sine.data();

    // The background is per instance: the zoom-out pastes the display into it and keeps it.
    background.reset (new unsigned int[(size_t) Assets::backgroundSize]);
    std::memcpy (background.get(), assets->background.data(), sizeof (unsigned int) * (size_t) Assets::backgroundSize);
    zoomCrop = zeroed<unsigned int> ((size_t) Assets::zoomCapacity);
    zoomScaled = zeroed<unsigned int> ((size_t) Assets::zoomCapacity);

    targetImage = target;

    fadeFrame = zeroed<unsigned int> (displaySize);
    starBuffer = zeroed<unsigned int> (displaySize);
    trailBuffer = zeroed<unsigned int> (displaySize);
    scanlineBuffer = zeroed<unsigned int> (displaySize);
    frozenFrame = zeroed<unsigned int> (displaySize);

    samples = sampleSnapshot;

    warpedTileBuffer = zeroed<juce::uint8> (Assets::tileSize);
    std::memcpy (warpedTileBuffer.get(), assets->tileAlpha.data(), Assets::tileSize);

    ringWindowA = zeroed<juce::uint8> (displaySize);
    ringWindowB = zeroed<juce::uint8> (displaySize);

    paletteCursor = 0;
    takeNextPalette();

    danceIndex = 0;
    currentFrame = zeroed<juce::uint8> ((size_t) (frameWidth * frameHeight));

    // The dancers are at most 2.5 x 200 pixels wide and 288 source rows tall, well inside
    // one display size each; the scene checks every size against this before writing.
    dancerMaskBuffer = zeroed<juce::uint8> (displaySize);
    danceScratchA = zeroed<juce::uint8> (displaySize);
    danceScratchB = zeroed<juce::uint8> (displaySize);
    danceScratchC = zeroed<juce::uint8> (displaySize);

    columnMap = zeroed<int> (columnMapSize);

    createStarLayers();
    smileys.reserve ((size_t) smileyMaximum);
    const int count = smileyMinimum + (int) ((float) (smileyMaximum - smileyMinimum) * juce::jlimit (0.0f, 1.0f, resonanceLevel));
    for (int i = 0; i < count; ++i)
    {
        static constexpr int directions[4][2] = { { 1, 1 }, { 1, -1 }, { -1, 1 }, { -1, -1 } };
        Smiley s {};
        s.x = (float) (nextRandom() % (displayWidth - smileySize));
        s.y = (float) (nextRandom() % (displayHeight - smileySize));
        const int d = nextRandom() % 4;
        s.dx = directions[d][0];
        s.dy = directions[d][1];
        s.face = diabloOn ? nextRandom() % 2 : 0;
        s.speed = (float) (nextRandom() * 4.656613e-10 * 1.5 + 0.5);
        smileys.push_back (s);
    }

    initialised = true;
}

const unsigned int* DemoGraph::logoPixels() const noexcept { return assets != nullptr ? assets->logo.data() : nullptr; }
const juce::uint8* DemoGraph::danceFrames() const noexcept { return assets != nullptr ? assets->danceFrames.data() : nullptr; }

const unsigned int* DemoGraph::letterPixels (int i) const noexcept
{
    if (assets == nullptr || i < 0 || i >= 8 || assets->letters[(size_t) i].empty())
        return nullptr;
    return assets->letters[(size_t) i].data();
}

float DemoGraph::bannerCurve (int i) const noexcept
{
    return assets != nullptr ? assets->curve[(size_t) juce::jlimit (0, Assets::curveLength - 1, i)] : 0.0f;
}

int DemoGraph::nextRandom() noexcept
{
    return (int) (randomSource() >> 1);
}

void DemoGraph::takeNextPalette() noexcept
{
    palette = palettes[(size_t) paletteCursor];
    paletteCursor = (paletteCursor + 1) % (int) palettes.size();
}

//==============================================================================
void DemoGraph::SceneDirector::run (DemoGraph& graph)
{
    const double cutoff = graph.cutoffLevel, resonance = graph.resonanceLevel, decay = graph.decayLevel;

    sceneLevel = cutoff < 0.3 ? 0 : 1;
    bool trigger = false;

    if (cutoff > 0.7 && resonance > 0.7)
    {
        sceneLevel = 2;
        trigger = (cutoff > 0.9 && resonance > 0.9 && decay > 0.5) ? graph.sixteenthPulse : graph.eighthToggle;
    }
    else if (sceneLevel == 1 && cutoff < 0.55)
    {
        // Between the two thresholds the scenes change only every fourth eighth note.
        if (graph.eighthToggle && ! prevEighthToggle)
            ++levelOneCounter;
        if (levelOneCounter >= 4)
        {
            levelOneCounter = 0;
            trigger = true;
        }
    }
    else
    {
        trigger = graph.eighthToggle;
    }

    if (trigger && ! lastTrigger && graph.scene >= 0)
    {
        graph.scene = sceneLists[sceneLevel][sceneCursor];
        if (++sceneCursor >= 8)
            sceneCursor = 0;
    }

    lastTrigger = trigger;
    prevEighthToggle = graph.eighthToggle;
}

bool DemoGraph::isAnimating() const noexcept
{
    const bool pauseDue = ! playing && ! paused;
    const bool fading = fadeCounter > 0 && fadeCounter < frameCounter;   // a waiting fade does not move
    const bool lettersMoving = bannerOn && bannerClock < bannerSettledClock;
    return playing || pauseDue || fading || zoomActive || lettersMoving;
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
    fadeCounter = 10;
    fadeDirection = -1;
    std::memcpy (fadeFrame.get(), pixels, sizeof (unsigned int) * (size_t) displaySize);
}

void DemoGraph::startTransition()
{
    if (fadeFrame == nullptr || ! displayUsable())
        return;

    fadeCounter = 10;
    fadeDirection = -1;
    copyDisplayInto (fadeFrame.get());
}

void DemoGraph::handleDisplayClick (bool hostPlaying)
{
    if (! hostPlaying)
        return;

    scene = scene >= 0 ? -1 : clickRandom.nextInt (3);
    startTransition();
}

//==============================================================================
void DemoGraph::renderFrame()
{
    if (scanlineBuffer == nullptr || frozenFrame == nullptr || fadeFrame == nullptr || logoPixels() == nullptr)
        return;

    if (! displayUsable())
        return;

    juce::Image::BitmapData data (*targetImage, juce::Image::BitmapData::readWrite);

    // Every pass treats the display as one run of 736 x 144 words.
    if (data.pixelStride != 4 || data.lineStride != displayWidth * 4)
        return;

    auto* dst = reinterpret_cast<unsigned int*> (data.data);

    zoomBookkeeping (dst);

    if (! playing)
    {
        if (! paused)
        {
            savedScene = scene;
            scene = -1;
            paused = true;
            if (savedScene > 0)
                beginTransition (dst);
        }
    }
    else
    {
        if (paused)
        {
            scene = savedScene;
            paused = false;
            if (savedScene > 0)
                beginTransition (dst);
        }

        phase += 0.005f;
        if (phase >= 1.0f)
            phase = 0.0f;
    }

    renderScene (dst);

    if (accentNote && ! prevAccentNote)
        shakeCounter = 0;
    if (playing && scene >= 0)
        zoomAndShake (dst);

    zoomOut (dst);
    drawTrace (dst);
    drawBanner (dst);
    drawScanLines (dst);
    applyFade (dst);

    if (playing)
        ++frameCounter;

    prevSlideNote = slideNote;
    prevAccentNote = accentNote;
}

void DemoGraph::renderScene (unsigned int* dst)
{
    switch (scene)
    {
        case -1: std::memcpy (dst, logoPixels(), sizeof (unsigned int) * (size_t) displaySize); break;
        case 0:  renderDancersScene (dst); break;
        case 1:  renderTilesScene(); break;
        case 2:  renderStarsScene (dst); break;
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
    if (! (fadeCounter > 0 && fadeCounter < frameCounter))
        return;

    float f = (float) (10 - fadeCounter) / 10.0f;
    if (fadeDirection < 0)
        f = 1.0f - f;
    const int a = (int) (f * 255.0f);

    const unsigned int* src = fadeCounter >= 6 ? fadeFrame.get() : dst;
    for (int i = 0; i < displaySize; ++i)
        dst[i] = scale (src[i], a);

    if (--fadeCounter == 5)
        fadeDirection = 1;
}
