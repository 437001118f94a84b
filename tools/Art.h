#pragma once

// Every picture of the plug-in, drawn by code. Each function returns one resource at its
// final size; Main.cpp writes them into resources/ and composes the contact sheet.

#include "PixelArt.h"
#include "ParameterTable.h"

#include <string>
#include <vector>

namespace art
{
// ---- Where the editor places its controls (design pixels of the 800 x 560 panel) -----

struct Rect
{
    int x, y, w, h;
    float cx() const { return float (x) + float (w) * 0.5f; }
    float cy() const { return float (y) + float (h) * 0.5f; }
};

constexpr Rect rectOf (const ParameterTable::PanelRect& r) { return { r.x, r.y, r.w, r.h }; }

struct KnobPlace
{
    const char* label;
    Rect knob;
    Rect learn;
    bool large;
};

/** The parameter knobs in the order of the parameter table, which the editor follows too. */
const std::vector<KnobPlace>& knobPlaces();

constexpr Rect diabloRect = rectOf (ParameterTable::rows[ParameterTable::diablo].place);
constexpr Rect displayRect { 32, 256, 736, 144 };
constexpr Rect keyKnobRect { 43, 448, 69, 69 };
constexpr Rect runStopRect { 494, 473, 66, 44 };
constexpr Rect generateRect { 344, 453, 92, 44 };
constexpr Rect panicRect { 722, 424, 42, 101 };
constexpr Rect optionRects[3] { { 128, 487, 48, 31 }, { 193, 487, 48, 31 }, { 258, 487, 48, 31 } };
constexpr Rect dragRect { 603, 424, 106, 101 };
constexpr Rect logoRect { 500, 8, 294, 78 };

// Where the editor draws its lamp sprites over the panel.
constexpr int optionLampX[3] { 146, 211, 276 };
constexpr int optionLampY = 451;
constexpr int runLampX = 520, runLampY = 453;
constexpr int stopIconX = 511, stopIconY = 480;
constexpr int generateLedsX = 342, generateLedsY = 468;
constexpr int dragHintX = dragRect.x + 10, dragHintY = dragRect.y + 27;
// The lamps inside the GENERATE sprite (its two ends).
constexpr int generateLampOffsetX[2] { 2, 82 };
constexpr int generateLampOffsetY = 2;

// ---- Panel and its overlays -----------------------------------------------------------

Canvas makeEditorBackground();
Canvas makeLedOn();
Canvas makeGenerateLeds();
Canvas makeStopIcon();
Canvas makeSparkleSheet();
Canvas makeLearnLit();
Canvas makeDiabloLit();
Canvas makeDragHint();

// ---- Knob sprites ---------------------------------------------------------------------

enum class KnobLayer { highlight, shadow, line, ring, pointer };
Canvas makeKnobSprite (KnobLayer layer, bool large);
Canvas makeKeyKnobPointer();
/** Note-name sprite 0..11 (C, C#, D ... B). */
Canvas makeKeyName (int note);

// ---- Visualiser -----------------------------------------------------------------------

Canvas makeMakerLogoBanner();
Canvas makeRingQuarter();
Canvas makeMascot();
Canvas makeLogoTile();
Canvas makeBannerLetter (char letter);
Canvas makeSmileys();

/** The dancer strip: 176 frames of 200 x 281 bytes, 0 outside and 4 inside the figure. */
constexpr int danceWidth = 200, danceHeight = 281, danceFrameCount = 176;
std::vector<uint8_t> makeDanceFrames();
/** The strip packed as the plug-in reads it: a 16-byte header and a zlib stream. */
std::vector<uint8_t> packDanceFrames (const std::vector<uint8_t>& frames);

} // namespace art
