#pragma once

#include "tb303Synth.h"

#include <array>
#include <climits>
#include <cmath>

/**
    The twelve knobs as the voice hears them. A knob given a new setting moves there in a
    straight line over a short ramp (10 ms), so neither host automation, a controller nor a
    mouse ever reaches the sound as a step; a new setting during a ramp starts a new one from
    wherever the knob is. A knob that does not move keeps its value to the bit. DIABLO is a
    switch and changes at once.

    Audio thread only: no allocation, no locks.
*/
class KnobSmoother
{
public:
    static constexpr double rampSeconds = 0.01;

    /** Sets the ramp's length for a sample rate. */
    void prepare (double sampleRate) noexcept
    {
        const double samples = std::round (sampleRate * rampSeconds);
        rampLength = (samples >= 1.0 && samples < 1.0e6) ? (int) samples : 1;
    }

    /** Every knob at this setting at once, nothing moving (a voice that is not sounding yet). */
    void jumpTo (const TB303Knobs& knobs) noexcept
    {
        now = knobs;
        for (auto& ramp : ramps)
            ramp.samplesLeft = 0;
    }

    /** New settings: each knob whose setting differs from where it is heading starts a ramp there. */
    void setTargets (const TB303Knobs& knobs) noexcept
    {
        now.diablo = knobs.diablo;

        for (size_t i = 0; i < knobFields.size(); ++i)
        {
            const auto field = knobFields[i];
            auto& ramp = ramps[i];
            const float heading = ramp.samplesLeft > 0 ? ramp.target : now.*field;

            if (knobs.*field == heading)
                continue;

            ramp.target = knobs.*field;
            ramp.stepPerSample = ((double) ramp.target - (double) (now.*field)) / (double) rampLength;
            ramp.samplesLeft = rampLength;
        }
    }

    bool isMoving() const noexcept
    {
        for (const auto& ramp : ramps)
            if (ramp.samplesLeft > 0)
                return true;
        return false;
    }

    /** Samples until the first moving knob arrives (INT_MAX when none moves): a stretch that
        ends there moves every knob along one straight line. */
    int samplesToNextArrival() const noexcept
    {
        int fewest = INT_MAX;
        for (const auto& ramp : ramps)
            if (ramp.samplesLeft > 0 && ramp.samplesLeft < fewest)
                fewest = ramp.samplesLeft;
        return fewest;
    }

    /** Moves every knob on by numSamples (at most samplesToNextArrival()). An arriving knob
        lands exactly on its setting. */
    void advance (int numSamples) noexcept
    {
        for (size_t i = 0; i < knobFields.size(); ++i)
        {
            auto& ramp = ramps[i];
            if (ramp.samplesLeft <= 0)
                continue;

            ramp.samplesLeft -= numSamples < ramp.samplesLeft ? numSamples : ramp.samplesLeft;

            // Measured back from the target, so the ramp never drifts off it.
            now.*knobFields[i] = ramp.samplesLeft == 0
                                   ? ramp.target
                                   : (float) ((double) ramp.target - ramp.stepPerSample * (double) ramp.samplesLeft);
        }
    }

    /** Where the knobs are now. */
    const TB303Knobs& current() const noexcept { return now; }

private:
    struct KnobRamp
    {
        float target = 0.0f;
        double stepPerSample = 0.0;
        int samplesLeft = 0;
    };

    static constexpr std::array<float TB303Knobs::*, TB303Knobs::numKnobs> knobFields = []
    {
        std::array<float TB303Knobs::*, TB303Knobs::numKnobs> fields {};
        for (int row = 0; row < TB303Knobs::numKnobs; ++row)
            fields[(size_t) row] = TB303Knobs::knobAt (row);
        return fields;
    }();

    TB303Knobs now;
    std::array<KnobRamp, knobFields.size()> ramps {};
    int rampLength = 480;
};
