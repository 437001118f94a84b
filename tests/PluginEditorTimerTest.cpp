// The 16 ms refresh: controls that mirror the processor, the visualiser's inputs, the areas
// repainted and the corner sparkle's schedule. Ticks are driven by calling the callback.

#include "PluginEditorTestSupport.h"

using namespace editortest;

struct EditorRefresh : public EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->stopTimer();   // the test ticks by hand
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }
};

TEST_F (EditorRefresh, RunsEverySixteenMilliseconds)
{
    closeEditor();
    openEditor();
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 16);
}

TEST_F (EditorRefresh, RunStopFollowsTheSequencerWithoutFiringItsHandler)
{
    ButtonEvents events;
    editor->runStopButton.addListener (&events);

    processor->startSequencer();
    tick();
    EXPECT_TRUE (editor->runStopButton.getToggleState());
    EXPECT_EQ (editor->runStopButton.getButtonText(), "Stop");

    processor->stopSequencer();
    tick();
    EXPECT_FALSE (editor->runStopButton.getToggleState());
    EXPECT_EQ (editor->runStopButton.getButtonText(), "Play");
    EXPECT_FALSE (processor->sequencerRunning.load());

    EXPECT_EQ (events.clicks, 0);
    EXPECT_EQ (events.stateChanges, 0);
    editor->runStopButton.removeListener (&events);
}

TEST_F (EditorRefresh, DiabloFollowsTheParameterWithoutFiringItsHandler)
{
    ButtonEvents events;
    editor->diabloButton->addListener (&events);

    for (float value : { 1.0f, 0.0f, 1.0f })
    {
        setParameter ("diablo", value);   // automation, a controller or a restored state
        tick();
        EXPECT_EQ (editor->diabloButton->getToggleState(), value != 0.0f);
        EXPECT_EQ (parameter ("diablo"), value) << "the tick must not write the parameter back";
    }

    EXPECT_EQ (events.clicks, 0);
    editor->diabloButton->removeListener (&events);
}

TEST_F (EditorRefresh, NoticeStaysHiddenWhileNoUpdateIsKnown)
{
    // The maker's server is out of reach here, so no update is ever known (the notice tests
    // bring their own server).
    EXPECT_FALSE (editor->noticeButton.isVisible());
    tick (3);
    EXPECT_FALSE (editor->noticeButton.isVisible());
}

TEST_F (EditorRefresh, VisualiserGetsTheProcessorsInputs)
{
    processor->hostBpm = 133.0;
    processor->hostPlaying = true;
    processor->slideIndicator = true;
    processor->accentIndicator = false;
    setParameter ("diablo", 1.0f);
    setParameter ("cutoff", 0.8f);
    setParameter ("resonance", 0.6f);
    setParameter ("decay", 0.3f);
    setParameter ("accent", 0.2f);

    tick();

    const auto& graph = processor->demoGraph;
    EXPECT_EQ (graph.bpm, 133.0);
    EXPECT_TRUE (graph.playing);
    EXPECT_TRUE (graph.slideNote);
    EXPECT_FALSE (graph.accentNote);
    EXPECT_TRUE (graph.diabloOn);
    EXPECT_NEAR (graph.cutoffLevel, 0.8f, 1e-6f);
    EXPECT_NEAR (graph.resonanceLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (graph.decayLevel, 0.3f, 1e-6f);
    EXPECT_NEAR (graph.accentLevel, 0.5f, 1e-6f) << "the accent level never drops below 0.5";

    setParameter ("accent", 0.9f);
    tick();
    EXPECT_NEAR (graph.accentLevel, 0.9f, 1e-6f);
}

TEST_F (EditorRefresh, SparkleSchedule)
{
    // Frame 0 at once, held until tick 102, run out by tick 129; then one every 600 ticks, 30 ticks long.
    std::vector<int> frames { editor->sparkleFrame };
    for (int t = 1; t <= 1300; ++t)
    {
        tick();
        frames.push_back (editor->sparkleFrame);
    }

    auto expectedFrame = [] (int t)
    {
        if (t <= 101) return 0;
        if (t < 129) return (t - 99) / 3;           // 102 -> 1, 105 -> 2 ... 126 -> 9
        const auto sinceStart = t % 600;
        if (t >= 600 && sinceStart < 30) return sinceStart / 3;
        return -1;
    };

    for (int t = 0; t <= 1300; ++t)
        ASSERT_EQ (frames[(size_t) t], expectedFrame (t)) << "tick " << t;
}

TEST_F (EditorRefresh, SparkleKeepsComingPastAnyMachineIntegerCount)
{
    // A window left open for ages: the tick count grows past 64 bits and sparkles still start
    // at every multiple of 600.
    juce::BigInteger start (600);
    start <<= 80;   // 600 * 2^80, a multiple of 600
    start -= juce::BigInteger (2);
    editor->tickCount = start;
    editor->sparkleFrame = -1;

    tick();
    EXPECT_EQ (editor->sparkleFrame, -1);
    tick();
    EXPECT_EQ (editor->sparkleFrame, 0);
    tick (3);
    EXPECT_EQ (editor->sparkleFrame, 1);
}

TEST_F (EditorRefresh, SparkleIsPaintedInTheCorner)
{
    const auto sheet = resource (BinaryData::sparkleSheet_png, BinaryData::sparkleSheet_pngSize);
    const juce::Rectangle<int> corner (740, 0, 32, 32);

    // Frame k of ten shows sheet row 0, 1, 2, 3, 4, 5, 4, 3, 2, 1.
    const int rows[] { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1 };

    for (int step = 0; step < 10; ++step)
    {
        editor->sparkleFrame = step;
        juce::Image expected = backgroundWith ({});
        {
            juce::Graphics g (expected);
            g.drawImage (sheet, 740, 0, 32, 32, 0, 32 * rows[step], 32, 32);
        }
        EXPECT_EQ (differingPixels (snapshot(), expected, corner), 0) << "step " << step;
    }

    editor->sparkleFrame = -1;
    EXPECT_EQ (differingPixels (snapshot(), backgroundWith ({}), corner), 0);
}

//==============================================================================
namespace
{
    struct RepaintCase
    {
        int width, height;
        juce::Rectangle<int> display, corner;
    };

    class EditorRepaints : public EditorRefresh,
                           public ::testing::WithParamInterface<RepaintCase> {};
}

TEST_P (EditorRepaints, OnlyTheDisplayAndTheCornerAreRepainted)
{
    const auto c = GetParam();
    editor->setSize (c.width, c.height);

    auto& recorder = RepaintRecorder::attachTo (*editor);

    tick();   // a new window's sparkle shows frame 0, so the corner is repainted too
    EXPECT_FALSE (recorder.everything);
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { c.corner, c.display }));

    // With no sparkle and no update notice, only the display.
    recorder.areas.clear();
    editor->sparkleFrame = -1;
    editor->tickCount = juce::BigInteger (200);
    tick();
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { c.display }));

    editor->setCachedComponentImage (nullptr);
}

INSTANTIATE_TEST_SUITE_P (WindowSizes, EditorRepaints,
    ::testing::Values (RepaintCase { 800, 560, { 32, 256, 736, 144 }, { 740, 0, 60, 35 } },
                       RepaintCase { 1600, 1120, { 64, 512, 1472, 288 }, { 1480, 0, 120, 70 } },
                       RepaintCase { 1000, 560, { 132, 256, 736, 144 }, { 840, 0, 60, 35 } },
                       RepaintCase { 800, 700, { 32, 326, 736, 144 }, { 740, 70, 60, 35 } }));
