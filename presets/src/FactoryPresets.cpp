/*
 * Turns a factory sound into preset data by running it through a fresh processor. Its values are
 * set as parameters, the processor's own state blob is saved, and everything except the PARAM
 * elements and the _midi_cc attributes is stripped. The LV2 form is that blob. The VST3 form
 * appends the wrapper trailer to it and wraps the result, with the component class ID, into a
 * preset file.
 */
#include "FactoryPresets.h"

#include "VstPreset.h"

namespace FactoryPresets
{
    juce::String classId()
    {
        return VstPreset::componentClassId ((juce::uint32) JucePlugin_ManufacturerCode, (juce::uint32) JucePlugin_PluginCode);
    }

    void applyValues (KorvaneAudioProcessor& processor, const FactorySound& sound)
    {
        // An ID the processor does not know is skipped without error.
        for (const auto& [id, value] : sound.values)
            if (auto* parameter = processor.parameters.getParameter (id))
                parameter->setValueNotifyingHost (value);
    }

    void keepOnlyTheSound (juce::XmlElement& state)
    {
        // Children and attribute names are gathered first and removed afterwards, because removing
        // while walking would skip entries or shift the indices.
        juce::Array<juce::XmlElement*> others;
        for (auto* child : state.getChildIterator())
            if (! child->hasTagName ("PARAM"))
                others.add (child);
        for (auto* child : others)
            state.removeChildElement (child, true);

        juce::StringArray otherAttributes;
        for (int i = 0; i < state.getNumAttributes(); ++i)
            if (! state.getAttributeName (i).endsWith ("_midi_cc"))
                otherAttributes.add (state.getAttributeName (i));
        for (const auto& name : otherAttributes)
            state.removeAttribute (name);
    }

    juce::MemoryBlock pluginStateFor (const FactorySound& sound)
    {
        KorvaneAudioProcessor processor;
        applyValues (processor, sound);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // If the blob does not read back as binary XML, it is returned as the processor saved it,
        // unstripped.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            keepOnlyTheSound (*xml);
            state.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }
        return state;
    }

    juce::MemoryBlock componentStateFor (const FactorySound& sound)
    {
        auto state = pluginStateFor (sound);
        const auto trailer = VstPreset::wrapperTrailer();
        state.append (trailer.getData(), trailer.getSize());
        return state;
    }

    juce::MemoryBlock presetFileFor (const FactorySound& sound)
    {
        return VstPreset::write (classId(), componentStateFor (sound));
    }
}
