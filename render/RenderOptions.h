#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

/** Everything korvane-render can be told on its command line. */
struct RenderOptions
{
    int key = 45 + 12;             // A: a dark, classic acid root
    bool randomKey = false;        // --key random: drawn from each render's seed
    double bpm = 126.0;
    int bars = 4;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<juce::int64> seed;
    bool accent = true, slide = true, rest = false;
    double swing = 0.5;            // --swing: 0.5 (straight) to 0.75
    bool randomSwing = false;      // --swing random: drawn from each render's seed
    int mutations = 0;             // --mutate: one-step changes after generating, from the seed
    std::optional<bool> diablo;    // unset: the sound's own setting

    /** Raw 0..1 values for float parameters, by parameter ID. */
    std::map<juce::String, float> parameterValues;

    /** The sound: a factory name, "random", or a .vstpreset file (empty: the demo sound). */
    juce::String preset;
    /** A state blob as the plug-in saves it (empty: none). */
    juce::File stateFile;

    juce::File wavFile { juce::File::getCurrentWorkingDirectory().getChildFile ("demo.wav") };
    juce::File midiFile { juce::File::getCurrentWorkingDirectory().getChildFile ("demo.mid") };
    juce::File pngFile, framesFile;     // empty: not written

    /** Loop pack: --count loops into the folder --out (count 0: a single render). */
    int count = 0;
    juce::File outFolder;

    /** A MIDI file to play through the voice instead of the sequencer (empty: none). */
    juce::File midiInFile;
    /** --channel: the MIDI file's channels 1..16 to play (empty: all but the drum channel 10). */
    std::vector<int> channels;
    /** --track: the MIDI file's track to play, a number from 1 or a name (empty: every track). */
    juce::String track;

    bool floatSamples = false;     // --float: 32-bit float WAVs that keep samples beyond full scale
    bool force = false;            // --force: a loop pack replaces an earlier pack in --out

    bool showHelp = false;

    bool isLoopPack() const { return count > 0; }
    bool playsMidiFile() const { return midiInFile != juce::File(); }
    bool presetIsRandom() const { return preset.equalsIgnoreCase ("random"); }
};

/** The result of reading the command line: options, or a one-line error. */
struct ParsedOptions
{
    RenderOptions options;
    juce::String error;     // empty when the command line was valid
};

/** Reads the arguments (without the program name). */
ParsedOptions parseRenderOptions (const juce::StringArray& args);

/** The --help text. */
juce::String renderHelpText();

/** The note number for a key name C..B, sharps or flats (48..59), or a number 48..59; -1 if neither. */
int parseKey (const juce::String& text);

/** The name of a key 48..59 (C, C#, ... B). */
juce::String keyName (int key);
