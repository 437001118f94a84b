#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

/**
    Reads a number stored as text in a saved project, which anyone may have edited or damaged.

    JUCE's own reader (String::getDoubleValue) sums the exponent's digits into an int, so a long
    run of digits overflows it: undefined behaviour on input we do not control. Here the text is
    first checked to be a plain decimal as XML writes it, and only then converted, by
    std::from_chars, which takes any length, is exact, and ignores the host's locale.
*/
namespace DecimalText
{
    /** True for an optional sign, digits with an optional fraction (at least one digit in all),
        and an optional exponent with at least one digit. No "nan", "inf", hex, spaces or junk. */
    inline bool isPlainDecimal (const juce::String& text)
    {
        auto p = text.getCharPointer();
        auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

        if (*p == '+' || *p == '-')
            ++p;

        int digits = 0;
        while (isDigit (*p)) { ++p; ++digits; }

        if (*p == '.')
        {
            ++p;
            while (isDigit (*p)) { ++p; ++digits; }
        }

        if (digits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;

            if (! isDigit (*p))
                return false;

            while (isDigit (*p))
                ++p;
        }

        return p.isEmpty();
    }

    /** Roughly the power of ten of a plain decimal's value (its first significant digit's place
        plus the exponent), saturating far beyond any double, so that no digit run overflows it.
        Zero has no magnitude and reads as very small. */
    inline long decimalMagnitude (const char* p, const char* end)
    {
        constexpr long saturation = 1000000;
        long place = 0;         // places of the first significant digit before the decimal point
        bool significant = false, afterPoint = false;

        for (; p != end && *p != 'e' && *p != 'E'; ++p)
        {
            if (*p == '.') { afterPoint = true; continue; }
            if (*p == '+' || *p == '-') continue;

            if (! significant && *p != '0')
                significant = true;

            if (significant && ! afterPoint)
                place = std::min (place + 1, saturation);
            else if (! significant && afterPoint)
                place = std::max (place - 1, -saturation);
        }

        if (! significant)
            return -saturation;

        long exponent = 0;
        bool negativeExponent = false;

        if (p != end)
        {
            ++p;
            if (*p == '+' || *p == '-')
                negativeExponent = (*p++ == '-');

            for (; p != end; ++p)
                exponent = std::min (exponent * 10 + (*p - '0'), saturation);
        }

        return place + (negativeExponent ? -exponent : exponent);
    }

    /** The value of a plain decimal that is a finite double; nothing for anything else,
        including numbers too large for a double. Tiny numbers come back as 0 or subnormals. */
    inline std::optional<double> parseFinite (const juce::String& text)
    {
        if (! isPlainDecimal (text))
            return {};

        // Only ASCII is left, so the UTF-8 bytes are the characters. from_chars takes no '+'.
        std::string ascii (text.toRawUTF8());
        const auto first = ascii.data() + (ascii.front() == '+' ? 1 : 0);
        const auto last = ascii.data() + ascii.size();

        double value = 0.0;
        const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

        if (error == std::errc::result_out_of_range)
        {
            // Underflow is reported the same way as overflow: a number that small is zero.
            if (decimalMagnitude (first, last) < 0)
                return 0.0;
            return {};
        }

        if (error != std::errc() || end != last || ! std::isfinite (value))
            return {};

        return value;
    }
}
