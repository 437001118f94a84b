#include "StandaloneStatus.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

bool standaloneHasNoAudioDevice()
{
    // The holder exists only when this code runs inside the Standalone program's window.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return holder->deviceManager.getCurrentAudioDevice() == nullptr;
    return false;
}
