#include <gtest/gtest.h>

#include "../GuiTestSupport.h"
#include "PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

// MIDI learn and the saved state under load: an audio thread renders blocks full of controller
// messages while this thread (the message thread) starts, cancels and times out learns, and a
// host thread saves and restores the state. Built with ThreadSanitizer in CI, which reports any
// unsynchronised access; the checks here catch a learn that ends twice or not at all.

namespace
{
    using Clock = std::chrono::steady_clock;

    // Each phase runs for this long; ThreadSanitizer slows every thread alike, so the number of
    // operations shrinks with it but the test keeps to its time.
    constexpr auto phaseDuration = std::chrono::milliseconds (1500);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    /** Renders blocks with a few random controllers from a given range until told to stop. */
    class AudioThread
    {
    public:
        AudioThread (KorvaneAudioProcessor& p, int firstController, int lastController, unsigned seed)
            : thread ([this, &p, firstController, lastController, seed]
              {
                  std::mt19937 rng (seed);
                  std::uniform_int_distribution<int> controller (firstController, lastController), value (0, 127), count (-8, 3);
                  juce::AudioBuffer<float> buffer (2, blockSize);
                  juce::MidiBuffer midi;

                  while (! stop.load())
                  {
                      buffer.clear();
                      midi.clear();
                      // Most blocks carry no controller, some carry up to three.
                      for (int e = count (rng); --e >= 0;)
                          midi.addEvent (juce::MidiMessage::controllerEvent (1 + e, controller (rng), value (rng)), e * 7);
                      if (blocks.load() % 5 == 0)
                          midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int) (rng() % 24), (juce::uint8) 100), 3);

                      p.processBlock (buffer, midi);

                      for (int i = 0; i < blockSize; ++i)
                          if (! std::isfinite (buffer.getSample (0, i)))
                              nonFinite.fetch_add (1);

                      blocks.fetch_add (1);
                  }
              })
        {
        }

        ~AudioThread() { finish(); }

        void finish()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> stop { false };
        std::atomic<long> blocks { 0 }, nonFinite { 0 };

    private:
        std::thread thread;
    };

    void prepare (KorvaneAudioProcessor& p)
    {
        p.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    }

    void expectSane (KorvaneAudioProcessor& p)
    {
        for (auto* id : KorvaneAudioProcessor::parameterIDs)
        {
            const float v = p.parameters.getRawParameterValue (id)->load();
            EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << id << " = " << v;
            const int cc = p.midiCCMap.get (id);
            EXPECT_TRUE (cc == MidiCCMap::noController || MidiCCMap::isValidController (cc)) << id << " on " << cc;
        }
    }
}

//==============================================================================
TEST (LearnStateStress, EveryLearnEndsExactlyOnceAgainstAudioThreadCaptures)
{
    KorvaneAudioProcessor p;
    prepare (p);

    // The audio thread sends only controllers 20..29. Before each learn the parameter is put on
    // controller 5, which the audio thread never sends, so the outcome is plain to see:
    // captured (20..29), cancelled (still 5) or timed out (no controller).
    AudioThread audio (p, 20, 29, 1);

    std::mt19937 rng (2);
    long learns = 0, captured = 0, cancelled = 0, timedOut = 0;
    const auto end = Clock::now() + phaseDuration;

    while (Clock::now() < end)
    {
        const int index = (int) (rng() % KorvaneAudioProcessor::numParameters);
        const char* id = KorvaneAudioProcessor::parameterIDs[(size_t) index];
        p.midiCCMap.set (id, 5);

        p.startLearn (id);
        ++learns;

        // Often no time at all, so the end of the learn races the audio thread's capture;
        // otherwise up to a few blocks' worth.
        const auto wait = std::chrono::microseconds (rng() % 2 == 0 ? 0 : rng() % 500);
        const auto until = Clock::now() + wait;
        while (Clock::now() < until && p.learningParamID().isNotEmpty())
            std::this_thread::yield();

        const bool cancel = rng() % 2 == 0;
        if (cancel)
            p.cancelLearn();
        else
            p.timerCallback();

        ASSERT_TRUE (p.learningParamID().isEmpty());
        ASSERT_FALSE (p.isTimerRunning());

        // A capture that took the learn just before the time-out writes its controller a moment
        // later on the audio thread; until then the old assignment (5) is still in place.
        int cc = p.midiCCMap.get (id);
        const auto settleBy = Clock::now() + std::chrono::seconds (1);
        while (! cancel && cc == 5 && Clock::now() < settleBy)
        {
            std::this_thread::yield();
            cc = p.midiCCMap.get (id);
        }

        if (cc >= 20 && cc <= 29)
            ++captured;
        else if (cancel && cc == 5)
            ++cancelled;
        else if (! cancel && cc == MidiCCMap::noController)
            ++timedOut;
        else
            FAIL() << "learn on " << id << " ended with controller " << cc << (cancel ? " after a cancel" : " after a time-out");
    }

    audio.finish();
    EXPECT_EQ (captured + cancelled + timedOut, learns);
    EXPECT_GT (captured, 0);
    EXPECT_GT (cancelled + timedOut, 0);
    EXPECT_EQ (audio.nonFinite.load(), 0);
    expectSane (p);
    std::cout << "[          ] " << learns << " learns (" << captured << " captured, " << cancelled << " cancelled, "
              << timedOut << " timed out) over " << audio.blocks.load() << " blocks\n";
}

TEST (LearnStateStress, ControllersLearnsAndStateSaveRestoreRunTogether)
{
    KorvaneAudioProcessor p;
    prepare (p);

    // States to restore: a few valid ones with other values and assignments, and damaged ones.
    std::vector<juce::MemoryBlock> states;
    for (int k = 0; k < 3; ++k)
    {
        KorvaneAudioProcessor source;
        for (int i = 0; i < KorvaneAudioProcessor::numParameters; ++i)
        {
            source.parameters.getParameter (KorvaneAudioProcessor::parameterIDs[(size_t) i])->setValueNotifyingHost ((float) ((i + k) % 10) / 10.0f);
            source.midiCCMap.setAt (i, (i * 7 + k * 13) % 128);
        }
        source.generatePhrase (50 + k, 100 + k);   // the phrase travels with the state too
        juce::MemoryBlock block;
        source.getStateInformation (block);
        states.push_back (block);

        auto damaged = block;
        static_cast<char*> (damaged.getData())[damaged.getSize() / 2] = '<';
        states.push_back (damaged);
        states.push_back (juce::MemoryBlock (block.getData(), block.getSize() / 3));
    }

    AudioThread audio (p, 0, 127, 3);

    std::atomic<bool> stopHost { false };
    std::atomic<long> saves { 0 }, restores { 0 }, badSaves { 0 };
    std::thread host ([&]
    {
        std::mt19937 rng (4);
        while (! stopHost.load())
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            saves.fetch_add (1);

            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            if (xml == nullptr || xml->getTagName() != "Korvane" || xml->getNumChildElements() < KorvaneAudioProcessor::numParameters)
                badSaves.fetch_add (1);

            const auto& state = rng() % 4 == 0 ? saved : states[rng() % states.size()];
            p.setStateInformation (state.getData(), (int) state.getSize());
            restores.fetch_add (1);
        }
    });

    // The message thread: learns started, cancelled and timed out, assignments edited and read,
    // new phrases, and the restored phrases handed over by the message loop.
    p.startSequencer();
    std::mt19937 rng (5);
    long operations = 0;
    const auto end = Clock::now() + phaseDuration;

    while (Clock::now() < end)
    {
        const char* id = KorvaneAudioProcessor::parameterIDs[rng() % KorvaneAudioProcessor::parameterIDs.size()];

        switch (rng() % 8)
        {
            case 0:  p.startLearn (id); break;
            case 1:  p.cancelLearn(); break;
            case 2:  p.timerCallback(); break;
            case 3:  p.midiCCMap.set (id, (int) (rng() % 128)); break;
            case 4:  (void) p.learningParamID(); (void) p.midiCCMap.get (id); break;
            case 5:  p.generatePhrase (48 + (int) (rng() % 12)); break;
            case 6:  juce::dispatchNextMessageOnSystemQueue (true); break;
            default: p.midiCCMap.remove (id); break;
        }

        ++operations;
    }

    stopHost = true;
    host.join();
    audio.finish();
    p.cancelLearn();

    EXPECT_GT (saves.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_EQ (badSaves.load(), 0) << "every save unwraps to a whole state";
    EXPECT_EQ (audio.nonFinite.load(), 0);
    expectSane (p);

    // Whatever the instance ended with saves and restores whole.
    juce::MemoryBlock last;
    p.getStateInformation (last);
    KorvaneAudioProcessor other;
    other.setStateInformation (last.getData(), (int) last.getSize());

    const auto phrase = p.phraseToSave();
    ASSERT_EQ ((int) other.phrase.size(), phrase.size);
    for (int i = 0; i < phrase.size; ++i)
    {
        EXPECT_EQ (other.phrase[(size_t) i].pitch, phrase.notes[(size_t) i].pitch);
        EXPECT_EQ (other.phrase[(size_t) i].start, phrase.notes[(size_t) i].start);
    }

    for (int i = 0; i < KorvaneAudioProcessor::numParameters; ++i)
    {
        const char* id = KorvaneAudioProcessor::parameterIDs[(size_t) i];
        EXPECT_EQ (other.parameters.getRawParameterValue (id)->load(), p.parameters.getRawParameterValue (id)->load()) << id;
        if (p.midiCCMap.getAt (i) != MidiCCMap::noController)
        {
            EXPECT_EQ (other.midiCCMap.getAt (i), p.midiCCMap.getAt (i)) << id;
        }
    }

    std::cout << "[          ] " << operations << " message-thread operations, " << saves.load() << " saves, "
              << restores.load() << " restores, " << audio.blocks.load() << " blocks\n";
}
