#include "files/DevTools.h"
#include "pc/PcFile.h"
#include "pc/PcSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A scratch tree in a folder of the test's own, made the current directory (the test
// programs run in parts side by side in one directory), removed before and after.
class RenamerTest : public ::testing::Test
{
protected:
    const fs::path root = "r83work";
    fs::path home_;
    fs::path own_;
    void SetUp() override
    {
        home_ = fs::current_path();
        own_ = home_ / (std::string("r83_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(own_);
        fs::create_directories(own_ / root / "tree");
        fs::current_path(own_);
    }
    void TearDown() override
    {
        fs::current_path(home_);
        fs::remove_all(own_);
    }
    static void Touch(const fs::path &p, const std::string &text = "x")
    {
        WriteWholeFile(p.string(), text);
    }
    // Names in a folder, sorted by byte order.
    static std::vector<std::string> Names(const fs::path &folder)
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every file under folder (links not followed) with its contents.
    static std::set<std::string> Contents(const fs::path &folder)
    {
        std::set<std::string> out;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it)
            if (it->is_regular_file() && !it->is_symlink())
                out.insert(ReadWholeFile(it->path().string()));
        return out;
    }
};

TEST(DevTools, PresetsAndCharacterRule)
{
    bzRenamePreset p{};
    ASSERT_EQ(DevTools_GetPreset(0, &p), 1);
    EXPECT_EQ(p.charMode, 0);
    EXPECT_EQ(p.maxName, 8);
    EXPECT_EQ(p.maxExtension, 3);
    EXPECT_EQ(p.limits[3], 40);
    ASSERT_EQ(DevTools_GetPreset(2, &p), 1);
    EXPECT_EQ(p.charMode, 1);
    EXPECT_EQ(p.lastWord, 32);
    EXPECT_EQ(DevTools_GetPreset(4, &p), 0);
    EXPECT_EQ(DevTools_GetPreset(-1, &p), 0);
    EXPECT_EQ(DevTools_SetPreset(4, &p), 0);

    struct Case
    {
        int32_t c, mode, expected;
    } cases[] = {
        {'a', 0, 'A'}, {'Z', 0, 'Z'}, {'7', 5, '7'},  {'_', 0, '_'}, {'-', 0, '_'},
        {'-', 1, '-'}, {'~', 1, '~'}, {'+', 1, '_'},  {' ', 0, '_'}, {'a', 2, 'a'},
        {':', 2, '_'}, {'*', 2, '*'}, {0x1F, 2, '_'}, {'*', 3, '_'}, {'\\', 6, '_'},
        {'?', 7, '_'}, {'a', 4, 'a'}, {'q', -1, 'q'}, {'%', 8, '%'},
    };
    for (const Case &k : cases)
        EXPECT_EQ(DevTools_MapChar(k.c, 0, k.mode), k.expected) << k.c << " mode " << k.mode;
}

TEST(DevTools, TextHelpers)
{
    char text[32] = "tex128ture256";
    EXPECT_EQ(DevTools_RemoveText(text, "256"), 3);
    EXPECT_STREQ(text, "tex128ture");
    EXPECT_EQ(DevTools_RemoveText(text, "64"), 0);
    EXPECT_STREQ(text, "tex128ture");
    char path[8] = "DATA";
    EXPECT_EQ(DevTools_AppendSlash(path, sizeof path), 1);
    EXPECT_STREQ(path, "DATA/");
    EXPECT_EQ(DevTools_AppendSlash(path, sizeof path), 1);
    EXPECT_STREQ(path, "DATA/");
    char full[6] = "ABCDE";
    EXPECT_EQ(DevTools_AppendSlash(full, sizeof full), 0);
    EXPECT_EQ(DevTools_ReturnZero(), 0);
}

TEST(DevTools, BuildStampTellsTheDateAndKind)
{
    const std::string stamp = DevTools_BuildString();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        stamp, m,
        std::regex(
            R"(Built on (\d\d)-(\d\d)-(20\d\d) at (\d\d):(\d\d)\.(\d\d) \((DEBUG|RELEASE)\) - bzInternalBuild)")))
        << stamp;
    // The date is the compile date, the month counted from 1.
    static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string date = __DATE__;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (date.compare(0, 3, kMonths[i]) == 0)
            month = i + 1;
    EXPECT_EQ(std::stoi(m[2].str()), month);
    EXPECT_EQ(std::stoi(m[1].str()), std::stoi(date.substr(4, 2)));
    EXPECT_EQ(m[3].str(), date.substr(7, 4));
#ifdef NDEBUG
    EXPECT_EQ(m[7].str(), "RELEASE");
#else
    EXPECT_EQ(m[7].str(), "DEBUG");
#endif
    const uint32_t w = DevTools_PackBuildDate();
    EXPECT_EQ(w >> 22 & 0xF, static_cast<uint32_t>(month - 1));
    EXPECT_EQ(w >> 17 & 0x1F, static_cast<uint32_t>(std::stoi(date.substr(4, 2))));
    EXPECT_EQ(DevTools_PackBuildDate(), w);
}

TEST_F(RenamerTest, NamesShortenInTheirOrderAndLogExactly)
{
    const fs::path t = root / "tree";
    struct Case
    {
        const char *name, *expected;
    } cases[] = {
        {"long_file_name_here.txt", "LNGFNMHR.TXT"}, // underscores, vowels, then the middle
        {"car64_body_panel", "CRBDYPNL"},            // underscores, "64", vowels
        {"road_texture_128.tga", "RDTXTURE.TGA"},    // "128" before any vowel
        {"texture256.bmp", "TEXTURE.BMP"},
        {"my file.jpeg", "MY_FILE.JPE"}, // a blank becomes "_", the extension is cut
        {"short.txt", "SHORT.TXT"},      // eight or fewer: only the case changes
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"Readme", "README"},
    };
    for (const Case &c : cases)
        Touch(t / c.name, c.name);
    fs::create_directories(t / "sub_folder_one");
    Touch(t / "sub_folder_one" / "inner_long_name.dat", "inner");

    DevTools_Rename83Tree("r83work/tree", 1, BZ_RENAME_SUMMARY_LOG | BZ_RENAME_CHANGE_LIST);

    for (const Case &c : cases)
    {
        ASSERT_TRUE(fs::exists(t / c.expected)) << c.name;
        EXPECT_EQ(ReadWholeFile((t / c.expected).string()), c.name);
    }
    EXPECT_EQ(Names(t / "SBFLDRNE"), (std::vector<std::string>{"CHANGE83.TXT", "INNRNGNM.DAT"}));
    EXPECT_EQ(ReadWholeFile((t / "SBFLDRNE" / "INNRNGNM.DAT").string()), "inner");

    // The change list holds the real changes only (not a change of case), in new-name order.
    EXPECT_EQ(ReadWholeFile((t / "CHANGE83.TXT").string()), "car64_body_panel,CRBDYPNL\n"
                                                            "long_file_name_here.txt,LNGFNMHR.TXT\n"
                                                            "my file.jpeg,MY_FILE.JPE\n"
                                                            "road_texture_128.tga,RDTXTURE.TGA\n"
                                                            "sub_folder_one,SBFLDRNE\n"
                                                            "texture256.bmp,TEXTURE.BMP\n");
    char line[128];
    std::string summary = "DIRECTORY: r83work/tree/\n";
    const std::pair<const char *, const char *> changed[] = {
        {"car64_body_panel", "CRBDYPNL"}, {"long_file_name_here.txt", "LNGFNMHR.TXT"},
        {"my file.jpeg", "MY_FILE.JPE"},  {"road_texture_128.tga", "RDTXTURE.TGA"},
        {"sub_folder_one", "SBFLDRNE"},   {"texture256.bmp", "TEXTURE.BMP"},
    };
    for (const auto &[from, to] : changed)
    {
        std::snprintf(line, sizeof line, "%32s changed to %s\n", from, to);
        summary += line;
    }
    summary += "\nDIRECTORY: r83work/tree/SBFLDRNE/\n";
    std::snprintf(line, sizeof line, "%32s changed to %s\n", "inner_long_name.dat", "INNRNGNM.DAT");
    summary += line;
    summary += "\n";
    EXPECT_EQ(ReadWholeFile("SUMMRY83.TXT"), summary);
    EXPECT_EQ(ReadWholeFile((t / "SBFLDRNE" / "CHANGE83.TXT").string()),
              "inner_long_name.dat,INNRNGNM.DAT\n");

    // A second walk finds nothing to change.
    const auto before = Names(t);
    DevTools_Rename83Tree("r83work/tree", 1, 0);
    EXPECT_EQ(Names(t), before);
}

TEST_F(RenamerTest, NamesThatShortenAlikeStayApartAndNothingIsLost)
{
    const fs::path t = root / "tree";
    // Two names that differ only in case make the same new name.
    Touch(t / "xyzxyzxyzA.txt", "upper");
    Touch(t / "xyzxyzxyza.txt", "lower");
    // 52 names whose only difference is their middle character, which shortening drops:
    // more duplicates of one name than there are characters for its last place.
    const std::string digits = "0123456789bcdfghjklmnpqrstvwxyzBCDFGHJKLMNPQRSTVWXYZ";
    std::set<std::string> written = {"upper", "lower"};
    for (int i = 0; i < 52; ++i)
    {
        std::string name = std::string("qqqqqqqqq") + digits[static_cast<size_t>(i)] + "wwwwwwww";
        Touch(t / name, name);
        written.insert(name);
    }
    // An entry that already holds the name the others shorten to.
    Touch(t / "QQQQWWWW", "owner");
    written.insert("owner");

    DevTools_Rename83Tree("r83work/tree", 1, 0);

    const auto names = Names(t);
    EXPECT_EQ(names.size(), 55u);
    for (const std::string &n : names)
    {
        EXPECT_LE(n.size(), 12u) << n;
        EXPECT_EQ(n.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << n;
    }
    EXPECT_EQ(Contents(t), written);
}

TEST_F(RenamerTest, BadInputChangesNothingOutsideAndEnds)
{
    const fs::path t = root / "tree";
    fs::create_directories(root / "outside_folder");
    Touch(root / "outside_folder" / "outside_long_name.txt", "outside");
    Touch(t / "inside_long_name.txt", "inside");
    // A link back up the tree, and one out of it: neither is walked.
    fs::create_directory_symlink("..", t / "loop_back_up");
    fs::create_directory_symlink("../../outside_folder", t / "link_out");
    // A name the engine's paths cannot address (it holds "\") is left alone.
    Touch(t / "back\\slash_long_name.txt", "slash");

    DevTools_Rename83Tree("r83work/tree", 1, BZ_RENAME_CHANGE_LIST);

    EXPECT_EQ(Names(root), (std::vector<std::string>{"outside_folder", "tree"}));
    EXPECT_EQ(Names(root / "outside_folder"), (std::vector<std::string>{"outside_long_name.txt"}));
    const auto names = Names(t);
    EXPECT_EQ(names, (std::vector<std::string>{"CHANGE83.TXT", "INSDNGNM.TXT", "LINK_OUT",
                                               "LPBACKUP", "back\\slash_long_name.txt"}));
    EXPECT_TRUE(fs::is_symlink(t / "LPBACKUP"));
    EXPECT_EQ(Contents(root / "outside_folder"), std::set<std::string>{"outside"});

    // A preset outside 0 to 3, a missing folder, an over-long one and null: nothing at all.
    Touch(t / "another_long_name.txt");
    DevTools_Rename83Tree("r83work/tree", 4, BZ_RENAME_SUMMARY_LOG);
    DevTools_Rename83Tree("r83work/tree", -1, 0);
    EXPECT_TRUE(fs::exists(t / "another_long_name.txt"));
    EXPECT_FALSE(fs::exists("SUMMRY83.TXT"));
    DevTools_Rename83Tree("r83work/no_such_folder", 1, 0);
    DevTools_Rename83Tree(std::string(300, 'd').c_str(), 1, 0);
    DevTools_Rename83Tree(nullptr, 1, 0);
    DevTools_Rename83(nullptr, 0);
    EXPECT_TRUE(fs::exists(t / "another_long_name.txt"));
    EXPECT_EQ(OpenFileHandles(), 0u);
}

TEST_F(RenamerTest, OnlyTheFirstThousandEntriesOfAFolderChange)
{
    const fs::path t = root / "tree";
    char name[32];
    for (int i = 0; i < 1200; ++i)
    {
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        Touch(t / name, name);
    }
    DevTools_Rename83Tree("r83work/tree", 1, 0);
    for (int i : {0, 999, 1000, 1199})
    {
        std::snprintf(name, sizeof name, i < 1000 ? "F%04d.TXT" : "f%04d.txt", i);
        EXPECT_TRUE(fs::exists(t / name)) << name;
    }
    EXPECT_EQ(Names(t).size(), 1200u);
}
} // namespace

namespace
{
TEST_F(RenamerTest, TheEntryWalkAndEntryKindsSeeFoldersAndLinksAsTheyAre)
{
    const fs::path t = root / "tree";
    fs::create_directories(t / "a_folder");
    Touch(t / "b_file");
    fs::create_directory_symlink("a_folder", t / "c_link");
    // The entry walk gives a folder first when it sorts first; the file walk begins at a file.
    std::vector<std::string> seen;
    ASSERT_EQ(PDFindFirstEntry("r83work/tree", "*.*"), 1);
    while (const char *name = PDFindNextFile(1, 1))
        seen.push_back(name);
    EXPECT_EQ(PDFindClose("r83work/tree"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"a_folder", "b_file", "c_link"}));
    EXPECT_EQ(PDEntryKind("r83work/tree/a_folder"), PD_ENTRY_DIRECTORY);
    EXPECT_EQ(PDEntryKind("r83work\\tree\\b_file"), PD_ENTRY_FILE);
    EXPECT_EQ(PDEntryKind("r83work/tree/c_link"), PD_ENTRY_LINK);
    // The last part is taken exactly as spelt; the folders above it are found in any case.
    EXPECT_EQ(PDEntryKind("r83work/TREE/b_file"), PD_ENTRY_FILE);
    EXPECT_EQ(PDEntryKind("r83work/tree/B_FILE"), PD_ENTRY_NONE);
    EXPECT_EQ(PDEntryKind("r83work/tree/.."), PD_ENTRY_NONE);
    EXPECT_EQ(PDEntryKind(""), PD_ENTRY_NONE);
    EXPECT_EQ(PDEntryKind(nullptr), PD_ENTRY_NONE);
}
} // namespace
