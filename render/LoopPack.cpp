// The loop pack: N loops from consecutive seeds, each a WAV and its MIDI file, and one
// manifest. Every loop is rendered by a fresh instance from its own seed, so a loop sounds
// the same whether it is rendered alone or as part of any pack.

#include "MidiExport.h"
#include "RenderSupport.h"

#include <iostream>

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
            juce::String baseName;
            int notes = 0;
            Levels levels;
        };

        /** The loop as a MIDI file at its own tempo: the drag area's bar, once per bar of the
            loop, so the notes are the ones the sequencer played. */
        juce::MidiMessageSequence loopSequence (const std::vector<Note>& phrase, double bpm, int bars)
        {
            const MidiExport::BarFormat format { 4, 4, bpm };
            const auto bar = MidiExport::makePhraseSequence (phrase, format);
            const double ticksPerBar = format.ticksPerBar();

            juce::MidiMessageSequence loop;
            for (const auto* event : bar)
                if (event->message.isTempoMetaEvent() || event->message.isTimeSignatureMetaEvent())
                    loop.addEvent (event->message);

            for (int i = 0; i < bars; ++i)
                for (const auto* event : bar)
                    if (! event->message.isMetaEvent())
                        loop.addEvent (event->message, i * ticksPerBar);

            loop.addEvent (juce::MidiMessage::endOfTrack(), bars * ticksPerBar);
            loop.sort();
            loop.updateMatchedPairs();
            return loop;
        }

        juce::MemoryBlock midiFileBytes (const juce::MidiMessageSequence& track)
        {
            juce::MidiFile file;
            file.setTicksPerQuarterNote (MidiExport::ticksPerQuarterNote);
            file.addTrack (track);
            juce::MemoryOutputStream out;
            file.writeTo (out, 1);
            return out.getMemoryBlock();
        }

        int countNoteOns (const juce::MidiMessageSequence& track)
        {
            int count = 0;
            for (const auto* event : track)
                count += event->message.isNoteOn() ? 1 : 0;
            return count;
        }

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
                                             decibelText (loop.levels.peakDb()), decibelText (loop.levels.rmsDb()) };
            return fields.joinIntoString (",");
        }

        /** Files written so far, removed again if the pack cannot be finished. */
        struct WrittenFiles
        {
            ~WrittenFiles()
            {
                if (keep)
                    return;
                for (auto& file : files)
                    file.deleteFile();
                if (madeFolder != juce::File())
                    madeFolder.deleteFile();   // only if it is empty
            }

            std::vector<juce::File> files;
            juce::File madeFolder;
            bool keep = false;
        };

        /** A loop's seed, key, sound and file name. Key and sound are drawn from the loop's own
            seed, so a seed always gives the same loop. */
        Loop planLoop (const RenderOptions& options, const Sound& loaded, juce::int64 seed)
        {
            Loop loop;
            loop.seed = seed;
            auto draw = drawsForSeed (seed);
            loop.key = options.randomKey ? 48 + draw.nextInt (12) : options.key;
            loop.sound = chooseSound (options, loaded, draw);
            loop.baseName = "korvane_" + juce::String (seed) + "_" + keyName (loop.key) + "_" + bpmText (options.bpm) + "bpm";
            return loop;
        }

        /** Renders one loop with a fresh instance into its WAV and MIDI file, and notes what it
            played. Returns a one-line error, or an empty string. */
        juce::String renderLoop (const RenderOptions& options, const juce::File& folder, Loop& loop, WrittenFiles& written)
        {
            PendingOutput wavOutput (folder.getChildFile (loop.baseName + ".wav"));
            PendingOutput midiOutput (folder.getChildFile (loop.baseName + ".mid"));
            if (! wavOutput.isOpen() || ! midiOutput.isOpen())
                return "cannot write into the --out folder " + folder.getFullPathName();

            PlayHead playHead;
            auto processor = makeProcessor (options, playHead);
            applySound (*processor, loop.sound, options);
            processor->generatePhrase (loop.key, loop.seed);
            processor->startSequencer();

            auto writer = makeWavWriter (wavOutput, options.sampleRate);
            if (writer == nullptr)
                return "cannot write a 24-bit WAV at " + juce::String (options.sampleRate) + " Hz";
            if (! playSequencer (*processor, playHead, options, samplesForBars (options, options.bars), *writer, loop.levels))
                return "writing " + wavOutput.temporary.getTargetFile().getFullPathName() + " failed";
            writer.reset();
            processor->setPlayHead (nullptr);

            const auto track = loopSequence (processor->phrase, options.bpm, options.bars);
            loop.notes = countNoteOns (track);
            const auto midiBytes = midiFileBytes (track);
            if (! midiOutput.stream->write (midiBytes.getData(), midiBytes.getSize()))
                return "writing " + midiOutput.temporary.getTargetFile().getFullPathName() + " failed";

            for (auto* output : { &wavOutput, &midiOutput })
            {
                if (! output->commit())
                    return "could not move " + output->temporary.getTargetFile().getFullPathName() + " into place";
                written.files.push_back (output->temporary.getTargetFile());
            }
            return {};
        }
    }

    int renderLoopPack (const RenderOptions& options, const Sound& loaded)
    {
        WrittenFiles written;
        const auto& folder = options.outFolder;
        if (! folder.isDirectory())
        {
            if (! folder.createDirectory())
                return failWith ("cannot make the --out folder " + folder.getFullPathName());
            written.madeFolder = folder;
        }

        PendingOutput manifest (folder.getChildFile ("manifest.csv"));
        if (! manifest.isOpen())
            return failWith ("cannot write into the --out folder " + folder.getFullPathName());
        *manifest.stream << "wav,midi,seed,key,bpm,bars,sound,notes,peak_dbfs,rms_dbfs\n";

        const juce::int64 firstSeed = options.seed.value_or (1);
        const juce::int64 loopSamples = samplesForBars (options, options.bars);
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < options.count; ++i)
        {
            auto loop = planLoop (options, loaded, firstSeed + i);
            if (const auto error = renderLoop (options, folder, loop, written); error.isNotEmpty())
                return failWith (error);
            *manifest.stream << manifestLine (loop, options) << "\n";

            const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            const double audioSeconds = (double) ((i + 1) * loopSamples) / options.sampleRate;
            std::cerr << "\rloop " << (i + 1) << "/" << options.count << ": " << juce::String (audioSeconds, 1)
                      << " s of audio in " << juce::String (seconds, 1) << " s, "
                      << Render::speedText (audioSeconds, seconds) << " x real time   " << std::flush;
        }
        std::cerr << std::endl;

        if (! manifest.commit())
            return failWith ("could not move the manifest into place");
        written.keep = true;

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const double audioSeconds = (double) (options.count * loopSamples) / options.sampleRate;
        std::cout << "korvane-render: " << options.count << " loops of " << options.bars << " bars at "
                  << bpmText (options.bpm) << " bpm in " << folder.getFullPathName() << " (manifest.csv)\n"
                  << "  " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (seconds, 2) << " s ("
                  << Render::speedText (audioSeconds, seconds) << " x real time)" << std::endl;
        return 0;
    }
}
