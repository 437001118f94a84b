#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include "TinyHttpServer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

const char* const exitTestServerVariable = "KORVANE_EXIT_TEST_SERVER";
const char* const exitTestWaitVariable = "KORVANE_EXIT_TEST_WAIT_MS";

std::int64_t monotonicNowNs()
{
    // steady_clock is CLOCK_MONOTONIC here, the same clock in every process.
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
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

// A build made with -DKORVANE_UPDATE_CHECK=OFF runs only this test and the address test here
// (cmake/Tests.cmake); the others send requests, which such a build never does.
TEST (UpdateCheck, ABuildWithoutTheCheckNeverSendsARequest)
{
    if (UpdateCheck::isBuiltIn)
        GTEST_SKIP() << "this build has the update check";

    TinyHttpServer server (202);
    UpdateCheck check (server.base());
    check.start();
    EXPECT_EQ (UpdateCheck::checksInFlight(), 0);
    juce::Thread::sleep (500);
    EXPECT_EQ (server.connections(), 0);
    EXPECT_FALSE (check.isUpdateAvailable());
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

    KorvaneAudioProcessor processor { &KorvaneAudioProcessorEditor::create };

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

// The child half of the test below, run as a process of its own: it starts a check against the
// given server, waits as long as asked, and exits the way a quitting host does.
TEST (UpdateCheckExit, ChildStartsACheckAndExits)
{
    const auto server = juce::SystemStats::getEnvironmentVariable (exitTestServerVariable, {});
    if (server.isEmpty())
    {
        GTEST_SKIP() << "runs only as the child process of UpdateCheck.ExitWhileARequestWaitsIsCleanAndPrompt";
    }

    UpdateCheck check (server);
    check.start();
    juce::Thread::sleep (juce::SystemStats::getEnvironmentVariable (exitTestWaitVariable, "0").getIntValue());

    std::printf ("exit called at %lld\n", (long long) monotonicNowNs());
    std::fflush (stdout);
    std::exit (0);
}

TEST (UpdateCheck, ExitWhileARequestWaitsIsCleanAndPrompt)
{
    struct Case { const char* name; int status; int delayMs; int childWaitMs; };
    const Case cases[] {
        { "exit right after the request starts", 202, 30000, 0 },
        { "exit while a slow server holds the request", 202, 30000, 500 },
        { "exit while a silent server holds the request", TinyHttpServer::neverAnswer, 0, 500 },
    };

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TinyHttpServer server (c.status, c.delayMs);
        setenv (exitTestServerVariable, server.base().toRawUTF8(), 1);
        setenv (exitTestWaitVariable, juce::String (c.childWaitMs).toRawUTF8(), 1);

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=UpdateCheckExit.ChildStartsACheckAndExits" }));
        const bool finished = child.waitForProcessToFinish (20000);
        const auto endedAt = monotonicNowNs();
        unsetenv (exitTestServerVariable);
        unsetenv (exitTestWaitVariable);

        if (! finished)
            child.kill();
        ASSERT_TRUE (finished) << "the process hung at exit";

        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;

        const auto calledAt = output.fromFirstOccurrenceOf ("exit called at ", false, false).getLargeIntValue();
        ASSERT_GT (calledAt, 0) << output;
        const auto exitMs = (endedAt - calledAt) / 1000000;
        std::printf ("[ figure   ] %s: exit took %lld ms\n", c.name, (long long) exitMs);

        if (c.childWaitMs > 0)
        {
            EXPECT_EQ (server.connections(), 1) << "the request was waiting on the server when the process exited";
        }

        // Cancelled requests leave at once; the exit never waits for the server's answer.
        EXPECT_LT (exitMs, 2500) << output;
    }
}
