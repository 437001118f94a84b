/*
 * Shared render machinery: loadSound reads and checks the sound once, chooseSound and applySound
 * put it on a processor that makeProcessor prepares against a PlayHead, and playSequencer drives
 * that processor block by block into a WAV writer while Levels measures what is written.
 * Per-render randomness comes from the juce::Random that drawsForSeed builds, and each helper that
 * draws takes it by reference, so the order of calls decides which draw each gets. makePhrase
 * keeps its mutations on a separate stream. The remaining helpers build MIDI file bytes for a
 * phrase and format tempo, swing, speed and levels for the summaries.
 */
#include "RenderSupport.h"

#include "FactoryPresets.h"
#include "FloatWavWriter.h"
#include "MidiExport.h"
#include "VstPreset.h"

#include <iostream>

namespace Render
{
    // Always returns exitBadInput (2), so a caller can report and exit in one statement: return
    // failWith (...).
    int failWith (const juce::String& message)
    {
        std::cerr << "korvane-render: error: " << message << std::endl;
        return exitBadInput;
    }

    //==============================================================================
    void PlayHead::start (double bpm)
    {
        // A playing 4/4 transport at quarter note 0, so the processor's first block sees bar 1 at
        // the given tempo.
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (0.0);
    }

    void PlayHead::advance (int numSamples, double sampleRate)
    {
        // Block length converted to quarter notes: 512 samples at 48000 Hz and 126 bpm move ppq on
        // by 512 / 48000 * 126 / 60 ≈ 0.0224. Both optionals are dereferenced, so start must have
        // been called first.
        const double ppq = *info.getPpqPosition() + numSamples / sampleRate * *info.getBpm() / 60.0;
        info.setPpqPosition (ppq);
    }

    //==============================================================================
    std::unique_ptr<juce::AudioFormatWriter> makeWavWriter (PendingOutput& output, const RenderOptions& options)
    {
        // The stream wraps the pending output; if no writer can be made, the unique_ptr deletes it
        // on return, and only a created writer takes it over.
        auto stream = std::make_unique<StreamReference> (output);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        // --float chooses the 32-bit float writer; otherwise a 24-bit stereo WAV with no metadata.
        if (options.floatSamples)
            writer = std::make_unique<FloatWavWriter> (stream.get(), options.sampleRate, 2);
        else
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
        if (writer != nullptr)
            stream.release();   // the writer owns it now
        return writer;
    }

    juce::String wavFormatText (const RenderOptions& options)
    {
        return options.floatSamples ? "32-bit float stereo" : "24-bit stereo";
    }

    //==============================================================================
    void Levels::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // Only channel 0 is measured.
        const float* s = buffer.getReadPointer (0, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            double sample = std::abs ((double) s[i]);
            // With clips set, as for a 24-bit file, a magnitude above 1.0 is measured as 1.0 and
            // counted, so peak and RMS describe the stored file rather than the float buffer.
            if (clips && sample > 1.0)
            {
                sample = 1.0;   // as the file holds it
                ++clipped;
            }
            peak = std::max (peak, sample);
            sumOfSquares += sample * sample;
        }
        samples += numSamples;
    }

    static double toDecibels (double gain)
    {
        // Silence maps to minus infinity instead of calling log10 (0); a gain of 0.5 gives about
        // -6.0 dB.
        return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
    }

    double Levels::peakDb() const { return toDecibels (peak); }
    // The floor of 1 keeps an empty Levels from dividing by zero: a sum of 0 over 1 sample gives
    // RMS 0, which is minus infinity dB.
    double Levels::rmsDb() const { return toDecibels (std::sqrt (sumOfSquares / (double) std::max<juce::int64> (1, samples))); }

    juce::String Levels::summary() const
    {
        juce::String text = "peak " + juce::String (peakDb(), 1) + " dBFS";
        if (clipped > 0)
            text << " (" << clipped << " samples clipped at full scale; --float keeps them)";
        return text + ", RMS " + juce::String (rmsDb(), 1) + " dBFS";
    }

    //==============================================================================
    namespace
    {
        bool isKorvaneState (const juce::MemoryBlock& state)
        {
            // A blob counts as the plug-in's own state only when it decodes as binary XML whose
            // root tag matches, compared case-insensitively.
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Korvane");
        }

        std::optional<Sound> loadPresetFile (const juce::File& file, juce::String& error)
        {
            juce::MemoryBlock bytes;
            if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
            {
                error = "cannot read --preset file " + file.getFullPathName();
                return std::nullopt;
            }

            juce::String whyNot;
            // The file must parse as a .vstpreset, carry the factory presets' class id, and hold a
            // component state whose plug-in state passes isKorvaneState. Each failed step sets its
            // own error and falls through to nullopt.
            const auto contents = VstPreset::read (bytes, whyNot);
            if (! contents)
                error = "--preset file " + file.getFullPathName() + ": " + whyNot;
            else if (contents->classId != FactoryPresets::classId())
                error = "--preset file " + file.getFullPathName() + " is a preset for another plug-in";
            else if (const auto state = VstPreset::pluginStateOf (contents->componentState); ! isKorvaneState (state))
                error = "--preset file " + file.getFullPathName() + ": the Korvane state inside is damaged";
            else
                return Sound { file.getFileNameWithoutExtension(), nullptr, state };
            return std::nullopt;
        }

        std::optional<Sound> loadStateFile (const juce::File& file, juce::String& error)
        {
            juce::MemoryBlock bytes;
            if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
                error = "cannot read --state file " + file.getFullPathName();
            else if (const auto state = VstPreset::pluginStateOf (bytes); ! isKorvaneState (state))
                error = "--state file " + file.getFullPathName() + " is not a Korvane state";
            else
                return Sound { file.getFileName(), nullptr, state };
            return std::nullopt;
        }
    }

    std::optional<Sound> loadSound (const RenderOptions& options, juce::String& error)
    {
        // --state takes precedence over --preset. An empty or random preset gives the demo sound,
        // with no factory entry and an empty state, so applySound sets the demo defaults. A known
        // factory name wins over a file of that name, and anything else is read as a .vstpreset
        // path.
        if (options.stateFile != juce::File())
            return loadStateFile (options.stateFile, error);
        if (options.preset.isEmpty() || options.presetIsRandom())
            return Sound { "demo", nullptr, {} };
        if (auto* factory = FactorySounds::find (options.preset))
            return Sound { factory->name, factory, {} };
        return loadPresetFile (juce::File (options.preset), error);
    }

    std::vector<InputFile> inputFilesOf (const RenderOptions& options)
    {
        // Lists the paths loadSound would read, under their option names; a factory name or
        // "random" is never taken for a file here.
        std::vector<InputFile> inputs;
        if (options.playsMidiFile())
            inputs.push_back ({ "--midi-in", options.midiInFile });
        if (options.stateFile != juce::File())
            inputs.push_back ({ "--state", options.stateFile });
        if (options.preset.isNotEmpty() && ! options.presetIsRandom() && FactorySounds::find (options.preset) == nullptr)
            inputs.push_back ({ "--preset", juce::File (options.preset) });
        return inputs;
    }

    Sound chooseSound (const RenderOptions& options, const Sound& loaded, juce::Random& draw)
    {
        // Without --preset random the loaded sound is returned and nothing is drawn, so later
        // draws from the same source keep their positions.
        if (! options.presetIsRandom())
            return loaded;
        const auto& sounds = FactorySounds::all();
        // One draw picks among the factory sounds with equal chance; the result points into the
        // table that all() returns.
        const auto& sound = sounds[(size_t) draw.nextInt ((int) sounds.size())];
        return { sound.name, &sound, {} };
    }

    void applySound (KorvaneAudioProcessor& processor, const Sound& sound, const RenderOptions& options)
    {
        // One base is applied, in order of preference: the factory table, a saved state, or the
        // demo defaults. The command-line values and --diablo come after it, so they override
        // whatever the sound set.
        if (sound.factory != nullptr)
        {
            FactoryPresets::applyValues (processor, *sound.factory);
        }
        else if (sound.pluginState.getSize() > 0)
        {
            processor.setStateInformation (sound.pluginState.getData(), (int) sound.pluginState.getSize());
        }
        else
        {
            // Knobs that make the demo speak without any options: more accent, a lower cutoff to sweep from.
            const std::pair<const char*, float> demoDefaults[] = { { "cutoff", 0.22f }, { "accent", 0.7f },
                                                                    { "envMod", 0.72f }, { "decay", 0.18f } };
            // These are raw normalised 0..1 values.
            for (auto [id, value] : demoDefaults)
                processor.parameters.getParameter (id)->setValueNotifyingHost (value);
        }

        // Each command-line parameter value is set after the sound, so it overrides the sound's
        // value.
        for (const auto& [id, value] : options.parameterValues)
            processor.parameters.getParameter (id)->setValueNotifyingHost (value);

        // Touched only when --diablo was given; otherwise the sound's own setting stays.
        if (options.diablo)
            processor.parameters.getParameter ("diablo")->setValueNotifyingHost (*options.diablo ? 1.0f : 0.0f);

        // The accent, slide and rest switches are set on every call, whatever sound was applied.
        processor.accentEnabled = options.accent;
        processor.slideEnabled = options.slide;
        processor.restEnabled = options.rest;
    }

    //==============================================================================
    std::unique_ptr<KorvaneAudioProcessor> makeProcessor (const RenderOptions& options, PlayHead& playHead)
    {
        // The play head is started and attached before prepareToPlay, with no inputs and two
        // outputs, so the processor sees a playing transport from its first block.
        auto processor = std::make_unique<KorvaneAudioProcessor>();
        playHead.start (options.bpm);
        processor->setPlayHead (&playHead);
        processor->setPlayConfigDetails (0, 2, options.sampleRate, options.blockSize);
        processor->prepareToPlay (options.sampleRate, options.blockSize);
        return processor;
    }

    bool playSequencer (KorvaneAudioProcessor& processor, PlayHead& playHead, const RenderOptions& options,
                        juce::int64 leadIn, juce::int64 totalSamples, juce::AudioFormatWriter& writer, Levels& levels,
                        const std::function<void (juce::int64 done)>& afterBlock)
    {
        // Allocated once at full block size; the later setSize with avoidReallocating reuses this
        // memory for a shorter last block.
        juce::AudioBuffer<float> buffer (2, options.blockSize);
        juce::MidiBuffer midi;
        const auto end = leadIn + totalSamples;

        for (juce::int64 played = 0; played < end;)
        {
            // The last block holds only what is left: with end 1000 and blocks of 512, the blocks
            // are 512 then 488.
            const int n = (int) std::min<juce::int64> (options.blockSize, end - played);
            buffer.setSize (2, n, false, false, true);
            // The buffer is cleared and the MIDI buffer emptied before every block, so no output
            // or events carry over from the block before.
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            playHead.advance (n, options.sampleRate);

            // The lead-in may end inside a block: only the rest of that block is kept.
            const int firstKept = (int) juce::jlimit<juce::int64> (0, n, leadIn - played);
            if (firstKept < n)
            {
                levels.add (buffer, firstKept, n - firstKept);
                if (! writer.writeFromAudioSampleBuffer (buffer, firstKept, n - firstKept))
                    return false;
            }

            played += n;
            // afterBlock is called only once playing is past the lead-in, and is told the kept
            // samples so far, without the lead-in.
            if (afterBlock && played > leadIn)
                afterBlock (played - leadIn);
        }
        return true;
    }

    juce::MemoryBlock phraseMidiFileBytes (const std::vector<Note>& phrase, double bpm, int bars)
    {
        const MidiExport::BarFormat format { 4, 4, bpm };
        // The one-bar sequence gives its tempo and time-signature meta events once; its other
        // events are copied once per bar, each copy shifted by i bars in ticks.
        const auto bar = MidiExport::makePhraseSequence (phrase, format);
        const double ticksPerBar = format.ticksPerBar();

        juce::MidiMessageSequence track;
        for (const auto* event : bar)
            if (event->message.isTempoMetaEvent() || event->message.isTimeSignatureMetaEvent())
                track.addEvent (event->message);

        for (int i = 0; i < bars; ++i)
            for (const auto* event : bar)
                if (! event->message.isMetaEvent())
                    track.addEvent (event->message, i * ticksPerBar);

        // End of track sits at the end of the last bar: for 4 bars, at 4 * ticksPerBar.
        track.addEvent (juce::MidiMessage::endOfTrack(), bars * ticksPerBar);
        // Events are sorted before updateMatchedPairs, so each copy's note-ons are paired with the
        // matching note-offs in time order.
        track.sort();
        track.updateMatchedPairs();

        juce::MidiFile file;
        file.setTicksPerQuarterNote (MidiExport::ticksPerQuarterNote);
        file.addTrack (track);
        juce::MemoryOutputStream out;
        // Written as a type 1 MIDI file holding a single track.
        file.writeTo (out, 1);
        return out.getMemoryBlock();
    }

    int countNoteOns (const juce::MemoryBlock& midiFileBytes)
    {
        juce::MidiFile file;
        juce::MemoryInputStream in (midiFileBytes, false);
        int count = 0;
        // Bytes that fail to parse count as zero note-ons.
        if (file.readFrom (in))
            for (int t = 0; t < file.getNumTracks(); ++t)
                for (const auto* event : *file.getTrack (t))
                    count += event->message.isNoteOn() ? 1 : 0;
        return count;
    }

    juce::int64 samplesForBars (const RenderOptions& options, int bars)
    {
        // Four beats per bar: at 126 bpm a bar lasts 240 / 126 ≈ 1.905 s, so 4 bars at 48000 Hz
        // are round (365714.3) = 365714 samples.
        const double secondsPerBar = 4.0 * 60.0 / options.bpm;
        return (juce::int64) std::llround (bars * secondsPerBar * options.sampleRate);
    }

    juce::String speedText (double audioSeconds, double secondsTaken)
    {
        // Audio length over wall time, rounded; the 1e-9 floor keeps a render that took no
        // measurable time from dividing by zero.
        return juce::String ((juce::int64) std::llround (audioSeconds / std::max (secondsTaken, 1.0e-9)));
    }

    juce::Random drawsForSeed (juce::int64 seed)
    {
        // splitmix64's finaliser: every bit of the seed moves about half of the result's bits.
        auto z = (juce::uint64) seed + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return juce::Random ((juce::int64) (z ^ (z >> 31)));
    }

    double chooseSwing (const RenderOptions& options, juce::Random& draw)
    {
        // nextInt (26) gives 0..25, so a random swing runs from 0.50 to 0.75 in steps of 0.01; one
        // value is drawn only when random was asked for.
        return options.randomSwing ? (50 + draw.nextInt (26)) / 100.0 : options.swing;
    }

    void makePhrase (KorvaneAudioProcessor& processor, const RenderOptions& options, int key, juce::int64 seed, double swing)
    {
        // The phrase is generated first, from the key and seed alone; mutations and swing are
        // applied after it.
        processor.generatePhrase (key, seed);

        // The mutations draw from a source of their own, so the phrase itself is the one the seed
        // gives without them.
        auto mutationDraws = drawsForSeed (seed ^ 0x6d75746174696f6ell);
        // Each mutation takes one 64-bit draw, so a seed and mutation count always give the same
        // changes; --mutate 0 draws nothing.
        for (int i = 0; i < options.mutations; ++i)
            processor.mutatePhrase (mutationDraws.nextInt64());

        processor.setSwing (swing);
    }

    juce::String swingText (double swing)
    {
        // Converted to per cent and formatted like a tempo: 0.625 gives "62.5", 0.5 gives "50".
        return bpmText (swing * 100.0);
    }

    juce::String bpmText (double bpm)
    {
        // Two decimals, then trailing zeros and a left-over point are trimmed: 126.0 becomes
        // "126.00", then "126.", then "126"; 92.5 becomes "92.5".
        return juce::String (bpm, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}
