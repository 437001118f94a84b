// korvane-render: plays Korvane the way a host drives it and writes the result to files: one
// generated phrase with its MIDI file and pictures of the window, a pack of loops, or a MIDI
// file of the user's own played through the voice.

#include "MidiExport.h"
#include "PluginEditor.h"
#include "RenderSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

using Render::failWith;

namespace
{
    constexpr double frameIntervalSeconds = 0.016;   // the editor's refresh period
    // The number of display snapshots kept for the --frames strip.
    constexpr int framesInStrip = 8;

    /** Ticks the editor's refresh timer in audio time and keeps a few display frames. */
    struct FrameRecorder
    {
        // timer stays null when there is no editor or the editor is not a Timer. The render length
        // is split into equal capture spans; for example, 16 s gives one capture every 2 s.
        FrameRecorder (juce::AudioProcessorEditor* editorToTick, KorvaneAudioProcessor& p, double totalSeconds)
            : editor (editorToTick), timer (dynamic_cast<juce::Timer*> (editorToTick)), processor (p),
              captureInterval (totalSeconds / framesInStrip)
        {
        }

        bool canRecord() const { return timer != nullptr; }

        // Calls the editor's timer once per 16 ms of audio time up to seconds, so the display
        // follows the audio rather than the wall clock, however fast the render runs.
        void advanceTo (double seconds)
        {
            if (timer == nullptr)
                return;

            while (nextTick <= seconds)
            {
                timer->timerCallback();
                nextTick += frameIntervalSeconds;

                // nextCapture starts at 0, so the first tick always takes a snapshot. No more than
                // 8 are kept.
                if (nextTick >= nextCapture && (int) frames.size() < framesInStrip)
                {
                    // The image is copied because the processor keeps drawing into its own image.
                    frames.push_back (processor.displayImage.createCopy());
                    nextCapture += captureInterval;
                }
            }
        }

        juce::Image strip() const
        {
            const int w = KorvaneAudioProcessor::displayWidth, h = KorvaneAudioProcessor::displayHeight, gap = 4;
            // The frames are stacked vertically with 4-pixel gaps between them.
            juce::Image image (juce::Image::RGB, w, (int) frames.size() * (h + gap) - gap, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff202020));
            for (size_t i = 0; i < frames.size(); ++i)
                g.drawImageAt (frames[i], 0, (int) i * (h + gap));
            return image;
        }

        juce::AudioProcessorEditor* editor;
        juce::Timer* timer;
        KorvaneAudioProcessor& processor;
        double captureInterval, nextTick = 0.0, nextCapture = 0.0;
        std::vector<juce::Image> frames;
    };

    bool writePng (const juce::Image& image, juce::OutputStream& output)
    {
        juce::PNGImageFormat png;
        // An invalid image fails here instead of being written.
        return image.isValid() && png.writeImageToStream (image, output);
    }

    /** One generated phrase: the WAV, its MIDI file and, if asked, pictures. */
    int renderPhrase (const RenderOptions& options, const Render::Sound& loaded)
    {
        // Every output is checked and opened before any work, so a bad path fails at once.
        std::vector<std::pair<juce::String, juce::File>> targets { { "--wav", options.wavFile }, { "--midi", options.midiFile } };
        // A default File means the option was not given.
        if (options.pngFile != juce::File()) targets.push_back ({ "--png", options.pngFile });
        if (options.framesFile != juce::File()) targets.push_back ({ "--frames", options.framesFile });

        std::vector<Render::OutputPath> paths;
        juce::String error;
        for (const auto& [option, file] : targets)
        {
            const auto path = Render::resolveOutput (option, file, error);
            if (! path)
                return failWith (error);
            paths.push_back (*path);
        }
        // Any error text reported for the outputs or the inputs stops the run before rendering
        // starts.
        if (error = Render::checkOutputsApart (paths, Render::inputFilesOf (options)); error.isNotEmpty())
            return failWith (error);

        Render::OutputSet outputSet;
        std::map<juce::String, Render::PendingOutput*> outputs;
        for (const auto& path : paths)
        {
            // Outputs are keyed by option name. "--wav" and "--midi" are always present, so the
            // later lookups find them.
            outputs[path.option] = outputSet.open (path);
            if (outputs[path.option] == nullptr)
                return failWith ("cannot write " + path.option + " file " + path.given.getFullPathName());
        }

        // A seed drawn at random is printed in the summary, so the same phrase can be rendered
        // again.
        const juce::int64 seed = options.seed ? *options.seed : juce::Random::getSystemRandom().nextInt64();
        const double rate = options.sampleRate;
        const auto totalSamples = Render::samplesForBars (options, options.bars);

        // key, sound and swing are drawn from the seed's stream in this order. Reordering these
        // calls would change what a given seed produces.
        auto draw = Render::drawsForSeed (seed);
        // A random key lies between 48 and 59.
        const int key = options.randomKey ? 48 + draw.nextInt (12) : options.key;
        const auto sound = Render::chooseSound (options, loaded, draw);
        const double swing = Render::chooseSwing (options, draw);

        Render::PlayHead playHead;
        auto processor = Render::makeProcessor (options, playHead);
        Render::applySound (*processor, sound, options);
        Render::makePhrase (*processor, options, key, seed, swing);
        processor->startSequencer();

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        // The editor is created only when pictures are wanted. Otherwise the recorder gets a null
        // editor and does nothing.
        if (outputs.count ("--png") != 0 || outputs.count ("--frames") != 0)
            editor.reset (KorvaneAudioProcessorEditor::create (*processor));
        FrameRecorder recorder (editor.get(), *processor, (double) totalSamples / rate);

        auto writer = Render::makeWavWriter (*outputs["--wav"], options);
        if (writer == nullptr)
            return failWith ("cannot write a WAV at " + juce::String (rate) + " Hz");

        Render::Levels levels (! options.floatSamples);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto lastProgress = started;

        // done is the number of samples rendered so far. Progress is shown only after the first
        // second and at most every 250 ms, overwriting one stderr line.
        const auto afterBlock = [&] (juce::int64 done)
        {
            recorder.advanceTo ((double) done / rate);

            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - started > 1000.0 && now - lastProgress > 250.0)
            {
                std::cerr << "\rrendering " << (int) (100 * done / totalSamples) << " %" << std::flush;
                lastProgress = now;
            }
        };

        if (! Render::playSequencer (*processor, playHead, options, 0, totalSamples, *writer, levels, afterBlock))
            return failWith ("writing " + options.wavFile.getFullPathName() + " failed");
        // The final 100 % is printed only if progress was ever shown.
        if (lastProgress != started)
            std::cerr << "\rrendering 100 %" << std::endl;

        writer.reset();   // writes the WAV header
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        // The phrase as often as the WAV plays it, at the render's tempo, 4/4.
        const auto midiBytes = Render::phraseMidiFileBytes (processor->playedPhrase(), options.bpm, options.bars);
        if (! outputs["--midi"]->write (midiBytes.getData(), midiBytes.getSize()))
            return failWith ("writing " + options.midiFile.getFullPathName() + " failed");

        if (outputs.count ("--png") != 0)
        {
            // The snapshot is taken after the render, so it shows the window's state at the end of
            // the phrase.
            editor->setSize (800, 560);
            if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), *outputs["--png"]))
                return failWith ("writing " + options.pngFile.getFullPathName() + " failed");
        }

        if (outputs.count ("--frames") != 0)
        {
            // Without a timer nothing was ticked, so no frames exist.
            if (! recorder.canRecord() || recorder.frames.empty())
                return failWith ("this build's editor has no visualiser to record frames from");
            if (! writePng (recorder.strip(), *outputs["--frames"]))
                return failWith ("writing " + options.framesFile.getFullPathName() + " failed");
        }

        // The editor is destroyed before the processor it refers to.
        editor.reset();
        processor->setPlayHead (nullptr);

        // Nothing is committed until every output has been written.
        if (! outputSet.commit (error))
            return failWith (error);

        const double audioSeconds = (double) totalSamples / rate;
        // The phrase repeats once per bar, so the count is its notes times the number of bars.
        const auto notes = (int) processor->phrase.size() * options.bars;

        std::cout << "korvane-render: " << options.bars << (options.bars == 1 ? " bar at " : " bars at ") << Render::bpmText (options.bpm) << " bpm, key "
                  << keyName (key) << ", seed " << seed << ", sound " << sound.name
                  << (swing != 0.5 ? ", swing " + Render::swingText (swing) + " %" : juce::String()) << "\n"
                  << "  audio  " << options.wavFile.getFullPathName() << " (" << audioSeconds << " s, "
                  << (int) rate << " Hz, " << Render::wavFormatText (options) << ")\n"
                  << "  midi   " << options.midiFile.getFullPathName() << " (" << options.bars << (options.bars == 1 ? " bar, " : " bars, ")
                  << processor->phrase.size() << " notes per bar)\n";
        if (options.pngFile != juce::File())
            std::cout << "  window " << options.pngFile.getFullPathName() << "\n";
        if (options.framesFile != juce::File())
            std::cout << "  frames " << options.framesFile.getFullPathName() << "\n";
        std::cout << "  " << levels.summary() << ", " << notes << " notes played, " << juce::String (seconds, 2) << " s taken ("
                  << Render::speedText (audioSeconds, seconds) << " x real time)" << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    // This is registered first, before any output can be created.
    Render::removeTemporariesOnInterrupt();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args);
    if (parsed.error.isNotEmpty())
        return failWith (parsed.error + " (see --help)");

    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << renderHelpText() << std::endl;
        return 0;
    }

    // The sound is read and checked before anything is written.
    juce::String error;
    // This happens before the GUI runtime starts, so a bad sound fails quickly.
    const auto sound = Render::loadSound (options, error);
    if (! sound)
        return failWith (error);

    // The processor owns a window image and a visualiser, which want the GUI runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // A loop pack takes precedence over playing a MIDI file, and a single phrase is the default.
    if (options.isLoopPack())
        return Render::renderLoopPack (options, *sound);
    if (options.playsMidiFile())
        return Render::renderMidiFile (options, *sound);
    return renderPhrase (options, *sound);
}

