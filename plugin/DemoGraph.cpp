/*
 * Holds DemoGraph's shared palette table, its defaulted constructor and destructor, and
 * initialize, which records where frames go and what they read. The compositing helpers hand back
 * one of their arguments unchanged, and the art accessors return null pointers. The drawing steps
 * return without touching the image.
 */
#include "DemoGraph.h"

// Bodies are being filled in; the interface above is what the editor codes against.

struct DemoGraph::Assets {};

// Four palettes of eight packed 32-bit colours each, as a static member shared by every DemoGraph
// instance rather than held per object.
const std::array<std::array<unsigned int, 8>, 4> DemoGraph::palettes {{
    {{ 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFF00FFFFu, 0xFF800080u, 0xFF800080u, 0xFF800080u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u }},
    {{ 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFF00FFAAu, 0xFF0000FFu, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
    {{ 0xFFFFA500u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFAAu, 0xFFFF0000u, 0xFF800080u, 0xFF800080u, 0xFF800080u }},
}};

DemoGraph::DemoGraph() = default;
DemoGraph::~DemoGraph() = default;

// Both pointers are stored as they are, without taking ownership. The caller keeps the image and
// the displayWidth atomics alive for the graph's whole life, as the benchmark's Display does by
// declaring them before its graph member, so they are destroyed after it.
void DemoGraph::initialize (juce::Image* target, const std::atomic<double>* sampleSnapshot)
{
    targetImage = target;
    samples = sampleSnapshot;
    initialised = true;
}

void DemoGraph::renderFrame() {}
void DemoGraph::handleDisplayClick (bool) {}
void DemoGraph::startTransition() {}
void DemoGraph::SceneDirector::run (DemoGraph&) {}
// over returns dst, blendColors returns a and scale returns src, so the blend factor and shift
// arguments have no effect on the result.
unsigned int DemoGraph::over (unsigned int, unsigned int dst) const noexcept { return dst; }
unsigned int DemoGraph::blendColors (unsigned int a, unsigned int, float) const noexcept { return a; }
unsigned int DemoGraph::scale (unsigned int src, int) const noexcept { return src; }
void DemoGraph::getCurrentDanceFrame (int) {}
void DemoGraph::clipArray (const juce::uint8*, juce::uint8*, int, int, int, int, int, int) {}
void DemoGraph::scaleImage (const juce::uint8*, juce::uint8*, int, int, int, int) {}
void DemoGraph::add_dance (juce::uint8*, int, int, const juce::uint8*, int, int, int, int) {}
void DemoGraph::drawConcentricCircles (int, int, int, int) {}
void DemoGraph::drawMirraAndLogoTiled() {}
void DemoGraph::rasterScrollImage (unsigned int*) {}
void DemoGraph::updateAndDrawSmileys (unsigned int*) {}
void DemoGraph::scaleUpAndCenterClip (const unsigned int*, unsigned int*, int, int, float) {}
void DemoGraph::zoomAndShake (unsigned int*) {}
void DemoGraph::scaleImageARGB (const unsigned int*, unsigned int*, int, int, int, int) {}
unsigned int DemoGraph::determineWaveColor (const unsigned int*, int, int) const { return 0xFFFFFFFFu; }
void DemoGraph::takeNextPalette() noexcept {}
const unsigned int* DemoGraph::logoPixels() const noexcept { return nullptr; }
const juce::uint8* DemoGraph::danceFrames() const noexcept { return nullptr; }
const unsigned int* DemoGraph::letterPixels (int) const noexcept { return nullptr; }
float DemoGraph::bannerCurve (int) const noexcept { return 0.0f; }
void DemoGraph::loadLetters (Assets&, const std::array<std::pair<const void*, int>, 8>&) {}
