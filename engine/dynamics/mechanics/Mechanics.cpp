#include "dynamics/mechanics/Mechanics.h"

#include "collision/FaceList.h"
#include "collision/Form.h"
#include "collision/FormQuery.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/controller/DynDependency.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/controller/DynRecord.h"
#include "dynamics/controller/DynMatrix.h"
#include "dynamics/mechanics/MechState.h"
#include "maths/Matrix.h"
#include "maths/Pack.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstddef>
#include <cstring>

bzMechState bzgMech;

namespace
{
// The body's storage came from its caller: never freed here.
constexpr uint32_t kCallerStorage = BZ_MECH_CALLER_STORAGE;
constexpr float kDefaultPackRange = 10000.0f;
constexpr uint32_t kStepPossession = BZ_MECH_STEP_MASK;

bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

bool HasElement(bzLump *lump)
{
    return lump && lump->dynamicsElement;
}

bool PlayingBack()
{
    return bz_Replay_GetLevel() > 1 && bz_Replay_IsPlayingBack();
}

uint16_t Off(size_t offset)
{
    return static_cast<uint16_t>(offset);
}

// Registers the twelve attributes in their order; false when one is refused.
bool AddAttributes(bzDynElementClass *cls)
{
    constexpr uint32_t kBlock = 0x4000000;
    const int body = Off(offsetof(bzLump, dynamicsObject));
    struct Row
    {
        uint32_t size;
        size_t field;
    };
    const Row rows[] = {
        {48, offsetof(BZDObject, startTransform)},
        {12, offsetof(BZDObject, linearVelocity)},
        {12, offsetof(BZDObject, angularVelocity)},
        {4, offsetof(BZDObject, mass)},
        {12, offsetof(BZDObject, centreOfMass)},
        {12, offsetof(BZDObject, principalMoments)},
        {4, offsetof(BZDObject, density)},
        {4, offsetof(BZDObject, form)},
        {4, offsetof(BZDObject, substance)},
        {12, offsetof(BZDObject, frameStartLinearVelocity)},
        // The body's transform relative to its parent is the physics' own offset matrix, the
        // one a child whose rotation is locked to its parent's keeps (written when the lock
        // is made), so that the locked child turns with its parent as it stood.
        {48, offsetof(BZDObject, weldTransform)},
    };
    if (bz_DynCtl_AddAttribute(cls, kBlock | 48, nullptr, 1, int(Off(offsetof(bzLump, matrix)))) !=
        BZ_MECH_RENDER_MATRIX)
        return false;
    int32_t expected = BZ_MECH_DYNAMICS_MATRIX;
    for (const Row &r : rows)
    {
        // The collision form is a pointer: its whole width is the attribute.
        const uint32_t size = r.field == offsetof(BZDObject, form) ? sizeof(bzForm *) : r.size;
        if (bz_DynCtl_AddAttribute(cls, kBlock | size, nullptr, 2, body, int(Off(r.field))) !=
            expected++)
            return false;
    }
    return true;
}

void EvaluateRenderMatrix(bzDynSlot *slot, int32_t, bzDynSlot *, uint32_t, bzDynDependency *)
{
    auto *lump = reinterpret_cast<bzLump *>(slot);
    if (bz_Mech_Body(lump))
        bz_Mech_CalcRenderMatrix(lump, &lump->matrix);
}

// The dynamics matrix's replay: pack and unpack, and the apply and undo handlers.
void EncodeMatrix(bzDynSlot *, void *destination, const void *value, uint32_t, uint32_t)
{
    bz_Mech_PackMatrix(static_cast<const bzM34 *>(value), static_cast<uint8_t *>(destination));
}
void DecodeMatrix(bzDynSlot *, void *destination, const void *data, uint32_t, uint32_t)
{
    bz_Mech_UnpackMatrix(static_cast<const uint8_t *>(data), static_cast<bzM34 *>(destination));
}
void ApplyMatrix(bzDynSlot *slot, int32_t, const void *before, const void *value)
{
    auto *lump = reinterpret_cast<bzLump *>(slot);
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return;
    bzM34 old = before ? *static_cast<const bzM34 *>(before) : body->startTransform;
    bz_DynCtl_SetAttribute(slot, BZ_MECH_DYNAMICS_MATRIX, value, 0, 0, nullptr);
    bz_Mech_DeriveVelocities(lump, static_cast<const bzM34 *>(value), &old);
}
void UndoMatrix(bzDynSlot *slot, int32_t, const void *before, const void *value)
{
    auto *lump = reinterpret_cast<bzLump *>(slot);
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return;
    bz_DynCtl_SetAttribute(slot, BZ_MECH_DYNAMICS_MATRIX, value, 0, 0, nullptr);
    if (before)
    {
        bz_Mech_DeriveVelocities(lump, static_cast<const bzM34 *>(value),
                                 static_cast<const bzM34 *>(before));
        return;
    }
    const bzV3 zero{};
    bz_DynCtl_SetAttribute(slot, BZ_MECH_VELOCITY, &zero, 0, 0, nullptr);
    bz_DynCtl_SetAttribute(slot, BZ_MECH_OMEGA, &zero, 0, 0, nullptr);
    body->mech.renderAngularVelocity = zero;
}

// A body's matrix switches go into the scene's "MAKE_MATRIX_GLOBAL" session with the lumps'
// own, as values 3 and 2: one session of the name, whose apply callback (the scene's) plays both
// kinds, leaving a skinned lump's skin alone for a body's.
void RecordMatrixGlobal(bzLump *lump, uint32_t value)
{
    bz_Scene_RecordMatrixMode(lump, value);
}

// The lump's matrix relative to its first ancestor that is an element with flags, followed by
// that ancestor's dynamics matrix; relative to the root without one.
void GlobalMatrix(bzLump *lump, bzM34 *out)
{
    for (bzLump *a = lump->parent; a; a = a->parent)
    {
        BZDObject *ab = bz_Mech_Body(a);
        if (ab && bz_Mech_IsElement(a) && ab->mechanicsFlags)
        {
            bzM34 relative;
            bz_Lump_GetRelativeMatrix(&relative, lump, a);
            bz_MulM34Into(&ab->startTransform, out, &relative);
            return;
        }
    }
    bz_Lump_GetRelativeMatrix(out, lump, nullptr);
}

BZDObject *RootBody(BZDObject *body)
{
    while (body->parent)
        body = body->parent;
    return body;
}

// Links a body into its world's trees: under its parent element's body, or at the head of the
// world's roots.
void LinkIntoTrees(bzLump *lump, BZDObject *body)
{
    bzMechWorld *world = body->mech.world;
    BZDObject *parentBody = bz_Mech_Body(body->mech.parent);
    if (parentBody)
    {
        body->parent = parentBody;
        body->nextSibling = parentBody->firstChild;
        body->rootList = nullptr;
        if (parentBody->firstChild)
            parentBody->firstChild->rootList = body;
        parentBody->firstChild = body;
    }
    else if (world)
    {
        body->parent = nullptr;
        body->rootList = nullptr;
        body->nextSibling = world->rootBodies;
        if (world->rootBodies)
            world->rootBodies->rootList = body;
        world->rootBodies = body;
    }
    MechCollisionRegister(lump);
    // Unlinking a body unlinks its simulated children's bodies with it (UnlinkBody), whose
    // elements stay simulated: linking it again links them again, so that an element that left
    // the trees for a while (taken under another parent, detached back into its world) does not
    // come back without the bodies of the children it kept.
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
    {
        BZDObject *cb = bz_Mech_Body(c);
        if ((cb->mechanicsFlags & BZ_MECH_SIMULATED) && !cb->parent)
            LinkIntoTrees(c, cb);
    }
}

// Links a newly simulated body into its world's trees, and into the running step when one runs:
// the body itself, not the children's bodies linked again below it, on their own.
void LinkBody(bzLump *lump, BZDObject *body)
{
    LinkIntoTrees(lump, body);
    if (bzgMech.addToRunningStep && bzgMech.inFrame &&
        (!body->parent || (RootBody(body)->mechanicsFlags & BZ_MECH_SIMULATED)))
        bz_Phys_AddBody(body);
}

void UnlinkBody(bzLump *lump, BZDObject *body)
{
    for (bzLump *c = body->mech.firstChild; c; c = bz_Mech_Body(c)->mech.nextElement)
    {
        BZDObject *cb = bz_Mech_Body(c);
        if (cb->mechanicsFlags & BZ_MECH_SIMULATED)
            UnlinkBody(c, cb);
    }
    BZDObject **head = nullptr;
    if (body->parent)
        head = &body->parent->firstChild;
    else
    {
        MechCollisionUnregister(lump);
        if (body->mech.world)
            head = &body->mech.world->rootBodies;
    }
    if (head)
    {
        if (body->rootList)
            body->rootList->nextSibling = body->nextSibling;
        else if (*head == body)
            *head = body->nextSibling;
        if (body->nextSibling)
            body->nextSibling->rootList = body->rootList;
    }
    body->nextSibling = nullptr;
    body->rootList = nullptr;
    body->parent = nullptr;
}

void SetWorldOfSubtree(bzLump *lump, void *world)
{
    bz_Mech_Body(lump)->mech.world = static_cast<bzMechWorld *>(world);
}

void ReleaseStepPossession(bzLump *lump, BZDObject *body)
{
    if (body->mech.stepPossession)
    {
        bz_DynCtl_Release(SlotOf(lump), body->mech.stepPossession, kStepPossession);
        body->mech.stepPossession = nullptr;
    }
}

// One entry of the release hooks (MechState.h), passed over when empty.
void Release(void (*hook)(bzLump *lump), bzLump *lump)
{
    if (hook)
        hook(lump);
}

void ReleaseContacts(bzLump *lump, BZDObject *body)
{
    Release(bzgMech.release.leaveVolumes, lump);
    bz_Body_ReturnAllContacts(body);
    bz_Body_FreeForceList(body);
}

// The asleep byte is the physics' wake's to clear: it leaves a fixed body asleep, and a wake
// asked for while another is in progress (from a wake link's handler) waits on its list with the
// byte still set. Cleared here as well, the waiting wake would find the body awake when its
// turn came and do nothing: no wake links, no cache refresh, its tree and what rests on it left
// asleep.
void WakeNow(bzLump *lump, BZDObject *body)
{
    bzMechWorld *world = body->mech.world ? body->mech.world : bzgMech.defaultWorld;
    bz_Phys_WakeBody(body, world ? world->rootBodies : nullptr);
    // The stop queued as it went to sleep is stale once it wakes: left in the force list it
    // would zero, at the next step, every push and velocity it is given from now on.
    bz_Body_DropQueuedStops(body);
    (void)lump;
}

int32_t WakeAction(bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    return bz_Mech_WakeElement(reinterpret_cast<bzLump *>(slot));
}

// A physics step running (the physics' own mark, or the collision code's around the step) or a
// collision walk of the scene in progress.
bool Busy()
{
    return bzgPhysStepRunning != 0 || bz_DynCollision_InPhysicsStep() != 0 ||
           bzgCollisionWalkBusy != 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Life

bzDynStatus bz_Mech_RegisterAttributes()
{
    if (!bz_DynCtl_IsUp())
        return BZ_DYN_NO_ELEMENT;
    bzDynElementClass *cls = bz_DynCtl_DefaultClass(0);
    if (cls->base->attributes[0])
        return BZ_DYN_OK; // registered already: the class keeps them while the controller is up
    return AddAttributes(cls) ? BZ_DYN_OK : BZ_DYN_NO_MEMORY;
}

bzDynStatus bz_Mech_Init()
{
    if (bzgMech.up)
        return BZ_DYN_OK;
    if (!bz_DynCtl_IsUp())
        return BZ_DYN_NO_ELEMENT;
    bz_DynCtl_SetBeforeShutdown(bz_Mech_Shutdown);
    bzMechState fresh{};
    // The frame-end hook belongs to the module that set it (the pools), which may outlive a
    // restart of the mechanics; it clears the hook itself when it goes.
    fresh.frameEndHook = bzgMech.frameEndHook;
    bzgMech = fresh;
    bzgMech.packRange = kDefaultPackRange;
    bzgMech.addToRunningStep = 1;
    bzgMech.stepTime = 0.04f;
    bzgMech.cls = bz_DynCtl_DefaultClass(0);
    // The dynamics start registers the attributes before this; a mechanics started on its own
    // over a controller made afresh (whose class has none yet) registers them here, as the
    // render-matrix dependency and the matrix replay below are made on them.
    if (const bzDynStatus status = bz_Mech_RegisterAttributes(); status != BZ_DYN_OK)
        return status;
    bzgMech.renderCalculator =
        bz_DynCtl_AddDependency(bzgMech.cls, nullptr, 1u << BZ_MECH_RENDER_MATRIX, bzgMech.cls,
                                nullptr, 1u << BZ_MECH_DYNAMICS_MATRIX, EvaluateRenderMatrix);
    if (!bzgMech.cls->base->attributes[BZ_MECH_DYNAMICS_MATRIX]->replay)
        bz_DynCtl_RecordAttribute(bzgMech.cls, BZ_MECH_DYNAMICS_MATRIX, 16, nullptr, EncodeMatrix,
                                  ApplyMatrix, UndoMatrix, BZ_DYN_REPLAY_CALL_HANDLER,
                                  DecodeMatrix);
    bzgMech.up = 1;
    bzgMech.defaultWorld = bz_Mech_CreateWorld(0);
    bz_Mech_EnableWorld(bzgMech.defaultWorld);
    // The frame's clock registers "MECHANICS"; "MAKE_MATRIX_GLOBAL" follows it.
    bzDynStatus status = bzgMech.defaultWorld ? MechFrame_Init() : BZ_DYN_NO_MEMORY;
    if (status != BZ_DYN_OK)
    {
        bz_Mech_Shutdown();
        return status;
    }
    bz_Mech_MatrixGlobalSession();
    bz_Dyn_SetMatrixAttribute(bzgMech.cls, BZ_MECH_RENDER_MATRIX);
    return BZ_DYN_OK;
}

void bz_Mech_Shutdown()
{
    if (!bzgMech.up)
        return;
    bz_Dyn_SetMatrixAttribute(nullptr, 0);
    MechFrame_Shutdown();
    // Every world goes, not the default world alone: the next start begins the world list
    // afresh, so a world a caller made and left would be lost to it, its block never freed and
    // its elements still naming it as their world.
    while (bzgMech.worlds)
        bz_Mech_DestroyWorld(bzgMech.worlds);
    if (bzgMech.renderCalculator && bz_DynCtl_IsUp())
        bz_DynCtl_DestroyDependency(bzgMech.renderCalculator);
    bzgMech.renderCalculator = nullptr;
    bzgMech.defaultWorld = nullptr;
    MechRegistry_Clear();
    bzgMech.up = 0;
}

int32_t bz_Mech_IsUp()
{
    return bzgMech.up;
}

bzDynElementClass *bz_Mech_Class()
{
    return bzgMech.up ? bzgMech.cls : nullptr;
}

bzMechWorld *bz_Mech_DefaultWorld()
{
    return bzgMech.defaultWorld;
}

bzMechWorld *bz_Mech_FirstWorld()
{
    return bzgMech.worlds;
}

BZDObject *bz_Mech_Body(bzLump *lump)
{
    return lump ? static_cast<BZDObject *>(lump->dynamicsObject) : nullptr;
}

bzDynStatus bz_Mech_SetContactWords(bzLump *lump, uint32_t kind, int32_t cue, uint32_t value,
                                    void *data)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    body->mech.contactKind = kind;
    body->mech.contactCue = cue;
    body->mech.contactValue = value;
    body->mech.contactData = data;
    return BZ_DYN_OK;
}

int32_t bz_Mech_IsElement(bzLump *lump)
{
    if (!HasElement(lump) || !bzgMech.up)
        return 0;
    for (bzDynElementClass *c = bz_DynCtl_GetClass(SlotOf(lump)); c; c = c->parent)
        if (c == bzgMech.cls)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Bodies

bzLump *bz_Mech_CreateBody(bzLump *lump, BZDObject *storage, bzForm *form)
{
    if (!lump || !bzgMech.up || lump->dynamicsElement)
        return nullptr;
    BZDObject *body = storage;
    if (!body)
    {
        body = static_cast<BZDObject *>(bz_MemAlloc(sizeof(BZDObject), BZ_MEM_CLEAR));
        if (!body)
            return nullptr;
        body->form = form;
    }
    else
    {
        body->mech.sharingBits |= kCallerStorage;
        // A body record used again (a pool's body taken by another lump) keeps no bounce of its
        // last life.
        bz_Phys_ForgetBounceRecords(body, nullptr);
    }
    // Only a body that is a heap block of its own can hold its bounce records as child blocks.
    body->bounceParent = storage ? nullptr : body;
    body->owner = lump;
    body->transform = &lump->matrix;
    lump->dynamicsObject = body;
    if (!MechRegistry_Add(body) || bz_DynCtl_AddElement(SlotOf(lump), bzgMech.cls) != BZ_DYN_OK)
    {
        MechRegistry_Remove(body);
        lump->dynamicsObject = nullptr;
        if (!storage)
            bz_MemFree(body);
        return nullptr;
    }
    body->startTransform = lump->matrix;
    return lump;
}

bzLump *bz_Mech_CreateBodyWithForm(bzLump *lump, bzForm *form)
{
    return bz_Mech_CreateBody(lump, nullptr, form);
}

bzDynStatus bz_Mech_FreeBody(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (body->mech.world)
        return BZ_MECH_STILL_IN_WORLD;
    if (body->mech.parent)
        return BZ_MECH_HAS_PARENT;
    Release(bzgMech.release.leaveVolumes, lump);
    MechRegistry_Remove(body);
    lump->dynamicsObject = nullptr;
    bz_Phys_ForgetBounceRecords(body, nullptr);
    // The collision code's release: a cache may carry a narrow face list, a block of its own (a
    // pool clone of a template that has one gets one), which a plain free would leave behind.
    if (body->collisionCache && !(body->physicsFlags & BZ_COLL_USES_PARENT_CACHE))
        bz_DynCollisionCache_Free(body->collisionCache);
    body->collisionCache = nullptr;
    if (body->parentJoint && !(body->mech.sharingBits & BZ_MECH_SHARED_PARENT_JOINT))
        bz_MemFree(body->parentJoint);
    // The joints go with their limits and weakness records, their child blocks.
    if (body->worldJoint && !(body->mech.sharingBits & BZ_MECH_SHARED_WORLD_JOINT))
        bz_MemFree(body->worldJoint);
    if (body->secondJoint && !(body->mech.sharingBits & BZ_MECH_SHARED_CROSS_JOINT))
        bz_MemFree(body->secondJoint);
    body->parentJoint = body->worldJoint = body->secondJoint = nullptr;
    body->secondPartner = nullptr;
    if (body->mech.sharingBits & BZ_MECH_OWNS_FORM)
    {
        bz_Form_Free(body->form);
        body->form = nullptr;
    }
    if (body->mech.sharingBits & kCallerStorage)
        body->owner = nullptr;
    else
        bz_MemFree(body);
    return BZ_DYN_OK;
}

bzDynStatus bz_Mech_DestroyElement(bzLump *lump, int32_t freeBody)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    Release(bzgMech.release.removeSprings, lump);
    Release(bzgMech.release.forgetJointPartners, lump);
    Release(bzgMech.release.forgetSync, lump);
    while (body->mech.firstChild)
        bz_Mech_DetachChild(body->mech.firstChild);
    if (body->mech.parent)
        bz_Mech_DetachChild(lump);
    if (body->mech.world)
        bz_Mech_RemoveFromWorld(lump);
    ReleaseContacts(lump, body);
    ReleaseStepPossession(lump, body);
    bz_DynCtl_DestroyElement(SlotOf(lump));
    if (!freeBody)
    {
        MechRegistry_Remove(body);
        body->owner = nullptr;
        lump->dynamicsObject = nullptr;
        return BZ_DYN_OK;
    }
    return bz_Mech_FreeBody(lump);
}

bzLump *bz_Mech_Destroy(bzLump *lump)
{
    return bz_Mech_DestroyElement(lump, 1) == BZ_DYN_OK ? lump : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Worlds

bzMechWorld *bz_Mech_CreateWorld(uint32_t defaultFlags)
{
    auto *world = static_cast<bzMechWorld *>(bz_MemAlloc(sizeof(bzMechWorld), BZ_MEM_CLEAR));
    if (!world)
        return nullptr;
    world->defaultFlags = defaultFlags;
    MechCollisionWorldDefaults(world);
    world->next = bzgMech.worlds;
    world->back = &bzgMech.worlds;
    if (bzgMech.worlds)
        bzgMech.worlds->back = &world->next;
    bzgMech.worlds = world;
    return world;
}

void bz_Mech_DestroyWorld(bzMechWorld *world)
{
    if (!world)
        return;
    bz_Mech_RemoveWorldElements(world);
    while (world->firstElement)
        if (bz_Mech_RemoveFromWorld(world->firstElement) != BZ_DYN_OK)
            break;
    *world->back = world->next;
    if (world->next)
        world->next->back = world->back;
    if (world == bzgMech.defaultWorld)
        bzgMech.defaultWorld = nullptr;
    bz_MemFree(world);
}

void bz_Mech_EnableWorld(bzMechWorld *world)
{
    if (world)
        world->enabled = 1;
}

void bz_Mech_DisableWorld(bzMechWorld *world)
{
    if (world)
        world->enabled = 0;
}

bzMechWorld *bz_Mech_GetWorld(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body ? body->mech.world : nullptr;
}

void bz_MechWorld_AddEntry(bzMechWorld *world, void *entry)
{
    if (world && world->entryCount < BZ_MECH_WORLD_ENTRIES)
        world->entries[world->entryCount++] = entry;
}

void bz_MechWorld_TakeEntries(bzMechWorld *world, bzDynCollisionCache ***head, void ***entries,
                              uint32_t *count)
{
    if (!world)
        return;
    if (head)
        *head = &world->cacheList;
    if (entries)
        *entries = world->entries;
    if (count)
        *count = world->entryCount;
    world->entryCount = 0;
}

BZDObject *bz_MechWorld_RootBodies(bzMechWorld *world)
{
    return world ? world->rootBodies : nullptr;
}

bzLump *bz_MechWorld_FirstElement(bzMechWorld *world)
{
    return world ? world->firstElement : nullptr;
}

void **bz_MechWorld_Entries(bzMechWorld *world)
{
    return world ? world->entries : nullptr;
}

uintptr_t *bz_MechWorld_CollisionDefaults(bzMechWorld *world)
{
    return world ? world->collisionDefaults : nullptr;
}

bzDynCollisionCache **bz_MechWorld_CacheList(bzMechWorld *world)
{
    return world ? &world->cacheList : nullptr;
}

uint8_t bz_Mech_IsAsleep(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body ? body->asleep : 0;
}

float bz_Mech_FormVolume(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body ? bz_Form_Volume(body->form) : 0.0f;
}

void MechLinkElement(bzLump **head, bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    body->mech.nextElement = *head;
    if (*head)
        bz_Mech_Body(*head)->mech.back = &body->mech.nextElement;
    body->mech.back = head;
    *head = lump;
}

void MechUnlinkElement(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body->mech.back)
        return;
    *body->mech.back = body->mech.nextElement;
    if (body->mech.nextElement)
        bz_Mech_Body(body->mech.nextElement)->mech.back = body->mech.back;
    body->mech.back = nullptr;
    body->mech.nextElement = nullptr;
}

void MechForSubtree(bzLump *lump, bzMechElementFn fn, void *user)
{
    fn(lump, user);
    for (bzLump *c = bz_Mech_Body(lump)->mech.firstChild; c;)
    {
        bzLump *next = bz_Mech_Body(c)->mech.nextElement;
        MechForSubtree(c, fn, user);
        c = next;
    }
}

bzDynStatus bz_Mech_AddToWorld(bzLump *lump, bzMechWorld *world, const bzV3 *position,
                               const bzV3 *offset, uint32_t extraFlags)
{
    if (!HasElement(lump) || !bz_Mech_Body(lump))
        return BZ_MECH_NOT_ELEMENT;
    BZDObject *body = bz_Mech_Body(lump);
    if (body->mech.world)
        return BZ_MECH_IN_WORLD;
    // A child of a parent that is in no world is still in its parent's child list through its
    // one next-element word: linked into the world's list as well, the parent's children would
    // run on into the world's elements. It is refused, as an attach of a child that has a parent
    // is; detached first (bz_Mech_DetachChild), it joins a world as any free element does.
    if (body->mech.parent)
        return BZ_MECH_HAS_PARENT;
    if (!body->form || !body->form->firstShape)
        return BZ_MECH_NO_FORM;
    if (!world)
        world = bzgMech.defaultWorld;
    if (!world)
        return BZ_MECH_NOT_IN_WORLD;
    MechLinkElement(&world->firstElement, lump);
    body->mech.parent = nullptr;
    body->mech.world = world;
    bz_Mech_SetFlags(lump, world->defaultFlags | extraFlags);
    if (position || offset)
    {
        bzM34 m = body->startTransform;
        bzV3 t{};
        if (position)
            t = *position;
        if (offset)
            bz_V3_Sub(&t, offset);
        m.row[3] = t;
        bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr);
    }
    MechForSubtree(lump, SetWorldOfSubtree, world);
    bz_DynCollision_ApplyDefaultsToTree(lump);
    return BZ_DYN_OK;
}

bzDynStatus bz_Mech_RemoveFromWorld(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    ReleaseContacts(lump, body);
    if (!body->mech.world)
        return BZ_MECH_NOT_IN_WORLD;
    bz_Mech_SetFlags(lump, 0);
    // Its bounces and those of the world's bodies against it end with its place in the world:
    // no record outlives the body it names.
    bz_Phys_ForgetBounceRecords(body, body->mech.world->rootBodies);
    MechUnlinkElement(lump);
    while (body->mech.firstChild)
        bz_Mech_DetachChild(body->mech.firstChild);
    bz_DynCollision_UnlinkCache(lump);
    body->mech.parent = nullptr;
    body->mech.world = nullptr;
    return BZ_DYN_OK;
}

namespace
{
void ClearWorldOfSubtree(bzLump *lump, void *)
{
    bz_Mech_Body(lump)->mech.world = nullptr;
}

void ForgetBouncesOfSubtree(bzLump *lump, void *world)
{
    bz_Phys_ForgetBounceRecords(bz_Mech_Body(lump), static_cast<bzMechWorld *>(world)->rootBodies);
}

// Depth first: the first child with its siblings, then the next siblings when asked, then the
// element itself.
bzDynStatus RemoveDepthFirst(bzLump *lump, bool siblings)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (body->mech.firstChild)
        if (const bzDynStatus s = RemoveDepthFirst(body->mech.firstChild, true); s != BZ_DYN_OK)
            return s;
    if (siblings && body->mech.nextElement)
        if (const bzDynStatus s = RemoveDepthFirst(body->mech.nextElement, true); s != BZ_DYN_OK)
            return s;
    return bz_Mech_RemoveFromWorld(lump);
}
} // namespace

bzDynStatus bz_Mech_RemoveTreeFromWorld(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (!body->mech.world)
        return BZ_MECH_NOT_IN_WORLD;
    // Detaching puts it back into its world as a free element, which it then leaves. Any parent
    // element counts, simulated or not, so that no parent keeps a child that has left it.
    if (body->mech.parent)
        bz_Mech_DetachChild(lump);
    bz_Mech_SetFlags(lump, 0);
    // Every body of the tree leaves the world, so each drops its bounces and the world's bodies
    // drop theirs against it, as a body leaving alone does.
    MechForSubtree(lump, ForgetBouncesOfSubtree, body->mech.world);
    MechUnlinkElement(lump);
    bz_DynCollision_UnlinkCache(lump);
    MechForSubtree(lump, ClearWorldOfSubtree, nullptr);
    return BZ_DYN_OK;
}

bzDynStatus bz_Mech_RemoveWorldElements(bzMechWorld *world)
{
    return world && world->firstElement ? RemoveDepthFirst(world->firstElement, true) : BZ_DYN_OK;
}

bzDynStatus bz_Mech_RemoveSubtrees(bzLump *lump)
{
    return RemoveDepthFirst(lump, true);
}

bzDynStatus bz_Mech_RemoveSubtree(bzLump *lump)
{
    return RemoveDepthFirst(lump, false);
}

bzDynStatus bz_Mech_AttachToJoint(bzLump *lump, uint32_t flags)
{
    return bz_Mech_AddToWorld(lump, nullptr, nullptr, nullptr, flags);
}

bzDynStatus bz_Mech_Detach(bzLump *lump)
{
    return bz_Mech_RemoveFromWorld(lump);
}

bzDynStatus bz_Mech_AttachChild(bzLump *parent, bzLump *child, const bzV3 *pivotChild,
                                const bzV3 *pivotParent, uint32_t extraFlags)
{
    if (!HasElement(child) || !bz_Mech_Body(child))
        return BZ_MECH_NOT_ELEMENT;
    BZDObject *pb = bz_Mech_Body(parent);
    if (!pb)
        return BZ_MECH_NOT_ELEMENT;
    BZDObject *cb = bz_Mech_Body(child);
    // An element's one next-element word holds it in one list: linked into a second parent's
    // children while its first parent still lists it, both lists would run on into each other,
    // and its joint record is still its first parent's. The caller detaches it first.
    if (cb->mech.parent)
        return BZ_MECH_HAS_PARENT;
    // A top-level element of a world is in that world's element list (and, simulated, among its
    // root bodies) through the same words: it leaves the world before it is linked as a child,
    // and comes back below. It leaves with its children still under it (they come back with
    // it); what it held as a free element of the world goes as bz_Mech_RemoveFromWorld lets it
    // go: its volume links, contacts and queued forces, as its medium now comes through its
    // parent (whose medium force flags it takes below).
    if (cb->mech.world)
    {
        ReleaseContacts(child, cb);
        bz_Mech_RemoveTreeFromWorld(child);
    }
    MechLinkElement(&pb->mech.firstChild, child);
    cb->mech.parent = parent;
    cb->mech.mediumForceFlags = pb->mech.mediumForceFlags;
    cb->mech.world = pb->mech.world;
    if (cb->mech.world)
        bz_Mech_SetFlags(child, cb->mech.world->defaultFlags | extraFlags);
    // Its children come into the world with it, as they would have been added with it; left
    // without a world, they would stop a later removal of the tree at the first of them (163).
    MechForSubtree(child, SetWorldOfSubtree, cb->mech.world);
    bz_DynCollision_ApplyDefaultsToTree(child);
    if (!cb->parentJoint)
    {
        // A memory child of the body when the body is a heap block of its own; a body in its
        // caller's storage (a pool's) is no block to hang it on.
        auto *joint = static_cast<BZDJoint *>(
            !(cb->mech.sharingBits & kCallerStorage)
                ? bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR | BZ_MEM_LABEL | BZ_MEM_PARENT,
                              "BZDJoint", cb)
                : bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR));
        if (!joint)
            return BZ_DYN_NO_MEMORY;
        const uint16_t kind = 3;
        std::memcpy(joint, &kind, sizeof(kind));
        cb->parentJoint = joint;
    }
    else if (cb->mech.sharingBits & BZ_MECH_SHARED_PARENT_JOINT)
        return BZ_DYN_OK;
    // A joint that locks the rotation holds the child turned as its offset says; one given
    // before the child hung here (a joint text read with the body) has no offset yet, and
    // without one the physics would give the child no rotation at all.
    if ((cb->parentJoint->kind >> 8) == 3)
        if (const bzDynStatus status = bz_Mech_RecordPoseToParent(child))
            return status;
    // The joint between child and parent, set up with the two pivots. Without either the joint
    // is left free for its caller to shape (the rag-doll shapes each limb's joint itself):
    // setting pivots also hands the child its parent's motion, which an attach alone must not.
    if ((pivotChild || pivotParent) && bzgMech.setUpParentJoint)
        return bzgMech.setUpParentJoint(child, parent, pivotChild, pivotParent);
    return BZ_DYN_OK;
}

bzDynStatus bz_Mech_RecordPoseToParent(bzLump *child)
{
    const BZDObject *cb = child ? bz_Mech_Body(child) : nullptr;
    bzLump *parent = cb ? cb->mech.parent : nullptr;
    if (!HasElement(child) || !HasElement(parent))
        return BZ_MECH_NOT_ELEMENT;
    const auto *mc =
        static_cast<const bzM34 *>(bz_DynCtl_ReadAddress(SlotOf(child), BZ_MECH_DYNAMICS_MATRIX));
    const auto *mp =
        static_cast<const bzM34 *>(bz_DynCtl_ReadAddress(SlotOf(parent), BZ_MECH_DYNAMICS_MATRIX));
    if (!mc || !mp)
        return BZ_MECH_NOT_ELEMENT;
    bzM34 inverse = *mp, relative;
    bz_M34_InvertOrtho(&inverse);
    bz_MulM34Into(&inverse, &relative, mc); // the child, then the parent's inverse
    return bz_DynCtl_SetAttribute(SlotOf(child), BZ_MECH_LOCAL_TO_PARENT, &relative, 0, 0, nullptr);
}

bzDynStatus bz_Mech_DetachChild(bzLump *child)
{
    BZDObject *cb = bz_Mech_Body(child);
    if (!cb)
        return BZ_MECH_NOT_ELEMENT;
    ReleaseStepPossession(child, cb);
    const uint32_t flags = cb->mechanicsFlags;
    bz_Mech_ClearFlagBits(child, BZ_MECH_SIMULATED);
    MechUnlinkElement(child);
    cb->mech.parent = nullptr;
    // A cache taken from the root stays with the root; the wish is kept for the next parent.
    MechCollisionLeaveParent(child);
    if (cb->mech.sharingBits & BZ_MECH_SHARED_PARENT_JOINT)
        cb->mech.sharingBits &= ~BZ_MECH_SHARED_PARENT_JOINT;
    else
        bz_MemFree(cb->parentJoint);
    cb->parentJoint = nullptr;
    bzMechWorld *world = cb->mech.world;
    if (world)
    {
        cb->mech.world = nullptr;
        bz_Mech_AddToWorld(child, world, nullptr, nullptr, flags);
    }
    return BZ_DYN_OK;
}

// ---------------------------------------------------------------------------------------------
// Flags

bzDynStatus bz_Mech_SetFlags(bzLump *lump, uint32_t flags)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !HasElement(lump))
        return BZ_MECH_NOT_ELEMENT;
    const uint32_t old = body->mechanicsFlags;
    const uint32_t raised = flags & ~old;
    const uint32_t dropped = old & ~flags;
    if (flags)
    {
        body->transform = &lump->matrix;
        bzM34 m;
        if (!(lump->flags & BZ_LUMP_WORLD))
        {
            RecordMatrixGlobal(lump, 3);
            GlobalMatrix(lump, &m);
            lump->matrix = m;
            lump->flags |= BZ_LUMP_WORLD;
        }
        else
            m = *bz_Lump_GetMatrix(lump); // brought up to date from the dynamics matrix first
        bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr);
    }
    // Anything in the lump's octree field keeps it world-relative: the object placed for it in
    // an octree, or (BZ_LUMP_OCTREE) the octree it roots. The flag alone marks only the second.
    else if ((lump->flags & BZ_LUMP_WORLD) && lump->poolWord == 0 && !lump->octree)
    {
        RecordMatrixGlobal(lump, 2);
        bzM34 relative;
        bz_Lump_GetRelativeMatrix(&relative, lump, lump->parent);
        lump->matrix = relative;
        lump->flags &= ~BZ_LUMP_WORLD;
    }
    body->mechanicsFlags = flags;
    if (raised & BZ_MECH_SIMULATED)
        LinkBody(lump, body);
    else if (dropped & BZ_MECH_SIMULATED)
        UnlinkBody(lump, body);
    auto *element = static_cast<bzDynElement *>(lump->dynamicsElement);
    if (raised & BZ_MECH_REPUBLISH)
    {
        if (!(element->flags & BZ_DYN_ELEMENT_RECORDED))
            bz_DynCtl_StartRecording(SlotOf(lump));
    }
    else if (dropped & BZ_MECH_REPUBLISH)
        bz_DynCtl_StopRecording(SlotOf(lump));
    return BZ_DYN_OK;
}

uint32_t bz_Mech_GetFlags(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body ? body->mechanicsFlags : 0;
}

bzDynStatus bz_Mech_ChangeFlagBits(bzLump *lump, uint32_t set, uint32_t clear)
{
    return bz_Mech_SetFlags(lump, (bz_Mech_GetFlags(lump) | set) & ~clear);
}

bzDynStatus bz_Mech_SetFlagBits(bzLump *lump, uint32_t bits)
{
    return bz_Mech_ChangeFlagBits(lump, bits, 0);
}

bzDynStatus bz_Mech_ClearFlagBits(bzLump *lump, uint32_t bits)
{
    return bz_Mech_ChangeFlagBits(lump, 0, bits);
}

void bz_Mech_SetAddToRunningStep(int32_t on)
{
    bzgMech.addToRunningStep = on;
}

int32_t bz_Mech_GetAddToRunningStep()
{
    return bzgMech.addToRunningStep;
}

int32_t bz_Mech_InFrame()
{
    return bzgMech.inFrame;
}

// ---------------------------------------------------------------------------------------------
// Sleep and wake

bzDynStatus bz_Mech_Sleep(bzLump *lump)
{
    return bz_Mech_SetAsleep(lump, 1);
}

bzDynStatus bz_Mech_Wake(bzLump *lump)
{
    return bz_Mech_SetAsleep(lump, 0);
}

bzDynStatus bz_Mech_SetAsleep(bzLump *lump, uint8_t asleep)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (!body->asleep && asleep)
    {
        if (!(body->mechanicsFlags & BZ_MECH_SIMULATED))
        {
            bz_Body_ClearContacts(body, 0);
            bz_Phys_SleepBody(body);
        }
        body->asleep = asleep;
        return BZ_DYN_OK;
    }
    if (body->asleep && !asleep && body->mech.lockState == 0)
    {
        if (Busy())
        {
            if (HasElement(lump) && bzgMech.events[BZ_MECH_EVENT_AFTER_PHYSICS])
            {
                const uint32_t force = 1; // runs whatever the lump's view flags
                bz_Dyn_AddLink(SlotOf(lump), bzgMech.events[BZ_MECH_EVENT_AFTER_PHYSICS],
                               bzgMech.wakeAction, 1, &force, nullptr);
            }
            return BZ_DYN_OK;
        }
        WakeNow(lump, body);
        return BZ_DYN_OK;
    }
    body->asleep = asleep;
    return BZ_DYN_OK;
}

int32_t bz_Mech_WakeElement(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body)
        WakeNow(lump, body);
    return 1;
}

// The wake is an action table of the mechanics' own, not a binding of the behaviour callback
// class: the mechanics starts before the link pools and the behaviour tables and stops after
// them, so the class does not exist for the whole life of the wake links; and a binding of the
// class takes a pool block for its function pointer (see the class's data), where a wake link,
// made during a physics step, takes none.
bzDynLinkHandlers *MechCreateWakeAction()
{
    const bzDynLinkCallbacks callbacks{nullptr, nullptr, WakeAction};
    return bz_Dyn_CreateShortHandlerTable(0, &callbacks);
}

// ---------------------------------------------------------------------------------------------
// Motion and the render matrix

bzDynStatus bz_Mech_MoveTo(bzLump *lump, const bzM34 *target)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !target)
        return BZ_MECH_NOT_ELEMENT;
    if (!(body->mechanicsFlags & BZ_MECH_SIMULATED))
        return bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX, target, 0, 0, nullptr);
    const float dt = bzgMech.stepTime;
    bzV3 v;
    bz_V3_SubInto(&target->row[3], &body->startTransform.row[3], &v);
    bz_V3_Scale(&v, 1.0f / dt);
    bzV3 w;
    bz_Body_AngularVelocityToReach(&body->startTransform, target, dt, &w);
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_VELOCITY, &v, 0, 0, nullptr);
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_OMEGA, &w, 0, 0, nullptr);
    lump->matrix = *target;
    body->mech.lockState = 2;
    bz_Mech_Wake(lump);
    return BZ_DYN_OK;
}

bzDynStatus bz_Mech_DeriveVelocities(bzLump *lump, const bzM34 *newMatrix, const bzM34 *oldMatrix)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !HasElement(lump))
        return BZ_MECH_NOT_ELEMENT;
    bzV3 c{};
    bz_DynCtl_GetAttribute(SlotOf(lump), BZ_MECH_CENTRE_OF_MASS, &c);
    bzV3 a, b;
    bz_M34_TransformPointInto(newMatrix, &a, &c);
    bz_M34_TransformPointInto(oldMatrix, &b, &c);
    const float dt = bzgMech.stepTime;
    bzV3 v;
    bz_V3_SubInto(&a, &b, &v);
    bz_V3_Scale(&v, 1.0f / dt);
    bzV3 w;
    bz_Body_AngularVelocityToReach(oldMatrix, newMatrix, dt, &w);
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_VELOCITY, &v, 0, 0, nullptr);
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_OMEGA, &w, 0, 0, nullptr);
    body->mech.renderAngularVelocity = w;
    return BZ_DYN_OK;
}

void bz_Mech_CalcRenderMatrix(bzLump *lump, bzM34 *out)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !out)
        return;
    const bzM34 d = body->startTransform;
    float t = bzgMech.renderLag;
    const bool playing = PlayingBack();
    if ((!(body->mechanicsFlags & BZ_MECH_INTERPOLATE) && !playing) || !(t > 0.0f))
    {
        *out = d;
        return;
    }
    if (playing)
        t -= static_cast<float>(bz_Replay_GetLag()) * 0.001f;
    bzM34 r = d;
    if (bz_V3_LengthSq(&body->linearVelocity) != 0.0f)
        bz_V3_SubScaled(&r.row[3], &body->linearVelocity, t);
    const bzV3 &w = body->mech.renderAngularVelocity;
    const float speed = bz_V3_Length(&w);
    const float angle = -speed * t;
    if (speed != 0.0f && std::fabs(angle) >= 0.0001f)
    {
        // The turn is about the body's own centre of mass (attribute "Centre of mass", the one
        // the body of D carries), placed by the matrix being turned, whose translation has just
        // been moved back by t v: so the centre moves back by exactly t v and the turn leaves it
        // there. Placed by D unmoved, the turn would carry the centre off that line by the turn
        // of t v.
        bzV3 centre;
        bz_M34_TransformPointInto(&r, &centre, &body->centreOfMass);
        bzM34 turn;
        bz_M34_FromAxisAngleAbout(&turn, &centre, &w, angle * 57.29578f);
        bz_MulM34Into(&turn, &r, &r);
    }
    *out = r;
}

void bz_Mech_SetPackRange(float range)
{
    if (range > 0.0f && std::isfinite(range))
        bzgMech.packRange = range;
}

void bz_Mech_PackMatrix(const bzM34 *matrix, uint8_t out[16])
{
    const float r = bzgMech.packRange > 0.0f ? bzgMech.packRange : kDefaultPackRange;
    uint64_t word = 0;
    bz_PackV3_21(&matrix->row[3], &word, -r, r);
    uint16_t q[4];
    bz_PackRotation16(matrix, q);
    std::memcpy(out, &word, 8);
    std::memcpy(out + 8, q, 8);
}

void bz_Mech_UnpackMatrix(const uint8_t in[16], bzM34 *matrix)
{
    const float r = bzgMech.packRange > 0.0f ? bzgMech.packRange : kDefaultPackRange;
    uint64_t word;
    uint16_t q[4];
    std::memcpy(&word, in, 8);
    std::memcpy(q, in + 8, 8);
    bz_UnpackV3_21(&word, &matrix->row[3], -r, r);
    bz_UnpackQuat16(q, matrix);
}

// ---------------------------------------------------------------------------------------------
// Walks

namespace
{
void WalkElements(bzLump *lump, bzMechElementFn fn, uint32_t mask, void *user)
{
    while (lump)
    {
        BZDObject *body = bz_Mech_Body(lump);
        bzLump *next = body->mech.nextElement;
        if (mask == 0 || (body->mechanicsFlags & mask))
            fn(lump, user);
        WalkElements(body->mech.firstChild, fn, mask, user);
        lump = next;
    }
}
} // namespace

void bz_Mech_ForEachElement(bzMechElementFn fn, uint32_t mask, void *user)
{
    if (!fn)
        return;
    for (bzMechWorld *w = bzgMech.worlds; w; w = w->next)
        if (w->enabled)
            WalkElements(w->firstElement, fn, mask, user);
}

void bz_Mech_ForEachTopElement(bzMechElementFn fn, void *user)
{
    if (!fn)
        return;
    for (bzMechWorld *w = bzgMech.worlds; w; w = w->next)
        if (w->enabled)
            for (bzLump *l = w->firstElement; l;)
            {
                bzLump *next = bz_Mech_Body(l)->mech.nextElement;
                fn(l, user);
                l = next;
            }
}

void bz_Mech_ForEachWorldFirst(bzMechElementFn fn, void *user)
{
    if (!fn)
        return;
    struct Call
    {
        bzMechElementFn fn;
        void *user;
    } call{fn, user};
    bz_Mech_ForEachWorld(
        [](bzMechWorld *w, void *c)
        {
            auto *call = static_cast<Call *>(c);
            call->fn(w->firstElement, call->user);
        },
        &call);
}

void bz_Mech_ForEachWorld(bzMechWorldFn fn, void *user)
{
    if (!fn)
        return;
    for (bzMechWorld *w = bzgMech.worlds; w;)
    {
        bzMechWorld *next = w->next;
        if (w->enabled)
            fn(w, user);
        w = next;
    }
}

bzReplaySession *bz_Mech_MatrixGlobalSession()
{
    return bz_Scene_MatrixModeSession();
}
