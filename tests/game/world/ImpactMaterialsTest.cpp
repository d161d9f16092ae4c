// Material changes of lump trees: a named material of the trees' models replaced by one found
// loaded or read from the data folder, each entry remembered once, the references kept
// balanced, the revert of all changes and of one tree's, a material that cannot be had, and the
// full list.
#include "game/world/ImpactMaterials.h"

#include "models/Material.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "support/TestSupport.h"

#include "CubeModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
class ImpactMaterialsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        paint_ = bz_CreateMaterialWithColour("Paint", 0xFF202080u);
        chrome_ = bz_CreateMaterialWithColour("Chrome", 0xFFC0C0C0u);
        ASSERT_TRUE(paint_ && chrome_);
    }
    void TearDown() override
    {
        Impacts_RevertMaterialChanges();
        for (bzLump *l : trees_)
            bz_Lump_DestroyTree(l);
        bz_ReleaseMaterial(paint_);
        bz_ReleaseMaterial(chrome_);
    }
    // A car: a body of the paint (its model on two lumps) and a bumper of chrome.
    bzLump *Car(const char *name)
    {
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
        bzLump *body = bz_Lump_CreateModel(MakeCubeModel("Body", paint_, -1.0f, 1.0f));
        bzLump *again = bz_Lump_Clone(body); // shares the body's model
        bzLump *bumper = bz_Lump_CreateModel(MakeCubeModel("Bumper", chrome_, 1.0f, 1.2f));
        EXPECT_TRUE(root && body && again && bumper);
        for (bzLump *l : {body, again, bumper})
            bz_Lump_AppendChild(root, l);
        trees_.push_back(root);
        return root;
    }
    static bzMaterial *EntryOf(bzLump *root, int32_t child)
    {
        bzLump *l = root->firstChild;
        for (int32_t i = 0; i < child; ++i)
            l = l->next;
        return bz_Lump_GetModel(l)->part->entries[0].material;
    }
    bzMaterial *paint_ = nullptr;
    bzMaterial *chrome_ = nullptr;
    std::vector<bzLump *> trees_;
    ScopedTempDir dir_;
};

TEST_F(ImpactMaterialsTest, ALoadedMaterialReplacesTheNamedOneUntilReverted)
{
    bzMaterial *gold = bz_CreateMaterialWithColour("Gold", 0xFFFFD700u);
    ASSERT_NE(gold, nullptr);
    bzLump *car = Car("Limo");
    const uint32_t paintRefs = paint_->refCount, goldRefs = gold->refCount;
    // The shared body model has one entry to change; the case of the name does not matter.
    EXPECT_EQ(Impacts_ApplyMaterialChange(car, "PAINT", "Gold", "VEHICLES"), 1);
    EXPECT_EQ(EntryOf(car, 0), gold);
    EXPECT_EQ(EntryOf(car, 1), gold);
    EXPECT_EQ(EntryOf(car, 2), chrome_);
    EXPECT_EQ(gold->refCount, goldRefs + 1);
    EXPECT_EQ(paint_->refCount, paintRefs); // the remembered entry keeps the paint's reference
    EXPECT_EQ(gImpactMaterials.count, 1);
    // Nothing uses the paint any more: a second change finds nothing.
    EXPECT_EQ(Impacts_ApplyMaterialChange(car, "Paint", "Gold", "VEHICLES"), 0);
    Impacts_RevertMaterialChanges();
    EXPECT_EQ(gImpactMaterials.count, 0);
    EXPECT_EQ(EntryOf(car, 0), paint_);
    EXPECT_EQ(paint_->refCount, paintRefs);
    EXPECT_EQ(gold->refCount, goldRefs);
    bz_ReleaseMaterial(gold);
}

TEST_F(ImpactMaterialsTest, AMaterialIsReadFromTheDataFolder)
{
    std::filesystem::create_directories("DATA/VEHICLES");
    bzMaterial *blue = bz_CreateMaterialWithColour("Blue", 0xFF0000FFu);
    ASSERT_NE(blue, nullptr);
    ASSERT_EQ(bz_SaveMaterial("DATA\\VEHICLES\\Blue.MTL", blue), 0);
    bz_ReleaseMaterial(blue); // gone from the library: it must come from the file
    ASSERT_EQ(bz_FindMaterial("Blue"), nullptr);
    bzLump *car = Car("Escort");
    EXPECT_EQ(Impacts_ApplyMaterialChange(car, "Chrome", "Blue", "VEHICLES"), 1);
    const bzMaterial *read = EntryOf(car, 2);
    ASSERT_NE(read, chrome_);
    EXPECT_FLOAT_EQ(read->blue, 1.0f);
    EXPECT_FLOAT_EQ(read->red, 0.0f);
    // A material that no folder holds changes nothing.
    EXPECT_EQ(Impacts_ApplyMaterialChange(car, "Paint", "Nowhere", "VEHICLES"), 0);
    EXPECT_EQ(EntryOf(car, 0), paint_);
    EXPECT_EQ(Impacts_ApplyMaterialChange(nullptr, "Paint", "Blue", "VEHICLES"), 0);
    EXPECT_EQ(Impacts_ApplyMaterialChange(car, "", "Blue", "VEHICLES"), 0);
    Impacts_RevertMaterialChanges();
    EXPECT_EQ(EntryOf(car, 2), chrome_);
}

TEST_F(ImpactMaterialsTest, ATreeAboutToGoRevertsOnlyItsOwnChanges)
{
    bzMaterial *gold = bz_CreateMaterialWithColour("Gold", 0xFFFFD700u);
    bzLump *limo = Car("Limo");
    bzLump *escort = Car("Escort");
    EXPECT_EQ(Impacts_ApplyMaterialChange(limo, "Paint", "Gold", nullptr), 1);
    EXPECT_EQ(Impacts_ApplyMaterialChange(escort, "Chrome", "Gold", nullptr), 1);
    Impacts_RevertMaterialChangesIn(limo);
    EXPECT_EQ(gImpactMaterials.count, 1);
    EXPECT_EQ(EntryOf(limo, 0), paint_);
    EXPECT_EQ(EntryOf(escort, 2), gold);
    Impacts_RevertMaterialChanges();
    EXPECT_EQ(EntryOf(escort, 2), chrome_);
    bz_ReleaseMaterial(gold);
}

TEST_F(ImpactMaterialsTest, AFullListChangesNothingMore)
{
    bzMaterial *gold = bz_CreateMaterialWithColour("Gold", 0xFFFFD700u);
    std::vector<bzLump *> cars;
    for (int32_t i = 0; i <= IMPACT_MATERIAL_CHANGES; ++i)
        cars.push_back(Car("Car"));
    for (int32_t i = 0; i < IMPACT_MATERIAL_CHANGES; ++i)
        ASSERT_EQ(Impacts_ApplyMaterialChange(cars[i], "Paint", "Gold", nullptr), 1);
    EXPECT_EQ(Impacts_ApplyMaterialChange(cars.back(), "Paint", "Gold", nullptr), 0);
    EXPECT_EQ(EntryOf(cars.back(), 0), paint_);
    Impacts_RevertMaterialChanges();
    for (bzLump *car : cars)
        EXPECT_EQ(EntryOf(car, 0), paint_);
    bz_ReleaseMaterial(gold);
}
} // namespace
