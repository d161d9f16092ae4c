// The analysis view: the trajectory's colours with a doubled point at each change, stepping
// between shots and out of the view at either end, the car placed at the origin and at a shot's
// first hit, and the key characters' snapshots applied at the first impact (fake characters).
#include "game/forensics/AnalysisScene.h"
#include "game/forensics/AnalysisView.h"
#include "game/common/GameContext.h"
#include "game/common/GameControls.h"
#include "game/view/GameSound.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/forensics/Shots.h"
#include "game/world/Smash.h"
#include "game/view/ViewPorts.h"
#include "device/ViewportRecord.h"
#include "models/Material.h"
#include "scene/Lump.h"
#include "scene/Path.h"

#include "TestVectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct Applied
{
    int32_t index;
    uint32_t word;
    float time;
};
std::vector<Applied> gApplied;
std::vector<int32_t> gPhases;
int32_t gPressed = -1;
bzLump *gCar = nullptr;

struct AnalysisViewTest : ::testing::Test
{
    AnalysisWorld savedWorld = gAnalysisWorld;
    ShotWorld savedShots = gShotWorld;
    int32_t savedCount = gShots.shotCount;
    std::unique_ptr<ForensicRecord> record = std::make_unique<ForensicRecord>();
    GameContext context{};

    void SetUp() override
    {
        gApplied.clear();
        gPhases.clear();
        gPressed = -1;
        gCar = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Car");
        gAnalysisWorld.applySnapshot = [](int32_t i, const KeyCharacterSnapshot *s, float t) {
            gApplied.push_back({i, s->words[0], t});
        };
        gAnalysisWorld.requestPhase = [](int32_t phase) { gPhases.push_back(phase); };
        gAnalysisWorld.controlPressed = [](int32_t control) { return control == gPressed ? 1 : 0; };
        gShotWorld.targetCar = [] { return gCar; };
        gShotWorld.targetCarPart = [](int32_t) -> bzLump * { return nullptr; };
        context.forensic = record.get();
    }
    void TearDown() override
    {
        Forensic_ReleaseTrajectory();
        bz_Lump_Destroy(gCar);
        gCar = nullptr;
        gAnalysisWorld = savedWorld;
        gShotWorld = savedShots;
        gShots.shotCount = savedCount;
    }
    void Press(int32_t control)
    {
        gPressed = control;
        Forensic_ReplayShots(0.02f, 1.0f, &context);
        gPressed = -1;
    }
};

TEST_F(AnalysisViewTest, TheTrajectoryChangesColourWithADoubledPoint)
{
    ShotRecord &s = record->shots[0];
    const uint32_t flags[4] = {PATH_SCENERY, PATH_CHARACTER, PATH_CHARACTER | PATH_REACTION_SENT,
                               PATH_SCENERY};
    s.pathCount = 4;
    for (int32_t p = 0; p < 4; ++p)
    {
        s.paths[p].flags = flags[p];
        s.paths[p].hitInCar = V(static_cast<float>(p), 0.0f, 0.0f);
    }
    s.paths[0].startInCar = V(0.0f, 0.0f, 10.0f);
    bzPath *path = bz_Path_Create();
    Forensic_BuildTrajectory(&s, path);
    struct Point
    {
        float x, z;
        uint32_t colour;
    };
    const Point want[] = {
        {0, 100, 0xFF00FF00}, {0, 0, 0xFF00FF00}, {0, 0, 0xFFFFFF00}, {1, 0, 0xFFFFFF00},
        {1, 0, 0xFFFF00FF},   {2, 0, 0xFFFF00FF}, {2, 0, 0xFFFF0000}, {3, 0, 0xFFFF0000},
    };
    ASSERT_EQ(path->count, 8);
    int32_t n = 0;
    for (bzPathPoint *p = path->first; p; p = p->next, ++n)
    {
        EXPECT_FLOAT_EQ(p->position.v[0], want[n].x) << n;
        EXPECT_FLOAT_EQ(p->position.v[2], want[n].z) << n;
        EXPECT_EQ(p->word, want[n].colour) << n;
    }
    EXPECT_TRUE(path->flags & BZ_PATH_COLOURS);
    // A shot without paths gives an empty line; a lying count is clamped.
    s.pathCount = 0;
    Forensic_BuildTrajectory(&s, path);
    EXPECT_EQ(path->count, 0);
    s.pathCount = 1000;
    Forensic_BuildTrajectory(&s, path);
    EXPECT_EQ(path->count, 1 + 8 + 3);
    bz_Path_Release(path);
}

// A path whose wound reaction struck the target turns the radio to the messages from track 3
// (music state 3, the playing message stopped); a wound of anyone else, or a target hit that
// sent no reaction, leaves the music.
TEST_F(AnalysisViewTest, TheTargetsWoundInTheViewTurnsTheRadioToHisMessage)
{
    ScriptActor target = {};
    ScriptActor other = {};
    ScriptActor *const savedTarget = gScriptActors.key[SCRIPT_KEY_TARGET];
    gScriptActors.key[SCRIPT_KEY_TARGET] = &target;
    const int32_t savedMode = Sound_GetMusicMode();
    ShotRecord &s = record->shots[0];
    s.pathCount = 2;
    s.paths[0].flags = PATH_CHARACTER | PATH_REACTION_SENT;
    s.paths[0].actor = &other;
    s.paths[1].flags = PATH_CHARACTER;
    s.paths[1].actor = &target;
    s.paths[0].startInCar = V(0.0f, 0.0f, 10.0f);
    bzPath *path = bz_Path_Create();
    Sound_SetMusicMode(SOUND_MUSIC_RADIO);
    Forensic_BuildTrajectory(&s, path);
    EXPECT_EQ(Sound_GetMusicMode(), 2);
    EXPECT_EQ(Sound_GetRadioTrack(), 0);
    s.paths[1].flags |= PATH_REACTION_SENT;
    Forensic_BuildTrajectory(&s, path);
    EXPECT_EQ(Sound_GetMusicMode(), 3);
    EXPECT_EQ(Sound_GetRadioTrack(), 3);
    // Without a target in the script nothing is changed.
    gScriptActors.key[SCRIPT_KEY_TARGET] = nullptr;
    Sound_SetMusicMode(SOUND_MUSIC_SILENT);
    Forensic_BuildTrajectory(&s, path);
    EXPECT_EQ(Sound_GetMusicMode(), 0);
    bz_Path_Release(path);
    Sound_SetMusicMode(savedMode);
    gScriptActors.key[SCRIPT_KEY_TARGET] = savedTarget;
}

TEST_F(AnalysisViewTest, SteppingPastEitherEndLeavesTheView)
{
    gShots.shotCount = 3;
    for (int32_t i = 0; i < 3; ++i)
        record->shots[i].pathCount = 0;
    Forensic_SelectShot(record.get(), 3, 1, 0.0f);
    EXPECT_EQ(gAnalysisView.selected, 0);
    Press(CONTROL_SCHEM_PREV_SHOT);
    EXPECT_EQ(gAnalysisView.selected, 0);
    ASSERT_EQ(gPhases, std::vector<int32_t>{12});
    Press(CONTROL_SCHEM_NEXT_SHOT);
    Press(CONTROL_SCHEM_NEXT_SHOT);
    EXPECT_EQ(gAnalysisView.selected, 2);
    EXPECT_EQ(gPhases.size(), 1u);
    Press(CONTROL_SCHEM_NEXT_SHOT);
    EXPECT_EQ(gAnalysisView.selected, 2);
    EXPECT_EQ(gPhases, (std::vector<int32_t>{12, 13}));
    Press(-1);
    EXPECT_EQ(gPhases.size(), 2u);
    Forensic_SelectShot(record.get(), 3, -1, 0.0f);
    EXPECT_EQ(gAnalysisView.selected, 2);
}

TEST_F(AnalysisViewTest, TheCarAndTheCharactersAtTheShotsFirstHit)
{
    Forensic_PlaceCarForAnalysis();
    const bzM34 *m = bz_Lump_GetMatrix(gCar);
    EXPECT_FLOAT_EQ(m->row[0].v[0], 1.0f);
    EXPECT_FLOAT_EQ(m->row[3].v[0], 0.0f);
    EXPECT_FLOAT_EQ(m->row[3].v[1], -0.67f);
    EXPECT_FLOAT_EQ(m->row[3].v[2], 0.0f);

    gShots.shotCount = 2;
    ShotRecord &s = record->shots[1];
    // A car turned a quarter about z and far away: it stays at the origin, turned.
    s.targetCarTransform.row[0] = V(0, 1, 0);
    s.targetCarTransform.row[1] = V(-1, 0, 0);
    s.targetCarTransform.row[2] = V(0, 0, 1);
    s.targetCarTransform.row[3] = V(500, 20, 30);
    s.firstImpactTime = 31.5f;
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
        s.keyCharacterSnapshots[i].words[0] = 700u + static_cast<uint32_t>(i);
    Forensic_SelectShot(record.get(), 2, -1, 0.0f);
    EXPECT_FLOAT_EQ(m->row[0].v[1], 1.0f);
    EXPECT_FLOAT_EQ(m->row[3].v[0], 0.67f);
    EXPECT_FLOAT_EQ(m->row[3].v[1], 0.0f);
    EXPECT_FLOAT_EQ(m->row[3].v[2], 0.0f);
    // The line hangs under the car, the view and the lump sharing its path.
    ASSERT_NE(gAnalysisView.line, nullptr);
    EXPECT_EQ(gAnalysisView.line->parent, gCar);
    EXPECT_EQ(gAnalysisView.line->object, gAnalysisView.trajectory);
    EXPECT_EQ(gAnalysisView.trajectory->refCount, 2);
    ASSERT_EQ(gApplied.size(), 7u);
    EXPECT_EQ(gApplied[6].index, 6);
    EXPECT_EQ(gApplied[6].word, 706u);
    EXPECT_FLOAT_EQ(gApplied[6].time, 31.5f);

    // Leaving the view puts back the end states and lets the line go.
    gApplied.clear();
    record->shots[SHOT_END_OF_RUN_RECORD].keyCharacterSnapshots[0].words[0] = 9;
    gAnalysisView.analysisTime = 64.25f;
    Forensic_ResetCharacters(&context);
    ASSERT_EQ(gApplied.size(), 7u);
    EXPECT_EQ(gApplied[0].word, 9u);
    EXPECT_FLOAT_EQ(gApplied[0].time, 64.25f);
    EXPECT_EQ(gAnalysisView.trajectory, nullptr);
    EXPECT_EQ(gAnalysisView.line, nullptr);
    EXPECT_EQ(gCar->firstChild, nullptr);
    EXPECT_EQ(gAnalysisView.selected, -1);
}

// A car's parts are put back as they hung on the car at the hit, wherever the car stood: the
// car here hangs under a lump far from the origin, turned, and its wheel under it; the analysis
// shows the wheel at the same place on the car although the car now stands at the origin and the
// wheel has turned on since.
bzLump *gWheel = nullptr;
TEST_F(AnalysisViewTest, TheCarsPartsComeBackAsTheyHungOnTheCarAtTheHit)
{
    bzLump *convoy = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Convoy");
    gWheel = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "WHLFL");
    ASSERT_TRUE(convoy && gWheel);
    bz_Lump_Attach(convoy, gCar);
    bz_Lump_Attach(gCar, gWheel);
    bzM34 *c = bz_Lump_GetMatrix(convoy);
    c->row[0] = V(0, 0, -1); // a quarter turn about y, 200 m away
    c->row[1] = V(0, 1, 0);
    c->row[2] = V(1, 0, 0);
    c->row[3] = V(200, 5, -80);
    bz_Lump_GetMatrix(gCar)->row[3] = V(3, 0, 7);
    bzM34 *w = bz_Lump_GetMatrix(gWheel);
    w->row[1] = V(0, 0, 1); // spun a quarter about x, at the front left
    w->row[2] = V(0, -1, 0);
    w->row[3] = V(-0.8f, 0.35f, 1.4f);
    const bzM34 onCar = *w;
    gShotWorld.targetCarPart = [](int32_t i) { return i == 0 ? gWheel : nullptr; };

    gShots.shotCount = 1;
    ShotRecord &s = record->shots[0];
    Forensic_SnapshotTargetCar(&s);
    // The car's transform is the world's: the convoy's turn and place with the car's own.
    EXPECT_FLOAT_EQ(s.targetCarTransform.row[3].x, 207.0f);
    EXPECT_FLOAT_EQ(s.targetCarTransform.row[3].y, 5.0f);
    EXPECT_FLOAT_EQ(s.targetCarTransform.row[3].z, -83.0f);
    // The wheel turns on and the car is taken to the analysis's place.
    w->row[1] = V(0, 1, 0);
    w->row[2] = V(0, 0, 1);
    w->row[3] = V(9, 9, 9);
    bz_Lump_Detach(gCar);
    Forensic_SelectShot(record.get(), 1, 1, 0.0f);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(w->row[r].v[k], onCar.row[r].v[k]) << r << "," << k;
    // In the world the wheel stands where the car's turn puts its place on the car.
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, gWheel, nullptr);
    const bzV3 want = V(1.4f, 0.35f - 0.67f, 0.8f); // (x, y, z) turned: x' = z, z' = -x
    EXPECT_NEAR(world.row[3].x, want.x, 1e-5f);
    EXPECT_NEAR(world.row[3].y, want.y, 1e-5f);
    EXPECT_NEAR(world.row[3].z, want.z, 1e-5f);
    bz_Lump_Detach(gWheel);
    bz_Lump_Destroy(gWheel);
    gWheel = nullptr;
    bz_Lump_Destroy(convoy);
}

TEST_F(AnalysisViewTest, AShotsBrokenGlassBreaksAgainAndIsRestoredWhenSteppingBack)
{
    bzMaterial *glass = bz_CreateMaterialWithColour("SMASH_glass", 0xFF405060u);
    ASSERT_NE(glass, nullptr);
    ASSERT_EQ(bz_ResizeMaterialLayers(glass, 2), 0);
    gShots.shotCount = 2;
    record->shots[1].pathCount = 1;
    record->shots[1].paths[0].flags = PATH_SCENERY | PATH_SMASHED;
    record->shots[1].paths[0].material = glass;
    Forensic_SelectShot(record.get(), 2, -1, 0.0f);
    EXPECT_EQ(glass->unsavedWord, 1u);
    Press(CONTROL_SCHEM_PREV_SHOT); // shot 1 broke nothing
    EXPECT_EQ(gAnalysisView.selected, 0);
    EXPECT_EQ(glass->unsavedWord, 0u);
    Press(CONTROL_SCHEM_NEXT_SHOT);
    EXPECT_EQ(glass->unsavedWord, 1u);
    // Selecting the first shot afresh restores every smash of the run first.
    Forensic_SelectShot(record.get(), 2, 1, 0.0f);
    EXPECT_EQ(glass->unsavedWord, 0u);
    bz_ReleaseMaterial(glass);
}
// One shot's restore makes whole only what that shot broke; the run's restore every shot's
// within the count, and a path that broke nothing is left alone.
TEST_F(AnalysisViewTest, RestoringOneShotOrTheWholeRunMendsWhatThoseShotsBroke)
{
    bzMaterial *glass[3] = {};
    const char *names[3] = {"SMASH_front", "SMASH_side", "SMASH_rear"};
    for (int32_t i = 0; i < 3; ++i)
    {
        glass[i] = bz_CreateMaterialWithColour(names[i], 0xFF405060u);
        ASSERT_NE(glass[i], nullptr);
        ASSERT_EQ(bz_ResizeMaterialLayers(glass[i], 2), 0);
        record->shots[i].pathCount = 2;
        record->shots[i].paths[0].flags = PATH_SCENERY;
        record->shots[i].paths[0].material = glass[(i + 1) % 3]; // hit, not broken
        record->shots[i].paths[1].flags = PATH_SCENERY | PATH_SMASHED;
        record->shots[i].paths[1].material = glass[i];
    }
    auto breakAll = [&]
    {
        for (bzMaterial *m : glass)
            Smash_BreakMaterial(m);
    };
    breakAll();
    Forensic_RestoreShotSmashes(&record->shots[1]);
    EXPECT_EQ(glass[0]->unsavedWord, 1u);
    EXPECT_EQ(glass[1]->unsavedWord, 0u);
    EXPECT_EQ(glass[2]->unsavedWord, 1u);
    breakAll();
    Forensic_RestoreAllSmashes(record.get(), 2);
    EXPECT_EQ(glass[0]->unsavedWord, 0u);
    EXPECT_EQ(glass[1]->unsavedWord, 0u);
    EXPECT_EQ(glass[2]->unsavedWord, 1u); // the third shot lies beyond the count
    Forensic_RestoreAllSmashes(nullptr, 3);
    Forensic_RestoreShotSmashes(nullptr);
    EXPECT_EQ(glass[2]->unsavedWord, 1u);
    for (bzMaterial *m : glass)
        bz_ReleaseMaterial(m);
}

std::vector<int32_t> gMoves;

// The game viewport shows the analysis viewport's scene from entering the analysis scene until
// the characters are reset; entering twice keeps the game viewport's own tree to give back.
TEST_F(AnalysisViewTest, TheAnalysisSceneSwapsTheGameViewportsTreeUntilTheReset)
{
    const GameViewPorts savedViews = gGameViewPorts;
    bzViewport game{};
    bzLump *own = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    static bzLump *analysis = nullptr;
    analysis = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Analysis");
    game.sceneRoot = own;
    gGameViewPorts.view[GAME_VIEW_GAME] = &game;
    gMoves.clear();
    gAnalysisWorld.moveAnalysisLumps = [](int32_t enter) { gMoves.push_back(enter); };
    gAnalysisWorld.analysisScene = [] { return analysis; };
    Forensic_EnterAnalysisScene();
    EXPECT_EQ(game.sceneRoot, analysis);
    Forensic_EnterAnalysisScene();
    EXPECT_EQ(game.sceneRoot, analysis);
    Forensic_ResetCharacters(&context);
    EXPECT_EQ(game.sceneRoot, own);
    EXPECT_EQ(gMoves, (std::vector<int32_t>{1, 0}));
    // Reset again: nothing more is moved or given back.
    game.sceneRoot = analysis;
    Forensic_ResetCharacters(&context);
    EXPECT_EQ(game.sceneRoot, analysis);
    EXPECT_EQ(gMoves.size(), 2u);
    // Without an analysis scene the game viewport keeps its tree.
    game.sceneRoot = own;
    gAnalysisWorld.analysisScene = [] { return static_cast<bzLump *>(nullptr); };
    Forensic_EnterAnalysisScene();
    EXPECT_EQ(game.sceneRoot, own);
    Forensic_ResetCharacters(&context);
    EXPECT_EQ(game.sceneRoot, own);
    gGameViewPorts = savedViews;
    bz_Lump_Destroy(own);
    bz_Lump_Destroy(analysis);
}
// The analysis scene's moves: the car comes under the root and the level's lights under the
// analysis world, which a shot shifts by the car's place at the origin less its place at the
// hit; leaving puts both back; shut-down while the car is inside gives it back before the
// scene's lumps are freed (the car is not freed with them).
TEST_F(AnalysisViewTest, TheAnalysisSceneTakesTheCarAndTheLightsAndGivesThemBack)
{
    const GameViewPorts savedViews = gGameViewPorts;
    bzLump *const savedLights = gLevel.lights;
    bzLump *world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    bzLump *vehicles = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Vehicles");
    bzLump *lights = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Lights");
    ASSERT_TRUE(world && vehicles && lights);
    bz_Lump_Attach(world, vehicles);
    bz_Lump_Attach(world, lights);
    bz_Lump_Attach(vehicles, gCar);
    gGameViewPorts.world = world;
    gGameViewPorts.vehicles = vehicles;
    gLevel.lights = lights;
    AnalysisScene_Create();
    bzLump *root = AnalysisScene_Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(gAnalysisWorldDefault.analysisScene(), root);

    AnalysisScene_MoveLumps(1);
    EXPECT_EQ(gCar->parent, root);
    EXPECT_EQ(lights->parent, gAnalysisScene.world);
    // The car stood at (10, 0, 40) turned half round about y; at the origin it stands at
    // its rotation applied to (0, -0.67, 0), so everything else moves by (-10, -0.67, -40).
    bzM34 atHit{};
    atHit.row[0] = V(-1, 0, 0);
    atHit.row[1] = V(0, 1, 0);
    atHit.row[2] = V(0, 0, -1);
    atHit.row[3] = V(10, 0, 40);
    AnalysisScene_SetShot(&atHit);
    const bzV3 &shift = gAnalysisScene.world->matrix.row[3];
    EXPECT_FLOAT_EQ(shift.x, -10.0f);
    EXPECT_FLOAT_EQ(shift.y, -0.67f);
    EXPECT_FLOAT_EQ(shift.z, -40.0f);
    AnalysisScene_MoveLumps(1); // again: nothing changes, the old parents are kept
    AnalysisScene_MoveLumps(0);
    EXPECT_EQ(gCar->parent, vehicles);
    EXPECT_EQ(lights->parent, world);
    EXPECT_FLOAT_EQ(gAnalysisScene.world->matrix.row[3].x, 0.0f);

    AnalysisScene_MoveLumps(1);
    AnalysisScene_Destroy();
    EXPECT_EQ(AnalysisScene_Root(), nullptr);
    EXPECT_EQ(gCar->parent, vehicles);
    EXPECT_EQ(lights->parent, world);
    AnalysisScene_MoveLumps(1); // without the scene: nothing
    EXPECT_EQ(gCar->parent, vehicles);

    bz_Lump_Detach(gCar);
    gLevel.lights = savedLights;
    gGameViewPorts = savedViews;
    bz_Lump_DestroyTree(world);
}
} // namespace
