/*
 * Tests for the About box and the update notice. makeAboutTexts and makeUpdateNoticeTexts are
 * checked language by language; then an AboutDialogs owner is driven through real modal alert
 * windows. show (true, ...) opens the notice first and show (false, ...) the About box; clicks,
 * key presses and exitModalState answer them, pumpMessages lets the queued modal callbacks run,
 * and the openHomePage hook counts browser launches instead of opening one.
 */
#include <gtest/gtest.h>

#include "AboutDialog.h"
#include "GuiTestSupport.h"

#include <chrono>

// The update notice and About boxes are real windows: no display, no tests (main.cpp says so).
static const gui_test_support::SuiteNeedsDisplay suiteOpensDialogs;

namespace
{
using gui_test_support::pumpMessages;

/** A key press as the window receives it from the keyboard. */
bool pressKey (juce::Component& window, int keyCode)
{
    // Calls keyPressed directly instead of posting a key event, so the window's own key handling
    // runs at once; the result tells whether the key was used.
    return window.keyPressed (juce::KeyPress (keyCode));
}

// The test literals are UTF-8 (u8 or plain ASCII), so they are decoded as UTF-8 before being
// compared with juce::String values.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::StringArray buttonNames (juce::AlertWindow& window)
{
    // Button texts in child order, which the tests compare against the expected order of buttons.
    juce::StringArray names;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            names.add (button->getButtonText());
    return names;
}

/** What the window shows: its title and its message (the window joins them for screen readers). */
juce::String shownText (juce::AlertWindow& window)
{
    // The description starts with the window name followed by ". "; the text after it is the
    // message. When that prefix is absent, fromFirstOccurrenceOf gives an empty string.
    return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
}

// The expected English credits: five lines, each ending in a newline, each naming a team after " :
// ".
const char* const englishCredits =
    "Sound design : BRENN-AUDIO sound team\n"
    "UI Design : BRENN-AUDIO design team\n"
    "Vedu Doriv : BRENN-AUDIO dance team\n"
    "Development : BRENN-AUDIO development team\n"
    "Distribute : BRENN-AUDIO\n";

// The Japanese credits name the same teams; one role name is the same as in English.
const char* const japaneseCredits =
    u8"サウンドデザイン : BRENN-AUDIO sound team\n"
    u8"UIデザイン : BRENN-AUDIO design team\n"
    "Vedu Doriv : BRENN-AUDIO dance team\n"
    u8"開発 : BRENN-AUDIO development team\n"
    u8"販売 : BRENN-AUDIO\n";

/** A dialog owner whose browser launches are counted instead of performed. */
struct DialogsUnderTest
{
    DialogsUnderTest()
    {
        // Called before any window opens.
        gui_test_support::tolerateXErrors();
        // The lambda holds its own copy of the shared counter, so the count stays readable after
        // dialogs is reset, as in the owner-gone test.
        dialogs->openHomePage = [count = browserLaunches] { ++*count; };
    }

    // Declared before dialogs, so the counter exists when the constructor installs the hook, and
    // dialogs is destroyed first.
    std::shared_ptr<int> browserLaunches = std::make_shared<int> (0);
    std::unique_ptr<AboutDialogs> dialogs = std::make_unique<AboutDialogs>();
};
} // namespace

TEST (AboutDialog, TextsByLanguage)
{
    struct Case
    {
        const char* language;
        const char* aboutTitle;
        const char* credits;
        const char* noticeTitle;
        const char* noticeMessage;
        const char* yes;
        const char* no;
    };

    const Case english { "", "About Korvane", englishCredits, "New Korvane is released",
                         "Do you want to get the new version ? ", "Yes, open the webpage", "No, check later" };
    const Case japanese { "ja", u8"Korvaneについて", japaneseCredits, u8"新しいバージョンのKorvaneがリリースされています",
                          u8"Webサイトから新しいバージョンを入手しますか？ ", u8"はい", u8"いいえ" };

    struct Row { const char* language; Case expected; };
    // An empty language and an unknown one such as "zh" fall back to English; both "ja" and
    // "ja-JP" choose Japanese.
    const Row rows[] { { "en", english }, { "", english }, { "zh", english }, { "ja", japanese }, { "ja-JP", japanese } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.language);
        auto about = makeAboutTexts (row.language);
        EXPECT_EQ (about.title, utf8 (row.expected.aboutTitle));
        EXPECT_EQ (about.text, "Version:1.6.2\n\n" + utf8 (row.expected.credits)
                                 + "\nCopyright (c) BRENN-AUDIO. All rights reserved.");

        auto notice = makeUpdateNoticeTexts (row.language);
        EXPECT_EQ (notice.title, utf8 (row.expected.noticeTitle));
        EXPECT_EQ (notice.message, utf8 (row.expected.noticeMessage));
        EXPECT_EQ (notice.yesButton, utf8 (row.expected.yes));
        EXPECT_EQ (notice.noButton, utf8 (row.expected.no));
    }
}

TEST (AboutDialog, CreditsNameTeamsOnly)
{
    for (auto language : { "en", "ja" })
    {
        auto lines = juce::StringArray::fromLines (makeAboutTexts (language).text);
        ASSERT_EQ (lines.size(), 9);
        for (int i = 2; i < 7; ++i)
            EXPECT_TRUE (lines[i].fromFirstOccurrenceOf (" : ", false, false).startsWith ("BRENN-AUDIO")) << lines[i];
    }
}

TEST (AboutDialog, NoUpdateShowsTheAboutBoxWhichOkCloses)
{
    DialogsUnderTest t;
    // Without an update, show goes straight to the About box and no notice is made.
    t.dialogs->show (false, "en");

    auto* box = t.dialogs->aboutWindow.get();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (t.dialogs->updateWindow, nullptr);
    EXPECT_EQ (box->getName(), "About Korvane");
    EXPECT_TRUE (shownText (*box).startsWith ("Version:1.6.2\n\nSound design : "));
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (buttonNames (*box), juce::StringArray { "  OK  " });
    EXPECT_TRUE (box->isVisible());
    EXPECT_TRUE (box->isCurrentlyModal());

    // Clicking ends the modal state; the callback that hides the box runs only once messages are
    // pumped.
    box->triggerButtonClick ("  OK  ");
    pumpMessages();

    EXPECT_EQ (t.dialogs->aboutWindow.get(), box) << "a closed box is only hidden";
    EXPECT_FALSE (box->isVisible());
    EXPECT_FALSE (box->isCurrentlyModal());
    EXPECT_EQ (*t.browserLaunches, 0);
}

TEST (AboutDialog, ReturnClosesTheAboutBox)
{
    DialogsUnderTest t;
    t.dialogs->show (false, "ja");
    auto* box = t.dialogs->aboutWindow.get();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), utf8 (u8"Korvaneについて"));
    EXPECT_EQ (buttonNames (*box), juce::StringArray { "  OK  " });

    // Return acts like the OK button.
    pressKey (*box, juce::KeyPress::returnKey);
    pumpMessages();
    EXPECT_FALSE (box->isVisible());
}

TEST (AboutDialog, EachCallReplacesTheAboutBox)
{
    DialogsUnderTest t;
    t.dialogs->show (false, "en");
    // A SafePointer turns null when its window is deleted, which lets the test see that the first
    // box was destroyed.
    juce::Component::SafePointer<juce::AlertWindow> first (t.dialogs->aboutWindow.get());
    t.dialogs->aboutWindow->triggerButtonClick ("  OK  ");
    pumpMessages();

    t.dialogs->show (false, "en");
    pumpMessages();
    EXPECT_EQ (first, nullptr) << "the older box is destroyed";
    ASSERT_NE (t.dialogs->aboutWindow, nullptr);
    EXPECT_TRUE (t.dialogs->aboutWindow->isVisible()) << "the old box's late callback leaves the new one alone";
}

TEST (AboutDialog, UpdateNoticeComesFirst)
{
    struct Case { const char* language; const char* title; const char* yes; const char* no; };
    const Case cases[] {
        { "en", "New Korvane is released", "Yes, open the webpage", "No, check later" },
        { "ja", u8"新しいバージョンのKorvaneがリリースされています", u8"はい", u8"いいえ" },
        { "zh", "New Korvane is released", "Yes, open the webpage", "No, check later" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        DialogsUnderTest t;
        t.dialogs->show (true, c.language);

        EXPECT_EQ (t.dialogs->aboutWindow, nullptr);
        auto* notice = t.dialogs->updateWindow.get();
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getName(), utf8 (c.title));
        EXPECT_EQ (shownText (*notice), makeUpdateNoticeTexts (c.language).message);
        EXPECT_EQ (notice->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (buttonNames (*notice), (juce::StringArray { utf8 (c.yes), utf8 (c.no) }));
        EXPECT_TRUE (notice->isCurrentlyModal());

        // Closed without an answer, so each case ends with no modal window left open.
        notice->exitModalState (0);
        pumpMessages();
    }
}

TEST (AboutDialog, AnsweringTheNotice)
{
    struct Case { const char* name; const char* language; int result; bool browser; bool aboutFollows; };
    // result is the modal return code: 1 for the first button, 2 for the second, 0 for Escape.
    const Case cases[] {
        { "yes opens the page only",       "en", 1, true,  false },
        { "no shows the About box",        "en", 2, false, true },
        { "escape shows the About box",    "en", 0, false, true },
        { "japanese yes",                  "ja", 1, true,  false },
        { "japanese no",                   "ja", 2, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DialogsUnderTest t;
        t.dialogs->show (true, c.language);
        auto* notice = t.dialogs->updateWindow.get();
        ASSERT_NE (notice, nullptr);

        if (c.result == 0)
            pressKey (*notice, juce::KeyPress::escapeKey);
        else
            notice->triggerButtonClick (buttonNames (*notice)[c.result - 1]);
        pumpMessages();

        EXPECT_FALSE (notice->isVisible());
        EXPECT_EQ (t.dialogs->updateWindow.get(), notice) << "a dismissed notice is only hidden";
        EXPECT_EQ (*t.browserLaunches, c.browser ? 1 : 0);

        // Only the No and Escape cases go on to the About box.
        if (! c.aboutFollows)
        {
            EXPECT_EQ (t.dialogs->aboutWindow, nullptr);
            continue;
        }

        auto* box = t.dialogs->aboutWindow.get();
        ASSERT_NE (box, nullptr);
        auto expected = makeAboutTexts (c.language);
        EXPECT_EQ (box->getName(), expected.title);
        EXPECT_EQ (shownText (*box), expected.text);
        EXPECT_EQ (buttonNames (*box), juce::StringArray { "  OK  " });
        EXPECT_TRUE (box->isVisible());
        EXPECT_TRUE (box->isCurrentlyModal());

        box->triggerButtonClick ("  OK  ");
        pumpMessages();
        EXPECT_FALSE (box->isVisible());
    }
}

TEST (AboutDialog, AnswersAfterTheOwnerIsGoneDoNothing)
{
    struct Case { const char* name; bool update; int result; };
    const Case cases[] {
        { "notice closed without an answer", true, -1 },
        { "notice answered yes, owner gone before the callback", true, 1 },
        { "notice answered no, owner gone before the callback", true, 2 },
        { "about box closed without an answer", false, -1 },
        { "about box answered, owner gone before the callback", false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Counted beforehand, so an About box opened by a late callback would show up as an extra
        // desktop component.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        DialogsUnderTest t;
        t.dialogs->show (c.update, "en");
        auto* window = c.update ? t.dialogs->updateWindow.get() : t.dialogs->aboutWindow.get();
        ASSERT_NE (window, nullptr);

        // A result of -1 leaves the window open until its owner is destroyed.
        if (c.result >= 0)
            window->exitModalState (c.result); // the callback is now queued

        // The owner is destroyed before messages are pumped, so any queued callback runs after it
        // is gone; the counter outlives it through the shared pointer.
        t.dialogs.reset();
        pumpMessages();

        EXPECT_EQ (*t.browserLaunches, 0);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "no About box appeared";
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}
