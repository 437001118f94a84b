/*
 * Runs the command-line renderer as a separate program through the `runRenderer` helper and checks
 * what it writes. It checks WAV shape and level, note timing on the sixteenth grid and under a
 * MIDI file's tempo map, swing, mutations and byte-for-byte reproducibility. It also covers loop
 * packs and their manifest, presets and states, MIDI input files with channel and track choices,
 * and clipping reports. Each `Fixture` test writes into the fixture's scratch `folder` through
 * `path`. It reads results back with `openWav`, `readWav`, `readAll` and `bytesOf`. Tests of bad
 * input also require that `filesLeft()` finds nothing after the renderer fails.
 */
#include <gtest/gtest.h>

#include "RendererTestSupport.h"

#include "FactoryPresets.h"
#include "MidiExport.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "RenderSupport.h"
#include "VstPreset.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

// The command-line renderer, run as a real program in a scratch folder.
using namespace RendererTesting;

namespace
{
    /** Samples where a note starts: the first loud sample after at least 5 ms of near silence. */
    std::vector<int> onsetsIn (const juce::AudioBuffer<float>& audio, double rate)
    {
        // Only channel 0 is scanned. `quiet` starts at `quietRun`, so a loud first sample already
        // counts as an onset. At 44100 Hz the silence needed before an onset is 220 samples.
        const float* s = audio.getReadPointer (0);
        const int quietRun = (int) (0.005 * rate);
        int quiet = quietRun;
        std::vector<int> onsets;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // Anything under 0.01 in magnitude counts as silence. One quiet sample adds to the
            // run, and a loud one ends it without resetting to an onset unless the run was long
            // enough.
            if (std::abs (s[i]) < 0.01f)
            {
                ++quiet;
                continue;
            }
            // Loud samples within a note keep `quiet` at zero, so a note yields one onset however
            // long it sounds.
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
    // The odd block size of 333 does not divide the bar's 88200 samples. The checks below
    // therefore also cover a final partial block.
    const auto result = runRenderer ({ "--bars", "1", "--bpm", "120", "--rate", "44100", "--block", "333", "--seed", "5",
                                       "--wav", path ("a.wav"), "--midi", path ("a.mid") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Exit code 0 alone is not enough: the summary must report a peak and a speed against real
    // time.
    EXPECT_TRUE (result.output.contains ("peak")) << result.output;
    EXPECT_TRUE (result.output.contains ("real time")) << result.output;

    auto reader = openWav (folder.getChildFile ("a.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // One bar of four beats at 120 bpm lasts 2 s, and 2 s at 44100 Hz gives 88200 samples.
    EXPECT_EQ (reader->lengthInSamples, 88200); // one 4/4 bar at 120 bpm

    const auto audio = readAll (*reader);
    // The peak must be clearly above silence (0.05) yet not far past full scale (1.5), since this
    // WAV holds 24-bit data.
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f);
    EXPECT_LE (audio.getMagnitude (0, 0, audio.getNumSamples()), 1.5f);
}

TEST_F (Fixture, NoteOnsetsFallOnTheSixteenthGrid)
{
    // Slow, detached square-wave notes through an open filter: every note starts from near
    // silence and stays loud while it sounds, so its onset is easy to find. Short blocks keep
    // the clock's snapping to the host's beats within a block of the grid.
    const double bpm = 60.0, rate = 48000.0;
    // Turning slide and accent off and using the plain square sound keeps every note detached and
    // equally loud, so each note gives exactly one onset.
    const auto result = runRenderer ({ "--bars", "2", "--bpm", "60", "--seed", "11", "--slide", "off", "--accent", "off",
                                       "--block", "64", "release=0", "decay=0", "osc=1", "cutoff=1", "resonance=0", "envMod=0",
                                       "--wav", path ("g.wav"), "--midi", path ("g.mid") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto reader = openWav (folder.getChildFile ("g.wav"));
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    const float* s = audio.getReadPointer (0);

    // At 60 bpm and 48000 Hz a beat lasts 48000 samples, so a sixteenth is 12000 samples.
    const double samplesPerSixteenth = 60.0 / bpm / 4.0 * rate;
    // This repeats `onsetsIn` inline so that each onset can be checked against the grid as it is
    // found.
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
            // `offGrid` is the distance past the previous grid line, and `distance` takes the
            // nearer of the two neighbouring lines. For example, an onset at sample 12100 is 100
            // samples late; one at 11950 is 50 samples early.
            const double offGrid = std::fmod ((double) i, samplesPerSixteenth);
            const double distance = std::min (offGrid, samplesPerSixteenth - offGrid);
            // The allowed error is 4 ms, which is 192 samples at this rate.
            EXPECT_LT (distance, 0.004 * rate) << "onset at sample " << i;
            ++onsets;
        }
        quiet = 0;
    }

    // Every note of both bars starts once; the MIDI file holds both bars.
    juce::MidiFile midi;
    juce::FileInputStream in (folder.getChildFile ("g.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    int noteOns = 0;
    for (auto* e : *midi.getTrack (0))
        noteOns += e->message.isNoteOn() ? 1 : 0;
    // Matching counts also shows that the WAV has no spurious onsets and that no note merged into
    // the one before it.
    EXPECT_EQ (onsets, noteOns);
}

TEST_F (Fixture, TheSameSeedGivesTheSameBytes)
{
    // The Diablo mode and a nonzero drive are switched on so that byte equality is tested on a
    // sound with more going on than the default.
    const juce::StringArray common { "--bars", "1", "--seed", "1234", "--diablo", "on", "drive=0.4" };
    auto first = common, second = common;
    first.addArray ({ "--wav", path ("1.wav"), "--midi", path ("1.mid") });
    second.addArray ({ "--wav", path ("2.wav"), "--midi", path ("2.mid") });

    // Both runs differ only in their output paths. Any randomness not drawn from the seed would
    // make the two WAVs differ.
    ASSERT_EQ (runRenderer (first).exitCode, 0);
    ASSERT_EQ (runRenderer (second).exitCode, 0);

    juce::MemoryBlock a, b;
    folder.getChildFile ("1.wav").loadFileAsData (a);
    folder.getChildFile ("2.wav").loadFileAsData (b);
    // The size check rules out two empty or failed files passing the equality test.
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_TRUE (a == b);
}

namespace
{
    /** The note-on ticks of a MIDI file's first track, in file order. */
    std::vector<int> noteOnTicks (const juce::File& file)
    {
        juce::MidiFile midi;
        juce::FileInputStream in (file);
        // An unreadable file gives an empty vector, which makes the size comparisons in the caller
        // fail rather than crash.
        std::vector<int> ticks;
        if (! midi.readFrom (in))
            return ticks;
        for (auto* e : *midi.getTrack (0))
            if (e->message.isNoteOn())
                ticks.push_back (juce::roundToInt (e->message.getTimeStamp()));
        return ticks;
    }
}

TEST_F (Fixture, SwingAndMutationsComeFromTheArgumentsAlone)
{
    // Slide is off, so swing timing is checked on notes that have a clean on/off structure.
    const juce::StringArray common { "--bars", "2", "--seed", "77", "--slide", "off" };
    auto straight = common, swung = common, mutated = common, again = common;
    straight.addArray ({ "--wav", path ("s.wav"), "--midi", path ("s.mid") });
    swung.addArray ({ "--swing", "75", "--wav", path ("w.wav"), "--midi", path ("w.mid") });
    mutated.addArray ({ "--mutate", "3", "--wav", path ("m.wav"), "--midi", path ("m.mid") });
    again.addArray ({ "--mutate", "3", "--wav", path ("m2.wav"), "--midi", path ("m2.mid") });
    // All four renders must succeed before any file is compared. `ASSERT_EQ` stops the test at the
    // first failure.
    for (const auto* args : { &straight, &swung, &mutated, &again })
    {
        const auto result = runRenderer (*args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    // At 75 % an off-beat sixteenth (240 ticks into an eighth) plays half a sixteenth late.
    const auto plain = noteOnTicks (folder.getChildFile ("s.mid"));
    const auto late = noteOnTicks (folder.getChildFile ("w.mid"));
    // Swing only moves notes and never adds or drops one, so the two lists pair up note for note.
    ASSERT_EQ (plain.size(), late.size());
    int offBeats = 0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        // The test takes 480 ticks as an eighth. An off-beat sixteenth therefore has remainder
        // 240, and half a sixteenth is 120 ticks. For example, a note at tick 720 must move to
        // 840, while one at 480 stays put.
        const bool offBeat = plain[i] % 480 == 240;
        offBeats += offBeat ? 1 : 0;
        EXPECT_EQ (late[i], plain[i] + (offBeat ? 120 : 0)) << "note " << i;
    }
    // Without at least one off-beat note, the loop above would pass even if swing did nothing.
    EXPECT_GT (offBeats, 0);
    // Swing must reach the audio as well as the MIDI file.
    EXPECT_FALSE (bytesOf (folder.getChildFile ("s.wav")) == bytesOf (folder.getChildFile ("w.wav")));

    // Mutations change the line, and the same arguments change it the same way.
    EXPECT_FALSE (bytesOf (folder.getChildFile ("s.mid")) == bytesOf (folder.getChildFile ("m.mid")));
    // The second mutated render repeats the same arguments. Equal MIDI and WAV bytes show that
    // mutation draws only on the seed and the count.
    EXPECT_TRUE (bytesOf (folder.getChildFile ("m.mid")) == bytesOf (folder.getChildFile ("m2.mid")));
    EXPECT_TRUE (bytesOf (folder.getChildFile ("m.wav")) == bytesOf (folder.getChildFile ("m2.wav")));
}

TEST_F (Fixture, TheMidiFileHoldsTheDragAreasBarOncePerBarOfTheWav)
{
    // The key Gb maps to note 54, as the `parseKey` test shows. The processor below is given that
    // note and the same seed, 99, with rests on, to rebuild the bar the render used.
    ASSERT_EQ (runRenderer ({ "--bars", "3", "--key", "Gb", "--seed", "99", "--rest", "on",
                              "--wav", path ("m.wav"), "--midi", path ("m.mid") }).exitCode, 0);

    KorvaneAudioProcessor processor;
    processor.restEnabled = true;
    processor.generatePhrase (54, 99);
    ASSERT_FALSE (processor.phrase.empty());

    // The drag area's file for the bar, at the render's tempo, 4/4.
    auto notesOf = [] (const juce::MemoryBlock& bytes, int& ticksPerQuarterNote, double& lastTick)
    {
        juce::MidiFile file;
        juce::MemoryInputStream in (bytes, false);
        EXPECT_TRUE (file.readFrom (in));
        ticksPerQuarterNote = file.getTimeFormat();
        std::vector<std::tuple<double, bool, int, int>> notes;
        for (auto* e : *file.getTrack (0))
        {
            if (e->message.isNoteOnOrOff())
                notes.emplace_back (e->message.getTimeStamp(), e->message.isNoteOn(), e->message.getNoteNumber(), e->message.getVelocity());
            if (e->message.isTempoMetaEvent())
            {
                // No `--bpm` was passed, yet the tempo event must be 126 bpm, the same tempo given
                // to `phraseMidiBytes` below.
                EXPECT_NEAR (e->message.getTempoSecondsPerQuarterNote(), 60.0 / 126.0, 1.0e-6);
            }
            // This is set for every event, so it ends as the time of the file's last event,
            // whatever that event is.
            lastTick = e->message.getTimeStamp();
        }
        return notes;
    };
    int dragPpq = 0, renderPpq = 0;
    double dragEnd = 0, renderEnd = 0;
    const auto bar = notesOf (MidiExport::phraseMidiBytes (processor.phrase, { 4, 4, 126.0 }), dragPpq, dragEnd);
    const auto rendered = notesOf (bytesOf (folder.getChildFile ("m.mid")), renderPpq, renderEnd);

    std::vector<std::tuple<double, bool, int, int>> expected;
    // The render holds three bars, so the single bar is copied three times. Each copy is shifted
    // by four quarter notes of the drag file's resolution.
    for (int i = 0; i < 3; ++i)
        for (auto [tick, on, note, velocity] : bar)
            expected.emplace_back (tick + i * 4 * dragPpq, on, note, velocity);
    // Tuples compare field by field, so sorting both lists makes the comparison independent of the
    // order events have within the same tick.
    std::sort (expected.begin(), expected.end());
    auto sorted = rendered;
    std::sort (sorted.begin(), sorted.end());

    EXPECT_EQ (renderPpq, dragPpq);
    EXPECT_EQ (sorted, expected);
    // The render's last event sits at three times the bar's last event, so the file neither stops
    // early nor runs past the audio.
    EXPECT_DOUBLE_EQ (renderEnd, 3 * dragEnd) << "the file ends where the WAV's three bars end";
}

TEST_F (Fixture, PicturesOfTheWindowAndTheVisualiser)
{
    ASSERT_EQ (runRenderer ({ "--bars", "1", "--seed", "3", "--wav", path ("p.wav"), "--midi", path ("p.mid"),
                              "--png", path ("window.png"), "--frames", path ("frames.png") }).exitCode, 0);

    const auto window = juce::ImageFileFormat::loadFrom (folder.getChildFile ("window.png"));
    // The window picture has a fixed size of 800 by 560.
    EXPECT_EQ (window.getWidth(), 800);
    EXPECT_EQ (window.getHeight(), 560);

    const auto frames = juce::ImageFileFormat::loadFrom (folder.getChildFile ("frames.png"));
    EXPECT_EQ (frames.getWidth(), KorvaneAudioProcessor::displayWidth);
    // The frames picture is one display wide and at least four displays tall, so at least four
    // visualiser frames are stacked in it.
    EXPECT_GE (frames.getHeight(), 4 * KorvaneAudioProcessor::displayHeight);
}

TEST_F (Fixture, BadInputExitsWithStatusTwoAndLeavesNothingBehind)
{
    struct Case { juce::StringArray args; const char* mentions; };
    // Each case pairs bad arguments with the text the one-line error must mention. This covers
    // values out of range, words where numbers belong, unknown names, a missing value and a folder
    // that cannot be written to.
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
        { { "--swing", "80" }, "--swing" },
        { { "--swing", "often" }, "--swing" },
        { { "--mutate", "-1" }, "--mutate" },
        { { "--mutate", "65" }, "--mutate" },
        // Digit runs that JUCE's readers would overflow or wrap round into range.
        { { "--bpm", "1e99999999999" }, "--bpm" },
        { { "--rate", "18446744073709599616" }, "--rate" },   // 2^64 + 48000
        { { "--seed", "99999999999999999999" }, "--seed" },
        { { "cutoff=5e-99999999999x" }, "cutoff" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // A case that names its own `--wav` keeps that path, so the unwritable folder is what the
        // renderer meets.
        if (! args.contains ("--wav"))
            args.addArray ({ "--wav", path ("bad.wav") });
        // Valid `--midi` and `--bars` are appended, so the only problem in each run is the one the
        // case brings.
        args.addArray ({ "--midi", path ("bad.mid"), "--bars", "1" });

        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("error")) << result.output;
        EXPECT_TRUE (result.output.contains (c.mentions)) << result.output;
        // After trimming, the output must hold no newline, so the error is a single line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        // A failed run must not leave a partial WAV or MIDI file behind.
        EXPECT_TRUE (filesLeft().isEmpty()) << c.args.joinIntoString (" ");
    }
}

TEST (RenderOptions, KeyNamesAndNumbers)
{
    struct Case { const char* text; int key; };
    // Names are case-insensitive and may use a sharp or a flat. Plain numbers 48 to 59 are taken
    // as they are. The cases show C as 48 and B as 59, Db as 49 like c#, and "BB" as 58. Numbers
    // outside 48 to 59, Cb, E# and the empty text all give -1.
    const Case cases[] = { { "C", 48 }, { "c#", 49 }, { "A", 57 }, { "B", 59 }, { "48", 48 }, { "59", 59 },
                           { "Db", 49 }, { "eb", 51 }, { "Gb", 54 }, { "Ab", 56 }, { "BB", 58 },
                           { "47", -1 }, { "60", -1 }, { "Cb", -1 }, { "E#", -1 }, { "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (parseKey (c.text), c.key) << c.text;

    // `--help` parses without error and only sets `showHelp`.
    const auto parsed = parseRenderOptions ({ "--help" });
    EXPECT_TRUE (parsed.error.isEmpty());
    EXPECT_TRUE (parsed.options.showHelp);
    // The help text must name every option that the other tests use, and every factory sound
    // below.
    for (auto* option : { "--key", "--bpm", "--bars", "--rate", "--block", "--seed", "--accent", "--slide",
                          "--rest", "--diablo", "ID=VALUE", "--wav", "--midi", "--png", "--frames",
                          "--preset", "--state", "--count", "--out", "--midi-in", "--channel", "--track", "--force",
                          "--float", "--swing", "--mutate" })
        EXPECT_TRUE (renderHelpText().contains (option)) << option;
    for (const auto& sound : FactorySounds::all())
        EXPECT_TRUE (renderHelpText().contains (sound.name)) << sound.name;
}

//==============================================================================
// Loop packs
namespace
{
    struct ManifestRow { juce::String wav, midi, seed, key, bpm, bars, sound, notes, peak, rms, clipped, swing; };

    std::vector<ManifestRow> readManifest (const juce::File& file, juce::String& header)
    {
        // `trimEnd` drops a trailing newline, so the last line read is never an empty row.
        auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
        std::vector<ManifestRow> rows;
        if (lines.isEmpty())
            return rows;
        // The header is only written when the file has at least one line. Otherwise the caller's
        // string keeps its earlier value.
        header = lines[0];
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            // Commas inside double quotes do not split a field, so a quoted sound name stays one
            // field. `unquoted` then removes its quotes.
            f.addTokens (lines[i], ",", "\"");
            // A line that does not split into exactly 12 fields is skipped. That shortens `rows`,
            // which the caller's size check then catches.
            if (f.size() == 12)
                rows.push_back ({ f[0], f[1], f[2], f[3], f[4], f[5], f[6].unquoted(), f[7], f[8], f[9], f[10], f[11] });
        }
        return rows;
    }

    // This converts a linear gain to decibels, so a gain of 1.0 gives 0 dB and 0.5 gives about
    // -6.02 dB.
    double decibels (double gain) { return 20.0 * std::log10 (gain); }
}

TEST_F (Fixture, LoopPackMatchesItsManifestAndIsReproducible)
{
    // Key, preset and swing are all drawn at random, so reproducibility has to come from the seed
    // alone.
    const juce::StringArray pack { "--count", "3", "--seed", "40", "--bars", "1", "--bpm", "120",
                                   "--key", "random", "--preset", "random", "--swing", "random" };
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
    EXPECT_EQ (header, "wav,midi,seed,key,bpm,bars,sound,notes,peak_dbfs,rms_dbfs,clipped,swing");
    ASSERT_EQ (rows.size(), 3u);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.wav.toStdString());
        // Each loop takes the next seed after the pack's: rows 0, 1 and 2 use seeds 40, 41 and 42.
        EXPECT_EQ (row.seed, juce::String (40 + (int) i));
        // A random key must still be one that `parseKey` accepts, which means a value of 48 or
        // more.
        EXPECT_GE (parseKey (row.key), 48);
        EXPECT_EQ (row.bpm, "120");
        EXPECT_EQ (row.bars, "1");
        EXPECT_NE (FactorySounds::find (row.sound), nullptr);
        for (const auto& name : { row.wav, row.midi })
            EXPECT_TRUE (name.contains ("_" + row.seed + "_" + row.key + "_120bpm")) << name;

        // The audio: one 4/4 bar at 120 bpm, with the levels the manifest states.
        const auto audio = readWav (folder1.getChildFile (row.wav));
        // A 4/4 bar at 120 bpm lasts 2 s. 96000 samples therefore means the pack was rendered at
        // 48 kHz, since no `--rate` was given.
        ASSERT_EQ (audio.getNumSamples(), 96000);
        double sumOfSquares = 0.0;
        for (int n = 0; n < audio.getNumSamples(); ++n)
            sumOfSquares += (double) audio.getSample (0, n) * audio.getSample (0, n);
        // The manifest's peak and RMS must match levels measured from channel 0 of the WAV to
        // within 0.05 dB.
        EXPECT_NEAR (row.peak.getDoubleValue(), decibels (audio.getMagnitude (0, 0, audio.getNumSamples())), 0.05);
        EXPECT_NEAR (row.rms.getDoubleValue(), decibels (std::sqrt (sumOfSquares / audio.getNumSamples())), 0.05);
        EXPECT_EQ (row.clipped, "0");
        // A random swing must fall between 50 and 75.
        EXPECT_GE (row.swing.getIntValue(), 50);
        EXPECT_LE (row.swing.getIntValue(), 75);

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
        // A quarter note of 0.5 s is 120 bpm.
        EXPECT_DOUBLE_EQ (secondsPerQuarterNote, 0.5);
    }

    // The same arguments give the same bytes, file for file.
    const auto files1 = folder1.findChildFiles (juce::File::findFiles, false, "*");
    // There are seven files: three WAVs, three MIDI files and the manifest.
    EXPECT_EQ (files1.size(), 7);
    for (const auto& file : files1)
        EXPECT_TRUE (bytesOf (file) == bytesOf (folder.getChildFile ("pack2").getChildFile (file.getFileName())))
            << file.getFileName();

    // A seed is the same loop whether it is rendered alone or inside a pack.
    ASSERT_EQ (runRenderer ({ "--count", "1", "--seed", "41", "--bars", "1", "--bpm", "120", "--key", "random",
                              "--preset", "random", "--swing", "random", "--out", path ("alone") }).exitCode, 0);
    // Rendering seed 41 on its own must give the same WAV as the pack's second loop. A loop
    // therefore does not depend on the loops rendered before it in the pack.
    EXPECT_TRUE (bytesOf (folder.getChildFile ("alone").getChildFile (rows[1].wav)) == bytesOf (folder1.getChildFile (rows[1].wav)));
}

//==============================================================================
// Sounds
TEST_F (Fixture, AFactorySoundByNameByPresetFileAndByStateSoundsTheSame)
{
    // This dereferences the result without a check, so the sound must exist under this exact name.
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
    // The same sound is chosen three ways, and a fourth run leaves the sound at the renderer's
    // default. The sound is named in lower case, given as a factory preset file, and given as a
    // saved state.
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
    // This makes sure the three-way equality is not just every run ignoring its preset.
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
        // An optional message goes in at tick 0 of the second note track, so it is already in
        // effect when the first note sounds.
        if (atTheStart)
            second.addEvent (*atTheStart, 0);
        // 500000 microseconds per quarter is 120 bpm. The change at tick 1920 to 666667
        // microseconds gives about 90 bpm.
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (666667), 4 * filePpq);

        std::vector<int> onTicks;
        // Each note lasts half a quarter (240 ticks), which leaves an eighth of silence before the
        // next quarter. The note-on tick is recorded in order of writing, which is also the order
        // of time.
        auto addNote = [&onTicks] (juce::MidiMessageSequence& track, int channel, int note, int tick)
        {
            track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), tick);
            track.addEvent (juce::MidiMessage::noteOff (channel, note), tick + filePpq / 2);
            onTicks.push_back (tick);
        };
        // Six notes on channel 1 fill beats 0 to 5. Three notes on channel 2 follow at beats 6, 7
        // and 8, at ticks 2880, 3360 and 3840.
        for (int beat = 0; beat < 6; ++beat)
            addNote (first, 1, 57 + beat, beat * filePpq);
        addNote (second, 2, 64, 6 * filePpq);
        // The bend falls 60 ticks after a note ends and before the next begins. It is brought back
        // to 8192, the centre, after the next note.
        second.addEvent (juce::MidiMessage::pitchWheel (2, 12000), 6 * filePpq + 300);
        addNote (second, 2, 64, 7 * filePpq);
        second.addEvent (juce::MidiMessage::pitchWheel (2, 8192), 7 * filePpq + 300);
        addNote (second, 2, 60, 8 * filePpq);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (filePpq);
        for (auto* track : { &tempo, &first, &second })
        {
            // `updateMatchedPairs` links each note-on to its note-off before the track is copied
            // into the file.
            track->updateMatchedPairs();
            midi.addTrack (*track);
        }
        juce::FileOutputStream out (file);
        // Rewinding and truncating make the stream replace what is already in the file, such as an
        // empty temporary file, instead of writing after it.
        out.setPosition (0);
        out.truncate();
        // The second argument asks for a type 1 file, in which the tracks play together.
        midi.writeTo (out, 1);
        return onTicks;
    }

    /** Where the tempo map puts a tick: 120 bpm up to tick 1920 (two seconds), 90 bpm after. */
    double secondsAt (int tick)
    {
        const int change = 4 * filePpq;
        // Up to tick 1920 a tick lasts 0.5 s divided by 480. After it, time goes on from 2 s at
        // 2/3 s per quarter. For example, tick 2400 gives 2 + 1 × 2/3 ≈ 2.667 s.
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

    // `plainSound` makes each note start from silence, so `onsetsIn` finds exactly one onset per
    // note.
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
    // The WAV must run at least 0.1 s past that note-off, and its last 100 samples must be close
    // to silent.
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
        // The learned assignment moves OUTPUT to controller 20. Saving the state carries that
        // assignment to the renderer through `--state`.
        processor.midiCCMap.set ("output", 20);
        processor.getStateInformation (learned);
    }
    juce::TemporaryFile stateFile (".state"), defaultMap (".mid"), learnedMap (".mid");
    ASSERT_TRUE (stateFile.getFile().replaceWithData (learned.getData(), learned.getSize()));
    // The default file sends controller 85 with value 0 on channel 5. The learned file sends
    // controller 20 with value 0 on channel 9. Value 0 is expected to silence OUTPUT wherever it
    // reaches it.
    writeTwoTrackFile (defaultMap.getFile(), juce::MidiMessage::controllerEvent (5, 85, 0));
    writeTwoTrackFile (learnedMap.getFile(), juce::MidiMessage::controllerEvent (9, 20, 0));

    struct Case { const char* wav; juce::StringArray args; bool silent; };
    // Controller 85 silences the default render. Controller 20 does nothing without the learned
    // state, but silences the render once the state assigns OUTPUT to it.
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

        // The controller comes with the first note; the knob glides there within 10 ms, and the
        // output's DC blocker lets go of those first 10 ms of sound (-64 dB) within 0.1 s.
        const auto audio = readWav (folder.getChildFile (c.wav));
        // 4800 samples is 0.1 s at 48 kHz. The check starts after that, so the sound from before
        // the glide has died away.
        const int afterTheGlide = 4800;
        EXPECT_EQ (audio.getMagnitude (0, afterTheGlide, audio.getNumSamples() - afterTheGlide) < 1.0e-4f, c.silent) << c.wav;
    }
}

TEST_F (Fixture, MidiFileStructureCheckFindsTheStandardFileAndRefusesCutOnes)
{
    writeTwoTrackFile (folder.getChildFile ("good.mid"));
    const auto good = bytesOf (folder.getChildFile ("good.mid"));
    // Joins byte blocks end to end, for building padded and wrapped variants of the good file.
    auto joined = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock result;
        for (const auto& part : parts)
            result.append (part.getData(), part.getSize());
        return result;
    };
    auto moreTracksPromised = good;
    // Byte 11 is the low byte of the header's track count, which the standard stores big-endian in
    // bytes 10 and 11. Adding one promises a track that the file does not hold.
    moreTracksPromised[11] = (char) (moreTracksPromised[11] + 1);
    juce::MemoryOutputStream riffHeader;
    riffHeader.write ("RIFF", 4);
    // The RIFF length covers "RMID", the "data" chunk header and its length, which is 12 bytes,
    // plus the MIDI file. The lengths are little-endian, as `writeInt` writes them.
    riffHeader.writeInt ((int) good.getSize() + 12);
    riffHeader.write ("RMIDdata", 8);
    riffHeader.writeInt ((int) good.getSize());

    struct Case { const char* name; juce::MemoryBlock bytes; const char* fault; };
    // An empty `fault` means the bytes must be taken. Otherwise the reported fault must start with
    // the given text. Padding after the last track and a RIFF wrapper are accepted. Text, a cut
    // track, a cut header and a missing track are refused.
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
    // The names describe each value by the standard's rule. A clear top bit means ticks per
    // quarter note. A set top bit means SMPTE timing, with a negative frame count in the high byte
    // and ticks per frame in the low byte. Only values with a nonzero tick count are taken.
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
        // Bytes 12 and 13 hold the header's time division, high byte first.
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
        // After conversion, an accepted file must give a finite time in seconds for every event on
        // every track.
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                EXPECT_TRUE (std::isfinite (event->message.getTimeStamp())) << c.name;
    }
}

//==============================================================================
TEST_F (Fixture, BadFilesAndSoundsExitWithStatusTwoAndLeaveNothingBehind)
{
    // The inputs sit in a folder of their own, apart from the scratch folder the renderer writes
    // into. This folder is deleted at the end of the test.
    juce::TemporaryFile inputsFolder ("korvane-render-inputs");
    const auto inputs = inputsFolder.getFile();
    ASSERT_TRUE (inputs.createDirectory());
    auto input = [&inputs] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = inputs.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file.getFullPathName();
    };
    // Keeps the first fraction of a block's bytes. For example, 0.6 of a 1000-byte file keeps 600
    // bytes, which makes a truncated input.
    auto firstBytes = [] (const juce::MemoryBlock& block, double fraction)
    {
        return juce::MemoryBlock (block.getData(), (size_t) ((double) block.getSize() * fraction));
    };

    writeTwoTrackFile (inputs.getChildFile ("good.mid"));
    const auto goodMidi = bytesOf (inputs.getChildFile ("good.mid"));
    // This builds a valid type 1 file whose only event is a tempo, which the renderer must refuse
    // because it has no notes.
    juce::MidiFile tempoOnly;
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempoOnly.setTicksPerQuarterNote (480);
    tempoOnly.addTrack (tempoTrack);
    juce::MemoryOutputStream tempoOnlyBytes;
    tempoOnly.writeTo (tempoOnlyBytes, 1);

    const auto goodPreset = bytesOf (juce::File (KORVANE_FACTORY_PRESETS_DIR).getChildFile (FactorySounds::all().front().fileName()));
    auto foreignPreset = goodPreset;
    // These bytes overwrite 16 bytes at offset 8 of a valid factory preset. The renderer must then
    // report the file as belonging to another plug-in.
    foreignPreset.copyFrom ("0123456789ABCDEF", 8, 16);
    auto notOurState = goodPreset;
    // These bytes overwrite 4 bytes at offset 48. The renderer must then report the preset as
    // damaged.
    notOurState.copyFrom ("XXXX", 48, 4);

    struct Case { juce::StringArray args; const char* mentions; };
    // The cases cover bad inputs and bad combinations. A preset with a state, a count without an
    // output folder, and a count with a single MIDI path are all refused. So are a picture or a
    // tempo together with a MIDI input, a channel out of range, and channel or track choices that
    // match no notes. Channel and track options without a MIDI input, and force without a count,
    // are refused too.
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
        { { "--midi-in", input ("good3.mid", goodMidi), "--bpm", "130" }, "tempo map" },
        { { "--midi-in", input ("good4.mid", goodMidi), "--channel", "17" }, "--channel" },
        { { "--midi-in", input ("good5.mid", goodMidi), "--channel", "5" }, "no notes on channel 5; its notes are on channels 1, 2, in tracks 2, 3" },
        { { "--midi-in", input ("good6.mid", goodMidi), "--track", "Bass" }, "no track Bass" },
        { { "--midi-in", input ("good7.mid", goodMidi), "--track", "1" }, "no notes in track 1" },
        { { "--channel", "1" }, "needs --midi-in" },
        { { "--force" }, "--force needs --count" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // No `--midi` is added here, so the renderer writes at most the WAV, and `filesLeft` must
        // still be empty afterwards.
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

//==============================================================================
// Choosing channels and tracks of a MIDI file
namespace
{
    /** A song in four tracks: tempo (120 bpm, then 100), "Bass" on channel 1, "Lead" on
        channels 2 and 3, "Drums" on channel 10. Every track but the tempo has notes that overlap
        the others', and controllers and pitch wheel that would change the sound if they leaked
        through: the drums even turn the cutoff down and bend, and play last. keep says which
        (track, channel) messages the file holds, to write files of only some of them. */
    void writeSong (const juce::File& file, const std::function<bool (int track, int channel)>& keep = {})
    {
        constexpr int ppq = 480;
        juce::MidiMessageSequence tracks[4];
        const char* names[] = { "Tempo", "Bass", "Lead", "Drums" };
        for (int t = 0; t < 4; ++t)
            tracks[t].addEvent (juce::MidiMessage::textMetaEvent (3, names[t]), 0);
        tracks[0].addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        // 600000 microseconds per quarter is 100 bpm, from the start of the second bar.
        tracks[0].addEvent (juce::MidiMessage::tempoMetaEvent (600000), 4 * ppq);

        auto add = [&keep] (juce::MidiMessageSequence& track, int index, const juce::MidiMessage& m, int tick)
        {
            // With no `keep` every message is written. Otherwise `keep` sees the track index,
            // counted from 0 with the tempo track first, and the message's channel.
            if (! keep || keep (index, m.getChannel()))
                track.addEvent (m, tick);
        };
        auto note = [&] (int index, int channel, int pitch, int tick, int length)
        {
            add (tracks[index], index, juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), tick);
            add (tracks[index], index, juce::MidiMessage::noteOff (channel, pitch), tick + length);
        };

        // Each beat has a bass note on channel 1, a lead note a sixteenth later on channel 2, and
        // two drum hits on channel 10. The lead notes overlap the bass notes of the same beat.
        for (int i = 0; i < 8; ++i)
        {
            note (1, 1, 36 + (i % 3) * 5, i * ppq, ppq / 2);
            note (2, 2, 60 + i, i * ppq + ppq / 4, ppq / 2);
            note (3, 10, 36 + (i % 2) * 6, i * ppq, ppq / 8);
            note (3, 10, 42, i * ppq + ppq / 2, ppq / 8);
        }
        // A long channel-3 note in the Lead track spans beats 2 to 5, so that track holds two
        // channels.
        note (2, 3, 72, 2 * ppq, 3 * ppq);
        add (tracks[1], 1, juce::MidiMessage::controllerEvent (1, 74, 90), 3 * ppq);
        add (tracks[2], 2, juce::MidiMessage::pitchWheel (2, 12000), 5 * ppq);
        add (tracks[2], 2, juce::MidiMessage::controllerEvent (3, 74, 20), 6 * ppq);
        // The drum track's controller 74 at 0 and its full-down bend would change the sound of any
        // channel if drum messages leaked into a render that leaves them out.
        add (tracks[3], 3, juce::MidiMessage::controllerEvent (10, 74, 0), ppq);
        add (tracks[3], 3, juce::MidiMessage::pitchWheel (10, 0), 2 * ppq);
        // With this final hit the drums play past every other track and count 8 × 2 + 1 = 17
        // notes, the number the default render reports as left out.
        note (3, 10, 49, 9 * ppq, ppq);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ppq);
        for (auto& track : tracks)
        {
            track.updateMatchedPairs();
            midi.addTrack (track);
        }
        // Deleting first makes the stream write a fresh file instead of writing after the bytes of
        // an earlier song, since `only.mid` is rewritten for each case.
        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out, 1);
    }
}

TEST_F (Fixture, ChoosingChannelsOrTracksPlaysWhatAFileOfOnlyThoseWouldPlay)
{
    const auto song = folder.getChildFile ("song.mid");
    writeSong (song);

    struct Case { const char* name; juce::StringArray choice; std::function<bool (int, int)> keep; };
    // Each choice must render byte for byte like a file that holds only the kept messages. Tracks
    // are chosen by number counted from 1, or by name in any case. Channels are listed with commas
    // in any order. By default every channel but 10 is played.
    const Case cases[] = {
        { "by default every channel but the drums", {}, [] (int, int channel) { return channel != 10; } },
        { "one channel", { "--channel", "2" }, [] (int, int channel) { return channel == 2; } },
        { "two channels of two tracks", { "--channel", "3,1" }, [] (int, int channel) { return channel == 1 || channel == 3; } },
        { "a track by number, all its channels", { "--track", "3" }, [] (int track, int) { return track == 2; } },
        { "a track by name", { "--track", "bass" }, [] (int track, int) { return track == 1; } },
        { "a channel of a track", { "--track", "Lead", "--channel", "3" }, [] (int track, int channel) { return track == 2 && channel == 3; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto only = folder.getChildFile ("only.mid");
        writeSong (only, c.keep);

        auto chosen = c.choice;
        chosen.addArray ({ "--midi-in", song.getFullPathName(), "--wav", path ("chosen.wav") });
        const auto result = runRenderer (chosen);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_EQ (runRenderer ({ "--midi-in", only.getFullPathName(), "--wav", path ("only.wav") }).exitCode, 0);

        const auto bytes = bytesOf (folder.getChildFile ("chosen.wav"));
        // The size check makes sure the comparison is between real renders rather than two empty
        // files.
        EXPECT_GT (bytes.getSize(), 10000u);
        EXPECT_TRUE (bytes == bytesOf (folder.getChildFile ("only.wav")));
        // The note about leaving out the drums appears only when no channel or track was chosen.
        EXPECT_EQ (result.output.contains ("channel 10 (drums, 17 notes) left out"), c.choice.isEmpty()) << result.output;
    }

    // The drums, when they are asked for, do change the render.
    ASSERT_EQ (runRenderer ({ "--midi-in", song.getFullPathName(), "--channel", "1,2,3,10", "--wav", path ("all.wav") }).exitCode, 0);
    EXPECT_FALSE (bytesOf (folder.getChildFile ("all.wav")) == bytesOf (folder.getChildFile ("chosen.wav")));
}

//==============================================================================
TEST_F (Fixture, ALoopPacksWavRepeatsWithoutAStepAtTheJoint)
{
    // A dark, ringing sound: each loop's last note still sounds at the end of the bar, and the
    // wave moves little from one sample to the next, so a jump at the joint would stand out.
    const auto result = runRenderer ({ "--count", "4", "--seed", "20", "--bars", "1", "--bpm", "120", "release=1", "decay=1",
                                       "cutoff=0.1", "resonance=0", "envMod=0", "--out", path ("pack") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto wavs = folder.getChildFile ("pack").findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (wavs.size(), 4);
    for (const auto& wav : wavs)
    {
        const auto audio = readWav (wav);
        const float* x = audio.getReadPointer (0);
        const int n = audio.getNumSamples();
        ASSERT_EQ (n, 96000);

        // The wave's own steps within a millisecond either side of the joint, and the joint's.
        float ownStep = 0.0f;
        // This finds the largest step between neighbouring samples within the first and last 48
        // samples, about 1 ms at 48 kHz.
        for (int i = 1; i < 48; ++i)
            ownStep = std::max ({ ownStep, std::abs (x[i] - x[i - 1]), std::abs (x[n - i] - x[n - i - 1]) });
        // When the loop repeats, the last sample is followed by the first. The difference between
        // them must be no larger than the wave's own steps near that joint.
        const float jointStep = std::abs (x[0] - x[n - 1]);
        EXPECT_GT (std::abs (x[n - 1]), 0.001f) << wav.getFileName() << ": a note still sounds at the end";
        EXPECT_LE (jointStep, ownStep) << wav.getFileName();
    }
}

//==============================================================================
TEST_F (Fixture, AnOverFullRenderSaysWhatClippedAndFloatKeepsTheOvers)
{
    // OUTPUT and DRIVE at full push the render past full scale. Both renders use the same
    // arguments apart from the WAV path and the float flag.
    const juce::StringArray loud { "--bars", "1", "--seed", "5", "output=1", "drive=1", "--midi", path ("x.mid") };
    auto fixed = loud, floating = loud;
    fixed.addArray ({ "--wav", path ("fixed.wav") });
    floating.addArray ({ "--wav", path ("float.wav"), "--float" });

    const auto fixedResult = runRenderer (fixed);
    const auto floatResult = runRenderer (floating);
    ASSERT_EQ (fixedResult.exitCode, 0) << fixedResult.output;
    ASSERT_EQ (floatResult.exitCode, 0) << floatResult.output;

    auto floatReader = openWav (folder.getChildFile ("float.wav"));
    ASSERT_NE (floatReader, nullptr);
    EXPECT_EQ (floatReader->bitsPerSample, 32u);
    EXPECT_TRUE (floatReader->usesFloatingPointData);
    const auto overs = readAll (*floatReader);
    const auto clipped = readWav (folder.getChildFile ("fixed.wav"));
    ASSERT_EQ (overs.getNumSamples(), clipped.getNumSamples());

    // The same render: where the float file is within full scale, the 24-bit one holds it too.
    int oversCount = 0;
    float worstDifference = 0.0f;
    for (int i = 0; i < overs.getNumSamples(); ++i)
    {
        const float o = overs.getSample (0, i), c = clipped.getSample (0, i);
        // Both channels of the float file hold the same value at every sample.
        EXPECT_EQ (o, overs.getSample (1, i));
        if (std::abs (o) > 1.0f)
        {
            ++oversCount;
            // Where the float file goes beyond ±1, the 24-bit file must sit at full scale. The
            // threshold 0.9999998 allows for the largest 24-bit value reading back just under 1.
            EXPECT_GE (std::abs (c), 0.9999998f) << "clipped at full scale, sample " << i;
        }
        else
        {
            worstDifference = std::max (worstDifference, std::abs (o - c));
        }
    }
    // 8388608 is 2^23, so within full scale the two files may differ by less than two 24-bit
    // steps.
    EXPECT_LT (worstDifference, 2.0f / 8388608.0f);
    ASSERT_GT (oversCount, 10) << "OUTPUT and DRIVE at 1 should pass full scale";

    // Each summary's last line gives the peak its file holds; the 24-bit one counts the clipped samples.
    auto lastLine = [] (const juce::String& output) { return juce::StringArray::fromLines (output.trim()).strings.getLast(); };
    // The 24-bit summary's last line reports a 0.0 dBFS peak and counts exactly the samples that
    // went over in the float file.
    EXPECT_TRUE (lastLine (fixedResult.output).startsWith ("  peak 0.0 dBFS (" + juce::String (oversCount) + " samples clipped"))
        << fixedResult.output;
    // The float summary gives the float file's true peak in dB, rounded to one decimal, and says
    // nothing about clipping.
    EXPECT_TRUE (lastLine (floatResult.output).contains ("peak " + juce::String (20.0 * std::log10 (overs.getMagnitude (0, 0, overs.getNumSamples())), 1) + " dBFS,"))
        << floatResult.output;
    EXPECT_FALSE (floatResult.output.contains ("clipped")) << floatResult.output;
    EXPECT_TRUE (floatResult.output.contains ("32-bit float")) << floatResult.output;

    // A loop pack's manifest counts them too.
    ASSERT_EQ (runRenderer ({ "--count", "1", "--seed", "5", "--bars", "1", "output=1", "drive=1", "--out", path ("pack") }).exitCode, 0);
    const auto pack = folder.getChildFile ("pack");
    const auto row = juce::StringArray::fromLines (pack.getChildFile ("manifest.csv").loadFileAsString().trim())[1];
    const auto loop = readWav (pack.getChildFile (row.upToFirstOccurrenceOf (",", false, false)));
    int atFullScale = 0;
    for (int i = 0; i < loop.getNumSamples(); ++i)
        atFullScale += std::abs (loop.getSample (0, i)) >= 0.9999998f ? 1 : 0;
    EXPECT_GT (atFullScale, 0);
    juce::StringArray fields;
    fields.addTokens (row, ",", "\"");
    ASSERT_EQ (fields.size(), 12) << row;
    // Field 8 is `peak_dbfs` and field 10 is `clipped`. The pack's file peaks at 0.00 dB, and its
    // clipped count matches the full-scale samples found in its WAV.
    EXPECT_EQ (fields[8], "0.00") << "the file's peak: " << row;
    EXPECT_EQ (fields[10], juce::String (atFullScale)) << row;
}
