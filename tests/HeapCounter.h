#pragma once

// Replaces the global allocation functions of the test executable that includes this header
// (include it from one source file only), so a test can count the heap calls - allocations
// and releases - that happen while it watches, e.g. on the audio-thread path.

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap_counter
{
    inline std::atomic<bool> counting { false };
    inline std::atomic<long> calls { 0 };

    inline void* allocate (std::size_t size)
    {
        if (counting.load (std::memory_order_relaxed))
            calls.fetch_add (1, std::memory_order_relaxed);
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    inline void release (void* p) noexcept
    {
        if (p != nullptr && counting.load (std::memory_order_relaxed))
            calls.fetch_add (1, std::memory_order_relaxed);
        std::free (p);
    }

    /** Counts heap calls from construction until stop() or destruction. */
    struct Watch
    {
        Watch() { calls = 0; counting = true; }
        ~Watch() { stop(); }
        long stop() { counting = false; return calls.load(); }
    };
}

void* operator new (std::size_t size)                                   { return heap_counter::allocate (size); }
void* operator new[] (std::size_t size)                                 { return heap_counter::allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return heap_counter::allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return heap_counter::allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept                                 { heap_counter::release (p); }
void operator delete[] (void* p) noexcept                               { heap_counter::release (p); }
void operator delete (void* p, std::size_t) noexcept                    { heap_counter::release (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { heap_counter::release (p); }
