// Bounce records: summing, applying, ageing and forgetting them.
#include "physics/constraints/Bounce.h"

#include "core/Debug.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/PhysSettings.h"
#include "physics/body/Substance.h"

#include <cmath>

namespace
{
// Raised by every recording. After an apply pass it stays raised only if some body still holds
// records, and bz_Phys_ApplyBounceRecordsInList uses it to skip a pass.
int32_t gRecordsExist = 0;
// Only stored and reported by the two functions at the end; nothing else here reads it.
int32_t gRecording = 1;

float Length(const bzV3 &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bzPhysBounce *Records(BZDObject *body)
{
    return static_cast<bzPhysBounce *>(body->bounces);
}

BZDObject *BodyOf(void *owner)
{
    // Reads the second pointer stored at owner. A null owner gives no body.
    return owner ? static_cast<BZDObject **>(owner)[1] : nullptr;
}

uint32_t SideSubstance(const bzShape *shape, const BZDObject *body)
{
    return uint32_t(bz_Phys_ShapeSubstance(shape, body));
}

void AddScaled(bzV3 *to, const bzV3 &v, float s)
{
    to->x += v.x * s;
    to->y += v.y * s;
    to->z += v.z * s;
}

// dvWorld is in the world frame and dwBody in the body's frame. The body-frame copy of the linear
// velocity is refreshed after the change.
void ChangeVelocity(BZDObject *body, const bzV3 &dvWorld, const bzV3 &dwBody)
{
    bz_V3_AddInto(&body->linearVelocity, &dvWorld, &body->linearVelocity);
    bz_M34_InverseRotateV3Into(&body->startTransform, &body->localLinearVelocity,
                               &body->linearVelocity);
    bz_V3_AddInto(&body->angularVelocity, &dwBody, &body->angularVelocity);
    // Only a body with welded children passes the change on, rotated into the world, as the root
    // of a rigid turn.
    if (body->physicsFlags & BZ_PHYS_WELDED_ROWS)
    {
        bzV3 dwWorld;
        bz_M33_RotateV3Into(&body->startTransform, &dwWorld, &dwBody);
        bz_Body_PropagateVelocityChange(body, body, &dvWorld, &dwWorld);
    }
    // Any applied change wakes the body.
    body->asleep = 0;
}

// Drops the records of the body that name owner; all of them for a null owner.
void DropNaming(BZDObject *body, void *owner)
{
    // Compacts the records in place, keeping their order. With a null owner nothing is kept.
    bzPhysBounce *r = Records(body);
    int32_t kept = 0;
    for (int32_t i = 0; r && i < body->bounceCount; ++i)
    {
        if (owner && r[i].ownerA != owner && r[i].ownerB != owner)
            r[kept++] = r[i];
    }
    body->bounceCount = kept;
}

void ForgetInList(BZDObject *first, BZDObject *gone)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        // gone is skipped because its own records were already freed. A gone body with a null
        // owner drops nothing anywhere.
        if (b != gone && b->bounceCount > 0 && gone->owner)
            DropNaming(b, gone->owner);
        ForgetInList(b->firstChild, gone);
    }
}
} // namespace

int32_t bz_Phys_RecordBounce(BZDObject *bodyA, BZDObject *bodyB, const bzPhysRow *row, float x)
{
    BZ_ASSERT(bodyA && row);
    // A non-finite x records nothing and returns 0.
    if (!bodyA || !row || !std::isfinite(x))
        return 0;
    const uint32_t own = SideSubstance(row->shapeA, bodyA);
    // Against the world, the other side's substance comes from the row's surface.
    const uint32_t other =
        bodyB ? SideSubstance(row->shapeB, bodyB) : bz_Phys_RowSurfaceSubstance(row);
    const float e = bz_SubstancePair_GetRestitution(own, other);
    // A pair with no positive restitution keeps no record and returns 0.
    if (!(e > 0.0f))
        return 0;
    // The record lives on the body with the larger inverse mass. On a tie, the body at the higher
    // address keeps it, whichever order the pair comes in.
    BZDObject *keeper = bodyA;
    if (bodyB && (bodyB->inverseMass > bodyA->inverseMass ||
                  (bodyB->inverseMass == bodyA->inverseMass && bodyA < bodyB)))
        keeper = bodyB;
    void *ownerB = bodyB ? bodyB->owner : nullptr;
    gRecordsExist = 1;
    bzPhysBounce *records = Records(keeper);
    bzPhysBounce *record = nullptr;
    for (int32_t i = 0; records && i < keeper->bounceCount; ++i)
    {
        // Records are keyed by the ordered owner pair, so the same two bodies in reverse order get
        // a separate record.
        if (records[i].ownerA == bodyA->owner && records[i].ownerB == ownerB)
            record = &records[i];
    }
    if (!record)
    {
        // A full list drops this contribution but still returns 1, as does a failed allocation
        // below.
        if (keeper->bounceCount >= BZ_BOUNCE_RECORDS_PER_BODY)
            return 1;
        // The array is allocated once per body, at full size, under bounceParent.
        if (!records)
        {
            // Not cleared: each record is cleared as it is made below, and none past the
            // body's record count is ever read.
            records = static_cast<bzPhysBounce *>(
                bz_MemAlloc(sizeof(bzPhysBounce) * BZ_BOUNCE_RECORDS_PER_BODY, BZ_MEM_PARENT,
                            keeper->bounceParent));
            if (!records)
                return 1;
            keeper->bounces = records;
        }
        record = &records[keeper->bounceCount++];
        *record = bzPhysBounce{};
        record->ownerA = bodyA->owner;
        record->ownerB = ownerB;
        // Restitution and substances are fixed when the record is made; later recordings only add
        // to the sums.
        record->restitution = e;
        record->substanceA = own;
        record->substanceB = other;
        // Alone against the world, the threshold is the body's start speed times its mass times
        // 1.5.
        const float sA = Length(bodyA->frameStartLinearVelocity);
        if (!bodyB)
            record->threshold = sA * bodyA->mass * 1.5f;
        else
        {
            const float sB = Length(bodyB->frameStartLinearVelocity);
            const float product = bodyA->mass * bodyB->mass;
            // For a pair, the threshold is the mean start speed times (mA + mB) / (mA x mB) times
            // 1.5. For example, mA = mB = 2 with speeds 3 and 1 give 2 x 1 x 1.5 = 3. A mass
            // product that is not positive gives 0.
            record->threshold =
                product > 0.0f ? (sA + sB) * 0.5f * ((bodyA->mass + bodyB->mass) / product) * 1.5f
                               : 0.0f;
        }
    }
    bzV3 world;
    // The row normal is in A's frame and is summed in world coordinates, scaled by x. The angular
    // parts are summed as the row holds them, with B's taking the opposite sign.
    bz_M33_RotateV3Into(&bodyA->startTransform, &world, &row->nA);
    AddScaled(&record->sum, world, x);
    AddScaled(&record->angularSumA, row->wA, x);
    if (bodyB)
        AddScaled(&record->angularSumB, row->wB, -x);
    // 1 means the pair has a positive restitution, whether or not the record could be kept.
    return 1;
}

void bz_Body_PropagateVelocityChange(BZDObject *root, BZDObject *body, const bzV3 *dv,
                                     const bzV3 *dw)
{
    BZ_ASSERT(root && body && dv && dw);
    if (!root || !body || !dv || !dw)
        return;
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
    {
        // Only welded children move with the root; an unwelded child and everything under it are
        // left alone.
        if (!(c->physicsFlags & BZ_PHYS_WELDED))
            continue;
        // A rigid turn about the root's centre: the child's centre moves by dw x (c - root),
        // the arm from the root to the child. The arm taken the other way round (root - c)
        // would move a welded child against the root's turn and tear the group apart.
        bzV3 rootCentre, childCentre, arm, turn;
        bz_M34_TransformPointInto(&root->startTransform, &rootCentre, &root->centreOfMass);
        bz_M34_TransformPointInto(&c->startTransform, &childCentre, &c->centreOfMass);
        bz_V3_SubInto(&childCentre, &rootCentre, &arm);
        bz_V3_CrossInto(dw, &arm, &turn);
        bz_V3_AddInto(&c->linearVelocity, dv, &c->linearVelocity);
        bz_V3_AddInto(&c->linearVelocity, &turn, &c->linearVelocity);
        bzV3 local;
        bz_M34_InverseRotateV3Into(&c->startTransform, &local, dw);
        bz_V3_AddInto(&c->angularVelocity, &local, &c->angularVelocity);
        // The body-frame copy is refreshed after both linear additions.
        bz_M34_InverseRotateV3Into(&c->startTransform, &c->localLinearVelocity, &c->linearVelocity);
        // The same root is passed on, so every arm down the tree is measured from the root's
        // centre.
        bz_Body_PropagateVelocityChange(root, c, dv, dw);
    }
}

void bz_Body_ApplyBounceRecords(BZDObject *body)
{
    BZ_ASSERT(body);
    bzPhysBounce *records = body ? Records(body) : nullptr;
    if (!records)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < body->bounceCount; ++i)
    {
        bzPhysBounce r = records[i];
        BZDObject *a = BodyOf(r.ownerA);
        BZDObject *b = r.ownerB ? BodyOf(r.ownerB) : nullptr;
        // Skipping the copy to kept drops the record.
        if (!a || (r.ownerB && !b))
            continue; // a body of the pair is gone
        // Under an angular limit, that body's angular parts are cleared, so only its linear
        // velocity changes.
        if (a->contactKind & BZ_PHYS_CONTACT_ANGULAR_LIMIT)
            r.angularPendingA = r.angularSumA = bzV3{};
        if (b && (b->contactKind & BZ_PHYS_CONTACT_ANGULAR_LIMIT))
            r.angularPendingB = r.angularSumB = bzV3{};
        const float pending = Length(r.pending);
        // A record waits one call: a sum above the threshold becomes pending and is applied on the
        // next call, while a sum at or below it drops the record.
        if (pending <= r.threshold)
        {
            if (Length(r.sum) <= r.threshold)
                continue;
            r.pending = r.sum;
            r.angularPendingA = r.angularSumA;
            r.angularPendingB = r.angularSumB;
            r.sum = r.angularSumA = r.angularSumB = bzV3{};
            records[kept++] = r;
            continue;
        }
        bz_Body_MarkRootDisturbed(a);
        if (b)
            bz_Body_MarkRootDisturbed(b);
        // f is the share of the pending push above the threshold. For example, a threshold of 3
        // and a pending length of 5 give f = 0.4, and J = sum + 0.4 x pending.
        const float f = (pending - r.threshold) / pending;
        bzV3 J = r.sum;
        AddScaled(&J, r.pending, f);
        float c = r.restitution;
        // The smaller mass of the pair, or A's mass alone.
        const float m = b && b->mass < a->mass ? b->mass : a->mass;
        const float size = Length(J);
        // Caps the applied push at restitution x 100 x m. For example, restitution 0.5, m = 1 and
        // |J| = 400 give c = 0.125, so |cJ| = 50.
        if (size > 100.0f * m && size > 0.0f)
            c = r.restitution * 100.0f * m / size;
        bzV3 dv, dw = {};
        // The linear changes are equal and opposite, each scaled by its own body's inverse mass.
        // Each angular change is the pending angular sum times c plus the new angular sum times f
        // x c.
        bz_V3_ScaleInto(&J, &dv, c * a->inverseMass);
        AddScaled(&dw, r.angularPendingA, c);
        AddScaled(&dw, r.angularSumA, f * c);
        ChangeVelocity(a, dv, dw);
        if (b)
        {
            bz_V3_ScaleInto(&J, &dv, -c * b->inverseMass);
            dw = bzV3{};
            AddScaled(&dw, r.angularPendingB, c);
            AddScaled(&dw, r.angularSumB, f * c);
            ChangeVelocity(b, dv, dw);
        }
        // The record is kept with every sum zeroed. With a threshold of 0 or more and nothing new
        // recorded, the next call drops it.
        r.sum = r.pending = bzV3{};
        r.angularSumA = r.angularPendingA = r.angularSumB = r.angularPendingB = bzV3{};
        records[kept++] = r;
    }
    body->bounceCount = kept;
}

namespace
{
void ApplyInList(BZDObject *first)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        bz_Body_ApplyBounceRecords(b);
        // Collects whether any body still holds records after its own pass.
        gRecordsExist |= b->bounceCount > 0;
        ApplyInList(b->firstChild);
    }
}
} // namespace

void bz_Phys_ApplyBounceRecordsInList(BZDObject *first)
{
    // A top-level list with no records anywhere is skipped, but a list whose first body has a
    // parent is always walked.
    if (!first || (!gRecordsExist && !first->parent))
        return;
    // Cleared before the walk, which raises it again for any body left with records.
    gRecordsExist = 0;
    ApplyInList(first);
}

void bz_Phys_ForgetBounceRecords(BZDObject *body, BZDObject *world)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    // Frees the body's own array; the next recording allocates a new one.
    if (body->bounces)
        bz_MemFree(body->bounces);
    body->bounces = nullptr;
    body->bounceCount = 0;
    // Uses body->owner to find the records that name it, so it must run while the owner is still
    // set.
    ForgetInList(world, body);
}

int32_t bz_Phys_BounceRecordsExist()
{
    return gRecordsExist;
}

void bz_Phys_SetBounceRecording(int32_t on)
{
    gRecording = on ? 1 : 0;
}

int32_t bz_Phys_BounceRecording()
{
    return gRecording;
}
