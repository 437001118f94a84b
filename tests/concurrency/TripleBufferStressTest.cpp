#include <gtest/gtest.h>

#include "TripleBuffer.h"

#include <array>
#include <atomic>
#include <thread>

// The triple buffer under two threads: one publishes numbered values as fast as it can while
// the other takes them. Built with ThreadSanitizer in CI, which reports a slot touched by both
// sides at once; the checks below see a torn or stale value even without it.

namespace
{
    /** A value large enough that a torn copy shows: every word holds the same number. */
    struct Numbered
    {
        std::array<long long, 64> words {};

        void fill (long long number) noexcept { words.fill (number); }

        bool isWhole() const noexcept
        {
            for (auto word : words)
                if (word != words[0])
                    return false;
            return true;
        }
    };
}

TEST (TripleBufferStress, EveryTakenValueIsWholeAndNewerThanTheLast)
{
    constexpr long long valuesToPublish = 200000;

    TripleBuffer<Numbered> buffer;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&]
    {
        for (long long number = 1; number <= valuesToPublish; ++number)
        {
            buffer.writeSlot().fill (number);
            buffer.publish();
        }
        writerDone.store (true);
    });

    long long lastTaken = 0, tornValues = 0, staleValues = 0;

    // Checked after the writer is done too, so its last value is always taken.
    for (bool done = false; ! done;)
    {
        done = writerDone.load();

        if (! buffer.takeNewest())
            continue;

        const auto& value = buffer.readSlot();
        if (! value.isWhole())              ++tornValues;
        if (value.words[0] <= lastTaken)    ++staleValues;
        lastTaken = value.words[0];
    }

    writer.join();

    EXPECT_EQ (tornValues, 0);
    EXPECT_EQ (staleValues, 0) << "a value was taken twice or out of order";
    EXPECT_EQ (lastTaken, valuesToPublish) << "the last value published must arrive";
}
