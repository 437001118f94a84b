#include "tb303Synth.h"
#include "tb303SynthFastMaths.h"

#include <algorithm>
#include <cmath>

// The per-sample stages are inlined into their passes and the passes into the renderer, so
// that the renderer's local copy of the running state can stay in registers throughout.
#if defined (_MSC_VER)
 #define TB303_ALWAYS_INLINE __forceinline
#else
 #define TB303_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

namespace
{
    /** Samples per pass of the renderer (see TB303Synth::render()); its tables for that many
        samples live on the stack. */
    constexpr int chunkLength = 32;

    // ln 0.01: a one-pole step covers 99 % of a jump in the given time.
    constexpr double lnOnePercent = -4.605170185988091;

    // 2^(1/24) - 1: full detune puts the second oscillator a quarter tone sharp.
    constexpr double quarterTone = 0.02930223664;

    constexpr double largestNoise = 2147483647.0;

    constexpr double twoPi = 6.283185307179586;

    // The DC blocker's corner: far below any note, fast enough to settle within a beat.
    constexpr double dcBlockerCornerHz = 5.0;

    // Below these input levels the limiters' static curves are the identity (L <= -1 dB and
    // L <= -5.5 dB), so the gain target is exactly 0 dB and no logarithm is needed.
    constexpr double driveLimiterLinearBelow = 0.89;     // 20 log10 0.89  = -1.01 dB
    constexpr double ceilingLimiterLinearBelow = 0.53;   // 20 log10 0.53  = -5.51 dB

    // ln(10) / 20: a gain of G dB is exp(G × ln(10) / 20) = 10^(G / 20).
    constexpr double decibelsToExponent = 0.11512925464970229;

    // |G| below this puts the exponent under 1.2e-18, far inside the half-ulp around 1, so the
    // gain is exactly 1 and exp() can be skipped.
    constexpr double unityGainBelowDb = 1.0e-17;

    /** The reference rendering: every formula as written, with the library's functions. */
    struct ExactMaths
    {
        static constexpr bool closedFormLadder = true;
        static double tanh (double x) noexcept { return std::tanh (x); }
        static void tanhInPlace (double* values, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                values[i] = std::tanh (values[i]);
        }
        static float sinf (float x) noexcept { return std::sin (x); }
        static double tan (double x) noexcept { return std::tan (x); }
        static double decibels (double level) noexcept { return 20.0 * std::log10 (level); }
        static double exp (double x) noexcept { return std::exp (x); }
    };

    /** The rendering the plug-in plays. Each difference changes the output by about rounding:
        exp inline (to rounding), tanh by a rational function (absolute error below 1e-9), the
        sub sine by a series (the same single-precision value or its neighbour), tan from a
        continued fraction (relative error below 1e-15 on the ladder's range), the level in dB
        through log instead of log10 (one rounding more), and the ladder solved by elimination
        (the same linear system, a different order of operations, and the estimate's division
        as a multiplication by its inverse). The fast-versus-exact test
        holds the sum of it all more than 100 dB below the signal. */
    struct FastMaths
    {
        static constexpr bool closedFormLadder = false;
        static double tanh (double x) noexcept { return tb303fast::tanh (x); }
        static void tanhInPlace (double* values, int n) noexcept { tb303fast::tanhInPlace (values, n); }
        static float sinf (float x) noexcept { return tb303fast::sinWithinOneTurn (x); }
        static double tan (double x) noexcept { return tb303fast::tanQuarterTurn (x); }
        static double decibels (double level) noexcept { return tb303fast::decibels (level); }
        static double exp (double x) noexcept { return tb303fast::exp (x); }
    };

    double quadraticOctaves (double x) noexcept
    {
        // About one octave each way: Q(0) = 0.5, Q(0.5) = 1, Q(1) = 2.
        return x * x + 0.5 * x + 0.5;
    }

    template <typename Maths>
    TB303_ALWAYS_INLINE double decibelsToGain (double gainDb) noexcept
    {
        if (std::fabs (gainDb) < unityGainBelowDb)
            return 1.0;
        return Maths::exp (gainDb * decibelsToExponent);
    }

    // Not-a-number or infinite levels and amounts would turn into NaN further down
    // (inf × 0); they count as 0.
    double finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? (double) value : 0.0;
    }

    double clampedOrZero (float value, double lowest, double highest) noexcept
    {
        if (std::isnan (value))
            return 0.0;
        if (value < lowest)
            return lowest;
        return value > highest ? highest : (double) value;
    }

    /** A phase far outside 0..1 (a step of a whole cycle or more per sample, or a negative
        one) wraps by whole cycles; one that is not a finite number restarts at 0, so the
        oscillators can never get stuck on NaN. */
    double wrapFar (double phase) noexcept
    {
        if (! std::isfinite (phase))
            return 0.0;
        const double wrapped = phase - std::floor (phase);
        return (wrapped >= 0.0 && wrapped < 1.0) ? wrapped : 0.0;
    }

    // A phase that runs past the end of a cycle keeps what it ran past: a period lasts a
    // fractional number of samples on average, so every note is in tune at any sample rate.
    TB303_ALWAYS_INLINE double wrapPhase (double phase) noexcept
    {
        if (phase >= 1.0)
            phase -= 1.0;
        return (phase >= 0.0 && phase < 1.0) ? phase : wrapFar (phase);
    }
}

//==============================================================================
TB303Synth::Settings TB303Synth::settingsOf (const TB303Inputs& inputs, bool accented) noexcept
{
    const TB303Knobs& knobs = inputs.knobs;
    const bool diablo = knobs.diablo;

    Settings units {};
    units.waveform = knobs.osc;
    units.tune = knobs.tune;
    units.pitchBend = inputs.pitchBend;
    units.detune = knobs.detune;
    units.subAmount = knobs.subAmount;
    units.drive = knobs.drive;
    units.diablo = diablo;

    // DIABLO opens the cutoff range downwards and upwards and allows more resonance.
    units.cutoffHz = diablo ? 50.0f + 2450.0f * knobs.cutoff : 200.0f + 1920.0f * knobs.cutoff;

    // An accent gets less resonance the darker the cutoff is set.
    float res = diablo ? 0.02f + 0.798f * knobs.resonance : 0.02f + 0.74f * knobs.resonance;
    if (accented)
        res *= 1.0f - 0.46f * (1.0f - knobs.cutoff);
    units.resonance = res;

    units.envMod = 0.223f + 0.777f * knobs.envMod;
    units.decayMs = diablo ? 130.0 + 6000.0 * (double) knobs.decay : 200.0 + 6000.0 * (double) knobs.decay;
    units.releaseMs = 40.0f + 2000.0f * knobs.release;
    units.accentAmount = 0.18f + 0.82f * knobs.accent;
    units.outputGain = 1.41f * knobs.output;
    units.stepSeconds = inputs.stepSeconds;
    return units;
}

//==============================================================================
double TB303Synth::coefficientForSamples (double samples)
{
    if (! (samples > 0.0))
        return 0.0;
    return std::exp (lnOnePercent / samples);
}

double TB303Synth::coefficient (double timeMs) const
{
    return coefficientForSamples (timeMs * fixed.sampleRate * 0.001);
}

double TB303Synth::cached (CachedCoefficient& cache, double timeMs) const
{
    const double samples = timeMs * fixed.sampleRate * 0.001;

    if (samples != cache.samples)
    {
        cache.samples = samples;
        cache.value = coefficientForSamples (samples);
    }

    return cache.value;
}

//==============================================================================
void TB303Synth::prepare (double newSampleRate)
{
    fixed.sampleRate = newSampleRate;

    // Every running value starts from zero; only the noise source runs on.
    const auto noise = running.noiseState;
    running = TB303VoiceState {};
    running.noiseState = noise;
    blendStarted = false;

    fixed.slow = coefficient (6.0);
    fixed.fast = coefficient (1.0);
    fixed.tone = coefficient (0.06);
    fixed.normalAttack = coefficient (1.1);
    fixed.accentAttack = coefficient (30.0);
    fixed.ampDecay = coefficient (6000.0);
    fixed.accentRelease = coefficient (10.1);
    fixed.driveAttack = coefficient (0.25);
    fixed.ceilingAttack = coefficient (0.001);
    fixed.ceilingRelease = coefficient (0.01);
    fixed.dcBlocker = std::exp (-twoPi * dcBlockerCornerHz / newSampleRate);

    // 100 Hz second-order high-pass, Q = 0.8 (audio-EQ-cookbook form), kept divided by a0.
    const double w0 = 628.3185307179587 / newSampleRate;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / 1.6;
    const double b0 = (1.0 + cosW0) / 2.0;
    const double b1 = -(1.0 + cosW0);
    const double b2 = (1.0 + cosW0) / 2.0;
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * cosW0;
    const double a2 = 1.0 - alpha;
    fixed.lowCutN0 = b0 / a0;
    fixed.lowCutN1 = b1 / a0;
    fixed.lowCutN2 = b2 / a0;
    fixed.lowCutM1 = a1 / a0;
    fixed.lowCutM2 = a2 / a0;
}

//==============================================================================
/** The per-sample values of one chunk. The control pass fills the first group sample by
    sample; the oscillator and ladder passes then work on whole arrays, element by element,
    which the compiler can do several samples at a time; the audio pass reads them back. */
struct TB303Synth::Chunk
{
    // From the control pass.
    double mix[chunkLength];        // the main and detuned oscillators' mix
    double subPhase[chunkLength];   // the sub-oscillator's phase at this sample
    double noise[chunkLength];      // the noise offset
    double level[chunkLength];      // the amplitude envelope plus the accent's share
    double cutoff[chunkLength];     // fc, Hz
    double feedback[chunkLength];   // the ladder's feedback k

    // From the oscillator pass: the oscillators' sum, then in place the oscillator stage's
    // output after the tanh; and the ladder's input x.
    double osc[chunkLength];
    double x[chunkLength];

    // From the ladder pass: the warped cutoff and, for the elimination, its factors.
    double rho[chunkLength];
    double r1[chunkLength], r2[chunkLength], r3[chunkLength], r4[chunkLength];
    double b1[chunkLength], b2[chunkLength], b3[chunkLength], b4[chunkLength];
    double gain[chunkLength];       // u's share of y4
    double inverse[chunkLength];    // 1 / (1 + gain × k)

    // Only while the inputs move (a ramp): the levels that the later passes would otherwise
    // take from the run.
    double subLevel[chunkLength];
    double driveGain[chunkLength], makeDownGain[chunkLength], outputGain[chunkLength];
};

void TB303Synth::processSample (double& out)
{
    render<FastMaths, false> (&out, 1, nullptr);
}

void TB303Synth::processSamples (double* out, int numSamples)
{
    render<FastMaths, false> (out, numSamples, nullptr);
}

void TB303Synth::processSamplesTowards (const TB303Inputs& end, double* out, int numSamples)
{
    if (numSamples <= 0)
    {
        currentInputs = end;
        return;
    }

    const Run from = beginRun();
    currentInputs = end;
    Run to = beginRun();

    // The times halfway along (to first order), so that they neither lead nor lag the knob.
    auto halfway = [] (double a, double b) { return 0.5 * (a + b); };
    to.decayCoefficient = halfway (from.decayCoefficient, to.decayCoefficient);
    to.releaseCoefficient = halfway (from.releaseCoefficient, to.releaseCoefficient);
    to.sweepReleaseCoefficient = halfway (from.sweepReleaseCoefficient, to.sweepReleaseCoefficient);
    to.resonanceReleaseCoefficient = halfway (from.resonanceReleaseCoefficient, to.resonanceReleaseCoefficient);

    const Ramp ramp { &from, &to, numSamples };
    render<FastMaths, true> (out, numSamples, &ramp);
}

void TB303Synth::processSampleExact (double& out)
{
    render<ExactMaths, false> (&out, 1, nullptr);
}

TB303Synth::Run TB303Synth::beginRun()
{
    // Every value here depends only on the inputs and notes, which stay the same for the
    // whole run; computing them once gives the same bits as computing them per sample.
    const bool accented = playing.accented;
    const Settings settings = settingsOf (currentInputs, accented);

    Run run;
    run.fixed = fixed;
    run.gate = playing.gate;
    run.targetFrequency = playing.targetFrequency;

    // Accents always get a 30 ms attack and a 260 ms decay, whatever the DECAY knob says.
    run.attackCoefficient = accented ? fixed.accentAttack   // c(30)
                                     : fixed.normalAttack;  // c(1.1)
    const double decayMs = accented ? 260.0 : settings.decayMs;
    run.accentLevel = accented ? 1.0 : 0.0;
    run.decayCoefficient = cached (decayCoefficient, decayMs);
    run.sweepReleaseCoefficient = cached (sweepReleaseCoefficient, settings.stepSeconds * 24000.0);
    run.releaseCoefficient = cached (releaseCoefficient, (double) settings.releaseMs);
    run.resonanceReleaseCoefficient = cached (resonanceReleaseCoefficient, (double) settings.releaseMs - 10.0);

    // One-pole approach in Hz over a sixty-fourth note. A glide shorter than one sample
    // (or from a nonsensical tempo) would overshoot and diverge, so it becomes a jump.
    run.glideSamples = fixed.sampleRate * settings.stepSeconds * 0.25;
    run.glides = playing.slide && run.glideSamples >= 1.0;

    run.tuneFactor = quadraticOctaves (settings.tune);
    run.bendFactor = quadraticOctaves (settings.pitchBend);
    run.detuneRatio = 1.0 + quarterTone * (double) settings.detune;

    // After prepare() the blend starts at the waveform it is given rather than sweeping from 0.
    if (! blendStarted)
    {
        if (std::isfinite (settings.waveform))
            running.smoothedWaveform = settings.waveform;
        blendStarted = true;
    }

    // A blend target that is not a number holds the blend where it is; an infinite one
    // would turn the smoother into NaN the same way, so it is held too.
    run.blendTarget = std::isfinite (settings.waveform) ? settings.waveform : (float) running.smoothedWaveform;
    run.subLevel = finiteOrZero (settings.subAmount);

    const double t = finiteOrZero (settings.accentAmount);
    const double e = settings.envMod;
    run.accentLevelDepth = 2.0 * t;
    run.accentCutoffDepth = 0.1 * t;
    run.sweepCutoffDepth = t;
    run.accentResonanceDepth = 0.28 * t;
    run.envelopeDepth = 6.0 * e;
    run.cutoffHz = settings.cutoffHz;
    run.resonance = settings.resonance;

    // The limits by mode. Written as comparisons later, so a floor that is not a number
    // leaves fc alone.
    if (settings.diablo)
    {
        run.resonanceLimit = 0.8;
        run.cutoffFloor = 50.0;
    }
    else if (accented)
    {
        run.resonanceLimit = 0.8;
        run.cutoffFloor = 200.0 + 90.37 * e;
    }
    else
    {
        run.resonanceLimit = 0.76;
        run.cutoffFloor = 150.0 + 50.0 * (1.0 - e);
    }

    // Resonance is smoothed faster on accents.
    run.resonanceSmoothing = accented ? fixed.fast : fixed.slow;

    // Inputs outside their ranges could push the output past full scale; they are held
    // to what the knobs can produce (and a value that is not a number counts as 0).
    const double d = clampedOrZero (settings.drive, 0.0, 1.0);
    run.driveGain = 1.0 + 10.0 * d;
    run.makeDownGain = 1.0 - 0.5 * d;
    run.outputGain = clampedOrZero (settings.outputGain, 0.0, 1.41);
    return run;
}

void TB303Synth::moveAlong (Run& live, const Ramp& ramp, double t)
{
    const Run& a = *ramp.from;
    const Run& b = *ramp.to;
    auto at = [t] (double from, double to) { return from + (to - from) * t; };

    live.tuneFactor = at (a.tuneFactor, b.tuneFactor);
    live.bendFactor = at (a.bendFactor, b.bendFactor);
    live.detuneRatio = at (a.detuneRatio, b.detuneRatio);
    live.blendTarget = at (a.blendTarget, b.blendTarget);
    live.subLevel = at (a.subLevel, b.subLevel);
    live.accentLevelDepth = at (a.accentLevelDepth, b.accentLevelDepth);
    live.accentCutoffDepth = at (a.accentCutoffDepth, b.accentCutoffDepth);
    live.sweepCutoffDepth = at (a.sweepCutoffDepth, b.sweepCutoffDepth);
    live.accentResonanceDepth = at (a.accentResonanceDepth, b.accentResonanceDepth);
    live.envelopeDepth = at (a.envelopeDepth, b.envelopeDepth);
    live.cutoffHz = at (a.cutoffHz, b.cutoffHz);
    live.resonance = at (a.resonance, b.resonance);
    live.cutoffFloor = at (a.cutoffFloor, b.cutoffFloor);
    live.driveGain = at (a.driveGain, b.driveGain);
    live.makeDownGain = at (a.makeDownGain, b.makeDownGain);
    live.outputGain = at (a.outputGain, b.outputGain);
}

template <typename Maths, bool Ramping>
void TB303Synth::render (double* out, int numSamples, const Ramp* ramp)
{
    if (numSamples <= 0)
        return;

    // A ramp's levels change per sample in this copy; everything else is the ramp's end's.
    Run run = Ramping ? *ramp->to : beginRun();

    // Without a glide the pitch, and with it the phase steps, stay put for the whole run.
    double frequency = run.glides ? playing.currentFrequency : playing.targetFrequency;
    PhaseSteps steps = phaseSteps (frequency, run);

    // The running state is worked on in a local copy (see TB303VoiceState), chunk by chunk:
    // first what does not depend on the audio (oscillators, envelopes, targets, the ladder's
    // factors), then the audio path itself, sample by sample.
    TB303VoiceState voice = running;
    Chunk chunk;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min (chunkLength, numSamples - start);
        advanceControls<Ramping> (voice, run, ramp, start, frequency, steps, chunk, n);
        shapeOscillators<Maths, Ramping> (run, chunk, n);
        ladderCoefficients<Maths> (run.fixed, chunk, n);
        renderAudio<Maths, Ramping> (voice, run, chunk, out + start, n);
        voice.oscSignal = chunk.osc[n - 1];
    }

    running = voice;
    playing.currentFrequency = frequency;
}

TB303_ALWAYS_INLINE TB303Synth::PhaseSteps TB303Synth::phaseSteps (double frequency, const Run& run)
{
    const double f = frequency * run.tuneFactor * run.bendFactor;

    // Halving is exact, so half of f / sampleRate is bit for bit (0.5 × f) / sampleRate.
    const double mainStep = f / run.fixed.sampleRate;
    return { mainStep, f * run.detuneRatio / run.fixed.sampleRate, 0.5 * mainStep };
}

template <bool Ramping>
TB303_ALWAYS_INLINE void TB303Synth::advanceControls (TB303VoiceState& voice, Run& run, const Ramp* ramp, int done,
                                                      double& frequency, PhaseSteps& steps, Chunk& chunk, int n)
{
    for (int i = 0; i < n; ++i)
    {
        if constexpr (Ramping)
        {
            // The first sample of a ramp already moves; the last one arrives at its end.
            moveAlong (run, *ramp, (double) (done + i + 1) / (double) ramp->length);
            steps = phaseSteps (frequency, run);
            chunk.subLevel[i] = run.subLevel;
            chunk.driveGain[i] = run.driveGain;
            chunk.makeDownGain[i] = run.makeDownGain;
            chunk.outputGain[i] = run.outputGain;
        }

        if (run.glides)
        {
            frequency = frequency + (run.targetFrequency - frequency) / run.glideSamples;
            steps = phaseSteps (frequency, run);
        }

        advanceOscillators (voice, steps, run, chunk, i);
        runEnvelopes (voice, run);
        computeTargets (voice, run);

        // Accents add level on top of the amplitude envelope.
        chunk.level[i] = voice.ampEnv + run.accentLevelDepth * voice.accentEnv;
        chunk.cutoff[i] = voice.cutoffTarget;
        chunk.feedback[i] = smoothResonance (voice, voice.resonanceTarget, run.resonanceSmoothing);
    }
}

TB303_ALWAYS_INLINE void TB303Synth::advanceOscillators (TB303VoiceState& voice, const PhaseSteps& steps, const Run& run,
                                     Chunk& chunk, int i)
{
    const double r = (double) voice.nextNoise();

    // This sample's waveform uses the phases as they were; the overshoot past 1 is dropped,
    // so every period is a whole number of samples.
    const double pA = voice.mainPhase, pB = voice.detunePhase;
    chunk.subPhase[i] = voice.subPhase;
    voice.mainPhase = wrapPhase (pA + steps.main);
    voice.detunePhase = wrapPhase (pB + steps.detuned);
    voice.subPhase = wrapPhase (voice.subPhase + steps.sub);

    const double w = run.blendTarget;
    voice.smoothedWaveform = w + (voice.smoothedWaveform - w) * run.fixed.slow;
    const double blend = voice.smoothedWaveform;

    const double sqA = pA < 0.5 ? 1.0 : -1.0;
    const double sqB = pB < 0.5 ? 1.0 : -1.0;
    const double sawA = 2.0 * pA - 1.0;
    const double sawB = 2.0 * pB - 1.0;

    // The main oscillator enters at double weight and the detuned one is subtracted.
    chunk.mix[i] = blend * (2.0 * sqA - sqB) + (1.0 - blend) * (sawB - 2.0 * sawA);
    chunk.noise[i] = 0.001 * r / largestNoise;
}

template <typename Maths, bool Ramping>
TB303_ALWAYS_INLINE void TB303Synth::shapeOscillators (const Run& run, Chunk& chunk, int n)
{
    // A sub level of 0 adds a zero of either sign; the positive noise offset that follows
    // makes the sign irrelevant, so the sine is only computed when it can be heard.
    double* beforeTanh = chunk.osc;
    if constexpr (Ramping)
    {
        for (int i = 0; i < n; ++i)
        {
            const double sub = chunk.subLevel[i] * (double) Maths::sinf ((float) (chunk.subPhase[i] * 6.283185307179586));
            beforeTanh[i] = chunk.mix[i] + sub + chunk.noise[i];
        }
    }
    else if (run.subLevel != 0.0)
    {
        for (int i = 0; i < n; ++i)
        {
            const double sub = run.subLevel * (double) Maths::sinf ((float) (chunk.subPhase[i] * 6.283185307179586));
            beforeTanh[i] = chunk.mix[i] + sub + chunk.noise[i];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            beforeTanh[i] = chunk.mix[i] + 0.0 + chunk.noise[i];
    }

    Maths::tanhInPlace (chunk.osc, n);

    for (int i = 0; i < n; ++i)
        chunk.x[i] = 0.5 * chunk.osc[i] * chunk.level[i];
}

TB303_ALWAYS_INLINE void TB303Synth::stepAccentEnvelope (double& env, bool& decaying, double& charge, double level, double ca, double cd)
{
    // Decaying, the envelope carries the accent charge with it; rising, it heads for the
    // charge plus this note's accent, so consecutive accents build up.
    if (decaying)
    {
        env = env * cd;
        charge = env;
    }
    else
    {
        const double target = charge + level;
        env = target + (env - target) * ca;
        if (env >= target - 0.0001)
            decaying = true;
    }
}

TB303_ALWAYS_INLINE void TB303Synth::runEnvelopes (TB303VoiceState& voice, const Run& run)
{
    if (run.gate)
    {
        const double level = run.accentLevel;
        const double ca = run.attackCoefficient;
        const double cd = run.decayCoefficient;

        // The sweep envelope rises from the charge as the level envelope left it.
        stepAccentEnvelope (voice.accentEnv, voice.accentEnvDecaying, voice.accentCharge, level, ca, cd);
        stepAccentEnvelope (voice.accentSweepEnv, voice.accentSweepEnvDecaying, voice.accentCharge, level, ca, cd);

        if (voice.ampEnvDecaying)
        {
            voice.ampEnv = voice.ampEnv * run.fixed.ampDecay;
        }
        else
        {
            voice.ampEnv = 1.0 + (voice.ampEnv - 1.0) * run.fixed.normalAttack;
            if (voice.ampEnv >= 0.9999)
                voice.ampEnvDecaying = true;
        }

        if (voice.filterEnvDecaying)
        {
            voice.filterEnv = (voice.filterEnv + 0.4) * cd - 0.4;
        }
        else
        {
            voice.filterEnv = 1.0 + (voice.filterEnv - 1.0) * ca;
            if (voice.filterEnv >= 0.9999)
                voice.filterEnvDecaying = true;
        }

        voice.resonanceEnv = 1.0;
    }
    else
    {
        voice.accentEnvDecaying = voice.accentSweepEnvDecaying = voice.ampEnvDecaying = voice.filterEnvDecaying = false;

        voice.accentEnv = voice.accentEnv * run.fixed.accentRelease;
        voice.accentSweepEnv = voice.accentSweepEnv * run.sweepReleaseCoefficient;
        voice.accentCharge = voice.accentSweepEnv;

        const double cr = run.releaseCoefficient;
        voice.ampEnv = voice.ampEnv * cr;
        voice.filterEnv = (voice.filterEnv + 0.4) * cr - 0.4;
        voice.resonanceEnv = voice.resonanceEnv * run.resonanceReleaseCoefficient;
    }
}

TB303_ALWAYS_INLINE void TB303Synth::computeTargets (TB303VoiceState& voice, const Run& run)
{
    const double mq = voice.filterEnv * std::fabs (voice.filterEnv);
    const double rq = voice.resonanceEnv * std::fabs (voice.resonanceEnv);
    const double sweepAboveOne = voice.accentSweepEnv - 1.0 > 0.0 ? voice.accentSweepEnv - 1.0 : 0.0;

    double fc = run.cutoffHz * (1.0 + run.envelopeDepth * (run.accentCutoffDepth * voice.accentEnv + mq
                                                           + run.sweepCutoffDepth * sweepAboveOne));
    if (std::isnan (fc))
        fc = 0.5;

    double res = run.resonance * rq + run.accentResonanceDepth * voice.accentEnv;
    if (std::isnan (res))
        res = 0.5;

    // Negative resonance (only from inputs outside their range) would turn the ladder's
    // feedback positive and let it run away; the limits by mode below only cap it.
    if (res < 0.0)
        res = 0.0;

    if (res > run.resonanceLimit)
        res = run.resonanceLimit;
    if (fc < run.cutoffFloor)
        fc = run.cutoffFloor;

    voice.cutoffTarget = fc;
    voice.resonanceTarget = res;
}

TB303_ALWAYS_INLINE double TB303Synth::smoothResonance (TB303VoiceState& voice, double res, double smoothing)
{
    // Resonance is smoothed; the cutoff is not.
    voice.smoothedResonance = res + (voice.smoothedResonance - res) * smoothing;
    voice.feedbackGain = 20.0 * voice.smoothedResonance;
    return voice.feedbackGain;
}

//==============================================================================
namespace
{
    /** Soft clip after the feedback is subtracted: unchanged inside +-0.82, approaching +-1 beyond.
        u arrives rounded to single precision and a clipped value is rounded again. */
    template <typename Maths>
    TB303_ALWAYS_INLINE double softClip (double u) noexcept
    {
        if (u > 0.82)
            return (float) (0.82 + 0.18 * Maths::tanh ((u - 0.82) / 0.18));
        if (u < -0.82)
            return (float) (-0.82 - 0.18 * Maths::tanh ((-0.82 - u) / 0.18));
        return u;
    }

    /** The ladder's output with its make-up gain, flushed to zero below 1e-8. */
    TB303_ALWAYS_INLINE double madeUp (double y4, double k) noexcept
    {
        double v = (1.0 + k / 2.0) * y4;
        if (std::fabs (v) < 1.0e-8)
            v = 0.0;
        return v;
    }
}

template <typename Maths>
TB303_ALWAYS_INLINE void TB303Synth::ladderCoefficients (const FixedCoefficients& fixedCoefficients, Chunk& chunk, int n)
{
    const double nyquist = fixedCoefficients.sampleRate * 0.5;
    for (int i = 0; i < n; ++i)
    {
        double rho = chunk.cutoff[i] / nyquist;
        if (rho > 1.0)
            rho = 1.0;
        if (rho < 0.0)
            rho = 0.0;
        chunk.rho[i] = rho;
    }

    if constexpr (! Maths::closedFormLadder)
    {
        // The closed-form polynomials are the solution of four trapezoidal stages,
        //   y1 = z0 + 2g (u - y1 + y2),  y2 = z1 + g (y1 - 2 y2 + y3),
        //   y3 = z2 + g (y2 - 2 y3 + y4), y4 = z3 + g (y3 - 2 y4),
        // a tridiagonal system. Eliminating from the output stage down expresses each stage
        // through the one before it, with factors that depend on g alone (and so only on the
        // cutoff, which is known before the audio is): a few multiply-adds per sample on the
        // audio's path instead of twenty polynomials and five divisions.
        //
        // With d = 1 + 2g, the stage divisors are ratios of the continuants p4 = d,
        // p3 = d p4 - g^2, p2 = d p3 - g^2 p4, p1 = d p2 - 2 g^2 p3; p1 is the closed form's D,
        // so the input's share of y4 is 2 g^4 / p1 there as here. The estimate's division by
        // 1 + gain × k becomes a multiplication by its inverse, worked out here: one more
        // rounding, and it keeps the division off the path from one sample to the next.
        for (int i = 0; i < n; ++i)
        {
            const double g = 2.0 * Maths::tan (1.57079632679 * chunk.rho[i] * 0.5);
            const double d = 1.0 + 2.0 * g;
            const double gg = g * g;
            const double p4 = d;
            const double p3 = d * p4 - gg;
            const double p2 = d * p3 - gg * p4;
            const double p1 = d * p2 - 2.0 * gg * p3;

            const double r4 = 1.0 / p4, r3 = p4 / p3, r2 = p3 / p2, r1 = p2 / p1;
            chunk.r1[i] = r1;
            chunk.r2[i] = r2;
            chunk.r3[i] = r3;
            chunk.r4[i] = r4;
            chunk.b1[i] = 2.0 * g * r1;
            chunk.b2[i] = g * r2;
            chunk.b3[i] = g * r3;
            chunk.b4[i] = g * r4;

            const double gain = 2.0 * gg * gg / p1; // u's share of y4, the product of the four b_i
            chunk.gain[i] = gain;
            chunk.inverse[i] = 1.0 / (1.0 + gain * chunk.feedback[i]);
        }
    }
}

template <typename Maths>
TB303_ALWAYS_INLINE double TB303Synth::solveLadder (TB303VoiceState& voice, const Chunk& chunk, int i)
{
    const double x = chunk.x[i], k = chunk.feedback[i];
    double* z = voice.ladderState;
    const double z0 = z[0], z1 = z[1], z2 = z[2], z3 = z[3];

    if constexpr (Maths::closedFormLadder)
    {
        const double g = 2.0 * Maths::tan (1.57079632679 * chunk.rho[i] * 0.5);
        const double g2 = g * g, g3 = g2 * g, g4 = g3 * g;

        // Zero-delay feedback solved in closed form: S is what the states alone contribute.
        const double D = 2.0 * g4 + 16.0 * g3 + 20.0 * g2 + 8.0 * g + 1.0;
        const double G = 2.0 * g4 / D;
        const double S = (g3 * z0 + (2.0 * g3 + g2) * z1 + (2.0 * g3 + 4.0 * g2 + g) * z2
                          + (2.0 * g3 + 9.0 * g2 + 6.0 * g + 1.0) * z3) / D;
        const double estimate = (G * x + S) / (1.0 + G * k);

        const double u = softClip<Maths> ((float) (x - k * estimate));
        voice.ladderInput = u;

        // Stage outputs from the clipped input and the old states (no iteration).
        const double y4 = G * u + S;
        const double y1 = ((8.0 * g4 + 20.0 * g3 + 12.0 * g2 + 2.0 * g) * u + (4.0 * g3 + 10.0 * g2 + 6.0 * g + 1.0) * z0
                           + (6.0 * g3 + 8.0 * g2 + 2.0 * g) * z1 + (4.0 * g3 + 2.0 * g2) * z2 + 2.0 * g3 * z3) / D;
        const double y2 = ((6.0 * g4 + 8.0 * g3 + 2.0 * g2) * u + (3.0 * g3 + 4.0 * g2 + g) * z0
                           + (6.0 * g3 + 11.0 * g2 + 6.0 * g + 1.0) * z1 + (4.0 * g3 + 4.0 * g2 + g) * z2
                           + (2.0 * g3 + g2) * z3) / D;
        const double y3 = ((4.0 * g4 + 2.0 * g3) * u + (2.0 * g3 + g2) * z0 + (4.0 * g3 + 4.0 * g2 + g) * z1
                           + (4.0 * g3 + 10.0 * g2 + 6.0 * g + 1.0) * z2 + (2.0 * g3 + 4.0 * g2 + g) * z3) / D;

        z[0] = z0 + 4.0 * g * (u - y1 + y2);
        z[1] = z1 + 2.0 * g * (y1 - 2.0 * y2 + y3);
        z[2] = z2 + 2.0 * g * (y2 - 2.0 * y3 + y4);
        z[3] = z3 + 2.0 * g * (y3 - 2.0 * y4);
        return y4;
    }
    else
    {
        // Stage i gives y_i = a_i + b_i × y_(i-1), with y_0 the ladder input u and
        // a_i = r_i × z_(i-1) + b_i × a_(i+1) from the states.
        const double b1 = chunk.b1[i], b2 = chunk.b2[i], b3 = chunk.b3[i], b4 = chunk.b4[i];
        const double a4 = chunk.r4[i] * z3;
        const double a3 = chunk.r3[i] * z2 + b3 * a4;
        const double a2 = chunk.r2[i] * z1 + b2 * a3;
        const double a1 = chunk.r1[i] * z0 + b1 * a2;

        // The states' part of the output (S of the closed form).
        const double S = a4 + b4 * (a3 + b3 * (a2 + b2 * a1));

        const double estimate = (chunk.gain[i] * x + S) * chunk.inverse[i];
        const double u = softClip<Maths> ((float) (x - k * estimate));
        voice.ladderInput = u;

        const double y1 = a1 + b1 * u;
        const double y2 = a2 + b2 * y1;
        const double y3 = a3 + b3 * y2;
        const double y4 = a4 + b4 * y3;

        // A trapezoidal state moves to twice the stage output minus itself.
        z[0] = 2.0 * y1 - z0;
        z[1] = 2.0 * y2 - z1;
        z[2] = 2.0 * y3 - z2;
        z[3] = 2.0 * y4 - z3;
        return y4;
    }
}

template <typename Maths, bool Ramping>
TB303_ALWAYS_INLINE void TB303Synth::renderAudio (TB303VoiceState& voice, const Run& run, const Chunk& chunk, double* out, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const double v = madeUp (solveLadder<Maths> (voice, chunk, i), chunk.feedback[i]);
        const double y = lowCut (voice, run.fixed, v);

        double shaped;
        if constexpr (Ramping)
            shaped = outputStage<Maths> (voice, run.fixed, y, chunk.driveGain[i], chunk.makeDownGain[i], chunk.outputGain[i]);
        else
            shaped = outputStage<Maths> (voice, run.fixed, y, run.driveGain, run.makeDownGain, run.outputGain);

        out[i] = blockDc (voice, run.fixed, shaped);
    }
}

double TB303Synth::ladderSample (double x, double fc, double res)
{
    Chunk chunk;
    chunk.x[0] = x;
    chunk.cutoff[0] = fc;
    chunk.feedback[0] = smoothResonance (running, res, playing.accented ? fixed.fast : fixed.slow);
    ladderCoefficients<FastMaths> (fixed, chunk, 1);
    return madeUp (solveLadder<FastMaths> (running, chunk, 0), chunk.feedback[0]);
}

double TB303Synth::processLadder (double x, double fc, double res)
{
    return ladderSample (x, fc, res);
}

TB303_ALWAYS_INLINE double TB303Synth::lowCut (TB303VoiceState& voice, const FixedCoefficients& k, double v)
{
    double y = k.lowCutN0 * v + k.lowCutN1 * voice.lowCutX1 + k.lowCutN2 * voice.lowCutX2
             - k.lowCutM1 * voice.lowCutY1 - k.lowCutM2 * voice.lowCutY2;

    voice.lowCutX2 = voice.lowCutX1;
    voice.lowCutX1 = v;

    // Flushed before it is stored, so silence settles to true zeros.
    if (std::fabs (y) < 1.0e-8)
        y = 0.0;

    voice.lowCutY2 = voice.lowCutY1;
    voice.lowCutY1 = y;
    return y;
}

double TB303Synth::processLowCut (double v)
{
    return lowCut (running, fixed, v);
}

double TB303Synth::processFilter (double x, double fc, double res)
{
    return processLowCut (processLadder (x, fc, res));
}

//==============================================================================
template <typename Maths>
TB303_ALWAYS_INLINE double TB303Synth::applyLimiter (double s, const LimiterCurve& curve, double& gainDb,
                                 double attackCoefficient, double releaseCoefficient)
{
    // Below the knee the static curve is the identity, so the target is exactly 0 dB and no
    // logarithm is needed; a level under 1e-8 (-160 dB) lands here too.
    const double level = std::fabs (s);
    double target = 0.0;

    if (level >= curve.linearBelow)
    {
        const double L = Maths::decibels (level);
        double F;
        if (L <= -curve.halfKneeDb)
            F = L;
        else if (L > curve.halfKneeDb)
            F = L / curve.ratio;
        else
            F = curve.inKnee (L);
        target = F - L;
    }

    // More reduction needed: attack; otherwise release.
    const double c = gainDb > target ? attackCoefficient : releaseCoefficient;
    gainDb = target + (gainDb - target) * c;

    return s * decibelsToGain<Maths> (gainDb);
}

template <typename Maths>
TB303_ALWAYS_INLINE double TB303Synth::driveLimiter (TB303VoiceState& voice, const FixedCoefficients& k, double x)
{
    // Threshold 0 dB, 2 dB soft knee, ratio 1000: where the drive distortion comes from.
    static constexpr LimiterCurve curve { driveLimiterLinearBelow, 1.0, 1000.0,
                                          [] (double L) { const double intoKnee = L + 1.0;
                                                          return L - 0.999 * (intoKnee * intoKnee) * 0.25; } };
    return applyLimiter<Maths> (x, curve, voice.driveLimiterGainDb, k.driveAttack, k.fast);
}

template <typename Maths>
TB303_ALWAYS_INLINE double TB303Synth::ceilingLimiter (TB303VoiceState& voice, const FixedCoefficients& k, double x)
{
    // Threshold 0 dB, 11 dB soft knee, ratio 100, acting within a sample.
    static constexpr LimiterCurve curve { ceilingLimiterLinearBelow, 5.5, 100.0,
                                          [] (double L) { const double intoKnee = L + 5.5;
                                                          return L - 0.99 * (intoKnee * intoKnee) / 22.0; } };
    return applyLimiter<Maths> (x, curve, voice.ceilingLimiterGainDb, k.ceilingAttack, k.ceilingRelease);
}

double TB303Synth::applyDriveLimiter (double s)
{
    return driveLimiter<FastMaths> (running, fixed, s);
}

double TB303Synth::applyCeilingLimiter (double p)
{
    return ceilingLimiter<FastMaths> (running, fixed, p);
}

template <typename Maths>
TB303_ALWAYS_INLINE double TB303Synth::outputStage (TB303VoiceState& voice, const FixedCoefficients& k, double y,
                                double driveGain, double makeDownGain, double gain)
{
    // The distortion comes from the fast limiter; the make-down keeps the level in check.
    const double s = driveGain * y;
    const double s2 = makeDownGain * driveLimiter<Maths> (voice, k, s);

    voice.toneState = s2 + (voice.toneState - s2) * k.tone;

    return gain * ceilingLimiter<Maths> (voice, k, voice.toneState);
}

double TB303Synth::processOutputStage (double y)
{
    const Settings settings = settingsOf (currentInputs, playing.accented);
    const double d = clampedOrZero (settings.drive, 0.0, 1.0);
    return outputStage<FastMaths> (running, fixed, y, 1.0 + 10.0 * d, 1.0 - 0.5 * d,
                                   clampedOrZero (settings.outputGain, 0.0, 1.41));
}

TB303_ALWAYS_INLINE double TB303Synth::blockDc (TB303VoiceState& voice, const FixedCoefficients& k, double x)
{
    double y = x - voice.dcBlockerX1 + k.dcBlocker * voice.dcBlockerY1;

    // Flushed before it is stored, so silence settles to true zeros.
    if (std::fabs (y) < 1.0e-8)
        y = 0.0;

    voice.dcBlockerX1 = x;
    voice.dcBlockerY1 = y;
    return y;
}

double TB303Synth::processDcBlocker (double x)
{
    return blockDc (running, fixed, x);
}

//==============================================================================
double TB303Synth::noteFrequency (int note) noexcept
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0) * 0.5;
}

float TB303Synth::pitchBendFromWheel (int value) noexcept
{
    return std::round ((float) value / 16383.0f * 1000.0f) / 1000.0f;
}

bool TB303Synth::noteOn (int note, int velocity) noexcept
{
    const bool legato = ! keysDown.empty();

    playing.targetFrequency = noteFrequency (note);
    if (! legato)
        playing.currentFrequency = playing.targetFrequency;

    // A note that opens the gate starts the main oscillator's cycle afresh; a fresh note (not
    // a legato one) also restarts the detuned and sub oscillators.
    if (! playing.gate)
        running.mainPhase = 0.0;

    playing.gate = true;
    playing.accented = velocity >= 110 && ! legato;
    playing.slide = legato;

    if (! legato)
    {
        running.detunePhase = 0.0;
        running.subPhase = 0.0;
    }

    keysDown.set (note, velocity);
    return legato;
}

TB303Synth::KeyUp TB303Synth::noteOff (int note) noexcept
{
    const bool wasDown = keysDown.contains (note);
    keysDown.erase (note);

    if (keysDown.empty())
    {
        releaseAllKeys();
        return wasDown ? KeyUp::released : KeyUp::wasNotDown;
    }

    if (! wasDown)
        return KeyUp::wasNotDown;

    playing.targetFrequency = noteFrequency (keysDown.lowest());
    if (! playing.gate)
        running.mainPhase = 0.0;
    playing.gate = true;
    playing.accented = false;
    playing.slide = true;
    return KeyUp::glidedToLowest;
}

void TB303Synth::releaseAllKeys() noexcept
{
    keysDown.clear();
    playing.gate = false;
    playing.slide = false;
}
