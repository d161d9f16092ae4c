// Collision parameters and caches: every mechanics body carries collision settings addressed by
// number 0 to 16 (ignore the world, group bits, the groups it collides with, the cache's words,
// infinite mass or inertia, the broken byte, the parent's cache, the collision box, the cache
// box, the work block). A body takes its world's default for each number unless the number
// was set on it explicitly (its parameter mask remembers which). Every set and get returns 0;
// an unknown number is reported ("SetCollisionParameter" / "Unknown parameter") and changes
// nothing. Parameters 3 to 6, 14 and 15 act only on a body with a cache. Values are
// pointer-sized: 7 (the cache's owner), 13 and 14 (a box, or null for the default box) and 15
// (the work block, whose first word is its capacity) carry references.
#pragma once

#include "collision/FaceList.h"
#include "dynamics/mechanics/Mechanics.h"
#include "physics/Physics.h"
#include <cstdint>

// The parameter numbers. The entry points take a number as int32_t: any number may come in, and
// one outside 0 to 16 is reported.
enum bzCollisionParameter : int32_t
{
    BZ_COLL_IGNORE_WORLD = 0,
    BZ_COLL_GROUPS = 1,
    BZ_COLL_COLLIDES_WITH = 2,
    BZ_COLL_CACHE_3 = 3,
    BZ_COLL_CACHE_4 = 4,
    BZ_COLL_CACHE_5 = 5,
    BZ_COLL_CACHE_6 = 6,
    BZ_COLL_CACHE_OWNER = 7,
    BZ_COLL_NOTHING = 8,
    BZ_COLL_INFINITE_INERTIA = 9,
    BZ_COLL_INFINITE_MASS = 10,
    BZ_COLL_BROKEN = 11,
    BZ_COLL_PARENT_CACHE = 12,
    BZ_COLL_BOX = 13,
    BZ_COLL_CACHE_BOX = 14,
    BZ_COLL_WORK_BLOCK = 15,
    BZ_COLL_FLAG_21 = 16,
};

// Physics flag bits the parameters keep.
enum : uint32_t
{
    BZ_COLL_WANTS_PARENT_CACHE = 0x1,
    BZ_COLL_USES_PARENT_CACHE = 0x2,
    // The physics' own bits, under the collision parameters' names.
    BZ_COLL_FLAG_IGNORE_WORLD = BZ_PHYS_IGNORE_WORLD,
    BZ_COLL_FLAG_INF_INERTIA = BZ_PHYS_INF_MI,
    BZ_COLL_FLAG_INF_MASS = BZ_PHYS_INF_MASS,
    BZ_COLL_FLAG_PARAMETER_16 = 0x200000,
};

// A body's collision cache: the collision code's cache (what the physics and the collision
// read through the body's collisionCache) first, then the mechanics' words.
struct bzCollisionCache
{
    bzDynCollisionCache faces;
    uintptr_t owner; // parameter 7
    // Parameter 15. Kept here in the mechanics' words, not in the collision code's face-cache
    // record: that record is what the physics and the collision read through the body's cache
    // pointer, and neither reads a work block, so only this module stores and gives it back.
    void *workBlock;
    uintptr_t word5, word6, word3, word4;
    uint32_t faceCount;
    bzBox box; // parameter 14
};

// The shared work block is a face list of the collision code (its capacity first, its face area,
// a child block of the list, last) with room for this many faces.
constexpr int32_t BZ_COLL_WORK_CAPACITY = 1000;

int32_t SetCollisionParameter(int32_t n, bzLump *lump, uintptr_t value);
int32_t bz_DynCollision_GetParameter(bzLump *lump, int32_t n, uintptr_t *out);
// Explicitly (the mask bit first), then the set.
int32_t bz_DynCollision_SetParameterBit(int32_t n, bzLump *lump, uintptr_t value);
// Explicitly on the element and every child element of its tree.
int32_t bz_DynCollision_SetParameterTree(int32_t n, bzLump *lump, uintptr_t value);
// The world's default of n (nothing in no world).
int32_t bz_DynCollision_ApplyParameter(bzLump *lump, int32_t n);
// Every default not set explicitly, 0 to 16 in order.
int32_t bz_DynCollision_ApplyDefaults(bzLump *lump);
// Stores the world's default and applies it to every element not set explicitly (boxes of 13
// and 14 copied into the world). With no world nothing changes and BZ_ERROR_INVALID_HANDLE is
// returned (and kept as the last error) for a known number.
// (No one-line wrappers for fixed numbers are kept beside it: no caller asks for one, and a
// caller names its parameter number here as cheaply as it would name a wrapper.)
int32_t bz_DynCollision_SetDefaultParameter(bzMechWorld *world, int32_t n, uintptr_t value);
int32_t bz_DynCollision_SetBox(bzLump *lump, const bzBox *box);
// One step of bz_DynCollision_ApplyDefaults for a child element: the world's default of n
// unless n was set explicitly on it.
int32_t bz_DynCollision_ApplyDefaultToChild(bzLump *lump, int32_t n);
// The child's step for every number, 0 to 16, on the element and every child element of its
// tree: what a tree added to a world, or a child attached under a parent in one, takes.
int32_t bz_DynCollision_ApplyDefaultsToTree(bzLump *lump);
// The source's value of n set explicitly on the target when the source has n explicitly;
// otherwise the target takes its own world's default.
int32_t bz_DynCollision_CopyParameter(bzLump *source, bzLump *target, int32_t n);
// The world's defaults of the collision box (13) and the cache box (14): the box given (copied
// into the world), or null for each body's default box.
int32_t bz_DynCollision_SetDefaultBox(bzMechWorld *world, const bzBox *box);
int32_t bz_DynCollision_SetDefaultCacheBox(bzMechWorld *world, const bzBox *box);
// The work block (15) set explicitly; it reaches the cache when the body has one.
int32_t bz_DynCollision_SetWorkBlock(bzLump *lump, void *block);
// The cache's owner (7) set explicitly: the cache is reset with the owner.
int32_t bz_DynCollision_ResetCacheExplicit(bzLump *lump, uintptr_t owner);
// When the cache belongs to the owner: 7 is set explicitly and the cache reset with the world's
// default owner instead (null when that default is the owner itself, or in no world);
// otherwise nothing.
int32_t bz_DynCollision_ReleaseCacheOwner(bzLump *lump, uintptr_t owner);
// Rewinds the cache's faces (face count 0) and gives its owner word (0 without a cache).
int32_t bz_DynCollision_RewindCache(bzLump *lump, uintptr_t *owner);
// Of a world: its default cache owner, its default collision box (null: each body's own
// default) and a copy of its default cache box (the default of 7 or 14 when none is given);
// of a body: a copy of its cache box (0 without a cache, else 1).
uintptr_t bz_DynCollision_WorldCacheOwner(const bzMechWorld *world);
const bzBox *bz_DynCollision_WorldBox(const bzMechWorld *world);
void bz_DynCollision_WorldCacheBox(const bzMechWorld *world, bzBox *out);
int32_t bz_DynCollision_CacheBox(bzLump *lump, bzBox *out);
// Creates the cache when absent and the owner is not null; owner word and face count reset.
int32_t bz_DynCollision_ResetCache(bzLump *lump, uintptr_t owner);
bzCollisionCache *bz_DynCollision_CreateCache(bzLump *lump);
// The same for a body no lump holds (a pool's body as the pool is filled): the cache is made
// when it has none, and takes its world's parameters as a lump takes the body into a world.
bzCollisionCache *bz_DynCollision_CreateBodyCache(BZDObject *body);
bzCollisionCache *bz_DynCollision_GetCache(bzLump *lump);
// The shared work block as the world's default of 15, made once.
int32_t bz_DynCollision_EnsureWorkBlock(bzMechWorld *world);
// The physics step over the world's root bodies, with the step-running flag around it.
int32_t bz_DynCollision_RunPhysicsStep(bzMechWorld *world, bzPhysStepCallBack *hook);
int32_t bz_DynCollision_InPhysicsStep();
// The world box of a dormant pooled object: a lump bound to a pool slot and without a body yet
// has its slot's box taken into the world with its matrix. 1 with the box, else 0 (no slot, or
// a body already).
int32_t bz_DynCollision_DormantBoxInWorld(bzLump *lump, bzBox *box);
// Wakes the dormant pooled objects of a chain (lumps linked through next) that a body of the
// world reaches: a lump bound to a pool slot and without a body yet has its slot's box taken into
// the world with its matrix; each root body of the world is tested first by its height (its
// position's y, give or take its radius) against the box's vertical range, then by its own box
// in the world against the box on all three axes; on overlap the lump is activated (no
// toucher). How many lumps were woken.
int32_t bz_DynCollision_ActivatePooledInBounds(bzLump *chain, bzMechWorld *world);
// Bit n (0 to 31) of a mask such as a body's parameter mask: its test (1 when set) and its set;
// other numbers test 0 and set nothing.
int32_t bz_DynCollision_MaskTest(uint32_t mask, int32_t n);
void bz_DynCollision_MaskSet(uint32_t *mask, int32_t n);
// Takes a body out of the ring of bodies solved together that it is linked into, when its ring
// byte (the solve group it was taken into) is set: the member before it is linked to the one
// after it, and the body is left a ring of its own with the byte cleared. A body in no group, or
// one whose links never lead back to it, is left as it is, and so is every member its links
// reach.
void bz_DynCollision_LeaveRing(BZDObject *body);
// No accessors of a ring's first member, its 7-bit counter byte or a further word of it: a ring
// here has no record of its own to hold them. It is only the members' ring links, any member
// reaching the whole ring, and its number is each member's solve-group byte, a full byte the
// step draws from 1 to 255 and clears at every body's preparation. Nor of bit 6 of a flag word:
// no record this module keeps has such a bit, and the body's physics flag of that bit (the
// asleep-on-release mark) is the physics' own. Setting the third word of a body's tree step
// record (its state) to -1 is the physics' bz_Phys_MarkTreeStale, which every caller reaches
// through physics/Physics.h: a second name for it here would declare the one step twice.
// The physics' sum of the step's solved values at the given indices, which scales the solve when
// the sum is over the limit (only inside the step's call back; 0 elsewhere).
int32_t bz_DynCollision_SumIndexedScale(float limit, const int32_t *indices, int32_t count);
// Takes the body's cache out of its world's cache list.
void bz_DynCollision_UnlinkCache(bzLump *lump);
// Frees the shared work block (the mechanics' shut-down).
void bz_DynCollision_FreeWorkBlock();
