// The dynamics core's object moves: a body's child elements follow it and keep their placement.
#include "MechTestSupport.h"

#include "dynamics/objects/DynCore.h"
#include "maths/Matrix.h"

#include <cmath>

namespace
{
class DynCoreTest : public MechTest
{
protected:
    // Reads the body's matrix back through the controller's matrix attribute on the lump's
    // dynamics slot.
    static const bzM34 *Matrix(bzLump *l)
    {
        return static_cast<const bzM34 *>(bz_DynCtl_ReadAddress(
            reinterpret_cast<bzDynSlot *>(&l->dynamicsElement), BZ_MECH_DYNAMICS_MATRIX));
    }
    // Writes the matrix the same way; a nonzero status fails the test at once.
    static void Place(bzLump *l, const bzM34 &m)
    {
        ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement),
                                         BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr),
                  0);
    }
    // A rotation about an axis of the given angle (radians) and a translation.
    static bzM34 Rotation(int axis, float a, bzV3 t)
    {
        bzM34 m{};
        const float c = std::cos(a), s = std::sin(a);
        // The two other axes are taken in cyclic order. For axis 2 (z) this gives i = 0 and j = 1,
        // so the x/y block holds cos and sin and the matrix stays a proper rotation.
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        m.row[axis].v[axis] = 1.0f;
        m.row[i].v[i] = c;
        m.row[i].v[j] = s;
        m.row[j].v[i] = -s;
        m.row[j].v[j] = c;
        m.row[3] = t;
        return m;
    }
    // The child's matrix in its parent's frame.
    static bzM34 Relative(bzLump *child, bzLump *parent)
    {
        // Multiplies the inverse of the parent's matrix with the child's matrix. The result stays
        // fixed while both bodies move together.
        bzM34 inv, r;
        bz_InverseM34Into(Matrix(parent), &inv);
        bz_MulM34Into(&inv, &r, Matrix(child));
        return r;
    }
};

TEST_F(DynCoreTest, ThreeGenerationsOfChildrenKeepTheirPlacement)
{
    bzLump *root = BodyLump();
    bzLump *child = BodyLump();
    bzLump *sibling = BodyLump();
    bzLump *grandchild = BodyLump();
    bzLump *great = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(root, child, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(root, sibling, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(child, grandchild, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(grandchild, great, nullptr, nullptr, 0), 0);
    bzLump *all[] = {root, child, sibling, grandchild, great};
    bzLump *parentOf[] = {nullptr, root, root, child, grandchild};
    // Each body gets its own axis (0, 1, 2, 0, 1) and angle (0.2 to 1.0 rad), so no relative
    // matrix is trivially the identity.
    for (int i = 0; i < 5; ++i)
        Place(all[i], Rotation(i % 3, 0.2f * static_cast<float>(i + 1),
                               V(float(i), 2.0f - float(i), 0.5f * float(i))));
    bzM34 before[5];
    // Relative placements are recorded for every non-root body before the root moves; index 0 has
    // no parent and is skipped.
    for (int i = 1; i < 5; ++i)
        before[i] = Relative(all[i], parentOf[i]);
    const bzM34 target = Rotation(1, 1.1f, V(10.0f, -3.0f, 4.0f));
    ASSERT_EQ(bz_Dyn_SetObjectTransform(root, &target), 0);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Matrix(root)->row[r].v[k], target.row[r].v[k], 1e-6f);
    // Every descendant, down to the great-grandchild three levels below the root, must keep its
    // matrix relative to its own parent within 1e-5.
    for (int i = 1; i < 5; ++i)
    {
        const bzM34 after = Relative(all[i], parentOf[i]);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(after.row[r].v[k], before[i].row[r].v[k], 1e-5f) << i;
    }
}

TEST_F(DynCoreTest, MovingWakesASleeperAndRefusesLumpsWithoutBody)
{
    bzLump *l = BodyLump();
    bz_Mech_Body(l)->asleep = 1;
    const bzM34 m = Rotation(2, 0.5f, V(1, 2, 3));
    // Moving a body that is marked asleep clears its sleep flag.
    EXPECT_EQ(bz_Dyn_SetObjectTransform(l, &m), 0);
    EXPECT_EQ(bz_Mech_Body(l)->asleep, 0);
    // Status 160 comes back alike for a lump without a body, a null lump and a null matrix.
    EXPECT_EQ(bz_Dyn_SetObjectTransform(Lump(), &m), 160);
    EXPECT_EQ(bz_Dyn_SetObjectTransform(nullptr, &m), 160);
    EXPECT_EQ(bz_Dyn_SetObjectTransform(l, nullptr), 160);
}
} // namespace
