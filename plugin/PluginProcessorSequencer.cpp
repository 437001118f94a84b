#include "PluginProcessor.h"

// Placeholder until the phrase generator and sequencer land.
void KorvaneAudioProcessor::generatePhrase (int newKey) { key = newKey; }
void KorvaneAudioProcessor::startSequencer() {}
void KorvaneAudioProcessor::stopSequencer() {}
void KorvaneAudioProcessor::generator (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}
