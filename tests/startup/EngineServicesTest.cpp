// What the engine's start-up installs beyond the core: the builders of forms from models, so
// that a numbered form kind asked for by the dynamics and the game gives its shape, and the
// service tables of the dents, the key-frame animation, the text reader's asset loaders, the
// particles' collision step and the scene's form-against-tree query, and the console's rows of
// the renderer and the salads. The test program's main starts the engine with bz_InitEngine,
// and nothing in this program installs or removes the builders or those tables itself (the
// models' scene link is installed and removed around the tests that make models).
#include "backends/gl/GlTestSupport.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "console/Console.h"
#include "core/Clock.h"
#include "core/Memory.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "core/NameHash.h"
#include "dynamics/Dynamics.h"
#include "maths/Matrix.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "effects/Dent.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "render/Font.h"
#include "render/DrawQueue.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/Gui.h"
#include "render/RenderCommands.h"
#include "render/ReplayPanel.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Anim.h"
#include "scene/Bounds.h"
#include "scene/Container.h"
#include "scene/Flare.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/NavMesh.h"
#include "scene/ParticleSystem.h"
#include "startup/Engine.h"
#include "support/CubeModel.h"
#include "support/TextTestSupport.h"
#include "TestSupport.h"
#include "text/Salad.h"
#include "text/Text.h"
#include "text/TextValues.h"

#include <gtest/gtest.h>

namespace
{
// In a program that has done nothing but start the engine: the dents' replay session, the
// navigation mesh's three pools, the draw queue and the start block's two pools (64 elements of
// 4 bytes, 512 of 16 bytes) are made by the start itself, not on first use.
void TheStartMakesTheSessionPoolsAndQueue()
{
    EXPECT_NE(bz_Replay_FindSession("DENT", Dent_Playback), nullptr);
    for (int32_t pool = 0; pool < 3; pool++)
        EXPECT_NE(bz_NavMesh_PoolId(pool), 0) << pool;
    EXPECT_NE(bz_DrawQueue_Get()->pool, 0);
    const struct
    {
        int32_t id;
        uint32_t elementSize, capacity;
    } pools[] = {{bz_Engine_GetStartBlock()->wordPool, 4, 64},
                 {bz_Engine_GetStartBlock()->recordPool, 16, 512}};
    for (const auto &p : pools)
    {
        ASSERT_NE(p.id, 0) << p.elementSize;
        EXPECT_EQ(bz_Pool_GetElementSize(p.id), p.elementSize);
        EXPECT_EQ(bz_Pool_GetCapacity(p.id), p.capacity);
        EXPECT_EQ(bz_Pool_GetUsed(p.id), 0u);
    }
}

TEST(EngineServicesDeathTest, TheStartMakesTheDentSessionTheNavigationPoolsAndTheDrawQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(TheStartMakesTheSessionPoolsAndQueue), ::testing::ExitedWithCode(0), "");
}

TEST(EngineServices, StartUpInstallsTheFormBuildersFromModels)
{
    bz_Models_InstallSceneServices();
    bzModel *cube = MakeCubeModel("cube", nullptr, -1.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    struct Want
    {
        int32_t kind;
        bzShapeKind shape;
    };
    // Kind 0 the box, 1 to 5 hulls, 6 a sphere, 7 a capsule; 8 is no kind.
    const Want wants[] = {{0, BZ_SHAPE_ALIGNED_CUBOID},
                          {1, BZ_SHAPE_POLYHEDRON},
                          {5, BZ_SHAPE_POLYHEDRON},
                          {6, BZ_SHAPE_SPHERE},
                          {7, BZ_SHAPE_TIC_TAC}};
    for (const Want &w : wants)
    {
        bzForm *form = bz_Form_CreateOfKind(nullptr, cube, w.kind);
        ASSERT_NE(form, nullptr) << "kind " << w.kind;
        ASSERT_NE(form->firstShape, nullptr) << "kind " << w.kind;
        EXPECT_EQ(form->firstShape->kind, w.shape) << "kind " << w.kind;
        if (w.kind == 0)
        {
            // The cube's own box (the model keeps its box a millimetre wide of the vertices).
            const bzBox *box = bz_Shape_Bounds(form->firstShape);
            for (int k = 0; k < 3; k++)
            {
                EXPECT_NEAR(box->min.v[k], -1.0f, 0.0011f);
                EXPECT_NEAR(box->max.v[k], 1.0f, 0.0011f);
            }
        }
        bz_Form_Free(form);
    }
    EXPECT_EQ(bz_Form_CreateOfKind(nullptr, cube, 8), nullptr);
    bz_ReleaseModel(cube);
    bz_Models_RemoveSceneServices();
}

// After the engine's start and the display set-up, every table a lower area reads of a higher
// one is filled: a dent moves a real model's vertices, the animation sees the render walk's
// frame counter and a viewport's camera, and the text has its colours.
TEST_F(GlTest, AfterStartAndDisplaySetUpEveryServiceTableIsFilled)
{
    ASSERT_EQ(OpenDisplay(), 0);
    EXPECT_EQ(bzgTextColours[0].corners[0], 0xFFFFFFFFu);
    EXPECT_EQ(bzgTextColours[1].corners[3], 0xFFFF0000u);

    // A box above the cube (x and y within +-0.5, z from 2 to 3) pressed down with depth 1.5 and
    // spread 2 (reach 3), radius 2. A top corner (z 1) is 1 below the box and sqrt(0.5) to
    // its side: fall-off (1 - sin((sqrt(0.5) / 2 - 0.5) x 180 degrees)) / 2 = 0.72196, amount
    // (3 - 1) / 2 x 0.72196; a bottom corner is 3 below, a full reach, and stays.
    bz_Models_InstallSceneServices();
    bzModel *cube = MakeCubeModel("dented", nullptr, -1.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->part, nullptr);
    bzPolyShape box{};
    box.kind = BZ_SHAPE_ALIGNED_CUBOID;
    box.bounds = {{{{-0.5f, -0.5f, 2.0f}}}, {{{0.5f, 0.5f, 3.0f}}}};
    const bzV3 down = {{{0.0f, 0.0f, -1.0f}}};
    bzDentRequest request{};
    request.shape = &box;
    request.direction = &down;
    request.depth = 1.5f;
    request.spread = 2.0f;
    request.radius = 2.0f;
    request.backLimit = 0.5f;
    EXPECT_EQ(bz_Dent_Apply(cube, &request, nullptr), 1);
    EXPECT_NEAR(request.largest, 0.72196f, 1e-4f);
    int top = 0, bottom = 0;
    for (int32_t i = 0; i < cube->part->vertexCount; ++i)
    {
        const bzV3 &p = cube->part->positions[0][i];
        if (p.z < 0.0f)
        {
            EXPECT_EQ(p.z, -1.0f) << "vertex " << i;
            ++bottom;
        }
        else
        {
            EXPECT_NEAR(p.z, 1.0f - 0.72196f, 1e-4f) << "vertex " << i;
            ++top;
        }
    }
    EXPECT_GE(top, 4);
    EXPECT_GE(bottom, 4);
    // The edit is over and the buffers were rebuilt.
    EXPECT_EQ(cube->part->flags & (BZ_PART_CHANGED | BZ_PART_ACCESSING), 0u);
    bz_ReleaseModel(cube);
    bz_Models_RemoveSceneServices();

    // The animation reads the walk's frame counter and a viewport's camera, and sets it.
    const uint32_t frame = bzgFrameCounter;
    bzgFrameCounter = 41;
    EXPECT_EQ(bz_Anim_RenderFrame(), 41u);
    bzgFrameCounter = frame;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *first = bz_Lump_CreateCamera(nullptr, 45.0f);
    bzLump *second = bz_Lump_CreateCamera(nullptr, 30.0f);
    bzViewport *view = bz_Viewport_Create(0, first, root, 0, 0, kWidth, kHeight);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bz_Anim_GetViewportCamera(view), first);
    bz_Anim_SetViewportCamera(view, second);
    EXPECT_EQ(bz_Viewport_GetCamera(view), second);
    bz_Viewport_Destroy(view);
    bz_Lump_DestroyTree(root);
    bz_Lump_DestroyTree(first);
    bz_Lump_DestroyTree(second);
}
// The text reader's asset readers load through the models' and the scene's loaders: a name read
// from a value line gives the listed model and image map of that name, with a reference.
TEST(EngineServices, StartUpFillsTheKeyCharactersAndJoinsInputToTheFrameAndTheConsole)
{
    EXPECT_EQ(PDKeyToChar(4), '3');
    EXPECT_STREQ(PDGetKeyName(28), "RETURN");
    EXPECT_EQ(bz_Engine_GetFrameHooks().inputUpdate, &bz_Input_Update);
    bz_Console_GetState()->open = 1;
    EXPECT_EQ(bz_Input_ConsoleOpen(), 1);
    bz_Console_Close();
    EXPECT_EQ(bz_Input_ConsoleOpen(), 0);
}

// The console's built-in table as the engine's start leaves it: its own rows with the renderer's
// between them and the salad browser's last, with the argument mode 3. The console cannot reach
// the renderer or the salads: the rows come from what the start handed it.
TEST(EngineServices, StartUpGivesTheConsoleTheRenderersAndTheSaladsRows)
{
    ResetConsole();
    const char *const names[] = {"Close",         "Help",          "Debug",
                                 "Pipe",          "List",          "Exec",
                                 "Build",         "bz_Dir",        "bz_ClampFPS",
                                 "bz_Video",      "bz_SetFOV",     "bz_SetYON",
                                 "bz_SetHither",  "bz_ShowFPS",    "bz_HideFPS",
                                 "bz_ShowAR",     "bz_HideAR",     "bz_Wireframe",
                                 "bz_DrawPoint",  "bz_NoTriStrip", "bz_NoTriList",
                                 "bz_ModelDebug", "bz_NoAlpha",    "bz_MungeFiles",
                                 "bz_SetAmbient", "Version",       "bz_DeactivateWindow",
                                 "bz_FogColour",  "bz_FogColour",  "bz_Multitexture",
                                 "salad"};
    const bzConsoleState *state = bz_Console_GetState();
    ASSERT_GE(state->commandCount, 31);
    for (int32_t i = 0; i < 31; i++)
        EXPECT_STREQ(state->commands[i].name, names[i]) << i;
    EXPECT_EQ(state->commands[9].handler, &ConsoleCmd_Video);
    EXPECT_EQ(state->commands[30].handler, &bz_Salad_ConsoleCommand);
    EXPECT_EQ(state->commands[30].argMode, 3);
}

TEST(EngineServices, TheTextReadersAssetLoadersAreInstalled)
{
    ScopedTempDir dir;
    bz_Models_InstallSceneServices();
    bzModel *cube = MakeCubeModel("crate", nullptr, -1.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    cube->nameHash = bz_HashString("crate"); // as if loaded from that path
    bz_IMGMAP *image = bz_AllocImgMap("stripes");
    ASSERT_NE(image, nullptr);
    bzTextReader *reader = ReaderOver("crate\nstripes\n");
    ASSERT_NE(reader, nullptr);
    const int32_t references = cube->refCount;
    ASSERT_EQ(bz_Text_ReadModel(reader), cube);
    EXPECT_EQ(cube->refCount, references + 1);
    // With an option: the listed image map.
    ASSERT_EQ(bz_Text_ReadImgMap(reader, 1), image);
    EXPECT_EQ(image->refCount, 2);
    bz_ReleaseImgMap(image);
    bz_Text_Close(reader);
    bz_ReleaseImgMap(image);
    bz_ReleaseModel(cube);
    bz_Models_RemoveSceneServices();
}

// The particle systems' collision step tests the points against a real form: a particle
// leaving a box from inside goes back along its path to the face it crossed, 0.01 inside, and
// keeps half its speed into the face.
TEST(EngineServices, ParticlesCollideWithTheirFormThroughTheCollisionLayer)
{
    ASSERT_EQ(bz_ParticleSystem_InitPool(), BZ_ERROR_NONE);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    ASSERT_NE(form, nullptr);
    *bz_Shape_Bounds(form->firstShape) = {{{{-1.0f, -1.0f, -1.0f}}}, {{{1.0f, 1.0f, 1.0f}}}};
    bz_Form_CalcBounds(form, 1);
    bzParticleSystem *s = nullptr;
    bzLump *lump = bz_Lump_CreateEmitter("boxed", &s);
    ASSERT_NE(lump, nullptr);
    s->collisionForm = form;
    s->flags = (s->flags & ~BZ_PS_CONE) | BZ_PS_COLLIDE | BZ_PS_BURST;
    s->particleLife = 10.0f;
    s->emissionRate = 1.0f;
    s->direction = {{{0.0f, 1.0f, 0.0f}}};
    s->speed = 8.0f;
    s->speedVariance = 0.0f;
    bz_ParticleSystem_UpdateBy(0.1f); // born at the origin
    bz_ParticleSystem_UpdateBy(0.1f); // at 0.8: inside
    const bzParticle *p = s->layers[0].head;
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->position.y, 0.8f, 1e-5f);
    // At 1.6 it is out: the segment back to 0.8 enters the face y = 1 at t = 0.75.
    bz_ParticleSystem_UpdateBy(0.1f);
    EXPECT_NEAR(p->position.y, 0.99f, 1e-5f);
    EXPECT_NEAR(p->velocity.y, 4.0f, 1e-5f);
    s->collisionForm = nullptr;
    bz_Lump_DestroyTree(lump);
    bz_Form_Free(form);
}
// A form against a lump tree: the faces its bounds reach are gathered through the collision
// layer and the form is tested against them. A cube of side 2 sits at (10, 0, 0).
TEST(EngineServices, AFormIsTestedAgainstTheFacesOfALumpTree)
{
    bz_Models_InstallSceneServices();
    bzModel *cube = MakeCubeModel("block", nullptr, -1.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *block = bz_Lump_CreateModel(cube);
    ASSERT_NE(block, nullptr);
    bz_M34_SetTranslation(&block->matrix, 10.0f, 0.0f, 0.0f);
    bz_Lump_AppendChild(root, block);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    ASSERT_NE(form, nullptr);
    const struct
    {
        const char *what;
        float lo, hi; // x range of the box; y and z from -0.5 to 0.5
        int32_t result;
    } cases[] = {
        {"across the face x = 9", 8.5f, 9.5f, 1},
        {"short of it", 7.0f, 8.5f, 0},
        {"across the far face x = 11", 10.5f, 11.5f, 1},
        {"far away", -3.0f, -2.0f, 0},
    };
    const int32_t stack = bz_TempStack_GetId();
    ASSERT_NE(stack, 0);
    for (const auto &c : cases)
    {
        *bz_Shape_Bounds(form->firstShape) = {{{{c.lo, -0.5f, -0.5f}}}, {{{c.hi, 0.5f, 0.5f}}}};
        bz_Form_CalcBounds(form, 1);
        const uint32_t space = bz_TempStack_SpaceLeft(stack, 0);
        EXPECT_EQ(bz_Lump_IntersectForm(stack, form, root), c.result) << c.what;
        EXPECT_EQ(bz_TempStack_SpaceLeft(stack, 0), space) << c.what;
    }
    bz_Form_Free(form);
    bz_Lump_DestroyTree(root);
    bz_Models_RemoveSceneServices();
}

// A flare light's intensity fades its material through the models' link: a counted material's
// first layer takes the clamped intensity as its alpha, also for a flare light read from a
// container, which carries no flare record; an uncounted material is left as it was.
TEST(EngineServices, AFlareLightsIntensityIsItsMaterialsAlphaWithOrWithoutAFlareRecord)
{
    bz_Models_InstallSceneServices();
    // A container of one flare light ("LITf"): header, name, no flag bytes, user word, identity
    // matrix, the four payload words, no children, the end of chunks.
    std::vector<uint8_t> bytes;
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(0x03002345u);
    const char name[16] = "flare";
    bytes.insert(bytes.end(), name, name + 16);
    bytes.push_back(0);
    u32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        f32(f);
    bytes.insert(bytes.end(), {'L', 'I', 'T', 'f'});
    for (uint32_t w : {0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0u})
        u32(w);
    bzLump *read = bz_Lump_ReadContainer(bytes.data(), uint32_t(bytes.size()), "");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->type, BZ_LUMP_TYPE_FLARELIGHT);
    ASSERT_EQ(static_cast<bzLight *>(read->object)->flare, nullptr);
    const uint32_t flareTemplate[6] = {7, 0, 0, 0, 0, 0};
    const bzLightParameters params = {0xFFFFFFFF, 0, flareTemplate};
    bzLump *made = bz_Lump_CreateLight(BZ_LUMP_TYPE_FLARELIGHT, nullptr, &params);
    ASSERT_NE(made, nullptr);

    const struct
    {
        bzLump *light;
        bool counted;
        float intensity, alpha; // the layer's alpha before is 0.5
    } cases[] = {{read, true, 0.25f, 0.25f},
                 {read, true, 1.5f, 1.0f},
                 {read, false, 0.25f, 0.5f},
                 {made, true, 0.75f, 0.75f},
                 {made, false, 0.75f, 0.5f}};
    for (const auto &c : cases)
    {
        bzMaterial *material = bz_CreateMaterial("flare", 1);
        ASSERT_NE(material, nullptr);
        bz_GetMaterialLayer(material, 0)->alpha = 0.5f;
        if (c.counted)
            bz_Lump_SetMaterial(c.light, material);
        else
            bz_Lump_SetMaterialUncounted(c.light, material);
        const bzV3 at = {};
        bz_Flare_SetIntensity(c.light, &at, c.intensity);
        EXPECT_FLOAT_EQ(bz_GetMaterialLayer(material, 0)->alpha, c.alpha)
            << c.intensity << (c.light == read ? " read" : " made") << c.counted;
        bz_Lump_SetMaterial(c.light, nullptr);
        bz_ReleaseMaterial(material);
    }
    bz_Flare_ClearHistory();
    bz_Lump_DestroyTree(read);
    bz_Lump_Destroy(made);
    bz_Models_RemoveSceneServices();
}

// The frame-statistics panel reads the front end's drawing statistics, and the replay's timing
// panel shows the mechanics' render lag as its "Mechanics overrun".
TEST(EngineServices, TheFrameStatisticsPanelReadsTheDrawingStatistics)
{
    EXPECT_EQ(bz_FrameStats_GetRenderStats(), &bzgRenderStats);
    EXPECT_EQ(bz_Replay_GetPanelLagSource(), bz_Mech_GetRenderLag);
}
// A start after an earlier run has batched a view begins the batch pass afresh: no count left
// from that run, and the first capacity of 4,096 entries.
void AStartBeginsTheBatchPassAfresh()
{
    bz_Models_InstallSceneServices();
    bzMaterial *material = bz_CreateMaterial("batched", 1);
    bzModel *cube = MakeCubeModel("cube", material, -0.5f, 0.5f);
    ASSERT_NE(cube, nullptr);
    bzLump *lump = bz_Lump_CreateModel(cube);
    bzViewport view{};
    ASSERT_EQ(bz_Scene_OpenBatches(), 0);
    bz_Scene_QueueModel(lump, cube, &view);
    bz_Scene_DrawBatches(&view);
    ASSERT_GT(bz_Scene_BatchCount(), 0);
    bz_Lump_Destroy(lump);
    bz_ReleaseModel(cube);
    bz_ReleaseMaterial(material);

    ASSERT_EQ(bz_Dynamics_Shutdown(), 0);
    bzInitRecord record = {};
    ASSERT_EQ(bz_InitEngine(&record), 0);
    bzgNoFatalExit = 1;
    EXPECT_EQ(bz_Scene_BatchCount(), 0);
    EXPECT_EQ(bz_Scene_BatchCapacity(), 4096);
}

TEST(EngineServicesDeathTest, AStartBeginsTheBatchPassAfresh)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(AStartBeginsTheBatchPassAfresh), ::testing::ExitedWithCode(0), "");
}

// A dynamics that cannot start (here no pool slot is left for its first pools) fails the
// engine's start with the dynamics' own code, where the start used to answer 0.
void ADynamicsThatCannotStartFailsTheStart()
{
    ASSERT_EQ(bz_Dynamics_Shutdown(), 0);
    int32_t taken = 0;
    while (bz_Pool_Create(4, 1, 1, 0) != 0 && taken < 1000)
        ++taken;
    ASSERT_LT(taken, 1000);
    bzInitRecord record = {};
    const int32_t code = bz_InitEngine(&record);
    bzgNoFatalExit = 1;
    EXPECT_NE(code, 0);
    // It stopped at a step before its link pools (its seventh), which the start leaves to it:
    // they were not made ahead of it.
    EXPECT_EQ(bz_Dyn_LinkPoolsUp(), 0);
    EXPECT_EQ(code, bz_Dynamics_Init()) << "the dynamics' own code";
}

TEST(EngineServicesDeathTest, ADynamicsThatCannotStartFailsTheEnginesStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(ADynamicsThatCannotStartFailsTheStart), ::testing::ExitedWithCode(0),
                "");
}
// What the renderer's start-up calls see of the engine's start: the console's built-in commands
// are registered before the renderer's first call; the window is made while engine errors may
// still be kept alive, before the clock takes the record's frame rate and before the GUIs are
// cleared; all three are done by the time the display interface is made.
struct StartSeen
{
    int32_t commands = -1;
    int32_t noFatalExit = -1;
    int32_t guiInUse = -1;
    float frameRate = -1.0f;
    int32_t wordPool = -1;
    int32_t recordPool = -1;
};
StartSeen gAtPreStartup, gAtWindow, gAtDisplay;

void See(StartSeen *seen)
{
    seen->commands = bz_Console_GetState()->commandCount;
    seen->noFatalExit = bzgNoFatalExit;
    seen->guiInUse = bz_GUI_Get(1)->inUse;
    seen->frameRate = bz_GetFrameRate();
    seen->wordPool = bz_Engine_GetStartBlock()->wordPool;
    seen->recordPool = bz_Engine_GetStartBlock()->recordPool;
}

void TheRenderersStartUpCallsComeBetweenTheEnginesSteps()
{
    bz_Console_GetState()->commandCount = 0;
    bz_GUI_Get(1)->inUse = 1;
    bz_SetFrameRate(0, 0.0f);
    bzgNoFatalExit = 1;
    bzgRenderTable.PDPreStartup = [](const bzInitRecord *) { See(&gAtPreStartup); };
    bzgRenderTable.PDInitWindow = [](const bzInitRecord *)
    {
        See(&gAtWindow);
        return int32_t{0};
    };
    bzgRenderTable.PDCreateDisplayInterface = [](const bzInitRecord *)
    {
        See(&gAtDisplay);
        return int32_t{0};
    };
    bzInitRecord record = {};
    record.frameCapMode = 2;
    record.frameRate = 25.0f;
    const int32_t code = bz_InitEngine(&record);
    bzgNoFatalExit = 1;
    EXPECT_EQ(code, 0);
    EXPECT_GE(gAtPreStartup.commands, 31) << "the console's built-ins come first";
    EXPECT_EQ(gAtWindow.noFatalExit, 1) << "errors are made fatal after the window";
    EXPECT_EQ(gAtWindow.guiInUse, 1) << "the GUIs are cleared after the window";
    EXPECT_EQ(gAtWindow.frameRate, 0.0f) << "the clock starts after the window";
    EXPECT_EQ(gAtDisplay.noFatalExit, 0);
    EXPECT_EQ(gAtDisplay.guiInUse, 0);
    EXPECT_EQ(gAtDisplay.frameRate, 25.0f);
    // The start block, cleared after the memory manager, has its four-byte pool before the
    // renderer's first call; its sixteen-byte pool comes after the dents' session, so the
    // window sees none (this is the program's second start: not the first start's pool either).
    EXPECT_NE(gAtPreStartup.wordPool, 0);
    EXPECT_EQ(gAtWindow.recordPool, 0);
    EXPECT_NE(gAtDisplay.recordPool, 0);
}

TEST(EngineServicesDeathTest, TheRenderersStartUpCallsComeBetweenTheEnginesSteps)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(TheRenderersStartUpCallsComeBetweenTheEnginesSteps),
                ::testing::ExitedWithCode(0), "");
}

// The action replay's words at a start: a replay still started when the engine starts again
// (no shut-down between) keeps its level, its ring, its playback and its sessions, which
// clearing the words would lose; its shut-down then finds all of them.
void AStartKeepsAStartedReplayWhole()
{
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bzInitRecord record = {};
    bz_InitEngine(&record);
    bzgNoFatalExit = 1;
    EXPECT_EQ(bz_Replay_GetLevel(), BZ_REPLAY_LEVEL_RECORD);
    EXPECT_EQ(bz_Replay_GetRingSize(), 10000u);
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 1);
    EXPECT_NE(bz_Replay_FindSession("FRAME_BOUNDARY", nullptr), nullptr);
    EXPECT_NE(bz_Replay_FindSession("DENT", Dent_Playback), nullptr);
    EXPECT_EQ(bz_Replay_Shutdown(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetLevel(), BZ_REPLAY_LEVEL_OFF);
}

TEST(EngineServicesDeathTest, AStartKeepsAStartedReplayWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(AStartKeepsAStartedReplayWhole), ::testing::ExitedWithCode(0), "");
}
} // namespace
