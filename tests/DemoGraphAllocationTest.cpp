// A frame of the visualiser runs on the host's message thread every 16 ms beside every other
// plug-in window: it must not touch the heap. Every temporary is allocated by initialize.

#include "DemoGraphTestDisplay.h"

#include "HeapCounter.h"

TEST (DemoGraphAllocation, NoFrameTouchesTheHeap)
{
    {
        heap_counter::Watch probeWatch;
        auto* probe = new std::vector<int> (10);
        ASSERT_EQ (probeWatch.stop(), 2) << "the counter sees allocations";
        delete probe;
    }

    struct Case
    {
        const char* name;
        int scene;
        bool playing, slide, accent, banner;
        float resonance;
    };
    const Case cases[] = {
        { "logo while stopped",           -1, false, false, false, false, 0.0f },
        { "dancers with a slide",          0, true,  true,  false, false, 0.3f },
        { "tiles with a slide",            1, true,  true,  false, false, 0.3f },
        { "stars growing to 50 smileys",   2, true,  false, false, false, 1.0f },
        { "stars with the trail",          2, true,  true,  false, false, 0.5f },
        { "shake",                         1, true,  false, true,  false, 0.5f },
        { "zoom-out and shake",            0, true,  false, true,  false, 1.0f },
        { "banner over the stars",         2, true,  false, false, true,  0.0f },
    };

    for (const auto& c : cases)
    {
        TestDisplay d;
        auto& g = d.graph;
        g.playing = true;
        g.scene = c.scene;
        d.run (12);   // past the first transition and every start-up path

        g.playing = c.playing;
        g.slideNote = c.slide;
        g.accentNote = c.accent;
        g.accentLevel = 1.0f;
        g.resonanceLevel = c.resonance;
        g.bannerOn = c.banner;
        g.cutoffLevel = 0.8f;
        g.diabloOn = true;
        g.bpm = 190.0;

        heap_counter::Watch watch;
        d.run (30);
        g.handleDisplayClick (true);   // the click's fade copies into the buffer it already has
        d.run (12);
        EXPECT_EQ (watch.stop(), 0) << c.name;
    }
}
