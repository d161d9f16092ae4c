#include "pc/PcFile.h"

#include "files/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string Mapped(const char *name)
{
    char out[1024];
    EXPECT_EQ(PDMapPath(name, out, sizeof out), 1) << name;
    return out;
}

void MakeTree()
{
    ASSERT_EQ(mkdir("data", 0777), 0);
    ASSERT_EQ(mkdir("data/text", 0777), 0);
    WriteWholeFile("data/text/a.txt", "lower");
}
} // namespace

TEST(PcPath, CaseBlindComponentsAndBackslashes)
{
    // The tree is made one level down, so that ".." names the test's own directory and not
    // whatever the system's temporary directory holds.
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("inner", 0777), 0);
    ASSERT_EQ(chdir("inner"), 0);
    MakeTree();
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"DATA\\Text\\A.TXT", "data/text/a.txt"},
        {"data/text/a.txt", "data/text/a.txt"},
        {"Data/TEXT\\a.Txt", "data/text/a.txt"},
        {"DATA\\TEXT\\..\\TEXT\\A.TXT", "data/text/a.txt"},
        {"DATA\\NOWHERE\\..\\TEXT\\A.TXT", "data/text/a.txt"}, // ".." goes by name
        {".\\DATA\\\\TEXT\\.\\A.TXT", "data/text/a.txt"},
        {"DATA\\TEXT\\", "data/text/"},
        {"DATA\\TEXT\\\\", "data/text/"},
        {"DATA\\New\\File.TXT", "data/New/File.TXT"}, // missing parts stay as given
        {"..\\X", "../X"},
        {"DATA\\..\\..\\X", "../X"},
        {".", "."},
        {"DATA\\..", "."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Mapped(c.in), c.out) << c.in;

    bzFileHandle *f = bz_FileOpen("DATA\\Text\\A.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileLength(f), 5);
    bz_FileClose(f);
    // A trailing separator names a directory: a file does not open through it.
    EXPECT_EQ(bz_FileOpen("DATA\\TEXT\\A.TXT\\", "rb"), nullptr);
    // A directory is no file.
    EXPECT_EQ(bz_FileOpen("DATA\\TEXT", "rb"), nullptr);
}

TEST(PcPath, ExactNameWinsOverOtherCasesAndChoiceIsStable)
{
    ScopedTempDir dir;
    WriteWholeFile("Read.me", "exact");
    WriteWholeFile("READ.ME", "upper");
    WriteWholeFile("read.ME", "mixed");
    EXPECT_EQ(Mapped("Read.me"), "Read.me");
    EXPECT_EQ(Mapped("READ.ME"), "READ.ME");
    // None exact: the entry that sorts first.
    EXPECT_EQ(Mapped("read.me"), "READ.ME");
}

TEST(PcPath, WritesCreateTheNameAsGivenInsideExistingDirectories)
{
    ScopedTempDir dir;
    MakeTree();
    bzFileHandle *f = bz_FileOpen("DATA\\TEXT\\New.Txt", "wb");
    ASSERT_NE(f, nullptr);
    bz_FileWrite(f, "n", 1);
    bz_FileClose(f);
    EXPECT_EQ(ReadWholeFile("data/text/New.Txt"), "n");
    // Writing to an existing file in another case replaces that file.
    f = bz_FileOpen("DATA\\TEXT\\A.TXT", "wb");
    ASSERT_NE(f, nullptr);
    bz_FileWrite(f, "upper", 5);
    bz_FileClose(f);
    EXPECT_EQ(ReadWholeFile("data/text/a.txt"), "upper");
    struct stat st;
    EXPECT_NE(stat("data/text/A.TXT", &st), 0);

    EXPECT_EQ(bz_MakeDirectory("DATA\\Saves\\"), 0);
    EXPECT_EQ(stat("data/Saves", &st), 0);
    EXPECT_EQ(bz_ChangeDirectory("DATA\\SAVES\\"), 0);
    EXPECT_EQ(bz_ChangeDirectory("..\\.."), 0);
    EXPECT_EQ(bz_FileExists("data\\text\\a.txt"), 1);
}

// Making a file afresh: the way is cleared of a file or a symbolic link under the name (found
// in any case, as every name is) without touching what a link points to, never of a folder;
// the exclusive open then makes the file, and fails on anything found there.
TEST(PcPath, AFileIsMadeAfreshWithoutFollowingALink)
{
    ScopedTempDir dir;
    MakeTree();
    struct Case
    {
        const char *what;
        const char *name;  // the name asked for
        const char *entry; // what is made on disk before; null: nothing
        char kind; // 'f' a file, 'l' a link to data/text/a.txt, 'n' a link to nothing, 'd' a folder
        int cleared;        // the clearing's result
        const char *remain; // non-null when the entry is still on disk afterwards
    } cases[] = {
        {"nothing there", "data/fresh.bin", "data/fresh.bin", 0, 0, nullptr},
        {"a file", "data/stale.bin", "data/stale.bin", 'f', 0, nullptr},
        {"a file in another case", "DATA\\Stale.Bin", "data/stale.bin", 'f', 0, nullptr},
        {"a link", "data/link.bin", "data/link.bin", 'l', 0, nullptr},
        {"a link to nothing", "data/dangling.bin", "data/dangling.bin", 'n', 0, nullptr},
        {"a folder", "data/text", "data/text", 'd', -1, "data/text"},
        {"no name", "", nullptr, 0, -1, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.kind == 'f')
            WriteWholeFile(c.entry, "stale");
        if (c.kind == 'l' || c.kind == 'n')
        {
            ASSERT_EQ(symlink(c.kind == 'l' ? "text/a.txt" : "text/none.txt", c.entry), 0);
        }
        EXPECT_EQ(PDFileClearForCreate(c.name), c.cleared);
        struct stat st;
        if (c.entry)
        {
            EXPECT_EQ(lstat(c.entry, &st) == 0, c.remain != nullptr);
        }
        EXPECT_EQ(ReadWholeFile("data/text/a.txt"), "lower");
        EXPECT_NE(lstat("data/text/none.txt", &st), 0);
    }
    EXPECT_EQ(PDFileClearForCreate(nullptr), -1);

    // The exclusive open makes a new file, and refuses a link or a file found under the name.
    ASSERT_EQ(symlink("text/a.txt", "data/link.bin"), 0);
    EXPECT_EQ(PDFileOpen("data/link.bin", "wbx"), nullptr);
    EXPECT_EQ(PDFileOpen("data/text/a.txt", "wbx"), nullptr);
    EXPECT_EQ(ReadWholeFile("data/text/a.txt"), "lower");
    std::FILE *made = PDFileOpen("data/made.bin", "wbx");
    ASSERT_NE(made, nullptr);
    EXPECT_GE(std::fputs("made", made), 0);
    EXPECT_EQ(std::fclose(made), 0);
    EXPECT_EQ(ReadWholeFile("data/made.bin"), "made");
}

TEST(PcPath, AbsolutePathsAndBufferLimits)
{
    ScopedTempDir dir;
    MakeTree();
    std::string upper = dir.path() + "/DATA/TEXT/A.TXT";
    EXPECT_EQ(Mapped(upper.c_str()), dir.path() + "/data/text/a.txt");
    EXPECT_EQ(Mapped("\\..\\tmp"), "/tmp");

    char small[8];
    EXPECT_EQ(PDMapPath("data\\text\\a.txt", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(PDMapPath(nullptr, small, sizeof small), 0);
    EXPECT_EQ(PDFileOpen("", "rb"), nullptr);
    EXPECT_EQ(PDFileOpen(nullptr, "rb"), nullptr);
}
