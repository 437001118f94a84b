// korvane-render never destroys a file: bad output paths, outputs that are inputs, failures
// half-way and interruptions leave every path exactly as it was. Part of RendererTest.

#include "RendererTestSupport.h"

#include "PluginProcessor.h"

#include <climits>
#include <dirent.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace RendererTesting;

namespace
{
    /** What stands at a path, as far as a user could tell: its type and contents. */
    struct PathState
    {
        // Only the S_IFMT type bits are kept, so permission changes are not compared.
        mode_t type = 0;
        std::string bytes;         // a regular file's (not a MemoryBlock: copying an empty one passes memcpy a null pointer)
        std::string linkText;      // a symlink's
        dev_t deviceNumber = 0;    // a device node's

        // Fields that do not apply to a path's type stay at their defaults on both sides, so
        // comparing all four fields is correct for every type.
        bool operator== (const PathState& other) const
        {
            return type == other.type && bytes == other.bytes && linkText == other.linkText && deviceNumber == other.deviceNumber;
        }
    };

    /** Everything in a folder and the folders below it, hidden files included, by relative path.
        Names are read with readdir and looked at with lstat: nothing is followed or opened but
        regular files. */
    std::map<std::string, PathState> snapshot (const juce::File& root)
    {
        // Keys are paths relative to root that begin with "/", such as "/emptydir" or
        // "/pack/manifest.csv".
        std::map<std::string, PathState> states;
        // Held in a std::function so that the lambda can call itself for each subfolder.
        std::function<void (const std::string&)> visit = [&] (const std::string& relative)
        {
            const auto folder = root.getFullPathName().toStdString() + relative;
            DIR* dir = ::opendir (folder.c_str());
            // A folder that cannot be opened adds no entries below its own.
            if (dir == nullptr)
                return;
            while (const auto* entry = ::readdir (dir))
            {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const auto path = folder + "/" + name;
                struct stat info {};
                // An entry that disappears between readdir and lstat is skipped rather than
                // failing the snapshot.
                if (::lstat (path.c_str(), &info) != 0)
                    continue;

                PathState state;
                state.type = info.st_mode & S_IFMT;
                // Only regular files are read; opening the FIFO for reading could block until a
                // writer appears.
                if (S_ISREG (info.st_mode))
                {
                    juce::MemoryBlock data;
                    juce::File (path).loadFileAsData (data);
                    if (data.getSize() > 0)
                        state.bytes.assign (static_cast<const char*> (data.getData()), data.getSize());
                }
                else if (S_ISLNK (info.st_mode))
                {
                    char text[PATH_MAX];
                    // readlink does not add a terminating NUL and returns -1 on failure, so the
                    // length is clamped to 0 and a failed read stores empty text.
                    const auto length = ::readlink (path.c_str(), text, sizeof (text));
                    state.linkText.assign (text, (size_t) std::max<ssize_t> (0, length));
                }
                else if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
                    state.deviceNumber = info.st_rdev;
                states[relative + "/" + name] = state;
                // lstat reports a symlink to a folder as a link, so links are never descended and
                // the loop-a/loop-b pair cannot recurse forever.
                if (S_ISDIR (info.st_mode))
                    visit (relative + "/" + name);
            }
            ::closedir (dir);
        };
        visit ("");
        return states;
    }

    // One entry per path, showing its type bits in hex and its byte count, for readable failure
    // messages.
    juce::String describe (const std::map<std::string, PathState>& states)
    {
        juce::StringArray names;
        for (const auto& [name, state] : states)
            names.add (juce::String (name) + " (" + juce::String::toHexString ((int) state.type) + ", " + juce::String ((int) state.bytes.size()) + " bytes)");
        return names.joinIntoString (", ");
    }

    /** A MIDI file of a few notes on channel 1. */
    void writeSmallSong (const juce::File& file)
    {
        // Notes 45 to 48, each 240 ticks long and starting 480 ticks apart, which at 480 ticks per
        // quarter is an eighth note on every beat.
        juce::MidiMessageSequence track;
        for (int i = 0; i < 4; ++i)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 45 + i, (juce::uint8) 100), i * 480);
            track.addEvent (juce::MidiMessage::noteOff (1, 45 + i), i * 480 + 240);
        }
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        juce::FileOutputStream out (file);
        // The second argument selects MIDI file format 1.
        midi.writeTo (out, 1);
    }

    /** A scratch folder holding every kind of thing an output path may name. */
    struct PathsFixture : Fixture
    {
        // Puts every kind of path the refusal cases name into the fixture's folder before each
        // test.
        void SetUp() override
        {
            Fixture::SetUp();
            writeSmallSong (folder.getChildFile ("song.mid"));
            folder.getChildFile ("keep.wav").replaceWithText ("a WAV the user keeps");
            folder.getChildFile ("existing.mid").replaceWithText ("a MIDI file the user keeps");
            // A default processor's saved state becomes a file to pass as --state.
            juce::MemoryBlock state;
            {
                KorvaneAudioProcessor processor;
                processor.getStateInformation (state);
            }
            folder.getChildFile ("sound.state").replaceWithData (state.getData(), state.getSize());
            folder.getChildFile ("emptydir").createDirectory();
            // The first factory preset is copied in as a --preset input; the ASSERTs stop the test
            // when no preset is found.
            const auto presets = juce::File (KORVANE_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
            ASSERT_FALSE (presets.isEmpty());
            ASSERT_TRUE (presets.getFirst().copyFileTo (folder.getChildFile ("sound.vstpreset")));
            ASSERT_EQ (::mkfifo (path ("fifo").toRawUTF8(), 0644), 0);
            ASSERT_EQ (::symlink ("song.mid", path ("link-to-song").toRawUTF8()), 0);
            ASSERT_EQ (::symlink ("fifo", path ("link-to-fifo").toRawUTF8()), 0);
            // loop-a and loop-b point at each other, so resolving either never reaches a real
            // file.
            ASSERT_EQ (::symlink ("loop-b", path ("loop-a").toRawUTF8()), 0);
            ASSERT_EQ (::symlink ("loop-a", path ("loop-b").toRawUTF8()), 0);
            // hardlink.wav is a second name for keep.wav's contents; the symlink test uses it to
            // tell replacement from overwriting.
            ASSERT_EQ (::link (path ("keep.wav").toRawUTF8(), path ("hardlink.wav").toRawUTF8()), 0);
            // A device node like /dev/null, as root may make one.
            hasDevice = ::mknod (path ("null").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
        }

        bool hasDevice = false;
    };
}

TEST_F (PathsFixture, OutputsThatMustNotBeWrittenAreRefusedAndEveryPathStaysAsItWas)
{
    // A single render's WAV and MIDI file, at fresh paths unless a case names its own.
    auto phrase = [this] (juce::StringArray args)
    {
        for (auto* output : { "--wav", "--midi" })
            if (! args.contains (output))
                args.addArray ({ output, path ("fresh") + output });
        if (! args.contains ("--bars"))
            args.addArray ({ "--bars", "1" });
        return args;
    };

    // Cases with fileSizeLimit run the renderer under that limit so that writing fails part way,
    // after outputs have begun.
    struct Case { const char* name; juce::StringArray args; const char* mentions; std::optional<rlim_t> fileSizeLimit = {}; };
    const Case cases[] = {
        { "a FIFO", phrase ({ "--wav", path ("fifo") }), "FIFO" },
        { "a device node", phrase ({ "--wav", path ("null") }), "device" },
        { "an empty folder", phrase ({ "--midi", path ("emptydir") }), "folder" },
        { "a symlink to a FIFO", phrase ({ "--png", path ("link-to-fifo") }), "FIFO" },
        { "a loop of symlinks", phrase ({ "--wav", path ("loop-a") }), "loop of symlinks" },
        { "the --midi-in file", { "--midi-in", path ("song.mid"), "--wav", path ("song.mid") }, "is the --midi-in file" },
        { "the --midi-in file through a symlink", { "--midi-in", path ("song.mid"), "--wav", path ("link-to-song") }, "is the --midi-in file" },
        { "the --state file", phrase ({ "--state", path ("sound.state"), "--midi", path ("sound.state") }), "is the --state file" },
        { "the --preset file", phrase ({ "--preset", path ("sound.vstpreset"), "--wav", path ("sound.vstpreset") }), "is the --preset file" },
        { "two outputs on one file", phrase ({ "--wav", path ("keep.wav"), "--midi", path ("keep.wav") }), "one file" },
        { "two outputs on one new path", phrase ({ "--wav", path ("new.wav"), "--frames", path ("new.wav") }), "one file" },
        { "two names of one file", phrase ({ "--wav", path ("keep.wav"), "--midi", path ("hardlink.wav") }), "one file" },
        { "a pack into a file", { "--count", "2", "--out", path ("keep.wav") }, "not a folder" },
        { "a pack into a FIFO", { "--count", "2", "--out", path ("link-to-fifo") }, "not a folder" },
        { "a failing WAV beside an existing MIDI file", phrase ({ "--bars", "64", "--wav", path ("keep.wav"), "--midi", path ("existing.mid") }),
          "failed", 200000 },
        { "a failing --midi-in render", { "--midi-in", path ("song.mid"), "--wav", path ("keep.wav") }, "failed", 20000 },
        { "a failing pack into a new folder", { "--count", "3", "--bars", "8", "--out", path ("newpack/inside") }, "failed", 300000 },
    };

    // One snapshot is taken before all cases, and every case is compared with it, so anything left
    // behind by one case also fails the cases after it.
    const auto before = snapshot (folder);
    for (const auto& c : cases)
    {
        if (juce::String (c.name) == "a device node" && ! hasDevice)
            continue;   // not root: no device node to try

        RunConditions conditions;
        conditions.fileSizeLimit = c.fileSizeLimit;
        const auto result = runRenderer (c.args, conditions);
        EXPECT_EQ (result.exitCode, 2) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("error")) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.mentions)) << c.name << ": " << result.output;
        // After trimming, the output may contain no newline: the error is reported on exactly one
        // line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.name << ", one line: " << result.output;

        const auto after = snapshot (folder);
        EXPECT_TRUE (after == before) << c.name << "\n before: " << describe (before) << "\n after:  " << describe (after);
    }
}

TEST_F (PathsFixture, ASymlinkIsWrittenThroughAndARegularFileIsReplaced)
{
    // A link to the user's file, and a link to a file not there yet.
    ASSERT_EQ (::symlink ("keep.wav", path ("latest.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("made-later.mid", path ("latest.mid").toRawUTF8()), 0);

    const auto result = runRenderer ({ "--bars", "1", "--seed", "4", "--wav", path ("latest.wav"), "--midi", path ("latest.mid") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (auto* link : { "latest.wav", "latest.mid" })
        EXPECT_TRUE (folder.getChildFile (link).isSymbolicLink()) << link << " stays a link";
    EXPECT_EQ (readWav (folder.getChildFile ("keep.wav")).getNumSamples(), 91429) << "the target holds the render";
    EXPECT_TRUE (bytesOf (folder.getChildFile ("made-later.mid")).getSize() > 14u);

    // The other name of the replaced file still holds the old bytes: the new file was moved in
    // beside it, never written into the old one.
    EXPECT_EQ (folder.getChildFile ("hardlink.wav").loadFileAsString(), "a WAV the user keeps");

    const auto names = snapshot (folder);
    for (const auto& [name, state] : names)
        EXPECT_FALSE (juce::String (name).startsWith (".")) << "temporary left: " << name;
}

// The expected status is 128 plus the signal number, the usual shell convention: SIGINT (2) gives
// 130 and SIGTERM (15) gives 143.
TEST_F (Fixture, AnInterruptedRenderLeavesNoFileAndExitsWithTheSignalsStatus)
{
    // Renders that take far longer than the second after which the signal comes.
    const juce::StringArray longPhrase { "--bars", "256", "--bpm", "20", "--wav", path ("long.wav"), "--midi", path ("long.mid") };
    const juce::StringArray longPack { "--count", "50", "--bars", "64", "--bpm", "20", "--out", path ("pack") };

    struct Case { const char* name; juce::StringArray args; int signal, status; };
    const Case cases[] = {
        { "Ctrl-C in a single render", longPhrase, SIGINT, 130 },
        { "SIGTERM in a single render", longPhrase, SIGTERM, 143 },
        { "Ctrl-C in a loop pack", longPack, SIGINT, 130 },
        { "SIGTERM in a loop pack", longPack, SIGTERM, 143 },
    };
    for (const auto& c : cases)
    {
        RunConditions conditions;
        conditions.signal = c.signal;
        const auto result = runRenderer (c.args, conditions);
        EXPECT_EQ (result.exitCode, c.status) << c.name << ": " << result.output;
        // filesLeft must be empty, so neither finished outputs nor temporary files survive the
        // interruption.
        EXPECT_TRUE (filesLeft().isEmpty()) << c.name << ": " << filesLeft().getFirst().getFullPathName();
    }
}

TEST_F (Fixture, APackIntoAFolderWithAPackNeedsForceWhichReplacesThePackWhole)
{
    const auto pack = folder.getChildFile ("pack");
    // A first pack of three loops with seed 1, so the folder holds a pack and its manifest.
    ASSERT_EQ (runRenderer ({ "--count", "3", "--seed", "1", "--bars", "1", "--out", pack.getFullPathName() }).exitCode, 0);

    // Beside the pack: a file of the user's, and a doctored manifest row naming it and a file
    // outside the folder. Neither may go when the pack is replaced.
    pack.getChildFile ("notes.txt").replaceWithText ("mine");
    folder.getChildFile ("outside.wav").replaceWithText ("mine too");
    // The appended row names notes.txt and ../outside.wav, both files the replacement must leave
    // alone even though the manifest lists them.
    pack.getChildFile ("manifest.csv").appendText ("notes.txt,../outside.wav,9,A,126,1,x,1,0,0,0\n");
    const auto before = snapshot (folder);

    // Without --force, the run exits with 2, names --force in its message, and leaves the snapshot
    // unchanged.
    const auto refused = runRenderer ({ "--count", "2", "--seed", "10", "--bars", "1", "--out", pack.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2) << refused.output;
    EXPECT_TRUE (refused.output.contains ("--force")) << refused.output;
    EXPECT_TRUE (snapshot (folder) == before);

    // With --force, the pack is rebuilt for seeds 10 and 11 in place of the seed-1 files.
    const auto forced = runRenderer ({ "--count", "2", "--seed", "10", "--bars", "1", "--force", "--out", pack.getFullPathName() });
    ASSERT_EQ (forced.exitCode, 0) << forced.output;

    juce::StringArray names;
    for (const auto& file : pack.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    // sort (false) sorts case-sensitively, giving a fixed order to compare against the expected
    // list.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (" "), "korvane_10_A_126bpm.mid korvane_10_A_126bpm.wav korvane_11_A_126bpm.mid "
                                           "korvane_11_A_126bpm.wav manifest.csv notes.txt");
    EXPECT_EQ (folder.getChildFile ("outside.wav").loadFileAsString(), "mine too");
    // The manifest no longer lists any of the old pack's korvane_1_ files.
    EXPECT_FALSE (pack.getChildFile ("manifest.csv").loadFileAsString().contains ("korvane_1_"));
}
