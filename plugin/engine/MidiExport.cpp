/*
 * Builds a one-bar MIDI clip from a phrase and handles the temporary files a dragged phrase is
 * written to. makePhraseSequence turns bar fractions into ticks by the bar's metre, with tempo and
 * time signature at tick 0 and the end of the track at the bar's end. writePhraseMidi wraps that
 * sequence in a file, and phraseMidiBytes collects the file in memory. makeDragFile names files in
 * the one shape that removeOldDragFiles later recognises and deletes.
 */
#include "MidiExport.h"

#include "PhraseSequencer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace MidiExport
{

namespace
{
    const char* const dragFilePrefix = "temp_phrase_";
    constexpr juce::int64 dragFileLifetimeMs = 24 * 60 * 60 * 1000;

    /** The tempo meta event holds microseconds per quarter note in three bytes. */
    int microsecondsPerQuarter (double bpm)
    {
        // A zero, negative, infinite or NaN tempo falls back to 120 bpm.
        if (! std::isfinite (bpm) || ! (bpm > 0.0))
            bpm = 120.0;
        // For example 120 bpm gives 60000000 / 120 = 500000; the result is kept between 1 and the
        // largest three-byte value.
        return (int) juce::jlimit (1.0, (double) 0xffffff, std::round (60000000.0 / bpm));
    }

    bool isDragFileName (const juce::String& name)
    {
        // temp_phrase_<milliseconds>_<signed random number>.mid
        if (! name.startsWith (dragFilePrefix) || ! name.endsWith (".mid"))
            return false;

        // For "temp_phrase_123_-45.mid" the middle is "123_-45", split at its first underscore
        // into "123" and "-45"; one leading minus is then dropped before the digit check.
        const auto middle = name.fromFirstOccurrenceOf (dragFilePrefix, false, false).upToLastOccurrenceOf (".mid", false, false);
        const auto time = middle.upToFirstOccurrenceOf ("_", false, false);
        auto random = middle.fromFirstOccurrenceOf ("_", false, false);
        if (random.startsWithChar ('-'))
            random = random.substring (1);

        return time.isNotEmpty() && time.containsOnly ("0123456789")
            && random.isNotEmpty() && random.containsOnly ("0123456789");
    }
}

double BarFormat::ticksPerBar() const noexcept
{
    const double quarters = PhraseSequencer::barLengthOf (numerator, denominator);
    // A bar of q quarters has q * 960 ticks; a metre the sequencer cannot use counts as four
    // quarters, 3840 ticks.
    return (quarters > 0.0 ? quarters : 4.0) * ticksPerQuarterNote;
}

juce::MidiMessageSequence makePhraseSequence (const std::vector<Note>& phrase, const BarFormat& bar)
{
    // The time signature falls back to 4/4 under the same test, so the written metre matches the
    // fallback bar length.
    const bool metreUsable = PhraseSequencer::barLengthOf (bar.numerator, bar.denominator) > 0.0;
    const double ticksPerBar = bar.ticksPerBar();

    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter (bar.bpm)), 0.0);
    sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (metreUsable ? bar.numerator : 4,
                                                                 metreUsable ? bar.denominator : 4), 0.0);

    // The notes as the sequencer plays them: the same list, so the clip and the loop agree.
    std::array<Note, PhraseSequencer::maxNotes> sounding;
    const int count = PhraseSequencer::toSoundingNotes (phrase.data(), (int) phrase.size(), sounding.data());

    for (int i = 0; i < count; ++i)
    {
        const auto& note = sounding[(size_t) i];
        // Whole ticks, and a note-off at least one tick after its note-on: on the same tick a
        // reader may sort the note-off first and leave the note hanging.
        const auto onTick = (double) juce::roundToInt (note.start * ticksPerBar);
        // For example in 4/4, start 0.25 and length 0 give a note-on at 960 and a note-off at
        // max(961, 960) = 961.
        const auto offTick = std::max (onTick + 1.0, (double) juce::roundToInt (note.start * ticksPerBar + note.length * ticksPerBar));

        sequence.addEvent (juce::MidiMessage::noteOn (1, note.pitch, (juce::uint8) note.velocity), onTick);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note.pitch), offTick);
    }

    // The clip is exactly one bar long, whatever its last note.
    sequence.addEvent (juce::MidiMessage::endOfTrack(), ticksPerBar);
    sequence.updateMatchedPairs();
    return sequence;
}

bool writePhraseMidi (const std::vector<Note>& phrase, juce::OutputStream& out, const BarFormat& bar)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (makePhraseSequence (phrase, bar));
    return file.writeTo (out, 1);
}

juce::MemoryBlock phraseMidiBytes (const std::vector<Note>& phrase, const BarFormat& bar)
{
    juce::MemoryOutputStream out;
    writePhraseMidi (phrase, out, bar);
    return out.getMemoryBlock();
}

//==============================================================================
juce::File makeDragFile()
{
    // The millisecond time and a random int make two drags unlikely to share a name.
    auto name = dragFilePrefix + juce::String (juce::Time::currentTimeMillis())
              + "_" + juce::String (juce::Random::getSystemRandom().nextInt()) + ".mid";
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

void removeOldDragFiles (const juce::File& folder)
{
    const auto now = juce::Time::getCurrentTime();

    // Only files directly in the folder that match the wildcard are listed; isDragFileName then
    // checks the exact shape.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (dragFilePrefix) + "*.mid",
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // Symbolic links are left alone, and a failed delete is not reported.
        if (isDragFileName (file.getFileName()) && ! file.isSymbolicLink()
            && (now - file.getLastModificationTime()).inMilliseconds() > dragFileLifetimeMs)
            file.deleteFile();
    }
}

} // namespace MidiExport
