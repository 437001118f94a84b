/*
 * Runs the editor's refresh ticks, snapshots and processor commands on the test thread while a
 * second thread calls processBlock with random MIDI. Afterwards the test expects no non-finite
 * samples on channel 0 and at least 400 rendered blocks. AudioThread owns the FakePlayHead the
 * processor reads. The head is installed before rendering starts and removed only after the thread
 * has joined and the editor is gone.
 */
#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "../TestHelpers.h"

#include <atomic>
#include <random>
#include <thread>

// The window against the audio thread: one thread renders blocks with notes and a moving
// transport while this (the message) thread runs the editor's refresh ticks, paints the
// window and presses its commands. Built with ThreadSanitizer in CI, which reports any
// unsynchronised access between what the editor reads and what the audio thread writes.

namespace
{
    testing_helpers::FakePlayHead playingAt128()
    {
        testing_helpers::FakePlayHead head;
        head.playing = true;
        head.bpm = 128.0;
        return head;
    }

    /** The audio side: blocks with random notes and pitch wheel, until told to stop. */
    struct AudioThread
    {
        explicit AudioThread (KorvaneAudioProcessor& p) : processor (p) {}

        void run (const std::atomic<bool>& stop)
        {
            constexpr double sampleRate = 48000.0;
            constexpr int blockSize = 256;
            // The fixed seed repeats the MIDI from run to run, but not its timing against the
            // message thread.
            std::mt19937 rng (7);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            // Rendering continues after stop until at least 400 blocks are done, which the final
            // EXPECT_GE relies on.
            while (! stop.load() || blocks < 400)
            {
                midi.clear();
                // About one block in three gets a note-on with pitch 40..69 and velocity 60..127.
                // Note-offs draw their pitch separately, so many match no sounding note.
                if (rng() % 3 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int) (rng() % 30), (juce::uint8) (60 + rng() % 68)), (int) (rng() % blockSize));
                if (rng() % 3 == 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (int) (rng() % 30)), (int) (rng() % blockSize));
                // The pitch wheel value spans the whole 14-bit range 0..16383.
                if (rng() % 17 == 0)
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (rng() % 16384)), 0);

                buffer.clear();
                processor.processBlock (buffer, midi);
                // Only this thread moves the head and flips playing every 300 blocks.
                head.moveOn (blockSize, sampleRate);
                if (++blocks % 300 == 0)
                    head.playing = ! head.playing;

                // Only channel 0 is checked.
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (0, i)))
                        ++nonFinite;
            }
        }

        KorvaneAudioProcessor& processor;
        testing_helpers::FakePlayHead head = playingAt128();
        // These are plain longs that the test reads only after join(), so the join orders every
        // write before the reads.
        long blocks = 0, nonFinite = 0;
    };
}

TEST (EditorAudioStress, RefreshTicksAndCommandsWhileRendering)
{
    KorvaneAudioProcessor processor { &KorvaneAudioProcessorEditor::create };
    AudioThread audio (processor);
    // The head must be in place before the first processBlock, because the processor reads it from
    // the render thread.
    processor.setPlayHead (&audio.head);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // Calling timerCallback directly runs one refresh tick without a message loop, so the editor
    // has to be a juce::Timer.
    auto* refresh = dynamic_cast<juce::Timer*> (editor.get());
    ASSERT_NE (refresh, nullptr);

    std::atomic<bool> stop { false };
    std::thread renderer ([&] { audio.run (stop); });

    std::mt19937 rng (11);
    for (int tick = 0; tick < 400; ++tick)
    {
        refresh->timerCallback();

        switch (rng() % 12)
        {
            // Four of the twelve outcomes do nothing, so some ticks only refresh.
            case 0:  processor.generatePhrase (48 + (int) (rng() % 12)); break;
            case 1:  processor.startSequencer(); break;
            case 2:  processor.stopSequencer(); break;
            case 3:  processor.requestPanic(); break;
            case 4:  processor.parameters.getParameter ("cutoff")->setValueNotifyingHost ((float) (rng() % 100) / 100.0f); break;
            case 5:  processor.parameters.getParameter ("resonance")->setValueNotifyingHost (rng() % 2 == 0 ? 1.0f : 0.3f); break;
            case 6:  processor.parameters.getParameter ("diablo")->setValueNotifyingHost ((float) (rng() % 2)); break;
            case 7:  processor.accentEnabled = ! processor.accentEnabled; break;
            default: break;
        }

        // This paints the whole editor at ticks 0, 100, 200 and 300.
        if (tick % 100 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());
    }

    // The render thread is joined before the editor is destroyed and before the play head is
    // cleared, so nothing is still rendering while they go.
    stop = true;
    renderer.join();
    editor.reset();
    processor.setPlayHead (nullptr);

    EXPECT_EQ (audio.nonFinite, 0);
    EXPECT_GE (audio.blocks, 400);
}
