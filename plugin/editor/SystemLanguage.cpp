/*
 * Reads the user's preferred language from the environment variables LANGUAGE, LC_ALL, LC_MESSAGES
 * and LANG and reduces it to a lower-case two-letter code. systemLanguageCode reads the four
 * variables and hands them to languageCodeFromEnvironment, which picks the entry;
 * languageCodeOfEntry then takes the code from that one entry.
 */
#include "SystemLanguage.h"

#include <cstdlib>

namespace
{
    juce::String environmentValue (const char* name)
    {
        const auto* value = std::getenv (name);
        // An unset variable becomes the empty string, which languageCodeFromEnvironment treats as
        // unset.
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    bool isCLocale (const juce::String& locale)
    {
        return locale.isEmpty() || locale == "C" || locale == "POSIX" || locale.startsWith ("C.");
    }
}

juce::String languageCodeOfEntry (const juce::String& entry)
{
    const auto trimmed = entry.trim();

    if (isCLocale (trimmed) || trimmed.length() < 2)
        return {};

    const auto isLetter = [] (juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };

    if (! isLetter (trimmed[0]) || ! isLetter (trimmed[1]))
        return {};

    // A longer (three-letter) language code has no two-letter form.
    const auto next = trimmed[2];

    // For example "ja_JP.UTF-8" passes because '_' follows "ja", while "eng" stops at 'g' and
    // gives "".
    if (next != 0 && next != '_' && next != '-' && next != '.' && next != '@')
        return {};

    return trimmed.substring (0, 2).toLowerCase();
}

juce::String languageCodeFromEnvironment (const juce::String& language, const juce::String& lcAll,
                                          const juce::String& lcMessages, const juce::String& lang)
{
    const auto locale = lcAll.isNotEmpty() ? lcAll
                      : lcMessages.isNotEmpty() ? lcMessages
                      : lang;

    if (isCLocale (locale))
        return {};

    // Only the first non-blank entry decides: if it has no two-letter code the result is "" and
    // later entries are not tried.
    for (const auto& entry : juce::StringArray::fromTokens (language, ":", {}))
        if (entry.trim().isNotEmpty())
            return languageCodeOfEntry (entry);

    return languageCodeOfEntry (locale);
}

juce::String systemLanguageCode()
{
    return languageCodeFromEnvironment (environmentValue ("LANGUAGE"), environmentValue ("LC_ALL"),
                                        environmentValue ("LC_MESSAGES"), environmentValue ("LANG"));
}
