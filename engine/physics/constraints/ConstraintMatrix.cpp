// Building the packed constraint system matrix from a set of rows.
#include "physics/constraints/ConstraintMatrix.h"

#include "core/Memo.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/constraints/ConstraintMatrixKernels.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/body/Coupling.h"

#include <cstring>

namespace
{
bool IsAngular(const bzPhysRow *row)
{
    return (row->type & BZ_ROW_ANGULAR) != 0;
}

bool IsOneSided(const bzPhysRow *row)
{
    return (row->type & ~BZ_ROW_OFF) == BZ_ROW_ONE_SIDED;
}

// Whether the body's response is corrected for a coupled joint. A body whose coupled joint found
// no room for its coupling records still holds the marker of the tree's preparation: it has no
// record to read and answers as an uncoupled body, as the impulses and the coupled joint solve
// take it.
bool Coupled(const BZDObject *body)
{
    return body->coupling && body->coupling != BZ_PHYS_COUPLING_MARKER;
}

void InverseMoments(const BZDObject *body, const bzV3 *v, bzV3 *out)
{
    out->x = body->inversePrincipalMoments.x * v->x;
    out->y = body->inversePrincipalMoments.y * v->y;
    out->z = body->inversePrincipalMoments.z * v->z;
}

// The uncorrected response of body to a unit impulse along n at r.
void Response(const BZDObject *body, bool angular, const bzV3 *r, const bzV3 *n, bzV3 *m, bzV3 *w)
{
    if (angular)
    {
        *m = bzV3{};
        InverseMoments(body, n, w);
        return;
    }
    bzV3 arm;
    bz_V3_CrossInto(r, n, &arm);
    InverseMoments(body, &arm, w);
    bz_V3_ScaleInto(n, m, body->inverseMass);
}

// One body that a unit impulse on row i moves, with its response and sign.
struct Mover
{
    const BZDObject *body;
    float sign;
    bool ownBody; // bodyA or bodyB of row i (not a coupling partner)
    bzV3 m;
    bzV3 w;
};

// The change of row j's velocity along its own side for a body response (m, w).
float Term(const Mover &x, bool angular, const bzV3 *r, const bzV3 *n)
{
    if (angular)
        return bz_V3_Dot(&x.w, n);
    bzV3 v;
    bz_V3_CrossInto(&x.w, r, &v);
    bz_V3_Add(&v, &x.m);
    return bz_V3_Dot(&v, n);
}

// Adds the movers of one side of row i: the body, and its coupling partner when it has one.
int32_t AddSide(Mover *movers, int32_t count, const BZDObject *body, float sign, bool angular,
                const bzV3 *r, const bzV3 *n, bzV3 *storedW, float *coupling)
{
    Mover &own = movers[count++];
    own.body = body;
    own.sign = sign;
    own.ownBody = true;
    Response(body, angular, r, n, &own.m, &own.w);
    *storedW = own.w;
    for (int32_t k = 0; k < 4; ++k)
        coupling[k] = 0.0f;
    if (Coupled(body))
    {
        Mover &partner = movers[count++];
        partner.sign = sign;
        partner.ownBody = false;
        partner.body =
            bz_Phys_CouplingResponse(body, &own.m, &own.w, &partner.m, &partner.w, coupling);
        coupling[3] = static_cast<const bzPhysCoupling *>(body->coupling)->sign;
    }
    return count;
}

// Entry (i, j) for the movers of row i: what each mover's response changes along row j.
float Entry(const Mover *movers, int32_t count, const bzPhysRow *rj)
{
    const bool angularJ = IsAngular(rj);
    const bool oneSidedJ = IsOneSided(rj);
    float entry = 0.0f;
    for (int32_t k = 0; k < count; ++k)
    {
        const Mover &x = movers[k];
        if (x.body == rj->bodyA)
            entry += x.sign * Term(x, angularJ, &rj->rA, &rj->nA);
        else if (x.body == rj->bodyB && !(x.ownBody && oneSidedJ))
            entry -= x.sign * Term(x, angularJ, &rj->rB, &rj->nB);
    }
    return entry;
}

// Which rows each body takes part in (as bodyA or bodyB), for the rows of one build, and the
// body's place. Made at the start of each build; builds never run inside one another.
constexpr int32_t kIndexRows = bzConstraintMatrixKernels::kRows;
constexpr int32_t kIndexWords = kIndexRows / 64;
constexpr int32_t kIndexBodies = 2 * kIndexRows;
uint64_t gIndexRows[kIndexBodies][kIndexWords];
int32_t gIndexCount = 0;

// The bodies' places in gIndexRows, found through an open-addressed table by the body's address
// (at most half full). A slot belongs to the current build when its stamp is gIndexBuild, so a
// new build starts with an empty table without clearing it.
constexpr int32_t kIndexSlots = 2 * kIndexBodies;
struct IndexSlot
{
    const BZDObject *body;
    int32_t index;
    uint32_t build;
};
IndexSlot gIndexSlots[kIndexSlots];
uint32_t gIndexBuild = 0;

uint32_t FirstSlot(const BZDObject *body)
{
    const uint64_t h =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body)) * BZ_HASH_MULTIPLIER;
    return static_cast<uint32_t>(h >> 32) & (kIndexSlots - 1);
}

// The slot of the body in the current build, or the free slot where it would go.
IndexSlot &SlotOf(const BZDObject *body)
{
    uint32_t k = FirstSlot(body);
    while (gIndexSlots[k].build == gIndexBuild && gIndexSlots[k].body != body)
        k = (k + 1) & (kIndexSlots - 1);
    return gIndexSlots[k];
}

int32_t FindIndexed(const BZDObject *body)
{
    const IndexSlot &slot = SlotOf(body);
    return slot.build == gIndexBuild ? slot.index : -1;
}

// Notes that the body takes part in the row; returns its place.
int32_t IndexBody(const BZDObject *body, int32_t row)
{
    IndexSlot &slot = SlotOf(body);
    if (slot.build != gIndexBuild)
    {
        slot = {body, gIndexCount++, gIndexBuild};
        for (int32_t w = 0; w < kIndexWords; ++w)
            gIndexRows[slot.index][w] = 0;
    }
    gIndexRows[slot.index][row / 64] |= uint64_t{1} << (row % 64);
    return slot.index;
}

// Starts the index of a new build: every slot of an earlier build becomes free.
void StartIndex()
{
    gIndexCount = 0;
    if (++gIndexBuild == 0)
    {
        // The stamps wrapped: clear them so that none matches by chance.
        for (IndexSlot &slot : gIndexSlots)
            slot.build = 0;
        gIndexBuild = 1;
    }
}

// The rows of one build field by field, for the lane kernel.
bzConstraintMatrixKernels::Columns gLanes;
constexpr float kUnindexedId = -2.0f;

// Fewer rows than this are built entry by entry: laying them out would cost more than it saves.
constexpr int32_t kLanesFrom = 16;

// Indexes rows 0..n-1 and lays them out in gLanes; false when there are too few or too many.
bool IndexRows(bzPhysRow *const *rows, int32_t n)
{
    StartIndex();
    if (n < kLanesFrom || n > kIndexRows)
        return false;
    for (int32_t j = 0; j < n; ++j)
    {
        const bzPhysRow *row = rows[j];
        gLanes.idA[j] = static_cast<float>(IndexBody(row->bodyA, j));
        gLanes.idB[j] = row->bodyB ? static_cast<float>(IndexBody(row->bodyB, j))
                                   : bzConstraintMatrixKernels::kNoBody;
        gLanes.idBOwn[j] = IsOneSided(row) ? bzConstraintMatrixKernels::kIgnored : gLanes.idB[j];
        gLanes.angular[j] = IsAngular(row) ? 1.0f : 0.0f;
        for (int32_t a = 0; a < 3; ++a)
        {
            gLanes.r[0][a][j] = row->rA.v[a];
            gLanes.n[0][a][j] = row->nA.v[a];
            gLanes.r[1][a][j] = row->rB.v[a];
            gLanes.n[1][a][j] = row->nB.v[a];
        }
    }
    return true;
}

// The movers of row i: bodyA and its coupling partner, then bodyB and its partner unless the
// row is one-sided. Stores the row's responses. Returns their number.
int32_t RowMovers(bzPhysRow *row, Mover *movers)
{
    const bool angular = IsAngular(row);
    int32_t count =
        AddSide(movers, 0, row->bodyA, 1.0f, angular, &row->rA, &row->nA, &row->wA, row->couplingA);
    if (row->bodyB && !IsOneSided(row))
        count = AddSide(movers, count, row->bodyB, -1.0f, angular, &row->rB, &row->nB, &row->wB,
                        row->couplingB);
    return count;
}

// Entries 0..i of row i into out from gLanes by the lane kernel (out must have room up to the
// end of the last group of lanes).
void LaneRow(const bzPhysRow *row, const Mover *movers, int32_t count, int32_t i, float *out)
{
    bzConstraintMatrixKernels::Mover spread[4];
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k)
    {
        float id = kUnindexedId;
        if (movers[k].ownBody)
            id = movers[k].body == row->bodyA ? gLanes.idA[i] : gLanes.idB[i];
        else if (const int32_t index = FindIndexed(movers[k].body); index >= 0)
            id = static_cast<float>(index);
        if (id == kUnindexedId)
            continue; // a body of no column
        const uint64_t *rows = id < 0.0f ? nullptr : gIndexRows[static_cast<int32_t>(id)];
        spread[n++] = {id, movers[k].sign, movers[k].ownBody, movers[k].m, movers[k].w, rows};
    }
    bzConstraintMatrixKernels::RowEntries(gLanes, spread, n, i, out);
}

// Packed rows first..n-1 from gLanes. The last group of a row runs on into the first entries of
// the rows after it, which their builds overwrite; a row whose last group would run past the
// matrix is worked out aside.
void LaneRows(int32_t first, float *matrix, bzPhysRow *const *rows, int32_t n)
{
    const int32_t lanes = 4;
    const int32_t size = n * (n + 1) / 2;
    for (int32_t i = first; i < n; ++i)
    {
        Mover movers[4];
        const int32_t count = RowMovers(rows[i], movers);
        const int32_t start = i * (i + 1) / 2;
        if (start + (i + lanes) / lanes * lanes <= size)
        {
            LaneRow(rows[i], movers, count, i, matrix + start);
            continue;
        }
        float aside[kIndexRows + 8];
        LaneRow(rows[i], movers, count, i, aside);
        std::memcpy(matrix + start, aside, static_cast<size_t>(i + 1) * sizeof(float));
    }
}

// Row i entry by entry.
void BuildRow(bzPhysRow *const *rows, int32_t i, float *out)
{
    Mover movers[4];
    const int32_t count = RowMovers(rows[i], movers);
    for (int32_t j = 0; j <= i; ++j)
        out[j] = Entry(movers, count, rows[j]);
}
} // namespace

bzV3 bz_Row_BodyBResponse(bzPhysRow *row)
{
    bzV3 m;
    Response(row->bodyB, IsAngular(row), &row->rB, &row->nB, &m, &row->wB);
    return m;
}

void bz_Phys_AngularMatrixRow(bzPhysRow *const *rows, int32_t i, float *out)
{
    BuildRow(rows, i, out);
}

void bz_Phys_AngularResponse(const bzV3 *direction, const BZDObject *body, bzV3 *out)
{
    InverseMoments(body, direction, out);
    if (!Coupled(body))
        return;
    bzV3 m{}, partnerM, partnerW;
    float impulses[3];
    bz_Phys_CouplingResponse(body, &m, out, &partnerM, &partnerW, impulses);
}

// Angular rows are built here with the linear ones, by the one rule: an angular row's movers
// have no linear response (m = 0), so their entries need no row builder of their own.
// bz_Phys_AngularMatrixRow is the plain row builder named for an angular row, the reference
// that both the entry-by-entry build below and the lane build give bit for bit; the lane build
// is the fast one for larger sets, and it would lose its batching if angular rows were sent
// aside one by one.
void bz_Phys_BuildContactMatrix(int32_t first, float *matrix, bzPhysRow *const *rows, int32_t n)
{
    first = first < 0 ? 0 : first;
    if (!IndexRows(rows, n))
    {
        for (int32_t i = first; i < n; ++i)
            BuildRow(rows, i, matrix + i * (i + 1) / 2);
    }
    else
        LaneRows(first, matrix, rows, n);
}

void bz_Phys_BuildWholeMatrix(float *matrix, bzPhysRow *const *rows, int32_t n)
{
    bz_Phys_BuildContactMatrix(0, matrix, rows, n);
}

void bz_Phys_BuildEnvelopeMatrix(float *band, const int32_t *at, const int32_t *from,
                                 bzPhysRow *const *rows, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        Mover movers[4];
        const int32_t count = RowMovers(rows[i], movers);
        float *out = band + at[i];
        for (int32_t j = from[i]; j <= i; ++j)
            out[j] = Entry(movers, count, rows[j]);
    }
}
