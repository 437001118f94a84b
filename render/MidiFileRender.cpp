// A MIDI file of the user's own through the voice: every track and channel, at the times its
// tempo map gives, with pitch wheel and controllers, so the learned and default controller
// assignments act as they do in a host. The sequencer stays off.

#include "RenderSupport.h"

#include <iostream>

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
            std::vector<TimedMessage> events;
            std::vector<TempoChange> tempi;
            int notes = 0, tracks = 0;
        };

        MidiFileContents readEvents (const juce::MidiFile& file, double sampleRate)
        {
            MidiFileContents contents;
            contents.tracks = file.getNumTracks();
            juce::MidiMessageSequence all;
            for (int t = 0; t < file.getNumTracks(); ++t)
                all.addSequence (*file.getTrack (t), 0.0);
            all.sort();

            for (const auto* holder : all)
            {
                const auto& m = holder->message;
                if (m.isTempoMetaEvent())
                    contents.tempi.push_back ({ m.getTimeStamp(), 60.0 / std::max (1.0e-6, m.getTempoSecondsPerQuarterNote()) });
                if (m.isMetaEvent() || m.isSysEx())
                    continue;
                contents.notes += m.isNoteOn() ? 1 : 0;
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

                levels.add (buffer, n);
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

    /** The events of a MIDI file at their samples; nothing, and a one-line error, if the file
        cannot be read, is not a whole MIDI file or has no notes. */
    static std::optional<MidiFileContents> readMidiFile (const juce::File& input, double sampleRate, juce::String& error)
    {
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

        auto contents = readEvents (file, sampleRate);
        if (contents.notes == 0)
            return fail ("has no notes");
        return contents;
    }

    int renderMidiFile (const RenderOptions& options, const Sound& loaded)
    {
        const auto& input = options.midiInFile;
        const auto rate = options.sampleRate;
        juce::String error;
        const auto contents = readMidiFile (input, rate, error);
        if (! contents)
            return failWith (error);

        PendingOutput output (options.wavFile);
        if (! output.isOpen())
            return failWith ("cannot write --wav file " + options.wavFile.getFullPathName());
        auto writer = makeWavWriter (output, rate);
        if (writer == nullptr)
            return failWith ("cannot write a 24-bit WAV at " + juce::String (rate) + " Hz");

        auto draw = drawsForSeed (options.seed.value_or (juce::Random::getSystemRandom().nextInt64()));
        const auto sound = chooseSound (options, loaded, draw);

        PlayHead playHead;
        auto processor = makeProcessor (options, playHead);
        playHead.info.setBpm (tempoAt (contents->tempi, 0.0));
        applySound (*processor, sound, options);

        Levels levels;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto done = playEvents (*processor, playHead, *contents, options, *writer, levels);
        if (done < 0)
            return failWith ("writing " + options.wavFile.getFullPathName() + " failed");

        writer.reset();
        processor->setPlayHead (nullptr);
        if (! output.commit())
            return failWith ("could not move the --wav file into place");

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const double audioSeconds = (double) done / rate;
        std::cout << "korvane-render: " << input.getFileName() << " (" << contents->tracks << " tracks, "
                  << contents->notes << " notes) with the sound " << sound.name << "\n"
                  << "  audio  " << options.wavFile.getFullPathName() << " (" << juce::String (audioSeconds, 2) << " s, "
                  << (int) rate << " Hz, 24-bit stereo)\n"
                  << "  peak " << juce::String (levels.peakDb(), 1) << " dBFS, RMS " << juce::String (levels.rmsDb(), 1)
                  << " dBFS, " << juce::String (seconds, 2) << " s taken ("
                  << Render::speedText (audioSeconds, seconds) << " x real time)" << std::endl;
        return 0;
    }
}
