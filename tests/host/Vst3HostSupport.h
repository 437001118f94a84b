#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// What the VST3 host tests share: the built bundle loaded through JUCE's VST3 hosting, and the
// plug-in component's own state bytes as a host stores and hands them back.
namespace vst3_host
{
    inline std::unique_ptr<juce::AudioPluginInstance> loadInstance()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, KORVANE_VST3_BUNDLE);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        if (plugin != nullptr)
        {
            plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
            plugin->prepareToPlay (48000.0, 512);
        }
        return plugin;
    }

    /** The plug-in component's own state bytes, as the host stores them. */
    inline juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock bytes;
        if (xml != nullptr)
            if (auto* component = xml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (component->getAllSubText());
        return bytes;
    }

    /** Hands the plug-in component these bytes, as a host reopening a project does. */
    inline void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }
}
