#pragma once

#include "FactorySounds.h"
#include "PluginProcessor.h"

/** Factory sounds applied to the real processor and saved as the VST3 build saves them. */
namespace FactoryPresets
{
    /** The class ID of this build's VST3 component, as preset files store it. */
    juce::String classId();

    /** Sets the processor's parameters to the sound's values, as a host's automation would. */
    void applyValues (KorvaneAudioProcessor& processor, const FactorySound& sound);

    /** Drops from a saved state everything that is not the sound: a preset holds the thirteen
        values and the controller assignments, so loading one never replaces the user's phrase,
        key or generator options, whatever else the plug-in saves. */
    void keepOnlyTheSound (juce::XmlElement& state);

    /** The plug-in's own state blob (getStateInformation) of a fresh instance playing this
        sound, with only the sound kept: what an LV2 preset holds. */
    juce::MemoryBlock pluginStateFor (const FactorySound& sound);

    /** The component state of a fresh instance playing this sound, in the layout the VST3
        build's IComponent::getState writes (our state blob, then the wrapper's trailer), with
        only the sound kept. */
    juce::MemoryBlock componentStateFor (const FactorySound& sound);

    /** The sound's .vstpreset file. */
    juce::MemoryBlock presetFileFor (const FactorySound& sound);
}
