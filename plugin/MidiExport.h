#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include "Note.h"

/**
    The phrase as a standard MIDI file: format 1, one track, 960 ticks per quarter note, a
    120 bpm tempo and a 4/4 time signature at tick 0, then a note-on and a note-off per note
    on channel 1. The drag area and the command-line renderer both write exactly these bytes,
    so a phrase dropped into a DAW and one rendered offline are the same file.

    The tempo is fixed at 120 bpm whatever the host plays at: the file describes the bar, and
    the DAW places it on its own grid.
*/
namespace MidiExport
{
    /** Sequencer ticks per quarter note (the file's division). */
    constexpr int ticksPerQuarterNote = 960;
    /** Ticks in one 4/4 bar; phrase positions are fractions of a bar. */
    constexpr double ticksPerBar = ticksPerQuarterNote * 4.0;

    /** The phrase as one track of events in ticks, note-ons paired with their note-offs. */
    juce::MidiMessageSequence makePhraseSequence (const std::vector<Note>& phrase);

    /** Writes the phrase as a MIDI file to out; false if the stream refused the bytes. */
    bool writePhraseMidi (const std::vector<Note>& phrase, juce::OutputStream& out);

    /** The bytes of the phrase's MIDI file. */
    juce::MemoryBlock phraseMidiBytes (const std::vector<Note>& phrase);
}
