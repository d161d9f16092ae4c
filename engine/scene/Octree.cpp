// The octree record, its pools, the build over a lump tree, the checksum and the cell helpers.
#include "scene/Octree.h"

#include "core/Memory.h"
#include "core/Progress.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"
#include "scene/OctreeInternal.h"
#include "scene/OctreeQuery.h"

#include <cfloat>
#include <cstring>

namespace
{
// Build state: the octree being built, the depth counter (-1 outside a build step), counters.
bzOctree *gBuild;
// OctreeBuildNode raises this on entry and its Lower guard lowers it on every return, so the root
// cell is built at depth 0 and each child at one more than its parent.
int32_t gDepth = -1;
// bzOctree_Build resets both counters before a build; each node or leaf taken from the pools adds
// one.
int32_t gNodeCount;
int32_t gLeafCount;

// The order here gives each pool index its record, so it must match the BZ_OCTREE_POOL_* indices
// used with octree->pools; bzOctree_CreatePools pairs index i of both tables with pool i.
constexpr uint32_t kElementSizes[BZ_OCTREE_POOL_COUNT] = {
    sizeof(bzOctreeNode),      sizeof(bzOctreeLeaf),    sizeof(bzOctreeObject),
    sizeof(bzOctreeObjectRef), sizeof(bzOctreeLeafRef), sizeof(bzBBox),
};
constexpr uint32_t kPerBlock[BZ_OCTREE_POOL_COUNT] = {64, 128, 32, 128, 128, 32};

// Gives the three corners of a face where its entry places them: a vertex index past vertexCount
// gives a zero vector, and the entry's matrix, when set, is applied to each corner.
void PlacedVertices(const bzOctreeEntry *e, const bzModelMesh *mesh, uint32_t face, bzV3 *v)
{
    const bzModelFace &f = mesh->faces[face];
    for (int i = 0; i < 3; i++)
    {
        const uint32_t k = f.v[i];
        v[i] = k < mesh->vertexCount ? mesh->positions[k] : bzV3{};
        if (e->matrix)
            bz_M34_TransformPoint(e->matrix, &v[i]);
    }
}

// Stamps (during the build the marks hold one depth stamp per face) of the faces that lay in
// the parent cell: d where the face overlaps the cell, d - 1 where it does not.
uint32_t StampFaces(const bzBox *cell, int32_t d)
{
    // At depth 0 every face is reset to 0 and counted without an overlap test, so the root's count
    // is every face of every entry.
    uint32_t count = 0;
    for (int32_t i = 0; i < gBuild->entryCount; i++)
    {
        bzOctreeEntry *e = &gBuild->entries[i];
        bzModelMesh mesh;
        bz_Scene_GetModelMesh(e->model, &mesh);
        for (uint32_t f = 0; f < e->faceCount; f++)
        {
            if (d == 0)
            {
                e->marks[f] = 0;
                count++;
                continue;
            }
            // A mark of at least d - 1 means the face lay in the parent cell: siblings and their
            // children only lower such a face to d - 1, and never touch a face stamped below d -
            // 1. For example, under a parent at depth 2, a face marked 2 becomes 3 in a child it
            // overlaps and stays 2 otherwise, so the next sibling still tests it.
            if (static_cast<int32_t>(e->marks[f]) < d - 1)
                continue;
            bzV3 v[3];
            PlacedVertices(e, &mesh, f, v);
            if (bzOctree_TriangleOverlapsBox(&v[0], &v[1], &v[2], cell))
            {
                // The returned count holds only the faces stamped d, those that overlap this cell.
                e->marks[f] = static_cast<uint32_t>(d);
                count++;
            }
            else
                e->marks[f] = static_cast<uint32_t>(d - 1);
        }
    }
    return count;
}

// An axis is split when more than half the faces in the cell lie wholly on one side of its
// centre. The faces are taken where their entries place them: the cell is in the octree's
// space, and the overlap test that put the faces in this cell used the same placement, so the
// model's own vertices of a moved lump would be weighed against a centre they are not near.
uint32_t OctreeChooseSplitAxes(const bzBox *cell, int32_t d, uint32_t count)
{
    uint32_t mask = 0;
    for (int axis = 0; axis < 3; axis++)
    {
        // Faces that straddle the centre count as neither below nor above, so they work against a
        // split; for example, 10 faces with 4 below and 2 above give 6 > 5, and the axis is split.
        const float centre = (cell->min.v[axis] + cell->max.v[axis]) * 0.5f;
        uint32_t below = 0, above = 0;
        for (int32_t i = 0; i < gBuild->entryCount; i++)
        {
            const bzOctreeEntry *e = &gBuild->entries[i];
            bzModelMesh mesh;
            bz_Scene_GetModelMesh(e->model, &mesh);
            for (uint32_t f = 0; f < e->faceCount; f++)
            {
                if (e->marks[f] != static_cast<uint32_t>(d))
                    continue;
                bzV3 v[3];
                PlacedVertices(e, &mesh, f, v);
                if (v[0].v[axis] < centre && v[1].v[axis] < centre && v[2].v[axis] < centre)
                    below++;
                else if (v[0].v[axis] > centre && v[1].v[axis] > centre && v[2].v[axis] > centre)
                    above++;
            }
        }
        if (static_cast<float>(below + above) > static_cast<float>(count) * 0.5f)
            mask |= 1u << axis;
    }
    return mask;
}

// Writes the faces stamped d as a stream of words: the first entry's index, then face numbers,
// with RUN words for consecutive faces and NEXT_ENTRY before each further entry index. For
// example, faces 5, 6, 7 and 9 of entry 2 give 2, 5, RUN|2, 9, END.
bool OctreeMakeLeaf(uint32_t count, int32_t d, void **slot)
{
    bzOctreeLeaf *leaf = static_cast<bzOctreeLeaf *>(
        bz_Pool_Alloc(gBuild->pools[BZ_OCTREE_POOL_LEAVES], BZ_MEM_CLEAR));
    if (!leaf)
        return false;
    *slot = leaf;
    gLeafCount++;
    // An empty cell still gets a leaf, with no face stream.
    if (count == 0)
        return true;
    const int32_t stack = bz_TempStack_GetId();
    // Each face costs at most three words (separator, entry index, face number), plus two bytes
    // for the END word.
    const uint32_t bytes = count * 6 + 2;
    uint16_t *words =
        stack ? static_cast<uint16_t *>(bz_TempStack_Alloc(stack, bytes, 0)) : nullptr;
    uint16_t *heapWords = nullptr;
    // When the temporary stack cannot give the scratch space, the heap does; it is given back to
    // whichever gave it.
    if (!words)
    {
        heapWords = static_cast<uint16_t *>(bz_MemAlloc(bytes, 0));
        words = heapWords;
        if (!words)
            return false;
    }
    uint32_t n = 0;
    int32_t lastEntry = -1;
    uint32_t last = 0, runStart = 0;
    for (int32_t i = 0; i < gBuild->entryCount; i++)
    {
        const bzOctreeEntry *e = &gBuild->entries[i];
        for (uint32_t f = 0; f < e->faceCount; f++)
        {
            if (e->marks[f] != static_cast<uint32_t>(d))
                continue;
            // A face that follows the last one of the same entry only lengthens the current run.
            if (lastEntry == i && f == last + 1)
            {
                last = f;
                continue;
            }
            // Closes the run before this face; a run of length 0 writes no word.
            if (lastEntry >= 0)
                n += static_cast<uint32_t>(OctreeWriteRun(words + n, last - runStart));
            if (lastEntry != i)
            {
                if (lastEntry >= 0)
                    words[n++] = BZ_OCTREE_NEXT_ENTRY;
                words[n++] = static_cast<uint16_t>(i);
                lastEntry = i;
            }
            words[n++] = static_cast<uint16_t>(f);
            last = runStart = f;
        }
    }
    n += static_cast<uint32_t>(OctreeWriteRun(words + n, last - runStart));
    words[n++] = BZ_OCTREE_END;
    // The scratch is copied into a stream of exactly n words with the record as its parent; when
    // that fails, the leaf stays in the slot with no faces and the build reports no memory.
    uint16_t *stream = static_cast<uint16_t *>(bz_MemAlloc(n * 2, BZ_MEM_PARENT, gBuild));
    if (stream)
        std::memcpy(stream, words, n * 2);
    if (heapWords)
        bz_MemFree(heapWords);
    else
        bz_TempStack_Free(stack, words);
    leaf->faces = stream;
    return stream != nullptr;
}

// Builds the cell into the slot: 1 for a leaf, 0 for a node, -1 when memory ran out.
int32_t OctreeBuildNode(const bzBox *cell, void **slot)
{
    const int32_t d = ++gDepth;
    struct Lower
    {
        ~Lower() { gDepth--; }
    } lower;
    const uint32_t count = StampFaces(cell, d);
    // The root never becomes a leaf for holding few faces, only at the depth limit.
    if (d >= BZ_OCTREE_MAX_DEPTH || (d > 0 && count < static_cast<uint32_t>(BZ_OCTREE_LEAF_FACES)))
        return OctreeMakeLeaf(count, d, slot) ? 1 : -1;
    const uint32_t split = OctreeChooseSplitAxes(cell, d, count);
    // A root with no split axis still becomes a node: with a mask of 0 only octant 0 is built, one
    // child with the root's own box.
    if (d > 0 && split == 0)
        return OctreeMakeLeaf(count, d, slot) ? 1 : -1;
    bzOctreeNode *node = static_cast<bzOctreeNode *>(
        bz_Pool_Alloc(gBuild->pools[BZ_OCTREE_POOL_NODES], BZ_MEM_CLEAR));
    if (!node)
        return -1;
    *slot = node;
    gNodeCount++;
    node->splitMask = static_cast<uint8_t>(split);
    node->leafMask = 0;
    bz_Progress_Begin(8);
    int32_t result = 0;
    for (int32_t octant = 0; octant < 8; octant++)
    {
        // Only octants that use split axes alone are built; with x and z split (mask 5), octants
        // 0, 1, 4 and 5 are built and the others stay null.
        if (octant & ~split)
            continue;
        bzBox child;
        OctreeOctantBox(cell, split, &child, octant);
        const int32_t r = OctreeBuildNode(&child, &node->child[octant]);
        // On failure the loop stops, but bz_Progress_End still runs to balance the
        // bz_Progress_Begin above.
        if (r < 0)
        {
            result = -1;
            break;
        }
        if (r == 1)
            node->leafMask |= static_cast<uint8_t>(1u << octant);
        bz_Progress_Step();
    }
    bz_Progress_End();
    return result;
}

// The lumps below the root with a model, with their transforms into the root's space.
struct Collected
{
    // Null during the first walk, which only counts; set during the second, which fills the
    // entries the count sized.
    bzOctree *octree;
    int32_t count;
    bool failed;
};

intptr_t CollectEntry(bzLump *lump, const bzM34 *matrix, void *user)
{
    Collected *c = static_cast<Collected *>(user);
    // Lumps without a model, or marked hidden, give no entry.
    if (!bz_Lump_HasModel(lump) || (lump->flags & BZ_LUMP_HIDDEN))
        return 0;
    if (c->octree)
    {
        bzOctree *o = c->octree;
        bzOctreeEntry *e = &o->entries[c->count];
        e->lump = lump;
        e->model = bz_Lump_GetModel(lump);
        bzModelMesh mesh;
        bz_Scene_GetModelMesh(e->model, &mesh);
        // Face numbers above 0xFF00 cannot be stored in a stream.
        e->faceCount = static_cast<uint16_t>(mesh.faceCount > 0xFF01 ? 0xFF01 : mesh.faceCount);
        if (e->faceCount)
        {
            // One 32-bit depth stamp per face during the build; the build replaces these with
            // visited bitmaps afterwards.
            e->marks = static_cast<uint32_t *>(
                bz_MemAlloc(e->faceCount * 4u, BZ_MEM_CLEAR | BZ_MEM_PARENT, o));
            if (!e->marks)
            {
                c->failed = true;
                return 1;
            }
        }
        // Faces are used as they stand only when the whole placement is the identity.
        if (!bz_M34_IsIdentity(matrix) && !OctreeSetEntryMatrix(e, matrix))
        {
            c->failed = true;
            return 1;
        }
    }
    // The count rises only once the entry is complete, so an entry that failed is not within the
    // entryCount that bzOctree_Free walks.
    c->count++;
    return 0;
}
} // namespace

// Takes both matrices from the pool for bzM34-sized elements; on failure neither stays with the
// entry.
bool OctreeSetEntryMatrix(bzOctreeEntry *e, const bzM34 *matrix)
{
    const int32_t pool = bz_Pool_FindForSize(sizeof(bzM34));
    e->matrix = static_cast<bzM34 *>(bz_Pool_Alloc(pool, 0));
    e->inverse = e->matrix ? static_cast<bzM34 *>(bz_Pool_Alloc(pool, 0)) : nullptr;
    if (!e->inverse)
    {
        // The matrix goes back now: a failed build frees only the entries it counted, and
        // this one is not among them.
        if (e->matrix)
            bz_Pool_FreeElement(pool, e->matrix);
        e->matrix = nullptr;
        return false;
    }
    *e->matrix = *matrix;
    const float det = bz_M33_DeterminantPlain(matrix);
    // A determinant within BZ_EPSILON of zero, or an invalid matrix, cannot be inverted, so such
    // an entry gets an identity inverse instead.
    e->singular = !(det > BZ_EPSILON || det < -BZ_EPSILON) || bz_M34_IsInvalid(matrix);
    if (e->singular)
        bz_M34_SetIdentity(e->inverse);
    else
        bz_InverseM34Into(matrix, e->inverse);
    return true;
}

bzOctree *OctreeAllocRecord(bzLump *root)
{
    bzOctree *o = static_cast<bzOctree *>(bz_MemAlloc(sizeof(bzOctree), BZ_MEM_CLEAR));
    if (!o)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // bzOctree_FreeLumpField reads a record's first word as this kind to tell a tree from an
    // object.
    o->kind = BZ_OCTREE_KIND_TREE;
    o->rootLump = root;
    return o;
}

bzErrorCode bzOctree_CreatePools(bzOctree *octree)
{
    for (int32_t i = 0; i < BZ_OCTREE_POOL_COUNT; i++)
    {
        // Each pool starts with one block; on any failure the pools already made are destroyed,
        // and bzOctree_DestroyPools skips the ids still zero in the cleared record.
        octree->pools[i] = bz_Pool_Create(kElementSizes[i], kPerBlock[i], 1, 0);
        if (!octree->pools[i])
        {
            bzOctree_DestroyPools(octree);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return BZ_ERROR_NO_MEMORY;
        }
    }
    return BZ_ERROR_NONE;
}

void bzOctree_DestroyPools(bzOctree *octree)
{
    for (int32_t i = 0; i < BZ_OCTREE_POOL_COUNT; i++)
    {
        if (octree->pools[i])
            bz_Pool_Destroy(octree->pools[i]);
        octree->pools[i] = 0;
    }
}

void bzOctree_Free(bzOctree *octree)
{
    if (!octree)
        return;
    // The entries are children of the record: their matrices go back to their pool first.
    const int32_t pool = bz_Pool_FindForSize(sizeof(bzM34));
    for (int32_t i = 0; i < octree->entryCount; i++)
    {
        if (octree->entries[i].matrix)
            bz_Pool_FreeElement(pool, octree->entries[i].matrix);
        if (octree->entries[i].inverse)
            bz_Pool_FreeElement(pool, octree->entries[i].inverse);
    }
    // The copy keeps the pool ids and object chain after the record is freed; entries are cleared
    // in it because they went with the record.
    bzOctree copy = *octree;
    copy.entryCount = 0;
    copy.entries = nullptr;
    // The freed record no longer reads as a tree.
    octree->kind = 0;
    bz_MemFree(octree);
    bzOctree_FreeChildren(&copy);
}

void bzOctree_FreeChildren(bzOctree *copy)
{
    if (!copy)
        return;
    // Lumps whose objects vanish with the pools no longer hold them.
    for (bzOctreeObject *obj = copy->objects; obj; obj = obj->nextObject)
    {
        // Only a lump whose octree field still points at this object is cleared.
        if (obj->lump && obj->lump->octree == obj)
            obj->lump->octree = nullptr;
        if (obj->ownsMatrix)
            bz_Pool_FreeElement(bz_Pool_FindForSize(sizeof(bzM34)), (void *)obj->matrix);
    }
    copy->objects = nullptr;
    copy->root = nullptr;
    copy->outsideObjects = nullptr;
    bzOctree_DestroyPools(copy);
}

void bzOctree_FreeLumpField(bzOctreeObject *field)
{
    if (!field)
        return;
    uint32_t kind;
    std::memcpy(&kind, field, sizeof kind);
    if (kind == BZ_OCTREE_KIND_TREE)
        bzOctree_Free(reinterpret_cast<bzOctree *>(field));
    else if (kind == BZ_OCTREE_KIND_OBJECT)
    {
        bzOctree_RemoveObject(field);
        bzOctree_FreeObject(field);
    }
}

bzOctree *bzOctree_Build(bzLump *root)
{
    if (!root)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    bzOctree *o = OctreeAllocRecord(root);
    if (!o)
        return nullptr;
    // The first walk only counts lumps, so that the entry array can be made at its full size
    // before the second walk fills it.
    Collected counting = {nullptr, 0, false};
    bz_Lump_WalkFromRoot(root, CollectEntry, &counting);
    // Entries are named by index + 1 in u16 links (touched chain); 0 means "not on the chain"
    // and 0xFFFF ends it, so more than 0xFFFE entries could not be told apart there.
    if (counting.count > 0xFFFE)
    {
        bz_MemFree(o);
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return nullptr;
    }
    if (bzOctree_CreatePools(o) != BZ_ERROR_NONE)
    {
        bz_MemFree(o);
        return nullptr;
    }
    if (counting.count)
    {
        o->entries = static_cast<bzOctreeEntry *>(
            bz_MemAlloc(static_cast<uint32_t>(counting.count) * sizeof(bzOctreeEntry),
                        BZ_MEM_CLEAR | BZ_MEM_PARENT, o));
        if (!o->entries)
        {
            bzOctree_Free(o);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
    }
    Collected filling = {o, 0, false};
    if (counting.count)
        bz_Lump_WalkFromRoot(root, CollectEntry, &filling);
    // After a failed fill this holds only the entries that completed, so the free below releases
    // only their matrices.
    o->entryCount = filling.count;
    if (filling.failed)
    {
        bzOctree_Free(o);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // When the bounds cannot be gathered, the box is made inverted (min FLT_MAX, max -FLT_MAX).
    if (bz_Lump_AddBounds(&o->bounds, root, nullptr) != BZ_ERROR_NONE)
        o->bounds = bzBox{{{{FLT_MAX, FLT_MAX, FLT_MAX}}}, {{{-FLT_MAX, -FLT_MAX, -FLT_MAX}}}};
    // The box is widened by 0.001 on each side, so faces lying exactly on the bounds still overlap
    // it.
    for (int j = 0; j < 3; j++)
    {
        o->bounds.min.v[j] -= 0.001f;
        o->bounds.max.v[j] += 0.001f;
    }
    // gBuild is the state that StampFaces, OctreeChooseSplitAxes and OctreeMakeLeaf read; it is
    // set only for the length of the build.
    gBuild = o;
    gNodeCount = gLeafCount = 0;
    void *rootSlot = nullptr;
    const int32_t r = OctreeBuildNode(&o->bounds, &rootSlot);
    gBuild = nullptr;
    o->root = static_cast<bzOctreeNode *>(rootSlot);
    if (r < 0)
    {
        bzOctree_Free(o);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // The per-face stamps become the per-query visited bitmaps.
    for (int32_t i = 0; i < o->entryCount; i++)
    {
        bzOctreeEntry *e = &o->entries[i];
        if (e->marks)
            bz_MemFree(e->marks);
        e->marks = nullptr;
        if (e->faceCount)
        {
            // One bit per face, rounded up to whole words: 70 faces take 3 words, 12 bytes.
            e->marks = static_cast<uint32_t *>(
                bz_MemAlloc((e->faceCount + 31u) / 32u * 4u, BZ_MEM_CLEAR | BZ_MEM_PARENT, o));
            if (!e->marks)
            {
                bzOctree_Free(o);
                bzgLastError = BZ_ERROR_NO_MEMORY;
                return nullptr;
            }
        }
    }
    o->queryStamp = 0;
    return o;
}

uint32_t bzOctree_Checksum(const bzOctree *octree, uint32_t version)
{
    if (!octree)
        return 0;
    uint32_t sum = 0;
    // Version 5 and later pass 1 for both of the last two arguments of the model checksum.
    const int32_t newer = version >= 5 ? 1 : 0;
    for (int32_t i = 0; i < octree->entryCount; i++)
    {
        const bzModel *model = octree->entries[i].model;
        uint32_t word = bz_Scene_GetChecksumWord(model);
        // A stored word of 0 means the checksum is computed here, unless the model is flagged
        // BZ_MODEL_NO_CHECKSUM, which makes the whole sum 0.
        if (word == 0)
        {
            if (bz_Scene_GetModelFlags(model) & BZ_MODEL_NO_CHECKSUM)
                return 0;
            word = bz_Scene_ComputeModelChecksum(model, 1, newer, newer);
        }
        // XOR makes the sum independent of entry order; two entries with the same word cancel each
        // other.
        sum ^= word;
    }
    return sum;
}

int32_t bzOctree_HasLump(const bzOctree *octree, const bzLump *lump)
{
    if (!octree || !lump)
        return 0;
    for (int32_t i = 0; i < octree->entryCount; i++)
        if (octree->entries[i].lump == lump)
            return 1;
    return 0;
}

void OctreeOctantBox(const bzBox *nodeBox, uint32_t splitMask, bzBox *childBox, int32_t octant)
{
    for (int j = 0; j < 3; j++)
    {
        const float lo = nodeBox->min.v[j], hi = nodeBox->max.v[j];
        if (!(splitMask & (1u << j)))
        {
            childBox->min.v[j] = lo;
            childBox->max.v[j] = hi;
            continue;
        }
        const float centre = (lo + hi) * 0.5f;
        // Bit j of the octant picks the upper half of axis j, but only where that axis is split: a
        // box spanning x 0..10 with mask 1 gives octant 1 x 5..10.
        if (octant & (1 << j))
        {
            childBox->min.v[j] = centre;
            childBox->max.v[j] = hi;
        }
        else
        {
            childBox->min.v[j] = lo;
            childBox->max.v[j] = centre;
        }
    }
}

int32_t OctreeChildBox(const bzBox *nodeBox, const bzOctreeNode *node, bzBox *childBox,
                       int32_t octant)
{
    // Gives 0 for an octant out of range, an empty slot, or an octant that uses an unsplit axis.
    if (octant < 0 || octant > 7 || !node->child[octant] || (octant & ~node->splitMask))
        return 0;
    OctreeOctantBox(nodeBox, node->splitMask, childBox, octant);
    return 1;
}

uint32_t OctreeLeafWordCount(const bzOctreeLeaf *leaf)
{
    if (!leaf || !leaf->faces)
        return 0;
    uint32_t n = 0;
    // Word 0 is the first entry's index, and a NEXT_ENTRY word is followed by another index; both
    // are stepped over, so an index equal to END or NEXT_ENTRY does not end the scan or misread
    // it.
    while (leaf->faces[n] != BZ_OCTREE_END)
    {
        // An entry index may take any value: step over it without reading it as a word kind.
        if (n == 0 || leaf->faces[n] == BZ_OCTREE_NEXT_ENTRY)
            n += n == 0 ? 1 : 2;
        else
            n++;
    }
    // The count includes the END word.
    return n + 1;
}

uint32_t OctreeCountLeafWords(const bzOctreeNode *node)
{
    if (!node)
        return 0;
    uint32_t sum = 0;
    for (int32_t i = 0; i < 8; i++)
    {
        if (!node->child[i])
            continue;
        // leafMask tells which children are leaves, counted directly, and which are nodes, counted
        // recursively.
        if (node->leafMask & (1u << i))
            sum += OctreeLeafWordCount(static_cast<const bzOctreeLeaf *>(node->child[i]));
        else
            sum += OctreeCountLeafWords(static_cast<const bzOctreeNode *>(node->child[i]));
    }
    return sum;
}

int32_t OctreeWriteRun(uint16_t *out, uint32_t n)
{
    int32_t k = 0;
    // Each BZ_OCTREE_LONGEST_RUN word stands for 253 faces; for example, n = 300 gives one such
    // word and then RUN|47.
    while (n >= 254)
    {
        out[k++] = BZ_OCTREE_LONGEST_RUN;
        n -= 253;
    }
    // The result is the number of words written, 0 when n is 0.
    if (n > 0)
        out[k++] = static_cast<uint16_t>(BZ_OCTREE_RUN | n);
    return k;
}
