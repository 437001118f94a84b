// Fuzzes the MIDI file the drag area exports: any phrase the generator or setPhrase can hold
// (up to 16 notes, any pitch and velocity numbers, starts and lengths anywhere in the bar, on
// the sixteenth grid or off it) is written with MidiExport::writePhraseMidi and read back by
// JUCE's MIDI file reader. Invariants: no crash or sanitizer report, the file reads back as
// format 1, one track, 960 ticks per quarter note, and it holds the same notes as the
// sequencer plays (PhraseSequencer::toSoundingNotes, which the export promises to write):
// every note's key, start tick and velocity, each note-on followed by a note-off of its key
// no later than the note's end. A note shorter than half a tick is written with its note-off
// on its own tick, which JUCE's reader sorts before the note-on; for such a note, a note-off
// on that tick anywhere in the track counts.

#include "FuzzSupport.h"
#include "MidiExport.h"
#include "PhraseSequencer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace
{
    constexpr double ticksPerBar = 3840.0;

    double fuzzedPosition (FuzzedDataProvider& in, double upTo)
    {
        if (in.ConsumeBool())
            return in.ConsumeIntegralInRange (0, 32) / 32.0 * upTo;   // on the grid
        return in.ConsumeProbability<double>() * upTo;
    }

    std::vector<Note> fuzzedPhrase (FuzzedDataProvider& in)
    {
        std::vector<Note> phrase ((size_t) in.ConsumeIntegralInRange (0, 16));
        for (auto& note : phrase)
        {
            note.pitch = in.ConsumeBool() ? in.ConsumeIntegralInRange (24, 96) : in.ConsumeIntegral<int>();
            note.start = std::min (fuzzedPosition (in, 1.0), 15.0 / 16.0);
            note.length = fuzzedPosition (in, 1.0);
            note.velocity = in.ConsumeBool() ? in.PickValueInArray ({ 90, 120 }) : in.ConsumeIntegral<int>();
            note.playing = in.ConsumeBool();
        }
        // A phrase keeps its notes in start order.
        std::stable_sort (phrase.begin(), phrase.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
        return phrase;
    }

    using Key = std::tuple<int, int, int>;   // key, start tick, velocity

    std::vector<Note> soundingNotes (const std::vector<Note>& phrase)
    {
        std::array<Note, PhraseSequencer::maxNotes> sounding;
        const int count = PhraseSequencer::toSoundingNotes (phrase.data(), (int) phrase.size(), sounding.data());
        return { sounding.begin(), sounding.begin() + count };
    }

    std::vector<Key> expectedNoteOns (const std::vector<Note>& sounding)
    {
        std::vector<Key> keys;
        for (const auto& note : sounding)
            keys.emplace_back (note.pitch, juce::roundToInt (note.start * ticksPerBar), note.velocity);
        std::sort (keys.begin(), keys.end());
        return keys;
    }

    /** The latest end tick among the notes of each key: a note ends on its rounded end tick,
        but at least one tick after its start, so a reader never sorts its note-off first. */
    std::vector<int> latestEndPerKey (const std::vector<Note>& sounding)
    {
        std::vector<int> ends (128, -1);
        for (const auto& note : sounding)
        {
            const int on = juce::roundToInt (note.start * ticksPerBar);
            const int off = std::max (on + 1, juce::roundToInt (note.start * ticksPerBar + note.length * ticksPerBar));
            auto& end = ends[(size_t) (note.pitch & 0x7f)];
            end = std::max (end, off);
        }
        return ends;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    const auto phrase = fuzzedPhrase (in);

    juce::MemoryOutputStream out;
    fuzz_support::check (MidiExport::writePhraseMidi (phrase, out), "writing the MIDI file failed");

    juce::MemoryInputStream written (out.getData(), out.getDataSize(), false);
    juce::MidiFile file;
    int format = 0;
    fuzz_support::check (file.readFrom (written, true, &format), "the written file does not read back");
    fuzz_support::check (format == 1 && file.getNumTracks() == 1 && file.getTimeFormat() == 960,
                         "the file is not format 1, one track, 960 ticks per quarter note");

    const auto& track = *file.getTrack (0);

    // To see a saved input: KORVANE_FUZZ_VERBOSE=1 MidiFileFuzzer <file>
    if (std::getenv ("KORVANE_FUZZ_VERBOSE") != nullptr)
    {
        for (const auto& note : phrase)
            std::fprintf (stderr, "note pitch %d start %.17g length %.17g velocity %d\n", note.pitch, note.start, note.length, note.velocity);
        for (int i = 0; i < track.getNumEvents(); ++i)
            std::fprintf (stderr, "event %g %s\n", track.getEventPointer (i)->message.getTimeStamp(),
                          track.getEventPointer (i)->message.getDescription().toRawUTF8());
    }
    std::vector<Key> noteOns;
    const auto sounding = soundingNotes (phrase);
    const auto ends = latestEndPerKey (sounding);

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& message = track.getEventPointer (i)->message;
        if (! message.isNoteOn())
            continue;

        const int tick = juce::roundToInt (message.getTimeStamp());
        noteOns.emplace_back (message.getNoteNumber(), tick, (int) message.getVelocity());

        bool ended = false;
        for (int j = 0; j < track.getNumEvents() && ! ended; ++j)
        {
            const auto& other = track.getEventPointer (j)->message;
            const bool offOfThisKey = other.isNoteOff() && other.getNoteNumber() == message.getNoteNumber();
            ended = offOfThisKey && j > i && other.getTimeStamp() > message.getTimeStamp()
                    && other.getTimeStamp() <= ends[(size_t) message.getNoteNumber()];
        }
        fuzz_support::check (ended, "a note-on has no note-off of its key by the note's end");
    }

    std::sort (noteOns.begin(), noteOns.end());
    fuzz_support::check (noteOns == expectedNoteOns (sounding), "the file does not hold the phrase's notes");
    return 0;
}
