#include "tb303Synth.h"

#include <cmath>

// Placeholder: silent voice until the voice lands.
double TB303Synth::coefficient (double timeMs) const
{
    return std::exp (-4.605170185988091 / (timeMs * sampleRate * 0.001));
}

void TB303Synth::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    decayMs = 1.0;
}

void TB303Synth::processSample (double& out)
{
    out = 0.0;
}
