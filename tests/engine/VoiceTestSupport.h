#pragma once

#include "tb303Synth.h"

/** Small helpers shared by the voice's own tests. */
namespace voicetest
{
    /** Gives the voice its present inputs with edit's changes. */
    template <typename Edit>
    void changeInputs (TB303Synth& voice, Edit&& edit)
    {
        auto in = voice.inputs();
        edit (in);
        voice.setInputs (in);
    }
}
