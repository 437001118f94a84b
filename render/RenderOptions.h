#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

/** Everything korvane-render can be told on its command line. */
struct RenderOptions
{
    int key = 45 + 12;             // A: a dark, classic acid root
    double bpm = 126.0;
    int bars = 4;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<juce::int64> seed;
    bool accent = true, slide = true, rest = false, diablo = false;

    /** Raw 0..1 values for float parameters, by parameter ID. */
    std::map<juce::String, float> parameterValues;

    juce::File wavFile { juce::File::getCurrentWorkingDirectory().getChildFile ("demo.wav") };
    juce::File midiFile { juce::File::getCurrentWorkingDirectory().getChildFile ("demo.mid") };
    juce::File pngFile, framesFile;     // empty: not written

    bool showHelp = false;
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

/** The note number for a key name C..B (48..59) or a number 48..59; -1 if neither. */
int parseKey (const juce::String& text);
