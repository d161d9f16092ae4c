/*
 * Checks the body setup helpers: mass from a form's volume and density scaled by a distribution
 * value h, mass from plain numbers, and box moments of inertia under an offset centre and a
 * distribution. It also checks bodies made for plain and model lumps. Forms and lumps come from
 * the MechTest helpers, and each result is read back from the body the mech layer holds for the
 * lump.
 */
#include "MechTestSupport.h"

#include "CubeModel.h"
#include "dynamics/objects/BodySetup.h"
#include "models/Model.h"
#include "models/SceneLink.h"

namespace
{
class BodySetupTest : public MechTest
{
};

TEST_F(BodySetupTest, TheMassFactorOfADistribution)
{
    bzForm *unit = BoxForm(V(0, 0, 0), V(2, 1, 1)); // volume 2
    struct Row
    {
        float h, mass;
    };
    // The rows fit a factor that rises linearly to 1 at h = 0.5 and falls back symmetrically,
    // never below 0.01. So h = 0.25 gives 0.5 × 2 × 1000 = 1000. Both ends give 0.01 × 2000 = 20,
    // and h = 0.004 would give 0.008, which is lifted to 0.01 and so also yields 20.
    for (const Row &r : {Row{0.5f, 2000.0f}, Row{0.0f, 20.0f}, Row{1.0f, 20.0f},
                         Row{0.25f, 1000.0f}, Row{0.75f, 1000.0f}, Row{0.004f, 20.0f}})
        EXPECT_NEAR(bz_Dyn_MassFromDensity(unit, 1000.0f, r.h), r.mass, r.mass * 1e-5f) << r.h;
    // The same factor applies to the product 3 × 4: at h = 0.5 all 12 is kept, and at h = 0 only
    // one hundredth, 0.12.
    EXPECT_FLOAT_EQ(bz_Dyn_MassFromNumbers(3.0f, 4.0f, 0.5f), 12.0f);
    EXPECT_FLOAT_EQ(bz_Dyn_MassFromNumbers(3.0f, 4.0f, 0.0f), 0.12f);
}

TEST_F(BodySetupTest, BoxInertiaTable)
{
    struct Case
    {
        const char *name;
        bzV3 lo, hi, centre;
        float mass;
        bool distributed;
        bzV3 distribution;
        bzV3 moments;
    };
    // A solid box has m (b² + c²) / 12 about each axis. The 12 kg unit box therefore gives 2, and
    // the 2×1×1 box gives 12 (1 + 1) / 12 = 2 about x and 12 (4 + 1) / 12 = 5 about y and z.
    const Case cases[] = {
        {"unit box", V(0, 0, 0), V(1, 1, 1), V(0.5f, 0.5f, 0.5f), 12.0f, false, {}, V(2, 2, 2)},
        {"long box", V(0, 0, 0), V(2, 1, 1), V(1, 0.5f, 0.5f), 12.0f, false, {}, V(2, 5, 5)},
        // Offsets clamped to one sixth of each extent: (1/6)^2 m off two axes.
        {"centre far outside",
         V(0, 0, 0),
         V(1, 1, 1),
         V(9, 9, 9),
         12.0f,
         false,
         {},
         V(2.0f - 2.0f * 12.0f / 36.0f, 2.0f - 2.0f * 12.0f / 36.0f, 2.0f - 2.0f * 12.0f / 36.0f)},
        {"centre off in x only",
         V(0, 0, 0),
         V(1, 1, 1),
         V(0.6f, 0.5f, 0.5f),
         12.0f,
         false,
         {},
         V(2.0f, 2.0f - 0.01f * 12.0f, 2.0f - 0.01f * 12.0f)},
        // h = 0.5: u = w = 0.5, the solid moments halved.
        {"half distribution", V(0, 0, 0), V(1, 1, 1), V(0.5f, 0.5f, 0.5f), 12.0f, true,
         V(0.5f, 0.5f, 0.5f), V(1, 1, 1)},
        // h = 0: u = w = 2, the shell terms alone: for a unit cube H = 2/12 + 8/6 = 1.5 and
        // s = m / (2 S) with S = 3, so I = H s = 3.
        {"shell distribution", V(0, 0, 0), V(1, 1, 1), V(0.5f, 0.5f, 0.5f), 12.0f, true, V(0, 0, 0),
         V(1.5f * 2.0f, 1.5f * 2.0f, 1.5f * 2.0f)},
    };
    for (const Case &c : cases)
    {
        bzForm *f = BoxForm(c.lo, c.hi);
        bzV3 m;
        ASSERT_EQ(
            bz_Dyn_BoxInertia(f, &c.centre, c.mass, c.distributed ? &c.distribution : nullptr, &m),
            0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m.v[i], c.moments.v[i], 1e-4f) << c.name << " axis " << i;
    }
    bzV3 m;
    const bzV3 centre = V(5, 5, 5);
    // With no form, a unit box centred on the given centre is used: 6 (1 + 1) / 12 = 1 about x.
    ASSERT_EQ(bz_Dyn_BoxInertia(nullptr, &centre, 6.0f, nullptr, &m), 0);
    EXPECT_NEAR(m.x, 1.0f, 1e-5f) << "a unit box centred on the centre of mass";
}

TEST_F(BodySetupTest, AnObjectForALumpGetsItsMassAndMomentsThroughTheController)
{
    bzLump *l = Lump();
    bzForm *f = BoxForm(V(0, 0, 0), V(1, 1, 1));
    // Passing 0.5 as h halves the solid moment of the 6 kg unit box, 6 · 2 / 12 = 1, to 0.5.
    // Returning the lump itself signals success.
    ASSERT_EQ(bz_Dyn_CreateObjectForLump(l, 0, 6.0f, 0.5f, f), l);
    BZDObject *b = bz_Mech_Body(l);
    EXPECT_FLOAT_EQ(b->mass, 6.0f);
    EXPECT_NEAR(b->principalMoments.x, 0.5f, 1e-5f); // the solid 1 halved by h = 0.5
    EXPECT_EQ(bz_Dyn_CreateObjectForLump(l, 0, 6.0f, 0.5f, f), nullptr) << "already a body";
    EXPECT_EQ(bz_Dyn_CreateObjectForLump(nullptr, 0, 1.0f, 0.5f, f), nullptr);
}

TEST_F(BodySetupTest, AModelLumpWithoutSubstanceHasDensityAThousand)
{
    bz_Models_InstallSceneServices();
    bzModel *cube = MakeCubeModel("crate", nullptr, 0.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    bzLump *l = bz_Lump_CreateModel(cube);
    ASSERT_NE(l, nullptr);
    lumps_.push_back(l);
    const bzV3 at = V(0, 3, 0);
    // Made as a simulated body at y = 3. A model lump with no substance takes density 1000, so the
    // unit cube comes out at about 1000 kg and is placed in the default world.
    ASSERT_EQ(bz_Dyn_CreateObjectForModelLump(l, 0, 0, 0.5f, &at, BZ_MECH_SIMULATED), l);
    BZDObject *b = bz_Mech_Body(l);
    EXPECT_FLOAT_EQ(b->density, 1000.0f);
    EXPECT_NEAR(b->mass, 1000.0f, 5.0f); // about a cubic metre
    EXPECT_EQ(bz_Mech_GetWorld(l), bz_Mech_DefaultWorld());
    EXPECT_FLOAT_EQ(b->startTransform.row[3].y, 3.0f);
    bz_Mech_DestroyElement(l, 1);
    bz_ReleaseModel(cube);
}
} // namespace
