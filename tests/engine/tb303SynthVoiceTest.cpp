// The whole voice: the exact rendering's bit-for-bit agreement with a plain per-sample
// rendering of its formulas, robustness of the rendering the plug-in plays against any values
// written into its inputs, and true silence after release.

#include "tb303Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace
{
    /** Flush-to-zero and denormals-are-zero, as the processor switches them on around every block. */
    struct ScopedFlushDenormals
    {
       #if defined(__SSE2__)
        ScopedFlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
        ~ScopedFlushDenormals() { _mm_setcsr (saved); }
        unsigned saved;
       #endif
    };

    //==============================================================================
    /**
        The voice's formulas written out the plain way: every c(t) through exp() on every sample,
        the ladder's polynomials and tan() on every sample, the low-cut coefficients divided on use,
        a logarithm for every limiter level and an exponential for every gain. The voice's exact
        rendering remembers coefficients and skips work whose result it knows; it must not differ
        by a bit.
    */
    struct ReferenceVoice
    {
        // Inputs in the voice's units, and the note.
        float waveform = 0, tune = 0.5f, pitchBend = 0.5f, detune = 0, subAmount = 0, cutoffHz = 500, resonance = 0.7f,
              envMod = 0.5f, releaseMs = 40, accentAmount = 0, drive = 0, outputGain = 0;
        double decayMs = 1.0, stepSeconds = 0.125;
        bool diablo = false, gate = false, accented = false, slide = false;
        double targetFrequency = 440, currentFrequency = 440;

        double sampleRate = 48000;
        double mainPhase = 0, detunePhase = 0, subPhase = 0, smoothedWaveform = 0;
        double accentEnv = 0, accentSweepEnv = 0, accentCharge = 0, ampEnv = 0, filterEnv = 0, resonanceEnv = 0;
        bool accentStage = false, sweepStage = false, ampStage = false, filterStage = false;
        double smoothedResonance = 0, z[4] {};
        double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double driveGainDb = 0, ceilingGainDb = 0, toneState = 0;
        double dcR = 0, dcX1 = 0, dcY1 = 0;
        double c006 = 0, c6 = 0, c1 = 0;
        std::uint32_t noiseState = 22222u;

        double c (double t) const { return std::exp (-4.605170185988091 / (t * sampleRate * 0.001)); }

        // Gains in dB become factors through exp: 10^(G/20) = exp(G × ln(10) / 20).
        static constexpr double dbToExponent = 0.11512925464970229;

        /** The knobs' raw values in the voice's units (in single precision where the
            mapping is), with the current note's accent. */
        void setInputs (const TB303Inputs& in)
        {
            const TB303Knobs& k = in.knobs;
            diablo = k.diablo;
            waveform = k.osc;
            tune = k.tune;
            pitchBend = in.pitchBend;
            detune = k.detune;
            subAmount = k.subAmount;
            cutoffHz = diablo ? 50.0f + 2450.0f * k.cutoff : 200.0f + 1920.0f * k.cutoff;
            resonance = diablo ? 0.02f + 0.798f * k.resonance : 0.02f + 0.74f * k.resonance;
            if (accented)
                resonance *= 1.0f - 0.46f * (1.0f - k.cutoff);
            envMod = 0.223f + 0.777f * k.envMod;
            decayMs = (diablo ? 130.0 : 200.0) + 6000.0 * (double) k.decay;
            releaseMs = 40.0f + 2000.0f * k.release;
            accentAmount = 0.18f + 0.82f * k.accent;
            drive = k.drive;
            outputGain = 1.41f * k.output;
            stepSeconds = in.stepSeconds;
        }

        void prepare (double sr)
        {
            sampleRate = sr;
            decayMs = 1.0;
            c006 = c (0.06);
            c6 = c (6);
            c1 = c (1);
            const double w0 = 628.3185307179587 / sr;
            const double alpha = std::sin (w0) / 1.6;
            b0 = (1 + std::cos (w0)) / 2;
            b1 = -(1 + std::cos (w0));
            b2 = (1 + std::cos (w0)) / 2;
            a0 = 1 + alpha;
            a1 = -2 * std::cos (w0);
            a2 = 1 - alpha;
            dcR = std::exp (-2 * 3.141592653589793 * 5 / sr);
        }

        static double limiterTarget (double s, bool ceiling)
        {
            if (std::fabs (s) < 1e-8)
                return 0.0; // -160 dB in, -160 dB out
            const double L = 20.0 * std::log10 (std::fabs (s));
            double F;
            if (! ceiling)
                F = L <= -1 ? L : L > 1 ? L / 1000 : L - 0.999 * ((L + 1) * (L + 1)) * 0.25;
            else
                F = L <= -5.5 ? L : L > 5.5 ? L / 100 : L - 0.99 * ((L + 5.5) * (L + 5.5)) / 22;
            return F - L;
        }

        double render()
        {
            // 1 glide
            if (slide)
                currentFrequency = currentFrequency + (targetFrequency - currentFrequency) / (sampleRate * stepSeconds * 0.25);
            else
                currentFrequency = targetFrequency;

            // 2 accent timing
            double A = 1.1;
            if (accented)
            {
                decayMs = 260;
                A = 30;
            }
            const double l = accented ? 1 : 0;

            // 3 frequency, noise, phases
            auto Q = [] (double x) { return x * x + 0.5 * x + 0.5; };
            const double f = currentFrequency * Q (tune) * Q (pitchBend);
            noiseState = noiseState * 1664525u + 1013904223u;
            const double r = (double) (noiseState >> 1);
            const double pA = mainPhase, pB = detunePhase, pC = subPhase;
            mainPhase = pA + f / sampleRate;
            detunePhase = pB + f * (1 + 0.02930223664 * detune) / sampleRate;
            subPhase = pC + 0.5 * f / sampleRate;
            if (mainPhase >= 1) mainPhase -= 1;
            if (detunePhase >= 1) detunePhase -= 1;
            if (subPhase >= 1) subPhase -= 1;

            // 4 waveform smoothing and mix
            if (std::isnan (waveform))
                waveform = (float) smoothedWaveform;
            const double w = waveform;
            smoothedWaveform = w + (smoothedWaveform - w) * c6;
            const double W = smoothedWaveform;
            const double sqA = pA < 0.5 ? 1 : -1, sqB = pB < 0.5 ? 1 : -1;
            const double sawA = 2 * pA - 1, sawB = 2 * pB - 1;
            const float s = sinf ((float) (pC * 6.283185307179586));
            const double mix = W * (2 * sqA - sqB) + (1 - W) * (sawB - 2 * sawA);
            const double osc = std::tanh (mix + (double) subAmount * (double) s + 0.001 * r / 2147483647);

            // 5 envelopes
            const double ca = c (A), cd = c (decayMs);
            if (gate)
            {
                if (accentStage) { accentEnv = accentEnv * cd; accentCharge = accentEnv; }
                else
                {
                    const double T1 = accentCharge + l;
                    accentEnv = T1 + (accentEnv - T1) * ca;
                    if (accentEnv >= T1 - 0.0001) accentStage = true;
                }
                if (sweepStage) { accentSweepEnv = accentSweepEnv * cd; accentCharge = accentSweepEnv; }
                else
                {
                    const double T2 = accentCharge + l;
                    accentSweepEnv = T2 + (accentSweepEnv - T2) * ca;
                    if (accentSweepEnv >= T2 - 0.0001) sweepStage = true;
                }
                if (! ampStage)
                {
                    ampEnv = 1 + (ampEnv - 1) * c (1.1);
                    if (ampEnv >= 0.9999) ampStage = true;
                }
                else
                    ampEnv = ampEnv * c (6000);
                if (! filterStage)
                {
                    filterEnv = 1 + (filterEnv - 1) * ca;
                    if (filterEnv >= 0.9999) filterStage = true;
                }
                else
                    filterEnv = (filterEnv + 0.4) * cd - 0.4;
                resonanceEnv = 1;
            }
            else
            {
                accentStage = sweepStage = ampStage = filterStage = false;
                accentEnv = accentEnv * c (10.1);
                accentSweepEnv = accentSweepEnv * c (stepSeconds * 24000);
                accentCharge = accentSweepEnv;
                const double cr = c (releaseMs);
                ampEnv = ampEnv * cr;
                filterEnv = (filterEnv + 0.4) * cr - 0.4;
                resonanceEnv = resonanceEnv * c ((double) releaseMs - 10);
            }

            // 6 targets
            const double t = accentAmount, e = envMod;
            const double mq = filterEnv * std::fabs (filterEnv), rq = resonanceEnv * std::fabs (resonanceEnv);
            double fc = (double) cutoffHz * (1 + 6 * e * (0.1 * t * accentEnv + mq + t * std::max (accentSweepEnv - 1, 0.0)));
            if (std::isnan (fc)) fc = 0.5;
            double res = (double) resonance * rq + 0.28 * t * accentEnv;
            if (std::isnan (res)) res = 0.5;
            if (diablo) { res = std::min (res, 0.8); fc = std::max (fc, 50.0); }
            else if (accented) { res = std::min (res, 0.8); fc = std::max (fc, 200 + 90.37 * e); }
            else { res = std::min (res, 0.76); fc = std::max (fc, 150 + 50 * (1 - e)); }

            // 7 amplifier
            const double x = 0.5 * osc * (ampEnv + 2 * t * accentEnv);

            // 8 ladder and low-cut
            smoothedResonance = res + (smoothedResonance - res) * (accented ? c1 : c6);
            const double k = 20 * smoothedResonance, M = 1 + k / 2;
            double rho = fc / (sampleRate * 0.5);
            if (rho > 1) rho = 1;
            if (rho < 0) rho = 0;
            const double g = 2 * std::tan (1.57079632679 * rho * 0.5);
            const double g2 = g * g, g3 = g2 * g, g4 = g3 * g;
            const double D = 2 * g4 + 16 * g3 + 20 * g2 + 8 * g + 1;
            const double G = 2 * g4 / D;
            const double S = (g3 * z[0] + (2 * g3 + g2) * z[1] + (2 * g3 + 4 * g2 + g) * z[2] + (2 * g3 + 9 * g2 + 6 * g + 1) * z[3]) / D;
            const double yHat = (G * x + S) / (1 + G * k);
            double u = (float) (x - k * yHat);
            if (u > 0.82) u = (float) (0.82 + 0.18 * std::tanh ((u - 0.82) / 0.18));
            if (u < -0.82) u = (float) (-0.82 - 0.18 * std::tanh ((-0.82 - u) / 0.18));
            const double y4 = G * u + S;
            const double o1 = ((8 * g4 + 20 * g3 + 12 * g2 + 2 * g) * u + (4 * g3 + 10 * g2 + 6 * g + 1) * z[0] + (6 * g3 + 8 * g2 + 2 * g) * z[1] + (4 * g3 + 2 * g2) * z[2] + 2 * g3 * z[3]) / D;
            const double o2 = ((6 * g4 + 8 * g3 + 2 * g2) * u + (3 * g3 + 4 * g2 + g) * z[0] + (6 * g3 + 11 * g2 + 6 * g + 1) * z[1] + (4 * g3 + 4 * g2 + g) * z[2] + (2 * g3 + g2) * z[3]) / D;
            const double o3 = ((4 * g4 + 2 * g3) * u + (2 * g3 + g2) * z[0] + (4 * g3 + 4 * g2 + g) * z[1] + (4 * g3 + 10 * g2 + 6 * g + 1) * z[2] + (2 * g3 + 4 * g2 + g) * z[3]) / D;
            const double n0 = z[0] + 4 * g * (u - o1 + o2), n1 = z[1] + 2 * g * (o1 - 2 * o2 + o3);
            const double n2 = z[2] + 2 * g * (o2 - 2 * o3 + y4), n3 = z[3] + 2 * g * (o3 - 2 * y4);
            z[0] = n0; z[1] = n1; z[2] = n2; z[3] = n3;
            double v = M * y4;
            if (std::fabs (v) < 1e-8) v = 0;
            double y = (b0 / a0) * v + (b1 / a0) * x1 + (b2 / a0) * x2 - (a1 / a0) * y1 - (a2 / a0) * y2;
            x2 = x1; x1 = v;
            if (std::fabs (y) < 1e-8) y = 0;
            y2 = y1; y1 = y;

            // 9 drive, limiters, tone, output
            const double d = drive;
            const double sd = (1 + 10 * d) * y;
            const double td = limiterTarget (sd, false);
            driveGainDb = td + (driveGainDb - td) * (driveGainDb > td ? c (0.25) : c (1));
            const double s2 = (1 - 0.5 * d) * (sd * std::exp (driveGainDb * dbToExponent));
            toneState = s2 + (toneState - s2) * c006;
            const double p = toneState;
            const double tc = limiterTarget (p, true);
            ceilingGainDb = tc + (ceilingGainDb - tc) * (ceilingGainDb > tc ? c (0.001) : c (0.01));
            const double o = (double) outputGain * (p * std::exp (ceilingGainDb * dbToExponent));

            // 10 DC blocker
            double out = o - dcX1 + dcR * dcY1;
            if (std::fabs (out) < 1e-8) out = 0;
            dcX1 = o;
            dcY1 = out;
            return out;
        }
    };

    //==============================================================================
    /** One sample's inputs and note events, shared by both renderers. */
    struct Frame
    {
        float raw[12]; // osc, tune, detune, cutoff, resonance, envMod, decay, release, accent, sub, drive, output
        bool diablo;
        float pitchBend;
        double stepSeconds;
        int noteOn;      // MIDI note to start (legato if a note is held), -1 for none
        bool accentedOn;
        bool noteOff;
    };

    TB303Inputs inputsOf (const Frame& fr)
    {
        TB303Inputs in;
        for (int row = 0; row < TB303Knobs::numKnobs; ++row)
            in.knobs.*TB303Knobs::knobAt (row) = fr.raw[row];
        in.knobs.diablo = fr.diablo;
        in.pitchBend = fr.pitchBend;
        in.stepSeconds = fr.stepSeconds;
        return in;
    }

    /** The note handling written out, then the inputs mapped afresh for this sample. */
    void applyFrame (ReferenceVoice& v, const Frame& fr, bool& held)
    {
        if (fr.noteOff)
        {
            held = false;
            v.gate = false;
            v.slide = false;
        }
        if (fr.noteOn >= 0)
        {
            const double freq = 440.0 * std::pow (2.0, (fr.noteOn - 69) / 12.0) * 0.5;
            v.targetFrequency = freq;
            if (! held)
                v.currentFrequency = freq;
            if (! v.gate)
                v.mainPhase = 0.0;
            v.accented = fr.accentedOn && ! held;
            v.slide = held;
            if (! held)
            {
                v.detunePhase = 0.0;
                v.subPhase = 0.0;
            }
            v.gate = true;
            held = true;
        }

        v.setInputs (inputsOf (fr));
    }

    /** The same through the voice's own note handling: a note-off frame lets every key go. */
    void applyFrame (TB303Synth& v, const Frame& fr)
    {
        if (fr.noteOff)
            v.releaseAllKeys();
        if (fr.noteOn >= 0)
            v.noteOn (fr.noteOn, fr.accentedOn ? 127 : 100);
        v.setInputs (inputsOf (fr));
    }

    /** An acid session: a sixteenth-note line with accents, slides and rests while the knobs wander. */
    std::vector<Frame> acidSession (double sampleRate, double seconds, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<Frame> frames ((size_t) (sampleRate * seconds));

        float knobs[12] = { 0.3f, 0.5f, 0.2f, 0.3f, 0.9f, 0.7f, 0.1f, 0.05f, 0.6f, 0.2f, 0.3f, 0.8f };
        float knobTargets[12];
        std::copy (std::begin (knobs), std::end (knobs), knobTargets);
        bool diablo = false;
        float bend = 0.5f;
        double stepSeconds = 0.125;
        const int notes[] = { 33, 45, 36, 48, 31, 43, 40, 38 };
        bool held = false;

        for (size_t n = 0; n < frames.size(); ++n)
        {
            auto& fr = frames[n];
            fr.noteOn = -1;
            fr.accentedOn = false;
            fr.noteOff = false;

            const int stepLength = (int) (sampleRate * stepSeconds);
            const int inStep = (int) (n % (size_t) stepLength);
            if (inStep == 0)
            {
                if (unit (random) < 0.85f)
                {
                    fr.noteOn = notes[(size_t) (unit (random) * 7.99f)];
                    fr.accentedOn = unit (random) < 0.4f;
                    if (! held || unit (random) < 0.5f)
                        held = true; // otherwise the previous note is still held: a slide
                }
                for (int i = 0; i < 12; ++i)
                    if (unit (random) < 0.3f)
                        knobTargets[i] = unit (random);
                if (unit (random) < 0.05f)
                    diablo = ! diablo;
                if (unit (random) < 0.05f)
                    stepSeconds = 60.0 / (80.0 + 100.0 * unit (random)) * 0.25;
            }
            if (inStep == stepLength / 2 && held && unit (random) < 0.6f)
            {
                fr.noteOff = true;
                held = false;
            }

            // Knobs glide towards their targets, as under automation.
            for (int i = 0; i < 12; ++i)
            {
                knobs[i] += (knobTargets[i] - knobs[i]) * 0.001f;
                fr.raw[i] = knobs[i];
            }
            bend = 0.5f + 0.1f * std::sin ((float) n * 0.0001f);
            fr.pitchBend = bend;
            fr.diablo = diablo;
            fr.stepSeconds = stepSeconds;
        }
        return frames;
    }

    /** The most the voice can ever put out: the ceiling limiter keeps its stage within the
        largest output gain, 1.41, and the DC blocker after it (impulse response 1, then
        -(1 - R) R^(n-1), whose magnitudes sum to 2) at most doubles a bounded signal, in the
        worst case a full-scale level held long and then flipped. */
    constexpr double outputBound = 2.0 * 1.41;

    std::uint64_t bitsOf (double value)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }
}

//==============================================================================
TEST (TB303SynthVoice, ExactRenderingMatchesThePlainPerSampleFormulasBitForBit)
{
    struct Case { double sampleRate; double seconds; unsigned seed; };
    const Case cases[] = { { 48000.0, 30.0, 1 }, { 44100.0, 10.0, 2 }, { 96000.0, 5.0, 3 }, { 22050.0, 10.0, 4 } };
    size_t atNyquist = 0;

    for (const auto& c : cases)
    {
        const auto frames = acidSession (c.sampleRate, c.seconds, c.seed);

        TB303Synth voice;
        ReferenceVoice reference;
        voice.prepare (c.sampleRate);
        // The sample rate goes through a volatile so the compiler cannot fold the reference's
        // exp() calls at build time (which could round differently from the run-time library).
        volatile double rate = c.sampleRate;
        reference.prepare (rate);
        reference.smoothedWaveform = frames[0].raw[0]; // the voice starts its blend there by itself

        bool referenceHeld = false;
        size_t nonZero = 0, limiting = 0;

        for (size_t n = 0; n < frames.size(); ++n)
        {
            applyFrame (voice, frames[n]);
            applyFrame (reference, frames[n], referenceHeld);

            double out = 0.0;
            voice.processSampleExact (out);
            const double expected = reference.render();

            ASSERT_EQ (bitsOf (out), bitsOf (expected))
                << "sample " << n << " at " << c.sampleRate << ": " << out << " vs " << expected;

            nonZero += out != 0.0 ? 1u : 0u;
            const auto& state = voice.state();
            limiting += state.driveLimiterGainDb < 0.0 || state.ceilingLimiterGainDb < 0.0 ? 1u : 0u;
            atNyquist += state.cutoffTarget >= c.sampleRate * 0.5 ? 1u : 0u;
        }

        // The session must have exercised what the comparison is meant to cover.
        EXPECT_GT (nonZero, frames.size() / 2);
        EXPECT_GT (limiting, frames.size() / 20);
    }
    EXPECT_GT (atNyquist, 0u) << "some sessions must push the cutoff to its clamp";
}

TEST (TB303SynthVoice, StaysFiniteAndBoundedForAnyValueWrittenIntoAnyInput)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();
    const float maxF = std::numeric_limits<float>::max();
    const float nasty[] = { nanF, infF, -infF, maxF, -maxF, 1.0e30f, -1.0e30f, -1.0f, -1.0e-30f, 0.0f, 1.0e-30f, 2.0f, 100.0f };

    // Each input in turn gets each nasty value while a normal acid line plays at full level:
    // every knob, the pitch wheel and the tempo.
    const int pitchBend = TB303Knobs::numKnobs, stepSeconds = pitchBend + 1, numFields = stepSeconds + 1;

    auto write = [] (TB303Inputs& in, int field, float value)
    {
        if (field == pitchBend)
            in.pitchBend = value;
        else if (field == stepSeconds)
            in.stepSeconds = value;
        else
            in.knobs.*TB303Knobs::knobAt (field) = value;
    };

    for (double sampleRate : { 22050.0, 48000.0, 192000.0 })
    {
        auto frames = acidSession (sampleRate, 0.6, 5);
        for (auto& fr : frames)
        {
            fr.raw[4] = 1.0f;  // full resonance
            fr.raw[8] = 1.0f;  // full accent
            fr.raw[10] = 1.0f; // full drive
            fr.raw[11] = 1.0f; // full output
        }

        for (int field = 0; field < numFields; ++field)
        {
            for (float value : nasty)
            {
                TB303Synth voice;
                voice.prepare (sampleRate);

                for (size_t n = 0; n < frames.size(); ++n)
                {
                    applyFrame (voice, frames[n]);
                    auto in = voice.inputs();
                    write (in, field, value);
                    voice.setInputs (in);
                    double out = 0.0;
                    voice.processSample (out);
                    ASSERT_TRUE (std::isfinite (out)) << "field " << field << " = " << value << ", sample " << n;
                    ASSERT_LE (std::fabs (out), outputBound) << "field " << field << " = " << value << ", sample " << n;
                }
            }
        }
    }
}

TEST (TB303SynthVoice, StaysFiniteAndBoundedWhenEveryInputGoesWildAtOnce)
{
    std::mt19937 random (99);
    std::uniform_int_distribution<int> pick (0, 9);
    std::uniform_int_distribution<int> keyboard (24, 72), farOff (-100000, 100000), velocity (1, 127);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<float> wide (-1.0e6f, 1.0e6f);
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();

    auto anyValue = [&]
    {
        switch (pick (random))
        {
            case 0: return nanF;
            case 1: return infF;
            case 2: return -infF;
            case 3: return wide (random);
            case 4: return -unit (random);
            default: return unit (random); // mostly sensible values, so sound flows between the bad ones
        }
    };

    for (double sampleRate : { 44100.0, 96000.0 })
    {
        TB303Synth voice;
        voice.prepare (sampleRate);
        double peak = 0.0;

        for (int n = 0; n < (int) (sampleRate * 10.0); ++n)
        {
            if (n % 64 == 0)
            {
                TB303Inputs in;
                for (int row = 0; row < TB303Knobs::numKnobs; ++row)
                    in.knobs.*TB303Knobs::knobAt (row) = anyValue();
                in.knobs.diablo = unit (random) < 0.5f;
                in.pitchBend = anyValue();
                in.stepSeconds = anyValue();
                voice.setInputs (in);

                // Keys down, up or all let go; now and then a note far off the keyboard, whose
                // pitch is 0 Hz or beyond any number.
                const int note = pick (random) == 0 ? farOff (random) : keyboard (random);
                const float action = unit (random);
                if (action < 0.6f)
                    voice.noteOn (note, velocity (random));
                else if (action < 0.9f)
                    voice.noteOff (note);
                else
                    voice.releaseAllKeys();
            }

            double out = 0.0;
            voice.processSample (out);
            ASSERT_TRUE (std::isfinite (out)) << "sample " << n;
            ASSERT_LE (std::fabs (out), outputBound) << "sample " << n;
            peak = std::max (peak, std::fabs (out));
        }
        EXPECT_GT (peak, 0.1) << "the wild session must still make sound";
    }
}

TEST (TB303SynthVoice, SilenceAfterReleaseReachesExactZeros)
{
    // The processor renders with denormals flushed, and that is how the voice must reach
    // zero. Without flushing it gets there too as long as the tone low-pass's coefficient
    // is below one half (sample rates up to about 110 kHz): the smallest denormal times a
    // larger factor rounds back to itself, so the tone memory would hold it.
    struct Case { double sampleRate; float releaseRaw; float resonanceRaw; float driveRaw; bool diablo; bool flush; };
    const Case cases[] = {
        { 48000.0, 0.0f, 0.9f, 0.0f, false, false },  // shortest release
        { 44100.0, 0.5f, 1.0f, 1.0f, true, false },
        { 96000.0, 1.0f, 0.5f, 0.3f, false, false },  // longest release: 2040 ms
        { 48000.0, 1.0f, 1.0f, 1.0f, false, true },
        { 192000.0, 0.05f, 1.0f, 0.0f, true, true },
        { 176400.0, 0.7f, 0.2f, 0.6f, false, true },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<ScopedFlushDenormals> flush;
        if (c.flush)
            flush = std::make_unique<ScopedFlushDenormals>();

        auto frames = acidSession (c.sampleRate, 12.0, 8);
        const size_t releaseAt = (size_t) c.sampleRate; // one second of notes, then nothing
        for (size_t n = 0; n < frames.size(); ++n)
        {
            auto& fr = frames[n];
            fr.raw[4] = c.resonanceRaw;
            fr.raw[7] = c.releaseRaw;
            fr.raw[10] = c.driveRaw;
            fr.diablo = c.diablo;
            if (n >= releaseAt)
                fr.noteOn = -1;
            fr.noteOff = n == releaseAt;
        }

        TB303Synth voice;
        voice.prepare (c.sampleRate);
        size_t lastNonZero = 0;
        for (size_t n = 0; n < frames.size(); ++n)
        {
            applyFrame (voice, frames[n]);
            double out = 0.0;
            voice.processSample (out);
            if (out != 0.0)
                lastNonZero = n;
        }

        // Well before the session ends (a 2 s release needs about 8 s to fall below 1e-8).
        const double silentAfter = (double) (lastNonZero - releaseAt) / c.sampleRate;
        EXPECT_LT (silentAfter, 9.5) << "at " << c.sampleRate << " Hz, release " << c.releaseRaw;
        EXPECT_GT (lastNonZero, releaseAt) << "the release itself is heard";
    }
}

TEST (TB303SynthVoice, PrepareResetsTheRunningStateButNotTheInputsOrNotes)
{
    TB303Synth voice;
    voice.prepare (48000.0);
    const auto frames = acidSession (48000.0, 1.0, 6);
    for (const auto& fr : frames)
    {
        applyFrame (voice, fr);
        double out;
        voice.processSample (out);
    }

    voice.noteOn (57, 100);
    TB303Inputs given = voice.inputs();
    given.knobs.cutoff = 0.777f;
    voice.setInputs (given);
    voice.prepare (44100.0);

    EXPECT_EQ (voice.sampleRate(), 44100.0);
    const auto& s = voice.state();
    for (double zero : { s.mainPhase, s.detunePhase, s.subPhase, s.smoothedWaveform, s.accentEnv,
                         s.accentSweepEnv, s.accentCharge, s.ampEnv, s.filterEnv, s.resonanceEnv,
                         s.smoothedResonance, s.feedbackGain, s.ladderState[0], s.ladderState[1],
                         s.ladderState[2], s.ladderState[3], s.driveLimiterGainDb, s.ceilingLimiterGainDb,
                         s.toneState, s.lowCutX1, s.lowCutX2, s.lowCutY1, s.lowCutY2 })
        EXPECT_EQ (zero, 0.0);
    EXPECT_FALSE (s.accentEnvDecaying || s.accentSweepEnvDecaying || s.ampEnvDecaying || s.filterEnvDecaying);
    EXPECT_TRUE (voice.note().gate);
    EXPECT_EQ (voice.note().targetFrequency, TB303Synth::noteFrequency (57));
    EXPECT_EQ (voice.inputs().knobs.cutoff, 0.777f);
    EXPECT_EQ (voice.inputs().knobs.decay, given.knobs.decay);
    EXPECT_EQ (voice.inputs().stepSeconds, given.stepSeconds);

    const auto& fixed = voice.fixedCoefficients();
    EXPECT_NEAR (fixed.tone, std::exp (-4.605170185988091 / (0.06 * 44.1)), 1e-15);
    EXPECT_NEAR (fixed.slow, std::exp (-4.605170185988091 / (6.0 * 44.1)), 1e-15);
    EXPECT_NEAR (fixed.fast, std::exp (-4.605170185988091 / (1.0 * 44.1)), 1e-15);

    // The first sample after prepare blends at the WAVEFORM the voice has, not from 0.
    double out;
    voice.processSample (out);
    EXPECT_EQ (voice.state().smoothedWaveform, (double) given.knobs.osc);
}

// The voice plays notes by itself, without a processor: what a key going down or up does.
TEST (TB303SynthNotes, KeysDownAndUpSteerGateGlideAndAccent)
{
    TB303Synth voice;
    voice.prepare (48000.0);

    EXPECT_FALSE (voice.noteOn (60, 120)) << "the first key is not legato";
    EXPECT_TRUE (voice.note().gate);
    EXPECT_TRUE (voice.note().accented);
    EXPECT_FALSE (voice.note().slide);
    EXPECT_DOUBLE_EQ (voice.note().currentFrequency, TB303Synth::noteFrequency (60));

    EXPECT_TRUE (voice.noteOn (67, 127)) << "a second key glides";
    EXPECT_FALSE (voice.note().accented) << "a slide is never accented";
    EXPECT_TRUE (voice.note().slide);
    EXPECT_DOUBLE_EQ (voice.note().targetFrequency, TB303Synth::noteFrequency (67));
    EXPECT_DOUBLE_EQ (voice.note().currentFrequency, TB303Synth::noteFrequency (60)) << "the glide starts where it was";

    EXPECT_EQ (voice.noteOff (61), TB303Synth::KeyUp::wasNotDown);
    EXPECT_EQ (voice.noteOff (67), TB303Synth::KeyUp::glidedToLowest);
    EXPECT_DOUBLE_EQ (voice.note().targetFrequency, TB303Synth::noteFrequency (60));

    voice.noteOn (60, 90);   // struck again while down: still one key
    EXPECT_EQ (voice.noteOff (60), TB303Synth::KeyUp::released);
    EXPECT_FALSE (voice.note().gate);
    EXPECT_TRUE (voice.heldNotes().empty());

    EXPECT_DOUBLE_EQ (TB303Synth::noteFrequency (69), 220.0);
    EXPECT_FLOAT_EQ (TB303Synth::pitchBendFromWheel (8192), 0.5f);
    EXPECT_FLOAT_EQ (TB303Synth::pitchBendFromWheel (16383), 1.0f);
}
