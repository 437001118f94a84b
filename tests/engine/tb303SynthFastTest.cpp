// The rendering the plug-in plays (processSamples, processSample) against the reference that
// evaluates every formula as written (processSampleExact): they may differ by about rounding,
// more than 100 dB below the signal. Also the cheaper maths functions on their own, against
// the library.

#include "tb303Synth.h"
#include "tb303SynthFastMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
    //==============================================================================
    /** A note (velocity 0 = note-off) or, with a pitch-wheel position of 0..1, a bend. */
    struct Event
    {
        int sample;
        int note;
        int velocity;
        float bend = -1.0f;
    };

    /** One voice played as the processor plays it: the voice's own note handling. */
    struct Player
    {
        TB303Synth voice;
        float bend = 0.5f;

        void apply (const Event& e)
        {
            if (e.bend >= 0.0f)
                bend = e.bend;
            else if (e.velocity > 0)
                voice.noteOn (e.note, e.velocity);
            else
                voice.noteOff (e.note);
        }
    };

    /** One bar of sixteenths looped, as (step, length in steps, note, velocity); a note that
        outlasts the next one's start makes that one a slide. */
    struct LineNote { double step, length; int note, velocity; };

    std::vector<Event> loop (const std::vector<LineNote>& line, int stepSamples, int bars)
    {
        std::vector<Event> events;
        for (int bar = 0; bar < bars; ++bar)
        {
            for (const auto& n : line)
            {
                const int on = (int) ((bar * 16 + n.step) * stepSamples);
                events.push_back ({ on, n.note, n.velocity });
                events.push_back ({ on + (int) (n.length * stepSamples), n.note, 0 });
            }
        }
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
        {
            return a.sample != b.sample ? a.sample < b.sample : a.velocity < b.velocity; // offs first
        });
        return events;
    }

    /** Pitch-wheel moves every 10 ms, once up and down over the whole range in two seconds. */
    std::vector<Event> wheelSweep (int sampleRate, double seconds)
    {
        std::vector<Event> events;
        for (int n = 0; n < (int) (seconds * sampleRate); n += sampleRate / 100)
        {
            const double t = (double) n / sampleRate;
            events.push_back ({ n, 0, 0, (float) (0.5 - 0.5 * std::cos (t * 3.141592653589793)) });
        }
        return events;
    }

    struct Scenario
    {
        const char* name;
        double sampleRate;
        TB303Knobs knobs;
        std::vector<Event> events;
        double seconds;
    };

    TB303Knobs knobs (std::initializer_list<std::pair<float TB303Knobs::*, float>> settings, bool diablo = false)
    {
        TB303Knobs k;
        for (const auto& [member, value] : settings)
            k.*member = value;
        k.diablo = diablo;
        return k;
    }

    std::vector<Scenario> scenarios()
    {
        const int step48 = 6000; // a sixteenth at 120 bpm, 48 kHz
        const std::vector<LineNote> plain { { 0, 0.5, 33, 100 }, { 2, 0.5, 45, 100 }, { 4, 0.5, 36, 100 },
                                            { 6, 0.5, 48, 100 }, { 8, 0.5, 31, 100 }, { 11, 0.5, 43, 100 },
                                            { 13, 0.5, 40, 100 }, { 14, 0.5, 38, 100 } };
        const std::vector<LineNote> accents { { 0, 0.5, 33, 127 }, { 1, 0.5, 45, 127 }, { 2, 0.5, 36, 127 },
                                              { 4, 0.5, 48, 100 }, { 6, 0.5, 31, 127 }, { 7, 0.5, 43, 127 },
                                              { 10, 0.5, 40, 127 }, { 12, 0.5, 38, 100 }, { 14, 0.5, 33, 127 } };
        const std::vector<LineNote> slides { { 0, 1.25, 33, 120 }, { 1, 1.25, 45, 90 }, { 2, 0.5, 36, 90 },
                                             { 4, 2.25, 48, 120 }, { 6, 0.5, 31, 90 }, { 8, 1.25, 43, 90 },
                                             { 9, 3.25, 31, 90 }, { 12, 0.5, 40, 120 }, { 14, 1.5, 38, 90 } };

        auto diabloEvents = loop (accents, step48, 2);
        const auto wheel = wheelSweep (48000, 4.0);
        diabloEvents.insert (diabloEvents.end(), wheel.begin(), wheel.end());
        std::stable_sort (diabloEvents.begin(), diabloEvents.end(),
                          [] (const Event& a, const Event& b) { return a.sample < b.sample; });

        using K = TB303Knobs;
        return {
            { "default knobs", 48000.0, TB303Knobs {}, loop (plain, step48, 2), 4.0 },
            { "accents at full resonance", 48000.0,
              knobs ({ { &K::resonance, 1.0f }, { &K::accent, 1.0f }, { &K::envMod, 1.0f }, { &K::cutoff, 0.2f },
                       { &K::decay, 0.3f } }),
              loop (accents, step48, 2), 4.0 },
            { "legato slide", 44100.0,
              knobs ({ { &K::osc, 1.0f }, { &K::detune, 0.4f }, { &K::subAmount, 0.5f }, { &K::resonance, 0.8f },
                       { &K::accent, 0.6f }, { &K::decay, 0.5f } }),
              loop (slides, 5512, 2), 4.0 },
            { "DIABLO with drive and pitch wheel", 48000.0,
              knobs ({ { &K::resonance, 1.0f }, { &K::drive, 1.0f }, { &K::accent, 0.8f }, { &K::cutoff, 0.6f },
                       { &K::envMod, 0.9f }, { &K::subAmount, 0.3f }, { &K::output, 1.0f } }, true),
              diabloEvents, 4.0 },
            { "long release", 96000.0,
              knobs ({ { &K::release, 1.0f }, { &K::resonance, 0.9f }, { &K::decay, 1.0f }, { &K::drive, 0.4f } }),
              { { 0, 36, 120 }, { 48000, 36, 0 }, { 48000, 43, 100 }, { 96000, 43, 0 } }, 12.0 },
        };
    }

    bool isSubnormal (double v) { return std::fpclassify (v) == FP_SUBNORMAL; }
}

//==============================================================================
TEST (TB303SynthFast, StaysMoreThan100dBBelowTheSignalOfTheExactRenderingInEveryScenario)
{
    int silentSamples = 0;

    for (const auto& scenario : scenarios())
    {
        // The fast voice renders the stretches between events in one go, as the processor has
        // it do; a second one renders sample by sample and must give the same bits.
        Player fast, fastPerSample, exact;
        for (auto* player : { &fast, &fastPerSample, &exact })
            player->voice.prepare (scenario.sampleRate);

        const int numSamples = (int) (scenario.seconds * scenario.sampleRate);
        const double stepSeconds = 0.125;
        std::vector<double> run ((size_t) numSamples);
        size_t next = 0;
        double signalEnergy = 0.0, errorEnergy = 0.0;
        int nonFinite = 0, strayingSubnormals = 0, stretchesDiffer = 0;
        double previousFast = 0.0;
        int lastSoundExact = -1, lastSoundFast = -1;
        double loudestWhereExactIsSilent = 0.0;

        for (int i = 0; i < numSamples;)
        {
            // Inputs are written once, then again after the events due, as the processor does.
            for (; next < scenario.events.size() && scenario.events[next].sample <= i; ++next)
                for (auto* player : { &fast, &fastPerSample, &exact })
                    player->apply (scenario.events[next]);

            for (auto* player : { &fast, &fastPerSample, &exact })
                player->voice.setInputs ({ scenario.knobs, player->bend, stepSeconds });

            const int runEnd = next < scenario.events.size() ? std::min (numSamples, scenario.events[next].sample)
                                                             : numSamples;
            fast.voice.processSamples (run.data(), runEnd - i);

            for (int n = 0; i < runEnd; ++i, ++n)
            {
                const double f = run[(size_t) n];
                double e = 0.0, g = 0.0;
                exact.voice.processSampleExact (e);
                fastPerSample.voice.processSample (g);

                signalEnergy += e * e;
                errorEnergy += (f - e) * (f - e);
                nonFinite += std::isfinite (f) ? 0 : 1;
                // Unflushed, the tone low-pass's fall into silence passes through subnormals
                // (the processor flushes them); any other subnormal would be the fast maths' own.
                // So a subnormal may only ever be followed by a smaller one, by zero, or by the
                // release's last ripple coming back above the ladder's flush level, which the
                // exact rendering then plays too.
                if (isSubnormal (previousFast) && std::fabs (f) >= std::fabs (previousFast) && std::fabs (e) < 1.0e-12)
                    ++strayingSubnormals;
                previousFast = f;
                if (e == 0.0)
                    loudestWhereExactIsSilent = std::max (loudestWhereExactIsSilent, std::fabs (f));
                lastSoundExact = e != 0.0 ? i : lastSoundExact;
                lastSoundFast = f != 0.0 ? i : lastSoundFast;
                stretchesDiffer += f != g ? 1 : 0;
            }
        }

        const double differenceDb = 10.0 * std::log10 (errorEnergy / signalEnergy);
        std::printf ("%-34s difference %7.1f dB\n", scenario.name, differenceDb);
        EXPECT_LT (differenceDb, -100.0) << scenario.name;
        EXPECT_GT (signalEnergy, 1.0) << scenario.name << ": the scenario must make sound";
        EXPECT_EQ (nonFinite, 0) << scenario.name;
        EXPECT_EQ (strayingSubnormals, 0) << scenario.name;
        // The ladder and the low-cut flush values below 1e-8 to zero, and a value right at
        // that level can land on either side in the two renderings, so silence may begin a
        // moment later; but it must come, and nothing above -100 dB full scale may sound
        // where the reference is silent.
        EXPECT_LT (loudestWhereExactIsSilent, 1.0e-5) << scenario.name;
        EXPECT_LE (lastSoundFast, lastSoundExact + (int) (0.01 * scenario.sampleRate)) << scenario.name;
        EXPECT_EQ (stretchesDiffer, 0) << scenario.name;
        silentSamples += numSamples - 1 - lastSoundExact;
    }
    EXPECT_GT (silentSamples, 0) << "a release must end in true silence somewhere";
}

//==============================================================================
TEST (TB303SynthFastMaths, StayWithinTheirStatedErrorOfTheLibrary)
{
    struct Case
    {
        const char* name;
        double from, to;
        double (*fast) (double);
        double (*library) (double);
        bool relative;     // compare relative to the value, else absolute
        bool logSpaced;    // sample evenly in log x, else evenly in x
        double tolerance;
    };

    const Case cases[] = {
        { "tan on the ladder's range", 1.0e-9, 0.7853981633974483, tb303fast::tanQuarterTurn,
          [] (double x) { return std::tan (x); }, true, false, 1.0e-15 },
        { "tanh around the oscillator's range", -6.0, 6.0, tb303fast::tanh,
          [] (double x) { return std::tanh (x); }, false, false, 1.0e-9 },
        { "tanh far out", -40.0, 40.0, tb303fast::tanh, [] (double x) { return std::tanh (x); }, false, false, 1.0e-9 },
        { "exp of the gains and of tanh", -45.0, 1.0, tb303fast::exp, [] (double x) { return std::exp (x); },
          true, false, 4.0e-16 },
        { "decibels from -160 dB to +60 dB", 1.0e-8, 1.0e3, tb303fast::decibels,
          [] (double x) { return 20.0 * std::log10 (x); }, false, true, 1.0e-13 },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;
        const int points = 200001;
        for (int i = 0; i < points; ++i)
        {
            const double t = (double) i / (points - 1);
            const double x = c.logSpaced ? c.from * std::pow (c.to / c.from, t) : c.from + (c.to - c.from) * t;
            const double expected = c.library (x);
            const double error = std::fabs (c.fast (x) - expected);
            worst = std::max (worst, c.relative ? error / std::fabs (expected) : error);
        }
        EXPECT_LT (worst, c.tolerance) << c.name;
    }
}

TEST (TB303SynthFastMaths, TanhKeepsItsSpecialValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    EXPECT_TRUE (std::isnan (tb303fast::tanh (nan))) << "a NaN must reach the voice's guards";
    EXPECT_EQ (tb303fast::tanh (inf), 1.0);
    EXPECT_EQ (tb303fast::tanh (-inf), -1.0);
    EXPECT_EQ (tb303fast::tanh (0.0), 0.0);
    EXPECT_TRUE (std::signbit (tb303fast::tanh (-0.0)));
    EXPECT_EQ (tb303fast::tanh (20.5), 1.0);
    EXPECT_TRUE (std::isnan (tb303fast::tanQuarterTurn (nan)));
    EXPECT_TRUE (std::isnan (tb303fast::exp (nan)));
    EXPECT_EQ (tb303fast::exp (0.0), 1.0);
    EXPECT_GT (tb303fast::exp (-1.0e300), 0.0) << "clamped, never a subnormal or zero";
}

TEST (TB303SynthFastMaths, TanhOverAnArrayGivesTheSameBitsAsOneByOne)
{
    // Values beyond the rational form's range, and NaN, are done again one by one after the
    // pass over the whole array: they must come out as tanh() gives them, wherever they stand
    // (also past the first batch of 64), and so must their neighbours.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double unusual[] = { 4.5, -4.5, 4.5000001, -7.0, 19.0, 25.0, 1.0e300, -inf, inf, nan, -0.0 };

    for (const int length : { 1, 33, 64, 65, 200 })
    {
        std::vector<double> values ((size_t) length);
        for (int i = 0; i < length; ++i)
            values[(size_t) i] = std::sin (0.37 * i) * 4.4; // within range
        for (size_t u = 0; u < std::size (unusual); ++u)
            values[(u * 29 + 7) % (size_t) length] = unusual[u];

        auto shaped = values;
        tb303fast::tanhInPlace (shaped.data(), length);

        for (int i = 0; i < length; ++i)
        {
            const double expected = tb303fast::tanh (values[(size_t) i]);
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (shaped[(size_t) i])) << "length " << length << ", index " << i;
            else
                EXPECT_EQ (std::memcmp (&expected, &shaped[(size_t) i], sizeof expected), 0)
                    << "length " << length << ", index " << i << ": tanh (" << values[(size_t) i] << ")";
        }
    }
}

TEST (TB303SynthFastMaths, SubSineIsTheLibrarySinfOrItsNeighbour)
{
    // Over a whole turn, as the sub-oscillator's phase sweeps it.
    int neighbours = 0;
    const int points = 1000000;
    for (int i = 0; i <= points; ++i)
    {
        const float angle = (float) ((double) i / points * 6.283185307179586);
        const float expected = std::sin (angle);
        const float fast = tb303fast::sinWithinOneTurn (angle);
        if (fast != expected)
        {
            ++neighbours;
            ASSERT_EQ (std::nextafter (expected, fast), fast) << "angle " << angle;
        }
    }
    EXPECT_LT (neighbours, points / 50) << "nearly always the very same value";
}
