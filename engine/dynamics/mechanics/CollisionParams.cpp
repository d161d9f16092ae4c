#include "dynamics/mechanics/CollisionParams.h"

#include "core/Error.h"
#include "collision/DynamicsLink.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "dynamics/mechanics/MechState.h"
#include "maths/Geometry.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <initializer_list>

namespace
{
int32_t gInPhysicsStep;
bzDynFaceList *gWorkBlock;

constexpr float kBoxMargin = 0.01f * 1.5f;
constexpr float kCacheBoxHalf = 0.01f * 10.0f;

bzCollisionCache *CacheOf(BZDObject *body)
{
    return reinterpret_cast<bzCollisionCache *>(body->collisionCache);
}

void SetBit(uint32_t *word, uint32_t bit, uintptr_t value)
{
    *word = (value & 1u) ? (*word | bit) : (*word & ~bit);
}

void DefaultBox(BZDObject *body, bzBox *out)
{
    *out = bzBox{};
    if (!body->form)
        return;
    bz_Box_Grow(&body->form->bounds, kBoxMargin, out);
}

void DefaultCacheBox(bzBox *out)
{
    for (int i = 0; i < 3; ++i)
    {
        out->min.v[i] = -kCacheBoxHalf;
        out->max.v[i] = kCacheBoxHalf;
    }
}

// Gives every body below the body (its element's children, theirs and so on) that uses its
// root's cache the cache given, its root's now.
void ShareBelow(BZDObject *body, bzDynCollisionCache *cache)
{
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
    {
        BZDObject *cb = bz_Mech_Body(c);
        if (cb->physicsFlags & BZ_COLL_USES_PARENT_CACHE)
            cb->collisionCache = cache;
        ShareBelow(cb, cache);
    }
}

void UseParentCache(BZDObject *body, uintptr_t value)
{
    if (!body->parent)
    {
        // A body with no parent body shares no root's cache, but one can still refer to its
        // root's: an element taken out of the simulation while it stays a child is unlinked from
        // its parent body and keeps what it shared. It lets go of that cache here. Kept with the
        // sharing bit cleared, the root's cache would pass for the body's own: taken out of its
        // world's list and freed with the body, and freed again under another root, while the
        // root still refreshes and frees it. Wanting its parent's cache (bit 0), the body takes
        // the root's again when it is linked under its parent once more.
        if (body->physicsFlags & BZ_COLL_USES_PARENT_CACHE)
            body->collisionCache = nullptr;
        body->physicsFlags &= ~BZ_COLL_USES_PARENT_CACHE;
        SetBit(&body->physicsFlags, BZ_COLL_WANTS_PARENT_CACHE, value);
        return;
    }
    if (!value)
    {
        if (body->physicsFlags & BZ_COLL_USES_PARENT_CACHE)
        {
            body->collisionCache = nullptr;
            body->physicsFlags &= ~BZ_COLL_USES_PARENT_CACHE;
        }
        body->physicsFlags &= ~BZ_COLL_WANTS_PARENT_CACHE;
        return;
    }
    bzDynCollisionCache *own =
        body->physicsFlags & BZ_COLL_USES_PARENT_CACHE ? nullptr : body->collisionCache;
    if (own)
        bz_ReportError("Can't use parents cache", "Object already has a cache");
    BZDObject *root = body;
    while (root->parent)
        root = root->parent;
    // Carried on past the report, the root's cache replaces the body's own. The bodies that took
    // the own cache while this body was their root are still below it (an element attached
    // under a parent keeps its children), so their root is now this root too and they share its
    // cache: they are pointed at it here, or they would keep the own cache once it is gone (the
    // attach hands the world's cache parameters to the whole tree at once).
    ShareBelow(body, root->collisionCache);
    // The own cache is then referred to by nothing. It is a block of its own, not hung on the
    // body (a pool body is no block to hang it on), and a body frees only a cache it does not
    // share: kept, it would be lost rather than freed with the body. So it goes here, out of its
    // world's list first; nothing could read it between now and the body's end.
    if (own && own != root->collisionCache)
    {
        bzDynCollisionCache **current = bz_Phys_CacheList();
        if (body->mech.world)
            bz_Phys_SetCacheList(&body->mech.world->cacheList);
        bz_Phys_UnlinkCache(own, body);
        bz_Phys_SetCacheList(current);
        bz_DynCollisionCache_Free(own);
    }
    body->collisionCache = root->collisionCache;
    body->physicsFlags |= BZ_COLL_USES_PARENT_CACHE;
    body->physicsFlags &= ~BZ_COLL_WANTS_PARENT_CACHE;
}

void ApplyToSubtree(bzLump *lump, int32_t n, uintptr_t value, bool explicitly)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (explicitly)
    {
        bz_DynCollision_MaskSet(&body->mech.parameterMask, n);
        SetCollisionParameter(n, lump, value);
    }
    else if (!bz_DynCollision_MaskTest(body->mech.parameterMask, n))
        SetCollisionParameter(n, lump, value);
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
        ApplyToSubtree(c, n, value, explicitly);
}

// A number outside 0 to 16 is reported as the set reports it; true for a known one.
bool Known(int32_t n)
{
    if (n >= 0 && n < BZ_MECH_PARAMETERS)
        return true;
    bz_ReportError("SetCollisionParameter", "Unknown parameter");
    return false;
}
} // namespace

int32_t SetCollisionParameter(int32_t n, bzLump *lump, uintptr_t value)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return 0;
    bzCollisionCache *cache = CacheOf(body);
    switch (n)
    {
    case BZ_COLL_IGNORE_WORLD: SetBit(&body->physicsFlags, BZ_COLL_FLAG_IGNORE_WORLD, value); break;
    case BZ_COLL_GROUPS: body->groupMask = static_cast<uint32_t>(value); break;
    case BZ_COLL_COLLIDES_WITH: body->ignoreMask = ~static_cast<uint32_t>(value); break;
    case BZ_COLL_CACHE_3:
    case BZ_COLL_CACHE_4:
    case BZ_COLL_CACHE_5:
    case BZ_COLL_CACHE_6:
        if (cache)
        {
            uintptr_t *words[] = {&cache->word3, &cache->word4, &cache->word5, &cache->word6};
            *words[n - BZ_COLL_CACHE_3] = value;
        }
        break;
    case BZ_COLL_CACHE_OWNER: bz_DynCollision_ResetCache(lump, value); break;
    case BZ_COLL_NOTHING: break;
    case BZ_COLL_INFINITE_INERTIA:
        SetBit(&body->physicsFlags, BZ_COLL_FLAG_INF_INERTIA, value);
        break;
    case BZ_COLL_INFINITE_MASS: SetBit(&body->physicsFlags, BZ_COLL_FLAG_INF_MASS, value); break;
    case BZ_COLL_BROKEN: body->mech.broken = static_cast<uint8_t>(value); break;
    case BZ_COLL_PARENT_CACHE: UseParentCache(body, value); break;
    case BZ_COLL_BOX:
        if (value)
            body->mech.collisionBox = *reinterpret_cast<const bzBox *>(value);
        else
            DefaultBox(body, &body->mech.collisionBox);
        break;
    case BZ_COLL_CACHE_BOX:
        if (cache)
        {
            if (value)
                cache->box = *reinterpret_cast<const bzBox *>(value);
            else
                DefaultCacheBox(&cache->box);
        }
        break;
    case BZ_COLL_WORK_BLOCK:
        if (cache)
            cache->workBlock = reinterpret_cast<void *>(value);
        break;
    case BZ_COLL_FLAG_21: SetBit(&body->physicsFlags, BZ_COLL_FLAG_PARAMETER_16, value); break;
    default: bz_ReportError("SetCollisionParameter", "Unknown parameter"); break;
    }
    return 0;
}

int32_t bz_DynCollision_GetParameter(bzLump *lump, int32_t n, uintptr_t *out)
{
    if (!out)
        return 0;
    *out = 0;
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return 0;
    bzCollisionCache *cache = CacheOf(body);
    const uint32_t flags = body->physicsFlags;
    switch (n)
    {
    case BZ_COLL_IGNORE_WORLD: *out = (flags & BZ_COLL_FLAG_IGNORE_WORLD) ? 1 : 0; break;
    case BZ_COLL_GROUPS: *out = body->groupMask; break;
    case BZ_COLL_COLLIDES_WITH: *out = static_cast<uint32_t>(~body->ignoreMask); break;
    case BZ_COLL_CACHE_3: *out = cache ? cache->word3 : 0; break;
    case BZ_COLL_CACHE_4: *out = cache ? cache->word4 : 0; break;
    case BZ_COLL_CACHE_5: *out = cache ? cache->word5 : 0; break;
    case BZ_COLL_CACHE_6: *out = cache ? cache->word6 : 0; break;
    case BZ_COLL_CACHE_OWNER:
        if (cache)
        {
            cache->faceCount = 0;
            *out = cache->owner;
        }
        break;
    case BZ_COLL_NOTHING: break;
    case BZ_COLL_INFINITE_INERTIA: *out = (flags & BZ_COLL_FLAG_INF_INERTIA) ? 1 : 0; break;
    case BZ_COLL_INFINITE_MASS: *out = (flags & BZ_COLL_FLAG_INF_MASS) ? 1 : 0; break;
    case BZ_COLL_BROKEN: *out = body->mech.broken; break;
    case BZ_COLL_PARENT_CACHE:
        *out = (flags & (BZ_COLL_WANTS_PARENT_CACHE | BZ_COLL_USES_PARENT_CACHE)) ? 1 : 0;
        break;
    case BZ_COLL_BOX: *out = reinterpret_cast<uintptr_t>(&body->mech.collisionBox); break;
    case BZ_COLL_CACHE_BOX: *out = cache ? reinterpret_cast<uintptr_t>(&cache->box) : 0; break;
    case BZ_COLL_WORK_BLOCK:
        *out = cache ? reinterpret_cast<uintptr_t>(cache->workBlock) : 0;
        break;
    case BZ_COLL_FLAG_21: *out = (flags & BZ_COLL_FLAG_PARAMETER_16) ? 1 : 0; break;
    default: bz_ReportError("SetCollisionParameter", "Unknown parameter"); break;
    }
    return 0;
}

int32_t bz_DynCollision_SetParameterBit(int32_t n, bzLump *lump, uintptr_t value)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body && n >= 0 && n < BZ_MECH_PARAMETERS)
        bz_DynCollision_MaskSet(&body->mech.parameterMask, n);
    return SetCollisionParameter(n, lump, value);
}

int32_t bz_DynCollision_SetParameterTree(int32_t n, bzLump *lump, uintptr_t value)
{
    if (Known(n) && bz_Mech_Body(lump))
        ApplyToSubtree(lump, n, value, true);
    return 0;
}

int32_t bz_DynCollision_ApplyParameter(bzLump *lump, int32_t n)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (Known(n) && body && body->mech.world)
        SetCollisionParameter(n, lump, body->mech.world->collisionDefaults[n]);
    return 0;
}

int32_t bz_DynCollision_ApplyDefaults(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !body->mech.world)
        return 0;
    for (int32_t n = 0; n < BZ_MECH_PARAMETERS; ++n)
        if (!bz_DynCollision_MaskTest(body->mech.parameterMask, n))
            SetCollisionParameter(n, lump, body->mech.world->collisionDefaults[n]);
    return 0;
}

int32_t bz_DynCollision_SetDefaultParameter(bzMechWorld *world, int32_t n, uintptr_t value)
{
    if (!Known(n))
        return 0;
    // A default for no world has nowhere to be kept and nothing to reach. Reported as an unknown
    // parameter it would name the wrong fault, and the report ends the program: the call is
    // refused with the status instead, and nothing changes.
    if (!world)
        return bzgLastError = BZ_ERROR_INVALID_HANDLE;
    if (n == BZ_COLL_BOX && value)
    {
        world->defaultCollisionBox = *reinterpret_cast<const bzBox *>(value);
        value = reinterpret_cast<uintptr_t>(&world->defaultCollisionBox);
    }
    else if (n == BZ_COLL_CACHE_BOX && value)
    {
        world->defaultCacheBox = *reinterpret_cast<const bzBox *>(value);
        value = reinterpret_cast<uintptr_t>(&world->defaultCacheBox);
    }
    world->collisionDefaults[n] = value;
    for (bzLump *e = world->firstElement; e; e = bz_Mech_Body(e)->mech.nextElement)
        ApplyToSubtree(e, n, value, false);
    return 0;
}

// Nothing in the car physics calls this: the vehicle loader gives a car's body three collision
// settings, the cache owner of its world and the cache words 3 and 4 (the vehicle services'
// setCollisionFields), but no box, and neither the car step nor the rest of the physics reads a
// body's collision box. A box of the car's would have no value to come from.
int32_t bz_DynCollision_SetBox(bzLump *lump, const bzBox *box)
{
    return bz_DynCollision_SetParameterBit(BZ_COLL_BOX, lump, reinterpret_cast<uintptr_t>(box));
}

int32_t bz_DynCollision_ApplyDefaultToChild(bzLump *lump, int32_t n)
{
    const BZDObject *body = bz_Mech_Body(lump);
    if (Known(n) && body && !bz_DynCollision_MaskTest(body->mech.parameterMask, n))
        bz_DynCollision_ApplyParameter(lump, n);
    return 0;
}

int32_t bz_DynCollision_ApplyDefaultsToTree(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return 0;
    for (int32_t n = 0; n < BZ_MECH_PARAMETERS; ++n)
        bz_DynCollision_ApplyDefaultToChild(lump, n);
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
        bz_DynCollision_ApplyDefaultsToTree(c);
    return 0;
}

int32_t bz_DynCollision_CopyParameter(bzLump *source, bzLump *target, int32_t n)
{
    const BZDObject *from = bz_Mech_Body(source);
    if (!Known(n) || !from || !bz_Mech_Body(target))
        return 0;
    if (!bz_DynCollision_MaskTest(from->mech.parameterMask, n))
        return bz_DynCollision_ApplyParameter(target, n);
    uintptr_t value = 0;
    bz_DynCollision_GetParameter(source, n, &value);
    return bz_DynCollision_SetParameterBit(n, target, value);
}

int32_t bz_DynCollision_SetDefaultBox(bzMechWorld *world, const bzBox *box)
{
    return bz_DynCollision_SetDefaultParameter(world, BZ_COLL_BOX,
                                               reinterpret_cast<uintptr_t>(box));
}

int32_t bz_DynCollision_SetDefaultCacheBox(bzMechWorld *world, const bzBox *box)
{
    return bz_DynCollision_SetDefaultParameter(world, BZ_COLL_CACHE_BOX,
                                               reinterpret_cast<uintptr_t>(box));
}

int32_t bz_DynCollision_SetWorkBlock(bzLump *lump, void *block)
{
    return bz_DynCollision_SetParameterBit(BZ_COLL_WORK_BLOCK, lump,
                                           reinterpret_cast<uintptr_t>(block));
}

int32_t bz_DynCollision_ResetCacheExplicit(bzLump *lump, uintptr_t owner)
{
    return bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_OWNER, lump, owner);
}

int32_t bz_DynCollision_ReleaseCacheOwner(bzLump *lump, uintptr_t owner)
{
    BZDObject *body = bz_Mech_Body(lump);
    const bzCollisionCache *cache = body ? CacheOf(body) : nullptr;
    if (!cache || cache->owner != owner)
        return 0;
    uintptr_t fallback = bz_DynCollision_WorldCacheOwner(body->mech.world);
    if (fallback == owner)
        fallback = 0;
    return bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_OWNER, lump, fallback);
}

// The collision code's cache keeps no read position over its faces for this to rewind: every
// reader (the world contacts, the car's probes and ellipsoid, the face queries) walks the gather
// and narrow lists by index from their first entry on each pass, and each refresh refills them
// from the first entry. A rewind in the collision code would reset nothing that anything reads;
// what is left to rewind is the mechanics' own face count.
int32_t bz_DynCollision_RewindCache(bzLump *lump, uintptr_t *owner)
{
    BZDObject *body = bz_Mech_Body(lump);
    bzCollisionCache *cache = body ? CacheOf(body) : nullptr;
    if (cache)
        cache->faceCount = 0;
    if (owner)
        *owner = cache ? cache->owner : 0;
    return 0;
}

uintptr_t bz_DynCollision_WorldCacheOwner(const bzMechWorld *world)
{
    return world ? world->collisionDefaults[BZ_COLL_CACHE_OWNER] : 0;
}

const bzBox *bz_DynCollision_WorldBox(const bzMechWorld *world)
{
    return world ? reinterpret_cast<const bzBox *>(world->collisionDefaults[BZ_COLL_BOX]) : nullptr;
}

void bz_DynCollision_WorldCacheBox(const bzMechWorld *world, bzBox *out)
{
    if (!out)
        return;
    const auto *box =
        world ? reinterpret_cast<const bzBox *>(world->collisionDefaults[BZ_COLL_CACHE_BOX])
              : nullptr;
    if (box)
        *out = *box;
    else
        DefaultCacheBox(out);
}

int32_t bz_DynCollision_CacheBox(bzLump *lump, bzBox *out)
{
    BZDObject *body = bz_Mech_Body(lump);
    const bzCollisionCache *cache = body ? CacheOf(body) : nullptr;
    if (!cache || !out)
        return 0;
    *out = cache->box;
    return 1;
}

bzCollisionCache *bz_DynCollision_GetCache(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body ? CacheOf(body) : nullptr;
}

bzCollisionCache *bz_DynCollision_CreateBodyCache(BZDObject *body)
{
    if (!body)
        return nullptr;
    if (body->collisionCache)
        return CacheOf(body);
    // One block of its own, with the collision code's face-cache record at its start rather than
    // as a child block behind a reference: the body's one cache reference is what the collision
    // code and the physics read, and one block cannot be left half made. It is not hung on the
    // body as a child block, since a pool body lies in its pool's array, no block to hang it on;
    // so whoever frees a body frees its cache with it (bz_Mech_FreeBody, the pools).
    auto *cache =
        static_cast<bzCollisionCache *>(bz_MemAlloc(sizeof(bzCollisionCache), BZ_MEM_CLEAR));
    if (cache)
        body->collisionCache = &cache->faces;
    return cache;
}

bzCollisionCache *bz_DynCollision_CreateCache(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return nullptr;
    if (body->collisionCache)
        return CacheOf(body);
    bzCollisionCache *cache = bz_DynCollision_CreateBodyCache(body);
    if (!cache)
        return nullptr;
    if (body->mech.world)
        for (int32_t n : {BZ_COLL_CACHE_BOX, BZ_COLL_WORK_BLOCK, BZ_COLL_CACHE_5, BZ_COLL_CACHE_6,
                          BZ_COLL_CACHE_3, BZ_COLL_CACHE_4})
            bz_DynCollision_ApplyParameter(lump, n);
    return cache;
}

int32_t bz_DynCollision_ResetCache(bzLump *lump, uintptr_t owner)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return 0;
    if (!body->collisionCache && owner)
        bz_DynCollision_CreateCache(lump);
    if (bzCollisionCache *cache = CacheOf(body))
    {
        cache->owner = owner;
        cache->faceCount = 0;
    }
    return 0;
}

int32_t bz_DynCollision_EnsureWorkBlock(bzMechWorld *world)
{
    if (!world || world->collisionDefaults[BZ_COLL_WORK_BLOCK])
        return 0;
    if (!gWorkBlock)
    {
        gWorkBlock = bz_DynFaceList_Create(BZ_COLL_WORK_CAPACITY);
        if (!gWorkBlock)
            return BZ_ERROR_NO_MEMORY;
    }
    return bz_DynCollision_SetDefaultParameter(world, BZ_COLL_WORK_BLOCK,
                                               reinterpret_cast<uintptr_t>(gWorkBlock));
}

void bz_DynCollision_FreeWorkBlock()
{
    if (!gWorkBlock)
        return;
    // The face area, a child block of the list, goes with it.
    bz_DynFaceList_Free(gWorkBlock);
    gWorkBlock = nullptr;
}

int32_t bz_DynCollision_RunPhysicsStep(bzMechWorld *world, bzPhysStepCallBack *hook)
{
    if (!world)
        return 0;
    bz_DynCollision_EnsureWorkBlock(world);
    if (!world->rootBodies)
        return 0;
    bz_Phys_SetCacheList(&world->cacheList);
    gInPhysicsStep = 1;
    const int32_t status = bz_Phys_Step(&world->rootBodies, hook);
    gInPhysicsStep = 0;
    bz_Phys_SetCacheList(nullptr);
    return status;
}

int32_t bz_DynCollision_InPhysicsStep()
{
    return gInPhysicsStep;
}

namespace
{
// Whether the body reaches into the box: its height first, then its own box in the world.
bool Reaches(const BZDObject *body, const bzBox &box)
{
    const float y = body->startTransform.row[3].y;
    if (y + body->radius < box.min.y || y - body->radius > box.max.y)
        return false;
    bzBox own = body->bodyBox;
    if (body->form)
        bz_Box_TransformInto(&body->form->bounds, &body->startTransform, &own);
    return bz_Box_Overlap(&own, &box) != 0;
}
} // namespace

int32_t bz_DynCollision_DormantBoxInWorld(bzLump *lump, bzBox *box)
{
    const bzBox *local =
        lump && lump->poolSlot && !lump->dynamicsObject ? bz_Collision_GetSlotBox(lump) : nullptr;
    if (!local || !box)
        return 0;
    bzM34 placed;
    bz_Lump_GetRelativeMatrix(&placed, lump, nullptr);
    bz_Box_TransformInto(local, &placed, box);
    return 1;
}

int32_t bz_DynCollision_ActivatePooledInBounds(bzLump *chain, bzMechWorld *world)
{
    if (!world)
        return 0;
    int32_t woken = 0;
    for (bzLump *lump = chain; lump; lump = lump->next)
    {
        bzBox box;
        if (!bz_DynCollision_DormantBoxInWorld(lump, &box))
            continue;
        for (const BZDObject *body = world->rootBodies; body; body = body->nextSibling)
            if (Reaches(body, box))
            {
                bz_DynObject_Activate(lump, nullptr);
                ++woken;
                break;
            }
    }
    return woken;
}

int32_t bz_DynCollision_MaskTest(uint32_t mask, int32_t n)
{
    return n >= 0 && n < 32 && (mask & (1u << n)) ? 1 : 0;
}

void bz_DynCollision_MaskSet(uint32_t *mask, int32_t n)
{
    if (mask && n >= 0 && n < 32)
        *mask |= 1u << n;
}

void bz_DynCollision_LeaveRing(BZDObject *body)
{
    if (!body || !body->solveGroup)
        return;
    // The ring is circular: the member before the body is the one whose link names it. A body
    // that was never linked (no ring) is left as it is.
    //
    // Links that never lead back to the body (its link names a ring it is not in, or a broken
    // link further on closes a loop that leaves it out) would keep the walk going for ever: a
    // second pointer that follows at half speed meets the walk once it has gone round such a
    // loop, and the body, not found, is left as it is, as is every member the walk passed.
    BZDObject *before = body->ring;
    BZDObject *behind = before;
    for (uint32_t step = 1; before && before != body && before->ring != body; ++step)
    {
        before = before->ring;
        if (step % 2 == 0)
            behind = behind->ring;
        if (before == behind)
            return;
    }
    if (!before)
        return;
    if (before != body)
        before->ring = body->ring;
    body->ring = body;
    body->solveGroup = 0;
}

int32_t bz_DynCollision_SumIndexedScale(float limit, const int32_t *indices, int32_t count)
{
    return SumIndexedScale(limit, indices, count);
}

void bz_DynCollision_UnlinkCache(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !body->collisionCache || (body->physicsFlags & BZ_COLL_USES_PARENT_CACHE))
        return;
    if (body->mech.world)
        bz_Phys_SetCacheList(&body->mech.world->cacheList);
    bz_Phys_UnlinkCache(body->collisionCache, body);
    bz_Phys_SetCacheList(nullptr);
}

void MechCollisionWorldDefaults(bzMechWorld *world)
{
    world->collisionDefaults[BZ_COLL_COLLIDES_WITH] = 0xFFFFFFFFu;
}

void MechCollisionRegister(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body->parent && (body->physicsFlags & BZ_COLL_WANTS_PARENT_CACHE))
        UseParentCache(body, 1);
}

void MechCollisionUnregister(bzLump *lump)
{
    bz_DynCollision_UnlinkCache(lump);
}

void MechCollisionLeaveParent(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return;
    if (body->physicsFlags & BZ_COLL_USES_PARENT_CACHE)
    {
        body->collisionCache = nullptr;
        body->physicsFlags =
            (body->physicsFlags & ~BZ_COLL_USES_PARENT_CACHE) | BZ_COLL_WANTS_PARENT_CACHE;
    }
    // The bodies below it that use their root's cache stay below it, and it is their root now:
    // they take its cache (none when it had taken the old root's), or they would keep the old
    // root's cache after the old root and its cache are gone.
    ShareBelow(body, body->collisionCache);
}
