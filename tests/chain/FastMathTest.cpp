#include "chain/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace fm = quenta::fastmath;

namespace
{
struct Sweep
{
    const char* name;
    double from, to, step;
    std::function<float (float)> fast;
    std::function<double (double)> exact;
    double relativeBound;
};

// Largest relative error over every float the sweep reaches.
double worstRelativeError (const Sweep& s, float& worstAt)
{
    double worst = 0.0;

    for (double x = s.from; x <= s.to; x += s.step)
    {
        const auto xf = (float) x;
        const auto exact = s.exact ((double) xf);
        const auto error = std::abs ((double) s.fast (xf) - exact) / std::max (std::abs (exact), 1.0e-300);

        if (error > worst)
        {
            worst = error;
            worstAt = xf;
        }
    }

    return worst;
}
} // namespace

// Each approximation against the library function over the whole range the
// stages can feed it (and well past it), densely enough to land between
// every pair of polynomial pieces.
TEST (FastMath, CurvesStayWithinTheirRelativeErrorBounds)
{
    const Sweep sweeps[] {
        { "tanh", -40.0, 40.0, 3.0e-5, [] (float x) { return fm::tanh (x); }, [] (double x) { return std::tanh (x); }, 2.0e-7 },
        { "tanh near 0", -1.0e-3, 1.0e-3, 1.0e-9, [] (float x) { return fm::tanh (x); }, [] (double x) { return std::tanh (x); }, 2.0e-7 },
        { "atan", -1000.0, 1000.0, 3.0e-4, [] (float x) { return fm::atan (x); }, [] (double x) { return std::atan (x); }, 3.0e-7 },
        { "atan near 0", -1.0, 1.0, 3.0e-7, [] (float x) { return fm::atan (x); }, [] (double x) { return std::atan (x); }, 3.0e-7 },
        { "exp2", -126.0, 126.0, 3.0e-5, [] (float x) { return fm::exp2 (x); }, [] (double x) { return std::exp2 (x); }, 2.0e-7 },
        { "exp", -87.0, 87.0, 3.0e-5, [] (float x) { return fm::exp (x); }, [] (double x) { return std::exp (x); }, 3.0e-7 },
    };

    for (const auto& s : sweeps)
    {
        float at = 0.0f;
        EXPECT_LT (worstRelativeError (s, at), s.relativeBound) << s.name << " worst at " << at;
    }
}

TEST (FastMath, Log2AndPowStayWithinTheirBounds)
{
    double worstLog = 0.0, worstPow = 0.0;

    for (double x = 1.0e-37; x < 1.0e37; x *= 1.000007)
    {
        const auto xf = (float) x;
        const auto exact = std::log2 ((double) xf);
        worstLog = std::max (worstLog, std::abs (fm::log2 (xf) - exact) / std::max (1.0, std::abs (exact)));
    }

    // The compressor and de-esser raise envelope over threshold (>= 1) to
    // powers in [-1, 0); the products stay well under 16 there.
    for (double x = 1.0; x < 3.0e4; x *= 1.00001)
        for (float y : { -1.0f, -0.95f, -0.75f, -0.5f, -0.1f, -0.001f })
        {
            const auto xf = (float) x;
            const auto exact = std::pow ((double) xf, (double) y);
            worstPow = std::max (worstPow, std::abs (fm::pow (xf, y) - exact) / exact);
        }

    EXPECT_LT (worstLog, 1.5e-7);
    EXPECT_LT (worstPow, 1.0e-6);
}

TEST (FastMath, EdgesKeepTheCurveShapes)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // Odd, bounded, and monotonic to within float rounding (two steps of the
    // float grid under 1).
    EXPECT_EQ (fm::tanh (0.0f), 0.0f);
    EXPECT_EQ (fm::tanh (inf), 1.0f);
    EXPECT_EQ (fm::tanh (-inf), -1.0f);
    EXPECT_EQ (fm::tanh (100.0f), 1.0f);
    EXPECT_NEAR (fm::atan (inf), 1.5707963f, 2.0e-7f);
    EXPECT_NEAR (fm::atan (-inf), -1.5707963f, 2.0e-7f);

    float previousTanh = -2.0f, previousAtan = -2.0f;

    for (float x = -10.0f; x <= 10.0f; x += 1.0e-4f)
    {
        EXPECT_EQ (fm::tanh (-x), -fm::tanh (x));
        EXPECT_EQ (fm::atan (-x), -fm::atan (x));
        EXPECT_GE (fm::tanh (x), previousTanh - 1.2e-7f) << x;
        EXPECT_GE (fm::atan (x), previousAtan) << x;
        EXPECT_LE (std::abs (fm::tanh (x)), 1.0f);
        previousTanh = fm::tanh (x);
        previousAtan = fm::atan (x);
    }


    // Exact at the integers and at 0.
    for (int n = -126; n <= 126; ++n)
        EXPECT_EQ (fm::exp2 ((float) n), std::ldexp (1.0f, n)) << n;

    EXPECT_EQ (fm::exp (0.0f), 1.0f);
    EXPECT_EQ (fm::log2 (1.0f), 0.0f);
    EXPECT_EQ (fm::pow (1.0f, -0.75f), 1.0f);
}

TEST (FastMath, NotANumberStaysOneWithoutAnUndefinedConversion)
{
    // A NaN stays a NaN, so the chain's sanitiser still sees it. Taking its
    // exponent would convert it to an integer, which is undefined; the
    // checked build of these tests traps such a conversion.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, std::function<float (float)>> curves[] {
        { "tanh", [] (float x) { return fm::tanh (x); } },      { "atan", [] (float x) { return fm::atan (x); } },
        { "exp", [] (float x) { return fm::exp (x); } },        { "exp2", [] (float x) { return fm::exp2 (x); } },
        { "pow", [] (float x) { return fm::pow (2.0f, x); } },
    };

    for (const auto& [name, curve] : curves)
        EXPECT_TRUE (std::isnan (curve (nan))) << name;

    // The clamps that keep NaN away from the conversion still hold for infinities.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (fm::exp2 (inf), std::ldexp (1.0f, 126));
    EXPECT_EQ (fm::exp2 (-inf), std::ldexp (1.0f, -126));
    EXPECT_GT (fm::exp (inf), 1.0e37f);
    EXPECT_LT (fm::exp (-inf), 1.0e-37f);
}
