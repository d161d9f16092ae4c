// The data paths: their forms under DATA, the text files they open (".TXT" added unless the
// name has an extension), paths too long for their buffer, file existence and the attached
// game data of a lump's ancestors.
#include "game/common/DataPaths.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace
{
class DataPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mkdir("DATA", 0755);
        mkdir("DATA/FRONTEND", 0755);
        mkdir("DATA/VEHICLES", 0755);
        mkdir("DATA/VEHICLES/LIMO", 0755);
        // HELP is written only under FRONTEND, which is why opening it with no folder fails
        // further down, and GRID.DAT already has an extension, so the opener must keep it instead
        // of adding ".TXT".
        WriteWholeFile("DATA/COLOURS.TXT", "[COLOURS] top\n");
        WriteWholeFile("DATA/FRONTEND/HELP.TXT", "[HELP] frontend\n");
        WriteWholeFile("DATA/FRONTEND/GRID.DAT", "[GRID] extension kept\n");
        WriteWholeFile("DATA/VEHICLES/LIMO/CAR.TXT", "[CAR] limo\n");
    }
    // The first line of a reader's text, and the reader closed; "" for none.
    static std::string FirstLine(bzTextReader *reader)
    {
        // A failed open yields "", so a missing file and an empty first line compare the same;
        // only a non-null reader is closed.
        if (!reader)
            return "";
        // The string is built from exactly size bytes, so the text need not end in a terminator.
        std::string text(reinterpret_cast<const char *>(reader->text),
                         static_cast<size_t>(reader->size));
        // The text has already been copied into the string, so closing the reader here does not
        // invalidate what is returned.
        bz_Text_Close(reader);
        // With no newline, find gives npos and substr keeps the whole text.
        return text.substr(0, text.find('\n'));
    }

    ScopedTempDir dir_;
};

TEST_F(DataPathsTest, PathFormsUnderData)
{
    char out[GAME_PATH_SIZE];
    // Each call returns 1 when built, and the separators are backslashes, while SetUp created the
    // tree with forward slashes; the opens below find those files all the same.
    EXPECT_EQ(Path_MakeDataFilePath(out, "VEHICLES", "LIMO", "CARBODY"), 1);
    EXPECT_STREQ(out, "DATA\\VEHICLES\\LIMO\\CARBODY");
    // The folder argument comes after the name but is placed before it in the path; null leaves
    // the folder out.
    EXPECT_EQ(Path_MakeDataPath(out, "COLOURS", nullptr), 1);
    EXPECT_STREQ(out, "DATA\\COLOURS");
    EXPECT_EQ(Path_MakeDataPath(out, "HELP", "FRONTEND"), 1);
    EXPECT_STREQ(out, "DATA\\FRONTEND\\HELP");
}

TEST_F(DataPathsTest, TextFilesOpenWithTheirExtension)
{
    EXPECT_EQ(FirstLine(Path_OpenDataTextFile("COLOURS", nullptr)), "[COLOURS] top");
    EXPECT_EQ(FirstLine(Path_OpenDataTextFile("HELP", "FRONTEND")), "[HELP] frontend");
    // "GRID.DAT" already has an extension, so nothing is appended; with ".TXT" added it would not
    // match the file written in SetUp.
    EXPECT_EQ(FirstLine(Path_OpenDataTextFile("GRID.DAT", "FRONTEND")), "[GRID] extension kept");
    // Both the open and the read form of a sub-file give the same text for the same three
    // components.
    EXPECT_EQ(FirstLine(Path_OpenDataSubTextFile("VEHICLES", "LIMO", "CAR")), "[CAR] limo");
    EXPECT_EQ(FirstLine(Path_ReadDataTextFile("VEHICLES", "LIMO", "CAR")), "[CAR] limo");
    // Letter case does not matter to the file layer.
    EXPECT_EQ(FirstLine(Path_OpenDataTextFile("help", "frontend")), "[HELP] frontend");
    EXPECT_EQ(Path_OpenDataTextFile("MISSING", nullptr), nullptr);
    // HELP.TXT exists only under FRONTEND, so with no folder the lookup fails rather than
    // searching subfolders.
    EXPECT_EQ(Path_OpenDataTextFile("HELP", nullptr), nullptr);
}

TEST_F(DataPathsTest, FilesExistByNameAndExtension)
{
    EXPECT_EQ(Path_DataFileExists("COLOURS", "TXT", nullptr), 1);
    EXPECT_EQ(Path_DataFileExists("HELP", "TXT", "FRONTEND"), 1);
    // The extension is part of the lookup: HELP.DAT does not exist even though HELP.TXT does.
    EXPECT_EQ(Path_DataFileExists("HELP", "DAT", "FRONTEND"), 0);
    EXPECT_EQ(Path_DataSubFileExists("CAR", "TXT", "VEHICLES", "LIMO"), 1);
    EXPECT_EQ(Path_DataSubFileExists("CAR", "TXT", "VEHICLES", "BUS"), 0);
}

TEST_F(DataPathsTest, PathsThatWouldNotFitAreNotBuilt)
{
    char out[GAME_PATH_SIZE];
    // "DATA\F\" takes 7 characters: a name of 248 fits in 255 and a terminator, 249 not.
    const std::string fits(248, 'n');
    // Trace: 7 + 248 = 255 characters, plus the terminator, is 256 bytes.
    EXPECT_EQ(Path_MakeDataPath(out, fits.c_str(), "F"), 1);
    EXPECT_EQ(std::string(out).size(), 255u);
    const std::string tooLong(249, 'n');
    EXPECT_EQ(Path_MakeDataPath(out, tooLong.c_str(), "F"), 0);
    // A refused path leaves an empty string in out, not a truncated one.
    EXPECT_STREQ(out, "");
    const std::string huge(100000, 'x');
    // A 100000-character component checks that length is refused in every position, not only the
    // name.
    EXPECT_EQ(Path_MakeDataFilePath(out, huge.c_str(), "A", "B"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Path_MakeDataFilePath(out, "A", huge.c_str(), "B"), 0);
    // Each opener and existence check refuses an over-long component instead of touching a
    // truncated path.
    EXPECT_EQ(Path_OpenDataTextFile(huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(Path_OpenDataTextFile("HELP", huge.c_str()), nullptr);
    EXPECT_EQ(Path_OpenDataSubTextFile(huge.c_str(), "X", "HELP"), nullptr);
    EXPECT_EQ(Path_ReadDataTextFile("VEHICLES", "LIMO", huge.c_str()), nullptr);
    EXPECT_EQ(Path_DataFileExists(huge.c_str(), "TXT", nullptr), 0);
    EXPECT_EQ(Path_DataSubFileExists("CAR", "TXT", huge.c_str(), "LIMO"), 0);
}

// The lookup starts at the lump itself and climbs to its parents, returning the first appData
// found plus 16 bytes.
TEST_F(DataPathsTest, AttachedDataIsTheFirstAncestorsPayload)
{
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *middle = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "middle");
    bzLump *leaf = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "leaf");
    // Attach returns 0 on success; the chain is root, then middle, then leaf.
    ASSERT_EQ(bz_Lump_Attach(root, middle), 0);
    ASSERT_EQ(bz_Lump_Attach(middle, leaf), 0);
    // Thirty-two bytes keep the returned pointer, 16 bytes in, inside each array.
    uint8_t outer[32] = {};
    uint8_t inner[32] = {};
    EXPECT_EQ(Path_FindAttachedData(leaf), nullptr);
    EXPECT_EQ(Path_FindAttachedData(nullptr), nullptr);
    root->appData = outer;
    // Leaf and middle have no data, so the search climbs two levels to root.
    EXPECT_EQ(Path_FindAttachedData(leaf), outer + 16);
    middle->appData = inner;
    // The nearer ancestor wins once middle has data.
    EXPECT_EQ(Path_FindAttachedData(leaf), inner + 16);
    // The lump's own appData counts: root has no parent, yet its own buffer is found.
    EXPECT_EQ(Path_FindAttachedData(root), outer + 16);
    // Cleared so that no lump still points at these stack arrays when the tree is destroyed.
    root->appData = nullptr;
    middle->appData = nullptr;
    // Only the root is passed, since the children are destroyed with it.
    bz_Lump_DestroyTree(root);
}
} // namespace
