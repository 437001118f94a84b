/*
 * Turns korvane-render's command line into a RenderOptions value, or into a one-line error.
 * parseRenderOptions first scans the raw arguments for an option left without a value, then lets
 * CLI11 find the options and store each value as raw text in a TypedOptions. After that, the apply
 * steps convert and range-check that text, and checkCombinations refuses options that do not go
 * together; the first message found is the one returned. renderHelpText builds the same option
 * description, so the help text and the parser cannot drift apart. parseKey and keyName convert
 * between key names and the note numbers 48..59.
 */
#include "RenderOptions.h"

#include "DecimalText.h"
#include "FactorySounds.h"
#include "ParameterTable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <string>

namespace
{

    // Indexed by semitone above C, so index i stands for note 48 + i in parseKey; keyName names
    // notes only with these sharp spellings, so "Db" parses to 49 but is named back as "C#".
    const char* const keyNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Same indices as keyNames; the natural notes appear in both tables, so either match gives the
    // same note.
    const char* const flatKeyNames[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

    /** The knobs can be set as ID=VALUE (the DIABLO switch has its own option). */
    bool isFloatParameter (const juce::String& id)
    {
        // An unknown ID gives a negative index, which is checked before rows is read; a known ID
        // whose row is not a knob is refused as well.
        const int index = ParameterTable::indexOf (id.toRawUTF8());
        return index >= 0 && ParameterTable::isKnob (ParameterTable::rows[index]);
    }

    /** A whole number in [lo, hi], or nothing if the text is not one. Digits that overflow a
        64-bit number are refused rather than wrapped round into range. */
    std::optional<juce::int64> parseInteger (const juce::String& text, juce::int64 lo, juce::int64 hi)
    {
        // Trimming lets " 12 " pass, but from_chars itself takes no leading sign other than '-',
        // so "+5" is refused.
        const std::string trimmed = text.trim().toStdString();
        juce::int64 value = 0;
        const auto first = trimmed.data(), last = first + trimmed.size();
        // On overflow from_chars reports result_out_of_range instead of wrapping; trailing text
        // leaves end short of last, so "4.5" for --bars stops at '.' and is refused.
        const auto [end, error] = std::from_chars (first, last, value);
        if (trimmed.empty() || error != std::errc() || end != last || value < lo || value > hi)
            return {};
        return value;
    }

    /** A finite number in [lo, hi], or nothing. */
    std::optional<double> parseNumber (const juce::String& text, double lo, double hi)
    {
        const auto value = DecimalText::parseFinite (text.trim());
        // Both bounds are inclusive: --bpm 20 and --bpm 300 are accepted.
        if (! value.has_value() || *value < lo || *value > hi)
            return {};
        return value;
    }

    // Exact and case-sensitive, with no trimming, unlike the number parsers: "On" or " on" gives
    // nothing.
    std::optional<bool> parseSwitch (const juce::String& text)
    {
        if (text == "on")  return true;
        if (text == "off") return false;
        return {};
    }

    /** The command line as typed: CLI11 finds the options and their values, the checks below
        turn each value into its setting with this program's own messages. */
    struct TypedOptions
    {
        // Values are kept as typed text so each message can quote it; a field stays empty when its
        // option is absent, and whether an option was given is judged by app.count, never by
        // emptiness.
        std::string key, bpm, bars, rate, block, seed, accent, slide, rest, diablo, swing, mutate;
        std::string wav, midi, png, frames, preset, state, count, out, midiIn, channel, track;
        std::vector<std::string> parameters;
        bool help = false, floatSamples = false, force = false;
    };

    // Used by both the help footer and the unknown-preset message, so both list the same names in
    // the same order.
    juce::String factoryNames()
    {
        juce::StringArray names;
        for (const auto& sound : FactorySounds::all())
            names.add (sound.name);
        return names.joinIntoString (", ");
    }

    void describeOptions (CLI::App& app, TypedOptions& typed)
    {
        // Called with no name, this drops CLI11's own help flag, so -h/--help can be added below
        // as a plain flag whose value is returned in showHelp.
        app.set_help_flag();
        app.allow_extras();   // reported below with this program's own message
        // When an option is repeated, the last one given wins: "--bars 2 --bars 8" renders 8 bars
        // rather than failing.
        app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);

        app.add_flag ("-h,--help", typed.help, "this text");
        app.add_option ("--key", typed.key, "root of the phrase: C, C# or Db, D ... B or 48..59, or random (default A)")->type_name ("K");
        app.add_option ("--bpm", typed.bpm, "tempo in beats per minute, 20..300 (default 126)")->type_name ("N");
        app.add_option ("--bars", typed.bars, "number of bars to render, 1..256 (default 4)")->type_name ("N");
        app.add_option ("--rate", typed.rate, "sample rate in Hz, 8000..384000 (default 48000)")->type_name ("N");
        app.add_option ("--block", typed.block, "block size in samples, 1..8192 (default 512)")->type_name ("N");
        app.add_option ("--seed", typed.seed, "seed: the same seed gives the same phrase and audio (default: new each run; 1 for --count)")->type_name ("N");
        app.add_option ("--accent", typed.accent, "accents in the phrase (default on)")->type_name ("on|off");
        app.add_option ("--slide", typed.slide, "slides in the phrase (default on)")->type_name ("on|off");
        app.add_option ("--rest", typed.rest, "rests in the phrase (default off)")->type_name ("on|off");
        app.add_option ("--swing", typed.swing, "swing of the off-beat sixteenths in %, 50 (straight) to 75, or random (drawn from the seed; default 50)")->type_name ("P");
        app.add_option ("--mutate", typed.mutate, "after generating, change the phrase this many times by one step, from the seed, 0..64 (default 0)")->type_name ("N");
        app.add_option ("--diablo", typed.diablo, "DIABLO mode (default: as the sound has it)")->type_name ("on|off");
        app.add_option ("--preset", typed.preset, "the sound: a factory sound (below), random (drawn from the seed) or a .vstpreset file")->type_name ("NAME|FILE");
        app.add_option ("--state", typed.state, "the sound from a state file as the plug-in saves it")->type_name ("FILE");
        app.add_option ("--wav", typed.wav, "24-bit WAV output (default demo.wav)")->type_name ("FILE");
        app.add_flag ("--float", typed.floatSamples, "write 32-bit float WAVs, which keep peaks above full scale (24-bit WAVs clip them)");
        app.add_option ("--midi", typed.midi, "the phrase as a MIDI file, as many bars as the WAV (default demo.mid)")->type_name ("FILE");
        app.add_option ("--png", typed.png, "a picture of the plug-in window at 800 x 560 (optional)")->type_name ("FILE");
        app.add_option ("--frames", typed.frames, "a strip of visualiser frames over the render (optional)")->type_name ("FILE");
        app.add_option ("--count", typed.count, "loop pack: N loops from seeds --seed upward, each a WAV and a MIDI file, and manifest.csv")->type_name ("N");
        app.add_option ("--out", typed.out, "loop pack: the folder to write into (made if missing; refused if it holds a pack)")->type_name ("DIR");
        app.add_flag ("--force", typed.force, "loop pack: replace the pack already in --out, its loops and manifest");
        app.add_option ("--midi-in", typed.midiIn, "play a MIDI file's notes, pitch wheel and controllers through the voice into --wav, at its own tempo")->type_name ("FILE");
        app.add_option ("--channel", typed.channel, "--midi-in: play only these channels, 1..16 (default: all but the drum channel 10, or all of --track)")->type_name ("N[,M...]");
        app.add_option ("--track", typed.track, "--midi-in: play only this track (every channel of it), by number from 1 or by name")->type_name ("N|NAME");
        // Collects every word that is not an option or an option's value; applyParameters then
        // checks each one as ID=VALUE.
        app.add_option ("parameters", typed.parameters, "ID=VALUE: a knob's raw value 0..1 (see below)")->type_name ("ID=VALUE");

        app.footer ("ID=VALUE sets a knob's raw value 0..1, ID one of: osc tune detune cutoff resonance\n"
                    "  envMod decay release accent subAmount drive output (e.g. cutoff=0.7); it applies on top\n"
                    "  of the sound chosen with --preset or --state.\n\n"
                    "Factory sounds: " + factoryNames().toStdString() + "\n\n"
                    "Examples:\n"
                    "  korvane-render --seed 303 --preset \"Classic Squelch\" --wav line.wav --midi line.mid\n"
                    "  korvane-render --count 20 --key random --preset random --out loops\n"
                    "  korvane-render --midi-in song.mid --track Bass --preset \"Round Sub Bass\" --wav song.wav\n\n"
                    "Outputs are written only to regular files or new paths (a symlink is written through), never\n"
                    "over an input, and all together once everything rendered. Errors (unknown options, values\n"
                    "out of range, unreadable input, unwritable files) print one line and exit with status 2;\n"
                    "Ctrl-C exits with 130, SIGTERM with 143. Either way no file is written or left behind.");
    }

    /** An option that takes a value but is followed by another option or by nothing. CLI11
        would take the next option as the value; this program has always refused that. */
    juce::String optionMissingItsValue (const CLI::App& app, const juce::StringArray& args)
    {
        // Only arguments starting with '-' are looked up, and one that names no option counts as a
        // value: in "--seed -5" the "-5" finds no option, so it is taken as the seed.
        auto knownOption = [&app] (const juce::String& arg)
        {
            return arg.startsWith ("-") ? app.get_option_no_throw (arg.toStdString()) : nullptr;
        };

        for (int i = 0; i < args.size(); ++i)
        {
            const auto* option = knownOption (args[i]);
            // Flags such as --force, --float and --help expect no value and are passed over.
            if (option == nullptr || option->get_expected_min() == 0)
                continue;
            // "--wav --midi x.mid", or "--bars" as the last argument, gives "option --wav needs a
            // value" or "option --bars needs a value".
            if (i + 1 >= args.size() || knownOption (args[i + 1]) != nullptr)
                return "option " + args[i] + " needs a value";
            ++i;
        }
        return {};
    }

    /** A file named on the command line, relative to the current folder. */
    juce::File fileArgument (const std::string& text)
    {
        // Relative names are taken from the current folder; an absolute path is returned as it
        // stands.
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text.c_str()));
    }

    juce::String text (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

    // Each step below turns some of the typed values into settings and returns a one-line
    // error, or an empty string when they were all valid.

    juce::String applyNumbers (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        // An option counts as given when it was typed at all, even with an empty value.
        auto given = [&app] (const char* option) { return app.count (option) > 0; };

        if (given ("--key"))
        {
            // With "random" the key keeps its earlier value; otherwise parseKey gives -1 for text
            // it does not know, which the check below reports.
            o.randomKey = text (typed.key).equalsIgnoreCase ("random");
            o.key = o.randomKey ? o.key : parseKey (text (typed.key));
            if (o.key < 0)
                return "--key must be C..B (sharps or flats), 48..59 or random, got '" + text (typed.key) + "'";
        }
        if (given ("--bpm"))
        {
            auto v = parseNumber (text (typed.bpm), 20.0, 300.0);
            if (! v) return "--bpm must be a number from 20 to 300, got '" + text (typed.bpm) + "'";
            o.bpm = *v;
        }
        if (given ("--bars"))
        {
            auto v = parseInteger (text (typed.bars), 1, 256);
            if (! v) return "--bars must be a whole number from 1 to 256, got '" + text (typed.bars) + "'";
            o.bars = (int) *v;
        }
        if (given ("--rate"))
        {
            auto v = parseInteger (text (typed.rate), 8000, 384000);
            if (! v) return "--rate must be a whole number of Hz from 8000 to 384000, got '" + text (typed.rate) + "'";
            // Parsed as a whole number before the cast, so "44100.5" is refused.
            o.sampleRate = (double) *v;
        }
        if (given ("--block"))
        {
            auto v = parseInteger (text (typed.block), 1, 8192);
            if (! v) return "--block must be a whole number from 1 to 8192, got '" + text (typed.block) + "'";
            o.blockSize = (int) *v;
        }
        if (given ("--seed"))
        {
            // Room at the top, so a loop pack's seeds counting upward cannot overflow.
            auto v = parseInteger (text (typed.seed), std::numeric_limits<juce::int64>::min() + 1,
                                   std::numeric_limits<juce::int64>::max() - 100000);
            // With --count at most 100000, the last seed is at most max() - 100000 + 99999 = max()
            // - 1.
            if (! v) return "--seed must be a whole number, got '" + text (typed.seed) + "'";
            o.seed = *v;
        }
        if (given ("--swing"))
        {
            o.randomSwing = text (typed.swing).equalsIgnoreCase ("random");
            if (! o.randomSwing)
            {
                auto v = parseNumber (text (typed.swing), 50.0, 75.0);
                if (! v) return "--swing must be a number from 50 to 75 (per cent) or random, got '" + text (typed.swing) + "'";
                // Stored as a fraction: 62.5 becomes 0.625; with "random" the swing keeps its
                // earlier value.
                o.swing = *v / 100.0;
            }
        }
        if (given ("--mutate"))
        {
            auto v = parseInteger (text (typed.mutate), 0, 64);
            if (! v) return "--mutate must be a whole number from 0 to 64, got '" + text (typed.mutate) + "'";
            o.mutations = (int) *v;
        }
        if (given ("--count"))
        {
            auto v = parseInteger (text (typed.count), 1, 100000);
            if (! v) return "--count must be a whole number from 1 to 100000, got '" + text (typed.count) + "'";
            o.count = (int) *v;
        }
        return {};
    }

    juce::String applySwitches (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        bool diablo = false;
        // The tuples hold references, so setting writes straight into o; DIABLO goes through a
        // local that is copied to o.diablo only when --diablo was given, which leaves o.diablo as
        // it was otherwise.
        const std::tuple<const char*, const std::string&, bool&> switches[] = {
            { "--accent", typed.accent, o.accent }, { "--slide", typed.slide, o.slide },
            { "--rest", typed.rest, o.rest }, { "--diablo", typed.diablo, diablo },
        };
        for (const auto& [option, value, setting] : switches)
        {
            if (app.count (option) == 0)
                continue;
            auto v = parseSwitch (text (value));
            if (! v) return juce::String (option) + " must be on or off, got '" + text (value) + "'";
            setting = *v;
        }
        if (app.count ("--diablo") > 0)
            o.diablo = diablo;
        return {};
    }

    juce::String applyFiles (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        const std::tuple<const char*, const std::string&, juce::File&> files[] = {
            { "--wav", typed.wav, o.wavFile }, { "--midi", typed.midi, o.midiFile }, { "--png", typed.png, o.pngFile },
            { "--frames", typed.frames, o.framesFile }, { "--state", typed.state, o.stateFile },
            { "--out", typed.out, o.outFolder }, { "--midi-in", typed.midiIn, o.midiInFile },
        };
        for (const auto& [option, value, setting] : files)
        {
            if (app.count (option) == 0)
                continue;
            // An option given with an empty value is refused here; it is not resolved to the
            // current folder.
            if (value.empty())
                return juce::String (option) + " needs a file name";
            setting = fileArgument (value);
        }
        return {};
    }

    juce::String applyMidiSelection (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        if (app.count ("--channel") > 0)
        {
            juce::StringArray parts;
            // parseInteger trims each part, so "1, 2" works, and duplicates are dropped in the
            // order first seen: "2,1,2" gives channels 2 and 1.
            parts.addTokens (text (typed.channel), ",", "");
            for (const auto& part : parts)
            {
                auto v = parseInteger (part, 1, 16);
                if (! v)
                    return "--channel must be channels 1..16 separated by commas, got '" + text (typed.channel) + "'";
                if (std::find (o.channels.begin(), o.channels.end(), (int) *v) == o.channels.end())
                    o.channels.push_back ((int) *v);
            }
        }
        if (app.count ("--track") > 0)
        {
            // Trimmed first, so a name of only spaces is refused.
            o.track = text (typed.track).trim();
            if (o.track.isEmpty())
                return "--track needs a track number or name";
        }
        // Copied whether or not the flags were typed, since an absent flag is simply false.
        o.floatSamples = typed.floatSamples;
        o.force = typed.force;
        return {};
    }

    juce::String applyPreset (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        if (app.count ("--preset") == 0)
            return {};

        o.preset = text (typed.preset);
        // A name ending in .vstpreset or holding a '/' is treated as a file: "sounds/x" is a file
        // even without the extension, while "Classic Squelch" is looked up among the factory
        // sounds. A file's existence is not checked here.
        const bool isFile = o.preset.endsWithIgnoreCase (".vstpreset") || o.preset.containsChar ('/');
        if (isFile)
            o.preset = fileArgument (typed.preset).getFullPathName();
        else if (! o.presetIsRandom() && FactorySounds::find (o.preset) == nullptr)
            return "unknown preset '" + o.preset + "' (factory sounds: " + factoryNames() + ")";
        return {};
    }

    juce::String applyParameters (const TypedOptions& typed, RenderOptions& o)
    {
        for (const auto& parameter : typed.parameters)
        {
            // ID=VALUE for one of the twelve float parameters.
            const auto arg = text (parameter);
            // Split at the first '=': for "cutoff=0.7" the ID is cutoff and the value 0.7;
            // "cutoff" without '=' fails the containsChar test.
            const auto id = arg.upToFirstOccurrenceOf ("=", false, false);
            if (! arg.containsChar ('=') || ! isFloatParameter (id))
                return "unknown argument '" + arg + "' (expected an option or ID=VALUE with a float parameter ID)";
            const auto value = parseNumber (arg.fromFirstOccurrenceOf ("=", false, false), 0.0, 1.0);
            if (! value)
                return "value of " + id + " must be a number from 0 to 1, got '" + arg.fromFirstOccurrenceOf ("=", false, false) + "'";
            // Keyed by ID, so a repeated knob keeps its last value: "cutoff=0.2 cutoff=0.9" gives
            // 0.9.
            o.parameterValues[id] = (float) *value;
        }
        return {};
    }

    /** Which options go with which kind of render. */
    juce::String checkCombinations (const CLI::App& app, const RenderOptions& o)
    {
        auto given = [&app] (const char* option) { return app.count (option) > 0; };

        // These checks read settings the earlier steps stored (o.isLoopPack, o.playsMidiFile,
        // o.force), so they have to run last.
        if (given ("--preset") && given ("--state"))
            return "--preset and --state both choose the sound; give one of them";
        if (o.isLoopPack())
        {
            if (! given ("--out"))
                return "--count needs --out, the folder the loops go into";
            for (auto* option : { "--wav", "--midi", "--png", "--frames", "--midi-in" })
                if (given (option))
                    return juce::String (option) + " does not go with --count (a loop pack writes its files into --out)";
        }
        else if (given ("--out"))
        {
            return "--out needs --count, the number of loops to render";
        }
        if (o.playsMidiFile())
        {
            for (auto* option : { "--midi", "--png", "--frames" })
                if (given (option))
                    return juce::String (option) + " does not go with --midi-in (it writes only --wav)";
            if (given ("--bpm"))
                return "--bpm does not go with --midi-in (the file's tempo map sets the tempo)";
            for (auto* option : { "--bars", "--key", "--accent", "--slide", "--rest", "--swing", "--mutate" })
                if (given (option))
                    return juce::String (option) + " does not go with --midi-in (the file's own notes are played)";
        }
        else
        {
            for (auto* option : { "--channel", "--track" })
                if (given (option))
                    return juce::String (option) + " needs --midi-in, the MIDI file it picks from";
        }
        // o.force comes from --force, copied in applyMidiSelection.
        if (o.force && ! o.isLoopPack())
            return "--force needs --count (it replaces an earlier loop pack in --out)";
        return {};
    }

    /** Turns the typed values into settings; an empty string when all were valid. */
    juce::String applyTypedOptions (const CLI::App& app, const TypedOptions& typed, RenderOptions& o)
    {
        // allow_extras leaves what CLI11 could not place in remaining(); any leftover starting
        // with '-' is an option this program does not have.
        for (const auto& extra : app.remaining())
            if (text (extra).startsWith ("-"))
                return "unknown option " + text (extra);

        // The steps all run, in this order (a braced list is evaluated left to right); the first
        // error is the one reported.
        for (auto error : { applyNumbers (app, typed, o), applySwitches (app, typed, o), applyFiles (app, typed, o),
                            applyMidiSelection (app, typed, o), applyPreset (app, typed, o), applyParameters (typed, o),
                            checkCombinations (app, o) })
            if (error.isNotEmpty())
                return error;
        return {};
    }
}

// Names are tried first, ignoring case, then numbers: "a" gives 57, "bb" gives 58, "59" gives 59,
// while "60" or "E#" give -1.
int parseKey (const juce::String& text)
{
    for (int i = 0; i < 12; ++i)
        if (text.equalsIgnoreCase (keyNames[i]) || text.equalsIgnoreCase (flatKeyNames[i]))
            return 48 + i;

    if (auto number = parseInteger (text, 48, 59))
        return (int) *number;
    return -1;
}

juce::String keyName (int key)
{
    // The double modulo keeps negative keys in range: -1 gives ((-1 % 12) + 12) % 12 = 11, "B"; 61
    // gives 1, "C#".
    return keyNames[((key % 12) + 12) % 12];
}

ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    ParsedOptions result;
    TypedOptions typed;
    CLI::App app { "korvane-render", "korvane-render" };
    describeOptions (app, typed);

    // Runs on the raw arguments before CLI11 sees them, so this message wins over any CLI11 would
    // give.
    if (result.error = optionMissingItsValue (app, args); result.error.isNotEmpty())
        return result;

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());

    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ArgumentMismatch& e)
    {
        // CLI11 says "--bars: 1 required K missing"; this program has always said it plainly.
        result.error = "option " + juce::String (e.what()).upToFirstOccurrenceOf (":", false, false) + " needs a value";
        return result;
    }
    catch (const CLI::ParseError& e)
    {
        // Only the first line of CLI11's message is kept, so every error stays one line.
        result.error = juce::String (e.what()).upToFirstOccurrenceOf ("\n", false, false);
        return result;
    }

    // Help is returned together with any error, and the caller decides which of the two to act on.
    result.options.showHelp = typed.help;
    result.error = applyTypedOptions (app, typed, result.options);
    return result;
}

juce::String renderHelpText()
{
    // The TypedOptions only gives describeOptions fields to bind to and is never read; the App's
    // description becomes the first lines of the help text.
    TypedOptions typed;
    CLI::App app { "korvane-render: plays an acid line through Korvane and writes it to files: one generated\n"
                   "phrase (default), a pack of loops (--count) or a MIDI file of your own (--midi-in).",
                   "korvane-render" };
    describeOptions (app, typed);
    return juce::String (app.help());
}
