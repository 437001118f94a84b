#include <gtest/gtest.h>

#include "TripleBuffer.h"

// One thread playing both sides, step by step: what the reader gets after each sequence of
// publishes and takes. The hand-over under two threads is in concurrency/TripleBufferStressTest.

TEST (TripleBuffer, TheReaderGetsTheNewestPublishedValueOnceAndKeepsIt)
{
    TripleBuffer<int> buffer;

    EXPECT_FALSE (buffer.takeNewest()) << "nothing published yet";
    EXPECT_EQ (buffer.readSlot(), 0) << "a default value until the first hand-over";

    buffer.writeSlot() = 1;
    buffer.publish();
    ASSERT_TRUE (buffer.takeNewest());
    EXPECT_EQ (buffer.readSlot(), 1);

    EXPECT_FALSE (buffer.takeNewest()) << "the same value is not handed over twice";
    EXPECT_EQ (buffer.readSlot(), 1) << "the reader keeps what it took";

    // Published twice before the reader looks: only the newer value arrives.
    buffer.writeSlot() = 2;
    buffer.publish();
    buffer.writeSlot() = 3;
    buffer.publish();
    ASSERT_TRUE (buffer.takeNewest());
    EXPECT_EQ (buffer.readSlot(), 3);
    EXPECT_FALSE (buffer.takeNewest());
}

TEST (TripleBuffer, TheWriterNeverHoldsTheSlotTheReaderReads)
{
    // Whatever order the two sides go in, filling the writer's slot must never change what
    // the reader holds, and every value published arrives intact.
    TripleBuffer<int> buffer;
    int lastTaken = 0;

    for (int round = 1; round <= 50; ++round)
    {
        const int publishes = 1 + round % 3;
        for (int i = 0; i < publishes; ++i)
        {
            buffer.writeSlot() = -1;   // half-written
            EXPECT_EQ (buffer.readSlot(), lastTaken) << "round " << round;
            buffer.writeSlot() = round * 10 + i;
            buffer.publish();
        }

        if (round % 4 == 0)
            continue;   // the reader skips a turn: the next take gets the newest only

        ASSERT_TRUE (buffer.takeNewest()) << "round " << round;
        lastTaken = buffer.readSlot();
        EXPECT_EQ (lastTaken, round * 10 + publishes - 1) << "round " << round;
    }
}
