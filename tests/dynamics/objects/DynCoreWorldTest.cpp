// The dynamics core against the world's faces: the ray query's world part (a hit at its
// fraction, and a crowd of faces answering "something is in the way"), a body settling onto a
// floor, a shape that may only join a form while the form stays clear of the world, and a
// body's octree entry.
#include "MechTestSupport.h"

#include "collision/FaceList.h"
#include "dynamics/objects/DynCore.h"
#include "maths/Matrix.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Bounds.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"

#include <set>
#include <vector>

namespace
{
class DynCoreWorldTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        bz_Models_InstallSceneServices();
        root_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
    }
    void TearDown() override
    {
        MechTest::TearDown();
        bz_Lump_DestroyTree(root_);
        for (bzModel *m : models_)
            bz_ReleaseModel(m);
        bz_Models_RemoveSceneServices();
    }
    // A model lump of the triangles (three corners each) below the world root.
    bzLump *Mesh(const std::vector<bzV3> &corners)
    {
        std::vector<bzModelFace> faces(corners.size() / 3);
        for (uint32_t f = 0; f < faces.size(); ++f)
            faces[f] = {{3 * f, 3 * f + 1, 3 * f + 2}, 0, 0};
        bzModel *m =
            bz_Scene_CreateModel("mesh", corners.data(), static_cast<uint32_t>(corners.size()),
                                 faces.data(), static_cast<uint32_t>(faces.size()), nullptr);
        EXPECT_NE(m, nullptr);
        models_.push_back(m);
        bzLump *lump = bz_Lump_CreateModel(m);
        bz_M34_SetIdentity(&lump->matrix);
        bz_Lump_AppendChild(root_, lump);
        return lump;
    }
    // A floor at y = 0 from -5 to 5 in x and z, facing up.
    bzLump *Floor()
    {
        return Mesh({V(-5, 0, -5), V(5, 0, 5), V(5, 0, -5), V(-5, 0, -5), V(-5, 0, 5), V(5, 0, 5)});
    }
    // A body on the unit box (0,0,0)-(1,1,1) with its corner at p.
    bzLump *BodyAt(bzV3 p)
    {
        bzLump *l = BodyLump();
        bzM34 m;
        bz_M34_SetIdentity(&m);
        m.row[3] = p;
        EXPECT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement),
                                         BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr),
                  0);
        return l;
    }
    bzLump *root_ = nullptr;
    std::vector<bzModel *> models_;
};

TEST_F(DynCoreWorldTest, TheRayQueryMeetsTheWorldsFacesAndAnswersACrowd)
{
    bzLump *floor = Floor();
    const bzV3 from = V(1, 2, 1), to = V(1, -2, 1);
    bzLump *hit = nullptr;
    float fraction = -1.0f;
    ASSERT_EQ(bz_Dynamics_RayQuery(root_, &from, &to, 0, 0, nullptr, nullptr, &hit, &fraction), 1);
    EXPECT_EQ(hit, floor);
    EXPECT_NEAR(fraction, 0.5f, 1e-5f);
    // A body above the floor is nearer.
    bzLump *box = BodyAt(V(0.5f, 1.0f, 0.5f)); // its top at y = 2, bottom at y = 1
    ASSERT_EQ(bz_Mech_AddToWorld(box, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Dynamics_RayQuery(root_, &from, &to, 0, 0, nullptr, nullptr, &hit, &fraction), 1);
    EXPECT_EQ(hit, box);
    EXPECT_NEAR(fraction, 0.0f, 1e-5f);
    // The ray stops short of the floor: nothing; beside it: nothing.
    const bzV3 high = V(3, 3, 3), stillHigh = V(3, 0.5f, 3), away = V(20, -2, 20);
    EXPECT_EQ(bz_Dynamics_RayQuery(root_, &high, &stillHigh, 0, 0, nullptr, nullptr, &hit, nullptr),
              0);
    const bzV3 farFrom = V(20, 2, 20);
    EXPECT_EQ(
        bz_Dynamics_RayQuery(root_, &farFrom, &away, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);

    // More faces along the way than one gather holds: something is in the way, no lump.
    std::vector<bzV3> crowd;
    for (int i = 0; i < 700; ++i)
    {
        const float x = 10.0f + 0.001f * static_cast<float>(i);
        crowd.insert(crowd.end(), {V(x, -1, 9), V(x, 1, 11), V(x, 1, 9)});
    }
    Mesh(crowd);
    const bzV3 a = V(9, 0, 10), b = V(12, 0, 10);
    hit = floor;
    fraction = -1.0f;
    EXPECT_EQ(bz_Dynamics_RayQuery(root_, &a, &b, 0, 0, nullptr, nullptr, &hit, &fraction), 1);
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(fraction, 0.0f);
}

TEST_F(DynCoreWorldTest, ABodySettlesWhereItsFormFirstTouchesTheFloor)
{
    bzLump *floor = Floor();
    bzLump *box = BodyAt(V(0, 2, 0)); // bottom 2 m above the floor
    bz_Mech_Body(box)->linearVelocity = V(0.5f, -2, 0);
    bzDynFaceHit contact{};
    bzV3 point = V(9, 9, 9);
    float fraction = -1.0f;
    // Within 0.9 s it falls 1.8 m: clear.
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(box, root_, 0.9f, &contact, &point, &fraction), 0);
    // Within 2 s it falls 4 m and touches half-way, 1 s in.
    ASSERT_EQ(bz_Dynamics_SettleAgainstWorld(box, root_, 2.0f, &contact, &point, &fraction), 1);
    EXPECT_NEAR(fraction, 0.5f, 0.002f);
    EXPECT_EQ(contact.lump, floor);
    EXPECT_NEAR(contact.plane.n.y, 1.0f, 1e-5f);
    EXPECT_NEAR(point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(point.x, 0.5f + 0.5f, 0.01f) << "under the form's centre where it touches";
    EXPECT_NEAR(point.z, 0.5f, 1e-4f);

    // No motion, no form, no world, or a time that is not positive: nothing.
    bz_Mech_Body(box)->linearVelocity = V(0, 0, 0);
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(box, root_, 2.0f, nullptr, nullptr, nullptr), 0);
    bz_Mech_Body(box)->linearVelocity = V(0, -2, 0);
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(box, nullptr, 2.0f, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(box, root_, -1.0f, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(box, root_, NAN, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_Dynamics_SettleAgainstWorld(Lump(), root_, 2.0f, nullptr, nullptr, nullptr), 0);
}

TEST_F(DynCoreWorldTest, AShapeJoinsAFormOnlyWhileTheFormStaysClearOfTheWorld)
{
    Floor();
    bzLump *box = BodyAt(V(0, 0.5f, 0)); // 0.5 m above the floor
    BZDObject *body = bz_Mech_Body(box);
    body->mechanicsFlags &= ~0x200u;
    const bzBox before = body->form->bounds;
    // A shape reaching 1 m below the body's frame would cut the floor: refused.
    bzForm *low = BoxForm(V(0, -1, 0), V(1, 0, 1));
    bzShape *down = low->firstShape;
    low->firstShape = nullptr;
    EXPECT_EQ(bz_DynObject_TryAddShapeToForm(box, down, root_), 0);
    EXPECT_EQ(body->form->firstShape->next, nullptr);
    EXPECT_EQ(body->form->bounds.min.y, before.min.y);
    EXPECT_EQ(body->mechanicsFlags & 0x200u, 0u);
    // The face test is asked with the margin 0.01: a box ending 0.005 above the floor is within
    // it and refused; one ending 0.02 above is clear of it and taken, the bounds grown.
    bzForm *touching = BoxForm(V(0, -0.495f, 0), V(1, 0, 1));
    bzShape *within = touching->firstShape;
    touching->firstShape = nullptr;
    EXPECT_EQ(bz_DynObject_TryAddShapeToForm(box, within, root_), 0);
    EXPECT_EQ(body->form->firstShape->next, nullptr);
    bzForm *near = BoxForm(V(0, -0.48f, 0), V(1, 0, 1));
    bzShape *close = near->firstShape;
    near->firstShape = nullptr;
    ASSERT_EQ(bz_DynObject_TryAddShapeToForm(box, close, root_), 1);
    EXPECT_EQ(body->form->firstShape->next, close);
    EXPECT_NEAR(body->form->bounds.min.y, -0.48f, 1e-6f);
    EXPECT_EQ(body->mechanicsFlags & 0x200u, 0x200u);
    EXPECT_EQ(bz_DynObject_TryAddShapeToForm(box, close, root_), 0) << "already there";
    // Out again: the bounds as they were; a shape not in the chain is refused.
    EXPECT_EQ(bz_DynObject_RemoveShapeFromForm(box, close), 1);
    EXPECT_EQ(body->form->firstShape->next, nullptr);
    EXPECT_EQ(body->form->bounds.min.y, before.min.y);
    EXPECT_EQ(bz_DynObject_RemoveShapeFromForm(box, close), 0);
    EXPECT_EQ(bz_DynObject_RemoveShapeFromForm(Lump(), close), 0);
    EXPECT_EQ(bz_DynObject_TryAddShapeToForm(nullptr, close, root_), 0);
    // The forms' fixture frees them: give the shapes back.
    low->firstShape = down;
    touching->firstShape = within;
    near->firstShape = close;
}

TEST_F(DynCoreWorldTest, ABodysOctreeEntryLeavesAndIsPlacedAgain)
{
    Floor();
    ASSERT_NE(bz_Lump_BuildOctree(root_), nullptr);
    bzLump *box = BodyAt(V(1, 1, 1));
    bz_Lump_AppendChild(root_, box);
    box->matrix.row[3] = V(1, 1, 1);
    const bzBox unit{V(0, 0, 0), V(1, 1, 1)};
    bzOctreeObject *object = bzOctree_AddLumpObject(&unit, nullptr, box);
    ASSERT_NE(object, nullptr);
    // The lump holds its entry as the octree leaves it: the entry in its field, no octree flag.
    ASSERT_EQ(box->octree, object);
    ASSERT_FALSE(box->flags & BZ_LUMP_OCTREE);
    // Placed: in some leaf of the tree, or on its list of objects outside the tree's cells.
    auto placed = [&]
    {
        int32_t n = 0;
        for (const bzOctreeLeafRef *r = object->leaves; r; r = r->next)
            ++n;
        for (const bzOctreeObjectRef *r = object->octree->outsideObjects; r; r = r->next)
            n += r->object == object ? 1 : 0;
        return n;
    };
    const int32_t refs = placed();
    ASSERT_GT(refs, 0);
    bz_DynObject_RemoveFromOctree(box);
    EXPECT_EQ(placed(), 0);
    bz_DynObject_RemoveFromOctree(box); // twice: nothing more
    EXPECT_EQ(placed(), 0);
    bz_DynObject_PlaceInOctree(box);
    EXPECT_EQ(placed(), refs);
    bz_DynObject_PlaceInOctree(box); // again: placed once, not twice
    EXPECT_EQ(placed(), refs);
    // Outside the octree's tree, the near-object query takes the body's entry for what it is,
    // not for an octree to search: the body itself is found.
    ASSERT_EQ(bz_Lump_Detach(box), 0);
    bzLump *plain = Lump();
    bz_Lump_AppendChild(plain, box);
    bzLump *found = nullptr;
    const bzV3 centre = V(1.5f, 1.5f, 1.5f);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(plain, &centre, 0.1f, &found), 1);
    EXPECT_EQ(found, box);
    ASSERT_EQ(bz_Lump_Detach(box), 0);
    // Lumps without an entry are left alone.
    bz_DynObject_RemoveFromOctree(Lump());
    bz_DynObject_PlaceInOctree(nullptr);
}
// Bodies that are objects of an octree are found through the octree's per-object callback:
// exactly those the sphere reaches, each once, whatever the octree's stamp was before; the
// callback on its own (no query running) finds nothing.
TEST_F(DynCoreWorldTest, TheSphereQueryFindsAnOctreesBodiesThroughItsCallback)
{
    // A floor and a ceiling: the octree's cells span the room the bodies stand in.
    Floor();
    Mesh({V(-5, 5, -5), V(5, 5, 5), V(5, 5, -5)});
    bzOctree *octree = bz_Lump_BuildOctree(root_);
    ASSERT_NE(octree, nullptr);
    const bzBox unit{V(0, 0, 0), V(1, 1, 1)};
    const bzV3 corners[] = {V(-4, 0, -4), V(2, 0, 2), V(3, 0, -4), V(-1, 0, 3)};
    std::vector<bzLump *> bodies;
    for (const bzV3 &at : corners)
    {
        bzLump *b = BodyAt(at);
        bz_Lump_AppendChild(root_, b);
        // The entry placed where the body stands.
        bzOctreeObject *object = bzOctree_AddLumpObject(&unit, &bz_Mech_Body(b)->startTransform, b);
        ASSERT_NE(object, nullptr);
        b->octree = object;
        bodies.push_back(b);
    }
    struct Case
    {
        bzV3 centre;
        float radius;
        std::vector<int> found;
    };
    const Case cases[] = {
        {V(-3.5f, 0.5f, -3.5f), 0.1f, {0}},         // inside the first box
        {V(2.5f, 2.0f, 2.5f), 1.0f, {1}},           // touching the second from above
        {V(2.5f, 2.0f, 2.5f), 0.9f, {}},            // just short of it
        {V(0.5f, 0.5f, -1.0f), 6.0f, {0, 1, 2, 3}}, // every box, one hit each
        {V(0.0f, 4.0f, 0.0f), 1.0f, {}},            // above them all
    };
    for (uint32_t stamp : {0u, 0xFFFFFFFFu})
        for (const Case &c : cases)
        {
            // An octree about to wrap its stamp, with objects last seen at stamp 0: the next
            // query's stamp is 1, so none of them is taken for visited.
            octree->queryStamp = stamp;
            for (bzLump *b : bodies)
                b->octree->stamp = 0;
            bzLump *head = nullptr;
            const int32_t n = bz_Dynamics_QueryNearPoint(root_, &c.centre, c.radius, &head);
            EXPECT_EQ(octree->queryStamp, 1u);
            std::set<bzLump *> got, expected;
            for (int32_t i = 0; head && i <= n; head = head->nearLink, ++i)
                got.insert(head);
            for (int i : c.found)
                expected.insert(bodies[static_cast<size_t>(i)]);
            EXPECT_EQ(n, static_cast<int32_t>(c.found.size())) << c.radius << " " << stamp;
            EXPECT_EQ(got, expected) << c.radius << " " << stamp;
        }
    int32_t count = 7;
    EXPECT_EQ(bz_Dynamics_CountNodes(bodies[0]->octree, &count), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(bz_Dynamics_CountNodes(nullptr, &count), 0);
    for (bzLump *b : bodies)
        ASSERT_EQ(bz_Lump_Detach(b), 0);
}

} // namespace
