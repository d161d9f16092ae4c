// Dynamics volumes: regions of space, each a collision form placed by a matrix (no form: all of
// space), arranged in trees, at most 32 trees at once. A body linked to a tree is tracked into
// the deepest volume of the tree that holds it; the volumes' callbacks hear when it enters a
// volume (and whether it went on into a child), moves between a volume and its children, stays
// inside, or leaves; entering and leaving also run the body's behaviour bindings of trigger
// classes 20 and 21 (dynamics/Behaviour.h). Every active tree is updated once per mechanics step
// (bz_DynVolume_UpdateAll), at its own period when it has one. Links come from a pool and hang
// both on their tree's list and on the body's list of volume links (the body's
// mech.volumeLinks).
#pragma once

#include "dynamics/controller/DynController.h"
#include "maths/Types.h"

#include <cstdint>

struct bzForm;
struct bzLump;
struct bzDynVolume;
struct bzDynVolumeTree;
struct bzDynLinkHandlers;

enum : bzDynStatus
{
    BZ_DYNVOLUME_NO_LINK = 168, // the body has no link to that tree
};

// Volume flags.
enum : uint32_t
{
    BZ_DYNVOLUME_NO_PARENT_NOTICE = 0x1, // entering this volume tells its parent nothing
    BZ_DYNVOLUME_MADE_ROOT = 0x2,
    BZ_DYNVOLUME_REPORT_POINT = 0x4, // the link keeps the body's point in the volume's frame
    BZ_DYNVOLUME_USER_STRING = 0x8,
    BZ_DYNVOLUME_CHILD_BLOCK = 0x10000, // part of another block: never freed by itself
};

// Enter and child-transition callbacks get (lump, volume, word); the inside callback gets 0.
typedef void (*bzDynVolumeFn)(bzLump *lump, bzDynVolume *volume, int32_t word);

struct bzDynVolume
{
    bzForm *form; // null: contains everything
    bzM34 matrix;
    uint32_t flags;
    bzDynVolumeFn enter, transition, inside; // null: the tree's
    uint16_t label;
    uintptr_t user;
    bzDynVolumeTree *tree;
    uint32_t identity; // made without a matrix: the identity is used
    bzDynVolume *next;
    bzDynVolume **back;
    bzDynVolume *firstChild;
    bzDynVolume *parent;
    void *mediumLink; // the medium whose region this volume is (dynamics/Medium.h)
};

struct bzDynVolumeLink
{
    bzDynVolume *current; // deepest volume holding the body, null outside the root
    bzDynVolumeTree *tree;
    bzLump *lump;
    int32_t testKind; // 0 position, 1 centre of mass, 2 box diagonal, 3 form; others: never
    bzV3 point;
    bzDynVolumeLink *next;
    bzDynVolumeLink **back;
    bzDynVolumeLink *nextOfBody;
    bzDynVolumeLink **backOfBody;
};

struct bzDynVolumeTree
{
    bzDynVolume *root;
    int32_t slot; // slot number + 1
    bzDynVolumeLink *links;
    int32_t active; // only active trees are updated
    uint16_t label;
    float period;     // seconds, 0: every step
    float nextUpdate; // 0: not scheduled yet
    bzDynVolumeFn enter, transition, inside;
};

constexpr int32_t BZ_DYNVOLUME_TREES = 32;

// Life: the slots cleared and the link pool made (0, or 14 when it cannot be); the pool
// destroyed and every tree left is destroyed.
bzDynStatus bz_DynVolume_Init();
void bz_DynVolume_Shutdown();
int32_t bz_DynVolume_IsUp();

// A volume from the heap, or as a child allocation of parentBlock (then never freed by itself);
// the matrix copied, or the identity used when null; the form's bounds computed and the form
// kept. Null when out of memory.
bzDynVolume *bz_DynVolume_New(bzForm *form, const bzM34 *matrix, void *parentBlock);
// The first free slot, or null when all 32 are used. A root volume given becomes the root (or
// the root's first child when there is one); none with makeRoot: a new volume without form is
// made the root. Inactive until bz_DynVolumeTree_SetActive.
bzDynVolumeTree *bz_DynVolumeTree_Create(bzDynVolume *root, int32_t makeRoot, float period,
                                         bzDynVolumeFn enter, bzDynVolumeFn transition,
                                         bzDynVolumeFn inside, uint16_t label);
void bz_DynVolumeTree_AddVolume(bzDynVolumeTree *tree, bzDynVolume *volume);
void bz_DynVolume_AddChild(bzDynVolume *parent, bzDynVolume *volume);
void bz_DynVolume_InsertAfter(bzDynVolume *volume, bzDynVolume *added);
// Out of its sibling list and tree; links that stood in it have no current volume.
void bz_DynVolume_Detach(bzDynVolume *volume);
void bz_DynVolume_Free(bzDynVolume *volume);
// Frees the volumes, returns the links (taken off their bodies), frees the slot and record.
// Trees are known by their slots: one destroyed already is left alone here and refused by the
// calls below that take a tree.
void bz_DynVolumeTree_Destroy(bzDynVolumeTree *tree);
void bz_DynVolumeTree_FreeVolumes(bzDynVolumeTree *tree);
// Post-order: the first child's subtree, the next sibling's subtree, then the volume; the
// first non-zero result stops the walk and is returned.
typedef int32_t (*bzDynVolumeWalkFn)(bzDynVolume *volume, void *user);
int32_t bz_DynVolume_Walk(bzDynVolume *volume, bzDynVolumeWalkFn fn, void *user);
int32_t bz_DynVolumeTree_Walk(bzDynVolumeTree *tree, bzDynVolumeWalkFn fn, void *user);

// Links the lump's body to the tree (current volume none): 0; 160 without a body or a live
// tree; 97 when the link pool cannot grow.
bzDynStatus bz_DynVolume_AddLink(bzDynVolumeTree *tree, bzLump *lump, int32_t testKind);
// The same link under the volume module's own name; the joints' release into a volume
// (JointBreak) calls it, while the cars' loading and the dynamics text reach
// bz_DynVolume_AddLink through bz_Mech_SetMedium.
bzDynStatus bz_DynVolume_Create(bzDynVolumeTree *tree, bzLump *lump, int32_t testKind);
// 0, or 168 when the body has no link to the tree (null tree: its first link).
bzDynStatus bz_DynVolume_RemoveLink(bzLump *lump, bzDynVolumeTree *tree);
void bz_DynVolume_RemoveBody(bzLump *lump);
bzDynVolume *bz_DynVolume_CurrentOf(bzLump *lump, bzDynVolumeTree *tree);
bzDynVolumeLink *bz_DynVolume_FindLink(bzLump *lump, bzDynVolumeTree *tree);
int32_t bz_DynVolume_IsInTree(bzLump *lump, bzDynVolumeTree *tree);
bzDynVolumeLink *bz_DynVolume_FirstLink(bzLump *lump);
bzDynVolumeLink *bz_DynVolume_NextLink(bzDynVolumeLink *link);

// 1 when the volume holds the body by the test kind; the point written when asked (see the
// top of DynVolume.cpp).
int32_t bz_DynVolume_Contains(bzDynVolume *volume, bzLump *lump, int32_t testKind, bzV3 *point);
// 0.0 to 1.0: how far the body is inside the volume measured against the margin.
float bz_DynVolume_InsideFactor(bzLump *lump, bzDynVolume *volume, float margin);
// One link against one volume, the body's deepest holder found from there down (children in
// list order) or, when a body that was inside has left it, from its parent up: the enter,
// child-transition and inside callbacks and the body's volume bindings run as it goes. 1 when
// the volume holds the body; 0 when it does not, or for a lump without a body.
int32_t bz_DynVolume_UpdateLink(bzDynVolumeLink *link, bzDynVolume *volume, int32_t wasInside);
// Once per mechanics step: each active tree's links, from their current volume (was inside)
// or from the root.
void bz_DynVolume_UpdateAll();
// Reports every link of the tree missing from its body's list; the count of such links.
int32_t bz_DynVolume_CheckIntegrity(bzDynVolumeTree *tree);

// Accessors.
const bzM34 *bz_DynVolume_Matrix(const bzDynVolume *volume);
bzDynVolume *bz_DynVolume_PreviousSibling(bzDynVolume *volume);
bzDynVolumeTree *bz_DynVolumeTree_First();
bzDynVolumeTree *bz_DynVolumeTree_Next(bzDynVolumeTree *tree);
int32_t bz_DynVolumeTree_FreeSlots();
void bz_DynVolumeTree_SetActive(bzDynVolumeTree *tree, int32_t active);
void bz_DynVolumeTree_SetCallbacks(bzDynVolumeTree *tree, bzDynVolumeFn enter,
                                   bzDynVolumeFn transition, bzDynVolumeFn inside);
