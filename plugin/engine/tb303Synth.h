#pragma once

#include <cstdint>

#include "HeldNotes.h"
#include "ParameterTable.h"
#include <limits>

/** The twelve knobs and the DIABLO switch as raw parameter values, 0..1: what the processor
    reads from the parameter table's rows and ramps, and the voice maps to its own units.
    Their defaults are the table's. */
struct TB303Knobs
{
    float osc = tableDefault (ParameterTable::osc);
    float tune = tableDefault (ParameterTable::tune);
    float detune = tableDefault (ParameterTable::detune);
    float cutoff = tableDefault (ParameterTable::cutoff);
    float resonance = tableDefault (ParameterTable::resonance);
    float envMod = tableDefault (ParameterTable::envMod);
    float decay = tableDefault (ParameterTable::decay);
    float release = tableDefault (ParameterTable::release);
    float accent = tableDefault (ParameterTable::accent);
    float subAmount = tableDefault (ParameterTable::subAmount);
    float drive = tableDefault (ParameterTable::drive);
    float output = tableDefault (ParameterTable::output);
    bool diablo = tableDefault (ParameterTable::diablo) >= 0.5f;

    /** The knobs are the table's first rows, osc to output; DIABLO, a switch, follows them. */
    static constexpr int numKnobs = ParameterTable::diablo;

    /** The knob of a table row below numKnobs (any other row gives OUTPUT's). */
    static constexpr float TB303Knobs::* knobAt (int row) noexcept
    {
        switch (row)
        {
            case ParameterTable::osc:       return &TB303Knobs::osc;
            case ParameterTable::tune:      return &TB303Knobs::tune;
            case ParameterTable::detune:    return &TB303Knobs::detune;
            case ParameterTable::cutoff:    return &TB303Knobs::cutoff;
            case ParameterTable::resonance: return &TB303Knobs::resonance;
            case ParameterTable::envMod:    return &TB303Knobs::envMod;
            case ParameterTable::decay:     return &TB303Knobs::decay;
            case ParameterTable::release:   return &TB303Knobs::release;
            case ParameterTable::accent:    return &TB303Knobs::accent;
            case ParameterTable::subAmount: return &TB303Knobs::subAmount;
            case ParameterTable::drive:     return &TB303Knobs::drive;
            default:                        return &TB303Knobs::output;
        }
    }

private:
    static constexpr float tableDefault (int row) noexcept { return ParameterTable::rows[row].defaultValue; }
};

/** Everything the voice hears besides its notes, handed over whole (TB303Synth::setInputs()). */
struct TB303Inputs
{
    TB303Knobs knobs;
    float pitchBend = 0.5f;       // the pitch wheel, 0..1, 0.5 = centre
    double stepSeconds = 0.125;   // length of a sixteenth note (0.125 is 120 bpm)
};

/**
    Everything a sample of the voice changes (besides the glide's pitch): phases, envelopes,
    filter and limiter states, the noise source, and the latest sample's intermediate results.

    The renderer copies it into a local for a whole stretch of samples and back at the end: a
    local whose address never escapes can live in registers, whereas the voice's own fields
    would have to be written back to memory after every sample (the output buffer could, for
    all the compiler knows, overlap them).
*/
struct TB303VoiceState
{
    double mainPhase = 0.0, detunePhase = 0.0, subPhase = 0.0;
    double smoothedWaveform = 0.0;

    double accentEnv = 0.0, accentSweepEnv = 0.0, accentCharge = 0.0;
    double ampEnv = 0.0, filterEnv = 0.0, resonanceEnv = 0.0;
    bool accentEnvDecaying = false, accentSweepEnvDecaying = false;
    bool ampEnvDecaying = false, filterEnvDecaying = false;

    double smoothedResonance = 0.0;
    double feedbackGain = 0.0;
    double ladderState[4] = { 0.0, 0.0, 0.0, 0.0 };

    // The low-cut's direct-form-I history.
    double lowCutX1 = 0.0, lowCutX2 = 0.0, lowCutY1 = 0.0, lowCutY2 = 0.0;

    double driveLimiterGainDb = 0.0;
    double ceilingLimiterGainDb = 0.0;
    double toneState = 0.0;

    // The DC blocker's previous input and output.
    double dcBlockerX1 = 0.0, dcBlockerY1 = 0.0;

    /** Voice-owned noise source (uniform over 0..2147483647), so the voice never touches shared state. */
    std::uint32_t noiseState = 22222u;

    // The latest sample's intermediate results, kept for inspection (tests, scopes).
    double oscSignal = 0.0;         // oscillator stage output, after the tanh
    double cutoffTarget = 0.0;      // fc handed to the filter, Hz
    double resonanceTarget = 0.0;   // res handed to the filter
    double ladderInput = 0.0;       // the ladder's soft-clipped input u

    /** Next value of the noise source, uniform over 0..2147483647. */
    std::uint32_t nextNoise() noexcept
    {
        // Full-period 32-bit LCG; its upper 31 bits hit every value of 0..2^31-1 equally often.
        noiseState = noiseState * 1664525u + 1013904223u;
        return noiseState >> 1;
    }
};

/**
    The instrument's single monophonic voice.

    The processor hands it its inputs (setInputs(), one struct: the knobs' raw values, the
    pitch wheel and the tempo) and its notes (noteOn(), noteOff()), then renders the samples
    up to the next MIDI event with processSamples() (or one at a time with processSample()).
    The voice maps the raw values to its own units itself, so a note's accent, which lowers
    the resonance on dark settings, needs nothing from the caller. It renders in double
    precision from single-precision inputs; it knows nothing of the host or threads, and its
    running state is its own: tests and displays read it through the inspection view below.

    Stage order inside processSample():
      1 pitch glide, 2 accent timing, 3 effective frequency / noise / phase advance,
      4 waveform smoothing and oscillator mix, 5 envelopes, 6 cutoff and resonance
      targets, 7 amplifier, 8 resonance smoothing / diode ladder / low-cut,
      9 drive, limiters, tone low-pass and output gain, 10 DC blocker.

    Every sample's result is as if the stages ran in that order, one sample after the other.
    The renderer reaches it in chunks of up to 32 samples, in passes: first everything that
    does not depend on the audio (stages 1 to 6, resonance smoothing, the ladder's factors
    from the cutoff), then the audio path itself (ladder, low-cut, output stage) sample by
    sample. The middle passes work on whole arrays with no branch, so the compiler can do
    two samples per instruction; each sample's arithmetic stays exactly the same, so
    rendering a stretch at once or one sample at a time gives the same bits.

    Every time constant goes through one law, c(t) (see coefficient()). The fixed times are
    computed once by prepare(); the others are remembered and recomputed only when their
    time (in samples) changes. Both give exactly the same bits as calling exp() on every
    sample, as long as the sample rate changes only through prepare().

    Two renderings of the same formulas: processSample() and processSamples() are the one the
    plug-in plays, with cheaper forms of exp, tanh, tan, the sub-oscillator's sine and the
    limiters' logarithm and a ladder solve that needs no polynomials per sample;
    processSampleExact() evaluates every formula as written, with the library's maths, and is
    the yardstick the fast one is held to: their difference stays more than 100 dB below the
    signal (in practice about 150 dB and more).
*/
class TB303Synth
{
public:
    TB303Synth() = default;

    /** Resets the running state for a (new) sample rate. Inputs and notes are left alone. */
    void prepare (double newSampleRate);

    /** What the voice hears from now on, until the next call. The first sample after
        prepare() blends the oscillators at the WAVEFORM it is given then, not from 0. */
    void setInputs (const TB303Inputs& newInputs) noexcept { currentInputs = newInputs; }

    /** Renders one sample into out (its previous content is ignored). */
    void processSample (double& out);

    /** Renders numSamples samples, exactly as that many processSample() calls would, for a
        stretch in which neither the inputs nor the notes change (the processor's stretches
        between MIDI events): what depends on them alone is worked out once. */
    void processSamples (double* out, int numSamples);

    /** Renders numSamples samples while the inputs move in a straight line from their
        present values to end, which they reach on the last of those samples and keep
        afterwards: how a knob that is being turned reaches the voice without a step. Levels,
        gains, pitches and the filter's settings move sample by sample; the times (decay,
        release, the tempo's) take end's values for the whole stretch, which the processor
        keeps short while a knob moves. */
    void processSamplesTowards (const TB303Inputs& end, double* out, int numSamples);

    /** How long the voice can ring after its last key goes up: the longest release (RELEASE
        at full, 2040 ms to fall 40 dB) carried on down to -100 dB. */
    static constexpr double longestTailSeconds = 2.040 * 100.0 / 40.0;

    /** True when no key is down and the last note's release has died 100 dB down (or none
        has sounded since prepare()): nothing to hear, so a new setting may simply jump. */
    bool isSilent() const noexcept
    {
        constexpr double hundredDecibelsDown = 1.0e-5;
        return ! playing.gate && running.ampEnv < hundredDecibelsDown && running.accentEnv < hundredDecibelsDown;
    }

    /** The same sample with every formula evaluated as written and the library's tanh, tan and
        log10: the reference for processSample(). Use one of the two for the whole life of a voice. */
    void processSampleExact (double& out);

    //==============================================================================
    // Playing notes. A key is down or not, however often it was struck; the voice sounds the
    // newest key while any is down, and the lowest one left when the newest goes up.

    /** A key goes down. With another key already down it is a legato note: the pitch glides
        there (slide) and it is never accented. Returns true for a legato note. */
    bool noteOn (int note, int velocity) noexcept;

    /** What a key going up did to the voice. */
    enum class KeyUp { wasNotDown, glidedToLowest, released };

    /** A key goes up: the gate closes with the last key, else the pitch glides to the lowest
        key still down. A key that was not down changes nothing. */
    KeyUp noteOff (int note) noexcept;

    /** Every key goes up at once, and the gate closes. */
    void releaseAllKeys() noexcept;

    /** A note's frequency: one octave below concert pitch, so note 69 sounds at 220 Hz. */
    static double noteFrequency (int note) noexcept;

    /** The pitch wheel (0..16383) as the voice's 0..1 bend, to three decimals; 8192 is 0.5. */
    static float pitchBendFromWheel (int value) noexcept;

    /** Per-sample smoothing coefficient: a one-pole step covers 99 % of a jump in t milliseconds.
        A time that gives no positive number of samples (zero, negative, not a number) acts at once. */
    double coefficient (double timeMs) const;

    //==============================================================================
    // Inspection: what tests and displays may read of the voice, never write.

    /** The note being played, as the note handling left it. */
    struct NoteState
    {
        bool gate = false;              // a key is down: the envelopes run their attack and decay
        bool accented = false;
        bool slide = false;             // the pitch glides to the target instead of jumping
        double targetFrequency = 440.0;
        double currentFrequency = 440.0;
    };

    /** The coefficients that only the sample rate sets, computed by prepare(). */
    struct FixedCoefficients
    {
        double sampleRate = 48000.0;
        double slow, fast, tone;                // c(6), c(1), c(0.06)
        double normalAttack, accentAttack;      // c(1.1), c(30)
        double ampDecay, accentRelease;         // c(6000), c(10.1)
        double driveAttack;                     // c(0.25)
        double ceilingAttack, ceilingRelease;   // c(0.001), c(0.01)
        double dcBlocker;                       // the DC blocker's pole, exp(-2 pi 5 Hz / fs)
        double lowCutN0, lowCutN1, lowCutN2, lowCutM1, lowCutM2; // the 100 Hz low-cut's, divided by a0
    };

    const TB303Inputs& inputs() const noexcept                 { return currentInputs; }
    const NoteState& note() const noexcept                     { return playing; }
    /** The keys down, lowest first, with each key's latest velocity. */
    const HeldNotes& heldNotes() const noexcept                { return keysDown; }
    const TB303VoiceState& state() const noexcept              { return running; }
    const FixedCoefficients& fixedCoefficients() const noexcept { return fixed; }
    double sampleRate() const noexcept                         { return fixed.sampleRate; }

    //==============================================================================
    // Single stages of processSample(), public so they can be measured on their own. They
    // work on the voice's running state, as rendering does.

    /** Stage 8: resonance smoothing, diode ladder with make-up gain, then the 100 Hz low-cut. */
    double processFilter (double x, double fc, double res);

    /** Stage 8 up to the ladder's made-up, flushed output v (no low-cut). */
    double processLadder (double x, double fc, double res);

    /** The 100 Hz low-cut alone (direct form I, flushed below 1e-8). */
    double processLowCut (double v);

    /** Stage 9: drive, drive limiter, make-down, tone low-pass, ceiling limiter, output gain,
        at the DRIVE and OUTPUT of the inputs. */
    double processOutputStage (double y);

    /** Stage 10: the 5 Hz DC blocker, y = x - x1 + R y1 (flushed below 1e-8). The low-cut
        removes DC before the limiters, but their asymmetric gain on a lopsided waveform makes
        it again; this takes it out of what leaves the voice. */
    double processDcBlocker (double x);

    /** One sample through the drive limiter (0 dB, 2 dB knee, 1000:1); updates driveLimiterGainDb. */
    double applyDriveLimiter (double s);

    /** One sample through the ceiling limiter (0 dB, 11 dB knee, 100:1); updates ceilingLimiterGainDb. */
    double applyCeilingLimiter (double p);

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

    /** The inputs in the voice's own units: Hz, milliseconds, levels and gains. */
    struct Settings
    {
        float waveform, tune, pitchBend, detune, subAmount, cutoffHz, resonance, envMod;
        double decayMs;
        float releaseMs, accentAmount, drive, outputGain;
        bool diablo;
        double stepSeconds;
    };

    /** The knob-to-voice mapping. Besides the inputs it depends on the note's accent (accents
        lower the resonance on dark settings). */
    static Settings settingsOf (const TB303Inputs& inputs, bool accented) noexcept;

    /** What the inputs and notes give, worked out once for a run of samples in which
        neither changes (see beginRun()), with the fixed coefficients beside them. */
    struct Run
    {
        FixedCoefficients fixed;
        bool gate, glides;
        double targetFrequency;
        double glideSamples;
        double tuneFactor, bendFactor, detuneRatio, blendTarget, subLevel;
        double attackCoefficient, decayCoefficient, accentLevel;
        double releaseCoefficient, sweepReleaseCoefficient, resonanceReleaseCoefficient;
        double accentLevelDepth, accentCutoffDepth, sweepCutoffDepth, accentResonanceDepth, envelopeDepth;
        double cutoffHz, resonance, resonanceLimit, cutoffFloor;
        double resonanceSmoothing;
        double driveGain, makeDownGain, outputGain;
    };

    /** Starts a run from the inputs and notes: the accent's timing, the blend target, and
        everything the per-sample work needs. The first run after prepare() also starts the
        blend at the waveform it is given. */
    Run beginRun();

    /** How far the three oscillator phases advance per sample at a pitch. */
    struct PhaseSteps
    {
        double main, detuned, sub;
    };
    static PhaseSteps phaseSteps (double frequency, const Run& run);

    /** The per-sample values of up to chunkLength samples, handed from pass to pass (see render()). */
    struct Chunk;

    /** A stretch whose inputs move from one run's values to another's (processSamplesTowards()). */
    struct Ramp
    {
        const Run* from;
        const Run* to;
        int length;
    };

    /** The values of a run that a ramp moves, a fraction t of the way from one run to another. */
    static void moveAlong (Run& live, const Ramp& ramp, double t);

    // The passes over a chunk. They are static and get the running state as an argument, so
    // that they work on the renderer's local copy and never on the voice's own fields. With
    // Ramping set, the run's levels move sample by sample (see Ramp); otherwise they stay put
    // and the passes are exactly those of a steady stretch.
    template <typename Maths, bool Ramping> void render (double* out, int numSamples, const Ramp* ramp);
    template <bool Ramping>
    static void advanceControls (TB303VoiceState& voice, Run& run, const Ramp* ramp, int done, double& frequency,
                                 PhaseSteps& steps, Chunk& chunk, int n);
    template <typename Maths, bool Ramping> static void shapeOscillators (const Run& run, Chunk& chunk, int n);
    template <typename Maths> static void ladderCoefficients (const FixedCoefficients& fixedCoefficients, Chunk& chunk, int n);
    template <typename Maths, bool Ramping>
    static void renderAudio (TB303VoiceState& voice, const Run& run, const Chunk& chunk, double* out, int n);

    // The stages inside the passes.
    static void advanceOscillators (TB303VoiceState& voice, const PhaseSteps& steps, const Run& run,
                                    Chunk& chunk, int i);
    static void runEnvelopes (TB303VoiceState& voice, const Run& run);
    static void stepAccentEnvelope (double& env, bool& decaying, double& charge, double level, double ca, double cd);
    static void computeTargets (TB303VoiceState& voice, const Run& run);
    static double smoothResonance (TB303VoiceState& voice, double res, double smoothing);
    template <typename Maths> static double solveLadder (TB303VoiceState& voice, const Chunk& chunk, int i);
    static double lowCut (TB303VoiceState& voice, const FixedCoefficients& k, double v);
    template <typename Maths> static double outputStage (TB303VoiceState& voice, const FixedCoefficients& k, double y,
                                                         double driveGain, double makeDownGain, double gain);
    static double blockDc (TB303VoiceState& voice, const FixedCoefficients& k, double x);

    /** A limiter's static curve: identity up to -halfKneeDb, a soft knee, then 1:ratio above. */
    struct LimiterCurve
    {
        double linearBelow;          // input level below which the curve is the identity
        double halfKneeDb;
        double ratio;
        double (*inKnee) (double);   // the curve inside the knee
    };

    template <typename Maths> static double applyLimiter (double s, const LimiterCurve& curve, double& gainDb,
                                                          double attackCoefficient, double releaseCoefficient);
    template <typename Maths> static double driveLimiter (TB303VoiceState& voice, const FixedCoefficients& k, double x);
    template <typename Maths> static double ceilingLimiter (TB303VoiceState& voice, const FixedCoefficients& k, double x);

    /** A one-sample chunk for the single-stage functions: the ladder at (x, fc, res). */
    double ladderSample (double x, double fc, double res);

    TB303Inputs currentInputs;
    NoteState playing;
    HeldNotes keysDown;
    TB303VoiceState running;

    /** False from prepare() until the first run has started the blend at its waveform. */
    bool blendStarted = false;

    // The times that follow the inputs.
    CachedCoefficient decayCoefficient, sweepReleaseCoefficient;
    CachedCoefficient releaseCoefficient, resonanceReleaseCoefficient;

    FixedCoefficients fixed {};
};
