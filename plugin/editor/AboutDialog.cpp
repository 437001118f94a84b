/*
 * Builds the About box and update notice texts in Japanese or English, and shows them as
 * asynchronous modal alert windows. show() picks the update notice when an update is known and
 * otherwise the About box. Declining the notice opens the About box, and accepting it calls
 * openHomePage. Each window is owned by a unique_ptr member and replaced on the next show. Its
 * callback acts only while a SafePointer to that same window is still non-null.
 */
#include "AboutDialog.h"

#include "UpdateCheck.h"

namespace
{
const juce::String productName { "Korvane" };

/** The credits: role labels in English and Japanese, and the maker's teams credited for them. */
struct CreditLine
{
    const char* english;
    const char* japanese;
    const char* name;
};

const CreditLine credits[] {
    { "Sound design", u8"サウンドデザイン", "BRENN-AUDIO sound team" },
    { "UI Design",    u8"UIデザイン",       "BRENN-AUDIO design team" },
    { "Vedu Doriv",   "Vedu Doriv",         "BRENN-AUDIO dance team" },
    { "Development",  u8"開発",             "BRENN-AUDIO development team" },
    { "Distribute",   u8"販売",             "BRENN-AUDIO" },
};

const juce::String closingNotice { "Copyright (c) BRENN-AUDIO. All rights reserved." };

// Wraps the bytes as UTF-8 so that the Japanese literals keep their characters when they become a
// juce::String.
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

bool wantsJapanese (const juce::String& languageCode)
{
    // Only the first two characters count, so "ja" and "ja-JP" both pick Japanese, while "" and
    // "en" fall back to English.
    return languageCode.substring (0, 2) == "ja";
}

AboutTexts makeAboutTexts (const juce::String& languageCode)
{
    const bool japanese = wantsJapanese (languageCode);

    AboutTexts texts;
    texts.title = japanese ? productName + fromUtf8 (u8"について") : "About " + productName;

    texts.text << "Version:" << UpdateCheck::productVersion << "\n"
               << "\n";

    // The credits appear in array order, each as "label : name", with only the label translated.
    for (const auto& line : credits)
        texts.text << fromUtf8 (japanese ? line.japanese : line.english) << " : " << line.name << "\n";

    texts.text << "\n" << closingNotice;
    return texts;
}

UpdateNoticeTexts makeUpdateNoticeTexts (const juce::String& languageCode)
{
    if (wantsJapanese (languageCode))
        return { fromUtf8 (u8"新しいバージョンの") + productName + fromUtf8 (u8"がリリースされています"),
                 fromUtf8 (u8"Webサイトから新しいバージョンを入手しますか？ "),
                 fromUtf8 (u8"はい"),
                 fromUtf8 (u8"いいえ") };

    return { "New " + productName + " is released",
             "Do you want to get the new version ? ",
             "Yes, open the webpage",
             "No, check later" };
}

//==============================================================================
AboutDialogs::AboutDialogs()
    : openHomePage ([] { juce::URL (UpdateCheck::makerHomePage).launchInDefaultBrowser(); })
{
}

AboutDialogs::~AboutDialogs() = default;

void AboutDialogs::show (bool updateAvailable, const juce::String& languageCode)
{
    const auto about = makeAboutTexts (languageCode);

    if (updateAvailable)
        showUpdateNotice (makeUpdateNoticeTexts (languageCode), about);
    else
        showAboutBox (about);
}

void AboutDialogs::showAboutBox (const AboutTexts& texts)
{
    // Destroying the old window first nulls its SafePointer, so a callback still pending from it
    // does nothing.
    aboutWindow.reset();
    aboutWindow = std::make_unique<juce::AlertWindow> (texts.title, texts.text, juce::MessageBoxIconType::NoIcon, nullptr);
    aboutWindow->addButton ("  OK  ", 1);

    juce::Component::SafePointer<juce::AlertWindow> window (aboutWindow.get());

    // Passing false for deletion on dismiss matters: the unique_ptr owns the window, so it must
    // not delete itself.
    aboutWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int result)
    {
        if (window != nullptr)
            aboutBoxClosed (result);
    }), false);

    aboutWindow->grabKeyboardFocus();
}

void AboutDialogs::aboutBoxClosed (int result)
{
    // The window is only hidden, not destroyed; it stays alive until the next showAboutBox or
    // until this object goes.
    aboutWindow->exitModalState (result);
    aboutWindow->setVisible (false);
}

void AboutDialogs::showUpdateNotice (const UpdateNoticeTexts& notice, const AboutTexts& aboutAfterDecline)
{
    updateWindow.reset();
    updateWindow = std::make_unique<juce::AlertWindow> (notice.title, notice.message, juce::MessageBoxIconType::WarningIcon, nullptr);
    updateWindow->addButton (notice.yesButton, 1);
    updateWindow->addButton (notice.noButton, 2);

    juce::Component::SafePointer<juce::AlertWindow> window (updateWindow.get());

    // The About texts are captured by value because the caller's reference is gone by the time the
    // answer arrives.
    updateWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, window, aboutAfterDecline] (int result)
    {
        if (window != nullptr)
            updateNoticeClosed (result, aboutAfterDecline);
    }), false);

    updateWindow->grabKeyboardFocus();
}

void AboutDialogs::updateNoticeClosed (int result, const AboutTexts& aboutAfterDecline)
{
    updateWindow->exitModalState (result);
    updateWindow->setVisible (false);

    // Result 1 is the yes button. Any other result, such as 2 from the no button, shows the About
    // box instead.
    if (result == 1)
        openHomePage();
    else
        showAboutBox (aboutAfterDecline);
}
