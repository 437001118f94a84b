#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include "TinyHttpServer.h"

namespace
{
using Clock = std::chrono::steady_clock;

/** Waits until every check thread of the process has ended (a finished request). */
bool waitForChecksToFinish()
{
    return UpdateCheck::waitForAllChecks (15000);
}

/** A port on which nothing listens: bound once, then closed. */
int refusedPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    auto port = socket.getBoundPort();
    socket.close();
    return port;
}
} // namespace

TEST (UpdateCheck, AddressEndsInTheScriptAndTheUnencodedVersion)
{
    auto address = UpdateCheck::makeAddress (UpdateCheck::makerServer).toString (true);
    EXPECT_EQ (address, "https://brenn-audio.example/Korvane_update.php?v=1.6.2");
    EXPECT_EQ (juce::String (UpdateCheck::productVersion), juce::String (JucePlugin_VersionString));
}

TEST (UpdateCheck, OnlyStatus202MeansAnUpdate)
{
    struct Case { int status; bool expected; };
    const Case cases[] { { 202, true }, { 200, false }, { 204, false }, { 404, false }, { 500, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        TinyHttpServer server (c.status);
        UpdateCheck check (server.base());
        EXPECT_FALSE (check.isUpdateAvailable()) << "nothing is known before the check starts";

        check.start();
        ASSERT_TRUE (waitForChecksToFinish());

        EXPECT_EQ (check.isUpdateAvailable(), c.expected);
        EXPECT_EQ (server.connections(), 1);
        EXPECT_EQ (server.firstRequestLine(), "GET /Korvane_update.php?v=1.6.2 HTTP/1.1");
    }
}

TEST (UpdateCheck, RefusedConnectionMeansNoUpdateAndNoWait)
{
    UpdateCheck check ("http://127.0.0.1:" + juce::String (refusedPort()));
    auto begin = Clock::now();
    check.start();
    ASSERT_TRUE (waitForChecksToFinish());

    EXPECT_FALSE (check.isUpdateAvailable());
    EXPECT_LT (Clock::now() - begin, std::chrono::seconds (2)) << "a refusal ends the check at once";
}

TEST (UpdateCheck, StartSendsOneRequestOnly)
{
    TinyHttpServer server (202);
    UpdateCheck check (server.base());
    check.start();
    check.start();
    ASSERT_TRUE (waitForChecksToFinish());
    EXPECT_TRUE (check.isUpdateAvailable());
    EXPECT_EQ (server.connections(), 1);
}

TEST (UpdateCheck, StartReturnsBeforeTheServerAnswers)
{
    TinyHttpServer server (202, 1000);
    UpdateCheck check (server.base());

    auto begin = Clock::now();
    check.start();
    EXPECT_LT (Clock::now() - begin, std::chrono::milliseconds (100));
    EXPECT_FALSE (check.isUpdateAvailable());

    ASSERT_TRUE (waitForChecksToFinish());
    EXPECT_TRUE (check.isUpdateAvailable()) << "the slow answer still arrives";
}

TEST (UpdateCheck, DestroyedWhileTheServerIsSlowOrSilentReturnsAtOnce)
{
    struct Case { const char* name; int status; int delayMs; };
    const Case cases[] {
        { "slow 202", 202, 800 },              // the late answer lands after the checker is gone
        { "slow 200", 200, 800 },
        { "silent", TinyHttpServer::neverAnswer, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TinyHttpServer server (c.status, c.delayMs);

        auto check = std::make_unique<UpdateCheck> (server.base());
        check->start();

        // Let the request reach the server, so the thread is really waiting on it.
        auto deadline = Clock::now() + std::chrono::seconds (2);
        while (server.connections() == 0 && Clock::now() < deadline)
            juce::Thread::sleep (2);
        ASSERT_EQ (server.connections(), 1);
        EXPECT_EQ (UpdateCheck::checksInFlight(), 1);

        auto begin = Clock::now();
        check.reset();
        EXPECT_LT (Clock::now() - begin, std::chrono::milliseconds (100));

        // The thread ends on its own: with the answer, or when the silent server times out.
        EXPECT_TRUE (waitForChecksToFinish());
    }
}

TEST (UpdateCheck, WaitingForAllChecksCoversASlowServerAndGivesUpAtItsLimit)
{
    TinyHttpServer server (202, 600);
    {
        UpdateCheck check (server.base());
        check.start();
    }

    auto begin = Clock::now();
    EXPECT_FALSE (UpdateCheck::waitForAllChecks (50)) << "the slow server has not answered yet";
    EXPECT_LT (Clock::now() - begin, std::chrono::milliseconds (300));

    EXPECT_TRUE (UpdateCheck::waitForAllChecks (15000));
    EXPECT_EQ (UpdateCheck::checksInFlight(), 0);
    EXPECT_GE (Clock::now() - begin, std::chrono::milliseconds (300)) << "it really waited for the answer";
}

TEST (UpdateCheck, WindowClosedRightAfterOpeningWhileTheServerIsSlowOrSilent)
{
    struct Case { const char* name; int status; int delayMs; };
    const Case cases[] {
        { "slow 202", 202, 800 },
        { "silent", TinyHttpServer::neverAnswer, 0 },
    };

    KorvaneAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TinyHttpServer server (c.status, c.delayMs);

        std::unique_ptr<KorvaneAudioProcessorEditor> editor (
            dynamic_cast<KorvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        // The window's own check asks the maker's server; point a check at ours instead.
        editor->updateCheck = std::make_unique<UpdateCheck> (server.base());
        editor->updateCheck->start();

        auto deadline = Clock::now() + std::chrono::seconds (2);
        while (server.connections() == 0 && Clock::now() < deadline)
            juce::Thread::sleep (2);
        ASSERT_EQ (server.connections(), 1) << "the request is waiting on the server";

        auto begin = Clock::now();
        editor.reset();
        EXPECT_LT (Clock::now() - begin, std::chrono::milliseconds (100));

        // The answer, when it comes, has nowhere to go but the shared flag.
        EXPECT_TRUE (waitForChecksToFinish());
        gui_test_support::pumpMessages (50);

        // The next window asks again and starts without a notice.
        editor.reset (dynamic_cast<KorvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        EXPECT_FALSE (editor->updateCheck->isUpdateAvailable());
        EXPECT_FALSE (editor->noticeButton.isVisible());
        editor.reset();
        EXPECT_TRUE (waitForChecksToFinish());
    }
}
