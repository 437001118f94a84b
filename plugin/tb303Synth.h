#pragma once

#include <cstdint>
#include <limits>

/**
    The instrument's single monophonic voice.

    The processor writes the inputs and note fields directly before each sample and
    calls processSample() once per output sample. The voice renders in double precision
    from single-precision inputs; it knows nothing of the host, parameters or threads.

    Stage order inside processSample():
      1 pitch glide, 2 accent timing, 3 effective frequency / noise / phase advance,
      4 waveform smoothing and oscillator mix, 5 envelopes, 6 cutoff and resonance
      targets, 7 amplifier, 8 resonance smoothing / diode ladder / low-cut,
      9 drive, limiters, tone low-pass and output gain.

    Every time constant goes through one law, c(t) (see coefficient()). The fixed times are
    computed once by prepare(); the others are remembered and recomputed only when their
    time (in samples) changes. Both give exactly the same bits as calling exp() on every
    sample, as long as the sample rate changes only through prepare(). The ladder likewise
    keeps its integrator gain (a tangent) while the warped cutoff stays the same.
*/
class TB303Synth
{
public:
    TB303Synth() = default;

    /** Resets the running state for a (new) sample rate. Inputs and note fields are left alone. */
    void prepare (double newSampleRate);

    /** Renders one sample into out (its previous content is ignored). */
    void processSample (double& out);

    /** Per-sample smoothing coefficient: a one-pole step covers 99 % of a jump in t milliseconds.
        A time that gives no positive number of samples (zero, negative, not a number) acts at once. */
    double coefficient (double timeMs) const;

    //==============================================================================
    // Single stages of processSample(), public so they can be measured on their own.

    /** Stage 8: resonance smoothing, diode ladder with make-up gain, then the 100 Hz low-cut. */
    double processFilter (double x, double fc, double res);

    /** Stage 8 up to the ladder's made-up, flushed output v (no low-cut). */
    double processLadder (double x, double fc, double res);

    /** The 100 Hz low-cut alone (direct form I, flushed below 1e-8). */
    double processLowCut (double v);

    /** Stage 9: drive, drive limiter, make-down, tone low-pass, ceiling limiter, output gain. */
    double processOutputStage (double y);

    /** One sample through the drive limiter (0 dB, 2 dB knee, 1000:1); updates driveLimiterGainDb. */
    double applyDriveLimiter (double s);

    /** One sample through the ceiling limiter (0 dB, 11 dB knee, 100:1); updates ceilingLimiterGainDb. */
    double applyCeilingLimiter (double p);

    //==============================================================================
    // Inputs, written by the processor before every sample.
    float waveform = 0.0f;        // 0 = saw, 1 = square
    float tune = 0.5f;            // 0.5 = unity
    float pitchBend = 0.5f;       // 0.5 = centre
    float detune = 0.0f;          // 0..1, full = a quarter tone sharp
    float subAmount = 0.0f;
    float cutoffHz = 500.0f;
    float resonance = 0.7f;
    float envMod = 0.5f;
    double decayMs = 1.0;
    float releaseMs = 40.0f;
    float accentAmount = 0.0f;
    float drive = 0.0f;
    float outputGain = 0.0f;
    bool diablo = false;
    double stepSeconds = 0.125;   // length of a sixteenth note

    //==============================================================================
    // Note fields, written by the processor's note handling.
    bool gate = false;
    bool accented = false;
    bool slide = false;
    double targetFrequency = 440.0;
    double currentFrequency = 440.0;

    //==============================================================================
    // Running state. Public so the processor (phases, waveform smoother) and tests can reach it.
    double sampleRate = 48000.0;

    double mainPhase = 0.0, detunePhase = 0.0, subPhase = 0.0;
    double smoothedWaveform = 0.0;
    bool smoothedWaveformInitialised = false;

    double accentEnv = 0.0, accentSweepEnv = 0.0, accentCharge = 0.0;
    double ampEnv = 0.0, filterEnv = 0.0, resonanceEnv = 0.0;
    bool accentEnvDecaying = false, accentSweepEnvDecaying = false;
    bool ampEnvDecaying = false, filterEnvDecaying = false;

    double smoothedResonance = 0.0;
    double feedbackGain = 0.0;
    double ladderState[4] = { 0.0, 0.0, 0.0, 0.0 };

    // Low-cut biquad, kept unnormalised, and its direct-form-I history.
    double lowCutB0 = 0.0, lowCutB1 = 0.0, lowCutB2 = 0.0;
    double lowCutA0 = 1.0, lowCutA1 = 0.0, lowCutA2 = 0.0;
    double lowCutX1 = 0.0, lowCutX2 = 0.0, lowCutY1 = 0.0, lowCutY2 = 0.0;

    double driveLimiterGainDb = 0.0;
    double ceilingLimiterGainDb = 0.0;
    double toneState = 0.0;

    // Fixed coefficients computed by prepare().
    double toneCoefficient = 0.0;   // c(0.06)
    double slowCoefficient = 0.0;   // c(6)
    double fastCoefficient = 0.0;   // c(1)

    /** Voice-owned noise source (uniform over 0..2147483647), so the voice never touches shared state. */
    std::uint32_t noiseState = 22222u;

    //==============================================================================
    // The latest sample's intermediate results, kept for inspection (tests, scopes).
    double oscSignal = 0.0;         // oscillator stage output, after the tanh
    double cutoffTarget = 0.0;      // fc handed to the filter, Hz
    double resonanceTarget = 0.0;   // res handed to the filter
    double ladderInput = 0.0;       // the ladder's soft-clipped input u

    /** Next value of the voice's noise source, uniform over 0..2147483647. */
    std::uint32_t nextNoise() noexcept;

private:
    static constexpr double notYet = std::numeric_limits<double>::quiet_NaN();

    /** A c(t) remembered together with the sample count it was computed for. */
    struct CachedCoefficient
    {
        double samples = notYet;
        double value = 0.0;
    };

    /** c(t), recomputed only when t × sampleRate changes. */
    double cached (CachedCoefficient& cache, double timeMs) const;
    static double coefficientForSamples (double samples);

    void glide();
    double renderOscillators();
    void runEnvelopes (double attackCoefficient);
    void stepAccentEnvelope (double& env, bool& decaying, double level, double ca, double cd);

    /** A limiter's static curve: identity up to -halfKneeDb, a soft knee, then 1:ratio above. */
    struct LimiterCurve
    {
        double linearBelow;          // input level below which the curve is the identity
        double halfKneeDb;
        double ratio;
        double (*inKnee) (double);   // the curve inside the knee
    };
    double applyLimiter (double s, const LimiterCurve& curve, double& gainDb,
                         double attackCoefficient, double releaseCoefficient);
    void computeTargets (double accentDepth);

    // The times that follow the inputs.
    CachedCoefficient decayCoefficient, sweepReleaseCoefficient;
    CachedCoefficient releaseCoefficient, resonanceReleaseCoefficient;

    // The fixed times, computed by prepare() (c(1) is fastCoefficient).
    double normalAttackCoefficient = 0.0;      // c(1.1)
    double accentAttackCoefficient = 0.0;      // c(30)
    double ampDecayCoefficient = 0.0;          // c(6000)
    double accentReleaseCoefficient = 0.0;     // c(10.1)
    double driveAttackCoefficient = 0.0;       // c(0.25)
    double ceilingAttackCoefficient = 0.0;     // c(0.001)
    double ceilingReleaseCoefficient = 0.0;    // c(0.01)

    // The ladder's warped cutoff and its integrator gain g = 2 tan(pi/2 × rho / 2).
    double ladderRho = notYet;
    double ladderG = 0.0;

    // The low-cut coefficients divided by a0, computed once per prepare().
    double lowCutN0 = 0.0, lowCutN1 = 0.0, lowCutN2 = 0.0, lowCutM1 = 0.0, lowCutM2 = 0.0;
};
