#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Standard VST3 preset files (.vstpreset) for Korvane, and the component state inside them.

    File layout (all numbers little-endian): "VST3", a 32-bit format version (1), the
    component's class ID as 32 hex digits, the 64-bit offset of the chunk list; then the
    chunks; then the list: "List", a 32-bit entry count and per entry a 4-byte chunk ID with
    64-bit offset and size. Our files hold one chunk, "Comp": the component state exactly as
    the VST3 build's IComponent::getState writes it, which is the plug-in's own state blob
    followed by the private-data trailer of JUCE's VST3 wrapper.
*/
namespace VstPreset
{
    /** The class ID JUCE's VST3 wrapper gives the component of a plug-in with these codes,
        as the 32 hex digits a preset file stores. */
    juce::String componentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode);

    /** A preset file holding this component state for that class. */
    juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState);

    /** What a well-formed preset file holds. */
    struct Contents
    {
        juce::String classId;
        juce::MemoryBlock componentState;
    };

    /** Reads a preset file; nothing (and the reason in whyNot) if it is not a well-formed one. */
    std::optional<Contents> read (const juce::MemoryBlock& file, juce::String& whyNot);

    /** The trailer JUCE's VST3 wrapper appends to the plug-in's own state: a zero int64, its
        private data (a value tree holding the host's bypass switch, here off), the data's size
        as int64 and the identifier "JUCEPrivateData". */
    juce::MemoryBlock wrapperTrailer();

    /** The plug-in's own state inside a component state: everything before an intact trailer
        (all of it when there is none). */
    juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& componentState);
}
