// Level and environment loading from level files, descriptions and containers written into a
// temporary DATA: the missing level's report, the world tree with its flags, the sky box's and the
// lights' folders, ambient and fog, the bounds, the wire-frame command, the reduced materials of
// low visuals and the ground ray.
#include "game/world/LevelLoad.h"
#include "game/world/PhysicsHooks.h"
#include "game/world/Smash.h"
#include "game/view/ViewPorts.h"
#include "render/Viewport.h"

#include "LevelLoadFixture.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/d3d8/D3d8State.h"
#include "device/ImageRecord.h"
#include "device/MaterialRecord.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "files/File.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/MaterialFile.h"
#include "models/ModelFile.h"
#include "models/Material.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
TEST_F(LevelLoadTest, AMissingLevelFileIsReportedAndGivesNoLevel)
{
    KeepAlive keep;
    EXPECT_EQ(Level_Load("Nowhere"), nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load level");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = Nowhere"), std::string::npos);
    EXPECT_EQ(gLevel.currentLevel, nullptr);
}

TEST_F(LevelLoadTest, TheEnvironmentBuildsTheWorldTree)
{
    KeepAlive keep;
    camera_ = bz_Lump_CreateCamera(nullptr, 45.0f);
    bzLump *camera = camera_;
    bzViewport *game = bz_Viewport_Create(0, camera, gGameViewPorts.world, 0, 0, 64, 64);
    bzViewport *other = bz_Viewport_Create(1, camera, gGameViewPorts.world, 0, 0, 64, 64);
    ASSERT_NE(game, nullptr);
    ASSERT_NE(other, nullptr);
    gGameViewPorts.view[GAME_VIEW_GAME] = game;

    // The environment names its container; the level's description has none, so its container
    // is named like the description.
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT",
          "[LUMP]\nScenery\n[SKYBOX]\nSky\n[AMBIENT]\n10 20 30\n[FOG]\n1, 2, 3, 4\n"
          "[SKYCAM]\n1 2 3\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Sky", "Sky");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n[LIGHT]\nLamps\n");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Lamps", "Lamps");

    // The dynamics root's parameters as the physics hooks set them.
    static std::vector<std::pair<int32_t, uintptr_t>> sParameters;
    sParameters.clear();
    const GamePhysicsWorld savedWorld = gGamePhysicsHooks.world;
    gGamePhysicsHooks.world.setRootParameter = [](int32_t n, uintptr_t v) {
        sParameters.push_back({n, v});
    };

    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);

    ASSERT_NE(gLevel.world, nullptr);
    EXPECT_STREQ(gLevel.world->name, "Level");
    // The world lump owns the bodies' collision caches while the level lives.
    EXPECT_EQ(sParameters, (std::vector<std::pair<int32_t, uintptr_t>>{
                               {7, reinterpret_cast<uintptr_t>(gLevel.world)}}));
    EXPECT_EQ(gLevel.world->parent, gGameViewPorts.level);
    ASSERT_NE(gLevel.environment, nullptr);
    ASSERT_NE(gLevel.level, nullptr);
    EXPECT_STREQ(gLevel.environment->name, "Scenery");
    EXPECT_STREQ(gLevel.level->name, "Buildings");
    EXPECT_EQ(gLevel.environment->parent, gLevel.world);
    EXPECT_EQ(gLevel.level->parent, gLevel.world);
    for (bzLump *root : {gLevel.environment, gLevel.level})
        for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        {
            EXPECT_TRUE(l->flags & BZ_LUMP_LEVEL) << l->name;
            EXPECT_EQ(l->renderFlags & 0xB8000005u, 0xB8000005u) << l->name;
            EXPECT_TRUE(l->queryFlags & 0x10000000u) << l->name;
        }
    EXPECT_EQ(gLevel.missingOctree, 1);
    ASSERT_NE(gLevel.characters, nullptr);
    EXPECT_STREQ(gLevel.characters->name, "Characters");
    EXPECT_EQ(gLevel.characters->parent, gLevel.level->parent);

    // The sky box is not in the level's folder: the environment's is used.
    ASSERT_NE(gLevel.skyBox, nullptr);
    EXPECT_STREQ(gLevel.skyBox->name, "Sky");
    EXPECT_EQ(game->flags & 0x13u, 0x12u);
    EXPECT_EQ(game->foreground, gLevel.skyBox) << "the game view draws the sky box";
    // The lights hang under "Lights", made under the scene's "World".
    ASSERT_NE(gLevel.lights, nullptr);
    EXPECT_STREQ(gLevel.lights->name, "Lights");
    EXPECT_EQ(gLevel.lights->parent, gGameViewPorts.world);
    ASSERT_NE(gLevel.lights->firstChild, nullptr);
    EXPECT_STREQ(gLevel.lights->firstChild->name, "Lamps");

    EXPECT_EQ(game->ambient, 0xFF0A141Eu);
    EXPECT_EQ(game->fogColour, 0x04010203u);
    EXPECT_EQ(other->fogColour, 0x04010203u);
    EXPECT_FLOAT_EQ(level->skyCamera.z, 3.0f);

    // Null lumps have no model box: the bounds are the empty box.
    EXPECT_FLOAT_EQ(level->bounds.min.z, 3.4028235e38f);
    EXPECT_FLOAT_EQ(level->bounds.max.z, -3.4028235e38f);

    // The wire-frame command over every lump of the world tree.
    auto allWire = [](uint16_t expected)
    {
        for (bzLump *l = gLevel.world; l; l = bz_Lump_NextPreOrder(l, gLevel.world))
            if ((l->debugDraw & 0x20) != expected)
                return false;
        return true;
    };
    char command[] = "LevelWireFrame";
    char zero[] = "0";
    char one[] = "1";
    char *noArgument[] = {command};
    char *withZero[] = {command, zero};
    char *withOne[] = {command, one};
    Level_ToggleWireFrame(1, noArgument);
    EXPECT_TRUE(allWire(0x20));
    Level_ToggleWireFrame(2, withOne);
    EXPECT_TRUE(allWire(0));
    Level_ToggleWireFrame(2, withZero);
    EXPECT_TRUE(allWire(0x20));
    // Lumps outside the world tree are left alone.
    EXPECT_EQ(gGameViewPorts.level->debugDraw & 0x20, 0);
    Level_Destroy(gLevel.currentLevel);
    ASSERT_EQ(sParameters.size(), 2u);
    EXPECT_EQ(sParameters[1], (std::pair<int32_t, uintptr_t>{7, 0}));
    gGamePhysicsHooks.world = savedWorld;
}

// The level's breakable panes start whole. Their materials come from files beside the level's
// models, and a material file already loaded is shared: the shop's pane, loaded before and broken
// there, is restored; the door's, whole, shows its whole layers only. Neither is flagged as a
// vehicle's prepared breakable.
TEST_F(LevelLoadTest, TheLevelsBreakablePanesAreLoadedWhole)
{
    KeepAlive keep;
    bz_Models_InstallSceneServices();
    const std::string folder = "DATA/TRACKS/LEVELS/Dealey/";
    std::filesystem::create_directories(folder);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Buildings");
    bzMaterial *panes[2] = {};
    const char *const names[2] = {"Shop", "Door"};
    for (int32_t i = 0; i < 2; ++i)
    {
        const std::string material = std::string("DATA\\TRACKS\\LEVELS\\Dealey\\SMASH_") + names[i];
        bzMaterial *made =
            bz_CreateMaterialWithColour(("SMASH_" + std::string(names[i])).c_str(), 0xFF405060u);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(bz_SaveMaterial((material + ".MTL").c_str(), made), 0);
        bzModel *model = MakeCubeModel(names[i], made, -1.0f, 1.0f);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(bz_SaveModelToFile((folder + names[i] + ".MDL").c_str(), model, 1, 1), 0);
        bz_Lump_Attach(root, bz_Lump_CreateModel(model));
        bz_ReleaseModel(model);
        bz_ReleaseMaterial(made);
        // Loaded (as an earlier load left it) with a whole and a broken layer.
        panes[i] = bz_LoadMaterial(material.c_str());
        ASSERT_NE(panes[i], nullptr);
        ASSERT_EQ(bz_ResizeMaterialLayers(panes[i], 2), 0);
        for (int32_t k = 0; k < 2; ++k)
            panes[i]->layers[k].flags = 0;
    }
    ASSERT_EQ(Smash_BreakMaterial(panes[0]), 1);
    ASSERT_NE(panes[0]->layers[0].flags & BZ_LAYER_OFF, 0);
    ASSERT_EQ(bz_Lump_SaveCNT((folder + "Level").c_str(), root, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(root);
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nScenery\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
    Write(folder + "Level.TXT", "[ENVIRONMENT]\nPlaza\n");

    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    ASSERT_NE(gLevel.level, nullptr);
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(names[i]);
        bzMaterial *m = panes[i];
        ASSERT_EQ(bz_FindLumpMaterial(gLevel.world, ("SMASH_" + std::string(names[i])).c_str()), m)
            << "shared with the level";
        EXPECT_EQ(m->unsavedWord, 0u);
        EXPECT_EQ(m->layers[0].flags & BZ_LAYER_OFF, 0);
        EXPECT_NE(m->layers[1].flags & BZ_LAYER_OFF, 0);
        EXPECT_EQ(m->flags & 0x400000u, 0u);
    }
    Level_Destroy(gLevel.currentLevel);
    gLevel = LevelState{};
    for (bzMaterial *m : panes)
        bz_ReleaseMaterial(m);
}

// A container whose lump is named "Lights" (here the environment's own, as an environment text
// with "[LUMP] Lights" gives it) is scenery: the lamps go under the level's own "Lights" root,
// and unloading frees each lump once (the sanitiser reports a second free or a late detach).
TEST_F(LevelLoadTest, AContainerNamedLightsIsNotTakenForTheLightsRoot)
{
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nLights\n[LIGHT]\nLights\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Lights", "Lights");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n");
    // The level's container holds a lump named "Lights" deeper down too.
    {
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Buildings");
        bzLump *street = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Street");
        bz_Lump_Attach(root, street);
        bz_Lump_Attach(street, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Lights"));
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        ASSERT_EQ(bz_Lump_SaveCNT("DATA/TRACKS/LEVELS/Dealey/Level", root, 1), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(root);
    }
    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    ASSERT_NE(gLevel.environment, nullptr);
    EXPECT_STREQ(gLevel.environment->name, "Lights");
    ASSERT_NE(gLevel.lights, nullptr);
    EXPECT_NE(gLevel.lights, gLevel.environment);
    EXPECT_STREQ(gLevel.lights->name, "Lights");
    EXPECT_EQ(gLevel.lights->parent, gGameViewPorts.world);
    // The lights container (loaded a second time, from the environment's folder) is the only
    // child of the root; the scenery keeps its own lumps.
    ASSERT_NE(gLevel.lights->firstChild, nullptr);
    EXPECT_NE(gLevel.lights->firstChild, gLevel.environment);
    EXPECT_EQ(gLevel.lights->firstChild->next, nullptr);
    EXPECT_EQ(gLevel.environment->parent, gLevel.world);
    ASSERT_NE(gLevel.level, nullptr);
    EXPECT_EQ(gLevel.level->parent, gLevel.world);

    Level_Destroy(gLevel.currentLevel);
    EXPECT_EQ(gLevel.lights, nullptr);
    EXPECT_EQ(gLevel.currentLevel, nullptr);
    // Only the test's own level root stays under the scene.
    EXPECT_EQ(gGameViewPorts.world->firstChild, gGameViewPorts.level);
    EXPECT_EQ(gGameViewPorts.level->next, nullptr);
    EXPECT_EQ(gGameViewPorts.level->firstChild, nullptr);
}

// The game view as the viewports open it (clearing colour and depth), here showing another
// root: the environment load gives it the scene's "World" again, and the sky box that covers
// it stops its colour clear on the view itself.
TEST_F(LevelLoadTest, TheGameViewShowsTheWorldAndASkyBoxStopsItsColourClear)
{
    camera_ = bz_Lump_CreateCamera(nullptr, 45.0f);
    bzLump *elsewhere = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Elsewhere");
    bzViewport *game = bz_Viewport_Create(0, camera_, elsewhere, 0, 0, 64, 64);
    ASSERT_NE(game, nullptr);
    bz_Viewport_SetFlags(game, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
    gGameViewPorts.view[GAME_VIEW_GAME] = game;
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nScenery\n[SKYBOX]\nSky\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Sky", "Sky");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");

    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    EXPECT_EQ(game->sceneRoot, gGameViewPorts.world);
    ASSERT_NE(gLevel.skyBox, nullptr);
    EXPECT_EQ(game->foreground, gLevel.skyBox);
    // Bits 0x13 set, then bit 0 (the colour clear) cleared by the sky box.
    EXPECT_EQ(game->flags & 0x13u, 0x12u);
    Level_Destroy(gLevel.currentLevel);
    bz_Lump_DestroyTree(elsewhere);

    // Without a sky box the view goes on clearing its colour.
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nScenery\n");
    bz_Viewport_SetFlags(game, BZ_VIEWPORT_CLEAR_DEPTH);
    level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    EXPECT_EQ(gLevel.skyBox, nullptr);
    EXPECT_EQ(game->flags & 0x13u, 0x13u);
}

// A level whose descriptions have no "FOG" section: the game view keeps its fog bit and its fog
// colour word stays 0, which the Direct3D 8 fog slot takes for no fog at all: the shader's fog
// factor, c16.w - (depth - c16.x) x c16.z, stays 1 (c16.z = 0) at every depth.
TEST_F(LevelLoadTest, ALevelWithoutFogGivesTheGameViewNoFog)
{
    camera_ = bz_Lump_CreateCamera(nullptr, 45.0f);
    bzViewport *game = bz_Viewport_Create(0, camera_, gGameViewPorts.world, 0, 0, 64, 64);
    ASSERT_NE(game, nullptr);
    gGameViewPorts.view[GAME_VIEW_GAME] = game;
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nScenery\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");
    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    EXPECT_EQ(game->flags & BZ_VIEWPORT_FOG, uint32_t(BZ_VIEWPORT_FOG));
    EXPECT_EQ(game->fogColour, 0u);

    PDRenderFunctionTable direct3D{};
    PDInstallD3DRenderer(&direct3D);
    ASSERT_NE(direct3D.PDSetFog, nullptr);
    reinterpret_cast<void (*)(bzViewport *)>(direct3D.PDSetFog)(game);
    float fog[4];
    std::memcpy(fog, bzgDX8State.constants[16], sizeof fog);
    EXPECT_EQ(fog[2], 0.0f);
    EXPECT_EQ(fog[3], 1.0f);
    for (const float depth : {game->nearClip, 0.5f * game->farClip, game->farClip})
        EXPECT_EQ(fog[3] - (depth - fog[0]) * fog[2], 1.0f) << depth;
}

// A bad line in a level file or a description, or a container that is there but cannot be
// read, loses only that entry: no fatal report, and the rest of the level loads.
TEST_F(LevelLoadTest, ABadEntryOrAnUnreadableContainerLosesOnlyThatPart)
{
    KeepAlive keep;
    struct Case
    {
        const char *what;
        const char *level;       // the level file after its environment line
        const char *environment; // the environment's description after its container line
        bool badScenery;         // the environment's container holds no container
    };
    const Case cases[] = {
        {"short AMBIENT", "", "[AMBIENT]\n10 20\n", false},
        {"short SKYCAM", "", "[SKYCAM]\n1 2\n", false},
        {"short FOG", "", "[FOG]\n1, 2, 3\n", false},
        {"AMBIENT without a line", "", "[AMBIENT]\n[FOG]\n1, 2, 3, 4\n", false},
        {"short VIEWPOINT", "[VIEWPOINT]\n1 0 0\n0 1 0\n0 0 1\n", "", false},
        {"VIEWPOINT row of words", "[VIEWPOINT]\n1 0 0\nup\n0 0 1\n4 5 6\n", "", false},
        {"unreadable container", "", "", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("DATA");
        Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT",
              std::string("[LUMP]\nScenery\n") + c.environment + "[SKYBOX]\nSky\n");
        if (c.badScenery)
            Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery.CNT", "not a container at all");
        else
            WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
        WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Sky", "Sky");
        Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT",
              std::string("[ENVIRONMENT]\nPlaza\n") + c.level + "[LIGHT]\nLamps\n");
        WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");
        WriteContainer("DATA/TRACKS/LEVELS/Dealey/Lamps", "Lamps");

        const uint32_t reports = bz_Error_ReportCount();
        const uint32_t refusals = bz_Error_RefusalCount();
        GameLevel *level = Level_Load("Dealey");
        ASSERT_NE(level, nullptr);
        Level_LoadEnvironment(level);
        EXPECT_EQ(bz_Error_ReportCount(), reports) << bz_Error_LastReportCaption();
        // The developer is still told, by the file's and the entry's names.
        EXPECT_EQ(bz_Error_RefusalCount(), refusals + 1);
        EXPECT_STREQ(bz_Error_LastRefusalCaption(),
                     c.badScenery ? "Can't load container" : "Bad entry in level file");
        EXPECT_NE(std::string(bz_Error_LastRefusalText())
                      .find(c.badScenery ? "Plaza\\Scenery.CNT" : "Entry = "),
                  std::string::npos)
            << bz_Error_LastRefusalText();
        // The entries after the bad one were read and the level's other parts loaded.
        EXPECT_STREQ(level->environmentName, "Plaza");
        EXPECT_EQ(gLevel.environment == nullptr, c.badScenery);
        EXPECT_NE(gLevel.level, nullptr);
        EXPECT_NE(gLevel.skyBox, nullptr);
        EXPECT_NE(gLevel.lights, nullptr);
        Level_Destroy(gLevel.currentLevel);
        gLevel = LevelState{};
    }
}

// The level's record is made apart from its loading; freeing a level takes out of the scene
// what its environment load brought (the world tree, the lights, the sky box and the game
// view's sky, the data block) and keeps the record, its script and its view point, only for the
// current level that has loaded; destroying it frees the record too.
TEST_F(LevelLoadTest, FreeingTheCurrentLevelEmptiesTheSceneAndKeepsTheRecord)
{
    camera_ = bz_Lump_CreateCamera(nullptr, 45.0f);
    bzViewport *game = bz_Viewport_Create(0, camera_, gGameViewPorts.world, 0, 0, 64, 64);
    ASSERT_NE(game, nullptr);
    gGameViewPorts.view[GAME_VIEW_GAME] = game;
    Write("DATA/TRACKS/ENVIRONMENTS/Plaza/Environment.TXT", "[LUMP]\nScenery\n[SKYBOX]\nSky\n");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Scenery", "Scenery");
    WriteContainer("DATA/TRACKS/ENVIRONMENTS/Plaza/Sky", "Sky");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT",
          "[ENVIRONMENT]\nPlaza\n[LIGHT]\nLamps\n[VIEWPOINT]\n1 0 0\n0 1 0\n0 0 1\n4 5 6\n");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Lamps", "Lamps");

    // A made record: zeroed, named, current.
    GameLevel *made = Level_Create("Dealey");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(gLevel.currentLevel, made);
    EXPECT_STREQ(made->name, "Dealey");
    EXPECT_EQ(made->environmentName[0], 0);
    EXPECT_EQ(made->data, nullptr);
    EXPECT_EQ(made->script, nullptr);
    Level_Destroy(made);
    EXPECT_EQ(gLevel.currentLevel, nullptr);

    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    // Not loaded yet: nothing to free, the record stays current.
    Level_Free(level);
    EXPECT_EQ(gLevel.currentLevel, level);
    Level_LoadEnvironment(level);
    ASSERT_NE(gLevel.world, nullptr);
    ASSERT_NE(gLevel.lights, nullptr);
    ASSERT_NE(gLevel.skyBox, nullptr);
    ASSERT_NE(level->data, nullptr);
    EXPECT_EQ(game->foreground, gLevel.skyBox);

    // Another record is not the current level: freeing it leaves the scene alone.
    GameLevel other = {};
    other.data = level->data;
    Level_Free(&other);
    EXPECT_NE(gLevel.world, nullptr);
    EXPECT_EQ(gLevel.currentLevel, level);

    // A listed particle system outside the level holds particles when the level goes: the
    // particle system is reset with the level, so they go back and its lists are empty.
    bzParticleSystem *emitter = nullptr;
    bzLump *emitterLump = bz_Lump_CreateEmitter("emitter", &emitter);
    ASSERT_NE(emitterLump, nullptr);
    emitter->emissionRate = 100.0f;
    bz_ParticleSystem_UpdateBy(0.05f);
    ASSERT_NE(emitter->layers[0].head, nullptr);

    Level_Free(level);
    EXPECT_EQ(emitter->layers[0].head, nullptr);
    EXPECT_EQ(emitter->layers[0].count, 0);
    bz_Lump_DestroyTree(emitterLump);
    EXPECT_EQ(gLevel.currentLevel, level);
    EXPECT_STREQ(level->name, "Dealey");
    EXPECT_EQ(level->data, nullptr);
    EXPECT_EQ(gLevel.world, nullptr);
    EXPECT_EQ(gLevel.environment, nullptr);
    EXPECT_EQ(gLevel.level, nullptr);
    EXPECT_EQ(gLevel.characters, nullptr);
    EXPECT_EQ(gLevel.lights, nullptr);
    EXPECT_EQ(gLevel.skyBox, nullptr);
    EXPECT_EQ(game->foreground, nullptr);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[3].y, 5.0f);
    // Only the test's own level root stays under the scene.
    EXPECT_EQ(gGameViewPorts.world->firstChild, gGameViewPorts.level);
    EXPECT_EQ(gGameViewPorts.level->next, nullptr);
    EXPECT_EQ(gGameViewPorts.level->firstChild, nullptr);
    // A second free finds nothing loaded.
    Level_Free(level);
    EXPECT_EQ(gLevel.currentLevel, level);

    Level_Destroy(level);
    EXPECT_EQ(gLevel.currentLevel, nullptr);
}

TEST_F(LevelLoadTest, TheLightsRootIsMadeOnceUnderTheScene)
{
    bzLump *root = Level_CreateLightsRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "Lights");
    EXPECT_EQ(root->parent, gGameViewPorts.world);
    EXPECT_EQ(gLevel.lights, root);
    EXPECT_EQ(Level_CreateLightsRoot(), root);
    Level_FreeLights();
    EXPECT_EQ(gLevel.lights, nullptr);
}

TEST_F(LevelLoadTest, DetachingAGrandparentTakesTheLumpTwoLevelsUpOutOfItsTree)
{
    bzLump *top = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Top");
    bzLump *grand = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Grand");
    bzLump *parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Parent");
    bzLump *child = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Child");
    bz_Lump_Attach(top, grand);
    bz_Lump_Attach(grand, parent);
    bz_Lump_Attach(parent, child);
    // Without a grandparent nothing moves.
    Level_DetachGrandparent(grand);
    Level_DetachGrandparent(top);
    Level_DetachGrandparent(nullptr);
    EXPECT_EQ(grand->parent, top);
    EXPECT_EQ(parent->parent, grand);
    Level_DetachGrandparent(child);
    EXPECT_EQ(grand->parent, nullptr);
    EXPECT_EQ(top->firstChild, nullptr);
    EXPECT_EQ(parent->parent, grand);
    EXPECT_EQ(child->parent, parent);
    bz_Lump_DestroyTree(top);
    bz_Lump_DestroyTree(grand);
}

// The reduction of a level load with ENHANCEDVISUALSOFF: water keeps its next two layers in
// the water colour, generated co-ordinates give way to the second layer, any other keeps its
// first; the first layer ends opaque and the pictures dropped are released.
TEST_F(LevelLoadTest, LowVisualsReduceMaterialsAndKeepWaterWet)
{
    bz_IMGMAP *image[3] = {bz_CreateImgMap("p0", BZ_IMAGE_565, 2, 2, 0),
                           bz_CreateImgMap("p1", BZ_IMAGE_565, 2, 2, 0),
                           bz_CreateImgMap("p2", BZ_IMAGE_565, 2, 2, 0)};
    for (bz_IMGMAP *i : image)
        ASSERT_NE(i, nullptr);
    image[1]->flags |= 0x0C | 0x01;
    auto make = [&](const char *name, uint8_t firstCoords)
    {
        bzMaterial *m = bz_CreateMaterial(name, 0);
        EXPECT_EQ(bz_ResizeMaterialLayers(m, 3), 0);
        for (int32_t k = 0; k < 3; ++k)
        {
            bz_SetMaterialLayerTexture(m, k, image[k]);
            m->layers[k].alpha = 0.5f;
            m->layers[k].blendKind = static_cast<uint8_t>(k + 1);
            m->layers[k].texCoordKind = k == 0 ? firstCoords : 0;
        }
        return m;
    };
    bzMaterial *water = make("Pools\\DeepWATER", 0);
    bzMaterial *shiny = make("Props\\Chrome", 11);
    bzMaterial *plain = make("Props\\Brick", 0);
    Level_ReduceMaterial(water);
    ASSERT_EQ(water->layerCount, 2);
    EXPECT_EQ(water->layers[0].image, image[1]);
    EXPECT_EQ(water->layers[1].image, image[2]);
    EXPECT_EQ(water->layers[0].blendKind, 0);
    EXPECT_EQ(water->layers[1].blendKind, 3);
    EXPECT_EQ(water->layers[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(water->red, 0.5f);
    EXPECT_FLOAT_EQ(water->green, 0.7f);
    EXPECT_FLOAT_EQ(water->blue, 0.8f);
    Level_ReduceMaterial(shiny);
    ASSERT_EQ(shiny->layerCount, 1);
    EXPECT_EQ(shiny->layers[0].image, image[1]);
    EXPECT_EQ(image[1]->flags & 0x0D, 0x01); // options 0x04 and 0x08 cleared
    EXPECT_EQ(shiny->layers[0].alpha, 1.0f);
    Level_ReduceMaterial(plain);
    ASSERT_EQ(plain->layerCount, 1);
    EXPECT_EQ(plain->layers[0].image, image[0]);
    EXPECT_EQ(plain->layers[0].blendKind, 1);
    // One layer, or none, is left alone.
    Level_ReduceMaterial(plain);
    EXPECT_EQ(plain->layerCount, 1);
    Level_ReduceMaterial(nullptr);
    // References: the test's own, plain's and water's first; water's and shiny's second;
    // water's third.
    EXPECT_EQ(image[0]->refCount, 2);
    EXPECT_EQ(image[1]->refCount, 3);
    EXPECT_EQ(image[2]->refCount, 2);
    for (bzMaterial *m : {water, shiny, plain})
        bz_ReleaseMaterial(m);
    for (bz_IMGMAP *i : image)
    {
        EXPECT_EQ(i->refCount, 1);
        bz_ReleaseImgMap(i);
    }
}

// Under low visuals a water material that two models of the scenery share is reduced once: the
// second model gets the same material back from the cache, and it keeps the two pictures the
// first reduction left (the former second and third), in the water colour.
TEST_F(LevelLoadTest, LowVisualsReduceAWaterMaterialSharedByTwoModelsOnce)
{
    KeepAlive keep;
    bz_Models_InstallSceneServices();
    const std::string folder = "DATA/TRACKS/ENVIRONMENTS/Plaza/";
    std::filesystem::create_directories(folder);
    // The pictures stay in memory: the material file names them and the image lookup hands
    // them over by their file names.
    static bz_IMGMAP *sImage[3];
    for (int32_t k = 0; k < 3; ++k)
        sImage[k] = bz_CreateImgMap(("p" + std::to_string(k)).c_str(), BZ_IMAGE_565, 2, 2, 0);
    const bzImgMapPreLoadHook savedLookup = bzgImage_preLoadHook;
    bzgImage_preLoadHook = [](const char **name, bz_IMGMAP **result) -> int32_t
    {
        for (bz_IMGMAP *i : sImage)
            if (std::strcmp(bz_GetPathFileName(*name), i->name) == 0)
            {
                *result = bz_AddRefImgMap(i);
                return 1;
            }
        return 0;
    };
    bzMaterial *pond = bz_CreateMaterial("Pond_water", 0);
    ASSERT_NE(pond, nullptr);
    ASSERT_EQ(bz_ResizeMaterialLayers(pond, 3), 0);
    for (int32_t k = 0; k < 3; ++k)
    {
        ASSERT_NE(sImage[k], nullptr);
        bz_SetMaterialLayerTexture(pond, k, sImage[k]);
    }
    bzLump *scenery = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Scenery");
    for (const char *name : {"PondA", "PondB"})
    {
        bzModel *model = MakeCubeModel(name, pond, -1.0f, 1.0f);
        ASSERT_NE(model, nullptr);
        bz_Lump_Attach(scenery, bz_Lump_CreateModel(model));
        bz_ReleaseModel(model); // the lump's reference is left
    }
    ASSERT_EQ(bz_Lump_SaveCNT((folder + "Scenery").c_str(), scenery, 1), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(scenery);
    bz_ReleaseMaterial(pond);
    Write(folder + "Environment.TXT", "[LUMP]\nScenery\n");
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n");
    WriteContainer("DATA/TRACKS/LEVELS/Dealey/Level", "Buildings");

    gGameSettings.reg.enhancedVisualsOff = 1;
    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    bzgImage_preLoadHook = savedLookup;
    ASSERT_NE(gLevel.environment, nullptr);
    ASSERT_EQ(bz_Lump_CountChildren(gLevel.environment), 2);
    bzMaterial *shared[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        bzModel *model = bz_Lump_GetModel(bz_Lump_GetChild(gLevel.environment, i));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->part, nullptr);
        shared[i] = model->part->entries[0].material;
    }
    ASSERT_NE(shared[0], nullptr);
    ASSERT_EQ(shared[0], shared[1]);
    const bzMaterial *m = shared[0];
    ASSERT_EQ(m->layerCount, 2);
    for (int32_t k = 0; k < 2; ++k)
    {
        ASSERT_NE(m->layers[k].image, nullptr) << k;
        ASSERT_NE(m->layers[k].image->name, nullptr) << k;
        EXPECT_STREQ(bz_GetPathFileName(m->layers[k].image->name), k == 0 ? "p1" : "p2");
    }
    EXPECT_FLOAT_EQ(m->red, 0.5f);
    EXPECT_FLOAT_EQ(m->green, 0.7f);
    EXPECT_FLOAT_EQ(m->blue, 0.8f);
    Level_Destroy(gLevel.currentLevel);
    gLevel = LevelState{};
    for (bz_IMGMAP *&i : sImage)
    {
        bz_ReleaseImgMap(i);
        i = nullptr;
    }
}

TEST_F(LevelGroundTest, AHitWritesThePointAndTheNormal)
{
    const bzV3 start = {0.25f, 50.0f, -0.5f};
    bzV3 point = {9, 9, 9};
    bzV3 normal = {9, 9, 9};
    ASSERT_EQ(Level_FindGround(&start, &point, &normal), 1);
    EXPECT_NEAR(point.x, 0.25f, 1e-4f);
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);
    EXPECT_NEAR(point.z, -0.5f, 1e-4f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    // Either output may be left out.
    EXPECT_EQ(Level_FindGround(&start, nullptr, nullptr), 1);
}

// The ray skips lumps whose query flags carry a low byte (a vehicle's 1) and faces seen from
// behind.
TEST_F(LevelGroundTest, TheRayFindsTheGroundUnderACarAndNotFromBelow)
{
    bzLump *car = bz_Lump_CreateModel(cube_);
    car->queryFlags = VEHICLE_LUMP_QUERY_FLAGS;
    bz_Lump_GetMatrix(car)->row[3].y = 10.0f;
    bz_Lump_Attach(gLevel.world, car);
    const bzV3 above = {0.25f, 50.0f, -0.5f};
    bzV3 point = {};
    ASSERT_EQ(Level_FindGround(&above, &point, nullptr), 1);
    EXPECT_NEAR(point.y, 1.0f, 1e-4f); // the ground's top, not the car's at 11
    // Inside the ground cube the bottom face looks away: nothing is hit, even after the
    // raised tries.
    const bzV3 inside = {0.25f, -2.5f, -0.5f};
    EXPECT_EQ(Level_FindGround(&inside, &point, nullptr), 0);
}

TEST_F(LevelGroundTest, ThreeMissesReturnZeroAndWriteNothing)
{
    // Under the cube: every try, each 1.0 higher, still looks down past nothing.
    const bzV3 start = {0.0f, -5.0f, 0.0f};
    bzV3 point = {9, 9, 9};
    bzV3 normal = {7, 7, 7};
    EXPECT_EQ(Level_FindGround(&start, &point, &normal), 0);
    EXPECT_FLOAT_EQ(point.x, 9.0f);
    EXPECT_FLOAT_EQ(normal.y, 7.0f);
}
} // namespace
