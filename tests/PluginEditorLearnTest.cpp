// MIDI learn from the panel: arming from a LEARN toggle, capture, the one five-second time-out
// (the processor's, which the window follows), cancelling by a second click, and closing the
// window while armed.

#include "PluginEditorTestSupport.h"

using namespace editortest;

namespace
{
    // Default controller numbers of the parameters used here.
    constexpr int cutoffCC = 74, driveCC = 81, tuneCC = 76, detuneCC = 77;
    constexpr int freeCC = 20;   // assigned to nothing by default
}

struct EditorLearn : public EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->stopTimer();   // the refresh timer plays no part in learning
    }

    /** True when the controller moves the parameter (it is sent at both ends to see it follow). */
    bool follows (int controller, const char* id)
    {
        renderWithController (controller, 127);
        const auto high = parameter (id);
        renderWithController (controller, 0);
        const auto low = parameter (id);
        return high == 1.0f && low == 0.0f;
    }

    void expectIdle (const char* when)
    {
        EXPECT_FALSE (editor->isLearning) << when;
        EXPECT_FALSE (processor->isTimerRunning()) << when;
        EXPECT_FALSE (processor->demoGraph.banner().on) << when;
        for (auto* learn : editor->learnButtons)
            EXPECT_FALSE (learn->getToggleState()) << when;
    }

    /** The five seconds run out: the processor's time-out fires and tells the window. */
    void expireTheTimeOut()
    {
        processor->timerCallback();
    }
};

TEST_F (EditorLearn, ClickArmsLearnAndLightsTheToggle)
{
    processor->demoGraph.banner().clock = 77;
    click (learnButtonFor ("cutoff"));

    EXPECT_TRUE (editor->isLearning);
    EXPECT_TRUE (learnButtonFor ("cutoff").getToggleState());
    EXPECT_TRUE (processor->demoGraph.banner().on);
    EXPECT_EQ (processor->demoGraph.banner().clock, 0) << "the banner's letters start their entry again";
    EXPECT_TRUE (processor->isTimerRunning()) << "the learn's one time-out runs";
    EXPECT_EQ (processor->getTimerInterval(), 5000);

    for (auto* learn : editor->learnButtons)
        if (learn != &learnButtonFor ("cutoff"))
        {
            EXPECT_FALSE (learn->getToggleState());
        }
}

TEST_F (EditorLearn, ControllerIsCapturedAndStaysAfterTheTimeOut)
{
    setParameter ("cutoff", 0.5f);
    click (learnButtonFor ("cutoff"));

    renderWithController (freeCC, 100);
    EXPECT_EQ (parameter ("cutoff"), 0.5f) << "the capturing message does not move the knob";

    // Still armed until the five seconds are over, with the toggle lit.
    EXPECT_TRUE (editor->isLearning);
    EXPECT_TRUE (learnButtonFor ("cutoff").getToggleState());

    expireTheTimeOut();
    expectIdle ("after the time-out");

    EXPECT_TRUE (follows (freeCC, "cutoff"));
    setParameter ("cutoff", 0.5f);
    renderWithController (cutoffCC, 127);
    EXPECT_EQ (parameter ("cutoff"), 0.5f) << "the old controller no longer moves it";
}

TEST_F (EditorLearn, TimeOutWithoutControllerRemovesTheAssignment)
{
    ASSERT_TRUE (follows (driveCC, "drive"));
    click (learnButtonFor ("drive"));

    expireTheTimeOut();
    expectIdle ("after the time-out");

    setParameter ("drive", 0.25f);
    renderWithController (driveCC, 127);
    EXPECT_EQ (parameter ("drive"), 0.25f);
}

// The window used to keep a second five-second timer of its own; had it fired before the
// processor's, its cancel would have stopped the processor's and the assignment survived.
TEST_F (EditorLearn, TheRealTimeOutEndsTheLearnOnBothSides)
{
    click (learnButtonFor ("drive"));
    pumpMessages (5400);

    expectIdle ("five seconds later");
    EXPECT_FALSE (processor->isTimerRunning());

    setParameter ("drive", 0.25f);
    renderWithController (driveCC, 127);
    EXPECT_EQ (parameter ("drive"), 0.25f);
}

TEST_F (EditorLearn, ClickOnAnotherLearnToggleCancels)
{
    click (learnButtonFor ("tune"));
    click (learnButtonFor ("detune"));
    expectIdle ("after the second click");

    // Nothing is pending: a controller is applied, not captured, and no time-out removes anything.
    renderWithController (freeCC, 64);
    processor->timerCallback();

    EXPECT_TRUE (follows (tuneCC, "tune"));
    EXPECT_TRUE (follows (detuneCC, "detune"));
}

TEST_F (EditorLearn, ClickOnTheLitToggleCancels)
{
    auto& learn = learnButtonFor ("resonance");
    click (learn);
    ASSERT_TRUE (learn.getToggleState());

    click (learn);
    expectIdle ("after the second click");

    renderWithController (freeCC, 64);
    processor->timerCallback();
    EXPECT_TRUE (follows (71, "resonance"));
}

TEST_F (EditorLearn, DoubleClickArmsAndCancelsLeavingAssignmentsAlone)
{
    auto& learn = learnButtonFor ("cutoff");
    learn.triggerClick();
    learn.triggerClick();
    pumpMessages (30);

    expectIdle ("after a double-click");
    processor->timerCallback();
    EXPECT_TRUE (follows (cutoffCC, "cutoff"));
}

TEST_F (EditorLearn, LearnCanBeArmedAgainAfterACancel)
{
    click (learnButtonFor ("tune"));
    click (learnButtonFor ("tune"));
    click (learnButtonFor ("envMod"));

    EXPECT_TRUE (editor->isLearning);
    EXPECT_TRUE (learnButtonFor ("envMod").getToggleState());
    EXPECT_FALSE (learnButtonFor ("tune").getToggleState());

    renderWithController (freeCC, 1);
    expireTheTimeOut();
    EXPECT_TRUE (follows (freeCC, "envMod"));
}

TEST_F (EditorLearn, ClosingTheWindowWhileArmedEndsTheLearn)
{
    click (learnButtonFor ("drive"));
    ASSERT_TRUE (processor->demoGraph.banner().on);

    closeEditor();
    EXPECT_FALSE (processor->demoGraph.banner().on) << "the next window must not open with LEARNING shown";
    EXPECT_FALSE (processor->isTimerRunning());

    // Closing counts as a cancel: no capture, and no time-out takes the assignment away.
    renderWithController (freeCC, 64);
    processor->timerCallback();
    EXPECT_TRUE (follows (driveCC, "drive"));

    openEditor();
    editor->stopTimer();
    expectIdle ("in the reopened window");
}
