#include "game/vehicles/GameVehicle.h"

#include "core/Strings.h"
#include "game/world/PhysicsHooks.h"
#include "game/view/GameSound.h"
#include "collision/Form.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "dynamics/Dynamics.h"
#include "game/common/DataPaths.h"
#include "game/world/ImpactMaterials.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/common/Settings.h"
#include "game/world/Smash.h"
#include "game/script/Scripting.h"
#include "game/common/TextLines.h"
#include "game/vehicles/VehicleActors.h"
#include "game/vehicles/VehicleDriving.h"
#include "game/view/ViewPorts.h"
#include "models/Model.h"
#include "models/ModelLoad.h"
#include "physics/Physics.h"
#include "scene/Bounds.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include <cmath>
#include <cstdio>

GameVehicles gGameVehicles;

namespace
{
const char *const kAnimationNames[VEHICLE_ANIM_KINDS] = {
    "NONE",  "FRAMES", "ROTATEX", "ROTATEY", "ROTATEZ", "ROCKX",
    "ROCKY", "ROCKZ",  "WOBBLEX", "WOBBLEY", "WOBBLEZ",
};

// Slip, friction, bump magnitude, bump wavelength, rolling resistance of the first eight
// built-in substances, in row order.
const float kSurfaces[VEHICLE_SURFACE_COUNT][5] = {
    {0.0f, 1.0f, 0.01f, 5.0f, 0.0f},   {0.0f, 1.1f, 0.0f, 5.0f, 0.0f},
    {0.05f, 0.9f, 0.0f, 5.0f, 0.2f},   {0.0f, 1.0f, 0.06f, 5.0f, 0.02f},
    {0.02f, 0.9f, 0.04f, 5.0f, 0.08f}, {0.05f, 0.9f, 0.06f, 5.0f, 0.08f},
    {0.02f, 0.9f, 0.04f, 5.0f, 0.08f}, {0.06f, 0.9f, 0.08f, 5.0f, 0.2f},
};

void Report(const char *message, const char *detail, const char *name, int32_t line)
{
    bz_SetErrorOrigin("Vehicle", 0, line);
    bz_ReportError(message, detail, name);
}

const char *Line(const GameTextLines &lines, int32_t at)
{
    return at >= 0 && at < lines.count && !TextLines_IsHeading(lines.line[at]) ? lines.line[at]
                                                                               : nullptr;
}

// The value line at `at`, moving past it; none, and not moved, at a section heading or the end:
// a block short of lines must leave the next section's heading to be read as that section.
const char *TakeLine(const GameTextLines &lines, int32_t *at)
{
    const char *line = Line(lines, *at);
    if (line)
        ++*at;
    return line;
}

float LineFloat(const char *line)
{
    float value = 0.0f;
    return line && TextLines_Floats(line, &value, 1) == 1 ? value : 0.0f;
}

// Loads DATA\VEHICLES\<vehicle>\<container>.CNT: the first becomes the body, later ones hang
// under it.
void LoadContainer(GameVehicle *vehicle, const char *container)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataFilePath(path, "VEHICLES", vehicle->name, container))
        return;
    bzLump *lump = bz_Lump_LoadCNT(path);
    if (!lump)
    {
        Report("Couldn't load vehicle lumps", "Name = %s", path, __LINE__);
        return;
    }
    if (!vehicle->body)
        vehicle->body = lump;
    else
        bz_Lump_Attach(vehicle->body, lump);
}

// An "[ANIMATION]" block from the line after its heading; the index past what it read.
int32_t ReadAnimation(GameVehicle *vehicle, const GameTextLines &lines, int32_t at)
{
    const char *kindName = Line(lines, at);
    if (!kindName)
        return at;
    const int32_t kind = Vehicle_AnimationKind(kindName);
    if (kind == VEHICLE_ANIM_NONE)
    {
        Report("Unknown vehicle animation", "Kind = %s", kindName, __LINE__);
        return at + 1;
    }
    ++at;
    const char *lumpName = nullptr;
    if (kind >= VEHICLE_ANIM_ROTATEX)
        lumpName = TakeLine(lines, &at);
    const float rate = LineFloat(TakeLine(lines, &at));
    float amplitude = 0.0f;
    if (kind >= VEHICLE_ANIM_ROCKX)
        amplitude = LineFloat(TakeLine(lines, &at));
    auto *anim =
        static_cast<VehicleAnimation *>(bz_MemAlloc(sizeof(VehicleAnimation), BZ_MEM_CLEAR));
    if (!anim)
        return at;
    anim->kind = kind;
    anim->period = rate != 0.0f ? 1.0f / rate : 0.0f;
    anim->amplitude = amplitude;
    anim->phase = bz_RandomUnit();
    if (lumpName && vehicle->body)
        anim->lump = bz_Lump_FindByName(vehicle->body, lumpName);
    if (anim->lump)
        anim->restMatrix = anim->lump->matrix;
    anim->next = vehicle->animations;
    vehicle->animations = anim;
    return at;
}

void ReadSections(GameVehicle *vehicle, const GameTextLines &lines)
{
    // The container's name: "car" until a "[LUMP]" names another; a "[LUMP]" without a name
    // loads the one named last.
    char container[GAME_LINE_SIZE] = "car";
    for (int32_t at = 0; at < lines.count;)
    {
        const char *line = lines.line[at++];
        if (TextLines_Is(line, '[', "LUMP"))
        {
            if (const char *name = Line(lines, at))
            {
                TextLines_Copy(container, name, GAME_LINE_SIZE);
                ++at;
            }
            LoadContainer(vehicle, container);
        }
        else if (TextLines_Is(line, '[', "MAX_SPEED"))
        {
            if (const char *value = Line(lines, at))
            {
                vehicle->maxSpeed = LineFloat(value) * VEHICLE_MPH_TO_MS;
                ++at;
            }
        }
        else if (TextLines_Is(line, '[', "ANIMATION"))
            at = ReadAnimation(vehicle, lines, at);
    }
}

// Marks every lump of the tree as the vehicle's.
void MarkTree(bzLump *lump, GameVehicle *vehicle)
{
    for (; lump; lump = lump->next)
    {
        lump->appData = vehicle;
        lump->queryFlags = VEHICLE_LUMP_QUERY_FLAGS;
        MarkTree(lump->firstChild, vehicle);
    }
}

void FinishTree(GameVehicle *vehicle)
{
    bzBox box{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
    if (vehicle->body)
    {
        // Windows and lamps ("SMASH_" materials) show their whole layers; a vehicle with any
        // has every lump marked for it.
        if (Smash_PrepareTree(vehicle->body))
            Smash_MarkLump(vehicle->body);
        vehicle->body->appData = vehicle;
        vehicle->body->queryFlags = VEHICLE_LUMP_QUERY_FLAGS;
        MarkTree(vehicle->body->firstChild, vehicle);
        bz_Lump_AddBounds(&box, vehicle->body, nullptr);
    }
    vehicle->boxMin = box.min;
    vehicle->boxMax = box.max;
    if (box.min.x <= box.max.x)
    {
        const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y,
                    dz = box.max.z - box.min.z;
        vehicle->radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
}

// A stencil-shadow lump of the model named "shadow" under the lump (which takes its own use of
// the model).
void HangShadow(bzLump *under, bzModel *model)
{
    if (!under || !model)
        return;
    if (bzLump *shadow = bz_Lump_CreateStencilShadow("shadow", model))
        bz_Lump_AppendChild(under, shadow);
}

// The shadows under the body (the vehicle folder's "shad\shad") and under each of the four wheel
// lumps (the wheels' shared one), unless the vehicle shadows are off. A missing model casts
// none.
void AddShadows(GameVehicle *vehicle)
{
    if (!vehicle->body || gGameSettings.reg.vehicleShadowsOff)
        return;
    char path[GAME_PATH_SIZE];
    bzModel *wheel = bz_LoadModel(VEHICLE_WHEEL_SHADOW_PATH);
    bzModel *body = Path_MakeDataFilePath(path, "VEHICLES", vehicle->name, "shad\\shad")
                        ? bz_LoadModel(path)
                        : nullptr;
    HangShadow(vehicle->body, body);
    static const char *const kWheels[4] = {"WHLFL", "WHLFR", "WHLRL", "WHLRR"};
    for (const char *name : kWheels)
        HangShadow(bz_Lump_FindByName(vehicle->body, name), wheel);
    if (wheel)
        bz_ReleaseModel(wheel);
    if (body)
        bz_ReleaseModel(body);
}

GameVehicle *VehicleOf(ScriptActor *actor)
{
    return actor ? static_cast<GameVehicle *>(actor->object) : nullptr;
}

int32_t LoadForActor(ScriptActor *actor)
{
    GameVehicle *vehicle = Vehicle_Load(actor->objectName);
    if (!vehicle)
        return 0;
    vehicle->actor = actor;
    actor->object = vehicle;
    // The actor's own paint ("<MATERIAL_SWAP>"), from the vehicles' folder.
    if (actor->materialFrom[0] && actor->materialTo[0] &&
        Impacts_ApplyMaterialChange(vehicle->body, actor->materialFrom, actor->materialTo,
                                    "VEHICLES") == 0)
    {
        bz_SetErrorOrigin("GameVehicle", 0, __LINE__);
        bz_ReportError("Can't swap vehicle material", "Actor = %s; Material = %s", actor->name,
                       actor->materialTo);
    }
    return 1;
}

void PlaceForActor(ScriptActor *actor, bzV3 position, float heading, int32_t reset)
{
    GameVehicle *vehicle = VehicleOf(actor);
    if (!vehicle)
        return;
    vehicle->actor = actor;
    if (reset)
    {
        // Back at the start standing still, with the steering's timers cleared.
        if (vehicle->dynamics)
            bz_DynVehicle_Reset(vehicle->dynamics);
        vehicle->drive = DriveState{};
        Vehicle_Reset(vehicle, position, heading);
    }
    else
    {
        // From its first start the car's body publishes its controlled attributes into the
        // action replay (mechanics flag 0x40000): the car dynamics attached the body to the
        // world with that flag among its own (BZ_VEHICLE_ATTACH_MASK) when the car was loaded,
        // so placing it has nothing to add.
        Vehicle_Place(vehicle, position, heading);
    }
}

bzV3 Along(const bzM34 &m, bzV3 p)
{
    return {m.row[0].x * p.x + m.row[1].x * p.y + m.row[2].x * p.z + m.row[3].x,
            m.row[0].y * p.x + m.row[1].y * p.y + m.row[2].y * p.z + m.row[3].y,
            m.row[0].z * p.x + m.row[1].z * p.y + m.row[2].z * p.z + m.row[3].z};
}

// The car's state this step from its body lump, its rigid body and its dynamics record.
int32_t ReadCar(ScriptActor *actor, DriveCar *out)
{
    GameVehicle *vehicle = VehicleOf(actor);
    if (!vehicle || !vehicle->body || !vehicle->dynamics)
        return 0;
    const bzDynVehicle *dyn = vehicle->dynamics;
    const bzM34 &m = vehicle->body->matrix;
    DriveCar car{};
    car.position = Along(m, dyn->steerCentre);
    car.origin = m.row[3];
    car.right = m.row[0];
    car.forward = m.row[2];
    if (const auto *body = static_cast<const BZDObject *>(vehicle->body->dynamicsObject))
    {
        car.velocity = body->linearVelocity;
        car.turnRate = body->angularVelocity.y;
    }
    const bzV3 v = car.velocity;
    car.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    car.forwardSpeed = v.x * car.forward.x + v.y * car.forward.y + v.z * car.forward.z;
    float spin = 0.0f, grip = 0.0f;
    int32_t driven = 0;
    for (int32_t w = 0; w < 4; ++w)
    {
        grip += 0.25f * dyn->grip[w];
        if (dyn->torqueShare[w] > 0.0f)
            spin += dyn->wheelSpin[w], ++driven;
    }
    car.wheelSpeed = driven ? spin / driven * dyn->wheelRadius : 0.0f;
    car.steerLimit = dyn->maxCurvature;
    car.grip = grip;
    car.frontExtent = vehicle->boxMax.z;
    car.engine = dyn->drive ? dyn->drive->rpm : 0.0f;
    *out = car;
    return 1;
}

bzDynVehicle *CarOf(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    return vehicle ? vehicle->dynamics : nullptr;
}
DriveState *StateOf(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    return vehicle ? &vehicle->drive : nullptr;
}
int32_t IndexOf(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    return vehicle ? vehicle->index : 0;
}
bzLump *LumpOf(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    return vehicle ? vehicle->body : nullptr;
}
// At rest: the body asleep, or, as the car physics holds a car up on its wheels' forces (no
// contacts, so the mechanics never put it to sleep), standing still on them: under 0.05 m/s
// and turning under 0.05 rad/s.
int32_t AtRest(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    const auto *body = vehicle && vehicle->body
                           ? static_cast<const BZDObject *>(vehicle->body->dynamicsObject)
                           : nullptr;
    if (!body)
        return 0;
    if (body->asleep)
        return 1;
    constexpr float kStill = 0.05f;
    const bzV3 &v = body->linearVelocity, &w = body->angularVelocity;
    return vehicle->dynamics && v.x * v.x + v.y * v.y + v.z * v.z < kStill * kStill &&
                   w.x * w.x + w.y * w.y + w.z * w.z < kStill * kStill
               ? 1
               : 0;
}
// A bike whose rider is gone falls: its body is woken to fall where it stands. Its death values
// (two values and the switch word of the car's auxiliary record) and the body value raised or
// lowered by 0.5 are not set: our car dynamics keep no such record and the body no such value,
// and the woken body falls on its own.
void BikeDies(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    if (vehicle && vehicle->body && bz_Mech_IsElement(vehicle->body))
        bz_Mech_Wake(vehicle->body);
}
float MaxSpeedOf(ScriptActor *actor)
{
    GameVehicle *vehicle = VehicleOf(actor);
    return vehicle ? vehicle->maxSpeed : 0.0f;
}
} // namespace

int32_t Vehicle_AnimationKind(const char *name)
{
    for (int32_t kind = VEHICLE_ANIM_FRAMES; kind < VEHICLE_ANIM_KINDS; ++kind)
        if (name && bz_StrCompareNoCase(name, kAnimationNames[kind]) == 0)
            return kind;
    return VEHICLE_ANIM_NONE;
}

bzLump *Vehicle_ActorWheelLump(ScriptActor *actor, int32_t wheel)
{
    const GameVehicle *vehicle = VehicleOf(actor);
    if (!vehicle || !vehicle->wheels || wheel < VEHICLE_WHEEL_FL || wheel > VEHICLE_WHEEL_RR)
        return nullptr;
    return vehicle->wheels->wheel[wheel];
}

GameVehicle *Vehicle_Load(const char *name)
{
    if (!name)
        return nullptr;
    // The running number is taken before the file is opened: a vehicle that fails to load uses
    // up its number, so the numbers of the vehicles after it (the developer's drive, the
    // direction of a dead car's pull) do not depend on whether it loaded.
    const int32_t index = gGameVehicles.nextIndex++;
    // The vehicle's models (its containers' and its shadows') are made as debug models, which
    // take the default vertex format whatever their materials ask; the loading options are
    // put back as they were when the load ends, whether or not it succeeded.
    const uint32_t savedOptions = bz_GetModelLoadOptions();
    bz_SetModelLoadOptions(savedOptions | BZ_MODELOPT_DEBUG_MODELS);
    char folder[GAME_PATH_SIZE];
    snprintf(folder, sizeof folder, "VEHICLES\\%s", name);
    bzTextReader *car = Path_OpenDataTextFile("car", folder);
    if (!car)
    {
        Report("Couldn't open vehicle file", "Name = %s", name, __LINE__);
        bz_SetModelLoadOptions(savedOptions);
        return nullptr;
    }
    auto *vehicle = static_cast<GameVehicle *>(bz_MemAlloc(sizeof(GameVehicle), BZ_MEM_CLEAR));
    if (!vehicle)
    {
        bz_Text_Close(car);
        bz_SetModelLoadOptions(savedOptions);
        return nullptr;
    }
    vehicle->index = index;
    TextLines_Copy(vehicle->name, name, VEHICLE_NAME_SIZE);
    vehicle->stateFlags = VEHICLE_STATE_UNPLACED;
    bzTextReader *general = Path_OpenDataTextFile("vehicle_general", "VEHICLES");
    GameTextLines lines = TextLines_Read(car);
    ReadSections(vehicle, lines);
    TextLines_Free(&lines);
    FinishTree(vehicle);
    AddShadows(vehicle);
    if (vehicle->body)
    {
        bz_Text_Rewind(car);
        if (general)
            bz_Text_Rewind(general);
        vehicle->dynamics = bz_DynVehicle_Load(vehicle->body, car, general);
        // The record keeps `driven` set: the scripted driving presses the pedals of a parked car
        // at its cue, and an update leaves an asleep car that is not driven untouched, so a car
        // put to sleep while waiting would not pull away at its cue. The scripted driving's pedals
        // and steering are analog; a digital steering input does not count twice.
        if (vehicle->dynamics)
            vehicle->dynamics->carFlags =
                (vehicle->dynamics->carFlags | VEHICLE_CAR_FLAGS_SET) & ~VEHICLE_CAR_FLAGS_CLEAR;
        Vehicle_SetupWheels(vehicle);
        // One link on the body: the car's physics step. No second link that does nothing is
        // made. The body keeps the flags and mode word the car dynamics gave it: in our physics
        // the mode word is 0, 1 or 2 (a non-zero word changes how the body wakes, rests and
        // meets the world, which a free car must not), and flag 0x2 of its physics flags would
        // make it share its parent's collision cache, where the car gathers its own. Our car
        // dynamics keep no auxiliary record whose values could be set here.
        Vehicle_LinkDynamics(vehicle);
        // Its contacts sound crashes and reach its actor's impact triggers.
        Game_SetContactKind(vehicle->body, GAME_CONTACT_CUE, SOUND_CUE_FIRST_CRASH, vehicle);
    }
    // The "car" file is read once: it is not opened a second time only to be released.
    bz_Text_Close(car);
    if (general)
        bz_Text_Close(general);
    bz_SetModelLoadOptions(savedOptions);
    vehicle->next = gGameVehicles.first;
    gGameVehicles.first = vehicle;
    ++gGameVehicles.count;
    return vehicle;
}

bzM34 Vehicle_HeadingMatrix(bzV3 position, float heading)
{
    const float h = heading * 0.017453292f;
    const float s = std::sin(h), c = std::cos(h);
    bzM34 m;
    m.row[0] = {s, 0.0f, -c};
    m.row[1] = {0.0f, 1.0f, 0.0f};
    m.row[2] = {c, 0.0f, s};
    m.row[3] = position;
    return m;
}

void Vehicle_Reset(GameVehicle *vehicle, bzV3 position, float heading)
{
    if (!vehicle)
        return;
    bzM34 m = Vehicle_HeadingMatrix(position, heading);
    // The position's height counts from the ground found below it: a path laid on the road
    // (height 0) puts the car on the road, a path raised above it puts the car that much higher.
    bzV3 ground;
    if (Level_FindGround(&position, &ground, nullptr))
        m.row[3].y = ground.y + position.y;
    if (!vehicle->body)
        return;
    Vehicle_LinkWorld(vehicle);
    if (bz_Mech_IsElement(vehicle->body))
        bz_Mech_Wake(vehicle->body);
    vehicle->body->matrix = m;
    // The body's world box is not set here: the physics' broad phase takes it again from the
    // body's matrices at every step.
    if (vehicle->body->dynamicsObject)
        bz_Dyn_SetObjectTransform(vehicle->body, &m);
}

void Vehicle_Place(GameVehicle *vehicle, bzV3 position, float heading)
{
    if (!vehicle)
        return;
    bzLump *root = gGameVehicles.sceneRoot ? gGameVehicles.sceneRoot : gGameViewPorts.vehicles;
    if (vehicle->body && !vehicle->body->parent && root)
        bz_Lump_Attach(root, vehicle->body);
    Vehicle_Reset(vehicle, position, heading);
    // Our car dynamics keep no auxiliary record, so there is no first-placing value to set in
    // one: the car's handling all comes from its "[DYNAMICS]" block.
    vehicle->stateFlags &= ~VEHICLE_STATE_UNPLACED;
}

void Vehicle_Free(GameVehicle *vehicle)
{
    if (!vehicle)
        return;
    for (GameVehicle **link = &gGameVehicles.first; *link; link = &(*link)->next)
        if (*link == vehicle)
        {
            *link = vehicle->next;
            --gGameVehicles.count;
            break;
        }
    if (vehicle->actor && vehicle->actor->object == vehicle)
        vehicle->actor->object = nullptr;
    while (VehicleAnimation *anim = vehicle->animations)
    {
        vehicle->animations = anim->next;
        bz_MemFree(anim);
    }
    Vehicle_UnlinkDynamics(vehicle);
    bz_MemFree(vehicle->wheels);
    if (vehicle->dynamics)
    {
        // The body's shape is the loader's (generated or read) and goes after the body.
        const BZDObject *body = bz_PhysCar_Body(vehicle->dynamics);
        bzForm *form = body ? body->form : nullptr;
        bz_DynVehicle_Destroy(vehicle->dynamics);
        bz_Form_Free(form);
    }
    if (vehicle->body)
    {
        Impacts_RevertMaterialChangesIn(vehicle->body);
        if (vehicle->body->parent)
            bz_Lump_Detach(vehicle->body);
        bz_Lump_DestroyTree(vehicle->body);
    }
    bz_MemFree(vehicle);
}

void Vehicle_FreeAll()
{
    while (gGameVehicles.first)
        Vehicle_Free(gGameVehicles.first);
}

void Vehicle_RegisterDebugVariables()
{
    // The surfaces below are read from the built-in substances. The dynamics start registered
    // them already, and a second call does nothing; it is made so that the rows are there
    // whatever started first.
    bz_Substance_RegisterBuiltIns();
    const BZDSubstance *rows = bz_Substance_BuiltInRows();
    for (int32_t i = 0; i < VEHICLE_SURFACE_COUNT; ++i)
    {
        const float *v = kSurfaces[i];
        bz_PhysCar_SetSubstanceSurface(bz_Substance_FindByName(rows[i].name), v[0], v[1], v[2],
                                       v[3], v[4]);
    }
    Vehicle_InstallScriptCalls();
    Vehicle_CreateReplaySession();
    Scripting_RegisterDevDrive();
}

void Vehicle_SetSceneRoot(bzLump *root)
{
    gGameVehicles.sceneRoot = root;
}

void Vehicle_InstallScriptCalls()
{
    gScriptVehicleSetupCalls = {LoadForActor, PlaceForActor};
    gScriptVehicleCalls.lump = LumpOf;
    gScriptVehicleCalls.bikeDies = BikeDies;
    gScriptVehicleCalls.asleep = AtRest;
    gScriptDriveCalls.readCar = ReadCar;
    gScriptDriveCalls.car = CarOf;
    gScriptDriveCalls.state = StateOf;
    gScriptDriveCalls.index = IndexOf;
    gScriptDriveCalls.maxSpeed = MaxSpeedOf;
}

void Vehicle_RemoveScriptCalls()
{
    gScriptVehicleSetupCalls = gScriptVehicleSetupCallsDefault;
    gScriptVehicleCalls.lump = gScriptVehicleCallsDefault.lump;
    gScriptVehicleCalls.bikeDies = gScriptVehicleCallsDefault.bikeDies;
    gScriptVehicleCalls.asleep = gScriptVehicleCallsDefault.asleep;
    gScriptDriveCalls = gScriptDriveCallsDefault;
}
