#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <vector>

// GENERATE one press too many used to throw a good line away for good. Every phrase change by
// generating or mutating is now kept, and the user steps back and forth through them.

namespace
{
    bool same (const std::vector<Note>& a, const std::vector<Note>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].pitch != b[i].pitch || a[i].start != b[i].start || a[i].length != b[i].length
                || a[i].velocity != b[i].velocity)
                return false;
        return true;
    }

    /** What the audio thread plays after its next block: the sequencer's copy of the phrase. */
    std::vector<Note> playedByTheLoop (KorvaneAudioProcessor& p)
    {
        juce::AudioBuffer<double> buffer (1, 64);
        juce::MidiBuffer midi;
        p.generator (buffer, midi);
        std::vector<Note> notes;
        for (int i = 0; i < p.sequencer.getNumNotes(); ++i)
            notes.push_back (p.sequencer.getNote (i));
        return notes;
    }
}

TEST (PhraseHistory, BackForwardAndANewPhraseDropsTheForwardBranch)
{
    KorvaneAudioProcessor p;
    p.prepareToPlay (48000.0, 64);

    EXPECT_FALSE (p.previousPhrase());
    EXPECT_FALSE (p.nextPhrase());

    // Three phrases, each in its own key: A, B, C.
    std::vector<std::vector<Note>> made;
    const int keys[] { 48, 51, 57 };
    for (int i = 0; i < 3; ++i)
    {
        p.generatePhrase (keys[i], 100 + i);
        made.push_back (p.phrase);
    }

    enum Action { back, forward };
    struct Step { Action action; bool answers; int phrase; int position, size; };
    const Step steps[] {
        { back,    true,  1, 2, 3 },
        { back,    true,  0, 1, 3 },
        { back,    false, 0, 1, 3 },   // the oldest: nothing changes
        { forward, true,  1, 2, 3 },
        { forward, true,  2, 3, 3 },
        { forward, false, 2, 3, 3 },   // the newest: nothing changes
        { back,    true,  1, 2, 3 },
    };

    for (const auto& step : steps)
    {
        const bool answered = step.action == back ? p.previousPhrase() : p.nextPhrase();
        SCOPED_TRACE ("to phrase " + std::to_string (step.phrase));
        EXPECT_EQ (answered, step.answers);
        EXPECT_TRUE (same (p.phrase, made[(size_t) step.phrase]));
        EXPECT_EQ (p.getPhraseKey(), keys[step.phrase]) << "each phrase keeps the key it was made in";
        EXPECT_EQ (p.key.load(), 57) << "the KEY control stays where it was";
        EXPECT_EQ (p.phraseHistoryPosition(), step.position);
        EXPECT_EQ (p.phraseHistorySize(), step.size);
        EXPECT_TRUE (same (playedByTheLoop (p), p.phrase)) << "the loop takes the phrase over";
    }

    // At B, a new phrase D drops C, as an undo history does.
    p.generatePhrase (50, 999);
    const auto d = p.phrase;
    EXPECT_FALSE (p.canStepForward());
    EXPECT_FALSE (p.nextPhrase());
    EXPECT_EQ (p.phraseHistoryPosition(), 3);
    EXPECT_EQ (p.phraseHistorySize(), 3);
    ASSERT_TRUE (p.previousPhrase());
    EXPECT_TRUE (same (p.phrase, made[1]));
    ASSERT_TRUE (p.nextPhrase());
    EXPECT_TRUE (same (p.phrase, d));
}

TEST (PhraseHistory, KeepsAtLeastSixtyFourPhrasesBack)
{
    KorvaneAudioProcessor p;
    std::vector<std::vector<Note>> made;
    for (int i = 0; i < 80; ++i)
    {
        p.generatePhrase (48 + i % 12, 7000 + i);
        made.push_back (p.phrase);
    }

    for (int back = 1; back <= 64; ++back)
    {
        ASSERT_TRUE (p.previousPhrase()) << back << " back";
        EXPECT_TRUE (same (p.phrase, made[made.size() - 1 - (size_t) back]));
    }
}

TEST (PhraseHistory, APhraseFromElsewhereCanBeReturnedTo)
{
    // A restored or ready-made phrase was never generated here; the next GENERATE must still be
    // undoable back to it.
    KorvaneAudioProcessor p;
    const std::vector<Note> own { { 48, 0.0, 0.05, 120 }, { 55, 0.25, 0.1, 90 }, { 60, 0.5, 0.05, 90 } };
    p.setPhrase (own);
    p.generatePhrase (52, 5);
    ASSERT_TRUE (p.previousPhrase());
    EXPECT_TRUE (same (p.phrase, own));
}
