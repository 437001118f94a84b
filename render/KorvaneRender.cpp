// korvane-render: plays a generated phrase through the real processor, driven the way a
// host drives it, and writes the audio, the phrase's MIDI file and pictures of the window.

#include "MidiExport.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    constexpr int exitBadInput = 2;
    constexpr double frameIntervalSeconds = 0.016;   // the editor's refresh period
    constexpr int framesInStrip = 8;

    /** A transport that plays from bar 1 at a fixed tempo in 4/4, as a host's would. */
    struct RenderPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }

        void start (double bpm)
        {
            info.setBpm (bpm);
            info.setIsPlaying (true);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setPpqPosition (0.0);
        }

        void advance (int numSamples, double sampleRate)
        {
            const double ppq = *info.getPpqPosition() + numSamples / sampleRate * *info.getBpm() / 60.0;
            info.setPpqPosition (ppq);
        }

        PositionInfo info;
    };

    /** Prints "korvane-render: error: ..." and returns the bad-input status. */
    int failWith (const juce::String& message)
    {
        std::cerr << "korvane-render: error: " << message << std::endl;
        return exitBadInput;
    }

    /** An output written to a temporary file beside its target and moved into place only on success. */
    struct PendingOutput
    {
        explicit PendingOutput (const juce::File& target)
            : temporary (target, juce::TemporaryFile::useHiddenFile)
        {
            stream = temporary.getFile().createOutputStream();
        }

        bool isOpen() const { return stream != nullptr && stream->openedOk(); }

        bool commit()
        {
            stream.reset();
            return temporary.overwriteTargetFileWithTemporary();
        }

        juce::TemporaryFile temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
    };

    void applyOptions (KorvaneAudioProcessor& processor, const RenderOptions& options)
    {
        // Knobs that make the demo speak without any options: more accent, a lower cutoff to sweep from.
        const std::pair<const char*, float> demoDefaults[] = { { "cutoff", 0.22f }, { "accent", 0.7f },
                                                                { "envMod", 0.72f }, { "decay", 0.18f } };
        for (auto [id, value] : demoDefaults)
            processor.parameters.getParameter (id)->setValueNotifyingHost (value);

        for (const auto& [id, value] : options.parameterValues)
            processor.parameters.getParameter (id)->setValueNotifyingHost (value);

        processor.parameters.getParameter ("diablo")->setValueNotifyingHost (options.diablo ? 1.0f : 0.0f);
        processor.accentEnabled = options.accent;
        processor.slideEnabled = options.slide;
        processor.restEnabled = options.rest;
    }

    double toDecibels (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity(); }

    /** Ticks the editor's refresh timer in audio time and keeps a few display frames. */
    struct FrameRecorder
    {
        FrameRecorder (juce::AudioProcessorEditor* editorToTick, KorvaneAudioProcessor& p, double totalSeconds)
            : editor (editorToTick), timer (dynamic_cast<juce::Timer*> (editorToTick)), processor (p),
              captureInterval (totalSeconds / framesInStrip)
        {
        }

        bool canRecord() const { return timer != nullptr; }

        void advanceTo (double seconds)
        {
            if (timer == nullptr)
                return;

            while (nextTick <= seconds)
            {
                timer->timerCallback();
                nextTick += frameIntervalSeconds;

                if (nextTick >= nextCapture && (int) frames.size() < framesInStrip)
                {
                    frames.push_back (processor.displayImage.createCopy());
                    nextCapture += captureInterval;
                }
            }
        }

        juce::Image strip() const
        {
            const int w = KorvaneAudioProcessor::displayWidth, h = KorvaneAudioProcessor::displayHeight, gap = 4;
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

    bool writePng (const juce::Image& image, PendingOutput& output)
    {
        juce::PNGImageFormat png;
        return image.isValid() && png.writeImageToStream (image, *output.stream);
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args);
    if (parsed.error.isNotEmpty())
        return failWith (parsed.error + " (see --help)");

    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << renderHelpText();
        return 0;
    }

    // Every output is opened before any work, so a bad path fails at once and leaves nothing.
    std::vector<std::pair<juce::String, juce::File>> targets { { "--wav", options.wavFile }, { "--midi", options.midiFile } };
    if (options.pngFile != juce::File()) targets.push_back ({ "--png", options.pngFile });
    if (options.framesFile != juce::File()) targets.push_back ({ "--frames", options.framesFile });

    std::map<juce::String, std::unique_ptr<PendingOutput>> outputs;
    for (const auto& [option, file] : targets)
    {
        auto output = std::make_unique<PendingOutput> (file);
        if (! output->isOpen())
            return failWith ("cannot write " + option + " file " + file.getFullPathName());
        outputs[option] = std::move (output);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const juce::int64 seed = options.seed ? *options.seed : juce::Random::getSystemRandom().nextInt64();
    const double rate = options.sampleRate;
    const int blockSize = options.blockSize;
    const double secondsPerBar = 4.0 * 60.0 / options.bpm;
    const auto totalSamples = (juce::int64) std::llround (options.bars * secondsPerBar * rate);

    KorvaneAudioProcessor processor;
    RenderPlayHead playHead;
    playHead.start (options.bpm);
    processor.setPlayHead (&playHead);
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    applyOptions (processor, options);

    processor.generatePhrase (options.key, seed);
    processor.startSequencer();

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (outputs.count ("--png") != 0 || outputs.count ("--frames") != 0)
        editor.reset (processor.createEditor());
    FrameRecorder recorder (editor.get(), processor, (double) totalSamples / rate);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (outputs["--wav"]->stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return failWith ("cannot write a 24-bit WAV at " + juce::String (rate) + " Hz");
    outputs["--wav"]->stream.release();  // the writer owns the stream now

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double peak = 0.0, sumOfSquares = 0.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto lastProgress = started;

    for (juce::int64 done = 0; done < totalSamples;)
    {
        const int n = (int) std::min<juce::int64> (blockSize, totalSamples - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
        playHead.advance (n, rate);

        for (int i = 0; i < n; ++i)
        {
            const double s = buffer.getSample (0, i);
            peak = std::max (peak, std::abs (s));
            sumOfSquares += s * s;
        }

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return failWith ("writing " + options.wavFile.getFullPathName() + " failed");

        done += n;
        recorder.advanceTo ((double) done / rate);

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - started > 1000.0 && now - lastProgress > 250.0)
        {
            std::cerr << "\rrendering " << (int) (100 * done / totalSamples) << " %" << std::flush;
            lastProgress = now;
        }
    }
    if (lastProgress != started)
        std::cerr << "\rrendering 100 %" << std::endl;

    writer.reset();   // flushes the WAV header
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! MidiExport::writePhraseMidi (processor.phrase, *outputs["--midi"]->stream))
        return failWith ("writing " + options.midiFile.getFullPathName() + " failed");

    if (outputs.count ("--png") != 0)
    {
        editor->setSize (800, 560);
        if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), *outputs["--png"]))
            return failWith ("writing " + options.pngFile.getFullPathName() + " failed");
    }

    if (outputs.count ("--frames") != 0)
    {
        if (! recorder.canRecord() || recorder.frames.empty())
            return failWith ("this build's editor has no visualiser to record frames from");
        if (! writePng (recorder.strip(), *outputs["--frames"]))
            return failWith ("writing " + options.framesFile.getFullPathName() + " failed");
    }

    editor.reset();
    processor.setPlayHead (nullptr);

    for (auto& [option, output] : outputs)
        if (! output->commit())
            return failWith ("could not move the " + option + " file into place");

    const double audioSeconds = (double) totalSamples / rate;
    const auto rms = std::sqrt (sumOfSquares / (double) std::max<juce::int64> (1, totalSamples));
    const auto notes = (int) processor.phrase.size() * options.bars;

    std::cout << "korvane-render: " << options.bars << " bars at " << options.bpm << " bpm, key " << options.key
              << ", seed " << seed << "\n"
              << "  audio  " << options.wavFile.getFullPathName() << " (" << audioSeconds << " s, "
              << (int) rate << " Hz, 24-bit stereo)\n"
              << "  midi   " << options.midiFile.getFullPathName() << " (" << processor.phrase.size() << " notes per bar)\n";
    if (options.pngFile != juce::File())
        std::cout << "  window " << options.pngFile.getFullPathName() << "\n";
    if (options.framesFile != juce::File())
        std::cout << "  frames " << options.framesFile.getFullPathName() << "\n";
    std::cout << "  peak " << juce::String (toDecibels (peak), 1) << " dBFS, RMS " << juce::String (toDecibels (rms), 1)
              << " dBFS, " << notes << " notes played, " << juce::String (seconds, 2) << " s taken ("
              << juce::String (audioSeconds / std::max (seconds, 1e-9), 0) << " x real time)" << std::endl;
    return 0;
}
