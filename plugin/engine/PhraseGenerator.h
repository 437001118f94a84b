#pragma once

#include <vector>

#include "Note.h"

/**
    Invents one-bar acid lines: a sixteenth grid, a six-note blues scale over a root, random
    octave jumps, accents, slides (notes that overlap the next one so the voice glides) and
    optional rests.

    Kept apart from the processor so the algorithm can be tested and replayed on its own.
    It works with any random source that offers nextInt (bound) and nextBool() like
    juce::Random; the draws are made in a fixed order, so a seeded source always gives the
    same phrase.
*/
namespace PhraseGenerator
{
    /** Every step advances at least one sixteenth, so a bar never holds more notes than this. */
    constexpr int maxNotes = 16;

    /** The ACCENT, SLIDE and REST ENABLE options, read once per phrase. */
    struct Options
    {
        bool accent = true;
        bool slide = true;
        bool rest = false;
    };

    /** What one step decided; recorded only when a trace is asked for. */
    struct Step
    {
        double position = 0.0;   // where the step began, in bars
        double duration = 0.0;   // the drawn duration after clipping to the bar
        int durationIndex = 0;   // 0..3 into the duration table (3 is the 3/16 step)
        bool slide = false;
        bool rest = false;
        bool closing = false;    // the closing root note that ends the bar
        int pitch = 0;
        int velocity = 90;
    };

    /** The lowest root of a phrase: KEY 55 and above moves down an octave, so roots lie in 43..54 for the KEY range. */
    constexpr int baseFor (int key) noexcept { return key >= 55 ? key - 12 : key; }

    namespace detail
    {
        constexpr double durations[] = { 1.0 / 16.0, 1.0 / 16.0, 1.0 / 8.0, 3.0 / 16.0 };
        constexpr int degrees[] = { 0, 3, 5, 6, 7, 10 };

        /** Four fifths of the step, so consecutive notes leave a short gap unless they slide. */
        constexpr double soundingLength (int durationIndex) noexcept
        {
            return durationIndex == 3 ? 0.15 : (durationIndex == 2 ? 0.1 : 0.05);
        }

        /** Weighted degree: the root most often, the fifth and minor third next. */
        template <typename RandomSource>
        int drawDegree (RandomSource& random)
        {
            const int r = random.nextInt (28);
            if (r < 10) return degrees[0];
            if (r < 18) return random.nextBool() ? degrees[1] : degrees[4];
            if (r < 24) return random.nextBool() ? degrees[2] : degrees[5];
            return degrees[3];
        }

        /** Keeps a drawn pitch within 36..71: low ones rise by octaves, high ones fold into 60..71. */
        constexpr int foldIntoRange (int p) noexcept
        {
            if (p < 36)
                return p + 12 * ((36 - p + 11) / 12);
            if (p > 71)
                return 60 + (p - 60) % 12;
            return p;
        }
    }

    /**
        Replaces the contents of phrase with a new line rooted on key and returns the position
        where generation stopped (always exactly 1.0: the closing note ends the bar).

        lastStepWasRest is the rest carry between steps; it is left as the last step set it.
        When trace is given, each step's decisions are appended to it.
    */
    template <typename RandomSource>
    double generate (std::vector<Note>& phrase, int key, Options options, RandomSource& random,
                     bool& lastStepWasRest, std::vector<Step>* trace = nullptr)
    {
        using namespace detail;

        const int base = baseFor (key);

        phrase.clear();
        double pos = 0.0;
        bool prevSlide = false;

        // All positions are sums of 1/16, 1/8 and 3/16, so these comparisons are exact.
        while (pos < 1.0)
        {
            const int durationIndex = random.nextInt (4);
            double d = durations[durationIndex];
            const bool longStep = durationIndex == 3;

            const int octave = random.nextInt (2) == 1 ? 12 : 0;
            const int p = foldIntoRange (base + octave + drawDegree (random));

            const int accentRoll = random.nextInt (3);
            const int slideRoll = random.nextInt (3);
            const int restRoll = random.nextInt (3);

            const bool slide = options.slide && slideRoll == 2;
            const bool rest = options.rest && restRoll == 2 && ! prevSlide && ! lastStepWasRest;
            // A slide is legato and a 3/16 note is a held one: neither is accented.
            const int velocity = (options.accent && ! slide && ! longStep && accentRoll != 0) ? 120 : 90;

            if (pos + d > 1.0)
                d = 1.0 - pos;

            Step step;
            step.position = pos;
            step.duration = d;
            step.durationIndex = durationIndex;
            step.slide = slide;
            step.velocity = velocity;

            if (pos + d == 1.0 && ! phrase.empty())
            {
                // The bar closes on the root, so the loop always lands home.
                const int pitch = random.nextBool() ? base : base + 12;
                phrase.push_back ({ pitch, pos, 0.8 * d, velocity, false });
                lastStepWasRest = false;

                if (trace != nullptr)
                {
                    step.closing = true;
                    step.pitch = pitch;
                    trace->push_back (step);
                }
                return pos + d;
            }

            // A sliding note keeps its full length but the next one starts early, so they overlap.
            double advance = d;
            if (slide && durationIndex == 3)
                advance = 1.0 / 8.0;
            else if (slide && durationIndex == 2)
                advance = 1.0 / 16.0;

            int pitch = p;
            if (phrase.empty())
            {
                pitch = random.nextBool() ? base : base + 12;
            }
            else if (prevSlide && p == phrase.back().pitch)
            {
                // Gliding into the same pitch would be inaudible: pick another degree.
                do
                    pitch = base + drawDegree (random);
                while (pitch == p);
            }

            step.pitch = pitch;

            if (! phrase.empty() && rest)
            {
                pos += 1.0 / 16.0;
                lastStepWasRest = true;
                step.rest = true;
            }
            else
            {
                phrase.push_back ({ pitch, pos, soundingLength (durationIndex), velocity, false });
                pos += advance;
                lastStepWasRest = false;
            }

            if (trace != nullptr)
                trace->push_back (step);

            prevSlide = slide;
        }

        return pos;
    }
}
