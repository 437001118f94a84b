// Fuzzes the renderer's MIDI-file input (korvane-render --midi-in): any bytes, plain or inside a
// RIFF wrapper, go through its structure check (Render::standardMidiFileIn) and, when that takes
// them, through JUCE's MIDI file reader and the tick-to-seconds conversion, as the renderer reads
// a file. Invariants: no crash or sanitizer report; what the check takes is a whole standard file
// cut from the input, and what it refuses comes with a reason.

#include "FuzzSupport.h"
#include "RenderSupport.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The first byte chooses a RIFF wrapper around the rest, so both paths get inputs.
    if (size == 0)
        return 0;
    const bool wrapInRiff = (data[0] & 1) != 0;
    juce::MemoryBlock bytes;
    if (wrapInRiff)
    {
        bytes.append ("RIFF\0\0\0\0RMIDdata\0\0\0\0", 20);
    }
    bytes.append (data + 1, size - 1);

    juce::String fault;
    const auto standard = Render::standardMidiFileIn (bytes, fault);

    if (standard.isEmpty())
    {
        fuzz_support::check (fault.isNotEmpty(), "a refused file comes without a reason");
        return 0;
    }

    fuzz_support::check (fault.isEmpty(), "a taken file comes with a fault");
    fuzz_support::check (standard.getSize() >= 14 && standard.getSize() <= bytes.getSize()
                             && std::memcmp (standard.getData(), "MThd", 4) == 0,
                         "what the check takes is not a standard file cut from the input");

    juce::MidiFile file;
    juce::MemoryInputStream in (standard, false);
    if (file.readFrom (in, true))
    {
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                fuzz_support::check (std::isfinite (event->message.getTimeStamp()), "an event's time is not finite");
    }
    return 0;
}
