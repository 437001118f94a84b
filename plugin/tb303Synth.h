#pragma once

#include <cstdint>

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
*/
class TB303Synth
{
public:
    TB303Synth() = default;

    /** Resets the running state for a (new) sample rate. Inputs and note fields are left alone. */
    void prepare (double newSampleRate);

    /** Renders one sample into out (its previous content is ignored). */
    void processSample (double& out);

    /** Per-sample smoothing coefficient: a one-pole step covers 99 % of a jump in t milliseconds. */
    double coefficient (double timeMs) const;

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
};
