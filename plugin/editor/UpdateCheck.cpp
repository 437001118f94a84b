#include "UpdateCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

std::atomic<int> UpdateCheck::running { 0 };

namespace
{
/** The requests that are waiting for a server right now, so that a quitting host can cancel
    them. A check thread adds its request before sending it and removes it, under the same
    lock, before destroying it; so a request is never cancelled after it is gone. */
class WaitingRequests
{
public:
    /** False once the process is closing: the request must then not be sent. */
    bool add (juce::WebInputStream& request)
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (closing)
            return false;
        requests.push_back (&request);
        return true;
    }

    void remove (juce::WebInputStream& request)
    {
        const std::lock_guard<std::mutex> hold (lock);
        requests.erase (std::remove (requests.begin(), requests.end(), &request), requests.end());
    }

    void cancelAllAndRefuseNew()
    {
        const std::lock_guard<std::mutex> hold (lock);
        closing = true;
        for (auto* request : requests)
            request->cancel();   // from here on the request makes no network or TLS call
    }

private:
    std::mutex lock;
    std::vector<juce::WebInputStream*> requests;
    bool closing = false;
};

/** Never destroyed: the exit handler below may run after the library's static objects are gone. */
WaitingRequests& waitingRequests()
{
    static auto* requests = new WaitingRequests();
    return *requests;
}

/** Registered the first time a request is set up, which is also when the HTTP and TLS
    libraries set themselves up and register their own clean-up at exit. Exit handlers run
    in reverse order, so this one runs first: the requests are cancelled before the TLS
    library cleans up. Registered from the plug-in's library, it also runs when a host
    unloads the library, before the code it would run is unmapped. */
void cancelChecksAtExit()
{
    UpdateCheck::cancelAllChecks (UpdateCheck::exitWaitMs);
}
} // namespace

UpdateCheck::UpdateCheck (juce::String base)
    : serverBase (std::move (base))
{
}

juce::URL UpdateCheck::makeAddress (const juce::String& base)
{
    // The query is part of the address as written: "v=1.6.2" needs no encoding.
    return juce::URL (base + updateCheckPath + "?v=" + productVersion);
}

std::unique_ptr<juce::WebInputStream> UpdateCheck::makeRequest (const juce::URL& address)
{
    // A GET with the parameters in the address, as URL::createInputStream would send it.
    auto request = std::make_unique<juce::WebInputStream> (address, false);
    request->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (5);
    return request;
}

namespace
{
int askWith (juce::WebInputStream& request)
{
    const bool connected = request.connect (nullptr);

    if (! connected || request.isError())
        return -1;

    // The status is the whole answer; the body is never read.
    return request.getStatusCode() == 202 ? 1 : 0;
}
} // namespace

int UpdateCheck::askServer (const juce::URL& address)
{
    auto request = makeRequest (address);
    return askWith (*request);
}

bool UpdateCheck::waitForAllChecks (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (running.load() > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

bool UpdateCheck::cancelAllChecks (int timeoutMs)
{
    waitingRequests().cancelAllAndRefuseNew();

    if (! waitForAllChecks (timeoutMs))
        return false;

    // The last thread has said it is done; give it the moment to return from its function.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return true;
}

void UpdateCheck::start()
{
    if (! isBuiltIn || std::exchange (started, true))
        return;

    // Set up here, on the caller's thread, so the HTTP and TLS libraries are initialised
    // before the exit handler is registered (see cancelChecksAtExit).
    auto request = makeRequest (makeAddress (serverBase));

    static const bool exitHandlerRegistered = (std::atexit (cancelChecksAtExit) == 0);
    juce::ignoreUnused (exitHandlerRegistered);

    ++running;

    try
    {
        std::thread ([flag = result, request = std::move (request)]() mutable
        {
            {
                if (waitingRequests().add (*request))
                {
                    auto answer = askWith (*request);

                    if (answer >= 0)
                        flag->store (answer == 1);

                    waitingRequests().remove (*request);
                }

                // Let go of everything before reporting the thread as finished.
                request.reset();
                flag.reset();
            }

            --running;
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the check is skipped, as if there were no network.
        --running;
    }
}
