// A MIDI file of the user's own through the voice: the chosen tracks and channels (by default
// every one but the General MIDI drum channel 10, whose hits would be glides on a monophonic
// voice), at the times the file's tempo map gives, with pitch wheel and controllers, so the
// learned and default controller assignments act as they do in a host. The sequencer stays off.

#include "RenderSupport.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace Render
{
    namespace
    {
        constexpr double silenceThreshold = 1.0e-4;   // -80 dBFS
        constexpr double silenceToEnd = 0.2;          // seconds of it that end the tail
        constexpr double longestTail = 10.0;          // seconds after the last event, for held notes

        juce::uint32 bigEndian32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }

        /** One event of the file, at its sample. */
        struct TimedMessage
        {
            juce::int64 sample;
            juce::MidiMessage message;
        };

        /** A tempo in force from a time on, for the play head. */
        struct TempoChange
        {
            double seconds, bpm;
        };

        struct MidiFileContents
        {
            std::vector<TimedMessage> events;   // the chosen channel messages
            std::vector<TempoChange> tempi;     // the whole file's tempo map
            int notes = 0, tracks = 0;          // notes chosen; tracks in the file
            std::set<int> channelsPlayed;
            int drumNotesLeftOut = 0;           // by default the drum channel is left out
        };

        constexpr int drumChannel = 10;   // General MIDI's percussion channel

        /** The file's channel messages that the --channel and --track choice keeps. */
        struct Selection
        {
            std::vector<int> channels;     // empty: every channel of the chosen tracks
            std::vector<int> tracks;       // indices from 0; empty: every track

            /** Neither chosen: every channel but the drum channel. */
            bool leavesOutDrums() const { return channels.empty() && tracks.empty(); }

            bool keeps (int track, int channel) const
            {
                if (leavesOutDrums())
                    return channel != drumChannel;
                const bool trackChosen = tracks.empty() || std::find (tracks.begin(), tracks.end(), track) != tracks.end();
                const bool channelChosen = channels.empty() || std::find (channels.begin(), channels.end(), channel) != channels.end();
                return trackChosen && channelChosen;
            }
        };

        juce::String trackName (const juce::MidiMessageSequence& track)
        {
            for (const auto* holder : track)
                if (holder->message.isTrackNameEvent())
                    return holder->message.getTextFromTextMetaEvent().trim();
            return {};
        }

        /** "3 \"Lead\"", or "3" for a track without a name. */
        juce::String trackLabel (const juce::MidiFile& file, int index)
        {
            const auto name = trackName (*file.getTrack (index));
            return juce::String (index + 1) + (name.isEmpty() ? juce::String() : " \"" + name + "\"");
        }

        juce::String joined (const std::set<int>& numbers)
        {
            juce::StringArray texts;
            for (int n : numbers)
                texts.add (juce::String (n));
            return texts.joinIntoString (", ");
        }

        /** Where the file's notes are: "channels 1, 2, 10, in tracks 2 \"Bass\", 4 \"Drums\""; empty
            when it has none. */
        juce::String whereTheNotesAre (const juce::MidiFile& file)
        {
            std::set<int> channels;
            juce::StringArray tracks;
            for (int t = 0; t < file.getNumTracks(); ++t)
            {
                bool hasNotes = false;
                for (const auto* holder : *file.getTrack (t))
                    if (holder->message.isNoteOn())
                    {
                        channels.insert (holder->message.getChannel());
                        hasNotes = true;
                    }
                if (hasNotes)
                    tracks.add (trackLabel (file, t));
            }
            if (channels.empty())
                return {};
            return "channels " + joined (channels) + ", in tracks " + tracks.joinIntoString (", ");
        }

        /** The tracks --track names: a number from 1, else every track of that name. */
        std::optional<std::vector<int>> findTracks (const juce::MidiFile& file, const juce::String& wanted)
        {
            std::vector<int> found;
            if (wanted.containsOnly ("0123456789"))
            {
                const int number = wanted.getIntValue();
                if (number >= 1 && number <= file.getNumTracks())
                    found.push_back (number - 1);
            }
            else
            {
                for (int t = 0; t < file.getNumTracks(); ++t)
                    if (trackName (*file.getTrack (t)).equalsIgnoreCase (wanted))
                        found.push_back (t);
            }
            if (found.empty())
                return std::nullopt;
            return found;
        }

        MidiFileContents readEvents (const juce::MidiFile& file, const Selection& selection, double sampleRate)
        {
            MidiFileContents contents;
            contents.tracks = file.getNumTracks();

            // Tracks are merged in file order, so events at one time keep the order they have in
            // the file, chosen or not.
            juce::MidiMessageSequence all;
            for (int t = 0; t < file.getNumTracks(); ++t)
            {
                juce::MidiMessageSequence kept;
                for (const auto* holder : *file.getTrack (t))
                {
                    const auto& m = holder->message;
                    if (m.isTempoMetaEvent())
                        contents.tempi.push_back ({ m.getTimeStamp(), 60.0 / std::max (1.0e-6, m.getTempoSecondsPerQuarterNote()) });
                    if (m.isMetaEvent() || m.isSysEx())
                        continue;
                    if (selection.keeps (t, m.getChannel()))
                        kept.addEvent (m);
                    else if (selection.leavesOutDrums() && m.getChannel() == drumChannel && m.isNoteOn())
                        ++contents.drumNotesLeftOut;
                }
                all.addSequence (kept, 0.0);
            }
            all.sort();
            std::stable_sort (contents.tempi.begin(), contents.tempi.end(),
                              [] (const TempoChange& a, const TempoChange& b) { return a.seconds < b.seconds; });

            for (const auto* holder : all)
            {
                const auto& m = holder->message;
                if (m.isNoteOn())
                {
                    ++contents.notes;
                    contents.channelsPlayed.insert (m.getChannel());
                }
                contents.events.push_back ({ (juce::int64) std::llround (m.getTimeStamp() * sampleRate), m });
            }
            return contents;
        }

        double tempoAt (const std::vector<TempoChange>& tempi, double seconds)
        {
            double bpm = 120.0;   // a file without a tempo plays at the standard's default
            for (const auto& change : tempi)
                if (change.seconds <= seconds)
                    bpm = change.bpm;
            return bpm;
        }

        /** Plays the events through the processor in blocks, as a host would, and runs on after
            the last one until the release has died away. Returns the samples written, or -1 if
            writing failed. */
        juce::int64 playEvents (KorvaneAudioProcessor& processor, PlayHead& playHead, const MidiFileContents& contents,
                                const RenderOptions& options, juce::AudioFormatWriter& writer, Levels& levels)
        {
            const auto rate = options.sampleRate;
            const int n = options.blockSize;
            const auto lastEvent = contents.events.back().sample;
            const auto tailLimit = lastEvent + (juce::int64) (longestTail * rate);
            const auto silenceNeeded = (juce::int64) (silenceToEnd * rate);

            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            size_t next = 0;
            juce::int64 done = 0, silentRun = 0;

            while (done <= lastEvent || (silentRun < silenceNeeded && done < tailLimit))
            {
                buffer.clear();
                midi.clear();
                for (; next < contents.events.size() && contents.events[next].sample < done + n; ++next)
                    midi.addEvent (contents.events[next].message, (int) (contents.events[next].sample - done));

                playHead.info.setBpm (tempoAt (contents.tempi, (double) done / rate));
                processor.processBlock (buffer, midi);
                playHead.advance (n, rate);

                const float* s = buffer.getReadPointer (0);
                for (int i = 0; i < n; ++i)
                    silentRun = std::abs (s[i]) < silenceThreshold ? silentRun + 1 : 0;

                levels.add (buffer, 0, n);
                if (! writer.writeFromAudioSampleBuffer (buffer, 0, n))
                    return -1;
                done += n;
            }
            return done;
        }
    }

    juce::MemoryBlock standardMidiFileIn (const juce::MemoryBlock& bytes, juce::String& fault)
    {
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        size_t size = bytes.getSize();

        // A RIFF-wrapped file (.rmi) holds the standard file a few words in, as JUCE reads it.
        if (size >= 4 && std::memcmp (data, "RIFF", 4) == 0)
        {
            for (size_t offset = 4; offset <= 32 && offset + 4 <= size; offset += 4)
            {
                if (std::memcmp (data + offset, "MThd", 4) == 0)
                {
                    data += offset;
                    size -= offset;
                    break;
                }
            }
        }

        auto fail = [&fault] (const juce::String& why)
        {
            fault = why;
            return juce::MemoryBlock();
        };

        if (size < 14 || std::memcmp (data, "MThd", 4) != 0 || bigEndian32 (data + 4) < 6)
            return fail ("is not a MIDI file");

        // The time division: ticks per quarter note or, with the top bit set, frames per second
        // and ticks per frame. With zero ticks every event's time in seconds is a division by
        // zero, and the render would be asked for an endless or non-finite length.
        const int division = (data[12] << 8) | data[13];
        if ((division & 0x8000) == 0 ? division == 0 : (division & 0xff) == 0)
            return fail ("has no time division");

        const size_t headerEnd = 8 + (size_t) bigEndian32 (data + 4);
        if (headerEnd > size)
            return fail ("is truncated");

        const int tracksPromised = (data[10] << 8) | data[11];
        int tracksFound = 0;
        // Bytes after the last promised track are left out: some writers pad their files.
        size_t pos = headerEnd;
        while (pos < size && tracksFound < tracksPromised)
        {
            if (size - pos < 8)
                return fail ("is truncated");
            const size_t length = bigEndian32 (data + pos + 4);
            if (length > size - pos - 8)
                return fail ("is truncated");
            tracksFound += std::memcmp (data + pos, "MTrk", 4) == 0 ? 1 : 0;
            pos += 8 + length;
        }
        if (tracksFound < tracksPromised)
            return fail ("is truncated (" + juce::String (tracksFound) + " of its " + juce::String (tracksPromised) + " tracks)");

        fault.clear();
        return juce::MemoryBlock (data, pos);
    }

    /** The chosen events of a MIDI file at their samples; nothing, and a one-line error, if the
        file cannot be read, is not a whole MIDI file, or has no notes where the choice looks. */
    static std::optional<MidiFileContents> readMidiFile (const RenderOptions& options, juce::String& error)
    {
        const auto& input = options.midiInFile;
        auto fail = [&error, &input] (const juce::String& why)
        {
            error = "--midi-in file " + input.getFullPathName() + " " + why;
            return std::nullopt;
        };

        juce::MemoryBlock bytes;
        if (! input.existsAsFile() || ! input.loadFileAsData (bytes))
            return fail ("cannot be read");

        juce::String fault;
        const auto standardFile = standardMidiFileIn (bytes, fault);
        if (fault.isNotEmpty())
            return fail (fault);

        juce::MidiFile file;
        juce::MemoryInputStream in (standardFile, false);
        if (! file.readFrom (in, true))
            return fail ("is not a MIDI file");
        file.convertTimestampTicksToSeconds();

        if (whereTheNotesAre (file).isEmpty())
            return fail ("has no notes");

        Selection selection { options.channels, {} };
        juce::String chosen;
        if (! options.channels.empty())
            chosen = (options.channels.size() == 1 ? "on channel " : "on channels ") + joined ({ options.channels.begin(), options.channels.end() });
        else if (options.track.isEmpty())
            chosen = "outside the drum channel 10";
        if (options.track.isNotEmpty())
        {
            const auto tracks = findTracks (file, options.track);
            if (! tracks)
                return fail ("has no track " + options.track + " (its notes are on " + whereTheNotesAre (file) + ")");
            selection.tracks = *tracks;
            chosen << (chosen.isEmpty() ? "" : " ") << "in track " << options.track;
        }

        auto contents = readEvents (file, selection, options.sampleRate);
        if (contents.notes == 0)
            return fail ("has no notes " + chosen + "; its notes are on " + whereTheNotesAre (file)
                         + " (choose with --channel and --track)");
        return contents;
    }

    /** "channels 1, 2 played; channel 10 (drums, 24 notes) left out, --channel 10 plays it". */
    static juce::String channelsText (const MidiFileContents& contents)
    {
        auto text = juce::String (contents.channelsPlayed.size() == 1 ? "channel " : "channels ")
                  + joined (contents.channelsPlayed) + " played";
        if (contents.drumNotesLeftOut > 0)
            text << "; channel 10 (drums, " << contents.drumNotesLeftOut << " notes) left out, --channel 10 plays it";
        return text;
    }

    int renderMidiFile (const RenderOptions& options, const Sound& loaded)
    {
        const auto& input = options.midiInFile;
        const auto rate = options.sampleRate;
        juce::String error;
        const auto contents = readMidiFile (options, error);
        if (! contents)
            return failWith (error);

        const auto path = resolveOutput ("--wav", options.wavFile, error);
        if (! path)
            return failWith (error);
        if (error = checkOutputsApart ({ *path }, inputFilesOf (options)); error.isNotEmpty())
            return failWith (error);

        OutputSet outputs;
        auto* output = outputs.open (*path);
        if (output == nullptr)
            return failWith ("cannot write --wav file " + options.wavFile.getFullPathName());
        auto writer = makeWavWriter (*output, options);
        if (writer == nullptr)
            return failWith ("cannot write a WAV at " + juce::String (rate) + " Hz");

        auto draw = drawsForSeed (options.seed.value_or (juce::Random::getSystemRandom().nextInt64()));
        const auto sound = chooseSound (options, loaded, draw);

        PlayHead playHead;
        auto processor = makeProcessor (options, playHead);
        playHead.info.setBpm (tempoAt (contents->tempi, 0.0));
        applySound (*processor, sound, options);

        Levels levels (! options.floatSamples);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto done = playEvents (*processor, playHead, *contents, options, *writer, levels);
        if (done < 0)
            return failWith ("writing " + options.wavFile.getFullPathName() + " failed");

        writer.reset();
        processor->setPlayHead (nullptr);
        if (! outputs.commit (error))
            return failWith (error);

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const double audioSeconds = (double) done / rate;
        std::cout << "korvane-render: " << input.getFileName() << " (" << contents->tracks << " tracks, "
                  << contents->notes << " notes played) with the sound " << sound.name << "\n"
                  << "  " << channelsText (*contents) << "\n"
                  << "  audio  " << options.wavFile.getFullPathName() << " (" << juce::String (audioSeconds, 2) << " s, "
                  << (int) rate << " Hz, " << wavFormatText (options) << ")\n"
                  << "  " << levels.summary() << ", " << juce::String (seconds, 2) << " s taken ("
                  << Render::speedText (audioSeconds, seconds) << " x real time)" << std::endl;
        return 0;
    }
}
