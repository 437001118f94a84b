/*
 * Answers canned HTTP responses to a test client on a background thread. The constructor binds a
 * listener on a free port and starts the thread. `run` handles one connection at a time, and
 * `serve` reads the request headers, records the first request line, and then answers, stalls or
 * stays silent. Tests read the port, the connection count and the request line from their own
 * thread, so the count is atomic and the line is guarded by a mutex.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <mutex>

/**
    A one-thread HTTP server on 127.0.0.1 that answers every request with a fixed status,
    optionally after a delay, or never (it then holds the connection open until the client
    gives up or the server stops).
*/
class TinyHttpServer : private juce::Thread
{
public:
    static constexpr int neverAnswer = -1;

    explicit TinyHttpServer (int statusToSend, int answerDelayMs = 0)
        : juce::Thread ("TinyHttpServer"), status (statusToSend), delayMs (answerDelayMs)
    {
        // Port 0 lets the system pick a free port, which `port()` then reports.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~TinyHttpServer() override
    {
        // The exit flag and the closed listener let the 20 ms poll loops end, so `stopThread`
        // normally returns well inside its 5 s limit.
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    int port() const { return listener.getBoundPort(); }
    juce::String base() const { return "http://127.0.0.1:" + juce::String (port()); }

    int connections() const { return connectionCount.load(); }

    juce::String firstRequestLine() const
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        return requestLine;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;

            // Counted before serving, so `connections()` already shows a request the server is
            // still holding.
            ++connectionCount;
            serve (*client);
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        juce::String request;
        char buffer[1024];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

        // Reads until the blank line that ends the headers, for at most 2 s.
        while (! request.contains ("\r\n\r\n") && std::chrono::steady_clock::now() < deadline && ! threadShouldExit())
        {
            if (client.waitUntilReady (true, 20) != 1)
                continue;
            auto n = client.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                return;
            request += juce::String::fromUTF8 (buffer, n);
        }

        {
            std::lock_guard<std::mutex> lock (requestMutex);
            // Only the first connection's line is kept, even when later clients connect.
            if (requestLine.isEmpty())
                requestLine = request.upToFirstOccurrenceOf ("\r\n", false, false);
        }

        if (status == neverAnswer || delayMs > 0)
        {
            // Silent or slow: wait, noticing when the client hangs up.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (status == neverAnswer ? 60000 : delayMs);
            while (std::chrono::steady_clock::now() < until && ! threadShouldExit())
            {
                // A readable socket whose read returns 0 or less means the client hung up, so the
                // wait ends early.
                if (client.waitUntilReady (true, 20) == 1 && client.read (buffer, 1, false) <= 0)
                    return;
            }
            if (status == neverAnswer || threadShouldExit())
                return;
        }

        // `Content-Length: 0` and `Connection: close` mean the headers are the whole reply.
        auto response = "HTTP/1.1 " + juce::String (status) + " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        client.write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
    }

    juce::StreamingSocket listener;
    const int status, delayMs;
    std::atomic<int> connectionCount { 0 };
    mutable std::mutex requestMutex;
    juce::String requestLine;
};
