#pragma once

#include <cmath>
#include <vector>

#include "Note.h"

/**
    Swing for a phrase on the sixteenth grid: each off-beat sixteenth is played late by
    (swing - 50 %) of an eighth note, so 50 % is straight and 75 % puts the off-beat three
    quarters of the way through its eighth.

    Positions are warped, not just note starts: inside every eighth, the first sixteenth is
    stretched and the second squeezed by the same amount. A grid position on an off-beat
    moves by exactly the swing's delay, a position on the beat stays where it is, and because
    the warp never reverses the order of two positions, every gap between notes stays a gap
    and every slide (overlap) stays a slide. The bar's start and end are fixed points, so the
    bar line is untouched.

    Positions are fractions of the bar, as in the phrase.
*/
namespace PhraseSwing
{
    constexpr double straight = 0.5;
    constexpr double maximum = 0.75;

    /** Swing kept within 50..75 %; anything unreadable is straight. */
    inline double clamp (double swing) noexcept
    {
        if (! std::isfinite (swing) || swing < straight)
            return straight;
        return swing > maximum ? maximum : swing;
    }

    /** How late an off-beat sixteenth plays, in bars. */
    inline double delayOf (double swing) noexcept
    {
        return (clamp (swing) - straight) / 8.0;
    }

    /** Where a position in the bar plays with this swing. */
    inline double position (double bars, double swing) noexcept
    {
        constexpr double eighth = 1.0 / 8.0, sixteenth = 1.0 / 16.0;
        const double delay = delayOf (swing);
        if (delay == 0.0)
            return bars;

        const double eighthStart = std::floor (bars / eighth) * eighth;
        const double intoEighth = bars - eighthStart;

        if (intoEighth < sixteenth)
            return eighthStart + intoEighth * (1.0 + delay / sixteenth);

        return eighthStart + sixteenth + delay + (intoEighth - sixteenth) * (1.0 - delay / sixteenth);
    }

    /** The notes as they play with this swing: starts and ends warped, lengths follow. */
    inline std::vector<Note> apply (std::vector<Note> notes, double swing)
    {
        if (delayOf (swing) == 0.0)
            return notes;

        for (auto& note : notes)
        {
            const double start = position (note.start, swing);
            const double end = position (note.start + note.length, swing);
            note.start = start;
            note.length = end - start;
        }
        return notes;
    }
}
