#pragma once

/** In the Standalone program: true while no audio device is open, so nothing the instrument
    plays can be heard. Always false inside a plug-in host. Message thread. */
bool standaloneHasNoAudioDevice();
