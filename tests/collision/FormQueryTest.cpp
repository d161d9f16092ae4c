// Form queries against the lump tree on real models: the gathered faces against a brute-force
// separating-axis oracle (through plain lumps and through an octree), the face and lump rules,
// the collision cache's refresh, pooled objects, clipping and the vertex query.
#include "collision/DynamicsLink.h"
#include "collision/FormQuery.h"

#include "ModelsTestSupport.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/SceneLink.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{
// Each test builds its own world under a root lump that Place makes on first use, draws its meshes
// with one shared material, and keeps every model it makes so TearDown can release them; the
// dynamics services and pool callback are saved in SetUp and put back afterwards, since
// PooledObjectsAreWokenOrReported replaces both.
class FormQueryTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first so that everything below is made inside it; TearDown undoes
        // these steps before the base tear-down, in reverse.
        ModelsTest::SetUp();
        // The dynamics' table and pool callback, as the engine installed them, are put back at
        // the end.
        bz_Collision_GetDynamicsServices(&installedServices_);
        installedPoolCallback_ = bzgDynPoolCallback;
        // Installed for this test's run only; TearDown removes them again.
        bz_Models_InstallSceneServices();
        // Released in TearDown only after the tree and models that use it.
        material = bz_CreateMaterial("stone", 1);
    }
    void TearDown() override
    {
        // The tree goes before the models its lumps refer to; root is null here when a test
        // destroyed its own tree and cleared it.
        if (root)
            bz_Lump_DestroyTree(root);
        for (bzModel *m : models)
            bz_ReleaseModel(m);
        bz_ReleaseMaterial(material);
        // Puts back exactly what SetUp found, whether or not the test replaced it.
        bz_Collision_SetDynamicsServices(&installedServices_);
        bzgDynPoolCallback = installedPoolCallback_;
        bz_Models_RemoveSceneServices();
        ModelsTest::TearDown();
    }

    // A model of the triangles (three corners each) drawn with the material.
    bzModel *Mesh(const std::vector<bzV3> &corners, bzMaterial *with)
    {
        // One face per three corners, taken in order: six corners give faces {0,1,2} and {3,4,5},
        // and a remainder of one or two corners belongs to no face. The two trailing fields of
        // each face stay zero.
        std::vector<bzModelFace> faces(corners.size() / 3);
        for (uint32_t f = 0; f < faces.size(); f++)
            faces[f] = {{3 * f, 3 * f + 1, 3 * f + 2}, 0, 0};
        bzModel *m =
            bz_Scene_CreateModel("mesh", corners.data(), static_cast<uint32_t>(corners.size()),
                                 faces.data(), static_cast<uint32_t>(faces.size()), with);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing
        // function and so only compile in functions returning void.
        EXPECT_NE(m, nullptr);
        // Recorded so TearDown releases it; tests never release models themselves.
        models.push_back(m);
        return m;
    }
    // Makes the root on first call, so a test that destroys the tree and clears root starts a
    // fresh world with its next placement. The given matrix overwrites the new lump's, and the
    // lump goes under the parent if one is given, else straight under the root, where the oracle
    // test looks for lumps.
    bzLump *Place(bzModel *model, const bzM34 &matrix, bzLump *parent = nullptr)
    {
        if (!root)
            root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
        bzLump *lump = bz_Lump_CreateModel(model);
        lump->matrix = matrix;
        bz_Lump_AppendChild(parent ? parent : root, lump);
        return lump;
    }
    // A floor square of side 2 at height z, two triangles.
    bzModel *Floor(float z, bzMaterial *with)
    {
        return Mesh(
            {{{-1, -1, z}}, {{1, -1, z}}, {{1, 1, z}}, {{-1, -1, z}}, {{1, 1, z}}, {{-1, 1, z}}},
            with);
    }

    // Used by every floor and mesh a test makes unless it passes another.
    bzMaterial *material = nullptr;
    // Null until the first Place; whatever tree is under it at the end is destroyed in TearDown.
    bzLump *root = nullptr;
    // Zero-initialised, then filled in SetUp with the table found there.
    bzCollisionDynamicsServices installedServices_{};
    bzDynPoolCallback installedPoolCallback_ = nullptr;
    std::vector<bzModel *> models;
};

// Row 3 of a bzM34 holds the translation; the tests read a placement's row 3 back as the lump's
// position.
bzM34 Translation(float x, float y, float z)
{
    bzM34 m;
    bz_M34_SetIdentity(&m);
    m.row[3] = {{{x, y, z}}};
    return m;
}

// A set makes the comparison ignore the order the walk gathered faces in, and a face gathered
// twice counts once.
std::set<std::pair<const bzLump *, int32_t>> Gathered(const bzDynFaceList *list)
{
    std::set<std::pair<const bzLump *, int32_t>> out;
    for (int32_t i = 0; i < list->count; i++)
    {
        const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, i);
        out.insert({hit->lump, hit->faceIndex});
    }
    return out;
}

// Triangle against box by separating axes in double precision: 1 overlap, 0 apart, -1 too
// close to call.
int32_t TriangleBoxOracle(const double (&t)[3][3], const bzBox &box)
{
    // Works in a frame centred on the box, so the box is the range [-h, h] on each axis and only
    // the triangle moves.
    double c[3], h[3], v[3][3];
    for (int k = 0; k < 3; k++)
    {
        c[k] = 0.5 * (double(box.min.v[k]) + box.max.v[k]);
        h[k] = 0.5 * (double(box.max.v[k]) - box.min.v[k]);
    }
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            v[i][k] = t[i][k] - c[k];
    // The thirteen candidate axes: the box's three, the triangle's normal, then the nine cross
    // products of a box axis with a triangle edge.
    std::vector<std::array<double, 3>> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double e[3][3];
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            e[i][k] = v[(i + 1) % 3][k] - v[i][k];
    // e0 x e1 is the triangle's normal; it is zero for a triangle whose corners lie on a line.
    axes.push_back({e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                    e[0][0] * e[1][1] - e[0][1] * e[1][0]});
    for (int i = 0; i < 3; i++)
        for (int a = 0; a < 3; a++)
        {
            double u[3] = {0, 0, 0};
            u[a] = 1;
            // u x e_i, for box axis u and triangle edge i.
            axes.push_back({u[1] * e[i][2] - u[2] * e[i][1], u[2] * e[i][0] - u[0] * e[i][2],
                            u[0] * e[i][1] - u[1] * e[i][0]});
        }
    bool close = false;
    for (const auto &n : axes)
    {
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero axis (an edge parallel to the box axis, or a degenerate triangle's normal)
        // separates nothing and is skipped.
        if (len < 1e-9)
            continue;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 3; i++)
        {
            // Dividing by the axis length puts every gap in the same units as the box, so one
            // tolerance serves all thirteen axes.
            const double p = (v[i][0] * n[0] + v[i][1] * n[1] + v[i][2] * n[2]) / len;
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        // The box's half-extent along the axis: each half-size weighted by how far the axis leans
        // onto that box axis.
        const double r =
            (h[0] * std::fabs(n[0]) + h[1] * std::fabs(n[1]) + h[2] * std::fabs(n[2])) / len;
        // How far the triangle's interval [lo, hi] lies outside [-r, r], negative when they
        // overlap. Example: r = 1, lo = 1.5, hi = 2 gives max(0.5, -3) = 0.5, separated.
        const double gap = std::max(lo - r, -r - hi);
        if (gap > 1e-3)
            return 0;
        // Within 1e-3 of touching on any axis the float query may fall either way, so the answer
        // becomes -1 unless another axis separates clearly.
        if (gap > -1e-3)
            close = true;
    }
    return close ? -1 : 1;
}

// A gathered face's plane faces the way the model's face does: out of a closed cube whose
// faces are wound so that (p0 - p1) x (p0 - p2) points outwards, so that a body resting on a
// floor is pushed up and not down through it. Also through a turned lump.
TEST_F(FormQueryTest, GatheredPlanesPointOutOfTheModel)
{
    // The second placement moves the cube to (5, 1, -2) and turns it 30 degrees about Y, so the
    // planes must follow the lump's rotation and are measured from a centre away from the origin.
    bzM34 turned = Translation(5.0f, 1.0f, -2.0f);
    bz_M34_PreRotateY(&turned, 30.0f);
    for (const bzM34 &at : {Translation(0.0f, 0.0f, 0.0f), turned})
    {
        const bzV3 corners[8] = {{{-1, -1, -1}}, {{1, -1, -1}}, {{1, 1, -1}}, {{-1, 1, -1}},
                                 {{-1, -1, 1}},  {{1, -1, 1}},  {{1, 1, 1}},  {{-1, 1, 1}}};
        // Each triple is wound so that (p0 - p1) x (p0 - p2) points out of the cube: for {0,2,1}
        // on the z = -1 side, (-2,-2,0) x (-2,0,0) = (0,0,-4), down and out.
        static const uint32_t idx[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                            {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6},
                                            {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
        std::vector<bzV3> soup;
        for (const auto &f : idx)
            for (uint32_t k : f)
                soup.push_back(corners[k]);
        Place(Mesh(soup, material), at);
        bzDynFaceList *list = bz_DynFaceList_CreateGrowing(nullptr, 4, 16);
        ASSERT_NE(list, nullptr);
        // Wide enough for the whole cube at either placement: the turned cube stays within sqrt(3)
        // of (5, 1, -2).
        const bzBox all = {{{-20.0f, -20.0f, -20.0f}}, {{20.0f, 20.0f, 20.0f}}};
        // A null frame takes the box in world coordinates; zero masks and values apply no filter,
        // so every face the box reaches is gathered.
        ASSERT_EQ(bz_DynForm_IntersectLumpTree(&all, nullptr, nullptr, root, list, 0, 0, 0, 0), 0);
        // All twelve triangles, the box enclosing the cube.
        ASSERT_EQ(list->count, 12);
        for (int32_t i = 0; i < list->count; i++)
        {
            const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, i);
            bzV3 mid = {{{0.0f, 0.0f, 0.0f}}};
            for (const bzV3 &v : hit->vertices)
                for (int32_t k = 0; k < 3; k++)
                    mid.v[k] += v.v[k] / 3.0f;
            // The cube is centred on its model origin, so the placement's translation is its
            // centre in the world.
            const bzV3 centre = at.row[3];
            const float out = (mid.x - centre.x) * hit->plane.n.x +
                              (mid.y - centre.y) * hit->plane.n.y +
                              (mid.z - centre.z) * hit->plane.n.z;
            // Every cube face lies 1 from the centre, so the centroid's offset along a unit
            // outward normal is exactly 1; an inward normal would give -1 and an unscaled one
            // another length.
            EXPECT_NEAR(out, 1.0f, 1e-4f) << "face " << hit->faceIndex;
            // The plane holds the face's corners.
            for (const bzV3 &v : hit->vertices)
                EXPECT_NEAR(v.x * hit->plane.n.x + v.y * hit->plane.n.y + v.z * hit->plane.n.z,
                            hit->plane.d, 1e-4f);
        }
        bz_DynFaceList_Free(list);
        // Destroyed each round so the next cube is alone in a new tree and the count is 12 again;
        // clearing root makes Place build a new root and keeps TearDown from destroying this one
        // twice.
        bz_Lump_DestroyTree(root);
        root = nullptr;
    }
}

TEST_F(FormQueryTest, GatheredFacesAreThoseTheOracleFindsThroughLumpsAndOctrees)
{
    // A fixed seed keeps the random models, boxes and frames the same on every run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    for (int32_t m = 0; m < 6; m++)
    {
        std::vector<bzV3> corners;
        // Twenty small triangles per model, each near a base point in [-5, 5] with corners at most
        // 1.5 from it on each axis, so a query box meets some and misses others.
        for (int32_t f = 0; f < 20; f++)
        {
            const bzV3 base = {{{u(rng), u(rng), u(rng)}}};
            for (int32_t k = 0; k < 3; k++)
                corners.push_back(
                    {{{base.x + u(rng) * 0.3f, base.y + u(rng) * 0.3f, base.z + u(rng) * 0.3f}}});
        }
        // Rotation about Z then X with a random offset, so model and world coordinates differ for
        // every model.
        bzM34 place;
        bz_M34_RotationZ(&place, angle(rng));
        bz_M34_PostRotateX(&place, angle(rng));
        place.row[3] = {{{u(rng), u(rng), u(rng)}}};
        Place(Mesh(corners, material), place);
    }
    bzDynFaceList *list = bz_DynFaceList_CreateGrowing(nullptr, 8, 16);
    int32_t rounds = 0, compared = 0;
    // Pass 0 walks the lumps as placed; pass 1 builds an octree over the same tree and must still
    // agree with the same oracle, so the octree may neither drop nor add faces.
    for (int32_t pass = 0; pass < 2; pass++)
    {
        if (pass == 1)
        {
            ASSERT_NE(bz_Lump_BuildOctree(root), nullptr);
        }
        for (int32_t r = 0; r < 150; r++)
        {
            rounds++;
            // The box's corner is random and each side runs 0.1 to 3.1, so no box is flat.
            bzBox box = {{{u(rng), u(rng), u(rng)}}, {}};
            for (int k = 0; k < 3; k++)
                box.max.v[k] = box.min.v[k] + std::fabs(u(rng)) * 0.6f + 0.1f;
            // The box is given in this frame's coordinates: a turn about Y and a small offset.
            bzM34 frame;
            bz_M34_RotationY(&frame, angle(rng));
            frame.row[3] = {{{u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f}}};
            ASSERT_EQ(bz_DynForm_IntersectLumpTree(&box, &frame, nullptr, root, list, 0, 0, 0, 0),
                      0);
            const auto got = Gathered(list);
            bzM34 inverse;
            // The oracle works in the box's own coordinates: each corner goes model to world by
            // the lump's matrix, then world to box by the frame's inverse.
            bz_M34_Invert(&frame, &inverse);
            bool ambiguous = false;
            std::set<std::pair<const bzLump *, int32_t>> want;
            // Only the root's children are walked, since every model was placed straight under the
            // root.
            for (bzLump *lump = root->firstChild; lump; lump = lump->next)
            {
                bzModelMesh mesh{};
                bz_Scene_GetModelMesh(bz_Lump_GetModel(lump), &mesh);
                for (uint32_t f = 0; f < mesh.faceCount; f++)
                {
                    double t[3][3];
                    for (int k = 0; k < 3; k++)
                    {
                        bzV3 w, q;
                        bz_M34_TransformPointInto(&lump->matrix, &w,
                                                  &mesh.positions[mesh.faces[f].v[k]]);
                        bz_M34_TransformPointInto(&inverse, &q, &w);
                        for (int a = 0; a < 3; a++)
                            t[k][a] = q.v[a];
                    }
                    const int32_t o = TriangleBoxOracle(t, box);
                    if (o < 0)
                        ambiguous = true;
                    else if (o)
                        want.insert({lump, static_cast<int32_t>(f)});
                }
            }
            // A round with any face too close to call is not compared at all, since that one face
            // could be in or out of the gathered set.
            if (ambiguous)
                continue;
            compared++;
            EXPECT_EQ(got, want) << "pass " << pass << " round " << r;
            // Every gathered face is stored in world coordinates with its plane.
            for (int32_t i = 0; i < list->count; i++)
            {
                const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, i);
                // Corner 2 lying on the stored plane checks that corners and plane share the same
                // world coordinates.
                EXPECT_NEAR(bz_Plane_SignedDistance(&hit->plane, &hit->vertices[2]), 0.0f, 1e-3f);
                EXPECT_EQ(hit->material, material);
            }
        }
    }
    // More than half of the 300 rounds must be compared, so skipped close calls leave most of the
    // test standing.
    EXPECT_GT(compared, rounds / 2);
    bz_DynFaceList_Free(list);
}

TEST_F(FormQueryTest, FaceAndLumpRulesOfTheGather)
{
    // The lump drawn with this material must be absent under every filter below.
    bzMaterial *never = bz_CreateMaterial("never", 1);
    never->flags |= 0x4000;
    // With word 0x30 this material alone passes the material filter of mask 0xF0 and value 0x30,
    // and with this flag its faces are expected two-sided.
    bzMaterial *classed = bz_CreateMaterial("classed", 1);
    classed->materialWord = 0x30;
    classed->flags |= 0x40;
    // Five floors in one place, differing only in material or lump flags, so each filter's choice
    // shows as a set of lumps.
    bzLump *plain = Place(Floor(0, material), Translation(0, 0, 0));
    bzLump *ignored = Place(Floor(0, never), Translation(0, 0, 0));
    bzLump *filtered = Place(Floor(0, classed), Translation(0, 0, 0));
    bzLump *mirrored = Place(Floor(0, material), Translation(0, 0, 0));
    mirrored->flags |= BZ_LUMP_MIRRORED;
    bzLump *flagged = Place(Floor(0, material), Translation(0, 0, 0));
    // The only lump whose query flags meet the lump filter of mask 0x4 and value 0x4.
    flagged->queryFlags = 0x4;
    // A query box whose bottom face the floor only touches.
    const bzBox touching = {{{-0.5f, -0.5f, 0.0f}}, {{{0.5f, 0.5f, 1.0f}}}};
    bzDynFaceList *list = bz_DynFaceList_CreateGrowing(nullptr, 4, 8);

    struct Case
    {
        const char *what;
        uint32_t lumpMask, lumpValue, materialMask, materialValue;
        std::set<const bzLump *> lumps;
    };
    // Each case lists the lumps that pass its filters; the lump with the ignored material must be
    // absent from every one.
    const Case cases[] = {
        {"no filters", 0, 0, 0, 0, {plain, filtered, mirrored, flagged}},
        {"lump filter", 0x4, 0x4, 0, 0, {flagged}},
        {"material filter", 0, 0, 0xF0, 0x30, {filtered}},
    };
    for (const Case &c : cases)
    {
        ASSERT_EQ(bz_DynForm_IntersectLumpTree(&touching, nullptr, nullptr, root, list, c.lumpMask,
                                               c.lumpValue, c.materialMask, c.materialValue),
                  0);
        std::set<const bzLump *> lumps;
        for (const auto &hit : Gathered(list))
            lumps.insert(hit.first);
        EXPECT_EQ(lumps, c.lumps) << c.what;
        EXPECT_EQ(lumps.count(ignored), 0u) << c.what;
    }
    // Gathered again without filters to look at the planes of every floor.
    bz_DynForm_IntersectLumpTree(&touching, nullptr, nullptr, root, list, 0, 0, 0, 0);
    float plainSide = 0.0f;
    for (int32_t i = 0; i < list->count; i++)
        if (bz_DynFaceList_Entry(list, i)->lump == plain)
            plainSide = bz_DynFaceList_Entry(list, i)->plane.n.z;
    // The plain floor's normal is vertical and of unit length, whichever way it points.
    EXPECT_FLOAT_EQ(std::fabs(plainSide), 1.0f);
    for (int32_t i = 0; i < list->count; i++)
    {
        const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, i);
        // The same floor under a mirrored lump has its plane turned round.
        EXPECT_FLOAT_EQ(hit->plane.n.z, hit->lump == mirrored ? -plainSide : plainSide);
        // Only the classed material makes faces two-sided; the mirrored lump's turned plane does
        // not.
        EXPECT_EQ(hit->flags & BZ_DYNFACE_TWO_SIDED,
                  hit->lump == filtered ? BZ_DYNFACE_TWO_SIDED : 0u);
    }
    // Lifted a hair above the box's top, the floor is not gathered.
    const bzBox below = {{{-0.5f, -0.5f, -1.0f}}, {{{0.5f, 0.5f, -0.001f}}}};
    bz_DynForm_IntersectLumpTree(&below, nullptr, nullptr, root, list, 0, 0, 0, 0);
    // Nothing at all: every floor lies at z = 0, 0.001 above the box.
    EXPECT_EQ(list->count, 0);

    // A face without a material takes the lump's override, unless the lump says not to.
    bzModel *bareModel = Floor(0, material);
    // Each entry's material is released and cleared, so no face of this model has a material of
    // its own.
    for (int32_t e = 0; e < bareModel->part->entryCount; e++)
    {
        bz_ReleaseMaterial(bareModel->part->entries[e].material);
        bareModel->part->entries[e].material = nullptr;
    }
    bzLump *bare = Place(bareModel, Translation(0, 0, 0));
    // The lump's override gives the bare faces the classed word 0x30.
    bz_Lump_SetMaterial(bare, classed);
    // The 0xF0 / 0x30 filter now takes the bare floor along with the classed one, so the
    // override's word is what the filter tests.
    bz_DynForm_IntersectLumpTree(&touching, nullptr, nullptr, root, list, 0, 0, 0xF0, 0x30);
    std::set<const bzLump *> lumps;
    for (const auto &hit : Gathered(list))
        lumps.insert(hit.first);
    EXPECT_EQ(lumps, (std::set<const bzLump *>{filtered, bare}));
    // With this flag the override is not applied and the bare faces have no material; the filter
    // value 0x10 matches no floor's material here, as the result shows, yet the bare floor is
    // still gathered.
    bare->flags |= BZ_LUMP_UNCOUNTED;
    bz_DynForm_IntersectLumpTree(&touching, nullptr, nullptr, root, list, 0, 0, 0xF0, 0x10);
    lumps.clear();
    for (const auto &hit : Gathered(list))
        lumps.insert(hit.first);
    EXPECT_EQ(lumps, (std::set<const bzLump *>{bare})) << "no material passes every filter";
    // Both set back before the test ends.
    bare->flags &= ~BZ_LUMP_UNCOUNTED;
    bz_Lump_SetMaterial(bare, nullptr);

    bz_DynFaceList_Free(list);
    bz_ReleaseMaterial(never);
    bz_ReleaseMaterial(classed);
}

TEST_F(FormQueryTest, BadInputGivesACodeOrNothing)
{
    Place(Floor(0, material), Translation(0, 0, 0));
    bzDynFaceList *list = bz_DynFaceList_CreateGrowing(nullptr, 4, 8);
    // Query boxes of the largest floats take the floor and overflow nothing.
    const float big = 3.4028235e38f;
    const bzBox everything = {{{-big, -big, -big}}, {{{big, big, big}}}};
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&everything, nullptr, nullptr, root, list, 0, 0, 0, 0),
              0);
    // Both floor triangles, as with any box holding the floor.
    EXPECT_EQ(list->count, 2);
    // A degenerate triangle (all three corners on a line) inside the box is no face to keep.
    Place(Mesh({{{-0.5f, 0, 0.5f}}, {{0, 0, 0.5f}}, {{0.5f, 0, 0.5f}}}, material),
          Translation(0, 0, 0));
    const bzBox around = {{{-1, -1, -1}}, {{{1, 1, 1}}}};
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&around, nullptr, nullptr, root, list, 0, 0, 0, 0), 0);
    // Every kept plane is vertical, the floor's, so the degenerate triangle added none.
    for (int32_t i = 0; i < list->count; i++)
    {
        const bzPlane &plane = bz_DynFaceList_Entry(list, i)->plane;
        EXPECT_NEAR(std::fabs(plane.n.z), 1.0f, 1e-6f) << i;
    }
    // A model lump without its model is not tested; the walk goes on to the rest.
    bzLump *empty = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, "no model");
    // A model lump with no model, appended after the others.
    bz_Lump_AppendChild(root, empty);
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&around, nullptr, nullptr, root, list, 0, 0, 0, 0), 0);
    // Still only the floor's two faces, and the call still returns 0.
    EXPECT_EQ(list->count, 2);
    bz_DynFaceList_Free(list);
}

TEST_F(FormQueryTest, TheCacheGathersOnlyWhenTheBodyLeavesItsRegion)
{
    Place(Floor(0, material), Translation(0, 0, 0));
    bzDynFaceList *rolling = bz_DynFaceList_Create(64);
    bzDynCollisionCache *cache =
        bz_DynCollisionCache_CreateOnCache(nullptr, root, 8, 1, 0, 0, 0, 0, rolling);
    // Added to the body's bounds in the order min x, min y, min z, max x, max y, max z: bounds of
    // plus or minus 0.25 give a region of plus or minus 0.75.
    const float margins[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    bz_DynCollisionCache_SetMargins(cache, margins);
    const bzBox bounds = {{{-0.25f, -0.25f, -0.25f}}, {{{0.25f, 0.25f, 0.25f}}}};

    // Neither previous placement nor motion: the bounds plus the margins.
    bzM34 at = Translation(0, 0, 0);
    bz_DynForm_Contacts(cache, &at, &bounds, nullptr, nullptr, nullptr);
    EXPECT_TRUE(bz_DynCollisionCache_IsValid(cache));
    EXPECT_FLOAT_EQ(cache->gatherBox.min.x, -0.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.z, 0.75f);
    // The floor at z = 0 crosses both the region and the body's own bounds, so both lists hold its
    // two faces.
    EXPECT_EQ(cache->gatherList->count, 2);
    EXPECT_EQ(cache->narrowList->count, 2);

    // A new floor lump appears; a body that stays strictly inside its region is not gathered
    // again, so the list does not see it.
    Place(Floor(0.125f, material), Translation(0, 0, 0));
    // The body's x now spans 0 to 0.5, strictly inside the region's -0.75 to 0.75.
    at = Translation(0.25f, 0, 0);
    bz_DynForm_Contacts(cache, &at, &bounds, nullptr, nullptr, nullptr);
    EXPECT_EQ(cache->gatherList->count, 2);
    // Touching the region's boundary (maximum x 0.75) gathers anew.
    at = Translation(0.5f, 0, 0);
    bz_DynForm_Contacts(cache, &at, &bounds, nullptr, nullptr, nullptr);
    EXPECT_EQ(cache->gatherList->count, 4);

    // A motion of (-1, 2, 0) lowers minimum x by 1 and raises maximum y by 2.
    bz_DynCollisionCache_Invalidate(cache);
    at = Translation(0, 0, 0);
    const bzV3 motion = {{{-1, 2, 0}}};
    // The bounds grow by the motion before the margins: min x = -0.25 - 1 - 0.5 = -1.75 and max y
    // = 0.25 + 2 + 0.5 = 2.75, while max x keeps 0.75 and z is untouched.
    bz_DynForm_Contacts(cache, &at, &bounds, nullptr, &motion, nullptr);
    EXPECT_FLOAT_EQ(cache->gatherBox.min.x, -1.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.x, 0.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.y, 2.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.min.z, -0.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.z, 0.75f);

    // The previous placement is covered too.
    bz_DynCollisionCache_Invalidate(cache);
    const bzM34 before = Translation(0, 0, 3);
    // The bounds at the previous placement run up to 3 + 0.25 in z; the 0.5 margin gives 3.75.
    bz_DynForm_Contacts(cache, &at, &bounds, &before, nullptr, nullptr);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.z, 3.75f);
    // With both, the body grown by its motion is covered at the previous placement as well:
    // at x = -3 the grown box reaches down to -3.25 - 1, and the margin takes it to -4.75.
    bz_DynCollisionCache_Invalidate(cache);
    const bzM34 behind = Translation(-3, 0, 0);
    bz_DynForm_Contacts(cache, &at, &bounds, &behind, &motion, nullptr);
    EXPECT_FLOAT_EQ(cache->gatherBox.min.x, -4.75f);
    EXPECT_FLOAT_EQ(cache->gatherBox.max.x, 0.75f);
    // Max y again 0.25 + 2 + 0.5 from the motion.
    EXPECT_FLOAT_EQ(cache->gatherBox.max.y, 2.75f);

    // Without a root: an empty gather, still valid.
    bz_DynCollisionCache_SetRoot(cache, nullptr);
    bz_DynForm_Contacts(cache, &at, &bounds, nullptr, nullptr, nullptr);
    EXPECT_TRUE(bz_DynCollisionCache_IsValid(cache));
    // Valid with nothing in it: an empty world gives a complete gather, not a failed one.
    EXPECT_EQ(cache->gatherList->count, 0);

    bz_DynCollisionCache_Free(cache);
    bz_DynFaceList_Free(rolling);
}

TEST_F(FormQueryTest, AGatherThatOverflowsLeavesTheCacheInvalid)
{
    Place(Floor(0, material), Translation(0, 0, 0));
    // The gather list holds a single face and does not grow, while the floor under the body has
    // two.
    bzDynCollisionCache *cache =
        bz_DynCollisionCache_CreateWithList(nullptr, root, 0, 0, 0, 0, 0, 0, 1, /*fixed*/ 1);
    const bzBox bounds = {{{-0.2f, -0.2f, -0.2f}}, {{{0.2f, 0.2f, 0.2f}}}};
    const bzM34 at = Translation(0, 0, 0);
    // The walk keeps the first face it finds and returns the list-full code.
    EXPECT_EQ(
        bz_DynForm_IntersectLumpTree(&bounds, &at, nullptr, root, cache->gatherList, 0, 0, 0, 0),
        BZ_ERROR_FACE_LIST_FULL);
    EXPECT_EQ(cache->gatherList->count, 1);
    // Contacts still returns 0 after the overflow but leaves the cache invalid, so the next call
    // gathers again.
    EXPECT_EQ(bz_DynForm_Contacts(cache, &at, &bounds, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(bz_DynCollisionCache_IsValid(cache));
    bz_DynCollisionCache_Free(cache);
}

// What the installed callbacks saw during the test.
struct PoolWorld
{
    std::vector<std::pair<bzLump *, bzLump *>> activated;
    std::vector<bzLump *> reported;
    int32_t collisionFlag = 0;
};
// Captureless lambdas convert to plain function pointers, so the callbacks reach the test's record
// through this global rather than a capture.
PoolWorld *gPool = nullptr;
// Every pooled lump's slot box: the floor's square, two deep in z.
const bzBox kSlotBox = {{{-1, -1, -1}}, {{{1, 1, 1}}}};

TEST_F(FormQueryTest, PooledObjectsAreWokenOrReported)
{
    PoolWorld world;
    gPool = &world;
    bzCollisionDynamicsServices services{};
    services.activate = [](bzLump *lump, bzLump *toucher) -> int32_t
    {
        gPool->activated.push_back({lump, toucher});
        return 1;
    };
    services.getSlotBox = [](const bzLump *) -> const bzBox * { return &kSlotBox; };
    // Ignores its argument and answers from the world, so the test can switch the flag between
    // calls.
    services.hasCollisionFlag = [](void *) -> int32_t { return gPool->collisionFlag; };
    bz_Collision_SetDynamicsServices(&services);

    // The pooled floor sits under the query box; its query flags 0x8 are what the report filter
    // below matches.
    bzLump *pooled = Place(Floor(0, material), Translation(0, 0, 0));
    pooled->poolSlot = 3;
    pooled->queryFlags = 0x8;
    // Pooled too, but 50 along x, far outside the box, so it is neither woken nor reported.
    bzLump *far = Place(Floor(0, material), Translation(50, 0, 0));
    far->poolSlot = 4;
    bzLump *toucher = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "body");
    int32_t body = 0;
    // A toucher that already has a dynamics object.
    toucher->dynamicsObject = &body;
    const bzBox box = {{{-0.5f, -0.5f, -0.5f}}, {{{0.5f, 0.5f, 0.5f}}}};
    bzDynFaceList *list = bz_DynFaceList_CreateGrowing(nullptr, 4, 8);

    // Activation: the touched pooled lump is woken and its faces are not gathered.
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&box, nullptr, toucher, root, list, 0, 0, 0, 0), 0);
    ASSERT_EQ(world.activated.size(), 1u);
    EXPECT_EQ(world.activated[0].first, pooled);
    EXPECT_EQ(world.activated[0].second, toucher);
    EXPECT_EQ(list->count, 0);

    // Report mode: without a callback the first touched lump passing the filter ends the walk.
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&box, nullptr, BZ_DYN_TOUCHER_REPORT, root, list, 0x8,
                                           0x8, 0, 0),
              BZ_ERROR_POOLED_OBJECT_FOUND);
    // Value 0 under mask 0x8 excludes the pooled floor, whose flags are 0x8, and the far one is
    // out of reach, so nothing is found.
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&box, nullptr, BZ_DYN_TOUCHER_REPORT, root, list, 0x8, 0,
                                           0, 0),
              0);
    // A callback returning 0 takes the report and the call finishes with 0.
    bzgDynPoolCallback = [](bzLump *lump, void *) -> int32_t
    {
        gPool->reported.push_back(lump);
        return 0;
    };
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&box, nullptr, BZ_DYN_TOUCHER_REPORT, root, list, 0x8,
                                           0x8, 0, 0),
              0);
    // Only the pooled floor in reach is reported.
    EXPECT_EQ(world.reported, std::vector<bzLump *>{pooled});

    // A pooled lump that is already a body is left alone.
    int32_t object = 0;
    pooled->dynamicsObject = &object;
    world.activated.clear();
    EXPECT_EQ(bz_DynForm_IntersectLumpTree(&box, nullptr, toucher, root, list, 0, 0, 0, 0), 0);
    EXPECT_TRUE(world.activated.empty());
    EXPECT_EQ(list->count, 0); // its faces belong to the body, not to the gather
    pooled->dynamicsObject = nullptr;

    // A toucher carrying the collision flag gathers nothing but still wakes.
    bzLump *ground = Place(Floor(0, material), Translation(0, 0, 0));
    // activated was cleared before the last call, which woke nothing, so the single entry expected
    // below comes from this call.
    world.collisionFlag = 1;
    bz_DynForm_IntersectLumpTree(&box, nullptr, toucher, root, list, 0, 0, 0, 0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(world.activated.size(), 1u);
    world.collisionFlag = 0;
    bz_DynForm_IntersectLumpTree(&box, nullptr, toucher, root, list, 0, 0, 0, 0);
    // The ground is the only lump giving faces here, the pooled floor being woken and not
    // gathered.
    EXPECT_EQ(Gathered(list).begin()->first, ground);

    // Unhooked from the local before the lump is destroyed.
    toucher->dynamicsObject = nullptr;
    bz_Lump_Destroy(toucher);
    bz_DynFaceList_Free(list);
}

TEST_F(FormQueryTest, ClippingKeepsPointsOnThePlaneAndCutsEdges)
{
    // Eleven places leave room for the points each cut can add.
    bzV3 points[11] = {{{0, 0, 0}}, {{2, 0, 0}}, {{0, 2, 0}}};
    // Keeps the part with x at least 1 of the triangle (0,0), (2,0), (0,2).
    EXPECT_EQ(ClipPolygonToMin(points, 3, 0, 1.0f), 3);
    // (2,0) kept; the cuts at x = 1 on both edges that cross.
    EXPECT_FLOAT_EQ(points[0].x, 1.0f);
    EXPECT_FLOAT_EQ(points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(points[1].x, 2.0f);
    EXPECT_FLOAT_EQ(points[2].x, 1.0f);
    EXPECT_FLOAT_EQ(points[2].y, 1.0f);

    bzV3 touching[11] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    // Touching the plane x = 0 with an edge: the crossings fall on the corners already there.
    ASSERT_EQ(ClipPolygonToMax(touching, 3, 0, 0.0f), 4);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(touching[i].x, 0.0f);
    // A right triangle with legs of 4 from (-1, -1); its long side x + y = 2 passes through (1,
    // 1), so clipping it to the unit square on both axes leaves the whole square.
    bzV3 box[11] = {{{-1, -1, 0}}, {{3, -1, 0}}, {{-1, 3, 0}}};
    int32_t n = 3;
    for (int axis = 0; axis < 2; axis++)
    {
        n = ClipPolygonToMin(box, n, axis, 0.0f);
        n = ClipPolygonToMax(box, n, axis, 1.0f);
    }
    // The count allows for repeated points where cuts land on corners.
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 9);
    // Every point left lies in the square.
    for (int32_t i = 0; i < n; i++)
    {
        EXPECT_GE(box[i].x, 0.0f);
        EXPECT_LE(box[i].x, 1.0f);
        EXPECT_GE(box[i].y, 0.0f);
        EXPECT_LE(box[i].y, 1.0f);
    }
}

TEST_F(FormQueryTest, TheVertexQueryCollectsCornersInsideTheBox)
{
    // Two floors at the same place, 10 along x; only the second has query flags 1.
    bzLump *floor = Place(Floor(0, material), Translation(10, 0, 0));
    bzLump *other = Place(Floor(0, material), Translation(10, 0, 0));
    other->queryFlags = 1;
    bzDynVertexList *list = bz_DynVertexList_CreateGrowing(nullptr, 1, 4);
    // Around the corner (11, 1, 0) of the placed floor.
    const bzBox box = {{{10.5f, 0.5f, -0.5f}}, {{{11.5f, 1.5f, 0.5f}}}};
    // With mask 1 and value 0 the second floor is filtered out; 1 says corners were found.
    EXPECT_EQ(bz_DynForm_CollectVertices(&box, nullptr, root, list, 1, 0), 1);
    // The corner (1, 1, 0) is in both of the floor's triangles, so it may be listed more than
    // once; every entry must be that corner of the first floor.
    ASSERT_GE(list->count, 1);
    for (int32_t i = 0; i < list->count; i++)
    {
        EXPECT_EQ(list->entries[i].lump, floor);
        EXPECT_FLOAT_EQ(list->entries[i].position.x, 11.0f);
        EXPECT_FLOAT_EQ(list->entries[i].position.y, 1.0f);
    }
    const bzBox empty = {{{20, 20, 20}}, {{{21, 21, 21}}}};
    // A box away from both floors finds nothing and returns 0.
    EXPECT_EQ(bz_DynForm_CollectVertices(&empty, nullptr, root, list, 0, 0), 0);
    bz_DynVertexList_Free(list);
}
} // namespace
