// A frame of the visualiser runs on the host's message thread every 16 ms beside every other
// plug-in window: it must not touch the heap. Every temporary is allocated by initialize.

#include "DemoGraphTestDisplay.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<int> allocations { 0 };
}

void* operator new (std::size_t size)
{
    if (counting.load())
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (DemoGraphAllocation, NoFrameTouchesTheHeap)
{
    counting = true;
    auto* probe = new std::vector<int> (10);
    counting = false;
    delete probe;
    ASSERT_EQ (allocations.load(), 2) << "the counter sees allocations";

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

        allocations = 0;
        counting = true;
        d.run (30);
        g.handleDisplayClick (true);   // the click's fade copies into the buffer it already has
        d.run (12);
        counting = false;
        EXPECT_EQ (allocations.load(), 0) << c.name;
    }
}
