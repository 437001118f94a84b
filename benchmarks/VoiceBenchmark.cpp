// How fast the voice renders: a one-bar acid line (accents, slides through overlapping
// notes) looped for 60 s at 48 kHz, (a) through the voice alone, as the plug-in renders it
// and as the exact reference renders it, and (b) through the processor's processBlock in
// 512-sample float blocks with the notes as MIDI events. Reports nanoseconds per output
// sample, the real-time factor and milliseconds of work per second of audio, all in process
// CPU time, and the number of samples rendered, which turns a callgrind instruction total
// into instructions per sample (see the README's benchmark section).
//
//   cmake --build build --target KorvaneBenchmarks && ./build/KorvaneBenchmarks --benchmark_filter=Voice
//
// This file also holds the main() of the whole KorvaneBenchmarks program (other benchmark
// files must not define one), because the processor needs JUCE's GUI environment.
//
// knobs:0 is an acid setting with accent, sub and drive; knobs:1 the plug-in's default knobs.
// VoiceThroughProcessBlockWhileAKnobTurns plays the same with CUTOFF turning all the time.

#include "AcidLine.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "tb303Synth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

using namespace acid_line;

namespace
{
    /** Knob positions in the parameter table's order as the voice's inputs. */
    TB303Inputs inputsFrom (const std::array<float, 12>& v)
    {
        TB303Inputs in;
        for (int row = 0; row < TB303Knobs::numKnobs; ++row)
            in.knobs.*TB303Knobs::knobAt (row) = v[(size_t) row];
        in.pitchBend = 0.5f;
        in.stepSeconds = stepSeconds;
        return in;
    }

    /** The note handling and inputs the processor gives the voice, minus the host. */
    struct VoiceDriver
    {
        TB303Synth voice;
        TB303Inputs inputs;

        explicit VoiceDriver (const std::array<float, 12>& knobValues) : inputs (inputsFrom (knobValues))
        {
            voice.prepare (sampleRate);
        }

        /** The voice's own note handling, as the processor uses it. */
        void apply (const NoteEvent& e)
        {
            if (e.velocity > 0)
                voice.noteOn (e.note, e.velocity);
            else
                voice.noteOff (e.note);
        }

        /** The inputs, handed over at the start and again after every event, as the processor does. */
        void writeInputs()
        {
            voice.setInputs (inputs);
        }
    };

}

//==============================================================================
/** The voice without the processor: exact = false renders the stretches between events in
    one go, as the processor does; exact = true renders the reference sample by sample. */
template <bool exact>
static void renderVoiceAlone (benchmark::State& state)
{
    const int totalSamples = (int) (renderSeconds * sampleRate);
    const auto events = loopedEvents (totalSamples);
    const auto& knobValues = knobSettings[(size_t) state.range (0)];
    double renderCpuSeconds = 0.0;

    // Rendered a block at a time into one small buffer, as a host's buffer would be.
    std::array<double, blockSize> out {};

    for (auto _ : state)
    {
        VoiceDriver driver (knobValues);
        driver.writeInputs();
        size_t next = 0;
        double sum = 0.0;
        const double start = cpuSeconds();

        for (int i = 0; i < totalSamples;)
        {
            // At most one event per sample, as the processor applies them.
            if (next < events.size() && events[next].position <= i)
            {
                driver.apply (events[next++]);
                driver.writeInputs();
            }

            int runEnd = next < events.size() ? std::clamp (events[next].position, i + 1, totalSamples) : totalSamples;
            runEnd = std::min (runEnd, i + blockSize);
            const int length = runEnd - i;

            if constexpr (exact)
            {
                for (int n = 0; n < length; ++n)
                    driver.voice.processSampleExact (out[(size_t) n]);
            }
            else
            {
                driver.voice.processSamples (out.data(), length);
            }

            sum += out[(size_t) length - 1];
            i = runEnd;
        }
        renderCpuSeconds += cpuSeconds() - start;
        benchmark::DoNotOptimize (sum);
    }

    reportRate (state, renderCpuSeconds, totalSamples);
}

static void VoiceAlone (benchmark::State& state) { renderVoiceAlone<false> (state); }
BENCHMARK (VoiceAlone)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void VoiceAloneExact (benchmark::State& state) { renderVoiceAlone<true> (state); }
BENCHMARK (VoiceAloneExact)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** Sets the knobs (in the parameter table's order) and prepares the processor as a host would. */
template <typename KnobValues>
static void prepareWithKnobs (KorvaneAudioProcessor& processor, const KnobValues& knobValues)
{
    for (size_t i = 0; i < knobValues.size(); ++i)
        processor.parameters.getParameter (ParameterTable::rows[i].id)->setValueNotifyingHost (knobValues[i]);
    processor.prepareToPlay (sampleRate, blockSize);
}

static void VoiceThroughProcessBlock (benchmark::State& state)
{
    const auto& knobValues = knobSettings[(size_t) state.range (0)];
    BlockPlayer player;
    double renderCpuSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        KorvaneAudioProcessor processor;
        prepareWithKnobs (processor, knobValues);
        state.ResumeTiming();

        player.play (processor, renderCpuSeconds);
    }

    reportRate (state, renderCpuSeconds, player.samplesPerPlay());
}
BENCHMARK (VoiceThroughProcessBlock)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** The same line while CUTOFF turns all the time: controller 74 in every block, sweeping up
    and down once a second, so the voice always renders along a knob's ramp. */
static void VoiceThroughProcessBlockWhileAKnobTurns (benchmark::State& state)
{
    const auto& knobValues = knobSettings[(size_t) state.range (0)];
    BlockPlayer player;
    double renderCpuSeconds = 0.0;

    const int numBlocks = player.samplesPerPlay() / blockSize;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (auto _ : state)
    {
        state.PauseTiming();
        KorvaneAudioProcessor processor;
        prepareWithKnobs (processor, knobValues);
        state.ResumeTiming();

        double sum = 0.0;
        const double start = cpuSeconds();
        for (int b = 0; b < numBlocks; ++b)
        {
            const double second = (double) b * blockSize / sampleRate;
            const double triangle = 1.0 - std::abs (2.0 * (second - std::floor (second)) - 1.0);
            midi.clear();
            midi.addEvents (player.blockMidi[(size_t) b], 0, -1, 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (int) (20.0 + 100.0 * triangle)), blockSize / 3);
            processor.processBlock (player.buffer, midi);
            sum += std::abs (player.buffer.getSample (0, blockSize - 1));
        }
        renderCpuSeconds += cpuSeconds() - start;
        benchmark::DoNotOptimize (sum);
    }

    reportRate (state, renderCpuSeconds, player.samplesPerPlay());
}
BENCHMARK (VoiceThroughProcessBlockWhileAKnobTurns)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

//==============================================================================
// The main() of every benchmark in this program (other benchmark files must not define one).
int main (int argc, char** argv)
{
    return runBenchmarks (argc, argv);
}
