// The voice's pitch path and oscillators: glide, the tuning curve, periods in tune,
// the square/saw mix and the waveform smoother, measured on the oscillator stage output.

#include "tb303Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** A prepared voice with a note held at the given frequency and the blend already settled. */
    TB303Synth voiceAt (double frequency, double sampleRate = 48000.0, float waveform = 1.0f)
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        voice.waveform = waveform;
        voice.smoothedWaveform = waveform;
        voice.smoothedWaveformInitialised = true;
        voice.detune = 0.0f;
        voice.subAmount = 0.0f;
        voice.drive = 0.0f;
        voice.outputGain = 1.0f;
        voice.releaseMs = 100.0f;
        voice.decayMs = 500.0;
        voice.stepSeconds = 0.125;
        voice.gate = true;
        voice.targetFrequency = voice.currentFrequency = frequency;
        return voice;
    }

    /** The oscillator signal before its tanh (the noise offset of at most 0.001 included). */
    double preTanh (const TB303Synth& voice) { return std::atanh (voice.oscSignal); }

    /** Lengths in samples between consecutive rising edges of the square wave. */
    std::vector<int> squarePeriods (TB303Synth& voice, int numSamples)
    {
        std::vector<int> periods;
        double out = 0.0, previous = -1.0;
        int lastEdge = -1;
        for (int n = 0; n < numSamples; ++n)
        {
            voice.processSample (out);
            const double now = voice.oscSignal;
            if (previous < 0.0 && now > 0.0)
            {
                if (lastEdge >= 0)
                    periods.push_back (n - lastEdge);
                lastEdge = n;
            }
            previous = now;
        }
        return periods;
    }
}

TEST (TB303SynthOscillator, PeriodsKeepTheOvershootSoTheyAverageTheExactLength)
{
    // A cycle of 109.09 samples must not be rounded up to 110 (that was 6.9 cents flat at
    // 440 Hz): the periods are 109 or 110 samples long and come out right on average.
    struct Case { double sampleRate; double frequency; };
    const Case cases[] = { { 48000.0, 440.0 }, { 44100.0, 440.0 }, { 96000.0, 55.0 }, { 48000.0, 3520.0 }, { 44100.0, 6644.9 } };

    for (const auto& c : cases)
    {
        const double exactPeriod = c.sampleRate / c.frequency;
        auto voice = voiceAt (c.frequency, c.sampleRate);
        const auto periods = squarePeriods (voice, (int) (200 * exactPeriod));
        ASSERT_GE (periods.size(), 100u);

        double total = 0.0;
        for (int period : periods)
        {
            EXPECT_GE (period, (int) std::floor (exactPeriod)) << c.frequency << " Hz at " << c.sampleRate;
            EXPECT_LE (period, (int) std::ceil (exactPeriod)) << c.frequency << " Hz at " << c.sampleRate;
            total += period;
        }
        EXPECT_NEAR (total / (double) periods.size(), exactPeriod, 1.0 / (double) periods.size())
            << c.frequency << " Hz at " << c.sampleRate;
    }
}

TEST (TB303SynthOscillator, DetuneBeatGrowsInProportionToTheKnob)
{
    // The two oscillators beat at the difference of their frequencies, f x 0.0293 x DETUNE:
    // every DETUNE setting is its own beat, not one rounded to the same whole-sample periods.
    // The beat is read from the detuned oscillator's lead over the main one after a second.
    const double sampleRate = 48000.0, frequency = 440.0;
    for (float detune : { 0.05f, 0.1f, 0.2f, 0.3f })
    {
        auto voice = voiceAt (frequency, sampleRate);
        voice.detune = detune;
        double out = 0.0;
        int mainWraps = 0, detunedWraps = 0;
        double lastMain = 0.0, lastDetuned = 0.0;
        for (int n = 0; n < (int) sampleRate; ++n)
        {
            voice.processSample (out);
            mainWraps += voice.mainPhase < lastMain ? 1 : 0;
            detunedWraps += voice.detunePhase < lastDetuned ? 1 : 0;
            lastMain = voice.mainPhase;
            lastDetuned = voice.detunePhase;
        }

        const double lead = (detunedWraps + voice.detunePhase) - (mainWraps + voice.mainPhase);
        EXPECT_NEAR (lead, frequency * 0.02930223664 * detune, 1e-6) << "DETUNE " << detune;
    }
}

TEST (TB303SynthOscillator, TuneAndPitchBendFollowTheQuadraticOctaveCurve)
{
    struct Case { float tune; float pitchBend; double factor; };
    const Case cases[] = {
        { 0.5f, 0.5f, 1.0 },
        { 0.0f, 0.5f, 0.5 },
        { 1.0f, 0.5f, 2.0 },
        { 0.5f, 0.0f, 0.5 },
        { 0.5f, 1.0f, 2.0 },
        { 1.0f, 1.0f, 4.0 },
        { 0.0f, 0.0f, 0.25 },
        { 0.25f, 0.5f, 0.6875 },
    };

    for (const auto& c : cases)
    {
        // The phase step of one sample is the effective frequency over the sample rate.
        auto voice = voiceAt (220.0);
        voice.tune = c.tune;
        voice.pitchBend = c.pitchBend;
        double out;
        voice.processSample (out);
        EXPECT_NEAR (voice.mainPhase * 48000.0 / 220.0, c.factor, 1e-12) << c.tune << ", " << c.pitchBend;
        EXPECT_NEAR (voice.subPhase * 2.0, voice.mainPhase, 1e-15) << "the sub oscillator runs an octave below";
    }

    // Two octaves up is heard as two octaves up: 4 × 110 Hz = 440 Hz, periods of 109.09 samples.
    auto voice = voiceAt (110.0);
    voice.tune = 1.0f;
    voice.pitchBend = 1.0f;
    const auto periods = squarePeriods (voice, 48000);
    double total = 0.0;
    for (int period : periods)
        total += period;
    EXPECT_NEAR (total / (double) periods.size(), 48000.0 / 440.0, 0.01);
}

TEST (TB303SynthOscillator, FullDetuneIsAQuarterToneSharp)
{
    auto voice = voiceAt (200.0);
    voice.detune = 1.0f;
    double out;
    voice.processSample (out);
    EXPECT_NEAR (voice.detunePhase / voice.mainPhase, std::pow (2.0, 1.0 / 24.0), 1e-9);
}

TEST (TB303SynthOscillator, MixIsTheMainSquareOrFallingSawWithFreshPhasesAndNoDetune)
{
    // With detune 0 both oscillators run in step, so 2 × main − detuned is the main one alone.
    struct Case { float waveform; float subAmount; const char* name; };
    const Case cases[] = {
        { 1.0f, 0.0f, "square" },
        { 0.0f, 0.0f, "saw" },
        { 1.0f, 1.0f, "square plus sub sine" },
    };

    for (const auto& c : cases)
    {
        auto voice = voiceAt (437.0, 48000.0, c.waveform);
        voice.subAmount = c.subAmount;
        double out;

        for (int n = 0; n < 500; ++n)
        {
            const double pA = voice.mainPhase, pC = voice.subPhase;
            voice.processSample (out);

            double expected = c.waveform == 1.0f ? (pA < 0.5 ? 1.0 : -1.0)
                                                 : 1.0 - 2.0 * pA; // falling ramp from +1 to -1
            expected += c.subAmount * std::sin (2.0 * 3.141592653589793 * pC);

            const double noise = preTanh (voice) - expected;
            ASSERT_GE (noise, -1e-6) << c.name << " at sample " << n;
            ASSERT_LE (noise, 0.001 + 1e-6) << c.name << " at sample " << n;
        }
    }
}

TEST (TB303SynthOscillator, NoiseOffsetIsPositiveAndBelowOneThousandth)
{
    auto voice = voiceAt (100.0);
    double sum = 0.0, lowest = 1.0, highest = 0.0;
    const int count = 100000;
    for (int n = 0; n < count; ++n)
    {
        const double r = voice.nextNoise();
        ASSERT_LE (r, 2147483647.0);
        sum += r;
        lowest = std::min (lowest, r / 2147483647.0);
        highest = std::max (highest, r / 2147483647.0);
    }
    EXPECT_NEAR (sum / count / 2147483647.0, 0.5, 0.01);
    EXPECT_LT (lowest, 0.001);
    EXPECT_GT (highest, 0.999);
}

TEST (TB303SynthOscillator, BlendIsSmoothedOver6Ms)
{
    auto voice = voiceAt (100.0, 48000.0, 0.0f);
    voice.waveform = 1.0f;
    double out;
    int n = 0;
    while (voice.smoothedWaveform < 0.99 && n < 48000)
    {
        voice.processSample (out);
        ++n;
    }
    EXPECT_NEAR (n, 288, 1); // 6 ms at 48 kHz
}

TEST (TB303SynthOscillator, BlendTargetThatIsNotANumberHoldsTheBlend)
{
    const float held[] = { std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),     // would turn the smoother into NaN too
                           -std::numeric_limits<float>::infinity() };

    for (float target : held)
    {
        auto voice = voiceAt (100.0, 48000.0, 0.3f);
        double out;
        for (int n = 0; n < 1000; ++n)
        {
            voice.waveform = target;
            voice.processSample (out);
            ASSERT_NEAR (voice.smoothedWaveform, 0.3, 1e-7) << target;
            ASSERT_TRUE (std::isfinite (out));
        }
        EXPECT_EQ (voice.waveform, 0.3f) << "the held value is written back as the target";
    }
}

TEST (TB303SynthOscillator, GlideTakesASixtyFourthNoteAtAnySampleRate)
{
    struct Case { double sampleRate; double stepSeconds; double expectedMs; };
    const Case cases[] = {
        { 48000.0, 0.125, 31.25 },   // 120 bpm
        { 44100.0, 0.125, 31.25 },
        { 96000.0, 0.125, 31.25 },
        { 48000.0, 0.1, 25.0 },      // no play head
    };

    for (const auto& c : cases)
    {
        // Time constant of the one-pole approach: the distance falls to 1/e.
        auto voice = voiceAt (100.0, c.sampleRate);
        voice.stepSeconds = c.stepSeconds;
        voice.slide = true;
        voice.targetFrequency = 200.0;
        double out;
        int n = 0;
        while (200.0 - voice.currentFrequency > 100.0 / std::exp (1.0))
        {
            voice.processSample (out);
            ++n;
        }
        EXPECT_NEAR (n / c.sampleRate * 1000.0, c.expectedMs, 0.05) << c.sampleRate << ", " << c.stepSeconds;
    }

    // Without slide the pitch jumps.
    auto voice = voiceAt (100.0);
    voice.targetFrequency = 300.0;
    double out;
    voice.processSample (out);
    EXPECT_EQ (voice.currentFrequency, 300.0);
}

TEST (TB303SynthOscillator, GlideFromANonsensicalTempoJumpsInsteadOfDiverging)
{
    // A step length that is zero, negative or not a number would divide by zero or let the
    // one-pole overshoot without end; the pitch jumps to the target instead.
    for (double stepSeconds : { 0.0, -0.125, 1.0e-9, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() })
    {
        auto voice = voiceAt (100.0);
        voice.stepSeconds = stepSeconds;
        voice.slide = true;
        voice.targetFrequency = 150.0;
        double out;
        for (int n = 0; n < 100; ++n)
        {
            voice.processSample (out);
            ASSERT_TRUE (std::isfinite (voice.currentFrequency)) << stepSeconds;
            ASSERT_TRUE (std::isfinite (out)) << stepSeconds;
        }
        if (! std::isinf (stepSeconds)) // an endless glide simply never moves
        {
            EXPECT_EQ (voice.currentFrequency, 150.0) << stepSeconds;
        }
    }
}

TEST (TB303SynthOscillator, PhasesStayWithinZeroToOneForAnyFrequency)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();

    struct Case { double frequency; float tune; float pitchBend; float detune; };
    const Case cases[] = {
        { nan, 0.5f, 0.5f, 0.0f }, { inf, 0.5f, 0.5f, 0.0f }, { -inf, 0.5f, 0.5f, 0.0f }, { -300.0, 0.5f, 0.5f, 0.0f },
        { 0.0, infF, 0.5f, 0.0f }, { 100.0, nanF, 0.5f, 0.0f }, { 100.0, 0.5f, nanF, 0.0f }, { 100.0, 0.5f, 0.5f, nanF },
        { 100.0, 0.5f, 0.5f, -infF }, { 100.0, 1.0e30f, 1.0e30f, 1.0e30f }, { 1.0e300, 0.5f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto voice = voiceAt (c.frequency);
        voice.tune = c.tune;
        voice.pitchBend = c.pitchBend;
        voice.detune = c.detune;
        double out;
        for (int n = 0; n < 1000; ++n)
        {
            voice.processSample (out);
            for (double phase : { voice.mainPhase, voice.detunePhase, voice.subPhase })
            {
                ASSERT_GE (phase, 0.0) << c.frequency;
                ASSERT_LT (phase, 1.0) << c.frequency;
            }
            ASSERT_TRUE (std::isfinite (out)) << c.frequency;
        }
    }
}
