#include "MidiExport.h"

namespace MidiExport
{

juce::MidiMessageSequence makePhraseSequence (const std::vector<Note>& phrase)
{
    juce::MidiMessageSequence sequence;

    // 500000 microseconds per quarter note: 120 bpm.
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    for (const auto& note : phrase)
    {
        const auto onTick = note.start * ticksPerBar;
        const auto offTick = note.start * ticksPerBar + note.length * ticksPerBar;

        // The low byte of the velocity; the message caps it at 127 and masks the pitch to 7 bits.
        sequence.addEvent (juce::MidiMessage::noteOn (1, note.pitch & 0x7f, (juce::uint8) (note.velocity & 0xff)), onTick);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note.pitch & 0x7f), offTick);
    }

    // A slide note overlapping the next note of the same key gets its note-off moved in front
    // of that note-on, so no DAW sees two note-ons of one key in a row.
    sequence.updateMatchedPairs();
    return sequence;
}

bool writePhraseMidi (const std::vector<Note>& phrase, juce::OutputStream& out)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (makePhraseSequence (phrase));
    return file.writeTo (out, 1);
}

juce::MemoryBlock phraseMidiBytes (const std::vector<Note>& phrase)
{
    juce::MemoryOutputStream out;
    writePhraseMidi (phrase, out);
    return out.getMemoryBlock();
}

} // namespace MidiExport
