// Knobs moved while a note sounds, as a host's automation, a hardware controller or the mouse
// move them: every change reaches the voice as a ramp of about 10 ms, whatever the block size,
// and a controller acts at its own sample. The yardstick is the voice itself fed a new knob
// setting at every sample (the smooth ramp a knob ought to make), beside the processor.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace testing_helpers;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int rampSamples = 480;   // 10 ms
    constexpr int heldNote = 45;
    constexpr double stepSecondsWithoutPlayHead = 0.1;

    /** The knob field of a parameter ID (DIABLO, a switch, is not among them). */
    float TB303Knobs::* knobField (const std::string& id)
    {
        return TB303Knobs::knobAt (ParameterTable::indexOf (id.c_str()));
    }

    /** The processor's knobs as the parameters hold them. */
    TB303Knobs knobsOf (KorvaneAudioProcessor& p)
    {
        TB303Knobs knobs;
        for (const char* id : KorvaneAudioProcessor::parameterIDs)
        {
            const float raw = p.parameters.getRawParameterValue (id)->load();
            if (std::string (id) == "diablo")
                knobs.diablo = raw != 0.0f;
            else
                knobs.*knobField (id) = raw;
        }
        return knobs;
    }

    /** The voice alone, playing the held note with the knobs given anew at every sample. */
    std::vector<float> renderVoiceDirectly (const TB303Knobs& start, int numSamples,
                                            const std::function<TB303Knobs (int)>& knobsAtSample)
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        voice.setInputs ({ start, 0.5f, stepSecondsWithoutPlayHead });
        voice.noteOn (heldNote, 100);

        std::vector<float> out ((size_t) numSamples);
        for (int n = 0; n < numSamples; ++n)
        {
            voice.setInputs ({ knobsAtSample (n), 0.5f, stepSecondsWithoutPlayHead });
            double sample = 0.0;
            voice.processSample (sample);
            out[(size_t) n] = (float) sample;
        }
        return out;
    }

    /** The processor playing the held note in blocks, with events at absolute sample positions
        and a hook before each block (host automation arrives at a block's start). */
    std::vector<float> renderProcessor (KorvaneAudioProcessor& p, int numSamples, int blockSize,
                                        const std::vector<std::pair<int, juce::MidiMessage>>& events,
                                        const std::function<void (int)>& beforeBlock = {})
    {
        std::vector<float> out;
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min (blockSize, numSamples - start);
            if (beforeBlock)
                beforeBlock (start);

            std::vector<std::pair<int, juce::MidiMessage>> inBlock;
            for (const auto& [position, message] : events)
                if (position >= start && position < start + length)
                    inBlock.push_back ({ position - start, message });

            const auto block = renderBlock (p, length, inBlock, 1);
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    }

    double largestStep (const std::vector<float>& x)
    {
        double largest = 0.0;
        for (size_t i = 1; i < x.size(); ++i)
            largest = std::max (largest, std::abs ((double) x[i] - (double) x[i - 1]));
        return largest;
    }

    /** Mean power above 6 kHz in dB: two high-pass biquads (a fourth-order Butterworth). */
    double decibelsAbove6kHz (const std::vector<float>& x)
    {
        std::vector<double> y (x.begin(), x.end());
        for (double q : { 0.5411961, 1.3065630 })
        {
            const double w0 = 2.0 * juce::MathConstants<double>::pi * 6000.0 / sampleRate;
            const double alpha = std::sin (w0) / (2.0 * q), cosW0 = std::cos (w0), a0 = 1.0 + alpha;
            const double b0 = (1.0 + cosW0) / 2.0 / a0, b1 = -(1.0 + cosW0) / a0, b2 = b0;
            const double a1 = -2.0 * cosW0 / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : y)
            {
                const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1; x1 = v; y2 = y1; y1 = out;
                v = out;
            }
        }

        double power = 0.0;
        for (double v : y)
            power += v * v;
        return 10.0 * std::log10 (power / (double) y.size() + 1.0e-30);
    }

    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return (int) i;
        return -1;
    }
}

//==============================================================================
TEST (Automation, KnobsThatDoNotMoveRenderExactlyAsTheVoiceFedSampleBySample)
{
    // The yardstick itself: with nothing moving, the processor and the voice give the same bits.
    KorvaneAudioProcessor p;
    setParameter (p, "cutoff", 0.3f);
    setParameter (p, "subAmount", 0.4f);
    p.prepareToPlay (sampleRate, 8192);
    const auto knobs = knobsOf (p);

    const auto played = renderProcessor (p, 12000, 512, { { 0, noteOn (heldNote, 100) } });
    const auto direct = renderVoiceDirectly (knobs, 12000, [&] (int) { return knobs; });
    EXPECT_EQ (firstDifference (played, direct), -1);
}

TEST (Automation, AJumpOfAnyKnobBecomesATenMillisecondRampAtEveryBlockSize)
{
    // The host moves a knob between two blocks. The sound must follow a straight 10 ms ramp from
    // the block's first sample on, as the voice fed the ramp sample by sample does; before the
    // fix the whole jump landed on one sample.
    struct Case { const char* id; float from, to; };
    const Case cases[] = {
        { "output", 0.3f, 1.0f },   { "cutoff", 0.1f, 0.8f },  { "drive", 0.0f, 1.0f },
        { "subAmount", 0.0f, 1.0f }, { "envMod", 0.9f, 0.1f }, { "resonance", 0.2f, 1.0f },
        { "tune", 0.5f, 0.75f },    { "detune", 0.0f, 1.0f },  { "osc", 0.0f, 1.0f },
        { "decay", 0.1f, 0.9f },
    };
    const int jumpAt = 8192, total = 16384;

    for (const auto& c : cases)
    {
        for (int blockSize : { 1, 64, 8192 })
        {
            KorvaneAudioProcessor p;
            setParameter (p, c.id, c.from);
            p.prepareToPlay (sampleRate, blockSize);
            const TB303Knobs before = knobsOf (p);

            const auto played = renderProcessor (p, total, blockSize, { { 0, noteOn (heldNote, 100) } },
                                                 [&] (int start) { if (start == jumpAt) setParameter (p, c.id, c.to); });

            TB303Knobs after = before;
            after.*knobField (c.id) = knobsOf (p).*knobField (c.id);
            const auto ramped = renderVoiceDirectly (before, total, [&] (int n)
            {
                const double t = juce::jlimit (0.0, 1.0, (double) (n - jumpAt + 1) / rampSamples);
                TB303Knobs k = before;
                k.*knobField (c.id) = (float) (before.*knobField (c.id) + (after.*knobField (c.id) - before.*knobField (c.id)) * t);
                return k;
            });

            const int first = firstDifference (played, ramped);
            EXPECT_TRUE (first < 0 || first >= jumpAt) << c.id << " moved before its block, block " << blockSize;

            double worst = 0.0;
            for (size_t i = 0; i < played.size(); ++i)
                worst = std::max (worst, std::abs ((double) played[i] - (double) ramped[i]));
            EXPECT_LT (worst, 2.0e-4) << c.id << ", block " << blockSize;
        }
    }
}

TEST (Automation, ControllerSweepActsAtItsOwnSamplesAndSoundsLikeASmoothRamp)
{
    // A held note and controller 74 (CUTOFF) or 85 (OUTPUT) swept from a MIDI file: one message
    // every 400 samples, from a sample that is no block's start. Against the voice fed a ramp
    // through the same values at every sample, the largest sample-to-sample change and the
    // energy above 6 kHz stay within a small margin, and nothing changes before the first
    // message. Stepping once per block gave clicks of -36 dBFS above 6 kHz at 8192 samples.
    struct Case { int controller; const char* id; };
    const Case cases[] = { { 74, "cutoff" }, { 85, "output" } };
    const int firstMessage = 5001, spacing = 400, numMessages = 64, total = 40000, startValue = 20;

    for (const auto& c : cases)
    {
        std::vector<std::pair<int, juce::MidiMessage>> sweep { { 0, noteOn (heldNote, 100) } };
        for (int m = 0; m < numMessages; ++m)
            sweep.push_back ({ firstMessage + m * spacing, juce::MidiMessage::controllerEvent (1, c.controller, startValue + 1 + m) });

        auto prepared = [&] (KorvaneAudioProcessor& p, int blockSize)
        {
            setParameter (p, c.id, (float) startValue / 127.0f);
            p.prepareToPlay (sampleRate, blockSize);
        };

        KorvaneAudioProcessor probe;
        prepared (probe, 64);
        const TB303Knobs start = knobsOf (probe);

        // The same values without the steps: from the first message on, the knob rises by one
        // controller step per message spacing, continuously.
        const auto ramped = renderVoiceDirectly (start, total, [&] (int n)
        {
            TB303Knobs k = start;
            const double steps = juce::jlimit (0.0, (double) numMessages, (double) (n - firstMessage + 1) / spacing);
            k.*knobField (c.id) = (float) ((startValue + steps) / 127.0);
            return k;
        });

        for (int blockSize : { 64, 8192 })
        {
            KorvaneAudioProcessor p;
            prepared (p, blockSize);
            const auto played = renderProcessor (p, total, blockSize, sweep);

            KorvaneAudioProcessor still;
            prepared (still, blockSize);
            const auto unmoved = renderProcessor (still, total, blockSize, { { 0, noteOn (heldNote, 100) } });

            const int firstChange = firstDifference (played, unmoved);
            EXPECT_GE (firstChange, firstMessage) << c.id << ", block " << blockSize;
            EXPECT_LE (firstChange, firstMessage + 1) << c.id << ", block " << blockSize;

            // Compared from the first message on, where the knob leaves its old setting.
            const std::vector<float> playedSweep (played.begin() + firstMessage, played.end());
            const std::vector<float> rampedSweep (ramped.begin() + firstMessage, ramped.end());
            const double playedStep = largestStep (playedSweep), rampedStep = largestStep (rampedSweep);
            const double playedHigh = decibelsAbove6kHz (playedSweep), rampedHigh = decibelsAbove6kHz (rampedSweep);
            std::printf ("%-6s block %4d: largest step %.4f (ramp %.4f), above 6 kHz %.1f dB (ramp %.1f dB), first change at %d\n",
                         c.id, blockSize, playedStep, rampedStep, playedHigh, rampedHigh, firstChange);
            EXPECT_LT (playedStep, rampedStep * 1.05 + 1.0e-4) << c.id << ", block " << blockSize;
            EXPECT_LT (playedHigh, rampedHigh + 3.0) << c.id << ", block " << blockSize;
        }
    }
}

TEST (Automation, ASettingMadeInSilenceIsWhereTheNextNoteStarts)
{
    // Nothing sounds, so there is nothing to smooth: a note right after the change must not
    // start partway along a ramp. Silence here is a fresh voice, or a release 100 dB down.
    struct Case { const char* name; bool byController; bool afterANote; };
    const Case cases[] = { { "controller, fresh", true, false }, { "host, fresh", false, false },
                           { "controller, after a release", true, true }, { "host, after a release", false, true } };

    for (const auto& c : cases)
    {
        KorvaneAudioProcessor p;
        p.prepareToPlay (sampleRate, 256);
        renderBlock (p, 256, {}, 1);
        if (c.afterANote)
        {
            renderBlock (p, 256, { { 0, noteOn (heldNote, 100) } }, 1);
            renderBlock (p, 256, { { 0, noteOff (heldNote) } }, 1);
            renderProcessor (p, 48000, 256, {});   // the default release dies away within a second
        }

        if (c.byController)
            renderBlock (p, 256, { { 0, juce::MidiMessage::controllerEvent (1, 85, 0) } }, 1);
        else
            setParameter (p, "output", 0.0f);

        const auto note = renderProcessor (p, 2048, 256, { { 0, noteOn (heldNote, 100) } });
        EXPECT_EQ (*std::max_element (note.begin(), note.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }), 0.0f)
            << c.name;
    }
}
