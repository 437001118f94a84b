#include "PluginProcessor.h"
#include "ParameterTable.h"

// MIDI learn, processor side.
//
// Threads: handleIncomingMidiMessage runs on the audio thread; startLearn, cancelLearn and the
// time-out (timerCallback) on the message thread; the state code reads and writes midiCCMap on
// a host thread. The shared state is midiCCMap's atomic slots and learningIndex, so nothing
// here locks, and the audio thread neither allocates nor looks anything up by ID.

namespace
{

    // Controllers 120..127 are the channel-mode messages (All Sound Off, All Notes Off, ...).
    constexpr int firstChannelModeController = 120;

}

void KorvaneAudioProcessor::initialiseMidiLearn()
{
    // Every knob answers a controller out of the box.
    for (int i = 0; i < ParameterTable::size; ++i)
        midiCCMap.setAt (i, ParameterTable::rows[i].defaultController);

    // Controllers go to the first parameter in layout order; parameterIDs is that order.
    for (int i = 0; i < numParameters; ++i)
    {
        learnTargets[(size_t) i] = parameters.getParameter (parameterIDs[(size_t) i]);
        jassert (learnTargets[(size_t) i] != nullptr);
        jassert (getParameters()[i] == learnTargets[(size_t) i]);
    }
}

juce::String KorvaneAudioProcessor::learningParamID() const
{
    if (const char* id = midiCCMap.getParameterID (learningIndex.load()))
        return id;
    return {};
}

void KorvaneAudioProcessor::startLearn (const juce::String& paramID)
{
    const int index = midiCCMap.indexOf (paramID);

    // Nothing to learn for an ID the processor does not have.
    if (index < 0)
        return;

    learningIndex.store (index);
    startTimer (learnTimeoutMs);
}

void KorvaneAudioProcessor::cancelLearn()
{
    learningIndex.store (-1);
    stopTimer();
}

void KorvaneAudioProcessor::timerCallback()
{
    // Taken with an exchange: if the audio thread captured a controller first, there is
    // nothing left to time out and the new assignment stays.
    const int index = learningIndex.exchange (-1);

    if (index >= 0)
        midiCCMap.removeAt (index);

    stopTimer();

    // The five seconds are over, whether a controller was captured in them or not: the window
    // turns its LEARN toggle off now.
    if (onLearnTimeOut != nullptr)
        onLearnTimeOut();
}

void KorvaneAudioProcessor::handleIncomingMidiMessage (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 3 || ! message.isController())
        return;

    const int controller = message.getControllerNumber();
    const int value = message.getControllerValue();

    // Data bytes with the top bit set are not MIDI; such a message neither learns nor moves anything.
    if (! MidiCCMap::isValidController (controller) || value < 0 || value > 127)
        return;

    // Learn capture: the controller becomes the assignment, taken from any other knob that
    // had it (else the first of them in layout order would keep it, and the learn would
    // change nothing), and moves nothing. The timer keeps
    // running and finds nothing pending when it fires. The channel-mode controllers (120 and
    // up) are never captured: hosts send them by themselves when the transport stops, and a
    // knob would end up assigned to the stop button. An assignment to one of them that a
    // saved state brings still moves its knob.
    if (learningIndex.load() >= 0 && controller < firstChannelModeController)
    {
        const int index = learningIndex.exchange (-1);

        if (index >= 0)
        {
            midiCCMap.setOnlyAt (index, controller);
            return;
        }
    }

    applyController (controller, value);
}

void KorvaneAudioProcessor::applyController (int controller, int value)
{
    // Only the first parameter in layout order with this controller moves.
    const int index = midiCCMap.findFirst (controller);

    if (index >= 0)
        learnTargets[(size_t) index]->setValueNotifyingHost ((float) value / 127.0f);
}
