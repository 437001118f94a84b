#include <gtest/gtest.h>

#include "MidiExport.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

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
    EXPECT_TRUE (written == MidiExport::phraseMidiBytes (processor.phrase));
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
                          "--rest", "--diablo", "ID=VALUE", "--wav", "--midi", "--png", "--frames" })
        EXPECT_TRUE (renderHelpText().contains (option)) << option;
}
