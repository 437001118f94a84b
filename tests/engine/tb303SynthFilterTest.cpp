// The voice's diode-ladder low-pass and its 100 Hz low-cut, measured by feeding
// constants and sines through the filter stage and reading what comes out.

#include "tb303Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793;

    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    /** A prepared voice whose ladder runs at a fixed feedback gain k from the first sample:
        a tenth of a second of silence has taken its resonance smoother there (the ladder's
        states stay at zero on silence). */
    TB303Synth makeLadder (double k, double sampleRate = 48000.0)
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        for (int n = 0; n < (int) (sampleRate / 10.0); ++n)
            voice.processLadder (0.0, 1000.0, k / 20.0);
        return voice;
    }

    /** Amplitude of the sine at frequency f in v (least-squares over whole cycles). */
    double sineAmplitude (const std::vector<double>& v, double f, double sampleRate)
    {
        double a = 0.0, b = 0.0;
        for (size_t n = 0; n < v.size(); ++n)
        {
            const double phase = 2.0 * pi * f * (double) n / sampleRate;
            a += v[n] * std::sin (phase);
            b += v[n] * std::cos (phase);
        }
        return 2.0 * std::sqrt (a * a + b * b) / (double) v.size();
    }

    /** Steady-state gain of the ladder (made-up output v, no low-cut) for a sine at f. */
    double ladderGain (double k, double fc, double f, double amplitude = 0.001, double sampleRate = 48000.0)
    {
        auto voice = makeLadder (k, sampleRate);
        const int settle = (int) sampleRate, measure = (int) sampleRate; // one second each
        std::vector<double> out;
        out.reserve ((size_t) measure);
        double largestU = 0.0;

        for (int n = 0; n < settle + measure; ++n)
        {
            const double x = amplitude * std::sin (2.0 * pi * f * (double) n / sampleRate);
            const double v = voice.processLadder (x, fc, k / 20.0);
            largestU = std::max (largestU, std::fabs (voice.state().ladderInput));
            if (n >= settle)
                out.push_back (v);
        }

        EXPECT_LT (largestU, 0.82) << "the measurement must stay in the unclipped, linear range";
        return sineAmplitude (out, f, sampleRate) / amplitude;
    }

    double ladderDcGain (double k, double fc)
    {
        auto voice = makeLadder (k);
        const double x = 0.01;
        double v = 0.0;
        for (int n = 0; n < 48000; ++n)
            v = voice.processLadder (x, fc, k / 20.0);
        return v / x;
    }
}

TEST (TB303SynthFilter, DcGainIsOnePlusHalfKOverOnePlusK)
{
    struct Case { double k; double expected; };
    const Case cases[] = { { 0.0, 1.0 }, { 8.0, 5.0 / 9.0 }, { 16.0, 9.0 / 17.0 } };

    // The ladder's input is rounded to single precision, which bounds the accuracy.
    for (const auto& c : cases)
        for (double fc : { 300.0, 1000.0, 5000.0 })
            EXPECT_NEAR (ladderDcGain (c.k, fc), c.expected, 1e-6) << "k = " << c.k << ", fc = " << fc;
}

TEST (TB303SynthFilter, WithoutFeedbackTheCutoffNamesTheScaleNotTheMinus3dBPoint)
{
    const double fc = 1000.0;

    EXPECT_NEAR (toDb (ladderGain (0.0, fc, fc, 0.01)), -19.5, 0.5);

    // Find where the response crosses -3 dB.
    double minus3dB = 0.0;
    for (double f = 50.0; f < fc; f += 5.0)
    {
        if (toDb (ladderGain (0.0, fc, f, 0.01)) < -3.0)
        {
            minus3dB = f;
            break;
        }
    }
    EXPECT_NEAR (minus3dB / fc, 0.15, 0.015);
}

TEST (TB303SynthFilter, FullResonancePeaksNear137TimesCutoffAbout29dBAboveDc)
{
    const double k = 16.0;
    const double fc = 1000.0;
    const double dcDb = toDb (9.0 / 17.0);

    double peakF = 0.0, peakDb = -1000.0;
    for (double f = 1200.0; f <= 1550.0; f += 10.0)
    {
        const double db = toDb (ladderGain (k, fc, f));
        if (db > peakDb)
        {
            peakDb = db;
            peakF = f;
        }
    }

    EXPECT_NEAR (peakF / fc, 1.37, 0.02);
    EXPECT_NEAR (peakDb - dcDb, 29.0, 1.0);
}

TEST (TB303SynthFilter, LoudInputIsSoftClippedSoTheLadderInputStaysWithinOne)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> loud (-1000.0, 1000.0);

    for (double k : { 0.0, 8.0, 16.0 })
    {
        for (double fc : { 100.0, 1000.0, 24000.0 })
        {
            auto voice = makeLadder (k);
            for (int n = 0; n < 20000; ++n)
            {
                // Square bursts, sines and noise, all far beyond full scale.
                double x;
                if (n < 5000)
                    x = (n / 100) % 2 == 0 ? 50.0 : -50.0;
                else if (n < 10000)
                    x = 20.0 * std::sin (2.0 * pi * 1370.0 * n / 48000.0);
                else
                    x = loud (random);

                const double v = voice.processLadder (x, fc, k / 20.0);
                ASSERT_LE (std::fabs (voice.state().ladderInput), 1.0) << "k = " << k << ", fc = " << fc << ", n = " << n;
                ASSERT_TRUE (std::isfinite (v));
            }
        }
    }

    // Inside ±0.82 the clip is transparent; just beyond it the input is bent below the line.
    auto voice = makeLadder (0.0);
    voice.processLadder (0.5, 1000.0, 0.0);
    EXPECT_EQ (voice.state().ladderInput, (double) 0.5f);

    auto bent = makeLadder (0.0);
    bent.processLadder (0.9, 1000.0, 0.0);
    EXPECT_GT (bent.state().ladderInput, 0.82);
    EXPECT_LT (bent.state().ladderInput, 0.9);
}

TEST (TB303SynthFilter, CutoffAtOrAboveNyquistBehavesAsNyquist)
{
    const double sampleRate = 44100.0;
    const double nyquist = sampleRate * 0.5;
    const double cutoffs[] = { nyquist * 1.0000001, 30000.0, 1.0e9, std::numeric_limits<double>::infinity() };

    auto render = [&] (double fc)
    {
        auto voice = makeLadder (12.0, sampleRate);
        std::mt19937 random (3);
        std::uniform_real_distribution<double> noise (-0.7, 0.7);
        std::vector<double> out;
        for (int n = 0; n < 4096; ++n)
            out.push_back (voice.processFilter (noise (random), fc, 0.6));
        return out;
    };

    const auto atNyquist = render (nyquist);
    for (double fc : cutoffs)
        EXPECT_EQ (render (fc), atNyquist) << "fc = " << fc;

    // And the cutoff is not simply ignored: just below Nyquist sounds different.
    EXPECT_NE (render (nyquist * 0.9), atNyquist);
}

TEST (TB303SynthFilter, ConstantInputDecaysToExactlyZeroAfterTheLowCut)
{
    struct Case { double x; double fc; double res; double sampleRate; };
    const Case cases[] = {
        { 0.5, 1000.0, 0.0, 48000.0 },
        { -0.3, 400.0, 0.8, 44100.0 },
        { 2.0, 20000.0, 0.5, 96000.0 },  // loud enough to clip
        { 1.0e-3, 150.0, 0.76, 192000.0 },
    };

    for (const auto& c : cases)
    {
        TB303Synth voice;
        voice.prepare (c.sampleRate);
        const int total = (int) (2.0 * c.sampleRate);
        int firstZeroRun = -1;

        for (int n = 0; n < total; ++n)
        {
            const double y = voice.processFilter (c.x, c.fc, c.res);
            if (y != 0.0)
                firstZeroRun = -1;
            else if (firstZeroRun < 0)
                firstZeroRun = n;
        }

        ASSERT_GE (firstZeroRun, 0) << "x = " << c.x;
        EXPECT_LT (firstZeroRun, (int) (0.5 * c.sampleRate)) << "x = " << c.x; // well within half a second
        EXPECT_EQ (voice.state().lowCutY1, 0.0);
        EXPECT_EQ (voice.state().lowCutY2, 0.0);
    }
}

TEST (TB303SynthFilter, LowCutIsA100HzHighPass)
{
    struct Case { double f; double lowestDb; double highestDb; };
    const Case cases[] = {
        { 20.0, -100.0, -25.0 },
        { 100.0, -2.2, -1.7 },   // Q = 0.8 at the corner: 20 log10 0.8 = -1.94 dB
        { 1000.0, -0.1, 0.1 },
        { 10000.0, -0.01, 0.01 },
    };

    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            TB303Synth voice;
            voice.prepare (sampleRate);
            std::vector<double> out;
            const int settle = (int) sampleRate;
            for (int n = 0; n < 2 * settle; ++n)
            {
                const double y = voice.processLowCut (0.5 * std::sin (2.0 * pi * c.f * n / sampleRate));
                if (n >= settle)
                    out.push_back (y);
            }
            const double db = toDb (sineAmplitude (out, c.f, sampleRate) / 0.5);
            EXPECT_GE (db, c.lowestDb) << c.f << " Hz at " << sampleRate;
            EXPECT_LE (db, c.highestDb) << c.f << " Hz at " << sampleRate;
        }
    }
}

TEST (TB303SynthFilter, ResonanceIsSmoothedFasterOnAccents)
{
    // Time for the smoothed resonance to cover 99 % of a step from 0 to 0.5.
    auto stepSamples = [] (bool accented)
    {
        TB303Synth voice;
        voice.prepare (48000.0);
        voice.noteOn (57, accented ? 127 : 100);
        int n = 0;
        while (voice.state().smoothedResonance < 0.495 && n < 48000)
        {
            voice.processLadder (0.0, 1000.0, 0.5);
            ++n;
        }
        return n;
    };

    EXPECT_NEAR (stepSamples (false), 288, 1); // 6 ms at 48 kHz
    EXPECT_NEAR (stepSamples (true), 48, 1);   // 1 ms
}
