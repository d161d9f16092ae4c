// Mechanics media: every body lives in a medium, the air by default (filling all of space) or
// a region of another medium such as water. While a body is inside a medium's volume (a
// dynamics volume of the medium tree, label 42) its weight under gravity and its linear and
// angular drag are kept as its three special contacts (weight, linear drag, angular drag),
// renewed only when they change, so gravity reaches the physics only through here. Drag is
// |v| / m x medium drag x K times v, and |w| x medium drag x K times w per principal moment; a
// zero (or not finite) mass or moment gets no drag on that part.
#pragma once

#include "dynamics/controller/DynController.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzDynVolume;
struct bzForm;
struct bzDynVolumeTree;
struct BZDObject;

enum : bzDynStatus
{
    BZ_MEDIUM_HAS_CHILDREN = 169,
};

// Medium force flags of a body.
enum : uint32_t
{
    BZ_MEDIUM_WEIGHT = 0x1,
    BZ_MEDIUM_DRAG = 0x2,
};

struct bzMediumParameters
{
    float density;
    float gravityFactor;
    float dragFactor;
    uint32_t reserved;
    uint32_t flags;
    // The record ends here: the fields that other builds keep after the flags are zero and
    // nothing reads them, and the record is never stored or sent, so they are left out.
};

struct bzMediumLink
{
    bzDynVolume *volume;
    bzMediumParameters *parameters;
    uint32_t ownsForm; // the region's form was made for it and goes with it
    void *owner;       // the record whose regions go with it (bz_Medium_FreeOwnedVolumes), or null
};

typedef void (*bzMediumChangeFn)(bzLump *lump, const bzMediumParameters *before,
                                 const bzMediumParameters *after);

// Life: air and water parameters, the air's link and volume, the medium tree (label 42) with
// its default volume, gravity (0, -9.80665, 0). 0, or the failing status.
bzDynStatus bz_Medium_Init();
void bz_Medium_Shutdown();
int32_t bz_Medium_IsUp();

// g as a magnitude (stored as (0, -g, 0)); K the drag factor (0.0005 by default). Values that
// are not finite are refused.
void bz_Medium_SetGravity(float g);
float bz_Medium_GetGravity();
void bz_Medium_GravityVector(bzV3 *out);
void bz_Medium_SetDrag(float k);
float bz_Medium_GetDrag();
void bz_Medium_SetChangeCallback(bzMediumChangeFn fn);
bzDynVolumeTree *bz_Medium_Tree();
bzMediumLink *bz_Medium_DefaultLink();
const bzMediumParameters *bz_Medium_Air();
const bzMediumParameters *bz_Medium_Water();

// Links the body to the default medium volume with the force flags (0: weight and drag), the
// air's parameters and the mode (1: forces reach child bodies; 2: the setting is passed on to
// the children and their siblings). 160 without a body, else the link's status.
bzDynStatus bz_Mech_SetMedium(bzLump *lump, uint32_t flags, uint32_t mode);
// The same with the recursion over the body's next siblings given: with siblings set, the
// following elements of its list get the same setting (and with mode 2 their children too).
bzDynStatus bz_Mech_SetMediumWithSiblings(bzLump *lump, uint32_t flags, uint32_t mode,
                                          int32_t siblings);
// Off the default medium volume, the special contacts returned, no parameters.
bzDynStatus bz_Mech_ReleaseBody(bzLump *lump);
void bz_Mech_ClearMediumFlags(bzLump *lump, uint32_t bits);
void bz_Mech_SetMediumFlags(bzLump *lump, uint32_t bits);
void bz_Mech_StoreMediumFlags(bzLump *lump, uint32_t flags);
uint32_t bz_Mech_GetMediumFlags(bzLump *lump);
const bzMediumParameters *bz_Mech_GetMedium(bzLump *lump);

// The forces of the medium on the body, then on its next sibling bodies and child bodies when
// asked; a sleeping body gets nothing and passes nothing on.
void bz_Medium_ApplyForces(BZDObject *body, const bzMediumParameters *p, uint32_t flags,
                           int32_t siblings, int32_t children);
// The volume callbacks of the medium tree.
void bz_Medium_Entered(bzLump *lump, bzDynVolume *volume, int32_t leaving);
void bz_Medium_Inside(bzLump *lump, bzDynVolume *volume, int32_t unused);

// A medium region under the parent's volume (or the default volume): a volume record made for
// it over the form, placed by the matrix (identity when null), and its own copy of the
// parameters (air when null). The form stays the caller's; the box form variant owns its form.
// Null when out of memory (nothing made then).
bzMediumLink *bz_Medium_CreateVolume(bzMediumLink *parent, bzForm *form, const bzM34 *matrix,
                                     const bzMediumParameters *parameters);
bzMediumLink *bz_Medium_CreateBoxVolume(bzMediumLink *parent, const bzBox *box,
                                        const bzMediumParameters *parameters);
// The box region made for an owner record, which frees it with bz_Medium_FreeOwnedVolumes before
// it goes itself. The link is not put in the owner's memory child list: the memory manager would
// free it with the owner and leave the region's volume in the medium tree with its link pointing
// at freed memory, read by the next body inside it.
bzMediumLink *bz_Medium_CreateOwnedBoxVolume(void *owner, bzMediumLink *parent, const bzBox *box,
                                             const bzMediumParameters *parameters);
// Frees every region made for the owner, each with the regions below it; the number freed.
int32_t bz_Medium_FreeOwnedVolumes(const void *owner);
// 169 while the volume has children; else the region is taken out and freed.
bzDynStatus bz_Medium_FreeVolume(bzMediumLink *link);
// Frees the region with every region below it, children first; a null link frees every region
// under the default volume (the default volume stays). Not for the default link itself.
void bz_Medium_FreeVolumeTree(bzMediumLink *link);
// A copy of the parameters from the engine allocator (the caller frees it); null for null or
// out of memory.
bzMediumParameters *bz_Medium_CopyParameters(const bzMediumParameters *parameters);
// Copies a block into the region's parameters, or the region's parameters out into a block.
void bz_Medium_SetParameters(bzMediumLink *link, const bzMediumParameters *parameters);
void bz_Medium_GetParameters(const bzMediumLink *link, bzMediumParameters *out);
