#include "UpdateCheck.h"

#include <system_error>
#include <thread>
#include <utility>

std::atomic<int> UpdateCheck::running { 0 };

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
