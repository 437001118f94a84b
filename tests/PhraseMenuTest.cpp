/*
 * Builds the GENERATE right-click menu from a processor, flattens every entry and sub-menu entry
 * into a map keyed by item ID, and checks each entry's enabled, ticked and text state. It then
 * applies entries and checks the display text each returns. The menu is rebuilt after every apply,
 * because build reads the processor's state at that moment: phrase history, whether a phrase
 * exists, and swing.
 */
#include <gtest/gtest.h>

#include "PhraseMenu.h"
#include "PluginProcessor.h"

#include <map>

// The right-click menu on GENERATE: what each entry offers, greyed where it would do nothing,
// and what the display says after it.

namespace
{
    struct Item { bool enabled, ticked; juce::String text; };

    /** Every entry of the menu and its sub-menus, by item ID. */
    std::map<int, Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::map<int, Item> items;
        // The true argument makes the iterator descend into sub-menus, so the swing entries land
        // in the same map.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Entries with ID 0 cannot be chosen and would all overwrite each other under one key.
            if (item.itemID != 0)
                items[item.itemID] = { item.isEnabled, item.isTicked, item.text };
        }
        return items;
    }

    // Swing entries take consecutive IDs: index 0 is Off, 3 is 62 % and 6 is 75 %.
    constexpr int swingItem (int index) { return PhraseMenu::firstSwingItem + index; }
}

TEST (PhraseMenu, EntriesAreGreyedWhereTheyDoNothingAndSayWhatHappened)
{
    KorvaneAudioProcessor p;

    // Looking up an absent ID yields a default Item, which reads as disabled, unticked and empty.
    auto items = itemsOf (PhraseMenu::build (p));
    EXPECT_FALSE (items[PhraseMenu::previousItem].enabled);
    EXPECT_FALSE (items[PhraseMenu::nextItem].enabled);
    EXPECT_FALSE (items[PhraseMenu::mutateItem].enabled) << "no phrase yet";
    EXPECT_EQ (items[swingItem (0)].text, "Off");
    EXPECT_TRUE (items[swingItem (0)].ticked);
    EXPECT_FALSE (items[swingItem (0)].enabled);
    EXPECT_EQ (items[swingItem (6)].text, "75 %");
    // An empty string means the entry changed nothing.
    EXPECT_EQ (PhraseMenu::apply (p, PhraseMenu::previousItem), "");

    p.generatePhrase (48, 1);
    p.generatePhrase (50, 2);
    items = itemsOf (PhraseMenu::build (p));
    EXPECT_TRUE (items[PhraseMenu::previousItem].enabled);
    EXPECT_FALSE (items[PhraseMenu::nextItem].enabled);
    EXPECT_TRUE (items[PhraseMenu::mutateItem].enabled);

    EXPECT_EQ (PhraseMenu::apply (p, PhraseMenu::previousItem), "PHRASE 1/2");
    items = itemsOf (PhraseMenu::build (p));
    EXPECT_FALSE (items[PhraseMenu::previousItem].enabled);
    EXPECT_TRUE (items[PhraseMenu::nextItem].enabled);
    EXPECT_EQ (PhraseMenu::apply (p, PhraseMenu::nextItem), "PHRASE 2/2");

    const auto said = PhraseMenu::apply (p, PhraseMenu::mutateItem);
    EXPECT_TRUE (said.startsWith ("STEP ") && said.endsWith (" CHANGED")) << said;
    // Mutating adds a new history entry after the two generated phrases.
    EXPECT_EQ (p.phraseHistorySize(), 3);

    EXPECT_EQ (PhraseMenu::apply (p, swingItem (3)), "SWING 62%");
    EXPECT_DOUBLE_EQ (p.getSwing(), 0.62);
    items = itemsOf (PhraseMenu::build (p));
    EXPECT_TRUE (items[swingItem (3)].ticked);
    EXPECT_FALSE (items[swingItem (3)].enabled);
    EXPECT_TRUE (items[swingItem (0)].enabled);
    EXPECT_EQ (PhraseMenu::apply (p, swingItem (3)), "") << "the swing it already has";
    EXPECT_EQ (PhraseMenu::apply (p, swingItem (0)), "SWING OFF");
}
