// The room calculation's cells: the subdivision of the level's box into a tree of cells that
// keeps only empty space, the search for the empty cells that are inside the level (a floor
// below them), and the cells that each portal crosses, refined where a portal runs through
// space that the coarse cells called solid.
#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"
#include "scene/LumpRay.h"
#include "scene/PortalFaceServices.h"
#include "scene/Portals.h"
#include "scene/PortalsCells.h"

#include <cstring>

namespace
{
bzPortalWork gWork = {0, 0, nullptr, BZ_CELL_FINE, {{{0, 0, 0}}}, 0, 0, nullptr, 0, nullptr};

bzV3 Extents(const bzBox &b)
{
    return {{{b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z}}};
}

// 2 when the axis's bit (0 for x, 1 for y, 2 for z) is set in the cell's flags, so that axis is
// halved; else 1. With bits 0 and 2 set, the cell has 2 * 1 * 2 = 4 slots.
int32_t Halves(uint32_t flags, int32_t axis)
{
    return (flags >> axis) & 1 ? 2 : 1;
}

// Whether the segment from a to b meets the box (faces included).
bool SegmentMeetsBox(const bzV3 &a, const bzV3 &b, const bzBox &box)
{
    // The slab test: t0 and t1 bound the part of the segment, as a fraction of the way from a to
    // b, that is still inside the box, and each axis narrows them.
    float t0 = 0.0f, t1 = 1.0f;
    for (int32_t k = 0; k < 3; k++)
    {
        const float d = b.v[k] - a.v[k];
        // A segment that is flat in this axis meets the box only if it already lies within the
        // box's range there.
        if (d == 0.0f)
        {
            if (a.v[k] < box.min.v[k] || a.v[k] > box.max.v[k])
                return false;
            continue;
        }
        // Where the segment enters and leaves this axis's slab. For a = 0, b = 4 and a box 1..2,
        // these are 0.25 and 0.5; they are swapped first when the segment runs backwards.
        float lo = (box.min.v[k] - a.v[k]) / d, hi = (box.max.v[k] - a.v[k]) / d;
        if (lo > hi)
        {
            const float s = lo;
            lo = hi;
            hi = s;
        }
        t0 = lo > t0 ? lo : t0;
        t1 = hi < t1 ? hi : t1;
        // An empty interval means the slabs are never occupied at the same time, so the segment
        // misses the box.
        if (t0 > t1)
            return false;
    }
    return true;
}

// Marks an inside leaf as crossed by the portal: 1 when it is newly a portal cell.
int32_t MarkLeaf(bzPortalCell *cell, int32_t portal, int32_t edge)
{
    // The edge flag stays set whichever portal set it.
    if (edge)
        cell->flags |= BZ_CELL_EDGE;
    // A leaf that another portal already crossed keeps that first portal in its tag and is only
    // flagged as crossed by several. It does not count as newly marked.
    if (cell->flags & BZ_CELL_PORTAL)
    {
        cell->flags |= BZ_CELL_PORTALS;
        return 0;
    }
    cell->flags |= BZ_CELL_PORTAL;
    cell->tag = static_cast<int16_t>(portal);
    return 1;
}

const bzPortal *PortalOf(int32_t index)
{
    const bzPortalWorld *w = bz_Portals_GetWorld();
    // Null without a world or for an index outside the portal table, so a caller that holds a
    // non-null portal also has a world.
    return w && index >= 0 && index < w->portalCount ? &w->portals[index] : nullptr;
}
} // namespace

bzPortalWork &PortalsWork()
{
    return gWork;
}

bzPortalCell *PortalNewCell(bzPortalCell *parent, const bzBox *box)
{
    // No cells can be made until a calculation has set the pool.
    if (!gWork.cellPool)
        return nullptr;
    // The pool is this calculation's own, so its elements in use are the cells held.
    if (bz_Pool_GetUsed(gWork.cellPool) >= BZ_CELL_LIMIT)
    {
        // Reaching the cap sets both the shortage and the last error; a failed allocation below
        // sets only the shortage.
        gWork.shortage = bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    auto *cell = static_cast<bzPortalCell *>(bz_Pool_Alloc(gWork.cellPool, BZ_MEM_CLEAR));
    if (!cell)
    {
        gWork.shortage = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // Counts the cells made; freeing a cell does not lower it.
    gWork.cells++;
    cell->box = *box;
    cell->parent = parent;
    // -1 means no portal has crossed the cell yet; MarkLeaf sets it to the first portal that does.
    cell->tag = -1;
    return cell;
}

void PortalFreeCell(bzPortalCell *cell)
{
    // Only the cell itself goes back to the pool; its children are not freed.
    if (cell && gWork.cellPool)
        bz_Pool_FreeElement(gWork.cellPool, cell);
}

int32_t PortalSlotCount(const bzPortalCell *cell)
{
    return Halves(cell->flags, 0) * Halves(cell->flags, 1) * Halves(cell->flags, 2);
}

void PortalSlotBox(const bzPortalCell *cell, int32_t slot, bzBox *out)
{
    const int32_t ny = Halves(cell->flags, 1), nz = Halves(cell->flags, 2);
    // Slots are numbered x-major, slot = ix * ny * nz + iy * nz + iz, the same order that
    // PortalCellAtPoint computes. With x and z halved (ny = 1, nz = 2), slot 3 is ix 1, iy 0, iz
    // 1.
    const int32_t index[3] = {slot / (ny * nz), (slot / nz) % ny, slot % nz};
    for (int32_t k = 0; k < 3; k++)
    {
        const float lo = cell->box.min.v[k], hi = cell->box.max.v[k];
        // An axis that is not halved keeps the cell's whole range.
        if (!((cell->flags >> k) & 1))
        {
            out->min.v[k] = lo;
            out->max.v[k] = hi;
            continue;
        }
        const float step = (hi - lo) * 0.5f;
        out->min.v[k] = lo + index[k] * step;
        out->max.v[k] = out->min.v[k] + step;
    }
}

void PortalCellCentre(const bzPortalCell *cell, bzV3 *out)
{
    for (int32_t k = 0; k < 3; k++)
        out->v[k] = (cell->box.min.v[k] + cell->box.max.v[k]) * 0.5f;
}

bzPortalCell *PortalSubdivideCell(bzPortalCell *cell, bzLump *root)
{
    const bzV3 e = Extents(cell->box);
    // The coarse stage: each axis longer than BZ_CELL_COARSE is halved, so a long flat cell may
    // split in fewer than three axes.
    cell->flags = 0;
    for (int32_t k = 0; k < 3; k++)
        if (e.v[k] > BZ_CELL_COARSE)
            cell->flags |= 1u << k;
    // Once no axis is longer than the coarse size, the faces that meet the cell are gathered from
    // the level and the cell is classified by them. The gather is filtered by parameter words 3
    // and 4, or by zeros without a world.
    if (!(cell->flags & BZ_CELL_SPLIT))
    {
        const bzPortalWorld *w = bz_Portals_GetWorld();
        const int32_t count = bz_Portals_GatherFaces(
            gWork.faceList, &cell->box, root, w ? w->parameters[3] : 0, w ? w->parameters[4] : 0);
        return PortalClassifyCell(cell, root, gWork.faceList, count);
    }
    const int32_t slots = PortalSlotCount(cell);
    for (int32_t slot = 0; slot < slots; slot++)
    {
        bzBox box;
        PortalSlotBox(cell, slot, &box);
        bzPortalCell *child = PortalNewCell(cell, &box);
        // A child that could not be made, or that classification found solid, leaves its slot
        // null.
        cell->children[slot] = child ? PortalSubdivideCell(child, root) : nullptr;
    }
    return cell;
}

bzPortalCell *PortalClassifyCell(bzPortalCell *cell, bzLump *root, const void *list, int32_t count)
{
    const bzV3 e = Extents(cell->box);
    // Small means every axis is at most the current threshold, which PortalRefineCells lowers for
    // the duration of one classification.
    const bool small = e.x <= gWork.threshold && e.y <= gWork.threshold && e.z <= gWork.threshold;
    if (small)
    {
        // Only a count of exactly 0 makes a leaf. A count of -1 (faces unknown) falls to the solid
        // case for a small cell and to splitting for a larger one.
        if (count == 0)
        {
            cell->flags = BZ_CELL_SMALL;
            return cell;
        }
        // A small cell with faces in it is treated as solid. Its extents are recorded as the
        // finest reached, it is freed, and its parent's slot stays null, which
        // PortalBoxTouchesSolid and PortalRefineCells read as solid.
        gWork.finest = e;
        cell->flags = 0;
        PortalFreeCell(cell);
        return nullptr;
    }
    if (count == 0)
    {
        cell->flags = BZ_CELL_EMPTY;
        return cell;
    }
    // A larger cell with faces splits into eight slots, and each child is classified by the faces
    // that meet it.
    cell->flags = BZ_CELL_SPLIT;
    const bzPortalWorld *w = bz_Portals_GetWorld();
    // The children's faces are references into this cell's list, kept in a list on the
    // temporary stack. A list that could not hold every face cannot be narrowed: each child then
    // gathers its own from the level, into a list that holds the faces themselves.
    const bool narrowing = count >= 0;
    void *narrowed = narrowing ? bz_Portals_CreateNarrowFaceList(BZ_CELL_FACE_LIST)
                               : bz_Portals_CreateFaceList(BZ_CELL_FACE_LIST);
    for (int32_t slot = 0; slot < 8; slot++)
    {
        bzBox box;
        PortalSlotBox(cell, slot, &box);
        bzPortalCell *child = PortalNewCell(cell, &box);
        if (!child)
        {
            cell->children[slot] = nullptr;
            continue;
        }
        // With no list to hand, n stays -1, so the child gathers its own faces once it splits, or
        // counts as solid when it is small.
        int32_t n = -1;
        if (narrowed)
            n = narrowing ? bz_Portals_NarrowFaces(narrowed, list, &box)
                          : bz_Portals_GatherFaces(narrowed, &box, root, w ? w->parameters[3] : 0,
                                                   w ? w->parameters[4] : 0);
        cell->children[slot] = PortalClassifyCell(child, root, narrowed, n);
    }
    if (narrowing)
        bz_Portals_FreeNarrowFaceList(narrowed);
    else
        bz_Portals_FreeFaceList(narrowed);
    return cell;
}

void PortalMarkInsideCells(bzPortalCell *cell, bzPortalCell *rootCell, bzLump *root,
                           const bzRayOptions *options)
{
    // Only empty leaves are tested here; split cells just pass the search down.
    if (cell->flags & BZ_CELL_EMPTY)
    {
        bzBox grown;
        bz_Box_Grow(&cell->box, 0.1f, &grown);
        // An empty cell within 0.1 of solid space, or one already marked inside, is tested again;
        // empty cells away from any solid keep their flags.
        if ((cell->flags & BZ_CELL_INSIDE) || PortalBoxTouchesSolid(&grown, rootCell))
        {
            // Cleared first, so that a ray that finds no floor leaves the cell outside.
            cell->flags &= ~BZ_CELL_INSIDE;
            bzRay ray;
            PortalCellCentre(cell, &ray.origin);
            ray.delta = {{{0.0f, -1.0f, 0.0f}}};
            ray.flag = 1;
            float t = 0.0f;
            bzLumpRayHit hit;
            // A ray straight down from the centre. The cell is inside only when the first face hit
            // has a normal with y >= 0, a floor rather than the underside of something.
            if (bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, options) && hit.plane.n.y >= 0.0f)
                cell->flags |= BZ_CELL_INSIDE;
        }
    }
    if (!(cell->flags & BZ_CELL_SPLIT))
        return;
    const int32_t slots = PortalSlotCount(cell);
    for (int32_t slot = 0; slot < slots; slot++)
        if (cell->children[slot])
            PortalMarkInsideCells(cell->children[slot], rootCell, root, options);
}

int32_t PortalBoxTouchesSolid(const bzBox *box, const bzPortalCell *cell)
{
    if (!bz_Box_Overlap(box, &cell->box))
        return 0;
    // A cell with no flags counts as solid.
    if (cell->flags == 0)
        return 1;
    // An empty leaf, or any other leaf that is not split, holds no solid.
    if ((cell->flags & BZ_CELL_EMPTY) || !(cell->flags & BZ_CELL_SPLIT))
        return 0;
    const int32_t slots = PortalSlotCount(cell);
    for (int32_t slot = 0; slot < slots; slot++)
    {
        if (cell->children[slot])
        {
            if (PortalBoxTouchesSolid(box, cell->children[slot]))
                return 1;
            continue;
        }
        // A null slot of a split cell is solid space, so overlapping its octant counts as touching
        // solid.
        bzBox octant;
        PortalSlotBox(cell, slot, &octant);
        if (bz_Box_Overlap(box, &octant))
            return 1;
    }
    return 0;
}

int32_t PortalCellCrossesPortal(const bzBox *box, const bzPortal *portal, int32_t *edge)
{
    *edge = 0;
    bzV3 near;
    // Quick rejects: the box must lie on both sides of the portal's plane and meet the portal's
    // bounding sphere.
    if (!bz_Box_StraddlesPlane(box, &portal->plane) ||
        !bz_Box_SphereOverlap(&portal->centre, box, &near, portal->radius * portal->radius))
        return 0;
    // Any portal edge that meets the box sets edge, meaning the portal's rim runs through the
    // cell. Each edge runs from the previous vertex, wrapping to the last vertex at 0.
    for (int32_t i = 0; i < portal->vertexCount; i++)
    {
        const bzV3 &u = portal->vertices[i == 0 ? portal->vertexCount - 1 : i - 1];
        if (SegmentMeetsBox(u, portal->vertices[i], *box))
        {
            *edge = 1;
            return 1;
        }
    }
    // The box's edges, as pairs of corner indices that differ in one bit. A box edge through the
    // polygon catches a portal whose rim lies wholly outside the box.
    static const int32_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto &e : kEdges)
    {
        bzV3 a, b;
        bz_Box_Corner(box, e[0], &a);
        bz_Box_Corner(box, e[1], &b);
        const bzV3 delta = {{{b.x - a.x, b.y - a.y, b.z - a.z}}};
        float t;
        if (PortalRayHit(portal, &a, &delta, 1.0f, &t))
            return 1;
    }
    return 0;
}

int32_t PortalMarkPortalCells(bzPortalCell *cell, int32_t portal)
{
    const bzPortal *p = PortalOf(portal);
    int32_t edge;
    // Only split or inside cells that cross the portal are visited. Unlike PortalRefineCells, this
    // walks existing children only and leaves solid slots alone.
    if (!p || !(cell->flags & (BZ_CELL_SPLIT | BZ_CELL_INSIDE)) ||
        !PortalCellCrossesPortal(&cell->box, p, &edge))
        return 0;
    if (cell->flags & BZ_CELL_SPLIT)
    {
        int32_t marked = 0;
        const int32_t slots = PortalSlotCount(cell);
        for (int32_t slot = 0; slot < slots; slot++)
            if (cell->children[slot])
                marked |= PortalMarkPortalCells(cell->children[slot], portal);
        return marked;
    }
    if (!(cell->flags & BZ_CELL_INSIDE))
        return 0;
    // An opaque portal is a wall: the space it crosses is no longer inside.
    if (p->flags & BZ_PORTAL_OPAQUE)
    {
        cell->flags &= ~BZ_CELL_INSIDE;
        return 0;
    }
    // 1 when the leaf newly became a portal cell; the split case ORs these over the children.
    return MarkLeaf(cell, portal, edge);
}

int32_t PortalRefineCells(bzPortalCell *cell, int32_t portal, bzPortalCell *rootCell)
{
    const bzPortal *p = PortalOf(portal);
    bzPortalWorld *w = bz_Portals_GetWorld();
    int32_t edge;
    if (!p || !(cell->flags & (BZ_CELL_SPLIT | BZ_CELL_INSIDE)) ||
        !PortalCellCrossesPortal(&cell->box, p, &edge))
        return 0;
    // A crossed inside leaf is marked as in PortalMarkPortalCells, but an opaque portal does not
    // clear it here.
    if (!(cell->flags & BZ_CELL_SPLIT))
        return (cell->flags & BZ_CELL_INSIDE) ? MarkLeaf(cell, portal, edge) : 0;
    int32_t marked = 0;
    const int32_t slots = PortalSlotCount(cell);
    for (int32_t slot = 0; slot < slots; slot++)
    {
        if (cell->children[slot])
        {
            marked |= PortalRefineCells(cell->children[slot], portal, rootCell);
            continue;
        }
        bzBox octant;
        PortalSlotBox(cell, slot, &octant);
        int32_t octantEdge;
        // A solid slot that the portal crosses is rebuilt at a finer grain, since the coarse pass
        // may have called thin open space solid.
        if (!PortalCellCrossesPortal(&octant, p, &octantEdge))
            continue;
        bzPortalCell *made = PortalNewCell(cell, &octant);
        if (!made)
            continue;
        // The gather sets the collision layer's query box to the octant and walks the level's
        // tree. The new cell is classified from that list itself: it holds just the faces that
        // meet the octant, as a list of references to them would.
        const int32_t count = bz_Portals_GatherFaces(gWork.faceList, &octant, w->rootLump,
                                                     w->parameters[3], w->parameters[4]);
        // The new cell is classified with a quarter of the threshold (1.0 becomes 0.25), and the
        // threshold is restored afterwards. w needs no null check, since finding p required a
        // world.
        gWork.threshold *= 0.25f;
        bzPortalCell *result = PortalClassifyCell(made, w->rootLump, gWork.faceList, count);
        gWork.threshold *= 4.0f;
        cell->children[slot] = result;
        if (!result)
            continue;
        // The parameter words are passed as the ray options of the floor test.
        const auto *options = reinterpret_cast<const bzRayOptions *>(w->parameters);
        PortalMarkInsideCells(result, rootCell, w->rootLump, options);
        marked |= PortalMarkPortalCells(result, portal);
        // The new cells did not exist when the other portals were marked, so each is marked
        // against them too; only this portal's result counts toward the return.
        for (int32_t other = 0; other < w->portalCount; other++)
            if (other != portal)
                PortalMarkPortalCells(result, other);
    }
    return marked;
}

bzPortalCell *PortalCellAtPoint(bzPortalCell *cell, const bzV3 *point, bzBox *boxOut)
{
    // Descends to the leaf that holds the point, or to the split cell whose slot for it is null
    // (solid), writing that slot's box to boxOut. Null when the point is outside the first cell.
    while (cell)
    {
        if (!bz_Box_PointInside(point, &cell->box))
            return nullptr;
        if (!(cell->flags & BZ_CELL_SPLIT))
            return cell;
        const int32_t ny = Halves(cell->flags, 1), nz = Halves(cell->flags, 2);
        int32_t index[3];
        for (int32_t k = 0; k < 3; k++)
            index[k] = ((cell->flags >> k) & 1) &&
                               point->v[k] > (cell->box.min.v[k] + cell->box.max.v[k]) * 0.5f
                           ? 1
                           : 0;
        const int32_t slot = index[0] * ny * nz + index[1] * nz + index[2];
        if (!cell->children[slot])
        {
            if (boxOut)
                PortalSlotBox(cell, slot, boxOut);
            return cell;
        }
        cell = cell->children[slot];
    }
    return nullptr;
}

bzPortalCell *PortalInsideCellAtPoint(bzPortalCell *cell, const bzV3 *point)
{
    // Searches depth first and returns the first inside leaf that holds the point, in slot order
    // when the point lies on a boundary shared by several leaves. Solid space, outside cells and
    // points beyond the box give null.
    if (!cell || !(cell->flags & (BZ_CELL_SPLIT | BZ_CELL_INSIDE)) ||
        !bz_Box_PointInside(point, &cell->box))
        return nullptr;
    if (!(cell->flags & BZ_CELL_SPLIT))
        return (cell->flags & BZ_CELL_INSIDE) ? cell : nullptr;
    const int32_t slots = PortalSlotCount(cell);
    for (int32_t slot = 0; slot < slots; slot++)
        if (cell->children[slot])
            if (bzPortalCell *found = PortalInsideCellAtPoint(cell->children[slot], point))
                return found;
    return nullptr;
}
