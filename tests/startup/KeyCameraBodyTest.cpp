// The key-steered camera on a lump whose matrix the dynamics control, as the engine starts
// them: the test program's main starts the engine with bz_InitEngine, which brings up the
// mechanics and the scene's read of a bound lump's matrix; nothing here installs them.
#include "collision/Form.h"
#include "collision/Shape.h"
#include "controls/FlyControl.h"
#include "dynamics/Dynamics.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"

#include <gtest/gtest.h>

namespace
{
constexpr int32_t kA = 30;
constexpr int32_t kD = 32;

TEST(KeyCameraBody, AMoveStartsFromTheControlledMatrixAndIsKept)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "steered");
    ASSERT_NE(lump, nullptr);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    ASSERT_NE(form, nullptr);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds =
        bzBox{bzV3{{{0, 0, 0}}}, bzV3{{{1, 1, 1}}}};
    bz_Form_CalcBounds(form, 1);
    ASSERT_EQ(bz_Mech_CreateBody(lump, nullptr, form), lump);
    ASSERT_EQ(bz_Mech_AddToWorld(lump, nullptr, nullptr, nullptr, 0), 0);
    // The body is placed at (7, 8, 9): the lump's matrix is stale until it is read.
    bzM34 placed = *bz_M34_Identity();
    placed.row[3] = bzV3{{{7, 8, 9}}};
    ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement),
                                     BZ_MECH_DYNAMICS_MATRIX, &placed, 0, 0, nullptr),
              0);

    PadState *const keyboardBefore = bzgKeyboardDevice;
    bz_Keyboard_Create();
    bzgKeyReleaseLatch = 0;
    bzKeyCamera camera = {lump,
                          {0, 0},
                          {{kD, kA}, {0, 0}, {0, 0}},
                          {{0, 0}, {0, 0}, {0, 0}},
                          {2.0f, 2.0f, 2.0f},
                          {0.0f, 0.0f, 0.0f}};
    bzgKeyboardDevice->keyState[kD].bits |= BZ_KEY_STATE_DOWN;
    EXPECT_EQ(bz_KeyCamera_Update(&camera, 0.5f), 1);
    // One unit along the x row from where the body put it, and still there when read.
    const bzM34 *m = bz_Lump_GetMatrix(lump);
    EXPECT_FLOAT_EQ(m->row[3].x, 8.0f);
    EXPECT_FLOAT_EQ(m->row[3].y, 8.0f);
    EXPECT_FLOAT_EQ(m->row[3].z, 9.0f);
    EXPECT_FLOAT_EQ(lump->matrix.row[3].x, 8.0f);

    bz_Keyboard_Destroy();
    bzgKeyboardDevice = keyboardBefore;
    EXPECT_EQ(bz_Mech_DestroyElement(lump, 1), 0);
    bz_Lump_Destroy(lump);
    bz_Form_Free(form);
}
} // namespace
