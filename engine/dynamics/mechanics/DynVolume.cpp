// Containment (bz_DynVolume_Contains) by the link's test kind, the body's position being the
// translation of its dynamics matrix and the volume's frame given by its matrix (orthonormal):
//   0  the body's position brought into the volume's frame, inside the form;
//   1  the body's centre of mass, likewise;
//   2  the diagonal between the corners of the body's form box meets the form;
//   3  the body's form meets the volume's form.
// A volume without form holds every body; other kinds hold none. The point handed back is the
// body's position (kind 1: centre of mass) in the volume's frame when the volume reports points
// (flag 0x4), else zero.
#include "dynamics/mechanics/DynVolume.h"

#include "collision/Form.h"
#include "collision/ShapeRay.h"
#include "collision/Shape.h"
#include "collision/ShapePair.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/controller/TimeRange.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
// The pool of links cannot grow.
constexpr bzDynStatus kPoolCannotGrow = 97;

// Module-wide state, reset to value-initialised by bz_DynVolume_Init and bz_DynVolume_Shutdown:
// the up flag set by Init, a fixed array of tree slots, and the one pool that every link of every
// tree comes from.
struct VolumeState
{
    int32_t up;
    // An empty slot is null; bz_DynVolumeTree_Create fills the first empty one, and each tree
    // records its index plus one, so a slot value of 0 means the tree is held by no slot.
    bzDynVolumeTree *trees[BZ_DYNVOLUME_TREES];
    bzDynPool links;
};
VolumeState gVolumes;

// The body is the lump's dynamicsObject. A null lump or a lump without that object gives null,
// which AddLink, Contains and UpdateLink treat as "no body".
BZDObject *BodyOf(bzLump *lump)
{
    return lump ? static_cast<BZDObject *>(lump->dynamicsObject) : nullptr;
}

// Head of the body's own list of links, threaded through nextOfBody/backOfBody, so one body can
// stand in several trees at once.
bzDynVolumeLink **BodyLinks(BZDObject *body)
{
    return reinterpret_cast<bzDynVolumeLink **>(&body->mech.volumeLinks);
}

// p in the frame of the orthonormal matrix m.
bzV3 IntoFrame(const bzM34 *m, const bzV3 &p)
{
    // The inverse of an orthonormal rotation is its transpose, so the point is dotted with the
    // three axis rows after the translation in row 3 is taken off. For example, an identity
    // rotation with row 3 = (1,2,3) takes p = (4,2,3) to (3,0,0).
    bzV3 d;
    bz_V3_SubInto(&p, &m->row[3], &d);
    return {bz_V3_Dot(&d, &m->row[0]), bz_V3_Dot(&d, &m->row[1]), bz_V3_Dot(&d, &m->row[2])};
}

bzDynVolumeFn EnterOf(const bzDynVolume *v)
{
    // The volume's own callback wins over the tree's. A detached volume, whose tree is null, with
    // no callback of its own gets none.
    return v->enter ? v->enter : v->tree ? v->tree->enter : nullptr;
}
bzDynVolumeFn TransitionOf(const bzDynVolume *v)
{
    return v->transition ? v->transition : v->tree ? v->tree->transition : nullptr;
}
bzDynVolumeFn InsideOf(const bzDynVolume *v)
{
    return v->inside ? v->inside : v->tree ? v->tree->inside : nullptr;
}

// The body's own bindings of the volume enter or leave trigger class.
void RunChangeLinks(bzLump *lump, int32_t triggerClass)
{
    // The address of the lump's dynamicsElement field is passed as the slot; nothing runs when the
    // field is null.
    if (lump->dynamicsElement)
        bz_Behaviour_RunObject(reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement), triggerClass);
}

void SetTree(bzDynVolume *v, bzDynVolumeTree *tree)
{
    // Siblings are walked in the loop and children by recursion, so v, every sibling after it and
    // all their descendants take the tree pointer.
    for (; v; v = v->next)
    {
        v->tree = tree;
        SetTree(v->firstChild, tree);
    }
}

// Puts the volume at the head of the list at head, under parent.
void LinkAtHead(bzDynVolume **head, bzDynVolume *volume, bzDynVolume *parent, bzDynVolumeTree *tree)
{
    // Each volume keeps back, the address of the pointer that refers to it (a list head or a
    // previous volume's next), so it can be unlinked without a search. The volume's old next and
    // back are overwritten, so it must not still sit in another list.
    volume->next = *head;
    if (*head)
        (*head)->back = &volume->next;
    *head = volume;
    volume->back = head;
    volume->parent = parent;
    volume->tree = tree;
    // Volumes already hanging under the added one join the same tree.
    SetTree(volume->firstChild, tree);
}

int32_t ClearCurrent(bzDynVolume *volume, bzDynVolumeTree *tree)
{
    for (bzDynVolumeLink *l = tree ? tree->links : nullptr; l; l = l->next)
        if (l->current == volume)
            l->current = nullptr;
    // Always 0, so that when used as a bz_DynVolume_Walk callback the walk never stops early.
    return 0;
}

void UnlinkFromBody(bzDynVolumeLink *link)
{
    // A null backOfBody means the link is already off the body's list; nulling both fields makes a
    // repeated call do nothing.
    if (link->backOfBody)
    {
        *link->backOfBody = link->nextOfBody;
        if (link->nextOfBody)
            link->nextOfBody->backOfBody = link->backOfBody;
    }
    link->nextOfBody = nullptr;
    link->backOfBody = nullptr;
}

void ReturnLink(bzDynVolumeLink *link)
{
    // Off the tree's list first, then the body's, and only then back to the pool, since both
    // unlinks read the link's fields.
    if (link->back)
    {
        *link->back = link->next;
        if (link->next)
            link->next->back = link->back;
    }
    UnlinkFromBody(link);
    bz_DynRecPool_Give(&gVolumes.links, link);
}

void FreeSubtree(bzDynVolume *v)
{
    while (v)
    {
        // next is saved before the volume's memory can be freed. Volumes flagged CHILD_BLOCK were
        // registered with a parent block in bz_DynVolume_New and are not freed here.
        bzDynVolume *next = v->next;
        FreeSubtree(v->firstChild);
        if (!(v->flags & BZ_DYNVOLUME_CHILD_BLOCK))
            bz_MemFree(v);
        v = next;
    }
}

// A tree still held by a slot: compared by address only, so a destroyed tree is never read.
bool LiveTree(const bzDynVolumeTree *tree)
{
    // The tree && test means a null pointer never matches an empty (null) slot.
    for (const bzDynVolumeTree *t : gVolumes.trees)
        if (tree && t == tree)
            return true;
    return false;
}
} // namespace

bzDynStatus bz_DynVolume_Init()
{
    // Calling Init again while up does nothing. If the pool cannot be created its status is
    // returned and up stays 0.
    if (gVolumes.up)
        return BZ_DYN_OK;
    gVolumes = VolumeState{};
    // Records are sized for one bzDynVolumeLink.
    const int32_t status = bz_DynRecPool_Create(&gVolumes.links, sizeof(bzDynVolumeLink), 16, 8);
    if (status != 0)
        return status;
    gVolumes.up = 1;
    return BZ_DYN_OK;
}

void bz_DynVolume_Shutdown()
{
    if (!gVolumes.up)
        return;
    // Trees still standing go too: their volumes' links come from the pool freed here, so a
    // tree left behind would hold links into freed blocks, and its own memory would be lost
    // when the slots are cleared below.
    for (bzDynVolumeTree *tree : gVolumes.trees)
        if (tree)
            bz_DynVolumeTree_Destroy(tree);
    // The pool goes only after every tree has returned its links through ReturnLink, which gives
    // them back to this pool.
    bz_DynRecPool_Destroy(&gVolumes.links);
    gVolumes = VolumeState{};
}

int32_t bz_DynVolume_IsUp()
{
    return gVolumes.up;
}

bzDynVolume *bz_DynVolume_New(bzForm *form, const bzM34 *matrix, void *parentBlock)
{
    // Cleared memory leaves the list pointers, tree, flags, identity and form all zero or null.
    auto *v = static_cast<bzDynVolume *>(bz_MemAlloc(sizeof(bzDynVolume), BZ_MEM_CLEAR));
    if (!v)
        return nullptr;
    if (parentBlock)
    {
        bz_MemChild_Add(parentBlock, v);
        // The flag tells bz_DynVolume_Free and FreeSubtree not to free this memory themselves.
        v->flags |= BZ_DYNVOLUME_CHILD_BLOCK;
    }
    if (matrix)
        v->matrix = *matrix;
    else
    {
        v->matrix = *bz_M34_Identity();
        // With identity set, bz_DynVolume_Matrix returns the shared identity instead of the stored
        // copy.
        v->identity = 1;
    }
    if (form)
    {
        // Bounds are computed here because Contains (kind 2) and InsideFactor read the form's
        // bounds.
        bz_Form_CalcBounds(form, 1);
        v->form = form;
    }
    return v;
}

bzDynVolumeTree *bz_DynVolumeTree_Create(bzDynVolume *root, int32_t makeRoot, float period,
                                         bzDynVolumeFn enter, bzDynVolumeFn transition,
                                         bzDynVolumeFn inside, uint16_t label)
{
    if (!gVolumes.up)
        return nullptr;
    int32_t slot = 0;
    while (slot < BZ_DYNVOLUME_TREES && gVolumes.trees[slot])
        ++slot;
    if (slot == BZ_DYNVOLUME_TREES)
        return nullptr;
    auto *tree = static_cast<bzDynVolumeTree *>(bz_MemAlloc(sizeof(bzDynVolumeTree), BZ_MEM_CLEAR));
    if (!tree)
        return nullptr;
    // Storing index plus one lets bz_DynVolumeTree_Next resume at the slot right after this tree's
    // own.
    tree->slot = slot + 1;
    // A period that is zero, negative, NaN or infinite becomes 0, which bz_DynVolume_UpdateAll
    // treats as "update on every call".
    tree->period = period > 0.0f && std::isfinite(period) ? period : 0.0f;
    tree->enter = enter;
    tree->transition = transition;
    tree->inside = inside;
    tree->label = label;
    // A made root has no form, so Contains reports every body inside it. It is made only when no
    // root was passed.
    if (!root && makeRoot)
    {
        root = bz_DynVolume_New(nullptr, nullptr, nullptr);
        if (!root)
        {
            // On failure the tree is freed before it is placed in a slot, so no slot is taken.
            bz_MemFree(tree);
            return nullptr;
        }
        root->flags |= BZ_DYNVOLUME_MADE_ROOT;
    }
    if (root)
        bz_DynVolumeTree_AddVolume(tree, root);
    // The tree is stored last and starts with active cleared, so bz_DynVolume_UpdateAll skips it
    // until bz_DynVolumeTree_SetActive turns it on.
    gVolumes.trees[slot] = tree;
    return tree;
}

void bz_DynVolumeTree_AddVolume(bzDynVolumeTree *tree, bzDynVolume *volume)
{
    if (!tree || !volume)
        return;
    // The first volume added becomes the root; every later one becomes a child of that root, not a
    // sibling.
    if (!tree->root)
        LinkAtHead(&tree->root, volume, nullptr, tree);
    else
        bz_DynVolume_AddChild(tree->root, volume);
}

void bz_DynVolume_AddChild(bzDynVolume *parent, bzDynVolume *volume)
{
    // A volume cannot be its own parent. New children go to the head of the list, so UpdateLink
    // tries the newest child first, and the first child that holds the body wins.
    if (parent && volume && parent != volume)
        LinkAtHead(&parent->firstChild, volume, parent, parent->tree);
}

void bz_DynVolume_InsertAfter(bzDynVolume *volume, bzDynVolume *added)
{
    if (!volume || !added || volume == added)
        return;
    // Linking at volume->next places added straight after volume, under the same parent and tree.
    LinkAtHead(&volume->next, added, volume->parent, volume->tree);
}

void bz_DynVolume_Detach(bzDynVolume *volume)
{
    if (!volume)
        return;
    // back is null when the volume is in no list, and then nothing is unlinked.
    if (volume->back)
    {
        *volume->back = volume->next;
        if (volume->next)
            volume->next->back = volume->back;
    }
    // Links standing in the volume or below it have no current volume now.
    if (volume->tree)
    {
        ClearCurrent(volume, volume->tree);
        // Walking from firstChild also covers the child's later siblings, so every volume below is
        // cleared. These links restart from the root on the next update.
        bz_DynVolume_Walk(
            volume->firstChild, [](bzDynVolume *v, void *) { return ClearCurrent(v, v->tree); },
            nullptr);
    }
    volume->next = nullptr;
    volume->back = nullptr;
    volume->parent = nullptr;
    volume->tree = nullptr;
    // The detached subtree keeps its shape but belongs to no tree, so callbacks fall back to none
    // unless set on the volumes.
    SetTree(volume->firstChild, nullptr);
}

void bz_DynVolume_Free(bzDynVolume *volume)
{
    if (!volume)
        return;
    // Only a volume that sits in a list is detached first.
    if (volume->back)
        bz_DynVolume_Detach(volume);
    if (!(volume->flags & BZ_DYNVOLUME_CHILD_BLOCK))
        bz_MemFree(volume);
}

void bz_DynVolumeTree_FreeVolumes(bzDynVolumeTree *tree)
{
    if (!tree)
        return;
    // current is cleared before the volumes go, so no link points at freed memory. The links stay
    // in the tree and wait for a new root, since UpdateAll skips rootless trees.
    for (bzDynVolumeLink *l = tree->links; l; l = l->next)
        l->current = nullptr;
    FreeSubtree(tree->root);
    tree->root = nullptr;
}

void bz_DynVolumeTree_Destroy(bzDynVolumeTree *tree)
{
    // Pointers that no slot holds, including already destroyed trees, are ignored by address
    // comparison alone.
    if (!LiveTree(tree))
        return;
    bz_DynVolumeTree_FreeVolumes(tree);
    // ReturnLink unlinks the head each time, so the loop ends when the list is empty.
    while (tree->links)
        ReturnLink(tree->links);
    if (tree->slot > 0 && tree->slot <= BZ_DYNVOLUME_TREES &&
        gVolumes.trees[tree->slot - 1] == tree)
        gVolumes.trees[tree->slot - 1] = nullptr;
    bz_MemFree(tree);
}

int32_t bz_DynVolume_Walk(bzDynVolume *volume, bzDynVolumeWalkFn fn, void *user)
{
    // Post-order: first the children, then the later siblings, then the volume itself. Any
    // non-zero callback result stops the walk and is returned. For root R with children B then A
    // (B added last), the order is A, B, R.
    if (!volume || !fn)
        return 0;
    if (int32_t r = bz_DynVolume_Walk(volume->firstChild, fn, user))
        return r;
    if (int32_t r = bz_DynVolume_Walk(volume->next, fn, user))
        return r;
    return fn(volume, user);
}

int32_t bz_DynVolumeTree_Walk(bzDynVolumeTree *tree, bzDynVolumeWalkFn fn, void *user)
{
    return tree ? bz_DynVolume_Walk(tree->root, fn, user) : 0;
}

bzDynStatus bz_DynVolume_AddLink(bzDynVolumeTree *tree, bzLump *lump, int32_t testKind)
{
    BZDObject *body = BodyOf(lump);
    if (!LiveTree(tree) || !body || !gVolumes.up)
        return BZ_MECH_NOT_ELEMENT;
    // An empty pool that cannot take more gives kPoolCannotGrow.
    auto *link = static_cast<bzDynVolumeLink *>(bz_DynRecPool_Take(&gVolumes.links));
    if (!link)
        return kPoolCannotGrow;
    link->tree = tree;
    link->lump = lump;
    link->testKind = testKind;
    // The link is pushed at the head of both the tree's list and the body's list. Nothing stops a
    // second link of the same body in the same tree; FindLink would then find the newer one.
    link->next = tree->links;
    if (tree->links)
        tree->links->back = &link->next;
    tree->links = link;
    link->back = &tree->links;
    bzDynVolumeLink **head = BodyLinks(body);
    link->nextOfBody = *head;
    if (*head)
        (*head)->backOfBody = &link->nextOfBody;
    *head = link;
    link->backOfBody = head;
    return BZ_DYN_OK;
}

bzDynStatus bz_DynVolume_Create(bzDynVolumeTree *tree, bzLump *lump, int32_t testKind)
{
    return bz_DynVolume_AddLink(tree, lump, testKind);
}

bzDynStatus bz_DynVolume_RemoveLink(bzLump *lump, bzDynVolumeTree *tree)
{
    // With no tree given, the body's first link is removed, which is the one added most recently.
    bzDynVolumeLink *link = tree ? bz_DynVolume_FindLink(lump, tree) : bz_DynVolume_FirstLink(lump);
    if (!link)
        return BZ_DYNVOLUME_NO_LINK;
    ReturnLink(link);
    return BZ_DYN_OK;
}

void bz_DynVolume_RemoveBody(bzLump *lump)
{
    BZDObject *body = BodyOf(lump);
    if (!body)
        return;
    // Each pass removes the head of the body's list, so the loop ends when the list is empty.
    // While the module is down there is no pool to give links to, so they are only taken off the
    // body.
    while (bzDynVolumeLink *link = *BodyLinks(body))
    {
        if (gVolumes.up)
            ReturnLink(link);
        else
            UnlinkFromBody(link);
    }
}

bzDynVolumeLink *bz_DynVolume_FirstLink(bzLump *lump)
{
    BZDObject *body = BodyOf(lump);
    return body ? *BodyLinks(body) : nullptr;
}

bzDynVolumeLink *bz_DynVolume_NextLink(bzDynVolumeLink *link)
{
    return link ? link->nextOfBody : nullptr;
}

bzDynVolumeLink *bz_DynVolume_FindLink(bzLump *lump, bzDynVolumeTree *tree)
{
    // A linear search of the body's links; a null or bodiless lump finds nothing.
    for (bzDynVolumeLink *l = bz_DynVolume_FirstLink(lump); l; l = l->nextOfBody)
        if (l->tree == tree)
            return l;
    return nullptr;
}

bzDynVolume *bz_DynVolume_CurrentOf(bzLump *lump, bzDynVolumeTree *tree)
{
    bzDynVolumeLink *link = bz_DynVolume_FindLink(lump, tree);
    return link ? link->current : nullptr;
}

int32_t bz_DynVolume_IsInTree(bzLump *lump, bzDynVolumeTree *tree)
{
    return bz_DynVolume_FindLink(lump, tree) ? 1 : 0;
}

const bzM34 *bz_DynVolume_Matrix(const bzDynVolume *volume)
{
    if (!volume)
        return nullptr;
    return volume->identity ? bz_M34_Identity() : &volume->matrix;
}

int32_t bz_DynVolume_Contains(bzDynVolume *volume, bzLump *lump, int32_t testKind, bzV3 *point)
{
    BZDObject *body = BodyOf(lump);
    // The point is zeroed first so that every early return leaves it at zero.
    if (point)
        *point = bzV3{};
    if (!volume || !body)
        return 0;
    // A formless volume holds every body; the point stays zero.
    if (!volume->form)
        return 1;
    const bzM34 *m = bz_DynVolume_Matrix(volume);
    const bzM34 &bm = body->startTransform;
    const bool report = (volume->flags & BZ_DYNVOLUME_REPORT_POINT) != 0;
    // The body's position in the volume's frame serves kinds 0, 2 and 3; kind 1 replaces it.
    bzV3 local = IntoFrame(m, bm.row[3]);
    int32_t inside = 0;
    switch (testKind)
    {
    case 0: inside = bz_Form_ContainsPoint(volume->form, &local); break;
    case 1:
    {
        bzV3 centre;
        bz_M34_TransformPointInto(&bm, &centre, &body->centreOfMass);
        local = IntoFrame(m, centre);
        inside = bz_Form_ContainsPoint(volume->form, &local);
        break;
    }
    case 2:
    {
        // A body without a form is never inside under kind 2.
        if (!body->form)
            return 0;
        bzV3 a, b;
        bz_M34_TransformPointInto(&bm, &a, &body->form->bounds.min);
        bz_M34_TransformPointInto(&bm, &b, &body->form->bounds.max);
        // The form's own segment test, which every shape kind a volume may hold answers (a start
        // inside counts, an end inside is where the segment enters): the kind dispatcher knows
        // no tic-tac, cuboid or half-space and would miss a diagonal that crosses one.
        const bzV3 from = IntoFrame(m, a), to = IntoFrame(m, b);
        inside = bz_Form_SegmentHit(&from, &to, volume->form) ? 1 : 0;
        break;
    }
    case 3:
        // The body's whole form, not its bounding box against the volume's form
        // (bz_Form_BoxOverlaps): the box test answers only aligned cuboids, polyhedra and spheres
        // and reports every other kind, while a volume may be a tic-tac (the inside factor's own
        // case), a cuboid or a half-space; and the box of a round or slanted body would count the
        // empty room at its corners as inside.
        inside = body->form ? (bz_Form_IntersectForm(body->form, &bm, volume->form, m) ? 1 : 0) : 0;
        break;
    // An unknown kind is never inside and leaves the point zero.
    default: return 0;
    }
    // Kinds 0 and 1 give the point they tested, hit or miss; kinds 2 and 3 the body's position
    // only on a hit.
    if (point && report && (inside || testKind <= 1))
        *point = local;
    return inside;
}

float bz_DynVolume_InsideFactor(bzLump *lump, bzDynVolume *volume, float margin)
{
    // The depth is measured from link->point, the point stored by the last UpdateLink for this
    // body in the volume's tree. An unlinked body gives 0; a formless or non-reporting volume
    // gives 1.
    bzDynVolumeLink *link = volume ? bz_DynVolume_FindLink(lump, volume->tree) : nullptr;
    if (!link)
        return 0.0f;
    if (!volume->form || !(volume->flags & BZ_DYNVOLUME_REPORT_POINT))
        return 1.0f;
    float depth = 0.0f;
    bzShape *first = volume->form->firstShape;
    if (first && first->kind == BZ_SHAPE_TIC_TAC)
    {
        const bzTicTacShape *t = bz_Shape_AsTicTac(first);
        bzV3 closest;
        // The radius less the value bz_Segment_ClosestPoint returns for the stored point, floored
        // at 0.
        depth = t->radius -
                bz_Segment_ClosestPoint(&t->segmentStart, &t->segmentEnd, &link->point, &closest);
        if (depth < 0.0f)
            depth = 0.0f;
        // The factor ramps from 0 to 1 across the margin: with margin 2 and depth 0.5 it is 0.25,
        // and a depth of 2 or more gives 1. A margin of 0 or less always gives 1.
        return margin > 0.0f && depth <= margin ? depth / margin : 1.0f;
    }
    // Other forms use the depth of the stored point inside the form's bounds box.
    depth = bz_Box_InsideDepth(&link->point, &volume->form->bounds);
    if (depth < 0.0f)
        depth = 0.0f;
    return margin > 0.0f && depth < margin ? depth / margin : 1.0f;
}

int32_t bz_DynVolume_UpdateLink(bzDynVolumeLink *link, bzDynVolume *volume, int32_t wasInside)
{
    if (!link || !volume)
        return 0;
    bzLump *lump = link->lump;
    if (!BodyOf(lump))
        return 0;
    // The body is inside, so the link's current volume is set to this one; a child that also holds
    // the body overwrites it during the recursion below.
    if (bz_DynVolume_Contains(volume, lump, link->testKind, &link->point))
    {
        link->current = volume;
        int32_t word = 0;
        bool childTook = false;
        // Children are tried in list order, each as newly entered. The first one that holds the
        // body takes it and ends the search; unless that child carries NO_PARENT_NOTICE, this
        // volume's transition callback gets 1, and the enter word passed below becomes 1.
        for (bzDynVolume *c = volume->firstChild; c; c = c->next)
        {
            if (!bz_DynVolume_UpdateLink(link, c, 0))
                continue;
            childTook = true;
            if (!(c->flags & BZ_DYNVOLUME_NO_PARENT_NOTICE))
            {
                word = 1;
                if (bzDynVolumeFn f = TransitionOf(volume))
                    f(lump, volume, 1);
            }
            break;
        }
        // A body that was already inside gets the inside callback only when no child took it. A
        // new arrival gets the enter callback and the enter trigger.
        if (wasInside)
        {
            if (!childTook)
                if (bzDynVolumeFn f = InsideOf(volume))
                    f(lump, volume, 0);
        }
        else
        {
            if (bzDynVolumeFn f = EnterOf(volume))
                f(lump, volume, word);
            RunChangeLinks(lump, BZ_TRIGGER_VOLUME_ENTER);
        }
        return 1;
    }
    if (!wasInside)
        return 0;
    // Leaving clears current, fires transition with 0 and the leave trigger, then retests the
    // parent as already inside, so the body climbs up until an ancestor still holds it.
    link->current = nullptr;
    if (bzDynVolumeFn f = TransitionOf(volume))
        f(lump, volume, 0);
    RunChangeLinks(lump, BZ_TRIGGER_VOLUME_LEAVE);
    return volume->parent ? bz_DynVolume_UpdateLink(link, volume->parent, 1) : 0;
}

void bz_DynVolume_UpdateAll()
{
    if (!gVolumes.up)
        return;
    for (bzDynVolumeTree *tree : gVolumes.trees)
    {
        if (!tree || !tree->active)
            continue;
        // The first update runs at once and schedules now + period. Later schedules add period to
        // the previous due time rather than to now. For example, with period 0.5, a call at 10
        // sets 10.5, and a call at 10.7 runs and sets 11.0.
        const float now = bz_Dyn_Now();
        if (tree->period != 0.0f && tree->nextUpdate != 0.0f && now < tree->nextUpdate)
            continue;
        if (tree->period != 0.0f)
            tree->nextUpdate = (tree->nextUpdate != 0.0f ? tree->nextUpdate : now) + tree->period;
        for (bzDynVolumeLink *l = tree->links; l;)
        {
            // next is read before the update, so the walk does not depend on l once its callbacks
            // have run.
            bzDynVolumeLink *next = l->next;
            // A link with a current volume resumes there as already inside; others are tested from
            // the root as newcomers.
            if (l->current)
                bz_DynVolume_UpdateLink(l, l->current, 1);
            else if (tree->root)
                bz_DynVolume_UpdateLink(l, tree->root, 0);
            l = next;
        }
    }
}

int32_t bz_DynVolume_CheckIntegrity(bzDynVolumeTree *tree)
{
    int32_t bad = 0;
    // Each tree link must also sit in its body's own list. Every link that does not, including
    // links whose lump has lost its body, is counted and reported.
    for (bzDynVolumeLink *l = tree ? tree->links : nullptr; l; l = l->next)
    {
        bool found = false;
        for (bzDynVolumeLink *b = bz_DynVolume_FirstLink(l->lump); b && !found; b = b->nextOfBody)
            found = b == l;
        if (!found)
        {
            ++bad;
            bz_ReportError("bz_DynVolume_CheckIntegrity", "Volume does not match dynamics");
        }
    }
    return bad;
}

bzDynVolume *bz_DynVolume_PreviousSibling(bzDynVolume *volume)
{
    if (!volume || !volume->back)
        return nullptr;
    // A volume at root level looks among the tree's root list. The first in its list, or one not
    // in a list, has no previous sibling.
    bzDynVolume *first = volume->parent ? volume->parent->firstChild
                         : volume->tree ? volume->tree->root
                                        : nullptr;
    for (bzDynVolume *v = first; v; v = v->next)
        if (v->next == volume)
            return v;
    return nullptr;
}

bzDynVolumeTree *bz_DynVolumeTree_First()
{
    return bz_DynVolumeTree_Next(nullptr);
}

bzDynVolumeTree *bz_DynVolumeTree_Next(bzDynVolumeTree *tree)
{
    // Starting at tree->slot, which is the tree's index plus one, continues with the slot after
    // it; null starts from the first slot.
    for (int32_t i = tree ? tree->slot : 0; i < BZ_DYNVOLUME_TREES; ++i)
        if (gVolumes.trees[i])
            return gVolumes.trees[i];
    return nullptr;
}

int32_t bz_DynVolumeTree_FreeSlots()
{
    int32_t n = 0;
    for (bzDynVolumeTree *t : gVolumes.trees)
        n += t ? 0 : 1;
    return n;
}

void bz_DynVolumeTree_SetActive(bzDynVolumeTree *tree, int32_t active)
{
    // Only trees held by a slot are changed.
    if (LiveTree(tree) && tree->active != active)
        tree->active = active;
}

void bz_DynVolumeTree_SetCallbacks(bzDynVolumeTree *tree, bzDynVolumeFn enter,
                                   bzDynVolumeFn transition, bzDynVolumeFn inside)
{
    if (!LiveTree(tree))
        return;
    tree->enter = enter;
    tree->transition = transition;
    tree->inside = inside;
}
