// The update notice in the window: hidden on opening, shown by the first refresh tick once the
// check has heard of a newer release, and the logo and notice opening the dialogs.

#include "GuiTestSupport.h"
#include "PluginEditorTestSupport.h"
#include "TinyHttpServer.h"

using namespace editortest;

// The update notice and About boxes are real windows: no display, no tests (main.cpp says so).
static const gui_test_support::SuiteNeedsDisplay suiteOpensDialogs;

namespace
{
    bool waitFor (const std::function<bool()>& condition, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (5);

        return condition();
    }
}

struct EditorNotice : public EditorFixture
{
    void SetUp() override
    {
        gui_test_support::tolerateXErrors();   // the dialogs open real windows
        EditorFixture::SetUp();
        editor->stopTimer();
    }

    /** Points the window's check at the local server and waits for its answer. */
    void learnOfAnUpdate (TinyHttpServer& server)
    {
        editor->updateCheck = std::make_unique<UpdateCheck> (server.base());
        editor->updateCheck->start();
        ASSERT_TRUE (waitFor ([this] { return editor->updateCheck->isUpdateAvailable(); }, 4000));
    }
};

// Plug-in scanners and the LV2 manifest helper construct an editor only to read its size and
// then unload the library at once; a request started in the constructor could still be inside
// the network library then, and crashed the LV2 helper now and again.
TEST_F (EditorNotice, TheRequestGoesOutOnlyOnceTheWindowIsOnScreen)
{
    TinyHttpServer server (202);
    editor->updateCheck = std::make_unique<UpdateCheck> (server.base());

    editor->timerCallback();   // visible, but on no screen
    editor->timerCallback();
    juce::Thread::sleep (300);
    EXPECT_EQ (server.connections(), 0);

    editor->addToDesktop (0);
    ASSERT_TRUE (editor->isShowing());
    editor->timerCallback();
    editor->timerCallback();   // a second tick asks nothing more

    EXPECT_TRUE (waitFor ([this] { return editor->updateCheck->isUpdateAvailable(); }, 4000));
    EXPECT_EQ (server.connections(), 1);
    editor->removeFromDesktop();
}

TEST_F (EditorNotice, FirstTickShowsTheNoticeOnceAnUpdateIsKnown)
{
    TinyHttpServer server (202);   // a newer release exists
    learnOfAnUpdate (server);

    EXPECT_FALSE (editor->noticeButton.isVisible()) << "hidden until the refresh timer shows it";

    auto& recorder = RepaintRecorder::attachTo (*editor);
    editor->sparkleFrame = -1;
    editor->tickCount = 200;

    editor->timerCallback();

    EXPECT_TRUE (editor->noticeButton.isVisible());
    EXPECT_TRUE (std::find (recorder.areas.begin(), recorder.areas.end(), juce::Rectangle<int> (740, 0, 60, 35))
                 != recorder.areas.end()) << "the corner holding the notice is repainted";
    editor->setCachedComponentImage (nullptr);

    // The notice is drawn in its corner: a red disc with a white mark.
    const auto picture = snapshot();
    EXPECT_EQ (picture.getPixelAt (782, 15).getARGB(), juce::Colours::white.getARGB());
    EXPECT_EQ (picture.getPixelAt (775, 18).getARGB(), juce::Colours::red.getARGB());

    editor->timerCallback();
    EXPECT_TRUE (editor->noticeButton.isVisible()) << "it stays for the life of the window";
}

TEST_F (EditorNotice, LogoAndNoticeOpenTheUpdateNoticeFirst)
{
    TinyHttpServer server (202);   // a newer release exists
    learnOfAnUpdate (server);
    editor->timerCallback();

    for (juce::Button* button : { static_cast<juce::Button*> (&editor->logoButton),
                                  static_cast<juce::Button*> (&editor->noticeButton) })
    {
        editor->dialogs.updateWindow.reset();
        editor->dialogs.aboutWindow.reset();

        click (*button);

        ASSERT_NE (editor->dialogs.updateWindow, nullptr) << button->getName();
        EXPECT_TRUE (editor->dialogs.updateWindow->isVisible());
        EXPECT_EQ (editor->dialogs.aboutWindow, nullptr) << "About follows only when the update is declined";
    }
}

TEST_F (EditorNotice, WithoutAnUpdateTheLogoOpensAbout)
{
    click (editor->logoButton);

    ASSERT_NE (editor->dialogs.aboutWindow, nullptr);
    EXPECT_TRUE (editor->dialogs.aboutWindow->isVisible());
    EXPECT_EQ (editor->dialogs.updateWindow, nullptr);

    // Closing the window with the box still open leaves nothing behind.
    closeEditor();
    pumpMessages (50);
}
