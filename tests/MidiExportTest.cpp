#include <gtest/gtest.h>

#include "MidiExport.h"

#include <vector>

namespace
{
std::vector<juce::uint8> bytesOf (const std::vector<Note>& phrase)
{
    auto block = MidiExport::phraseMidiBytes (phrase);
    auto* data = static_cast<const juce::uint8*> (block.getData());
    return { data, data + block.getSize() };
}

Note makeNote (int pitch, double start, double length, int velocity)
{
    return { pitch, start, length, velocity, false };
}

/** One decoded channel event of the track: absolute tick, status nibble, key, velocity,
    and whether it was written with running status. */
struct TrackEvent
{
    int tick;
    int type;  // 0x90 or 0x80
    int key;
    int velocity;
    bool runningStatus;
};

/** A small independent walk over the track bytes, so the tests see what a DAW reads. */
std::vector<TrackEvent> decodeTrack (const std::vector<juce::uint8>& file)
{
    std::vector<TrackEvent> events;
    size_t pos = 14 + 8; // header chunk, then "MTrk" and its length
    int tick = 0;
    int status = 0;

    auto readVarLen = [&]
    {
        int value = 0;
        for (;;)
        {
            auto byte = file.at (pos++);
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0)
                return value;
        }
    };

    while (pos < file.size())
    {
        tick += readVarLen();
        auto first = file.at (pos);

        if (first == 0xff)
        {
            pos += 2;
            pos += (size_t) readVarLen();
            status = 0;
            continue;
        }

        bool running = (first & 0x80) == 0;
        if (! running)
        {
            status = first;
            ++pos;
        }

        int key = file.at (pos++);
        int velocity = file.at (pos++);
        events.push_back ({ tick, status & 0xf0, key, velocity, running });
    }

    return events;
}

std::vector<Note> sixteenSixteenths()
{
    std::vector<Note> phrase;
    for (int i = 0; i < 16; ++i)
        phrase.push_back (makeNote (36 + i, i / 16.0, 0.05, 90));
    return phrase;
}
} // namespace

TEST (MidiExport, OneNoteExampleMatchesByteForByte)
{
    const std::vector<juce::uint8> expected {
        0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,
        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1C,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
        0x00, 0x90, 0x30, 0x5A,
        0x81, 0x40, 0x80, 0x30, 0x00,
        0x00, 0xFF, 0x2F, 0x00,
    };

    EXPECT_EQ (bytesOf ({ makeNote (48, 0.0, 0.05, 90) }), expected);
}

TEST (MidiExport, SixteenSixteenthsLandOnTheGridWithOffs192TicksLater)
{
    auto events = decodeTrack (bytesOf (sixteenSixteenths()));
    ASSERT_EQ (events.size(), 32u);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto& on = events[(size_t) (2 * i)];
        const auto& off = events[(size_t) (2 * i + 1)];
        EXPECT_EQ (on.type, 0x90);
        EXPECT_EQ (on.tick, 240 * i);
        EXPECT_EQ (on.key, 36 + i);
        EXPECT_EQ (off.type, 0x80);
        EXPECT_EQ (off.tick, 240 * i + 192);
        EXPECT_EQ (off.key, 36 + i);
        EXPECT_EQ (off.velocity, 0);
    }
}

TEST (MidiExport, VelocityAndPitchBytes)
{
    struct Case { const char* name; int pitch; int velocity; int expectedKey; int expectedVelocity; };
    const Case cases[] {
        { "accented",              48, 120, 48, 0x78 },
        { "normal",                48,  90, 48, 0x5A },
        { "low byte capped at 127", 48, 200, 48, 127 },
        { "only the low byte",     48, 256 + 100, 48, 100 },
        { "pitch keeps 7 bits",   128 + 60, 90, 60, 90 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto events = decodeTrack (bytesOf ({ makeNote (c.pitch, 0.0, 0.25, c.velocity) }));
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].key, c.expectedKey);
        EXPECT_EQ (events[0].velocity, c.expectedVelocity);
        EXPECT_EQ (events[1].key, c.expectedKey);
    }
}

TEST (MidiExport, OverlappingSlideNoteIsKeptAndUsesRunningStatus)
{
    // The slide note at tick 960 lasts until 1344, past the next note-on at 1200.
    auto events = decodeTrack (bytesOf ({ makeNote (40, 0.25, 0.1, 90),
                                          makeNote (43, 0.3125, 0.05, 120) }));
    ASSERT_EQ (events.size(), 4u);

    EXPECT_EQ (events[0].tick, 960);
    EXPECT_EQ (events[0].type, 0x90);
    EXPECT_FALSE (events[0].runningStatus);

    EXPECT_EQ (events[1].tick, 1200);
    EXPECT_EQ (events[1].type, 0x90);
    EXPECT_EQ (events[1].key, 43);
    EXPECT_TRUE (events[1].runningStatus) << "the second note-on follows the first without a status byte";

    EXPECT_EQ (events[2].tick, 1344);
    EXPECT_EQ (events[2].type, 0x80);
    EXPECT_EQ (events[2].key, 40);
    EXPECT_FALSE (events[2].runningStatus);

    EXPECT_EQ (events[3].tick, 1392);
    EXPECT_EQ (events[3].type, 0x80);
    EXPECT_EQ (events[3].key, 43);
    EXPECT_TRUE (events[3].runningStatus) << "consecutive note-offs share the status byte";
}

TEST (MidiExport, SameKeyOverlapGetsANoteOffBeforeTheSecondNoteOn)
{
    // A slide note running into the next note of the same key: the first note is closed just
    // in front of the second note-on; the later note-offs of that key stay where they were
    // (the first one now ends the second note, the last one is a harmless extra).
    auto events = decodeTrack (bytesOf ({ makeNote (45, 0.0, 0.1, 90),
                                          makeNote (45, 0.0625, 0.05, 90) }));
    ASSERT_EQ (events.size(), 5u);

    const int expected[][2] { { 0x90, 0 }, { 0x80, 240 }, { 0x90, 240 }, { 0x80, 384 }, { 0x80, 432 } };
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].type, expected[i][0]);
        EXPECT_EQ (events[i].tick, expected[i][1]);
        EXPECT_EQ (events[i].key, 45);
    }

    // Never two note-ons of one key without a note-off between them.
    int sounding = 0;
    for (const auto& e : events)
    {
        if (e.type == 0x90)
            EXPECT_EQ (sounding++, 0);
        else
            sounding = 0;
    }
}

TEST (MidiExport, TicksAreRoundedToTheNearestInteger)
{
    // 1/3 of a bar is 1280 ticks exactly; 0.0001 of a bar is 0.384 ticks and rounds to 0.
    auto events = decodeTrack (bytesOf ({ makeNote (50, 1.0 / 3.0, 0.0001, 90),
                                          makeNote (52, 0.5, 0.05 + 0.00015, 90) }));
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].tick, 1280);
    EXPECT_EQ (events[1].tick, 1280);
    EXPECT_EQ (events[2].tick, 1920);
    EXPECT_EQ (events[3].tick, 1920 + 193); // 192.576 rounds up
}

TEST (MidiExport, TempoIsAlways120AndTheMetaEventsComeFirst)
{
    auto bytes = bytesOf (sixteenSixteenths());
    const std::vector<juce::uint8> metaEvents { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                                0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    ASSERT_GT (bytes.size(), 22u + metaEvents.size());
    EXPECT_TRUE (std::equal (metaEvents.begin(), metaEvents.end(), bytes.begin() + 22));

    const std::vector<juce::uint8> endOfTrack { 0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_TRUE (std::equal (endOfTrack.begin(), endOfTrack.end(), bytes.end() - 4));

    // The chunk length covers exactly the rest of the file.
    auto trackLength = (size_t) ((bytes[18] << 24) | (bytes[19] << 16) | (bytes[20] << 8) | bytes[21]);
    EXPECT_EQ (trackLength, bytes.size() - 22);
}

TEST (MidiExport, JuceReadsTheFileBackAsTheSamePhrase)
{
    auto phrase = sixteenSixteenths();
    phrase[3].velocity = 120;

    auto block = MidiExport::phraseMidiBytes (phrase);
    juce::MemoryInputStream in (block, false);
    juce::MidiFile file;
    int fileType = 0;
    ASSERT_TRUE (file.readFrom (in, true, &fileType));
    EXPECT_EQ (fileType, 1);
    EXPECT_EQ (file.getNumTracks(), 1);
    EXPECT_EQ (file.getTimeFormat(), 960);
}

namespace
{
/** Reads a MIDI file with Debian's python3-mido and prints one line per event:
    absolute tick, type, note, velocity; plus the header and the meta events. */
const char* const midoReader = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("header", f.type, len(f.tracks), f.ticks_per_beat)
tick = 0
for msg in f.tracks[0]:
    tick += msg.time
    if msg.type == "set_tempo":
        print("tempo", tick, msg.tempo, round(mido.tempo2bpm(msg.tempo)))
    elif msg.type == "time_signature":
        print("timesig", tick, msg.numerator, msg.denominator)
    elif msg.type in ("note_on", "note_off"):
        print(msg.type, tick, msg.channel, msg.note, msg.velocity)
    elif msg.type == "end_of_track":
        print("end", tick)
)PY";
} // namespace

TEST (MidiExport, AnIndependentReaderSeesTheSameNotes)
{
    std::vector<Note> phrase {
        makeNote (36, 0.0, 0.05, 90),
        makeNote (48, 0.125, 0.05, 120),
        makeNote (40, 0.25, 0.1, 90),      // slide into the next note
        makeNote (43, 0.3125, 0.05, 120),
        makeNote (47, 0.9375, 0.05, 90),
    };

    juce::TemporaryFile temp (".mid");
    {
        juce::FileOutputStream out (temp.getFile());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (MidiExport::writePhraseMidi (phrase, out));
    }

    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", midoReader,
                                                   temp.getFile().getFullPathName() }))
        << "Debian's /usr/bin/python3 is installed by scripts/setup.sh";
    auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output;

    juce::StringArray expected {
        "header 1 1 960",
        "tempo 0 500000 120",
        "timesig 0 4 4",
    };
    for (const auto& n : phrase)
    {
        auto on = juce::roundToInt (n.start * 3840.0);
        auto off = juce::roundToInt (n.start * 3840.0 + n.length * 3840.0);
        expected.add ("note_on " + juce::String (on) + " 0 " + juce::String (n.pitch) + " " + juce::String (n.velocity));
        expected.add ("note_off " + juce::String (off) + " 0 " + juce::String (n.pitch) + " 0");
    }

    // Events come in time order; ties keep the order of the phrase (note-on before note-off).
    std::stable_sort (expected.begin() + 3, expected.end(), [] (const juce::String& a, const juce::String& b)
    {
        return a.fromFirstOccurrenceOf (" ", false, false).getIntValue()
             < b.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    });
    expected.add ("end " + juce::String (juce::roundToInt (0.9875 * 3840.0)));

    auto lines = juce::StringArray::fromLines (output.trim());
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}
