#include "PluginEditor.h"

// The generic editor stands in until the pixel-art window lands.
juce::AudioProcessorEditor* KorvaneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
