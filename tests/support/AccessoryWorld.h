// The accessories' and active items' tests share this fixture: a scene root with the
// accessories' roots under it, the item lists empty and the effect callbacks as they were at
// the start (a test may put its own in the rows), a temporary working folder, and the
// description lines read from a text written into it; a test may keep the developer text's
// lines as well.
#pragma once

#include "game/world/Accessories.h"
#include "game/world/ActiveItems.h"
#include "game/common/TextLines.h"

#include "core/Debug.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The common accessories' folder.
constexpr const char *kAccessoryFolder = "DATA/TRACKS/ACCESSORIES/";

// The lines written on the developer text while it lives (one at a time).
class DeveloperLines
{
public:
    DeveloperLines() : previous_(bz_Debug_SetTextSink(Keep)) { Kept().clear(); }
    ~DeveloperLines() { bz_Debug_SetTextSink(previous_); }
    DeveloperLines(const DeveloperLines &) = delete;
    DeveloperLines &operator=(const DeveloperLines &) = delete;

    std::vector<std::string> &lines = Kept();

private:
    static std::vector<std::string> &Kept()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    static void Keep(const char *line) { Kept().push_back(line); }
    bzDebugTextSink previous_;
};

class AccessoryWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRows_ = gActiveItems.callbacks;
        ActiveItems_Clear(86u);
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        Accessories_CreateRoot(world_);
    }
    void TearDown() override
    {
        gActiveItems.callbacks = savedRows_;
        ActiveItems_Clear(0);
        Accessories_Free();
        bz_Lump_DestroyTree(world_);
    }
    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, text);
    }
    // A container at folder + name: a null root with one child named child.
    static void Container(const std::string &folder, const std::string &name, const char *root,
                          const char *child)
    {
        std::filesystem::create_directories(folder);
        bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, root);
        bz_Lump_Attach(lump, bz_Lump_Create(BZ_LUMP_TYPE_NULL, child));
        ASSERT_EQ(bz_Lump_SaveCNT((folder + name).c_str(), lump, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(lump);
    }
    // A type in the common folder with its text file.
    static void Type(const std::string &name, const std::string &text)
    {
        Container(kAccessoryFolder, name, name.c_str(), "Head");
        if (!text.empty())
            Write(kAccessoryFolder + name + ".TXT", text);
    }
    // The lines of a description holding the text (written as "DATA\Entries.TXT").
    static GameTextLines Lines(const std::string &text)
    {
        Write("DATA/Entries.TXT", text);
        bzTextReader *reader = bz_Script_Open("DATA\\Entries.TXT");
        EXPECT_NE(reader, nullptr);
        GameTextLines lines = TextLines_Read(reader);
        bz_Text_Close(reader);
        return lines;
    }

    ScopedTempDir dir_;
    ActiveItemCallbackTable savedRows_;
    bzLump *world_ = nullptr;
};
