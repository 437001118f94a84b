#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace juce
{
// JUCE's own message pump (what a running app's dispatch loop calls); tests drive it by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Helpers for tests that put real windows on the (virtual) display. */
namespace gui_test_support
{
    /** Defined in tests/main.cpp, which skips the whole suite when no display can be opened. */
    extern bool suiteNeedsDisplay;

    /** One at file scope in a suite whose tests put real windows (dialogs) on screen, which
        JUCE cannot do without a display: the suite then skips instead of crashing. */
    struct SuiteNeedsDisplay
    {
        SuiteNeedsDisplay() { suiteNeedsDisplay = true; }
    };

    /** Runs the message loop for a while, so that clicks, modal callbacks and async updates happen. */
    inline void pumpMessages (int milliseconds = 100)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /**
        Keeps X protocol errors from ending the test run. JUCE installs a forgiving X error
        handler only in stand-alone apps; in a test executable Xlib's default handler exits on
        the first error, and a bare Xvfb without a window manager lacks atoms such as
        WM_PROTOCOLS that JUCE sets on every new window. Hosts and the Standalone app have
        their own handler, so this only matters here.
    */
    inline void tolerateXErrors()
    {
        static const bool installed = []
        {
            if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
            {
                using Handler = int (*) (void*, void*);
                using SetHandler = Handler (*) (Handler);

                if (auto set = reinterpret_cast<SetHandler> (dlsym (xlib, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });
            }
            return true;
        }();
        juce::ignoreUnused (installed);
    }
}
