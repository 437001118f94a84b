#pragma once

#include "PluginProcessor.h"

#include <memory>
#include <string>

/** Saving, restoring and wrapping states by hand, for the tests of the saved state. */
namespace state_testing
{
    inline juce::MemoryBlock save (KorvaneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline void restore (KorvaneAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The XML of a saved state, unwrapped the way JUCE itself does it. */
    inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    inline juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    /** Wraps raw text with a correct header, exactly as the format frames XML text. */
    inline juce::MemoryBlock wrapText (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }
}
