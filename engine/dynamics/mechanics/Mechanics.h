// The mechanics: lumps become simulated rigid bodies. A lump is a mechanics element when it
// carries a body (BZDObject, physics/body/Body.h, hung on the lump's dynamicsObject field and
// pointing back to the lump through its owner) and an element of the controller's mechanics
// class ("Dynamic objects", DynController.h). Elements live in mechanics worlds, as top-level
// elements or as children of a parent element; the worlds' root bodies are the lists the
// physics step walks. A body changes only through the controller: outside a step by
// bz_DynCtl_SetAttribute and its kin; inside a step the physics, the car step and the
// pre-physics hook write under the step's possession of attributes 1-3, published when it is
// released (dynamics/MechFrame.h). The render matrix (attribute 0, the lump's own matrix) is
// computed from the dynamics matrix (attribute 1) by a dependency, extrapolated by the frame's
// render lag when the element interpolates.
//
// One body record for the physics and the mechanics. The mechanics' names of the fields it
// shares with the physics:
//   owning lump            owner              global dynamics matrix   startTransform
//   mass, density          mass, density      render-matrix pointer    transform
//   collision form         form               mechanics flags          mechanicsFlags
//   linear velocity        linearVelocity     angular velocity         angularVelocity
//   centre of mass         centreOfMass       moments of inertia       principalMoments
//   substance              substance          start-of-frame velocity  frameStartLinearVelocity
//   weight, linear-drag, angular-drag contacts                         specialContacts[0..2]
//   asleep byte            asleep             physics bounding box     bodyBox
//   collision cache        collisionCache     physics flags            physicsFlags
//   group bits             groupMask          ignore mask (inverted)   ignoreMask
//   parent joint           parentJoint        world joint              worldJoint
//   cross partner          secondPartner      cross joint              secondJoint
//   ring link              ring               body tree: nextSibling, firstChild, parent and
//   the previous sibling, which the physics keeps in rootList.
//   local-to-parent transform                 weldTransform
// The mechanics' own fields are the body's `mech` block (element links, world, step
// possession, medium fields, collision parameter mask, time stamp, lock state, collision box,
// sharing bits, render angular velocity).
#pragma once

#include "dynamics/controller/DynController.h"
#include "maths/Types.h"
#include "physics/Physics.h"
#include <cstdint>

struct bzLump;
struct bzForm;
struct bzReplaySession;
struct bzDynCollisionCache;

// Statuses of the mechanics.
enum : bzDynStatus
{
    BZ_MECH_NOT_ELEMENT = 160, // no controller element or no body
    BZ_MECH_HAS_PARENT = 161,
    BZ_MECH_IN_WORLD = 162,
    BZ_MECH_NOT_IN_WORLD = 163,
    BZ_MECH_NO_POSSESSION = 164,
    BZ_MECH_STILL_IN_WORLD = 166,
    BZ_MECH_NO_FORM = 167,
};

// Mechanics flags (bzMechFlags).
enum : uint32_t
{
    // 0x1, 0x2, 0x4: the kinematic motion switches of a body that is not simulated
    // (BZ_MECH_MOVE_LINEAR, BZ_MECH_MOVE_ANGULAR, BZ_MECH_SUBSTEPS of physics/body/BodyContact.h).
    // The body's make-up changed under the dynamics core: its form gained a shape, or a
    // deferred release took it off its parent. Set only; nothing in the engine reads it.
    BZ_MECH_RESHAPED = 0x200,
    // In the world's body trees, stepped by the physics: the physics' BZ_MECH_NEVER_SLEEP bit,
    // under which the frame update leaves the moving to the step.
    BZ_MECH_SIMULATED = 0x800,
    BZ_MECH_CONTACT_REPORTS = 0x1000,
    BZ_MECH_INTERPOLATE = 0x4000,
    BZ_MECH_SYNCHRONISED = 0x8000,
    BZ_MECH_STEPPED = 0x10000,
    BZ_MECH_STAMPED = 0x20000,
    BZ_MECH_REPUBLISH = 0x40000,
};
// Sharing bits of a body.
enum : uint32_t
{
    BZ_MECH_SHARED_FORM = 0x1,
    BZ_MECH_SHARED_PARENT_JOINT = 0x2,
    BZ_MECH_SHARED_WORLD_JOINT = 0x4,
    BZ_MECH_SHARED_CROSS_JOINT = 0x8,
    BZ_MECH_COPIED_WORLD_JOINT = 0x20,   // its own world joint holds a copy of the template's
    BZ_MECH_SHARED_WEAKNESS = 0x100,     // that copy shares the template's weakness record
    BZ_MECH_CALLER_STORAGE = 0x10000000, // the body lives in its caller's storage
    BZ_MECH_OWNS_FORM = 0x20000000,      // the form was made for the body and goes with it
};

// The controlled attributes of the mechanics class.
enum : int32_t
{
    BZ_MECH_RENDER_MATRIX = 0,
    BZ_MECH_DYNAMICS_MATRIX = 1,
    BZ_MECH_VELOCITY = 2,
    BZ_MECH_OMEGA = 3,
    BZ_MECH_MASS = 4,
    BZ_MECH_CENTRE_OF_MASS = 5,
    BZ_MECH_MOMENTS = 6,
    BZ_MECH_DENSITY = 7,
    BZ_MECH_FORM = 8,
    BZ_MECH_SUBSTANCE = 9,
    BZ_MECH_FRAME_START_VELOCITY = 10,
    BZ_MECH_LOCAL_TO_PARENT = 11,
    BZ_MECH_ATTRIBUTE_COUNT = 12,
};
// Attributes 1-3, possessed by each step.
constexpr uint32_t BZ_MECH_STEP_MASK = 0xE;
constexpr int32_t BZ_MECH_WORLD_ENTRIES = 20;
constexpr int32_t BZ_MECH_PARAMETERS = 17;

struct bzMechWorld
{
    bzLump *firstElement;
    BZDObject *rootBodies;
    uint32_t defaultFlags;
    uint32_t enabled;
    uintptr_t collisionDefaults[BZ_MECH_PARAMETERS]; // 13 and 14 refer to the boxes below
    bzBox defaultCollisionBox;
    bzBox defaultCacheBox;
    bzMechWorld *next;
    bzMechWorld **back;
    bzDynCollisionCache *cacheList;
    uint32_t entryCount;
    void *entries[BZ_MECH_WORLD_ENTRIES];
};

// The twelve controlled attributes of the mechanics class (the controller's default class 0),
// in their order: once while the controller is up, a second call finding them registers none.
// 0; 150 when the controller is down, 152 when one is refused.
bzDynStatus bz_Mech_RegisterAttributes();
// Life: the class's attributes (once the controller is up), the render-matrix dependency and
// its replay, the default world, the frame's clock and its sessions. 0, or the first failure.
bzDynStatus bz_Mech_Init();
void bz_Mech_Shutdown();
int32_t bz_Mech_IsUp();
// The mechanics class (the controller's "Dynamic objects") and the default world.
bzDynElementClass *bz_Mech_Class();
bzMechWorld *bz_Mech_DefaultWorld();
bzMechWorld *bz_Mech_FirstWorld();

// The body of a lump, null without one.
BZDObject *bz_Mech_Body(bzLump *lump);
// 1 when the object is a body the mechanics made and has not freed or let go of; the object
// itself is never read, so any address may be asked about.
int32_t bz_Mech_IsBody(const void *object);
// Makes room now among the bodies the mechanics knows for count more than it holds, so that
// taking them in later (a pool's bodies as it hands them out in a frame) takes nothing from the
// heap. 1, or 0 without memory.
int32_t bz_Mech_ReserveBodies(uint32_t count);
// The object as a mechanics body, or null when it is not one.
BZDObject *bz_Mech_BodyOf(void *object);
// Sets the application's contact words of the lump's body (BZDObject::Mechanics): the
// contact-kind word, the cue word, the contact value and the data block. 160 without a body.
bzDynStatus bz_Mech_SetContactWords(bzLump *lump, uint32_t kind, int32_t cue, uint32_t value,
                                    void *data);
// 1 when the lump is an element of the mechanics class.
int32_t bz_Mech_IsElement(bzLump *lump);

// Gives the lump a body (storage, or a zero-filled one holding the form) and an element;
// the lump, or null when the lump is null or its slot is taken.
bzLump *bz_Mech_CreateBody(bzLump *lump, BZDObject *storage, bzForm *form);
// The same with a body of its own always: bz_Mech_CreateBody without storage.
bzLump *bz_Mech_CreateBodyWithForm(bzLump *lump, bzForm *form);
// Detaches children and parent, leaves the world, releases contacts and the element; with
// freeBody the body is freed (bz_Mech_FreeBody's status), else only unhooked.
bzDynStatus bz_Mech_DestroyElement(bzLump *lump, int32_t freeBody);
// 160 no body, 166 still in a world, 161 still has a parent, else freed and 0.
bzDynStatus bz_Mech_FreeBody(bzLump *lump);
// bz_Mech_DestroyElement freeing the body: the lump when that succeeded, else null.
bzLump *bz_Mech_Destroy(bzLump *lump);

// A new world at the head of the list, disabled (no step and no walk sees it until
// bz_Mech_EnableWorld); the default world is enabled by the start.
bzMechWorld *bz_Mech_CreateWorld(uint32_t defaultFlags);
void bz_Mech_DestroyWorld(bzMechWorld *world);
void bz_Mech_EnableWorld(bzMechWorld *world);
void bz_Mech_DisableWorld(bzMechWorld *world);
bzMechWorld *bz_Mech_GetWorld(bzLump *lump);
// Appends while fewer than 20 are held; the rest are dropped.
void bz_MechWorld_AddEntry(bzMechWorld *world, void *entry);
void bz_MechWorld_TakeEntries(bzMechWorld *world, bzDynCollisionCache ***head, void ***entries,
                              uint32_t *count);
// A world's root bodies (the list the physics step walks), its first top-level element, its
// entry array, the address of its collision parameter defaults (17 words) and of its cache
// list; null for a null world.
BZDObject *bz_MechWorld_RootBodies(bzMechWorld *world);
bzLump *bz_MechWorld_FirstElement(bzMechWorld *world);
void **bz_MechWorld_Entries(bzMechWorld *world);
uintptr_t *bz_MechWorld_CollisionDefaults(bzMechWorld *world);
bzDynCollisionCache **bz_MechWorld_CacheList(bzMechWorld *world);
// The element's asleep byte (0 without a body) and the volume of its body's form (0 without
// one).
uint8_t bz_Mech_IsAsleep(bzLump *lump);
float bz_Mech_FormVolume(bzLump *lump);

// 160 no element, 162 already in a world, 161 still under a parent element, 167 no form or
// shapes; position and offset may be null (translation p - c when either is given).
bzDynStatus bz_Mech_AddToWorld(bzLump *lump, bzMechWorld *world, const bzV3 *position,
                               const bzV3 *offset, uint32_t extraFlags);
// 160 no body; volume links, contacts and forces released; 163 not in a world.
bzDynStatus bz_Mech_RemoveFromWorld(bzLump *lump);
// Takes the element out of its world with its children still attached to it: detached from
// its parent first when it has one, flags 0, out of its element list and its cache out of the
// world's list, and no world for it or any element below it. 160 no body, 163 not in a world.
bzDynStatus bz_Mech_RemoveTreeFromWorld(bzLump *lump);
// Removes elements from their worlds depth first (first child, then the next sibling, then the
// element itself), stopping at the first status that is not 0, which is returned: every
// element of a world; the element with its next siblings and everything below them; the
// element and everything below it.
bzDynStatus bz_Mech_RemoveWorldElements(bzMechWorld *world);
bzDynStatus bz_Mech_RemoveSubtrees(bzLump *lump);
bzDynStatus bz_Mech_RemoveSubtree(bzLump *lump);
// The world-joint forms the cars use: into the default world with the flags (160, 162, 167),
// and out of it again (160, 163).
bzDynStatus bz_Mech_AttachToJoint(bzLump *lump, uint32_t flags);
bzDynStatus bz_Mech_Detach(bzLump *lump);
// The child at the head of the parent's children; its joint record made when it has none.
// A joint record of its own is then set up with the two pivots (the child's, the parent's;
// bz_Joint_SetPivots) when either is given; a shared one (sharing bit 0x2) is left as it is.
// A joint of its own that locks the child's rotation to its parent's (angular mode 3, as a
// joint read from text before the body was placed) takes the pose the child is attached in.
bzDynStatus bz_Mech_AttachChild(bzLump *parent, bzLump *child, const bzV3 *pivotChild,
                                const bzV3 *pivotParent, uint32_t extraFlags);
// Writes the child's dynamics matrix relative to its parent element's (the child's matrix, then
// the orthonormal inverse of the parent's) into its "Local space to parent space transform",
// the pose a rotation locked to the parent keeps. 160 when either has no element or the child
// no parent.
bzDynStatus bz_Mech_RecordPoseToParent(bzLump *child);
bzDynStatus bz_Mech_DetachChild(bzLump *child);

bzDynStatus bz_Mech_SetFlags(bzLump *lump, uint32_t flags);
uint32_t bz_Mech_GetFlags(bzLump *lump);
// bz_Mech_SetFlags with the element's flags and the bits set, with them cleared, or with both
// (set, then cleared: a bit named both ways ends clear), in one change. 160 no element.
bzDynStatus bz_Mech_SetFlagBits(bzLump *lump, uint32_t bits);
bzDynStatus bz_Mech_ClearFlagBits(bzLump *lump, uint32_t bits);
bzDynStatus bz_Mech_ChangeFlagBits(bzLump *lump, uint32_t set, uint32_t clear);
// The switch that adds a newly simulated body to a running step (on from the start).
void bz_Mech_SetAddToRunningStep(int32_t on);
int32_t bz_Mech_GetAddToRunningStep();
// Non-zero while bz_Mech_Frame runs.
int32_t bz_Mech_InFrame();

bzDynStatus bz_Mech_Sleep(bzLump *lump);
bzDynStatus bz_Mech_Wake(bzLump *lump);
bzDynStatus bz_Mech_SetAsleep(bzLump *lump, uint8_t asleep);
// Wakes now; the handler of deferred wakes (returns 1).
int32_t bz_Mech_WakeElement(bzLump *lump);

bzDynStatus bz_Mech_MoveTo(bzLump *lump, const bzM34 *target);
bzDynStatus bz_Mech_DeriveVelocities(bzLump *lump, const bzM34 *newMatrix, const bzM34 *oldMatrix);
// The render matrix of the element from its dynamics matrix (see the top).
void bz_Mech_CalcRenderMatrix(bzLump *lump, bzM34 *out);

// The translation range of the dynamics matrix's 16-byte replay events (10000 by default).
void bz_Mech_SetPackRange(float range);
void bz_Mech_PackMatrix(const bzM34 *matrix, uint8_t out[16]);
void bz_Mech_UnpackMatrix(const uint8_t in[16], bzM34 *matrix);

// Visits every element of every enabled world in pre-order when mask is 0 or its flags meet it.
typedef void (*bzMechElementFn)(bzLump *lump, void *user);
void bz_Mech_ForEachElement(bzMechElementFn fn, uint32_t mask, void *user);
// The top-level elements of every enabled world (their children are not visited).
void bz_Mech_ForEachTopElement(bzMechElementFn fn, void *user);
// Once per enabled world: with its first element (null for an empty world), or with the world.
void bz_Mech_ForEachWorldFirst(bzMechElementFn fn, void *user);
typedef void (*bzMechWorldFn)(bzMechWorld *world, void *user);
void bz_Mech_ForEachWorld(bzMechWorldFn fn, void *user);

// The "MAKE_MATRIX_GLOBAL" session the mechanics records its matrix switches into: the scene's
// (bz_Scene_MatrixModeSession), registered by the mechanics' start when not yet.
bzReplaySession *bz_Mech_MatrixGlobalSession();
