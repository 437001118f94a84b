#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <dlfcn.h>

namespace gui_test_support
{
    // Set before main by suites that open windows (GuiTestSupport.h); constant-initialised here.
    bool suiteNeedsDisplay = false;

    /** True when an X display can be opened: the one a window would be put on. */
    bool canOpenDisplay()
    {
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY);
        if (xlib == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        auto open = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay"));

        void* display = open != nullptr ? open (nullptr) : nullptr;
        if (display != nullptr && close != nullptr)
            close (display);
        return display != nullptr;
    }
}

// One JUCE GUI initialiser for the whole run: processors, images and editors all need it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without a display JUCE's windowing code crashes; say what is needed instead. 77 is the
    // code CTest reads as "skipped" (SKIP_RETURN_CODE in cmake/Tests.cmake).
    if (gui_test_support::suiteNeedsDisplay && ! gui_test_support::canOpenDisplay())
    {
        std::printf ("%s: skipped, no display: these tests open windows; run them under xvfb-run -a\n", argv[0]);
        return 77;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
