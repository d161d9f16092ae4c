/*
 * Tests the image map records, driven by name through lookup, creation, renaming, halving and
 * release. Lookups that name the same picture share one reference-counted record, and the last
 * release frees its texture. A name is matched without regard to case and is cut only at a final
 * extension. A missing picture is searched for in a fixed order of files and hooks. SolidImg
 * builds the image files the fixture's Put stores, and OpenLog records which files a lookup opens.
 * Each test releases what it takes, so bzgImage_count ends at 0.
 */
#include "ModelsTestSupport.h"

#include "ImgFileWriter.h"
#include "models/ImgFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Records every file name opened, then opens it as before.
class OpenLog
{
public:
    // Keeps the handlers in place, remembers their open in gNext and points gNames at this log,
    // and only then installs a set with just open filled in, so the first call to Open already has
    // somewhere to forward.
    OpenLog()
    {
        bz_FileIO_GetHandlers(&saved_);
        gNext = saved_.open;
        gNames = &names;
        bzFileIOHandlers hooks = {};
        hooks.open = Open;
        bz_FileIO_SetHandlers(&hooks);
    }
    // Puts back the saved handlers first. Clearing gNames afterwards means a stray call to Open
    // would still forward without touching a destroyed vector.
    ~OpenLog()
    {
        bz_FileIO_SetHandlers(&saved_);
        gNames = nullptr;
    }
    std::vector<std::string> names;

private:
    // Records the name, then hands the call to the handler that was installed before, so the file
    // opens just as it would without the log.
    static bzFileHandle *Open(const char *name, const char *mode)
    {
        if (gNames)
            gNames->push_back(name);
        return gNext(name, mode);
    }
    // These are static because Open is a plain function pointer with no object behind it. Two live
    // logs would share them, so the log in the inner block of the lookup-order test is gone before
    // the second one is made.
    static inline bzFileHandle *(*gNext)(const char *, const char *);
    static inline std::vector<std::string> *gNames;
    bzFileIOHandlers saved_;
};

// The layout is of kind 1 with width*height pixels all set to argb: the default 2x2 gives four
// equal pixels.
std::string SolidImg(uint32_t argb, uint32_t width = 2, uint32_t height = 2)
{
    ImgFileLayout layout;
    layout.kind = 1;
    layout.width = width;
    layout.height = height;
    layout.data = RawARGB(std::vector<uint32_t>(width * height, argb));
    return BuildImgFile(layout);
}

using ImgMapTest = ModelsTest;

// Lookup ignores case, so "WALL" returns the record "wall" made, and each lookup adds one to its
// count.
TEST_F(ImgMapTest, TwoLookupsShareOneRecordAndTwoReleasesFreeIt)
{
    Put("wall.img", SolidImg(0xFF102030));
    bz_IMGMAP *first = bz_GetImgMap("wall");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bzgImage_count, 1);
    EXPECT_STREQ(first->name, "wall");
    EXPECT_NE(first->flags & BZ_IMGMAP_TEXTURE, 0); // made after the load
    bz_IMGMAP *second = bz_GetImgMap("WALL");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(bz_FindImgMap("wall.img"), nullptr); // a stored name has no extension
    bz_ReleaseImgMap(second);
    EXPECT_EQ(bzgImage_count, 1);
    // With one reference left the texture is still held: slot 17 of the memory device has not been
    // called yet.
    EXPECT_EQ(bz_MemDevice_CallCount(17), 0u);
    bz_ReleaseImgMap(first);
    EXPECT_EQ(bzgImage_count, 0);
    EXPECT_EQ(bz_MemDevice_CallCount(17), 1u); // the texture freed once
    // Releasing null is a no-op, checked only by not crashing.
    bz_ReleaseImgMap(nullptr);
}

// A name is cut only at the dot of its extension: the dots of ".." and of a folder's name are
// part of it, so pictures named "..\FRONTEND\..." stay apart.
TEST_F(ImgMapTest, DotsOfFoldersAndOfDotDotStayInTheName)
{
    // The files are put with forward slashes while the lookups below use backslashes. The four
    // files serve five cases, because the last two cases name the same sky picture.
    Put("HUD/REPLAY.img", SolidImg(0xFF000001));
    Put("FRONTEND/BUTTON.img", SolidImg(0xFF000002));
    Put("FRONTEND/MOUSE_POINTER.img", SolidImg(0xFF000003));
    Put("maps.v2/sky.img", SolidImg(0xFF000004));
    const struct
    {
        const char *asked, *stored;
        uint32_t pixel;
    } cases[] = {
        {"HUD\\..\\FRONTEND\\BUTTON", "HUD\\..\\FRONTEND\\BUTTON", 0xFF000002},
        {"HUD\\..\\FRONTEND\\MOUSE_POINTER", "HUD\\..\\FRONTEND\\MOUSE_POINTER", 0xFF000003},
        {"HUD\\REPLAY", "HUD\\REPLAY", 0xFF000001},
        {"maps.v2\\sky", "maps.v2\\sky", 0xFF000004},
        {"maps.v2\\sky.img", "maps.v2\\sky", 0xFF000004},
    };
    std::vector<bz_IMGMAP *> images;
    for (const auto &c : cases)
    {
        bz_IMGMAP *image = bz_GetImgMap(c.asked);
        images.push_back(image);
        ASSERT_NE(image, nullptr) << c.asked;
        EXPECT_STREQ(image->name, c.stored) << c.asked;
        EXPECT_EQ(Pixel(image, 0, 0), c.pixel) << c.asked;
    }
    // Five lookups give four records: "maps.v2\\sky.img" is stored as "maps.v2\\sky" and returns
    // the record of the case before it.
    EXPECT_EQ(bzgImage_count, 4); // the two names of the sky are one picture
    EXPECT_EQ(images[3], images[4]);
    // Finding neither name shows that a lookup matches whole names, not prefixes or names cut at a
    // folder's dot.
    EXPECT_EQ(bz_FindImgMap("HUD\\."), nullptr);
    EXPECT_EQ(bz_FindImgMap("maps"), nullptr);
    for (bz_IMGMAP *image : images)
        bz_ReleaseImgMap(image);
    EXPECT_EQ(bzgImage_count, 0);

    // Made in code the same way: no extension, nothing cut.
    bz_IMGMAP *made = bz_CreateImgMap("..\\FRONTEND\\POPUP", BZ_IMAGE_8888, 2, 2, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "..\\FRONTEND\\POPUP");
    // Renaming cuts after the last dot whatever the ending, here ".tga", while the dot of the
    // folder "v1.2" stays.
    bz_RenameImgMap(made, "v1.2\\panel.tga");
    EXPECT_STREQ(made->name, "v1.2\\panel");
    bz_ReleaseImgMap(made);
}

// A name is looked up as the file it is read from: two names that differ after their last dot
// are two files and two pictures, while a final ".img" and the letters' case name the same one.
TEST_F(ImgMapTest, NamesThatDifferAfterTheirLastDotAreTwoPictures)
{
    const struct
    {
        const char *first, *firstFile, *second, *secondFile;
        bool onePicture;
    } cases[] = {
        {"sign.v1", "sign.v1.img", "sign.v2", "sign.v2.img", false},
        {"v1.0.2", "v1.0.2.img", "v1.0.3", "v1.0.3.img", false},
        {"f.img.bak", "f.img.bak", "f.img", "f.img", false},
        {"sign", "sign.img", "sign.v1", "sign.v1.img", false},
        {"sign.v1", "sign.v1.img", "sign.v1", "sign.v1.img", true},
        {"T1.img", "T1.img", "t1", "T1.img", true},
        {"t1", "t1.img", "T1.img", "t1.img", true},
        {"v1.0.2", "v1.0.2.img", "V1.0.2.img", "v1.0.2.img", true},
        // ".img" is taken as the file's own ending only in lower case: "A.IMG" reads
        // "A.IMG.img", another file than "a.img".
        {"A.IMG", "A.IMG.img", "a.img", "a.img", false},
        {"a.img", "a.img", "A.IMG", "A.IMG.img", false},
        {"f.img.bak", "f.img.bak", "f.img.bak.img", "f.img.bak.img", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        // The first file is always put. The second is put only when it names a different file;
        // otherwise the second lookup must come back to the first record.
        Put(c.firstFile, SolidImg(0xFF000001));
        if (!c.onePicture)
            Put(c.secondFile, SolidImg(0xFF000002));
        bz_IMGMAP *first = bz_GetImgMap(c.first);
        bz_IMGMAP *second = bz_GetImgMap(c.second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Pixel(first, 0, 0), 0xFF000001u);
        EXPECT_EQ(Pixel(second, 0, 0), c.onePicture ? 0xFF000001u : 0xFF000002u);
        EXPECT_EQ(first == second, c.onePicture);
        EXPECT_EQ(bzgImage_count, c.onePicture ? 1 : 2);
        bz_ReleaseImgMap(first);
        bz_ReleaseImgMap(second);
        // When both lookups share one record, its count is 2, so the two releases bring it to 0.
        EXPECT_EQ(bzgImage_count, 0);
    }

    // The image file reader asked on its own tells the two files apart as well.
    Put("f.img.bak", SolidImg(0xFF000001));
    Put("f.img", SolidImg(0xFF000002));
    bz_IMGMAP *backup = bz_GetImgMap("f.img.bak");
    // The file name is read as given, so this load gets f.img's own pixel and not the record kept
    // for "f.img.bak".
    bz_IMGMAP *image = bz_Image_Load("f.img");
    ASSERT_NE(backup, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF000002u);
    bz_ReleaseImgMap(backup);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgMapTest, LookupOrderIsTextureFilesThenImageFilesThenTheHook)
{
    // A null first argument asks for no copy of the previous folder.
    bz_SetImgMapFolder(nullptr, "Textures");
    // hookNames is static so the capture-less lambdas below, which must convert to plain function
    // pointers, can reach it.
    static std::vector<std::string> hookNames;
    hookNames.clear();
    bzgImage_missingHook = [](const char *name) -> bz_IMGMAP *
    {
        hookNames.push_back(std::string("missing ") + name);
        return nullptr;
    };
    bz_SetImgMapLoadedHook(
        [](bz_IMGMAP *image, const char *name)
        { hookNames.push_back(std::string(image ? "loaded " : "none ") + name); });
    {
        OpenLog log;
        EXPECT_EQ(bz_GetImgMap("Art\\wall"), nullptr);
        // For "Art\\wall" the folder copy comes before the given path, and ".tdx" comes before
        // ".img". The folder copy uses only the part of the name after its last backslash.
        const std::vector<std::string> expected = {"Textures\\wall.tdx", "Art\\wall.tdx",
                                                   "Textures\\wall.img", "Art\\wall.img"};
        EXPECT_EQ(log.names, expected);
    }
    // Once no file opens, the missing hook is asked first. The loaded hook is still called, here
    // with a null image.
    EXPECT_EQ(hookNames, (std::vector<std::string>{"missing Art\\wall", "none Art\\wall"}));

    // Without a folder only the name as given is tried.
    bz_SetImgMapFolder(nullptr, nullptr);
    // With no folder and ".tdx" files skipped, a single file name is left to try.
    bzgImage_skipTdx = 1;
    OpenLog log;
    EXPECT_EQ(bz_GetImgMap("Art\\wall"), nullptr);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Art\\wall.img"}));
}

TEST_F(ImgMapTest, TheImageFolderWinsAndTextureFilesWinOverImageFiles)
{
    bz_SetImgMapFolder(nullptr, "Textures");
    Put("Textures/wall.img", SolidImg(0xFF0000FF));
    Put("Art/wall.img", SolidImg(0xFFFF0000));
    bz_IMGMAP *image = bz_GetImgMap("Art\\wall");
    ASSERT_NE(image, nullptr);
    // The record takes the folder path as its name, which is why the bare "wall" below finds it.
    EXPECT_STREQ(image->name, "Textures\\wall");
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(bz_GetImgMap("wall"), image); // found through the folder path
    EXPECT_EQ(image->refCount, 2);
    bz_ReleaseImgMap(image);
    bz_ReleaseImgMap(image);

    Put("Textures/stone.img", SolidImg(0xFF00FF00));
    Put("Textures/stone.tdx", BuildTdxFile(0x0200, 8, 8, 0, 0, 21));
    bz_IMGMAP *stone = bz_GetImgMap("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_NE(stone->textureFlags & BZ_IMGTEX_PRECONVERTED, 0);
    EXPECT_EQ(stone->format, BZ_IMAGE_8888);
    // The release frees the record, so the next lookup reads the files again instead of returning
    // the one already made.
    bz_ReleaseImgMap(stone);
    // With ".tdx" files skipped, the ".img" beside it is read, so the image is not marked
    // preconverted and shows the solid image's pixel.
    bzgImage_skipTdx = 1;
    stone = bz_GetImgMap("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->textureFlags & BZ_IMGTEX_PRECONVERTED, 0);
    EXPECT_EQ(Pixel(stone, 1, 1), 0xFF00FF00u);
    bz_ReleaseImgMap(stone);
}

TEST_F(ImgMapTest, APreLoadHookAnswersFirst)
{
    static bz_IMGMAP *supplied;
    supplied = bz_CreateImgMap("made", BZ_IMAGE_8888, 2, 2, 0);
    // A nonzero return means the hook answered, and its result is returned as the lookup's result.
    // A return of 0 lets the usual search go on, and "other" has no file.
    bzgImage_preLoadHook = [](const char **name, bz_IMGMAP **result) -> int32_t
    {
        if (std::strcmp(*name, "special") != 0)
            return 0;
        *result = supplied;
        return 1;
    };
    EXPECT_EQ(bz_GetImgMap("special"), supplied);
    EXPECT_EQ(bz_GetImgMap("other"), nullptr);
    // The hook is cleared before the record it hands out is freed.
    bzgImage_preLoadHook = nullptr;
    bz_ReleaseImgMap(supplied);
}

TEST_F(ImgMapTest, CreationSetsFlagsFromFormatAndOptions)
{
    const struct
    {
        uint8_t format;
        uint32_t options;
        uint8_t flags;
        uint8_t textureFlags;
    } cases[] = {
        {BZ_IMAGE_565, 0, 0x00, 0x00},
        {BZ_IMAGE_8888, 0x0F, 0x01 | 0x08 | 0x40 | 0x80, 0x08},
        {BZ_IMAGE_1555, 0x01, 0x01 | 0x04, 0x00},
        {BZ_IMAGE_4444, 0x04, 0x08 | 0x40, 0x00},
        {BZ_IMAGE_ALPHA, 0x08, 0x08 | 0x80, 0x00},
        {14, 0x00, 0x01, 0x08}, // as if 0x03 had been given
        {14, 0x0C, 0x01, 0x08},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The name is given with ".img" to show that creation cuts the extension as well.
        bz_IMGMAP *image = bz_CreateImgMap("made.img", c.format, 16, 8, c.options);
        ASSERT_NE(image, nullptr);
        EXPECT_STREQ(image->name, "made");
        EXPECT_EQ(image->width, 16);
        EXPECT_EQ(image->height, 8);
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->flags, c.flags);
        EXPECT_EQ(image->textureFlags, c.textureFlags);
        EXPECT_EQ(image->refCount, 1);
        bz_ReleaseImgMap(image);
    }
    // A map made without a name has a null name and a hash of all ones until a rename gives it
    // one.
    bz_IMGMAP *unnamed = bz_CreateImgMap(nullptr, BZ_IMAGE_8888, 1, 1, 0);
    EXPECT_EQ(unnamed->name, nullptr);
    EXPECT_EQ(unnamed->nameHash, 0xFFFFFFFFu);
    bz_RenameImgMap(unnamed, "named.x");
    EXPECT_STREQ(unnamed->name, "named");
    bz_ReleaseImgMap(unnamed);
}

TEST_F(ImgMapTest, ARendererFailureFreesTheNewImage)
{
    // While slot 18 fails, a creation with option 1 returns null and leaves neither the count nor
    // the list holding the half-made map.
    bz_MemDevice_SetSlotResult(18, BZ_ERROR_TEXTURE_NOT_CREATED);
    EXPECT_EQ(bz_CreateImgMap("x", BZ_IMAGE_8888, 4, 4, 1), nullptr);
    EXPECT_EQ(bzgImage_count, 0);
    EXPECT_EQ(bzgImage_list, nullptr);
}

TEST_F(ImgMapTest, HalvingSamplesEveryStepAndCapsAt256)
{
    const struct
    {
        // sx and sy are the sampling steps: old size over new size. For 1024x512, halving gives
        // 512x256 and the 256 cap brings the width to 256, so the steps are 4 and 2, and new pixel
        // (5,7) comes from (20,14).
        int16_t width, height, newWidth, newHeight, sx, sy;
    } cases[] = {
        {1024, 512, 256, 256, 4, 2},
        {300, 300, 150, 150, 2, 2},
        {2, 3, 1, 1, 2, 3},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.width);
        bz_IMGMAP *image = bz_CreateImgMap("big", BZ_IMAGE_8888, c.width, c.height, 1);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(bzgRenderTable.PDLockImgMap(image, BZ_LOCK_WRITE), 0);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                bzgRenderTable.PDPutImgMapPixel(image, x, y, x & 0xFF, x >> 8, y & 0xFF, y >> 8);
        bzgRenderTable.PDUnlockImgMap(image);

        EXPECT_EQ(bz_HalveImgMap(image), image);
        EXPECT_EQ(image->width, c.newWidth);
        EXPECT_EQ(image->height, c.newHeight);
        EXPECT_NE(image->flags & BZ_IMGMAP_TEXTURE, 0); // the texture is remade
        // Only every fifth column of every seventh row is checked.
        for (int32_t y = 0; y < c.newHeight; y += 7)
            for (int32_t x = 0; x < c.newWidth; x += 5)
            {
                const int32_t ox = x * c.sx, oy = y * c.sy;
                // Pixel packs the four values from first to last into the high to low bytes,
                // matching the order they were given to PDPutImgMapPixel.
                const uint32_t expected = static_cast<uint32_t>(ox & 0xFF) << 24 | (ox >> 8) << 16 |
                                          (oy & 0xFF) << 8 | (oy >> 8);
                ASSERT_EQ(Pixel(image, x, y), expected) << x << "," << y;
            }
        bz_ReleaseImgMap(image);
    }

    bz_IMGMAP *thin = bz_CreateImgMap("thin", BZ_IMAGE_8888, 1, 8, 0);
    // A side of 1 cannot be halved: the call fails with an invalid parameter and leaves the width
    // as it was.
    EXPECT_EQ(bz_HalveImgMap(thin), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(thin->width, 1);
    bz_MemDevice_SetSlotResult(18, BZ_ERROR_TEXTURE_NOT_CREATED);
    bz_IMGMAP *square = bz_AllocImgMap("square");
    square->width = square->height = 8;
    square->format = BZ_IMAGE_8888;
    bz_MemDevice_SetSlotResult(18, 0);
    // With slot 18 succeeding, the map gets a texture, so the halving below has one to remake.
    bzgRenderTable.PDUpdateImgMapTexture(square);
    bz_MemDevice_SetSlotResult(18, BZ_ERROR_TEXTURE_NOT_CREATED);
    EXPECT_EQ(bz_HalveImgMap(square), nullptr); // the texture could not be remade
    // The pixels were already halved before the texture remake failed, so the new width stays.
    EXPECT_EQ(square->width, 4);
    bz_MemDevice_SetSlotResult(18, 0);
    bz_ReleaseImgMap(square);
    bz_ReleaseImgMap(thin);
}

TEST_F(ImgMapTest, FolderNamesAndMemory)
{
    char old[BZ_IMGMAP_FOLDER_SIZE];
    // A folder without a trailing backslash gets one, while an empty folder stays empty.
    bz_SetImgMapFolder(nullptr, "data\\Textures");
    EXPECT_STREQ(bzgImage_folder, "data\\Textures\\");
    bz_SetImgMapFolder(old, "other\\");
    EXPECT_STREQ(old, "data\\Textures\\");
    EXPECT_STREQ(bzgImage_folder, "other\\");
    bz_SetImgMapFolder(nullptr, "");
    EXPECT_STREQ(bzgImage_folder, "");

    // Both 0 and 13 are out of range and give the invalid name.
    EXPECT_STREQ(bz_ImageFormatName(0), "BZ_IMAGE_INVALID");
    EXPECT_STREQ(bz_ImageFormatName(13), "BZ_IMAGE_INVALID");
    EXPECT_STREQ(bz_ImageFormatName(1), "BZ_IMAGE_888");
    EXPECT_STREQ(bz_ImageFormatName(10), "BZ_IMAGE_CLUT4");
    EXPECT_STREQ(bz_ImageFormatName(12), "BZ_IMAGE_ALPHA");

    EXPECT_EQ(bz_GetImgMapMemory(), 0u);
    bz_IMGMAP *a = bz_CreateImgMap("a", BZ_IMAGE_8888, 4, 4, 0);
    bz_IMGMAP *b = bz_CreateImgMap("b", BZ_IMAGE_888, 2, 2, 0);
    bz_IMGMAP *c = bz_CreateImgMap("c", BZ_IMAGE_CLUT4, 3, 3, 0);
    bz_IMGMAP *d = bz_CreateImgMap("d", BZ_IMAGE_1555, 2, 1, 0);
    // The four maps count 64 for 4x4 at four bytes, 12 for 2x2 at three bytes, 4 for the 3x3 CLUT4
    // map and 4 for 2x1 at two bytes.
    EXPECT_EQ(bz_GetImgMapMemory(), 64u + 12u + 4u + 4u);
    // The list keeps creation order; a release from the middle keeps it linked.
    bz_ReleaseImgMap(b);
    // The list is circular: the head's prev is the last map, and a lone map links to itself.
    EXPECT_EQ(bzgImage_list, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, d);
    EXPECT_EQ(a->prev, d);
    bz_ReleaseImgMap(d);
    EXPECT_EQ(a->prev, c);
    bz_ReleaseImgMap(a);
    EXPECT_EQ(bzgImage_list, c);
    EXPECT_EQ(c->prev, c);
    c->refCount = 0; // a release at count 0 still frees it
    bz_ReleaseImgMap(c);
    EXPECT_EQ(bzgImage_count, 0);
}
} // namespace
