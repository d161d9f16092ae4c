// Motorcade vehicles loaded from "car" files written into a temporary DATA: the largest speed in
// miles per hour, the animation blocks (a rate of 0 leaves the period 0, an unknown kind is
// reported and skipped), the running numbers and the list, the missing file's report, the body
// matrix of a heading, the first placement under the scene root, and the vehicle actors of a
// level script that load, get placed on their start path and reach their vehicle's values
// through the driving calls.
#include "game/vehicles/GameVehicle.h"

#include "core/Error.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/vehicles/VehicleActors.h"
#include "game/vehicles/VehicleDriving.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "CubeModel.h"
#include "LevelLoadFixture.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/ModelLoad.h"
#include "models/SceneLink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
const char *const kLimoCar = "// the state car\n"
                             "[LUMP]\n"
                             "[IMPORT]\n"
                             "[MAX_SPEED]\n"
                             "20\n"
                             "[ANIMATION]\n"
                             "ROTATEY\n"
                             "Fan\n"
                             "0\n"
                             "[ANIMATION]\n"
                             "SPIN\n"
                             "[animation]\n"
                             "rockx\n"
                             "Flag\n"
                             "2\n"
                             "5\n"
                             "[IMPORT_AT]\n";

class GameVehicleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories("DATA/VEHICLES/Limo");
        WriteWholeFile("DATA/VEHICLES/Limo/car.TXT", kLimoCar);
    }
    void TearDown() override
    {
        Vehicle_RemoveScriptCalls();
        Vehicle_SetSceneRoot(nullptr);
        Vehicle_FreeAll();
    }
    ScopedTempDir dir_;
    KeepAlive keep_;
};

TEST_F(GameVehicleTest, LoadsTheCarFile)
{
    const int32_t first = gGameVehicles.nextIndex;
    const uint32_t reports = bz_Error_ReportCount();
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    EXPECT_STREQ(limo->name, "Limo");
    EXPECT_EQ(limo->index, first);
    EXPECT_NEAR(limo->maxSpeed, 8.9408f, 1e-4f); // 20 mph
    EXPECT_EQ(limo->stateFlags & VEHICLE_STATE_UNPLACED, VEHICLE_STATE_UNPLACED);
    // The "[LUMP]" without a name loads "car", which is missing here; the unknown kind is
    // reported and the blocks around it still read, newest first.
    EXPECT_EQ(bz_Error_ReportCount(), reports + 2);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Unknown vehicle animation");
    const VehicleAnimation *rock = limo->animations;
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->kind, 5);
    EXPECT_FLOAT_EQ(rock->period, 0.5f);
    EXPECT_FLOAT_EQ(rock->amplitude, 5.0f);
    EXPECT_GE(rock->phase, 0.0f);
    EXPECT_LE(rock->phase, 1.0f);
    const VehicleAnimation *rotate = rock->next;
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->kind, 3);
    EXPECT_EQ(rotate->period, 0.0f); // a rate of 0
    EXPECT_EQ(rotate->amplitude, 0.0f);
    EXPECT_EQ(rotate->next, nullptr);
    // No container: no body, an inverted box and nothing to drive.
    EXPECT_EQ(limo->body, nullptr);
    EXPECT_EQ(limo->dynamics, nullptr);
    EXPECT_GT(limo->boxMin.x, limo->boxMax.x);

    GameVehicle *second = Vehicle_Load("limo");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->index, first + 1);
    EXPECT_EQ(gGameVehicles.first, second);
    EXPECT_EQ(second->next, limo);
    EXPECT_EQ(gGameVehicles.count, 2);
    Vehicle_Free(second);
    EXPECT_EQ(gGameVehicles.first, limo);
    EXPECT_EQ(gGameVehicles.count, 1);
    // The numbers are never given again.
    GameVehicle *third = Vehicle_Load("Limo");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->index, first + 2);
}

TEST_F(GameVehicleTest, AnimationKindsByName)
{
    const struct
    {
        const char *name;
        int32_t kind;
    } cases[] = {{"FRAMES", 1},   {"RotateX", 2}, {"ROTATEZ", 4}, {"ROCKY", 6}, {"WOBBLEX", 8},
                 {"wobblez", 10}, {"NONE", 0},    {"ROTATE", 0},  {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Vehicle_AnimationKind(c.name), c.kind) << c.name;
    EXPECT_EQ(Vehicle_AnimationKind(nullptr), 0);
}

TEST_F(GameVehicleTest, AMissingCarFileIsReported)
{
    const int32_t count = gGameVehicles.count;
    const int32_t first = gGameVehicles.nextIndex;
    EXPECT_EQ(Vehicle_Load("Hearse"), nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't open vehicle file");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = Hearse"), std::string::npos);
    EXPECT_EQ(gGameVehicles.count, count);
    EXPECT_EQ(Vehicle_Load(nullptr), nullptr);
    // The missing vehicle used up its number: the next one loaded takes the one after it.
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    EXPECT_EQ(limo->index, first + 1);
}

// "[LUMP]" loads the container it names from the vehicle's folder; without a name it loads "car"
// at first and afterwards the one named last, hung under the body.
TEST_F(GameVehicleTest, ALumpWithoutANameLoadsTheOneNamedLast)
{
    for (const char *root : {"car", "Doors"})
    {
        bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, root);
        ASSERT_NE(lump, nullptr);
        ASSERT_EQ(bz_Lump_SaveCNT((std::string("DATA/VEHICLES/Limo/") + root).c_str(), lump, 0),
                  BZ_ERROR_NONE);
        bz_Lump_DestroyTree(lump);
    }
    WriteWholeFile("DATA/VEHICLES/Limo/car.TXT",
                   "[LUMP]\n[LUMP]\nDoors\n[LUMP]\n[MAX_SPEED]\n20\n");
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    ASSERT_NE(limo->body, nullptr);
    EXPECT_STREQ(limo->body->name, "car");
    int32_t doors = 0;
    for (bzLump *c = limo->body->firstChild; c; c = c->next)
        doors += std::string(c->name) == "Doors" ? 1 : 0;
    EXPECT_EQ(doors, 2);
    EXPECT_NEAR(limo->maxSpeed, 8.9408f, 1e-4f);
}

TEST_F(GameVehicleTest, PlacedByHeadingUnderTheSceneRoot)
{
    // The x axis is (sin h, 0, -cos h) and the z axis (cos h, 0, sin h).
    const struct
    {
        float heading;
        bzV3 x, z;
    } cases[] = {{0.0f, {0, 0, -1}, {1, 0, 0}},
                 {90.0f, {1, 0, 0}, {0, 0, 1}},
                 {180.0f, {0, 0, 1}, {-1, 0, 0}},
                 {-90.0f, {-1, 0, 0}, {0, 0, -1}}};
    for (const auto &c : cases)
    {
        const bzM34 m = Vehicle_HeadingMatrix({1, 2, 3}, c.heading);
        EXPECT_NEAR(m.row[0].x, c.x.x, 1e-6f) << c.heading;
        EXPECT_NEAR(m.row[0].z, c.x.z, 1e-6f) << c.heading;
        EXPECT_NEAR(m.row[2].x, c.z.x, 1e-6f) << c.heading;
        EXPECT_NEAR(m.row[2].z, c.z.z, 1e-6f) << c.heading;
        EXPECT_EQ(m.row[1].y, 1.0f);
        EXPECT_EQ(m.row[3].y, 2.0f);
    }
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Vehicles");
    ASSERT_NE(root, nullptr);
    Vehicle_SetSceneRoot(root);
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    limo->body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
    ASSERT_NE(limo->body, nullptr);
    Vehicle_Place(limo, {5, 1, 7}, 90.0f);
    EXPECT_EQ(limo->body->parent, root);
    EXPECT_EQ(limo->stateFlags & VEHICLE_STATE_UNPLACED, 0u);
    EXPECT_NEAR(limo->body->matrix.row[0].x, 1.0f, 1e-6f);
    EXPECT_EQ(limo->body->matrix.row[3].x, 5.0f);
    EXPECT_EQ(limo->body->matrix.row[3].y, 1.0f); // no ground below: kept
    EXPECT_EQ(limo->body->matrix.row[3].z, 7.0f);
    Vehicle_Reset(limo, {-2, 0, 4}, 0.0f);
    EXPECT_EQ(limo->body->parent, root);
    EXPECT_NEAR(limo->body->matrix.row[2].x, 1.0f, 1e-6f);
    EXPECT_EQ(limo->body->matrix.row[3].x, -2.0f);
    // Freeing takes the body out of the scene.
    Vehicle_FreeAll();
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(gGameVehicles.first, nullptr);
    bz_Lump_DestroyTree(root);
}

// A car is placed its position's height above the ground found below the position (the ground
// cube's top at y 1): 3 over it stands at 4, 0.5 (inside the cube, found from a raised try) at
// 1.5; with no ground below, the position's height is kept.
using VehicleGroundTest = LevelGroundTest;
TEST_F(VehicleGroundTest, ACarStandsItsPositionsHeightAboveTheGroundBelowIt)
{
    GameVehicle car = {};
    car.body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
    ASSERT_NE(car.body, nullptr);
    const struct
    {
        bzV3 position;
        float y;
    } rows[] = {
        {{{0.25f, 3.0f, -0.5f}}, 4.0f},
        {{{0.25f, 0.5f, -0.5f}}, 1.5f},
        {{{5.0f, 3.0f, 0.0f}}, 3.0f},
    };
    for (const auto &row : rows)
    {
        Vehicle_Reset(&car, row.position, 0.0f);
        EXPECT_NEAR(car.body->matrix.row[3].y, row.y, 1e-4f) << row.position.y;
        EXPECT_EQ(car.body->matrix.row[3].x, row.position.x);
        EXPECT_EQ(car.body->matrix.row[3].z, row.position.z);
    }
    bz_Lump_Destroy(car.body);
}

TEST_F(GameVehicleTest, VehicleActorsLoadAndArePlacedOnTheirPath)
{
    std::filesystem::create_directories("DATA/TRACKS/LEVELS/Plaza");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/Main.TXT",
                   "[AINODE]\n<index>\n0\n<value>\nstart\n<pos>\n0 0 5\n"
                   "[AINODE]\n<pos>\n80 0 5\n<index>\n1\n[AILINK]\n<nodes>\n0\n1\n");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/Event.TXT",
                   "[ACTION]\n<NAME>\nCruise\n<PATH>\nMain\n<CONSTANT_SPEED>\n15\n"
                   "<INITIAL_POSITION>\n12\n"
                   "[ACTOR]\n<NAME>\nLimo\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nLimo\n"
                   "<REACTION>\nCruise\nNO_SHOTS_FIRED\n"
                   "[ACTOR]\n<NAME>\nHearse\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nHearse\n"
                   "<REACTION>\nCruise\nNO_SHOTS_FIRED\n");
    LevelScript *script = Scripting_LoadLevelScript("Plaza", "Event", nullptr);
    ASSERT_NE(script, nullptr);
    Vehicle_InstallScriptCalls();
    Scripting_StartScript(script, nullptr, 0);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load vehicle actor");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Actor = Hearse; Vehicle = Hearse"),
              std::string::npos);
    EXPECT_EQ(Scripting_FindActor("Hearse")->object, nullptr);
    ScriptActor *actor = Scripting_FindActor("Limo");
    ASSERT_NE(actor, nullptr);
    auto *limo = static_cast<GameVehicle *>(actor->object);
    ASSERT_NE(limo, nullptr);
    EXPECT_EQ(limo->actor, actor);
    EXPECT_EQ(gGameVehicles.count, 1);
    EXPECT_EQ(limo->stateFlags & VEHICLE_STATE_UNPLACED, 0u); // placed
    EXPECT_FLOAT_EQ(actor->placement.x, 12.0f);
    EXPECT_FLOAT_EQ(actor->placement.z, 5.0f);
    // The driving reads the vehicle's values through its calls.
    EXPECT_NEAR(gScriptDriveCalls.maxSpeed(actor), 8.9408f, 1e-4f);
    EXPECT_EQ(gScriptDriveCalls.index(actor), limo->index);
    EXPECT_EQ(gScriptDriveCalls.state(actor), &limo->drive);
    EXPECT_EQ(gScriptDriveCalls.car(actor), nullptr); // no body to drive
    EXPECT_EQ(gScriptDriveCalls.maxSpeed(Scripting_FindActor("Hearse")), 0.0f);
    // A restart puts it back without loading again.
    Scripting_StartScript(script, nullptr, 1);
    EXPECT_EQ(gGameVehicles.count, 1);
    EXPECT_EQ(actor->object, limo);
    Vehicle_FreeAll();
    EXPECT_EQ(actor->object, nullptr);
    Scripting_FreeLevelScript(script);
}
// A vehicle's models are loaded as debug models (model flag bit 0), with the engine's loading
// option bit 3 set for the time of the load; the options are put back afterwards, also after a
// failed load, and a model loaded outside a vehicle's load is not flagged.
TEST_F(GameVehicleTest, AVehiclesModelsAreLoadedAsDebugModels)
{
    bz_Models_InstallSceneServices();
    const std::string folder = "DATA/VEHICLES/Limo/";
    bzLump *made = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
    ASSERT_NE(made, nullptr);
    for (const char *name : {"Body", "Crate"})
    {
        bzModel *model = MakeCubeModel(name, nullptr, -1.0f, 1.0f);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(bz_SaveModelToFile((folder + name + ".MDL").c_str(), model, 1, 1), 0);
        if (std::string(name) == "Body")
            bz_Lump_Attach(made, bz_Lump_CreateModel(model));
        bz_ReleaseModel(model);
    }
    ASSERT_EQ(bz_Lump_SaveCNT((folder + "car").c_str(), made, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(made);
    WriteWholeFile(folder + "car.TXT", "[LUMP]\ncar\n");

    const uint32_t options = bz_GetModelLoadOptions();
    ASSERT_EQ(options & 0x08u, 0u);
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    ASSERT_NE(limo->body, nullptr);
    bzLump *body = limo->body->firstChild;
    ASSERT_NE(body, nullptr);
    bzModel *model = bz_Lump_GetModel(body);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->flags & 0x01u, 0x01u);
    EXPECT_EQ(bz_GetModelLoadOptions(), options);
    EXPECT_EQ(Vehicle_Load("Hearse"), nullptr);
    EXPECT_EQ(bz_GetModelLoadOptions(), options);
    bzModel *crate = bz_LoadModel((folder + "Crate").c_str());
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->flags & 0x01u, 0u);
    bz_ReleaseModel(crate);
}

// A vehicle actor whose start action gives it no place on a path (no path at all, or a path
// without a "start" node) is still placed on its first start: hung under the scene root and
// marked placed, where it was put before (its placement, here the origin).
TEST_F(GameVehicleTest, AVehicleActorWithoutAStartPlaceIsStillPlaced)
{
    bzLump *made = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(bz_Lump_SaveCNT("DATA/VEHICLES/Limo/car", made, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(made);
    WriteWholeFile("DATA/VEHICLES/Limo/car.TXT", "[LUMP]\ncar\n");
    std::filesystem::create_directories("DATA/TRACKS/LEVELS/Plaza");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/NoStart.TXT",
                   "[AINODE]\n<index>\n0\n<pos>\n0 0 5\n"
                   "[AINODE]\n<index>\n1\n<pos>\n80 0 5\n[AILINK]\n<nodes>\n0\n1\n");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/Event.TXT",
                   "[ACTION]\n<NAME>\nWait\n<CONSTANT_SPEED>\n0\n"
                   "[ACTION]\n<NAME>\nLost\n<PATH>\nNoStart\n<CONSTANT_SPEED>\n15\n"
                   "[ACTOR]\n<NAME>\nFirst\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nLimo\n"
                   "<REACTION>\nWait\nNO_SHOTS_FIRED\n"
                   "[ACTOR]\n<NAME>\nSecond\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nLimo\n"
                   "<REACTION>\nLost\nNO_SHOTS_FIRED\n");
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Vehicles");
    ASSERT_NE(root, nullptr);
    Vehicle_SetSceneRoot(root);
    LevelScript *script = Scripting_LoadLevelScript("Plaza", "Event", nullptr);
    ASSERT_NE(script, nullptr);
    Vehicle_InstallScriptCalls();
    Scripting_StartScript(script, nullptr, 0);
    for (const char *name : {"First", "Second"})
    {
        SCOPED_TRACE(name);
        ScriptActor *actor = Scripting_FindActor(name);
        ASSERT_NE(actor, nullptr);
        auto *limo = static_cast<GameVehicle *>(actor->object);
        ASSERT_NE(limo, nullptr);
        ASSERT_NE(limo->body, nullptr);
        EXPECT_EQ(limo->body->parent, root);
        EXPECT_EQ(limo->stateFlags & VEHICLE_STATE_UNPLACED, 0u);
        EXPECT_EQ(limo->body->matrix.row[3].x, 0.0f);
        EXPECT_EQ(limo->body->matrix.row[3].z, 0.0f);
    }
    EXPECT_STREQ(bz_Error_LastReportCaption(), "No 'Start' node on path");
    Vehicle_FreeAll();
    Scripting_FreeLevelScript(script);
    bz_Lump_DestroyTree(root);
}
} // namespace

namespace
{
TEST_F(GameVehicleTest, SurfaceValuesOfTheFirstEightSubstances)
{
    const bool registered = bz_Substance_FindByName("RUBBER") != 0;
    Vehicle_RegisterDebugVariables();
    const struct
    {
        const char *name;
        bzCarSurface surface;
    } cases[] = {
        {"SOFT_WOOD", {0.0f, 1.1f, 0.0f, 5.0f, 0.0f}},
        {"PAINTED_SOFT_WOOD", {0.05f, 0.9f, 0.0f, 5.0f, 0.2f}},
        {"HARD_WOOD", {0.0f, 1.0f, 0.06f, 5.0f, 0.02f}},
        {"CARPETED_FLOOR", {0.02f, 0.9f, 0.04f, 5.0f, 0.08f}},
        {"PLANT", {0.05f, 0.9f, 0.06f, 5.0f, 0.08f}},
        {"FLESH", {0.02f, 0.9f, 0.04f, 5.0f, 0.08f}},
        {"RUBBER", {0.06f, 0.9f, 0.08f, 5.0f, 0.2f}},
    };
    for (const auto &c : cases)
    {
        const uint32_t slot = bz_Substance_FindByName(c.name);
        ASSERT_NE(slot, 0u) << c.name;
        const bzCarSurface *s = bz_PhysCar_GetSurface(slot);
        EXPECT_FLOAT_EQ(s->slip, c.surface.slip) << c.name;
        EXPECT_FLOAT_EQ(s->friction, c.surface.friction) << c.name;
        EXPECT_FLOAT_EQ(s->bmagnitude, c.surface.bmagnitude) << c.name;
        EXPECT_FLOAT_EQ(s->bwavelength, c.surface.bwavelength) << c.name;
        EXPECT_FLOAT_EQ(s->rollingresistance, c.surface.rollingresistance) << c.name;
    }
    // The ninth row keeps the shared block.
    EXPECT_EQ(bz_PhysCar_GetSurface(bz_Substance_FindByName("TEXTILE_LOOSE")),
              &bzgDefaultCarSurface);
    // The vehicle actors' calls are the vehicles'.
    EXPECT_NE(gScriptVehicleSetupCalls.load, nullptr);
    if (!registered)
        bz_Substance_UnregisterAll();
}
} // namespace

namespace
{
// The driving reads the car from its body lump, rigid body and dynamics record.
TEST_F(GameVehicleTest, TheDrivingReadsTheCar)
{
    Vehicle_InstallScriptCalls();
    GameVehicle *limo = Vehicle_Load("Limo");
    ASSERT_NE(limo, nullptr);
    ScriptActor actor{};
    actor.object = limo;
    DriveCar car{};
    EXPECT_EQ(gScriptDriveCalls.readCar(&actor, &car), 0); // no body, no dynamics
    limo->body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
    ASSERT_NE(limo->body, nullptr);
    bzDynVehicle dyn{};
    BZDObject body{};
    dyn.steerCentre = {0.0f, 0.5f, 1.0f};
    dyn.maxCurvature = 0.2f;
    dyn.wheelRadius = 0.4f;
    const float grips[4] = {1.0f, 1.0f, 2.0f, 2.0f};
    const float spins[4] = {1.0f, 1.0f, 10.0f, 20.0f};
    for (int32_t w = 0; w < 4; ++w)
    {
        dyn.grip[w] = grips[w];
        dyn.wheelSpin[w] = spins[w];
        dyn.torqueShare[w] = w >= 2 ? 0.5f : 0.0f; // rear drive
    }
    body.linearVelocity = {3.0f, 0.0f, 4.0f};
    body.angularVelocity = {0.0f, 0.25f, 0.0f};
    limo->body->dynamicsObject = &body;
    limo->dynamics = &dyn;
    limo->boxMax.z = 2.5f;
    limo->body->matrix = Vehicle_HeadingMatrix({10, 0, 20}, 90.0f); // z axis (0, 0, 1)
    ASSERT_EQ(gScriptDriveCalls.readCar(&actor, &car), 1);
    EXPECT_NEAR(car.position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(car.position.y, 0.5f, 1e-5f);
    EXPECT_NEAR(car.position.z, 21.0f, 1e-5f);
    EXPECT_NEAR(car.origin.x, 10.0f, 1e-5f); // the body's own position
    EXPECT_NEAR(car.origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(car.origin.z, 20.0f, 1e-5f);
    EXPECT_NEAR(car.right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(car.forward.z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(car.speed, 5.0f);
    EXPECT_NEAR(car.forwardSpeed, 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(car.wheelSpeed, 6.0f); // mean rear rate 15 x 0.4
    EXPECT_FLOAT_EQ(car.steerLimit, 0.2f);
    EXPECT_FLOAT_EQ(car.grip, 1.5f);
    EXPECT_FLOAT_EQ(car.turnRate, 0.25f);
    EXPECT_FLOAT_EQ(car.frontExtent, 2.5f);
    EXPECT_EQ(gScriptDriveCalls.car(&actor), &dyn);
    // Not ours to free.
    limo->body->dynamicsObject = nullptr;
    limo->dynamics = nullptr;
}
} // namespace

namespace
{
// A car of the driving over a real vehicle record: its body lump along +z at an origin, its
// steering reference point (the middle of its rear axle) some way behind that origin.
struct DrivenCar
{
    bzDynVehicle dyn{};
    BZDObject body{};

    void Attach(GameVehicle *vehicle)
    {
        vehicle->body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "car");
        ASSERT_NE(vehicle->body, nullptr);
        vehicle->body->dynamicsObject = &body;
        vehicle->dynamics = &dyn;
        vehicle->boxMax.z = 2.0f; // the front 2 m ahead of the origin
        dyn.maxCurvature = 0.2f;
    }
    void Put(GameVehicle *vehicle, float z, float axleBehind, float speed)
    {
        vehicle->body->matrix = Vehicle_HeadingMatrix({0.0f, 0.0f, z}, 90.0f); // facing +z
        dyn.steerCentre = {0.0f, 0.3f, -axleBehind};
        body.linearVelocity = {0.0f, 0.0f, speed};
    }
    static void Detach(GameVehicle *vehicle)
    {
        vehicle->body->dynamicsObject = nullptr; // not the vehicle's to free
        vehicle->dynamics = nullptr;
    }
};

// The room before an obstacle is measured between the cars' own positions (their body
// origins), whatever the distance of each car's rear axle behind it.
TEST_F(GameVehicleTest, ObstaclesAreMeasuredBetweenTheCarsPositions)
{
    std::filesystem::create_directories("DATA/VEHICLES/Sedan");
    WriteWholeFile("DATA/VEHICLES/Sedan/car.TXT", "[IMPORT]\n"); // no largest speed
    std::filesystem::create_directories("DATA/TRACKS/LEVELS/Plaza");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/Main.TXT",
                   "[AINODE]\n<index>\n0\n<value>\nstart\n<pos>\n0 0 0\n"
                   "[AINODE]\n<pos>\n0 0 1000\n<index>\n1\n[AILINK]\n<nodes>\n0\n1\n");
    WriteWholeFile("DATA/TRACKS/LEVELS/Plaza/Event.TXT",
                   "[ACTION]\n<NAME>\nCruise\n<PATH>\nMain\n<CONSTANT_SPEED>\n20\n"
                   "[ACTOR]\n<NAME>\nLead\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nSedan\n"
                   "<REACTION>\nCruise\nNO_SHOTS_FIRED\n"
                   "[ACTION]\n<NAME>\nTail\n<CONSTANT_FOLLOW>\nLead\n10\n<PATH>\nMain\n"
                   "[ACTOR]\n<NAME>\nFollower\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nSedan\n"
                   "<REACTION>\nTail\nNO_SHOTS_FIRED\n"
                   "[ACTOR]\n<NAME>\nTruck\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nSedan\n"
                   "<REACTION>\nCruise\nNO_SHOTS_FIRED\n");
    LevelScript *script = Scripting_LoadLevelScript("Plaza", "Event", nullptr);
    ASSERT_NE(script, nullptr);
    Vehicle_InstallScriptCalls();
    Scripting_StartScript(script, nullptr, 0);
    ScriptActor *lead = Scripting_FindActor("Lead");
    ScriptActor *follower = Scripting_FindActor("Follower");
    ScriptActor *truck = Scripting_FindActor("Truck");
    ASSERT_TRUE(lead && follower && truck);
    ASSERT_TRUE(lead->object && follower->object && truck->object);
    ASSERT_STREQ(follower->currentAction->name, "Tail");
    follower->flags &= ~SCRIPT_ACTOR_ERRATIC; // an erratic car ignores obstacles
    auto *leadCar = static_cast<GameVehicle *>(lead->object);
    auto *followerCar = static_cast<GameVehicle *>(follower->object);
    auto *truckCar = static_cast<GameVehicle *>(truck->object);
    DrivenCar leadDrive, followerDrive, truckDrive;
    leadDrive.Attach(leadCar);
    followerDrive.Attach(followerCar);
    truckDrive.Attach(truckCar);
    truckDrive.Put(truckCar, 2000.0f, 0.0f, 0.0f); // out of the way

    // An obstacle: the follower at 5 m/s with its rear axle 1.6 m behind its origin, its front
    // 2 m ahead of it, and a standing truck whose axle is 0.4 m behind its own. 6.5 m between
    // the cars leave 4.5 m of room, closed in 0.9 s: within a second, the follower waits. (From
    // the rear axles the room would be 5.7 m, closed in 1.14 s: no obstacle.) 7.5 m apart leave
    // 5.5 m, closed in 1.1 s: clear.
    leadDrive.Put(leadCar, 300.0f, 1.6f, 10.0f); // far ahead: the follower is not held by it
    const struct
    {
        float truckZ, stuck;
    } obstacles[] = {{106.5f, 0.04f}, {107.5f, 0.0f}};
    for (const auto &obstacle : obstacles)
    {
        follower->stuckTimer = 0.0f;
        followerDrive.Put(followerCar, 100.0f, 1.6f, 5.0f);
        truckDrive.Put(truckCar, obstacle.truckZ, 0.4f, 0.0f);
        Scripting_DriveVehicle(follower, 0.04f, 1.0f);
        EXPECT_FLOAT_EQ(follower->stuckTimer, obstacle.stuck) << obstacle.truckZ;
    }

    DrivenCar::Detach(leadCar);
    DrivenCar::Detach(followerCar);
    DrivenCar::Detach(truckCar);
    Vehicle_FreeAll();
    Scripting_FreeLevelScript(script);
}
} // namespace

namespace
{
// An "[ANIMATION]" block short of its lines stops at the next section's heading, which is then
// read as its own section: the block keeps what it had, its missing values 0.
TEST_F(GameVehicleTest, AShortAnimationBlockLeavesTheNextSectionToBeRead)
{
    const struct
    {
        const char *block;
        int32_t kind;
        float period, amplitude;
    } cases[] = {
        {"ROCKX\nFlag\n", 5, 0.0f, 0.0f},        // no rate, no amplitude
        {"WOBBLEZ\nFlag\n4\n", 10, 0.25f, 0.0f}, // no amplitude
        {"ROTATEY\n", 3, 0.0f, 0.0f},            // no lump name, no rate
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.block);
        WriteWholeFile("DATA/VEHICLES/Limo/car.TXT",
                       std::string("[ANIMATION]\n") + c.block + "[MAX_SPEED]\n20\n");
        GameVehicle *limo = Vehicle_Load("Limo");
        ASSERT_NE(limo, nullptr);
        EXPECT_NEAR(limo->maxSpeed, 8.9408f, 1e-4f); // the section after the block was read
        const VehicleAnimation *anim = limo->animations;
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->kind, c.kind);
        EXPECT_FLOAT_EQ(anim->period, c.period);
        EXPECT_FLOAT_EQ(anim->amplitude, c.amplitude);
        EXPECT_EQ(anim->next, nullptr);
        Vehicle_Free(limo);
    }
}
} // namespace
