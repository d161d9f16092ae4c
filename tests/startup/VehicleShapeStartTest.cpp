// What the engine's start-up gives the vehicles: the reader of the "<Shape>" key, so that a
// vehicle file's own collision shape is read when the vehicle is loaded. The test program's
// main starts the engine with bz_InitEngine; nothing in this program installs the reader.
#include "TextTestSupport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
TEST(EngineServices, StartUpInstallsTheVehicleShapeReader)
{
    ASSERT_NE(bzgVehicleServices.readShape, nullptr);
    bzLump lump{};
    BZDObject body{};
    for (int32_t k = 0; k < 4; k++)
        lump.matrix.row[k] =
            bzV3{{{k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f}}};
    lump.dynamicsObject = &body;
    body.transform = &lump.matrix;
    body.owner = &lump;
    bzTextReader *file = ReaderOver("[DYNAMICS]\n<Mass>\n1400\n<Shape>\nRoadTarmac\n1\nSphere\n"
                                    "0,0.5,0\n1.5\n<RideHeight>\n0.25\n",
                                    false, "VEHSHAPE.TXT");
    ASSERT_NE(file, nullptr);
    bzDynVehicle *car = bz_DynVehicle_Load(&lump, file, nullptr);
    bz_Text_Close(file);
    std::remove("VEHSHAPE.TXT");
    ASSERT_NE(car, nullptr);
    // The file's sphere is the body's shape, and the keys after it are still read.
    ASSERT_NE(body.form, nullptr);
    EXPECT_EQ(body.form->substance, 28); // the label "RoadTarmac"
    ASSERT_NE(body.form->firstShape, nullptr);
    EXPECT_EQ(body.form->firstShape->kind, BZ_SHAPE_SPHERE);
    EXPECT_EQ(body.form->firstShape->next, nullptr);
    EXPECT_FLOAT_EQ(bz_Shape_AsSphere(body.form->firstShape)->radius, 1.5f);
    EXPECT_FLOAT_EQ(body.form->bounds.max.y, 2.0f);
    EXPECT_FLOAT_EQ(body.mass, 1400.0f);
    EXPECT_FLOAT_EQ(car->rideHeight, 0.25f);
    bz_DynVehicle_Destroy(car);
    bz_Form_Free(body.form);
}
} // namespace
