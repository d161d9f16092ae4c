#include "render/SceneRender.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/MaterialRecord.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "render/DrawQueue.h"
#include "render/RenderSlots.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"
#include "scene/Portals.h"

#include <cmath>
#include <cstring>

uint32_t bzgFrameCounter = 0;
uint32_t bzgLumpProcessed[23];

namespace
{
constexpr int32_t kTempStack = 1;
constexpr uint32_t kClipBits = 0xC008;
constexpr uint32_t kMaterialSkip = 0x8000; // material flag: never drawn by the walk
constexpr uint32_t kMaterialTransparentMask = 0x8000100;
constexpr uint32_t kMaterialTransparent = 0x8000000;
constexpr uint32_t kMaterialSecondQueue = 0x200;
constexpr uint32_t kMaterialNoChain1 = 0x100000;
constexpr uint32_t kMaterialChain2Tail = 0x8000000;
constexpr uint32_t kSkinDivert = 0x7800000;

} // namespace

// One opaque material entry offered to the batch pass.
struct bzSceneBatchEntry
{
    bzSceneBatchEntry *next;
    bzLump *lump;
    bzMaterialEntry *entry;
    uint32_t clip;
};

namespace
{
using BatchEntry = bzSceneBatchEntry;

bzLump *gLists[BZ_RLIST_COUNT];
uint32_t gTransforms = 0;    // view matrices composed by the last walk
uint32_t gMaxTransforms = 0; // the most of any walk
bzScenePostWalkHook gPostWalk = nullptr;
int32_t gRoomPass = 0; // PORTALS_ROOT lumps wait for the room pass in this walk

int32_t gCapacity = BZ_BATCH_DEFAULT_CAPACITY;
int32_t gCount = 0;
int32_t gOpenCapacity = 0; // the capacity of the block now open
void *gBlock = nullptr;
BatchEntry *gEntries = nullptr;
int32_t gUsed = 0;
// The batch chains run through the materials themselves (their batch fields), so a viewport
// batches any number of distinct materials without a table or an allocation per material.
bzMaterial *gChain1 = nullptr;
bzMaterial *gChain2 = nullptr;
bzMaterial *gChain2Tail = nullptr;

void Push(int32_t list, bzLump *lump)
{
    lump->renderLink = gLists[list];
    gLists[list] = lump;
}

void StoreClip(bzLump *lump, uint32_t clip)
{
    lump->flags = (lump->flags & ~kClipBits) | clip;
}

// The sphere test of a lump's view-space position with a radius; the clip flags are stored.
uint32_t PositionClip(bzLump *lump, const bzViewport *v, float radius)
{
    lump->flags &= ~kClipBits;
    const uint32_t clip = Viewport_SphereClipFlags(&lump->worldMatrix.row[3], v, radius);
    lump->flags |= clip;
    return clip;
}

bzModel *LodModel(bzLump *lump)
{
    auto *lod = static_cast<bzLumpLod *>(lump->object);
    if (!lod)
        return nullptr;
    if (lod->enable)
    {
        const bzV3 &p = lump->worldMatrix.row[3];
        const float d = bz_V3_Dot(&p, &p);
        int32_t level = BZ_LUMP_LOD_LEVELS - 1;
        for (int32_t i = 0; i < BZ_LUMP_LOD_LEVELS; ++i)
            if (lod->switchDistance[i] * lod->switchDistance[i] < d)
            {
                level = i;
                break;
            }
        // A level without a model steps back to the nearest level before it that has one, not
        // just one level: a record whose finest levels have no model would otherwise draw
        // nothing once the camera comes close, and the lump would vanish up close.
        while (level > 0 && !lod->models[level])
            --level;
        lod->currentLevel = level;
    }
    const int32_t level = lod->currentLevel;
    return level >= 0 && level < BZ_LUMP_LOD_LEVELS ? lod->models[level] : nullptr;
}

bzModel *ModelOf(bzLump *lump)
{
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_LOD: return LodModel(lump);
    case BZ_LUMP_TYPE_CLIPPED_MODEL:
        return lump->object ? static_cast<bzLumpClipped *>(lump->object)->model : nullptr;
    default: return bz_Lump_GetModel(lump);
    }
}

// The lump's render callback with a record on the stack; 1 (drawn) without one. The model and
// material the callback leaves are handed back.
int32_t CallRender(bzLump *lump, bzViewport *v, bzModel **model, bzMaterial **material)
{
    if (!lump->render)
        return 1;
    bzLumpRenderInfo info{};
    info.viewMatrix = &lump->worldMatrix;
    info.cameraMatrix = v->camera ? bz_Lump_GetMatrix(v->camera) : nullptr;
    info.viewportMatrix = &v->viewMatrix;
    info.lump = lump;
    info.viewport = v;
    info.model = model ? *model : nullptr;
    const int32_t result = lump->render(&info);
    if (model)
        *model = info.model;
    if (material)
        *material = info.material;
    return result;
}

// A first-queue entry at the lump's view depth, with no group and no material.
void QueueAtDepth(bzLump *lump, bzViewport *v)
{
    if (bzDrawQueueEntry *q = bz_DrawQueue_Add(v, lump->worldMatrix.row[3].z))
    {
        q->viewMatrix = &lump->worldMatrix;
        q->lump = lump;
    }
}

// Empties the materials' batch fields of both chains, so that no material keeps entries of a
// block that is given back, and empties the chains.
void ClearChains()
{
    for (int chain = 0; chain < 2; ++chain)
    {
        bzMaterial *m = chain == 0 ? gChain1 : gChain2;
        while (m)
        {
            bzMaterial *next = m->batchNext[chain];
            m->batchEntries[chain] = nullptr;
            m->batchNext[chain] = nullptr;
            m = next;
        }
    }
    gChain1 = gChain2 = gChain2Tail = nullptr;
}

void Batch(bzLump *lump, bzMaterialEntry *entry, bzMaterial *material, uint32_t clip)
{
    if (gCount++ >= gOpenCapacity || !gEntries)
        return;
    BatchEntry *b = &gEntries[gUsed++];
    b->lump = lump;
    b->entry = entry;
    b->clip = clip;
    const int chain =
        (lump->flags & BZ_LUMP_BATCH_CHAIN1) && !(material->flags & kMaterialNoChain1) ? 0 : 1;
    if (!material->batchEntries[chain])
    {
        if (chain == 0)
        {
            material->batchNext[0] = gChain1;
            gChain1 = material;
        }
        else if ((material->flags & kMaterialChain2Tail) && gChain2)
        {
            material->batchNext[1] = nullptr;
            gChain2Tail->batchNext[1] = material;
            gChain2Tail = material;
        }
        else
        {
            material->batchNext[1] = gChain2;
            gChain2 = material;
            if (!gChain2Tail)
                gChain2Tail = material;
        }
    }
    b->next = material->batchEntries[chain];
    material->batchEntries[chain] = b;
}

void DrawChain(bzViewport *v, int chain)
{
    for (bzMaterial *m = chain == 0 ? gChain1 : gChain2; m; m = m->batchNext[chain])
    {
        bzSlot::SetDepthTest(m);
        for (BatchEntry *b = m->batchEntries[chain]; b; b = b->next)
        {
            if (bzgRenderTable.PDSetWorldMatrix)
                bzgRenderTable.PDSetWorldMatrix(&b->lump->worldMatrix, v);
            bzSlot::DrawMaterialGroup(b->entry, m, &b->lump->worldMatrix, b->lump,
                                      static_cast<int32_t>(b->clip));
        }
        m->batchEntries[chain] = nullptr;
    }
}
} // namespace

uint32_t Viewport_SphereClipFlags(const bzV3 *centre, const bzViewport *v, float radius)
{
    const float x = centre->x, y = centre->y, z = centre->z, r = radius;
    // A radius of 0, and a centre or radius that is not a number, is outside.
    if (!(r > 0.0f) || !(x == x) || !(y == y) || !(z == z))
        return BZ_CLIP_OUTSIDE;
    if (v->nearClip - r > z || z > v->farClip + r)
        return BZ_CLIP_OUTSIDE;
    const float sx = v->sideX.x, sz = v->sideX.z, ty = v->sideY.y, tz = v->sideY.z;
    if (sz * x - sx * z > r || sz * x + sx * z < -r)
        return BZ_CLIP_OUTSIDE;
    if (tz * y - ty * z > r || tz * y + ty * z < -r)
        return BZ_CLIP_OUTSIDE;
    if (std::fabs(z - v->nearClip) < r)
        return BZ_CLIP_NEAR;
    const float gx = v->guardX.x, gz = v->guardX.z, hy = v->guardY.y, hz = v->guardY.z;
    if (gz * x - gx * z > -r || gz * x + gx * z < r || hz * y - hy * z > -r || hz * y + hy * z < r)
        return BZ_CLIP_GUARD;
    return BZ_CLIP_INSIDE;
}

int32_t Lump_SphereClipFlags(const bzViewport *v, const bzM34 *view, const bzModel *model,
                             bzLump *lump)
{
    if (!model || model->radius == 0.0f)
    {
        StoreClip(lump, BZ_CLIP_OUTSIDE);
        return 0;
    }
    bzV3 c;
    bz_M34_TransformPointInto(view, &c, &model->centre);
    const uint32_t clip = Viewport_SphereClipFlags(&c, v, model->radius);
    StoreClip(lump, clip);
    return clip != BZ_CLIP_OUTSIDE;
}

int32_t Skin_SphereClipFlags(const bzM34 *view, const bzViewport *v, const bzModel *model,
                             bzLump *lump)
{
    if (!model)
    {
        StoreClip(lump, BZ_CLIP_OUTSIDE);
        return 0;
    }
    // Centred on the root bone's model-space pose; without a skeleton on the lump's own place.
    bzV3 c = view->row[3];
    const bzSkeleton *skeleton = model->part ? model->part->skeleton : nullptr;
    bzM34 root;
    if (skeleton && bz_Skeleton_GetBoneMatrix(lump, model, skeleton->rootBone, &root) == 0)
        bz_M34_TransformPointInto(view, &c, &root.row[3]);
    const uint32_t clip = Viewport_SphereClipFlags(&c, v, model->radius);
    StoreClip(lump, clip);
    return clip != BZ_CLIP_OUTSIDE;
}

int32_t bz_Scene_OpenBatches()
{
    bz_Scene_ClearRenderLists();
    ClearChains();
    gCount = 0;
    gUsed = 0;
    gOpenCapacity = gCapacity;
    const uint32_t bytes = static_cast<uint32_t>(gOpenCapacity) * sizeof(BatchEntry);
    gBlock = bz_TempStack_Alloc(kTempStack, bytes, 0);
    if (!gBlock)
    {
        // No room: the frame's opaque groups are counted but not drawn.
        gEntries = nullptr;
        gOpenCapacity = 0;
        return BZ_ERROR_NO_MEMORY;
    }
    gEntries = static_cast<BatchEntry *>(gBlock);
    return BZ_ERROR_NONE;
}

void bz_Scene_ResetBatches()
{
    gCount = 0;
    gCapacity = BZ_BATCH_DEFAULT_CAPACITY;
}

int32_t bz_Scene_BatchCapacity()
{
    return gCapacity;
}

int32_t bz_Scene_BatchCount()
{
    return gCount;
}

bzLump *bz_Scene_GetRenderList(int32_t n)
{
    return n >= 0 && n < BZ_RLIST_COUNT ? gLists[n] : nullptr;
}

void bz_Scene_ClearRenderLists()
{
    for (int32_t i = 0; i <= 10; ++i)
        gLists[i] = nullptr;
    gLists[13] = nullptr;
}

void bz_Scene_SetPostWalkHook(bzScenePostWalkHook hook)
{
    gPostWalk = hook;
}

bzLump *bz_Scene_QueueModel(bzLump *lump, bzModel *model, bzViewport *v)
{
    if (!model)
        return lump->firstChild;
    if (lump->flags & BZ_LUMP_FACE_CAMERA)
    {
        // The view rotation followed by the camera's rotation: the model keeps its orientation
        // to the camera.
        bz_M33_PostMul(&lump->worldMatrix, bz_Lump_GetMatrix(v->camera));
    }
    bzMaterial *chosen = nullptr;
    if (!CallRender(lump, v, &model, &chosen))
        return nullptr;
    if (!model || !model->part)
        return lump->firstChild;
    bzMaterial *override = chosen                                 ? chosen
                           : (lump->flags & BZ_LUMP_HAS_MATERIAL) ? lump->material
                                                                  : nullptr;
    const bool crossing = (lump->flags & BZ_CLIP_GUARD) != 0;
    const bzModelPart *part = model->part;
    for (int32_t i = 0; i < part->entryCount; ++i)
    {
        bzMaterialEntry *entry = &part->entries[i];
        if (entry->entryFlags & 1)
            continue;
        bzMaterial *m = override ? override : entry->material;
        if (!m && lump->material && !(lump->flags & BZ_LUMP_UNCOUNTED))
            m = lump->material;
        if (!m)
            m = bz_GetDefaultMaterial();
        if (!m || (m->flags & kMaterialSkip))
            continue;
        uint32_t clip = 0;
        if (crossing)
        {
            if (model->flags & BZ_MODEL_BATCHES_SPLIT)
            {
                bzV3 c;
                bz_M34_TransformPointInto(&lump->worldMatrix, &c, &entry->centre);
                if (Viewport_SphereClipFlags(&c, v, entry->radius) == BZ_CLIP_OUTSIDE)
                    continue;
            }
            clip = 1;
        }
        if ((m->flags & kMaterialTransparentMask) == kMaterialTransparent)
        {
            bzV3 c;
            bz_M34_TransformPointInto(&lump->worldMatrix, &c, &entry->centre);
            bzDrawQueueEntry *q = (m->flags & kMaterialSecondQueue) ? bz_DrawQueue_Add2(v, c.z)
                                                                    : bz_DrawQueue_Add(v, c.z);
            ++gCount;
            if (!q)
                continue;
            q->viewMatrix = &lump->worldMatrix;
            q->entry = entry;
            q->material = m;
            q->lump = lump;
            q->flags = clip;
            continue;
        }
        Batch(lump, entry, m, clip);
    }
    return lump->firstChild;
}

bzLump *bz_Scene_RenderLump(bzLump *lump, bzViewport *v)
{
    if ((lump->flags & (uint32_t{BZ_LUMP_ACTIVE} | BZ_LUMP_SKIP_SELF)) != BZ_LUMP_ACTIVE)
        return lump->firstChild;
    if (lump->type < 23)
        ++bzgLumpProcessed[lump->type];
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_NULL:
        lump->lastDrawnFrame = bzgFrameCounter;
        // A marker for the post-walk hook: nothing in the engine sets these bits, so the list
        // stays empty unless the game marks its null lumps (no engine pass draws it).
        if (lump->renderBits[0] & 0x7)
            Push(BZ_RLIST_NULL, lump);
        break;
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_LOD:
    case BZ_LUMP_TYPE_CLIPPED_MODEL:
    {
        bzModel *model = ModelOf(lump);
        if (!Lump_SphereClipFlags(v, &lump->worldMatrix, model, lump))
            break;
        lump->lastDrawnFrame = bzgFrameCounter;
        return bz_Scene_QueueModel(lump, model, v);
    }
    case BZ_LUMP_TYPE_SKINNED_MODEL:
    {
        bzModel *model = bz_Lump_GetModel(lump);
        if (!Skin_SphereClipFlags(&lump->worldMatrix, v, model, lump))
            break;
        lump->lastDrawnFrame = bzgFrameCounter;
        // Posed here, once a frame for every skinned lump in view, whichever list it goes to:
        // the passes that draw the lists, the shadows and the render callbacks then read one
        // pose. A back end that poses again as it draws finds the pose already up to date.
        bz_Skeleton_Update(lump, model);
        if (!(lump->flags & kSkinDivert))
            bz_Scene_QueueModel(lump, model, v);
        else if (lump->flags & BZ_LUMP_CONTAINER_2)
            Push(BZ_RLIST_SHADOW, lump);
        else if (lump->flags & (uint32_t{BZ_LUMP_CONTAINER_4} | BZ_LUMP_CONTAINER_5))
            Push(BZ_RLIST_SKIN_C4, lump);
        else
            Push(BZ_RLIST_SKIN_C3, lump);
        break;
    }
    case BZ_LUMP_TYPE_SPLINE: Push(BZ_RLIST_SPLINE, lump); break;
    case BZ_LUMP_TYPE_POLYLINE: Push(BZ_RLIST_POLYLINE, lump); break;
    case BZ_LUMP_TYPE_DIRLIGHT: Push(BZ_RLIST_DIRLIGHT, lump); break;
    case BZ_LUMP_TYPE_POINTLIGHT: Push(BZ_RLIST_POINTLIGHT, lump); break;
    case BZ_LUMP_TYPE_SPOTLIGHT:
    case BZ_LUMP_TYPE_FLARELIGHT: Push(BZ_RLIST_SPOTLIGHT, lump); break;
    case BZ_LUMP_TYPE_AMBIENTLIGHT: Push(BZ_RLIST_AMBIENTLIGHT, lump); break;
    case BZ_LUMP_TYPE_BOUNDS:
    {
        // The same sphere test every placed lump takes, which keeps its clip bits; they say what
        // this frame's test found, where bits left from an earlier frame would say nothing true.
        const auto *bounds = static_cast<const bzLumpBounds *>(lump->object);
        if (!bounds || PositionClip(lump, v, bounds->radius) == BZ_CLIP_OUTSIDE)
            return nullptr;
        lump->lastDrawnFrame = bzgFrameCounter;
        break;
    }
    case BZ_LUMP_TYPE_SOUND: CallRender(lump, v, nullptr, nullptr); break;
    case BZ_LUMP_TYPE_STENCIL_SHADOW:
        if (CallRender(lump, v, nullptr, nullptr))
            Push(BZ_RLIST_SHADOW, lump);
        break;
    case BZ_LUMP_TYPE_PORTALS_ROOT:
        lump->lastDrawnFrame = bzgFrameCounter;
        if (gRoomPass)
        {
            // Its rooms are drawn by the room pass after the walk.
            Push(BZ_RLIST_PORTALS, lump);
            return nullptr;
        }
        break;
    case BZ_LUMP_TYPE_SKIDMARKS: Push(BZ_RLIST_SKIDMARKS, lump); break;
    case BZ_LUMP_TYPE_PARTICLE_EMITTER:
    {
        // A system stepped this frame waits in the first queue at its view depth.
        const auto *system = static_cast<const bzParticleSystem *>(lump->object);
        if (!system || !(system->flags & BZ_PS_STEPPED) ||
            PositionClip(lump, v, system->boundingRadius) == BZ_CLIP_OUTSIDE ||
            !CallRender(lump, v, nullptr, nullptr))
            break;
        QueueAtDepth(lump, v);
        break;
    }
    case BZ_LUMP_TYPE_POOLED_EMITTER:
    {
        // A pooled emitter waits in the first queue at its view depth.
        const auto *emitter = static_cast<const bzParticleEmitter *>(lump->object);
        if (!emitter || PositionClip(lump, v, emitter->visibilityRadius) == BZ_CLIP_OUTSIDE)
            break;
        QueueAtDepth(lump, v);
        break;
    }
    case BZ_LUMP_TYPE_QUADBLOCKARRAY:
    {
        // A quad-block array waits in the first queue at its view depth.
        const auto *array = static_cast<const bzQuadBlockArray *>(lump->object);
        if (!array || PositionClip(lump, v, array->radius) == BZ_CLIP_OUTSIDE ||
            !CallRender(lump, v, nullptr, nullptr))
            break;
        QueueAtDepth(lump, v);
        break;
    }
    case BZ_LUMP_TYPE_SPHERE_MODEL:
        if (Lump_SphereClipFlags(v, &lump->worldMatrix, static_cast<bzModel *>(lump->object), lump))
        {
            lump->lastDrawnFrame = bzgFrameCounter;
            Push(BZ_RLIST_SPHERE_MODEL, lump);
        }
        break;
    default: break;
    }
    return lump->firstChild;
}

void bz_Scene_Render(bzViewport *v)
{
    for (bzLump *&l : gLists)
        l = nullptr;
    bzLump *root = v->sceneRoot;
    if (!root || !v->camera)
        return;
    // Only a tracked camera (one with a lump portal record, which follows it as it moves) is
    // trusted to be in the room its record names: a camera registered as the child of a lump has
    // a room record fixed where it stood then, and walking the rooms from there would draw the
    // wrong ones once it moved.
    gRoomPass = (v->camera->flags & BZ_LUMP_IN_PORTALS) && bz_Portals_RoomOfLump(v->camera) >= 0
                    ? bz_Portals_IsOn()
                    : 0;
    root->worldMatrix = v->viewMatrix;
    bzLump *lump = root->firstChild;
    gTransforms = 0;
    while (lump)
    {
        ++gTransforms;
        if (lump->flags & BZ_LUMP_WORLD)
            bz_MulM34Into(&v->viewMatrix, &lump->worldMatrix, bz_Lump_GetMatrix(lump));
        else
            bz_MulM34Into(&lump->parent->worldMatrix, &lump->worldMatrix, &lump->matrix);
        bzLump *enter = bz_Scene_RenderLump(lump, v);
        if (enter && (lump->flags & BZ_LUMP_ACTIVE))
        {
            lump = enter;
            continue;
        }
        // Next sibling, else the nearest ancestor's next sibling; the walk ends at the viewport's
        // scene root, not at the first lump without a parent: a scene root may hang below another
        // lump (the game hangs its world under a common root), and climbing past it would walk
        // the root's siblings, which are other viewports' scenes.
        while (lump && lump != root && !lump->next)
            lump = lump->parent;
        lump = lump && lump != root ? lump->next : nullptr;
    }
    if (gTransforms > gMaxTransforms)
        gMaxTransforms = gTransforms;
    if (gLists[BZ_RLIST_PORTALS])
        bz_Portals_RenderRooms(v, bz_Scene_RenderLump);
    gRoomPass = 0;
    if (gPostWalk)
        gPostWalk(v, gLists);
}

int32_t bz_Scene_PrintMatrixStats(int32_t line)
{
    bz_ShowDebugMessage(line, "MaxMatrixTransforms                  == %d",
                        static_cast<int32_t>(gMaxTransforms));
    bz_ShowDebugMessage(line + 1, "MatrixTransformsLastFrame            == %d",
                        static_cast<int32_t>(gTransforms));
    return line + 2;
}

uint32_t bz_Scene_MatrixTransformsLastWalk()
{
    return gTransforms;
}

uint32_t bz_Scene_MatrixTransformsMax()
{
    return gMaxTransforms;
}

void bz_Scene_DrawBatches(bzViewport *v)
{
    if (v->flags & BZ_VIEWPORT_FOG)
        bzSlot::SetFog(v);
    else
        bzSlot::DisableFog(v);
    DrawChain(v, 0);
    if (gLists[BZ_RLIST_SHADOW])
    {
        for (bzLump *l = gLists[BZ_RLIST_SHADOW]; l; l = l->renderLink)
        {
            if (bzgRenderTable.PDSetWorldMatrix)
                bzgRenderTable.PDSetWorldMatrix(&l->worldMatrix, v);
            bzSlot::DrawShadowVolume(l, nullptr);
        }
        bzSlot::DrawShadowOverlay(v->x, v->y, v->width, v->height);
    }
    // The lumps of type 22 (list 13) are collected for a special drawing of the back end with
    // its screen-effect states put back afterwards; neither back end has such a drawing and
    // nothing makes lumps of that type, so the list is left to the post-walk hook.
    DrawChain(v, 1);
    // No render-state bits of the back end are cleared here: neither back end keeps a word of
    // such bits (each sets the states a draw needs itself).
    if (gCount > gCapacity)
        gCapacity = gCount + 128;
    if (gBlock)
        bz_TempStack_Free(kTempStack, gBlock);
    gBlock = nullptr;
    gEntries = nullptr;
    ClearChains();
}
