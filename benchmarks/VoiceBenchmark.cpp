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

#include "PluginProcessor.h"
#include "tb303Synth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double renderSeconds = 60.0;
    constexpr int blockSize = 512;

    // Without a play head the processor takes a sixteenth to be 0.1 s; the line uses the same grid.
    constexpr double stepSeconds = 0.1;

    struct LineNote { double step; double lengthSteps; int note; int velocity; };

    // One bar of sixteenths. Velocity 120 is an accent; a note that outlasts the start of the
    // next one makes that one a slide (and releasing it glides back to the lowest held key).
    const LineNote acidLine[] = {
        { 0, 0.5, 33, 120 }, { 1, 0.5, 45, 90 },  { 2, 1.25, 36, 90 }, { 3, 0.5, 48, 120 },
        { 4, 0.5, 33, 90 },  { 6, 0.5, 43, 120 }, { 7, 1.25, 31, 90 }, { 8, 0.5, 43, 90 },
        { 9, 0.5, 45, 120 }, { 10, 0.5, 33, 90 }, { 11, 2.25, 40, 90 }, { 12, 0.75, 38, 120 },
        { 13, 0.5, 45, 90 }, { 14, 0.5, 36, 120 }, { 15, 0.5, 48, 90 },
    };

    // Knob positions (raw 0..1) in the processor's parameter order. Setting 0 is an acid sound
    // with accent, sub oscillator and drive, which keeps both limiters busy; setting 1 is the
    // plug-in's defaults (no accent level, no sub, no drive).
    const std::array<const char*, 12> knobIDs { "osc", "tune", "detune", "cutoff", "resonance", "envMod",
                                               "decay", "release", "accent", "subAmount", "drive", "output" };
    const std::array<std::array<float, 12>, 2> knobSettings { {
        { 0.0f, 0.5f, 0.1f, 0.25f, 0.85f, 0.7f, 0.05f, 0.05f, 0.7f, 0.2f, 0.3f, 0.6f },
        { 0.0f, 0.5f, 0.0f, 0.099f, 0.909f, 0.659f, 0.02f, 0.05f, 0.0f, 0.0f, 0.0f, 0.6f },
    } };

    struct NoteEvent { int position; int note; int velocity; }; // velocity 0 = note-off

    /** The line looped over the whole render, in sample order (offs before ons at the same sample). */
    std::vector<NoteEvent> loopedEvents (int totalSamples)
    {
        const double stepSamples = stepSeconds * sampleRate;
        const double barSamples = 16.0 * stepSamples;
        std::vector<NoteEvent> events;

        for (double bar = 0.0; bar * barSamples < totalSamples; bar += 1.0)
        {
            for (const auto& n : acidLine)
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

    TB303Knobs knobsFrom (const std::array<float, 12>& v)
    {
        TB303Knobs k;
        k.osc = v[0];
        k.tune = v[1];
        k.detune = v[2];
        k.cutoff = v[3];
        k.resonance = v[4];
        k.envMod = v[5];
        k.decay = v[6];
        k.release = v[7];
        k.accent = v[8];
        k.subAmount = v[9];
        k.drive = v[10];
        k.output = v[11];
        return k;
    }

    /** The note handling and input mapping the processor gives the voice, minus the host. */
    struct VoiceDriver
    {
        TB303Synth voice;
        TB303Knobs knobs;

        explicit VoiceDriver (const std::array<float, 12>& knobValues) : knobs (knobsFrom (knobValues))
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

        /** The processor's mapping, written at the start and again after every event. */
        void writeInputs()
        {
            voice.setInputs (voiceInputsFromKnobs (knobs, voice.accented, 0.5f, stepSeconds));

            if (! voice.smoothedWaveformInitialised)
            {
                voice.smoothedWaveform = knobs.osc;
                voice.smoothedWaveformInitialised = true;
            }
        }
    };

    /** Process CPU time, so that other people's work on a shared machine does not count. */
    double cpuSeconds() { return (double) std::clock() / CLOCKS_PER_SEC; }

    void reportRate (benchmark::State& state, double renderCpuSeconds, int samplesPerIteration)
    {
        const double samples = (double) state.iterations() * samplesPerIteration;
        state.counters["ns_per_sample"] = renderCpuSeconds * 1.0e9 / samples;
        state.counters["realtime_factor"] = samples / sampleRate / renderCpuSeconds;
        state.counters["ms_per_audio_second"] = renderCpuSeconds * 1000.0 / (samples / sampleRate);
        // Divides a callgrind instruction total into instructions per sample (see the README).
        state.counters["samples"] = samples;
    }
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

static void VoiceThroughProcessBlock (benchmark::State& state)
{
    const int totalSamples = (int) (renderSeconds * sampleRate);
    const int numBlocks = totalSamples / blockSize;
    const auto events = loopedEvents (numBlocks * blockSize);
    const auto& knobValues = knobSettings[(size_t) state.range (0)];

    // Each block's MIDI is prepared up front; the processor empties the buffer it is given,
    // so the events are copied into a reserved working buffer before every block.
    std::vector<juce::MidiBuffer> blockMidi ((size_t) numBlocks);
    for (const auto& e : events)
    {
        const auto message = e.velocity > 0 ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) e.velocity)
                                            : juce::MidiMessage::noteOff (1, e.note);
        blockMidi[(size_t) (e.position / blockSize)].addEvent (message, e.position % blockSize);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    double renderCpuSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        KorvaneAudioProcessor processor;
        for (size_t i = 0; i < knobIDs.size(); ++i)
            processor.parameters.getParameter (knobIDs[i])->setValueNotifyingHost (knobValues[i]);
        processor.prepareToPlay (sampleRate, blockSize);
        state.ResumeTiming();

        double sum = 0.0;
        const double start = cpuSeconds();
        for (int b = 0; b < numBlocks; ++b)
        {
            midi.clear();
            midi.addEvents (blockMidi[(size_t) b], 0, -1, 0);
            processor.processBlock (buffer, midi);
            sum += buffer.getSample (0, blockSize - 1);
        }
        renderCpuSeconds += cpuSeconds() - start;
        benchmark::DoNotOptimize (sum);
    }

    reportRate (state, renderCpuSeconds, numBlocks * blockSize);
}
BENCHMARK (VoiceThroughProcessBlock)->ArgName ("knobs")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

//==============================================================================
// The main() of every benchmark in this program: processors and images need JUCE's GUI
// environment for their whole life.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceEnvironment;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
