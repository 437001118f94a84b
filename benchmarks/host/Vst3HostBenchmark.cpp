// How fast the shipped VST3 plays as a host runs it: the built bundle loaded through JUCE's
// VST3 hosting, stereo at 48 kHz in 512-sample blocks, playing the same acid line as the voice
// benchmarks as MIDI notes for 60 s. Everything the host's call costs counts: the VST3
// wrapper's event and parameter handling, the float conversion, sequencer, voice and scope.
//
//   cmake --build build --target KorvaneHostBenchmark && build/KorvaneHostBenchmark_artefacts/Release/KorvaneHostBenchmark
//
// KORVANE_BENCHMARK_BUNDLE=/path/to/Korvane.vst3 measures another build of the bundle (an
// older one, say, to compare before and after in one session).

#include "../AcidLine.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

using namespace acid_line;

namespace
{
    juce::String bundlePath()
    {
        const auto chosen = juce::SystemStats::getEnvironmentVariable ("KORVANE_BENCHMARK_BUNDLE", {});
        return chosen.isNotEmpty() ? chosen : juce::String (KORVANE_VST3_BUNDLE);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath());
        if (found.isEmpty())
        {
            error = "no VST3 plug-in in " + bundlePath();
            return nullptr;
        }
        return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    }

    /** Sets the twelve knobs by the names the host shows; false if one is missing. */
    bool setKnobs (juce::AudioPluginInstance& plugin, const std::array<float, 12>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
        {
            const juce::String name (ParameterTable::rows[i].name);
            auto& parameters = plugin.getParameters();
            const auto match = std::find_if (parameters.begin(), parameters.end(),
                                             [&] (auto* p) { return p->getName (64) == name; });
            if (match == parameters.end())
                return false;
            (*match)->setValueNotifyingHost (values[i]);
        }
        return true;
    }
}

static void Vst3ThroughHost (benchmark::State& state)
{
    BlockPlayer player;
    double renderCpuSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::String error;
        auto plugin = loadPlugin (error);
        if (plugin == nullptr || ! setKnobs (*plugin, knobSettings[(size_t) state.range (0)]))
        {
            state.SkipWithError (plugin == nullptr ? error.toRawUTF8() : "a knob's parameter is missing");
            return;
        }
        plugin->setPlayConfigDetails (0, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
        state.ResumeTiming();

        if (! (player.play (*plugin, renderCpuSeconds) > 0.0))
        {
            state.SkipWithError ("the plug-in stayed silent: these figures would not be of it playing");
            return;
        }

        state.PauseTiming();
        plugin->releaseResources();
        plugin.reset();
        state.ResumeTiming();
    }

    reportRate (state, renderCpuSeconds, player.samplesPerPlay());
}
BENCHMARK (Vst3ThroughHost)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return runBenchmarks (argc, argv);
}
