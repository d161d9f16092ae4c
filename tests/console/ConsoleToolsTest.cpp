/*
 * Runs the "build" and "bz_MungeFiles" console commands through bz_Console_ExecLine and checks
 * what Printed captures and what lands on disk, including the logs that map each old name to its
 * new short name.
 */
#include "console/Console.h"
#include "files/DevTools.h"

#include "ConsoleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
class ConsoleToolsTest : public ConsoleTest
{
};

TEST_F(ConsoleToolsTest, BuildPrintsTheStampAndTakesNoArguments)
{
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("build"); }),
              std::string(DevTools_BuildString()) + "\n");
    // The upper-case name still reaches the build command, which refuses any extra word.
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("BUILD now"); }), "@C(1)No arguments please.\n");
}

TEST_F(ConsoleToolsTest, MungeFilesRenamesTheDataTreeWithItsLogs)
{
    namespace fs = std::filesystem;
    // Leftovers from an earlier run are cleared so the renamed paths and logs are checked fresh.
    fs::remove_all("DATA");
    fs::remove("SUMMRY83.TXT");
    fs::create_directories("DATA/long_folder_name");
    WriteWholeFile("DATA/long_folder_name/texture_one.bmp", "t");
    bz_Console_ExecLine("debug");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("bz_MungeFiles DATA"); }),
              "@C(1)No arguments please !\n");
    // The refused call leaves the tree untouched.
    EXPECT_TRUE(fs::exists("DATA/long_folder_name/texture_one.bmp"));
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("bz_MungeFiles"); }), "");
    // Here "long_folder_name" becomes "LNGFDRNM" and "texture_one.bmp" becomes "TXTREONE.BMP".
    EXPECT_EQ(ReadWholeFile("DATA/LNGFDRNM/TXTREONE.BMP"), "t");
    EXPECT_EQ(ReadWholeFile("DATA/CHANGE83.TXT"), "long_folder_name,LNGFDRNM\n");
    EXPECT_EQ(ReadWholeFile("DATA/LNGFDRNM/CHANGE83.TXT"), "texture_one.bmp,TXTREONE.BMP\n");
    EXPECT_NE(ReadWholeFile("SUMMRY83.TXT").find("DIRECTORY: DATA/\n"), std::string::npos);
    fs::remove_all("DATA");
    fs::remove("SUMMRY83.TXT");
}
} // namespace
