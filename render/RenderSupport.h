#pragma once

#include "FactorySounds.h"
#include "PluginProcessor.h"
#include "OutputFiles.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** The pieces every kind of render shares: the transport, the sound, the outputs, the levels. */
namespace Render
{
    constexpr int exitBadInput = 2;

    /** Prints "korvane-render: error: ..." and returns the bad-input status. */
    int failWith (const juce::String& message);

    /** A transport that plays from bar 1 in 4/4, as a host's would; the tempo may change. */
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }

        void start (double bpm);
        void advance (int numSamples, double sampleRate);

        PositionInfo info;
    };

    /** The WAV writer for an output: 24-bit stereo, or 32-bit float stereo with --float (which
        keeps samples beyond full scale); nullptr if it cannot be made. */
    std::unique_ptr<juce::AudioFormatWriter> makeWavWriter (PendingOutput& output, const RenderOptions& options);

    /** "24-bit stereo" or "32-bit float stereo", as the summaries say it. */
    juce::String wavFormatText (const RenderOptions& options);

    /** Peak and RMS of channel 0 over everything added, as the file holds it: a 24-bit file
        clips at full scale, and the samples that did are counted. */
    struct Levels
    {
        explicit Levels (bool clipsAtFullScale = true) : clips (clipsAtFullScale) {}

        void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
        double peakDb() const;
        double rmsDb() const;

        /** "peak -1.7 dBFS, RMS -16.1 dBFS", with the clipped samples when there were any. */
        juce::String summary() const;

        bool clips;
        double peak = 0.0, sumOfSquares = 0.0;
        juce::int64 samples = 0, clipped = 0;
    };

    /** The sound a render plays, read and checked before anything is written. */
    struct Sound
    {
        juce::String name;                      // as the summary and the manifest show it
        const FactorySound* factory = nullptr;  // a factory sound, applied from the table
        juce::MemoryBlock pluginState;          // else a state blob as the plug-in saves it (empty: the demo sound)
    };

    /** The sound chosen by --preset NAME|FILE or --state FILE (the demo sound without either);
        for --preset random, the demo sound stands in until chooseSound draws one. On bad input
        returns nothing and a one-line reason in error. */
    std::optional<Sound> loadSound (const RenderOptions& options, juce::String& error);

    /** The sound for one render: the loaded one, or with --preset random a factory sound drawn. */
    Sound chooseSound (const RenderOptions& options, const Sound& loaded, juce::Random& draw);

    /** Sets the processor's parameters from the sound, then the command line's own settings. */
    void applySound (KorvaneAudioProcessor& processor, const Sound& sound, const RenderOptions& options);

    /** The swing of one render: --swing, or with --swing random one drawn (50..75 %). Drawn
        after the key and the sound, so those stay what the seed always gave. */
    double chooseSwing (const RenderOptions& options, juce::Random& draw);

    /** Makes the render's phrase: generated from the seed in the key, then --mutate one-step
        changes (also from the seed), played with the given swing. */
    void makePhrase (KorvaneAudioProcessor& processor, const RenderOptions& options, int key, juce::int64 seed, double swing);

    /** Swing as the summary and the manifest show it, in per cent: "50", "62.5". */
    juce::String swingText (double swing);

    /** A processor prepared as a host prepares it, stereo out, driven by this play head. */
    std::unique_ptr<KorvaneAudioProcessor> makeProcessor (const RenderOptions& options, PlayHead& playHead);

    /** Plays the sequencer in blocks, as a host would: first leadIn samples that are not kept,
        then totalSamples written to the WAV and the levels; afterBlock hears how far it is. False
        if writing failed. */
    bool playSequencer (KorvaneAudioProcessor& processor, PlayHead& playHead, const RenderOptions& options,
                        juce::int64 leadIn, juce::int64 totalSamples, juce::AudioFormatWriter& writer, Levels& levels,
                        const std::function<void (juce::int64 done)>& afterBlock = {});

    /** The phrase as a MIDI file at its tempo, one track: the drag area's bar once per bar, so
        the notes are the ones the sequencer played over that many bars. */
    juce::MemoryBlock phraseMidiFileBytes (const std::vector<Note>& phrase, double bpm, int bars);

    /** The note-ons in a MIDI file's bytes. */
    int countNoteOns (const juce::MemoryBlock& midiFileBytes);

    /** Samples in the given number of 4/4 bars at the options' tempo and rate. */
    juce::int64 samplesForBars (const RenderOptions& options, int bars);

    /** How many times faster than real time: "157". */
    juce::String speedText (double audioSeconds, double secondsTaken);

    /** The draws of one render (key, sound), from its seed. Neighbouring seeds give unrelated
        draws: a juce::Random seeded with 1, 2, 3 ... starts almost the same way each time. */
    juce::Random drawsForSeed (juce::int64 seed);

    /** A tempo as the files and messages show it: "126", "92.5". */
    juce::String bpmText (double bpm);

    /** The files a run reads (--midi-in, --state, a --preset file), which no output may be. */
    std::vector<InputFile> inputFilesOf (const RenderOptions& options);

    /** The loop pack (--count): see the help text. Returns the exit status. */
    int renderLoopPack (const RenderOptions& options, const Sound& loaded);

    /** A MIDI file through the voice (--midi-in). Returns the exit status. */
    int renderMidiFile (const RenderOptions& options, const Sound& loaded);

    /** The standard MIDI file in bytes: from "MThd" (also inside a RIFF wrapper) to the end of
        the last track its header promises, every chunk whole. When there is none, fault says
        why ("is not a MIDI file", "is truncated ...") and the result is empty. */
    juce::MemoryBlock standardMidiFileIn (const juce::MemoryBlock& bytes, juce::String& fault);
}
