#pragma once

/** One note of a phrase; positions and lengths are fractions of one bar. */
struct Note
{
    int pitch = 0;          // MIDI note number
    double start = 0.0;     // 0 <= start < 1, a multiple of 1/16
    double length = 0.0;    // sounding length
    int velocity = 90;      // 120 accented, 90 normal
    bool playing = false;   // note-on sent, note-off not yet (sequencer bookkeeping)
};
