// What the game does to the engine's assets: the material reduction of "enhanced visuals off"
// and the counted model slot.
#include "device/MaterialRecord.h"
#include "game/common/ModelRef.h"
#include "game/common/Settings.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelFile.h"

#include <gtest/gtest.h>

namespace
{
// Builds a three-layer material whose first two layers hold separate images, keeping its own
// reference on each image so their counts can be checked after reduction.
struct TwoLayerMaterial
{
    explicit TwoLayerMaterial(const char *name)
    {
        first = bz_AllocImgMap("first");
        second = bz_AllocImgMap("second");
        material = bz_CreateMaterial(name, 0);
        // Three layers, but only two get images, so the third layer is left as the resize made it.
        EXPECT_EQ(bz_ResizeMaterialLayers(material, 3), 0);
        bz_SetMaterialLayerTexture(material, 0, first);
        bz_SetMaterialLayerTexture(material, 1, second);
    }
    // The material is released before the images so that the test's own references are the last
    // ones dropped.
    ~TwoLayerMaterial()
    {
        bz_ReleaseMaterial(material);
        bz_ReleaseImgMap(first);
        bz_ReleaseImgMap(second);
    }
    bz_IMGMAP *first;
    bz_IMGMAP *second;
    bzMaterial *material;
};

TEST(GameAssets, ReducedMaterialsKeepOneLayerAndShades2KeepsTheSecondLook)
{
    {
        TwoLayerMaterial m("brick");
        // Reduction keeps the first layer by default.
        Game_ReduceMaterial(m.material);
        ASSERT_EQ(m.material->layerCount, 1);
        EXPECT_EQ(m.material->layers[0].image, m.first);
        EXPECT_EQ(m.first->refCount, 2);  // ours and the material's
        EXPECT_EQ(m.second->refCount, 1); // the dropped layer's reference is gone
    }
    {
        // With "shades2" in the name, here in the middle, the second layer is the one kept
        // instead.
        TwoLayerMaterial m("window_shades2_glass");
        Game_ReduceMaterial(m.material);
        ASSERT_EQ(m.material->layerCount, 1);
        EXPECT_EQ(m.material->layers[0].image, m.second);
        EXPECT_EQ(m.first->refCount, 1);
        EXPECT_EQ(m.second->refCount, 2);
    }
    // One layer, or none, is left alone.
    bzMaterial *single = bz_CreateMaterial("single", 0);
    // The default layer count of a new material is read rather than assumed, whatever it is.
    const uint8_t layers = single->layerCount;
    Game_ReduceMaterial(single);
    EXPECT_EQ(single->layerCount, layers);
    bz_ReleaseMaterial(single);
    // A null material is accepted and does nothing.
    Game_ReduceMaterial(nullptr);

    // Installed as the hook every loaded material passes.
    auto *saved = bzgModel_materialHook;
    Game_InstallMaterialReduction();
    EXPECT_EQ(bzgModel_materialHook, &Game_ReduceMaterial);
    bzgModel_materialHook = saved;
}

// Game_SetModelRef keeps the slot holding exactly one counted reference to whatever model it
// points at.
TEST(GameAssets, AModelSlotHoldsOneReference)
{
    bzModel *a = bz_CreateModel(1, 3);
    bzModel *b = bz_CreateModel(1, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Counts are compared against the creation count, whatever that is.
    const int32_t start = a->refCount;
    bzModel *slot = nullptr;
    Game_SetModelRef(&slot, a);
    EXPECT_EQ(slot, a);
    EXPECT_EQ(a->refCount, start + 1);
    // Setting the model the slot already holds leaves the count unchanged.
    Game_SetModelRef(&slot, a);
    EXPECT_EQ(a->refCount, start + 1);
    // Switching models releases the old one and takes a reference on the new one.
    Game_SetModelRef(&slot, b);
    EXPECT_EQ(a->refCount, start);
    EXPECT_EQ(b->refCount, start + 1);
    // Null releases the held model and empties the slot.
    Game_SetModelRef(&slot, nullptr);
    EXPECT_EQ(b->refCount, start);
    EXPECT_EQ(slot, nullptr);
    // These drop the references taken at creation.
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);
}
} // namespace
