// The engine's lane vocabulary: floats (and doubles) side by side in one register, their masks,
// the few operations across lanes the kernels share, and the one check of whether the processor
// has the eight-float lanes. Lane code lives in this header and in kernel files (named
// *Kernels.cpp or *Kernels.h), each beside the plain formulas it must equal; nothing else names a
// vector type, an intrinsic or a shuffle (the include check refuses it). Everything here builds
// with g++ and with clang.
//
// Lane j of each routine forms the same products, sums and differences, in the same order, as
// the scalar formula for coordinate j (maths/Vector.h, collision/PairMaths.h; -ffp-contract=off
// holds for the whole build), so the results are the scalar ones bit for bit. Only not-a-number
// payloads may differ: which operand's payload an operation passes on can depend on the order
// the compiler gives the operands.
#pragma once

#include "maths/Types.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The eight-float lanes exist on this processor family; bz_Lanes_HaveWide says whether this
// processor has them.
#define BZ_LANES_WIDE 1
#endif

// Four floats side by side; each lane's arithmetic is that of a single float. Comparisons give
// masks: all bits set in a lane where the comparison holds, none where it does not.
typedef float bzLanes __attribute__((vector_size(16)));
typedef int32_t bzLaneMask __attribute__((vector_size(16)));
// Eight floats side by side, for processors with the wide registers (bz_Lanes_HaveWide).
typedef float bzWideLanes __attribute__((vector_size(32)));
typedef int32_t bzWideMask __attribute__((vector_size(32)));
// Two and four doubles side by side, for the matrix inverse and the rotation's sums.
typedef double bzDoubleLanes __attribute__((vector_size(16)));
typedef int64_t bzDoubleMask __attribute__((vector_size(16)));
typedef double bzWideDoubleLanes __attribute__((vector_size(32)));

// Whether the processor (and the system) can use bzWideLanes; asked of the processor once, on
// the first call.
bool bz_Lanes_HaveWide();

// The vector in lanes 0 to 2, 0 in lane 3.
inline bzLanes bz_Lanes(const bzV3 &v)
{
#if defined(__SSE2__)
    // x and y as one 8-byte load, z as a 4-byte one: the lanes come zeroed above them.
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v.v)));
    return std::bit_cast<bzLanes>(_mm_movelh_ps(xy, _mm_load_ss(&v.z)));
#else
    return bzLanes{v.x, v.y, v.z, 0.0f};
#endif
}

inline bzV3 bz_LanesV3(bzLanes l)
{
    bzV3 out;
#if defined(__SSE2__)
    const __m128 m = std::bit_cast<__m128>(l);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out.v), _mm_castps_si128(m));
    _mm_store_ss(&out.z, _mm_movehl_ps(m, m));
#else
    out.x = l[0];
    out.y = l[1];
    out.z = l[2];
#endif
    return out;
}

inline bzLanes bz_Splat(float x)
{
    return bzLanes{x, x, x, x};
}

// The lanes 0 to 2 whose comparison holds, as bits 0, 1 and 2.
inline int32_t bz_LanesHeld(bzLaneMask m)
{
#if defined(__SSE__)
    return _mm_movemask_ps(std::bit_cast<__m128>(m)) & 7;
#else
    return (m[0] ? 1 : 0) | (m[1] ? 2 : 0) | (m[2] ? 4 : 0);
#endif
}

// The lanes 0 to 3 whose comparison holds, as bits 0 to 3.
inline int32_t bz_LanesHeld4(bzLaneMask m)
{
#if defined(__SSE__)
    return _mm_movemask_ps(std::bit_cast<__m128>(m));
#else
    return (m[0] ? 1 : 0) | (m[1] ? 2 : 0) | (m[2] ? 4 : 0) | (m[3] ? 8 : 0);
#endif
}

// The square root of each lane, correctly rounded as std::sqrt gives it.
inline bzLanes bz_SqrtLanes(bzLanes x)
{
#if defined(__SSE__)
    return std::bit_cast<bzLanes>(_mm_sqrt_ps(std::bit_cast<__m128>(x)));
#else
    return bzLanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Whether the comparison holds in all four lanes.
inline bool bz_AllLanesHeld(bzLaneMask m)
{
#if defined(__SSE__)
    return _mm_movemask_ps(std::bit_cast<__m128>(m)) == 0xF;
#else
    return m[0] && m[1] && m[2] && m[3];
#endif
}

// Whether the comparison holds in any of the four lanes.
inline bool bz_AnyLaneHeld(bzLaneMask m)
{
#if defined(__SSE__)
    return _mm_movemask_ps(std::bit_cast<__m128>(m)) != 0;
#else
    return m[0] || m[1] || m[2] || m[3];
#endif
}

// |x| <= the largest float: false for a NaN as for an infinity.
inline bzLaneMask bz_FiniteLanes(bzLanes x)
{
    const bzLanes most = bz_Splat(std::numeric_limits<float>::max());
    return (x <= most) & (x >= -most);
}

// The lanes of x where the mask is set, +0 elsewhere.
inline bzLanes bz_KeepLanes(bzLanes x, bzLaneMask m)
{
    return std::bit_cast<bzLanes>(std::bit_cast<bzLaneMask>(x) & m);
}

// Each lane's magnitude: its sign bit cleared.
inline bzLanes bz_MagnitudeLanes(bzLanes x)
{
    const bzLaneMask noSign = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return bz_KeepLanes(x, noSign);
}

// Lane masks of four rows from four bits of a row mask: lane k set where bit k is.
inline bzLaneMask bz_NibbleMask(uint32_t bits)
{
    static constexpr bzLaneMask kNibbles[16] = {
        {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},
        {0, 0, -1, 0},  {-1, 0, -1, 0},  {0, -1, -1, 0},  {-1, -1, -1, 0},
        {0, 0, 0, -1},  {-1, 0, 0, -1},  {0, -1, 0, -1},  {-1, -1, 0, -1},
        {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    return kNibbles[bits & 15];
}

// a x b as Cross forms it: lane x a.y b.z - a.z b.y, lane y a.z b.x - a.x b.z, lane z
// a.x b.y - a.y b.x.
inline bzLanes bz_CrossLanes(bzLanes a, bzLanes b)
{
    const bzLanes ayzx = __builtin_shufflevector(a, a, 1, 2, 0, 3);
    const bzLanes azxy = __builtin_shufflevector(a, a, 2, 0, 1, 3);
    const bzLanes byzx = __builtin_shufflevector(b, b, 1, 2, 0, 3);
    const bzLanes bzxy = __builtin_shufflevector(b, b, 2, 0, 1, 3);
    return ayzx * bzxy - azxy * byzx;
}

// Four vectors in lanes 0 to 2 of r0..r3, turned: *x holds their x coordinates, *y their y and
// *z their z, vector k in lane k.
inline void bz_TransposeLanes(bzLanes r0, bzLanes r1, bzLanes r2, bzLanes r3, bzLanes *x,
                              bzLanes *y, bzLanes *z)
{
    const bzLanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const bzLanes t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const bzLanes t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const bzLanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    *x = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    *y = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    *z = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
}

// The sums (x + y) + z of four products taken lane by lane (a.x b.x + a.y b.y + a.z b.z, as
// Dot forms it, for products a * b): sum k in lane k.
inline bzLanes bz_SumsOfFour(bzLanes m0, bzLanes m1, bzLanes m2, bzLanes m3)
{
    bzLanes x, y, z;
    bz_TransposeLanes(m0, m1, m2, m3, &x, &y, &z);
    return x + y + z;
}

#if defined(BZ_LANES_WIDE)
// The eight-lane helpers convert with reinterpret_cast, not std::bit_cast: a template outside
// the wide registers' code may not take or give eight-float values.

// The first count (0..8) floats from p in the wide lanes, 0 in the others; nothing past them is
// read.
[[gnu::target("avx"), gnu::always_inline]] inline bzWideLanes bz_WideLoadFirst(const float *p,
                                                                               int32_t count)
{
    const bzWideMask lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const bzWideMask real = lane < count;
    return reinterpret_cast<bzWideLanes>(_mm256_maskload_ps(p, reinterpret_cast<__m256i>(real)));
}

// The lanes 0 to 7 whose comparison holds, as bits 0 to 7.
[[gnu::target("avx"), gnu::always_inline]] inline uint32_t bz_WideLanesHeld(bzWideMask m)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}

// Lane masks of eight rows from eight bits of a row mask.
[[gnu::target("avx"), gnu::always_inline]] inline bzWideMask bz_WideByteMask(uint32_t bits)
{
    return __builtin_shufflevector(bz_NibbleMask(bits), bz_NibbleMask(bits >> 4), 0, 1, 2, 3, 4, 5,
                                   6, 7);
}
#endif
