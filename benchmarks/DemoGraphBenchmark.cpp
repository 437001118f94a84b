// How long one visualiser frame takes, per scene and with the accent effects, and what a
// processor instance costs to build and keep. The display shares the host's message thread
// with every other plug-in window, so a frame should stay far below its 16 ms.
//
//   ./build/KorvaneBenchmarks --benchmark_filter=DemoGraph
//
// Frame figures: the reported time is the mean; median_frame is the median over all frames
// of the run, per_pixel that median divided by the 736 x 144 pixels. Memory: the heap bytes
// (allocated, whether touched yet or not) that one more processor and its DemoGraph add.

#include "DemoGraph.h"
#include "DemoGraphAssets.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
    enum class Effect { none, slide, shake, zoom, banner };

    using Scene = DemoGraph::Scene;

    struct FrameSetting { const char* name; Scene scene; bool playing; Effect effect; };

    const FrameSetting frameSettings[] = {
        { "logo",               Scene::logo,    false, Effect::none },
        { "dancers",            Scene::dancers, true,  Effect::none },
        { "tiles",              Scene::tiles,   true,  Effect::none },
        { "stars",              Scene::stars,   true,  Effect::none },
        { "dancers+raster",     Scene::dancers, true,  Effect::slide },
        { "tiles+raster",       Scene::tiles,   true,  Effect::slide },
        { "stars+trail",        Scene::stars,   true,  Effect::slide },
        { "dancers+shake",      Scene::dancers, true,  Effect::shake },
        { "tiles+shake",        Scene::tiles,   true,  Effect::shake },
        { "stars+shake",        Scene::stars,   true,  Effect::shake },
        { "dancers+zoom+shake", Scene::dancers, true,  Effect::zoom },
        { "tiles+zoom+shake",   Scene::tiles,   true,  Effect::zoom },
        { "stars+zoom+shake",   Scene::stars,   true,  Effect::zoom },
        { "stars+banner",       Scene::stars,   true,  Effect::banner },
    };

    struct Display
    {
        juce::Image image { juce::Image::ARGB, DemoGraph::displayWidth, DemoGraph::displayHeight, true };
        std::unique_ptr<std::atomic<double>[]> samples { new std::atomic<double>[(size_t) DemoGraph::displayWidth] };
        DemoGraph graph;

        Display()
        {
            for (int i = 0; i < DemoGraph::displayWidth; ++i)
                samples[(size_t) i].store (0.5 + 0.4 * std::sin (i * 0.07));   // a busy trace
            graph.initialize (&image, samples.get());
        }
    };

    void DemoGraphFrame (benchmark::State& state)
    {
        const auto& setting = frameSettings[state.range (0)];
        state.SetLabel (setting.name);

        Display display;
        auto& g = display.graph;
        DemoGraph::Inputs in;
        g.setScene (setting.scene);
        in.playing = true;
        in.cutoffLevel = 0.7f;
        in.resonanceLevel = setting.effect == Effect::zoom ? 1.0f : 0.6f;
        in.decayLevel = 0.8f;
        in.accentLevel = 1.0f;
        in.diabloOn = true;
        in.bpm = 130.0;
        for (int i = 0; i < 20; ++i)
            g.renderFrame (in);

        in.playing = setting.playing;
        in.slideNote = setting.effect == Effect::slide;
        in.accentNote = setting.effect == Effect::shake || setting.effect == Effect::zoom;
        if (setting.effect == Effect::banner)
            g.startBanner();

        std::vector<double> frameSeconds;
        frameSeconds.reserve (1 << 16);
        for (auto _ : state)
        {
            // Tiles change colour on the sixteenths; the stars keep 37 smileys.
            in.sixteenthToggle = ! in.sixteenthToggle;
            const auto start = std::chrono::steady_clock::now();
            g.renderFrame (in);
            frameSeconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (g.banner().on && g.banner().clock >= DemoGraph::bannerSettledClock)
                g.startBanner();
        }

        std::nth_element (frameSeconds.begin(), frameSeconds.begin() + (long) frameSeconds.size() / 2, frameSeconds.end());
        const double median = frameSeconds[frameSeconds.size() / 2];
        state.counters["median_frame_us"] = median * 1e6;
        state.counters["per_pixel_ns"] = median * 1e9 / DemoGraph::displaySize;
    }

    //==============================================================================
    // Construction: the shared art is built once per process; every processor after that only
    // allocates and clears its own frame buffers.

    void DemoGraphSharedArtBuild (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (DemoGraph::Assets::build());
    }

    void DemoGraphProcessorConstruction (benchmark::State& state)
    {
        KorvaneAudioProcessor first;   // the shared art exists from here on
        for (auto _ : state)
        {
            auto processor = std::make_unique<KorvaneAudioProcessor>();
            benchmark::DoNotOptimize (processor.get());
            state.PauseTiming();
            processor.reset();
            state.ResumeTiming();
        }
    }

    size_t heapBytes()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    // Run it on its own (--benchmark_filter=DemoGraphInstanceMemory) for the first instance's
    // and the first window's figures: they also pay for what the process builds once (the
    // shared art), which an earlier benchmark of the same run would already have paid.
    void DemoGraphInstanceMemory (benchmark::State& state)
    {
        const auto heapFor = [] (auto&& step)
        {
            const size_t before = heapBytes();
            step();
            return (double) (heapBytes() - before);
        };

        // An instance whose window has not opened yet, then its first window: the visualiser's
        // buffers, and the art every instance shares.
        std::vector<std::unique_ptr<KorvaneAudioProcessor>> processors;
        state.counters["heap_MB_first_processor"]
            = heapFor ([&] { processors.push_back (std::make_unique<KorvaneAudioProcessor>()); }) / 1e6;
        state.counters["heap_MB_first_window_visualiser"]
            = heapFor ([&] { processors.back()->prepareVisualiser(); }) / 1e6;

        double heap = 0.0, heapWindow = 0.0, heapDemoGraph = 0.0;
        int instances = 0;
        for (auto _ : state)
        {
            heap += heapFor ([&] { processors.push_back (std::make_unique<KorvaneAudioProcessor>()); });
            heapWindow += heapFor ([&] { processors.back()->prepareVisualiser(); });

            // The visualiser's share, measured on its own (while it lives).
            const size_t before = heapBytes();
            {
                Display display;
                heapDemoGraph += (double) (heapBytes() - before);
            }
            ++instances;
        }

        state.counters["heap_MB_per_processor"] = heap / instances / 1e6;
        state.counters["heap_MB_per_window_visualiser"] = heapWindow / instances / 1e6;
        state.counters["heap_MB_per_DemoGraph"] = heapDemoGraph / instances / 1e6;
    }
}

BENCHMARK (DemoGraphFrame)->DenseRange (0, (int) std::size (frameSettings) - 1)->Unit (benchmark::kMicrosecond)->MinTime (0.5);
BENCHMARK (DemoGraphSharedArtBuild)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (DemoGraphProcessorConstruction)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (DemoGraphInstanceMemory)->Iterations (8);
