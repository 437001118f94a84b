/*
 * Tests that the phrase, key, ENABLE options and swing are written into the saved state under a
 * PHRASE element and come back on restore. They also check that a PHRASE element failing any check
 * is refused as a whole, while parameters in the same document still restore. The Saved fixture
 * builds a source instance away from the defaults and keeps its saved blob. Each test restores
 * that blob, or a copy edited through xmlOf and wrap, into another instance and compares phrases
 * field by field with expectSamePhrase. One test restores on a separate thread and pumps the
 * message loop before it checks.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "PluginProcessor.h"
#include "StateTestSupport.h"

#include <functional>
#include <thread>

// The phrase, the key and the ENABLE options travel with the saved state, so a reopened
// project plays the same line the moment RUN is pressed. They used to be lost on reopening.

using namespace state_testing;

namespace
{
    // Pitch, start, length and velocity are compared with exact equality, so positions must come
    // back bit for bit; the fifth Note field is not compared. A size mismatch stops this helper
    // through ASSERT_EQ, which returns from the helper only, so the calling test still runs its
    // later checks.
    void expectSamePhrase (const std::vector<Note>& a, const std::vector<Note>& b)
    {
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ (a[i].pitch, b[i].pitch);
            EXPECT_EQ (a[i].start, b[i].start);
            EXPECT_EQ (a[i].length, b[i].length);
            EXPECT_EQ (a[i].velocity, b[i].velocity);
        }
    }

    /** An instance with a phrase, a key and options away from the defaults. */
    struct Saved : ::testing::Test
    {
        void SetUp() override
        {
            // A fresh instance has accent on, as the damaged-phrase test shows, so turning it off
            // makes a restored option visible.
            source.accentEnabled = false;
            source.restEnabled = true;
            // The test below reads 53 back as the key, so the first argument is the key.
            source.generatePhrase (53, 2024);
            // The blob is taken once here; tests that change source later must save it again to
            // see the change.
            state = save (source);
        }

        KorvaneAudioProcessor source;
        juce::MemoryBlock state;
    };
}

TEST_F (Saved, PhraseKeyAndOptionsSurviveSaveAndRestoreAndRunStaysOff)
{
    KorvaneAudioProcessor reopened;
    restore (reopened, state);

    expectSamePhrase (reopened.phrase, source.phrase);
    EXPECT_EQ (reopened.key.load(), 53);
    EXPECT_FALSE (reopened.accentEnabled.load());
    // The fixture never touched slide, so this checks that the option's own value travels with the
    // phrase.
    EXPECT_TRUE (reopened.slideEnabled.load());
    EXPECT_TRUE (reopened.restEnabled.load());
    // Restoring never starts playback: RUN stays off until startSequencer is called.
    EXPECT_FALSE (reopened.sequencerRunning.load());

    // RUN plays the restored line, not a new one.
    reopened.startSequencer();
    // Starting the sequencer keeps the restored phrase instead of generating one.
    expectSamePhrase (reopened.phrase, source.phrase);

    // And saving again writes the same document.
    EXPECT_EQ (xmlOf (save (reopened))->toString(), xmlOf (state)->toString());
}

TEST_F (Saved, StateWithoutAPhraseLeavesTheCurrentPhraseAlone)
{
    // What was saved before the phrase was kept, and what an instance without a phrase (or a
    // preset) saves: the parameters restore, the phrase stays.
    KorvaneAudioProcessor fresh;
    fresh.parameters.getParameter ("cutoff")->setValueNotifyingHost (0.75f);
    const auto withoutPhrase = save (fresh);
    // An instance that never generated a phrase writes no PHRASE child at all, which is the kind
    // of document the restore below must treat as phrase-less.
    EXPECT_EQ (xmlOf (withoutPhrase)->getChildByName ("PHRASE"), nullptr);

    KorvaneAudioProcessor target;
    target.generatePhrase (50, 7);
    const auto before = target.phrase;
    restore (target, withoutPhrase);

    // The phrase and key 50 from generatePhrase survive, while the cutoff value from the same
    // document is applied, so the two parts restore independently.
    expectSamePhrase (target.phrase, before);
    EXPECT_EQ (target.key.load(), 50);
    EXPECT_FLOAT_EQ (target.parameters.getParameter ("cutoff")->getValue(), 0.75f);
}

TEST_F (Saved, DamagedPhraseIsRefusedWholeAndTheRestStillRestores)
{
    // Each case names a damage and a function that edits the saved PHRASE element in place;
    // SCOPED_TRACE attaches the name to any failure.
    struct Case { const char* name; std::function<void (juce::XmlElement&)> damage; };
    auto note = [] (juce::XmlElement& phrase, int index) { return phrase.getChildElement (index); };

    const Case cases[] = {
        { "seventeen notes", [] (juce::XmlElement& p) { for (int i = p.getNumChildElements(); i < 17; ++i) p.addChildElement (new juce::XmlElement (*p.getChildElement (0))); } },
        { "pitch 128", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("pitch", 128); } },
        { "negative pitch", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("pitch", "-1"); } },
        { "start at the bar's end", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("start", "1.0"); } },
        { "start before the bar", [&] (juce::XmlElement& p) { note (p, 0)->setAttribute ("start", "-0.0625"); } },
        { "starts out of order", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("start", "0.9"); } },
        { "negative length", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("length", "-0.05"); } },
        { "zero length", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("length", "0"); } },
        { "NaN start", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("start", "nan"); } },
        { "infinite length", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("length", "1e999"); } },
        { "overlong digits", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("length", juce::String::repeatedString ("9", 5000)); } },
        { "velocity 0", [&] (juce::XmlElement& p) { note (p, 1)->setAttribute ("velocity", 0); } },
        { "velocity missing", [&] (juce::XmlElement& p) { note (p, 1)->removeAttribute ("velocity"); } },
        { "foreign child", [] (juce::XmlElement& p) { p.addChildElement (new juce::XmlElement ("SCRIPT")); } },
        { "key out of range", [] (juce::XmlElement& p) { p.setAttribute ("key", 300); } },
        { "option not 0 or 1", [] (juce::XmlElement& p) { p.setAttribute ("slideEnable", 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh parse of the fixture's state, so no damage carries into
        // the next case. osc is set to 0.25 in the same document to show that parameters still
        // restore when the phrase is refused.
        auto xml = xmlOf (state);
        xml->getChildByAttribute ("id", "osc")->setAttribute ("value", 0.25);
        c.damage (*xml->getChildByName ("PHRASE"));

        KorvaneAudioProcessor target;
        // target has its own phrase with key 57 and accent on, so any partial use of the damaged
        // phrase would show as a changed phrase, key or accent.
        target.generatePhrase (57, 11);
        const auto before = target.phrase;
        restore (target, wrap (*xml));

        expectSamePhrase (target.phrase, before);
        EXPECT_EQ (target.key.load(), 57);
        EXPECT_TRUE (target.accentEnabled.load());
        EXPECT_FLOAT_EQ (target.parameters.getParameter ("osc")->getValue(), 0.25f) << "the parameters still restore";
    }
}

TEST_F (Saved, RestoreOnAHostThreadHandsThePhraseToTheMessageThread)
{
    KorvaneAudioProcessor target;
    juce::MemoryBlock savedRightAway;

    // Restore and save run on a separate std::thread that is joined before any message is pumped,
    // so the save sees a restore the message thread has not yet applied.
    std::thread host ([&]
    {
        restore (target, state);
        savedRightAway = save (target);   // before the message thread has taken it over
    });
    host.join();

    // The blob saved at once already matches the original document, so a host that saves straight
    // after restoring loses nothing.
    EXPECT_EQ (xmlOf (savedRightAway)->toString(), xmlOf (state)->toString());

    // pumpMessages lets the message thread run the handed-over work; only after that do target's
    // phrase and key equal the source's.
    gui_test_support::pumpMessages (50);
    expectSamePhrase (target.phrase, source.phrase);
    EXPECT_EQ (target.key.load(), 53);
}

TEST_F (Saved, ThePhraseIsNotKeptInTheParameterTree)
{
    // A copy left in the tree would be written out by later saves after the phrase changed.
    KorvaneAudioProcessor target;
    restore (target, state);
    // copyState returns the parameter tree, which has no PHRASE child after a restore.
    EXPECT_FALSE (target.parameters.copyState().getChildWithName ("PHRASE").isValid());

    target.generatePhrase (48, 99);
    auto phraseXml = xmlOf (save (target));
    // The save writes the current key 48, not the restored 53.
    EXPECT_EQ (phraseXml->getChildByName ("PHRASE")->getIntAttribute ("key"), 48);
    // PHRASE children are counted, so a stale copy next to the current one would show as 2.
    int phrases = 0;
    for (auto* child : phraseXml->getChildIterator())
        phrases += child->hasTagName ("PHRASE") ? 1 : 0;
    EXPECT_EQ (phrases, 1);
}

TEST (StatePhrase, PositionsComeBackExactlyWhateverTheirDigits)
{
    KorvaneAudioProcessor source;
    // The positions 1/3, 0.1 + 0.2 and 1/7 have no short decimal form, so exact equality after the
    // round trip needs the writer to emit enough digits to reproduce each double.
    source.setPhrase ({ { 50, 1.0 / 3.0, 0.1 + 0.2, 90, false }, { 52, 0.7, 1.0 / 7.0, 120, false } });
    juce::MemoryBlock state;
    // The processor's own getStateInformation and setStateInformation are called directly, without
    // the save and restore helpers.
    source.getStateInformation (state);

    KorvaneAudioProcessor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    expectSamePhrase (reopened.phrase, source.phrase);
}

TEST_F (Saved, SwingTravelsWithThePhraseAndAnOlderStateIsStraight)
{
    source.setSwing (0.62);
    const auto swung = save (source);
    // Setting swing to 0.62 adds a swing attribute to PHRASE in the next save.
    EXPECT_TRUE (xmlOf (swung)->getChildByName ("PHRASE")->hasAttribute ("swing"));

    KorvaneAudioProcessor reopened;
    restore (reopened, swung);
    EXPECT_DOUBLE_EQ (reopened.getSwing(), 0.62);
    expectSamePhrase (reopened.phrase, source.phrase);
    // playedPhrase is compared as well, since with swing it can differ from phrase; both must
    // match the source.
    expectSamePhrase (reopened.playedPhrase(), source.playedPhrase());

    // The state saved before swing existed (the fixture's) has no swing attribute: straight,
    // even in an instance that was swinging.
    EXPECT_FALSE (xmlOf (state)->getChildByName ("PHRASE")->hasAttribute ("swing"));
    restore (reopened, state);
    // Restoring the fixture's state without swing resets swing to 0.5, even though reopened was at
    // 0.62.
    EXPECT_EQ (reopened.getSwing(), 0.5);
    // At 0.5 the played phrase is the stored phrase unchanged.
    expectSamePhrase (reopened.playedPhrase(), source.phrase);

    // A damaged swing refuses the phrase whole, like any damaged part of it.
    auto damaged = xmlOf (swung);
    // "lots" is not a number, so the whole PHRASE element must be refused.
    damaged->getChildByName ("PHRASE")->setAttribute ("swing", "lots");
    KorvaneAudioProcessor target;
    target.generatePhrase (50, 7);
    const auto before = target.phrase;
    restore (target, wrap (*damaged));
    expectSamePhrase (target.phrase, before);
    // target never had swing set and stays at 0.5.
    EXPECT_EQ (target.getSwing(), 0.5);
}
