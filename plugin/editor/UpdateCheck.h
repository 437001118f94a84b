#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Set by the build (cmake -DKORVANE_UPDATE_CHECK=OFF leaves the check out).
#ifndef KORVANE_UPDATE_CHECK
 #define KORVANE_UPDATE_CHECK 1
#endif

/**
    Asks the maker's web server, once per window opening, whether a newer release exists.

    The request runs on a detached thread of its own so that neither opening nor closing the
    window ever waits for the network. Its answer goes into a flag that the thread and this
    object share: when the window closes before the server answers, the object goes away at
    once and the late answer lands in the flag alone, which dies with the thread.

    A host may quit, or unload the plug-in's library, seconds after opening the window, while a
    request still waits for a slow or silent server. The thread must then neither run on in
    code that is being unmapped nor call into the TLS library after that library has cleaned
    up at exit. So at exit and at unload every waiting request is cancelled (it then makes no
    further network or TLS call) and its thread is given up to exitWaitMs to return.

    Only HTTP status 202 means "update available"; every other status, and every failure
    (no network, unknown host, time-out, TLS), means none, silently.

    A build made without the check (isBuiltIn false) never sends anything: start() does nothing.
*/
class UpdateCheck
{
public:
    /** The maker's web server; the update script sits at updateCheckPath on it. */
    static constexpr const char* makerServer = "https://brenn-audio.example";
    /** The maker's home page, which the update notice offers to open. */
    static constexpr const char* makerHomePage = "https://brenn-audio.example/";
    static constexpr const char* updateCheckPath = "/Korvane_update.php";
    /** The installed version, as the plug-in registers it with the host (from the build's
        one version number). */
    static constexpr const char* productVersion = JucePlugin_VersionString;
    static constexpr int connectionTimeoutMs = 3000;
    /** The longest a quitting host or an unloading library waits for cancelled checks. */
    static constexpr int exitWaitMs = 1000;

    /** Prepares a check against serverBase (scheme and host, no trailing slash); tests pass
        a server of their own. Nothing is sent until start(). */
    explicit UpdateCheck (juce::String serverBase = makerServer);

    /** Returns at once, even while the request is still waiting for the server. */
    ~UpdateCheck() = default;

    /** False in a build made with -DKORVANE_UPDATE_CHECK=OFF. */
    static constexpr bool isBuiltIn = KORVANE_UPDATE_CHECK != 0;

    /** Sends the request from a new detached thread. Call once; later calls do nothing.
        Does nothing at all in a build without the check. */
    void start();

    /** True once the server has answered 202. Safe from any thread. */
    bool isUpdateAvailable() const noexcept { return result->load(); }

    /** The address asked: serverBase + updateCheckPath + "?v=" + productVersion. */
    static juce::URL makeAddress (const juce::String& serverBase);

    /** One blocking request. Returns 1 for status 202, 0 for any other status, and -1 when no
        answer came at all or the request was cancelled (the flag is then left as it was). */
    static int askServer (const juce::URL& address);

    /** The request that askServer sends, set up but not yet sent. */
    static std::unique_ptr<juce::WebInputStream> makeRequest (const juce::URL& address);

    /** How many check threads have not finished yet, in the whole process. */
    static int checksInFlight() noexcept { return running.load(); }

    /** Waits until no check thread is left, at most timeoutMs; true if none is. */
    static bool waitForAllChecks (int timeoutMs);

    /** Cancels every request still waiting for a server, refuses new ones, and waits for the
        check threads at most timeoutMs; true if none is left. Runs by itself when the process
        exits or the plug-in's library is unloaded (never when a window closes). */
    static bool cancelAllChecks (int timeoutMs = exitWaitMs);

private:
    juce::String serverBase;
    bool started = false;
    std::shared_ptr<std::atomic<bool>> result = std::make_shared<std::atomic<bool>> (false);

    static std::atomic<int> running;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};
