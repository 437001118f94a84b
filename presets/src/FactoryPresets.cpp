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
        for (const auto& [id, value] : sound.values)
            if (auto* parameter = processor.parameters.getParameter (id))
                parameter->setValueNotifyingHost (value);
    }

    juce::MemoryBlock componentStateFor (const FactorySound& sound)
    {
        KorvaneAudioProcessor processor;
        applyValues (processor, sound);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto trailer = VstPreset::wrapperTrailer();
        state.append (trailer.getData(), trailer.getSize());
        return state;
    }

    juce::MemoryBlock presetFileFor (const FactorySound& sound)
    {
        return VstPreset::write (classId(), componentStateFor (sound));
    }
}
