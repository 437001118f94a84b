#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "Note.h"

/**
    The phrases a user has had, so that one press of GENERATE too many never loses a line:
    an undo history of whole phrases, each with the key it was made in.

    record() adds the phrase that has just become current. Stepping back and forth moves
    through the entries; recording after a step back drops the entries ahead of it, as an
    editor's undo does. The oldest entries go once more than `capacity` are held.

    Message thread only; host-free so that it can be tested on its own.
*/
class PhraseHistory
{
public:
    /** How many phrases are kept besides the current one. */
    static constexpr int capacity = 64;

    struct Entry
    {
        std::vector<Note> notes;
        int key = -1;
    };

    /** Makes entry the current phrase: anything ahead of the current position is dropped. */
    void record (Entry entry)
    {
        if (! entries.empty())
            entries.erase (entries.begin() + (std::ptrdiff_t) current + 1, entries.end());

        entries.push_back (std::move (entry));
        while ((int) entries.size() > capacity + 1)
            entries.pop_front();

        current = entries.size() - 1;
    }

    /** True when the current phrase has one before it. */
    bool canGoBack() const noexcept      { return ! entries.empty() && current > 0; }
    /** True when the user stepped back and a later phrase is waiting. */
    bool canGoForward() const noexcept   { return ! entries.empty() && current + 1 < entries.size(); }

    /** Steps back one phrase; nullptr (and nothing changes) at the oldest one. */
    const Entry* back() noexcept
    {
        if (! canGoBack())
            return nullptr;
        return &entries[--current];
    }

    /** Steps forward one phrase; nullptr (and nothing changes) at the newest one. */
    const Entry* forward() noexcept
    {
        if (! canGoForward())
            return nullptr;
        return &entries[++current];
    }

    /** The current phrase's entry, or nullptr when nothing was recorded yet. */
    const Entry* currentEntry() const noexcept { return entries.empty() ? nullptr : &entries[current]; }

    /** 1-based place of the current phrase and how many are held (0 and 0 when empty). */
    int position() const noexcept  { return entries.empty() ? 0 : (int) current + 1; }
    int size() const noexcept      { return (int) entries.size(); }

private:
    std::deque<Entry> entries;
    std::size_t current = 0;
};
