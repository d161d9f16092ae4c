// The octree's box query, point test and walks, its triangle-against-box test, and its movable
// objects: placing, the outside list, removal during a query, moving and freeing.
#include "OctreeTestSupport.h"
#include "TestSupport.h"

#include "core/Error.h"
#include "maths/Matrix.h"
#include "scene/Bounds.h"
#include "scene/LumpRay.h"
#include "scene/OctreeQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

namespace
{
// A wall in the plane x = at whose front, where the model's face normal points, faces -x.
std::vector<bzV3> Wall(float at)
{
    return Tri({{{at, -1, -1}}}, {{{at, 0, 1}}}, {{{at, 1, -1}}});
}

// A root over walls at x = 0, 10, 20, ..., with its octree.
struct Walls
{
    FakeModels models;
    bzLump *root;
    bzOctree *octree;
    std::vector<bzLump *> lumps;
    explicit Walls(int count)
    {
        root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        for (int k = 0; k < count; k++)
        {
            bzLump *l = bz_Lump_CreateModel(models.NewMesh("wall", Wall(10.0f * k)));
            bz_Lump_AppendChild(root, l);
            lumps.push_back(l);
        }
        octree = bz_Lump_BuildOctree(root);
    }
    ~Walls() { bz_Lump_DestroyTree(root); }
    // A box lump under the root at x, with a box of half size h around its origin.
    bzLump *Mover(float x, float h)
    {
        // A wall across x = 0 and a floor that gives the box its depth.
        bzLump *l = bz_Lump_CreateModel(models.NewMesh(
            "mover", Join({Tri({{{0, -h, -h}}}, {{{0, h, -h}}}, {{{0, 0, h}}}),
                           Tri({{{-h, -h, -h}}}, {{{h, -h, -h}}}, {{{h, -h, h}}})})));
        bz_M34_SetTranslation(&l->matrix, x, 0, 0);
        bz_Lump_AppendChild(root, l);
        return l;
    }
};

TEST(OctreeTriangle, ATriangleOverACornerIsFoundByTheBoxEdges)
{
    const bzBox box = {{{{0, 0, 0}}}, {{{1, 1, 1}}}};
    struct Case
    {
        const char *what;
        float sum; // the triangle lies in x + y + z = sum with its edges far outside the box
        int overlap;
    };
    const Case cases[] = {{"cuts the corner", 2.9f, 1}, {"passes the corner", 3.1f, 0}};
    for (const Case &c : cases)
    {
        // Corners (s + 7.1, -3.55, -3.55) and its rotations, each with coordinates summing to s.
        const bzV3 v0 = {{{c.sum + 7.1f, -3.55f, -3.55f}}};
        const bzV3 v1 = {{{-3.55f, c.sum + 7.1f, -3.55f}}};
        const bzV3 v2 = {{{-3.55f, -3.55f, c.sum + 7.1f}}};
        EXPECT_EQ(bzOctree_TriangleOverlapsBox(&v0, &v1, &v2, &box), c.overlap) << c.what;
    }
    // A vertex inside, an edge through, and a triangle wholly beside the box.
    const bzV3 in[3] = {{{{0.5f, 0.5f, 0.5f}}}, {{{5, 5, 5}}}, {{{5, 6, 5}}}};
    EXPECT_EQ(bzOctree_TriangleOverlapsBox(&in[0], &in[1], &in[2], &box), 1);
    const bzV3 through[3] = {{{{-1, 0.5f, 0.5f}}}, {{{2, 0.5f, 0.5f}}}, {{{2, 5, 5}}}};
    EXPECT_EQ(bzOctree_TriangleOverlapsBox(&through[0], &through[1], &through[2], &box), 1);
    const bzV3 beside[3] = {{{{2, 0, 0}}}, {{{3, 0, 0}}}, {{{2, 1, 1}}}};
    EXPECT_EQ(bzOctree_TriangleOverlapsBox(&beside[0], &beside[1], &beside[2], &box), 0);
}

struct Seen
{
    std::vector<std::pair<bzLump *, uint32_t>> faces;
    std::vector<bzOctreeObject *> objects;
    intptr_t stopWith = 0;
};

intptr_t CollectFace(bzOctreeEntry *entry, uint32_t face, void *user)
{
    Seen *s = (Seen *)user;
    s->faces.push_back({entry->lump, face});
    return s->stopWith;
}

intptr_t CollectObject(bzOctreeObject *object, void *user)
{
    Seen *s = (Seen *)user;
    s->objects.push_back(object);
    return s->stopWith;
}

TEST(OctreeBoxQuery, ReportsTheFacesAndObjectsInTheBoxOnce)
{
    Walls w(4);
    ASSERT_NE(w.octree, nullptr);
    bzLump *mover = w.Mover(15, 1);
    bzOctreeObject *object = bzOctree_AddLumpObject(nullptr, nullptr, mover);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(mover->octree, object);
    EXPECT_EQ(mover->flags & BZ_LUMP_OCTREE, 0u);

    Seen seen;
    const bzBox box = {{{{9, -2, -2}}}, {{{16, 2, 2}}}};
    EXPECT_EQ(bzOctree_Query(CollectFace, w.octree, &box, nullptr, nullptr, nullptr, CollectObject,
                             &seen, 0, 0),
              0);
    ASSERT_EQ(seen.faces.size(), 1u);
    EXPECT_EQ(seen.faces[0].first, w.lumps[1]);
    ASSERT_EQ(seen.objects.size(), 1u);
    EXPECT_EQ(seen.objects[0], object);

    // A non-zero callback result ends the query with it.
    Seen stop;
    stop.stopWith = 7;
    EXPECT_EQ(bzOctree_Query(CollectFace, w.octree, &box, nullptr, nullptr, nullptr, CollectObject,
                             &stop, 0, 0),
              7);
    EXPECT_EQ(stop.faces.size() + stop.objects.size(), 1u);

    // The query box placed by a matrix: a box at the origin moved to x = 30.
    bzM34 place;
    bz_M34_Translation(&place, 30, 0, 0);
    const bzBox local = {{{{-1, -2, -2}}}, {{{1, 2, 2}}}};
    Seen moved;
    bzOctree_Query(CollectFace, w.octree, &local, nullptr, &place, nullptr, CollectObject, &moved,
                   0, 0);
    ASSERT_EQ(moved.faces.size(), 1u);
    EXPECT_EQ(moved.faces[0].first, w.lumps[3]);
    EXPECT_TRUE(moved.objects.empty());

    // The mask and value pass only lumps that carry the value.
    w.lumps[1]->queryFlags = 2;
    Seen masked;
    bzOctree_Query(CollectFace, w.octree, &box, nullptr, nullptr, nullptr, CollectObject, &masked,
                   2, 2);
    EXPECT_EQ(masked.faces.size(), 1u);
    EXPECT_TRUE(masked.objects.empty());
    EXPECT_EQ(bzOctree_IsQueryActive(), 0);
}

// A callback may run a box query of its own. Over another octree the inner query reports what
// lies in its own box and the outer one then goes on with its own box and callbacks, missing
// nothing. Over the same octree the two share the faces' visited marks, so the outer query may
// miss a face the inner one tested, but never one of its objects.
TEST(OctreeBoxQuery, AQueryInsideACallbackLeavesTheOuterQueryWhole)
{
    Walls outerWalls(4), innerWalls(4);
    ASSERT_TRUE(outerWalls.octree && innerWalls.octree);
    bzLump *mover = outerWalls.Mover(15, 1);
    bzOctreeObject *object = bzOctree_AddLumpObject(nullptr, nullptr, mover);
    ASSERT_NE(object, nullptr);
    struct Nest
    {
        bzOctree *inner;
        Seen outer, innerSeen;
        int32_t activeInside = 0;
    };
    const auto face = [](bzOctreeEntry *entry, uint32_t f, void *user) -> intptr_t
    {
        Nest *n = (Nest *)user;
        n->outer.faces.push_back({entry->lump, f});
        // Walls at x = 30 only.
        const bzBox far = {{{{29, -2, -2}}}, {{{31, 2, 2}}}};
        bzOctree_Query(CollectFace, n->inner, &far, nullptr, nullptr, nullptr, CollectObject,
                       &n->innerSeen, 0, 0);
        return 0;
    };
    const auto objectSeen = [](bzOctreeObject *o, void *user) -> intptr_t
    {
        Nest *n = (Nest *)user;
        n->outer.objects.push_back(o);
        n->activeInside = bzOctree_IsQueryActive();
        return 0;
    };
    // The walls at x = 10 and 20 and the mover at 15 lie in the outer box.
    const bzBox box = {{{{9, -2, -2}}}, {{{21, 2, 2}}}};
    struct Case
    {
        const char *what;
        bzOctree *inner;
        bzLump *innerWall;                // the wall at x = 30 the inner query finds
        std::vector<bzLump *> outerWalls; // the walls the outer query must report
    };
    const Case cases[] = {
        {"another octree",
         innerWalls.octree,
         innerWalls.lumps[3],
         {outerWalls.lumps[1], outerWalls.lumps[2]}},
        {"the same octree", outerWalls.octree, outerWalls.lumps[3], {outerWalls.lumps[1]}}};
    for (const Case &c : cases)
    {
        Nest n;
        n.inner = c.inner;
        EXPECT_EQ(bzOctree_Query(face, outerWalls.octree, &box, nullptr, nullptr, nullptr,
                                 objectSeen, &n, 0, 0),
                  0)
            << c.what;
        std::vector<bzLump *> outerLumps;
        for (const auto &f : n.outer.faces)
            outerLumps.push_back(f.first);
        for (bzLump *wall : c.outerWalls)
            EXPECT_NE(std::find(outerLumps.begin(), outerLumps.end(), wall), outerLumps.end())
                << c.what;
        for (bzLump *wall : outerLumps)
            EXPECT_TRUE(wall == outerWalls.lumps[1] || wall == outerWalls.lumps[2]) << c.what;
        ASSERT_EQ(n.outer.objects.size(), 1u) << c.what;
        EXPECT_EQ(n.outer.objects[0], object) << c.what;
        EXPECT_EQ(n.activeInside, 1) << c.what; // the object test runs after the inner queries
        ASSERT_FALSE(n.innerSeen.faces.empty()) << c.what;
        for (const auto &f : n.innerSeen.faces)
            EXPECT_EQ(f.first, c.innerWall) << c.what;
        EXPECT_TRUE(n.innerSeen.objects.empty()) << c.what;
        EXPECT_EQ(bzOctree_IsQueryActive(), 0) << c.what;
    }
}

// The face test of the box query, asked from inside a query about every face of the octree:
// each face placed by its entry's matrix and brought into the query box's frame.
TEST(OctreeBoxQuery, TheFaceTestPlacesFacesByTheEntryAndTheQueryBox)
{
    FakeModels models;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *still = bz_Lump_CreateModel(models.NewMesh("still", Wall(10)));
    bzLump *moved = bz_Lump_CreateModel(models.NewMesh("moved", Wall(0)));
    bz_M34_SetTranslation(&moved->matrix, 20, 0, 0); // its face at x = 20
    bz_Lump_AppendChild(root, still);
    bz_Lump_AppendChild(root, moved);
    bzOctree *octree = bz_Lump_BuildOctree(root);
    ASSERT_NE(octree, nullptr);
    ASSERT_EQ(octree->entryCount, 2);
    struct Asked
    {
        bzOctree *octree;
        std::vector<std::pair<bzLump *, int32_t>> answers;
    };
    auto ask = [](bzOctreeEntry *, uint32_t, void *user) -> intptr_t
    {
        Asked *a = (Asked *)user;
        for (int32_t i = 0; i < a->octree->entryCount; i++)
        {
            const bzOctreeEntry &e = a->octree->entries[i];
            a->answers.push_back({e.lump, OctreeFaceOverlapsBox(0, e.matrix, e.model)});
        }
        return 1;
    };
    bzM34 place;
    bz_M34_Translation(&place, 20, 0, 0);
    struct Case
    {
        bzBox box;
        const bzM34 *boxToOctree;
        int32_t still, moved;
    };
    const Case cases[] = {
        {{{{{9, -2, -2}}}, {{{11, 2, 2}}}}, nullptr, 1, 0},
        {{{{{19, -2, -2}}}, {{{21, 2, 2}}}}, nullptr, 0, 1},
        {{{{{-1, -2, -2}}}, {{{1, 2, 2}}}}, &place, 0, 1}, // the box placed at x = 20
        {{{{{9, -2, -2}}}, {{{21, 2, 2}}}}, nullptr, 1, 1},
    };
    for (const Case &c : cases)
    {
        Asked asked = {octree, {}};
        EXPECT_EQ(bzOctree_Query(ask, octree, &c.box, nullptr, c.boxToOctree, nullptr, nullptr,
                                 &asked, 0, 0),
                  1);
        ASSERT_EQ(asked.answers.size(), 2u);
        for (const auto &[lump, answer] : asked.answers)
            EXPECT_EQ(answer, lump == still ? c.still : c.moved)
                << lump->name << " " << c.box.min.x;
    }
    // Outside a query there is no box to test against.
    EXPECT_EQ(OctreeFaceOverlapsBox(0, octree->entries[0].matrix, octree->entries[0].model), 0);
    bz_Lump_DestroyTree(root);
}

// The point test's object callback: only the searched lump's object stops the query, and it
// clears the searched lump.
TEST(OctreeObjects, TheMatchCallbackStopsAtTheSearchedLumpOnly)
{
    bzLump *a = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "a");
    bzLump *b = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "b");
    bzOctreeObject object = {};
    object.lump = a;
    bzLump *searched = b;
    EXPECT_EQ(OctreeMatchLump(&object, &searched), 0);
    EXPECT_EQ(searched, b);
    searched = a;
    EXPECT_EQ(OctreeMatchLump(&object, &searched), -1);
    EXPECT_EQ(searched, nullptr);
    // Once found, a second object of the same lump no longer matches.
    EXPECT_EQ(OctreeMatchLump(&object, &searched), 0);
    bz_Lump_Destroy(a);
    bz_Lump_Destroy(b);
}

// A query of faces alone, its box placed by either matrix: the cells are culled with the box
// brought into the octree's frame, so the faces where the box stands are found and no others.
TEST(OctreeBoxQuery, AFaceQueryPlacedByEitherMatrixFindsTheFacesWhereItsBoxStands)
{
    Walls w(8);
    ASSERT_NE(w.octree, nullptr);
    const bzBox local = {{{{-1, -2, -2}}}, {{{1, 2, 2}}}};
    for (int wall : {0, 3, 7})
    {
        bzM34 boxToOctree, octreeToBox;
        bz_M34_Translation(&boxToOctree, 10.0f * wall, 0, 0);
        bz_M34_Translation(&octreeToBox, -10.0f * wall, 0, 0);
        struct Case
        {
            const char *what;
            const bzM34 *octreeToBox, *boxToOctree;
        };
        for (const Case &c : {Case{"octree to box", &octreeToBox, nullptr},
                              Case{"box to octree", nullptr, &boxToOctree}})
        {
            Seen seen;
            EXPECT_EQ(bzOctree_Query(CollectFace, w.octree, &local, c.octreeToBox, c.boxToOctree,
                                     nullptr, nullptr, &seen, 0, 0),
                      0);
            ASSERT_EQ(seen.faces.size(), 1u) << c.what << " " << wall;
            EXPECT_EQ(seen.faces[0].first, w.lumps[wall]) << c.what << " " << wall;
        }
    }
}

TEST(OctreeBoxQuery, OnlyAFaceCallbackComputesNoBoxToOctreeMatrix)
{
    Walls w(2);
    KeepAlive keep;
    bzM34 singular;
    bz_M34_Zero(&singular);
    const bzBox box = {{{{-1, -1, -1}}}, {{{1, 1, 1}}}};
    Seen seen;
    const uint32_t before = bz_Error_ReportCount();
    bzOctree_Query(CollectFace, w.octree, &box, &singular, nullptr, &box, nullptr, &seen, 0, 0);
    EXPECT_EQ(bz_Error_ReportCount(), before);
    // With an object callback the octree-to-box matrix is inverted, and reported singular.
    bzOctree_Query(CollectFace, w.octree, &box, &singular, nullptr, &box, CollectObject, &seen, 0,
                   0);
    EXPECT_GT(bz_Error_ReportCount(), before);
}

TEST(OctreeObjects, AnObjectOutsideEveryLeafIsOnTheOutsideListAndStillFound)
{
    Walls w(2);
    bzLump *mover = w.Mover(500, 1);
    bzOctreeObject *object = bzOctree_AddLumpObject(nullptr, nullptr, mover);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->leaves, nullptr);
    ASSERT_NE(w.octree->outsideObjects, nullptr);
    EXPECT_EQ(w.octree->outsideObjects->object, object);
    EXPECT_EQ(w.octree->outsideObjects->next, nullptr);

    const bzRayOptions both = {BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED, 0, 0, 0, 0, 0, 0};
    const bzRay ray = {{{{490, 0.1f, 0.2f}}}, {{{20, 0, 0}}}, 0};
    float t;
    bzLump *lump = nullptr;
    EXPECT_EQ(bz_Lump_RayIntersect(w.root, &ray, &both, &t, &lump, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              1);
    EXPECT_EQ(lump, mover);
    EXPECT_GT(t, 0.4f);
    EXPECT_LT(t, 0.6f);

    // The box alone under the box-only option.
    const bzRayOptions boxOnly = {BZ_RAY_BOX_ONLY, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bz_Lump_RayIntersect(w.root, &ray, &boxOnly, &t, &lump, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              1);
    EXPECT_FLOAT_EQ(t, 0.45f);

    bzOctree_RemoveObject(object);
    EXPECT_EQ(w.octree->outsideObjects, nullptr);
    EXPECT_EQ(bz_Lump_RayIntersect(w.root, &ray, &both, &t, &lump, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              0);
}

// A level of one floor: the octree's cells are a thin slab around the plane y = 0, and an
// object standing on the floor reaches far above them.
TEST(OctreeObjects, AnObjectReachingBeyondTheCellsIsFoundWhereverItStands)
{
    FakeModels models;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bz_Lump_AppendChild(
        root, bz_Lump_CreateModel(models.NewMesh(
                  "floor", Join({Tri({{{-10, 0, -10}}}, {{{10, 0, -10}}}, {{{10, 0, 10}}}),
                                 Tri({{{-10, 0, -10}}}, {{{10, 0, 10}}}, {{{-10, 0, 10}}})}))));
    bzOctree *octree = bz_Lump_BuildOctree(root);
    ASSERT_NE(octree, nullptr);
    ASSERT_LT(octree->bounds.max.y, 0.01f);
    // A pillar on the floor at x = 2..3, z = 2..3, two units high.
    static const bzBox pillarBox = {{{{2, 0, 2}}}, {{{3, 2, 3}}}};
    bzLump *pillar = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "pillar");
    bz_Lump_AppendChild(root, pillar);
    bzOctreeObject *object = bzOctree_AddLumpObject(&pillarBox, nullptr, pillar);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->leaves, nullptr);

    struct Case
    {
        const char *what;
        bzBox box;
        size_t found;
    };
    const Case cases[] = {
        {"wholly above the floor, on the pillar", {{{{2.2f, 1, 2.2f}}}, {{{2.8f, 1.5f, 2.8f}}}}, 1},
        {"above the floor beside the pillar", {{{{5, 1, 5}}}, {{{6, 1.5f, 6}}}}, 0},
        {"above the pillar's top", {{{{2.2f, 2.5f, 2.2f}}}, {{{2.8f, 3, 2.8f}}}}, 0},
        {"across the floor, on the pillar", {{{{2.2f, -1, 2.2f}}}, {{{2.8f, 1, 2.8f}}}}, 1},
    };
    for (const Case &c : cases)
    {
        Seen seen;
        EXPECT_EQ(bzOctree_Query(nullptr, octree, &c.box, nullptr, nullptr, nullptr, CollectObject,
                                 &seen, 0, 0),
                  0)
            << c.what;
        ASSERT_EQ(seen.objects.size(), c.found) << c.what;
        if (c.found)
        {
            EXPECT_EQ(seen.objects[0], object) << c.what;
        }
    }
    // The point test of a point in the pillar, above the floor's cells.
    const bzV3 inside = {{{2.5f, 1.5f, 2.5f}}};
    const bzV3 above = {{{2.5f, 2.5f, 2.5f}}};
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&inside, pillar), 1);
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&above, pillar), 0);

    // Moved across the floor it is found at its new place only, and removed it is found nowhere.
    bz_M34_SetTranslation(&pillar->matrix, -6, 0, -6);
    bzOctree_UpdateObject(object);
    const bzBox oldPlace = {{{{2.2f, 1, 2.2f}}}, {{{2.8f, 1.5f, 2.8f}}}};
    const bzBox newPlace = {{{{-3.8f, 1, -3.8f}}}, {{{-3.2f, 1.5f, -3.2f}}}};
    Seen atOld, atNew;
    bzOctree_Query(nullptr, octree, &oldPlace, nullptr, nullptr, nullptr, CollectObject, &atOld, 0,
                   0);
    bzOctree_Query(nullptr, octree, &newPlace, nullptr, nullptr, nullptr, CollectObject, &atNew, 0,
                   0);
    EXPECT_TRUE(atOld.objects.empty());
    ASSERT_EQ(atNew.objects.size(), 1u);
    EXPECT_EQ(atNew.objects[0], object);
    bzOctree_RemoveObject(object);
    EXPECT_EQ(object->leaves, nullptr);
    EXPECT_EQ(octree->outsideObjects, nullptr);
    Seen gone;
    bzOctree_Query(nullptr, octree, &newPlace, nullptr, nullptr, nullptr, CollectObject, &gone, 0,
                   0);
    EXPECT_TRUE(gone.objects.empty());
    bz_Lump_DestroyTree(root);
}

TEST(OctreeObjects, RemovingObjectsInsideACallbackNeitherSkipsNorRevisits)
{
    // Two walls far apart with every object between them in one leaf list.
    Walls w(1);
    std::vector<bzOctreeObject *> objects;
    static bzBox unit = {{{{-1, -1, -1}}}, {{{1, 1, 1}}}};
    for (int k = 0; k < 5; k++)
    {
        bzLump *l = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "thing");
        bz_Lump_AppendChild(w.root, l);
        objects.push_back(bzOctree_AddLumpObject(&unit, nullptr, l));
        ASSERT_NE(objects.back(), nullptr);
    }
    // The leaf lists take the newest first: 4, 3, 2, 1, 0.
    struct Run
    {
        std::vector<bzOctreeObject *> objects;
        std::vector<bzOctreeObject *> visited;
    };
    static Run run;
    run = {objects, {}};
    const bzBox box = {{{{-0.5f, -0.5f, -0.5f}}}, {{{0.5f, 0.5f, 0.5f}}}};
    bzOctree_Query(
        nullptr, w.octree, &box, nullptr, nullptr, nullptr,
        [](bzOctreeObject *object, void *) -> intptr_t
        {
            run.visited.push_back(object);
            // The first one visited takes itself and the next one of the list away.
            if (run.visited.size() == 1)
            {
                bzOctree_RemoveObject(object);
                bzOctree_RemoveObject(run.objects[3]);
            }
            return 0;
        },
        nullptr, 0, 0);
    const std::vector<bzOctreeObject *> expected = {objects[4], objects[2], objects[1], objects[0]};
    EXPECT_EQ(run.visited, expected);
    // A second query finds the three left.
    run.visited.clear();
    Seen seen;
    bzOctree_Query(nullptr, w.octree, &box, nullptr, nullptr, nullptr, CollectObject, &seen, 0, 0);
    std::sort(seen.objects.begin(), seen.objects.end());
    std::vector<bzOctreeObject *> left = {objects[0], objects[1], objects[2]};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(seen.objects, left);
}

TEST(OctreeObjects, MovingAnObjectAndThePointTest)
{
    Walls w(4);
    bzLump *mover = w.Mover(5, 1);
    bzOctreeObject *object = bzOctree_AddLumpObject(nullptr, nullptr, mover);
    ASSERT_NE(object, nullptr);
    const bzV3 there = {{{5.5f, 0.5f, 0}}};
    const bzV3 later = {{{25.5f, 0.5f, 0}}};
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&there, mover), 1);
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&later, mover), 0);
    bz_M34_SetTranslation(&mover->matrix, 25, 0, 0);
    bzOctree_UpdateObject(object);
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&there, mover), 0);
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&later, mover), 1);
    // Only lumps that carry exactly the lump's own query word are tested.
    EXPECT_EQ(bzOctree_IsLumpAtPoint(&later, w.lumps[0]), 0);
}

TEST(OctreeObjects, RebuildingOrDestroyingLeavesNoObjectBehind)
{
    Walls w(2);
    bzLump *mover = w.Mover(5, 1);
    ASSERT_NE(bzOctree_AddLumpObject(nullptr, nullptr, mover), nullptr);
    // The old octree goes with its objects; the lump no longer holds one.
    ASSERT_NE(bz_Lump_BuildOctree(w.root), nullptr);
    w.octree = (bzOctree *)w.root->octree;
    EXPECT_EQ(mover->octree, nullptr);
    bzOctreeObject *again = bzOctree_AddLumpObject(nullptr, nullptr, mover);
    ASSERT_NE(again, nullptr);
    // Destroying the lump takes its object out of the octree.
    bz_Lump_Destroy(mover);
    Seen seen;
    const bzBox box = {{{{-100, -100, -100}}}, {{{100, 100, 100}}}};
    bzOctree_Query(nullptr, w.octree, &box, nullptr, nullptr, nullptr, CollectObject, &seen, 0, 0);
    EXPECT_TRUE(seen.objects.empty());
    EXPECT_EQ(bzOctree_HasLump(w.octree, w.lumps[1]), 1);
    EXPECT_EQ(bzOctree_HasLump(w.octree, w.root), 0);
    EXPECT_EQ(bzOctree_HasLump(nullptr, w.root), 0);
}

TEST(OctreeRayQuery, SegmentsUpToTheLimitAndTheFlagsOfTheQuery)
{
    Walls w(3);
    const bzRay ray = {{{{-10, 0, 0}}}, {{{20, 0, 0}}}, 0};
    float t = 2.0f; // the caller's best so far
    bzLump *lump = nullptr;
    uint32_t face = 9;
    float uv[2];
    // Without a caller t a segment accepts hits up to 1.00001: the wall at 10 sits at t = 1.
    const bzRay toTen = {{{{-10, 0, 0}}}, {{{20, 0, 0}}}, 0};
    bzRayOptions first = {BZ_RAY_FIRST_HIT, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bzOctree_RayQuery(nullptr, w.octree, &ray, 1, 1, &t, &lump, &face, uv), 1);
    EXPECT_EQ(lump, w.lumps[0]);
    EXPECT_FLOAT_EQ(t, 0.5f);
    float limit = 0.4f;
    EXPECT_EQ(bzOctree_RayQuery(nullptr, w.octree, &toTen, 1, 1, &limit, &lump, &face, uv), 0);
    EXPECT_EQ(limit, 0.4f);
    const bzRay atEnd = {{{{0.5f, 0, 0}}}, {{{9.5f, 0, 0}}}, 0};
    EXPECT_EQ(bzOctree_RayQuery(&first, w.octree, &atEnd, 1, 1, nullptr, &lump, nullptr, nullptr),
              1);
    EXPECT_EQ(lump, w.lumps[1]);
    // Nothing asked for, no octree: no query.
    EXPECT_EQ(bzOctree_RayQuery(nullptr, w.octree, &ray, 0, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(bzOctree_RayQuery(nullptr, nullptr, &ray, 1, 1, nullptr, nullptr, nullptr, nullptr),
              0);
}

// The outside list is tested after the walk even when the walk stopped at its first hit: an
// object outside the cells that the ray meets strictly before that hit replaces it.
TEST(OctreeRayQuery, AnOutsideObjectNearerThanTheFirstHitInTheCellsWins)
{
    struct Case
    {
        const char *what;
        float moverX; // the mover's wall (and its centre) stands at this x, outside the cells
        bool moverWins;
        float t; // (wall x - origin x) / delta x
    };
    // The ray runs from x = -60 along +x over 120; the first wall of the cells stands at x = 0.
    const Case cases[] = {
        {"before the cells", -50, true, 10.0f / 120.0f},
        {"beyond the cells", 50, false, 60.0f / 120.0f},
    };
    for (const Case &c : cases)
    {
        Walls w(2);
        bzLump *mover = w.Mover(c.moverX, 1);
        bzOctreeObject *object = bzOctree_AddLumpObject(nullptr, nullptr, mover);
        ASSERT_NE(object, nullptr) << c.what;
        ASSERT_EQ(object->leaves, nullptr) << c.what;
        const bzRayOptions first = {
            BZ_RAY_FIRST_HIT | BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED, 0, 0, 0, 0, 0, 0};
        const bzRay ray = {{{{-60, 0.1f, 0.2f}}}, {{{120, 0, 0}}}, 0};
        float t = 2.0f;
        bzLump *lump = nullptr;
        EXPECT_EQ(bzOctree_RayQuery(&first, w.octree, &ray, 1, 1, &t, &lump, nullptr, nullptr), 1)
            << c.what;
        EXPECT_EQ(lump, c.moverWins ? mover : w.lumps[0]) << c.what;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        bzOctree_RemoveObject(object);
    }
}

TEST(OctreeDebug, LumpsDrawTheSplitPlanesOfTheNodes)
{
    // Walls along x split the root on x; a row of faces along z at its far end splits there.
    FakeModels models;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    std::vector<bzV3> corners;
    for (int k = 0; k < 80; k++)
    {
        const float z = (float)k;
        for (const bzV3 &v : Tri({{{30, -1, z}}}, {{{30.5f, 1, z + 0.1f}}}, {{{30, 1, z}}}))
            corners.push_back(v);
    }
    bz_Lump_AppendChild(root, bz_Lump_CreateModel(models.NewMesh("row", corners)));
    bz_Lump_AppendChild(root, bz_Lump_CreateModel(models.NewMesh("wall", Wall(0))));
    bzOctree *o = bzOctree_Build(root);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->root->splitMask & 1, 0);
    bzLump *debug = bzOctree_MakeDebugLumps(o);
    ASSERT_NE(debug, nullptr);
    ASSERT_EQ(debug->type, BZ_LUMP_TYPE_MODEL);
    const bzModel *m = bz_Lump_GetModel(debug);
    const float cx = (o->bounds.min.x + o->bounds.max.x) * 0.5f;
    const size_t quads = (o->root->splitMask & 4) ? 2 : 1;
    ASSERT_EQ(m->vertices.size(), 4 * quads);
    ASSERT_EQ(m->faces.size(), 2 * quads);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(m->vertices[(size_t)i].x, cx);
    EXPECT_EQ(m->box.min.y, o->bounds.min.y);
    EXPECT_EQ(m->box.max.z, o->bounds.max.z);
    ASSERT_EQ(m->materialEntries.size(), 1u);
    const bzMaterial *material = m->materialEntries[0];
    EXPECT_EQ(material->colour, 0x40FFFFFFu);
    EXPECT_EQ(material->flags & 0x4C, 0x44u);
    // One lump for every node: the root's and those of its child nodes below it.
    int nodes = 0;
    std::vector<const bzOctreeNode *> stack = {o->root};
    while (!stack.empty())
    {
        const bzOctreeNode *n = stack.back();
        stack.pop_back();
        nodes++;
        for (int i = 0; i < 8; i++)
            if (n->child[i] && !(n->leafMask & (1u << i)))
                stack.push_back((const bzOctreeNode *)n->child[i]);
    }
    EXPECT_GT(nodes, 1);
    EXPECT_EQ(bz_Lump_CountTree(debug), nodes);
    bz_Lump_DestroyTree(debug);
    bzOctree_Free(o);
    bz_Lump_DestroyTree(root);
}

TEST(OctreeWalks, PlanesCullCellsInFrontAndTheSphereReachesNearCells)
{
    FakeModels models;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    std::vector<bzV3> corners;
    for (int k = 0; k < 200; k++)
    {
        const float x = (float)(k % 20) * 5.0f, z = (float)(k / 20) * 5.0f;
        for (const bzV3 &v : Tri({{{x, 0, z}}}, {{{x + 1, 0, z}}}, {{{x, 1, z + 1}}}))
            corners.push_back(v);
    }
    bz_Lump_AppendChild(root, bz_Lump_CreateModel(models.NewMesh("field", corners)));
    bzOctree *o = bz_Lump_BuildOctree(root);
    ASSERT_NE(o, nullptr);
    bzOctree_WalkPlanes(o, 0, nullptr);
    const int32_t all = bzOctree_GetWalkedNodes();
    EXPECT_GT(all, 1);
    // Everything lies in front of x = -10: only the root is entered.
    const bzPlane front = {{{{1, 0, 0}}}, -10};
    bzOctree_WalkPlanes(o, 1, &front);
    EXPECT_EQ(bzOctree_GetWalkedNodes(), 1);
    const bzPlane behind = {{{{-1, 0, 0}}}, 10};
    bzOctree_WalkPlanes(o, 1, &behind);
    EXPECT_EQ(bzOctree_GetWalkedNodes(), all);
    const bzV3 corner = {{{0, 0, 0}}};
    OctreeSphereWalk(o, &corner, 1.0f);
    const int32_t near = bzOctree_GetWalkedNodes();
    EXPECT_GE(near, 1);
    EXPECT_LT(near, all);
    OctreeSphereWalk(o, &corner, 1000.0f);
    EXPECT_EQ(bzOctree_GetWalkedNodes(), all);
    // The plane walk starts a query (the stamp moves on); the sphere walk starts none.
    const uint32_t stamp = o->queryStamp;
    OctreeSphereWalk(o, &corner, 1000.0f);
    EXPECT_EQ(o->queryStamp, stamp);
    bzOctree_WalkPlanes(o, 1, &front);
    EXPECT_NE(o->queryStamp, stamp);
    bz_Lump_DestroyTree(root);
}
} // namespace
