/*
 * Exercises KorvaneAudioProcessor by rendering short blocks with MIDI events at chosen sample
 * offsets through renderBlock, then reading its public state: synth.note() and synth.inputs(),
 * heldNotes, the indicator and transport atomics, and displaySamples. Fixture tests share one
 * processor prepared at 48 kHz, and tests that loop over cases call prepareToPlay again so that
 * each case starts with no keys held. Expected pitches come from frequencyOf, which puts every
 * note an octave below concert pitch. Tuning is checked on rendered audio with autocorrelation
 * helpers, and block-splitting is checked by comparing whole renders sample for sample.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestHelpers.h"

using namespace testing_helpers;

namespace
{
    // Each TEST_F gets a new processor, and SetUp has already prepared it at 48 kHz with blocks of
    // up to 512 samples before the test body runs.
    struct Fixture : ::testing::Test
    {
        void SetUp() override { processor.prepareToPlay (48000.0, 512); }
        KorvaneAudioProcessor processor;
    };

    // Equal temperament with A at note 69, halved: note 69 gives 220 Hz, note 45 gives 440 * 2^-2
    // * 0.5 = 55 Hz, and note 60 gives about 130.81 Hz.
    double frequencyOf (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0) * 0.5; }
}

//==============================================================================
TEST (PluginProcessorShell, ReportsNameAndThirteenParametersInLayoutOrder)
{
    // Built and never prepared, so the name, tail, MIDI flags and parameter layout are all read
    // from a fresh object.
    KorvaneAudioProcessor p;
    EXPECT_EQ (p.getName(), "Korvane");
    // A release at its longest (2040 ms to fall 40 dB) rings 5.1 s before it is 100 dB down.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 5.1);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.phrase.empty());
    EXPECT_EQ (p.key.load(), -1);

    // Rows follow the order in which getParameters must return them; defaults are normalised
    // values.
    struct Expected { const char* id; const char* name; float defaultValue; };
    const Expected table[] = {
        { "osc", "Wave Form", 0.0f },   { "tune", "Tuning", 0.5f },       { "detune", "Detune", 0.0f },
        { "cutoff", "Cutoff", 0.099f }, { "resonance", "Resonance", 0.909f }, { "envMod", "Env Mod", 0.659f },
        { "decay", "Decay", 0.02f },    { "release", "Release", 0.05f },  { "accent", "Accent", 0.0f },
        { "subAmount", "Sub Osc", 0.0f }, { "drive", "Drive", 0.0f },     { "output", "Output", 0.6f },
        { "diablo", "Diablo", 0.0f },
    };

    const auto& params = p.getParameters();
    // ASSERT rather than EXPECT, so that a wrong count stops the test before table is indexed past
    // its 13 rows.
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        // A null cast would mean the parameter carries no ID, and the ASSERT stops the loop before
        // it is dereferenced.
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withID, nullptr);
        EXPECT_EQ (withID->paramID, table[i].id);
        // getName (100) allows up to 100 characters, so every name is compared whole.
        EXPECT_EQ (withID->getName (100), table[i].name);
        // The parameters snap to their 0.01 steps, so 0.099 is reported (and played) as 0.1.
        const float snapped = std::round (table[i].defaultValue * 100.0f) / 100.0f;
        // Worked: 0.099 * 100 = 9.9 rounds to 10, giving 0.1; 0.909 gives 0.91 and 0.659 gives
        // 0.66, while 0.0 and 0.6 stay as they are.
        EXPECT_NEAR (withID->getDefaultValue(), snapped, 1e-6f) << table[i].id;
        EXPECT_NEAR (withID->getValue(), snapped, 1e-6f) << table[i].id;
        // The raw value held by the parameter tree must equal the normalised default, so for these
        // defaults the raw and normalised values coincide; the trailing id names the failing row.
        EXPECT_NEAR (p.parameters.getRawParameterValue (table[i].id)->load(), snapped, 1e-6f) << table[i].id;
    }

    // The 0.01 interval on cutoff is what produces the snapping checked above, and diablo must be
    // a true/false switch rather than a float.
    auto* cutoff = dynamic_cast<juce::AudioParameterFloat*> (p.parameters.getParameter ("cutoff"));
    ASSERT_NE (cutoff, nullptr);
    EXPECT_FLOAT_EQ (cutoff->range.interval, 0.01f);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter ("diablo")), nullptr);
}

TEST (PluginProcessorShell, AcceptsMonoAndStereoOutputOnly)
{
    KorvaneAudioProcessor p;
    // Each case builds a layout with one output bus and no input bus, so only the output channel
    // set decides the result.
    struct Case { juce::AudioChannelSet set; bool supported; };
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported) << c.set.getDescription();
    }
    // getBusCount (true) counts input buses: the synth has none, and its single output bus is
    // named "Output".
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

//==============================================================================
TEST_F (Fixture, NoteOnSetsPitchOneOctaveBelowConcert)
{
    // The first note, with no key held, starts at its own pitch (220 Hz for note 69) with no
    // glide.
    renderBlock (processor, 16, { { 0, noteOn (69, 100) } });
    EXPECT_DOUBLE_EQ (processor.synth.note().targetFrequency, 220.0);
    EXPECT_DOUBLE_EQ (processor.synth.note().currentFrequency, 220.0);
    EXPECT_TRUE (processor.synth.note().gate);
    EXPECT_FALSE (processor.synth.note().slide);

    // The note-off at offset 0 comes before the note-on at 4, so note 45 starts from nothing held
    // and gets 55 Hz.
    renderBlock (processor, 16, { { 0, noteOff (69) }, { 4, noteOn (45, 100) } });
    EXPECT_DOUBLE_EQ (processor.synth.note().targetFrequency, 55.0);
}

TEST_F (Fixture, ReleasingTheNewestKeyGlidesToTheLowestHeldKey)
{
    // Keys 60, 67 and 64 go down, then 64 is released; the target moves to 60, the lowest key
    // still held, rather than to 67, which was pressed more recently.
    renderBlock (processor, 64, { { 0, noteOn (60, 100) }, { 10, noteOn (67, 100) }, { 20, noteOn (64, 127) }, { 30, noteOff (64) } });

    EXPECT_DOUBLE_EQ (processor.synth.note().targetFrequency, frequencyOf (60));
    EXPECT_TRUE (processor.synth.note().slide);
    // The released key had velocity 127, yet neither the note nor the indicator is accented,
    // because 64 was struck while other keys were already held.
    EXPECT_FALSE (processor.synth.note().accented);
    EXPECT_TRUE (processor.synth.note().gate);
    EXPECT_EQ (processor.heldNotes.size(), 2);
    EXPECT_FALSE (processor.accentIndicator.load());
}

// A key is down or not. The held-key count used to be note-ons minus note-offs, so two
// overlapping notes of one key and a single note-off left the gate open for good, and the
// controllers hosts send at stop and panic were ignored.
TEST_F (Fixture, EveryKeyIsLetGoWhereAMusicianExpects)
{
    // A controller with value 0; number 123 is All Notes Off and 120 is All Sound Off in the MIDI
    // standard, and JUCE channels count from 1.
    const auto cc = [] (int channel, int number) { return juce::MidiMessage::controllerEvent (channel, number, 0); };

    // Each case gives its events, then the expected gate and number of distinct keys held after
    // one 16-sample block.
    struct Case { const char* name; std::vector<std::pair<int, juce::MidiMessage>> events; bool gateOpen; int keysDown; };
    const Case cases[] = {
        { "one key struck twice, one note-off", { { 0, noteOn (60, 100) }, { 1, noteOn (60, 100) }, { 2, noteOff (60) } }, false, 0 },
        { "overlapping notes of one key", { { 0, noteOn (60, 100) }, { 4, noteOn (60, 90) }, { 6, noteOff (60) }, { 9, noteOff (60) } }, false, 0 },
        { "All Notes Off on channel 1", { { 0, noteOn (60, 100) }, { 1, noteOn (64, 100) }, { 2, cc (1, 123) } }, false, 0 },
        { "All Notes Off on channel 16", { { 0, noteOn (60, 100) }, { 2, cc (16, 123) } }, false, 0 },
        { "All Sound Off on channel 10", { { 0, noteOn (60, 100) }, { 1, noteOn (40, 100) }, { 2, cc (10, 120) } }, false, 0 },
        { "a note-off of a key never pressed, another key down", { { 0, noteOn (60, 100) }, { 1, noteOff (61) } }, true, 1 },
        { "a note-off of a key never pressed, nothing down", { { 0, noteOff (61) }, { 1, noteOff (62) } }, false, 0 },
        { "the lower key stays after the higher one ends", { { 0, noteOn (60, 100) }, { 1, noteOn (64, 100) }, { 2, noteOff (64) } }, true, 1 },
        { "a key played after All Notes Off sounds", { { 0, noteOn (60, 100) }, { 1, cc (3, 123) }, { 2, noteOn (62, 100) } }, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Preparing again before each case clears the held keys and closes the gate, so no case
        // inherits the previous one's notes.
        processor.prepareToPlay (48000.0, 512);
        renderBlock (processor, 16, c.events);
        EXPECT_EQ (processor.synth.note().gate, c.gateOpen);
        // heldNotes holds each key at most once: a key struck twice counts as one, so a single
        // note-off releases it.
        EXPECT_EQ (processor.heldNotes.size(), c.keysDown);
    }
}

TEST_F (Fixture, AccentNeedsVelocity110AndNoHeldKey)
{
    // indicator is the accent light, and slideIndicator shows a legato note.
    struct Case { int velocity; bool keyAlreadyHeld; bool accented; bool indicator; bool slideIndicator; };
    const Case cases[] = {
        { 109, false, false, false, false },
        { 110, false, true,  true,  false },
        { 127, false, true,  true,  false },
        { 127, true,  false, true,  true },
        { 100, true,  false, false, true },
    };

    for (const auto& c : cases)
    {
        processor.prepareToPlay (48000.0, 512);
        // With key 50 already down, note 55 becomes a slide; at velocity 127 the indicator still
        // lights although the note itself is not accented.
        if (c.keyAlreadyHeld)
            renderBlock (processor, 8, { { 0, noteOn (50, 100) } });

        // Worked threshold: velocity 109 gives no accent, while 110 and 127 both do when nothing
        // else is held.
        renderBlock (processor, 8, { { 0, noteOn (55, c.velocity) } });
        EXPECT_EQ (processor.synth.note().accented, c.accented) << c.velocity << " held " << c.keyAlreadyHeld;
        EXPECT_EQ (processor.accentIndicator.load(), c.indicator) << c.velocity;
        EXPECT_EQ (processor.slideIndicator.load(), c.slideIndicator) << c.velocity;
    }
}

TEST_F (Fixture, EventsAtTheSamePositionAreAllApplied)
{
    // Two note-ons at one position land on consecutive samples.
    renderBlock (processor, 8, { { 3, noteOn (60, 100) }, { 3, noteOn (64, 100) } });
    // Both keys count as held, and the newer key, 64, sounds as a slide from 60; a release, by
    // contrast, returns to the lowest key.
    EXPECT_EQ (processor.heldNotes.size(), 2);
    EXPECT_DOUBLE_EQ (processor.synth.note().targetFrequency, frequencyOf (64));
    EXPECT_TRUE (processor.synth.note().slide);
}

// Events that find no sample of their own before the block ends used to be dropped,
// leaving a note hanging; they are applied right after the block's last sample.
TEST_F (Fixture, LateNoteOffInAOneSampleBlockIsNotLost)
{
    // Both events sit at offset 0 of a one-sample block, so the note-off has no sample of its own,
    // yet it must still close the gate before renderBlock returns.
    renderBlock (processor, 1, { { 0, noteOn (60, 100) }, { 0, noteOff (60) } });
    EXPECT_FALSE (processor.synth.note().gate);
    EXPECT_EQ (processor.heldNotes.size(), 0);

    // Four events share offset 1 of a two-sample block; only the first gets a sample, and the
    // other three must still be applied.
    renderBlock (processor, 2, { { 1, noteOn (60, 100) }, { 1, noteOn (62, 100) }, { 1, noteOff (62) }, { 1, noteOff (60) } });
    EXPECT_FALSE (processor.synth.note().gate);
    EXPECT_EQ (processor.heldNotes.size(), 0);
}

TEST_F (Fixture, PitchWheelMapsToThreeDecimals)
{
    struct Case { int value; float expected; };
    // Each expected value is the wheel position's share of 0..16383, rounded to three decimals: 1
    // gives about 0.00006, which rounds to 0.0, and 8192 gives about 0.50003, which rounds to 0.5.
    const Case cases[] = { { 8192, 0.5f }, { 0, 0.0f }, { 16383, 1.0f }, { 4096, 0.25f }, { 12288, 0.75f }, { 1, 0.0f } };

    for (const auto& c : cases)
    {
        // The bend is sent on channel 3, so it is honoured on channels other than 1.
        renderBlock (processor, 4, { { 0, juce::MidiMessage::pitchWheel (3, c.value) } });
        // The processor's copy and the synth's input must agree after the same block.
        EXPECT_FLOAT_EQ (processor.lastPitchBend, c.expected) << c.value;
        EXPECT_FLOAT_EQ (processor.synth.inputs().pitchBend, c.expected) << c.value;
    }
}

// The count of held keys used to survive prepareToPlay, so the first note afterwards glided
// in as a legato note (and a missing note-off kept the gate open until the "!" panic).
TEST_F (Fixture, PrepareAndTransportStopLeaveNoKeyHeld)
{
    renderBlock (processor, 8, { { 0, noteOn (60, 100) } });
    // A different rate and block size still clear every held key and close the gate.
    processor.prepareToPlay (44100.0, 256);
    EXPECT_TRUE (processor.heldNotes.empty());
    EXPECT_EQ (processor.heldNotes.size(), 0);
    EXPECT_FALSE (processor.synth.note().gate);

    // Velocity 120 gives an accent only when no key is counted as held, so the accent confirms
    // that prepareToPlay forgot key 60.
    renderBlock (processor, 8, { { 0, noteOn (62, 120) } });
    EXPECT_FALSE (processor.synth.note().slide) << "a fresh note, not a legato one";
    EXPECT_TRUE (processor.synth.note().accented);

    // The host stops with the key still down and sends nothing: the key is let go.
    FakePlayHead head;
    head.playing = true;
    processor.setPlayHead (&head);
    renderBlock (processor, 8, { { 0, noteOn (64, 100) } });
    ASSERT_TRUE (processor.synth.note().gate);
    head.playing = false;
    renderBlock (processor, 8);
    EXPECT_FALSE (processor.synth.note().gate);
    EXPECT_TRUE (processor.heldNotes.empty());
    // The fixture's processor outlives head, so the pointer is cleared before head goes out of
    // scope.
    processor.setPlayHead (nullptr);
}

TEST_F (Fixture, AllSoundOffSilencesTheReleaseTailWithinMillisecondsWithoutAClick)
{
    setParameter (processor, "release", 1.0f);   // a two-second release tail
    // With the filter fully open, the tail is loud enough for the fade to be measured.
    setParameter (processor, "cutoff", 1.0f);
    // 4800 samples (0.1 s at 48 kHz) with the note held, then a 480-sample (10 ms) block holding
    // its note-off.
    renderBlock (processor, 4800, { { 0, noteOn (45, 100) } });
    renderBlock (processor, 480, { { 0, noteOff (45) } });

    // The tail goes on after a note-off...
    const auto tail = renderBlock (processor, 480);
    float tailPeak = 0.0f;
    for (float x : tail)
        tailPeak = std::max (tailPeak, std::abs (x));
    // ASSERT, because the fade checks below mean nothing if the tail has already died away.
    ASSERT_GT (tailPeak, 0.01f);

    // ... but All Sound Off (any channel) fades it out within 3 ms and no faster than the
    // wave itself moves, then leaves exact silence.
    const auto faded = renderBlock (processor, 480, { { 0, juce::MidiMessage::controllerEvent (9, 120, 0) } });
    // Returns the largest change between neighbouring samples in the range from..to-1, used as a
    // measure of a click.
    auto largestStep = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        float step = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    };
    // 144 samples is 3 ms at 48 kHz; within them the fade may step by at most 5% more than the
    // free tail's own largest step.
    EXPECT_LE (largestStep (faded, 0, 144), largestStep (tail, 0, tail.size()) * 1.05f) << "no click";
    // From sample 145 onward, and through the following 4800-sample block, every sample must be
    // exactly zero.
    for (size_t i = 145; i < faded.size(); ++i)
        ASSERT_EQ (faded[i], 0.0f) << "at sample " << i;
    for (float x : renderBlock (processor, 4800))
        ASSERT_EQ (x, 0.0f);

    // The next note sounds as usual.
    const auto next = renderBlock (processor, 4800, { { 0, noteOn (45, 100) } });
    // Any nonzero step shows the voice sounds again after being silenced.
    EXPECT_GT (largestStep (next, 0, next.size()), 0.0f);
}

TEST_F (Fixture, PanicRequestSilencesAtTheNextBlock)
{
    renderBlock (processor, 64, { { 0, noteOn (60, 127) } });
    ASSERT_TRUE (processor.synth.note().gate);

    // requestPanic only leaves a request: the gate is still open until the next processBlock acts
    // on it.
    processor.requestPanic();
    EXPECT_TRUE (processor.synth.note().gate); // nothing happens off the audio thread

    renderBlock (processor, 64);
    EXPECT_FALSE (processor.synth.note().gate);
    EXPECT_EQ (processor.heldNotes.size(), 0);
    EXPECT_TRUE (processor.heldNotes.empty());
}

//==============================================================================
TEST_F (Fixture, ScopeSnapshotRefreshesEvery736Samples)
{
    // 64 + 671 = 735 samples, one short of 736, so the display must still hold only zeros.
    renderBlock (processor, 64, { { 0, noteOn (57, 120) } });
    renderBlock (processor, 735 - 64);
    for (int i = 0; i < 736; ++i)
        ASSERT_EQ (processor.displaySamples[(size_t) i].load(), 0.0) << i;

    // The 736th sample completes the ring: the snapshot is the first 736 samples mapped to 0..1.
    KorvaneAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    auto first = renderBlock (reference, 64, { { 0, noteOn (57, 120) } }, 1);
    auto rest = renderBlock (reference, 736 - 64, {}, 1);
    first.insert (first.end(), rest.begin(), rest.end());

    renderBlock (processor, 1);
    for (int i = 0; i < 736; ++i)
        EXPECT_NEAR (processor.displaySamples[(size_t) i].load(), 0.5 - 0.5 * first[(size_t) i], 1e-6) << i;
}

TEST_F (Fixture, WithoutPlayHeadTheSixteenthIsATenthOfASecondAndFlagsStayDown)
{
    // With no play head, a sixteenth lasts 0.1 s, the tempo reads 120 bpm, and every beat flag
    // stays false.
    renderBlock (processor, 128, { { 0, noteOn (60, 100) } });
    EXPECT_DOUBLE_EQ (processor.synth.inputs().stepSeconds, 0.1);
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_FALSE (processor.eighthToggle.load());
    EXPECT_FALSE (processor.sixteenthPulse.load());
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 120.0);
}

TEST_F (Fixture, PlayHeadTempoAndBeatFlags)
{
    FakePlayHead head;
    head.bpm = 150.0;
    head.playing = true;
    // ppq 2.0 gives 4 * 2.0 = 8 sixteenths, a position exactly on a sixteenth, so the pulse is
    // raised.
    head.ppq = 2.0;
    processor.setPlayHead (&head);

    renderBlock (processor, 64);
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 150.0);
    EXPECT_TRUE (processor.hostPlaying.load());
    // At 150 bpm a quarter note lasts 60 / 150 = 0.4 s, and a sixteenth a quarter of that, 0.1 s.
    EXPECT_DOUBLE_EQ (processor.synth.inputs().stepSeconds, 60.0 / 150.0 * 0.25);
    EXPECT_TRUE (processor.eighthToggle.load());
    EXPECT_TRUE (processor.sixteenthToggle.load());
    EXPECT_TRUE (processor.sixteenthPulse.load());

    head.ppq = 2.3; // 4q = 9.2: not on a sixteenth, pulse still within its first quarter
    renderBlock (processor, 64);
    EXPECT_TRUE (processor.sixteenthToggle.load());
    EXPECT_TRUE (processor.sixteenthPulse.load());

    // Once the transport stops, all three flags fall, whatever the position.
    head.playing = false;
    renderBlock (processor, 64);
    EXPECT_FALSE (processor.eighthToggle.load());
    EXPECT_FALSE (processor.sixteenthToggle.load());
    EXPECT_FALSE (processor.sixteenthPulse.load());

    // A position without a tempo means 120 bpm.
    head.bpm.reset();
    renderBlock (processor, 64);
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 120.0);
    processor.setPlayHead (nullptr);
}

TEST_F (Fixture, EveryOutputChannelCarriesTheVoiceAndNoMidiComesOut)
{
    // processBlock is called directly on a 2048-sample stereo buffer so that both channels, and
    // the MIDI buffer afterwards, can be inspected.
    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (57, 127), 0);
    processor.processBlock (buffer, midi);

    // Incoming MIDI is consumed: the buffer is empty after the block, which matches producesMidi
    // being false.
    EXPECT_TRUE (midi.isEmpty());
    float peak = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
        peak = std::max (peak, std::abs (buffer.getSample (0, i)));
    }
    EXPECT_GT (peak, 0.01f);
}

TEST_F (Fixture, SilentWithoutNotes)
{
    // With no events, every one of the 4096 samples must stay within 1e-3 of zero.
    const auto out = renderBlock (processor, 4096);
    for (float s : out)
        ASSERT_LT (std::abs (s), 1e-3f);
}

namespace
{
    /** Normalised correlation of the signal with itself moved on by lag samples. */
    double correlationAt (const std::vector<float>& x, int lag, int length)
    {
        // x must hold at least length + lag samples; the result lies between -1 and 1, and the
        // tiny constant keeps a silent stretch from dividing by zero, so it yields 0 instead.
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double a = x[(size_t) i], b = x[(size_t) (i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xy / std::sqrt (xx * yy + 1.0e-300);
    }

    /** The lag of the best correlation within lowest..highest, refined between samples. */
    double bestLag (const std::vector<float>& x, int lowest, int highest, int length)
    {
        // Correlations run from lowest - 1 to highest + 1, so even a peak at either end has both
        // neighbours; lag L is stored at index L - lowest + 1.
        int best = lowest;
        double bestValue = -2.0;
        std::vector<double> values;
        for (int lag = lowest - 1; lag <= highest + 1; ++lag)
            values.push_back (correlationAt (x, lag, length));
        for (int lag = lowest; lag <= highest; ++lag)
            if (values[(size_t) (lag - lowest + 1)] > bestValue)
                bestValue = values[(size_t) (lag - lowest + 1)], best = lag;

        // A parabola is fitted through the peak and its two neighbours. Worked: before 0.8, at
        // 1.0, after 0.9 gives bend -0.3 and an offset of 0.5 * -0.1 / -0.3 ≈ +0.17 samples; when
        // bend is not negative, the whole-sample lag is kept.
        const double before = values[(size_t) (best - lowest)], at = bestValue, after = values[(size_t) (best - lowest + 2)];
        const double bend = before - 2.0 * at + after;
        return best + (bend < 0.0 ? 0.5 * (before - after) / bend : 0.0);
    }

    /** The pitch by autocorrelation: one period found near the expected one, then the lag of
        as many whole periods as fit in a quarter second, for a fine reading. */
    double measurePitch (const std::vector<float>& x, double sampleRate, double expected)
    {
        // Worked for note 45 at 48 kHz: 55 Hz gives a period of about 872.7 samples, and the
        // coarse search covers lags 820..926 over the first half of the signal.
        const double period = sampleRate / expected;
        const int length = (int) (x.size() / 2);
        const double coarse = bestLag (x, (int) (period * 0.94), (int) std::ceil (period * 1.06), length);
        // Continuing the example: 12000 / 872.7 ≈ 13.75 is truncated to 13 periods, searched
        // within about ±218 samples of 11345; max keeps at least one period when a period exceeds
        // a quarter second.
        const int periods = std::max (1, (int) (0.25 * sampleRate / coarse));
        const double many = bestLag (x, (int) (periods * coarse - coarse / 4), (int) (periods * coarse + coarse / 4), length);
        return sampleRate * periods / many;
    }
}

// A fresh processor for every note and rate, with its parameters set before prepareToPlay.
TEST (PluginProcessorTuning, EveryNoteIsInTuneAtEverySampleRate)
{
    // Oscillator periods that dropped the phase past each cycle's end went flat as notes rose:
    // note 105 was 45.7 cents flat at 48 kHz and 64 cents at 44.1 kHz.
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int note : { 24, 36, 45, 57, 69, 81, 93, 100, 105, 108 })
        {
            KorvaneAudioProcessor p;
            // A bright, sustained square: the filter wide open, no envelope sweep, a slow decay.
            setParameter (p, "osc", 1.0f);
            setParameter (p, "cutoff", 1.0f);
            setParameter (p, "resonance", 0.0f);
            setParameter (p, "envMod", 0.0f);
            setParameter (p, "decay", 1.0f);
            p.prepareToPlay (sampleRate, 4096);

            // The first 50 ms are rendered and thrown away so that the note settles before 0.6 s
            // of it is measured.
            renderBlock (p, (int) (sampleRate * 0.05), { { 0, noteOn (note, 100) } }, 1);
            const auto steady = renderBlock (p, (int) (sampleRate * 0.6), {}, 1);

            const double expected = frequencyOf (note);
            // Cents = 1200 * log2 of the measured to expected ratio; the 0.5-cent limit allows a
            // ratio error of about 0.03%.
            const double cents = 1200.0 * std::log2 (measurePitch (steady, sampleRate, expected) / expected);
            EXPECT_NEAR (cents, 0.0, 0.5) << "note " << note << " at " << sampleRate << " Hz";
        }
    }
}

TEST_F (Fixture, SplittingABlockLandsEventsOnTheSameSamples)
{
    // Event positions are absolute sample numbers spread across the 4096 samples, some lying past
    // a 512-sample boundary.
    const std::vector<std::pair<int, juce::MidiMessage>> events {
        { 10, noteOn (48, 120) }, { 700, noteOn (55, 90) }, { 1400, noteOff (48) }, { 1500, noteOff (55) },
        { 2000, juce::MidiMessage::pitchWheel (1, 12000) }, { 2100, noteOn (60, 100) }, { 3000, noteOff (60) },
    };
    const int total = 4096;

    // Cuts the 4096 samples into blocks of blockSize, giving each event to the block that holds
    // its position with an offset relative to that block; with size 7, 585 full blocks leave a
    // last block of one sample.
    auto render = [&] (int blockSize)
    {
        KorvaneAudioProcessor p;
        p.prepareToPlay (48000.0, blockSize);
        std::vector<float> out;
        for (int start = 0; start < total; start += blockSize)
        {
            const int length = std::min (blockSize, total - start);
            std::vector<std::pair<int, juce::MidiMessage>> inBlock;
            for (const auto& [pos, msg] : events)
                if (pos >= start && pos < start + length)
                    inBlock.push_back ({ pos - start, msg });
            const auto block = renderBlock (p, length, inBlock);
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    };

    const auto whole = render (4096);
    for (int blockSize : { 1, 7, 64, 512 })
        EXPECT_EQ (render (blockSize), whole) << "block size " << blockSize;
}
