#include "UpdateCheck.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

std::atomic<int> UpdateCheck::running { 0 };

namespace
{
/** Runs when the library is unloaded (or the process ends): a check thread must not outlive
    the code it runs. The wait is bounded by the connection and low-speed time-outs. */
struct WaitForChecksAtUnload
{
    ~WaitForChecksAtUnload()
    {
        if (UpdateCheck::checksInFlight() > 0 && UpdateCheck::waitForAllChecks (15000))
            std::this_thread::sleep_for (std::chrono::milliseconds (20)); // the thread's last return
    }
};

WaitForChecksAtUnload waitForChecksAtUnload;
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

int UpdateCheck::askServer (const juce::URL& address)
{
    juce::StringPairArray responseHeaders;
    int statusCode = 0;

    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withConnectionTimeoutMs (connectionTimeoutMs)
                       .withNumRedirectsToFollow (5)
                       .withResponseHeaders (&responseHeaders)
                       .withStatusCode (&statusCode);

    auto stream = address.createInputStream (options);

    if (stream == nullptr)
        return -1;

    // The status is the whole answer; the body is never read.
    return statusCode == 202 ? 1 : 0;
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

void UpdateCheck::start()
{
    if (std::exchange (started, true))
        return;

    ++running;

    try
    {
        std::thread ([flag = result, address = makeAddress (serverBase)]() mutable
        {
            {
                auto answer = askServer (address);

                if (answer >= 0)
                    flag->store (answer == 1);

                // Let go of everything before reporting the thread as finished.
                flag.reset();
                address = juce::URL();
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
