// Contact gathering of the tree solve: world contacts, body pairs, proximity rows, pair call
// backs and the stuck-tree fallback.
#include "physics/step/ContactGather.h"

#include "core/Debug.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/BodySleep.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/constraints/JointLimits.h"
#include "physics/constraints/JointPlacement.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/Regather.h"
#include "physics/step/StepState.h"
#include "physics/step/StepTypes.h"
#include "physics/step/TreeRecord.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The collision provider writes the collision code's contact record into these rows: the two
// records must keep one layout (tests/physics/contacts/ContactLayoutTest.cpp checks the other
// side).
static_assert(sizeof(void *) != 8 || sizeof(bzPhysRow) == 160, "row size");
static_assert(sizeof(void *) != 8 ||
                  (offsetof(bzPhysRow, bodyA) == 8 && offsetof(bzPhysRow, bodyB) == 16 &&
                   offsetof(bzPhysRow, link) == 24 && offsetof(bzPhysRow, type) == 32 &&
                   offsetof(bzPhysRow, value) == 36 && offsetof(bzPhysRow, shapeA) == 40 &&
                   offsetof(bzPhysRow, shapeB) == 48 && offsetof(bzPhysRow, rA) == 56 &&
                   offsetof(bzPhysRow, nA) == 68 && offsetof(bzPhysRow, wA) == 80 &&
                   offsetof(bzPhysRow, rB) == 92 && offsetof(bzPhysRow, nB) == 104 &&
                   offsetof(bzPhysRow, wB) == 116 && offsetof(bzPhysRow, couplingA) == 128 &&
                   offsetof(bzPhysRow, couplingB) == 144),
              "row layout");

namespace
{
using Lists = bzPhysGatherLists;

// The lists of the step's record, each described where it is used: forceGather is set while the
// stuck-tree fallback gathers (every body of the ring gathers); left holds the pairs of the
// current gathering that a body left to a candidate of its ring due to gather after it (the
// candidate orders first and tests the pair when it gathers, although it then finds the body
// gathered; cleared when a gathering starts).

// Leaves the pair to the candidate; false when there is no room to remember it, and the body
// tests the pair itself.
bool LeaveTo(bzPhysStepState &s, const BZDObject *body, const BZDObject *candidate)
{
    if (s.gather.forceGather)
        return true;
    if (s.gather.leftCount >= Lists::kLeftPairs)
        return false;
    s.gather.left[s.gather.leftCount][0] = body;
    s.gather.left[s.gather.leftCount][1] = candidate;
    ++s.gather.leftCount;
    return true;
}

bool LeftTo(bzPhysStepState &s, const BZDObject *gathered, const BZDObject *candidate)
{
    for (int32_t i = 0; i < s.gather.leftCount; ++i)
    {
        if (s.gather.left[i][0] == gathered && s.gather.left[i][1] == candidate)
            return true;
    }
    return false;
}

// Tops stamped for gathering again their contacts with other bodies alone (their world contacts
// stand as they were found); a full stamp takes a top off. They hold for the gathering of the
// next iteration alone and are cleared when a gathering ends.
// pairsOnlyIteration: the iteration whose gathering they are for.

uint16_t NextIteration()
{
    const uint16_t next = static_cast<uint16_t>(bz_Phys_Iteration() + 1);
    return next ? next : 1;
}

int32_t PairsOnlyIndex(bzPhysStepState &s, const BZDObject *top)
{
    int32_t k = 0;
    while (k < s.gather.pairsOnlyCount && s.gather.pairsOnly[k] != top)
        ++k;
    return k;
}

bool PairsOnly(bzPhysStepState &s, const BZDObject *top)
{
    return !s.gather.forceGather && s.gather.pairsOnlyCount > 0 &&
           s.gather.pairsOnlyIteration == bz_Phys_Iteration() &&
           PairsOnlyIndex(s, top) < s.gather.pairsOnlyCount;
}

// Pairs the gathering of the next iteration does not test while their first body (a top) still
// gathers its pairs alone; cleared when a gathering ends.
// skipIteration: the iteration whose gathering they are for.

bool Skipped(bzPhysStepState &s, const BZDObject *a, const BZDObject *b)
{
    if (s.gather.forceGather || s.gather.skipCount == 0 ||
        s.gather.skipIteration != bz_Phys_Iteration())
        return false;
    for (int32_t i = 0; i < s.gather.skipCount; ++i)
    {
        if (((s.gather.skip[i][0] == a && s.gather.skip[i][1] == b) ||
             (s.gather.skip[i][0] == b && s.gather.skip[i][1] == a)) &&
            PairsOnly(s, s.gather.skip[i][0]))
            return true;
    }
    return false;
}

typedef int32_t (*PairCallBack)(void *owner, void *partnerOwner);
typedef int32_t (*WorldContactCallBack)(void *owner, bzPhysRow *firstFree);

// A call back answering something other than the expected values makes the pair be tested
// again at most this often; then its answer counts as the default.
constexpr int32_t kMaxPairRepeats = 2;

void *OwnerOf(const BZDObject *body)
{
    return body ? body->owner : nullptr;
}

// Due to gather: never gathered in this step, or stamped for gathering again since.
bool Due(bzPhysStepState &s, const BZDObject *body)
{
    return s.gather.forceGather || body->gatherStamp == 0;
}

bool SameRing(BZDObject *candidate, const BZDObject *body)
{
    return body->solveGroup != 0 && bz_Body_Root(candidate)->solveGroup == body->solveGroup;
}

// Gathered in the current iteration (gathering comes before the iteration's solve).
bool GatheredNow(bzPhysStepState &s, const BZDObject *body)
{
    return !s.gather.forceGather && body->gatherStamp == bz_Phys_Iteration();
}

// Rows the provider added, kept within the array.
int32_t Clamp(int32_t count, int32_t added)
{
    if (added < 0)
        added = 0;
    if (added > BZ_PHYS_CONTACT_ARRAY - count)
        added = BZ_PHYS_CONTACT_ARRAY - count;
    return count + added;
}

bzCollisionContact *AsContacts(bzPhysRow *rows)
{
    return reinterpret_cast<bzCollisionContact *>(rows);
}

void JoinGroupIfFree(bzPhysStepState &s, BZDObject *body)
{
    if (body->solveGroup == 0)
        bz_Phys_SetTreeGroup(body, bz_Phys_NewSolveGroup(s.solveGroups));
}

int32_t WorldContactsOfBody(bzPhysStepState &s, BZDObject *body, bzPhysRow *rows, int32_t count)
{
    if ((body->physicsFlags & BZ_PHYS_CALLBACK_NO_WORLD) && body->mode != 0)
        return count;
    if (body->worldConstraintKind == BZ_PHYS_SPECIAL_CONSTRAINT && !(body->secondFlags & 1u))
        return count;
    if (body->physicsFlags & BZ_PHYS_SHARED_CACHE)
    {
        if (body->physicsFlags & BZ_PHYS_IGNORE_WORLD)
            return count;
    }
    else if (!bz_Phys_IsFixed(body->physicsFlags))
        bz_Phys_RefreshBodyCache(body);
    const bzPhysCollisionProvider *provider = &bz_Phys_CollisionProvider();
    if (provider->world && count < BZ_PHYS_GATHER_LIMIT)
    {
        const int32_t before = count;
        count = Clamp(count, provider->world(count, body, AsContacts(rows)));
        if (count > before)
        {
            if (body->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
                bz_Phys_CallPairCallBack(s, body, nullptr);
            JoinGroupIfFree(s, body);
        }
    }
    // The call back is handed the first free row and no room: below the gathering's limit it
    // has the rows up to the end of the buffer to write.
    if (body->worldContactCallBack && count < BZ_PHYS_GATHER_LIMIT)
    {
        auto cb = reinterpret_cast<WorldContactCallBack>(body->worldContactCallBack);
        count = Clamp(count, cb(body->owner, rows + count));
    }
    return count;
}

// The body after b's subtree in the depth-first walk of root's subtree (null at its end).
BZDObject *PastSubtree(BZDObject *b, const BZDObject *root)
{
    for (; b && b != root; b = b->parent)
    {
        if (b->nextSibling)
            return b->nextSibling;
    }
    return nullptr;
}

// Depth first over the subtree; a body that takes no world contacts is passed by with the
// bodies below it, wherever it stands in the tree.
int32_t WorldContactsOfTree(bzPhysStepState &s, BZDObject *body, bzPhysRow *rows, int32_t count)
{
    for (BZDObject *b = body; b;)
    {
        if (b->physicsFlags & BZ_PHYS_NO_WORLD_CONTACTS)
        {
            b = PastSubtree(b, body);
            continue;
        }
        count = WorldContactsOfBody(s, b, rows, count);
        b = bz_Body_NextInSubtree(b, body);
    }
    return count;
}

// A partner that was solved in a ring of its own joins this one with the contacts it rests on:
// every body of its ring gathers again, so that what holds it up is solved together with what
// now pushes it.
void GatherAgainWhenJoining(bzPhysStepState &s, BZDObject *body, BZDObject *partner)
{
    BZDObject *root = bz_Body_Root(partner);
    if (root->solveGroup == 0 || SameRing(partner, body))
        return;
    BZDObject *b = root;
    do
    {
        bz_Phys_StampForGathering(s, b);
        b = b->ring;
    } while (b && b != root);
}

// What becomes of rows found between a body and a partner.
enum class Pair
{
    Keep,  // the partner joins the body's solve (woken when it sleeps)
    Drop,  // the rows are dropped
    Again, // the rows are dropped and the pair is tested again
};

// On the last attempt an answer that asks for another test counts as the default.
Pair AcceptPartner(bzPhysStepState &s, BZDObject *world, BZDObject *body, BZDObject *partner,
                   bool last)
{
    if (body->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
    {
        const int32_t r = bz_Phys_CallPairCallBack(s, body, partner);
        if (r == BZ_PHYS_CB_BROKE)
            return Pair::Drop;
        if (r != BZ_PHYS_CB_DEFAULT && !last)
            return Pair::Again;
    }
    if (partner->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
    {
        const int32_t r = bz_Phys_CallPairCallBack(s, partner, body);
        if (r == BZ_PHYS_CB_IGNORE)
            bz_Phys_StampForGathering(s, partner);
        if (r != BZ_PHYS_CB_DEFAULT)
            return Pair::Drop;
    }
    if (partner->physicsFlags & BZ_PHYS_HEAVY)
        s.heavyContact = 1;
    else if (!partner->asleep)
    {
        GatherAgainWhenJoining(s, body, partner);
        bz_Phys_MergeSolveGroups(s.solveGroups, body, partner);
    }
    else
    {
        int32_t r = BZ_PHYS_CB_DEFAULT;
        if (partner->pairCallBack)
            r = reinterpret_cast<PairCallBack>(partner->pairCallBack)(partner->owner, body->owner);
        if (r == BZ_PHYS_CB_IGNORE)
        {
            // Left asleep, as its call back asked: the rows are dropped and the pair is tested
            // again, on the last attempt dropped for this gathering. Nothing else takes the
            // contact up, so the body meets nothing of the sleeper in this solve; waking the
            // sleeper to solve it is what its call back refused.
            return last ? Pair::Drop : Pair::Again;
        }
        bz_Phys_WakeBody(partner, world);
        bz_Phys_MergeSolveGroups(s.solveGroups, body, partner);
    }
    s.restingEnergy = -1.0f;
    return Pair::Keep;
}

int32_t TestPair(bzPhysStepState &s, BZDObject *world, BZDObject *body, BZDObject *candidate,
                 bzPhysRow *rows, int32_t count)
{
    const bzPhysCollisionProvider *provider = &bz_Phys_CollisionProvider();
    if (!provider->pair || !bz_Phys_PairAllowed(body, candidate) || Skipped(s, body, candidate))
        return count;
    // The first test and at most kMaxPairRepeats more.
    for (int32_t attempt = 0; attempt <= kMaxPairRepeats; ++attempt)
    {
        if (count >= BZ_PHYS_GATHER_LIMIT)
            return count;
        const int32_t before = count;
        count = Clamp(count, provider->pair(body, candidate, AsContacts(rows), count));
        if (count == before)
            return count;
        const Pair what = AcceptPartner(s, world, body, candidate, attempt == kMaxPairRepeats);
        if (what == Pair::Keep)
            return count;
        count = before;
        if (what == Pair::Drop)
            return count;
    }
    return count;
}

// Proximity rows of a body with a proximity radius against the candidates of the chain.
int32_t ProximityRows(bzPhysStepState &s, BZDObject *world, BZDObject *body, BZDObject *chain,
                      bzPhysRow *rows, int32_t count)
{
    const float T = bzgPhysSettings.contactSpeedTolerance;
    for (BZDObject *c = chain; c && !c->parent && count < BZ_PHYS_GATHER_LIMIT; c = c->broadPhase)
    {
        if (c == body || c->proximityRadius <= 0.0f)
            continue;
        // Too close where the bodies are now; the row pushes along the line between their
        // start-of-step centres, the frame its velocities and directions are taken in.
        bzV3 pa, pb, d;
        bz_M34_TransformPointInto(body->transform ? body->transform : &body->startTransform, &pa,
                                  &body->centreOfMass);
        bz_M34_TransformPointInto(c->transform ? c->transform : &c->startTransform, &pb,
                                  &c->centreOfMass);
        bz_V3_SubInto(&pb, &pa, &d);
        const float reach = body->proximityRadius + c->proximityRadius;
        const float dist2 = bz_V3_LengthSq(&d);
        if (!(dist2 < reach * reach))
            continue;
        bzV3 sa, sb, n;
        bz_M34_TransformPointInto(&body->startTransform, &sa, &body->centreOfMass);
        bz_M34_TransformPointInto(&c->startTransform, &sb, &c->centreOfMass);
        bz_V3_SubInto(&sb, &sa, &n);
        float len2 = bz_V3_LengthSq(&n);
        // Centres that started the step at one point give no direction: the line they lie on
        // now stands in for it, and centres that meet now as well push nowhere.
        if (!(len2 > 0.0f))
        {
            n = d;
            len2 = dist2;
        }
        if (!(len2 > 0.0f))
            continue;
        bz_V3_ScaleInto(&n, &n, 1.0f / std::sqrt(len2));
        bzV3 rel;
        bz_V3_SubInto(&body->linearVelocity, &c->linearVelocity, &rel);
        if (!(bz_V3_Dot(&rel, &n) > -T))
            continue;
        bzPhysRow &row = rows[count++];
        row = bzPhysRow{};
        row.weight = 1.0f;
        row.bodyA = body;
        row.bodyB = c;
        row.type = BZ_ROW_CONTACT_TURN;
        bz_M34_InverseRotateV3Into(&body->startTransform, &row.nA, &n);
        bz_M34_InverseRotateV3Into(&c->startTransform, &row.nB, &n);
        if (body->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
            bz_Phys_CallPairCallBack(s, body, c);
        if (c->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
            bz_Phys_CallPairCallBack(s, c, body);
        if (c->asleep)
            bz_Phys_WakeBody(c, world);
        bz_Phys_MergeSolveGroups(s.solveGroups, body, c);
        body->contactKind |= BZ_PHYS_CONTACT_PROXIMITY;
        c->contactKind |= BZ_PHYS_CONTACT_PROXIMITY;
    }
    return count;
}

// Due bodies of the ring gathered last that its gatherings in this step left unreached because
// the rows had run out, with the number of gatherings in a row that did. A body passed over
// kFirstAfterMisses times is gathered first by the ring's next gathering, so that a body late in
// the ring does not wait on and on while the bodies before it, due again each time, fill the
// rows (a box would sink into the floor with no world row). Bodies reached late but in time keep
// the ring's order.
// unreachedIteration: the iteration of that gathering; the ring's gatherings follow on.
constexpr uint8_t kFirstAfterMisses = 16;
using Unreached = bzPhysGatherLists::Unreached;

// The gatherings in a row that left the body unreached, in the list given.
uint8_t Misses(const BZDObject *body, const Unreached *list, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        if (list[i].body == body)
            return list[i].misses;
    }
    return 0;
}

// Gathers one ring body when it is due and the rows have room; a due body the rows have no room
// for is noted unreached, one more time than in the list of the last gathering.
int32_t GatherBody(bzPhysStepState &s, BZDObject *world, BZDObject *b, bzPhysRow *rows,
                   int32_t count, const Unreached *last, int32_t lastCount)
{
    // A body that is not due gathers nothing, its contacts with other bodies included, not its
    // world contacts alone. A pair test reads the two bodies' current transforms, and an
    // iteration moves a body only by the velocity its solve leaves it. A body is stamped again,
    // among other times, when a solve changed the speed of some point of it beyond the slack its
    // rows allow, when another body pushed it, when its rows found no room, and when a row of it
    // carried from the last iteration was solved to nothing (Regather.h, TreeSolve.cpp). A pair
    // with one body due is still tested, by that body (bz_Phys_RingBodyContacts tests every
    // candidate that is not due). A pair of two bodies that are both not due would find again,
    // within that slack, the rows the last solve carries into this iteration (merged, or as
    // hold and friction rows): it waits until one of them is due. Past a body's regather budget
    // a change of speed alone no longer stamps it; its pairs are then tested again only by a
    // partner that is due.
    if (!Due(s, b))
        return count;
    if (count >= BZ_PHYS_GATHER_LIMIT)
    {
        if (!s.gather.forceGather && s.gather.unreachedCount < Lists::kUnreached)
        {
            const uint8_t misses = Misses(b, last, lastCount);
            s.gather.unreached[s.gather.unreachedCount++] = {
                b, static_cast<uint8_t>(misses < 255 ? misses + 1 : misses)};
        }
        return count;
    }
    if (!PairsOnly(s, b))
        count = WorldContactsOfTree(s, b, rows, count);
    count = bz_Phys_RingBodyContacts(s, world, b, rows, count);
    // A body whose contacts did not all fit stays due: it gathers again in the next
    // iteration, when the rows it would have added have room (rows gathered that
    // find no room in the solve: bz_Phys_KeepRowBodiesDue).
    if (count < BZ_PHYS_GATHER_LIMIT)
    {
        uint16_t now = bz_Phys_Iteration();
        for (BZDObject *d = b; d; d = bz_Body_NextInSubtree(d, b))
            d->gatherStamp = now ? now : 1;
    }
    return count;
}

int32_t GatherRing(bzPhysStepState &s, BZDObject *world, BZDObject *root, bzPhysRow *rows,
                   int32_t count)
{
    const bzPhysCollisionProvider *provider = &bz_Phys_CollisionProvider();
    // What the ring's last gathering in this step left unreached.
    Unreached last[Lists::kUnreached];
    int32_t lastCount = 0;
    if (!s.gather.forceGather)
    {
        if (s.gather.unreachedRoot == root && s.gather.unreachedStep == bz_Phys_StepNumber() &&
            s.gather.unreachedIteration < bz_Phys_Iteration())
        {
            lastCount = s.gather.unreachedCount;
            std::copy(s.gather.unreached, s.gather.unreached + lastCount, last);
        }
        s.gather.unreachedCount = 0;
        s.gather.unreachedRoot = root;
        s.gather.unreachedStep = bz_Phys_StepNumber();
        s.gather.unreachedIteration = bz_Phys_Iteration();
    }
    // The bodies passed over too often first, in ring order; then the ring in its order.
    bool anyFirst = false;
    for (int32_t i = 0; i < lastCount && !anyFirst; ++i)
        anyFirst = last[i].misses >= kFirstAfterMisses;
    BZDObject *b = root;
    if (anyFirst)
    {
        do
        {
            if (Misses(b, last, lastCount) >= kFirstAfterMisses)
            {
                if (provider->markFacesBelowLevel)
                    provider->markFacesBelowLevel(b);
                count = GatherBody(s, world, b, rows, count, last, lastCount);
            }
            b = b->ring;
        } while (b && b != root);
        b = root;
    }
    do
    {
        if (!anyFirst || Misses(b, last, lastCount) < kFirstAfterMisses)
        {
            if (provider->markFacesBelowLevel)
                provider->markFacesBelowLevel(b);
            count = GatherBody(s, world, b, rows, count, last, lastCount);
        }
        b = b->ring;
    } while (b && b != root);
    return count;
}
} // namespace

int32_t bz_Phys_RingBodyContacts(bzPhysStepState &s, BZDObject *world, BZDObject *body,
                                 bzPhysRow *rows, int32_t count)
{
    if (count >= BZ_PHYS_GATHER_LIMIT)
        return count;
    BZDObject *chain = nullptr;
    bz_Phys_CollectNeighbours(body, body, &chain);
    if (body->proximityRadius > 0.0f)
    {
        const int32_t before = count;
        count = ProximityRows(s, world, body, chain, rows, count);
        if (count > before)
            return count;
    }
    if (body->physicsFlags & BZ_PHYS_NO_BODY_CONTACT)
        return count;
    // The pairs are those of the body's own tree against each body of the chain (the chain holds
    // the candidates and their children, each generation pruned by tree boxes), then the pairs
    // inside the body's tree. A candidate's tree against itself and against later candidates is
    // not tested from here: those pairs are the candidate's own when it gathers in its ring (a
    // sleeping tree's bodies do not move against each other), and testing them from every body
    // near them would test one pair many times. The contact stamp is not advanced either: a
    // body's due state is its gather stamp alone (Due), and each pair is tested once by the
    // order kept here (LeaveTo, LeftTo), so the broad phase's stamp test sees the stamps
    // preparation cleared and lets every pair through (BroadPhase.cpp says why).
    const int32_t beforeWalk = count;
    for (BZDObject *c = chain; c && count < BZ_PHYS_GATHER_LIMIT; c = c->broadPhase)
    {
        for (BZDObject *b = body; b && count < BZ_PHYS_GATHER_LIMIT;
             b = bz_Body_NextInSubtree(b, body))
        {
            // Each pair once, by the body that orders first when both gather: a candidate of
            // the same ring that has gathered in this iteration tested the pair already unless
            // it left it to this body, and one that gathers after this body tests it itself
            // when it orders first. A candidate that gathers no contacts with other trees (a
            // car) tests none of its pairs: this body tests them.
            if (SameRing(c, body) && !(bz_Body_Root(c)->physicsFlags & BZ_PHYS_NO_BODY_CONTACT) &&
                (GatheredNow(s, c)
                     ? !LeftTo(s, c, b)
                     : Due(s, c) &&
                           reinterpret_cast<uintptr_t>(c) < reinterpret_cast<uintptr_t>(b) &&
                           LeaveTo(s, b, c)))
                continue;
            count = TestPair(s, world, b, c, rows, count);
        }
    }
    // A body of the pair call-back mode that found other bodies is told so once more, with no
    // partner, as when it finds world contacts.
    if (count > beforeWalk && body->mode == BZ_PHYS_MODE_PAIR_CALLBACK)
        bz_Phys_CallPairCallBack(s, body, nullptr);
    // Pairs inside the body's own tree, each once, a parent never with its direct child.
    for (BZDObject *a = body; a && count < BZ_PHYS_GATHER_LIMIT; a = bz_Body_NextInSubtree(a, body))
    {
        for (BZDObject *b = bz_Body_NextInSubtree(a, body); b && count < BZ_PHYS_GATHER_LIMIT;
             b = bz_Body_NextInSubtree(b, body))
        {
            if (b->parent == a || a->parent == b)
                continue;
            count = TestPair(s, world, a, b, rows, count);
        }
    }
    return count;
}

void bz_Phys_StampForGathering(bzPhysStepState &s, BZDObject *body)
{
    if (!body)
        return;
    BZDObject *top = bz_Phys_TopOf(body);
    top->gatherStamp = 0;
    if (s.gather.pairsOnlyCount > 0)
    {
        const int32_t k = PairsOnlyIndex(s, top);
        if (k < s.gather.pairsOnlyCount)
            s.gather.pairsOnly[k] = s.gather.pairsOnly[--s.gather.pairsOnlyCount];
    }
}

void bz_Phys_StampPairsForGathering(bzPhysStepState &s, BZDObject *body)
{
    if (!body)
        return;
    BZDObject *top = bz_Phys_TopOf(body);
    if (top->gatherStamp == 0)
        return; // due already for a whole gathering
    if (s.gather.pairsOnlyIteration != NextIteration())
    {
        s.gather.pairsOnlyCount = 0;
        s.gather.pairsOnlyIteration = NextIteration();
    }
    if (s.gather.pairsOnlyCount == Lists::kPairsOnly)
    {
        bz_Phys_StampForGathering(s, top);
        return;
    }
    top->gatherStamp = 0;
    s.gather.pairsOnly[s.gather.pairsOnlyCount++] = top;
}

void bz_Phys_SkipPairInGathering(bzPhysStepState &s, BZDObject *body, BZDObject *partner)
{
    if (s.gather.skipIteration != NextIteration())
    {
        s.gather.skipCount = 0;
        s.gather.skipIteration = NextIteration();
    }
    if (s.gather.skipCount == Lists::kSkipPairs)
        return;
    s.gather.skip[s.gather.skipCount][0] = bz_Phys_TopOf(body);
    s.gather.skip[s.gather.skipCount][1] = partner;
    ++s.gather.skipCount;
}

int32_t bz_Phys_PairAllowed(const BZDObject *body, const BZDObject *candidate)
{
    if (!body || !candidate || body == candidate)
        return 0;
    if (!bz_Phys_BodiesMayCollide(body, candidate))
        return 0;
    if (!bz_Box_Overlap(&body->bodyBox, &candidate->bodyBox))
        return 0;
    if ((body->physicsFlags & BZ_PHYS_PAIR_EXCLUSIVE) &&
        (candidate->physicsFlags & BZ_PHYS_PAIR_EXCLUSIVE))
        return 0;
    if (bz_Body_Root(const_cast<BZDObject *>(body)) ==
        bz_Body_Root(const_cast<BZDObject *>(candidate)))
    {
        if (body->top == candidate->top && body->top &&
            ((body->physicsFlags | candidate->physicsFlags) & BZ_PHYS_WELDED))
            return 0;
        if (body->top == candidate || candidate->top == body)
            return 0;
    }
    return 1;
}

int32_t bz_Phys_CallPairCallBack(bzPhysStepState &s, BZDObject *body, BZDObject *partner)
{
    BZ_ASSERT(body);
    if (!body)
        return BZ_PHYS_CB_DEFAULT;
    if (body->pairCallBack)
    {
        const int32_t r =
            reinterpret_cast<PairCallBack>(body->pairCallBack)(body->owner, OwnerOf(partner));
        if (r != BZ_PHYS_CB_DEFAULT)
            return r;
    }
    BZDObject *top = bz_Phys_TopOf(body);
    bz_Phys_StampForGathering(s, top);
    if ((top->firstChild || top->worldJoint) && !top->treeStep)
        bz_Phys_BuildTreeRecord(top, -1.0f, &s);
    return BZ_PHYS_CB_DEFAULT;
}

namespace
{
// A body of mode BZ_PHYS_MODE_PAIR_CALLBACK whose limits added rows is handled as one whose
// world contacts did.
void LimitRowsFound(void *user, BZDObject *body)
{
    bz_Phys_CallPairCallBack(*static_cast<bzPhysStepState *>(user), body, nullptr);
}
} // namespace

int32_t bz_Phys_GatherContacts(bzPhysStepState &s, BZDObject *world, BZDObject *root,
                               bzPhysRow *rows, int32_t count)
{
    BZ_ASSERT(root && rows);
    if (!root || !rows)
        return count;
    s.gather.leftCount = 0;
    count = GatherRing(s, world, root, rows, count);
    s.gather.pairsOnlyCount = 0;
    s.gather.skipCount = 0;
    if (count < BZ_PHYS_CONTACT_ARRAY)
        count = bz_Phys_DetectLimits(root, rows, count, BZ_PHYS_CONTACT_ARRAY, LimitRowsFound, &s);
    return count;
}

void bz_Phys_KeepRowBodiesDue(bzPhysStepState &s, const bzPhysRow *rows, int32_t count)
{
    for (int32_t i = 0; rows && i < count; ++i)
    {
        bz_Phys_StampForGathering(s, rows[i].bodyA);
        bz_Phys_StampForGathering(s, rows[i].bodyB);
    }
}

void bz_Phys_SeparateStuckTree(bzPhysStepState &s, BZDObject *world, BZDObject *root,
                               bzPhysRow *rows)
{
    if (!root || !rows)
        return;
    s.gather.forceGather = true;
    const int32_t count = GatherRing(s, world, root, rows, 0);
    s.gather.forceGather = false;
    for (int32_t i = 0; i < count; ++i)
    {
        const bzPhysRow &row = rows[i];
        const uint32_t type = row.type & ~BZ_ROW_OFF;
        if ((type & BZ_ROW_ANGULAR) || type == BZ_ROW_LINEAR_JOINT)
            continue;
        if (!row.bodyB)
        {
            row.bodyA->stuck = 1;
            continue;
        }
        if (row.bodyA->physicsFlags & BZ_PHYS_YIELDED)
            continue;
        BZDObject *lighter = row.bodyA->mass < row.bodyB->mass ? row.bodyA : row.bodyB;
        lighter->physicsFlags |= BZ_PHYS_YIELDED | BZ_PHYS_YIELD_MARK;
    }
}
