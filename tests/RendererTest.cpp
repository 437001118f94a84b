#include <gtest/gtest.h>

#include "FactoryPresets.h"
#include "MidiExport.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "RenderSupport.h"
#include "VstPreset.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// The command-line renderer, run as a real program in a scratch folder.
namespace
{
    struct RunResult { int exitCode = -1; juce::String output; };

    RunResult runRenderer (const juce::StringArray& args)
    {
        juce::StringArray command { KORVANE_RENDER_BINARY };
        command.addArray (args);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};
        RunResult result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    struct Fixture : ::testing::Test
    {
        juce::TemporaryFile scratch { "korvane-render-test" };
        juce::File folder = scratch.getFile();

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::Array<juce::File> filesLeft() const
        {
            // Hidden files count too: an abandoned temporary file would be one.
            return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        }
    };

    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
        return buffer;
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        auto reader = openWav (file);
        return reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>();
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Samples where a note starts: the first loud sample after at least 5 ms of near silence. */
    std::vector<int> onsetsIn (const juce::AudioBuffer<float>& audio, double rate)
    {
        const float* s = audio.getReadPointer (0);
        const int quietRun = (int) (0.005 * rate);
        int quiet = quietRun;
        std::vector<int> onsets;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (std::abs (s[i]) < 0.01f)
            {
                ++quiet;
                continue;
            }
            if (quiet >= quietRun)
                onsets.push_back (i);
            quiet = 0;
        }
        return onsets;
    }

    // Slow, detached square-wave notes through an open filter: every note starts from near
    // silence and stays loud while it sounds, so its onset is easy to find.
    const juce::StringArray plainSound { "release=0", "decay=0", "osc=1", "cutoff=1", "resonance=0", "envMod=0" };
}

TEST_F (Fixture, ShortRenderHasTheRequestedShapeAndSound)
{
    const auto result = runRenderer ({ "--bars", "1", "--bpm", "120", "--rate", "44100", "--block", "333", "--seed", "5",
                                       "--wav", path ("a.wav"), "--midi", path ("a.mid") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("peak")) << result.output;
    EXPECT_TRUE (result.output.contains ("real time")) << result.output;

    auto reader = openWav (folder.getChildFile ("a.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 88200); // one 4/4 bar at 120 bpm

    const auto audio = readAll (*reader);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f);
    EXPECT_LE (audio.getMagnitude (0, 0, audio.getNumSamples()), 1.5f);
}

TEST_F (Fixture, NoteOnsetsFallOnTheSixteenthGrid)
{
    // Slow, detached square-wave notes through an open filter: every note starts from near
    // silence and stays loud while it sounds, so its onset is easy to find. Short blocks keep
    // the clock's snapping to the host's beats within a block of the grid.
    const double bpm = 60.0, rate = 48000.0;
    const auto result = runRenderer ({ "--bars", "2", "--bpm", "60", "--seed", "11", "--slide", "off", "--accent", "off",
                                       "--block", "64", "release=0", "decay=0", "osc=1", "cutoff=1", "resonance=0", "envMod=0",
                                       "--wav", path ("g.wav"), "--midi", path ("g.mid") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto reader = openWav (folder.getChildFile ("g.wav"));
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    const float* s = audio.getReadPointer (0);

    const double samplesPerSixteenth = 60.0 / bpm / 4.0 * rate;
    const int quietRun = (int) (0.005 * rate);
    int quiet = quietRun, onsets = 0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (s[i]) < 0.01f)
        {
            ++quiet;
            continue;
        }
        if (quiet >= quietRun)
        {
            const double offGrid = std::fmod ((double) i, samplesPerSixteenth);
            const double distance = std::min (offGrid, samplesPerSixteenth - offGrid);
            EXPECT_LT (distance, 0.004 * rate) << "onset at sample " << i;
            ++onsets;
        }
        quiet = 0;
    }

    // Every note of both bars starts once.
    juce::MidiFile midi;
    juce::FileInputStream in (folder.getChildFile ("g.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    int noteOns = 0;
    for (auto* e : *midi.getTrack (0))
        noteOns += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (onsets, 2 * noteOns);
}

TEST_F (Fixture, TheSameSeedGivesTheSameBytes)
{
    const juce::StringArray common { "--bars", "1", "--seed", "1234", "--diablo", "on", "drive=0.4" };
    auto first = common, second = common;
    first.addArray ({ "--wav", path ("1.wav"), "--midi", path ("1.mid") });
    second.addArray ({ "--wav", path ("2.wav"), "--midi", path ("2.mid") });

    ASSERT_EQ (runRenderer (first).exitCode, 0);
    ASSERT_EQ (runRenderer (second).exitCode, 0);

    juce::MemoryBlock a, b;
    folder.getChildFile ("1.wav").loadFileAsData (a);
    folder.getChildFile ("2.wav").loadFileAsData (b);
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_TRUE (a == b);
}

TEST_F (Fixture, TheMidiFileIsWhatTheDragAreaWritesForThatPhrase)
{
    ASSERT_EQ (runRenderer ({ "--bars", "1", "--key", "F#", "--seed", "99", "--rest", "on",
                              "--wav", path ("m.wav"), "--midi", path ("m.mid") }).exitCode, 0);

    KorvaneAudioProcessor processor;
    processor.restEnabled = true;
    processor.generatePhrase (54, 99);
    ASSERT_FALSE (processor.phrase.empty());

    juce::MemoryBlock written;
    folder.getChildFile ("m.mid").loadFileAsData (written);
    EXPECT_TRUE (written == MidiExport::phraseMidiBytes (processor.phrase, { 4, 4, 126.0 })) << "the render's tempo, 4/4";
}

TEST_F (Fixture, PicturesOfTheWindowAndTheVisualiser)
{
    ASSERT_EQ (runRenderer ({ "--bars", "1", "--seed", "3", "--wav", path ("p.wav"), "--midi", path ("p.mid"),
                              "--png", path ("window.png"), "--frames", path ("frames.png") }).exitCode, 0);

    const auto window = juce::ImageFileFormat::loadFrom (folder.getChildFile ("window.png"));
    EXPECT_EQ (window.getWidth(), 800);
    EXPECT_EQ (window.getHeight(), 560);

    const auto frames = juce::ImageFileFormat::loadFrom (folder.getChildFile ("frames.png"));
    EXPECT_EQ (frames.getWidth(), KorvaneAudioProcessor::displayWidth);
    EXPECT_GE (frames.getHeight(), 4 * KorvaneAudioProcessor::displayHeight);
}

TEST_F (Fixture, BadInputExitsWithStatusTwoAndLeavesNothingBehind)
{
    struct Case { juce::StringArray args; const char* mentions; };
    const Case cases[] = {
        { { "--volume", "11" }, "--volume" },
        { { "--bpm", "0" }, "--bpm" },
        { { "--bpm", "fast" }, "--bpm" },
        { { "--key", "H" }, "--key" },
        { { "--key", "60" }, "--key" },
        { { "--block", "0" }, "--block" },
        { { "--rate", "-48000" }, "--rate" },
        { { "--accent", "maybe" }, "--accent" },
        { { "cutoff=2" }, "cutoff" },
        { { "cutoff=abc" }, "cutoff" },
        { { "loudness=0.5" }, "loudness" },
        { { "--bars" }, "--bars" },
        { { "--wav", "/nonexistent-folder/x.wav" }, "--wav" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        if (! args.contains ("--wav"))
            args.addArray ({ "--wav", path ("bad.wav") });
        args.addArray ({ "--midi", path ("bad.mid"), "--bars", "1" });

        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("error")) << result.output;
        EXPECT_TRUE (result.output.contains (c.mentions)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_TRUE (filesLeft().isEmpty()) << c.args.joinIntoString (" ");
    }
}

TEST (RenderOptions, KeyNamesAndNumbers)
{
    struct Case { const char* text; int key; };
    const Case cases[] = { { "C", 48 }, { "c#", 49 }, { "A", 57 }, { "B", 59 }, { "48", 48 }, { "59", 59 },
                           { "47", -1 }, { "60", -1 }, { "Cb", -1 }, { "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (parseKey (c.text), c.key) << c.text;

    const auto parsed = parseRenderOptions ({ "--help" });
    EXPECT_TRUE (parsed.error.isEmpty());
    EXPECT_TRUE (parsed.options.showHelp);
    for (auto* option : { "--key", "--bpm", "--bars", "--rate", "--block", "--seed", "--accent", "--slide",
                          "--rest", "--diablo", "ID=VALUE", "--wav", "--midi", "--png", "--frames",
                          "--preset", "--state", "--count", "--out", "--midi-in" })
        EXPECT_TRUE (renderHelpText().contains (option)) << option;
    for (const auto& sound : FactorySounds::all())
        EXPECT_TRUE (renderHelpText().contains (sound.name)) << sound.name;
}

//==============================================================================
// Loop packs
namespace
{
    struct ManifestRow { juce::String wav, midi, seed, key, bpm, bars, sound, notes, peak, rms; };

    std::vector<ManifestRow> readManifest (const juce::File& file, juce::String& header)
    {
        auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
        std::vector<ManifestRow> rows;
        if (lines.isEmpty())
            return rows;
        header = lines[0];
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[i], ",", "\"");
            if (f.size() == 10)
                rows.push_back ({ f[0], f[1], f[2], f[3], f[4], f[5], f[6].unquoted(), f[7], f[8], f[9] });
        }
        return rows;
    }

    double decibels (double gain) { return 20.0 * std::log10 (gain); }
}

TEST_F (Fixture, LoopPackMatchesItsManifestAndIsReproducible)
{
    const juce::StringArray pack { "--count", "3", "--seed", "40", "--bars", "1", "--bpm", "120",
                                   "--key", "random", "--preset", "random" };
    auto first = pack, second = pack;
    first.addArray ({ "--out", path ("pack1") });
    second.addArray ({ "--out", path ("pack2") });

    const auto result = runRenderer (first);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("real time")) << result.output;
    ASSERT_EQ (runRenderer (second).exitCode, 0);

    const auto folder1 = folder.getChildFile ("pack1");
    juce::String header;
    const auto rows = readManifest (folder1.getChildFile ("manifest.csv"), header);
    EXPECT_EQ (header, "wav,midi,seed,key,bpm,bars,sound,notes,peak_dbfs,rms_dbfs");
    ASSERT_EQ (rows.size(), 3u);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.wav.toStdString());
        EXPECT_EQ (row.seed, juce::String (40 + (int) i));
        EXPECT_GE (parseKey (row.key), 48);
        EXPECT_EQ (row.bpm, "120");
        EXPECT_EQ (row.bars, "1");
        EXPECT_NE (FactorySounds::find (row.sound), nullptr);
        for (const auto& name : { row.wav, row.midi })
            EXPECT_TRUE (name.contains ("_" + row.seed + "_" + row.key + "_120bpm")) << name;

        // The audio: one 4/4 bar at 120 bpm, with the levels the manifest states.
        const auto audio = readWav (folder1.getChildFile (row.wav));
        ASSERT_EQ (audio.getNumSamples(), 96000);
        double sumOfSquares = 0.0;
        for (int n = 0; n < audio.getNumSamples(); ++n)
            sumOfSquares += (double) audio.getSample (0, n) * audio.getSample (0, n);
        EXPECT_NEAR (row.peak.getDoubleValue(), decibels (audio.getMagnitude (0, 0, audio.getNumSamples())), 0.05);
        EXPECT_NEAR (row.rms.getDoubleValue(), decibels (std::sqrt (sumOfSquares / audio.getNumSamples())), 0.05);

        // The MIDI file: the loop's notes at its tempo.
        juce::MidiFile midi;
        juce::FileInputStream in (folder1.getChildFile (row.midi));
        ASSERT_TRUE (midi.readFrom (in));
        int noteOns = 0;
        double secondsPerQuarterNote = 0.0;
        for (auto* e : *midi.getTrack (0))
        {
            noteOns += e->message.isNoteOn() ? 1 : 0;
            if (e->message.isTempoMetaEvent())
                secondsPerQuarterNote = e->message.getTempoSecondsPerQuarterNote();
        }
        EXPECT_GT (noteOns, 0);
        EXPECT_EQ (row.notes, juce::String (noteOns));
        EXPECT_DOUBLE_EQ (secondsPerQuarterNote, 0.5);
    }

    // The same arguments give the same bytes, file for file.
    const auto files1 = folder1.findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (files1.size(), 7);
    for (const auto& file : files1)
        EXPECT_TRUE (bytesOf (file) == bytesOf (folder.getChildFile ("pack2").getChildFile (file.getFileName())))
            << file.getFileName();

    // A seed is the same loop whether it is rendered alone or inside a pack.
    ASSERT_EQ (runRenderer ({ "--count", "1", "--seed", "41", "--bars", "1", "--bpm", "120", "--key", "random",
                              "--preset", "random", "--out", path ("alone") }).exitCode, 0);
    EXPECT_TRUE (bytesOf (folder.getChildFile ("alone").getChildFile (rows[1].wav)) == bytesOf (folder1.getChildFile (rows[1].wav)));
}

//==============================================================================
// Sounds
TEST_F (Fixture, AFactorySoundByNameByPresetFileAndByStateSoundsTheSame)
{
    const auto& sound = *FactorySounds::find ("Classic Squelch");
    const auto presetFile = juce::File (KORVANE_FACTORY_PRESETS_DIR).getChildFile (sound.fileName());

    juce::MemoryBlock state;
    {
        KorvaneAudioProcessor processor;
        FactoryPresets::applyValues (processor, sound);
        processor.getStateInformation (state);
    }
    juce::TemporaryFile stateFile (".state");
    ASSERT_TRUE (stateFile.getFile().replaceWithData (state.getData(), state.getSize()));

    const juce::StringArray common { "--bars", "1", "--seed", "8", "--midi", path ("x.mid") };
    const std::pair<const char*, juce::StringArray> ways[] = {
        { "name.wav", { "--preset", "classic squelch" } },
        { "preset.wav", { "--preset", presetFile.getFullPathName() } },
        { "state.wav", { "--state", stateFile.getFile().getFullPathName() } },
        { "demo.wav", {} },
    };
    for (const auto& [wav, choice] : ways)
    {
        auto args = common;
        args.addArray (choice);
        args.addArray ({ "--wav", path (wav) });
        const auto result = runRenderer (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    const auto byName = bytesOf (folder.getChildFile ("name.wav"));
    EXPECT_TRUE (byName == bytesOf (folder.getChildFile ("preset.wav")));
    EXPECT_TRUE (byName == bytesOf (folder.getChildFile ("state.wav")));
    EXPECT_FALSE (byName == bytesOf (folder.getChildFile ("demo.wav"))) << "the preset changes the sound";
}

//==============================================================================
// MIDI files of the user's own
namespace
{
    constexpr int filePpq = 480;

    /** Two note tracks after a tempo track: 120 bpm for the first bar, then 90 bpm. Notes are
        an eighth long with an eighth of silence after them; the pitch wheel moves between the
        notes of the second track. Returns the note-on ticks. */
    std::vector<int> writeTwoTrackFile (const juce::File& file, std::optional<juce::MidiMessage> atTheStart = {})
    {
        juce::MidiMessageSequence tempo, first, second;
        if (atTheStart)
            second.addEvent (*atTheStart, 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (666667), 4 * filePpq);

        std::vector<int> onTicks;
        auto addNote = [&onTicks] (juce::MidiMessageSequence& track, int channel, int note, int tick)
        {
            track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), tick);
            track.addEvent (juce::MidiMessage::noteOff (channel, note), tick + filePpq / 2);
            onTicks.push_back (tick);
        };
        for (int beat = 0; beat < 6; ++beat)
            addNote (first, 1, 57 + beat, beat * filePpq);
        addNote (second, 2, 64, 6 * filePpq);
        second.addEvent (juce::MidiMessage::pitchWheel (2, 12000), 6 * filePpq + 300);
        addNote (second, 2, 64, 7 * filePpq);
        second.addEvent (juce::MidiMessage::pitchWheel (2, 8192), 7 * filePpq + 300);
        addNote (second, 2, 60, 8 * filePpq);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (filePpq);
        for (auto* track : { &tempo, &first, &second })
        {
            track->updateMatchedPairs();
            midi.addTrack (*track);
        }
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        midi.writeTo (out, 1);
        return onTicks;
    }

    /** Where the tempo map puts a tick: 120 bpm up to tick 1920 (two seconds), 90 bpm after. */
    double secondsAt (int tick)
    {
        const int change = 4 * filePpq;
        if (tick <= change)
            return tick / (double) filePpq * 0.5;
        return 2.0 + (tick - change) / (double) filePpq * (60.0 / 90.0);
    }
}

TEST_F (Fixture, MidiFileNotesStartWhereItsTempoMapPutsThem)
{
    juce::TemporaryFile input (".mid");
    const auto onTicks = writeTwoTrackFile (input.getFile());
    const double rate = 44100.0;

    auto args = plainSound;
    args.addArray ({ "--midi-in", input.getFile().getFullPathName(), "--rate", "44100", "--block", "100", "--wav", path ("song.wav") });
    const auto result = runRenderer (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto audio = readWav (folder.getChildFile ("song.wav"));
    const auto onsets = onsetsIn (audio, rate);
    ASSERT_EQ (onsets.size(), onTicks.size());
    for (size_t i = 0; i < onTicks.size(); ++i)
        EXPECT_NEAR (onsets[i], secondsAt (onTicks[i]) * rate, 0.004 * rate) << "note " << i << " at tick " << onTicks[i];

    // The last note's release is heard to its end: the file ends in silence after it.
    const int lastOff = (int) (secondsAt (onTicks.back() + filePpq / 2) * rate);
    ASSERT_GT (audio.getNumSamples(), lastOff + (int) (0.1 * rate));
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples() - 100, 100), 1.0e-3f);
}

TEST_F (Fixture, MidiFileControllersMoveTheKnobsAssignedToThem)
{
    // OUTPUT answers controller 85 on any channel, as in a host; a learned assignment from a
    // state moves it to another controller.
    juce::MemoryBlock learned;
    {
        KorvaneAudioProcessor processor;
        processor.midiCCMap.set ("output", 20);
        processor.getStateInformation (learned);
    }
    juce::TemporaryFile stateFile (".state"), defaultMap (".mid"), learnedMap (".mid");
    ASSERT_TRUE (stateFile.getFile().replaceWithData (learned.getData(), learned.getSize()));
    writeTwoTrackFile (defaultMap.getFile(), juce::MidiMessage::controllerEvent (5, 85, 0));
    writeTwoTrackFile (learnedMap.getFile(), juce::MidiMessage::controllerEvent (9, 20, 0));

    struct Case { const char* wav; juce::StringArray args; bool silent; };
    const Case cases[] = {
        { "cc85.wav", { "--midi-in", defaultMap.getFile().getFullPathName() }, true },
        { "cc20.wav", { "--midi-in", learnedMap.getFile().getFullPathName() }, false },
        { "learned.wav", { "--midi-in", learnedMap.getFile().getFullPathName(), "--state", stateFile.getFile().getFullPathName() }, true },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "--wav", path (c.wav) });
        const auto result = runRenderer (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // The controller comes with the first note; the knob glides there within 10 ms.
        const auto audio = readWav (folder.getChildFile (c.wav));
        const int afterTheGlide = 960;
        EXPECT_EQ (audio.getMagnitude (0, afterTheGlide, audio.getNumSamples() - afterTheGlide) < 1.0e-4f, c.silent) << c.wav;
    }
}

TEST_F (Fixture, MidiFileStructureCheckFindsTheStandardFileAndRefusesCutOnes)
{
    writeTwoTrackFile (folder.getChildFile ("good.mid"));
    const auto good = bytesOf (folder.getChildFile ("good.mid"));
    auto joined = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock result;
        for (const auto& part : parts)
            result.append (part.getData(), part.getSize());
        return result;
    };
    auto moreTracksPromised = good;
    moreTracksPromised[11] = (char) (moreTracksPromised[11] + 1);
    juce::MemoryOutputStream riffHeader;
    riffHeader.write ("RIFF", 4);
    riffHeader.writeInt ((int) good.getSize() + 12);
    riffHeader.write ("RMIDdata", 8);
    riffHeader.writeInt ((int) good.getSize());

    struct Case { const char* name; juce::MemoryBlock bytes; const char* fault; };
    const Case cases[] = {
        { "whole", good, "" },
        { "padded after the last track", joined ({ good, juce::MemoryBlock (3, true) }), "" },
        { "wrapped in RIFF", joined ({ riffHeader.getMemoryBlock(), good }), "" },
        { "text", juce::MemoryBlock ("MTrk and more text here", 23), "is not a MIDI file" },
        { "cut inside a track", juce::MemoryBlock (good.getData(), good.getSize() - 5), "is truncated" },
        { "cut inside the header", juce::MemoryBlock (good.getData(), 12), "is not a MIDI file" },
        { "a track fewer than promised", moreTracksPromised, "is truncated" },
    };
    for (const auto& c : cases)
    {
        juce::String fault;
        const auto standard = Render::standardMidiFileIn (c.bytes, fault);
        EXPECT_TRUE (c.fault[0] == 0 ? fault.isEmpty() : fault.startsWith (c.fault)) << c.name << ": " << fault;
        if (fault.isNotEmpty())
            continue;

        // What the check hands on is the whole standard file, which JUCE's reader takes.
        EXPECT_TRUE (standard == good) << c.name;
        juce::MidiFile file;
        juce::MemoryInputStream in (standard, false);
        EXPECT_TRUE (file.readFrom (in)) << c.name;
    }
}

// Found by fuzzing: a header whose time division has zero ticks made JUCE's reader divide by
// zero, so every event of the file was timed at an infinite or undefined second.
TEST_F (Fixture, MidiFileWithATimeDivisionOfZeroTicksIsRefused)
{
    writeTwoTrackFile (folder.getChildFile ("good.mid"));
    const auto good = bytesOf (folder.getChildFile ("good.mid"));

    struct Case { const char* name; int division; bool taken; };
    const Case cases[] = {
        { "zero ticks per quarter note", 0x0000, false },
        { "25 frames of zero ticks", 0xe700, false },
        { "top bit alone", 0x8000, false },
        { "25 frames of 40 ticks", 0xe728, true },
        { "one tick per quarter note", 0x0001, true },
    };
    for (const auto& c : cases)
    {
        auto bytes = good;
        bytes[12] = (char) (c.division >> 8);
        bytes[13] = (char) (c.division & 0xff);

        juce::String fault;
        const auto standard = Render::standardMidiFileIn (bytes, fault);
        EXPECT_EQ (fault.isEmpty(), c.taken) << c.name << ": " << fault;
        if (! c.taken)
            continue;

        juce::MidiFile file;
        juce::MemoryInputStream in (standard, false);
        ASSERT_TRUE (file.readFrom (in)) << c.name;
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                EXPECT_TRUE (std::isfinite (event->message.getTimeStamp())) << c.name;
    }
}

//==============================================================================
TEST_F (Fixture, BadFilesAndSoundsExitWithStatusTwoAndLeaveNothingBehind)
{
    juce::TemporaryFile inputsFolder ("korvane-render-inputs");
    const auto inputs = inputsFolder.getFile();
    ASSERT_TRUE (inputs.createDirectory());
    auto input = [&inputs] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = inputs.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file.getFullPathName();
    };
    auto firstBytes = [] (const juce::MemoryBlock& block, double fraction)
    {
        return juce::MemoryBlock (block.getData(), (size_t) ((double) block.getSize() * fraction));
    };

    writeTwoTrackFile (inputs.getChildFile ("good.mid"));
    const auto goodMidi = bytesOf (inputs.getChildFile ("good.mid"));
    juce::MidiFile tempoOnly;
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempoOnly.setTicksPerQuarterNote (480);
    tempoOnly.addTrack (tempoTrack);
    juce::MemoryOutputStream tempoOnlyBytes;
    tempoOnly.writeTo (tempoOnlyBytes, 1);

    const auto goodPreset = bytesOf (juce::File (KORVANE_FACTORY_PRESETS_DIR).getChildFile (FactorySounds::all().front().fileName()));
    auto foreignPreset = goodPreset;
    foreignPreset.copyFrom ("0123456789ABCDEF", 8, 16);
    auto notOurState = goodPreset;
    notOurState.copyFrom ("XXXX", 48, 4);

    struct Case { juce::StringArray args; const char* mentions; };
    const Case cases[] = {
        { { "--midi-in", input ("text.mid", juce::MemoryBlock ("not a MIDI file at all", 22)) }, "not a MIDI file" },
        { { "--midi-in", input ("cut.mid", firstBytes (goodMidi, 0.6)) }, "truncated" },
        { { "--midi-in", input ("silent.mid", tempoOnlyBytes.getMemoryBlock()) }, "no notes" },
        { { "--midi-in", inputs.getChildFile ("missing.mid").getFullPathName() }, "--midi-in" },
        { { "--preset", "No Such Sound" }, "unknown preset" },
        { { "--preset", input ("cut.vstpreset", firstBytes (goodPreset, 0.6)) }, "--preset" },
        { { "--preset", input ("foreign.vstpreset", foreignPreset) }, "another plug-in" },
        { { "--preset", input ("notours.vstpreset", notOurState) }, "damaged" },
        { { "--state", input ("junk.state", juce::MemoryBlock ("VC2!junk", 8)) }, "--state" },
        { { "--preset", "Classic Squelch", "--state", input ("any.state", {}) }, "--preset" },
        { { "--count", "2" }, "--out" },
        { { "--count", "2", "--out", path ("pack"), "--midi", path ("x.mid") }, "--count" },
        { { "--midi-in", input ("good2.mid", goodMidi), "--png", path ("x.png") }, "--png" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "--wav", path ("bad.wav") });

        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("error")) << result.output;
        EXPECT_TRUE (result.output.contains (c.mentions)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_TRUE (filesLeft().isEmpty()) << c.args.joinIntoString (" ");
    }
    inputs.deleteRecursively();
}
