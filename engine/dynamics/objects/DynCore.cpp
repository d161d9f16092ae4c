#include "dynamics/objects/DynCore.h"

#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

namespace
{
// Child elements nest no deeper than this.
constexpr int32_t kMostDepth = 64;

bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

const bzM34 *DynamicsMatrix(bzLump *lump)
{
    return static_cast<const bzM34 *>(bz_DynCtl_ReadAddress(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX));
}

// Each child's matrix followed by the change, written back; the child's children follow.
void MoveChildObjects(bzLump *parent, const bzM34 *change, int32_t depth)
{
    const BZDObject *body = bz_Mech_Body(parent);
    if (!body || depth > kMostDepth)
        return;
    for (bzLump *child = body->mech.firstChild; child;)
    {
        const BZDObject *childBody = bz_Mech_Body(child);
        if (!childBody)
            break;
        if (const bzM34 *m = child->dynamicsElement ? DynamicsMatrix(child) : nullptr)
        {
            bzM34 moved;
            bz_MulM34Into(change, &moved, m);
            bz_DynCtl_SetAttribute(SlotOf(child), BZ_MECH_DYNAMICS_MATRIX, &moved, 0, 0, nullptr);
        }
        MoveChildObjects(child, change, depth + 1);
        child = childBody->mech.nextElement;
    }
}
} // namespace

bzDynStatus bz_Dyn_SetObjectTransform(bzLump *lump, const bzM34 *matrix)
{
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body || !lump->dynamicsElement || !matrix)
        return BZ_MECH_NOT_ELEMENT;
    const bzM34 *current = DynamicsMatrix(lump);
    if (!current)
        return BZ_MECH_NOT_ELEMENT;
    bzM34 oldInverse;
    bz_InverseM34Into(current, &oldInverse);
    const bzM34 target = *matrix; // the caller may pass the attribute itself
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX, &target, 0, 0, nullptr);
    bzM34 change;
    bz_MulM34Into(&target, &change, &oldInverse);
    MoveChildObjects(lump, &change, 0);
    // The wake is deferred by the mechanics while a physics step runs. A near-object query
    // never runs outside code while it searches, so no move can come from inside one.
    if (body->asleep && body->mech.lockState == 0)
        bz_Mech_Wake(lump);
    else
        body->asleep = 0;
    bz_DynSync_PackObjectHistory(lump);
    return 0;
}
