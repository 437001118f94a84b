// The 16 ms refresh: controls that mirror the processor, the visualiser's inputs, the areas
// repainted and the corner sparkle's schedule. Ticks are driven by calling the callback.

#include "PluginEditorTestSupport.h"
#include "TestHelpers.h"

#include <algorithm>
#include <functional>
#include <limits>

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
    // Following the parameter must start no gesture of its own: the host would record a
    // change the user never made.
    struct GestureLog : public juce::AudioProcessorListener
    {
        int gestures = 0;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } log;
    processor->addListener (&log);

    for (float value : { 1.0f, 0.0f, 1.0f })
    {
        setParameter ("diablo", value);   // automation, a controller or a restored state
        tick();
        EXPECT_EQ (editor->diabloButton->getToggleState(), value != 0.0f);
        EXPECT_EQ (parameter ("diablo"), value) << "the tick must not write the parameter back";
    }

    EXPECT_EQ (log.gestures, 0);
    processor->removeListener (&log);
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

    const auto& inputs = processor->demoGraph.lastInputs();   // the inputs the frame was drawn from
    EXPECT_EQ (inputs.bpm, 133.0);
    EXPECT_TRUE (inputs.playing);
    EXPECT_TRUE (inputs.slideNote);
    EXPECT_FALSE (inputs.accentNote);
    EXPECT_TRUE (inputs.diabloOn);
    EXPECT_NEAR (inputs.cutoffLevel, 0.8f, 1e-6f);
    EXPECT_NEAR (inputs.resonanceLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (inputs.decayLevel, 0.3f, 1e-6f);
    EXPECT_NEAR (inputs.accentLevel, 0.5f, 1e-6f) << "the accent level never drops below 0.5";

    setParameter ("accent", 0.9f);
    tick();
    EXPECT_NEAR (inputs.accentLevel, 0.9f, 1e-6f);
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

TEST_F (EditorRefresh, SparkleKeepsComingAtTheLargestTickCounts)
{
    // A window left open for ages: near the top of the count's range sparkles still start at
    // every multiple of 600.
    constexpr auto lastMultipleOf600 = std::numeric_limits<juce::uint64>::max() / 600 * 600;
    editor->tickCount = lastMultipleOf600 - 2;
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

    // With no sparkle and no update notice, only the display (which moves while the host plays).
    recorder.areas.clear();
    editor->sparkleFrame = -1;
    editor->tickCount = 200;
    processor->hostPlaying = true;
    tick();
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { c.display }));

    editor->setCachedComponentImage (nullptr);
}

INSTANTIATE_TEST_SUITE_P (WindowSizes, EditorRepaints,
    ::testing::Values (RepaintCase { 800, 560, { 32, 256, 736, 144 }, { 740, 0, 60, 35 } },
                       RepaintCase { 1600, 1120, { 64, 512, 1472, 288 }, { 1480, 0, 120, 70 } },
                       RepaintCase { 1000, 560, { 132, 256, 736, 144 }, { 840, 0, 60, 35 } },
                       RepaintCase { 800, 700, { 32, 326, 736, 144 }, { 740, 70, 60, 35 } }));

//==============================================================================
// A still picture costs nothing: a tick renders a frame and repaints the display only when
// something the frame shows can have changed.

namespace
{
    constexpr juce::uint32 marker = 0xff123456;

    struct StillDisplay : public EditorRefresh
    {
        RepaintRecorder* recorder = nullptr;
        const juce::Rectangle<int> display { 32, 256, 736, 144 };

        void SetUp() override
        {
            EditorRefresh::SetUp();
            editor->sparkleFrame = -1;               // no sparkle in the corner
            editor->tickCount = 200;
            tick (3);                                // the window's first frame: the logo

            recorder = &RepaintRecorder::attachTo (*editor);
            markDisplay();
        }

        void TearDown() override
        {
            editor->setCachedComponentImage (nullptr);
            EditorRefresh::TearDown();
        }

        /** A pixel no frame draws: a rendered frame overwrites it. */
        void markDisplay() { processor->displayImage.setPixelAt (0, 0, juce::Colour (marker)); }
        bool frameRendered() const { return processor->displayImage.getPixelAt (0, 0).getARGB() != marker; }
        bool displayRepainted() const
        {
            return std::find (recorder->areas.begin(), recorder->areas.end(), display) != recorder->areas.end();
        }

        void setTrace (double value)
        {
            for (int i = 0; i < KorvaneAudioProcessor::displayWidth; ++i)
                processor->displaySamples[(size_t) i].store (value);
        }
    };
}

TEST_F (StillDisplay, TheLogoWithNoInputRendersNothingAndRepaintsNothing)
{
    tick (120);
    EXPECT_FALSE (frameRendered());
    EXPECT_TRUE (recorder->areas.empty());
    EXPECT_FALSE (recorder->everything);

    // A closed and reopened window draws the picture once, then rests again.
    editor->setCachedComponentImage (nullptr);
    closeEditor();
    openEditor();
    editor->stopTimer();
    editor->sparkleFrame = -1;
    editor->tickCount = 200;
    markDisplay();
    tick();
    EXPECT_TRUE (frameRendered());
    markDisplay();
    tick (30);
    EXPECT_FALSE (frameRendered());
}

TEST_F (StillDisplay, WhatTheFrameShowsChangingDrawsAFrame)
{
    struct Case
    {
        const char* change;
        std::function<void (StillDisplay&)> apply;
        bool keepsMoving;   // a frame every tick from then on, else one frame and rest again
    };
    const Case cases[] = {
        { "the host plays (a scene runs)", [] (StillDisplay& t) { t.processor->hostPlaying = true; }, true },
        { "the trace's samples", [] (StillDisplay& t) { t.setTrace (0.7); }, false },
        { "a knob", [] (StillDisplay& t) { t.setParameter ("cutoff", 0.93f); }, false },
        { "DIABLO", [] (StillDisplay& t) { t.setParameter ("diablo", 1.0f); }, false },
        { "an indicator", [] (StillDisplay& t) { t.processor->accentIndicator = true; }, false },
        { "the LEARNING banner", [] (StillDisplay& t) { click (t.learnButtonFor ("cutoff")); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        c.apply (*this);
        recorder->areas.clear();   // a knob or toggle repaints itself as it changes
        tick();
        EXPECT_TRUE (frameRendered());
        EXPECT_TRUE (displayRepainted());   // (DIABLO's toggle, following the parameter, repaints itself too)

        markDisplay();
        recorder->areas.clear();
        tick();
        EXPECT_EQ (frameRendered(), c.keepsMoving);
        EXPECT_EQ (displayRepainted(), c.keepsMoving);

        // Back to the still logo.
        TearDown();
        SetUp();
    }
}

TEST_F (StillDisplay, TheBannerRestsOnceItsLettersHaveSettled)
{
    click (learnButtonFor ("cutoff"));
    tick (DemoGraph::bannerSettledClock + 2);
    markDisplay();
    recorder->areas.clear();
    tick (10);
    EXPECT_FALSE (frameRendered()) << "LEARNING stands still once every letter has landed";
    EXPECT_TRUE (recorder->areas.empty());
    editor->stopLearn();
}

//==============================================================================
// Without any transport (the Standalone program, a host with no play head), RUN is what plays.

TEST_F (EditorRefresh, WithNoTransportRunPlaysTheScenes)
{
    // The Standalone's player gives a play head that reports the time alone: no tempo, no beat
    // position, never playing. A host may also give no play head at all.
    testing_helpers::FakePlayHead timeOnly;
    timeOnly.bpm.reset();
    timeOnly.ppq.reset();
    timeOnly.reportSignature = false;

    for (auto* playHead : { (juce::AudioPlayHead*) nullptr, (juce::AudioPlayHead*) &timeOnly })
    {
        SCOPED_TRACE (playHead == nullptr ? "no play head" : "a play head with the time alone");
        TearDown();
        SetUp();
        processor->setPlayHead (playHead);
        processor->generatePhrase (57, 42);
        processor->startSequencer();

        // Two bars of blocks, ticking the window every other block as it would.
        for (int block = 0; block < 2 * 4 * 60 * (int) sampleRate / (120 * blockSize); ++block)
        {
            renderBlock();
            if (block % 2 == 0)
                tick();
        }
        EXPECT_TRUE (processor->hostPlaying.load());
        EXPECT_TRUE (processor->demoGraph.lastInputs().playing);
        EXPECT_NE (processor->demoGraph.scene(), DemoGraph::Scene::logo) << "a scene runs, not the logo";
        EXPECT_GT (processor->demoGraph.frameState().frameCounter, 0);

        processor->stopSequencer();
        renderBlock();
        tick();
        EXPECT_FALSE (processor->hostPlaying.load());
        EXPECT_EQ (processor->demoGraph.scene(), DemoGraph::Scene::logo) << "RUN off shows the logo again";
        processor->setPlayHead (nullptr);
    }
}

TEST_F (EditorRefresh, AHostThatIsStoppedStillShowsTheLogoWhileRunIsOn)
{
    testing_helpers::FakePlayHead playHead;   // there, but not playing
    processor->setPlayHead (&playHead);
    processor->generatePhrase (57, 42);
    processor->startSequencer();

    for (int block = 0; block < 100; ++block)
    {
        renderBlock();
        tick();
    }
    EXPECT_FALSE (processor->hostPlaying.load());
    EXPECT_EQ (processor->demoGraph.scene(), DemoGraph::Scene::logo);
    processor->setPlayHead (nullptr);
}

TEST_F (EditorRefresh, RunWithNoAudioDeviceShowsTheHint)
{
    const juce::Rectangle<int> display (32, 256, 736, 144);
    bool deviceMissing = true;
    editor->audioDeviceMissing = [&deviceMissing] { return deviceMissing; };
    tick();
    const auto logo = snapshot();
    EXPECT_FALSE (editor->showingNoDeviceHint) << "RUN is off: nothing pretends to play";

    processor->startSequencer();
    tick();
    EXPECT_TRUE (editor->showingNoDeviceHint);
    const auto hint = snapshot();
    EXPECT_GT (differingPixels (hint, logo, display), 1000) << "the display shows the hint instead";
    EXPECT_EQ (differingPixels (hint, logo, { 0, 0, 800, 250 }), 0) << "only the display changes";

    deviceMissing = false;   // a device was chosen in the options
    tick();
    EXPECT_FALSE (editor->showingNoDeviceHint);

    deviceMissing = true;
    tick();
    EXPECT_TRUE (editor->showingNoDeviceHint);
    processor->stopSequencer();
    tick();
    EXPECT_FALSE (editor->showingNoDeviceHint);
    EXPECT_EQ (differingPixels (snapshot(), logo, display), 0);
}

TEST_F (EditorRefresh, TheDisplayShowsTheFrameAsIfDrawnOverTheArt)
{
    // The window copies the frame's pixels instead of blending them over the art: the same
    // picture, whatever the frame's alpha, because the art is black under the display.
    const juce::Rectangle<int> display (32, 256, 736, 144);
    for (auto colour : { juce::Colour (0xff123456), juce::Colour (0x80ff8040), juce::Colours::transparentBlack })
    {
        processor->displayImage.clear (processor->displayImage.getBounds(), colour);
        const auto expected = backgroundWith ({ { processor->displayImage, { 32, 256 } } });
        EXPECT_EQ (differingPixels (snapshot(), expected, display.expanded (4)), 0) << colour.toString();
    }
}
