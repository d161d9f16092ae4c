// The force solve's lane kernels: the plain formulas first, then the lanes.
#include "physics/constraints/SolverKernels.h"

namespace bzSolverKernels
{
// ---- The plain formulas. ----

float SparseDotPlain(const float *a, const float *b, uint64_t m, int32_t count)
{
    const int32_t tail = count & ~3;
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint64_t bits = m & BitsBelow(count); bits != 0; bits &= bits - 1)
    {
        const int32_t k = __builtin_ctzll(bits);
        sum[k < tail ? k % 4 : 0] += a[k] * b[k];
    }
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

void ResidualsPlain(const PushSums &s, float *residual)
{
    for (int32_t k = 0; k < s.np; ++k)
    {
        float sum = -s.b[k];
        for (int32_t p = 0; p < s.count; ++p)
            sum += s.columns[s.perm[p] * s.np + k] * s.f[p];
        residual[k] = sum;
    }
}

float LowestOpenPlain(const float *residual, int32_t pushing, uint64_t active, float limit)
{
    float lowest = 0.0f;
    for (int32_t k = 0; k < pushing; ++k)
        if (((active >> k) & 1) == 0 && residual[k] < limit && residual[k] < lowest)
            lowest = residual[k];
    return lowest;
}

int32_t PlaceInListPlain(const uint8_t *list, uint8_t row)
{
    int32_t e = 0;
    while (list[e] != row)
        ++e;
    return e;
}

// ---- The lanes. ----

namespace
{
// The residuals of the kVectors groups of V's lanes of pushing rows from k0 on. Each lane does
// one row's additions in the order of the positions, so the sums are those of one row at a
// time, whatever the width of V and however many groups share a pass over the positions.
template <typename V, int32_t kVectors>
[[gnu::always_inline]] inline void ResidualGroup(const PushSums &s, float *residual, int32_t k0)
{
    constexpr int32_t kLanes = sizeof(V) / sizeof(float);
    V sum[kVectors];
    for (int32_t v = 0; v < kVectors; ++v)
    {
        std::memcpy(&sum[v], s.b + k0 + v * kLanes, sizeof(V));
        sum[v] = -sum[v];
    }
    for (int32_t p = 0; p < s.count; ++p)
    {
        const float *column = s.columns + s.perm[p] * s.np + k0;
        const float fp = s.f[p];
        for (int32_t v = 0; v < kVectors; ++v)
        {
            V a;
            std::memcpy(&a, column + v * kLanes, sizeof a);
            sum[v] += a * fp;
        }
    }
    for (int32_t v = 0; v < kVectors; ++v)
        std::memcpy(residual + k0 + v * kLanes, &sum[v], sizeof(V));
}

// The residuals of the pushing rows from k0 on in groups of V's lanes, four groups to a pass
// over the positions while they fit, then two, then one; returns the first row left.
template <typename V>
[[gnu::always_inline]] inline int32_t ResidualGroups(const PushSums &s, float *residual, int32_t k0)
{
    constexpr int32_t kLanes = sizeof(V) / sizeof(float);
    for (; k0 + 4 * kLanes <= s.np; k0 += 4 * kLanes)
        ResidualGroup<V, 4>(s, residual, k0);
    if (k0 + 2 * kLanes <= s.np)
    {
        ResidualGroup<V, 2>(s, residual, k0);
        k0 += 2 * kLanes;
    }
    if (k0 + kLanes <= s.np)
    {
        ResidualGroup<V, 1>(s, residual, k0);
        k0 += kLanes;
    }
    return k0;
}
} // namespace

void ResidualsLanes(const PushSums &s, float *residual)
{
    const int32_t k0 = ResidualGroups<bzLanes>(s, residual, 0);
    for (int32_t k = k0; k < s.np; ++k)
    {
        float sum = -s.b[k];
        for (int32_t p = 0; p < s.count; ++p)
            sum += s.columns[s.perm[p] * s.np + k] * s.f[p];
        residual[k] = sum;
    }
}

float LowestOpenLanes(float *residual, int32_t pushing, uint64_t active, float limit)
{
    const uint64_t open = ~active & BitsBelow(pushing);
    for (int32_t k = pushing; k % 4 != 0; ++k)
        residual[k] = 0.0f;
    bzLanes lowest = {0.0f, 0.0f, 0.0f, 0.0f};
    const bzLanes limits = bz_Splat(limit);
    for (int32_t k = 0; k < pushing; k += 4)
    {
        bzLanes r;
        std::memcpy(&r, residual + k, sizeof r);
        const bzLaneMask take = (r < limits) & bz_NibbleMask(static_cast<uint32_t>(open >> k));
        const bzLanes a = take ? r : bzLanes{};
        lowest = a < lowest ? a : lowest;
    }
    const float low01 = lowest[1] < lowest[0] ? lowest[1] : lowest[0];
    const float low23 = lowest[3] < lowest[2] ? lowest[3] : lowest[2];
    return low23 < low01 ? low23 : low01;
}

// Eight entries at a time, a row that matches being a zero byte of the eight XORed with row.
int32_t PlaceInList(const uint8_t *list, int32_t count, uint8_t row)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t want = kOnes * row;
    int32_t e = 0;
    for (; e + 8 <= count; e += 8)
    {
        uint64_t eight;
        std::memcpy(&eight, list + e, sizeof eight);
        const uint64_t x = eight ^ want;
        // The lowest flagged byte is the first zero byte (a borrow only flags bytes above it).
        const uint64_t zero = (x - kOnes) & ~x & kHighs;
        if (zero != 0)
            return e + (__builtin_ctzll(zero) >> 3);
    }
    while (list[e] != row)
        ++e;
    return e;
}
} // namespace bzSolverKernels
