#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include "Note.h"

/**
    The phrase as a standard MIDI file: format 1, one track, 960 ticks per quarter note, a
    tempo and a time signature at tick 0, the notes on channel 1, and the end of the track
    exactly at the end of the bar, so a DAW that sizes or loops the clip by its length gets
    exactly one bar. The drag area and the command-line renderer both write these bytes.

    The bar is the one the sequencer plays: the host's metre and tempo when it reports them
    (else 4/4 at 120 bpm), and the notes as the voice hears them (a slide onto the same key is
    one tied note, nothing lasts past the bar line).
*/
namespace MidiExport
{
    /** Sequencer ticks per quarter note (the file's division). */
    constexpr int ticksPerQuarterNote = 960;

    /** The bar the file describes. */
    struct BarFormat
    {
        int numerator = 4, denominator = 4;
        double bpm = 120.0;

        /** Ticks in one bar of this metre (4/4 or an unusable metre: 3840). */
        double ticksPerBar() const noexcept;
    };

    /** The phrase as one track of events in ticks, note-ons paired with their note-offs. */
    juce::MidiMessageSequence makePhraseSequence (const std::vector<Note>& phrase, const BarFormat& bar = {});

    /** Writes the phrase as a MIDI file to out; false if the stream refused the bytes. */
    bool writePhraseMidi (const std::vector<Note>& phrase, juce::OutputStream& out, const BarFormat& bar = {});

    /** The bytes of the phrase's MIDI file. */
    juce::MemoryBlock phraseMidiBytes (const std::vector<Note>& phrase, const BarFormat& bar = {});

    //==============================================================================
    /** A new file name for a dragged phrase in the user's temporary folder. */
    juce::File makeDragFile();

    /** Deletes dragged-phrase files of ours in the temporary folder that are older than a day.
        A dropped file stays while the host may still read it; old ones go when the plug-in
        is next loaded. Nothing but files named the way makeDragFile names them is touched. */
    void removeOldDragFiles (const juce::File& folder = juce::File::getSpecialLocation (juce::File::tempDirectory));
}
