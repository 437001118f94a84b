#pragma once

#include <cmath>

/**
    Cheaper forms of the three library functions the voice calls on every sample, each within
    a few units of the last place of the library result over the range the voice uses. They
    keep IEEE behaviour (no fast-math): a NaN in gives a NaN out, so the voice's guards still see it.
*/
namespace tb303fast
{
    /** tan x for 0 <= x <= pi/4 (the ladder's warped cutoff), from the seventh convergent of
        Lambert's continued fraction x / (1 - x^2 / (3 - x^2 / (5 - ...)))): one division instead of
        the library's argument reduction. Relative error below 1e-15 on the whole range. */
    inline double tanQuarterTurn (double x) noexcept
    {
        const double y = x * x;
        const double numerator = x * (2027025.0 + y * (-270270.0 + y * (6930.0 + y * -36.0)));
        const double denominator = 2027025.0 + y * (-945945.0 + y * (51975.0 + y * (-630.0 + y)));
        return numerator / denominator;
    }

    /** tanh x through one exponential of the magnitude: (1 - e^-2|x|) / (1 + e^-2|x|) with the sign
        put back. The library's tanh goes through expm1 and is about twice the work. Near 0 the
        subtraction leaves an absolute error of about 1e-16 (the value itself is small there), and
        beyond |x| = 20 the result rounds to +-1 exactly, as the library's does, without an
        exponential that could underflow. */
    inline double tanh (double x) noexcept
    {
        const double magnitude = std::fabs (x);
        if (magnitude > 20.0)
            return std::copysign (1.0, x);

        const double e = std::exp (-2.0 * magnitude);
        return std::copysign ((1.0 - e) / (1.0 + e), x);
    }

    /** 20 log10 v for v > 0, through the natural logarithm (the library's log10 is the slower of the
        two); the extra multiplication adds at most one rounding. */
    inline double decibels (double v) noexcept
    {
        constexpr double decibelsPerNeper = 8.685889638065035; // 20 / ln 10
        return decibelsPerNeper * std::log (v);
    }
}
