// The matrix rules of lumps: chains of parent-relative matrices ended by the world or by a
// world-relative lump, the transforms between two lumps, and the switch between the modes with
// its record in the action replay ("MAKE_MATRIX_GLOBAL").
#include "scene/Lump.h"

#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "scene/SceneServices.h"

#include <cstring>

namespace
{
constexpr const char *kMatrixModeSession = "MAKE_MATRIX_GLOBAL";

int32_t Depth(const bzLump *lump)
{
    int32_t depth = 0;
    for (; lump; lump = lump->parent)
        depth++;
    return depth;
}

// Appends the lump's matrix to the accumulator and steps up its chain; a world-relative lump
// ends the chain at the world.
void StepUp(bzLump *&lump, int32_t &depth, bzM34 &accumulator)
{
    bz_M34_PostMul(&accumulator, bz_Lump_GetMatrix(lump));
    if (lump->flags & BZ_LUMP_WORLD)
    {
        lump = nullptr;
        depth = 0;
    }
    else
    {
        lump = lump->parent;
        depth--;
    }
}

intptr_t WalkWithMatrix(bzLump *lump, bzLumpMatrixWalkFunction fn, const bzM34 *matrix,
                        const bzM34 *worldToRoot, void *user)
{
    if (const intptr_t result = fn(lump, matrix, user))
        return result;
    for (bzLump *child = lump->firstChild; child;)
    {
        bzLump *next = child->next;
        bzM34 m;
        bz_MulM34Into((child->flags & BZ_LUMP_WORLD) ? worldToRoot : matrix, &m,
                      bz_Lump_GetMatrix(child));
        if (const intptr_t result = WalkWithMatrix(child, fn, &m, worldToRoot, user))
            return result;
        child = next;
    }
    return 0;
}

// A skinned model's skeleton stands at its skin's root matrix, which follows the lump's matrix
// into the new mode by the same transform. The replay's switches made for a body flip the
// type, so that only the lump's own matrix changes then.
void PostMulSkinRoot(bzLump *lump, const bzM34 *transform)
{
    if (lump->type != BZ_LUMP_TYPE_SKINNED_MODEL || !lump->object)
        return;
    if (bzM34 *root = bz_Scene_GetSkinRoot(static_cast<bzSkinInstance *>(lump->object)))
        bz_M34_PostMul(root, transform);
}
} // namespace

bzM34 *bz_Lump_GetMatrix(bzLump *lump)
{
    if (!lump)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (lump->dynamicsElement && !bz_Scene_HasOverride(lump->dynamicsObject))
    {
        if (bzM34 *attribute = bz_Scene_GetMatrixAttribute(lump->dynamicsElement))
            return attribute;
    }
    return &lump->matrix;
}

void bz_Lump_GetRelativeMatrix(bzM34 *out, bzLump *from, bzLump *to)
{
    if (!out)
        return;
    const bool toWorld = to == nullptr;
    bzM34 first, second;
    bz_M34_SetIdentity(&first);
    bz_M34_SetIdentity(&second);
    int32_t fromDepth = Depth(from);
    int32_t toDepth = Depth(to);
    // Each step lowers a depth, so the two chains meet at their common ancestor or the world.
    while (from != to)
    {
        if (fromDepth > toDepth)
            StepUp(from, fromDepth, first);
        else if (toDepth > fromDepth)
            StepUp(to, toDepth, second);
        else
        {
            StepUp(from, fromDepth, first);
            StepUp(to, toDepth, second);
        }
    }
    if (toWorld)
    {
        *out = first;
        return;
    }
    bzM34 inverse;
    bz_InverseM34Into(&second, &inverse);
    bz_MulM34Into(&inverse, out, &first);
}

void bz_Lump_PointToWorld(bzLump *lump, const bzV3 *point, bzV3 *out)
{
    if (!point || !out)
        return;
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, lump, nullptr);
    bz_M34_TransformPointInto(&m, out, point);
}

void bz_Lump_DirectionToWorld(bzLump *lump, const bzV3 *direction, bzV3 *out)
{
    if (!direction || !out)
        return;
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, lump, nullptr);
    bz_RotateV3Into(&m, out, direction);
}

bzErrorCode bz_Lump_MakeMatrixRelative(bzLump *lump)
{
    if (!lump)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    if (!(lump->flags & BZ_LUMP_WORLD))
        return BZ_ERROR_NONE;
    bzM34 worldToParent;
    bz_Lump_GetRelativeMatrix(&worldToParent, nullptr, lump->parent);
    bz_M34_PostMul(bz_Lump_GetMatrix(lump), &worldToParent);
    PostMulSkinRoot(lump, &worldToParent);
    bz_Scene_RecordMatrixMode(lump, 0);
    lump->flags &= ~BZ_LUMP_WORLD;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_MakeMatrixWorld(bzLump *lump)
{
    if (!lump)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    if (lump->flags & BZ_LUMP_WORLD)
        return BZ_ERROR_NONE;
    bzM34 parentToWorld;
    bz_Lump_GetRelativeMatrix(&parentToWorld, lump->parent, nullptr);
    bz_M34_PostMul(bz_Lump_GetMatrix(lump), &parentToWorld);
    PostMulSkinRoot(lump, &parentToWorld);
    bz_Scene_RecordMatrixMode(lump, 1);
    lump->flags |= BZ_LUMP_WORLD;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetMirror(bzLump *lump, uint32_t axes)
{
    if (!lump)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    for (int i = 0; i < 3; i++)
        if (axes & (1u << i))
            bz_V3_Negate(&lump->matrix.row[i]);
    if (bz_M33_DeterminantPlain(&lump->matrix) < 0.0f)
        lump->flags |= BZ_LUMP_MIRRORED;
    else
        lump->flags &= ~BZ_LUMP_MIRRORED;
    return BZ_ERROR_NONE;
}

intptr_t bz_Lump_WalkWithMatrix(bzLump *root, bzLumpMatrixWalkFunction fn, const bzM34 *matrix,
                                void *user)
{
    if (!root || !fn || !matrix)
        return 0;
    // A world-relative lump's matrix is carried into the root's space and then through the
    // matrix the walk starts from, as every other lump's transform is: a walk started from the
    // root's world transform (the collecting walk) hands it its world transform like the rest,
    // where the bare transform into the root's space would leave it out by the root's placement.
    // Started from the identity, as the other walks are, the two are the same.
    bzM34 worldToRoot;
    bz_Lump_GetRelativeMatrix(&worldToRoot, nullptr, root);
    bz_M34_PostMul(&worldToRoot, matrix);
    return WalkWithMatrix(root, fn, matrix, &worldToRoot, user);
}

intptr_t bz_Lump_WalkFromRoot(bzLump *root, bzLumpMatrixWalkFunction fn, void *user)
{
    return bz_Lump_WalkWithMatrix(root, fn, bz_M34_Identity(), user);
}

void bz_Lump_OffsetTree(bzLump *lump, const bzV3 *offset)
{
    if (!offset)
        return;
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        bz_V3_Add(&l->matrix.row[3], offset);
}

bzReplaySession *bz_Scene_MatrixModeSession()
{
    if (bzReplaySession *session =
            bz_Replay_FindSession(kMatrixModeSession, bz_Scene_ReplayMatrixMode))
        return session;
    return bz_Replay_CreateSession(kMatrixModeSession, 4, nullptr, nullptr,
                                   bz_Scene_ReplayMatrixMode, 0, BZ_REPLAY_UNDO_APPLY_OWN, nullptr);
}

void bz_Scene_RecordMatrixMode(bzLump *lump, uint32_t value)
{
    if (!lump || !bz_Replay_IsRecording())
        return;
    bz_Replay_RecordEvent(bz_Scene_MatrixModeSession(), reinterpret_cast<uintptr_t>(lump), &value);
}

void bz_Scene_ReplayMatrixMode(bzReplaySession *, const void *data, void *, uintptr_t key,
                               float weight)
{
    bzLump *lump = reinterpret_cast<bzLump *>(key);
    if (!lump || !data)
        return;
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    const bool world = ((value & 1) != 0) == (weight > 0.0f);
    const bool byBody = value == 2 || value == 3;
    if (byBody)
        lump->type = static_cast<uint8_t>(-lump->type);
    if (world)
        bz_Lump_MakeMatrixWorld(lump);
    else
        bz_Lump_MakeMatrixRelative(lump);
    if (byBody)
        lump->type = static_cast<uint8_t>(-lump->type);
}
