#pragma once

#include <array>
#include <atomic>

/**
    Hands the newest value of a T from one writing thread to one reading thread without
    either ever waiting, locking or allocating.

    Three slots: the writer fills its own and swaps it with the shared middle one; the reader,
    when the middle one is fresh, swaps its own slot with it. Each side only ever touches the
    slot it holds, so a value is never read while it is being written. A value published
    twice before the reader looks is simply replaced by the newer one.

    The writer calls writeSlot() and publish(); the reader calls takeNewest() and readSlot().
    T should be a plain value with fixed storage (a fixed array, not a vector), since its
    slots are copied into, never reallocated.
*/
template <typename T>
class TripleBuffer
{
public:
    //==============================================================================
    // Writer thread.

    /** The slot to fill before publishing it. It holds whatever it held last: fill it whole. */
    T& writeSlot() noexcept { return slots[(size_t) writeIndex]; }

    /** Hands the filled slot to the reader and takes back whichever slot was in the middle. */
    void publish() noexcept
    {
        writeIndex = middle.exchange (writeIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    //==============================================================================
    // Reader thread.

    /** Takes the newest published value, if one came since the last call; true if it did. */
    bool takeNewest() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) == 0)
            return false;

        readIndex = middle.exchange (readIndex, std::memory_order_acq_rel) & indexMask;
        return true;
    }

    /** The value last taken (a default T until the first one). */
    const T& readSlot() const noexcept { return slots[(size_t) readIndex]; }

private:
    // The middle word: the index of the middle slot, plus freshBit while the reader has not
    // yet taken what the writer put there.
    static constexpr int freshBit = 4, indexMask = 3;

    std::array<T, 3> slots {};
    std::atomic<int> middle { 1 };
    int writeIndex = 0;   // the writer's alone
    int readIndex = 2;    // the reader's alone
};
