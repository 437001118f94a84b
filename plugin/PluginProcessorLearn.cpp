#include "PluginProcessor.h"

// Placeholder until MIDI learn lands.
void KorvaneAudioProcessor::startLearn (const juce::String& paramID) { learningParamID = paramID; }
void KorvaneAudioProcessor::cancelLearn() { learningParamID = {}; }
void KorvaneAudioProcessor::handleIncomingMidiMessage (const juce::MidiMessage&) {}
void KorvaneAudioProcessor::timerCallback() {}
