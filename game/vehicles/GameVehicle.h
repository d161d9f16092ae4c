// The cars and motorcycles of the motorcade: each vehicle is loaded from its folder under
// "VEHICLES" (its "car" file: the lump containers, the largest speed, the decorative animations
// and the "[DYNAMICS]" block read by the vehicle dynamics with "vehicle_general" as the shared
// defaults), placed on the ground at a position and heading, and kept in the game's vehicle
// list, newest first. The vehicle actors of the level script reach their vehicles through the
// calls that Vehicle_InstallScriptCalls fills in.
#pragma once

#include "game/script/MotorcadeDriving.h"
#include "game/vehicles/VehicleWheels.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzDynVehicle;
struct bzDynLink;
struct ScriptActor;

constexpr int32_t VEHICLE_NAME_SIZE = 32;
constexpr uint32_t VEHICLE_SKIP_UPDATE = 0x1;    // flags: no per-frame updates
constexpr uint32_t VEHICLE_STATE_UNPLACED = 0x1; // state flags: cleared when placed
constexpr uint32_t VEHICLE_LUMP_QUERY_FLAGS = 0x18000001;
// The shadow model every wheel casts (a vehicle's own body shadow is "shad\shad" in its folder).
constexpr const char *VEHICLE_WHEEL_SHADOW_PATH = "DATA\\Vehicles\\Wheel\\shad\\shad";
// The car dynamics' flags of a loaded vehicle: analog throttle, brake and steering set, the
// doubled digital steering cleared.
constexpr uint32_t VEHICLE_CAR_FLAGS_SET = 0xB;
constexpr uint32_t VEHICLE_CAR_FLAGS_CLEAR = 0x4;

enum : int32_t
{
    VEHICLE_ANIM_NONE = 0,
    VEHICLE_ANIM_FRAMES,
    VEHICLE_ANIM_ROTATEX,
    VEHICLE_ANIM_ROTATEY,
    VEHICLE_ANIM_ROTATEZ,
    VEHICLE_ANIM_ROCKX,
    VEHICLE_ANIM_ROCKY,
    VEHICLE_ANIM_ROCKZ,
    VEHICLE_ANIM_WOBBLEX,
    VEHICLE_ANIM_WOBBLEY,
    VEHICLE_ANIM_WOBBLEZ,
    VEHICLE_ANIM_KINDS,
};

struct VehicleAnimation
{
    int32_t kind;
    int32_t frameCount; // children shown one at a time (kind 1)
    bzLump *lump;       // the animated lump, null when the tree has none of its name
    float period;       // 1 / the rate (0 when the rate is 0)
    float amplitude;    // degrees (rock) or metres (wobble)
    float phase;        // random in [0, 1] at load
    bzM34 restMatrix;   // the lump's local matrix at load
    VehicleAnimation *next;
};

// The graphical wheels: the wheel lumps FL, FR, RL, RR (and the extra rear lumps RL1, RR1), the
// rear shock and spring lumps, each wheel's rest position, spin and travel.
enum : int32_t
{
    VEHICLE_WHEEL_FL,
    VEHICLE_WHEEL_FR,
    VEHICLE_WHEEL_RL,
    VEHICLE_WHEEL_RR,
    VEHICLE_WHEEL_RL1,
    VEHICLE_WHEEL_RR1,
    VEHICLE_WHEEL_LUMPS,
};
struct VehicleWheels
{
    float lastSpeed; // the body speed of the last frame
    bzLump *wheel[VEHICLE_WHEEL_LUMPS];
    bzLump *shock[2];  // "s2rl", "s2rr"
    bzLump *spring[2]; // "springrl", "springrr"
    bzV3 rest[4];      // the wheel lumps' translations at load
    float spin[4];     // degrees, 0 to 360
    float travel[4];   // suspension travel, m
    float steer;       // front steering angle, degrees
    float shockExtent[2];
    float springHeight[2];
    bzM34 shockRest[2];
    bzM34 springRest[2];
};

struct GameVehicle
{
    uint32_t flags; // VEHICLE_SKIP_UPDATE
    char name[VEHICLE_NAME_SIZE];
    int32_t index;                // running number given at creation
    bzV3 boxMin, boxMax;          // the model box of the tree
    bzLump *body;                 // the first container's lump; later ones hang under it
    float radius;                 // half the box diagonal
    float engineValue;            // filtered each physics step
    VehicleAnimation *animations; // newest first
    // No spare one-word block is allocated for the vehicle: nothing reads or writes one.
    bzDynVehicle *dynamics; // null when the vehicle has no body to drive
    float currentSpeed;
    GameVehicle *next;
    uint32_t stateFlags; // VEHICLE_STATE_UNPLACED
    DriveState drive;    // the scripted steering's timers
    ScriptActor *actor;
    float maxSpeed; // "[MAX_SPEED]" in m/s; 0 none
    VehicleWheels *wheels;
    bzDynLink *stepLink; // the physics step's link on the body
};

// Module state.
struct GameVehicles
{
    GameVehicle *first; // newest first
    int32_t count;
    int32_t nextIndex; // never reset
    bzLump *sceneRoot; // where the vehicles are placed; null: the viewports' vehicles root
};
extern GameVehicles gGameVehicles;

// The animation kind of a name ("FRAMES" ... "WOBBLEZ", case-blind), or 0 when unknown.
int32_t Vehicle_AnimationKind(const char *name);
// Loads the vehicle of the folder VEHICLES\name; null, with a report, when its "car" file is
// missing.
GameVehicle *Vehicle_Load(const char *name);
// First placement: hangs the body under the scene root when it has none, then resets it.
void Vehicle_Place(GameVehicle *vehicle, bzV3 position, float heading);
// Puts the vehicle at the position (on the ground below it when there is one) turned by the
// heading (degrees) about y.
void Vehicle_Reset(GameVehicle *vehicle, bzV3 position, float heading);
// The body matrix of a heading (degrees) at a position.
bzM34 Vehicle_HeadingMatrix(bzV3 position, float heading);
void Vehicle_Free(GameVehicle *vehicle);
void Vehicle_FreeAll();

// The car-surface values of the first eight built-in substances (slip, friction, bump height,
// bump wavelength, rolling resistance; the built-ins are registered first when they are not),
// and the vehicle actors' calls (Vehicle_InstallScriptCalls). Called at game start.
void Vehicle_RegisterDebugVariables();
constexpr int32_t VEHICLE_SURFACE_COUNT = 8;

// The scene root the vehicles hang under; null: the game view's "Vehicles" lump.
void Vehicle_SetSceneRoot(bzLump *root);
// Fills the vehicle-actor set-up and driving calls with the vehicles'; Vehicle_RemoveScriptCalls
// puts the defaults back.
void Vehicle_InstallScriptCalls();
void Vehicle_RemoveScriptCalls();

// ---------------------------------------------------------------------------------------------
// The running vehicles (VehicleFrame.cpp)

constexpr float VEHICLE_MIN_WHEEL_RADIUS = 0.2f;
constexpr float VEHICLE_MIN_WHEEL_WIDTH = 0.1f;
constexpr float VEHICLE_IMPULSE_SCALE = 0.04f;

// Finds the wheel, shock and spring lumps of the body and sets the dynamics' wheel positions
// and radius from the wheel models.
void Vehicle_SetupWheels(GameVehicle *vehicle);
// The body's physics-step link (the car dynamics each step) and the world's faces for its
// collision cache; called once the body is a dynamics body.
void Vehicle_LinkDynamics(GameVehicle *vehicle);
void Vehicle_UnlinkDynamics(GameVehicle *vehicle);
// Points the car's collision cache at the current level's world (done again at each placing).
void Vehicle_LinkWorld(GameVehicle *vehicle);
// The car dynamics of one step for the vehicle of the body lump, then the pushes of its wheels
// on the bodies they stand on.
void Vehicle_Step(GameVehicle *vehicle);
// The lump whose rigid body a loaded wheel (0 FL, 1 FR, 2 RL, 3 RR) stands on: the nearest lump
// up from the touched face's with a body, when that body is neither the car's own nor of
// infinite mass; else null (the level's world has no body).
bzLump *Vehicle_GroundLump(const GameVehicle *vehicle, int32_t wheel);
// Each loaded wheel on such a body pushes it back with its ground force (the wheel's load along
// the contact's normal) over the car step's 0.04 s, at the contact, and wakes it.
void Vehicle_PushGroundBodies(GameVehicle *vehicle);
// Per frame: speeds, the wheels following the suspension, the replay record.
void Vehicle_UpdateAll(float delta, float time);
// Per frame, the second pass: the decorative animations and waking a body the driver moves.
void Vehicle_PostUpdateAll(float t1, float t2);
void Vehicle_UpdateAnimations(GameVehicle *vehicle, float t1, float t2);
// The replay session "Vehicle" (10-byte wheel records); made once, found again by name.
void Vehicle_CreateReplaySession();
// The wheel record of a vehicle as it stands, and its playback onto the wheel lumps.
void Vehicle_WheelPose(const GameVehicle *vehicle, VehicleWheelPose *pose);
void Vehicle_ApplyWheelPose(GameVehicle *vehicle, const VehicleWheelPose &pose);
// The wheel lump FL, FR, RL or RR (0 to 3) of the vehicle actor's vehicle: the four part lumps
// that the car's record lists. Null for another index, an actor without a vehicle or a vehicle
// without that wheel.
bzLump *Vehicle_ActorWheelLump(ScriptActor *actor, int32_t wheel);
// The vehicles' first, next and count; the filtered engine value; 1 when coasting.
GameVehicle *Vehicle_First();
GameVehicle *Vehicle_Next(const GameVehicle *vehicle);
int32_t Vehicle_Count();
float Vehicle_EngineValue(const GameVehicle *vehicle);
int32_t Vehicle_IsCoasting(const GameVehicle *vehicle);
