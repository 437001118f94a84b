// The voice's control section: the five envelopes, the accent charge that builds up over
// consecutive accents, and the cutoff and resonance targets with their limits by mode.

#include "tb303Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
    /** A voice fed like the processor feeds it: its inputs handed over before every sample,
        the gate and accent set through its keys. */
    struct Rig
    {
        // The rate defaults to 48 kHz, where 48 samples make one millisecond; prepare runs before
        // the first step, so every test starts from a prepared voice.
        explicit Rig (double rate = 48000.0) : sampleRate (rate)
        {
            voice.prepare (sampleRate);
        }

        // Renders one sample and returns it. The gate and accent are compared with the voice's own
        // note, so a call that repeats the last gate and accent strikes nothing new and the
        // envelopes run on.
        double step (bool gate, bool accented)
        {
            // A change of gate or accent lets every key go and, for an open gate, strikes a
            // key with or without accent at once: the gate closes only for a gate-off sample.
            const auto& note = voice.note();
            if (gate != note.gate || (gate && accented != note.accented))
            {
                voice.releaseAllKeys();
                if (gate)
                    voice.noteOn (57, accented ? 127 : 100);   // 110 Hz
            }

            // Every input is rebuilt from the rig's fields on every call, so a field changed
            // between calls takes effect on the next sample; any input not assigned here keeps
            // whatever TB303Inputs starts with.
            TB303Inputs inputs;
            inputs.knobs.osc = osc;
            inputs.knobs.cutoff = cutoff;
            inputs.knobs.resonance = resonance;
            inputs.knobs.envMod = envMod;
            inputs.knobs.accent = accent;
            inputs.knobs.output = 0.6f;
            inputs.knobs.diablo = diablo;
            inputs.stepSeconds = stepSeconds;

            // The times are set in milliseconds here, which reads better than knob positions.
            inputs.knobs.decay = (float) ((decayMs - (diablo ? 130.0 : 200.0)) / 6000.0);
            // With the defaults, decayMs 200 gives a decay knob of 0 and releaseMs 140 gives (140
            // − 40) / 2000 = 0.05; 6200 ms (6130 in DIABLO) or 2040 ms give 1.
            inputs.knobs.release = (releaseMs - 40.0f) / 2000.0f;
            voice.setInputs (inputs);

            double out = 0.0;
            // processSample writes the sample into out through its reference.
            voice.processSample (out);
            return out;
        }

        /** Runs n samples and returns how many passed before done() first held (n if never). */
        template <typename Condition>
        int samplesUntil (int n, bool gate, bool accented, Condition&& done)
        {
            // done() is checked after each step, so the count includes the sample on which it
            // first held. The voice keeps its state afterwards, so successive calls measure
            // successive stages of one note.
            for (int i = 0; i < n; ++i)
            {
                step (gate, accented);
                if (done (voice.state()))
                    return i + 1;
            }
            return n;
        }

        // Conversions at the rig's rate: 24 samples are 0.5 ms at 48 kHz, and samples() truncates,
        // so 500 ms gives 24000.
        double ms (int samples) const { return samples * 1000.0 / sampleRate; }
        int samples (double milliseconds) const { return (int) (milliseconds * sampleRate / 1000.0); }

        double sampleRate;
        TB303Synth voice;

        // Knobs start at mid travel; stepSeconds 0.125 is a sixteenth at 120 bpm.
        float osc = 0.0f, cutoff = 0.5f, resonance = 0.5f, envMod = 0.5f, accent = 0.5f;
        double decayMs = 200.0;
        float releaseMs = 140.0f;
        bool diablo = false;
        double stepSeconds = 0.125;
    };
}

// At 500 ms the amplitude envelope has fallen by 0.01^(500/6000), about 0.68 of its peak, since it
// falls by 99 % over 6000 ms while the gate stays open.
TEST (TB303SynthEnvelope, UnaccentedNoteWithNoChargeLeavesBothAccentEnvelopesAtZero)
{
    Rig rig;
    for (int n = 0; n < rig.samples (500.0); ++n)
    {
        rig.step (true, false);
        ASSERT_EQ (rig.voice.state().accentEnv, 0.0);
        ASSERT_EQ (rig.voice.state().accentSweepEnv, 0.0);
        ASSERT_EQ (rig.voice.state().accentCharge, 0.0);
        ASSERT_TRUE (rig.voice.state().accentEnvDecaying) << "decay stage from the first sample on";
        ASSERT_TRUE (rig.voice.state().accentSweepEnvDecaying);
    }
    // Only the amplitude and filter envelopes move.
    EXPECT_NEAR (rig.voice.state().ampEnv, std::pow (0.01, 500.0 / 6000.0), 0.01);
    // With a 200 ms decay, the filter envelope has crossed zero on its way to −0.4 by 500 ms.
    EXPECT_LT (rig.voice.state().filterEnv, 0.0);
}

// Accented notes take 30 ms and 260 ms whatever decayMs is, while unaccented ones take 1.1 ms and
// decayMs itself.
TEST (TB303SynthEnvelope, AccentedNotesAttackIn30MsAndDecayIn260MsWhateverDecaySays)
{
    struct Case { bool accented; double decayMs; double attackMs; double decayTimeMs; };
    const Case cases[] = {
        { true, 200.0, 30.0, 260.0 },
        { true, 6200.0, 30.0, 260.0 },
        { true, 130.0, 30.0, 260.0 },
        { false, 200.0, 1.1, 200.0 },
        { false, 3000.0, 1.1, 3000.0 },
    };

    for (const auto& c : cases)
    {
        // filterEnv: 99 % of the way from 0 to 1, then 99 % of the way from its peak to -0.4.
        Rig rig;
        rig.decayMs = c.decayMs;
        // Each case uses a fresh rig, so the count runs from the first gate-on sample.
        const int attack = rig.samplesUntil (48000, true, c.accented, [] (auto& v) { return v.filterEnv >= 0.99; });
        EXPECT_NEAR (rig.ms (attack), c.attackMs, 0.05) << "filterEnv attack, decay " << c.decayMs;

        rig.samplesUntil (48000, true, c.accented, [] (auto& v) { return v.filterEnvDecaying; });
        // The distance is measured to the −0.4 floor: a peak of 1.0 gives 1.4, and the decay ends
        // once filterEnv + 0.4 ≤ 0.014.
        const double peak = rig.voice.state().filterEnv + 0.4;
        const int decay = rig.samplesUntil (48000 * 10, true, c.accented,
                                            [peak] (auto& v) { return v.filterEnv + 0.4 <= 0.01 * peak; });
        EXPECT_NEAR (rig.ms (decay), c.decayTimeMs, 0.05) << "filterEnv decay, decay " << c.decayMs;

        // A second fresh rig is used so the accent envelope's rise is timed from the note's start
        // too.
        if (c.accented)
        {
            // accentEnv: rises to 1 with the same 30 ms, then falls by 99 % in 260 ms.
            Rig accent;
            accent.decayMs = c.decayMs;
            const int rise = accent.samplesUntil (48000, true, true, [] (auto& v) { return v.accentEnv >= 0.99; });
            EXPECT_NEAR (accent.ms (rise), 30.0, 0.05);

            accent.samplesUntil (48000, true, true, [] (auto& v) { return v.accentEnvDecaying; });
            const double top = accent.voice.state().accentEnv;
            const int fall = accent.samplesUntil (48000, true, true, [top] (auto& v) { return v.accentEnv <= 0.01 * top; });
            EXPECT_NEAR (accent.ms (fall), 260.0, 0.05);
        }
    }
}

TEST (TB303SynthEnvelope, AmpEnvelopeAttacksIn1Point1MsAndHoldsNearlyFlat)
{
    Rig rig;
    const int attack = rig.samplesUntil (48000, true, false, [] (auto& v) { return v.ampEnv >= 0.99; });
    EXPECT_NEAR (rig.ms (attack), 1.1, 0.03);

    rig.samplesUntil (48000, true, false, [] (auto& v) { return v.ampEnvDecaying; });
    const double top = rig.voice.state().ampEnv;
    // The limit of 7 s means an envelope that never falls by 99 % gives 7000 ms and fails.
    const int fall = rig.samplesUntil (48000 * 7, true, false, [top] (auto& v) { return v.ampEnv <= 0.01 * top; });
    EXPECT_NEAR (rig.ms (fall), 6000.0, 0.05);
}

// With ENV MOD and ACCENT at full, a lone accent leaves the sweep at most 1. A second accent after
// one gate-off sample must start from the leftover charge and lift the cutoff target more than 10
// % higher.
TEST (TB303SynthEnvelope, ConsecutiveAccentsBuildTheSweepAboveOneAndRaiseTheCutoff)
{
    Rig rig;
    rig.envMod = 1.0f;
    rig.accent = 1.0f;

    double firstPeakSweep = 0.0, firstPeakCutoff = 0.0;
    for (int n = 0; n < rig.samples (100.0); ++n)
    {
        rig.step (true, true);
        firstPeakSweep = std::max (firstPeakSweep, rig.voice.state().accentSweepEnv);
        firstPeakCutoff = std::max (firstPeakCutoff, rig.voice.state().cutoffTarget);
    }
    rig.step (false, false); // one sample with the gate closed: the next note restarts

    double secondPeakSweep = 0.0, secondPeakCutoff = 0.0;
    for (int n = 0; n < rig.samples (100.0); ++n)
    {
        rig.step (true, true);
        secondPeakSweep = std::max (secondPeakSweep, rig.voice.state().accentSweepEnv);
        secondPeakCutoff = std::max (secondPeakCutoff, rig.voice.state().cutoffTarget);
    }

    EXPECT_LE (firstPeakSweep, 1.0);
    EXPECT_GT (secondPeakSweep, 1.2) << "the second accent rises from the charge the first one left";
    EXPECT_GT (secondPeakCutoff, firstPeakCutoff * 1.1);
}

// 24 sixteenths give 24 × 0.125 = 3000 ms and 24 × 0.1 = 2400 ms.
TEST (TB303SynthEnvelope, ChargeLeftAfterReleaseFadesOverTwentyFourSixteenths)
{
    struct Case { double stepSeconds; double expectedMs; };
    const Case cases[] = { { 0.125, 3000.0 }, { 0.1, 2400.0 } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.stepSeconds = c.stepSeconds;
        rig.samplesUntil (48000, true, true, [] (auto& v) { return v.accentSweepEnvDecaying; });

        // This gate-off sample is part of the fade, hence the fade + 1 below.
        rig.step (false, false);
        const double start = rig.voice.state().accentCharge;
        const int fade = rig.samplesUntil (48000 * 5, false, false,
                                           [start] (auto& v) { return v.accentCharge <= 0.01 * start; });
        EXPECT_NEAR (rig.ms (fade + 1), c.expectedMs, 0.05) << c.stepSeconds;
        // Once the gate is closed, the sweep envelope follows the charge exactly.
        EXPECT_EQ (rig.voice.state().accentCharge, rig.voice.state().accentSweepEnv);
    }
}

TEST (TB303SynthEnvelope, FilterEnvelopeSettlesAtMinusPoint4OnALongNote)
{
    Rig rig;
    rig.cutoff = 1.0f;   // 2120 Hz
    rig.envMod = 1.0f;   // e = 1: the floor is 150 Hz
    for (int n = 0; n < rig.samples (5000.0); ++n)
        rig.step (true, false);

    // After 5 s of decay the floor is reached to within 1e-9.
    EXPECT_NEAR (rig.voice.state().filterEnv, -0.4, 1e-9);
    // mq = -0.16 pulls the cutoff to 2120 × (1 − 6 × 0.16) = 84.8 Hz, below the floor.
    EXPECT_EQ (rig.voice.state().cutoffTarget, 150.0);
}

TEST (TB303SynthEnvelope, ResonanceEnvelopeIsOneWhileHeldAndFadesTenMsFasterThanRelease)
{
    struct Case { float releaseMs; double fadeMs; };
    const Case cases[] = { { 40.0f, 30.0 }, { 500.0f, 490.0 }, { 2040.0f, 2030.0 } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.releaseMs = c.releaseMs;
        for (int n = 0; n < rig.samples (300.0); ++n)
        {
            // The accent flips on most samples, so keys are struck again and again; resonanceEnv
            // must still stay at exactly 1.
            rig.step (true, n % 3 == 0);
            ASSERT_EQ (rig.voice.state().resonanceEnv, 1.0);
        }

        // resonanceEnv starts the release at 1, so 0.01 is its 99 % point. Examples: 40 ms gives
        // 30 ms, and 500 ms gives 490 ms.
        const int fade = rig.samplesUntil (48000 * 3, false, false, [] (auto& v) { return v.resonanceEnv <= 0.01; });
        EXPECT_NEAR (rig.ms (fade), c.fadeMs, 0.05) << c.releaseMs;

        Rig amp;
        amp.releaseMs = c.releaseMs;
        // The amplitude release is timed in its own rig, from the level held when the gate closes.
        amp.samplesUntil (48000, true, false, [] (auto& v) { return v.ampEnvDecaying; });
        const double top = amp.voice.state().ampEnv;
        const int release = amp.samplesUntil (48000 * 3, false, false, [top] (auto& v) { return v.ampEnv <= 0.01 * top; });
        EXPECT_NEAR (amp.ms (release), c.releaseMs, 0.05) << c.releaseMs;
    }
}

// A single gate-off sample must put every envelope back in its attack. Without it, the note plays
// legato and the filter envelope keeps falling.
TEST (TB303SynthEnvelope, OneSampleWithTheGateClosedRestartsEveryEnvelopeButLegatoDoesNot)
{
    struct Case { bool gapSample; bool expectRestart; };
    const Case cases[] = { { true, true }, { false, false } };

    for (const auto& c : cases)
    {
        Rig rig;
        for (int n = 0; n < rig.samples (300.0); ++n)
            rig.step (true, false);
        ASSERT_TRUE (rig.voice.state().filterEnvDecaying);
        ASSERT_TRUE (rig.voice.state().ampEnvDecaying);

        if (c.gapSample)
        {
            rig.step (false, false);
            EXPECT_FALSE (rig.voice.state().filterEnvDecaying);
            EXPECT_FALSE (rig.voice.state().ampEnvDecaying);
            EXPECT_FALSE (rig.voice.state().accentEnvDecaying);
            EXPECT_FALSE (rig.voice.state().accentSweepEnvDecaying);
        }

        const double before = rig.voice.state().filterEnv;
        // 2 ms is 96 samples, past the 1.1 ms attack, so a restarted filter envelope is above 0.9
        // by then.
        for (int n = 0; n < rig.samples (2.0); ++n)
            rig.step (true, false);

        if (c.expectRestart)
            EXPECT_GT (rig.voice.state().filterEnv, 0.9) << "the filter envelope attacks again";
        else
            EXPECT_LT (rig.voice.state().filterEnv, before) << "a legato note keeps decaying";
    }
}

TEST (TB303SynthEnvelope, TargetsStayWithinTheirLimitsForEveryMode)
{
    // A fixed seed makes every run draw the same notes and knob moves.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> knob (0.0f, 1.0f);
    std::bernoulli_distribution coin (0.5);

    for (bool diablo : { false, true })
    {
        Rig rig;
        rig.diablo = diablo;
        bool gate = false, accented = false;
        int nextChange = 0;

        for (int n = 0; n < 48000 * 20; ++n)
        {
            if (n == nextChange)
            {
                // Short notes and rapid accents, with every knob moved now and then.
                gate = coin (random);
                accented = gate && coin (random);
                // The next change comes 1 to 3001 samples later.
                nextChange = n + 1 + (int) (knob (random) * 3000.0f);
                rig.cutoff = knob (random);
                rig.resonance = knob (random);
                rig.envMod = knob (random);
                rig.accent = knob (random);
                rig.decayMs = (diablo ? 130.0 : 200.0) + 6000.0 * knob (random);
                rig.releaseMs = 40.0f + 2000.0f * knob (random);
            }

            rig.step (gate, accented);
            const auto& v = rig.voice.state();
            // Computed in float as written, then widened: ENV MOD 0 gives 0.223, and 1 gives 1.0.
            const double e = 0.223f + 0.777f * rig.envMod;   // ENV MOD in the voice's units
            // The limits of the note's mode: a released accented note keeps its accent's.
            const bool accentedNote = rig.voice.note().accented;
            // The resonance limit is 0.8 in DIABLO or for an accented note, and 0.76 otherwise.
            const double resLimit = (diablo || accentedNote) ? 0.8 : 0.76;
            // Cutoff floors: 50 Hz in DIABLO; 200 + 90.37 × e for accents, which is 290.37 Hz at e
            // = 1; otherwise 150 + 50 × (1 − e), which is 150 Hz at e = 1 and about 188.9 Hz at e
            // = 0.223.
            const double floor = diablo ? 50.0 : accentedNote ? 200.0 + 90.37 * e : 150.0 + 50.0 * (1.0 - e);

            ASSERT_LE (v.resonanceTarget, resLimit) << "sample " << n;
            ASSERT_GE (v.resonanceTarget, 0.0) << "sample " << n;
            ASSERT_GE (v.cutoffTarget, floor) << "sample " << n;
        }
    }
}

TEST (TB303SynthEnvelope, TargetsThatAreNotANumberBecomeOneHalfBeforeTheLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    Rig rig;
    // One ordinary sample comes first, so NaN reaches a voice that is already playing.
    rig.step (true, false);
    rig.cutoff = nan;
    rig.resonance = nan;
    const double out = rig.step (true, false);

    const double e = 0.223f + 0.777f * rig.envMod;   // ENV MOD in the voice's units
    // With ENV MOD 0.5, e is about 0.6115 and this floor about 169.4 Hz.
    EXPECT_EQ (rig.voice.state().cutoffTarget, 150.0 + 50.0 * (1.0 - e)); // 0.5 Hz is raised to the floor
    // The resonance of 0.5 is below the 0.76 limit, so it passes unchanged.
    EXPECT_EQ (rig.voice.state().resonanceTarget, 0.5);
    // The NaN knobs must not reach the output sample.
    EXPECT_TRUE (std::isfinite (out));
}
