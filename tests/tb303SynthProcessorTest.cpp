// The voice as the processor drives it: note events from a MIDI buffer restart (or, legato,
// do not restart) the envelopes, and the rendered block is the voice's own output.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    struct Event { int position; juce::MidiMessage message; };

    void render (KorvaneAudioProcessor& processor, int numSamples, const std::vector<Event>& events = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);
        processor.processBlock (buffer, midi);
    }
}

TEST (TB303SynthProcessor, NoteOffAndNoteOnAtTheSamePositionRestartTheEnvelopesButAnOverlapDoesNot)
{
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };

    struct Case { const char* name; std::vector<Event> events; bool expectRestart; };
    const Case cases[] = {
        // One event per sample: the note-off gets sample 100 with the gate closed.
        { "off and on at the same position", { { 100, off (45) }, { 100, on (45) } }, true },
        { "off, then on a sample later", { { 100, off (45) }, { 101, on (45) } }, true },
        // The new key goes down while the old one is held: legato, no restart.
        { "overlapping notes", { { 100, on (48) }, { 100, off (45) } }, false },
    };

    for (const auto& c : cases)
    {
        KorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        render (processor, 512, { { 0, on (45) } });
        for (int block = 0; block < 40; ++block) // about 0.4 s: every envelope is in its decay stage
            render (processor, 512);
        ASSERT_TRUE (processor.synth.state().filterEnvDecaying) << c.name;
        const double decayed = processor.synth.state().filterEnv;

        render (processor, 200, c.events); // 2 ms after the events
        if (c.expectRestart)
            EXPECT_GT (processor.synth.state().filterEnv, 0.9) << c.name;
        else
            EXPECT_LT (processor.synth.state().filterEnv, decayed) << c.name;
        EXPECT_TRUE (processor.synth.note().gate) << c.name;
    }
}
