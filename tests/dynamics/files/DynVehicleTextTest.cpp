// Vehicles through the real shape text: a vehicle file's "<Shape>" key read by the dynamics
// reader, and a generated shape written by the dynamics writer, composed into the file and
// loaded back as the same shape.
#include "TextTestSupport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "dynamics/files/DynText.h"
#include "physics/Physics.h"
#include "physics/vehicles/VehicleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace cartest;

namespace
{
struct VehicleFile
{
    bzTextReader *reader;
    std::string name;
    VehicleFile(const std::string &text, const char *file)
        : reader(ReaderOver(text, false, file)), name(file)
    {
    }
    ~VehicleFile()
    {
        bz_Text_Close(reader);
        std::remove(name.c_str());
    }
};

TEST(DynVehicleText, AShapeKeyIsReadByTheDynamicsReader)
{
    VehicleFile file("[DYNAMICS]\n<Mass>\n1200\n<Shape>\nSteel\n2\nAlignedCuboid\n-0.5,0.3,-1\n"
                     "0.5,1,1\nSphere\n0,1.5,0\n0.25\n<OverrideShapeCheckSum>\n",
                     "DVT1.TXT");
    bz_DynVehicle_InstallServices();
    {
        TestVehicle t(10.0f, nullptr);
        bz_DynVehicle_Destroy(t.car);
        bz_Form_Free(t.body.form);
        t.body.form = nullptr;
        bz_DynVehicle_InstallServices();
        t.car = bz_DynVehicle_Load(&t.lump, file.reader, nullptr);
        ASSERT_NE(t.car, nullptr);
        ASSERT_NE(t.body.form, nullptr);
        // Read in reverse: the sphere heads the chain.
        const bzShape *first = t.body.form->firstShape;
        EXPECT_EQ(first->kind, BZ_SHAPE_SPHERE);
        ASSERT_NE(first->next, nullptr);
        EXPECT_EQ(first->next->kind, BZ_SHAPE_ALIGNED_CUBOID);
        EXPECT_FLOAT_EQ(t.body.form->bounds.min.z, -1.0f);
        EXPECT_FLOAT_EQ(t.body.form->bounds.max.y, 1.75f);
        EXPECT_EQ(t.body.form->substance, 12); // "Steel"
    }
    bz_DynVehicle_ResetServices();
}

TEST(DynVehicleText, AGeneratedShapeIsWrittenComposedAndReadBackTheSame)
{
    bz_DynVehicle_InstallServices();
    bz_DynIO_InstallWriters();
    VehicleFile file("[DYNAMICS]\n<Mass>\n900\n", "DVT2.TXT");
    TestVehicle t(10.0f, file.reader);
    ASSERT_NE(t.car, nullptr);
    ASSERT_NE(t.body.form, nullptr);
    ASSERT_NE(bzgVehicleServices.shapeText, nullptr);
    // The writer the loader uses: the whole text, or -1 when it does not fit.
    char text[BZ_VEHICLE_SHAPE_TEXT_MAX];
    const int32_t length = bzgVehicleServices.shapeText(t.body.form, text, sizeof text);
    ASSERT_GT(length, 0);
    char tiny[8];
    EXPECT_EQ(bzgVehicleServices.shapeText(t.body.form, tiny, sizeof tiny), -1);
    EXPECT_EQ(std::string(text, length),
              [&]
              {
                  std::string s;
                  bz_DynIO_WriteForm(s, t.body.form, BZ_DYNIO_NAMED);
                  return s;
              }());
    // Composed into a vehicle file, the text loads back as the same shape.
    VehicleFile second("[DYNAMICS]\n<Mass>\n900\n", "DVT3.TXT");
    ASSERT_EQ(bz_DynVehicle_ComposeShapeText(second.reader, text, length, -1), 1);
    bz_Text_Rewind(second.reader);
    bzForm *loaded = nullptr;
    ASSERT_TRUE(bz_Text_FindSection(second.reader, "DYNAMICS", 0));
    ASSERT_TRUE(bz_Text_FindKey(second.reader, "Shape"));
    bz_DynIO_ReadShapeRef(second.reader, &loaded, BZ_DYNIO_NAMED);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NEAR(loaded->bounds.min.x, t.body.form->bounds.min.x, 1e-5f);
    EXPECT_NEAR(loaded->bounds.max.y, t.body.form->bounds.max.y, 1e-5f);
    EXPECT_NEAR(loaded->bounds.max.z, t.body.form->bounds.max.z, 1e-5f);
    // Written again, the text is unchanged but for the reversed chain of a one-shape form: the
    // same text.
    std::string again;
    bz_DynIO_WriteForm(again, loaded, BZ_DYNIO_NAMED);
    EXPECT_EQ(again, std::string(text, length));
    bz_Form_Free(loaded);
    bz_DynIO_RemoveWriters();
    bz_DynVehicle_ResetServices();
}
} // namespace
