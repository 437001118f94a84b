#pragma once

#include <juce_core/juce_core.h>

/**
    The user's first preferred language as a lower-case two-letter code ("ja", "zh", "en" ...),
    or "" when it is unknown or the C/POSIX locale. The window picks its interface font from it
    and the About and update dialogs their texts.

    On Linux the preference comes from the environment the way gettext reads it: the LANGUAGE
    list first (unless the locale is C/POSIX, where gettext ignores it), otherwise the locale
    of LC_ALL, LC_MESSAGES or LANG, whichever is set first.
*/
juce::String systemLanguageCode();

/** The same rule over explicit values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (empty = unset). */
juce::String languageCodeFromEnvironment (const juce::String& language, const juce::String& lcAll,
                                          const juce::String& lcMessages, const juce::String& lang);

/** The two-letter language of one locale or language entry ("ja_JP.UTF-8" gives "ja"); "" if it has none. */
juce::String languageCodeOfEntry (const juce::String& entry);
