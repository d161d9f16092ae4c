// The envelope form of a tree's factored joint rows: the envelope, the factorisation, the solve,
// and the packed factor unpacked from it for the force solve.
#include "physics/constraints/TreeFactor.h"

#include "core/Debug.h"
#include "core/Memo.h"
#include "physics/body/Body.h"
#include "physics/body/Coupling.h"
#include "physics/body/PhysMemory.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/constraints/SolverKernels.h"
#include "physics/constraints/TreeStep.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using bzSolverKernels::GroupDot;
using bzSolverKernels::OverPivot;

namespace
{
// The module's state: the elements visited so far.
struct TreeFactorState
{
    uint64_t work = 0;
};
TreeFactorState gState;

// A body's first row, in an open-addressed table over the scratch (at most half full).
struct FirstRowSlot
{
    const BZDObject *body;
    int32_t row;
};

uint32_t SlotCount(int32_t n)
{
    // Each row names at most two bodies.
    uint32_t slots = 8;
    while (slots < 4u * static_cast<uint32_t>(n > 0 ? n : 0))
        slots *= 2;
    return slots;
}

FirstRowSlot &SlotOf(FirstRowSlot *slots, uint32_t count, const BZDObject *body)
{
    const uint64_t h =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body)) * BZ_HASH_MULTIPLIER;
    uint32_t k = static_cast<uint32_t>(h >> 32) & (count - 1);
    while (slots[k].body && slots[k].body != body)
        k = (k + 1) & (count - 1);
    return slots[k];
}

void NoteBody(FirstRowSlot *slots, uint32_t count, const BZDObject *body, int32_t row)
{
    if (!body)
        return;
    FirstRowSlot &slot = SlotOf(slots, count, body);
    if (!slot.body)
        slot = {body, row};
}

// The first row that names the body, or limit when none before limit does.
int32_t FirstRowOf(FirstRowSlot *slots, uint32_t count, const BZDObject *body, int32_t limit)
{
    if (!body)
        return limit;
    const FirstRowSlot &slot = SlotOf(slots, count, body);
    return slot.body && slot.row < limit ? slot.row : limit;
}

// The coupling partner of a body, which moves with it under every row of the body.
const BZDObject *PartnerOf(const BZDObject *body)
{
    if (!body || !body->coupling || body->coupling == reinterpret_cast<void *>(intptr_t{-1}))
        return nullptr;
    return static_cast<const bzPhysCoupling *>(body->coupling)->partner;
}

// Element (r, c) of the envelope form: 0 before the row's first kept column.
inline float At(const float *band, const int32_t *at, const int32_t *from, int32_t r, int32_t c)
{
    return c >= from[r] ? band[at[r] + c] : 0.0f;
}

// Where a sum over columns from first to the row's column starts when row j keeps its columns
// from from: first moved on by whole groups of four until it lies in what row j keeps. The
// columns passed over hold zeros of row j (its lead covers the rest of a group).
inline int32_t SumStart(int32_t first, int32_t from)
{
    return first >= from ? first : first + (from - first + 3) / 4 * 4;
}
} // namespace

uint32_t bz_Phys_TreeEnvelopeScratchBytes(int32_t n)
{
    return SlotCount(n) * static_cast<uint32_t>(sizeof(FirstRowSlot));
}

int64_t bz_Phys_TreeEnvelope(bzPhysRow *const *rows, int32_t n, int32_t *from, int32_t *at,
                             int32_t *reach, void *scratch, uint32_t scratchBytes)
{
    BZ_ASSERT((rows && from && at && reach) || n <= 0);
    if (n <= 0)
        return 0;
    if (!rows || !from || !at || !reach || !scratch ||
        scratchBytes < bz_Phys_TreeEnvelopeScratchBytes(n))
        return -1;
    const uint32_t count = SlotCount(n);
    auto *slots = static_cast<FirstRowSlot *>(scratch);
    std::memset(static_cast<void *>(slots), 0, count * sizeof(FirstRowSlot));
    for (int32_t r = 0; r < n; ++r)
    {
        NoteBody(slots, count, rows[r]->bodyA, r);
        NoteBody(slots, count, rows[r]->bodyB, r);
    }
    int64_t floats = 0;
    for (int32_t r = 0; r < n; ++r)
    {
        // Entry (r, c) is not 0 only when a body that row r moves (its bodies and their
        // coupling partners) is a body of row c.
        const bzPhysRow *row = rows[r];
        const BZDObject *movers[4] = {row->bodyA, PartnerOf(row->bodyA), row->bodyB,
                                      PartnerOf(row->bodyB)};
        int32_t first = r;
        for (const BZDObject *body : movers)
        {
            const int32_t f = FirstRowOf(slots, count, body, first);
            first = f < first ? f : first;
        }
        from[r] = first > BZ_TREE_ENVELOPE_LEAD ? first - BZ_TREE_ENVELOPE_LEAD : 0;
        at[r] = static_cast<int32_t>(floats) - from[r];
        floats += r - from[r] + 1;
        reach[r] = r;
    }
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = from[r]; c < r; ++c)
            reach[c] = r > reach[c] ? r : reach[c];
    gState.work += static_cast<uint64_t>(floats);
    return floats;
}

int32_t bz_Phys_FactorEnvelope(float *band, const int32_t *at, const int32_t *from, int32_t n)
{
    BZ_ASSERT((band && at && from) || n <= 0);
    if (!band || !at || !from)
        return 0;
    int32_t retired = 0;
    uint64_t work = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        float *Li = band + at[i];
        int32_t first = i; // first column of row i that came out non-zero
        for (int32_t j = from[i]; j < i; ++j)
        {
            const float *Lj = band + at[j];
            const int32_t start = SumStart(first, from[j]);
            work += 1u + static_cast<uint32_t>(j > start ? j - start : 0);
            const float s =
                Li[j] - (j > start ? GroupDot(Li + start, Lj + start, j - start) : 0.0f);
            if (s == 0.0f)
            {
                Li[j] = 0.0f;
                continue;
            }
            Li[j] = OverPivot(s, Lj[j]);
            if (Li[j] != 0.0f && first == i)
                first = j;
        }
        const float diagonal = Li[i];
        work += 1u + static_cast<uint32_t>(i - first);
        const float s = diagonal - (i > first ? GroupDot(Li + first, Li + first, i - first) : 0.0f);
        // The packed form's relative test (ConstraintSolver.h says why s <= 0 would miss a
        // dependent row, whose s often rounds to a few units above 0); the same test
        // keeps both forms bit for bit alike.
        if (bzSolverKernels::PivotFails(s, diagonal, BZ_SOLVER_PIVOT_EPSILON))
        {
            // A dependent row: it takes no part in later rows nor in solves.
            for (int32_t j = from[i]; j <= i; ++j)
                Li[j] = 0.0f;
            retired++;
            continue;
        }
        Li[i] = std::sqrt(s);
    }
    gState.work += work;
    return retired;
}

void bz_Phys_SolveEnvelopeFactor(int32_t n, const float *band, const int32_t *at,
                                 const int32_t *from, const int32_t *reach, const float *b,
                                 float *x)
{
    BZ_ASSERT((band && at && from && reach && b && x) || n <= 0);
    if (!band || !at || !from || !reach || !b || !x)
        return;
    uint64_t work = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        // The packed form sums from column 0 in groups of four: start at the group the row's
        // first possibly non-zero column falls in, which the lead keeps.
        const float *Li = band + at[i];
        const int32_t start = (from[i] + 3) & ~3;
        const int32_t terms = i > start ? i - start : 0;
        work += 1u + static_cast<uint32_t>(terms);
        x[i] = OverPivot(b[i] - GroupDot(Li + start, x + start, terms), Li[i]);
    }
    // Back substitution over the rows that keep column i. The products passed over are zeros
    // (+0 times x[k]), which leave a sum as it is unless it is -0: a zero result is -0 in the
    // packed form only when x[i] starts at -0 and every product is +0, that is, every x[k]
    // passed over has its sign bit clear. signedAfter counts the x[k] (k > i) with it set.
    int32_t signedAfter = 0;
    for (int32_t i = n - 1; i >= 0; --i)
    {
        const float start = x[i];
        float sum = start;
        bool plusZeros = true;
        int32_t signedKept = 0;
        for (int32_t k = i + 1; k <= reach[i]; ++k)
        {
            if (from[k] > i)
                continue;
            const float product = band[at[k] + i] * x[k];
            plusZeros = plusZeros && product == 0.0f && !std::signbit(product);
            signedKept += std::signbit(x[k]) ? 1 : 0;
            sum -= product;
        }
        work += 1u + static_cast<uint32_t>(reach[i] - i);
        if (sum == 0.0f)
            sum = std::signbit(start) && plusZeros && signedKept == signedAfter ? -0.0f : 0.0f;
        x[i] = OverPivot(sum, band[at[i] + i]);
        signedAfter += std::signbit(x[i]) ? 1 : 0;
    }
    gState.work += work;
}

float *bz_Phys_TreeStepPackedFactor(bzPhysTreeStep *record)
{
    if (!record)
        return nullptr;
    if (!record->banded || record->factor)
        return record->factor;
    const int32_t n = record->rowCount;
    if (n <= 0)
        return nullptr;
    if (record->packedCapacity < n)
    {
        const uint32_t floats = static_cast<uint32_t>(n) * static_cast<uint32_t>(n + 1) / 2u;
        auto *room = static_cast<float *>(bz_PhysMem_Advance(floats * sizeof(float)));
        if (!room)
            return nullptr;
        record->packed = room;
        record->packedCapacity = n;
    }
    float *L = record->packed;
    for (int32_t r = 0; r < n; ++r)
    {
        float *row = L + r * (r + 1) / 2;
        for (int32_t c = 0; c <= r; ++c)
            row[c] = At(record->band, record->at, record->from, r, c);
    }
    gState.work += static_cast<uint64_t>(n) * static_cast<uint64_t>(n + 1) / 2u;
    record->factor = L;
    return L;
}

uint64_t bz_Phys_TreeFactorWork()
{
    return gState.work;
}

void bz_Phys_AddTreeFactorWork(uint64_t elements)
{
    gState.work += elements;
}
