#pragma once

#include <array>
#include <cstddef>

/**
    The keys currently held down, by note number, with the velocity of each key's latest
    note-on. Ordered by note number (lowest first) like a map, but kept in a fixed table so
    that a note-on on the audio thread never allocates.
*/
class HeldNotes
{
public:
    /** Stores the velocity of note n, inserting it or overwriting an earlier entry. */
    void set (int note, int velocity) noexcept
    {
        if (! isValid (note))
            return;
        if (velocities[(std::size_t) note] < 0)
            ++count;
        velocities[(std::size_t) note] = velocity;
    }

    /** Forgets note n if it is held. */
    void erase (int note) noexcept
    {
        if (! isValid (note) || velocities[(std::size_t) note] < 0)
            return;
        velocities[(std::size_t) note] = -1;
        --count;
    }

    void clear() noexcept
    {
        velocities.fill (-1);
        count = 0;
    }

    bool empty() const noexcept                 { return count == 0; }
    int size() const noexcept                   { return count; }
    bool contains (int note) const noexcept     { return isValid (note) && velocities[(std::size_t) note] >= 0; }
    int velocityOf (int note) const noexcept    { return isValid (note) ? velocities[(std::size_t) note] : -1; }

    /** The lowest held note number, or -1 when nothing is held. */
    int lowest() const noexcept
    {
        if (count == 0)
            return -1;
        for (int n = 0; n < numNotes; ++n)
            if (velocities[(std::size_t) n] >= 0)
                return n;
        return -1;
    }

private:
    static constexpr int numNotes = 128;
    static bool isValid (int note) noexcept { return note >= 0 && note < numNotes; }

    std::array<int, numNotes> velocities = makeEmpty();
    int count = 0;

    static std::array<int, numNotes> makeEmpty()
    {
        std::array<int, numNotes> a {};
        a.fill (-1);
        return a;
    }
};
