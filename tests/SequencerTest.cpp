#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <atomic>
#include <optional>


using testing_helpers::FakePlayHead;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double samplesPerBeatAt120 = 24000.0;

    struct Event
    {
        int block = 0;
        int offset = 0;
        juce::int64 sample = 0;
        bool isOn = false;
        int pitch = 0;
        int velocity = 0;
        int channel = 0;
    };

    Note note (int pitch, double start, double length, int velocity = 90)
    {
        return { pitch, start, length, velocity, false };
    }

    /**
        A processor at 48 kHz with a fake play head. pass() runs only the sequencer and
        reports its events at absolute sample positions; render() runs whole blocks, so
        the events reach the voice. A playing host moves on with every block.
    */
    struct Rig
    {
        Rig()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, 8192);
            processor.prepareToPlay (sampleRate, 8192);
            processor.setPlayHead (&head);
        }

        ~Rig() { processor.setPlayHead (nullptr); }

        std::vector<Event> pass (int numSamples)
        {
            juce::AudioBuffer<double> buffer (1, numSamples);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.generator (buffer, midi);

            std::vector<Event> events;
            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();
                Event e;
                e.block = blockIndex;
                e.offset = metadata.samplePosition;
                e.sample = sample + metadata.samplePosition;
                e.isOn = m.isNoteOn();
                e.pitch = m.getNoteNumber();
                e.velocity = m.getVelocity();
                e.channel = m.getChannel();
                EXPECT_TRUE (m.isNoteOn() || m.isNoteOff());
                EXPECT_GE (e.offset, 0);
                EXPECT_LT (e.offset, numSamples);
                events.push_back (e);
            }

            moveOn (numSamples);
            return events;
        }

        std::vector<Event> passes (int numSamples, int count)
        {
            std::vector<Event> all;
            for (int i = 0; i < count; ++i)
            {
                auto events = pass (numSamples);
                all.insert (all.end(), events.begin(), events.end());
            }
            return all;
        }

        /** A whole block through processBlock; returns the largest magnitude rendered. */
        float render (int numSamples)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            moveOn (numSamples);
            return buffer.getMagnitude (0, 0, numSamples);
        }

        void moveOn (int numSamples)
        {
            head.moveOn (numSamples, sampleRate);
            sample += numSamples;
            ++blockIndex;
        }

        KorvaneAudioProcessor processor;
        FakePlayHead head;
        juce::int64 sample = 0;
        int blockIndex = 0;
    };

    std::vector<Event> onlyNoteOns (const std::vector<Event>& events)
    {
        std::vector<Event> ons;
        for (const auto& e : events)
            if (e.isOn)
                ons.push_back (e);
        return ons;
    }

    std::vector<Event> onlyNoteOffs (const std::vector<Event>& events)
    {
        std::vector<Event> offs;
        for (const auto& e : events)
            if (! e.isOn)
                offs.push_back (e);
        return offs;
    }
}

//==============================================================================
// Note offsets on a free-running clock (host stopped).

TEST (Sequencer, NoteOnLandsOnTheSampleOfItsBarPosition)
{
    // A note at a quarter of a 4/4 bar starts one beat after the loop start: sample 24000 at
    // 120 bpm and 48 kHz, whatever the block size. Block sizes are chosen so the clock's
    // positions are exact in binary, as truncation would otherwise hide a sample of rounding.
    struct Case { double bpm; int blockSize; juce::int64 expectedSample; };
    const Case cases[] = {
        { 120.0, 375, 24000 },    // the note falls exactly on a block start
        { 120.0, 500, 24000 },
        { 120.0, 1125, 24000 },   // inside a block: offset 375
        { 90.0, 375, 32000 },     // the tempo comes from the host even while it is stopped
        { 60.0, 1125, 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bpm " + std::to_string (c.bpm) + " block " + std::to_string (c.blockSize));
        Rig rig;
        rig.head.bpm = c.bpm;
        rig.processor.setPhrase ({ note (60, 0.25, 0.125, 120) });
        rig.processor.startSequencer();

        const auto events = rig.passes (c.blockSize, (int) (2.0 * c.expectedSample / c.blockSize));
        const auto ons = onlyNoteOns (events);
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].sample, c.expectedSample);
        EXPECT_EQ (ons[0].pitch, 60);
        EXPECT_EQ (ons[0].velocity, 120);
        EXPECT_EQ (ons[0].channel, 1);

        // The note-off comes (0.25 + 0.125) of the bar after the loop start: 1.5 beats.
        const auto offs = onlyNoteOffs (events);
        ASSERT_EQ (offs.size(), 1u);
        EXPECT_EQ (offs[0].sample, c.expectedSample * 3 / 2);
    }
}

TEST (Sequencer, NoteExactlyAtBlockStartIsSentAtOffsetZeroAndAtBlockEndWaits)
{
    // 375 samples are exactly 1/64 of a beat: block 63 ends exactly on beat 1.0 and block 64 starts there.
    Rig rig;
    rig.processor.setPhrase ({ note (48, 0.25, 0.05) });
    rig.processor.startSequencer();

    const auto before = rig.passes (375, 64);
    EXPECT_TRUE (onlyNoteOns (before).empty()) << "a note at the block's end position belongs to the next block";

    const auto atStart = rig.pass (375);
    ASSERT_EQ (onlyNoteOns (atStart).size(), 1u);
    EXPECT_EQ (atStart[0].block, 64);
    EXPECT_EQ (atStart[0].offset, 0);
}

TEST (Sequencer, NoteAtTheLoopStartPlaysAtOffsetZeroOfTheFirstBlock)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.05) });
    rig.processor.startSequencer();

    const auto events = rig.pass (512);
    ASSERT_FALSE (events.empty());
    EXPECT_TRUE (events[0].isOn);
    EXPECT_EQ (events[0].offset, 0);
}

TEST (Sequencer, TimeSignatureScalesTheBar)
{
    // The same phrase in 3/4 fits its bar into three quarter notes: the note at half a bar starts
    // after 1.5 beats instead of 2, and the loop repeats every 3 beats.
    struct Case { int numerator; juce::int64 firstOn; juce::int64 loopSamples; };
    const Case cases[] = {
        { 4, 48000, 96000 },
        { 3, 36000, 72000 },
        { 7, 84000, 168000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("numerator " + std::to_string (c.numerator));
        Rig rig;
        rig.head.numerator = c.numerator;
        rig.processor.setPhrase ({ note (55, 0.5, 0.05) });
        rig.processor.startSequencer();

        const auto ons = onlyNoteOns (rig.passes (375, (int) ((c.firstOn + c.loopSamples) / 375 + 4)));
        ASSERT_EQ (ons.size(), 2u);
        EXPECT_EQ (ons[0].sample, c.firstOn);
        EXPECT_EQ (ons[1].sample - ons[0].sample, c.loopSamples);
        EXPECT_EQ (rig.processor.sequencer.getBarLength(), (double) c.numerator);
    }
}

// The first block after the loop wrapped lies a little past the host's beat; it used to take
// the once-only off-beat snap there, jumping the clock over the bar's first note.
TEST (Sequencer, TheDownbeatOfTheSecondBarIsNotSkipped)
{
    Rig rig;
    rig.head.playing = true;
    rig.head.ppq = 0.0;
    rig.processor.setPhrase ({ note (50, 0.0, 0.05), note (57, 0.5, 0.05) });
    rig.processor.startSequencer();

    // 512-sample blocks at 120 bpm: the block after each bar line starts 0.02 beats late.
    const auto ons = onlyNoteOns (rig.passes (512, (int) (3 * 96000 / 512)));
    int downbeats = 0;
    for (const auto& e : ons)
        downbeats += e.pitch == 50 ? 1 : 0;
    EXPECT_EQ (downbeats, 3);
    EXPECT_EQ (ons.size(), 6u);
}

// A slide onto the same key used to strike the key again and then send the first note's
// note-off in the middle of the second note, cutting it.
TEST (Sequencer, ASlideOntoTheSameKeyIsHeldThroughAsOneNote)
{
    Rig rig;
    rig.processor.setPhrase ({ note (48, 0.0, 0.15, 120), note (48, 0.125, 0.05), note (55, 0.5, 0.05) });
    rig.processor.startSequencer();

    const auto events = rig.passes (375, 64);   // one beat: the tied note ends at 0.175 of the bar
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].isOn);
    EXPECT_EQ (events[0].sample, 0);
    EXPECT_FALSE (events[1].isOn);
    EXPECT_EQ (events[1].sample, 16800);

    // Through the voice: the gate stays open from the first note to the tied note's end.
    Rig voice;
    voice.processor.setPhrase ({ note (48, 0.0, 0.15, 120), note (48, 0.125, 0.05) });
    voice.processor.startSequencer();
    for (int i = 0; i < 16800 / 100; ++i)
    {
        voice.render (100);
        ASSERT_TRUE (voice.processor.synth.note().gate) << "at sample " << voice.sample;
    }
    voice.render (100);
    EXPECT_FALSE (voice.processor.synth.note().gate);
}

TEST (Sequencer, RunBeforeAnyPhraseStartsInTheLowestKey)
{
    Rig rig;
    ASSERT_EQ (rig.processor.key.load(), -1);
    rig.processor.startSequencer();
    EXPECT_EQ (rig.processor.key.load(), 48);
    ASSERT_FALSE (rig.processor.phrase.empty());
    for (const auto& n : rig.processor.phrase)
        EXPECT_GE (n.pitch, 36);
}

//==============================================================================
// Following the host.

// The loop used to take the host's place in groups of four quarter notes whatever the metre
// (so in 3/4 it re-snapped to the wrong beat and cut notes in the middle of the host's bars),
// and took a position off the beat only once in the life of the instance.
TEST (Sequencer, FollowsTheHostsPositionFromTheFirstBlock)
{
    struct Onset { int pitch; juce::int64 sample; };
    struct Case
    {
        const char* name;
        int numerator;
        double ppq;
        std::vector<Note> phrase;
        int blocks;
        std::vector<Onset> expected;
    };
    const Case cases[] = {
        // At beat 2 of the host's bar: the loop is there at once.
        { "on a whole beat", 4, 6.0, { note (50, 0.5, 0.05), note (52, 0.75, 0.05) }, 70, { { 50, 0 }, { 52, 24000 } } },
        // From the middle of beat 2: the note at beat 3 comes half a beat later.
        { "in the middle of a beat", 4, 2.5, { note (52, 0.75, 0.05) }, 40, { { 52, 12000 } } },
        // Beat 1 of the host's third 3/4 bar (bars start at 0, 3, 6, 9 ...): the note at two
        // thirds of the bar (beat 2) comes one beat later, the next downbeat (ppq 9) two.
        { "in 3/4", 3, 7.0, { note (50, 0.0, 0.05), note (57, 2.0 / 3.0, 0.05) }, 136, { { 57, 24000 }, { 50, 48000 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.head.numerator = c.numerator;
        rig.head.playing = true;
        rig.head.ppq = c.ppq;
        rig.processor.setPhrase (c.phrase);
        rig.processor.startSequencer();

        const auto ons = onlyNoteOns (rig.passes (375, c.blocks));
        ASSERT_EQ (ons.size(), c.expected.size());
        for (size_t i = 0; i < ons.size(); ++i)
        {
            EXPECT_EQ (ons[i].pitch, c.expected[i].pitch);
            EXPECT_EQ (ons[i].sample, c.expected[i].sample);
        }
    }
}

TEST (Sequencer, EveryStartInTheMiddleOfABeatFollowsTheHost)
{
    Rig rig;
    rig.processor.setPhrase ({ note (52, 0.75, 0.05) });
    rig.processor.startSequencer();
    rig.head.playing = true;
    rig.head.ppq = 2.5;
    rig.passes (375, 40);

    // RUN off and on, host relocated to the middle of beat 1: beat 3 comes 1.5 beats later.
    rig.processor.stopSequencer();
    rig.pass (375);
    rig.processor.startSequencer();
    rig.head.ppq = 1.5;
    const juce::int64 restart = rig.sample;

    const auto ons = onlyNoteOns (rig.passes (375, 100));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].sample - restart, 36000);
}

TEST (Sequencer, HostStartEndsTheSoundingNoteAndStartsTheLineWhereTheHostIs)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.9) });
    rig.processor.startSequencer();

    rig.render (512);
    ASSERT_TRUE (rig.processor.synth.note().gate);

    // The host starts at its bar start: the note of our own clock ends, and the bar's first
    // note starts again on the host's downbeat.
    rig.head.playing = true;
    rig.head.ppq = 0.0;
    const auto events = rig.pass (512);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_FALSE (events[0].isOn);
    EXPECT_TRUE (events[1].isOn);
    EXPECT_EQ (events[0].offset, 0);
    EXPECT_EQ (events[1].offset, 0);
}

TEST (Sequencer, BarLineResetSilencesTheLastTenthOfTheBarWhileTheHostPlays)
{
    Rig rig;
    // One note sounding through the bar line zone and one starting inside it.
    rig.processor.setPhrase ({ note (50, 0.75, 0.24), note (53, 0.98, 0.01) });
    rig.processor.startSequencer();
    rig.head.playing = true;
    rig.head.ppq = 3.0;

    // Beats 3.0 .. 3.9: the first note sounds.
    rig.render (375);
    EXPECT_TRUE (rig.processor.synth.note().gate);
    while (*rig.head.ppq <= 3.9)
        rig.render (375);

    // Past 3.9 of the bar: the voice is cut and nothing starts until the bar line.
    std::vector<Event> inZone;
    while (*rig.head.ppq < 4.0 - 1e-9)
    {
        auto events = rig.pass (375);
        inZone.insert (inZone.end(), events.begin(), events.end());
        EXPECT_FALSE (rig.processor.synth.note().gate);
        EXPECT_EQ (rig.processor.heldNotes.size(), 0);
    }
    EXPECT_TRUE (onlyNoteOns (inZone).empty());
}

TEST (Sequencer, HostStoppedNearTheBarLineDoesNotSilenceTheLine)
{
    // Regression: the bar position is only refreshed while the host plays, so a host stopped in
    // the last tenth of a bar used to keep every note of the free-running loop silent.
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.1), note (53, 0.5, 0.1) });
    rig.processor.startSequencer();
    rig.head.playing = true;
    rig.head.ppq = 3.92;
    rig.pass (375);
    EXPECT_GT (rig.processor.sequencer.getLoopPosition(), 3.9);

    rig.head.playing = false;
    const auto events = rig.passes (375, 64 * 8);
    EXPECT_GE (onlyNoteOns (events).size(), 3u) << "the loop keeps playing on its own clock";

    // And through the voice: the gate opens again.
    bool gateSeen = false;
    for (int i = 0; i < 64 * 4 && ! gateSeen; ++i)
    {
        rig.render (375);
        gateSeen = rig.processor.synth.note().gate;
    }
    EXPECT_TRUE (gateSeen);
}

//==============================================================================
// RUN, phrases and bookkeeping.

TEST (Sequencer, RunOffCutsTheSoundingNoteAtTheNextBlock)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.9) });
    rig.processor.startSequencer();
    rig.render (512);
    ASSERT_TRUE (rig.processor.synth.note().gate);
    ASSERT_TRUE (rig.processor.sequencerRunning);

    rig.processor.stopSequencer();
    EXPECT_FALSE (rig.processor.sequencerRunning);
    rig.render (512);
    EXPECT_FALSE (rig.processor.synth.note().gate);
    EXPECT_EQ (rig.processor.heldNotes.size(), 0);
    EXPECT_TRUE (rig.processor.stopApplied);

    // Stopped: no further notes for a whole bar.
    EXPECT_TRUE (rig.passes (4800, 25).empty());
}

TEST (Sequencer, RunOnWithTheHostStoppedStartsFromTheLoopStart)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.05) });
    rig.processor.startSequencer();
    rig.passes (4000, 10);
    rig.processor.stopSequencer();
    rig.pass (4000);
    rig.processor.startSequencer();

    const auto events = rig.pass (4000);
    ASSERT_FALSE (events.empty());
    EXPECT_TRUE (events[0].isOn);
    EXPECT_EQ (events[0].offset, 0);
}

TEST (Sequencer, StopAndStartBeforeTheNextBlockRestartsCleanly)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.9) });
    rig.processor.startSequencer();
    rig.render (4800);
    rig.render (4800);
    ASSERT_TRUE (rig.processor.synth.note().gate);

    // RUN off and on again faster than one block: the voice is silenced as by the stop,
    // and the loop starts again from its beginning with a fresh note-on.
    rig.processor.stopSequencer();
    rig.processor.startSequencer();
    const auto events = rig.pass (512);
    EXPECT_EQ (rig.processor.heldNotes.size(), 0);
    EXPECT_FALSE (rig.processor.synth.note().gate);
    ASSERT_EQ (onlyNoteOns (events).size(), 1u);
    EXPECT_EQ (events[0].offset, 0);
    EXPECT_TRUE (rig.processor.sequencerRunning);

    // Off with a block in between, a host key held, then on and off again before the next
    // block: it ends stopped, and the stop's clean-up silences the voice as RUN off always does.
    Rig stopped;
    stopped.processor.setPhrase ({ note (50, 0.0, 0.9) });
    stopped.processor.startSequencer();
    stopped.render (512);
    stopped.processor.stopSequencer();
    stopped.render (512);
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        stopped.processor.processBlock (buffer, midi);
    }
    ASSERT_TRUE (stopped.processor.synth.note().gate);

    stopped.processor.startSequencer();
    stopped.processor.stopSequencer();
    EXPECT_TRUE (stopped.pass (512).empty());
    EXPECT_FALSE (stopped.processor.synth.note().gate);
    EXPECT_FALSE (stopped.processor.sequencerRunning);
    EXPECT_TRUE (stopped.passes (4800, 20).empty());
}

// A note-off used to be sent for a note whose note-on never was, which could release a key
// the host was holding.
TEST (Sequencer, ANewNoteWhoseStartHasPassedWaitsForTheNextBarWithoutAStrayNoteOff)
{
    Rig rig;
    rig.processor.setPhrase ({ note (60, 0.875, 0.05) });
    rig.processor.startSequencer();
    rig.passes (375, 64);   // the clock is at beat 1

    // A new phrase whose first note should have started at the loop start: nothing of it is
    // sent for the rest of this bar.
    rig.processor.setPhrase ({ note (50, 0.0, 0.5) });
    EXPECT_TRUE (rig.passes (375, 64 * 3).empty());

    // After the loop wraps it plays normally.
    const auto next = rig.pass (375);
    ASSERT_EQ (onlyNoteOns (next).size(), 1u);
    EXPECT_EQ (next[0].offset, 0);
}

TEST (Sequencer, EmptyPhraseSendsNothingWhileTheClockWraps)
{
    Rig rig;
    rig.processor.setPhrase ({ note (50, 0.0, 0.05) });
    rig.processor.startSequencer();
    rig.processor.setPhrase ({});

    double highest = 0.0;
    int wraps = 0;
    double previous = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_TRUE (rig.pass (1000).empty());
        const double position = rig.processor.sequencer.getLoopPosition();
        highest = std::max (highest, position);
        if (position < previous)
            ++wraps;
        previous = position;
    }

    EXPECT_GE (wraps, 2) << "300 blocks of 1000 samples are more than three bars";
    EXPECT_LT (highest, 4.0);
}

TEST (Sequencer, NewPhraseSilencesTheVoiceAtTheNextBlock)
{
    Rig rig;
    rig.render (256);
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        rig.processor.processBlock (buffer, midi);
    }
    ASSERT_TRUE (rig.processor.synth.note().gate);

    rig.processor.generatePhrase (52);
    EXPECT_EQ (rig.processor.key.load(), 52);
    EXPECT_FALSE (rig.processor.phrase.empty());
    rig.render (256);
    EXPECT_FALSE (rig.processor.synth.note().gate);
    EXPECT_EQ (rig.processor.heldNotes.size(), 0);
}

TEST (Sequencer, StartWithoutAPhraseGeneratesOneInTheCurrentKey)
{
    Rig rig;
    rig.processor.generatePhrase (57, 99);
    rig.processor.setPhrase ({});
    rig.processor.startSequencer();
    EXPECT_FALSE (rig.processor.phrase.empty());
    EXPECT_EQ (rig.processor.key.load(), 57);
    const int base = 45;
    EXPECT_TRUE (rig.processor.phrase.front().pitch == base || rig.processor.phrase.front().pitch == base + 12);
}

TEST (Sequencer, PlaysTheGeneratedPhraseNoteForNote)
{
    Rig rig;
    rig.processor.generatePhrase (50, 31337);
    const auto phrase = rig.processor.phrase;
    rig.processor.startSequencer();

    const auto ons = onlyNoteOns (rig.passes (375, 256));
    ASSERT_EQ (ons.size(), phrase.size());
    for (size_t i = 0; i < phrase.size(); ++i)
    {
        EXPECT_EQ (ons[i].pitch, phrase[i].pitch);
        EXPECT_EQ (ons[i].velocity, phrase[i].velocity);
        EXPECT_EQ (ons[i].sample, (juce::int64) std::llround (phrase[i].start * 4 * samplesPerBeatAt120));
    }
}

TEST (Sequencer, BrokenHostPositionsNeverBreakTheClock)
{
    struct Case { const char* name; double bpm; std::optional<double> ppq; int numerator; bool playing; };
    const Case cases[] = {
        { "zero tempo", 0.0, 1.0, 4, true },
        { "negative tempo", -120.0, 1.0, 4, false },
        { "infinite tempo", std::numeric_limits<double>::infinity(), 1.0, 4, true },
        { "NaN position", 120.0, std::numeric_limits<double>::quiet_NaN(), 4, true },
        { "negative position", 120.0, -2.75, 4, true },
        { "zero numerator", 120.0, 0.0, 0, true },
        { "negative numerator", 120.0, 0.0, -3, false },
        { "no position in quarter notes", 120.0, std::nullopt, 4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.processor.setPhrase ({ note (50, 0.0, 0.1), note (55, 0.5, 0.1) });
        rig.processor.startSequencer();
        rig.head.bpm = c.bpm;
        rig.head.ppq = c.ppq;
        rig.head.numerator = c.numerator;
        rig.head.playing = c.playing;

        for (int i = 0; i < 200; ++i)
        {
            rig.pass (480);
            const auto& clock = rig.processor.sequencer;
            ASSERT_TRUE (std::isfinite (clock.getLoopPosition()));
            ASSERT_GE (clock.getLoopPosition(), 0.0);
            ASSERT_LT (clock.getLoopPosition(), clock.getBarLength());
            ASSERT_GT (clock.getBarLength(), 0.0);
            ASSERT_TRUE (std::isfinite (clock.getBpm()));
            ASSERT_GT (clock.getBpm(), 0.0);
        }
        EXPECT_TRUE (std::isfinite (rig.render (480)));
    }
}

TEST (Sequencer, RunsWithoutAPlayHeadAtTheLastTempo)
{
    Rig rig;
    rig.head.bpm = 90.0;
    rig.processor.setPhrase ({ note (50, 0.25, 0.05) });
    rig.processor.startSequencer();
    rig.pass (375);                       // takes the host's 90 bpm
    rig.processor.setPlayHead (nullptr);

    const auto ons = onlyNoteOns (rig.passes (375, 100));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].sample, 32000);
}

TEST (Sequencer, AudioThreadNeverAllocatesOrFreesWhilePhrasesAndRunChange)
{
    Rig rig;
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random choice (77);
    long heapCalls = 0;

    for (int b = 0; b < 600; ++b)
    {
        // Message-thread side between blocks: allocation is allowed here.
        switch (choice.nextInt (6))
        {
            case 0: rig.processor.generatePhrase (48 + choice.nextInt (12)); break;
            case 1: rig.processor.setPhrase ({}); break;
            case 2: rig.processor.startSequencer(); break;
            case 3: rig.processor.stopSequencer(); break;
            case 4: rig.processor.stopSequencer(); rig.processor.startSequencer(); break;
            default: break;
        }
        if (b % 40 == 0)
            rig.head.playing = ! rig.head.playing;

        const int numSamples = 1 + choice.nextInt (1024);
        buffer.setSize (2, numSamples, false, false, true);
        midi.clear();
        if (b % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);

        heap_counter::Watch watch;
        rig.processor.processBlock (buffer, midi);
        heapCalls += watch.stop();

        rig.moveOn (numSamples);
        ASSERT_TRUE (std::isfinite (buffer.getMagnitude (0, 0, numSamples)));
    }

    EXPECT_EQ (heapCalls, 0);
}
