#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KorvaneAudioProcessor;

/**
    The menu behind a right-click on GENERATE: back and forth through the phrase history,
    one-step mutation and swing. Entries that would change nothing are greyed.

    Kept apart from the window so the entries and what they do can be tested without one.
*/
namespace PhraseMenu
{
    enum ItemId
    {
        previousItem = 1,
        nextItem,
        mutateItem,
        firstSwingItem = 100   // one per entry of swingChoices, in order
    };

    /** The swing entries: Off (straight), then 54 % to 75 %. */
    constexpr double swingChoices[] = { 0.5, 0.54, 0.58, 0.62, 0.66, 0.70, 0.75 };

    /** The menu for the processor's current phrase, history and swing. */
    juce::PopupMenu build (const KorvaneAudioProcessor& processor);

    /** Carries out a chosen entry (message thread) and returns what the display should say,
        e.g. "PHRASE 3/7", "STEP 6 CHANGED", "SWING 62%"; empty when nothing changed. */
    juce::String apply (KorvaneAudioProcessor& processor, int itemId);
}
