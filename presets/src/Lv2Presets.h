#pragma once

#include "FactorySounds.h"

#include <functional>

/**
    The factory sounds as LV2 presets inside the built Korvane.lv2 bundle.

    Each sound becomes a pset:Preset with its name as rdfs:label and, as its state, the
    plug-in's own state blob under the property JUCE's LV2 wrapper restores from (the blob in
    JUCE's base64 form, as the wrapper itself saves it). The presets live in presets.ttl; the
    bundle's manifest names each one and points to that file, which is how LV2 hosts find a
    bundle's presets.

    JUCE's manifest helper also writes one preset per program of the plug-in. Korvane's single
    program has no name, so that entry would show as an empty preset that does nothing: the
    manifest keeps no preset of its own, only ours.
*/
namespace Lv2Presets
{
    /** The name of the file inside the bundle that holds the presets. */
    inline constexpr const char* fileName = "presets.ttl";

    /** The preset's URI: the plug-in's URI, "/presets/" and the sound's name, escaped. */
    juce::String presetUri (const juce::String& pluginUri, const FactorySound& sound);

    /** presets.ttl: every sound with its label and the state blob that stateFor gives it. */
    juce::String presetsTtl (const juce::String& pluginUri, const std::vector<FactorySound>& sounds,
                             const std::function<juce::MemoryBlock (const FactorySound&)>& stateFor);

    /** The manifest as JUCE's helper wrote it, with every preset it declares removed and each
        sound declared instead (pointing to presets.ttl). Running it again on its own result
        gives the same text. */
    juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                      const std::vector<FactorySound>& sounds);
}
