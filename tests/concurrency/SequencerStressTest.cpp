#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "../TestHelpers.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// The phrase and RUN hand-over under load: one thread renders blocks against a moving host
// transport while this thread generates phrases and switches RUN as fast as it can. Built
// with ThreadSanitizer in CI, which reports any unsynchronised access between the two.

namespace
{
    /** A restless host: besides moving on, every so often it stops, starts, relocates,
        changes tempo and metre or leaves the play head out altogether. Only the render thread
        moves and reads it, as a host's audio thread does. */
    void moveRestlessly (testing_helpers::FakePlayHead& head, int numSamples, double sampleRate, int block)
    {
        head.moveOn (numSamples, sampleRate);

        if (block % 97 == 0)   head.playing = ! head.playing;
        if (block % 151 == 0)  head.ppq = (block % 7) * 0.37;
        if (block % 211 == 0)  head.bpm = *head.bpm > 150.0 ? 90.0 : *head.bpm + 37.0;
        if (block % 263 == 0)  head.numerator = head.numerator == 4 ? 3 : 4;
        head.present = block % 331 != 0;
    }
}

TEST (SequencerStress, PhrasesAndRunSwitchedWhileRendering)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr int messageOperations = 4000;
    constexpr int minimumBlocks = 1500;

    KorvaneAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    testing_helpers::FakePlayHead playHead;
    processor.setPlayHead (&playHead);

    std::atomic<bool> messageThreadDone { false };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<int> nonFiniteSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;

        while (! messageThreadDone.load())
        {
            buffer.clear();
            midi.clear();
            if (block % 50 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 20, (juce::uint8) 100), 3);
            if (block % 50 == 7)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (block - 7) % 20), 5);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    if (! std::isfinite (s))
                        nonFiniteSamples.fetch_add (1);
                }

            moveRestlessly (playHead, blockSize, sampleRate, ++block);
            blocksRendered.store (block);
        }
    });

    // This thread plays the editor: GENERATE, RUN on and off, the option toggles, and the
    // refresh timer's reads.
    juce::Random choice (20240611);
    int started = 0, generated = 0;

    // Both sides stay busy until each has done its share, so the two really overlap.
    int op = 0;
    for (; op < messageOperations || blocksRendered.load() < minimumBlocks; ++op)
    {
        switch (choice.nextInt (8))
        {
            case 0:
            case 1:
                processor.generatePhrase (48 + choice.nextInt (12));
                ++generated;
                break;
            case 2:
                processor.generatePhrase (48 + choice.nextInt (12), (juce::int64) op);
                ++generated;
                break;
            case 3:
                if (! processor.sequencerRunning.load())
                {
                    processor.startSequencer();
                    ++started;
                }
                break;
            case 4:
                if (processor.sequencerRunning.load())
                    processor.stopSequencer();
                break;
            case 5:
                // RUN off and straight on again, both before the next block most of the time.
                processor.stopSequencer();
                processor.startSequencer();
                ++started;
                break;
            case 6:
                processor.accentEnabled = choice.nextBool();
                processor.slideEnabled = choice.nextBool();
                processor.restEnabled = choice.nextBool();
                if (choice.nextInt (10) == 0)
                    processor.setPhrase ({});
                break;
            default:
            {
                // What the refresh timer and the drag export read.
                juce::ignoreUnused (processor.hostBpm.load(), processor.hostPlaying.load(),
                                    processor.slideIndicator.load(), processor.accentIndicator.load(),
                                    processor.sixteenthPulse.load(), processor.key.load());
                int highest = 0;
                for (const auto& n : processor.phrase)
                    highest = std::max (highest, n.pitch);
                EXPECT_LE (highest, 71);
                break;
            }
        }

        if (op % 4 == 0)
            std::this_thread::yield();
    }

    messageThreadDone.store (true);
    audio.join();

    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_GE (blocksRendered.load(), minimumBlocks);
    EXPECT_GE (op, messageOperations);
    EXPECT_GT (started, 0);
    EXPECT_GT (generated, 0);

    // Once the dust settles, the sequencer still works: RUN on, then off silences the voice.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.generatePhrase (50);
    if (! processor.sequencerRunning.load())
        processor.startSequencer();
    processor.processBlock (buffer, midi);
    processor.stopSequencer();
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.synth.note().gate);
    EXPECT_EQ (processor.heldNotes.size(), 0);

    processor.setPlayHead (nullptr);
}
