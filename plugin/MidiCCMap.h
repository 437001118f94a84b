#pragma once

#include <juce_core/juce_core.h>

#include "ParameterTable.h"

#include <array>
#include <atomic>

/**
    Which MIDI controller drives which parameter of the parameter table: at most one
    controller per parameter, the same controller possibly on several parameters.

    One atomic slot per parameter, indexed by layout position, so the audio thread can read
    and write assignments without locks or allocation while the editor and the host's state
    thread do the same. A slot holds a controller number 0..127 or noController; nothing
    outside 0..127 is ever stored, so no MIDI message can match a damaged value.

    The ID-based calls compare strings and are meant for the message and host threads; the
    index-based calls are lock-free and allocation-free for the audio thread.
*/
class MidiCCMap
{
public:
    /** The value of a parameter without an assignment: it answers no controller at all. */
    static constexpr int noController = -1;

    /** Every parameter starts without a controller. */
    MidiCCMap()
    {
        for (auto& controller : controllers)
            controller.store (noController, std::memory_order_relaxed);
    }

    /** True for the numbers a MIDI controller message can carry. */
    static constexpr bool isValidController (int controller) noexcept { return controller >= 0 && controller <= 127; }

    /** The number of parameters the map has a slot for. */
    int size() const noexcept { return numParameters; }

    /** The layout position of a parameter ID, or -1 for an unknown ID. */
    int indexOf (const juce::String& paramID) const noexcept { return ParameterTable::indexOf (paramID.toRawUTF8()); }

    /** The parameter ID at a layout position (nullptr outside the layout). */
    const char* getParameterID (int index) const noexcept { return isValidIndex (index) ? ParameterTable::rows[index].id : nullptr; }

    //==============================================================================
    /** True if the parameter has a controller. */
    bool contains (const juce::String& paramID) const noexcept { return getAt (indexOf (paramID)) != noController; }

    /** The parameter's controller, or noController (also for an unknown ID). */
    int get (const juce::String& paramID) const noexcept { return getAt (indexOf (paramID)); }

    /** Assigns a controller; refused (returns false) for an unknown ID or a number outside 0..127. */
    bool set (const juce::String& paramID, int controller) noexcept { return setAt (indexOf (paramID), controller); }

    /** Removes the parameter's assignment, so that no controller moves it. */
    void remove (const juce::String& paramID) noexcept { removeAt (indexOf (paramID)); }

    //==============================================================================
    /** The controller at a layout position, or noController. Lock-free. */
    int getAt (int index) const noexcept
    {
        return isValidIndex (index) ? controllers[(size_t) index].load (std::memory_order_relaxed) : noController;
    }

    /** Assigns a controller by layout position; refused for a bad index or number. Lock-free. */
    bool setAt (int index, int controller) noexcept
    {
        if (! isValidIndex (index) || ! isValidController (controller))
            return false;

        controllers[(size_t) index].store (controller, std::memory_order_relaxed);
        return true;
    }

    /** Gives a controller to one parameter alone: any other parameter that had it loses it
        (a learn). Refused for a bad index or number. Lock-free. */
    bool setOnlyAt (int index, int controller) noexcept
    {
        if (! setAt (index, controller))
            return false;

        for (int i = 0; i < numParameters; ++i)
        {
            if (i == index)
                continue;
            // One exchange: a slot loses the controller only if it still holds it, so an
            // assignment another thread makes meanwhile is never wiped out.
            int expected = controller;
            controllers[(size_t) i].compare_exchange_strong (expected, noController, std::memory_order_relaxed);
        }
        return true;
    }

    /** Removes the assignment at a layout position. Lock-free. */
    void removeAt (int index) noexcept
    {
        if (isValidIndex (index))
            controllers[(size_t) index].store (noController, std::memory_order_relaxed);
    }

    /** The first layout position assigned to this controller, or -1. Lock-free. */
    int findFirst (int controller) const noexcept
    {
        if (! isValidController (controller))
            return -1;

        for (int i = 0; i < numParameters; ++i)
            if (controllers[(size_t) i].load (std::memory_order_relaxed) == controller)
                return i;

        return -1;
    }

private:
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < numParameters; }

    static constexpr int numParameters = ParameterTable::size;
    std::array<std::atomic<int>, numParameters> controllers;

    JUCE_DECLARE_NON_COPYABLE (MidiCCMap)
};
