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
        Scene scene;
        bool playing, slide, accent, banner;
        float resonance;
    };
    const Case cases[] = {
        { "logo while stopped",           Scene::logo,    false, false, false, false, 0.0f },
        { "dancers with a slide",         Scene::dancers, true,  true,  false, false, 0.3f },
        { "tiles with a slide",           Scene::tiles,   true,  true,  false, false, 0.3f },
        { "stars growing to 50 smileys",  Scene::stars,   true,  false, false, false, 1.0f },
        { "stars with the trail",         Scene::stars,   true,  true,  false, false, 0.5f },
        { "shake",                        Scene::tiles,   true,  false, true,  false, 0.5f },
        { "zoom-out and shake",           Scene::dancers, true,  false, true,  false, 1.0f },
        { "banner over the stars",        Scene::stars,   true,  false, false, true,  0.0f },
    };

    for (const auto& c : cases)
    {
        TestDisplay d;
        auto& g = d.graph;
        auto& in = d.in;
        in.playing = true;
        g.setScene (c.scene);
        d.run (12);   // past the first transition and every start-up path

        in.playing = c.playing;
        in.slideNote = c.slide;
        in.accentNote = c.accent;
        in.accentLevel = 1.0f;
        in.resonanceLevel = c.resonance;
        if (c.banner)
            g.startBanner();
        in.cutoffLevel = 0.8f;
        in.diabloOn = true;
        in.bpm = 190.0;

        heap_counter::Watch watch;
        d.run (30);
        g.handleDisplayClick (true);   // the click's fade copies into the buffer it already has
        d.run (12);
        EXPECT_EQ (watch.stop(), 0) << c.name;
    }
}
