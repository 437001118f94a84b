#pragma once

#include <array>

/**
    Every parameter of the instrument, one row each, in the order the host sees them. The
    parameter layout, the default MIDI-learn controllers, the window's knob placement and
    response, the art program's panel and the tests all read this table: adding a parameter
    is adding a row (and giving the voice something to do with it).

    Plain data without JUCE, so the art program and the tests can include it as it is.
*/
namespace ParameterTable
{
    /** A rectangle on the 800 x 560 panel, in design pixels. */
    struct PanelRect
    {
        int x = 0, y = 0, w = 0, h = 0;
        constexpr bool isEmpty() const noexcept { return w <= 0 || h <= 0; }
    };

    enum class Control
    {
        smallKnob,    // 37 x 37
        largeKnob,    // 69 x 69
        toggle        // an on/off switch (a bool parameter)
    };

    /** How the window's knob answers the mouse, where it differs from a plain 0..1 knob. */
    struct KnobResponse
    {
        bool retuned = false;            // finer steps and a skewed curve
        bool midPointFromRange = false;  // the curve's mid-point taken through the parameter's range
        double doubleClickValue = 0.0;
    };

    struct Row
    {
        const char* id;            // the host's parameter ID, also the saved state's
        const char* name;          // the name the host shows
        const char* panelLabel;    // engraved on the panel
        float defaultValue;        // raw 0..1 (a toggle: 0 or 1)
        int defaultController;     // the MIDI controller it answers out of the box
        Control control;
        PanelRect place;           // the knob or switch on the panel
        PanelRect learn;           // its LEARN toggle (none for the switch)
        KnobResponse response;
    };

    // Defaults are single-precision constants, exactly as the host shows them.
    inline constexpr Row rows[] {
        { "osc",       "Wave Form", "WAVEFORM",      0.0f,   75, Control::smallKnob, { 46, 41, 37, 37 },   { 39, 85, 52, 22 },   {} },
        { "tune",      "Tuning",    "TUNING",        0.5f,   76, Control::largeKnob, { 55, 146, 69, 69 },  { 63, 223, 52, 22 },  {} },
        { "detune",    "Detune",    "DETUNE",        0.0f,   77, Control::smallKnob, { 119, 41, 37, 37 },  { 112, 85, 52, 22 },  {} },
        { "cutoff",    "Cutoff",    "CUTOFF",        0.099f, 74, Control::largeKnob, { 158, 146, 69, 69 }, { 166, 223, 52, 22 }, { true, false, 0.4 } },
        { "resonance", "Resonance", "RESONANCE",     0.909f, 71, Control::largeKnob, { 261, 146, 69, 69 }, { 269, 223, 52, 22 }, {} },
        { "envMod",    "Env Mod",   "ENV MOD",       0.659f, 19, Control::largeKnob, { 364, 146, 69, 69 }, { 372, 223, 52, 22 }, {} },
        { "decay",     "Decay",     "DECAY",         0.02f,  16, Control::largeKnob, { 467, 146, 69, 69 }, { 475, 223, 52, 22 }, { true, true, 0.4 } },
        { "release",   "Release",   "RELEASE",       0.05f,  72, Control::largeKnob, { 570, 146, 69, 69 }, { 578, 223, 52, 22 }, {} },
        { "accent",    "Accent",    "ACCENT",        0.0f,   17, Control::largeKnob, { 673, 146, 69, 69 }, { 681, 223, 52, 22 }, { true, true, 0.3 } },
        { "subAmount", "Sub Osc",   "SUB OSC",       0.0f,   79, Control::smallKnob, { 192, 41, 37, 37 },  { 185, 85, 52, 22 },  {} },
        { "drive",     "Drive",     "DRIVE",         0.0f,   81, Control::smallKnob, { 265, 41, 37, 37 },  { 258, 85, 52, 22 },  {} },
        { "output",    "Output",    "OUTPUT",        0.6f,   85, Control::smallKnob, { 338, 41, 37, 37 },  { 331, 85, 52, 22 },  {} },
        { "diablo",    "Diablo",    "DIABLO ENABLE", 0.0f,   83, Control::toggle,    { 404, 37, 62, 67 },  {},                   {} },
    };

    inline constexpr int size = (int) (sizeof (rows) / sizeof (rows[0]));

    /** The IDs alone, in the same order. */
    inline constexpr std::array<const char*, (size_t) size> ids = []
    {
        std::array<const char*, (size_t) size> result {};
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = rows[i].id;
        return result;
    }();

    /** Positions in the table, for code that needs one parameter in particular. */
    enum Index : int { osc, tune, detune, cutoff, resonance, envMod, decay, release, accent,
                       subAmount, drive, output, diablo };

    static_assert (size == diablo + 1, "every row needs its name in Index, in the same order");

    constexpr bool isKnob (const Row& row) noexcept { return row.control != Control::toggle; }

    /** The row of a parameter ID, or -1. */
    inline int indexOf (const char* id) noexcept
    {
        for (int i = 0; i < size; ++i)
        {
            const char* a = rows[i].id;
            const char* b = id;
            while (*a != 0 && *a == *b) { ++a; ++b; }
            if (*a == 0 && *b == 0)
                return i;
        }
        return -1;
    }
}
