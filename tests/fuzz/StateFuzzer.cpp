// Fuzzes the saved state a host hands back: arbitrary bytes into setStateInformation, either as
// they come or framed as a well-formed blob ("VC2!", length, text, zero) so that the input
// reaches the XML reader and the parameter tree directly. Then one block with a note is
// rendered. Invariants: no crash or sanitizer report, every parameter finite and in range,
// every sample finite, and a second save and restore gives the same values.

#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <cstdint>

namespace
{
    void checkParametersInRange (KorvaneAudioProcessor& processor)
    {
        for (auto* id : KorvaneAudioProcessor::parameterIDs)
        {
            auto* parameter = processor.parameters.getParameter (id);
            const float normalised = parameter->getValue();
            fuzz_support::check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                                 "normalised parameter value outside 0..1");

            const float raw = processor.parameters.getRawParameterValue (id)->load();
            const auto& range = parameter->getNormalisableRange();
            fuzz_support::check (std::isfinite (raw) && raw >= range.start && raw <= range.end,
                                 "parameter value outside its range");
        }
    }

    juce::MemoryBlock framedAsXmlText (const uint8_t* text, size_t size)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) size);
        out.write (text, size);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    void renderOneBlockWithANote (KorvaneAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 120), 0);
        processor.processBlock (buffer, midi);
        fuzz_support::checkOutput (buffer, buffer.getNumSamples());
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte chooses the path: odd = the bytes as XML text in a correct frame.
    const bool asXmlText = (data[0] & 1) != 0;
    ++data;
    --size;

    {
        KorvaneAudioProcessor processor;
        processor.setPlayConfigDetails (0, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        if (asXmlText)
        {
            const auto blob = framedAsXmlText (data, size);
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }
        else
        {
            processor.setStateInformation (data, (int) size);
        }

        checkParametersInRange (processor);
        renderOneBlockWithANote (processor);

        // What was restored saves cleanly and restores to the same values.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        KorvaneAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        checkParametersInRange (reopened);

        for (auto* id : KorvaneAudioProcessor::parameterIDs)
            fuzz_support::check (processor.parameters.getRawParameterValue (id)->load()
                                     == reopened.parameters.getRawParameterValue (id)->load(),
                                 "a saved state does not restore to the same values");
    }

    fuzz_support::deliverPendingMessages();
    return 0;
}
