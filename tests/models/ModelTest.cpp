/*
 * Tests for the model records and the helpers around them: creation defaults, the global model
 * list, reference counting, lookup by name and hash, checksums, chaining material entries,
 * reordering materials and images, growing arrays, duplication, releasing owned data and dumping.
 * Each test makes models with bz_CreateModel, sometimes adds a part through bz_CreateModelPart or
 * the support helpers MakePart and SetFaces, and ends with bz_ReleaseModel. The tests share global
 * state (bzgModelList, bzgModelCount, bzgMaterialEntryCount and the material and image lists), so
 * every model, material and image a test makes is released before it ends, and list checks see
 * only that test's models.
 */
#include "models/Model.h"
#include "models/ModelPrepare.h"

#include "ModelsTestSupport.h"
#include "SkinnedLeg.h"
#include "core/Memory.h"
#include "scene/Lump.h"
#include "scene/Octree.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using ModelTest = ModelRecordsTest;

// An octree of its own for a model: built over a bare lump, which then goes (freeing the octree
// does not look at its lump).
bzOctree *OwnOctree()
{
    bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "holder");
    // Only the octree is kept; the caller stores it in a model's octree field, and the model's
    // release or duplication then decides what happens to it.
    bzOctree *octree = bzOctree_Build(holder);
    bz_Lump_Destroy(holder);
    return octree;
}

// The head's prev is the last model and the last model's next is null; the walk from the
// head meets exactly the expected models in order.
void ExpectList(const std::vector<bzModel *> &expected)
{
    // An empty expectation means the head itself must be null; the checks below would read through
    // a null head.
    if (expected.empty())
    {
        EXPECT_EQ(bzgModelList, nullptr);
        return;
    }
    // ASSERT ends the check here if the head is wrong, because the lines after it read through
    // bzgModelList.
    ASSERT_EQ(bzgModelList, expected.front());
    EXPECT_EQ(bzgModelList->prev, expected.back());
    EXPECT_EQ(expected.back()->next, nullptr);
    std::vector<bzModel *> walked;
    // The walk stops after 10 models, so a list that loops back on itself ends in a failed
    // comparison instead of an endless loop; no test here uses more than three models.
    for (bzModel *m = bzgModelList; m && walked.size() < 10; m = m->next)
        walked.push_back(m);
    EXPECT_EQ(walked, expected);
}

TEST_F(ModelTest, ANewModelHasItsDefaultsAndIsLast)
{
    bzModel *a = bz_CreateModel(0, 0);
    // The polygon count comes first and the vertex count second; with both zero, as for a, no
    // vertex data record is made at all.
    bzModel *b = bz_CreateModel(3, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(b->index, -1);
    EXPECT_EQ(b->maxBatchExtent, 30.0f);
    EXPECT_EQ(b->minBatchFaces, 0);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(a->vertexData, nullptr);
    ASSERT_NE(b->vertexData, nullptr);
    EXPECT_EQ(b->vertexData->polygonCount, 3);
    EXPECT_EQ(b->vertexData->vertexCount, 4);
    EXPECT_EQ(b->vertexData->model, b);
    // Both models are counted, and each new model is appended at the tail, so a comes before b.
    EXPECT_EQ(bzgModelCount, 2);
    ExpectList({a, b});

    // Load option 0x08 is read when a model is created: a model made while it is set starts with
    // flag bit 1.
    bz_SetModelLoadOptions(0x08);
    EXPECT_EQ(bz_GetModelLoadOptions(), 0x08u);
    bzModel *debug = bz_CreateModel(0, 0);
    EXPECT_EQ(debug->flags & 1, 1);
    bz_ReleaseModel(debug);
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);
}

TEST_F(ModelTest, RemovingFromTheListKeepsTheHeadsPrevOnTheLast)
{
    bzModel *a = bz_CreateModel(0, 0);
    bzModel *b = bz_CreateModel(0, 0);
    bzModel *c = bz_CreateModel(0, 0);
    ExpectList({a, b, c});
    // Unlinking a middle model also clears its own prev and next, so it can be linked again later.
    bz_UnlinkModel(b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(b->next, nullptr);
    ExpectList({a, c});
    // Removing the head makes c both head and last, so the head's prev must now point at c itself.
    bz_UnlinkModel(a);
    ExpectList({c});
    bz_UnlinkModel(c);
    ExpectList({});
    // Both calls accept null; linking null links nothing and returns null.
    bz_UnlinkModel(nullptr);
    EXPECT_EQ(bz_LinkModel(nullptr), nullptr);

    // Appending again after the list ran empty.
    bz_LinkModel(c);
    bz_LinkModel(a);
    ExpectList({c, a});
    bz_UnlinkModel(a); // the last
    ExpectList({c});
    // Models that were unlinked are appended at the tail again, after those still in the list.
    bz_LinkModel(a);
    bz_LinkModel(b);
    ExpectList({c, a, b});
    for (bzModel *m : {a, b, c})
        bz_ReleaseModel(m);
    // Releasing a model also unlinks it, so the list ends empty.
    ExpectList({});
}

TEST_F(ModelTest, ReleaseFreesAtTheLastReference)
{
    bzModel *a = bz_CreateModel(0, 0);
    bzModel *b = bz_CreateModel(2, 2);
    // The extra reference raises refCount to 2; the first release only drops it back to 1 and
    // leaves the model listed and counted.
    bz_AddModelReference(b);
    bz_ReleaseModel(b);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(bzgModelCount, 2);
    ExpectList({a, b});
    // The second release frees b; after this line b must not be read.
    bz_ReleaseModel(b);
    EXPECT_EQ(bzgModelCount, 1);
    ExpectList({a});
    bz_ReleaseModel(nullptr);
    bz_ReleaseModel(a);
    EXPECT_EQ(bzgModelCount, 0);
}

TEST_F(ModelTest, FindIgnoresLetterCaseAndAHashOfZero)
{
    bzModel *a = bz_CreateModel(0, 0);
    bzModel *b = bz_CreateModel(0, 0);
    std::strcpy(a->name, "Chair");
    a->nameHash = 0x1234;
    std::strcpy(b->name, "chair");
    b->nameHash = 0x5678;
    // Names match in any letter case, and a nonzero hash must equal the model's nameHash, so
    // "Chair" and "chair" are told apart only by hash.
    EXPECT_EQ(bz_FindModel("CHAIR", 0x1234), a);
    EXPECT_EQ(bz_FindModel("CHAIR", 0x5678), b);
    // A hash of zero matches any hash, and the first match in list order wins: a, made first.
    EXPECT_EQ(bz_FindModel("chAIR", 0), a);
    // The right name with a hash no model has finds nothing.
    EXPECT_EQ(bz_FindModel("chair", 0x9999), nullptr);
    EXPECT_EQ(bz_FindModel("table", 0), nullptr);
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);
}

TEST_F(ModelTest, TheListCheckFindsACircle)
{
    bzModel *a = bz_CreateModel(0, 0);
    bzModel *b = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_CheckModelList(), nullptr);
    // Pointing the last model's next back at the head makes the walk revisit a, and
    // bz_CheckModelList returns non-null.
    b->next = a; // circular
    EXPECT_NE(bz_CheckModelList(), nullptr);
    // The link is restored before release, since release unlinks through these same pointers.
    b->next = nullptr;
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);
}

TEST_F(ModelTest, ChecksumOfFacesAndVertices)
{
    bzModel *empty = bz_CreateModel(0, 0);
    // A model with no part, or a part with neither faces nor vertices, sums to 0.
    EXPECT_EQ(bz_ModelChecksum(empty, 1, 1, 1), 0u);
    bz_CreateModelPart(empty);
    EXPECT_EQ(bz_ModelChecksum(empty, 1, 1, 1), 0u);

    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 7);
    // Each face's three indices are packed one byte each, the first in the low byte: {1, 2, 3}
    // gives 0x030201.
    SetFaces(part, {{1, 2, 3}, {4, 5, 6}});
    // 2 ^ 0x030201 ^ 0x060504
    EXPECT_EQ(bz_ModelChecksum(m, 0, 1, 0), 0x00050707u);
    // Rotated: ((2 ^ 0x030201) rotl 1 ^ 0x060504) rotl 1
    EXPECT_EQ(bz_ModelChecksum(m, 0, 1, 1), 0x00000204u);

    // Worked rotated sum: 0x030203 rotl 1 is 0x060406, XOR 0x060504 is 0x000102, rotl 1 is
    // 0x000204.
    bzModel *swapped = bz_CreateModel(0, 0);
    SetFaces(MakePart(swapped, 7), {{4, 5, 6}, {1, 2, 3}});
    // Without rotation the XOR does not depend on face order; with rotation it does, so swapping
    // the faces changes the result.
    EXPECT_EQ(bz_ModelChecksum(swapped, 0, 1, 0), bz_ModelChecksum(m, 0, 1, 0));
    EXPECT_NE(bz_ModelChecksum(swapped, 0, 1, 1), bz_ModelChecksum(m, 0, 1, 1));

    // Vertices: x, y and z bit patterns; 1.0 is 0x3F800000, 2.0 is 0x40000000.
    part->positions[0][0] = {1.0f, 0.0f, 0.0f};
    part->positions[0][1] = {0.0f, 2.0f, 0.0f};
    // With no rotation the two patterns XOR to 0x7F800000; the other five vertices are zero.
    EXPECT_EQ(bz_ModelChecksum(m, 1, 0, 0), 0x7F800000u);
    EXPECT_EQ(bz_ModelChecksum(m, 1, 0, 1), 0xC000000Fu);

    // The checksum reads under the access mark and drops a pending change.
    part->flags |= BZ_PART_CHANGED;
    bz_ModelChecksum(m, 1, 1, 1);
    EXPECT_EQ(part->flags & (BZ_PART_CHANGED | BZ_PART_ACCESSING), 0u);
    // A null model gives 0.
    EXPECT_EQ(bz_ModelChecksum(nullptr, 1, 1, 1), 0u);
    for (bzModel *x : {empty, m, swapped})
        bz_ReleaseModel(x);
}

TEST_F(ModelTest, EntriesAreChainedLastModelFirst)
{
    bzModel *a = bz_CreateModel(0, 0);
    bzModel *none = bz_CreateModel(0, 0);
    bzModel *b = bz_CreateModel(0, 0);
    bzMaterialEntry *ea = bz_AllocModelMaterialEntries(bz_CreateModelPart(a), 2, nullptr);
    bzMaterialEntry *eb = bz_AllocModelMaterialEntries(bz_CreateModelPart(b), 3, nullptr);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    // The global entry count covers the entries of all parts: 2 + 3.
    EXPECT_EQ(bzgMaterialEntryCount, 5);
    // Each entry points back to the part it was allocated for.
    EXPECT_EQ(ea[1].part, a->part);
    int32_t counter = -1;
    // With 1, the entries of every model are chained, starting with the model last in the list;
    // the model none adds nothing, and the counter receives the total.
    bzMaterialEntry *chain = bz_ChainModelMaterialEntries(a, 1, &counter);
    EXPECT_EQ(counter, 5);
    const bzMaterialEntry *expected[] = {&eb[0], &eb[1], &eb[2], &ea[0], &ea[1]};
    for (const bzMaterialEntry *e : expected)
    {
        EXPECT_EQ(chain, e);
        chain = chain ? chain->nextEntry : nullptr;
    }
    EXPECT_EQ(chain, nullptr);

    // With 0, only the given model's own entries are chained, and its last entry ends the chain.
    EXPECT_EQ(bz_ChainModelMaterialEntries(a, 0, &counter), &ea[0]);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(ea[1].nextEntry, nullptr);
    EXPECT_EQ(bz_ChainModelMaterialEntries(none, 0, &counter), nullptr);
    EXPECT_EQ(counter, 0);
    // A null model gives null, and a null counter is accepted.
    EXPECT_EQ(bz_ChainModelMaterialEntries(nullptr, 1, nullptr), nullptr);
    for (bzModel *x : {a, none, b})
        bz_ReleaseModel(x);
}

TEST_F(ModelTest, ReplacingAMaterialMovesItsReferences)
{
    bzMaterial *oldM = bz_CreateMaterial("old", 1);
    bzMaterial *newM = bz_CreateMaterial("new", 1);
    bzMaterial *other = bz_CreateMaterial("other", 1);
    bzModel *m = bz_CreateModel(3, 0);
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(bz_CreateModelPart(m), 3, nullptr);
    e[0].material = bz_AddRefMaterial(oldM);
    e[1].material = bz_AddRefMaterial(other);
    e[2].material = bz_AddRefMaterial(oldM);
    // The polygons' material pointers are set without adding references, so oldM's count of 3 is
    // its creator's plus the two entries'.
    m->vertexData->polygons[0].material = oldM;
    m->vertexData->polygons[2].material = other;
    EXPECT_EQ(oldM->refCount, 3);

    EXPECT_EQ(bz_ModelUsesMaterial(m, oldM), 1);
    EXPECT_EQ(bz_ModelUsesMaterial(m, newM), 0);
    EXPECT_EQ(bz_ModelUsesMaterial(nullptr, oldM), 0);
    // A return of 1 means something was replaced. Only the entries move their references: oldM
    // drops to 1, newM rises to 3, and polygon 0 is pointed at newM without a count.
    EXPECT_EQ(bz_ReplaceModelMaterial(m, newM, oldM), 1);
    EXPECT_EQ(oldM->refCount, 1);
    EXPECT_EQ(newM->refCount, 3);
    EXPECT_EQ(other->refCount, 2);
    EXPECT_EQ(e[0].material, newM);
    EXPECT_EQ(e[1].material, other);
    EXPECT_EQ(e[2].material, newM);
    EXPECT_EQ(m->vertexData->polygons[0].material, newM);
    EXPECT_EQ(m->vertexData->polygons[2].material, other);
    EXPECT_EQ(bz_ModelUsesMaterial(m, oldM), 0);
    // Once nothing uses oldM any more, replacing it again returns 0.
    EXPECT_EQ(bz_ReplaceModelMaterial(m, newM, oldM), 0);
    EXPECT_EQ(bz_ReplaceModelMaterial(nullptr, newM, oldM), 0);

    // Each entry's reference is dropped and its pointer nulled, leaving only the creators'
    // references.
    bz_ReleaseModelMaterials(m);
    EXPECT_EQ(e[0].material, nullptr);
    EXPECT_EQ(newM->refCount, 1);
    EXPECT_EQ(other->refCount, 1);
    bz_ReleaseModel(m);
    for (bzMaterial *x : {oldM, newM, other})
        bz_ReleaseMaterial(x);
}

TEST_F(ModelTest, FreeingAPartReleasesEachEntrysMaterial)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = bz_CreateModelPart(m);
    // The part counts the bytes its records take in this build: 312 for the part and 208 per
    // entry with 8-byte pointers.
    static_assert(sizeof(void *) != 8 || sizeof(bzModelPart) == 312);
    static_assert(sizeof(void *) != 8 || sizeof(bzMaterialEntry) == 208);
    EXPECT_EQ(part->memSize, sizeof(bzModelPart));
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(part, 2, nullptr);
    EXPECT_EQ(part->memSize, sizeof(bzModelPart) + 2 * sizeof(bzMaterialEntry));
    // The model memory total equals this part's memSize, as it is the only part alive.
    EXPECT_EQ(bz_GetModelMemory(), part->memSize);
    e[0].material = bz_AddRefMaterial(mat);
    e[1].material = bz_AddRefMaterial(mat);
    e[0].listIndices = static_cast<uint16_t *>(bz_MemAlloc(8, 0));
    EXPECT_EQ(mat->refCount, 3);
    // The counter read here must rise by exactly one across FreeModelPart; one index array was
    // allocated above.
    const uint32_t freeCalls = bz_MemDevice_CallCount(100);
    FreeModelPart(m);
    EXPECT_EQ(m->part, nullptr);
    // The two entry references are released, leaving the creator's.
    EXPECT_EQ(mat->refCount, 1);
    EXPECT_EQ(bzgMaterialEntryCount, 0);
    EXPECT_EQ(bz_MemDevice_CallCount(100), freeCalls + 1);
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

TEST_F(ModelTest, ATriangleListBatchTakesItsIndicesAndBounds)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *m = bz_CreateModel(0, 0);
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(bz_CreateModelPart(m), 1, nullptr);
    e->boxMin = {0.0f, 0.0f, 0.0f};
    e->boxMax = {2.0f, 0.0f, 0.0f};
    e->stripIndexCount = 9;
    bzVertexRecord vertices[6] = {};
    vertices[3].position = {0.0f, 0.0f, 0.0f};
    vertices[4].position = {2.0f, 0.0f, 0.0f};
    vertices[5].position = {1.0f, 3.0f, 0.0f};
    const uint32_t indices[3] = {0x10000, 1, 2}; // the first is cut to 16 bits: 0
    const uint32_t bytes = bzgModelIndexBytes;
    const uint32_t cut[3] = {0, 1, 2};
    // The batch takes its own reference on the material, so the count rises to 2.
    InitGeometryBatch(e, mat, 3, 6, 3, cut, vertices);
    EXPECT_EQ(mat->refCount, 2);
    EXPECT_EQ(e->listBaseVertex, 3u);
    EXPECT_EQ(e->listVertexSpan, 3u);
    EXPECT_EQ(e->listIndexCount, 3u);
    // The list takes over: the strip count set above is reset to 0.
    EXPECT_EQ(e->stripIndexCount, 0u);
    // Six bytes for three 16-bit indices.
    EXPECT_EQ(bzgModelIndexBytes, bytes + 6);
    EXPECT_EQ(e->centre.x, 1.0f);
    // Worked: the preset box's midpoint is (1, 0, 0), and the farthest of vertices 3 to 5 from it
    // is (1, 3, 0), 3 away.
    EXPECT_FLOAT_EQ(e->radius, 3.0f);
    ASSERT_NE(e->listIndices, nullptr);
    FreeModelPart(m);

    e = bz_AllocModelMaterialEntries(bz_CreateModelPart(m), 1, nullptr);
    // The indices given here include 0x10000, which is stored as a 16-bit 0.
    InitGeometryBatch(e, nullptr, 0, 3, 3, indices, vertices);
    EXPECT_EQ(e->listIndices[0], 0);
    EXPECT_EQ(e->listIndices[2], 2);
    // A batch with no indices gets a radius of 0.
    InitGeometryBatch(e, nullptr, 0, 0, 0, nullptr, vertices);
    EXPECT_EQ(e->radius, 0.0f);
    bz_ReleaseModel(m);
    EXPECT_EQ(mat->refCount, 1);
    bz_ReleaseMaterial(mat);
}

TEST_F(ModelTest, MaterialsMoveToTheListEndInEntryOrder)
{
    bzMaterial *a = bz_CreateMaterial("a", 1);
    bzMaterial *b = bz_CreateMaterial("b", 1);
    bzMaterial *c = bz_CreateMaterial("c", 1);
    bzModel *m1 = bz_CreateModel(0, 0);
    bzModel *m2 = bz_CreateModel(0, 0);
    bzMaterialEntry *e1 = bz_AllocModelMaterialEntries(bz_CreateModelPart(m1), 2, nullptr);
    bzMaterialEntry *e2 = bz_AllocModelMaterialEntries(bz_CreateModelPart(m2), 2, nullptr);
    e1[0].material = bz_AddRefMaterial(b);
    e1[1].material = bz_AddRefMaterial(a);
    e2[0].material = bz_AddRefMaterial(b);
    e2[1].material = nullptr;

    int32_t counter = -1;
    // The list started as Default, a, b, c; m1's entries move b, then a, to the end in entry
    // order. The first moved material is returned, and the counter gets the number from it to the
    // list's end: b and a, 2.
    EXPECT_EQ(bz_MoveAllModelMaterialsToListEnd(m1, 1, &counter), b);
    EXPECT_EQ(counter, 2);
    // The list is now Default, c, b, a.
    std::vector<std::string> names;
    for (bzMaterial *x = bzgMaterial_list; x; x = x->next)
        names.emplace_back(x->fullName);
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "c", "b", "a"}));
    EXPECT_EQ(bz_MoveAllModelMaterialsToListEnd(nullptr, 1, &counter), nullptr);

    int32_t seen = 0;
    // The callback runs on m2's materials until it returns nonzero, and that value is passed back;
    // seen of 1 shows it stopped at b, the first entry.
    EXPECT_EQ(bz_ForEachModelMaterial(
                  m2,
                  [](bzMaterial *material, void *user)
                  {
                      ++*static_cast<int32_t *>(user);
                      return std::strcmp(material->fullName, "b") == 0 ? 7 : 0;
                  },
                  &seen),
              7);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(bz_MoveModelImagesToListEnd(m2, 0, &counter), nullptr); // no layer images
    bz_ReleaseModel(m1);
    bz_ReleaseModel(m2);
    for (bzMaterial *x : {a, b, c})
        bz_ReleaseMaterial(x);
}

// The image maps of the moved materials follow them to the end of the image list, layer by
// layer, the first moved one recorded and not moved again; the counter takes the number from
// it to the list's end. When no material moved, the counter is left alone.
TEST_F(ModelTest, ImagesOfTheMovedMaterialsMoveToTheListEnd)
{
    bz_IMGMAP *x = bz_CreateImgMap("x", BZ_IMAGE_8888, 2, 2, 0);
    bz_IMGMAP *y = bz_CreateImgMap("y", BZ_IMAGE_8888, 2, 2, 0);
    bz_IMGMAP *z = bz_CreateImgMap("z", BZ_IMAGE_8888, 2, 2, 0);
    bzMaterial *a = bz_CreateMaterial("a", 1);
    bzMaterial *b = bz_CreateMaterial("b", 1);
    bzMaterial *c = bz_CreateMaterial("c", 1);
    ASSERT_EQ(bz_SetMaterialLayerImageRaw(a, 0, z, 1.0f), 0);
    ASSERT_EQ(bz_SetMaterialLayerImageRaw(b, 0, x, 1.0f), 0);
    ASSERT_EQ(bz_SetMaterialLayerImageRaw(c, 0, z, 1.0f), 0);
    bzModel *m = bz_CreateModel(0, 0);
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(bz_CreateModelPart(m), 3, nullptr);
    e[0].material = bz_AddRefMaterial(a);
    e[1].material = bz_AddRefMaterial(b);
    e[2].material = bz_AddRefMaterial(c);
    auto order = []
    {
        std::string names;
        for (bz_IMGMAP *image = bzgImage_list; image; image = image->next)
            if (image->name)
                names += image->name;
        return names;
    };
    ASSERT_EQ(order(), "xyz");

    int32_t counter = -1;
    // Trace: a's image z moves to the end, leaving xyz; b's image x moves next, giving yzx. c's
    // image is z, the one recorded first, so it is not moved again, which would have made yxz. The
    // counter counts z and x.
    EXPECT_EQ(bz_MoveModelImagesToListEnd(m, 0, &counter), z);
    EXPECT_EQ(order(), "yzx");
    EXPECT_EQ(counter, 2);

    bzModel *bare = bz_CreateModel(0, 0);
    counter = 99;
    // A model without a part moves nothing and leaves the counter as it was.
    EXPECT_EQ(bz_MoveModelImagesToListEnd(bare, 0, &counter), nullptr);
    EXPECT_EQ(counter, 99);
    EXPECT_EQ(bz_MoveModelImagesToListEnd(nullptr, 1, &counter), nullptr);
    EXPECT_EQ(counter, 99);

    bz_ReleaseModel(bare);
    bz_ReleaseModel(m);
    for (bzMaterial *material : {a, b, c})
    {
        material->layers[0].image = nullptr; // the raw pointers hold no reference
        bz_ReleaseMaterial(material);
    }
    for (bz_IMGMAP *image : {x, y, z})
        bz_ReleaseImgMap(image);
}

TEST_F(ModelTest, GrowingKeepsTheOldRecords)
{
    bzModel *m = bz_CreateModel(2, 1);
    m->vertexData->polygons[1].v[0] = 42;
    m->vertexData->vertices[0].x = 5.0f;
    // Growing returns the count before the growth, keeps the old records and zeroes the new ones.
    EXPECT_EQ(bz_GrowModelPolygons(m, 3), 2);
    EXPECT_EQ(m->vertexData->polygonCount, 5);
    EXPECT_EQ(m->vertexData->polygons[1].v[0], 42u);
    EXPECT_EQ(m->vertexData->polygons[4].v[0], 0u);
    EXPECT_EQ(bz_GrowModelVertices(m, 2), 1);
    EXPECT_EQ(m->vertexData->vertexCount, 3);
    EXPECT_EQ(m->vertexData->vertices[0].x, 5.0f);
    // Freeing the vertex data also clears the model's pointer to it.
    bz_FreeModelVertexData(m);
    EXPECT_EQ(m->vertexData, nullptr);
    bz_ReleaseModel(m);
}

TEST_F(ModelTest, DuplicateCopiesNameBoundsAndArrays)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *src = bz_CreateModel(1, 3);
    std::strcpy(src->name, "crate");
    src->tag = 0xABCD;
    src->octree = OwnOctree();
    ASSERT_NE(src->octree, nullptr);
    const float pos[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    for (int32_t i = 0; i < 3; ++i)
    {
        src->vertexData->vertices[i].x = pos[i][0];
        src->vertexData->vertices[i].y = pos[i][1];
        src->vertexData->vertices[i].z = pos[i][2];
    }
    bzModelPolygon &poly = src->vertexData->polygons[0];
    poly.v[0] = 0;
    poly.v[1] = 1;
    poly.v[2] = 2;
    poly.material = mat;
    poly.smoothing = 1;
    src->vertexData->userWord = 1;
    // The part is built from the vertex data, and its entry takes a reference on the polygon's
    // material, so the count becomes 2.
    ASSERT_EQ(bz_PrepareModelGeometry(src, 0xFFFFFBF), 0);
    EXPECT_EQ(mat->refCount, 2);
    // Bone data: a record and its two arrays, copied as they stand.
    auto *bones = static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), 1));
    bones->boneCount = 2;
    bones->weightCount = 3;
    bones->bones = bz_MemAlloc(2 * 84, 1);
    bones->weights = bz_MemAlloc(3 * 40, 1);
    // Byte 84 is the first byte of the second bone record and byte 119 the last byte of the
    // weights, so the memcmp checks below show the whole of both arrays was copied.
    static_cast<uint8_t *>(bones->bones)[84] = 0x5A;
    static_cast<uint8_t *>(bones->weights)[119] = 0xA5;
    src->vertexData->boneData = bones;

    bzModel *dup = bz_DuplicateModel(src);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup->name, "crate");
    EXPECT_EQ(dup->boxMin.x, src->boxMin.x);
    EXPECT_EQ(dup->boxMax.y, src->boxMax.y);
    EXPECT_EQ(dup->radius, src->radius);
    EXPECT_EQ(dup->tag, 0xABCDu);
    EXPECT_EQ(dup->refCount, 1);
    // The octree and the mesh work data are not carried over to the copy.
    EXPECT_EQ(dup->octree, nullptr);
    EXPECT_EQ(dup->meshWork, nullptr);
    // The copy is a listed model of its own, appended after src.
    EXPECT_EQ(bzgModelCount, 2);
    ASSERT_NE(dup->vertexData, nullptr);
    EXPECT_NE(dup->vertexData->polygons, src->vertexData->polygons);
    EXPECT_NE(dup->vertexData->vertices, src->vertexData->vertices);
    EXPECT_EQ(dup->vertexData->polygons[0].v[2], 2u);
    EXPECT_EQ(dup->vertexData->vertices[2].y, 4.0f);
    EXPECT_EQ(dup->vertexData->userWord, 1u);
    EXPECT_EQ(dup->vertexData->model, dup);
    const bzModelBoneData *copy = dup->vertexData->boneData;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, bones);
    EXPECT_EQ(copy->boneCount, 2);
    EXPECT_EQ(copy->weightCount, 3u);
    ASSERT_NE(copy->bones, nullptr);
    ASSERT_NE(copy->weights, nullptr);
    EXPECT_NE(copy->bones, bones->bones);
    EXPECT_NE(copy->weights, bones->weights);
    EXPECT_EQ(std::memcmp(copy->bones, bones->bones, 2 * 84), 0);
    EXPECT_EQ(std::memcmp(copy->weights, bones->weights, 3 * 40), 0);
    // Its own part, built from its own copy of the source geometry.
    ASSERT_NE(dup->part, nullptr);
    EXPECT_NE(dup->part, src->part);
    EXPECT_EQ(dup->part->model, dup);
    EXPECT_EQ(dup->part->vertexCount, 3);
    EXPECT_EQ(bz_ModelChecksum(dup, 1, 1, 1), bz_ModelChecksum(src, 1, 1, 1));
    // The copy's own part holds a third reference on the material.
    EXPECT_EQ(mat->refCount, 3);
    ExpectList({src, dup});
    bz_ReleaseModel(src);
    // Releasing src drops only its part's reference; the copy's part keeps its own.
    EXPECT_EQ(mat->refCount, 2);
    bz_ReleaseModel(dup);
    EXPECT_EQ(mat->refCount, 1);
    bz_ReleaseMaterial(mat);
}

// A copy whose part cannot be built from the source's bone data (a skin weight names a bone the
// data does not have) is not made, and the last error says why: the data is unusable, not that
// memory ran out.
TEST_F(ModelTest, DuplicateOfUnusableBoneDataGivesNothingAndSaysWhy)
{
    bzModel *src = MakeLeg();
    static_cast<bzModelSkinVertex *>(src->vertexData->boneData->weights)[1].bones[0] = 7;
    const int32_t models = bzgModelCount;
    bzgLastError = 0;
    EXPECT_EQ(bz_DuplicateModel(src), nullptr);
    EXPECT_EQ(bzgLastError, 29) << "Invalid parameter/object";
    // No half-built copy is left in the list or the count.
    EXPECT_EQ(bzgModelCount, models);
    ExpectList({src});
    bz_ReleaseModel(src);
}

// Without source geometry the part itself is copied; each copied entry holds its own
// reference on its material, so freeing both parts releases it once each.
TEST_F(ModelTest, DuplicateWithoutSourceGeometryCopiesThePart)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *src = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(src, 3);
    SetFaces(part, {{0, 1, 2}});
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(part, 1, nullptr);
    e->material = bz_AddRefMaterial(mat);
    e->listIndexCount = 3;
    e->listIndices = static_cast<uint16_t *>(bz_MemAlloc(6, BZ_MEM_CLEAR));
    e->listIndices[2] = 2;
    part->positions[0][1] = {1.0f, 1.0f, 1.0f};

    bzModel *dup = bz_DuplicateModel(src);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->vertexData, nullptr);
    ASSERT_NE(dup->part, nullptr);
    EXPECT_EQ(dup->part->model, dup);
    // The positions and index arrays are new arrays holding the same values.
    EXPECT_NE(dup->part->positions[0], part->positions[0]);
    EXPECT_EQ(dup->part->positions[0][1].z, 1.0f);
    EXPECT_NE(dup->part->entries[0].listIndices, e->listIndices);
    EXPECT_EQ(dup->part->entries[0].listIndices[2], 2);
    EXPECT_EQ(bz_ModelChecksum(dup, 1, 1, 1), bz_ModelChecksum(src, 1, 1, 1));
    // The creator's reference plus one for each part's entry.
    EXPECT_EQ(mat->refCount, 3);
    bz_ReleaseModel(src);
    EXPECT_EQ(mat->refCount, 2);
    bz_ReleaseModel(dup);
    EXPECT_EQ(mat->refCount, 1);
    bz_ReleaseMaterial(mat);
}

TEST_F(ModelTest, ReleasingFreesTheOctreeAndWorkDataThroughTheirOwners)
{
    static int32_t works;
    works = 0;
    // The record is zeroed, so only freeMeshWork is set.
    bzModelServices services = {};
    // The callback frees the block itself; the memory stats checked below only balance if it does.
    services.freeMeshWork = [](bzMeshWorkData *w)
    {
        ++works;
        bz_MemFree(w);
    };
    bz_SetModelServices(&services);
    bzMemStats before;
    bz_Mem_GetStats(&before);
    bzModel *m = bz_CreateModel(0, 0);
    m->octree = OwnOctree();
    ASSERT_NE(m->octree, nullptr);
    m->meshWork = static_cast<bzMeshWorkData *>(bz_MemAlloc(32, BZ_MEM_CLEAR));
    // A null octree is ignored.
    bz_FreeModelOctree(nullptr);
    bz_ReleaseModel(m);
    // Release hands the mesh work data to the registered callback exactly once.
    EXPECT_EQ(works, 1);
    // The octree went whole, its record and its pools.
    bzMemStats after;
    bz_Mem_GetStats(&after);
    // The block count and the bytes in use are back to where they were before the model was made.
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

TEST_F(ModelTest, ASkinInstanceReleasesItsModel)
{
    bzModel *m = bz_CreateModel(0, 0);
    bz_AddModelReference(m);
    // The instance's first word points at its model, which holds the extra reference added above.
    auto **instance = static_cast<bzModel **>(bz_MemAlloc(64, BZ_MEM_CLEAR));
    *instance = m;
    bz_FreeSkinInstance(instance);
    // Freeing the instance drops that one reference.
    EXPECT_EQ(m->refCount, 1);
    bz_ReleaseModel(m);
}

TEST_F(ModelTest, DumpPrintsTheModel)
{
    bzModel *bare = bz_CreateModel(0, 0);
    std::strcpy(bare->name, "bare");
    testing::internal::CaptureStdout();
    bz_DumpModel(bare);
    // A model without vertex data prints only this single line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No app_data data for model: bare\n");

    bzModel *m = bz_CreateModel(0, 2);
    std::strcpy(m->name, "box");
    m->radius = 1.5f;
    m->boxMin = {-1.0f, -2.0f, -3.0f};
    m->boxMax = {1.0f, 2.0f, 3.25f};
    testing::internal::CaptureStdout();
    bz_DumpModel(m);
    const std::string out = testing::internal::GetCapturedStdout();
    char head[64];
    // The address is printed as 8 hex digits, cut to 32 bits, so the expected line is built the
    // same way.
    std::snprintf(head, sizeof head, "MODEL:0x%08x \"box\"\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)));
    char vertices[64];
    std::snprintf(vertices, sizeof vertices, "vertices Ptr:    0x%08x\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m->vertexData->vertices)));
    EXPECT_EQ(out, std::string(head) +
                       "Total vertices:  2\n"
                       "Total faces:     0\n"
                       "bounds Rad:      1.500\n"
                       "bounds min:      X:-1.000 Y:-2.000 Z:-3.000\n"
                       "bounds max:      X:1.000 Y:2.000 Z:3.250\n"
                       "faces Ptr:       NULL\n" +
                       vertices);
    bz_ReleaseModel(bare);
    bz_ReleaseModel(m);
}

TEST_F(ModelTest, EntryCentresAndTheCentroid)
{
    EXPECT_EQ(bz_RecalcModelEntryCentres(nullptr), 71);
    bzModel *m = bz_CreateModel(0, 0);
    // Null and a model without a part fail with different codes before anything is read.
    EXPECT_EQ(bz_RecalcModelEntryCentres(m), 76);
    bzModelPart *part = MakePart(m, 4);
    part->positions[0][0] = {0.0f, 0.0f, 0.0f};
    part->positions[0][1] = {4.0f, 0.0f, 0.0f};
    part->positions[0][2] = {0.0f, 2.0f, 0.0f};
    part->positions[0][3] = {0.0f, 0.0f, 8.0f};
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(part, 2, nullptr);
    // Indices are relative to listBaseVertex: 0 and 1 name vertices 1 and 2, (4, 0, 0) and (0, 2,
    // 0), whose centre is (2, 1, 0).
    e[0].listBaseVertex = 1;
    e[0].listIndexCount = 2;
    e[0].listIndices = static_cast<uint16_t *>(bz_MemAlloc(4, 0));
    e[0].listIndices[0] = 0; // vertex 1
    e[0].listIndices[1] = 1; // vertex 2
    e[1].centre = {5.0f, 5.0f, 5.0f};
    EXPECT_EQ(bz_RecalcModelEntryCentres(m), 0);
    EXPECT_EQ(e[0].centre.x, 2.0f);
    EXPECT_EQ(e[0].centre.y, 1.0f);
    // An entry with no indices has its centre reset, here from (5, 5, 5) to 0.
    EXPECT_EQ(e[1].centre.x, 0.0f); // no indices

    bzV3 c{};
    // The centroid is the mean of all four positions: (4 / 4, 2 / 4, 8 / 4) = (1, 0.5, 2).
    EXPECT_EQ(bz_ModelCentroid(m, &c), 0);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.5f);
    EXPECT_EQ(c.z, 2.0f);
    bz_ReleaseModel(m);
}
} // namespace
