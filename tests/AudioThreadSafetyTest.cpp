/*
 * Checks that processBlock allocates no heap memory and writes only finite, bounded samples while
 * it gets random MIDI, random parameter jumps and random block lengths at several sample rates.
 * renderRandomly builds a processor with a fake host playing at 133 BPM, prepares it, generates a
 * phrase and starts the sequencer, then runs its block loop. Each pass resizes the buffer without
 * reallocating, fills the MIDI, moves parameters, advances the play-head position and times
 * processBlock alone under a heap_counter::Watch. A second test hands processBlock a block far
 * longer than prepareToPlay announced.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "HeapCounter.h"
#include "TestHelpers.h"

#include <random>


using namespace testing_helpers;

namespace
{
    /** Random MIDI of every kind the processor handles, plus junk it must ignore. */
    void addRandomMidi (juce::MidiBuffer& midi, int numSamples, std::mt19937& rng)
    {
        // Zero to six events per block; byte gives 0..127 values for notes, velocities, channels
        // and controllers, and kind picks one of six message types.
        std::uniform_int_distribution<int> count (0, 6), byte (0, 127), kind (0, 5);
        const int events = count (rng);
        for (int e = 0; e < events; ++e)
        {
            // Positions fall inside the block, which needs numSamples of at least 1;
            // renderRandomly only passes 1..maxBlock.
            const int pos = std::uniform_int_distribution<int> (0, numSamples - 1) (rng);
            // Maps 0..127 onto channels 1..16.
            const int channel = 1 + byte (rng) % 16;
            switch (kind (rng))
            {
                case 0:  midi.addEvent (juce::MidiMessage::noteOn (channel, byte (rng), (juce::uint8) byte (rng)), pos); break;
                case 1:  midi.addEvent (juce::MidiMessage::noteOff (channel, byte (rng)), pos); break;
                // Two 7-bit bytes make a 14-bit wheel value of 0..16383, e.g. 64 * 128 + 0 = 8192
                // at the centre.
                case 2:  midi.addEvent (juce::MidiMessage::pitchWheel (channel, byte (rng) * 128 + byte (rng)), pos); break;
                case 3:  midi.addEvent (juce::MidiMessage::controllerEvent (channel, byte (rng), byte (rng)), pos); break;
                case 4:  midi.addEvent (juce::MidiMessage::programChange (channel, byte (rng)), pos); break;
                default: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, byte (rng)), pos); break;
            }
        }
    }

    /** Moves random parameters to random (sometimes extreme) values between blocks. */
    void automateRandomly (KorvaneAudioProcessor& p, std::mt19937& rng)
    {
        std::uniform_int_distribution<int> which (0, KorvaneAudioProcessor::numParameters - 1);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (int i = 0; i < 2; ++i)
        {
            // One time in four the value is exactly 0 or 1, the ends of the normalised range;
            // otherwise it is uniform in between.
            const float v = (rng() % 4 == 0) ? (float) (rng() % 2) : value (rng);
            p.parameters.getParameter (KorvaneAudioProcessor::parameterIDs[(size_t) which (rng)])->setValueNotifyingHost (v);
        }
    }

    // Totals over every block of a run; peak is taken from finite samples only.
    struct RenderStats { long allocations = 0; long nonFinite = 0; float peak = 0.0f; };

    RenderStats renderRandomly (double sampleRate, int maxBlock, int numBlocks, unsigned seed)
    {
        KorvaneAudioProcessor p;
        FakePlayHead head;
        head.bpm = 133.0;
        head.playing = true;
        p.setPlayHead (&head);
        p.prepareToPlay (sampleRate, maxBlock);
        p.generatePhrase (52);
        p.startSequencer();

        std::mt19937 rng (seed);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        // Reserves MIDI storage up front so adding events does not have to grow it.
        midi.ensureSize (4096);
        RenderStats stats;
        double ppq = 0.0;

        for (int b = 0; b < numBlocks; ++b)
        {
            const int numSamples = std::uniform_int_distribution<int> (1, maxBlock) (rng);
            // The last argument avoids reallocation, so shrinking and regrowing up to maxBlock
            // keeps the allocation made at construction.
            buffer.setSize (2, numSamples, false, false, true);
            midi.clear();
            addRandomMidi (midi, numSamples, rng);
            automateRandomly (p, rng);
            head.ppq = ppq;
            // Advances by the block's length in quarter notes, e.g. 480 samples at 48 kHz is 0.01
            // s, times 133 / 60 gives about 0.0222.
            ppq += numSamples / sampleRate * 133.0 / 60.0;

            // The watch covers only processBlock, so the test's own MIDI and parameter work is not
            // counted.
            heap_counter::Watch watch;
            p.processBlock (buffer, midi);
            stats.allocations += watch.stop();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    if (! std::isfinite (s))
                        ++stats.nonFinite;
                    else
                        stats.peak = std::max (stats.peak, std::abs (s));
                }
        }

        // head is destroyed before p, so the processor is detached first and holds no dangling
        // play-head pointer.
        p.setPlayHead (nullptr);
        return stats;
    }
}

TEST (AudioThreadSafety, NoAllocationAndOnlyFiniteSamplesAcrossRatesAndBlockSizes)
{
    struct Case { double sampleRate; int maxBlock; int numBlocks; };
    // Block sizes run from single samples to 8192, with fewer blocks where each one is longer.
    const Case cases[] = {
        { 22050.0, 1, 3000 },
        { 44100.0, 64, 3000 },
        { 48000.0, 512, 2000 },
        { 96000.0, 2048, 300 },
        { 192000.0, 8192, 100 },
    };

    // A different but fixed seed per case keeps every run repeatable.
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        const auto stats = renderRandomly (c.sampleRate, c.maxBlock, c.numBlocks, seed++);
        EXPECT_EQ (stats.allocations, 0) << c.sampleRate << " Hz, blocks up to " << c.maxBlock;
        EXPECT_EQ (stats.nonFinite, 0) << c.sampleRate << " Hz, blocks up to " << c.maxBlock;
        // The voice's ceiling (1.41 at full output), at most doubled by its DC blocker when a
        // held full-scale level flips.
        EXPECT_LE (stats.peak, 2.0f * 1.41f) << c.sampleRate << " Hz";
    }
}

// No play head is set here; the 20000-sample buffer is far beyond the 256 announced to
// prepareToPlay.
TEST (AudioThreadSafety, BlocksLargerThanAnnouncedStillRenderWithoutAllocating)
{
    KorvaneAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 20000);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (45, 127), 0);
    midi.addEvent (noteOff (45), 15000);

    heap_counter::Watch watch;
    p.processBlock (buffer, midi);
    EXPECT_EQ (watch.stop(), 0);
    // The note-off at sample 15000 must still take effect inside the oversized block.
    EXPECT_FALSE (p.synth.note().gate);
    // processBlock leaves the MIDI buffer empty afterwards.
    EXPECT_TRUE (midi.isEmpty());
}
