/*
 * Keeps each body's medium forces (weight, linear drag and angular drag) as three special
 * contacts, driven by the enter and inside callbacks of the medium volume tree. gMedium holds the
 * shared state: gravity, the drag factor K, the air and water parameter blocks, the air's link
 * whose volume is the tree's root, and the change callback. Init needs the dynamics volumes up.
 * Bodies join the tree through bz_Mech_SetMedium, and each callback stores the region's parameters
 * on the body and applies its forces. Regions hang below a parent volume and are freed children
 * first through FreeRegion, which sends bodies still using the freed parameters back to the air.
 */
#include "dynamics/objects/Medium.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>

namespace
{
// Gravity's magnitude; it is stored as (0, -g, 0), and bz_Medium_GravityVector returns this
// default while the medium is not up.
constexpr float kDefaultGravity = 9.80665f;
constexpr float kDefaultDrag = 0.0005f;
// Label given both to the tree and to its root volume.
constexpr uint16_t kMediumLabel = 42;
// Indices into body->specialContacts for the three medium contacts.
enum
{
    kWeight = 0,
    kLinearDrag = 1,
    kAngularDrag = 2,
};

// up is 1 after a successful Init, and is also set before a failed Init calls Shutdown so that
// Shutdown frees what was made; Shutdown zeroes the whole record.
struct MediumState
{
    int32_t up;
    bzV3 gravity;
    float drag;
    bzMediumParameters *air;
    bzMediumParameters *water;
    bzMediumLink *airLink;
    bzDynVolumeTree *tree;
    bzMediumChangeFn changed;
};
MediumState gMedium;

// Null for a null lump or for a lump without a dynamics object.
BZDObject *BodyOf(bzLump *lump)
{
    return lump ? static_cast<BZDObject *>(lump->dynamicsObject) : nullptr;
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsZero(const bzV3 &v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Returns the slot's contact to the physics if there is one; an empty slot is just left null.
void Drop(BZDObject *body, int32_t which)
{
    if (bzPhysContactLink *link = body->specialContacts[which])
        bz_Body_ReturnContact(link, body);
    body->specialContacts[which] = nullptr;
}

// The special contact holds the vector: made (of the kind) when missing, else renewed.
void Keep(BZDObject *body, int32_t which, uint32_t kind, const bzV3 &vector)
{
    // A zero or non-finite vector drops the contact, so a body at rest loses its drag contact and
    // gets a new one once it moves again.
    if (!Finite(vector) || IsZero(vector))
    {
        Drop(body, which);
        return;
    }
    if (bzPhysContactLink *link = body->specialContacts[which])
    {
        bz_Body_SetContactVector(link, &vector);
        return;
    }
    // The kind picks a linear or an angular damping contact; an existing one only has its vector
    // replaced.
    body->specialContacts[which] = kind == BZ_CONTACT_DAMPING
                                       ? bz_Body_AddDampingContact(body, &vector, 0.0f, 0)
                                       : bz_Body_AddAngularDampingContact(body, &vector, 0.0f, 0);
}

// The body's mass as its element's "Mass" attribute, brought up to date through the controller
// as any reader does; a body that is no lump's element has its own field read.
float MassOf(BZDObject *body)
{
    auto *lump = static_cast<bzLump *>(body->owner);
    if (lump && lump->dynamicsObject == body)
    {
        if (const void *m = bz_DynCtl_ReadAddress(
                reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement), BZ_MECH_MASS))
        {
            float mass;
            // Copies the attribute's bytes instead of reading the address as a float.
            std::memcpy(&mass, m, sizeof mass);
            return mass;
        }
    }
    return body->mass;
}

// Does nothing without parameters; each force flag is handled on its own, so a body with only
// BZ_MEDIUM_DRAG keeps whatever weight contact it had.
void ApplyOne(BZDObject *body, const bzMediumParameters *p, uint32_t flags)
{
    if (!p)
        return;
    if (flags & BZ_MEDIUM_WEIGHT)
    {
        bzV3 w;
        // Weight is gravity times the medium's gravity factor; for the air (factor 1) with default
        // gravity it is (0, -9.80665, 0).
        bz_V3_ScaleInto(&gMedium.gravity, &w, p->gravityFactor);
        if (!Finite(w) || IsZero(w))
            Drop(body, kWeight);
        else if (!body->specialContacts[kWeight] || w.x != body->mech.lastWeight.x ||
                 w.y != body->mech.lastWeight.y || w.z != body->mech.lastWeight.z)
        {
            // The weight contact is remade rather than updated, and only when it is missing or its
            // vector differs from lastWeight.
            Drop(body, kWeight);
            body->specialContacts[kWeight] = bz_Body_AddContactAtPoint(body, &w, nullptr, 0.0f, 0);
        }
        // Recorded even when the contact was dropped, so the next pass compares against the latest
        // vector.
        body->mech.lastWeight = w;
    }
    if (flags & BZ_MEDIUM_DRAG)
    {
        const bzV3 &v = body->linearVelocity;
        const float m = MassOf(body);
        bzV3 d{};
        // A body without a usable mass gets no linear drag.
        if (m > 0.0f && std::isfinite(m) && Finite(v))
            bz_V3_ScaleInto(&v, &d, bz_V3_Length(&v) / m * p->dragFactor * gMedium.drag);
        Keep(body, kLinearDrag, BZ_CONTACT_DAMPING, d);
        const bzV3 &w = body->angularVelocity;
        bzV3 a{};
        if (Finite(w))
        {
            // Example in water (dragFactor 50) with w = (0, 3, 0) and K 0.0005: k2 = 3 x 50 x
            // 0.0005 = 0.075, and with a y moment of 2 the result is a.y = 0.075 x 3 / 2 = 0.1125.
            const float k2 = bz_V3_Length(&w) * p->dragFactor * gMedium.drag;
            const bzV3 &i = body->principalMoments;
            // An axis without a usable moment gets no drag.
            a.x = i.x > 0.0f && std::isfinite(i.x) ? k2 * w.x / i.x : 0.0f;
            a.y = i.y > 0.0f && std::isfinite(i.y) ? k2 * w.y / i.y : 0.0f;
            a.z = i.z > 0.0f && std::isfinite(i.z) ? k2 * w.z / i.z : 0.0f;
        }
        Keep(body, kAngularDrag, BZ_CONTACT_ANGULAR_DAMPING, a);
    }
}

// Null for a null volume or for a volume that carries no medium link.
const bzMediumParameters *ParametersOf(const bzDynVolume *volume)
{
    const auto *link = volume ? static_cast<const bzMediumLink *>(volume->mediumLink) : nullptr;
    return link ? link->parameters : nullptr;
}

// Records the region as the body's current medium before the forces, so ApplyForces and later
// readers see the new block. Siblings are never included; children are included only in mode 1.
void Apply(bzLump *lump, bzDynVolume *volume)
{
    BZDObject *body = BodyOf(lump);
    const bzMediumParameters *p = ParametersOf(volume);
    if (!body || !p)
        return;
    body->mech.mediumParameters = const_cast<bzMediumParameters *>(p);
    bz_Medium_ApplyForces(body, p, body->mech.mediumForceFlags, 0, body->mech.mediumMode == 1);
}

// Transition callback of the tree and the root volume; it does nothing.
void Nothing(bzLump *, bzDynVolume *, int32_t) {}

// A zeroed block filled from the given parameters; null when allocation fails.
bzMediumParameters *NewParameters(const bzMediumParameters &from)
{
    auto *p =
        static_cast<bzMediumParameters *>(bz_MemAlloc(sizeof(bzMediumParameters), BZ_MEM_CLEAR));
    if (p)
        *p = from;
    return p;
}

// Walks the next elements only when siblings is set. Mode 2 recurses into the first child with
// siblings on, so every descendant gets the same setting. The first lump without a body ends the
// walk at that level. Each body is given the air's parameters whatever region it is in.
void SetMediumOf(bzLump *lump, uint32_t flags, uint32_t mode, bool siblings)
{
    for (; lump; lump = siblings ? BodyOf(lump)->mech.nextElement : nullptr)
    {
        BZDObject *body = BodyOf(lump);
        if (!body)
            return;
        if (!bz_DynVolume_IsInTree(lump, gMedium.tree))
            bz_DynVolume_AddLink(gMedium.tree, lump, 0);
        body->mech.mediumForceFlags = flags;
        body->mech.mediumParameters = gMedium.air;
        body->mech.mediumMode = mode;
        if (mode == 2)
            SetMediumOf(body->mech.firstChild, flags, mode, true);
    }
}

// Frees the region links below the volume (their volumes first).
int32_t FreeRegion(bzDynVolume *volume, void *)
{
    auto *link = static_cast<bzMediumLink *>(volume->mediumLink);
    // Volumes without a link and the air's root link are skipped; returning 0 lets the walk go on.
    if (!link || link == gMedium.airLink)
        return 0;
    volume->mediumLink = nullptr;
    // Bodies whose current medium is this region's go back to the air, so that none keeps a
    // pointer to the block freed below (read back by bz_Mech_GetMedium and the change callback).
    for (bzDynVolumeLink *l = gMedium.tree ? gMedium.tree->links : nullptr; l; l = l->next)
    {
        BZDObject *body = BodyOf(l->lump);
        if (body && body->mech.mediumParameters == link->parameters)
            body->mech.mediumParameters = gMedium.air;
    }
    // The volume is detached before its form, parameters and record are freed.
    bz_DynVolume_Detach(volume);
    if (link->ownsForm)
        bz_Form_Free(volume->form);
    bz_MemFree(link->parameters);
    bz_DynVolume_Free(volume);
    bz_MemFree(link);
    return 0;
}
} // namespace

bzDynStatus bz_Medium_Init()
{
    // A second Init leaves the existing state as it is.
    if (gMedium.up)
        return BZ_DYN_OK;
    if (!bz_DynVolume_IsUp())
        return BZ_DYN_NO_ELEMENT;
    gMedium = MediumState{};
    gMedium.drag = kDefaultDrag;
    gMedium.gravity = bzV3{0.0f, -kDefaultGravity, 0.0f};
    // Fields in order: density, gravity factor, drag factor, reserved, flags. Air has density 0
    // and water 1000, with drag factor 50 for water.
    gMedium.air = NewParameters({0.0f, 1.0f, 1.0f, 0, 0});
    gMedium.water = NewParameters({1000.0f, 1.0f, 50.0f, 0, 3});
    gMedium.airLink = static_cast<bzMediumLink *>(bz_MemAlloc(sizeof(bzMediumLink), BZ_MEM_CLEAR));
    if (!gMedium.air || !gMedium.water || !gMedium.airLink)
    {
        // up is set so that Shutdown does not return early and frees the blocks already made.
        gMedium.up = 1;
        bz_Medium_Shutdown();
        return BZ_DYN_NO_MEMORY;
    }
    gMedium.airLink->parameters = gMedium.air;
    bzDynVolume *volume = bz_DynVolume_New(nullptr, nullptr, gMedium.airLink);
    // The tree is only made when the root volume could be made; either failure is reported as out
    // of memory.
    gMedium.tree = volume ? bz_DynVolumeTree_Create(volume, 0, 0.0f, bz_Medium_Entered, Nothing,
                                                    bz_Medium_Inside, kMediumLabel)
                          : nullptr;
    if (!gMedium.tree)
    {
        gMedium.up = 1;
        bz_Medium_Shutdown();
        return BZ_DYN_NO_MEMORY;
    }
    gMedium.airLink->volume = volume;
    // The root volume gets the same callbacks and label as the tree, and carries the air's link.
    volume->flags &= ~BZ_DYNVOLUME_MADE_ROOT;
    volume->enter = bz_Medium_Entered;
    volume->transition = Nothing;
    volume->inside = bz_Medium_Inside;
    volume->label = kMediumLabel;
    volume->mediumLink = gMedium.airLink;
    bz_DynVolumeTree_SetActive(gMedium.tree, 1);
    gMedium.up = 1;
    return BZ_DYN_OK;
}

void bz_Medium_Shutdown()
{
    if (!gMedium.up)
        return;
    if (gMedium.tree)
    {
        // FreeRegion runs on every volume before the tree goes; it skips the air's link, which is
        // freed below.
        bz_DynVolumeTree_Walk(gMedium.tree, FreeRegion, nullptr);
        bz_DynVolumeTree_Destroy(gMedium.tree);
    }
    // The air's volume went with the tree's volumes or goes with its link.
    if (gMedium.airLink)
        bz_MemFree(gMedium.airLink);
    if (gMedium.air)
        bz_MemFree(gMedium.air);
    if (gMedium.water)
        bz_MemFree(gMedium.water);
    gMedium = MediumState{};
}

int32_t bz_Medium_IsUp()
{
    return gMedium.up;
}

// Non-finite values are ignored; g = 9.8 is stored as (0, -9.8, 0) and read back as 9.8.
void bz_Medium_SetGravity(float g)
{
    if (std::isfinite(g))
        gMedium.gravity = bzV3{0.0f, -g, 0.0f};
}

float bz_Medium_GetGravity()
{
    return -gMedium.gravity.y;
}

void bz_Medium_GravityVector(bzV3 *out)
{
    if (out)
        *out = gMedium.up ? gMedium.gravity : bzV3{0.0f, -kDefaultGravity, 0.0f};
}

void bz_Medium_SetDrag(float k)
{
    if (std::isfinite(k))
        gMedium.drag = k;
}

float bz_Medium_GetDrag()
{
    return gMedium.drag;
}

void bz_Medium_SetChangeCallback(bzMediumChangeFn fn)
{
    gMedium.changed = fn;
}

bzDynVolumeTree *bz_Medium_Tree()
{
    return gMedium.tree;
}

bzMediumLink *bz_Medium_DefaultLink()
{
    return gMedium.airLink;
}

const bzMediumParameters *bz_Medium_Air()
{
    return gMedium.air;
}

const bzMediumParameters *bz_Medium_Water()
{
    return gMedium.water;
}

bzDynStatus bz_Mech_SetMedium(bzLump *lump, uint32_t flags, uint32_t mode)
{
    if (!BodyOf(lump))
        return BZ_MECH_NOT_ELEMENT;
    if (!gMedium.up)
        return BZ_DYN_NO_ELEMENT;
    // Flags of 0 mean weight and drag. Success is judged by whether the lump ended up in the tree,
    // so a failed link reads as out of memory.
    SetMediumOf(lump, flags ? flags : BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG, mode, false);
    return bz_DynVolume_IsInTree(lump, gMedium.tree) ? BZ_DYN_OK : BZ_DYN_NO_MEMORY;
}

bzDynStatus bz_Mech_SetMediumWithSiblings(bzLump *lump, uint32_t flags, uint32_t mode,
                                          int32_t siblings)
{
    if (!BodyOf(lump))
        return BZ_MECH_NOT_ELEMENT;
    if (!gMedium.up)
        return BZ_DYN_NO_ELEMENT;
    SetMediumOf(lump, flags ? flags : BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG, mode, siblings != 0);
    return bz_DynVolume_IsInTree(lump, gMedium.tree) ? BZ_DYN_OK : BZ_DYN_NO_MEMORY;
}

// Leaves the tree only when one exists; all three contacts go back, and the null parameters make
// bz_Mech_GetMedium return null.
bzDynStatus bz_Mech_ReleaseBody(bzLump *lump)
{
    BZDObject *body = BodyOf(lump);
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (gMedium.tree)
        bz_DynVolume_RemoveLink(lump, gMedium.tree);
    Drop(body, kWeight);
    Drop(body, kLinearDrag);
    Drop(body, kAngularDrag);
    body->mech.mediumParameters = nullptr;
    return BZ_DYN_OK;
}

// The flag setters do nothing for a lump without a body, and the getter returns 0 for one.
void bz_Mech_ClearMediumFlags(bzLump *lump, uint32_t bits)
{
    if (BZDObject *body = BodyOf(lump))
        body->mech.mediumForceFlags &= ~bits;
}

void bz_Mech_SetMediumFlags(bzLump *lump, uint32_t bits)
{
    if (BZDObject *body = BodyOf(lump))
        body->mech.mediumForceFlags |= bits;
}

void bz_Mech_StoreMediumFlags(bzLump *lump, uint32_t flags)
{
    if (BZDObject *body = BodyOf(lump))
        body->mech.mediumForceFlags = flags;
}

uint32_t bz_Mech_GetMediumFlags(bzLump *lump)
{
    BZDObject *body = BodyOf(lump);
    return body ? body->mech.mediumForceFlags : 0;
}

const bzMediumParameters *bz_Mech_GetMedium(bzLump *lump)
{
    BZDObject *body = BodyOf(lump);
    return body ? static_cast<const bzMediumParameters *>(body->mech.mediumParameters) : nullptr;
}

// A sleeping body stops the pass to its siblings and children as well. That leaves no awake
// child hanging without its weight: the physics gives every child its parent's sleep when it
// prepares a step and steps no tree whose top body sleeps, so the bodies below a sleeping one
// do not move, and they are woken with it. Bodies of one parent share its sleep the same way.
void bz_Medium_ApplyForces(BZDObject *body, const bzMediumParameters *p, uint32_t flags,
                           int32_t siblings, int32_t children)
{
    if (!body || body->asleep)
        return;
    ApplyOne(body, p, flags);
    // Both recursions pass siblings and children as 1, so below the first body every sibling and
    // every descendant is covered.
    if (siblings && body->nextSibling)
        bz_Medium_ApplyForces(body->nextSibling, p, flags, 1, 1);
    if (children && body->firstChild)
        bz_Medium_ApplyForces(body->firstChild, p, flags, 1, 1);
}

// Leaving is ignored. The change callback gets the body's previous parameters and runs only when
// the region's parameters differ from them.
void bz_Medium_Entered(bzLump *lump, bzDynVolume *volume, int32_t leaving)
{
    BZDObject *body = BodyOf(lump);
    if (leaving || !body)
        return;
    const auto *before = static_cast<const bzMediumParameters *>(body->mech.mediumParameters);
    Apply(lump, volume);
    const bzMediumParameters *after = ParametersOf(volume);
    if (gMedium.changed && after && before != after)
        gMedium.changed(lump, before, after);
}

void bz_Medium_Inside(bzLump *lump, bzDynVolume *volume, int32_t)
{
    Apply(lump, volume);
}

bzMediumLink *bz_Medium_CreateVolume(bzMediumLink *parent, bzForm *form, const bzM34 *matrix,
                                     const bzMediumParameters *parameters)
{
    if (!gMedium.up || !form)
        return nullptr;
    auto *link = static_cast<bzMediumLink *>(bz_MemAlloc(sizeof(bzMediumLink), BZ_MEM_CLEAR));
    if (!link)
        return nullptr;
    link->parameters = NewParameters(parameters ? *parameters : *gMedium.air);
    // The volume record is only made once the parameters were copied; if either step fails, both
    // are freed and null is returned.
    link->volume = link->parameters ? bz_DynVolume_New(form, matrix, nullptr) : nullptr;
    if (!link->volume)
    {
        bz_MemFree(link->parameters);
        bz_MemFree(link);
        return nullptr;
    }
    link->volume->mediumLink = link;
    // A null parent, or a parent without a volume, hangs the region under the air's root volume.
    bzDynVolume *under = parent && parent->volume ? parent->volume : gMedium.airLink->volume;
    // What the region inherits from its parent is the parent's tree, which it takes as it is hung
    // under it; a volume record keeps no other word that passes to its children.
    bz_DynVolume_AddChild(under, link->volume);
    return link;
}

bzMediumLink *bz_Medium_CreateBoxVolume(bzMediumLink *parent, const bzBox *box,
                                        const bzMediumParameters *parameters)
{
    if (!gMedium.up || !box)
        return nullptr;
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    if (!form)
        return nullptr;
    // The box becomes the bounds of the aligned cuboid form's first shape.
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = *box;
    bzMediumLink *link = bz_Medium_CreateVolume(parent, form, nullptr, parameters);
    if (!link)
    {
        bz_Form_Free(form);
        return nullptr;
    }
    // ownsForm makes FreeRegion free this form with the region; if the region fails, the form is
    // freed here instead.
    link->ownsForm = 1;
    return link;
}

namespace
{
// Children first; a volume that is no region of its own (no medium link) is left, and with it
// whatever stands below it.
void FreeSubtree(bzDynVolume *volume)
{
    for (bzDynVolume *child = volume->firstChild; child;)
    {
        bzDynVolume *next = child->next;
        FreeSubtree(child);
        child = next;
    }
    // Only a volume whose children all went is freed. FreeRegion leaves a volume without a link,
    // so its parent keeps a child and stays as well.
    if (!volume->firstChild)
        FreeRegion(volume, nullptr);
}
} // namespace

void bz_Medium_FreeVolumeTree(bzMediumLink *link)
{
    // The air's link is ignored. A null link frees each child subtree of the root, one at a time,
    // keeping the next sibling before each is freed.
    if (!gMedium.up || link == gMedium.airLink)
        return;
    if (link)
    {
        if (link->volume)
            FreeSubtree(link->volume);
        return;
    }
    bzDynVolume *top = gMedium.airLink ? gMedium.airLink->volume : nullptr;
    for (bzDynVolume *child = top ? top->firstChild : nullptr; child;)
    {
        bzDynVolume *next = child->next;
        FreeSubtree(child);
        child = next;
    }
}

bzMediumParameters *bz_Medium_CopyParameters(const bzMediumParameters *parameters)
{
    return parameters ? NewParameters(*parameters) : nullptr;
}

// Copies in place, so bodies that point at this block see the new values on their next pass.
void bz_Medium_SetParameters(bzMediumLink *link, const bzMediumParameters *parameters)
{
    if (link && link->parameters && parameters)
        *link->parameters = *parameters;
}

void bz_Medium_GetParameters(const bzMediumLink *link, bzMediumParameters *out)
{
    if (link && link->parameters && out)
        *out = *link->parameters;
}

bzMediumLink *bz_Medium_CreateOwnedBoxVolume(void *owner, bzMediumLink *parent, const bzBox *box,
                                             const bzMediumParameters *parameters)
{
    bzMediumLink *link = bz_Medium_CreateBoxVolume(parent, box, parameters);
    if (link)
        link->owner = owner;
    return link;
}

namespace
{
struct OwnedSearch
{
    const void *owner;
    bzDynVolume *found;
};

// Matches the first region whose link names the owner; the air's link never matches, and a nonzero
// return marks the match.
int32_t FindOwned(bzDynVolume *volume, void *user)
{
    auto *search = static_cast<OwnedSearch *>(user);
    const auto *link = static_cast<const bzMediumLink *>(volume->mediumLink);
    if (!link || link == gMedium.airLink || link->owner != search->owner)
        return 0;
    search->found = volume;
    return 1;
}

// True while some volume of the medium tree is the link's region.
bool StillInTree(const bzMediumLink *link)
{
    return bz_DynVolumeTree_Walk(
               gMedium.tree,
               [](bzDynVolume *volume, void *l) { return volume->mediumLink == l ? 1 : 0; },
               const_cast<bzMediumLink *>(link)) != 0;
}
} // namespace

int32_t bz_Medium_FreeOwnedVolumes(const void *owner)
{
    if (!gMedium.up || !owner || !gMedium.tree)
        return 0;
    int32_t freed = 0;
    // One region at a time: freeing changes the tree the walk goes over.
    for (;;)
    {
        OwnedSearch search{owner, nullptr};
        bz_DynVolumeTree_Walk(gMedium.tree, FindOwned, &search);
        if (!search.found)
            return freed;
        auto *link = static_cast<bzMediumLink *>(search.found->mediumLink);
        FreeSubtree(search.found);
        // A region that survived its subtree's release has its owner cleared, so the next search
        // does not find it again and the loop ends.
        if (StillInTree(link))
        {
            // Kept by a volume below it that is no region of its own, as in the release of a
            // region tree: it stays, and is no longer the owner's.
            link->owner = nullptr;
            continue;
        }
        ++freed;
    }
}

bzDynStatus bz_Medium_FreeVolume(bzMediumLink *link)
{
    // Bad attribute for a null link, a link without a volume, or the air's link.
    if (!link || !link->volume || link == gMedium.airLink)
        return BZ_DYN_BAD_ATTRIBUTE;
    if (link->volume->firstChild)
        return BZ_MEDIUM_HAS_CHILDREN;
    // Only a volume with no children is freed, so no region is left hanging under freed memory.
    FreeRegion(link->volume, nullptr);
    return BZ_DYN_OK;
}
