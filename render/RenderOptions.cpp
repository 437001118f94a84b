#include "RenderOptions.h"

namespace
{
    // The float parameters that can be set as ID=VALUE, in the plug-in's layout order.
    const char* const floatParameterIDs[] = { "osc", "tune", "detune", "cutoff", "resonance", "envMod",
                                              "decay", "release", "accent", "subAmount", "drive", "output" };

    bool isFloatParameter (const juce::String& id)
    {
        for (auto* p : floatParameterIDs)
            if (id == p)
                return true;
        return false;
    }

    /** A whole number in [lo, hi], or nothing if the text is not one. */
    std::optional<juce::int64> parseInteger (const juce::String& text, juce::int64 lo, juce::int64 hi)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.trimCharactersAtStart ("-").containsOnly ("0123456789"))
            return {};
        const auto value = trimmed.getLargeIntValue();
        if (value < lo || value > hi)
            return {};
        return value;
    }

    /** A finite number in [lo, hi], or nothing. */
    std::optional<double> parseNumber (const juce::String& text, double lo, double hi)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return {};
        const double value = trimmed.getDoubleValue();
        if (! std::isfinite (value) || value < lo || value > hi)
            return {};
        return value;
    }

    std::optional<bool> parseSwitch (const juce::String& text)
    {
        if (text == "on")  return true;
        if (text == "off") return false;
        return {};
    }
}

int parseKey (const juce::String& text)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int i = 0; i < 12; ++i)
        if (text.equalsIgnoreCase (names[i]))
            return 48 + i;

    if (auto number = parseInteger (text, 48, 59))
        return (int) *number;
    return -1;
}

ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    ParsedOptions result;
    auto& o = result.options;

    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--help" || arg == "-h")
        {
            o.showHelp = true;
            continue;
        }

        if (! arg.startsWith ("--"))
        {
            // ID=VALUE for one of the twelve float parameters.
            const auto id = arg.upToFirstOccurrenceOf ("=", false, false);
            if (! arg.containsChar ('=') || ! isFloatParameter (id))
                return fail ("unknown argument '" + arg + "' (expected an option or ID=VALUE with a float parameter ID)");
            const auto value = parseNumber (arg.fromFirstOccurrenceOf ("=", false, false), 0.0, 1.0);
            if (! value)
                return fail ("value of " + id + " must be a number from 0 to 1, got '" + arg.fromFirstOccurrenceOf ("=", false, false) + "'");
            o.parameterValues[id] = (float) *value;
            continue;
        }

        if (i + 1 >= args.size())
            return fail ("option " + arg + " needs a value");
        const auto value = args[++i];

        if (arg == "--key")
        {
            o.key = parseKey (value);
            if (o.key < 0)
                return fail ("--key must be C..B or 48..59, got '" + value + "'");
        }
        else if (arg == "--bpm")
        {
            auto v = parseNumber (value, 20.0, 300.0);
            if (! v) return fail ("--bpm must be a number from 20 to 300, got '" + value + "'");
            o.bpm = *v;
        }
        else if (arg == "--bars")
        {
            auto v = parseInteger (value, 1, 256);
            if (! v) return fail ("--bars must be a whole number from 1 to 256, got '" + value + "'");
            o.bars = (int) *v;
        }
        else if (arg == "--rate")
        {
            auto v = parseInteger (value, 8000, 384000);
            if (! v) return fail ("--rate must be a whole number of Hz from 8000 to 384000, got '" + value + "'");
            o.sampleRate = (double) *v;
        }
        else if (arg == "--block")
        {
            auto v = parseInteger (value, 1, 8192);
            if (! v) return fail ("--block must be a whole number from 1 to 8192, got '" + value + "'");
            o.blockSize = (int) *v;
        }
        else if (arg == "--seed")
        {
            auto v = parseInteger (value, std::numeric_limits<juce::int64>::min() + 1, std::numeric_limits<juce::int64>::max());
            if (! v) return fail ("--seed must be a whole number, got '" + value + "'");
            o.seed = *v;
        }
        else if (arg == "--accent" || arg == "--slide" || arg == "--rest" || arg == "--diablo")
        {
            auto v = parseSwitch (value);
            if (! v) return fail (arg + " must be on or off, got '" + value + "'");
            (arg == "--accent" ? o.accent : arg == "--slide" ? o.slide : arg == "--rest" ? o.rest : o.diablo) = *v;
        }
        else if (arg == "--wav" || arg == "--midi" || arg == "--png" || arg == "--frames")
        {
            if (value.isEmpty())
                return fail (arg + " needs a file name");
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            (arg == "--wav" ? o.wavFile : arg == "--midi" ? o.midiFile : arg == "--png" ? o.pngFile : o.framesFile) = file;
        }
        else
        {
            return fail ("unknown option " + arg);
        }
    }

    return result;
}

juce::String renderHelpText()
{
    return R"(korvane-render: plays a generated acid line through Korvane and writes it to files.

Usage: korvane-render [options] [ID=VALUE ...]

  --key K          root of the phrase: C, C#, D ... B or 48..59 (default A)
  --bpm N          tempo in beats per minute, 20..300 (default 126)
  --bars N         number of bars to render, 1..256 (default 4)
  --rate N         sample rate in Hz, 8000..384000 (default 48000)
  --block N        block size in samples, 1..8192 (default 512)
  --seed N         seed of the phrase generator; the same seed gives the same phrase
                   and the same audio (default: a new phrase each run, seed printed)
  --accent on|off  accents in the phrase (default on)
  --slide on|off   slides in the phrase (default on)
  --rest on|off    rests in the phrase (default off)
  --diablo on|off  DIABLO mode (default off)
  ID=VALUE         a knob's raw value 0..1, ID one of: osc tune detune cutoff resonance
                   envMod decay release accent subAmount drive output (e.g. cutoff=0.7)
  --wav FILE       24-bit WAV output (default demo.wav)
  --midi FILE      the phrase as the MIDI file the drag area exports (default demo.mid)
  --png FILE       a picture of the plug-in window at 800 x 560 (optional)
  --frames FILE    a strip of visualiser frames over the render (optional)
  --help           this text

Errors (unknown options, values out of range, unwritable files) print one line and
exit with status 2; nothing is left behind.
)";
}
