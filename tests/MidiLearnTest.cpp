/*
 * Tests MIDI learn and controller mapping on the processor: controllers reach it through
 * processBlock (via renderBlock) or directly through handleIncomingMidiMessage, and move a mapped
 * parameter to value/127. startLearn arms a capture that the next valid controller completes, and
 * timerCallback is called by hand to stand in for the learn time-out. The MidiLearn fixture
 * prepares one processor per test, while the MidiCCMapTest cases build their own to check the
 * map's range checks and lookups by layout position. HeapCounter.h replaces the executable's
 * global allocation functions, so the capture test can count the heap calls.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "HeapCounter.h"
#include "TestHelpers.h"

#include <atomic>
#include <climits>


using namespace testing_helpers;

namespace
{
    // Parameter ID and the controller it answers after construction, in layout order: the map
    // tests find osc at index 0, cutoff at 3 and diablo at 12, the same positions as here.
    const std::pair<const char*, int> defaultControllers[] = {
        { "osc", 75 },    { "tune", 76 },   { "detune", 77 },    { "cutoff", 74 },   { "resonance", 71 },
        { "envMod", 19 }, { "decay", 16 },  { "release", 72 },   { "accent", 17 },   { "subAmount", 79 },
        { "drive", 81 },  { "output", 85 }, { "diablo", 83 },
    };

    /** The value a 0..1 float parameter of ours holds after being set to v (0.01 steps). */
    float snapped (float v) { return std::round (v * 100.0f) / 100.0f; }

    // Each test gets a fresh processor, so learned assignments and moved values never carry over
    // between tests.
    struct MidiLearn : ::testing::Test
    {
        // Prepared before any block is rendered, at 48 kHz with 512-sample blocks.
        void SetUp() override { p.prepareToPlay (48000.0, 512); }

        /** Sends one controller through processBlock, as the host's MIDI input would. */
        void controller (int number, int value, int channel = 1)
        {
            // A 32-sample block with the controller at sample 0, so it is handled before any later
            // message.
            renderBlock (p, 32, { { 0, juce::MidiMessage::controllerEvent (channel, number, value) } });
        }

        float value (const char* id) { return p.parameters.getParameter (id)->getValue(); }

        // Values follow parameterIDs order, so comparing two whole vectors shows whether any
        // parameter moved.
        std::vector<float> allValues()
        {
            std::vector<float> values;
            for (auto* id : KorvaneAudioProcessor::parameterIDs)
                values.push_back (value (id));
            return values;
        }

        // Index i belongs to parameterIDs[i]; the time-out test relies on drive sitting at index
        // 10.
        std::vector<int> allControllers()
        {
            std::vector<int> controllers;
            for (auto* id : KorvaneAudioProcessor::parameterIDs)
                controllers.push_back (p.midiCCMap.get (id));
            return controllers;
        }

        KorvaneAudioProcessor p;
    };
}

//==============================================================================
TEST_F (MidiLearn, EveryParameterStartsWithItsDefaultControllerAndAnswersIt)
{
    EXPECT_TRUE (p.learningParamID().isEmpty());
    EXPECT_FALSE (p.isTimerRunning()) << "the constructor starts no timer";

    // Sending 127 and then 0 checks both ends of the range and leaves each parameter at 0.
    for (auto [id, cc] : defaultControllers)
    {
        EXPECT_TRUE (p.midiCCMap.contains (id)) << id;
        EXPECT_EQ (p.midiCCMap.get (id), cc) << id;

        controller (cc, 127);
        EXPECT_FLOAT_EQ (value (id), 1.0f) << id << " on controller " << cc;
        controller (cc, 0);
        EXPECT_FLOAT_EQ (value (id), 0.0f) << id << " on controller " << cc;
    }
}

TEST_F (MidiLearn, ControllerValueIsAppliedAsValueOver127OnAnyChannel)
{
    struct Case { int value; int channel; float expected; };
    // Expected values are snapped to the parameter's 0.01 steps: 64/127 is about 0.504 and becomes
    // 0.50, and 1/127 is about 0.008 and becomes 0.01. Channels 1, 10 and 16 all reach cutoff's
    // controller 74.
    const Case cases[] = {
        { 127, 1, 1.0f }, { 0, 1, 0.0f }, { 64, 1, snapped (64.0f / 127.0f) },
        { 1, 16, snapped (1.0f / 127.0f) }, { 100, 10, snapped (100.0f / 127.0f) },
    };

    for (const auto& c : cases)
    {
        controller (74, c.value, c.channel);
        EXPECT_FLOAT_EQ (value ("cutoff"), c.expected) << "value " << c.value << " channel " << c.channel;
    }
}

TEST_F (MidiLearn, DiabloSwitchesOnAt64AndAbove)
{
    auto* diablo = dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter ("diablo"));
    ASSERT_NE (diablo, nullptr);

    // The values drop back to 63 after 127, so the test checks that the switch turns off again and
    // not only on.
    const std::pair<int, bool> cases[] = { { 0, false }, { 63, false }, { 64, true }, { 127, true }, { 63, false }, { 100, true } };

    for (auto [ccValue, on] : cases)
    {
        controller (83, ccValue);
        EXPECT_EQ (diablo->get(), on) << "controller value " << ccValue;
        // The voice reads the raw value, which the bool parameter keeps at 0 or 1.
        EXPECT_EQ (p.parameters.getRawParameterValue ("diablo")->load(), on ? 1.0f : 0.0f) << "controller value " << ccValue;
    }
}

//==============================================================================
TEST_F (MidiLearn, LearnCapturesTheNextControllerWithoutMovingTheParameter)
{
    const float resonanceBefore = value ("resonance");
    const auto othersBefore = allValues();

    p.startLearn ("resonance");
    EXPECT_EQ (p.learningParamID(), "resonance");
    EXPECT_TRUE (p.isTimerRunning());
    // Interval in milliseconds, which gives a pending learn five seconds.
    EXPECT_EQ (p.getTimerInterval(), 5000);

    // Captured on channel 7, although cutoff's later movements arrive on channel 1.
    controller (20, 100, 7);

    EXPECT_EQ (p.midiCCMap.get ("resonance"), 20);
    EXPECT_TRUE (p.learningParamID().isEmpty());
    EXPECT_EQ (allValues(), othersBefore) << "the capturing message moves nothing";
    EXPECT_FLOAT_EQ (value ("resonance"), resonanceBefore);

    // Only after the capture does controller 20 move resonance.
    controller (20, 127);
    EXPECT_FLOAT_EQ (value ("resonance"), 1.0f);

    // 71 is nobody's controller any more.
    const auto before71 = allValues();
    // 71 was resonance's default controller, and the capture released it.
    controller (71, 0);
    EXPECT_EQ (allValues(), before71);
}

// Hosts send All Notes Off and All Sound Off by themselves when the transport stops; a learn
// armed at that moment used to assign the knob to the stop button.
TEST_F (MidiLearn, LearnPassesOverTheControllersHostsSendAtStop)
{
    p.startLearn ("cutoff");
    // Controllers 123 (All Notes Off) and 120 (All Sound Off), on channels 1 and 16, must both be
    // ignored by the learn.
    controller (123, 0, 1);
    controller (120, 0, 16);
    EXPECT_EQ (p.learningParamID(), "cutoff") << "still waiting for a knob";
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 74);

    controller (21, 64);
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 21);
}

TEST_F (MidiLearn, LearnReplacesTheExistingAssignmentWhateverTheNumber)
{
    p.startLearn ("cutoff");
    controller (30, 5);
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 30);

    const float cutoff = value ("cutoff");
    // Sent on cutoff's old default controller 74, which no longer reaches it.
    controller (74, 127);
    EXPECT_FLOAT_EQ (value ("cutoff"), cutoff) << "the old controller no longer moves it";
}

TEST_F (MidiLearn, LearningTheSameControllerAgainKeepsIt)
{
    p.startLearn ("cutoff");
    controller (74, 10);
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 74);
    // Applying 10/127 would snap to 0.08, so a value still at 0.1 shows that the capturing message
    // left the parameter alone.
    EXPECT_NEAR (value ("cutoff"), 0.1f, 1e-6f) << "captured, not applied";
}

TEST_F (MidiLearn, TimeOutRemovesTheAssignmentSoNoControllerMovesIt)
{
    const auto othersBefore = allControllers();

    p.startLearn ("drive");
    // Calling the callback directly fires the time-out without waiting five seconds.
    p.timerCallback();

    EXPECT_FALSE (p.midiCCMap.contains ("drive"));
    EXPECT_EQ (p.midiCCMap.get ("drive"), MidiCCMap::noController);
    EXPECT_TRUE (p.learningParamID().isEmpty());
    EXPECT_FALSE (p.isTimerRunning());

    auto expected = othersBefore;
    // Position 10 is drive in layout order; every other entry must match the snapshot taken before
    // the learn.
    expected[10] = MidiCCMap::noController;
    EXPECT_EQ (allControllers(), expected) << "only drive lost its assignment";

    // No controller at all reaches drive now: not its old 81, and not bank select (0).
    for (int cc = 0; cc < 128; ++cc)
    {
        // Tries each of the 128 controller numbers at full value, and drive must stay at 0 after
        // every one.
        controller (cc, 127);
        EXPECT_FLOAT_EQ (value ("drive"), 0.0f) << "controller " << cc;
    }
}

TEST_F (MidiLearn, TimeOutAfterACaptureKeepsTheCapturedController)
{
    p.startLearn ("drive");
    controller (30, 64);
    // Because the timer keeps running, the later time-out must tell a completed capture from a
    // pending one.
    EXPECT_TRUE (p.isTimerRunning()) << "the timer is left running after a capture";

    p.timerCallback();
    EXPECT_EQ (p.midiCCMap.get ("drive"), 30);
    EXPECT_FALSE (p.isTimerRunning());
}

TEST_F (MidiLearn, TimeOutWithNothingPendingChangesNothing)
{
    const auto before = allControllers();
    p.timerCallback();
    EXPECT_EQ (allControllers(), before);
}

TEST_F (MidiLearn, CancelEndsTheLearnAndKeepsEveryAssignment)
{
    const auto before = allControllers();

    p.startLearn ("tune");
    p.cancelLearn();

    EXPECT_TRUE (p.learningParamID().isEmpty());
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (allControllers(), before);

    // A later time-out (already queued, say) finds nothing to remove.
    p.timerCallback();
    EXPECT_EQ (allControllers(), before);

    controller (76, 127);
    EXPECT_FLOAT_EQ (value ("tune"), 1.0f) << "the next controller is applied, not captured";
}

TEST_F (MidiLearn, StartingAnotherLearnReplacesThePendingOne)
{
    p.startLearn ("tune");
    p.startLearn ("detune");
    EXPECT_EQ (p.learningParamID(), "detune");

    controller (40, 1);
    EXPECT_EQ (p.midiCCMap.get ("detune"), 40);
    // Only the replacing learn captures: tune keeps its default 76.
    EXPECT_EQ (p.midiCCMap.get ("tune"), 76);
}

TEST_F (MidiLearn, LearnForAnUnknownParameterArmsNothing)
{
    // "bypass" has no entry in the map, so no learn is armed and the timer stays stopped.
    p.startLearn ("bypass");
    EXPECT_TRUE (p.learningParamID().isEmpty());
    EXPECT_FALSE (p.isTimerRunning());

    controller (74, 127);
    EXPECT_FLOAT_EQ (value ("cutoff"), 1.0f);
}

TEST_F (MidiLearn, OnlyControllersAreCaptured)
{
    p.startLearn ("accent");
    // A note, pitch wheel, program change, channel pressure and note-off in one block: none of
    // them ends the learn.
    renderBlock (p, 64, { { 0, noteOn (60, 100) }, { 1, juce::MidiMessage::pitchWheel (1, 0) },
                          { 2, juce::MidiMessage::programChange (1, 5) }, { 3, juce::MidiMessage::channelPressureChange (1, 9) },
                          { 4, noteOff (60) } });
    EXPECT_EQ (p.learningParamID(), "accent");
    EXPECT_EQ (p.midiCCMap.get ("accent"), 17);
}

TEST_F (MidiLearn, LearnTakesTheControllerFromTheKnobThatHadIt)
{
    // Learning a controller another knob answers used to report success and change nothing:
    // the first knob in layout order kept it. The learned knob now answers it, alone.
    struct Case { const char* learner; int controller; const char* loser; };
    // Learner, the controller it captures, and the knob that answered that controller by default.
    const Case cases[] = { { "tune", 75, "osc" }, { "drive", 74, "cutoff" }, { "osc", 85, "output" } };

    for (const auto& c : cases)
    {
        // A processor per case, so one case's reassignment cannot affect the next.
        KorvaneAudioProcessor fresh;
        fresh.prepareToPlay (48000.0, 512);
        const float loserBefore = fresh.parameters.getParameter (c.loser)->getValue();

        fresh.startLearn (c.learner);
        // Captured with value 0, which must neither move the learner nor the loser.
        renderBlock (fresh, 32, { { 0, juce::MidiMessage::controllerEvent (1, c.controller, 0) } });
        EXPECT_EQ (fresh.midiCCMap.get (c.learner), c.controller) << c.learner;
        EXPECT_FALSE (fresh.midiCCMap.contains (c.loser)) << c.loser << " lost " << c.controller;

        // Full value on the controller now moves only the learner.
        renderBlock (fresh, 32, { { 0, juce::MidiMessage::controllerEvent (1, c.controller, 127) } });
        EXPECT_FLOAT_EQ (fresh.parameters.getParameter (c.learner)->getValue(), 1.0f) << c.learner;
        EXPECT_EQ (fresh.parameters.getParameter (c.loser)->getValue(), loserBefore) << c.loser;
    }
}

TEST_F (MidiLearn, FirstParameterInLayoutOrderWinsASharedController)
{
    // Only a saved state can still give one controller to two knobs (see the state tests).
    p.midiCCMap.set ("tune", 75);
    // Both osc and tune hold 75; set does not take the number away from osc.
    ASSERT_EQ (p.midiCCMap.get ("osc"), 75);

    controller (75, 127);
    EXPECT_FLOAT_EQ (value ("osc"), 1.0f);
    // tune keeps its previous value because osc, earlier in layout order, takes the controller.
    EXPECT_FLOAT_EQ (value ("tune"), 0.5f) << "tune comes after osc in layout order";
}

TEST_F (MidiLearn, ControllerEventsOfOneBlockAreAllHandledInOrder)
{
    // Learn, then the same block's next controller is already applied to the new assignment.
    p.startLearn ("subAmount");
    // Two controller 50 events in one block: the one at sample 0 is captured and the one at sample
    // 10 is applied as 127/127.
    renderBlock (p, 64, { { 0, juce::MidiMessage::controllerEvent (1, 50, 1) },
                          { 10, juce::MidiMessage::controllerEvent (1, 50, 127) } });
    EXPECT_EQ (p.midiCCMap.get ("subAmount"), 50);
    EXPECT_FLOAT_EQ (value ("subAmount"), 1.0f);
}

TEST_F (MidiLearn, MalformedControllerBytesNeitherLearnNorMove)
{
    const auto values = allValues();
    p.startLearn ("cutoff");

    // Data bytes with the top bit set: 0xCA would alias controller 74 if masked to 7 bits.
    p.handleIncomingMidiMessage (juce::MidiMessage (0xb0, 0xca, 0x7f));
    // Controller 74 with a value byte of 0xff, outside the 7-bit data range.
    p.handleIncomingMidiMessage (juce::MidiMessage (0xb0, 74, 0xff));
    // Too short to be a controller message.
    p.handleIncomingMidiMessage (juce::MidiMessage (0xb0));

    // None of the three malformed messages completes the learn or changes cutoff's assignment.
    EXPECT_EQ (p.learningParamID(), "cutoff");
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 74);
    EXPECT_EQ (allValues(), values);
}

TEST_F (MidiLearn, CaptureAndControllerApplicationDoNotAllocate)
{
    // Messages built up front: only the processor's handling is measured.
    const auto capture = juce::MidiMessage::controllerEvent (3, 44, 9);
    // Messages are built before the watch starts, so their own allocations are not counted.
    const auto move = juce::MidiMessage::controllerEvent (3, 44, 120);
    const auto unassigned = juce::MidiMessage::controllerEvent (3, 1, 120);
    p.startLearn ("release");

    // Counting starts when the watch is constructed.
    heap_counter::Watch watch;
    p.handleIncomingMidiMessage (capture);
    p.handleIncomingMidiMessage (move);
    p.handleIncomingMidiMessage (unassigned);
    // One capture, one applied movement and one unassigned controller, all on the same learn, must
    // make no heap call.
    EXPECT_EQ (watch.stop(), 0);
    EXPECT_EQ (p.midiCCMap.get ("release"), 44);
    EXPECT_FLOAT_EQ (value ("release"), snapped (120.0f / 127.0f));
}

//==============================================================================
TEST (MidiCCMapTest, RefusesUnknownIDsAndNumbersOutsideTheMidiRange)
{
    KorvaneAudioProcessor p;
    auto& map = p.midiCCMap;

    struct Case { const char* id; int controller; bool accepted; };
    // 74 + 128 is 202, which would alias 74 if masked to 7 bits; IDs are case-sensitive, and an
    // empty or unknown ID is refused.
    const Case cases[] = {
        { "cutoff", 0, true }, { "cutoff", 127, true }, { "cutoff", 128, false }, { "cutoff", 74 + 128, false },
        { "cutoff", -1, false }, { "cutoff", INT_MIN, false }, { "cutoff", INT_MAX, false },
        { "Cutoff", 20, false }, { "", 20, false }, { "bypass", 20, false },
    };

    for (const auto& c : cases)
    {
        // Reset before each case, so a refused set must leave cutoff at 74.
        map.set ("cutoff", 74);
        EXPECT_EQ (map.set (c.id, c.controller), c.accepted) << c.id << " " << c.controller;
        EXPECT_EQ (map.get ("cutoff"), c.accepted ? c.controller : 74) << c.id << " " << c.controller;
    }

    // Out-of-range numbers never match, so nothing moves for them.
    EXPECT_EQ (map.findFirst (74 + 128), -1);
    EXPECT_EQ (map.findFirst (-1), -1) << "no controller must match an empty slot";
    EXPECT_EQ (map.get ("bypass"), MidiCCMap::noController);
    EXPECT_FALSE (map.contains ("bypass"));
}

TEST (MidiCCMapTest, RemoveAndGetByIDAndByLayoutPosition)
{
    KorvaneAudioProcessor p;
    auto& map = p.midiCCMap;

    // Thirteen entries, one per parameter in the default table.
    EXPECT_EQ (map.size(), 13);
    EXPECT_EQ (map.indexOf ("osc"), 0);
    EXPECT_EQ (map.indexOf ("diablo"), 12);
    EXPECT_EQ (map.indexOf ("nothing"), -1);
    EXPECT_STREQ (map.getParameterID (3), "cutoff");
    EXPECT_EQ (map.getParameterID (13), nullptr);
    EXPECT_EQ (map.getAt (3), 74);
    // An index outside the map returns noController rather than failing.
    EXPECT_EQ (map.getAt (-1), MidiCCMap::noController);

    map.remove ("cutoff");
    EXPECT_FALSE (map.contains ("cutoff"));
    EXPECT_EQ (map.findFirst (74), -1);

    // setAt assigns by layout position; 3 is cutoff, and 13 lies past the end and is refused.
    EXPECT_TRUE (map.setAt (3, 74));
    EXPECT_EQ (map.findFirst (74), 3);
    EXPECT_FALSE (map.setAt (13, 1));
}
