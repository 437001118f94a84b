#include "PluginEditor.h"
#include "PluginProcessor.h"

// The VST3, LV2 and Standalone wrappers create instances through this. It is the one place
// that joins the window to the processor, so the processor's code never depends on the window's.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaneAudioProcessor (&KorvaneAudioProcessorEditor::create);
}
