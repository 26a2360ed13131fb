#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Branch-free float versions of the curves the stages evaluate per sample.
// Every function is a handful of multiply-adds, one division at most and
// selects, so a loop that calls them over an array vectorises (SSE2, NEON)
// where the library functions would be called one sample at a time.
//
// Accuracy against the exact function (checked over each input range in
// tests/FastMathTest.cpp):
//   tanh   relative error < 2e-7 everywhere
//   atan   relative error < 3e-7 everywhere
//   exp2   relative error < 2e-7 for x in [-126, 126] (clamped outside)
//   exp    relative error < 3e-7 for x in [-87, 87] (clamped outside)
//   log2   error < 1.5e-7 x max(1, |log2 x|) for positive normal x (float
//          rounding of the result itself)
//   pow    x^y = exp2(y log2 x), relative error < 1e-6 while |y log2 x| < 16
namespace quenta::fastmath
{
inline std::int32_t bitsOf (float x) noexcept
{
    std::int32_t i;
    std::memcpy (&i, &x, sizeof (i));
    return i;
}

inline float floatOf (std::int32_t i) noexcept
{
    float x;
    std::memcpy (&x, &i, sizeof (x));
    return x;
}

// Converting a float that is not a number to an integer is undefined, so each
// function below takes its exponent from a clamped copy of the input that a
// NaN can never reach (a NaN fails every comparison and lands on a bound), and
// hands the NaN back through a select at the end. Selects keep the loops
// vectorised.

// tanh |x| = E / (E + 2) with E = e^(2|x|) - 1, taken as 2^n (e^r - 1) + (2^n - 1)
// so that small inputs keep their relative accuracy; |x| is capped at 9,
// where tanh is 1 in float. e^r - 1 = r + r^2 T(r), T a degree-4 Chebyshev fit
// on |r| <= ln 2 / 2 (error 7e-8 of T).
inline float tanh (float x) noexcept
{
    const float ax = std::abs (x) < 9.0f ? std::abs (x) : 9.0f;
    const float y = 2.0f * ax;
    const auto biased = (std::int32_t) (y * 1.44269504088896341f + 127.5f);
    const float n = (float) (biased - 127);
    const float r = (y - n * 0.693359375f) + n * 2.12194440e-4f;

    const float r2 = r * r;
    const float t01 = 0.5f + 0.16666577025597988f * r;
    const float t23 = 0.041666554662050534f + 0.0083631730745137109f * r;
    const float t = t01 + r2 * (t23 + r2 * 0.0013926176119935579f);
    const float em1 = r + r2 * t;

    const float scale = floatOf (biased << 23);
    const float e = scale * em1 + (scale - 1.0f);
    const float result = std::copysign (e / (e + 2.0f), x);
    return x == x ? result : x;
}

// atan by reduction to |r| <= tan(pi/8) (r = -1/|x| above tan(3pi/8), r =
// (|x|-1)/(|x|+1) between) and an odd polynomial there.
inline float atan (float x) noexcept
{
    const float ax = std::abs (x);
    const bool big = ax > 2.414213562373095f;
    const bool mid = ax > 0.4142135623730950f;
    const float num = big ? -1.0f : (mid ? ax - 1.0f : ax);
    const float den = big ? ax : (mid ? ax + 1.0f : 1.0f);
    const float base = big ? 1.5707963267948966f : (mid ? 0.7853981633974483f : 0.0f);
    const float r = num / den;
    const float z = r * r;
    const float poly = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z
                        - 3.33329491539e-1f) * z * r + r;
    return std::copysign (base + poly, x);
}

// 2^x = 2^n 2^f with n = round(x), |f| <= 1/2; 2^f by a degree-6 Chebyshev
// fit (error 2e-9), evaluated in Estrin's order so its latency stays short.
inline float exp2 (float x) noexcept
{
    const float xc = x > -126.0f ? (x < 126.0f ? x : 126.0f) : -126.0f;
    const auto biased = (std::int32_t) (xc + 127.5f); // round(xc) + 127, always positive
    const float f = xc - (float) (biased - 127);

    const float f2 = f * f;
    const float p01 = 1.0f + 0.6931472067028326f * f;
    const float p23 = 0.24022650922288758f + 0.055503272266703021f * f;
    const float p45 = 0.0096180566785246381f + 0.0013400428177615838f * f;
    const float p = p01 + f2 * (p23 + f2 * (p45 + f2 * 0.00015461444698569129f));
    const float result = p * floatOf (biased << 23);
    return x == x ? result : x;
}

// e^x = 2^n e^r with n = round(x / ln 2) and r = x - n ln 2 taken in two
// parts (Cody and Waite), so large |x| keeps its accuracy; e^r by a degree-6
// Chebyshev fit on |r| <= ln 2 / 2 (error 2e-9).
inline float exp (float x) noexcept
{
    const float xc = x > -87.0f ? (x < 87.0f ? x : 87.0f) : -87.0f;
    const auto biased = (std::int32_t) (xc * 1.44269504088896341f + 127.5f);
    const float n = (float) (biased - 127);
    const float r = (xc - n * 0.693359375f) + n * 2.12194440e-4f;

    const float r2 = r * r;
    const float p01 = 1.0f + 1.0000000377162138f * r;
    const float p23 = 0.50000000471177577f + 0.16666415514653275f * r;
    const float p45 = 0.041666352896775157f + 0.0083751263981533357f * r;
    const float p = p01 + r2 * (p23 + r2 * (p45 + r2 * 0.0013941108433972675f));
    const float result = p * floatOf (biased << 23);
    return x == x ? result : x;
}

// log2 of a positive normal float: exponent plus log2 of the mantissa taken
// to [sqrt(1/2), sqrt(2)), where ln m = 2 atanh t = 2 t P(t^2), t = (m - 1)/(m + 1),
// |t| <= 0.172, P a degree-3 Chebyshev fit (error 7e-10).
inline float log2 (float x) noexcept
{
    const std::int32_t bits = bitsOf (x);
    const float mantissa = floatOf ((bits & 0x007fffff) | 0x3f800000);
    const bool high = mantissa > 1.41421356f;
    const float m = high ? mantissa * 0.5f : mantissa;
    const float e = (float) (((bits >> 23) & 0xff) - 127) + (high ? 1.0f : 0.0f);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float u = t * t;

    // 2 / ln 2 x P(u)
    const float q01 = 2.8853900798033361f + 0.96179883880210992f * u;
    const float q23 = 0.5767151860190235f + 0.43171769745887384f * u;
    return e + t * (q01 + (u * u) * q23);
}

// condition ? a : b without a branch. A data-dependent branch in a per-sample
// recursion (an envelope rising or falling) mispredicts on noisy programme,
// and left alone the compiler sometimes chooses one.
inline float choose (bool condition, float a, float b) noexcept
{
    const auto mask = -(std::int32_t) condition;
    return floatOf ((bitsOf (a) & mask) | (bitsOf (b) & ~mask));
}

// x^y for positive normal x.
inline float pow (float x, float y) noexcept
{
    return exp2 (y * log2 (x));
}
} // namespace quenta::fastmath
