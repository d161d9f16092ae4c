// The dynamics core's world gathers as the dynamics' own start leaves them: the report the start
// installs for the form walk's octree entries.
#include "MechTestSupport.h"

#include "dynamics/Dynamics.h"
#include "dynamics/objects/DynCore.h"
#include "maths/Matrix.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Bounds.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"

// The dynamics start installs the report that the world-face gathers of its sweeps and ray
// queries hand to the form walk: an octree entry whose lump carries a live body no longer stops
// the gather (the floor beneath is met), while an entry without a body, a dormant object whose
// faces are not gathered, still answers "something is in the way".
TEST(DynCoreWorldStart, TheGatherGoesPastLiveBodiesAndStopsAtADormantObject)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_Models_InstallSceneServices();
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
    const bzV3 corners[] = {V(-5, 0, -5), V(5, 0, 5),  V(5, 0, -5),
                            V(-5, 0, -5), V(-5, 0, 5), V(5, 0, 5)};
    const bzModelFace faces[] = {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 0}};
    bzModel *model = bz_Scene_CreateModel("floor", corners, 6, faces, 2, nullptr);
    ASSERT_NE(model, nullptr);
    bzLump *floor = bz_Lump_CreateModel(model);
    bz_M34_SetIdentity(&floor->matrix);
    bz_Lump_AppendChild(root, floor);
    ASSERT_NE(bz_Lump_BuildOctree(root), nullptr);
    // An entry across the segment below, its lump with a live body.
    const bzBox across{V(0.5f, 0.5f, 0.5f), V(1.5f, 1.5f, 1.5f)};
    bzLump *live = bz_Lump_Create(0, "live");
    ASSERT_EQ(bz_Mech_CreateBody(live, nullptr, nullptr), live);
    bz_Lump_AppendChild(root, live);
    bzOctreeObject *entry = bzOctree_AddLumpObject(&across, nullptr, live);
    ASSERT_NE(entry, nullptr);
    live->octree = entry;

    const bzV3 start = V(1, 2, 1), delta = V(0, -4, 0);
    float t = -1.0f;
    bzLump *hit = nullptr;
    EXPECT_EQ(bz_Dynamics_SegmentAgainstTree(root, &start, &delta, &t, &hit), BZ_DYN_WORLD_HIT);
    EXPECT_EQ(hit, floor);
    EXPECT_NEAR(t, 0.5f, 1e-5f);

    // A like entry with no body behind its lump: the gather stops there.
    bzLump *dormant = bz_Lump_Create(0, "dormant");
    bz_Lump_AppendChild(root, dormant);
    bzOctreeObject *second = bzOctree_AddLumpObject(&across, nullptr, dormant);
    ASSERT_NE(second, nullptr);
    dormant->octree = second;
    EXPECT_EQ(bz_Dynamics_SegmentAgainstTree(root, &start, &delta, &t, &hit), BZ_DYN_WORLD_CROWDED);

    bz_Mech_DestroyElement(live, 1);
    bz_Lump_DestroyTree(root);
    bz_ReleaseModel(model);
    bz_Models_RemoveSceneServices();
}
