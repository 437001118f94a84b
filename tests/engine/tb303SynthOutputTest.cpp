// The voice's last stage: drive into the fast limiter, make-down, tone low-pass, ceiling
// limiter and output gain. Static curves are measured by holding a level until the
// limiter's gain has settled.

#include "tb303Synth.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    double fromDb (double db) { return std::pow (10.0, db / 20.0); }
    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    /** OUTPUT for an output gain of about 1, and the gain it gives exactly (1.41 × OUTPUT). */
    constexpr float unityOutput = 1.0f / 1.41f;
    const double unityGain = 1.41f * unityOutput;

    TB303Synth preparedVoice (double sampleRate = 48000.0)
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        TB303Inputs in;
        in.knobs.drive = 0.0f;
        in.knobs.output = unityOutput;
        voice.setInputs (in);
        return voice;
    }

    using voicetest::changeInputs;

    struct CurvePoint { double inDb; double outDb; };

    template <typename Limiter>
    void expectStaticCurve (const CurvePoint* points, size_t count, Limiter&& limit, const char* name)
    {
        for (double sampleRate : { 44100.0, 48000.0, 192000.0 })
        {
            for (size_t i = 0; i < count; ++i)
            {
                auto voice = preparedVoice (sampleRate);
                const double in = fromDb (points[i].inDb);
                double out = 0.0;
                for (int n = 0; n < (int) sampleRate; ++n) // one second of a steady level
                    out = limit (voice, (n % 2 == 0 ? in : -in)); // a square wave: level, not sign, matters

                EXPECT_NEAR (toDb (std::fabs (out)), points[i].outDb, 0.002)
                    << name << " at " << points[i].inDb << " dB in, " << sampleRate << " Hz";
            }
        }
    }
}

TEST (TB303SynthOutput, DriveLimiterStaticCurve)
{
    const CurvePoint points[] = {
        { -20.0, -20.0 }, { -3.0, -3.0 }, { -1.0, -1.0 }, { 0.0, -0.25 }, { 1.0, 0.001 }, { 20.0, 0.02 }, { 40.0, 0.04 },
    };
    expectStaticCurve (points, std::size (points),
                       [] (TB303Synth& v, double s) { return v.applyDriveLimiter (s); }, "drive limiter");
}

TEST (TB303SynthOutput, CeilingLimiterStaticCurve)
{
    const CurvePoint points[] = {
        { -20.0, -20.0 }, { -5.5, -5.5 }, { 0.0, -1.36 }, { 5.5, 0.055 }, { 20.0, 0.2 },
    };
    expectStaticCurve (points, std::size (points),
                       [] (TB303Synth& v, double p) { return v.applyCeilingLimiter (p); }, "ceiling limiter");
}

TEST (TB303SynthOutput, LimitersLeaveSilenceAndQuietSignalsAlone)
{
    auto voice = preparedVoice();
    for (double s : { 0.0, 1.0e-9, -1.0e-9, 1.0e-3, -0.3, 0.5 })
    {
        EXPECT_EQ (voice.applyDriveLimiter (s), s);
        EXPECT_EQ (voice.applyCeilingLimiter (s), s);
    }
    EXPECT_EQ (voice.state().driveLimiterGainDb, 0.0);
    EXPECT_EQ (voice.state().ceilingLimiterGainDb, 0.0);
}

TEST (TB303SynthOutput, DriveLimiterAttacksIn025MsAndReleasesIn1Ms)
{
    // Samples for the gain to cover 99 % of a step, at 48 kHz: 0.25 ms = 12 samples, 1 ms = 48.
    auto voice = preparedVoice();
    const double loud = fromDb (20.0);
    const double settled = 0.02 - 20.0; // dB of gain once settled

    int attack = 0;
    while (voice.state().driveLimiterGainDb > 0.99 * settled)
    {
        voice.applyDriveLimiter (loud);
        ++attack;
    }
    EXPECT_NEAR (attack, 12, 1);

    for (int n = 0; n < 1000; ++n)
        voice.applyDriveLimiter (loud);

    int release = 0;
    while (voice.state().driveLimiterGainDb < 0.01 * settled)
    {
        voice.applyDriveLimiter (0.1);
        ++release;
    }
    EXPECT_NEAR (release, 48, 1);
}

TEST (TB303SynthOutput, DriveZeroIsUnityAndFullDriveIsElevenTimesInThenHalved)
{
    struct Case { float drive; double in; double expectedGain; bool limiterEngaged; };
    const Case cases[] = {
        { 0.0f, 0.05, 1.0, false },
        { 0.0f, 0.5, 1.0, false },
        { 1.0f, 0.05, 5.5, false },  // 11 × 0.05 = 0.55 into the limiter: below its knee
        { 1.0f, 0.09, 5.5, true },   // 11 × 0.09 = 0.99: inside the knee, so it pulls down
        { 0.5f, 0.05, 6.0 * 0.75, false },
    };

    for (const auto& c : cases)
    {
        auto voice = preparedVoice();
        changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.drive = c.drive; });
        double out = 0.0;
        for (int n = 0; n < 4800; ++n)
            out = voice.processOutputStage (c.in);

        if (c.limiterEngaged)
        {
            EXPECT_LT (voice.state().driveLimiterGainDb, -0.01) << "drive " << c.drive << ", in " << c.in;
            EXPECT_LT (out / c.in, c.expectedGain * unityGain) << "drive " << c.drive << ", in " << c.in;
        }
        else
        {
            EXPECT_EQ (voice.state().driveLimiterGainDb, 0.0) << "drive " << c.drive << ", in " << c.in;
            EXPECT_NEAR (out / c.in, c.expectedGain * unityGain, 1e-9) << "drive " << c.drive << ", in " << c.in;
        }
    }
}

TEST (TB303SynthOutput, OutputGainScalesAndFullScaleStaysNearTheGain)
{
    for (float output : { 0.0f, 0.5f / 1.41f, unityOutput, 1.0f })
    {
        const double gain = 1.41f * output;
        auto voice = preparedVoice();
        changeInputs (voice, [&] (TB303Inputs& in) { in.knobs.output = output; });
        double peak = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            // A full-scale square wave: the ceiling limiter holds it near 0 dB.
            const double out = voice.processOutputStage ((n / 50) % 2 == 0 ? 1.0 : -1.0);
            peak = std::max (peak, std::fabs (out));
        }
        EXPECT_LE (peak, gain * 1.01) << "gain " << gain;
        EXPECT_GE (peak, gain * 0.8) << "gain " << gain;
    }
}

TEST (TB303SynthOutput, ToneLowPassDecaysSilenceGeometricallyByItsCoefficient)
{
    auto voice = preparedVoice();
    for (int n = 0; n < 1000; ++n)
        voice.processOutputStage (0.2);

    double previous = voice.processOutputStage (0.0);
    for (int n = 0; n < 10; ++n)
    {
        const double out = voice.processOutputStage (0.0);
        EXPECT_NEAR (out / previous, voice.fixedCoefficients().tone, 1e-12);
        previous = out;
    }
    EXPECT_NEAR (voice.fixedCoefficients().tone, 0.2021, 0.0001); // about 0.2 at 48 kHz

    // And it does reach exact zero.
    for (int n = 0; n < 1000; ++n)
        previous = voice.processOutputStage (0.0);
    EXPECT_EQ (previous, 0.0);
}

TEST (TB303SynthOutput, ToneLowPassCornerFollowsTheSampleRate)
{
    struct Case { double sampleRate; double cornerHz; };
    const Case cases[] = { { 48000.0, 16700.0 }, { 44100.0, 19600.0 }, { 96000.0, 12900.0 } };

    for (const auto& c : cases)
    {
        // One-pole low-pass y += (1 - a)(x - y): |H|² = (1-a)² / (1 - 2a cos w + a²).
        auto voice = preparedVoice (c.sampleRate);
        const double a = voice.fixedCoefficients().tone;
        const double w = 2.0 * 3.141592653589793 * c.cornerHz / c.sampleRate;
        const double gain = (1.0 - a) / std::sqrt (1.0 - 2.0 * a * std::cos (w) + a * a);
        EXPECT_NEAR (toDb (gain), -3.0, 0.1) << c.sampleRate;
    }
}

//==============================================================================
// The DC blocker after the output gain: y = x - x1 + R y1, R = exp(-2 pi 5 Hz / fs).

TEST (TB303SynthOutput, DcBlockerFollowsItsDifferenceEquationAndSettlesToTrueZero)
{
    for (double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto voice = preparedVoice (sampleRate);
        const double R = std::exp (-2.0 * 3.141592653589793 * 5.0 / sampleRate);
        EXPECT_DOUBLE_EQ (voice.fixedCoefficients().dcBlocker, R) << sampleRate;

        // A constant input: the first sample passes, then the output falls by R per sample.
        const double level = 0.7;
        double out = voice.processDcBlocker (level);
        EXPECT_DOUBLE_EQ (out, level);
        for (int n = 1; n <= 100; ++n)
        {
            out = voice.processDcBlocker (level);
            ASSERT_NEAR (out, level * std::pow (R, n), 1e-12) << sampleRate << " Hz, sample " << n;
        }

        // ... until it is flushed to exactly 0 (ln(0.7e8) / 2 pi 5 Hz: 0.58 s), and stays there.
        int samplesToZero = 100;
        while (out != 0.0 && samplesToZero < (int) sampleRate)
        {
            out = voice.processDcBlocker (level);
            ++samplesToZero;
        }
        EXPECT_EQ (out, 0.0) << sampleRate;
        EXPECT_NEAR (samplesToZero / sampleRate, 0.577, 0.01) << sampleRate;
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (voice.processDcBlocker (level), 0.0);

        // prepare forgets the history: the next sample passes as the first one did.
        voice.prepare (sampleRate);
        EXPECT_DOUBLE_EQ (voice.processDcBlocker (-0.25), -0.25);
    }
}

TEST (TB303SynthOutput, DcBlockerPassesNotesAndRemovesAnOffset)
{
    // 55 Hz (the lowest A the voice plays) with a 0.1 offset: the offset goes, the note stays.
    const double sampleRate = 48000.0;
    auto voice = preparedVoice (sampleRate);
    const double w = 2.0 * 3.141592653589793 * 55.0 / sampleRate;

    double sum = 0.0, sumOfSquares = 0.0;
    const int settle = (int) sampleRate, measured = (int) sampleRate;   // whole cycles of 55 Hz
    for (int n = 0; n < settle + measured; ++n)
    {
        const double out = voice.processDcBlocker (0.1 + 0.5 * std::sin (w * n));
        if (n >= settle)
        {
            sum += out;
            sumOfSquares += out * out;
        }
    }
    EXPECT_LT (std::fabs (sum / measured), 1e-4);
    EXPECT_NEAR (toDb (std::sqrt (sumOfSquares / measured) / (0.5 / std::sqrt (2.0))), 0.0, 0.05);
}

namespace
{
    /** The mean of a note held for a bar at 135 bpm (with a release after it), rendered the
        plug-in's way (fast) or the reference way (exact). */
    double meanOfANote (const TB303Knobs& knobs, int note, bool accented, bool exact)
    {
        constexpr double sampleRate = 48000.0;
        TB303Synth voice;
        voice.prepare (sampleRate);
        voice.setInputs ({ knobs, 0.5f, 60.0 / 135.0 / 4.0 });
        voice.noteOn (note, accented ? 127 : 100);

        const int held = (int) (sampleRate * 4 * 60.0 / 135.0), released = (int) (sampleRate * 0.25);
        double sum = 0.0;
        for (int n = 0; n < held + released; ++n)
        {
            if (n == held)
                voice.noteOff (note);
            double out = 0.0;
            if (exact)
                voice.processSampleExact (out);
            else
                voice.processSample (out);
            sum += out;
        }
        return sum / (held + released);
    }
}

TEST (TB303SynthOutput, ADrivenDiabloNoteHasNoDcOffset)
{
    // DIABLO with heavy drive into the limiters: the lopsided waveform the limiters shape
    // used to leave an offset of several percent of full scale.
    TB303Knobs knobs;
    knobs.osc = 0.0f;
    knobs.cutoff = 0.45f;
    knobs.resonance = 0.85f;
    knobs.envMod = 0.8f;
    knobs.decay = 0.25f;
    knobs.accent = 0.8f;
    knobs.drive = 0.8f;
    knobs.output = 0.5f;
    knobs.diablo = true;

    for (int note : { 33, 45, 57 })
        for (bool accented : { false, true })
            for (bool exact : { false, true })
                EXPECT_LT (std::fabs (meanOfANote (knobs, note, accented, exact)), 0.002)
                    << "note " << note << (accented ? ", accented" : "") << (exact ? ", exact" : ", fast");
}
