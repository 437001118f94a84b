// The voice's pitch path and oscillators: glide, the tuning curve, periods in tune,
// the square/saw mix and the waveform smoother, measured on the oscillator stage output.

#include "tb303Synth.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** A prepared voice holding a note, its blend to start at the given waveform. */
    TB303Synth voiceAt (int note, double sampleRate = 48000.0, float waveform = 1.0f)
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        TB303Inputs in;
        in.knobs.osc = waveform;
        in.knobs.tune = 0.5f;
        in.knobs.detune = 0.0f;
        in.knobs.subAmount = 0.0f;
        in.knobs.drive = 0.0f;
        in.knobs.output = 1.0f / 1.41f;  // about unity gain
        in.knobs.release = 0.03f;        // 100 ms
        in.knobs.decay = 0.05f;          // 500 ms
        in.pitchBend = 0.5f;
        in.stepSeconds = 0.125;
        voice.setInputs (in);
        voice.noteOn (note, 100);
        return voice;
    }

    using voicetest::changeInputs;

    /** The oscillator signal before its tanh (the noise offset of at most 0.001 included). */
    double preTanh (const TB303Synth& voice) { return std::atanh (voice.state().oscSignal); }

    /** Lengths in samples between consecutive rising edges of the square wave. */
    std::vector<int> squarePeriods (TB303Synth& voice, int numSamples)
    {
        std::vector<int> periods;
        double out = 0.0, previous = -1.0;
        int lastEdge = -1;
        for (int n = 0; n < numSamples; ++n)
        {
            voice.processSample (out);
            const double now = voice.state().oscSignal;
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
    struct Case { double sampleRate; int note; };
    const Case cases[] = { { 48000.0, 81 }, { 44100.0, 81 }, { 96000.0, 45 }, { 48000.0, 117 }, { 44100.0, 127 } };

    for (const auto& c : cases)
    {
        const double frequency = TB303Synth::noteFrequency (c.note); // 440, 440, 55, 3520, 6271.9 Hz
        const double exactPeriod = c.sampleRate / frequency;
        auto voice = voiceAt (c.note, c.sampleRate);
        const auto periods = squarePeriods (voice, (int) (200 * exactPeriod));
        ASSERT_GE (periods.size(), 100u);

        double total = 0.0;
        for (int period : periods)
        {
            EXPECT_GE (period, (int) std::floor (exactPeriod)) << frequency << " Hz at " << c.sampleRate;
            EXPECT_LE (period, (int) std::ceil (exactPeriod)) << frequency << " Hz at " << c.sampleRate;
            total += period;
        }
        EXPECT_NEAR (total / (double) periods.size(), exactPeriod, 1.0 / (double) periods.size())
            << frequency << " Hz at " << c.sampleRate;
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
        auto voice = voiceAt (81, sampleRate);   // 440 Hz
        changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.detune = detune; });
        double out = 0.0;
        int mainWraps = 0, detunedWraps = 0;
        double lastMain = 0.0, lastDetuned = 0.0;
        for (int n = 0; n < (int) sampleRate; ++n)
        {
            voice.processSample (out);
            const auto& state = voice.state();
            mainWraps += state.mainPhase < lastMain ? 1 : 0;
            detunedWraps += state.detunePhase < lastDetuned ? 1 : 0;
            lastMain = state.mainPhase;
            lastDetuned = state.detunePhase;
        }

        const double lead = (detunedWraps + voice.state().detunePhase) - (mainWraps + voice.state().mainPhase);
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
        auto voice = voiceAt (69);   // 220 Hz
        changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.tune = c.tune; in.pitchBend = c.pitchBend; });
        double out;
        voice.processSample (out);
        const auto& state = voice.state();
        EXPECT_NEAR (state.mainPhase * 48000.0 / 220.0, c.factor, 1e-12) << c.tune << ", " << c.pitchBend;
        EXPECT_NEAR (state.subPhase * 2.0, state.mainPhase, 1e-15) << "the sub oscillator runs an octave below";
    }

    // Two octaves up is heard as two octaves up: 4 × 110 Hz = 440 Hz, periods of 109.09 samples.
    auto voice = voiceAt (57);   // 110 Hz
    changeInputs (voice, [] (TB303Inputs& in) { in.knobs.tune = 1.0f; in.pitchBend = 1.0f; });
    const auto periods = squarePeriods (voice, 48000);
    double total = 0.0;
    for (int period : periods)
        total += period;
    EXPECT_NEAR (total / (double) periods.size(), 48000.0 / 440.0, 0.01);
}

TEST (TB303SynthOscillator, FullDetuneIsAQuarterToneSharp)
{
    auto voice = voiceAt (55);
    changeInputs (voice, [] (TB303Inputs& in) { in.knobs.detune = 1.0f; });
    double out;
    voice.processSample (out);
    EXPECT_NEAR (voice.state().detunePhase / voice.state().mainPhase, std::pow (2.0, 1.0 / 24.0), 1e-9);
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
        auto voice = voiceAt (81, 48000.0, c.waveform);
        changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.subAmount = c.subAmount; });
        double out;

        for (int n = 0; n < 500; ++n)
        {
            const double pA = voice.state().mainPhase, pC = voice.state().subPhase;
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
    auto noise = voiceAt (57).state(); // a copy: the voice's own source runs on untouched
    double sum = 0.0, lowest = 1.0, highest = 0.0;
    const int count = 100000;
    for (int n = 0; n < count; ++n)
    {
        const double r = noise.nextNoise();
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
    auto voice = voiceAt (57, 48000.0, 0.0f);
    double out;
    voice.processSample (out);   // the blend starts at 0
    changeInputs (voice, [] (TB303Inputs& in) { in.knobs.osc = 1.0f; });
    int n = 0;
    while (voice.state().smoothedWaveform < 0.99 && n < 48000)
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
        auto voice = voiceAt (57, 48000.0, 0.3f);
        double out;
        voice.processSample (out);   // the blend starts at 0.3
        for (int n = 0; n < 1000; ++n)
        {
            changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.osc = target; });
            voice.processSample (out);
            ASSERT_NEAR (voice.state().smoothedWaveform, 0.3, 1e-7) << target;
            ASSERT_TRUE (std::isfinite (out));
        }
        EXPECT_TRUE (std::isnan (target) ? std::isnan (voice.inputs().knobs.osc) : voice.inputs().knobs.osc == target)
            << "the voice holds the blend itself and leaves its inputs as they were given";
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
        auto voice = voiceAt (57, c.sampleRate);   // 110 Hz
        changeInputs (voice, [&] (TB303Inputs& in) { in.stepSeconds = c.stepSeconds; });
        ASSERT_TRUE (voice.noteOn (69, 100)) << "a second key glides an octave up, to 220 Hz";
        double out;
        int n = 0;
        while (220.0 - voice.note().currentFrequency > 110.0 / std::exp (1.0))
        {
            voice.processSample (out);
            ++n;
        }
        EXPECT_NEAR (n / c.sampleRate * 1000.0, c.expectedMs, 0.05) << c.sampleRate << ", " << c.stepSeconds;
    }

    // Without slide the pitch jumps.
    auto voice = voiceAt (57);
    voice.releaseAllKeys();
    voice.noteOn (76, 100);
    double out;
    voice.processSample (out);
    EXPECT_EQ (voice.note().currentFrequency, TB303Synth::noteFrequency (76));
}

TEST (TB303SynthOscillator, GlideFromANonsensicalTempoJumpsInsteadOfDiverging)
{
    // A step length that is zero, negative or not a number would divide by zero or let the
    // one-pole overshoot without end; the pitch jumps to the target instead.
    for (double stepSeconds : { 0.0, -0.125, 1.0e-9, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() })
    {
        auto voice = voiceAt (57);
        changeInputs (voice, [&] (TB303Inputs& in) { in.stepSeconds = stepSeconds; });
        voice.noteOn (64, 100);   // legato: a glide
        double out;
        for (int n = 0; n < 100; ++n)
        {
            voice.processSample (out);
            ASSERT_TRUE (std::isfinite (voice.note().currentFrequency)) << stepSeconds;
            ASSERT_TRUE (std::isfinite (out)) << stepSeconds;
        }
        if (! std::isinf (stepSeconds)) // an endless glide simply never moves
        {
            EXPECT_EQ (voice.note().currentFrequency, TB303Synth::noteFrequency (64)) << stepSeconds;
        }
    }
}

TEST (TB303SynthOscillator, PhasesStayWithinZeroToOneForAnyFrequency)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();

    // Notes far off the keyboard sound at 0 Hz (-100000) or at a pitch beyond any number (100000).
    struct Case { int note; float tune; float pitchBend; float detune; };
    const Case cases[] = {
        { 100000, 0.5f, 0.5f, 0.0f }, { -100000, 0.5f, 0.5f, 0.0f }, { -100000, infF, 0.5f, 0.0f },
        { 57, nanF, 0.5f, 0.0f }, { 57, 0.5f, nanF, 0.0f }, { 57, 0.5f, 0.5f, nanF }, { 57, 0.5f, 0.5f, -infF },
        { 57, 1.0e30f, 1.0e30f, 1.0e30f }, { 127, 1.0e18f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto voice = voiceAt (c.note);
        changeInputs (voice, [&] (TB303Inputs& in)
        {
            in.knobs.tune = c.tune;
            in.pitchBend = c.pitchBend;
            in.knobs.detune = c.detune;
        });
        double out;
        for (int n = 0; n < 1000; ++n)
        {
            voice.processSample (out);
            const auto& state = voice.state();
            for (double phase : { state.mainPhase, state.detunePhase, state.subPhase })
            {
                ASSERT_GE (phase, 0.0) << c.note;
                ASSERT_LT (phase, 1.0) << c.note;
            }
            ASSERT_TRUE (std::isfinite (out)) << c.note;
        }
    }
}
