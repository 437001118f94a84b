#pragma once

/** What the display shows. The numbers are the ones the scene director's lists hold. */
enum class DemoGraphScene : int
{
    logo = -1,      ///< the maker's logo (the transport is stopped, or a click switched it on)
    dancers = 0,    ///< dancing silhouettes over orbiting rings
    tiles = 1,      ///< the maker's name tiled, the mascot climbing through it
    stars = 2       ///< a starfield with bouncing smileys
};

/**
    Everything one visualiser frame is drawn from, gathered by the window's refresh timer from
    the processor and the parameters. A frame with the same inputs (and the same trace) as the
    one before, while nothing animates, is the same picture.
*/
struct DemoGraphInputs
{
    bool playing = false;         ///< the processor's hostPlaying
    bool slideNote = false;       ///< the processor's slideIndicator
    bool accentNote = false;      ///< the processor's accentIndicator
    bool diabloOn = false;        ///< the DIABLO switch is on
    float cutoffLevel = 0.0f;     ///< the CUTOFF knob, 0..1
    float resonanceLevel = 0.0f;  ///< the RESONANCE knob, 0..1
    float decayLevel = 0.0f;      ///< the DECAY knob, 0..1
    float accentLevel = 0.0f;     ///< max (0.5, the ACCENT knob, 0..1)
    double bpm = 0.0;             ///< the processor's hostBpm
    bool eighthToggle = false;    ///< the processor's eighthToggle (scene director)
    bool sixteenthToggle = false; ///< the processor's sixteenthToggle (tile colour)
    bool sixteenthPulse = false;  ///< the processor's sixteenthPulse (scene director)

    bool operator== (const DemoGraphInputs& other) const noexcept
    {
        return playing == other.playing && slideNote == other.slideNote && accentNote == other.accentNote
            && diabloOn == other.diabloOn && cutoffLevel == other.cutoffLevel && resonanceLevel == other.resonanceLevel
            && decayLevel == other.decayLevel && accentLevel == other.accentLevel && bpm == other.bpm
            && eighthToggle == other.eighthToggle && sixteenthToggle == other.sixteenthToggle
            && sixteenthPulse == other.sixteenthPulse;
    }
    bool operator!= (const DemoGraphInputs& other) const noexcept { return ! (*this == other); }
};
