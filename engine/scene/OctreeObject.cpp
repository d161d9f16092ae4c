// Movable objects in an octree: adding a lump as an object, placing it in every leaf its box
// overlaps (or on the outside list), moving and removing it.
#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/OctreeInternal.h"

namespace
{
// Links the object into one leaf only when its oriented box really overlaps the leaf's cell. The
// object gets a leaf ref naming the leaf, and the leaf gets an object ref naming the object. If
// either allocation fails, the leaf is skipped quietly and nothing stays half linked.
void OctreeAddObjectToLeaf(bzOctreeObject *object, bzOctreeLeaf *leaf, const bzBox *cell)
{
    bzM34 identity;
    const bzM34 *m = object->matrix;
    if (!m)
    {
        // With no matrix, the pair of nulls yields the identity, so the box is tested as it lies
        // in the octree frame.
        bz_M34_RelativePair(nullptr, nullptr, &identity, nullptr);
        m = &identity;
    }
    if (!bz_Box_OrientedOverlap(m, object->box, cell))
        return;
    bzOctree *o = object->octree;
    bzOctreeLeafRef *lr = static_cast<bzOctreeLeafRef *>(
        bz_Pool_Alloc(o->pools[BZ_OCTREE_POOL_LEAF_REFS], BZ_MEM_CLEAR));
    if (!lr)
        return;
    // The leaf ref is taken first so that a failed link can be undone by freeing it. This keeps
    // every leaf on object->leaves holding a ref to the object, which bzOctree_RemoveObject relies
    // on.
    if (OctreeLinkObjectRef(object, &leaf->objects) != BZ_ERROR_NONE)
    {
        bz_Pool_FreeElement(o->pools[BZ_OCTREE_POOL_LEAF_REFS], lr);
        return;
    }
    lr->leaf = leaf;
    lr->next = object->leaves;
    object->leaves = lr;
}

// Descends from a node and tries each octant whose cell meets the object's world box. Leaf octants
// get the exact oriented test. Inner nodes are entered only below BZ_OCTREE_MAX_DEPTH, and the
// object is not placed under deeper ones.
void OctreeInsertObject(bzOctreeObject *object, const bzOctreeNode *node, const bzBox *cell,
                        const bzBox *worldBox, int32_t depth)
{
    for (int32_t octant = 0; octant < 8; octant++)
    {
        bzBox child;
        if (!OctreeChildBox(cell, node, &child, octant))
            continue;
        // This is a coarse axis-aligned test with closed intervals, so touching counts. For
        // example, a child spanning x 0..4 and a world box spanning x 4..6 overlap.
        if (!(child.min.x <= worldBox->max.x && child.max.x >= worldBox->min.x &&
              child.min.y <= worldBox->max.y && child.max.y >= worldBox->min.y &&
              child.min.z <= worldBox->max.z && child.max.z >= worldBox->min.z))
            continue;
        if (node->leafMask & (1u << octant))
            OctreeAddObjectToLeaf(object, static_cast<bzOctreeLeaf *>(node->child[octant]), &child);
        else if (depth < BZ_OCTREE_MAX_DEPTH)
            OctreeInsertObject(object, static_cast<const bzOctreeNode *>(node->child[octant]),
                               &child, worldBox, depth + 1);
    }
}

// Inclusive on every face, so a box equal to bounds lies within it.
bool BoxWithin(const bzBox *box, const bzBox *bounds)
{
    return box->min.x >= bounds->min.x && box->min.y >= bounds->min.y &&
           box->min.z >= bounds->min.z && box->max.x <= bounds->max.x &&
           box->max.y <= bounds->max.y && box->max.z <= bounds->max.z;
}

// Unlinks the first reference to the object from the list; the cursor of a running query
// moves on when it named that reference.
void OctreeUnlinkObjectRef(bzOctree *o, bzOctreeObject *object, bzOctreeObjectRef **head)
{
    // Walking by pointer-to-pointer unlinks the head like any other entry. Only the first match
    // goes, and an absent object leaves the list unchanged.
    for (bzOctreeObjectRef **p = head; *p; p = &(*p)->next)
    {
        bzOctreeObjectRef *r = *p;
        if (r->object != object)
            continue;
        *p = r->next;
        // A query loop advances gOctreeCursor before its callback runs. If the callback removes
        // that next ref, the cursor would name freed memory, so it steps past it instead.
        if (gOctreeCursor == r)
            gOctreeCursor = r->next;
        bz_Pool_FreeElement(o->pools[BZ_OCTREE_POOL_OBJECT_REFS], r);
        return;
    }
}
} // namespace

// Pushes a new ref at the head of the list. On pool exhaustion, it sets bzgLastError and returns
// the error.
bzErrorCode OctreeLinkObjectRef(bzOctreeObject *object, bzOctreeObjectRef **head)
{
    bzOctreeObjectRef *r = static_cast<bzOctreeObjectRef *>(
        bz_Pool_Alloc(object->octree->pools[BZ_OCTREE_POOL_OBJECT_REFS], BZ_MEM_CLEAR));
    if (!r)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    r->object = object;
    r->next = *head;
    *head = r;
    return BZ_ERROR_NONE;
}

bzOctreeObject *bzOctree_AllocObject(bzOctree *octree)
{
    if (!octree)
        return nullptr;
    // BZ_MEM_CLEAR leaves leaves, outside, stamp and the owns flags at zero. The object is then
    // pushed onto the head of the octree's doubly linked object list.
    bzOctreeObject *obj = static_cast<bzOctreeObject *>(
        bz_Pool_Alloc(octree->pools[BZ_OCTREE_POOL_OBJECTS], BZ_MEM_CLEAR));
    if (!obj)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    obj->kind = BZ_OCTREE_KIND_OBJECT;
    obj->octree = octree;
    obj->nextObject = octree->objects;
    if (octree->objects)
        octree->objects->prevObject = obj;
    octree->objects = obj;
    return obj;
}

void bzOctree_FreeObject(bzOctreeObject *object)
{
    if (!object || !object->octree)
        return;
    bzOctree *o = object->octree;
    if (object->prevObject)
        object->prevObject->nextObject = object->nextObject;
    else
        o->objects = object->nextObject;
    if (object->nextObject)
        object->nextObject->prevObject = object->prevObject;
    if (object->ownsBox)
        bz_Pool_FreeElement(o->pools[BZ_OCTREE_POOL_BOXES], (void *)object->box);
    // The matrix came from the pool for sizeof(bzM34), as in bzOctree_AddLumpObject.
    if (object->ownsMatrix)
        bz_Pool_FreeElement(bz_Pool_FindForSize(sizeof(bzM34)), (void *)object->matrix);
    // The lump's back pointer is cleared only when it still names this object.
    if (object->lump && object->lump->octree == object)
        object->lump->octree = nullptr;
    // The element no longer reads as BZ_OCTREE_KIND_OBJECT, which bzOctree_IsLumpAtPoint checks.
    object->kind = 0;
    bz_Pool_FreeElement(o->pools[BZ_OCTREE_POOL_OBJECTS], object);
}

bzOctreeObject *bzOctree_AddLumpObject(const bzBox *box, const bzM34 *matrix, bzLump *lump)
{
    if (!lump)
        return nullptr;
    // The search starts at the parent, so the object joins the octree of the nearest ancestor
    // flagged BZ_LUMP_OCTREE. It never joins one the lump holds itself.
    bzLump *holder = lump->parent;
    while (holder && !(holder->flags & BZ_LUMP_OCTREE))
        holder = holder->parent;
    if (!holder || !holder->octree)
        return nullptr;
    bzOctree *o = reinterpret_cast<bzOctree *>(holder->octree);
    bzOctreeObject *obj = bzOctree_AllocObject(o);
    if (!obj)
        return nullptr;
    obj->lump = lump;
    // A given box or matrix is borrowed and never freed. Missing ones are built here, marked
    // owned, and released by bzOctree_FreeObject.
    if (box)
        obj->box = box;
    else
    {
        bzBBox *b = static_cast<bzBBox *>(bz_Pool_Alloc(o->pools[BZ_OCTREE_POOL_BOXES], 0));
        if (!b)
        {
            // ownsBox is still 0 here, so this only unlinks and frees the object. At the later
            // failure the owned box is freed as well.
            bzOctree_FreeObject(obj);
            return nullptr;
        }
        bz_Lump_GetBoundingBox(lump, &b->box);
        obj->box = &b->box;
        obj->ownsBox = 1;
    }
    if (matrix)
        obj->matrix = matrix;
    else
    {
        bzM34 *m = static_cast<bzM34 *>(bz_Pool_Alloc(bz_Pool_FindForSize(sizeof(bzM34)), 0));
        if (!m)
        {
            bzOctree_FreeObject(obj);
            return nullptr;
        }
        // An owned matrix places the lump relative to the octree's root lump.
        // bzOctree_UpdateObject recomputes it.
        bz_Lump_GetRelativeMatrix(m, lump, o->rootLump);
        obj->matrix = m;
        obj->ownsMatrix = 1;
    }
    // A lump that held an octree of its own lets it go first.
    bz_Lump_FreeOctree(lump);
    // The lump's own octree must be released before lump->octree is overwritten. From here on,
    // that field names this object and not an octree.
    lump->flags &= ~BZ_LUMP_OCTREE;
    lump->octree = obj;
    bzOctree_PlaceObject(o, obj);
    return obj;
}

// Expects the object to be in no list, as after creation or bzOctree_RemoveObject, because each
// link is pushed without a duplicate check. A null octree keeps the object's current one.
void bzOctree_PlaceObject(bzOctree *octree, bzOctreeObject *object)
{
    if (!object)
        return;
    bzBox world;
    if (object->matrix)
        bz_Box_TransformInto(object->box, object->matrix, &world);
    else
        world = *object->box;
    if (octree)
        object->octree = octree;
    bzOctree *o = object->octree;
    if (o && o->root)
        OctreeInsertObject(object, o->root, &o->bounds, &world, 0);
    // An object that reaches beyond the root cell goes on the outside list as well as into the
    // leaves it overlaps: a query box that meets only its part beyond the cells (an object
    // standing on a level of one floor, whose cells are a thin slab around the floor's plane)
    // reaches no leaf of it, while every query with objects tests the outside list.
    if (o && (!object->leaves || !BoxWithin(&world, &o->bounds)) &&
        OctreeLinkObjectRef(object, &o->outsideObjects) == BZ_ERROR_NONE)
        object->outside = 1;
    // A query stamp is never 0 (bzOctree_BeginQuery skips it on wrap), so a freshly placed object
    // counts as unvisited by every query.
    object->stamp = 0;
}

// Leaves object->leaves null and outside 0 while keeping the octree, ready for
// bzOctree_PlaceObject.
void bzOctree_RemoveObject(bzOctreeObject *object)
{
    if (!object || !object->octree)
        return;
    bzOctree *o = object->octree;
    if (object->outside)
        OctreeUnlinkObjectRef(o, object, &o->outsideObjects);
    object->outside = 0;
    while (bzOctreeLeafRef *lr = object->leaves)
    {
        object->leaves = lr->next;
        OctreeUnlinkObjectRef(o, object, &lr->leaf->objects);
        bz_Pool_FreeElement(o->pools[BZ_OCTREE_POOL_LEAF_REFS], lr);
    }
}

// Only an owned matrix is refreshed. A borrowed one is read as it now stands, and the box is not
// recomputed.
void bzOctree_UpdateObject(bzOctreeObject *object)
{
    if (!object)
        return;
    bzOctree_RemoveObject(object);
    if (object->ownsMatrix && object->lump && object->octree)
        bz_Lump_GetRelativeMatrix(const_cast<bzM34 *>(object->matrix), object->lump,
                                  object->octree->rootLump);
    bzOctree_PlaceObject(nullptr, object);
}
