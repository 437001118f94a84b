#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One factory sound: a name, a one-line description and a value for each of the plug-in's
    thirteen parameters (raw 0..1, by parameter ID, in the table's column order). */
struct FactorySound
{
    juce::String name, description;
    std::vector<std::pair<juce::String, float>> values;

    /** The preset file's name: the sound's name with ".vstpreset". */
    juce::String fileName() const { return name + ".vstpreset"; }
};

/**
    The factory sounds, kept as one readable table (presets/FactorySounds.txt). The table is
    compiled into the programs that need it, and read as text by the tests, which compare the
    committed preset files against it.
*/
namespace FactorySounds
{
    /** The parameter columns every table must have, in the plug-in's layout order. */
    extern const char* const parameterColumns[13];

    /** Reads a table. On a malformed table, returns nothing and says why in error. */
    std::vector<FactorySound> parse (const juce::String& tableText, juce::String& error);

    /** The table this program was built with. */
    const std::vector<FactorySound>& all();

    /** The sound of that name (case ignored) in sounds, or nullptr. */
    const FactorySound* find (const std::vector<FactorySound>& sounds, const juce::String& name);

    /** The sound of that name (case ignored) in the built-in table, or nullptr. */
    const FactorySound* find (const juce::String& name);
}
