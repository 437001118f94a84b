// The loop pack: N loops from consecutive seeds, each a WAV and its MIDI file, and one
// manifest, all moved into the folder together once every loop rendered. Every loop is
// rendered by a fresh instance from its own seed, so a loop sounds the same whether it is
// rendered alone or as part of any pack.

#include "MidiExport.h"
#include "RenderSupport.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Render
{
    namespace
    {
        /** What the manifest records of one loop. */
        struct Loop
        {
            juce::int64 seed = 0;
            int key = 0;
            Sound sound;
            double swing = 0.5;
            juce::String baseName;
            int notes = 0;
            Levels levels;
        };

        /** A CSV field, quoted when it holds a comma or a quote. */
        juce::String csvField (const juce::String& text)
        {
            if (! text.containsAnyOf (",\"\n"))
                return text;
            return "\"" + text.replace ("\"", "\"\"") + "\"";
        }

        juce::String decibelText (double db)
        {
            return std::isfinite (db) ? juce::String (db, 2) : juce::String ("-inf");
        }

        juce::String manifestLine (const Loop& loop, const RenderOptions& options)
        {
            const juce::StringArray fields { csvField (loop.baseName + ".wav"), csvField (loop.baseName + ".mid"),
                                             juce::String (loop.seed), keyName (loop.key), bpmText (options.bpm),
                                             juce::String (options.bars), csvField (loop.sound.name), juce::String (loop.notes),
                                             decibelText (loop.levels.peakDb()), decibelText (loop.levels.rmsDb()),
                                             juce::String (loop.levels.clipped), swingText (loop.swing) };
            return fields.joinIntoString (",");
        }

        constexpr const char* manifestName = "manifest.csv";
        constexpr const char* manifestHeader = "wav,midi,seed,key,bpm,bars,sound,notes,peak_dbfs,rms_dbfs,clipped,swing";

        /** The loops an earlier pack's manifest lists, for --force to remove. Only names this
            program gives its loops count: a manifest is outside input, and a row naming
            another file (or a path elsewhere) must never make it delete that. */
        std::vector<juce::String> loopsListedIn (const juce::File& manifest)
        {
            std::vector<juce::String> names;
            auto lines = juce::StringArray::fromLines (manifest.loadFileAsString());
            for (int i = 1; i < lines.size(); ++i)
            {
                juce::StringArray fields;
                fields.addTokens (lines[i], ",", "\"");
                for (int f = 0; f < std::min (2, fields.size()); ++f)
                {
                    const auto name = fields[f].unquoted();
                    const bool looksLikeALoop = name.startsWith ("korvane_") && ! name.containsAnyOf ("/\\")
                                             && (name.endsWith (".wav") || name.endsWith (".mid"));
                    if (looksLikeALoop)
                        names.push_back (name);
                }
            }
            return names;
        }

        /** Removes the earlier pack's loops that the new pack did not replace: regular files only. */
        void removeEarlierLoops (const juce::File& folder, const std::vector<juce::String>& earlier,
                                 const std::set<juce::String>& current, const std::vector<InputFile>& inputs)
        {
            for (const auto& name : earlier)
            {
                if (current.count (name) != 0)
                    continue;
                // The name itself, never what a symlink of that name points to.
                const auto file = folder.getChildFile (name).getFullPathName();
                struct stat info {};
                if (::lstat (file.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                    continue;
                const bool isAnInput = std::any_of (inputs.begin(), inputs.end(), [&info] (const InputFile& input)
                {
                    struct stat inputInfo {};
                    return ::stat (input.file.getFullPathName().toRawUTF8(), &inputInfo) == 0
                        && inputInfo.st_dev == info.st_dev && inputInfo.st_ino == info.st_ino;
                });
                if (! isAnInput)
                    ::unlink (file.toRawUTF8());
            }
        }

        /** A loop's seed, key, sound and file name. Key and sound are drawn from the loop's own
            seed, so a seed always gives the same loop. */
        Loop planLoop (const RenderOptions& options, const Sound& loaded, juce::int64 seed)
        {
            Loop loop;
            loop.seed = seed;
            auto draw = drawsForSeed (seed);
            loop.key = options.randomKey ? 48 + draw.nextInt (12) : options.key;
            loop.sound = chooseSound (options, loaded, draw);
            loop.swing = chooseSwing (options, draw);
            loop.baseName = "korvane_" + juce::String (seed) + "_" + keyName (loop.key) + "_" + bpmText (options.bpm) + "bpm";
            return loop;
        }

        /** Renders one loop with a fresh instance into its WAV and MIDI file, and notes what it
            played. The WAV starts after one bar of the loop already played, so the release of its
            last notes wraps into its start and it repeats without a click. Returns a one-line
            error, or an empty string. */
        juce::String renderLoop (const RenderOptions& options, Loop& loop, PendingOutput& wavOutput, PendingOutput& midiOutput)
        {
            PlayHead playHead;
            auto processor = makeProcessor (options, playHead);
            applySound (*processor, loop.sound, options);
            makePhrase (*processor, options, loop.key, loop.seed, loop.swing);
            processor->startSequencer();

            auto writer = makeWavWriter (wavOutput, options);
            if (writer == nullptr)
                return "cannot write a WAV at " + juce::String (options.sampleRate) + " Hz";
            if (! playSequencer (*processor, playHead, options, samplesForBars (options, 1), samplesForBars (options, options.bars),
                                 *writer, loop.levels))
                return "writing " + wavOutput.path().given.getFullPathName() + " failed";
            writer.reset();
            processor->setPlayHead (nullptr);

            const auto midiBytes = phraseMidiFileBytes (processor->playedPhrase(), options.bpm, options.bars);
            loop.notes = countNoteOns (midiBytes);
            if (! midiOutput.write (midiBytes.getData(), midiBytes.getSize()))
                return "writing " + midiOutput.path().given.getFullPathName() + " failed";

            // Closed now: a big pack must not hold a file open per loop until the end.
            for (auto* output : { &wavOutput, &midiOutput })
                if (! output->finishWriting())
                    return "writing " + output->path().given.getFullPathName() + " failed";
            return {};
        }

        /** Checks every file the pack will write, before any work. Returns a one-line error. */
        juce::String checkPackOutputs (const RenderOptions& options, const juce::File& folder, const std::vector<Loop>& loops,
                                       std::vector<OutputPath>& paths)
        {
            juce::String error;
            auto add = [&] (const juce::String& option, const juce::String& name)
            {
                const auto path = resolveOutput (option, folder.getChildFile (name), error);
                if (path)
                    paths.push_back (*path);
                return path.has_value();
            };

            if (! add ("manifest.csv in --out", manifestName))
                return error;
            if (paths.front().exists && ! options.force)
                return "the --out folder " + options.outFolder.getFullPathName()
                     + " already holds a loop pack (manifest.csv); give --force to replace it";
            for (const auto& loop : loops)
                if (! add ("--out file", loop.baseName + ".wav") || ! add ("--out file", loop.baseName + ".mid"))
                    return error;
            return checkOutputsApart (paths, inputFilesOf (options));
        }
    }

    int renderLoopPack (const RenderOptions& options, const Sound& loaded)
    {
        juce::String error;
        const auto folder = resolveFolder ("--out", options.outFolder, error);
        if (! folder)
            return failWith (error);

        const juce::int64 firstSeed = options.seed.value_or (1);
        std::vector<Loop> loops;
        for (int i = 0; i < options.count; ++i)
            loops.push_back (planLoop (options, loaded, firstSeed + i));

        MadeFolders madeFolders;
        if (! folder->isDirectory() && ! madeFolders.make (*folder))
            return failWith ("cannot make the --out folder " + options.outFolder.getFullPathName());

        std::vector<OutputPath> paths;
        if (error = checkPackOutputs (options, *folder, loops, paths); error.isNotEmpty())
            return failWith (error);
        const auto earlierLoops = paths.front().exists ? loopsListedIn (paths.front().target) : std::vector<juce::String>();

        // Each loop's files are opened as it is rendered and closed when it is done, so a big
        // pack never holds more than three files open.
        OutputSet outputs;
        auto open = [&outputs] (const OutputPath& path) { return outputs.open (path); };
        auto* manifestOutput = open (paths[0]);
        if (manifestOutput == nullptr)
            return failWith ("cannot write into the --out folder " + options.outFolder.getFullPathName());

        juce::String manifest = juce::String (manifestHeader) + "\n";
        const juce::int64 loopSamples = samplesForBars (options, options.bars);
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (size_t i = 0; i < loops.size(); ++i)
        {
            auto& loop = loops[i];
            loop.levels = Levels (! options.floatSamples);
            auto* wav = open (paths[1 + 2 * i]);
            auto* midi = open (paths[2 + 2 * i]);
            if (wav == nullptr || midi == nullptr)
                return failWith ("cannot write into the --out folder " + options.outFolder.getFullPathName());
            if (error = renderLoop (options, loop, *wav, *midi); error.isNotEmpty())
                return failWith (error);
            manifest << manifestLine (loop, options) << "\n";

            const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            const double audioSeconds = (double) ((juce::int64) (i + 1) * loopSamples) / options.sampleRate;
            std::cerr << "\rloop " << (i + 1) << "/" << options.count << ": " << juce::String (audioSeconds, 1)
                      << " s of audio in " << juce::String (seconds, 1) << " s, "
                      << Render::speedText (audioSeconds, seconds) << " x real time   " << std::flush;
        }
        std::cerr << std::endl;

        const auto manifestBytes = manifest.toStdString();
        if (! manifestOutput->write (manifestBytes.data(), manifestBytes.size()))
            return failWith ("writing the manifest failed");

        std::set<juce::String> current;
        for (const auto& loop : loops)
            current.insert ({ loop.baseName + ".wav", loop.baseName + ".mid" });
        const auto inputs = inputFilesOf (options);
        if (! outputs.commit (error, [&] { removeEarlierLoops (*folder, earlierLoops, current, inputs); }))
            return failWith (error);
        madeFolders.keep();

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const double audioSeconds = (double) ((juce::int64) options.count * loopSamples) / options.sampleRate;
        std::cout << "korvane-render: " << options.count << " loops of " << options.bars << " bars at "
                  << bpmText (options.bpm) << " bpm in " << options.outFolder.getFullPathName() << " (manifest.csv, "
                  << wavFormatText (options) << ")\n"
                  << "  " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (seconds, 2) << " s ("
                  << Render::speedText (audioSeconds, seconds) << " x real time)" << std::endl;
        return 0;
    }
}
