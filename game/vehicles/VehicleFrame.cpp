// The running vehicles: the wheel set-up from the wheel models, the physics step's link, the
// per-frame wheels, shocks and springs, the decorative animations and the "Vehicle" replay
// session.
#include "game/vehicles/GameVehicle.h"

#include "collision/FaceList.h"
#include "core/Memory.h"
#include "dynamics/Dynamics.h"
#include "game/common/GameServices.h"
#include "game/world/LevelLoad.h"
#include "game/world/PhysicsHooks.h"
#include "maths/Matrix.h"
#include "models/Model.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char *kSession = "Vehicle";
constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;
constexpr float kRevsPerRadian = 0.15915494f;
constexpr int32_t kGatherCapacity = 512; // world faces near one car
constexpr float kShockSineLimit = 0.8f;
// The gather box round a car's body: its wheels probe 2 m down from their mounts.
constexpr float kGatherMargin[3] = {0.5f, 2.5f, 0.5f};

// Module state: the step link's handler table, made on the first vehicle.
struct VehicleFrameState
{
    bzDynLinkHandlers *stepAction;
};
VehicleFrameState gFrame;

bzV3 Rows(const bzM34 &m, int32_t r)
{
    return m.row[r];
}

GameVehicle *VehicleOfSlot(bzDynSlot *slot)
{
    for (GameVehicle *v = gGameVehicles.first; v; v = v->next)
        if (v->body && reinterpret_cast<bzDynSlot *>(&v->body->dynamicsElement) == slot)
            return v;
    return nullptr;
}

int32_t StepCall(bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    if (GameVehicle *vehicle = VehicleOfSlot(slot))
        Vehicle_Step(vehicle);
    return 0;
}

// The middle of a lump's model box in the body's frame, and its half height and x extent.
bool WheelBox(bzLump *body, bzLump *wheel, bzV3 *centre, float *halfHeight, float *xExtent)
{
    const bzModel *model = bz_Lump_GetModel(wheel);
    if (!model)
        for (bzLump *c = wheel->firstChild; c && !model; c = c->next)
            model = bz_Lump_GetModel(c);
    if (!model || !(model->boxMax.x >= model->boxMin.x))
        return false;
    const bzV3 mid = {0.5f * (model->boxMin.x + model->boxMax.x),
                      0.5f * (model->boxMin.y + model->boxMax.y),
                      0.5f * (model->boxMin.z + model->boxMax.z)};
    // Placed by the lumps' matrices up to the body.
    bzV3 p = mid;
    for (bzLump *l = wheel; l && l != body; l = l->parent)
    {
        const bzM34 &m = l->matrix;
        p = {m.row[0].x * p.x + m.row[1].x * p.y + m.row[2].x * p.z + m.row[3].x,
             m.row[0].y * p.x + m.row[1].y * p.y + m.row[2].y * p.z + m.row[3].y,
             m.row[0].z * p.x + m.row[1].z * p.y + m.row[2].z * p.z + m.row[3].z};
    }
    *centre = p;
    *halfHeight = 0.5f * (model->boxMax.y - model->boxMin.y);
    *xExtent = model->boxMax.x - model->boxMin.x;
    return true;
}

float ModelExtent(bzLump *lump, int32_t axis)
{
    const bzModel *model = lump ? bz_Lump_GetModel(lump) : nullptr;
    return model ? model->boxMax.v[axis] - model->boxMin.v[axis] : 0.0f;
}

// A wheel lump's matrix: spun about x, then steered about y, at its rest position raised by
// the travel.
bzM34 WheelMatrix(bzV3 rest, float spin, float steer, float travel)
{
    const float a = spin * kRadians, s = steer * kRadians;
    const float ca = std::cos(a), sa = std::sin(a), cs = std::cos(s), ss = std::sin(s);
    const bzV3 spun[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, ca, sa}, {0.0f, -sa, ca}};
    bzM34 m;
    for (int32_t r = 0; r < 3; ++r)
    {
        const bzV3 v = spun[r];
        m.row[r] = {v.x * cs + v.z * ss, v.y, -v.x * ss + v.z * cs};
    }
    m.row[3] = {rest.x, rest.y + travel, rest.z};
    return m;
}

void PlaceWheels(GameVehicle *vehicle)
{
    VehicleWheels *w = vehicle->wheels;
    for (int32_t i = 0; i < 4; ++i)
    {
        const float steer = i < 2 ? w->steer : 0.0f;
        const bzM34 m = WheelMatrix(w->rest[i], w->spin[i], steer, w->travel[i]);
        if (w->wheel[i])
            w->wheel[i]->matrix = m;
        // The extra rear lumps copy their wheel's rotation.
        if (i >= VEHICLE_WHEEL_RL && w->wheel[i + 2])
        {
            bzM34 &extra = w->wheel[i + 2]->matrix;
            for (int32_t r = 0; r < 3; ++r)
                extra.row[r] = Rows(m, r);
        }
    }
    for (int32_t side = 0; side < 2; ++side)
    {
        const float travel = w->travel[VEHICLE_WHEEL_RL + side];
        if (bzLump *shock = w->shock[side]; shock && w->shockExtent[side] > 0.0f)
        {
            // Turned about its z axis so that its sine is the travel over 0.8 of its length.
            float sine = travel / (0.8f * w->shockExtent[side]);
            sine = std::clamp(sine, -kShockSineLimit, kShockSineLimit);
            const float cosine = std::sqrt(1.0f - sine * sine);
            const bzM34 &r = w->shockRest[side];
            bzM34 m = r;
            m.row[0] = {r.row[0].x * cosine + r.row[1].x * sine,
                        r.row[0].y * cosine + r.row[1].y * sine,
                        r.row[0].z * cosine + r.row[1].z * sine};
            m.row[1] = {r.row[1].x * cosine - r.row[0].x * sine,
                        r.row[1].y * cosine - r.row[0].y * sine,
                        r.row[1].z * cosine - r.row[0].z * sine};
            shock->matrix = m;
        }
        if (bzLump *spring = w->spring[side]; spring && w->springHeight[side] > 0.0f)
        {
            const float h = w->springHeight[side];
            const float squash = std::max((h - travel) / h, 0.001f / h);
            bzM34 m = w->springRest[side];
            m.row[1] = {m.row[1].x * squash, m.row[1].y * squash, m.row[1].z * squash};
            spring->matrix = m;
        }
    }
}

void ApplyRecord(bzReplaySession *, const void *data, void *, uintptr_t key, float)
{
    for (GameVehicle *v = gGameVehicles.first; v; v = v->next)
        if (reinterpret_cast<uintptr_t>(v) == key)
        {
            VehicleWheelPose pose{};
            Vehicle_UnpackWheels(static_cast<const uint8_t *>(data), &pose);
            Vehicle_ApplyWheelPose(v, pose);
            return;
        }
}

void Record(const GameVehicle *vehicle)
{
    if (bz_Replay_IsPlayingBack() || !bz_Replay_IsRecording() || !gGameServices.replayLevel ||
        gGameServices.replayLevel() <= 2)
        return;
    bzReplaySession *session = bz_Replay_FindSession(kSession, ApplyRecord);
    if (!session)
        return;
    VehicleWheelPose pose{};
    Vehicle_WheelPose(vehicle, &pose);
    uint8_t bytes[12] = {};
    Vehicle_PackWheels(pose, bytes);
    bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(vehicle), bytes);
}

void UpdateOne(GameVehicle *vehicle, float delta)
{
    const auto *body =
        vehicle->body ? static_cast<const BZDObject *>(vehicle->body->dynamicsObject) : nullptr;
    if (body)
    {
        const bzV3 v = body->linearVelocity;
        if (vehicle->wheels)
            vehicle->wheels->lastSpeed = vehicle->currentSpeed;
        vehicle->currentSpeed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    VehicleWheels *w = vehicle->wheels;
    const bzDynVehicle *dyn = vehicle->dynamics;
    if (!w || !dyn)
        return;
    // The steering angle of the front pair from the car's path curvature and wheelbase.
    const float wheelbase = std::fabs(dyn->wheelPos[0].z - dyn->wheelPos[2].z);
    w->steer = std::atan(dyn->steerCurvature * wheelbase) * kDegrees;
    for (int32_t i = 0; i < 4; ++i)
    {
        w->spin[i] =
            Vehicle_WrapAngle(w->spin[i] + dyn->wheelSpin[i] * kRevsPerRadian * delta * 360.0f);
        if (dyn->probeDist[i] < 2.0f)
        {
            float travel = dyn->rideHeight - dyn->probeDist[i];
            const float limit = dyn->graphicalWheelLimits[i];
            if (limit > 0.0f)
                travel = std::clamp(travel, -limit, limit);
            w->travel[i] = travel;
        }
    }
    PlaceWheels(vehicle);
    Record(vehicle);
}
} // namespace

void Vehicle_SetupWheels(GameVehicle *vehicle)
{
    if (!vehicle || !vehicle->body)
        return;
    if (!vehicle->wheels)
        vehicle->wheels =
            static_cast<VehicleWheels *>(bz_MemAlloc(sizeof(VehicleWheels), BZ_MEM_CLEAR));
    VehicleWheels *w = vehicle->wheels;
    if (!w)
        return;
    static const char *const kWheels[VEHICLE_WHEEL_LUMPS] = {"WHLFL", "WHLFR",  "WHLRL",
                                                             "WHLRR", "WHLRL1", "WHLRR1"};
    for (int32_t i = 0; i < VEHICLE_WHEEL_LUMPS; ++i)
        w->wheel[i] = bz_Lump_FindByName(vehicle->body, kWheels[i]);
    w->shock[0] = bz_Lump_FindByName(vehicle->body, "s2rl");
    w->shock[1] = bz_Lump_FindByName(vehicle->body, "s2rr");
    w->spring[0] = bz_Lump_FindByName(vehicle->body, "springrl");
    w->spring[1] = bz_Lump_FindByName(vehicle->body, "springrr");
    for (int32_t side = 0; side < 2; ++side)
    {
        if (w->shock[side])
        {
            w->shockRest[side] = w->shock[side]->matrix;
            w->shockExtent[side] = ModelExtent(w->shock[side], 0);
        }
        if (w->spring[side])
        {
            w->springRest[side] = w->spring[side]->matrix;
            w->springHeight[side] = ModelExtent(w->spring[side], 1);
        }
    }
    bzDynVehicle *dyn = vehicle->dynamics;
    float halfHeight[4] = {}, xExtent[4] = {};
    bzV3 centre[4] = {};
    bool measured[4] = {};
    int32_t found = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        if (dyn)
            centre[i] = dyn->wheelPos[i];
        if (!w->wheel[i])
            continue;
        w->rest[i] = w->wheel[i]->matrix.row[3];
        measured[i] = WheelBox(vehicle->body, w->wheel[i], &centre[i], &halfHeight[i], &xExtent[i]);
        found += measured[i] ? 1 : 0;
    }
    // A car with no wheel model to measure keeps the size and mounts of its "[DYNAMICS]".
    if (!dyn || found == 0)
        return;
    // Each wheel found goes to its mount; a missing wheel keeps the mount the car dynamics gave
    // it. The size is the largest of the wheels found.
    float radius = 0.0f, width = 0.0f;
    Vehicle_WheelSize(halfHeight, xExtent, &radius, &width);
    // The wheels' inertia is not rescaled here: the car dynamics work it out from the new radius
    // (half the wheel mass times the radius squared) when they apply the handling before the
    // next step, which the new mounts call for.
    dyn->wheelRadius = radius;
    bzV3 kept[4];
    for (int32_t i = 0; i < 4; ++i)
        kept[i] = dyn->wheelPos[i];
    bz_DynVehicle_SetWheelPositions(dyn, centre, width);
    for (int32_t i = 0; i < 4; ++i)
        if (!measured[i])
            dyn->wheelPos[i] = kept[i];
}

void Vehicle_LinkDynamics(GameVehicle *vehicle)
{
    if (!vehicle || !vehicle->body || !vehicle->dynamics || vehicle->stepLink)
        return;
    bzLump *body = vehicle->body;
    if (!bz_Mech_IsElement(body))
        return;
    // The car steps whatever its lump's view flags.
    vehicle->stepLink = Game_LinkBeforePhysics(body, &gFrame.stepAction, StepCall);
    Vehicle_LinkWorld(vehicle);
}

void Vehicle_LinkWorld(GameVehicle *vehicle)
{
    if (!vehicle || !vehicle->body || !vehicle->dynamics || !bz_Mech_IsElement(vehicle->body))
        return;
    // The car's collision cache gathers the faces of the level's world from its box, down to
    // the wheels' probes' reach and a little round it.
    float box[6];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const bool empty = !(vehicle->boxMin.v[axis] <= vehicle->boxMax.v[axis]);
        box[axis] = (empty ? 0.0f : vehicle->boxMin.v[axis]) - kGatherMargin[axis];
        box[3 + axis] = (empty ? 0.0f : vehicle->boxMax.v[axis]) + kGatherMargin[axis];
    }
    Game_CollideWithLevel(vehicle->body, kGatherCapacity, box);
}

void Vehicle_UnlinkDynamics(GameVehicle *vehicle)
{
    if (vehicle && vehicle->stepLink)
    {
        bz_Dyn_DestroyLink(vehicle->stepLink);
        vehicle->stepLink = nullptr;
    }
}

void Vehicle_Step(GameVehicle *vehicle)
{
    if (!vehicle || (vehicle->flags & VEHICLE_SKIP_UPDATE) || !vehicle->dynamics)
        return;
    bzDynVehicle *dyn = vehicle->dynamics;
    bz_DynVehicle_Update(dyn);
    const float engine = dyn->drive ? dyn->drive->rpm : 0.0f;
    vehicle->engineValue = 0.8f * vehicle->engineValue + 0.2f * engine;
    Vehicle_PushGroundBodies(vehicle);
}

bzLump *Vehicle_GroundLump(const GameVehicle *vehicle, int32_t wheel)
{
    const bzDynVehicle *dyn = vehicle ? vehicle->dynamics : nullptr;
    if (!dyn || wheel < 0 || wheel > 3 || !dyn->hitFace[wheel] || dyn->wheelLoad[wheel] == 0.0f)
        return nullptr;
    // The nearest lump up from the face's own that carries a rigid body.
    const BZDObject *car = bz_PhysCar_Body(dyn);
    for (bzLump *l = dyn->hitFace[wheel]->lump; l; l = l->parent)
        if (const auto *body = static_cast<const BZDObject *>(l->dynamicsObject))
            return body == car || (body->physicsFlags & BZ_PHYS_INF_MASS) ? nullptr : l;
    return nullptr;
}

void Vehicle_PushGroundBodies(GameVehicle *vehicle)
{
    const bzDynVehicle *dyn = vehicle ? vehicle->dynamics : nullptr;
    const BZDObject *car = dyn ? bz_PhysCar_Body(dyn) : nullptr;
    if (!car || !car->transform)
        return;
    const bzM34 &m = *car->transform;
    for (int32_t i = 0; i < 4; ++i)
    {
        bzLump *lump = Vehicle_GroundLump(vehicle, i);
        auto *under = lump ? static_cast<BZDObject *>(lump->dynamicsObject) : nullptr;
        if (!under)
            continue;
        // A sleeping body is woken through the mechanics, as the game wakes bodies elsewhere (its
        // collision cache refreshed, the bodies resting on it woken with it).
        if (under->asleep && bz_Mech_IsElement(lump))
            bz_Mech_Wake(lump);
        under->asleep = 0;
        // The ground's push on the wheel, along the contact's normal, pushes back on the body
        // the wheel stands on, at the contact under the wheel's mount.
        const bzV3 n = dyn->contactNormal[i];
        const float load = -dyn->wheelLoad[i];
        const bzV3 impulse = {load * (n.x * m.row[0].x + n.y * m.row[1].x + n.z * m.row[2].x),
                              load * (n.x * m.row[0].y + n.y * m.row[1].y + n.z * m.row[2].y),
                              load * (n.x * m.row[0].z + n.y * m.row[1].z + n.z * m.row[2].z)};
        const bzV3 c = {dyn->wheelPos[i].x, dyn->wheelPos[i].y - dyn->probeDist[i],
                        dyn->wheelPos[i].z};
        const bzV3 point = {m.row[0].x * c.x + m.row[1].x * c.y + m.row[2].x * c.z + m.row[3].x,
                            m.row[0].y * c.x + m.row[1].y * c.y + m.row[2].y * c.z + m.row[3].y,
                            m.row[0].z * c.x + m.row[1].z * c.y + m.row[2].z * c.z + m.row[3].z};
        bz_Body_ApplyImpulse(&impulse, under, &point, VEHICLE_IMPULSE_SCALE);
    }
}

void Vehicle_UpdateAll(float delta, float)
{
    for (GameVehicle *v = gGameVehicles.first; v; v = v->next)
        if (!(v->flags & VEHICLE_SKIP_UPDATE))
            UpdateOne(v, delta);
}

void Vehicle_UpdateAnimations(GameVehicle *vehicle, float t1, float t2)
{
    for (VehicleAnimation *a = vehicle->animations; a; a = a->next)
    {
        // A record whose rate was 0 (period 0) stands still at its rest: its turn and its wave
        // would divide by the period and put infinities into the lump's matrix.
        if (!a->lump || a->period == 0.0f)
            continue;
        const float t = a->phase * a->period + t2;
        const float wave = std::sin(360.0f * t / a->period * kRadians);
        bzM34 &m = a->lump->matrix;
        switch (a->kind)
        {
        case VEHICLE_ANIM_ROTATEX: bz_M34_PreRotateX(&m, t1 / a->period * 360.0f); break;
        case VEHICLE_ANIM_ROTATEY: bz_M34_PreRotateY(&m, t1 / a->period * 360.0f); break;
        case VEHICLE_ANIM_ROTATEZ: bz_M34_PreRotateZ(&m, t1 / a->period * 360.0f); break;
        case VEHICLE_ANIM_ROCKX:
            m = a->restMatrix;
            bz_M34_PreRotateX(&m, wave * a->amplitude);
            break;
        case VEHICLE_ANIM_ROCKY:
            m = a->restMatrix;
            bz_M34_PreRotateY(&m, wave * a->amplitude);
            break;
        case VEHICLE_ANIM_ROCKZ:
            m = a->restMatrix;
            bz_M34_PreRotateZ(&m, wave * a->amplitude);
            break;
        case VEHICLE_ANIM_WOBBLEX:
        case VEHICLE_ANIM_WOBBLEY:
        case VEHICLE_ANIM_WOBBLEZ:
            m = a->restMatrix;
            m.row[3].v[a->kind - VEHICLE_ANIM_WOBBLEX] += wave * a->amplitude;
            break;
        default: break; // "FRAMES" records have neither a lump nor a count
        }
    }
}

void Vehicle_PostUpdateAll(float t1, float t2)
{
    for (GameVehicle *v = gGameVehicles.first; v; v = v->next)
    {
        if (v->flags & VEHICLE_SKIP_UPDATE)
            continue;
        Vehicle_UpdateAnimations(v, t1, t2);
        const bzDynVehicle *dyn = v->dynamics;
        const auto *body =
            v->body ? static_cast<const BZDObject *>(v->body->dynamicsObject) : nullptr;
        if (dyn && body && body->asleep && (dyn->throttle != 0.0f || dyn->brake != 0.0f) &&
            dyn->driven)
            bz_Mech_Wake(v->body);
    }
}

void Vehicle_WheelPose(const GameVehicle *vehicle, VehicleWheelPose *pose)
{
    *pose = {};
    const VehicleWheels *w = vehicle ? vehicle->wheels : nullptr;
    if (!w)
        return;
    for (int32_t i = 0; i < 4; ++i)
    {
        pose->height[i] = w->travel[i] + w->rest[i].y;
        pose->spin[i] = w->spin[i];
    }
    pose->steer[0] = pose->steer[1] = w->steer;
}

void Vehicle_ApplyWheelPose(GameVehicle *vehicle, const VehicleWheelPose &pose)
{
    VehicleWheels *w = vehicle ? vehicle->wheels : nullptr;
    if (!w)
        return;
    for (int32_t i = 0; i < 4; ++i)
    {
        w->travel[i] = pose.height[i] - w->rest[i].y;
        w->spin[i] = pose.spin[i];
    }
    w->steer = pose.steer[0];
    PlaceWheels(vehicle);
}

void Vehicle_CreateReplaySession()
{
    if (!bz_Replay_FindSession(kSession, ApplyRecord))
        bz_Replay_CreateSession(kSession, VEHICLE_WHEEL_RECORD_SIZE, nullptr, nullptr, ApplyRecord,
                                0, BZ_REPLAY_UNDO_APPLY_EARLIER, nullptr);
}

GameVehicle *Vehicle_First()
{
    return gGameVehicles.first;
}
GameVehicle *Vehicle_Next(const GameVehicle *vehicle)
{
    return vehicle ? vehicle->next : nullptr;
}
int32_t Vehicle_Count()
{
    return gGameVehicles.count;
}
float Vehicle_EngineValue(const GameVehicle *vehicle)
{
    return vehicle ? vehicle->engineValue : 0.0f;
}
int32_t Vehicle_IsCoasting(const GameVehicle *vehicle)
{
    const bzDynVehicle *d = vehicle ? vehicle->dynamics : nullptr;
    return d && d->throttle == 0.0f && d->brake == 0.0f && d->handbrake == 0.0f;
}
