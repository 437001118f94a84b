#include <gtest/gtest.h>

#include "PhraseSwing.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

// The sequencer against an ideal host: a timeline that says, for every sample, where the host
// is (quarter notes, tempo, metre, playing or not). The same timeline is cut into blocks of
// many sizes (the host cuts a block short where its loop ends or the tempo changes), and every
// note-on and note-off the sequencer sends is compared with where the phrase puts it on that
// timeline, worked out here independently of the sequencer.

namespace
{
    constexpr double sampleRate = 48000.0;

    /** A stretch of the host's timeline with one tempo and metre and no jump inside. */
    struct Segment
    {
        int numSamples = 0;
        bool playing = true;
        double bpm = 120.0;
        double ppq = 0.0;          // at the first sample (stays there while stopped)
        int numerator = 4, denominator = 4;
        double barOrigin = 0.0;    // bars are counted from here (a metre change mid-song)

        double samplesPerQuarter() const { return 60.0 / bpm * sampleRate; }
        double barLength() const         { return numerator * 4.0 / denominator; }
        double endPpq() const            { return ppq + (playing ? numSamples / samplesPerQuarter() : 0.0); }
    };

    /** Sets the host's transport to the timeline at the given sample of a segment. */
    void showTimeline (testing_helpers::FakePlayHead& head, const Segment& s, int offset)
    {
        const double ppq = s.ppq + (s.playing ? offset / s.samplesPerQuarter() : 0.0);
        const double bar = s.barLength();
        head.playing = s.playing;
        head.bpm = s.bpm;
        head.ppq = ppq;
        head.numerator = s.numerator;
        head.denominator = s.denominator;
        head.barStart = s.barOrigin + std::floor ((ppq - s.barOrigin) / bar + 1e-9) * bar;
    }

    struct Event
    {
        double sample = 0.0;   // ideal (fractional) or sent (whole)
        int pitch = 0;
        bool isOn = false;
    };

    //==============================================================================
    /** The phrase as it sounds: a note that starts while an earlier note of the same key still
        sounds is one tied note with it; nothing lasts past the bar line. */
    std::vector<Note> tiedNotes (std::vector<Note> notes)
    {
        std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
        std::vector<Note> result;
        for (auto n : notes)
        {
            n.length = std::min (n.length, 1.0 - n.start);
            bool tied = false;
            for (auto& earlier : result)
            {
                const double end = earlier.start + earlier.length;
                if (earlier.pitch == n.pitch && n.start < end)
                {
                    earlier.length = std::max (end, n.start + n.length) - earlier.start;
                    tied = true;
                    break;
                }
            }
            if (! tied)
                result.push_back (n);
        }
        return result;
    }

    /** Where every note-on and note-off belongs on the timeline. */
    std::vector<Event> idealEvents (const std::vector<Note>& phrase, const std::vector<Segment>& timeline)
    {
        const auto notes = tiedNotes (phrase);
        std::vector<Event> events;
        struct Sounding { int pitch; double end; };
        std::vector<Sounding> sounding;

        double loopPosition = 0.0;     // where our own clock is, quarter notes into the bar
        double sample = 0.0;
        const Segment* previous = nullptr;

        for (const auto& s : timeline)
        {
            const double spq = s.samplesPerQuarter(), bar = s.barLength();
            const double from = s.playing ? s.ppq : loopPosition;
            // An event exactly on the segment's end sample belongs to what follows.
            const double to = from + (s.numSamples - 1.0e-6) / spq;
            const double barStart = s.playing ? s.barOrigin : 0.0;

            const bool continues = previous != nullptr && previous->playing == s.playing
                                && previous->barLength() == bar
                                && (! s.playing || std::abs (previous->endPpq() - s.ppq) < 1e-9);
            if (! continues)
            {
                for (const auto& n : sounding)
                    events.push_back ({ sample, n.pitch, false });
                sounding.clear();
            }

            auto at = [&] (double position) { return sample + (position - from) * spq; };

            for (auto it = sounding.begin(); it != sounding.end();)
            {
                if (it->end < to)
                {
                    events.push_back ({ at (it->end), it->pitch, false });
                    it = sounding.erase (it);
                }
                else
                    ++it;
            }

            for (double k = std::floor ((from - barStart) / bar) - 1.0; barStart + k * bar < to; k += 1.0)
            {
                const double thisBar = barStart + k * bar;
                const double cut = thisBar + bar - PhraseSequencer::barLineLead;

                for (const auto& n : notes)
                {
                    const double on = thisBar + n.start * bar;
                    double end = thisBar + (n.start + n.length) * bar;
                    if (s.playing)
                    {
                        if (on >= cut)
                            continue;
                        end = std::min (end, cut);
                    }
                    if (on < from || on >= to)
                        continue;

                    events.push_back ({ at (on), n.pitch, true });
                    if (end < to)
                        events.push_back ({ at (end), n.pitch, false });
                    else
                        sounding.push_back ({ n.pitch, end });
                }
            }

            const double end = from + s.numSamples / spq;
            loopPosition = std::fmod (end - barStart, bar);
            if (! s.playing)
                for (auto& n : sounding)
                    n.end -= end - loopPosition;   // our own clock wraps at the bar line

            sample += s.numSamples;
            previous = &s;
        }

        return events;
    }

    /** Runs the timeline through the processor's sequencer pass in blocks of at most blockSize. */
    std::vector<Event> sentEvents (const std::vector<Note>& phrase, const std::vector<Segment>& timeline, int blockSize,
                                   double swing = PhraseSwing::straight)
    {
        KorvaneAudioProcessor processor;
        testing_helpers::FakePlayHead head;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setPlayHead (&head);
        processor.setPhrase (phrase);
        processor.setSwing (swing);
        processor.startSequencer();

        juce::AudioBuffer<double> buffer (1, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);
        std::vector<Event> events;
        juce::int64 sample = 0;

        for (const auto& s : timeline)
        {
            for (int offset = 0; offset < s.numSamples;)
            {
                showTimeline (head, s, offset);
                const int n = std::min (blockSize, s.numSamples - offset);
                buffer.setSize (1, n, false, false, true);
                midi.clear();
                processor.generator (buffer, midi);

                for (const auto metadata : midi)
                {
                    const auto m = metadata.getMessage();
                    events.push_back ({ (double) (sample + metadata.samplePosition), m.getNoteNumber(), m.isNoteOn() });
                }

                offset += n;
                sample += n;
            }
        }

        processor.setPlayHead (nullptr);
        return events;
    }

    struct Comparison
    {
        double worstError = 0.0;   // samples, over the events found
        int missing = 0, extra = 0, doubled = 0;
    };

    /** Pairs each ideal event with the nearest sent one of the same key and kind (within half a
        quarter note, so a late event counts as late rather than as missing). */
    Comparison compare (const std::vector<Event>& ideal, const std::vector<Event>& sent, double window)
    {
        Comparison result;
        std::vector<bool> used (sent.size(), false);

        for (const auto& e : ideal)
        {
            int best = -1;
            for (size_t i = 0; i < sent.size(); ++i)
                if (! used[i] && sent[i].pitch == e.pitch && sent[i].isOn == e.isOn
                    && std::abs (sent[i].sample - e.sample) <= window
                    && (best < 0 || std::abs (sent[i].sample - e.sample) < std::abs (sent[(size_t) best].sample - e.sample)))
                    best = (int) i;

            if (best < 0)
            {
                ++result.missing;
                continue;
            }
            used[(size_t) best] = true;
            result.worstError = std::max (result.worstError, std::abs (sent[(size_t) best].sample - e.sample));
        }

        for (bool u : used)
            result.extra += u ? 0 : 1;

        // A key struck twice without a note-off in between would hang.
        std::map<int, bool> down;
        for (const auto& e : sent)
        {
            if (e.isOn && down[e.pitch])
                ++result.doubled;
            down[e.pitch] = e.isOn;
        }
        return result;
    }

    //==============================================================================
    int samplesFor (double quarters, double bpm) { return (int) std::lround (quarters * 60.0 / bpm * sampleRate); }

    Segment playing (double bpm, double ppq, double quarters, int numerator = 4, int denominator = 4, double barOrigin = 0.0)
    {
        Segment s;
        s.bpm = bpm;
        s.ppq = ppq;
        s.numerator = numerator;
        s.denominator = denominator;
        s.barOrigin = barOrigin;
        s.numSamples = samplesFor (quarters, bpm);
        return s;
    }

    Segment stopped (const Segment& after, double quarters)
    {
        Segment s = after;
        s.playing = false;
        s.ppq = after.endPpq();
        s.numSamples = samplesFor (quarters, after.bpm);
        return s;
    }

    struct Scenario
    {
        const char* name;
        std::vector<Segment> timeline;
    };

    std::vector<Scenario> scenarios()
    {
        std::vector<Scenario> list;
        list.push_back ({ "4/4 at 126 bpm", { playing (126.0, 0.0, 16.0) } });
        list.push_back ({ "4/4 at 93.7 bpm from the middle of a beat", { playing (93.7, 2.3, 14.0) } });
        list.push_back ({ "3/4 at 140 bpm", { playing (140.0, 0.0, 12.0, 3, 4) } });
        list.push_back ({ "6/8 at 110 bpm", { playing (110.0, 0.0, 12.0, 6, 8) } });
        list.push_back ({ "7/8 at 126 bpm", { playing (126.0, 0.0, 14.0, 7, 8) } });

        // The tempo changes at the start of bar 3; the position runs on without a jump.
        const auto slow = playing (120.0, 0.0, 8.0);
        list.push_back ({ "tempo change 120 to 151.3 bpm", { slow, playing (151.3, 8.0, 8.0) } });

        // A loop region from beat 2 to beat 6 of the song, three times round; the host cuts the
        // block where the loop ends.
        std::vector<Segment> looped { playing (126.0, 0.0, 6.0) };
        for (int i = 0; i < 3; ++i)
            looped.push_back (playing (126.0, 2.0, 4.0));
        list.push_back ({ "loop region 2..6 at 126 bpm", looped });

        list.push_back ({ "relocation from 5.5 to 13.25", { playing (126.0, 0.0, 5.5), playing (126.0, 13.25, 8.0) } });

        // Two bars of 4/4, then 3/4 from quarter note 8 on (the host reports its bar starts).
        list.push_back ({ "metre change 4/4 to 3/4", { playing (120.0, 0.0, 8.0), playing (120.0, 8.0, 9.0, 3, 4, 8.0) } });

        // The host stops after a bar and a half: RUN plays on at the last tempo and metre.
        const auto before = playing (93.7, 0.0, 6.0, 7, 8);
        list.push_back ({ "host stopped in 7/8 at 93.7 bpm", { before, stopped (before, 14.0) } });
        return list;
    }

    std::vector<Note> seededPhrase (juce::int64 seed)
    {
        KorvaneAudioProcessor p;
        p.generatePhrase (50, seed);
        return p.phrase;
    }

    /** Phrases that meet the awkward cases: a slide onto the same key (held through as one
        note), a note sounding into the last tenth before the bar line, notes on odd fractions. */
    std::vector<std::vector<Note>> phrases()
    {
        return {
            seededPhrase (4242),
            seededPhrase (303),
            { { 48, 0.0, 0.15, 120 }, { 48, 0.125, 0.05, 90 }, { 55, 0.25, 0.1, 90 }, { 53, 0.3125, 0.05, 120 },
              { 60, 1.0 / 3.0, 0.2, 90 }, { 51, 0.9375, 0.05, 90 } },
        };
    }
}

TEST (SequencerTimeline, EveryNoteLandsWithinOneSampleOfItsPlaceAtEveryBlockSize)
{
    const int blockSizes[] = { 1, 64, 333, 512, 1024, 2048, 8192 };

    for (const int blockSize : blockSizes)
    {
        double worst = 0.0;
        int missing = 0, extra = 0;

        for (const auto& phrase : phrases())
        for (const auto& scenario : scenarios())
        {
            SCOPED_TRACE (std::string (scenario.name) + ", blocks of " + std::to_string (blockSize)
                          + ", phrase of " + std::to_string (phrase.size()) + " notes");
            const auto ideal = idealEvents (phrase, scenario.timeline);
            const auto sent = sentEvents (phrase, scenario.timeline, blockSize);
            const auto result = compare (ideal, sent, 0.5 * sampleRate);

            EXPECT_LE (result.worstError, 1.0);
            EXPECT_EQ (result.missing, 0);
            EXPECT_EQ (result.extra, 0);
            EXPECT_EQ (result.doubled, 0) << "a key was struck twice without a note-off";

            worst = std::max (worst, result.worstError);
            missing += result.missing;
            extra += result.extra;
        }

        std::cout << "blocks of " << blockSize << ": worst error " << worst << " samples ("
                  << worst / sampleRate * 1000.0 << " ms), missing " << missing << ", extra " << extra << "\n";
    }
}

TEST (SequencerTimeline, SamePhraseGivesTheSameOnsetsAtSmallAndLargeBlocks)
{
    // The command-line renderer and a host at any buffer size must hear the same line.
    const auto phrase = seededPhrase (4242);
    for (const auto& scenario : scenarios())
    {
        SCOPED_TRACE (scenario.name);
        const auto small = sentEvents (phrase, scenario.timeline, 64);
        const auto large = sentEvents (phrase, scenario.timeline, 4096);
        ASSERT_EQ (small.size(), large.size());
        for (size_t i = 0; i < small.size(); ++i)
        {
            EXPECT_EQ (small[i].sample, large[i].sample);
            EXPECT_EQ (small[i].pitch, large[i].pitch);
            EXPECT_EQ (small[i].isOn, large[i].isOn);
        }
    }
}

//==============================================================================
// Swing: off-beat sixteenths play late by (swing - 50 %) of an eighth note.

TEST (Swing, OffBeatGridPositionsMoveByTheDelayAndNothingChangesOrder)
{
    for (const double swing : { 0.54, 0.62, 0.75 })
    {
        const double delay = (swing - 0.5) / 8.0;   // in bars: an eighth note is an eighth of a 4/4 bar
        for (int step = 0; step <= 16; ++step)
        {
            const double at = step / 16.0;
            const double expected = step % 2 == 1 ? at + delay : at;
            EXPECT_NEAR (PhraseSwing::position (at, swing), expected, 1e-12) << "step " << step << ", swing " << swing;
        }

        // Any two positions keep their order, so a gap stays a gap and a slide stays a slide.
        for (int i = 0; i < 400; ++i)
            EXPECT_LT (PhraseSwing::position (i / 400.0, swing), PhraseSwing::position ((i + 1) / 400.0, swing));
    }

    EXPECT_EQ (PhraseSwing::clamp (0.3), 0.5);
    EXPECT_EQ (PhraseSwing::clamp (0.9), 0.75);
    EXPECT_EQ (PhraseSwing::clamp (std::nan ("")), 0.5);
}

TEST (Swing, TheLoopPlaysOffBeatsLateAndOnBeatsOnTimeAtEveryBlockSize)
{
    const auto phrase = seededPhrase (4242);
    const double swing = 0.66;

    for (const int blockSize : { 1, 64, 512, 8192 })
    for (const auto& scenario : scenarios())
    {
        SCOPED_TRACE (std::string (scenario.name) + ", blocks of " + std::to_string (blockSize));
        const auto ideal = idealEvents (PhraseSwing::apply (phrase, swing), scenario.timeline);
        const auto sent = sentEvents (phrase, scenario.timeline, blockSize, swing);
        const auto result = compare (ideal, sent, 0.5 * sampleRate);
        EXPECT_LE (result.worstError, 1.0);
        EXPECT_EQ (result.missing, 0);
        EXPECT_EQ (result.extra, 0);
        EXPECT_EQ (result.doubled, 0);
    }

    // Straight and swung, on the host's timeline in 4/4: note-ons on the beat's sixteenths are
    // where they were, those on the off-beats are late by exactly the delay.
    const auto timeline = scenarios().front().timeline;
    const double samplesPerBar = 4.0 * 60.0 / timeline.front().bpm * sampleRate;
    const auto straightOns = sentEvents (phrase, timeline, 512);
    const auto swungOns = sentEvents (phrase, timeline, 512, swing);
    ASSERT_EQ (straightOns.size(), swungOns.size());
    int offBeats = 0;
    for (size_t i = 0; i < straightOns.size(); ++i)
    {
        if (! straightOns[i].isOn)
            continue;
        const double inBar = std::fmod (straightOns[i].sample, samplesPerBar) / samplesPerBar * 16.0;
        const bool offBeat = std::lround (inBar) % 2 == 1;
        offBeats += offBeat ? 1 : 0;
        const double expected = straightOns[i].sample + (offBeat ? (swing - 0.5) / 8.0 * samplesPerBar : 0.0);
        EXPECT_NEAR (swungOns[i].sample, expected, 1.0);
    }
    EXPECT_GT (offBeats, 0);
}
