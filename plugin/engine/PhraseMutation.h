#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "Note.h"
#include "PhraseGenerator.h"

/**
    Nudges a phrase instead of replacing it: exactly one sixteenth step changes and every
    other step stays as it was.

    The change is one of: a new pitch from the phrase's scale (in the generator's range), an
    octave jump, an accent on or off, a slide on or off (the note reaching into the next one,
    or ending before it), or a note turned into a rest or a rest into a note. Accent, slide
    and rest changes happen only while their ENABLE switch is on. Accents and octave jumps
    come more often than new pitches, which is how these lines tend to evolve while a track
    plays.

    Like the generator it takes any random source with nextInt (bound) and nextBool(), so a
    seeded source always makes the same change.
*/
namespace PhraseMutation
{
    enum class Kind { pitch, octave, accent, slide, rest };

    /** What a mutation did: which kind, on which sixteenth step (0..15). */
    struct Result
    {
        bool changed = false;
        Kind kind = Kind::pitch;
        int step = -1;
    };

    namespace detail
    {
        constexpr double sixteenth = 1.0 / 16.0;
        constexpr int lowestPitch = 36, highestPitch = 71;

        /** Relative weights: accents and octave jumps half as likely again as new pitches, rests the rarest. */
        constexpr int weightOf (Kind kind) noexcept
        {
            switch (kind)
            {
                case Kind::accent: return 3;
                case Kind::octave: return 3;
                case Kind::pitch:  return 2;
                case Kind::slide:  return 2;
                case Kind::rest:   return 1;
            }
            return 0;
        }

        inline int stepOf (double position) noexcept { return (int) std::lround (position * 16.0); }
        inline double endOf (const Note& n) noexcept { return n.start + n.length; }

        inline bool overlapsNext (const std::vector<Note>& phrase, size_t i) noexcept
        {
            return i + 1 < phrase.size() && endOf (phrase[i]) > phrase[i + 1].start;
        }

        /** A pitch that would glide into (or out of) the same key would merge two notes into
            one tied note: a neighbour it overlaps must keep a different pitch. */
        inline bool pitchFits (const std::vector<Note>& phrase, size_t i, int pitch) noexcept
        {
            if (pitch < lowestPitch || pitch > highestPitch || pitch == phrase[i].pitch)
                return false;
            if (i > 0 && overlapsNext (phrase, i - 1) && phrase[i - 1].pitch == pitch)
                return false;
            if (overlapsNext (phrase, i) && phrase[i + 1].pitch == pitch)
                return false;
            return true;
        }

        inline bool canSlide (const std::vector<Note>& phrase, size_t i) noexcept
        {
            if (i + 1 >= phrase.size())
                return false;
            if (overlapsNext (phrase, i))
                return true;   // can be taken off
            // Only into a note that follows within one step, and never into the same key.
            return phrase[i + 1].start - phrase[i].start <= 3.0 * sixteenth
                && phrase[i + 1].pitch != phrase[i].pitch;
        }

        /** Sixteenth steps where nothing starts or sounds: rests a note could fill. */
        inline std::vector<int> restSteps (const std::vector<Note>& phrase)
        {
            std::vector<int> rests;
            for (int step = 0; step < 16; ++step)
            {
                const double at = step * sixteenth;
                bool taken = false;
                for (const auto& n : phrase)
                    taken = taken || (n.start <= at && at < endOf (n)) || n.start == at;
                if (! taken)
                    rests.push_back (step);
            }
            return rests;
        }

        template <typename RandomSource>
        int drawScalePitch (int key, RandomSource& random)
        {
            const int octave = random.nextInt (2) == 1 ? 12 : 0;
            return PhraseGenerator::detail::foldIntoRange (PhraseGenerator::baseFor (key) + octave
                                                           + PhraseGenerator::detail::drawDegree (random));
        }
    }

    /**
        Changes one step of phrase (notes in start order, as the generator makes them), drawing
        from random. key is the key the phrase was made in (its scale); options are the ENABLE
        switches. Returns what changed; nothing changes for an empty phrase.
    */
    template <typename RandomSource>
    Result mutate (std::vector<Note>& phrase, int key, PhraseGenerator::Options options, RandomSource& random)
    {
        using namespace detail;

        Result result;
        if (phrase.empty())
            return result;

        // Which notes each kind could change; a kind with none is left out of the draw.
        std::array<std::vector<size_t>, 5> candidates;
        auto& pitchNotes = candidates[(size_t) Kind::pitch];
        auto& octaveNotes = candidates[(size_t) Kind::octave];
        auto& accentNotes = candidates[(size_t) Kind::accent];
        auto& slideNotes = candidates[(size_t) Kind::slide];
        auto& restNotes = candidates[(size_t) Kind::rest];

        const auto rests = restSteps (phrase);

        for (size_t i = 0; i < phrase.size(); ++i)
        {
            pitchNotes.push_back (i);
            if (pitchFits (phrase, i, phrase[i].pitch + 12) || pitchFits (phrase, i, phrase[i].pitch - 12))
                octaveNotes.push_back (i);
            if (options.accent)
                accentNotes.push_back (i);
            if (options.slide && canSlide (phrase, i))
                slideNotes.push_back (i);
            // The downbeat keeps its note, as every generated phrase starts with one.
            if (options.rest && phrase[i].start > 0.0 && phrase.size() > 1)
                restNotes.push_back (i);
        }

        const bool restsToFill = options.rest && ! rests.empty();

        int totalWeight = 0;
        for (int k = 0; k < 5; ++k)
        {
            const bool available = ! candidates[(size_t) k].empty() || ((Kind) k == Kind::rest && restsToFill);
            if (available)
                totalWeight += weightOf ((Kind) k);
        }

        int roll = random.nextInt (totalWeight);
        Kind kind = Kind::pitch;
        for (int k = 0; k < 5; ++k)
        {
            const bool available = ! candidates[(size_t) k].empty() || ((Kind) k == Kind::rest && restsToFill);
            if (! available)
                continue;
            if (roll < weightOf ((Kind) k))
            {
                kind = (Kind) k;
                break;
            }
            roll -= weightOf ((Kind) k);
        }

        result.kind = kind;

        if (kind == Kind::rest)
        {
            // Either silence a note or fill a rest, whichever there is (both: one in two).
            const int notesToSilence = (int) restNotes.size();
            const bool fill = notesToSilence == 0 || (restsToFill && random.nextBool());

            if (fill)
            {
                const int step = rests[(size_t) random.nextInt ((int) rests.size())];
                Note note;
                note.pitch = drawScalePitch (key, random);
                note.start = step * sixteenth;
                note.length = PhraseGenerator::detail::soundingLength (0);
                note.velocity = 90;

                auto at = phrase.begin();
                while (at != phrase.end() && at->start < note.start)
                    ++at;
                phrase.insert (at, note);
                result.step = step;
            }
            else
            {
                const size_t i = restNotes[(size_t) random.nextInt (notesToSilence)];
                result.step = stepOf (phrase[i].start);
                phrase.erase (phrase.begin() + (std::ptrdiff_t) i);
            }

            result.changed = true;
            return result;
        }

        const auto& notes = candidates[(size_t) kind];
        const size_t i = notes[(size_t) random.nextInt ((int) notes.size())];
        auto& note = phrase[i];
        result.step = stepOf (note.start);

        switch (kind)
        {
            case Kind::pitch:
            {
                // A few draws find another degree; the scale always has one unless the phrase
                // is boxed in by its neighbours, and then an octave does the job.
                for (int attempt = 0; attempt < 32; ++attempt)
                {
                    const int pitch = drawScalePitch (key, random);
                    if (pitchFits (phrase, i, pitch))
                    {
                        note.pitch = pitch;
                        result.changed = true;
                        return result;
                    }
                }
                break;
            }

            case Kind::octave:
            {
                const bool upFits = pitchFits (phrase, i, note.pitch + 12);
                const bool downFits = pitchFits (phrase, i, note.pitch - 12);
                const bool up = upFits && (! downFits || random.nextBool());
                note.pitch += up ? 12 : -12;
                result.changed = true;
                return result;
            }

            case Kind::accent:
                note.velocity = note.velocity >= 120 ? 90 : 120;
                result.changed = true;
                return result;

            case Kind::slide:
            {
                const double gap = phrase[i + 1].start - note.start;
                // Off: end before the next note as an unslid step does (four fifths of it).
                // On: reach half a sixteenth into the next note, so the voice glides into it.
                note.length = overlapsNext (phrase, i) ? 0.8 * gap : gap + 0.5 * sixteenth;
                result.changed = true;
                return result;
            }

            case Kind::rest:
                break;
        }

        // The rare pitch change that found no place: make it an octave jump if one fits.
        if (! octaveNotes.empty())
        {
            const size_t j = octaveNotes.front();
            auto& other = phrase[j];
            other.pitch += pitchFits (phrase, j, other.pitch + 12) ? 12 : -12;
            result.kind = Kind::octave;
            result.step = stepOf (other.start);
            result.changed = true;
        }
        return result;
    }
}
