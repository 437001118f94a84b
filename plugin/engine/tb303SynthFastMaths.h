#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/**
    Cheaper forms of the library functions the voice calls on every sample, each within a few
    units of the last place of the library result over the range the voice uses (tanh within
    1e-9). They keep IEEE behaviour (no fast-math): a NaN in gives a NaN out, so the voice's
    guards still see it.
*/
namespace tb303fast
{
    /** 2^(j/32) for j = 0..31. */
    inline constexpr double exp2Table[32] = {
        1.0, 1.0218971486541166, 1.0442737824274138, 1.0671404006768237,
        1.0905077326652577, 1.1143867425958924, 1.1387886347566916, 1.1637248587775775,
        1.189207115002721, 1.215247359980469, 1.241857812073484, 1.2690509571917332,
        1.2968395546510096, 1.3252366431597413, 1.3542555469368927, 1.383909881963832,
        1.4142135623730951, 1.4451808069770467, 1.4768261459394993, 1.5091644275934228,
        1.5422108254079407, 1.5759808451078865, 1.6104903319492543, 1.645755478153965,
        1.681792830507429, 1.718619298122478, 1.7562521603732995, 1.7947090750031072,
        1.8340080864093424, 1.8741676341103, 1.9152065613971474, 1.9571441241754002
    };

    /** e^x for x <= 700 (the voice only needs x <= 0; below -700, x is raised to -700 so the
        result never becomes subnormal), inline and without the library's special cases:
        x = (32 n + j) ln2 / 32 + r with |r| <= ln2 / 64, so e^x = 2^n × 2^(j/32) × e^r, and a
        degree-6 series gives e^r to within rounding (truncation below 1e-17). A NaN stays NaN. */
    inline double exp (double x) noexcept
    {
        // A limiter's gain spends most of its release this close to 0 dB; there three terms of
        // the series are exact to rounding (the next one is below 1e-25).
        if (std::fabs (x) < 1.0e-6)
            return 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0)));

        if (x < -700.0)
            x = -700.0;

        constexpr double thirtyTwoOverLn2 = 46.16624130844683;
        constexpr double ln2OverThirtyTwoHigh = 0.02166084938653512;  // ln2 / 32 in two parts (the first
        constexpr double ln2OverThirtyTwoLow = 5.9631716539705866e-12; // with 21 zero bits), so r keeps its low bits
        constexpr double roundingShift = 6755399441055744.0;            // 1.5 × 2^52

        // Adding 1.5 × 2^52 rounds to an integer, which then sits in the low bits.
        const double shifted = x * thirtyTwoOverLn2 + roundingShift;
        const double m = shifted - roundingShift;
        std::int64_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        const auto m32 = (std::int32_t) bits;        // = m, two's complement in the low bits

        const double r = (x - m * ln2OverThirtyTwoHigh) - m * ln2OverThirtyTwoLow;
        const double series = 1.0 + r * (1.0 + r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
                                                                                   + r * (1.0 / 720.0))))));

        // 2^n with n = floor(m / 32), straight into the exponent field.
        const std::uint64_t scaleBits = (std::uint64_t) ((m32 >> 5) + 1023) << 52;
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        return scale * (exp2Table[m32 & 31] * series);
    }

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

    /** The fitted rational function behind tanh() below, for |x| <= 4.5: x P(x^2) / Q(x^2),
        absolute error below 1e-9 there. */
    inline double tanhWithinRange (double x) noexcept
    {
        const double y = x * x;
        const double p = 0.9999999976409389 + y * (0.12962789033087435 + y * (0.0029635663741282054
                           + y * (9.478360911671957e-06 + y * -1.1543031221128887e-08)));
        const double q = 1.0 + y * (0.462961208118938 + y * (0.023950663246142638 + y * 0.00023310226427920752));
        return x * p / q;
    }

    /** tanh x. Up to |x| = 4.5, which covers the oscillator mix at any knob setting, a rational
        function fitted to it: x P(x^2) / Q(x^2), absolute error below 1e-9 (about -180 dB, far
        under the -100 dB the voice is held to). Beyond, (1 - e^-2|x|) / (1 + e^-2|x|) with the
        sign put back, which rounds to +-1 exactly from |x| = 20 on, as the library's does,
        without an exponential that could underflow. The library's tanh goes through expm1
        and costs several times as much. */
    inline double tanh (double x) noexcept
    {
        const double magnitude = std::fabs (x);
        if (magnitude <= 4.5)
            return tanhWithinRange (x);

        if (magnitude > 20.0)
            return std::copysign (1.0, x);

        const double e = exp (-2.0 * magnitude);
        return std::copysign ((1.0 - e) / (1.0 + e), x);
    }

    /** tanh() of every value, in place, with the same results. The rational form goes over the
        whole array first, with no branch in the way, so the compiler can work on several values
        at once (what it gives beyond its range is thrown away: at worst a NaN, never a trap,
        as floating-point exceptions stay masked). The rare values beyond it, and NaN, are
        then done again one by one. */
    inline void tanhInPlace (double* values, int n) noexcept
    {
        constexpr int batch = 64;
        double shaped[batch];

        for (int start = 0; start < n; start += batch)
        {
            const int count = n - start < batch ? n - start : batch;
            double* v = values + start;

            for (int i = 0; i < count; ++i)
                shaped[i] = tanhWithinRange (v[i]);

            bool allWithinRange = true;
            for (int i = 0; i < count; ++i)
                allWithinRange &= std::fabs (v[i]) <= 4.5;

            if (allWithinRange)
            {
                std::memcpy (v, shaped, (size_t) count * sizeof (double));
                continue;
            }

            for (int i = 0; i < count; ++i)
                v[i] = std::fabs (v[i]) <= 4.5 ? shaped[i] : tanh (v[i]);
        }
    }

    /** sin x, rounded to single precision, for 0 <= x <= 2 pi + a little (an angle of at most
        one turn, as the sub-oscillator's phase gives). Folded onto -pi/2..pi/2 and summed as a
        series to x^13 there (error below 7e-10, far inside half a unit of single precision),
        so the result is the library's sinf or, rarely, its neighbour. The fold is written with
        fabs and copysign rather than comparisons, so that a loop over many angles has no
        branch and the compiler can work on several at once. */
    inline float sinWithinOneTurn (float angle) noexcept
    {
        constexpr double pi = 3.141592653589793, halfPi = 1.5707963267948966;

        // sin x = -sin y with y = x - pi in -pi..pi (a little beyond at the turn's end);
        // sin y = sin t with t = y folded at +-pi/2 (pi - y above pi/2, -pi - y below -pi/2),
        // which pi/2 - |pi/2 - |y|| gives for y >= 0, and its negative for y < 0.
        const double y = (double) angle - pi;
        const double t = std::copysign (1.0, y) * (halfPi - std::fabs (halfPi - std::fabs (y)));

        const double t2 = t * t;
        const double s = t * (1.0 + t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0 + t2 * (1.0 / 362880.0
                           + t2 * (-1.0 / 39916800.0 + t2 * (1.0 / 6227020800.0)))))));
        return (float) -s;
    }

    /** 20 log10 v for v > 0, through the natural logarithm (the library's log10 is the slower of the
        two); the extra multiplication adds at most one rounding. */
    inline double decibels (double v) noexcept
    {
        constexpr double decibelsPerNeper = 8.685889638065035; // 20 / ln 10
        return decibelsPerNeper * std::log (v);
    }
}
