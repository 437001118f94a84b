#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Title and text of the About box. */
struct AboutTexts
{
    juce::String title, text;
};

/** Title, message and the two answers of the update notice. */
struct UpdateNoticeTexts
{
    juce::String title, message, yesButton, noButton;
};

/** True when a preferred-language code ("ja", "ja-JP" ...) asks for the Japanese texts. */
bool wantsJapanese (const juce::String& languageCode);

/** The About box's texts: version, an empty line, the five credit lines and the closing notice. */
AboutTexts makeAboutTexts (const juce::String& languageCode);

/** The update notice's texts. */
UpdateNoticeTexts makeUpdateNoticeTexts (const juce::String& languageCode);

/**
    The editor's About box and the update notice that comes before it when a newer release
    is known. Owned by the editor; both windows live here until they are replaced or the
    editor closes.

    Everything is asynchronous: show() returns at once and the answers arrive through modal
    callbacks. A callback acts only while its own window still exists, and a window exists
    only while this object does, so an answer that arrives after the editor has closed (JUCE
    then delivers it with result 0) touches nothing.
*/
class AboutDialogs
{
public:
    AboutDialogs();
    ~AboutDialogs();

    /** The logo and notice click: the update notice first if an update is known, otherwise
        the About box, in the given language (a two-letter code; "" means English). */
    void show (bool updateAvailable, const juce::String& languageCode);

    /** Opens the maker's home page; tests swap in a recorder so that no browser starts. */
    std::function<void()> openHomePage;

    std::unique_ptr<juce::AlertWindow> updateWindow, aboutWindow;

private:
    void showAboutBox (const AboutTexts& texts);
    void showUpdateNotice (const UpdateNoticeTexts& notice, const AboutTexts& aboutAfterDecline);
    void aboutBoxClosed (int result);
    void updateNoticeClosed (int result, const AboutTexts& aboutAfterDecline);

    JUCE_DECLARE_NON_COPYABLE (AboutDialogs)
};
