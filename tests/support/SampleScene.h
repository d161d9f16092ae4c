// The game's level loading on the in-memory back end, for tests that load the sample content:
// the back end and the picture and material libraries, the models' scene services (through
// which containers load their models), a scene "World" holding the level root and the
// vehicles' root, and the game's views, settings and level state, each put back as it was.
#pragma once

#include "device/RenderTable.h"
#include "TestSupport.h"
#include "files/Wad.h"
#include "game/characters/Character.h"
#include "game/common/TextTable.h"
#include "game/script/ScriptActors.h"
#include "game/shell/Level.h"
#include "game/world/LevelLoad.h"
#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"
#include "memdevice/MemDevice.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "pc/PcSystem.h"
#include "scene/Lump.h"

#include <string>

class SampleScene
{
public:
    void Open()
    {
        savedTable_ = bzgRenderTable;
        bzgRenderTable = {};
        bz_MemDevice_Install(&bzgRenderTable);
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Models_InstallSceneServices();
        savedViews_ = gGameViewPorts;
        savedSettings_ = gGameSettings;
        gGameViewPorts = {};
        gGameViewPorts.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gGameViewPorts.level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gGameViewPorts.vehicles = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Vehicles");
        bz_Lump_Attach(gGameViewPorts.world, gGameViewPorts.level);
        bz_Lump_Attach(gGameViewPorts.world, gGameViewPorts.vehicles);
        gLevel = LevelState{};
    }
    // Opens as Open does, inside the folder of the sample content with its archive, as the game
    // starts there; false when the folder cannot be entered.
    bool OpenInFolder(const char *folder)
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previousFolder_ = here;
        if (PDSetCurrentDirectory(folder) != 1)
            return false;
        MountSampleArchives();
        Open();
        return true;
    }
    // Closes the libraries and the archive and goes back to the folder OpenInFolder left.
    void CloseInFolder()
    {
        CloseLibraries();
        bz_WAD_Close();
        PDSetCurrentDirectory(previousFolder_.c_str());
    }
    // The level of the general settings loaded as the game loads it.
    GameLevel *LoadLevel()
    {
        Game_ReadProfile();
        if (!gGameSettings.level)
            return nullptr;
        GameLevel *level = Level_Load(gGameSettings.level);
        if (level)
            Level_LoadEnvironment(level);
        return level;
    }
    // Frees the level and the scene and puts the views, settings and services back.
    void CloseLevel()
    {
        Level_Destroy(gLevel.currentLevel);
        gLevel = LevelState{};
        bz_Lump_DestroyTree(gGameViewPorts.world);
        gGameViewPorts = savedViews_;
        Game_ResetSettings();
        gGameSettings = savedSettings_;
        bz_Models_RemoveSceneServices();
        bz_ReleaseMaterial(bzgMaterial_default);
    }
    // Takes down the level a test started its script on, with what the script's start needed:
    // the characters' debug variables, the script's actors and the text table go, and the
    // person calls are put back as the test found them.
    void CloseScriptedLevel(GameLevel *level, const ScriptPersonCalls &savedPersons)
    {
        Character_RegisterDebugVariables(nullptr);
        gScriptActors = ScriptActors{};
        gScriptPersonCalls = savedPersons;
        gLevel.currentLevel = level;
        CloseLevel();
        Text_FreeTable();
    }
    // Closes the libraries and puts the back end back.
    void CloseLibraries()
    {
        bz_CloseImgMapLibrary();
        bzgRenderTable = savedTable_;
        bz_MemDevice_Reset();
    }

private:
    PDRenderFunctionTable savedTable_{};
    GameViewPorts savedViews_{};
    GameSettings savedSettings_{};
    std::string previousFolder_;
};
