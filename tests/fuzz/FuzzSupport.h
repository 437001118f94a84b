#pragma once

// Shared by the libFuzzer targets: JUCE set up once per process, a check that stops the run
// with a message libFuzzer keeps beside the crashing input, and the checks every target makes.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace juce
{
// JUCE's own message pump (what a running app's dispatch loop calls); the fuzzers drive it by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace fuzz_support
{
    /** A broken invariant is a crash to libFuzzer: it saves the input and stops. */
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "invariant broken: %s\n", what);
        std::abort();
    }

    inline void check (bool condition, const char* what)
    {
        if (! condition)
            fail (what);
    }

    /** The message manager the processor's parameter tree posts its updates to; made once and
        kept for the whole run (libFuzzer never returns from its loop). */
    inline void initialiseJuce()
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juce);
    }

    /** Delivers what the last input posted (parameter-tree updates), so nothing piles up. */
    inline void deliverPendingMessages()
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    /** Every sample finite and within +-2 (the output stage's ceiling, with room to spare). */
    template <typename Sample>
    inline void checkOutput (const juce::AudioBuffer<Sample>& buffer, int numSamples)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto s = buffer.getSample (ch, i);
                check (std::isfinite (s), "output sample is not finite");
                check (std::abs (s) <= (Sample) 2, "output sample beyond +-2");
            }
    }
}
