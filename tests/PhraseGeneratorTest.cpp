#include <gtest/gtest.h>

#include "PhraseGenerator.h"
#include "PluginProcessor.h"

#include <deque>
#include <set>

namespace
{
    constexpr double sixteenth = 1.0 / 16.0;

    /** The step duration a generated note stands for, from its sounding length (four fifths of it). */
    double durationOf (const Note& n)
    {
        if (n.length == 0.05) return sixteenth;
        if (n.length == 0.1)  return 2 * sixteenth;
        if (n.length == 0.15) return 3 * sixteenth;
        return -1.0;
    }

    /** How far a sliding step moves on: 3/16 only 1/8, 1/8 only 1/16. */
    double slideAdvanceOf (double d)
    {
        return d == 3 * sixteenth ? 2 * sixteenth : sixteenth;
    }

    struct Generated
    {
        std::vector<Note> notes;
        std::vector<PhraseGenerator::Step> steps;
        double endPosition = 0.0;
    };

    Generated generate (int key, PhraseGenerator::Options options, juce::int64 seed)
    {
        Generated g;
        juce::Random random (seed);
        bool lastStepWasRest = false;
        g.endPosition = PhraseGenerator::generate (g.notes, key, options, random, lastStepWasRest, &g.steps);
        return g;
    }

    std::string describe (const Generated& g)
    {
        std::string s;
        for (const auto& n : g.notes)
            s += "{" + std::to_string (n.pitch) + " @" + std::to_string (n.start * 16) + " len " + std::to_string (n.length)
               + " v" + std::to_string (n.velocity) + "} ";
        return s;
    }
}

//==============================================================================
// Properties over many phrases, for every combination of ACCENT, SLIDE and REST ENABLE.

TEST (PhraseGenerator, PropertiesHoldForEveryOptionCombination)
{
    constexpr int phrasesPerCase = 400;
    const int keys[] = { 48, 52, 54, 55, 59 };
    juce::int64 seed = 1;

    for (int combination = 0; combination < 8; ++combination)
    {
        PhraseGenerator::Options options;
        options.accent = (combination & 1) != 0;
        options.slide = (combination & 2) != 0;
        options.rest = (combination & 4) != 0;

        bool sawAccent = false, sawOverlap = false, sawRest = false;

        for (int key : keys)
        {
            const int base = key >= 55 ? key - 12 : key;

            for (int i = 0; i < phrasesPerCase; ++i, ++seed)
            {
                const auto g = generate (key, options, seed);
                const auto& notes = g.notes;
                SCOPED_TRACE ("accent " + std::to_string (options.accent) + " slide " + std::to_string (options.slide)
                              + " rest " + std::to_string (options.rest) + " key " + std::to_string (key)
                              + " seed " + std::to_string (seed) + ": " + describe (g));

                // Generation always stops at exactly the bar line, and the closing note ends there.
                ASSERT_EQ (g.endPosition, 1.0);
                ASSERT_GE (notes.size(), 2u);
                ASSERT_LE ((int) notes.size(), PhraseGenerator::maxNotes);

                const auto& last = notes.back();
                EXPECT_DOUBLE_EQ (last.length, 0.8 * (1.0 - last.start));

                // Roots: the first and the closing note are base or an octave above.
                EXPECT_TRUE (notes.front().pitch == base || notes.front().pitch == base + 12);
                EXPECT_TRUE (last.pitch == base || last.pitch == base + 12);
                EXPECT_EQ (notes.front().start, 0.0);

                for (size_t n = 0; n < notes.size(); ++n)
                {
                    const auto& note = notes[n];
                    EXPECT_LE (note.pitch, 71);
                    EXPECT_GE (note.pitch, 36);
                    EXPECT_TRUE (note.velocity == 90 || note.velocity == 120);
                    if (note.velocity == 120)
                        sawAccent = true;
                    EXPECT_FALSE (note.playing);
                    EXPECT_EQ (std::fmod (note.start * 16.0, 1.0), 0.0) << "starts lie on the sixteenth grid";
                    EXPECT_LT (note.start, 1.0);

                    if (! options.accent)
                    {
                        EXPECT_EQ (note.velocity, 90);
                    }
                    if (note.length == 0.15)
                    {
                        EXPECT_EQ (note.velocity, 90) << "a 3/16 note is never accented";
                    }

                    if (n + 1 == notes.size())
                        break;

                    const auto& next = notes[n + 1];
                    const double d = durationOf (note);
                    ASSERT_GT (d, 0.0) << "sounding lengths come from the table";

                    const bool overlaps = next.start < note.start + note.length;
                    if (overlaps)
                    {
                        sawOverlap = true;
                        EXPECT_TRUE (options.slide) << "notes only overlap when sliding";
                        EXPECT_EQ (note.velocity, 90) << "a sliding note is never accented";
                        if (n + 2 < notes.size())
                        {
                            EXPECT_NE (next.pitch, note.pitch) << "a slide glides to another pitch unless the bar closes";
                        }
                    }

                    // Tiling: the next note starts after this step's advance, plus one rest sixteenth at most.
                    const double gap = next.start - note.start;
                    const bool full = gap == d;
                    const bool slid = options.slide && gap == slideAdvanceOf (d) && d > sixteenth;
                    const bool rested = options.rest && gap == d + sixteenth;
                    if (rested)
                        sawRest = true;
                    EXPECT_TRUE (full || slid || rested) << "note " << n << " gap " << gap * 16 << "/16";
                }

                // Step decisions: slides never accented, no rest after a slide or a rest,
                // and the step after a slide glides to a different pitch.
                const auto& steps = g.steps;
                for (size_t s = 0; s < steps.size(); ++s)
                {
                    if (steps[s].slide)
                    {
                        EXPECT_EQ (steps[s].velocity, 90);
                    }
                    if (steps[s].durationIndex == 3)
                    {
                        EXPECT_EQ (steps[s].velocity, 90);
                    }
                    if (steps[s].rest)
                    {
                        EXPECT_TRUE (options.rest);
                    }
                    if (s > 0 && steps[s].rest)
                    {
                        EXPECT_FALSE (steps[s - 1].slide) << "no rest right after a slide";
                        EXPECT_FALSE (steps[s - 1].rest) << "no two rests in a row";
                    }
                }
                EXPECT_FALSE (steps.front().rest) << "the first step always sounds";
                EXPECT_TRUE (steps.back().closing);
            }
        }

        // The table is only meaningful if each option actually shows up where it is on.
        if (options.accent)
        {
            EXPECT_TRUE (sawAccent) << "accents should occur over " << phrasesPerCase << " phrases";
        }
        if (options.slide)
        {
            EXPECT_TRUE (sawOverlap) << "slides should occur over " << phrasesPerCase << " phrases";
        }
        if (options.rest)
        {
            EXPECT_TRUE (sawRest) << "rests should occur over " << phrasesPerCase << " phrases";
        }
    }
}

TEST (PhraseGenerator, AllOptionsOffTilesTheBarWithoutGaps)
{
    PhraseGenerator::Options off;
    off.accent = off.slide = off.rest = false;

    for (juce::int64 seed = 100; seed < 600; ++seed)
    {
        const auto g = generate (52, off, seed);
        double expectedStart = 0.0;
        for (size_t n = 0; n + 1 < g.notes.size(); ++n)
        {
            ASSERT_EQ (g.notes[n].start, expectedStart) << "seed " << seed;
            ASSERT_LE (g.notes[n].start + g.notes[n].length, g.notes[n + 1].start) << "seed " << seed;
            expectedStart += durationOf (g.notes[n]);
        }
        ASSERT_EQ (g.notes.back().start, expectedStart) << "seed " << seed;
    }
}

TEST (PhraseGenerator, RootsFollowTheKeyOctaveRule)
{
    struct Case { int key; std::set<int> roots; };
    const Case cases[] = {
        { 54, { 54, 66 } },   // 48..54 keep their octave
        { 55, { 43, 55 } },   // 55..59 move down one
        { 59, { 47, 59 } },
    };

    for (const auto& c : cases)
    {
        std::set<int> seen;
        for (juce::int64 seed = 1; seed < 300; ++seed)
        {
            const auto g = generate (c.key, {}, seed);
            seen.insert (g.notes.front().pitch);
            seen.insert (g.notes.back().pitch);
            for (const auto& n : g.notes)
                ASSERT_LE (n.pitch, 71) << "key " << c.key;
        }
        EXPECT_EQ (seen, c.roots) << "key " << c.key;
    }
}

//==============================================================================
// The draws happen in a fixed order; a scripted source checks every one of them.

namespace
{
    /** Hands out prepared values and checks that each draw asks for the expected bound (0 = nextBool). */
    struct ScriptedRandom
    {
        struct Draw { int bound; int value; };
        std::deque<Draw> script;
        bool failed = false;

        int nextInt (int bound)
        {
            return take (bound);
        }

        bool nextBool()
        {
            return take (0) != 0;
        }

        int take (int bound)
        {
            if (script.empty())
            {
                ADD_FAILURE() << "more draws than scripted (bound " << bound << ")";
                failed = true;
                return 0;
            }
            const auto d = script.front();
            script.pop_front();
            if (d.bound != bound)
            {
                ADD_FAILURE() << "expected a draw with bound " << d.bound << ", got " << bound;
                failed = true;
            }
            return d.value;
        }
    };

    constexpr int boolean = 0;
}

TEST (PhraseGenerator, DrawsInTheDocumentedOrder)
{
    ScriptedRandom random;
    random.script = {
        // Step at 0: 1/8, octave up, r 12 -> bool true -> +3; accent 1, slide 2, rest 0; first pitch: bool false -> base + 12.
        { 4, 2 }, { 2, 1 }, { 28, 12 }, { boolean, 1 }, { 3, 1 }, { 3, 2 }, { 3, 0 }, { boolean, 0 },
        // Step at 1/16 (the slide advanced only a sixteenth): 1/16, no octave, root; accent 2, slide 0, rest 2 (blocked by the slide).
        { 4, 0 }, { 2, 0 }, { 28, 0 }, { 3, 2 }, { 3, 0 }, { 3, 2 },
        // Step at 2/16: 1/16, r 25 -> +6; accent 0, slide 0, rest 2 -> a rest of one sixteenth.
        { 4, 1 }, { 2, 0 }, { 28, 25 }, { 3, 0 }, { 3, 0 }, { 3, 2 },
        // Step at 3/16: 3/16, octave up, r 20 -> bool false -> +10 (72 folds to 60); accent 1, slide 2, rest 2 (blocked by the rest).
        { 4, 3 }, { 2, 1 }, { 28, 20 }, { boolean, 0 }, { 3, 1 }, { 3, 2 }, { 3, 2 },
        // Step at 5/16 (3/16 slid, advanced 1/8): 1/16, r 18 -> bool false -> +10 = 60, the same as the
        // sliding note: accent 1, slide 0, rest 0; retries: r 19 -> false -> 60 again, r 5 -> root 50.
        { 4, 0 }, { 2, 0 }, { 28, 18 }, { boolean, 0 }, { 3, 1 }, { 3, 0 }, { 3, 0 },
        { 28, 19 }, { boolean, 0 }, { 28, 5 },
        // Steps at 6/16 and 9/16: 3/16 each, root, no octave; plain rolls.
        { 4, 3 }, { 2, 0 }, { 28, 0 }, { 3, 1 }, { 3, 0 }, { 3, 0 },
        { 4, 3 }, { 2, 0 }, { 28, 27 }, { 3, 1 }, { 3, 0 }, { 3, 0 },
        // Step at 12/16: 1/8, r 10 -> bool true -> +3, accent 1.
        { 4, 2 }, { 2, 0 }, { 28, 10 }, { boolean, 1 }, { 3, 1 }, { 3, 0 }, { 3, 0 },
        // Step at 14/16: 3/16 clipped to 1/8, reaching the bar line: closing note, bool true -> base.
        { 4, 3 }, { 2, 1 }, { 28, 0 }, { 3, 2 }, { 3, 1 }, { 3, 2 }, { boolean, 1 },
    };

    std::vector<Note> notes;
    bool lastStepWasRest = true; // a carry from an earlier phrase never makes the first step rest
    PhraseGenerator::Options all;
    all.accent = all.slide = all.rest = true;

    const double end = PhraseGenerator::generate (notes, 50, all, random, lastStepWasRest);

    EXPECT_TRUE (random.script.empty()) << random.script.size() << " scripted draws left unused";
    EXPECT_EQ (end, 1.0);
    EXPECT_FALSE (lastStepWasRest);

    struct Expected { int pitch; int startSixteenths; double length; int velocity; };
    const Expected expected[] = {
        { 62, 0, 0.1, 90 },     // sliding, so not accented
        { 50, 1, 0.05, 120 },
        { 60, 3, 0.15, 90 },    // after the rest at 2/16; folded from 72; sliding 3/16
        { 50, 5, 0.05, 120 },   // re-drawn away from the slide's pitch
        { 50, 6, 0.15, 90 },    // 3/16 never accented
        { 56, 9, 0.15, 90 },
        { 53, 12, 0.1, 120 },
        { 50, 14, 0.1, 90 },    // closing: 0.8 of the clipped 1/8; drawn as 3/16, so not accented
    };

    ASSERT_EQ (notes.size(), std::size (expected));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        EXPECT_EQ (notes[i].pitch, expected[i].pitch);
        EXPECT_EQ (notes[i].start, expected[i].startSixteenths * sixteenth);
        EXPECT_DOUBLE_EQ (notes[i].length, expected[i].length);
        EXPECT_EQ (notes[i].velocity, expected[i].velocity);
        EXPECT_FALSE (notes[i].playing);
    }
}

//==============================================================================
// Through the processor.

TEST (PhraseGenerator, ProcessorSeededOverloadReproducesTheAlgorithm)
{
    KorvaneAudioProcessor processor;
    processor.restEnabled = true;

    processor.generatePhrase (57, 4242);
    EXPECT_EQ (processor.key.load(), 57);

    std::vector<Note> direct;
    juce::Random random (4242);
    bool carry = false;
    PhraseGenerator::Options options;
    options.rest = true;
    PhraseGenerator::generate (direct, 57, options, random, carry);

    ASSERT_EQ (processor.phrase.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i)
    {
        EXPECT_EQ (processor.phrase[i].pitch, direct[i].pitch);
        EXPECT_EQ (processor.phrase[i].start, direct[i].start);
        EXPECT_EQ (processor.phrase[i].length, direct[i].length);
        EXPECT_EQ (processor.phrase[i].velocity, direct[i].velocity);
    }

    const auto first = processor.phrase;
    processor.generatePhrase (57, 4242);
    ASSERT_EQ (processor.phrase.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ (processor.phrase[i].pitch, first[i].pitch);
}

TEST (PhraseGenerator, UnseededCallsGiveDifferentPhrases)
{
    KorvaneAudioProcessor processor;
    std::set<std::vector<int>> distinct;

    for (int i = 0; i < 6; ++i)
    {
        processor.generatePhrase (52);
        std::vector<int> signature;
        for (const auto& n : processor.phrase)
            signature.insert (signature.end(), { n.pitch, (int) (n.start * 16), n.velocity });
        distinct.insert (signature);
    }

    EXPECT_GE (distinct.size(), 5u);
    EXPECT_EQ (processor.key.load(), 52);
}

TEST (PhraseGenerator, OptionsAreReadOnlyWhenGenerating)
{
    KorvaneAudioProcessor processor;
    processor.accentEnabled = false;
    processor.generatePhrase (50, 7);
    const auto before = processor.phrase;

    processor.accentEnabled = true;
    processor.restEnabled = true;

    ASSERT_EQ (processor.phrase.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (processor.phrase[i].velocity, 90);
}
