// The system language as the window and its dialogs read it, and the interface face it picks.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "SystemLanguage.h"

TEST (SystemLanguage, FirstPreferredLanguageFromTheEnvironment)
{
    const struct { const char *language, *lcAll, *lcMessages, *lang, *expected; } cases[] {
        { "", "", "", "ja_JP.UTF-8", "ja" },
        { "", "", "", "zh_CN.UTF-8", "zh" },
        { "", "", "", "en_GB.UTF-8", "en" },
        { "", "", "", "de", "de" },
        { "", "", "", "pt_BR@euro", "pt" },
        { "", "", "", "", "" },                          // nothing set
        { "", "", "", "C", "" },
        { "", "", "", "POSIX", "" },
        { "", "", "", "C.UTF-8", "" },
        { "", "fr_FR.UTF-8", "de_DE", "ja_JP", "fr" },   // LC_ALL wins
        { "", "", "de_DE", "ja_JP", "de" },              // then LC_MESSAGES
        { "ja:en", "", "", "en_US.UTF-8", "ja" },        // LANGUAGE is the preference list
        { ":zh_TW:en", "", "", "en_US.UTF-8", "zh" },    // its first non-empty entry
        { "ja", "C", "", "en_US.UTF-8", "" },            // gettext ignores LANGUAGE in the C locale
        { "ja", "", "", "", "" },
        { "", "", "", "ast_ES.UTF-8", "" },              // three-letter codes have no two-letter form
        { "", "", "", "JA_jp", "ja" },
        { "", "", "", "1a_XX", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (languageCodeFromEnvironment (c.language, c.lcAll, c.lcMessages, c.lang), juce::String (c.expected))
            << "LANGUAGE=" << c.language << " LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages << " LANG=" << c.lang;
}

TEST (SystemLanguage, ReadsTheProcessEnvironment)
{
    const auto code = systemLanguageCode();
    EXPECT_TRUE (code.isEmpty() || (code.length() == 2 && code == code.toLowerCase())) << code;
}

TEST (InterfaceFont, ChineseAndJapaneseGetAnInstalledCJKFace)
{
    const juce::StringArray installed { "DejaVu Sans", "Droid Sans Fallback", "Noto Sans CJK JP" };

    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("zh", installed), "Droid Sans Fallback");
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("ja", installed), "Noto Sans CJK JP");

    // The preferred faces (PingFang SC, Arial Unicode MS) win where they exist.
    const juce::StringArray mac { "PingFang SC", "Arial Unicode MS", "Helvetica" };
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("zh", mac), "PingFang SC");
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("ja", mac), "Arial Unicode MS");

    // Other languages, or no CJK face installed: the default stays.
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("en", installed), "");
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("", installed), "");
    EXPECT_EQ (KorvaneAudioProcessorEditor::interfaceTypefaceFor ("ja", { "DejaVu Sans" }), "");
}
