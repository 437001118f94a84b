/*
 * Builds the phrase popup menu from the processor's history, phrase and swing state, and turns a
 * chosen item id back into a processor call. It returns a short display message, or an empty
 * string when nothing changed. build() and apply() share the ItemId values and the order of
 * swingChoices, so ids 100 to 106 map to the swing entries by index.
 */
#include "PhraseMenu.h"
#include "PhraseSwing.h"
#include "PluginProcessor.h"

#include <iterator>

namespace
{
    juce::String swingLabel (double swing)
    {
        // Exact comparison works here because both values come from the same constant table. For
        // example, 0.62 gives "62 %".
        return swing == PhraseSwing::straight ? juce::String ("Off") : juce::String (juce::roundToInt (swing * 100.0)) + " %";
    }

    juce::String historyMessage (const KorvaneAudioProcessor& processor)
    {
        return "PHRASE " + juce::String (processor.phraseHistoryPosition()) + "/" + juce::String (processor.phraseHistorySize());
    }
}

juce::PopupMenu PhraseMenu::build (const KorvaneAudioProcessor& processor)
{
    juce::PopupMenu menu;
    menu.addItem (previousItem, "Previous phrase", processor.canStepBack());
    menu.addItem (nextItem, "Next phrase", processor.canStepForward());
    menu.addItem (mutateItem, "Mutate one step", ! processor.phrase.empty());

    juce::PopupMenu swing;
    const double current = processor.getSwing();
    int id = firstSwingItem;
    for (const double choice : swingChoices)
    {
        // The current swing is ticked but disabled. If the processor holds a value outside
        // swingChoices, nothing is ticked.
        const bool isCurrent = choice == current;
        swing.addItem (id++, swingLabel (choice), ! isCurrent, isCurrent);
    }
    menu.addSubMenu ("Swing", swing);
    return menu;
}

juce::String PhraseMenu::apply (KorvaneAudioProcessor& processor, int itemId)
{
    switch (itemId)
    {
        case previousItem:
            // An empty string means the step failed, so the display keeps its picture.
            return processor.previousPhrase() ? historyMessage (processor) : juce::String();

        case nextItem:
            return processor.nextPhrase() ? historyMessage (processor) : juce::String();

        case mutateItem:
        {
            const auto result = processor.mutatePhrase();
            // Steps are counted from 1, as on a step sequencer's panel.
            return result.changed ? "STEP " + juce::String (result.step + 1) + " CHANGED" : juce::String();
        }

        default:
            break;
    }

    // For example, item 103 gives index 3, which sets swing 0.62 and returns "SWING 62%".
    const int swingIndex = itemId - firstSwingItem;
    if (swingIndex >= 0 && swingIndex < (int) std::size (swingChoices))
    {
        const double swing = swingChoices[swingIndex];
        // Choosing the swing already in use changes nothing, so the result is empty.
        if (swing == processor.getSwing())
            return {};
        processor.setSwing (swing);
        return swing == PhraseSwing::straight ? juce::String ("SWING OFF")
                                              : "SWING " + juce::String (juce::roundToInt (swing * 100.0)) + "%";
    }
    return {};
}
