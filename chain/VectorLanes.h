#pragma once

#include <cmath>
#include <cstring>

// Small fixed-width vectors for stages that run several independent
// recursions side by side (the two channels of a filter, the combs of a
// reverb): four floats or two doubles in one SSE2 or NEON register where the
// compiler has vector types (GCC, Clang), else plain arrays with the same
// element-wise operations. Arithmetic is lane by lane, exactly as the scalar
// code would do it.
// The stages' per-sample kernels also get an x86-64-v3 build (AVX2 with
// fused multiply-add) and an x86-64-v4 one (AVX-512, kept to 256-bit vectors
// by the build, where its extra registers, masks and three-input logic shorten
// the curves' and gains' loops) where the compiler can pick the build by the
// CPU at load time (GCC on x86-64 Linux); SSE2 stays the baseline. The builds
// round alike except where a product and a sum fuse, which the build allows
// outside the filters held to their plain per-sample form exactly; the two
// builds with fused multiply-add fuse the same ones, and the outputs differ
// from the baseline's within the stages' equivalence tolerances. Sanitizer
// builds keep the baseline only: the load-time pick runs in an ifunc resolver
// before ThreadSanitizer is set up, and crashes there.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (QUENTA_SANITIZER)
 #define QUENTA_VECTOR_KERNEL __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define QUENTA_VECTOR_KERNEL
#endif

// Kernels whose data layout itself changes with the width (eight float lanes
// instead of four) are written twice and chosen at run time by
// `wideLanesAvailable`; the wide one is compiled for x86-64-v3 only.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (QUENTA_SANITIZER)
 #define QUENTA_WIDE_LANES 1
 #define QUENTA_WIDE_KERNEL __attribute__ ((target ("arch=x86-64-v3")))
#else
 #define QUENTA_WIDE_LANES 0
#endif

// Four-double helpers are always inlined: a 32-byte vector passed by value
// travels differently with and without AVX, so no out-of-line copy may be
// shared between the builds of a kernel.
#if defined (__GNUC__) || defined (__clang__)
 #define QUENTA_LANE_INLINE inline __attribute__ ((always_inline))
#else
 #define QUENTA_LANE_INLINE inline
#endif

namespace quenta::lanes
{
// The CPU runs x86-64-v3 code (AVX2 and fused multiply-add).
inline bool wideLanesAvailable() noexcept
{
#if QUENTA_WIDE_LANES
    static const bool available = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return available;
#else
    return false;
#endif
}

#if defined (__GNUC__) || defined (__clang__)
typedef float Float4 __attribute__ ((vector_size (16)));
typedef double Double2 __attribute__ ((vector_size (16)));
// Four doubles: one AVX register in the x86-64-v3 and v4 builds, two SSE2 ones in
// the others.
typedef double Double4 __attribute__ ((vector_size (32)));
typedef long long Bits4 __attribute__ ((vector_size (32)));

typedef long long Bits2 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));
typedef float Float2 __attribute__ ((vector_size (8)));

inline Float4 splat4 (float x) noexcept { return Float4 { x, x, x, x }; }
inline Double2 splat2 (double x) noexcept { return Double2 { x, x }; }

// Lane by lane std::max (a, b), that is (a < b ? b : a).
inline Double2 max (Double2 a, Double2 b) noexcept
{
    const Bits2 takeB = a < b;
    return (Double2) ((takeB & (Bits2) b) | (~takeB & (Bits2) a));
}

inline Double2 abs (Double2 a) noexcept
{
    return (Double2) ((Bits2) a & Bits2 { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

// `take` lanes (all bits set) from a, the others from b: a compare's mask and
// a blend, in vector registers. A per-sample recursion that picks between two
// moves this way has no branch to mispredict on noisy programme, and its
// state never leaves the vector registers (a scalar select on floats may go
// through integer registers, several cycles longer).
inline Float4 select (Int4 take, Float4 a, Float4 b) noexcept
{
    return (Float4) ((take & (Int4) a) | (~take & (Int4) b));
}

inline Double2 select (Bits2 take, Double2 a, Double2 b) noexcept
{
    return (Double2) ((take & (Bits2) a) | (~take & (Bits2) b));
}

inline Float4 max (Float4 a, Float4 b) noexcept
{
    return select (a < b, b, a);
}

// The value unchanged, but opaque to the compiler's fusing of a product into a
// sum: in `state x c + opaque (x x d)` the multiply-add then takes the state's
// product, so a recursion through `state` is one multiply-add long rather
// than a multiply and a multiply-add.
template <typename V>
inline V opaque (V v) noexcept
{
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    return __builtin_assoc_barrier (v);
#else
    return v;
#endif
}

// Lane by lane |a|.
inline Float4 abs (Float4 a) noexcept
{
    return (Float4) ((Int4) a & Int4 { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}

// Each lane rounded to float and back, as storing it in a float buffer would.
inline Double2 roundedToFloat (Double2 a) noexcept
{
    return __builtin_convertvector (__builtin_convertvector (a, Float2), Double2);
}

#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi" // inlined everywhere, so never passed between builds
#endif
QUENTA_LANE_INLINE Double4 splat4d (double x) noexcept { return Double4 { x, x, x, x }; }

QUENTA_LANE_INLINE Double4 max (Double4 a, Double4 b) noexcept
{
    const Bits4 takeB = a < b;
    return (Double4) ((takeB & (Bits4) b) | (~takeB & (Bits4) a));
}

QUENTA_LANE_INLINE Double4 abs (Double4 a) noexcept
{
    return (Double4) ((Bits4) a & Bits4 { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

// `take` lanes (all bits set) from a, the others from b.
QUENTA_LANE_INLINE Double4 select (Bits4 take, Double4 a, Double4 b) noexcept
{
    return (Double4) ((take & (Bits4) a) | (~take & (Bits4) b));
}

QUENTA_LANE_INLINE Double4 toDouble4 (Float4 a) noexcept { return __builtin_convertvector (a, Double4); }
QUENTA_LANE_INLINE Float4 toFloat4 (Double4 a) noexcept { return __builtin_convertvector (a, Float4); }
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic pop
#endif
#else
template <typename T, int N>
struct Vec
{
    T v[N];
    T& operator[] (int i) noexcept { return v[i]; }
    T operator[] (int i) const noexcept { return v[i]; }

    friend Vec operator+ (Vec a, const Vec& b) noexcept { for (int i = 0; i < N; ++i) a.v[i] += b.v[i]; return a; }
    friend Vec operator- (Vec a, const Vec& b) noexcept { for (int i = 0; i < N; ++i) a.v[i] -= b.v[i]; return a; }
    friend Vec operator* (Vec a, const Vec& b) noexcept { for (int i = 0; i < N; ++i) a.v[i] *= b.v[i]; return a; }
    Vec& operator+= (const Vec& b) noexcept { return *this = *this + b; }
    Vec& operator-= (const Vec& b) noexcept { return *this = *this - b; }
};

using Float4 = Vec<float, 4>;
using Double2 = Vec<double, 2>;
using Double4 = Vec<double, 4>;
using Bits4 = Vec<long long, 4>;

inline Float4 splat4 (float x) noexcept { return Float4 { { x, x, x, x } }; }
inline Double2 splat2 (double x) noexcept { return Double2 { { x, x } }; }

inline Double2 max (Double2 a, Double2 b) noexcept
{
    return Double2 { { a[0] < b[0] ? b[0] : a[0], a[1] < b[1] ? b[1] : a[1] } };
}

inline Double2 abs (Double2 a) noexcept
{
    return Double2 { { std::abs (a[0]), std::abs (a[1]) } };
}

inline Double2 roundedToFloat (Double2 a) noexcept
{
    return Double2 { { (double) (float) a[0], (double) (float) a[1] } };
}

inline Double4 splat4d (double x) noexcept { return Double4 { { x, x, x, x } }; }

inline Double4 max (Double4 a, Double4 b) noexcept
{
    Double4 r;
    for (int i = 0; i < 4; ++i) r[i] = a[i] < b[i] ? b[i] : a[i];
    return r;
}

inline Double4 abs (Double4 a) noexcept
{
    for (int i = 0; i < 4; ++i) a[i] = std::abs (a[i]);
    return a;
}

inline Bits4 operator> (const Double4& a, const Double4& b) noexcept
{
    Bits4 r;
    for (int i = 0; i < 4; ++i) r[i] = a[i] > b[i] ? -1 : 0;
    return r;
}

inline Double4 select (const Bits4& take, const Double4& a, const Double4& b) noexcept
{
    Double4 r;
    for (int i = 0; i < 4; ++i) r[i] = take[i] != 0 ? a[i] : b[i];
    return r;
}

inline Double4 toDouble4 (const Float4& a) noexcept { return Double4 { { a[0], a[1], a[2], a[3] } }; }
inline Float4 toFloat4 (const Double4& a) noexcept { return Float4 { { (float) a[0], (float) a[1], (float) a[2], (float) a[3] } }; }
#endif

template <typename V, typename T>
inline V load (const T* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename V, typename T>
inline void store (T* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}
} // namespace quenta::lanes
