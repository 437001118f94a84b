#include <gtest/gtest.h>

#include "PhraseGenerator.h"
#include "PhraseMutation.h"
#include "PhraseSequencer.h"
#include "PluginProcessor.h"

#include <array>
#include <cmath>
#include <iostream>
#include <optional>

// Mutation nudges a line one step at a time: exactly one sixteenth step changes, the ENABLE
// switches are obeyed, and the result is still a phrase the loop and the export can play.

namespace
{
    using Kind = PhraseMutation::Kind;

    /** The note that starts on each sixteenth step, if any. */
    std::array<std::optional<Note>, 16> byStep (const std::vector<Note>& phrase)
    {
        std::array<std::optional<Note>, 16> steps;
        for (const auto& n : phrase)
            steps[(size_t) std::lround (n.start * 16.0)] = n;
        return steps;
    }

    std::vector<int> changedSteps (const std::vector<Note>& before, const std::vector<Note>& after)
    {
        const auto a = byStep (before), b = byStep (after);
        std::vector<int> changed;
        for (int k = 0; k < 16; ++k)
        {
            const auto& x = a[(size_t) k];
            const auto& y = b[(size_t) k];
            const bool differs = x.has_value() != y.has_value()
                || (x && (x->pitch != y->pitch || x->length != y->length || x->velocity != y->velocity));
            if (differs)
                changed.push_back (k);
        }
        return changed;
    }

    bool overlapsNext (const std::vector<Note>& p, size_t i)
    {
        return i + 1 < p.size() && p[i].start + p[i].length > p[i + 1].start;
    }

    /** Which step starts are slides into the next note. */
    std::vector<double> slideStarts (const std::vector<Note>& p)
    {
        std::vector<double> starts;
        for (size_t i = 0; i < p.size(); ++i)
            if (overlapsNext (p, i))
                starts.push_back (p[i].start);
        return starts;
    }

    /** How many notes the voice hears as separate notes (a slide onto the same key is one). */
    int soundingCount (const std::vector<Note>& p)
    {
        std::array<Note, PhraseSequencer::maxNotes> sounding {};
        return PhraseSequencer::toSoundingNotes (p.data(), (int) p.size(), sounding.data());
    }

    /** What the sequencer and the export need: start order on the grid, inside the bar, in
        range, and no new slide onto the same key (it would merge two notes into one). */
    void expectPlayable (const std::vector<Note>& p, const std::vector<Note>& before)
    {
        ASSERT_FALSE (p.empty());
        ASSERT_LE ((int) p.size(), PhraseSequencer::maxNotes);
        for (size_t i = 0; i < p.size(); ++i)
        {
            const auto& n = p[i];
            EXPECT_EQ (n.start * 16.0, std::round (n.start * 16.0)) << "on the sixteenth grid";
            EXPECT_GE (n.start, 0.0);
            EXPECT_GT (n.length, 0.0);
            EXPECT_LE (n.start + n.length, 1.0);
            EXPECT_GE (n.pitch, 36);
            EXPECT_LE (n.pitch, 71);
            EXPECT_TRUE (n.velocity == 90 || n.velocity == 120);
            if (i > 0)
            {
                EXPECT_LT (p[i - 1].start, n.start);
            }
        }

        EXPECT_LE ((int) p.size() - soundingCount (p), (int) before.size() - soundingCount (before))
            << "no two notes merge that did not before";
    }
}

TEST (PhraseMutation, ChangesExactlyOneStepAndObeysTheEnableSwitches)
{
    std::array<int, 5> kinds {};
    juce::int64 seed = 1;

    for (int combination = 0; combination < 8; ++combination)
    {
        PhraseGenerator::Options options;
        options.accent = (combination & 1) != 0;
        options.slide = (combination & 2) != 0;
        options.rest = (combination & 4) != 0;

        for (int i = 0; i < 500; ++i, ++seed)
        {
            const int key = 48 + (int) (seed % 12);
            std::vector<Note> phrase;
            juce::Random generatorRandom (seed);
            bool lastStepWasRest = false;
            PhraseGenerator::generate (phrase, key, options, generatorRandom, lastStepWasRest);

            const auto before = phrase;
            juce::Random random (seed * 7919);
            const auto result = PhraseMutation::mutate (phrase, key, options, random);

            SCOPED_TRACE ("options " + std::to_string (combination) + ", seed " + std::to_string (seed));
            ASSERT_TRUE (result.changed);
            const auto changed = changedSteps (before, phrase);
            ASSERT_EQ (changed.size(), 1u);
            EXPECT_EQ (changed[0], result.step);
            expectPlayable (phrase, before);

            if (! options.rest)
            {
                EXPECT_EQ (phrase.size(), before.size());
            }
            if (! options.slide)
            {
                EXPECT_EQ (slideStarts (phrase), slideStarts (before));
            }
            if (! options.accent)
            {
                for (const auto& n : phrase)
                    EXPECT_EQ (n.velocity, 90);
            }

            if (combination == 7)
                ++kinds[(size_t) result.kind];
        }
    }

    std::cout << "with every switch on: pitch " << kinds[0] << ", octave " << kinds[1] << ", accent " << kinds[2]
              << ", slide " << kinds[3] << ", rest " << kinds[4] << "\n";
    EXPECT_GT (kinds[(size_t) Kind::accent], kinds[(size_t) Kind::pitch]);
    EXPECT_GT (kinds[(size_t) Kind::octave], kinds[(size_t) Kind::pitch]);
    for (int count : kinds)
        EXPECT_GT (count, 0) << "every kind of change happens";
}

TEST (PhraseMutation, ASlideTakenOffEndsBeforeTheNextNoteAndOneAddedReachesIntoIt)
{
    PhraseGenerator::Options slideOnly;
    slideOnly.accent = false;
    slideOnly.rest = false;

    // Two notes a sixteenth apart, a different key each: the only change left is the slide
    // (pitch and octave draws are still possible, so look for the slide among many seeds).
    const std::vector<Note> plain { { 48, 0.0, 0.05, 90 }, { 51, 0.0625, 0.05, 90 } };
    bool sawOn = false, sawOff = false;
    for (juce::int64 seed = 1; seed < 200 && ! (sawOn && sawOff); ++seed)
    {
        auto phrase = plain;
        juce::Random random (seed * 1000003);
        if (PhraseMutation::mutate (phrase, 48, slideOnly, random).kind != Kind::slide)
            continue;
        EXPECT_GT (phrase[0].start + phrase[0].length, phrase[1].start);
        sawOn = true;

        juce::Random again (seed * 7919 + 17);
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            auto slid = phrase;
            if (PhraseMutation::mutate (slid, 48, slideOnly, again).kind == Kind::slide)
            {
                EXPECT_LT (slid[0].start + slid[0].length, slid[1].start);
                sawOff = true;
                break;
            }
        }
    }
    EXPECT_TRUE (sawOn);
    EXPECT_TRUE (sawOff);
}

TEST (PhraseMutation, TheProcessorKeepsTheLineItChangedAndASeedRepeatsIt)
{
    KorvaneAudioProcessor p, q;
    EXPECT_FALSE (p.mutatePhrase (1).changed) << "nothing to change before the first phrase";

    p.generatePhrase (52, 42);
    q.generatePhrase (52, 42);
    const auto original = p.phrase;

    const auto result = p.mutatePhrase (77);
    q.mutatePhrase (77);
    ASSERT_TRUE (result.changed);
    EXPECT_EQ (changedSteps (original, p.phrase).size(), 1u);
    EXPECT_EQ (changedSteps (q.phrase, p.phrase).size(), 0u) << "the same seed makes the same change";

    ASSERT_TRUE (p.previousPhrase());
    EXPECT_EQ (changedSteps (original, p.phrase).size(), 0u);
    EXPECT_EQ (p.getPhraseKey(), 52);
}
