/*
 * Builds and edits the joints between a dynamics body and the world, its parent, or one other
 * body. Each body has three joint slots, and each record in them keeps a linear mode in the low
 * byte of kind and an angular mode in the high byte, along with pivots, axes, a list of limits and
 * an optional weakness. Limits and weaknesses come from two module pools that bz_Joint_InitPools
 * must create first; until then no limit or weakness can be had. Lookups resolve a pair (A, B) to
 * a slot, a null B meaning the world, and most setters create the joint on first use. The compound
 * builders clear the kind, set pivots, fix the modes and then replace the limit list, in that
 * order.
 */
#include "dynamics/mechanics/Joints.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

#include <cfloat>
#include <cmath>

namespace
{
// Degrees to radians: 60 degrees becomes about 1.0472, whose cosine is 0.5.
constexpr float kDegrees = 0.017453292f;
// Flags for records allocated as cleared child blocks of a parent block, either the body or the
// joint.
constexpr uint32_t kChildFlags = BZ_MEM_CLEAR | BZ_MEM_PARENT;

// Module state: both pool handles stay zero until bz_Joint_InitPools succeeds, and
// bz_Joint_FreePools zeroes them again.
struct JointState
{
    int32_t limitPool;
    int32_t weaknessPool;
    int32_t takingWeakness; // bz_Joint_GetWeakness under way
};
JointState gJoints;

// The identity with zero translation, used as the world's frame wherever a lump is null.
const bzM34 kIdentity = {{{{{1, 0, 0}}}, {{{0, 1, 0}}}, {{{0, 0, 1}}}, {{{0, 0, 0}}}}};

bzDynSlot *SlotOf(bzLump *lump)
{
    // The controller takes the address of the lump's dynamicsElement field as the slot, not the
    // field's value.
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

// Null-safe body lookup; every caller treats a null result as "not a dynamics element".
BZDObject *Body(bzLump *lump)
{
    return lump ? bz_Mech_Body(lump) : nullptr;
}

// A null lump gives the identity; a lump without a dynamics element gives null.
const bzM34 *Matrix(bzLump *lump)
{
    return bz_Joint_BodyMatrix(lump);
}

// The transform the pivots are placed by: relative to the scene root unless the lump keeps a
// world matrix, whose dynamics matrix is used.
bool PivotMatrix(bzLump *lump, bzM34 *out)
{
    // A null lump stands for the world and gets the identity.
    if (!lump)
    {
        *out = kIdentity;
        return true;
    }
    if (!(lump->flags & BZ_LUMP_WORLD))
    {
        bz_Lump_GetRelativeMatrix(out, lump, nullptr);
        return true;
    }
    // This is the only way to fail: a lump that keeps a world matrix but has no dynamics matrix.
    const bzM34 *m = Matrix(lump);
    if (!m)
        return false;
    *out = *m;
    return true;
}

// The lump's transform relative to the scene root; the world's is the identity.
void RootMatrix(bzLump *lump, bzM34 *out)
{
    if (lump)
        bz_Lump_GetRelativeMatrix(out, lump, nullptr);
    else
        *out = kIdentity;
}

bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    bzV3 c;
    bz_V3_CrossInto(&a, &b, &c);
    return c;
}

bzV3 Unit(bzV3 v)
{
    bz_V3_Normalise(&v);
    return v;
}

// Rejects NaN or infinite axes before they are stored in joint records.
bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A direction of one frame carried into the other through world space: (v R_from) R_to^T.
bzV3 Carry(const bzV3 &v, const bzM34 *from, const bzM34 *to)
{
    bzV3 world, out;
    bz_M33_RotateV3Into(from, &world, &v);
    bz_M34_InverseRotateV3Into(to, &out, &world);
    return out;
}

// A point of one frame carried into the other through world space.
bzV3 CarryPoint(const bzV3 &p, const bzM34 *from, const bzM34 *to)
{
    bzV3 world, out;
    bz_M34_TransformPointInto(from, &world, &p);
    bz_M34_InverseTransformPointInto(to, &out, &world);
    return out;
}

// The matrices of A and B for the frame operations; false when A (or a given B) has none.
bool Frames(bzLump *a, bzLump *b, const bzM34 **ma, const bzM34 **mb)
{
    *ma = a ? Matrix(a) : nullptr;
    *mb = Matrix(b);
    // A null A always fails, because Matrix is not asked for it; a null B gives the identity, so
    // world pairs pass.
    return *ma && *mb;
}

// A missing member of a pair of directions derived from the other through world space; false
// when both are missing.
bool Complete(const bzV3 *givenA, const bzV3 *givenB, const bzM34 *ma, const bzM34 *mb, bzV3 *outA,
              bzV3 *outB)
{
    // When both directions are given, both are kept as they are, even if they disagree. When
    // neither is given, the outputs are left untouched.
    if (givenA)
        *outA = *givenA;
    if (givenB)
        *outB = *givenB;
    if (givenA && !givenB)
        *outB = Carry(*givenA, ma, mb);
    else if (givenB && !givenA)
        *outA = Carry(*givenB, mb, ma);
    return givenA || givenB;
}

// Byte 0 and byte 1 of kind are read and written in place, while SetLinear and SetAngular replace
// the low or the high byte and keep the other.
uint8_t &LinearMode(BZDJoint *j)
{
    return reinterpret_cast<uint8_t *>(&j->kind)[0];
}
uint8_t &AngularMode(BZDJoint *j)
{
    return reinterpret_cast<uint8_t *>(&j->kind)[1];
}
// Only the low 8 bits of mode are kept: kind 0x0203 with SetLinear(j, 1) becomes 0x0201.
void SetLinear(BZDJoint *j, uint32_t mode)
{
    j->kind = static_cast<uint16_t>((j->kind & 0xff00u) | (mode & 0xffu));
}
void SetAngular(BZDJoint *j, uint32_t mode)
{
    j->kind = static_cast<uint16_t>((j->kind & 0x00ffu) | ((mode & 0xffu) << 8));
}

// The choice is made by lump pointers. A null B takes the world slot, B equal to the body's
// mech.parent lump takes the parent slot, and any other lump takes the single cross slot. So a
// body has at most one cross joint, whoever the partner is.
BZDJoint **SlotFor(BZDObject *o, bzLump *b, int32_t *code)
{
    if (!b)
    {
        *code = BZ_JOINT_WORLD;
        return &o->worldJoint;
    }
    if (b == o->mech.parent)
    {
        *code = BZ_JOINT_PARENT;
        return &o->parentJoint;
    }
    *code = BZ_JOINT_CROSS;
    return &o->secondJoint;
}

// Joint creates the joint on demand; Existing only looks. The Clear and Get mode calls use
// Existing, so they never create a joint.
BZDJoint *Joint(bzLump *a, bzLump *b)
{
    BZDJoint *j = nullptr;
    bz_Joint_GetOrCreate(a, b, &j);
    return j;
}

BZDJoint *Existing(bzLump *a, bzLump *b)
{
    BZDJoint *j = nullptr;
    bz_Joint_Find(a, b, &j);
    return j;
}

// Null when the pool was never made; otherwise the record is a cleared child block of parent.
void *TakeChild(int32_t pool, void *parent)
{
    return pool ? bz_Pool_Alloc(pool, kChildFlags, parent) : nullptr;
}

// A new joint record, a child block of the body when the body is a heap block of its own.
BZDJoint *NewJoint(BZDObject *o)
{
    // A body held in caller storage gets a plain cleared heap block rather than a child block of
    // itself.
    if (o->mech.sharingBits & BZ_MECH_CALLER_STORAGE)
        return static_cast<BZDJoint *>(bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR));
    return static_cast<BZDJoint *>(bz_MemAlloc(sizeof(BZDJoint), kChildFlags, o));
}

// New limits are pushed on the front, so the list runs newest first. Kind, owner and link are set
// here; the rest stays as the cleared block holds it.
bzJointLimit *NewLimit(BZDJoint *j, uint32_t kind)
{
    auto *l = static_cast<bzJointLimit *>(TakeChild(gJoints.limitPool, j));
    if (!l)
        return nullptr;
    l->kind = kind;
    l->joint = j;
    l->next = j->limits;
    j->limits = l;
    return l;
}

bzJointLimit *NewLimit(bzLump *a, bzLump *b, uint32_t kind)
{
    BZDJoint *j = Joint(a, b);
    return j ? NewLimit(j, kind) : nullptr;
}

// Clears the kind first, then removes the limits one at a time. A failure returns at once, leaving
// the joint and its remaining limits in the slot. An empty slot counts as success.
bzDynStatus FreeJoint(BZDJoint **slot)
{
    BZDJoint *j = *slot;
    if (!j)
        return BZ_DYN_OK;
    j->kind = 0;
    while (j->limits)
    {
        const bzDynStatus status = bz_Joint_RemoveLimit(j->limits);
        if (status != BZ_DYN_OK)
            return status;
    }
    if (j->weakness)
        bz_Pool_FreeElement(gJoints.weaknessPool, j->weakness);
    bz_MemFree(j);
    *slot = nullptr;
    return BZ_DYN_OK;
}

// The joint flag bit of the pair: base + 0 parent, + 1 world, + 2 cross.
int32_t ModeBit(bzLump *a, bzLump *b, int32_t base)
{
    BZDObject *o = Body(a);
    if (!o)
        return 0;
    // The parent is matched by body here, Body(b) == Body(parent), whereas SlotFor compares lumps.
    // Example: base 4 with B the world reads bit 5. A lump without a body reads 0.
    int32_t bit = base + 2;
    if (!b)
        bit = base + 1;
    else if (Body(b) == Body(o->mech.parent))
        bit = base;
    return (o->mech.jointFlags >> bit) & 1u;
}

// Writes a vector attribute of the lump through the controller; bz_Joint_SetPivots ignores the
// status it returns.
bzDynStatus SetVelocity(bzLump *lump, int32_t index, const bzV3 &v)
{
    return bz_DynCtl_SetAttribute(SlotOf(lump), index, &v, 0, 0, nullptr);
}

bzJointWeakness *Weakness(bzLump *a, bzLump *b)
{
    return bz_Joint_GetWeakness(a, b);
}

// A weakness with neither handler set goes back to the pool, and its thresholds go with it.
void FreeWeaknessWhenIdle(BZDJoint *j)
{
    if (j->weakness && !j->weakness->linear && !j->weakness->angular)
    {
        bz_Pool_FreeElement(gJoints.weaknessPool, j->weakness);
        j->weakness = nullptr;
    }
}

// A cone limit with cosine 0 keeps axisA within 90 degrees of axisB turned by turn, which is a
// half-space. transposed applies the inverse of the turn instead. Returns null when the cone limit
// could not be made.
bzJointLimit *HalfSpace(bzLump *a, bzLump *b, const bzV3 &axisA, const bzM33 &turn, bool transposed,
                        const bzV3 &axisB)
{
    bzV3 turned;
    if (transposed)
        bz_M33_InverseRotateV3Into(&turn, &turned, &axisB);
    else
        bz_M33_RotateV3Into(&turn, &turned, &axisB);
    return bz_Joint_AddConeLimit(a, b, &axisA, &turned, 0.0f);
}

// A copy of the joint, its limits and its weakness, a child block of the target; null when
// the joint itself cannot be had. A limit or weakness record that cannot be had leaves the copy
// with what was copied so far and *status 14.
BZDJoint *CopyJoint(const BZDJoint *from, BZDObject *target, bzDynStatus *status)
{
    BZDJoint *j = NewJoint(target);
    if (!j)
        return nullptr;
    *j = *from;
    // After the whole record is copied, the limit and weakness pointers are cleared so the copy
    // never shares the source's records.
    j->limits = nullptr;
    j->weakness = nullptr;
    *status = bz_Joint_CopyLimits(from, j);
    if (*status == BZ_DYN_OK)
        *status = bz_Joint_CopyWeakness(from, j);
    return j;
}
} // namespace

const bzM34 *bz_Joint_BodyMatrix(bzLump *lump)
{
    if (!lump)
        return &kIdentity;
    // The matrix is read through the controller attribute on every call.
    if (!lump->dynamicsElement)
        return nullptr;
    return static_cast<const bzM34 *>(bz_DynCtl_ReadAddress(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX));
}

int32_t bz_Joint_InitPools()
{
    // Each grows by whole blocks of its first size, not a smaller grow count (see bz_Pool_Create).
    if (!gJoints.limitPool)
        gJoints.limitPool = bz_Pool_Create(sizeof(bzJointLimit), 32, 1, 0);
    if (!gJoints.weaknessPool)
        gJoints.weaknessPool = bz_Pool_Create(sizeof(bzJointWeakness), 24, 1, 0);
    // Calling again keeps any pool already made; the result is 0 only when both pools exist.
    return gJoints.limitPool && gJoints.weaknessPool ? 0 : BZ_ERROR_NO_MEMORY;
}

void bz_Joint_FreePools()
{
    if (gJoints.limitPool)
        bz_Pool_Destroy(gJoints.limitPool);
    if (gJoints.weaknessPool)
        bz_Pool_Destroy(gJoints.weaknessPool);
    // Zeroing the state also clears takingWeakness and makes bz_Joint_PoolsUp report 0.
    gJoints = JointState{};
}

int32_t bz_Joint_PoolsUp()
{
    return gJoints.limitPool && gJoints.weaknessPool ? 1 : 0;
}

int32_t bz_Joint_Find(bzLump *a, bzLump *b, BZDJoint **out)
{
    BZDJoint *found = nullptr;
    if (BZDObject *o = Body(a))
    {
        // The parent joint is matched by lump pointer; the cross joint matches only when its
        // recorded partner is B's body. *out is written null when nothing matches.
        if (!b)
            found = o->worldJoint;
        else if (b == o->mech.parent)
            found = o->parentJoint;
        else if (o->secondPartner && Body(b) == o->secondPartner)
            found = o->secondJoint;
    }
    if (out)
        *out = found;
    return found ? 1 : 0;
}

int32_t bz_Joint_GetOrCreate(bzLump *a, bzLump *b, BZDJoint **out)
{
    if (out)
        *out = nullptr;
    BZDObject *o = Body(a);
    // Returns 0 when A has no body, or when a non-null B has none. Otherwise it returns the slot
    // code (world, parent or cross), whether the joint was found or made.
    if (!o || (b && !Body(b)))
        return 0;
    int32_t code = 0;
    BZDJoint **slot = SlotFor(o, b, &code);
    if (!*slot)
    {
        const bzM34 *m = nullptr;
        // A world joint needs A's dynamics matrix, whose translation becomes the world anchor. A
        // cross joint records B's body as its partner only at the moment it is made.
        if (code == BZ_JOINT_WORLD && !(m = Matrix(a)))
            return 0;
        *slot = NewJoint(o);
        if (!*slot)
            return 0;
        if (code == BZ_JOINT_WORLD)
            o->worldAnchor = m->row[3];
        else if (code == BZ_JOINT_CROSS)
            o->secondPartner = Body(b);
    }
    if (out)
        *out = *slot;
    return code;
}

BZDJoint *bz_Joint_RecordOf(bzLump *a, int32_t world)
{
    if (world)
        return Joint(a, nullptr);
    BZDObject *o = Body(a);
    if (!o)
        return nullptr;
    // The joint to the parent is the body's own slot whether or not the body hangs under a
    // parent yet: the attach keeps what the slot holds.
    if (!o->parentJoint)
        o->parentJoint = NewJoint(o);
    return o->parentJoint;
}

bzJointLimit *bz_Joint_AddLimitTo(BZDJoint *joint)
{
    // Adds a limit of kind none, to be filled later, for example by bz_Joint_FillRangeLimit.
    return joint ? NewLimit(joint, BZ_LIMIT_NONE) : nullptr;
}

bzDynStatus bz_Joint_RemoveLimitsOf(BZDJoint *joint)
{
    if (!joint)
        return BZ_ERROR_INVALID_PARAMETER;
    // Each removal unlinks the head of the list, so the loop ends when the list is empty or at the
    // first failure.
    while (joint->limits)
    {
        const bzDynStatus status = bz_Joint_RemoveLimit(joint->limits);
        if (status != BZ_DYN_OK)
            return status;
    }
    return BZ_DYN_OK;
}

bzJointWeakness *bz_Joint_WeaknessOf(BZDJoint *joint)
{
    // The record is taken lazily from the weakness pool as a child of the joint; the result is
    // null when the joint is null or no record can be had.
    if (joint && !joint->weakness)
        joint->weakness = static_cast<bzJointWeakness *>(TakeChild(gJoints.weaknessPool, joint));
    return joint ? joint->weakness : nullptr;
}

void bz_Joint_DropWeaknessOf(BZDJoint *joint)
{
    if (joint && joint->weakness)
    {
        bz_Pool_FreeElement(gJoints.weaknessPool, joint->weakness);
        joint->weakness = nullptr;
    }
}

int32_t bz_Joint_IsParentJoint(bzLump *a)
{
    BZDObject *o = Body(a);
    // These report only that the slot holds a record, whatever its modes.
    return o && o->parentJoint ? 1 : 0;
}

int32_t bz_Joint_IsWorldJoint(bzLump *a)
{
    BZDObject *o = Body(a);
    return o && o->worldJoint ? 1 : 0;
}

int32_t bz_Joint_IsCrossJoint(bzLump *a)
{
    BZDObject *o = Body(a);
    return o && o->secondJoint ? 1 : 0;
}

int32_t bz_Joint_TestModeBitLow(bzLump *a, bzLump *b)
{
    // The low, mid and high groups start at bits 1, 4 and 7, each holding the parent, world and
    // cross bit in that order.
    return ModeBit(a, b, 1);
}

int32_t bz_Joint_TestModeBitMid(bzLump *a, bzLump *b)
{
    return ModeBit(a, b, 4);
}

int32_t bz_Joint_TestModeBitHigh(bzLump *a, bzLump *b)
{
    return ModeBit(a, b, 7);
}

int32_t bz_Joint_ClearOutput(uint32_t *out)
{
    if (out)
        *out = 0;
    return 0;
}

bzDynStatus bz_Joint_ClearState(bzLump *a, bzLump *b)
{
    // Only an existing joint is cleared; having none still counts as success.
    if (BZDJoint *j = Existing(a, b))
        j->kind = 0;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_ClearLinearMode(bzLump *a, bzLump *b)
{
    if (BZDJoint *j = Existing(a, b))
        SetLinear(j, 0);
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_ClearAngularMode(bzLump *a, bzLump *b)
{
    if (BZDJoint *j = Existing(a, b))
        SetAngular(j, 0);
    return BZ_DYN_OK;
}

int32_t bz_Joint_GetLinearMode(bzLump *a, bzLump *b)
{
    BZDJoint *j = Existing(a, b);
    return j ? LinearMode(j) : 0;
}

int32_t bz_Joint_GetAngularMode(bzLump *a, bzLump *b)
{
    BZDJoint *j = Existing(a, b);
    return j ? AngularMode(j) : 0;
}

bzDynStatus bz_Joint_SetPivots(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB)
{
    // Creates the joint when missing. Success means A has a body, so o below is never null.
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    BZDObject *o = Body(a);
    bzM34 ma, mb;
    if (!PivotMatrix(a, &ma) || !PivotMatrix(b, &mb))
        return BZ_MECH_NOT_ELEMENT;
    if (pivotA && pivotB)
    {
        j->childAnchor = *pivotA;
        j->parentAnchor = *pivotB;
        // Worked example: with A's matrix unrotated, pivotA (1,0,0) and B's pivot at world
        // (5,0,0), A's new translation is (4,0,0).
        if (LinearMode(j) == BZ_JOINT_PINNED && a->dynamicsElement)
        {
            // A moves so that its pivot sits on B's: the transform the pivots are placed by,
            // with its translation moved, becomes A's dynamics matrix.
            bzM34 moved = ma;
            bzV3 onB, turned;
            bz_M34_TransformPointInto(&mb, &onB, pivotB);
            bz_M33_RotateV3Into(&ma, &turned, pivotA);
            bz_V3_SubInto(&onB, &turned, &moved.row[3]);
            bz_DynCtl_SetAttribute(SlotOf(a), BZ_MECH_DYNAMICS_MATRIX, &moved, 0, 0, nullptr);
        }
    }
    else if (pivotA)
    {
        // With one pivot given, the other becomes its image in the other frame now, so the two
        // coincide and A is not moved.
        j->childAnchor = *pivotA;
        j->parentAnchor = CarryPoint(*pivotA, &ma, &mb);
    }
    else if (pivotB)
    {
        j->parentAnchor = *pivotB;
        j->childAnchor = CarryPoint(*pivotB, &mb, &ma);
    }
    else
    {
        // With no pivot, A's origin is paired with the point of B's frame at the same place.
        j->childAnchor = bzV3{};
        j->parentAnchor = CarryPoint(bzV3{}, &ma, &mb);
    }
    if (!b)
    {
        // A world joint also keeps its anchor on the body; bz_Joint_AddPlane and
        // bz_Joint_MakeSlider read and edit that anchor.
        o->worldAnchor = j->parentAnchor;
        return BZ_DYN_OK;
    }
    // A takes over B's rigid motion: w in world space, v_A = v_B + w x r.
    BZDObject *p = Body(b);
    const bzM34 *ra = Matrix(a), *rb = Matrix(b);
    if (!ra || !rb)
        return BZ_MECH_NOT_ELEMENT;
    bzV3 w, ca, cb, r, v;
    // B's angular velocity is turned into world space by B's rotation. The lever r runs from B's
    // world centre of mass to A's. A then receives v, and w re-expressed in A's frame as its
    // omega.
    bz_M33_RotateV3Into(rb, &w, &p->angularVelocity);
    bz_M34_TransformPointInto(ra, &ca, &o->centreOfMass);
    bz_M34_TransformPointInto(rb, &cb, &p->centreOfMass);
    bz_V3_SubInto(&ca, &cb, &r);
    const bzV3 spin = Cross(w, r);
    bz_V3_AddInto(&p->linearVelocity, &spin, &v);
    bzV3 omega;
    bz_M34_InverseRotateV3Into(ra, &omega, &w);
    SetVelocity(a, BZ_MECH_OMEGA, omega);
    SetVelocity(a, BZ_MECH_VELOCITY, v);
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_GetPivots(bzLump *a, bzLump *b, bzV3 *pivotA, bzV3 *pivotB)
{
    // Reading the pivots creates the joint when it is missing.
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    if (pivotA)
        *pivotA = j->childAnchor;
    if (pivotB)
        *pivotB = j->parentAnchor;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_PinPoint(bzLump *a, bzLump *b)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    // Only the linear mode changes; the angular constraints stay as they were.
    SetLinear(j, BZ_JOINT_PINNED);
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_PinAtPivots(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB)
{
    // Pivots are set before the mode changes, so A is moved onto B's pivot only if the joint was
    // already pinned.
    const bzDynStatus status = bz_Joint_SetPivots(a, b, pivotA, pivotB);
    return status != BZ_DYN_OK ? status : bz_Joint_PinPoint(a, b);
}

bzDynStatus bz_Joint_AddLinearAxis(bzLump *a, bzLump *b, const bzV3 *direction)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    if (!direction || !Finite(*direction))
        return BZ_ERROR_INVALID_PARAMETER;
    // Each call adds one constrained direction, stored as given. Mode 0 goes to 1; mode 1 goes to
    // 2, with the hinge axis the unit cross of the two; mode 2 goes to pinned and ignores the
    // direction. Axes (1,0,0) then (0,1,0) give the hinge axis (0,0,1).
    switch (LinearMode(j))
    {
    case 0:
        j->linearAxis[0] = *direction;
        SetLinear(j, 1);
        break;
    case 1:
        j->linearAxis[1] = *direction;
        j->childHingeAxis = Unit(Cross(j->linearAxis[0], j->linearAxis[1]));
        SetLinear(j, 2);
        break;
    case 2: SetLinear(j, BZ_JOINT_PINNED); break;
    default: break;
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_AddAngularAxis(bzLump *a, bzLump *b, const bzV3 *axis)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    if (!axis || !Finite(*axis))
        return BZ_ERROR_INVALID_PARAMETER;
    // Rotations follow the same ladder. The second axis also sets the parent hinge axis, carried
    // into B's frame, and a third call locks rotation. Missing frames fail at the second step
    // before anything changes.
    switch (AngularMode(j))
    {
    case 0:
        j->angularAxis[0] = *axis;
        SetAngular(j, 1);
        break;
    case 1:
    {
        const bzM34 *ma, *mb;
        if (!Frames(a, b, &ma, &mb))
            return BZ_MECH_NOT_ELEMENT;
        j->angularAxis[1] = *axis;
        j->childHingeAxis = Unit(Cross(j->angularAxis[0], j->angularAxis[1]));
        j->parentHingeAxis = Carry(j->childHingeAxis, ma, mb);
        SetAngular(j, 2);
        break;
    }
    case 2: return bz_Joint_LockRotation(a, b);
    default: break;
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_AddPlane(bzLump *a, bzLump *b, const bzPlane *plane)
{
    if (!plane)
        return BZ_ERROR_INVALID_PARAMETER;
    const bzDynStatus status = bz_Joint_AddLinearAxis(a, b, &plane->n);
    if (status != BZ_DYN_OK)
        return status;
    BZDJoint *j = Joint(a, b);
    // j and Body(a) both exist here, since bz_Joint_AddLinearAxis succeeded. A world joint moves
    // the body's world anchor; any other joint moves B's anchor.
    bzV3 &p = b ? j->parentAnchor : Body(a)->worldAnchor;
    // Moves the anchor along n onto the plane n·p = d when n has unit length: n (0,1,0), d 2 and p
    // (3,5,0) give move -3 and p (3,2,0).
    const float move = plane->d - bz_V3_Dot(&plane->n, &p);
    p.x += plane->n.x * move;
    p.y += plane->n.y * move;
    p.z += plane->n.z * move;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_SetAxisDirection(const bzV3 *direction, bzLump *a, bzLump *b)
{
    // A missing, zero or non-finite direction is refused before the joint is made.
    if (!direction || !Finite(*direction) || bz_V3_IsZero(direction))
        return BZ_ERROR_INVALID_PARAMETER;
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    // The linear mode restarts at 0, and two axes across the direction bring it to mode 2. Only
    // the second call's status is returned.
    SetLinear(j, 0);
    bzV3 first;
    bz_V3_Perpendicular(direction, &first);
    const bzV3 second = Unit(Cross(first, *direction));
    bz_Joint_AddLinearAxis(a, b, &first);
    return bz_Joint_AddLinearAxis(a, b, &second);
}

bzDynStatus bz_Joint_SetHingeFrame(bzLump *a, bzLump *b, const bzV3 *axisA, const bzV3 *axisB)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    if ((axisA && !Finite(*axisA)) || (axisB && !Finite(*axisB)))
        return BZ_ERROR_INVALID_PARAMETER;
    bzM34 ma, mb;
    // Unlike Frames, this uses the root-relative transforms, so a lump without a dynamics matrix
    // still has a frame here.
    RootMatrix(a, &ma);
    RootMatrix(b, &mb);
    bzV3 inA, inB;
    if (!Complete(axisA, axisB, &ma, &mb, &inA, &inB) || bz_V3_IsZero(&inA))
        return BZ_ERROR_INVALID_PARAMETER;
    // Both angular axes lie across A's hinge axis, so mode 2 leaves rotation about the hinge free.
    // The hinge axes are stored as given or as carried, not normalised.
    bz_V3_Perpendicular(&inA, &j->angularAxis[0]);
    j->angularAxis[1] = Unit(Cross(j->angularAxis[0], inA));
    j->parentHingeAxis = inB;
    j->childHingeAxis = inA;
    SetAngular(j, 2);
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_LockRotation(bzLump *a, bzLump *b)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    SetAngular(j, BZ_JOINT_PINNED);
    // A world joint needs no relative matrix.
    if (!b)
        return BZ_DYN_OK;
    const bzM34 *ma, *mb;
    if (!Frames(a, b, &ma, &mb))
        return BZ_MECH_NOT_ELEMENT;
    // The transform of A relative to B is stored as A's local-to-parent attribute.
    bzM34 inverse = *mb, relative;
    bz_M34_InvertOrtho(&inverse);
    bz_MulM34Into(&inverse, &relative, ma); // A, then B's inverse
    return bz_DynCtl_SetAttribute(SlotOf(a), BZ_MECH_LOCAL_TO_PARENT, &relative, 0, 0, nullptr);
}

bzDynStatus bz_Joint_Weld(bzLump *a, bzLump *b)
{
    // Rotation is locked before the point is pinned. Unlike bz_Joint_MakeWeld, this keeps the
    // limits.
    const bzDynStatus status = bz_Joint_LockRotation(a, b);
    return status != BZ_DYN_OK ? status : bz_Joint_PinPoint(a, b);
}

bzJointLimit *bz_Joint_AddConeLimit(bzLump *a, bzLump *b, const bzV3 *axisA, const bzV3 *axisB,
                                    float cosine)
{
    const bzM34 *ma, *mb;
    // Refused when neither axis is given, the cosine is not finite, or either frame is missing.
    if ((!axisA && !axisB) || !std::isfinite(cosine) || !Frames(a, b, &ma, &mb))
        return nullptr;
    bzV3 inA, inB;
    Complete(axisA, axisB, ma, mb, &inA, &inB);
    if (!Finite(inA) || !Finite(inB) || bz_V3_IsZero(&inA) || bz_V3_IsZero(&inB))
        return nullptr;
    bzJointLimit *l = NewLimit(a, b, BZ_LIMIT_CONE);
    if (!l)
        return nullptr;
    // value1 holds the cosine as passed; bz_Joint_CreateConeLimited passes about 0.707 for 45
    // degrees.
    l->value1 = cosine;
    l->vectors[0] = inA;
    l->vectors[1] = inB;
    return l;
}

bzJointLimit *bz_Joint_Create(bzLump *a, bzLump *b, const bzV3 *primaryA, const bzV3 *secondaryA,
                              const bzV3 *primaryB, const bzV3 *secondaryB, float degrees)
{
    const bzM34 *ma, *mb;
    // Either primary axis may be missing; the missing one is carried over from the other.
    if ((!primaryA && !primaryB) || !std::isfinite(degrees) || !Frames(a, b, &ma, &mb))
        return nullptr;
    bzV3 pa, pb, sa, sb;
    Complete(primaryA, primaryB, ma, mb, &pa, &pb);
    // Without a secondary axis, one perpendicular to A's primary is made and carried into B's
    // frame.
    if (!Complete(secondaryA, secondaryB, ma, mb, &sa, &sb))
    {
        bz_V3_Perpendicular(&pa, &sa);
        sb = Carry(sa, ma, mb);
    }
    bzJointLimit *l = NewLimit(a, b, BZ_LIMIT_TWIST);
    if (!l)
        return nullptr;
    // The angle in degrees is stored as its cosine: 60 gives 0.5.
    l->value1 = std::cos(degrees * kDegrees);
    l->vectors[0] = pa;
    l->vectors[1] = pb;
    l->secondaryAxes[0] = sa;
    l->secondaryAxes[1] = sb;
    return l;
}

bzJointLimit *bz_Joint_AddRangeLimit(bzLump *a, bzLump *b, const bzV3 *axis, float minimum,
                                     float maximum)
{
    // NaN bounds and a non-finite axis are refused, but infinite bounds pass. A null axis leaves
    // vectors[1] as the new record holds it.
    if (std::isnan(minimum) || std::isnan(maximum) || (axis && !Finite(*axis)))
        return nullptr;
    bzJointLimit *l = NewLimit(a, b, BZ_LIMIT_SLIDE_RANGE);
    if (l)
        bz_Joint_FillRangeLimit(l, axis, minimum, maximum);
    return l;
}

bzJointLimit *bz_Joint_AddPlaneLimit(bzLump *a, bzLump *b, const bzPlane *plane)
{
    // A one-sided range along the normal, from d up to FLT_MAX.
    return plane ? bz_Joint_AddRangeLimit(a, b, &plane->n, plane->d, FLT_MAX) : nullptr;
}

bzJointLimit *bz_Joint_AddCentredRange(bzLump *a, bzLump *b, const bzV3 *axis, float centre,
                                       float halfWidth)
{
    // Example: centre 2 with half-width 0.5 gives the range 1.5 to 2.5.
    return bz_Joint_AddRangeLimit(a, b, axis, centre - halfWidth, centre + halfWidth);
}

bzJointLimit *bz_Joint_AddDistanceLimit(bzLump *a, bzLump *b, const bzV3 *pointA,
                                        const bzV3 *pointB, float radius)
{
    const bzM34 *ma, *mb;
    if (!std::isfinite(radius) || !Frames(a, b, &ma, &mb))
        return nullptr;
    // A missing point becomes the other's image through the frames. With both missing, A's origin
    // is paired with its matching point in B.
    bzV3 pa = pointA ? *pointA : bzV3{}, pb = pointB ? *pointB : bzV3{};
    if (!pointB)
        pb = CarryPoint(pa, ma, mb);
    else if (!pointA)
        pa = CarryPoint(pb, mb, ma);
    bzJointLimit *l = NewLimit(a, b, BZ_LIMIT_TETHER);
    if (!l)
        return nullptr;
    l->value1 = radius;
    // The squared radius is kept as well: radius 3 stores 9.
    l->value2 = radius * radius;
    l->vectors[0] = pa;
    l->vectors[1] = pb;
    return l;
}

bzJointLimit *bz_Joint_AddBareLimit(bzLump *a, bzLump *b)
{
    return NewLimit(a, b, BZ_LIMIT_NONE);
}

int32_t bz_Joint_FillRangeLimit(bzJointLimit *limit, const bzV3 *axis, float minimum, float maximum)
{
    if (!limit)
        return BZ_ERROR_INVALID_PARAMETER;
    // Overwrites whatever kind the record had.
    limit->kind = BZ_LIMIT_SLIDE_RANGE;
    if (axis)
        limit->vectors[1] = *axis;
    // The maximum goes in value1 and the minimum in value2, the reverse of the argument order.
    limit->value1 = maximum;
    limit->value2 = minimum;
    return 0;
}

bzDynStatus bz_Joint_RemoveLimit(bzJointLimit *limit)
{
    if (!limit)
        return BZ_ERROR_INVALID_PARAMETER;
    BZDJoint *j = limit->joint;
    // Only the owning joint's list is searched. A limit with no owner, or one not found on that
    // list, is reported and refused.
    for (bzJointLimit **at = j ? &j->limits : nullptr; at && *at; at = &(*at)->next)
    {
        if (*at != limit)
            continue;
        *at = limit->next;
        // The limit is marked removed before it goes back to the pool.
        limit->kind = BZ_LIMIT_REMOVED;
        bz_Pool_FreeElement(gJoints.limitPool, limit);
        return BZ_DYN_OK;
    }
    // The origin the report has always named, whatever line this source stands at now.
    constexpr int32_t kRemoveLimitLine = 578;
    bz_SetErrorOrigin("bz_DynJointsEtc", 0, kRemoveLimitLine);
    bz_ReportError("dynamics Limits", "Unable to remove limit");
    return BZ_ERROR_INVALID_PARAMETER;
}

bzDynStatus bz_Joint_RemoveAllLimits(bzLump *a, bzLump *b)
{
    // Creates the joint when missing, then empties its list.
    BZDJoint *j = Joint(a, b);
    return j ? bz_Joint_RemoveLimitsOf(j) : bzDynStatus{BZ_MECH_NOT_ELEMENT};
}

bzDynStatus bz_Joint_DropLimits(bzLump *a, bzLump *b)
{
    // With the pair's mid mode bit clear, the limits are removed and freed. With it set, the list
    // is only unhooked from the joint, and bz_Joint_RemoveLimit is not called on its records.
    if (!bz_Joint_TestModeBitMid(a, b))
        return bz_Joint_RemoveAllLimits(a, b);
    if (BZDJoint *j = Joint(a, b))
        j->limits = nullptr;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_CreateFromFrames(bzLump *a, bzLump *b, const bzV3 *pivotA,
                                      const bzV3 *primaryA, const bzV3 *secondaryA,
                                      const bzV3 *pivotB, const bzV3 *secondaryB,
                                      const bzV3 *primaryB, float firstMinimum, float firstMaximum,
                                      float secondMinimum, float secondMaximum)
{
    // Any finite angle names a turn; one that is not would give every half-space the solver
    // reads each step axes of NaN.
    const float angles[4] = {firstMinimum, firstMaximum, secondMinimum, secondMaximum};
    for (float angle : angles)
        if (!std::isfinite(angle))
            return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    // secondaryA is required; either primary may be missing. The B parameters run pivot,
    // secondary, primary.
    if ((!primaryA && !primaryB) || !secondaryA)
        return BZ_ERROR_INVALID_PARAMETER;
    BZDJoint *j = Joint(a, b);
    const bzM34 *ma, *mb;
    if (!j || !Frames(a, b, &ma, &mb))
        return BZ_MECH_NOT_ELEMENT;
    // The kind is cleared before the pivots are set, so bz_Joint_SetPivots never moves A. The
    // point is then pinned and the old limits dropped.
    j->kind = 0;
    bzDynStatus status = bz_Joint_SetPivots(a, b, pivotA, pivotB);
    if (status != BZ_DYN_OK)
        return status;
    SetLinear(j, BZ_JOINT_PINNED);
    if ((status = bz_Joint_RemoveAllLimits(a, b)) != BZ_DYN_OK)
        return status;
    Frames(a, b, &ma, &mb); // A may have moved
    bzV3 pa, pb, sa, sb;
    Complete(primaryA, primaryB, ma, mb, &pa, &pb);
    Complete(secondaryA, secondaryB, ma, mb, &sa, &sb);
    // n lies across B's primary and secondary axes, and the first range turns about it.
    const bzV3 n = Cross(pb, sb);
    if (!(bz_V3_Length(&n) > FLT_EPSILON))
        return BZ_ERROR_INVALID_PARAMETER; // parallel or zero axes
    const bzV3 unitN = Unit(n);
    bzM33 turn;
    // Example: firstMinimum -90 gives a turn of 0, so the first half-space keeps A's primary
    // within 90 degrees of B's own. With firstMaximum 90 the range is 180, so no mirrored
    // half-space is added.
    bz_M33_FromAxisAngle(&turn, &unitN, firstMinimum + 90.0f);
    // A null from HalfSpace returns as no memory, and the half-spaces added so far stay on the
    // joint.
    if (!HalfSpace(a, b, pa, turn, false, pb))
        return BZ_ERROR_NO_MEMORY;
    if (firstMaximum - firstMinimum < 180.0f && !HalfSpace(a, b, pa, turn, true, pb))
        return BZ_ERROR_NO_MEMORY;
    // With both ranges from -90 to 90, construction stops here with only the first half-space.
    if (firstMaximum - firstMinimum >= 180.0f && secondMaximum - secondMinimum >= 180.0f &&
        firstMaximum == 90.0f && secondMaximum == 90.0f)
        return BZ_DYN_OK;
    const bzV3 unitS = Unit(sb);
    // The second range turns about B's secondary axis, normalised.
    bz_M33_FromAxisAngle(&turn, &unitS, secondMinimum + 90.0f);
    if (!HalfSpace(a, b, pa, turn, false, pb))
        return BZ_ERROR_NO_MEMORY;
    if (secondMaximum - secondMinimum < 180.0f && !HalfSpace(a, b, pa, turn, true, pb))
        return BZ_ERROR_NO_MEMORY;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_CreateConeLimited(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB,
                                       const bzV3 *hingeB, const bzV3 *hingeA, const bzV3 *coneA,
                                       const bzV3 *coneB, float degrees)
{
    if (!std::isfinite(degrees))
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    // Order: clear the kind, set the pivots (A is not moved), pin the point, set the hinge frame,
    // drop the limits, add one cone. Note that hingeB comes before hingeA in the parameters. 45
    // degrees gives a cosine of about 0.707.
    j->kind = 0;
    bzDynStatus status;
    if ((status = bz_Joint_SetPivots(a, b, pivotA, pivotB)) != BZ_DYN_OK)
        return status;
    SetLinear(j, BZ_JOINT_PINNED);
    if ((status = bz_Joint_SetHingeFrame(a, b, hingeA, hingeB)) != BZ_DYN_OK)
        return status;
    if ((status = bz_Joint_RemoveAllLimits(a, b)) != BZ_DYN_OK)
        return status;
    return bz_Joint_AddConeLimit(a, b, coneA, coneB, std::cos(degrees * kDegrees))
               ? BZ_DYN_OK
               : bzDynStatus{BZ_ERROR_INVALID_PARAMETER};
}

bzDynStatus bz_Joint_CreateWithTwist(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *primaryA,
                                     const bzV3 *secondaryA, const bzV3 *pivotB,
                                     const bzV3 *secondaryB, const bzV3 *primaryB,
                                     float firstMinimum, float firstMaximum, float secondMinimum,
                                     float secondMaximum, const bzV3 *twistPrimaryA,
                                     const bzV3 *twistSecondaryA, const bzV3 *twistPrimaryB,
                                     const bzV3 *twistSecondaryB, float twist)
{
    const bzDynStatus status =
        bz_Joint_CreateFromFrames(a, b, pivotA, primaryA, secondaryA, pivotB, secondaryB, primaryB,
                                  firstMinimum, firstMaximum, secondMinimum, secondMaximum);
    if (status != BZ_DYN_OK)
        return status;
    // If the twist limit cannot be made, the joint stays as bz_Joint_CreateFromFrames built it and
    // the call reports an invalid parameter.
    return bz_Joint_Create(a, b, twistPrimaryA, twistSecondaryA, twistPrimaryB, twistSecondaryB,
                           twist)
               ? BZ_DYN_OK
               : bzDynStatus{BZ_ERROR_INVALID_PARAMETER};
}

bzDynStatus bz_Joint_MakeWeld(bzLump *a, bzLump *b)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    // Clearing first drops any axis modes, leaving only the two pinned modes.
    j->kind = 0;
    const bzDynStatus status = bz_Joint_LockRotation(a, b);
    if (status != BZ_DYN_OK)
        return status;
    // The OR keeps the angular mode that bz_Joint_LockRotation just set; limits are removed last.
    j->kind |= BZ_JOINT_PINNED;
    return bz_Joint_RemoveAllLimits(a, b);
}

bzDynStatus bz_Joint_MakeSlider(const bzV3 *direction, bzLump *a, bzLump *b, float forward,
                                float backward)
{
    if (!std::isfinite(forward) || !std::isfinite(backward))
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    j->kind = 0;
    // Each step runs only while the status stays OK: axes across the direction, rotation locked,
    // limits cleared, then one range from -backward to forward. Forward 2 with backward 1 gives -1
    // to 2.
    bzDynStatus status = bz_Joint_SetAxisDirection(direction, a, b);
    if (status == BZ_DYN_OK)
        status = bz_Joint_LockRotation(a, b);
    if (status == BZ_DYN_OK)
        status = bz_Joint_RemoveAllLimits(a, b);
    if (status == BZ_DYN_OK && !bz_Joint_AddRangeLimit(a, b, direction, -backward, forward))
        status = BZ_ERROR_NO_MEMORY;
    // The physics measures a world slider's range from the body's slide origin: the travel
    // counts from the world anchor, where the body stands now.
    if (status == BZ_DYN_OK && !b)
        Body(a)->slideOrigin = Body(a)->worldAnchor;
    return status;
}

bzDynStatus bz_Joint_MakeCylinder(const bzV3 *direction, bzLump *a, bzLump *b, const bzV3 *pivotA,
                                  const bzV3 *pivotB, const bzV3 *hingeB)
{
    BZDJoint *j = Joint(a, b);
    if (!j)
        return BZ_MECH_NOT_ELEMENT;
    j->kind = 0;
    bzDynStatus status = bz_Joint_SetPivots(a, b, pivotA, pivotB);
    if (status == BZ_DYN_OK)
        status = bz_Joint_SetAxisDirection(direction, a, b);
    // The slide direction doubles as A's hinge axis; a null hingeB is carried from it.
    if (status == BZ_DYN_OK)
        status = bz_Joint_SetHingeFrame(a, b, direction, hingeB);
    // After the hinge frame is set, kind is overwritten with a fixed value that replaces both
    // modes the steps above left.
    if (status == BZ_DYN_OK)
        j->kind = 0x402;
    return status;
}

bzDynStatus bz_Joint_Remove(bzLump *a, bzLump *b)
{
    BZDObject *o = Body(a);
    BZDJoint *j = Existing(a, b);
    // A missing body or joint counts as success.
    if (!o || !j)
        return BZ_DYN_OK;
    BZDJoint **slot = j == o->worldJoint    ? &o->worldJoint
                      : j == o->parentJoint ? &o->parentJoint
                                            : &o->secondJoint;
    const bzDynStatus status = FreeJoint(slot);
    // Emptying the cross slot also forgets the partner. If the free failed, the partner stays with
    // the joint.
    if (slot == &o->secondJoint && !*slot)
        o->secondPartner = nullptr;
    return status;
}

bzDynStatus bz_Joint_Destroy(bzLump *a, bzLump *b)
{
    // Same as bz_Joint_Remove.
    return bz_Joint_Remove(a, b);
}

bzDynStatus bz_Joint_FreeAll(bzLump *a)
{
    BZDObject *o = Body(a);
    if (!o)
        return BZ_MECH_NOT_ELEMENT;
    // Every limit goes before any joint: a limit that cannot be removed leaves all three.
    BZDJoint *const joints[3] = {o->worldJoint, o->parentJoint, o->secondJoint};
    for (BZDJoint *j : joints)
        if (j)
            if (const bzDynStatus status = bz_Joint_RemoveLimitsOf(j); status != BZ_DYN_OK)
                return status;
    // The lists are empty by now, so these frees cannot fail on a limit.
    FreeJoint(&o->worldJoint);
    FreeJoint(&o->parentJoint);
    FreeJoint(&o->secondJoint);
    o->secondPartner = nullptr;
    return BZ_DYN_OK;
}

void bz_Joint_ForgetPartner(bzLump *lump)
{
    BZDObject *going = Body(lump);
    if (!going)
        return;
    // Every element is visited. Any body whose cross partner is the departing body loses that
    // cross joint; the departing body travels through the user pointer.
    bz_Mech_ForEachElement(
        [](bzLump *l, void *user)
        {
            BZDObject *o = bz_Mech_Body(l);
            if (o && o->secondPartner && o->secondPartner == user)
            {
                FreeJoint(&o->secondJoint);
                o->secondPartner = nullptr;
            }
        },
        0, going);
}

bzDynStatus bz_Joint_CopyAll(BZDObject *source, BZDObject *target)
{
    // Only the world and parent joints are copied; the target's cross joint is left untouched.
    if (!source || !target || source == target)
        return BZ_MECH_NOT_ELEMENT;
    // The copies take the place of the target's own joints.
    if (source->worldJoint && FreeJoint(&target->worldJoint) != BZ_DYN_OK)
        return BZ_ERROR_INVALID_PARAMETER;
    if (source->parentJoint && FreeJoint(&target->parentJoint) != BZ_DYN_OK)
        return BZ_ERROR_INVALID_PARAMETER;
    bzDynStatus status = BZ_DYN_OK;
    // A joint copy that cannot be made reports no memory. A limit or weakness copy that fails
    // returns its status, with the partial copy already in place.
    if (source->worldJoint &&
        !(target->worldJoint = CopyJoint(source->worldJoint, target, &status)))
        return BZ_ERROR_NO_MEMORY;
    if (status != BZ_DYN_OK)
        return status;
    if (source->parentJoint &&
        !(target->parentJoint = CopyJoint(source->parentJoint, target, &status)))
        return BZ_ERROR_NO_MEMORY;
    return status;
}

bzDynStatus bz_Joint_CopyLimits(const BZDJoint *from, BZDJoint *to)
{
    if (!from || !to || from == to)
        return BZ_ERROR_INVALID_PARAMETER;
    // Copies are appended after the target's own limits, keeping the source order, and each
    // becomes a child of to. A failed record stops the copy, and earlier copies are kept.
    bzJointLimit **tail = &to->limits;
    while (*tail)
        tail = &(*tail)->next;
    for (const bzJointLimit *l = from->limits; l; l = l->next)
    {
        auto *copy = static_cast<bzJointLimit *>(TakeChild(gJoints.limitPool, to));
        if (!copy)
            return BZ_ERROR_NO_MEMORY;
        *copy = *l;
        copy->joint = to;
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_CopyWeakness(const BZDJoint *from, BZDJoint *to)
{
    if (!from || !to || from == to)
        return BZ_ERROR_INVALID_PARAMETER;
    if (!from->weakness)
        return BZ_DYN_OK;
    // The target's record is reused when it has one, and overwritten whole.
    if (!to->weakness)
        to->weakness = static_cast<bzJointWeakness *>(TakeChild(gJoints.weaknessPool, to));
    if (!to->weakness)
        return BZ_ERROR_NO_MEMORY;
    *to->weakness = *from->weakness;
    return BZ_DYN_OK;
}

bzJointWeakness *bz_Joint_GetWeakness(bzLump *a, bzLump *b)
{
    // While a record is being taken, nested calls get null instead of taking another.
    if (gJoints.takingWeakness)
        return nullptr;
    // Creates the joint when missing, so the getters below create both the joint and the record.
    BZDJoint *j = Joint(a, b);
    if (!j)
        return nullptr;
    if (!j->weakness)
    {
        gJoints.takingWeakness = 1;
        j->weakness = static_cast<bzJointWeakness *>(TakeChild(gJoints.weaknessPool, j));
        gJoints.takingWeakness = 0;
    }
    return j->weakness;
}

bzDynStatus bz_Joint_SetFirstWeakness(bzLump *a, bzLump *b, float threshold,
                                      bzCallbackFunction handler)
{
    bzJointWeakness *w = Weakness(a, b);
    if (!w)
        return BZ_MECH_NOT_ELEMENT;
    w->linearThreshold = threshold;
    w->linear = handler;
    // Setting a null handler while no angular handler is set returns the record to the pool,
    // threshold included.
    FreeWeaknessWhenIdle(Joint(a, b));
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_SetSecondWeakness(bzLump *a, bzLump *b, float threshold,
                                       bzCallbackFunction handler)
{
    bzJointWeakness *w = Weakness(a, b);
    if (!w)
        return BZ_MECH_NOT_ELEMENT;
    w->angularThreshold = threshold;
    w->angular = handler;
    FreeWeaknessWhenIdle(Joint(a, b));
    return BZ_DYN_OK;
}

int32_t bz_Joint_GetFirstWeakness(bzLump *a, bzLump *b, float *threshold,
                                  bzCallbackFunction *handler)
{
    bzJointWeakness *w = Weakness(a, b);
    // Without a record, threshold 0 and a null handler are written and 0 is returned.
    if (threshold)
        *threshold = w ? w->linearThreshold : 0.0f;
    if (handler)
        *handler = w ? w->linear : nullptr;
    return w ? 1 : 0;
}

int32_t bz_Joint_GetSecondWeakness(bzLump *a, bzLump *b, float *threshold,
                                   bzCallbackFunction *handler)
{
    bzJointWeakness *w = Weakness(a, b);
    if (threshold)
        *threshold = w ? w->angularThreshold : 0.0f;
    if (handler)
        *handler = w ? w->angular : nullptr;
    return w ? 1 : 0;
}

bzDynStatus bz_Joint_DisableSecondWeakness(bzLump *a, bzLump *b)
{
    bzJointWeakness *w = Weakness(a, b);
    if (!w)
        return BZ_MECH_NOT_ELEMENT;
    // The handler moves into savedAngular, and bz_Joint_EnableSecondWeakness puts it back.
    w->savedAngular = w->angular;
    w->angular = nullptr;
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_EnableSecondWeakness(bzLump *a, bzLump *b)
{
    bzJointWeakness *w = Weakness(a, b);
    if (!w)
        return BZ_MECH_NOT_ELEMENT;
    // With nothing saved, the current handler stays.
    if (w->savedAngular)
    {
        w->angular = w->savedAngular;
        w->savedAngular = nullptr;
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_Joint_PrepareChain(bzLump *a)
{
    BZDObject *body = a ? bz_Mech_Body(a) : nullptr;
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    // The body is handed to the physics to prepare its joint chain; once A has a body the call
    // always returns OK.
    bz_Phys_PrepareJointChain(body);
    return BZ_DYN_OK;
}
