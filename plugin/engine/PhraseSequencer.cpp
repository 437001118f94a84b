#include "PhraseSequencer.h"

#include <algorithm>

namespace
{
    // Two blocks continue each other when the second starts where the first ended, give or
    // take this much. Hosts report each block's position from their own sample count, so a
    // steady transport matches to rounding; a tempo ramp inside a block (the host reports the
    // tempo at its start) can leave a few milliseconds. A real loop or relocation jumps further.
    constexpr double continuityToleranceQuarters = 1.0 / 32.0;
}

//==============================================================================
int PhraseSequencer::toSoundingNotes (const Note* input, int count, Note* out) noexcept
{
    int size = 0;

    for (int i = 0; i < count && size < maxNotes; ++i)
    {
        Note note = input[i];

        // A note must start inside the bar and last a while; anything else has no sound.
        if (! (note.start >= 0.0 && note.start < 1.0) || ! (note.length > 0.0) || ! std::isfinite (note.length))
            continue;

        // The loop is one bar: a note ends at the bar line at the latest, so the next pass
        // through the bar never meets a note still sounding from the last one.
        note.length = std::min (note.length, 1.0 - note.start);
        note.pitch &= 0x7f;
        note.velocity = std::clamp (note.velocity, 1, 127);
        note.playing = false;

        // Keep start order (a stable insertion: the phrase is nearly always sorted already).
        int at = size;
        while (at > 0 && out[at - 1].start > note.start)
        {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = note;
        ++size;
    }

    // A note that starts while an earlier note of the same key still sounds is a slide onto
    // that key: the voice hears one tied note, so the earlier note is held to the later one's
    // end and the later one is not struck at all. Otherwise the earlier note's note-off would
    // land in the middle of the later note and cut it.
    int kept = 0;
    for (int i = 0; i < size; ++i)
    {
        const Note& later = out[i];
        bool tied = false;

        for (int j = 0; j < kept && ! tied; ++j)
        {
            Note& earlier = out[j];
            const double earlierEnd = earlier.start + earlier.length;

            if (earlier.pitch == later.pitch && earlier.start <= later.start && later.start < earlierEnd)
            {
                earlier.length = std::max (earlierEnd, later.start + later.length) - earlier.start;
                tied = true;
            }
        }

        if (! tied)
            out[kept++] = later;
    }

    return kept;
}

void PhraseSequencer::setPhrase (const Note* newNotes, int count) noexcept
{
    numNotes = toSoundingNotes (newNotes, std::clamp (count, 0, maxNotes), notes.data());
    buildEvents();
}

void PhraseSequencer::buildEvents() noexcept
{
    numEvents = 0;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto& note = notes[(size_t) i];
        events[(size_t) numEvents++] = { note.start, i, true };
        events[(size_t) numEvents++] = { note.start + note.length, i, false };
    }

    // Time order; at the same moment note-offs go first, so a key struck again right where its
    // last note ends is struck anew rather than released straight after. An insertion sort:
    // a library sort may take memory, and this runs on the audio thread.
    auto comesBefore = [] (const BarEvent& a, const BarEvent& b)
    {
        if (a.position != b.position)
            return a.position < b.position;
        return ! a.isOn && b.isOn;
    };

    for (int i = 1; i < numEvents; ++i)
    {
        const BarEvent event = events[(size_t) i];
        int at = i;
        while (at > 0 && comesBefore (event, events[(size_t) at - 1]))
        {
            events[(size_t) at] = events[(size_t) at - 1];
            --at;
        }
        events[(size_t) at] = event;
    }
}

bool PhraseSequencer::anyNoteSounding() const noexcept
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].playing)
            return true;
    return false;
}

void PhraseSequencer::forgetSoundingNotes() noexcept
{
    for (int i = 0; i < numNotes; ++i)
        notes[(size_t) i].playing = false;
}

void PhraseSequencer::restart() noexcept
{
    forgetSoundingNotes();
    loopPosition = 0.0;
    hasScheduledUntil = false;
}

//==============================================================================
double PhraseSequencer::barLengthOf (int numerator, int denominator) noexcept
{
    // A MIDI file can only say powers of two below the line, and no host uses anything else.
    const bool powerOfTwo = denominator > 0 && (denominator & (denominator - 1)) == 0;
    if (numerator < 1 || numerator > maxNumerator || ! powerOfTwo || denominator > maxDenominator)
        return 0.0;

    return (double) numerator * 4.0 / (double) denominator;
}

void PhraseSequencer::takeTempoAndMetre (const TransportPosition& position) noexcept
{
    if (position.hasBpm && position.bpm >= minBpm && position.bpm <= maxBpm)
        bpm = position.bpm;

    if (position.hasTimeSignature)
        if (const double length = barLengthOf (position.numerator, position.denominator); length > 0.0)
            barLength = length;
}

double PhraseSequencer::hostBarStart (const TransportPosition& position) const noexcept
{
    // The host's own bar start is right even after metre changes earlier in the song, where
    // counting bars from zero is not; it is used whenever it fits the position.
    if (position.hasBarStart)
    {
        const double intoBar = position.ppq - position.barStartPpq;
        if (intoBar > -continuityToleranceQuarters && intoBar < barLength + continuityToleranceQuarters)
            return position.barStartPpq;
    }

    double intoBar = std::fmod (position.ppq, barLength);
    if (intoBar < 0.0)
        intoBar += barLength;
    return position.ppq - intoBar;
}

bool PhraseSequencer::continuesFrom (double start) const noexcept
{
    return hasScheduledUntil && followedHost
        && std::abs (start - scheduledUntil) <= continuityToleranceQuarters;
}
