// The level loading's fixture: a temporary DATA over recorded services, the scene's "World"
// with a level root under it, the level's record cleared before and after; and the ground ray's,
// a cube of faces from -1 to 1 for the ground. The tests of the world's loading, of the level
// script the level file names and of the shell's level preparation share them.
#pragma once

#include "CubeModel.h"
#include "GameTestSupport.h"
#include "game/vehicles/GameVehicle.h"
#include "game/view/ViewPorts.h"
#include "game/world/LevelLoad.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "render/Viewport.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class LevelLoadTest : public GameFrameTest
{
protected:
    void SetUp() override
    {
        GameFrameTest::SetUp();
        // The scene's model services, as the game's start installs them: a test of another
        // module may have taken them away, and saving a container with its resources needs them.
        bz_Models_InstallSceneServices();
        savedViews_ = gGameViewPorts;
        gGameViewPorts = {};
        gGameViewPorts.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gGameViewPorts.level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        bz_Lump_Attach(gGameViewPorts.world, gGameViewPorts.level);
        gLevel = LevelState{};
    }
    void TearDown() override
    {
        Level_Destroy(gLevel.currentLevel);
        gLevel = LevelState{};
        while (bzViewport *v = bz_Viewport_GetFirst())
            bz_Viewport_Destroy(v);
        bz_Lump_DestroyTree(gGameViewPorts.world);
        bz_Lump_DestroyTree(camera_);
        gGameViewPorts = savedViews_;
        GameFrameTest::TearDown();
    }
    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, text);
    }
    // A container of null lumps, the root and two children, at path + ".CNT".
    static void WriteContainer(const std::string &path, const char *root)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, root);
        bz_Lump_Attach(lump, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "ChildA"));
        bz_Lump_Attach(lump, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "ChildB"));
        ASSERT_EQ(bz_Lump_SaveCNT(path.c_str(), lump, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(lump);
    }

    ScopedTempDir dir_;
    GameViewPorts savedViews_;
    bzLump *camera_ = nullptr;
};

class LevelGroundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        cube_ = MakeCubeModel("ground", nullptr, -1.0f, 1.0f);
        ASSERT_NE(cube_, nullptr);
        gLevel = LevelState{};
        gLevel.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
        bz_Lump_Attach(gLevel.world, bz_Lump_CreateModel(cube_));
    }
    void TearDown() override
    {
        bz_Lump_DestroyTree(gLevel.world);
        gLevel = LevelState{};
        bz_ReleaseModel(cube_);
    }
    bzModel *cube_ = nullptr;
};
