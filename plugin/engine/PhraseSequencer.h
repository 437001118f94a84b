#pragma once

#include <array>
#include <cmath>

#include "Note.h"
#include "PhraseGenerator.h"

/**
    What the host's transport said at the first sample of a block, already checked: every
    value here is finite and usable, and what the host did not report is marked as missing.
*/
struct TransportPosition
{
    bool hasPosition = false;   // the host answered at all
    bool isPlaying = false;

    bool hasBpm = false;
    double bpm = 120.0;

    bool hasPpq = false;
    double ppq = 0.0;           // quarter notes since the song's start

    bool hasBarStart = false;
    double barStartPpq = 0.0;   // where the current bar began, in quarter notes

    bool hasTimeSignature = false;
    int numerator = 4, denominator = 4;

    /** The host plays and says where it is: the loop follows its timeline. */
    bool followsHost() const noexcept { return hasPosition && isPlaying && hasPpq; }
};

/**
    The loop of one bar that RUN plays: the phrase's notes turned into note-ons and note-offs
    at exact sample offsets of each block.

    While the host plays, every block's place in the loop comes from the host's own position
    (its bar start, else its position modulo the bar), so the line can never drift from the
    host's grid; a block that does not continue where the previous one ended (a loop, a
    relocation, a transport start) ends the notes still sounding and starts afresh there.
    With the host stopped the loop runs on its own clock at the last tempo and metre, carrying
    the part of a block that runs past the bar line into the next bar.

    A bar is the host's bar: numerator x 4 / denominator quarter notes; the phrase's positions
    (fractions of a bar) scale to it.

    Host-free and allocation-free: the processor feeds it the transport and the sample rate,
    and receives the events through a callback.
*/
class PhraseSequencer
{
public:
    /** A bar holds at most this many notes: every phrase the generator can make fits. */
    static constexpr int maxNotes = PhraseGenerator::maxNotes;

    /** While the host plays, nothing starts in the last tenth of a quarter note before its bar
        line and whatever sounds is cut there, so the line restarts cleanly on the downbeat. */
    static constexpr double barLineLead = 0.1;

    /** Tempo and metre limits: outside them a host value is ignored and the last one kept. */
    static constexpr double minBpm = 1.0, maxBpm = 1000.0;
    static constexpr int maxNumerator = 64, maxDenominator = 64;

    /** Takes a new phrase (at most maxNotes; notes must be in start order). Nothing of the new
        phrase is sounding yet: the caller silences the voice. */
    void setPhrase (const Note* notes, int count) noexcept;

    int getNumNotes() const noexcept                { return numNotes; }
    const Note& getNote (int index) const noexcept  { return notes[(size_t) index]; }

    /** True while any of the phrase's notes has been started and not yet ended. */
    bool anyNoteSounding() const noexcept;

    /** Schedules one block. sink (offset, pitch, velocity, isNoteOn) receives the events in time
        order, offsets in 0..numSamples - 1; note-offs come before note-ons at the same sample. */
    template <typename Sink>
    void process (const TransportPosition& position, double sampleRate, int numSamples, Sink&& sink);

    /** Ends every sounding note at the given offset (RUN off, transport stop, jumps). */
    template <typename Sink>
    void endSoundingNotes (int offset, Sink&& sink);

    /** Forgets which notes sound without sending anything (the voice was silenced). */
    void forgetSoundingNotes() noexcept;

    /** RUN went on: the next block starts the loop afresh (from its start, or from wherever
        the host is if it plays). */
    void restart() noexcept;

    //==============================================================================
    // The clock, readable for the window and the tests.

    /** Tempo of the loop: the host's whenever it reports one, else the last it reported. */
    double getBpm() const noexcept                 { return bpm; }
    /** Length of the host's bar in quarter notes (4 until the host reports a metre). */
    double getBarLength() const noexcept           { return barLength; }
    /** Place in the loop (quarter notes from the bar's start) reached by the last block. */
    double getLoopPosition() const noexcept        { return loopPosition; }

    /** The notes as the voice hears them, in start order: notes that start outside the bar or
        have no length dropped, every note ended by the bar line, pitches kept to 7 bits and
        velocities to 1..127, and a note that starts while an earlier note of the same key still
        sounds merged into it (one tied note). Writes at most maxNotes notes to out and returns
        how many. The drag export writes exactly these notes. */
    static int toSoundingNotes (const Note* notes, int count, Note* out) noexcept;

    /** Position helper shared with the export: a metre as quarter notes per bar, or 0 if the
        metre is not one we can play (a zero or absurd numerator or denominator). */
    static double barLengthOf (int numerator, int denominator) noexcept;

private:
    /** One note-on or note-off of the bar; position as a fraction of the bar. */
    struct BarEvent
    {
        double position = 0.0;
        int note = 0;
        bool isOn = false;
    };

    std::array<Note, maxNotes> notes {};
    int numNotes = 0;
    std::array<BarEvent, 2 * maxNotes> events {};
    int numEvents = 0;

    double bpm = 120.0;
    double barLength = 4.0;
    double loopPosition = 0.0;

    /** Where the last block's schedule ended, in the clock's domain (host quarter notes while
        the host plays, loop quarter notes on the own clock); invalid after a jump or a start. */
    bool hasScheduledUntil = false;
    double scheduledUntil = 0.0;
    bool followedHost = false;

    /** How far (in samples) a position may fall short of a sample and still count as on it:
        far above the rounding of the positions, far below anything audible. */
    static constexpr double sampleAllowance = 1.0e-6;

    void buildEvents() noexcept;
    void takeTempoAndMetre (const TransportPosition& position) noexcept;
    double hostBarStart (const TransportPosition& position) const noexcept;
    bool continuesFrom (double start) const noexcept;

    template <typename Sink>
    void scheduleWindow (double barStart, double from, double to, double blockStart,
                         double samplesPerQuarter, int numSamples, bool cutBeforeBarLine, Sink&& sink);
};

//==============================================================================
template <typename Sink>
void PhraseSequencer::endSoundingNotes (int offset, Sink&& sink)
{
    for (int i = 0; i < numNotes; ++i)
    {
        auto& note = notes[(size_t) i];
        if (note.playing)
        {
            sink (offset, note.pitch, 0, false);
            note.playing = false;
        }
    }
}

template <typename Sink>
void PhraseSequencer::process (const TransportPosition& position, double sampleRate, int numSamples, Sink&& sink)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || numSamples <= 0)
        return;

    const double previousBarLength = barLength;
    takeTempoAndMetre (position);

    const double samplesPerQuarter = 60.0 / bpm * sampleRate;
    const double blockQuarters = (double) numSamples / samplesPerQuarter;
    const bool followHost = position.followsHost();

    // A new metre moves every note of the bar, and a switch between the host's timeline and our
    // own clock changes what a position means: either way the schedule starts afresh.
    if (barLength != previousBarLength || followHost != followedHost)
        hasScheduledUntil = false;

    // The block's window ends a hair before the next block's first sample, so an event that
    // lies exactly on that sample goes to the next block at offset 0, as it would in a larger
    // block, instead of to this block's last sample: every block size gives the same samples.
    const double windowQuarters = ((double) numSamples - sampleAllowance) / samplesPerQuarter;

    if (followHost)
    {
        const double blockStart = position.ppq;
        const double barStart = hostBarStart (position);

        if (! continuesFrom (blockStart))
        {
            // A loop, a relocation or the transport starting: what still sounds belongs to the
            // old place, and the new place is scheduled from its first sample.
            endSoundingNotes (0, sink);
            hasScheduledUntil = true;
            scheduledUntil = blockStart;
        }

        const double windowEnd = blockStart + windowQuarters;
        scheduleWindow (barStart, scheduledUntil, windowEnd, blockStart, samplesPerQuarter, numSamples, true, sink);

        scheduledUntil = windowEnd;
        loopPosition = std::fmod (blockStart + blockQuarters - barStart, barLength);
        if (loopPosition < 0.0)
            loopPosition += barLength;
    }
    else
    {
        if (! hasScheduledUntil)
        {
            // Our own clock picks up where the loop is (the loop's start after RUN went on).
            endSoundingNotes (0, sink);
            loopPosition = std::fmod (loopPosition, barLength);
            hasScheduledUntil = true;
            scheduledUntil = loopPosition;
        }

        const double blockStart = loopPosition;
        const double windowEnd = blockStart + windowQuarters;
        scheduleWindow (0.0, scheduledUntil, windowEnd, blockStart, samplesPerQuarter, numSamples, false, sink);

        // The part of the block past the bar line is carried into the next bar, so the loop
        // keeps exact time whatever the block size.
        const double end = blockStart + blockQuarters;
        const double wholeBars = std::floor (end / barLength) * barLength;
        loopPosition = end - wholeBars;
        scheduledUntil = windowEnd - wholeBars;
    }

    followedHost = followHost;
}

template <typename Sink>
void PhraseSequencer::scheduleWindow (double barStart, double from, double to, double blockStart,
                                      double samplesPerQuarter, int numSamples, bool cutBeforeBarLine, Sink&& sink)
{
    if (! (to > from))
        return;

    // A sample n of the block lies at blockStart + n / samplesPerQuarter. An event goes on the
    // last sample at or before its position; the small allowance keeps a position that lies
    // exactly on a sample from rounding down to the one before, whatever the block size.
    auto offsetOf = [&] (double quarter)
    {
        const double samples = std::floor ((quarter - blockStart) * samplesPerQuarter + sampleAllowance);
        if (! (samples > 0.0))
            return 0;
        return samples >= (double) (numSamples - 1) ? numSamples - 1 : (int) samples;
    };

    const double cutPoint = barLength - barLineLead;   // quarter notes into the bar

    // Every bar that overlaps the window, in time order (a short bar may fit several times).
    const double firstBar = std::floor ((from - barStart) / barLength);

    // At absurd tempos or sample rates a block could span thousands of bars; past this many
    // the rest of the block stays silent rather than stall the audio thread.
    constexpr int maxBarsPerBlock = 256;

    for (double bar = firstBar; barStart + bar * barLength < to && bar < firstBar + maxBarsPerBlock; bar += 1.0)
    {
        const double thisBarStart = barStart + bar * barLength;
        const double cutAt = thisBarStart + cutPoint;
        bool cutDone = ! cutBeforeBarLine;

        auto cutIfDue = [&] (double before)
        {
            if (cutDone || cutAt > before)
                return;
            cutDone = true;
            if (cutAt >= from && cutAt < to)
                endSoundingNotes (offsetOf (cutAt), sink);
        };

        for (int i = 0; i < numEvents; ++i)
        {
            const auto& event = events[(size_t) i];
            const double at = thisBarStart + event.position * barLength;

            cutIfDue (at);

            if (at < from || at >= to)
                continue;

            auto& note = notes[(size_t) event.note];

            if (event.isOn)
            {
                const bool inCutZone = cutBeforeBarLine && at >= cutAt;
                if (note.playing || inCutZone)
                    continue;

                sink (offsetOf (at), note.pitch, note.velocity, true);
                note.playing = true;
            }
            else if (note.playing)
            {
                sink (offsetOf (at), note.pitch, 0, false);
                note.playing = false;
            }
        }

        cutIfDue (thisBarStart + barLength);
    }
}
