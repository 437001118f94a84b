#pragma once

// What the voice benchmarks share: a one-bar acid line looped for a minute at 48 kHz, two knob
// settings, playing it through a processor as a host would, the figures they print, and the
// programs' main().

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <vector>

namespace acid_line
{
    constexpr double sampleRate = 48000.0;
    constexpr double renderSeconds = 60.0;
    constexpr int blockSize = 512;

    // Without a play head the processor takes a sixteenth to be 0.1 s; the line uses the same grid.
    constexpr double stepSeconds = 0.1;

    struct LineNote { double step; double lengthSteps; int note; int velocity; };

    // One bar of sixteenths. Velocity 120 is an accent; a note that outlasts the start of the
    // next one makes that one a slide (and releasing it glides back to the lowest held key).
    inline const LineNote line[] = {
        { 0, 0.5, 33, 120 }, { 1, 0.5, 45, 90 },  { 2, 1.25, 36, 90 }, { 3, 0.5, 48, 120 },
        { 4, 0.5, 33, 90 },  { 6, 0.5, 43, 120 }, { 7, 1.25, 31, 90 }, { 8, 0.5, 43, 90 },
        { 9, 0.5, 45, 120 }, { 10, 0.5, 33, 90 }, { 11, 2.25, 40, 90 }, { 12, 0.75, 38, 120 },
        { 13, 0.5, 45, 90 }, { 14, 0.5, 36, 120 }, { 15, 0.5, 48, 90 },
    };

    // Knob positions (raw 0..1) in the parameter table's order, osc to output. Setting 0 is an
    // acid sound with accent, sub oscillator and drive, which keeps both limiters busy; setting
    // 1 is the plug-in's defaults (no accent level, no sub, no drive).
    inline const std::array<std::array<float, 12>, 2> knobSettings { {
        { 0.0f, 0.5f, 0.1f, 0.25f, 0.85f, 0.7f, 0.05f, 0.05f, 0.7f, 0.2f, 0.3f, 0.6f },
        { 0.0f, 0.5f, 0.0f, 0.099f, 0.909f, 0.659f, 0.02f, 0.05f, 0.0f, 0.0f, 0.0f, 0.6f },
    } };

    struct NoteEvent { int position; int note; int velocity; }; // velocity 0 = note-off

    /** The line looped over totalSamples, in sample order (offs before ons at the same sample). */
    inline std::vector<NoteEvent> loopedEvents (int totalSamples)
    {
        const double stepSamples = stepSeconds * sampleRate;
        const double barSamples = 16.0 * stepSamples;
        std::vector<NoteEvent> events;

        for (double bar = 0.0; bar * barSamples < totalSamples; bar += 1.0)
        {
            for (const auto& n : line)
            {
                const int on = (int) std::lround (bar * barSamples + n.step * stepSamples);
                const int off = (int) std::lround (bar * barSamples + (n.step + n.lengthSteps) * stepSamples);
                if (on < totalSamples)
                    events.push_back ({ on, n.note, n.velocity });
                if (off < totalSamples)
                    events.push_back ({ off, n.note, 0 });
            }
        }

        std::stable_sort (events.begin(), events.end(), [] (const NoteEvent& a, const NoteEvent& b)
        {
            return a.position != b.position ? a.position < b.position : a.velocity < b.velocity;
        });
        return events;
    }

    /** The line as MIDI, one buffer per block of blockSize samples, for a whole minute's blocks. */
    inline std::vector<juce::MidiBuffer> midiBlocks (int numBlocks)
    {
        std::vector<juce::MidiBuffer> blocks ((size_t) numBlocks);
        for (const auto& e : loopedEvents (numBlocks * blockSize))
        {
            const auto message = e.velocity > 0 ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) e.velocity)
                                                : juce::MidiMessage::noteOff (1, e.note);
            blocks[(size_t) (e.position / blockSize)].addEvent (message, e.position % blockSize);
        }
        return blocks;
    }

    /** Process CPU time, so that other people's work on a shared machine does not count. */
    inline double cpuSeconds() { return (double) std::clock() / CLOCKS_PER_SEC; }

    inline void reportRate (benchmark::State& state, double renderCpuSeconds, int samplesPerIteration)
    {
        const double samples = (double) state.iterations() * samplesPerIteration;
        state.counters["ns_per_sample"] = renderCpuSeconds * 1.0e9 / samples;
        state.counters["realtime_factor"] = samples / sampleRate / renderCpuSeconds;
        state.counters["ms_per_audio_second"] = renderCpuSeconds * 1000.0 / (samples / sampleRate);
        // Divides a callgrind instruction total into instructions per sample (see the README).
        state.counters["samples"] = samples;
    }

    /** The line's minute of blocks, played through a processor in stereo float blocks as a host
        calls it. */
    struct BlockPlayer
    {
        const int numBlocks = (int) (renderSeconds * sampleRate) / blockSize;

        // Each block's MIDI is prepared up front; the processor empties the buffer it is given,
        // so the events are copied into a reserved working buffer before every block.
        const std::vector<juce::MidiBuffer> blockMidi = midiBlocks (numBlocks);
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;

        BlockPlayer() { midi.ensureSize (4096); }

        int samplesPerPlay() const { return numBlocks * blockSize; }

        /** Plays every block and adds the CPU time it took; returns the sum of each block's last
            sample's magnitude, which is 0 only if the processor stayed silent. */
        double play (juce::AudioProcessor& processor, double& renderCpuSeconds)
        {
            double sum = 0.0;
            const double start = cpuSeconds();
            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();
                midi.addEvents (blockMidi[(size_t) b], 0, -1, 0);
                processor.processBlock (buffer, midi);
                sum += std::abs (buffer.getSample (0, blockSize - 1));
            }
            renderCpuSeconds += cpuSeconds() - start;
            benchmark::DoNotOptimize (sum);
            return sum;
        }
    };

    /** A benchmark program's main(): processors, hosted plug-ins and images need JUCE's GUI
        environment for their whole life. */
    inline int runBenchmarks (int argc, char** argv)
    {
        juce::ScopedJuceInitialiser_GUI juceEnvironment;

        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
}
