#include "dynamics/objects/DynPools.h"

#include "collision/DynamicsLink.h"
#include "collision/Form.h"
#include "collision/FormQuery.h"
#include "collision/Shape.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/objects/BodySetup.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/objects/Medium.h"
#include "maths/Pack.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "scene/Lump.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr uint32_t kPhys200 = 0x200;
constexpr uint32_t kPhysNoSweep = 0x8000000;
constexpr uint32_t kCallerStorage = 0x10000000; // the mechanics' mark of a body it did not allocate

// The module's state.
struct PoolState
{
    BZDPool *pools[BZ_DYNPOOL_COUNT + 1];              // index = pool number
    bzDynBindRecord *slots[BZ_DYNPOOL_BIND_SLOTS + 1]; // index = slot number
    float killHeight;
    uint32_t sweepCounter;
    bzLump *activating;
    bzCollisionDynamicsServices saved; // the collision table before ours was installed
    int32_t up;
};
PoolState gPools = {{}, {}, -FLT_MAX, 0, nullptr, {}, 0};

// The event of "POOL_(UN)BIND_OBJECT". 64-bit build: the body is the address of a pool body,
// which takes 8 bytes, so the event is 12 bytes rather than 8 with a 32-bit body; the replay
// ring holds it only while the program runs and is never stored, so no file format changes.
struct BindEvent
{
    uint8_t bind;
    uint8_t relative;
    uint8_t unused[2];
    uint8_t body[sizeof(void *)];
};

bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

bzDynBindRecord *SlotRecord(const bzLump *lump)
{
    return lump && lump->poolSlot && lump->poolSlot <= BZ_DYNPOOL_BIND_SLOTS
               ? gPools.slots[lump->poolSlot]
               : nullptr;
}

BZDPool *PoolOf(const bzDynBindRecord *record)
{
    return record && record->pool >= 1 && record->pool <= BZ_DYNPOOL_COUNT
               ? gPools.pools[record->pool]
               : nullptr;
}

bool InPool(const BZDPool *pool, const BZDObject *body)
{
    return pool && body >= pool->bodies && body < pool->bodies + pool->capacity;
}

// Whether the body is a pool body's clone of a template child.
bool InChildren(const BZDPool *pool, const BZDObject *body)
{
    return pool && pool->children && body >= pool->children &&
           body < pool->children + static_cast<size_t>(pool->capacity) * pool->childCount;
}

void Record(bzLump *lump, uint8_t bind, BZDObject *body)
{
    if (!bz_Replay_IsRecording())
        return;
    BindEvent e{};
    e.bind = bind;
    e.relative = bind && !(lump->flags & BZ_LUMP_WORLD) ? 1 : 0;
    std::memcpy(e.body, &body, sizeof body);
    bz_Replay_RecordEvent(bz_DynPool_BindSession(), reinterpret_cast<uintptr_t>(lump), &e);
}

// Gives up what a body's own world joint took from a template: the limits of a copied record
// and a shared weakness record stay the template's.
void DropCopiedWorldJoint(BZDObject *body)
{
    if (!body->worldJoint)
        return;
    if (body->mech.sharingBits & BZ_MECH_SHARED_WEAKNESS)
        body->worldJoint->weakness = nullptr;
    if (body->mech.sharingBits & BZ_MECH_COPIED_WORLD_JOINT)
        body->worldJoint->limits = nullptr;
    body->mech.sharingBits &= ~(BZ_MECH_COPIED_WORLD_JOINT | BZ_MECH_SHARED_WEAKNESS);
}

// Releases what a pool body holds of its own.
void FreeBodyParts(BZDObject *body)
{
    bz_Phys_ForgetBounceRecords(body, nullptr);
    if (!(body->mech.sharingBits & BZ_MECH_SHARED_FORM))
        bz_Form_Free(body->form);
    body->form = nullptr;
    if (body->collisionCache && !(body->physicsFlags & BZ_PHYS_SHARED_CACHE))
        bz_DynCollisionCache_Free(body->collisionCache);
    body->collisionCache = nullptr;
    if (body->parentJoint && !(body->mech.sharingBits & BZ_MECH_SHARED_PARENT_JOINT))
        bz_MemFree(body->parentJoint);
    body->parentJoint = nullptr;
    if (body->worldJoint && !(body->mech.sharingBits & BZ_MECH_SHARED_WORLD_JOINT))
    {
        DropCopiedWorldJoint(body);
        bz_MemFree(body->worldJoint);
    }
    body->worldJoint = nullptr;
}

// A fresh collision cache for the clone of a body that has one of its own: a new cache and a new
// face-cache record, nothing gathered, no owner word and no parameter words (the body's world
// gives those when it takes the body). A face cache gathers into a list of its own from the lump
// tree its owner gives it, under the owner's filters and margins; a record without them would
// never hold a world face, and the world collision would pass the body by. So the new record
// searches the template's tree with the template's filters and margins, into lists of the same
// room and growth (a window of the same rolling cache where the template's list borrows one).
// Null when memory runs out.
bzCollisionCache *FreshCache(const bzDynCollisionCache *from)
{
    auto *cache =
        static_cast<bzCollisionCache *>(bz_MemAlloc(sizeof(bzCollisionCache), BZ_MEM_CLEAR));
    if (!cache)
        return nullptr;
    bzDynCollisionCache &faces = cache->faces;
    faces.root = from->root;
    faces.lumpMask = from->lumpMask;
    faces.lumpValue = from->lumpValue;
    faces.materialMask = from->materialMask;
    faces.materialValue = from->materialValue;
    std::memcpy(faces.margins, from->margins, sizeof faces.margins);
    bool made = true;
    if (const bzDynFaceList *gather = from->gatherList)
    {
        faces.gatherList =
            gather->rollingCache
                ? bz_DynFaceList_CreateOnCache(cache, gather->rollingCache)
                : bz_DynFaceList_CreateGrowing(cache, gather->capacity, gather->growStep);
        made = faces.gatherList != nullptr;
    }
    if (const bzDynFaceList *narrow = made ? from->narrowList : nullptr)
    {
        // A block of its own, as the collision code makes it: freed with the cache.
        faces.narrowList = narrow->compact
                               ? bz_DynFaceList_CreateCompact(narrow->capacity)
                               : bz_DynFaceList_CreateGrowing(nullptr, narrow->capacity, 0);
        if (faces.narrowList)
            faces.narrowList->growStep = narrow->growStep;
        made = faces.narrowList != nullptr;
    }
    if (!made)
    {
        bz_DynCollisionCache_Free(&faces);
        return nullptr;
    }
    return cache;
}

} // namespace

bool bz_Mech_CloneBody(BZDObject *out, const BZDObject *from, uint32_t cloneOptions)
{
    *out = *from;
    out->owner = nullptr;
    out->transform = nullptr;
    out->forceList = nullptr;
    out->contactList = nullptr;
    for (auto &c : out->specialContacts)
        c = nullptr;
    out->collisionCache = nullptr;
    out->ring = out->nextSibling = out->firstChild = out->parent = out->top = nullptr;
    out->rootList = out->broadPhase = out->deferredWake = out->stepList = nullptr;
    out->flatNext = out->linkPartner = nullptr;
    out->jointRows = nullptr;
    out->jointRowCount = 0;
    out->coupling = nullptr;
    out->treeStep = nullptr;
    out->bounces = nullptr;
    out->bounceCount = 0;
    out->bounceParent = nullptr;
    out->secondPartner = nullptr;
    out->mech = BZDObject::Mechanics{};
    const bool shareJoints = (cloneOptions & 0x2) != 0;
    if (!shareJoints)
        out->parentJoint = out->worldJoint = out->secondJoint = nullptr;
    else
        out->mech.sharingBits |= (from->parentJoint ? BZ_MECH_SHARED_PARENT_JOINT : 0u) |
                                 (from->worldJoint ? BZ_MECH_SHARED_WORLD_JOINT : 0u) |
                                 (from->secondJoint ? BZ_MECH_SHARED_CROSS_JOINT : 0u);
    if (cloneOptions & 0x1)
        out->mech.sharingBits |= BZ_MECH_SHARED_FORM;
    else if (from->form)
    {
        out->form = bz_Form_Clone(nullptr, from->form);
        if (!out->form)
            return false;
    }
    if (from->collisionCache && (from->physicsFlags & BZ_PHYS_SHARED_CACHE))
    {
        // The template looks through its root's cache: the clone takes its own root's when it
        // is hung under its parent (collision parameter 12's wish).
        out->physicsFlags =
            (out->physicsFlags & ~BZ_PHYS_SHARED_CACHE) | BZ_COLL_WANTS_PARENT_CACHE;
    }
    else if (from->collisionCache)
    {
        bzCollisionCache *cache = FreshCache(from->collisionCache);
        if (!cache)
        {
            FreeBodyParts(out);
            return false;
        }
        out->collisionCache = &cache->faces;
    }
    return true;
}

namespace
{
// The template's child bodies below the lump (node parent), in pre-order into out (room
// records); the count, out or not. A child counts when its body is an element under the lump.
uint32_t GatherNodes(bzLump *lump, uint32_t parent, bzDynPoolNode *out, uint32_t count,
                     uint32_t room)
{
    uint32_t ordinal = 0;
    for (bzLump *c = lump->firstChild; c; c = c->next, ordinal++)
    {
        const BZDObject *cb = bz_Mech_Body(c);
        if (!cb || cb->mech.parent != lump)
            continue;
        const uint32_t self = ++count; // the child's node number
        if (out && self <= room)
            out[self - 1] = bzDynPoolNode{c, parent, ordinal};
        count = GatherNodes(c, self, out, count, room);
    }
    return count;
}

// Clones the template body and its children into pool body i; false (nothing kept) on failure.
bool CloneSet(BZDPool *pool, uint32_t i, const BZDObject *t, uint32_t cloneOptions)
{
    if (!bz_Mech_CloneBody(&pool->bodies[i], t, cloneOptions))
        return false;
    BZDObject *set = pool->children + static_cast<size_t>(i) * pool->childCount;
    for (uint32_t k = 0; k < pool->childCount; k++)
        if (!bz_Mech_CloneBody(&set[k], bz_Mech_Body(pool->nodes[k].templateLump), cloneOptions))
        {
            while (k--)
                FreeBodyParts(&set[k]);
            FreeBodyParts(&pool->bodies[i]);
            return false;
        }
    return true;
}

// Frees what pool body i and its child clones hold.
void FreeSet(BZDPool *pool, uint32_t i)
{
    BZDObject *set = pool->children + static_cast<size_t>(i) * pool->childCount;
    for (uint32_t k = 0; k < pool->childCount; k++)
        FreeBodyParts(&set[k]);
    FreeBodyParts(&pool->bodies[i]);
}

// The free clone the lump takes: the clone, under its parent lump's pool body, of the template
// child at the lump's place among its parent's children (that child's body in *templateBody);
// null when there is none.
BZDObject *ChildClone(const bzLump *lump, const BZDPool *pool, const BZDObject **templateBody)
{
    if (!pool->childCount || !lump->parent)
        return nullptr;
    const BZDObject *pb = bz_Mech_Body(lump->parent);
    size_t set = 0;
    uint32_t node = 0;
    if (InPool(pool, pb))
        set = static_cast<size_t>(pb - pool->bodies);
    else if (InChildren(pool, pb))
    {
        const auto index = static_cast<size_t>(pb - pool->children);
        set = index / pool->childCount;
        node = static_cast<uint32_t>(index % pool->childCount) + 1;
    }
    else
        return nullptr;
    uint32_t ordinal = 0;
    for (const bzLump *c = lump->parent->firstChild; c && c != lump; c = c->next)
        ordinal++;
    for (uint32_t k = 0; k < pool->childCount; k++)
        if (pool->nodes[k].parent == node && pool->nodes[k].ordinal == ordinal)
        {
            BZDObject *b = &pool->children[set * pool->childCount + k];
            *templateBody = bz_Mech_Body(pool->nodes[k].templateLump);
            return b->owner || !*templateBody ? nullptr : b;
        }
    return nullptr;
}

// Binds one lump (the bind request of the slot).
int32_t BindLump(bzLump *lump, uint32_t slot, uint16_t defaultFlags)
{
    bzDynBindRecord *r = gPools.slots[slot];
    BZDObject *own = bz_Mech_Body(lump);
    // A dormant lump has no body of its own yet: it is judged by the body it will be handed, a
    // copy of the slot's template body (else of its pool's template body), so that a mask that
    // picks bodies by their flags also keeps dormant lumps of the wrong kind out of the slot.
    const BZDPool *servedBy = PoolOf(r);
    const BZDObject *judged = own               ? own
                              : r->templateLump ? bz_Mech_Body(r->templateLump)
                              : servedBy && servedBy->templateLump
                                  ? bz_Mech_Body(servedBy->templateLump)
                                  : nullptr;
    if (r->mask && judged && (judged->mechanicsFlags & r->mask) != r->value)
        return 0;
    if (bzDynBindRecord *old = SlotRecord(lump))
    {
        old->bound--;
        if (BZDPool *p = PoolOf(old))
            p->bound--;
    }
    BZDPool *pool = PoolOf(r);
    if (!r->form && !(own && own->form))
    {
        bzLump *modelLump = bz_Lump_GetModel(lump) || !lump->parent ? lump : lump->parent;
        r->form = bz_Form_CreateOfKind(nullptr, bz_Lump_GetModel(modelLump), r->formKind);
        if (r->form)
        {
            bz_Form_CalcBounds(r->form, 1);
            r->ownsForm = 1;
        }
    }
    if (r->mass == 0.0f && !(own && own->mass > 0.0f))
    {
        float density = r->density;
        if (density == 0.0f)
        {
            BZDSubstance s{};
            const uint32_t substance = r->substance ? r->substance : (own ? own->substance : 0);
            bz_Substance_GetProperties(substance, &s);
            density = s.density != 0.0f ? s.density : 1.0f;
        }
        const bzForm *form = r->form ? r->form : (own ? own->form : nullptr);
        r->mass = bz_Dyn_MassFromDensity(form, density, r->distribution);
        if (r->distribution != 0.0f)
        {
            const bzV3 h{{{r->distribution, r->distribution, r->distribution}}};
            bz_Dyn_BoxInertia(form, &r->centreOfMass, r->mass, &h, &r->moments);
            r->flags |= BZ_BINDREC_MOMENTS;
        }
    }
    uint16_t flags = r->templateLump ? r->templateLump->poolFlags : defaultFlags;
    const BZDObject *t = r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
    if (t && (t->firstChild || t->mech.firstChild))
        flags |= BZ_BIND_CHILDREN;
    // Bits 0x1 and 0x2 tell of this lump's own body (one was handed to it; it holds one now), so
    // they stay the lump's: a template that is itself a pooled lump with a body would otherwise
    // make the lump claim a body it never had, and a lump bound again while it holds its body
    // would seem to have none.
    lump->poolFlags =
        static_cast<uint16_t>((flags & ~BZ_BIND_HAS_BODY) | (lump->poolFlags & BZ_BIND_HAS_BODY));
    lump->poolSlot = static_cast<uint16_t>(slot);
    r->bound++;
    if (pool)
        pool->bound++;
    return 0;
}

// With flag 0x40 the body takes the template's world joint: shared when it has none of its own,
// else copied into its own record, which keeps its own weakness record; with flag 0x100 that
// weakness record is the template's (shared when the body has none, else a copy). A lump with
// bind mark 0x8, or a template without a world joint, empties the body's world joint (a shared
// one is given up).
void ApplyWorldJoint(const bzLump *lump, BZDObject *body, const BZDObject *t,
                     const bzDynBindRecord *r)
{
    if (!(r->flags & BZ_BINDREC_SHARE_WORLD_JOINT) || !t)
        return;
    const bool shared = (body->mech.sharingBits & BZ_MECH_SHARED_WORLD_JOINT) != 0;
    if (!t->worldJoint || (lump->poolFlags & BZ_BIND_MARK))
    {
        if (shared)
        {
            body->worldJoint = nullptr;
            body->mech.sharingBits &= ~BZ_MECH_SHARED_WORLD_JOINT;
        }
        else if (body->worldJoint)
        {
            DropCopiedWorldJoint(body);
            body->worldJoint->kind = 0;
            body->worldJoint->limits = nullptr;
        }
        return;
    }
    if (!body->worldJoint)
    {
        body->worldJoint = t->worldJoint;
        body->mech.sharingBits |= BZ_MECH_SHARED_WORLD_JOINT;
        return;
    }
    if (shared)
        return;
    DropCopiedWorldJoint(body);
    bzPhysJointWeakness *own = body->worldJoint->weakness;
    *body->worldJoint = *t->worldJoint;
    body->worldJoint->weakness = own;
    body->mech.sharingBits |= BZ_MECH_COPIED_WORLD_JOINT;
    const bzPhysJointWeakness *theirs = t->worldJoint->weakness;
    if (!(r->flags & BZ_BINDREC_SHARE_WEAKNESS) || !theirs)
        return;
    if (!own)
    {
        body->worldJoint->weakness = const_cast<bzPhysJointWeakness *>(theirs);
        body->mech.sharingBits |= BZ_MECH_SHARED_WEAKNESS;
    }
    else
        *own = *theirs;
}

} // namespace

void bz_DynObject_ApplySlot(bzLump *lump, BZDObject *body, const bzDynBindRecord *r,
                            const BZDPool *pool)
{
    if (r->mass != 0.0f)
        body->mass = r->mass;
    if (r->flags & BZ_BINDREC_MOMENTS)
        body->principalMoments = r->moments;
    if (r->substance)
        body->substance = static_cast<int32_t>(r->substance);
    if (r->density != 0.0f)
        body->density = r->density;
    // A form of the slot's own (its template's when that is not the pool's) is shared by its
    // bodies; the pool's template's form each has a copy of.
    const BZDObject *templateBody = r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
    const BZDObject *poolBody = pool->templateLump ? bz_Mech_Body(pool->templateLump) : nullptr;
    bzForm *poolForm = poolBody ? poolBody->form : nullptr;
    if (r->form && r->form != poolForm && body->form != r->form)
    {
        if (!(body->mech.sharingBits & BZ_MECH_SHARED_FORM))
            bz_Form_Free(body->form);
        body->form = r->form;
        body->mech.sharingBits |= BZ_MECH_SHARED_FORM;
    }
    else if (poolForm && body->form != poolForm && (!r->form || r->form == poolForm) &&
             (body->mech.sharingBits & BZ_MECH_SHARED_FORM))
    {
        // Back from another slot's form: the pool's form again, shared or a copy as made.
        bzForm *form = pool->sharesForm ? poolForm : bz_Form_Clone(nullptr, poolForm);
        if (form)
        {
            body->form = form;
            if (!pool->sharesForm)
                body->mech.sharingBits &= ~BZ_MECH_SHARED_FORM;
        }
    }
    if (r->flags & BZ_BINDREC_CENTRE)
        body->centreOfMass = r->centreOfMass;
    bz_Body_SetInverses(body); // the mass and moments the body now has, not its template's
    ApplyWorldJoint(lump, body, templateBody, r);
    if (r->handOut)
        r->handOut(lump);
    if (const BZDObject *t = templateBody)
    {
        body->physicsFlags = (body->physicsFlags & 0x7FFFFFFFu) | (t->physicsFlags & 0x80000000u);
        body->secondFlags = (body->secondFlags & ~1u) | (t->secondFlags & 1u);
    }
    if (lump->poolFlags & BZ_BIND_PHYS_200)
        body->physicsFlags |= kPhys200;
    else
        body->physicsFlags &= ~kPhys200;
}

namespace
{
// Gives the body back; a pool body goes on the free list, a child clone stays with its set.
void ReturnBody(bzLump *lump, BZDObject *body, bzDynBindRecord *r, BZDPool *pool, bool child)
{
    if (r && r->returned)
        r->returned(lump);
    bz_Body_ReturnAllContacts(body);
    bz_Mech_DestroyElement(lump, 0);
    body->mech.sharingBits &= ~kCallerStorage;
    lump->poolFlags &= ~BZ_BIND_BODY_OUT;
    Record(lump, 0, body);
    if (!child)
    {
        pool->freeStack[pool->freeCount++] = body;
        pool->inUse--;
    }
    // Joint data shared with the template goes back with the body.
    if (body->mech.sharingBits & BZ_MECH_SHARED_PARENT_JOINT)
        body->parentJoint = nullptr;
    if (body->mech.sharingBits & BZ_MECH_SHARED_WORLD_JOINT)
        body->worldJoint = nullptr;
    if (body->mech.sharingBits & BZ_MECH_SHARED_CROSS_JOINT)
        body->secondJoint = nullptr;
    if (!(body->mech.sharingBits & BZ_MECH_SHARED_WORLD_JOINT))
        DropCopiedWorldJoint(body);
    body->mech.sharingBits &=
        ~(BZ_MECH_SHARED_PARENT_JOINT | BZ_MECH_SHARED_WORLD_JOINT | BZ_MECH_SHARED_CROSS_JOINT);
    if (body->physicsFlags & kPhys200)
        lump->poolFlags |= BZ_BIND_PHYS_200;
    else
        lump->poolFlags &= ~BZ_BIND_PHYS_200;
    if (body->mech.broken)
        lump->poolFlags |= BZ_BIND_BROKEN;
    else
        lump->poolFlags &= ~BZ_BIND_BROKEN;
}

bool IsRoot(const BZDObject *b)
{
    return !b->mech.parent;
}

// Takes back one body for the lump by priority; true when one went back.
bool TakeBackByPriority(BZDPool *pool, bzDynBindRecord *r, bzLump *lump)
{
    if (!r->priority)
        return false;
    const float p = r->priority(lump);
    bzLump *chosen = nullptr;
    for (uint32_t i = 0; i < pool->capacity; i++)
    {
        BZDObject *b = &pool->bodies[i];
        auto *owner = static_cast<bzLump *>(b->owner);
        // The touched byte belongs to the physics, which as built here never sets it: nothing
        // in the step gives it a meaning, and a meaning made up here would take bodies out of
        // the choice by a rule no part of the engine keeps. It stays 0 and passes over no body;
        // the test is kept for a physics that marks its bodies.
        if (!owner || !IsRoot(b) || b->mech.touched || b == &bzgPhysSpecialBody ||
            (b->solveGroup && b->solveGroup == bzgPhysSpecialBody.solveGroup))
            continue;
        const bzDynBindRecord *own = SlotRecord(owner);
        if (!own || !own->priority)
        {
            chosen = owner;
            break;
        }
        if (owner != lump && owner != lump->parent && owner != gPools.activating &&
            own->priority(owner) < p)
            chosen = owner;
    }
    if (!chosen)
        return false;
    bz_Mech_Body(chosen)->physicsFlags |= kPhys200;
    bz_DynObject_Deactivate(chosen);
    return true;
}

// Hangs the lump's new body under its parent lump, sharing the template's joint when it has
// one (a shared joint is left as the template shaped it: no pivots are set up).
bzDynStatus AttachUnder(bzLump *lump, BZDObject *body, const BZDObject *t, const bzDynBindRecord *r)
{
    if (t->parentJoint)
    {
        body->parentJoint = t->parentJoint;
        body->mech.sharingBits |= BZ_MECH_SHARED_PARENT_JOINT;
    }
    return bz_Mech_AttachChild(lump->parent, lump, nullptr, nullptr, r->activationFlags);
}

// What a body placed in its world or under its parent takes from the slot: its sleep from its
// parent's (a root starts asleep); with record flag 0x200 the template's collision box and cache
// box (parameters 13 and 14, each as the template has it: its own value set explicitly, or its
// world's default); collision parameter 7 from the slot, or the template's own when the slot
// gives none; the medium; a cache that starts counting again and the broken byte. The lump's bind
// flag 0x4 then says the settings were applied.
void Settle(bzLump *lump, BZDObject *body, const bzDynBindRecord *r)
{
    lump->poolFlags |= BZ_BIND_HAS_BODY;
    const BZDObject *parent = body->mech.parent ? bz_Mech_Body(body->mech.parent) : nullptr;
    bz_Mech_SetAsleep(lump, parent ? parent->asleep : 1);
    bzLump *templateLump = r->templateLump;
    const BZDObject *t = templateLump ? bz_Mech_Body(templateLump) : nullptr;
    if ((r->flags & BZ_BINDREC_MORE_PARAMETERS) && t)
        for (int32_t n : {BZ_COLL_BOX, BZ_COLL_CACHE_BOX})
            bz_DynCollision_CopyParameter(templateLump, lump, n);
    if (r->parameter7)
        bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_OWNER, lump, r->parameter7);
    else if (t && bz_DynCollision_MaskTest(t->mech.parameterMask, BZ_COLL_CACHE_OWNER))
    {
        // The template's owner word, read without the getter, which would also start the
        // template's own face count again.
        const auto *cache = reinterpret_cast<const bzCollisionCache *>(t->collisionCache);
        bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_OWNER, lump, cache ? cache->owner : 0);
    }
    // (Without an explicit setting on the template the body keeps the world's default it took
    // when it was placed.) The slot's medium: the body feels the default medium's weight and
    // drag as its template did.
    if (r->mediumForceFlags)
        bz_Mech_SetMedium(lump, r->mediumForceFlags, r->mediumMode);
    lump->poolFlags |= BZ_BIND_APPLIED;
    if (bzCollisionCache *cache = bz_DynCollision_GetCache(lump))
        cache->faceCount = 0;
    if (lump->poolFlags & BZ_BIND_BROKEN)
        bz_DynCollision_SetParameterBit(BZ_COLL_BROKEN, lump, 1);
    else
        body->mech.broken = 0;
}

// The physics flags a handed-out body takes from its template with the group and ignore bits:
// the bits that say what it collides with.
constexpr uint32_t kTakenCollisionFlags = BZ_PHYS_NO_COLLISION | BZ_PHYS_NO_BODY_CONTACT |
                                          BZ_PHYS_PAIR_EXCLUSIVE | BZ_PHYS_IGNORE_WORLD |
                                          BZ_PHYS_NO_WORLD_CONTACTS;
// The collision parameters those stand for (0 ignore the world, 1 groups, 2 collides with): set
// explicitly on the template, they stay so on the body, so that its world's defaults do not
// undo them when it is placed.
constexpr uint32_t kTakenCollisionParameters =
    (1u << BZ_COLL_IGNORE_WORLD) | (1u << BZ_COLL_GROUPS) | (1u << BZ_COLL_COLLIDES_WITH);

// Makes the body the lump's and gives it the template's contacts and collision settings.
void HandOver(bzLump *lump, BZDObject *body, const BZDObject *t)
{
    body->linearVelocity = body->angularVelocity = bzV3{};
    body->mech.physicsCount = 0;
    bz_Mech_CreateBody(lump, body, body->form);
    if (t)
    {
        bz_Body_CopyContacts(body, t);
        body->groupMask = t->groupMask;
        body->ignoreMask = t->ignoreMask;
        body->physicsFlags =
            (body->physicsFlags & ~kTakenCollisionFlags) | (t->physicsFlags & kTakenCollisionFlags);
        body->mech.parameterMask = (body->mech.parameterMask & ~kTakenCollisionParameters) |
                                   (t->mech.parameterMask & kTakenCollisionParameters);
    }
}

// Hands the lump a body: 3, or 4 when none can be had.
int32_t TakeBody(bzLump *lump, bzDynBindRecord *r, BZDPool *pool)
{
    if (!pool->freeCount)
        TakeBackByPriority(pool, r, lump);
    if (!pool->freeCount)
    {
        if (r->noBody)
            r->noBody(r->pool, lump);
        return BZ_ACTIVATE_NO_BODY;
    }
    BZDObject *body = pool->freeStack[pool->freeCount - 1];
    Record(lump, 1, body);
    pool->freeCount--;
    bz_DynObject_ApplySlot(lump, body, r, pool);
    const BZDObject *t = r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
    HandOver(lump, body, t);
    bzDynStatus status;
    // A jointed template's body hangs under its parent lump's body. A parent without one (a
    // parent not bound to any slot, which activation does not climb to) has nothing to hang it
    // from: the body goes into the world free, rather than being counted out while it is
    // neither in a world nor under a parent.
    if (t && t->parentJoint && lump->parent && bz_Mech_Body(lump->parent))
        status = AttachUnder(lump, body, t, r);
    else
        status = bz_Mech_AddToWorld(lump, r->world, nullptr, nullptr, 0);
    if (status == BZ_DYN_OK)
        Settle(lump, body, r);
    pool->inUse++;
    return BZ_ACTIVATE_DONE;
}

// Hands the lump its parent's clone of a template child (t): 3, or 4 when it cannot hang under
// its parent. The clone takes the slot's hand-out steps that fit a child: the world joint (of
// its template child, the body it copies), the hand-out callback and bind flag 0x10 as physics
// flag 0x200. The slot's mass, moments, form, density and centre of mass are not put on it: they
// are the settings of the tree's top body, and a child keeps those of its template child. It is
// not counted in use either: the count tells how many of the pool's capacity bodies are out
// (capacity minus in use are free), and a clone is none of them but goes out and back with the
// pool body it belongs to.
int32_t TakeChildClone(bzLump *lump, bzDynBindRecord *r, BZDPool *pool, BZDObject *body,
                       const BZDObject *t)
{
    Record(lump, 1, body);
    ApplyWorldJoint(lump, body, t, r);
    if (r->handOut)
        r->handOut(lump);
    if (lump->poolFlags & BZ_BIND_PHYS_200)
        body->physicsFlags |= kPhys200;
    else
        body->physicsFlags &= ~kPhys200;
    HandOver(lump, body, t);
    if (AttachUnder(lump, body, t, r) != BZ_DYN_OK)
    {
        ReturnBody(lump, body, r, pool, true);
        return BZ_ACTIVATE_NO_BODY;
    }
    Settle(lump, body, r);
    return BZ_ACTIVATE_DONE;
}

void ApplyBindEvent(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    auto *lump = reinterpret_cast<bzLump *>(key);
    if (!lump || !data)
        return;
    BindEvent e;
    std::memcpy(&e, data, sizeof e);
    BZDObject *body;
    std::memcpy(&body, e.body, sizeof body);
    if ((e.bind == 1) == (weight > 0.0f))
    {
        const auto *element = static_cast<const bzDynElement *>(lump->dynamicsElement);
        if (!body || (element && !(element->flags & BZ_DYN_ELEMENT_SUSPENDED)))
            return;
        if (element)
        {
            // A suspended element gives way to the recorded body: a body of its own is freed
            // with it, a pool's (storage the mechanics did not allocate) only unhooked.
            if (BZDObject *held = bz_Mech_Body(lump))
            {
                const bool pooled = (held->mech.sharingBits & kCallerStorage) != 0;
                bz_Mech_DestroyElement(lump, pooled ? 0 : 1);
                if (pooled)
                    held->mech.sharingBits &= ~kCallerStorage;
            }
            else
                bz_DynCtl_DestroyElement(SlotOf(lump));
        }
        bz_Mech_CreateBody(lump, body, body->form);
        if (e.relative)
            bz_Lump_MakeMatrixWorld(lump);
        body->startTransform = lump->matrix;
    }
    else if (lump->dynamicsElement && bz_Mech_Body(lump))
    {
        lump->matrix = bz_Mech_Body(lump)->startTransform;
        bz_Mech_DestroyElement(lump, 0);
        body->mech.sharingBits &= ~kCallerStorage;
        if (e.relative)
            bz_Lump_MakeMatrixRelative(lump);
    }
}

void ApplyVelocityEvent(bzReplaySession *, const void *data, void *, uintptr_t key, float)
{
    auto *lump = reinterpret_cast<bzLump *>(key);
    if (!lump || !data || !bz_Mech_Body(lump))
        return;
    uint16_t packed[3];
    std::memcpy(packed, data, sizeof packed);
    bzV3 v;
    bz_UnpackV3_16(packed, &v);
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_VELOCITY, &v, 0, 0, nullptr);
}

const bzBox *SlotBox(const bzLump *lump)
{
    return bz_DynObject_GetSlotUserData(lump);
}

// The pooled-object report of the form walks that report rather than wake (the dynamics core's
// face gathers for its sweeps and ray queries): a lump that already carries a live body lets
// the walk go on, since a live body is never part of the gathered world faces and the queries
// over live bodies meet it; a lump without a body (a dormant pooled object) is reported,
// since its faces are not gathered and a query that reaches it cannot be answered from the
// faces alone.
int32_t ReportDormantOnly(bzLump *lump, void *)
{
    return lump && lump->dynamicsObject ? 0 : 1;
}

void RemoveFromCollision()
{
    if (bzgDynPoolCallback == ReportDormantOnly)
    {
        bzgDynPoolCallback = nullptr;
        bzgDynPoolCallbackData = nullptr;
    }
    bzCollisionDynamicsServices table;
    bz_Collision_GetDynamicsServices(&table);
    table.activate = gPools.saved.activate;
    table.getSlotBox = gPools.saved.getSlotBox;
    bz_Collision_SetDynamicsServices(&table);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Life

bzDynStatus bz_DynObject_Init()
{
    if (gPools.up)
        return BZ_DYN_OK;
    std::memset(gPools.pools, 0, sizeof gPools.pools);
    std::memset(gPools.slots, 0, sizeof gPools.slots);
    gPools.killHeight = -FLT_MAX;
    gPools.sweepCounter = 0;
    gPools.activating = nullptr;
    bz_DynPool_BindSession();
    bz_DynPool_VelocitySession();
    bzCollisionDynamicsServices table;
    bz_Collision_GetDynamicsServices(&table);
    gPools.saved = table;
    table.activate = bz_DynPool_Activate;
    table.getSlotBox = SlotBox;
    bz_Collision_SetDynamicsServices(&table);
    bzgDynPoolCallback = ReportDormantOnly;
    bzgDynPoolCallbackData = nullptr;
    bz_Mech_SetFrameEndHook(bz_DynPool_Sweep);
    gPools.up = 1;
    return BZ_DYN_OK;
}

void bz_DynObject_Shutdown()
{
    if (!gPools.up)
        return;
    for (uint32_t s = 1; s <= BZ_DYNPOOL_BIND_SLOTS; s++)
        if (gPools.slots[s])
            bz_DynPool_UnbindSlot(s);
    for (uint32_t p = 1; p <= BZ_DYNPOOL_COUNT; p++)
        if (gPools.pools[p])
            bz_DynPool_Destroy(p);
    RemoveFromCollision();
    bz_Mech_SetFrameEndHook(nullptr);
    gPools.up = 0;
}

// The sessions are looked up on each use: the replay frees them when it shuts down.
bzReplaySession *bz_DynPool_BindSession()
{
    bzReplaySession *s = bz_Replay_FindSession("POOL_(UN)BIND_OBJECT", ApplyBindEvent);
    if (!s)
        s = bz_Replay_CreateSession("POOL_(UN)BIND_OBJECT", sizeof(BindEvent), nullptr, nullptr,
                                    ApplyBindEvent, 0, BZ_REPLAY_UNDO_APPLY_OWN, nullptr);
    return s;
}

bzReplaySession *bz_DynPool_VelocitySession()
{
    bzReplaySession *s = bz_Replay_FindSession("Dyn Object Velocity", ApplyVelocityEvent);
    if (!s)
        s = bz_Replay_CreateSession("Dyn Object Velocity", 6, nullptr, nullptr, ApplyVelocityEvent,
                                    0, BZ_REPLAY_UNDO_NOTHING, nullptr);
    return s;
}

// ---------------------------------------------------------------------------------------
// Pools

int32_t bz_DynPool_Create(bzLump *templateLump, uint32_t capacity, uint32_t cloneOptions,
                          uint32_t userValue, uint16_t flags)
{
    const BZDObject *t = templateLump ? bz_Mech_Body(templateLump) : nullptr;
    if (!t || capacity > BZ_DYNPOOL_MAX_CAPACITY)
    {
        bzgLastError = t ? BZ_ERROR_PARAMETER_OUT_OF_RANGE : BZ_ERROR_INVALID_PARAMETER;
        return 0;
    }
    uint32_t number = 0;
    for (uint32_t n = 1; n <= BZ_DYNPOOL_COUNT && !number; n++)
        if (!gPools.pools[n])
            number = n;
    if (!number)
        return BZ_DYNPOOL_TABLE_FULL;
    const uint32_t childCount = GatherNodes(templateLump, 0, nullptr, 0, 0);
    const uint32_t room = capacity ? capacity : 1;
    auto *pool = static_cast<BZDPool *>(bz_MemAlloc(sizeof(BZDPool), BZ_MEM_CLEAR));
    auto *bodies = static_cast<BZDObject *>(bz_MemAlloc(sizeof(BZDObject) * room, BZ_MEM_CLEAR));
    auto *stack = static_cast<BZDObject **>(bz_MemAlloc(sizeof(BZDObject *) * room, BZ_MEM_CLEAR));
    auto *nodes = childCount ? static_cast<bzDynPoolNode *>(
                                   bz_MemAlloc(sizeof(bzDynPoolNode) * childCount, BZ_MEM_CLEAR))
                             : nullptr;
    auto *children = childCount ? static_cast<BZDObject *>(bz_MemAlloc(
                                      sizeof(BZDObject) * childCount * room, BZ_MEM_CLEAR))
                                : nullptr;
    if (!pool || !bodies || !stack || (childCount && (!nodes || !children)))
    {
        for (void *p :
             {static_cast<void *>(pool), static_cast<void *>(bodies), static_cast<void *>(stack),
              static_cast<void *>(nodes), static_cast<void *>(children)})
            bz_MemFree(p);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    pool->templateLump = templateLump;
    pool->userValue = userValue;
    pool->bodies = bodies;
    pool->freeStack = stack;
    pool->flags = flags;
    pool->sharesForm = (cloneOptions & 0x1) ? 1 : 0;
    pool->childCount = childCount;
    pool->nodes = nodes;
    pool->children = children;
    GatherNodes(templateLump, 0, nodes, 0, childCount);
    for (uint32_t i = 0; i < capacity; i++)
    {
        if (!CloneSet(pool, i, t, cloneOptions))
        {
            // Memory ran out part of the way: no pool of fewer bodies than asked is handed back
            // as if whole. What was made goes again.
            for (uint32_t k = 0; k < pool->capacity; k++)
                FreeSet(pool, k);
            for (void *p : {static_cast<void *>(pool), static_cast<void *>(bodies),
                            static_cast<void *>(stack), static_cast<void *>(nodes),
                            static_cast<void *>(children)})
                bz_MemFree(p);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return 0;
        }
        pool->capacity++;
    }
    // The free list hands the bodies out in array order.
    for (uint32_t i = 0; i < pool->capacity; i++)
        stack[i] = &bodies[pool->capacity - 1 - i];
    pool->freeCount = pool->capacity;
    gPools.pools[number] = pool;
    return static_cast<int32_t>(number);
}

int32_t bz_DynPool_CreateObject(const char *name, bzForm *form, float mass, const bzV3 *centre,
                                const bzV3 *moments, uint32_t group, uint32_t ignore,
                                uint32_t capacity, uint32_t userValue)
{
    bzLump *lump = bz_Lump_Create(0, name ? name : "");
    if (!lump || !bz_Mech_CreateBody(lump, nullptr, form))
    {
        if (lump)
            bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    BZDObject *body = bz_Mech_Body(lump);
    body->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    bz_Body_SetMassProperties(body, mass, 0.0f, centre, moments, 0);
    if (group)
        bz_DynCollision_SetParameterBit(BZ_COLL_GROUPS, lump, group);
    if (ignore)
        bz_DynCollision_SetParameterBit(BZ_COLL_COLLIDES_WITH, lump, ~ignore);
    const int32_t number = bz_DynPool_Create(lump, capacity, 0, userValue, 0);
    if (!bz_DynPool_Get(static_cast<uint32_t>(number)))
    {
        bz_Mech_DestroyElement(lump, 1);
        bz_Lump_Destroy(lump);
        return number;
    }
    gPools.pools[number]->ownsTemplate = 1;
    return number;
}

int32_t bz_DynPool_CreateJointedObject(const char *name, bzForm *form, float mass,
                                       const bzV3 *centre, const bzV3 *moments, uint32_t group,
                                       uint32_t ignore, uint32_t capacity, uint32_t userValue)
{
    const int32_t number = bz_DynPool_CreateObject(name, form, mass, centre, moments, group, ignore,
                                                   capacity, userValue);
    BZDPool *pool = bz_DynPool_Get(static_cast<uint32_t>(number));
    if (!pool)
        return number;
    BZDJoint *joint = nullptr;
    if (!bz_Joint_GetOrCreate(pool->templateLump, nullptr, &joint) || !joint ||
        !bz_Joint_GetWeakness(pool->templateLump, nullptr))
    {
        bz_DynPool_Destroy(static_cast<uint32_t>(number));
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    joint->kind = static_cast<uint16_t>((joint->kind & 0xFF00) | BZ_JOINT_PINNED);
    return number;
}

uint32_t bz_DynPool_Shrink(uint32_t number, uint32_t n)
{
    BZDPool *pool = bz_DynPool_Get(number);
    if (!pool)
        return 0;
    if (pool->inUse || n >= pool->capacity)
        return pool->capacity;
    for (uint32_t i = pool->capacity - n; i < pool->capacity; i++)
        FreeSet(pool, i);
    // The array keeps its room: it holds the body records themselves (not pointers to them), so
    // a smaller array would move the bodies that stay, which the recorded bind events of the
    // replay name by address. The room goes with the pool.
    pool->capacity -= n;
    for (uint32_t i = 0; i < pool->capacity; i++)
        pool->freeStack[i] = &pool->bodies[pool->capacity - 1 - i];
    pool->freeCount = pool->capacity;
    return pool->capacity;
}

bzDynStatus bz_DynPool_Info(uint32_t number, uint32_t *capacity, uint32_t *inUse, uint32_t *bound,
                            uint16_t *flags)
{
    const BZDPool *pool = bz_DynPool_Get(number);
    if (!pool)
        return BZ_DYNPOOL_UNKNOWN;
    if (capacity)
        *capacity = pool->capacity;
    if (inUse)
        *inUse = pool->inUse;
    if (bound)
        *bound = pool->bound;
    if (flags)
        *flags = pool->flags;
    return BZ_DYN_OK;
}

bzDynStatus bz_DynPool_Destroy(uint32_t number)
{
    BZDPool *pool = bz_DynPool_Get(number);
    if (!pool)
        return BZ_DYNPOOL_UNKNOWN;
    bz_DynPool_ResetObjects(number);
    // Bodies still out (a jointed child, say) are unhooked from their lumps, children first.
    const size_t clones = static_cast<size_t>(pool->capacity) * pool->childCount;
    for (size_t i = clones + pool->capacity; i-- > 0;)
    {
        BZDObject *b = i < clones ? &pool->children[i] : &pool->bodies[i - clones];
        if (b->owner)
        {
            auto *lump = static_cast<bzLump *>(b->owner);
            bz_Mech_DestroyElement(lump, 0);
            lump->poolFlags &= ~BZ_BIND_BODY_OUT;
        }
    }
    for (uint32_t i = 0; i < pool->capacity; i++)
        FreeSet(pool, i);
    if (pool->ownsTemplate && pool->templateLump)
    {
        bz_Mech_DestroyElement(pool->templateLump, 1);
        bz_Lump_DestroyTree(pool->templateLump);
    }
    bz_MemFree(pool->bodies);
    bz_MemFree(pool->children);
    bz_MemFree(pool->nodes);
    bz_MemFree(pool->freeStack);
    bz_MemFree(pool);
    gPools.pools[number] = nullptr;
    return BZ_DYN_OK;
}

BZDPool *bz_DynPool_Get(uint32_t pool)
{
    return pool >= 1 && pool <= BZ_DYNPOOL_COUNT ? gPools.pools[pool] : nullptr;
}

uint32_t bz_DynPool_First()
{
    return bz_DynPool_Next(0);
}

uint32_t bz_DynPool_Next(uint32_t n)
{
    for (uint32_t p = n + 1; p <= BZ_DYNPOOL_COUNT; p++)
        if (gPools.pools[p])
            return p;
    return 0;
}

uint32_t bz_DynPool_FreeBodies(uint32_t number)
{
    const BZDPool *pool = bz_DynPool_Get(number);
    return pool ? pool->capacity - pool->inUse : 0;
}

// ---------------------------------------------------------------------------------------
// Binding

namespace
{
// A new bind record in the first free slot (five slots a round), with the fields every form of
// binding gives; 0 when all 255 are taken or memory runs out.
uint32_t NewSlot(bzLump *templateLump, bzLump *root, uint32_t mask, uint32_t value, uint32_t pool,
                 bzMechWorld *world, uint32_t activationFlags, uint32_t flags,
                 bzDynPriorityFn priority, bzDynNoBodyFn noBody, bzDynActivatedFn activated,
                 bzDynLumpFn returned)
{
    uint32_t slot = 0;
    for (uint32_t s = 1; s <= BZ_DYNPOOL_BIND_SLOTS && !slot; s += 5)
        for (uint32_t k = s; k < s + 5 && k <= BZ_DYNPOOL_BIND_SLOTS && !slot; k++)
            if (!gPools.slots[k])
                slot = k;
    if (!slot)
        return 0;
    auto *r = static_cast<bzDynBindRecord *>(bz_MemAlloc(sizeof(bzDynBindRecord), BZ_MEM_CLEAR));
    if (!r)
        return 0;
    r->templateLump = templateLump;
    r->flags = flags;
    r->root = root;
    r->mask = mask;
    r->value = value;
    r->pool = pool;
    r->world = world ? world : bz_Mech_DefaultWorld();
    r->activationFlags = activationFlags ? activationFlags : BZ_DYNPOOL_ACTIVATION_FLAGS;
    r->priority = priority;
    r->noBody = noBody;
    r->activated = activated;
    r->returned = returned;
    gPools.slots[slot] = r;
    return slot;
}

void BindTree(uint32_t slot)
{
    bzLump *root = gPools.slots[slot]->root;
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        BindLump(l, slot, 0);
}
} // namespace

uint32_t bz_DynPool_BindObject(bzLump *templateLump, bzLump *root, uint32_t mask, uint32_t value,
                               uint32_t pool, bzMechWorld *world, uint32_t activationFlags,
                               uint32_t flags, bzDynPriorityFn priority, bzDynNoBodyFn noBody,
                               bzDynActivatedFn activated, bzDynLumpFn returned)
{
    const uint32_t slot = NewSlot(templateLump, root, mask, value, pool, world, activationFlags,
                                  flags, priority, noBody, activated, returned);
    if (!slot)
        return 0;
    bzDynBindRecord *r = gPools.slots[slot];
    if (const BZDObject *t = templateLump ? bz_Mech_Body(templateLump) : nullptr)
    {
        r->mass = t->mass;
        r->moments = t->principalMoments;
        r->flags |= BZ_BINDREC_MOMENTS | BZ_BINDREC_CENTRE;
        r->substance = static_cast<uint32_t>(t->substance);
        r->form = t->form;
        r->density = t->density;
        r->centreOfMass = t->centreOfMass;
        r->mediumForceFlags = t->mech.mediumForceFlags;
        r->mediumMode = 1;
        if (const bzCollisionCache *cache =
                reinterpret_cast<const bzCollisionCache *>(t->collisionCache))
            r->parameter7 = cache->owner;
    }
    BindTree(slot);
    return slot;
}

uint32_t bz_DynPool_BindObjectExplicit(bzLump *templateLump, bzLump *root, uint32_t mask,
                                       uint32_t value, uint32_t pool, bzMechWorld *world,
                                       uint32_t activationFlags, uint32_t flags,
                                       const bzDynBindSettings *settings, bzDynPriorityFn priority,
                                       bzDynNoBodyFn noBody, bzDynActivatedFn activated,
                                       bzDynLumpFn returned)
{
    const uint32_t slot = NewSlot(templateLump, root, mask, value, pool, world, activationFlags,
                                  flags, priority, noBody, activated, returned);
    if (!slot)
        return 0;
    bzDynBindRecord *r = gPools.slots[slot];
    if (const bzDynBindSettings *s = settings)
    {
        r->parameter7 = s->parameter7;
        r->mediumForceFlags = s->mediumForceFlags;
        r->mediumMode = s->mediumMode;
        r->form = s->form;
        r->formKind = s->formKind;
        r->mass = s->mass;
        r->distribution = s->distribution;
        r->substance = s->substance;
        r->density = s->density;
        if (s->moments)
        {
            r->moments = *s->moments;
            r->flags |= BZ_BINDREC_MOMENTS;
        }
        if (s->centreOfMass)
        {
            r->centreOfMass = *s->centreOfMass;
            r->flags |= BZ_BINDREC_CENTRE;
        }
    }
    BindTree(slot);
    return slot;
}

namespace
{
uint32_t BindShort(bzLump *root, uint32_t pool, bzForm *form, int32_t formKind, float mass,
                   float density, uint32_t substance)
{
    bzDynBindSettings s{};
    s.mediumForceFlags = BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG;
    s.mediumMode = 3;
    s.form = form;
    s.formKind = formKind;
    s.mass = mass;
    s.density = density;
    s.substance = substance;
    return bz_DynPool_BindObjectExplicit(nullptr, root, 0, 0, pool, nullptr,
                                         BZ_DYNPOOL_ACTIVATION_FLAGS, 0, &s, nullptr, nullptr,
                                         nullptr, nullptr);
}
} // namespace

uint32_t bz_DynPool_BindForm(bzLump *root, uint32_t pool, bzForm *form, float mass, float density,
                             uint32_t substance)
{
    return BindShort(root, pool, form, 0, mass, density, substance);
}

uint32_t bz_DynPool_BindFormKind(bzLump *root, uint32_t pool, int32_t formKind, float mass,
                                 float density, uint32_t substance)
{
    return BindShort(root, pool, nullptr, formKind, mass, density, substance);
}

bzDynBindRecord *bz_DynPool_GetSlot(uint32_t slot)
{
    return slot >= 1 && slot <= BZ_DYNPOOL_BIND_SLOTS ? gPools.slots[slot] : nullptr;
}

void bz_DynPool_Bind(bzLump *lump, uint32_t slot)
{
    if (!lump)
        return;
    if (!slot)
    {
        lump->poolSlot = 0;
        return;
    }
    if (bz_DynPool_GetSlot(slot))
        BindLump(lump, slot, 0);
}

void bz_DynObject_Unbind(bzLump *lump, uint32_t slot)
{
    if (!lump || lump->poolSlot != slot || !slot)
        return;
    bzDynBindRecord *r = gPools.slots[slot];
    if (r)
    {
        r->bound--;
        if (BZDPool *p = PoolOf(r))
            p->bound--;
    }
    if (bz_Mech_Body(lump))
    {
        const bzV3 zero{};
        bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_VELOCITY, &zero, 0, 0, nullptr);
        bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_OMEGA, &zero, 0, 0, nullptr);
    }
    bz_DynObject_Deactivate(lump);
    lump->poolSlot = 0;
}

void bz_DynPool_UnbindSlot(uint32_t slot)
{
    bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
    if (!r)
        return;
    for (bzLump *l = r->root; l; l = bz_Lump_NextPreOrder(l, r->root))
        if (l->poolSlot == slot)
            bz_DynObject_Unbind(l, slot);
    if (r->ownsForm)
    {
        // Bodies still holding it (out of the slot's tree) keep none.
        for (uint32_t p = bz_DynPool_First(); p; p = bz_DynPool_Next(p))
            for (uint32_t i = 0; i < gPools.pools[p]->capacity; i++)
                if (gPools.pools[p]->bodies[i].form == r->form)
                    gPools.pools[p]->bodies[i].form = nullptr;
        bz_Form_Free(r->form);
    }
    bz_MemFree(r);
    gPools.slots[slot] = nullptr;
}

uint32_t bz_DynObject_GetSlot(const bzLump *lump)
{
    return lump ? lump->poolSlot : 0;
}

uint16_t bz_DynObject_GetBindFlags(const bzLump *lump)
{
    return lump ? lump->poolFlags : 0;
}

void bz_DynObject_SetBindFlags(bzLump *lump, uint16_t mask, uint16_t value)
{
    if (lump)
        lump->poolFlags = static_cast<uint16_t>((lump->poolFlags & ~mask) | (value & mask));
}

int32_t bz_DynObject_GetMark(const bzLump *lump)
{
    return lump && (lump->poolFlags & BZ_BIND_MARK) ? 1 : 0;
}

void bz_DynObject_SetMark(bzLump *lump)
{
    bz_DynObject_SetBindFlags(lump, BZ_BIND_MARK, BZ_BIND_MARK);
}

void bz_DynObject_ClearMark(bzLump *lump)
{
    bz_DynObject_SetBindFlags(lump, BZ_BIND_MARK, 0);
}

uint32_t bz_DynObject_FreeBodies(const bzLump *lump)
{
    const bzDynBindRecord *r = SlotRecord(lump);
    return r ? bz_DynPool_FreeBodies(r->pool) : 0;
}

bzForm *bz_DynPool_GetSlotForm(uint32_t slot)
{
    const bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
    return r ? r->form : nullptr;
}

void bz_DynPool_SetSlotForm(uint32_t slot, bzForm *form)
{
    bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
    if (!r)
        return;
    if (r->ownsForm && r->form != form)
    {
        for (uint32_t p = bz_DynPool_First(); p; p = bz_DynPool_Next(p))
            for (uint32_t i = 0; i < gPools.pools[p]->capacity; i++)
                if (gPools.pools[p]->bodies[i].form == r->form)
                    gPools.pools[p]->bodies[i].form = nullptr;
        bz_Form_Free(r->form);
    }
    r->form = form;
    r->ownsForm = 0;
}

void bz_DynPool_SetHandOut(uint32_t slot, bzDynLumpFn handOut)
{
    if (bzDynBindRecord *r = bz_DynPool_GetSlot(slot))
        r->handOut = handOut;
}

int32_t bz_DynObject_FormCentre(const bzLump *lump, bzV3 *out)
{
    const BZDObject *body = lump ? static_cast<const BZDObject *>(lump->dynamicsObject) : nullptr;
    const bzDynBindRecord *r = SlotRecord(lump);
    const bzForm *form = body ? body->form : (r ? r->form : nullptr);
    if (!form)
        return 0;
    for (int i = 0; i < 3; i++)
        out->v[i] = (form->bounds.min.v[i] + form->bounds.max.v[i]) * 0.5f;
    return 1;
}

int32_t bz_DynObject_IsMovingFast(bzLump *lump)
{
    const BZDObject *body = bz_Mech_Body(lump);
    const bzDynBindRecord *r = SlotRecord(lump);
    if (!body || !r)
        return 0;
    const BZDObject *t = r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
    const float reference = r->mass != 0.0f ? r->mass : (t ? t->mass : 0.0f);
    if (!(reference > 0.0f))
        return 0;
    const bzV3 &v = body->linearVelocity;
    return body->mass / reference * (v.x * v.x + v.y * v.y + v.z * v.z) > 0.1f ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Activation and return

int32_t bz_DynPool_Activate(bzLump *lump, bzLump *toucher)
{
    for (;;)
    {
        if (!lump || bz_Mech_Body(lump) || !(lump->flags & BZ_LUMP_ACTIVE))
            return BZ_ACTIVATE_NOTHING_TO_DO;
        bzDynBindRecord *r = SlotRecord(lump);
        if (!r)
            return BZ_ACTIVATE_NOT_BOUND;
        const BZDObject *t = r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
        BZDPool *pool = PoolOf(r);
        // A jointed chain wakes from its topmost member without a body, and so does a tree
        // whose bodies come with its root's. The climb stops below a parent that is not bound
        // to a slot: such a parent can never have a pool body, so climbing to it would answer
        // "not bound" (0) for a lump that is bound and leave it dormant for good; the lump
        // wakes itself instead (its body free, see TakeBody).
        if (t && (t->parentJoint || (pool && pool->childCount)) && lump->parent &&
            !bz_Mech_Body(lump->parent) && SlotRecord(lump->parent))
        {
            lump = lump->parent;
            continue;
        }
        const BZDObject *tb = toucher ? bz_Mech_Body(toucher) : nullptr;
        if (tb && t && !bz_Phys_BodiesMayCollide(tb, t))
            return BZ_ACTIVATE_MAY_NOT_COLLIDE;
        if (!pool)
            return BZ_ACTIVATE_NO_BODY;
        bzLump *before = gPools.activating;
        gPools.activating = lump;
        const BZDObject *childTemplate = nullptr;
        BZDObject *clone = ChildClone(lump, pool, &childTemplate);
        const int32_t result =
            clone ? TakeChildClone(lump, r, pool, clone, childTemplate) : TakeBody(lump, r, pool);
        if (result == BZ_ACTIVATE_DONE)
        {
            if (r->activated)
                r->activated(lump, toucher);
            BZDObject *body = bz_Mech_Body(lump);
            if (body && !body->parentJoint)
                bz_Mech_SetFlags(lump, r->activationFlags);
            if (lump->poolFlags & BZ_BIND_CHILDREN)
                bz_DynObject_ActivateChildren(lump);
        }
        gPools.activating = before;
        return result;
    }
}

void bz_DynObject_ActivateChildren(bzLump *lump)
{
    if (!lump)
        return;
    bzLump *before = gPools.activating;
    gPools.activating = lump;
    for (bzLump *c = lump->firstChild; c; c = c->next)
        bz_DynPool_Activate(c, nullptr);
    gPools.activating = before;
}

void bz_DynObject_ActivateChildrenInStep(bzLump *lump)
{
    if (!lump)
        return;
    const int32_t adding = bz_Mech_GetAddToRunningStep();
    bz_Mech_SetAddToRunningStep(0);
    bz_DynObject_ActivateChildren(lump);
    bz_Mech_SetAddToRunningStep(adding);
    BZDObject *body = bz_Mech_Body(lump);
    if (body && bz_Mech_InFrame() && (body->mechanicsFlags & BZ_MECH_SIMULATED))
        bz_Phys_AddBody(body);
}

int32_t bz_DynObject_Deactivate(bzLump *lump)
{
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    bzDynBindRecord *r = SlotRecord(lump);
    if (!body)
        return r ? BZ_DEACTIVATE_DORMANT : BZ_DEACTIVATE_NOTHING;
    if (!r)
        return BZ_DEACTIVATE_NOT_BOUND;
    const bzShape *first = body->form ? body->form->firstShape : nullptr;
    if (first && first->kind == BZ_SHAPE_CRUSHABLE_CUBOID &&
        static_cast<const bzCrushableCuboidShape *>(first)->crushState[0])
        return BZ_DEACTIVATE_CRUSHABLE;
    while (body->mech.firstChild)
    {
        bzLump *child = body->mech.firstChild;
        if (bz_DynObject_Deactivate(child) != BZ_DEACTIVATE_RETURNED)
            bz_Mech_DetachChild(child);
    }
    // A bound lump holding a body of no pool (one of its own) answers 1 as an unbound one
    // does, but only after the pool bodies hung below it have gone back: those are the pool's
    // whatever their parent holds, and deactivating the top of a tree is how they are given
    // back with it (the sweep and the priority take-back look only at pool roots).
    BZDPool *pool = PoolOf(r);
    const bool child = InChildren(pool, body);
    if (!child && !InPool(pool, body))
        return BZ_DEACTIVATE_NOT_BOUND;
    ReturnBody(lump, body, r, pool, child);
    return BZ_DEACTIVATE_RETURNED;
}

void bz_DynPool_ResetObjects(uint32_t number)
{
    BZDPool *pool = bz_DynPool_Get(number);
    if (!pool)
        return;
    for (uint32_t i = 0; i < pool->capacity; i++)
    {
        BZDObject *b = &pool->bodies[i];
        auto *lump = static_cast<bzLump *>(b->owner);
        // Every body out, not only the roots: a root's return takes the pool bodies below it
        // with it (they are skipped here, their owners gone), but a pool body hung under a body
        // of no pool has no pool root to go back with.
        if (!lump)
            continue;
        b->linearVelocity = b->angularVelocity = bzV3{};
        b->asleep = 1;
        bz_DynObject_Deactivate(lump);
    }
}

void bz_DynPool_ResetAll()
{
    for (uint32_t p = bz_DynPool_First(); p; p = bz_DynPool_Next(p))
        bz_DynPool_ResetObjects(p);
}

// ---------------------------------------------------------------------------------------
// The sweep

namespace
{
// The physics count, like the touched byte, is the physics' to keep, and the physics as built
// here keeps none: the count is only zeroed as a body is handed out, and the rest rests on the
// asleep byte (the physics' own rest test put the body to sleep) over the ring.
bool AtRest(const BZDObject *b)
{
    if (!b->asleep)
        return false;
    const BZDObject *r = b;
    int32_t guard = 0;
    do
    {
        if (r->mech.physicsCount)
            return false;
        r = r->ring;
    } while (r && r != b && ++guard < 100000);
    return true;
}

bool Overlap(const bzBox &a, const bzBox &b)
{
    for (int i = 0; i < 3; i++)
        if (a.min.v[i] > b.max.v[i] || b.min.v[i] > a.max.v[i])
            return false;
    return true;
}

// The box a resting body is tested with: its physics box. The others' bodies touch it when
// their physics boxes reach into it. This stands in for a test by the collision caches (their
// face counts and boxes, and the box of the lump's octree object joined in): the collision code
// keeps no face count in the caches, so such a test would find nothing touching and return
// every resting body, even one lying under an awake body.
bzBox SweepBox(const BZDObject *b)
{
    return b->bodyBox;
}

// Whether any body of r's tree reaches into the box.
bool TreeTouches(const BZDObject *r, const bzBox &box)
{
    if (Overlap(r->bodyBox, box))
        return true;
    for (const BZDObject *c = r->firstChild; c; c = c->nextSibling)
        if (TreeTouches(c, box))
            return true;
    return false;
}

// Starts the collision-cache count of the lump's body and of every body hung below it again.
void ResetTreeCaches(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return;
    if (bzCollisionCache *cache = bz_DynCollision_GetCache(lump))
        cache->faceCount = 0;
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
        ResetTreeCaches(c);
}

void Examine(BZDObject *b)
{
    auto *lump = static_cast<bzLump *>(b->owner);
    if (b->startTransform.row[3].y < gPools.killHeight)
    {
        lump->matrix.row[3].y -= 1000.0f;
        bz_DynObject_Deactivate(lump);
        return;
    }
    if (!AtRest(b))
        return;
    const bzBox box = SweepBox(b);
    bzMechWorld *world = b->mech.world;
    bool touched = false;
    for (BZDObject *r = world ? world->rootBodies : nullptr; r; r = r->nextSibling)
    {
        if (r == b || !TreeTouches(r, box))
            continue;
        touched = true;
        if (!AtRest(r) || !lump->poolSlot)
            return;
    }
    if (touched)
    {
        ResetTreeCaches(lump);
        return;
    }
    bz_DynObject_Deactivate(lump);
}
} // namespace

void bz_DynPool_Sweep()
{
    const uint32_t start = gPools.sweepCounter;
    gPools.sweepCounter = (gPools.sweepCounter + 1) & 3u;
    for (uint32_t p = bz_DynPool_First(); p; p = bz_DynPool_Next(p))
    {
        BZDPool *pool = gPools.pools[p];
        for (uint32_t i = start; i < pool->capacity; i += 4)
        {
            BZDObject *b = &pool->bodies[i];
            if (b->owner && IsRoot(b) && !(b->physicsFlags & kPhysNoSweep))
                Examine(b);
        }
    }
}

void bz_DynPool_SetKillHeight(float height)
{
    gPools.killHeight = height;
}

const bzBox *bz_DynObject_GetSlotUserData(const bzLump *lump)
{
    const bzDynBindRecord *r = SlotRecord(lump);
    const BZDObject *t = r && r->templateLump ? bz_Mech_Body(r->templateLump) : nullptr;
    if (t && t->form)
        return &t->form->bounds;
    return r && r->form ? &r->form->bounds : nullptr;
}

// ---------------------------------------------------------------------------------------
// Velocity

void bz_UnpackV3_16(const uint16_t in[3], bzV3 *v)
{
    for (int i = 0; i < 3; i++)
        v->v[i] = static_cast<float>(in[i]) * (1.0f / 65535.0f) * 1000.0f - 500.0f;
}

void bz_DynObject_RecordVelocity(bzLump *lump)
{
    const BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body || !bz_Replay_IsRecording())
        return;
    uint16_t packed[4] = {}; // the session's events are whole words
    bz_PackV3_16(&body->linearVelocity, packed, -BZ_DYN_VELOCITY_RANGE, BZ_DYN_VELOCITY_RANGE);
    bz_Replay_RecordEvent(bz_DynPool_VelocitySession(), reinterpret_cast<uintptr_t>(lump), packed);
}
