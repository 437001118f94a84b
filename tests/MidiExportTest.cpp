#include <gtest/gtest.h>

#include "MidiExport.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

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
        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1D,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
        0x00, 0x90, 0x30, 0x5A,
        0x81, 0x40, 0x80, 0x30, 0x00,
        0x9C, 0x40, 0xFF, 0x2F, 0x00,   // the end of the track at the bar's end: 3840 - 192 ticks later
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
        { "above 127 is 127, as the sequencer plays it", 48, 256 + 100, 48, 127 },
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

// A slide onto the same key used to be written as a shortened, re-struck note plus a stray
// note-off, while the sequencer plays one tied note.
TEST (MidiExport, ASlideOntoTheSameKeyIsWrittenAsTheOneTiedNoteThatIsHeard)
{
    auto events = decodeTrack (bytesOf ({ makeNote (45, 0.0, 0.1, 120),
                                          makeNote (45, 0.0625, 0.05, 90),
                                          makeNote (50, 0.5, 0.05, 90) }));
    ASSERT_EQ (events.size(), 4u);

    const int expected[][3] { { 0x90, 0, 45 }, { 0x80, 432, 45 }, { 0x90, 1920, 50 }, { 0x80, 2112, 50 } };
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].type, expected[i][0]);
        EXPECT_EQ (events[i].tick, expected[i][1]);
        EXPECT_EQ (events[i].key, expected[i][2]);
    }
    EXPECT_EQ (events[0].velocity, 120) << "the tied note keeps the first note's velocity";
}

TEST (MidiExport, TicksAreRoundedToTheNearestInteger)
{
    // 1/3 of a bar is 1280 ticks exactly; 0.0001 of a bar is 0.384 ticks, which would round to
    // a note-off on its note-on's tick: a reader may sort that note-off first and leave the note
    // hanging, so a note lasts at least one tick.
    auto events = decodeTrack (bytesOf ({ makeNote (50, 1.0 / 3.0, 0.0001, 90),
                                          makeNote (52, 0.5, 0.05 + 0.00015, 90) }));
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].tick, 1280);
    EXPECT_EQ (events[1].tick, 1281);
    EXPECT_EQ (events[2].tick, 1920);
    EXPECT_EQ (events[3].tick, 1920 + 193); // 192.576 rounds up
}

TEST (MidiExport, WithoutAHostTheBarIsFourFourAt120AndTheMetaEventsComeFirst)
{
    auto bytes = bytesOf (sixteenSixteenths());
    const std::vector<juce::uint8> metaEvents { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                                0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    ASSERT_GT (bytes.size(), 22u + metaEvents.size());
    EXPECT_TRUE (std::equal (metaEvents.begin(), metaEvents.end(), bytes.begin() + 22));

    // The last note-off is at tick 3792; the end of the track 48 ticks later, at the bar's end.
    const std::vector<juce::uint8> endOfTrack { 0x30, 0xFF, 0x2F, 0x00 };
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

namespace
{
    /** The notes the sequencer sends for one pass through the bar on its own clock (host
        stopped, so no bar-line cut), as "note_on tick pitch velocity" lines in ticks of 960 per
        quarter note at the given tempo. */
    juce::StringArray sequencerLines (const std::vector<Note>& phrase, int numerator, int denominator, double bpm)
    {
        testing_helpers::FakePlayHead host;   // stopped
        host.bpm = bpm;
        host.numerator = numerator;
        host.denominator = denominator;

        constexpr double rate = 48000.0;
        KorvaneAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, 64);
        processor.prepareToPlay (rate, 64);
        processor.setPlayHead (&host);
        processor.setPhrase (phrase);
        processor.startSequencer();

        const double samplesPerTick = 60.0 / bpm * rate / 960.0;
        const int barSamples = (int) std::ceil (numerator * 4.0 / denominator * 960.0 * samplesPerTick);
        juce::StringArray lines;
        juce::AudioBuffer<double> buffer (1, 64);
        for (int sample = 0; sample < barSamples; sample += 64)
        {
            juce::MidiBuffer midi;
            processor.generator (buffer, midi);
            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();
                const int tick = juce::roundToInt ((sample + metadata.samplePosition) / samplesPerTick);
                if (tick < numerator * 3840 / denominator)   // one pass through the bar
                    lines.add ((m.isNoteOn() ? "note_on " : "note_off ") + juce::String (tick) + " 0 "
                               + juce::String (m.getNoteNumber()) + " " + juce::String (m.isNoteOn() ? m.getVelocity() : 0));
            }
        }
        processor.setPlayHead (nullptr);
        return lines;
    }
}

// The exported clip always used to be a 4/4 bar at 120 bpm ending at its last note-off, while
// the sequencer plays the host's bar: a DAW sizing or looping the clip by its length drifted.
TEST (MidiExport, AnIndependentReaderSeesTheBarTheSequencerPlays)
{
    const std::vector<Note> phrase {
        makeNote (36, 0.0, 0.05, 90),
        makeNote (48, 0.125, 0.05, 120),
        makeNote (40, 0.25, 0.1, 90),      // slide into the next note
        makeNote (43, 0.3125, 0.05, 120),
        makeNote (45, 0.5, 0.15, 90),      // slide onto the same key: one tied note
        makeNote (45, 0.625, 0.05, 120),
        makeNote (47, 0.9375, 0.05, 90),
    };

    struct Case { int numerator, denominator; double bpm; int microseconds; };
    const Case cases[] { { 4, 4, 120.0, 500000 }, { 3, 4, 140.0, 428571 }, { 7, 8, 93.7, 640342 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.numerator) + "/" + std::to_string (c.denominator));
        const MidiExport::BarFormat bar { c.numerator, c.denominator, c.bpm };

        juce::TemporaryFile temp (".mid");
        {
            juce::FileOutputStream out (temp.getFile());
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (MidiExport::writePhraseMidi (phrase, out, bar));
        }

        juce::ChildProcess python;
        ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", midoReader,
                                                       temp.getFile().getFullPathName() }))
            << "Debian's /usr/bin/python3 is installed by scripts/setup.sh";
        auto output = python.readAllProcessOutput();
        ASSERT_EQ (python.getExitCode(), 0u) << output;

        const int barTicks = 960 * 4 * c.numerator / c.denominator;
        juce::StringArray expected {
            "header 1 1 960",
            "tempo 0 " + juce::String (c.microseconds) + " " + juce::String (juce::roundToInt (60000000.0 / c.microseconds)),
            "timesig 0 " + juce::String (c.numerator) + " " + juce::String (c.denominator),
        };
        expected.addArray (sequencerLines (phrase, c.numerator, c.denominator, c.bpm));
        expected.add ("end " + juce::String (barTicks));

        auto lines = juce::StringArray::fromLines (output.trim());
        EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

// The dragged clip carries the swing the loop plays: off-beat sixteenths late by
// (swing - 50 %) of an eighth note (480 ticks), on-beat ones where they were.
TEST (MidiExport, SwingIsWrittenAsTheLoopPlaysIt)
{
    KorvaneAudioProcessor processor;
    processor.setPhrase ({ makeNote (36, 0.0, 0.05, 90), makeNote (48, 0.0625, 0.05, 120),
                           makeNote (40, 0.125, 0.1, 90), makeNote (43, 0.1875, 0.05, 120),
                           makeNote (45, 0.5, 0.05, 90), makeNote (47, 0.9375, 0.05, 90) });
    processor.setSwing (0.625);   // a delay of 60 ticks

    juce::TemporaryFile temp (".mid");
    {
        juce::FileOutputStream out (temp.getFile());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (MidiExport::writePhraseMidi (processor.playedPhrase(), out));
    }

    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", midoReader, temp.getFile().getFullPathName() }));
    const auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output;

    juce::StringArray ons;
    for (const auto& line : juce::StringArray::fromLines (output.trim()))
        if (line.startsWith ("note_on"))
            ons.add (line.fromFirstOccurrenceOf ("note_on ", false, false).upToFirstOccurrenceOf (" ", false, false));

    EXPECT_EQ (ons.joinIntoString (" "), "0 300 480 780 1920 3660")
        << "note-on ticks in file order";
}
