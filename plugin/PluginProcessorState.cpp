#include "PluginProcessor.h"

// Placeholder until saved state lands.
void KorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase ("Korvane"))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
