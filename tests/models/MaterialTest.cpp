/*
 * These tests cover materials: how they are created and what defaults they get, the default
 * material made when the library opens, colour and alpha handling, and how an update derives the
 * blend flags, active layers and vertex format from the layers. They also cover lookup by name,
 * resizing layers, copies, sorting and moving materials and images between lists, and the debug
 * listings. Each layer that holds an image takes a reference on it, so many checks follow an
 * image's refCount as layers gain or lose that image. The default material stays in the material
 * list throughout, which is why the material counts checked here include it.
 */
#include "models/Material.h"

#include "ModelsTestSupport.h"
#include "RawAllocFailure.h"
#include "models/ImgFill.h"
#include "core/Memory.h"
#include "core/NameHash.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using MaterialTest = ModelsTest;

TEST_F(MaterialTest, ANewMaterialHasItsDefaults)
{
    // A name with 1 gives one layer. The flag, specular and vertex format words are compared as
    // raw values. refCount starts at 1, so a single release frees the material.
    bzMaterial *m = bz_CreateMaterial("plain", 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 0x0006000Au);
    EXPECT_EQ(m->specular, 0xBFFC);
    EXPECT_EQ(m->red, 1.0f);
    EXPECT_EQ(m->green, 1.0f);
    EXPECT_EQ(m->blue, 1.0f);
    ASSERT_EQ(m->layerCount, 1);
    EXPECT_EQ(m->layers[0].alpha, 1.0f);
    EXPECT_EQ(m->layers[0].addressU, 1);
    EXPECT_EQ(m->layers[0].addressV, 1);
    EXPECT_EQ(m->layers[0].flags, 0x60);
    EXPECT_EQ(m->activeLayers, 1);
    EXPECT_EQ(m->vertexFormat, 0x284u);
    EXPECT_EQ(m->refCount, 1);
    // Creating a material also records a call on the memory device, and that call's first argument
    // must be this material.
    const bzMemDeviceCall *setup = bz_MemDevice_LastCall(65);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->args[0], reinterpret_cast<uintptr_t>(m));
    EXPECT_EQ(static_cast<int64_t>(setup->args[1]), -17);
    bz_ReleaseMaterial(m);
}

TEST_F(MaterialTest, TheMaterialFolderIsKeptWithABackslash)
{
    char old[BZ_MATERIAL_FOLDER_SIZE];
    // Setting the folder adds a trailing backslash. MaterialFolderPath keeps only what follows the
    // last backslash of its argument and puts the folder before it, so Props\Chair gives
    // data\Textures\Chair.
    bz_SetMaterialFolder(nullptr, "data\\Textures");
    EXPECT_STREQ(bzgMaterial_folder, "data\\Textures\\");
    EXPECT_STREQ(MaterialFolderPath("Props\\Chair"), "data\\Textures\\Chair");
    // Passing a buffer copies out the current folder, and a null folder clears it. With no folder
    // set, MaterialFolderPath returns null.
    bz_SetMaterialFolder(old, nullptr);
    EXPECT_STREQ(old, "data\\Textures\\");
    EXPECT_STREQ(bzgMaterial_folder, "");
    EXPECT_EQ(MaterialFolderPath("Chair"), nullptr);
}

TEST_F(MaterialTest, TheDefaultMaterialIsGrey)
{
    // The default material exists once the library is open. Its red and blue are 160/255, about
    // 0.627. Lookup ignores case, so default finds it.
    bzMaterial *m = bz_GetDefaultMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->fullName, "Default");
    EXPECT_EQ(m->flags & 0x40000001u, 0x40000001u);
    EXPECT_FLOAT_EQ(m->red, 160.0f / 255.0f);
    EXPECT_FLOAT_EQ(m->blue, 160.0f / 255.0f);
    EXPECT_EQ(m->layers[0].alpha, 1.0f);
    EXPECT_EQ(bz_FindMaterial("default"), m);
    EXPECT_EQ(bz_MemDevice_CallCount(64), 1u); // the back end was told at the opening
}

// Opening the library again replaces the default material: the first one is released, so
// the second opening holds no more memory than the first.
TEST_F(MaterialTest, OpeningTheLibraryAgainReleasesTheFirstDefaultMaterial)
{
    // The stats are taken after the fixture's own opening, so any block leaked by the three
    // reopenings shows up as a change in block count or bytes in use.
    bzMemStats before = {}, after = {};
    bz_Mem_GetStats(&before);
    const bzMaterial *first = bz_GetDefaultMaterial();
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i)
        bz_OpenMaterialLibrary();
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    ASSERT_NE(bz_GetDefaultMaterial(), nullptr);
    EXPECT_STREQ(bz_GetDefaultMaterial()->fullName, "Default");
    // After the reopenings, the list holds only the newest default material, at its head.
    EXPECT_EQ(bzgMaterial_count, 1);
    EXPECT_EQ(bzgMaterial_list, bz_GetDefaultMaterial());
}

TEST_F(MaterialTest, AColourWithAlphaBelowOneMakesABlendedMaterial)
{
    // The colour word is read as alpha in the top byte, then red, green and blue. 0x80FF0000 gives
    // alpha 128/255 (about 0.502), red 1, and green and blue 0. Alpha below one sets the blended
    // flag.
    bzMaterial *m = bz_CreateMaterialWithColour("red", 0x80FF0000);
    EXPECT_EQ(m->red, 1.0f);
    EXPECT_EQ(m->green, 0.0f);
    EXPECT_EQ(m->blue, 0.0f);
    EXPECT_FLOAT_EQ(m->layers[0].alpha, 128.0f / 255.0f);
    EXPECT_NE(m->flags & BZ_MATERIAL_BLENDED, 0u);
    // Setting 0x12345678 returns 0 and gives green 0x56/255, about 0.337. The device's last call
    // of the same kind now carries 1 as its second argument.
    EXPECT_EQ(bz_SetMaterialColour(m, 0x12345678), 0);
    EXPECT_FLOAT_EQ(m->green, 0x56 / 255.0f);
    EXPECT_EQ(static_cast<int64_t>(bz_MemDevice_LastCall(65)->args[1]), 1);
    EXPECT_EQ(bz_SetMaterialColour(nullptr, 0), BZ_ERROR_NOT_A_MATERIAL);
    bz_ReleaseMaterial(m);
}

TEST_F(MaterialTest, UpdateClampsAlphaAndDerivesTheBlend)
{
    bzMaterial *m = bz_CreateMaterial("m", 1);
    // A layer using this 8888 image can make the material blended even at full alpha, as the last
    // case shows.
    bz_IMGMAP *withAlpha = bz_CreateImgMap("a", BZ_IMAGE_8888, 2, 2, 0);
    const struct
    {
        float alpha;
        uint8_t texCoordKind;
        uint8_t blendKind;
        bool image;
        float clamped;
        bool blended;
    } cases[] = {
        {1.5f, 0, 0, false, 1.0f, false}, {-0.2f, 0, 0, false, 0.0f, true},
        {0.5f, 9, 0, false, 0.5f, false}, {0.5f, 7, 0, false, 0.5f, false},
        {0.5f, 10, 3, true, 0.5f, false}, {1.0f, 0, 2, false, 1.0f, true},
        {1.0f, 0, 0, true, 1.0f, true},
    };
    // Each case writes the layer's alpha, coordinate kind and blend kind, and attaches the image
    // or not. It then checks the clamped alpha and the blended flag. Alpha 1.5 clamps to 1 and
    // stays opaque, while -0.2 clamps to 0 and blends. Alpha 0.5 with coordinate kind 9, 7 or 10
    // does not blend. Blend kind 2 blends even at full alpha.
    for (const auto &c : cases)
    {
        bzMaterialLayer &layer = m->layers[0];
        layer.alpha = c.alpha;
        layer.texCoordKind = c.texCoordKind;
        layer.blendKind = c.blendKind;
        bz_SetMaterialLayerTexture(m, 0, c.image ? withAlpha : nullptr);
        bz_UpdateMaterial(m, 4);
        EXPECT_EQ(layer.alpha, c.clamped) << c.alpha;
        EXPECT_EQ((m->flags & BZ_MATERIAL_BLENDED) != 0, c.blended)
            << c.alpha << " " << int(c.texCoordKind);
    }
    // Always blended; additive kinds; lighting allowed sets the derived bit 0x4.
    m->layers[0].texCoordKind = 0;
    m->layers[0].alpha = 1.0f;
    bz_SetMaterialLayerTexture(m, 0, nullptr);
    // Writing flags as a whole drops the bits left by the loop, so the always-blended flag is the
    // only input. It yields blended with no derived bits.
    m->flags = BZ_MATERIAL_ALWAYS_BLENDED;
    bz_UpdateMaterial(m, 4);
    EXPECT_NE(m->flags & BZ_MATERIAL_BLENDED, 0u);
    EXPECT_EQ(m->derivedFlags, 0u);
    m->flags = BZ_MATERIAL_LIGHTING;
    m->layers[0].texCoordKind = 4;
    bz_UpdateMaterial(m, 4);
    EXPECT_NE(m->flags & BZ_MATERIAL_ADDITIVE_LAYER, 0u);
    EXPECT_EQ(m->derivedFlags, BZ_MATDERIVED_EXTRA);
    m->layers[0].flags |= BZ_LAYER_OFF; // a disabled layer counts for nothing
    m->flags = 0;
    bz_UpdateMaterial(m, 4);
    // With its only layer disabled the material has no active layers, and the additive bit is
    // cleared as well.
    EXPECT_EQ(m->activeLayers, 0);
    EXPECT_EQ(m->flags & BZ_MATERIAL_ADDITIVE_LAYER, 0u);
    bz_ReleaseMaterial(m);
    // The image survives because the test holds its own reference. Releasing the material gave
    // back the layer's reference.
    EXPECT_EQ(withAlpha->refCount, 1);
    bz_ReleaseImgMap(withAlpha);
}

TEST_F(MaterialTest, TexturedLayersSetTheVertexFormat)
{
    bzMaterial *m = bz_CreateMaterial("vf", 0);
    bz_IMGMAP *image = bz_CreateImgMap("t", BZ_IMAGE_565, 2, 2, 0);
    // The material is created with 0 layers and then grown to three. The new layers follow the
    // defaults shown in the growth test.
    ASSERT_EQ(bz_ResizeMaterialLayers(m, 3), 0);
    bz_SetMaterialLayerTexture(m, 0, image);
    bz_SetMaterialLayerTexture(m, 1, image);
    EXPECT_EQ(m->vertexFormat, 0x4u + 0x2000 + 0x8000 + 0x280);
    // A new material allows lighting (flag 0x8), which sets the derived bit 0x4.
    EXPECT_EQ(m->derivedFlags, BZ_MATDERIVED_SET0 | BZ_MATDERIVED_SET1 | BZ_MATDERIVED_EXTRA);
    // All three layers count as active even though only two have images, so the last active index
    // is 2.
    EXPECT_EQ(m->activeLayers, 3);
    EXPECT_EQ(m->lastActiveLayer, 2);
    m->layers[1].texCoordKind = 11; // generated coordinates use no set
    m->flags |= BZ_MATERIAL_VERTEX_COLOURS;
    bz_UpdateMaterial(m, 4);
    // With layer 1 on generated coordinates and vertex colours switched on, the format sum
    // changes: 0x2000 becomes 0x1000 and 0x400 is added.
    EXPECT_EQ(m->vertexFormat, 0x4u + 0x1000 + 0x8000 + 0x400 + 0x280);
    // Two textured layers plus the test's own reference make 3. Releasing the material brings the
    // count back to 1.
    EXPECT_EQ(image->refCount, 3);
    bz_ReleaseMaterial(m);
    EXPECT_EQ(image->refCount, 1);
    bz_ReleaseImgMap(image);
}

TEST_F(MaterialTest, NamesAreFoundByShortNameAndByFullPath)
{
    // The .MTL extension is dropped. The full name keeps the folder, and the short name is what
    // follows the last backslash. Lookup accepts either name and ignores case, but it does not
    // match the name with its extension or a different folder.
    bzMaterial *m = bz_CreateMaterial("Props\\Chair.MTL", 1);
    EXPECT_STREQ(m->fullName, "Props\\Chair");
    EXPECT_STREQ(m->shortName, "Chair");
    EXPECT_EQ(bz_FindMaterial("Chair"), m);
    EXPECT_EQ(bz_FindMaterial("chair"), m);
    EXPECT_EQ(bz_FindMaterial("props\\chair"), m);
    EXPECT_EQ(bz_FindMaterial("Chair.MTL"), nullptr);
    EXPECT_EQ(bz_FindMaterial("Other\\Chair"), nullptr);
    // MaterialHasName uses the same case-insensitive rule. It returns the material on a match and
    // null otherwise.
    EXPECT_EQ(MaterialHasName(m, "CHAIR"), m);
    EXPECT_EQ(MaterialHasName(m, "props\\CHAIR"), m);
    EXPECT_EQ(MaterialHasName(m, "table"), nullptr);
    bz_ReleaseMaterial(m);
}

TEST_F(MaterialTest, LayersGrowWithAlternatingSetsAndShrinkReleasingImages)
{
    bzMaterial *m = bz_CreateMaterial("grow", 1);
    // Growing from one layer to six gives each new layer the first layer's defaults, with
    // coordinate sets alternating 0 and 1 by index.
    ASSERT_EQ(bz_ResizeMaterialLayers(m, 6), 0);
    ASSERT_EQ(m->layerCount, 6);
    const uint8_t sets[] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(m->layers[i].texCoordSet, sets[i]) << i;
        EXPECT_EQ(m->layers[i].alpha, 1.0f) << i;
        EXPECT_EQ(m->layers[i].addressU, 1) << i;
    }
    EXPECT_EQ(m->layers[0].flags, 0x60);
    bz_IMGMAP *image = bz_CreateImgMap("t", BZ_IMAGE_565, 2, 2, 0);
    bz_SetMaterialLayerTexture(m, 5, image);
    bz_SetMaterialLayerTexture(m, 6, image); // outside: ignored
    EXPECT_EQ(image->refCount, 2);
    const bzM23 transform = {{{1, 2}, {3, 4}, {5, 6}}};
    // In this call the layer index comes before the material. The layer ends up with a transform
    // holding the same bytes as the one passed.
    EXPECT_EQ(bz_SetMaterialTransformPtr(4, m, &transform), 0);
    ASSERT_NE(m->layers[4].transform, nullptr);
    EXPECT_EQ(std::memcmp(m->layers[4].transform, &transform, sizeof transform), 0);
    // Shrinking to two layers drops layer 5 and gives back its image reference.
    ASSERT_EQ(bz_ResizeMaterialLayers(m, 2), 0);
    EXPECT_EQ(image->refCount, 1);
    // Asking for a layer past the end grows the array rather than failing, so index 7 makes 8
    // layers. A null material gives null.
    EXPECT_NE(bz_GetMaterialLayer(m, 7), nullptr); // grows to 8
    EXPECT_EQ(m->layerCount, 8);
    EXPECT_EQ(bz_GetMaterialLayer(nullptr, 0), nullptr);
    bz_ReleaseMaterial(m);
    bz_ReleaseImgMap(image);
}

TEST_F(MaterialTest, RawImagesOnlyGoToExistingLayers)
{
    bzMaterial *m = bz_CreateMaterial("raw", 1);
    bz_IMGMAP *image = bz_CreateImgMap("t", BZ_IMAGE_565, 2, 2, 0);
    // The raw setter stores the pointer and the alpha but adds no reference, and it works only on
    // existing layers. With one layer, indices 1, 7, 8 and -1 are refused, and so is a null
    // material.
    EXPECT_EQ(bz_SetMaterialLayerImageRaw(m, 0, image, 0.25f), 0);
    EXPECT_EQ(m->layers[0].image, image);
    EXPECT_EQ(m->layers[0].alpha, 0.25f);
    EXPECT_EQ(image->refCount, 1); // not counted
    for (int32_t index : {1, 7, 8, -1})
        EXPECT_EQ(bz_SetMaterialLayerImageRaw(m, index, image, 1.0f), BZ_ERROR_INVALID_PARAMETER)
            << index;
    EXPECT_EQ(bz_SetMaterialLayerImageRaw(nullptr, 0, image, 1.0f), BZ_ERROR_INVALID_PARAMETER);
    m->layers[0].image = nullptr; // the raw pointer holds no reference to give back
    bz_ReleaseMaterial(m);
    bz_ReleaseImgMap(image);
}

TEST_F(MaterialTest, CountedReleasesAndTextureHandles)
{
    bz_IMGMAP *image = bz_CreateImgMap("tex", BZ_IMAGE_8888, 2, 2, 0);
    // A material made from a texture handle has no name. It puts the image on layer 0 and takes
    // its own reference to it.
    bzMaterial *m = bz_CreateMaterialFromTextureHandle(image);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fullName, nullptr);
    EXPECT_EQ(m->layers[0].image, image);
    EXPECT_EQ(image->refCount, 2);
    EXPECT_NE(m->flags & BZ_MATERIAL_BLENDED, 0u); // the image has alpha
    // After the test gives back its reference, the material holds the only one, so the image lives
    // exactly as long as the material.
    bz_ReleaseImgMap(image);
    // An AddRef followed by a Release leaves the material alive, so the count stays at 2 together
    // with the default.
    bz_AddRefMaterial(m);
    bz_ReleaseMaterial(m);
    EXPECT_EQ(bzgMaterial_count, 2);
    EXPECT_EQ(image->refCount, 1);
    // The last release frees the material, and with it the image.
    bz_ReleaseMaterial(m);
    EXPECT_EQ(bzgMaterial_count, 1);
    EXPECT_EQ(bzgImage_count, 0);
    bz_ReleaseMaterial(nullptr);

    // The file written is wall.img, while the material is asked for by the name wall alone. The
    // loaded image's only reference is the material's.
    Put("wall.img", std::string("IMAGEMAP\x00\x01\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x01\x00\x01\x00"
                                "\xFF\x01\x02\x03",
                                28));
    m = bz_CreateMaterialFromImageName("wall");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->layers[0].image->refCount, 1);
    bz_ReleaseMaterial(m);
    EXPECT_EQ(bz_CreateMaterialFromImageName("nothing"), nullptr);
}

TEST_F(MaterialTest, CopiesAndDuplicatesOwnTheirLayers)
{
    bz_IMGMAP *image = bz_CreateImgMap("tex", BZ_IMAGE_8888, 2, 2, 0);
    bzMaterial *source = bz_CreateMaterial("Set\\Source", 0);
    bz_ResizeMaterialLayers(source, 2);
    bz_SetMaterialLayerTexture(source, 1, image);
    const bzM23 transform = {{{1, 0}, {0, 1}, {0.5f, 0.5f}}};
    bz_SetMaterialTransformPtr(1, source, &transform);
    source->red = 0.25f;
    source->materialWord = 77;

    // A duplicate copies the name, colour, material word and layers into a new array. It takes one
    // more reference per textured layer, gives the copy its own transform, and resets refCount to
    // 1.
    bzMaterial *copy = bz_DuplicateMaterial(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->fullName, "Set\\Source");
    EXPECT_STREQ(copy->shortName, "Source");
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->red, 0.25f);
    EXPECT_EQ(copy->materialWord, 77u);
    ASSERT_EQ(copy->layerCount, 2);
    EXPECT_NE(copy->layers, source->layers);
    EXPECT_EQ(copy->layers[1].image, image);
    EXPECT_EQ(image->refCount, 3);
    ASSERT_NE(copy->layers[1].transform, nullptr);
    EXPECT_NE(copy->layers[1].transform, source->layers[1].transform);

    const char *name = "Other\\Place\\Name";
    // The second pointer marks where the short name starts. name + 6 skips Other\, so the short
    // name is Place\Name. Copying over a material that already used the image leaves the count at
    // 3.
    EXPECT_EQ(bz_CopyMaterial(copy, source, name, name + 6), 0);
    EXPECT_STREQ(copy->fullName, "Other\\Place\\Name");
    EXPECT_STREQ(copy->shortName, "Place\\Name");
    EXPECT_EQ(image->refCount, 3);

    bz_ReleaseMaterial(source);
    bz_ReleaseMaterial(copy);
    // Each release gives back its layer's reference, which leaves only the test's.
    EXPECT_EQ(image->refCount, 1);
    bz_ReleaseImgMap(image);
}

TEST_F(MaterialTest, ACopyStoresTheNameAsGiven)
{
    // Creation drops the extension once: Set\x.abc.MTL is stored as Set\x.abc.
    bzMaterial *source = bz_CreateMaterial("Set\\x.abc.MTL", 0);
    ASSERT_STREQ(source->fullName, "Set\\x.abc");

    // Without a name the copy takes the source's full name whole, dot and all.
    bzMaterial *duplicate = bz_DuplicateMaterial(source);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_STREQ(duplicate->fullName, "Set\\x.abc");
    EXPECT_STREQ(duplicate->shortName, "x.abc");
    EXPECT_EQ(duplicate->nameHash, bz_HashString("Set\\x.abc"));
    EXPECT_EQ(bz_FindMaterial("x.abc"), source); // the first in list order; both answer to it

    // A given name is copied as it stands, its extension included.
    const char *name = "X\\a.MTL";
    // name + 2 skips X\, so the short name is a.MTL, and the hash is taken of the full name
    // exactly as given.
    EXPECT_EQ(bz_CopyMaterial(duplicate, source, name, name + 2), 0);
    EXPECT_STREQ(duplicate->fullName, "X\\a.MTL");
    EXPECT_STREQ(duplicate->shortName, "a.MTL");
    EXPECT_EQ(duplicate->nameHash, bz_HashString("X\\a.MTL"));
    // Lookup by full name ignores case and includes the extension.
    EXPECT_EQ(bz_FindMaterial("x\\A.mtl"), duplicate);

    bz_ReleaseMaterial(duplicate);
    bz_ReleaseMaterial(source);
}

TEST_F(MaterialTest, SortingAndMovingKeepTheListWhole)
{
    bzMaterial *c = bz_CreateMaterial("c", 0);
    bzMaterial *a = bz_CreateMaterial("a", 0);
    bzMaterial *b1 = bz_CreateMaterial("b", 0);
    bzMaterial *b2 = bz_CreateMaterial("b", 0);
    // The compare is strcmp on short names, so it is case-sensitive. The sort rearranges the list
    // pointed to by its last argument.
    bz_SortMaterials([](const bzMaterial *x, const bzMaterial *y) -> int32_t
                     { return std::strcmp(x->shortName, y->shortName); },
                     &bzgMaterial_list);
    // "Default" sorts first (upper case), equal names keep their order.
    const bzMaterial *order[] = {bzgMaterial_default, a, b1, b2, c};
    // Walking by next ends in null, while the head's prev points at the tail, c.
    const bzMaterial *m = bzgMaterial_list;
    for (const bzMaterial *expected : order)
    {
        ASSERT_EQ(m, expected);
        m = m->next;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(bzgMaterial_list->prev, c);

    bzMaterial *first = nullptr;
    // Each move appends to the list given. a goes first into the empty list and the default
    // follows it, which leaves b1 at the head of the main list.
    bz_MoveMaterialToListEnd(a, &first);
    bz_MoveMaterialToListEnd(bzgMaterial_default, &first);
    EXPECT_EQ(first, a);
    EXPECT_EQ(bzgMaterial_list, b1);
    EXPECT_EQ(bzgMaterial_list->prev, bzgMaterial_default);
    EXPECT_EQ(a->next, bzgMaterial_default);

    bz_IMGMAP *i1 = bz_CreateImgMap("i1", BZ_IMAGE_565, 1, 1, 0);
    bz_IMGMAP *i2 = bz_CreateImgMap("i2", BZ_IMAGE_565, 1, 1, 0);
    bz_IMGMAP *i3 = bz_CreateImgMap("i3", BZ_IMAGE_565, 1, 1, 0);
    bz_SetMaterialLayerTexture(b2, 0, i1);
    int32_t count = -1;
    // Moving b2's images to the end of the image list counts them. b2 has one image, i1, which
    // moves after i3, leaving i2 at the head.
    bz_MoveMaterialImagesToListEnd(b2, 0, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bzgImage_list, i2);
    EXPECT_EQ(i3->next, i1);
    for (bzMaterial *x : {a, b1, b2, c})
        bz_ReleaseMaterial(x);
    for (bz_IMGMAP *x : {i1, i2, i3})
        bz_ReleaseImgMap(x);
}
} // namespace

namespace
{
// What a listing wrote to the debug stream.
template <typename Fn> std::string DebugTextOf(Fn fn)
{
    // Closing the stream and deleting the file first means the text read back holds only what fn
    // writes. Closing again afterwards gets that text into the file before it is read.
    bz_DebugOutput_CloseDefault();
    std::remove("MOTHER.TXT");
    fn();
    bz_DebugOutput_CloseDefault();
    return ReadWholeFile("MOTHER.TXT");
}

TEST_F(MaterialTest, ATransformWithNoMemoryToGrowTheLayersSaysSo)
{
    bzMaterial *m = bz_CreateMaterial("moving", 1);
    const bzM23 transform = {{{1, 2}, {3, 4}, {5, 6}}};
    int32_t result = -1;
    const std::string text = DebugTextOf(
        [&]
        {
            bz_DebugPrint("open"); // the debug stream is open before memory runs out
            RawAllocFailure failure;
            // While the failure object lives, allocation fails, so the growth needed to reach
            // index 5 cannot happen. The call returns 14, the material keeps its one layer, and
            // the error is named in the debug stream.
            result = bz_SetMaterialTransformPtr(5, m, &transform);
        });
    EXPECT_EQ(result, 14);
    EXPECT_EQ(m->layerCount, 1);
    EXPECT_NE(text.find("bz_SetMaterialTransformPtr::BZ_ERROR_NO_MEMORY"), std::string::npos)
        << text;
    bz_ReleaseMaterial(m);
}

TEST_F(MaterialTest, ListingsNameEveryMaterialAndEveryImageLeft)
{
    bzMaterial *named = bz_CreateMaterial("data\\stone", 1);
    // A material with a null name is still listed, under placeholder text. Each entry is indented
    // by three spaces below the Materials:: heading.
    bzMaterial *unnamed = bz_CreateMaterial(nullptr, 1);
    const std::string materials = DebugTextOf([] { bz_ListMaterials(); });
    EXPECT_NE(materials.find("Materials::"), std::string::npos) << materials;
    EXPECT_NE(materials.find("   Default"), std::string::npos) << materials;
    EXPECT_NE(materials.find("   data\\stone"), std::string::npos) << materials;
    EXPECT_NE(materials.find("   no name availble"), std::string::npos) << materials;
    bz_ReleaseMaterial(named);
    bz_ReleaseMaterial(unnamed);

    bz_IMGMAP *image = bz_MakeColourImgMap("leftover", BZ_IMAGE_888, 4, 0xFFFFFFFF);
    // An image that is still alive is reported by count and by name. Once it is released, the
    // check writes nothing.
    const std::string images = DebugTextOf([] { bz_CheckImgMapsReleased(); });
    EXPECT_NE(images.find("ImageMaps::Not all image maps were deleted. bzgImage_count == 1"),
              std::string::npos)
        << images;
    EXPECT_NE(images.find("Image map not deleted, name[leftover]."), std::string::npos) << images;
    bz_ReleaseImgMap(image);
    // Nothing left: nothing to say.
    EXPECT_EQ(DebugTextOf([] { bz_CheckImgMapsReleased(); }).find("Not all"), std::string::npos);
}
} // namespace
