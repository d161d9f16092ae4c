#include "game/forensics/Shots.h"

#include "game/common/GameState.h"
#include "core/Memory.h"
#include "game/view/Camera.h"
#include "game/common/GameContext.h"
#include "game/common/GameServices.h"
#include "game/forensics/HitReactions.h"
#include "game/common/LumpWords.h"
#include "game/script/Scripting.h"
#include "game/vehicles/GameVehicle.h"
#include "game/common/ScoreRecord.h"
#include "game/world/LevelLoad.h"
#include "game/world/ShotWorld.h"
#include "game/view/ViewPorts.h"
#include "game/forensics/Wounds.h"
#include "maths/Quat.h"
#include "maths/Vector.h"
#include "models/ModelAccess.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"

#include <cmath>
#include <cstring>

ShotState gShots = {};

namespace
{
constexpr float kHalfGravity = 4.903325f;
constexpr float kReloadDelay = 0.5f;
constexpr float kReadyDelay = 1.5f;
constexpr float kQuickReadyDelay = 0.05f;
constexpr int32_t kFireCueValue = 2000000;
constexpr int32_t kShotsWithAfterPass = 3;
// More steps than a flight can take in one frame (26 free steps and 8 hits).
constexpr int32_t kStepsPerFrameLimit = 64;

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void WorldMatrix(bzLump *lump, bzM34 *out)
{
    bz_Lump_GetRelativeMatrix(out, lump, nullptr);
}

// Points in the target car's frame; the world's when there is no car.
void IntoCarFrame(const bzV3 *point, bzV3 *out)
{
    bzLump *car = gShotWorld.targetCar();
    if (!car)
    {
        *out = *point;
        return;
    }
    bzM34 m;
    WorldMatrix(car, &m);
    bz_M34_InverseTransformPointInto(&m, out, point);
}

bool InCarZone(const bzV3 *position)
{
    bzLump *car = gShotWorld.targetCar();
    const bzBox *zone = gShotWorld.targetCarZone();
    if (!car || !zone)
        return false;
    bzV3 p;
    IntoCarFrame(position, &p);
    return p.x >= zone->min.x && p.x <= zone->max.x && p.y >= zone->min.y && p.y <= zone->max.y &&
           p.z >= zone->min.z && p.z <= zone->max.z;
}

void AppendTrack(ShotRecord *shot, float time)
{
    // The track holds 26 points; later steps are not kept.
    if (shot->trackCount < 0 || shot->trackCount >= SHOT_TRACK_POINTS)
        return;
    shot->track[shot->trackCount].time = time;
    shot->track[shot->trackCount].position = shot->position;
    ++shot->trackCount;
}

void AppendOpenEnd(ShotRecord *shot, const bzRay &segment)
{
    if (shot->pathCount >= SHOT_PATHS)
        return;
    BulletPath &p = shot->paths[shot->pathCount];
    std::memset(&p, 0, sizeof p);
    p.segment = segment;
    bzV3 end;
    bz_V3_AddScaledInto(&segment.origin, &shot->direction, SHOT_OPEN_END, &end);
    p.hitPoint = end;
    IntoCarFrame(&segment.origin, &p.startInCar);
    IntoCarFrame(&end, &p.hitInCar);
    for (int32_t &bone : p.bones)
        bone = -1;
    p.distance = SHOT_OPEN_END;
    p.flags = PATH_OPEN_END;
    ++shot->pathCount;
}

void CloseFlight(ShotRecord *shot, const bzRay &segment)
{
    if (shot->firstImpactTime == 0.0f)
    {
        shot->firstImpactTime = shot->fireTime;
        Forensic_SnapshotTargetCar(shot);
    }
    shot->bulletClock = 0.0f;
    AppendOpenEnd(shot, segment);
}

const char *BoneName(const bzModel *model, int32_t bone)
{
    const bzSkeleton *skeleton = model && model->part ? model->part->skeleton : nullptr;
    if (!skeleton || bone < 0 || bone >= skeleton->boneCount)
        return "";
    const char *name = bz_GetBoneNameFromTable(skeleton->nameTable, bone);
    return name ? name : "";
}

// The face, its plane, material and bones, the actor and what is kept in the bones' frames.
void FillHit(ShotRecord *shot, BulletPath &p, bzLump *lump, uint32_t face, const bzM34 &toWorld,
             float time)
{
    bzModel *model = bz_Lump_GetModel(lump);
    if (model && static_cast<int32_t>(face) < bz_GetModelFaceCount(model))
    {
        const int32_t f = static_cast<int32_t>(face);
        bz_GetModelFace(model, f, &p.face);
        const void *skin = lump->type == BZ_LUMP_TYPE_SKINNED_MODEL ? lump : nullptr;
        bz_CalcModelFaceNormal(model, f, &p.faceNormal, skin);
        p.material = bz_GetModelFaceMaterial(model, f);
        int16_t bones[SHOT_BONES] = {-1, -1, -1, -1};
        int32_t count = 0;
        if (bz_Skeleton_BonesOfFace(lump, model, f, nullptr, &count, bones) != 0)
            count = 0;
        p.boneCount = count < 0 ? 0 : (count > SHOT_BONES ? SHOT_BONES : count);
        for (int32_t i = 0; i < SHOT_BONES; ++i)
            p.bones[i] = i < p.boneCount ? bones[i] : -1;
    }
    // The actor is read from the hit lump's own application data (an actor by its tag, a car by
    // its lumps' query flags), not through Path_FindAttachedData: the lumps carry the actor or
    // vehicle record itself, with no 16-byte header before it, so the payload that walk returns
    // would lie inside the record; and a walk up the parents would also name an actor for a hit
    // on a lump that carries nothing of its own, changing which actor a bullet finds.
    if (lump->appData && *static_cast<const uint32_t *>(lump->appData) == SCRIPT_ACTOR_TAG)
        p.actor = static_cast<ScriptActor *>(lump->appData);
    else if (lump->appData && lump->queryFlags == VEHICLE_LUMP_QUERY_FLAGS)
        p.actor = static_cast<const GameVehicle *>(lump->appData)->actor; // a vehicle's lump
    shot->fallSpeed = 0.0f;
    if (shot->firstImpactTime == 0.0f)
    {
        shot->firstImpactTime = time;
        Forensic_SnapshotTargetCar(shot);
    }
    if (!p.actor)
        return;
    if (p.actor->type == SCRIPT_ACTOR_VEHICLE)
    {
        p.hitInBone[0] = p.hitInLump;
        return;
    }
    if (p.actor->type == SCRIPT_ACTOR_PERSON && shot->pathCount == 0)
        gShotWorld.characterState(p.actor, p.characterState);
    if (p.boneCount == 0)
        return;
    bzM34 bone;
    // The bone's pose is taken through the hit lump's whole chain to the world (the transform the
    // ray query gave), not through its parent alone: the chain already ends at a rag-doll's
    // world-relative lump, and it keeps the pose in world space for a body held under more than
    // one lump, or under a parent that carries no object, where the parent's matrix alone would
    // leave it in some lump's frame; the hit points in the lump's and bones' frames are taken
    // through the same transform, so they agree with it.
    if (bz_Skeleton_GetBoneMatrix(lump, model, p.bones[0], &bone) == 0)
    {
        bzM34 world = bone;
        bz_M34_PostMul(&world, &toWorld);
        bz_QuatPos_FromM34(&p.bonePose, &world);
    }
    for (int32_t i = 0; i < p.boneCount; ++i)
    {
        // The name's field is 20 bytes and every reader (the wound and reaction tables' name
        // compares, the path's description, the run summary) takes it as a terminated string:
        // a name is kept to 19 characters so that its terminator always fits in the field.
        std::strncpy(p.boneNames[i], BoneName(model, p.bones[i]), SHOT_BONE_NAME_SIZE - 1);
        p.boneNames[i][SHOT_BONE_NAME_SIZE - 1] = 0;
        if (bz_Skeleton_GetBoneMatrix(lump, model, p.bones[i], &bone) != 0)
        {
            p.hitInBone[i] = p.hitInLump;
            if (i == 0)
                p.normalInBone = p.faceNormal.n;
            continue;
        }
        bz_M34_InverseTransformPointInto(&bone, &p.hitInBone[i], &p.hitInLump);
        if (i == 0)
            bz_M34_InverseRotateV3Into(&bone, &p.normalInBone, &p.faceNormal.n);
    }
}
} // namespace

ForensicRecord *Forensic_GetRecord(GameContext *context)
{
    // Only the forensic record is allocated here. The run's score record is held by the main
    // loop beside the context (GameLoop.h) and set in the context when the loop begins, with
    // its upload word at -1 (nothing to send): the flow and the front end read and write it
    // (the practice run's code, the upload word, the server's answer and totals) outside any
    // run, and it must stay in place when this record is given back and made afresh at the
    // start of each run.
    if (!gShots.record)
        gShots.record = static_cast<ForensicRecord *>(
            bz_MemAlloc(static_cast<uint32_t>(sizeof(ForensicRecord)), BZ_MEM_CLEAR));
    if (context)
        context->forensic = gShots.record;
    return gShots.record;
}

void Forensic_FreeRecord(GameContext *context)
{
    if (context && context->forensic == gShots.record)
        context->forensic = nullptr;
    bz_MemFree(gShots.record);
    gShots.record = nullptr;
    gShots.shotCount = 0;
}

ShotRecord *Forensic_LatestShot()
{
    if (!gShots.record || gShots.shotCount <= 0)
        return nullptr;
    return &gShots.record->shots[gShots.shotCount - 1];
}

void Forensic_FireShot(float frameTime, float time, GameContext *context, const float *aim)
{
    ForensicRecord *record = Forensic_GetRecord(context);
    // With 40 shots recorded the run's records are full: the rifle does nothing more.
    if (!record || gShots.shotCount >= SHOT_MAX_SHOTS)
        return;
    gShots.lastFireTime = time;
    bzM34 rifle;
    bz_M34_SetIdentity(&rifle);
    const GameCamera *camera = Camera_Get();
    if (camera && camera->lump)
        WorldMatrix(camera->lump, &rifle);
    gShotWorld.playCueAt(SHOT_CUE_FIRE, &rifle.row[3], kFireCueValue);
    // The recoil: the view jumps up and back with the shot and settles within a quarter of a
    // second, before the kick of making the rifle ready. The camera's recoil motion is its kick
    // sequence on the two-row recoil table from row 0 with the sums at 0, which is exactly what
    // Camera_StartNudge starts; the camera keeps its kick record to itself, so the shot starts
    // the motion through it rather than writing that record here.
    Camera_StartNudge(time);
    // The camera choice at fire is not kept: the after-shot sequence only kicks the view in
    // use, and nothing in it or in the replay's views goes back to the choice made at fire.
    gShots.rifleState = SHOT_PHASE_FIRED;

    ShotRecord *shot = &record->shots[gShots.shotCount];
    std::memset(shot, 0, sizeof *shot);
    shot->fireTime = time;
    shot->fireClock = gGameShell.eventTime(time);
    shot->speed = SHOT_MUZZLE_SPEED;
    shot->fireFrameTime = frameTime;
    shot->rifleTransform = rifle;
    shot->position = Finite(rifle.row[3]) ? rifle.row[3] : bzV3{};
    shot->direction = rifle.row[2];
    if (!Finite(shot->direction) || bz_V3_LengthSq(&shot->direction) < 1e-12f)
        shot->direction = bzV3{{{0.0f, 0.0f, 1.0f}}};
    bz_V3_Normalise(&shot->direction);
    if (aim)
        shot->aimPoint = bzV3{{{aim[0], aim[1], aim[2]}}};
    // The frame time is held to one step, so the step is 0.02 s at any frame rate.
    shot->step = SHOT_STEP;
    shot->bulletClock = time + SHOT_STEP;
    ++gShots.shotCount;
    gShotWorld.markShot(time);
    gGameShell.noteDisturbance(0, SHOT_DISTURBANCE_DELAY, time);
}

void Forensic_UpdateShots(float frameTime, float time, GameContext *context)
{
    if (context && context->forensic)
        Forensic_AdvanceBullet(static_cast<ForensicRecord *>(context->forensic), frameTime, time,
                               0);
    const float since = time - gShots.lastFireTime;
    if (gShots.rifleState == SHOT_PHASE_FIRED && since > (gShots.quickView ? 0.0f : kReloadDelay))
    {
        gShots.rifleState = SHOT_PHASE_RELOADING;
        if (!gShots.quickView)
        {
            const GameCamera *camera = Camera_Get();
            bzM34 rifle;
            bz_M34_SetIdentity(&rifle);
            if (camera && camera->lump)
                WorldMatrix(camera->lump, &rifle);
            gShotWorld.playCueAt(SHOT_CUE_RELOAD, &rifle.row[3], 0);
            Camera_StartKick(time);
        }
    }
    if (gShots.rifleState == SHOT_PHASE_RELOADING &&
        since > (gShots.quickView ? kQuickReadyDelay : kReadyDelay))
        gShots.rifleState = SHOT_PHASE_READY;
}

float Forensic_RifleFlash(float time)
{
    if (gShots.rifleState == SHOT_PHASE_READY)
        return 0.0f;
    if (gShots.rifleState == SHOT_PHASE_FIRED)
        return 1.0f;
    const float worked = gShots.quickView ? 0.0f : kReloadDelay;
    const float ready = gShots.quickView ? kQuickReadyDelay : kReadyDelay;
    const float t = (time - gShots.lastFireTime - worked) / (ready - worked);
    return t <= 0.0f ? 1.0f : (t >= 1.0f ? 0.0f : 1.0f - t);
}

void Forensic_StepBullets(float time, GameContext *context)
{
    if (!context || !context->forensic)
        return;
    const float frameTime = gGameServices.replayPlayingBack()
                                ? gGameServices.replayFrameLength()
                                : static_cast<float>(gGameServices.frameMs()) * 0.001f;
    Forensic_AdvanceBullet(static_cast<ForensicRecord *>(context->forensic), frameTime, time, 1);
}

void Forensic_AdvanceBullet(ForensicRecord *record, float frameTime, float time, int32_t force)
{
    if (!record || record != gShots.record || gShots.shotCount <= 0)
        return;
    ShotRecord *shot = &record->shots[gShots.shotCount - 1];
    if (shot->bulletClock == 0.0f)
        return;
    if (force)
        Forensic_TraceBullet(shot, 0, 1, frameTime, time);
    else
        for (int32_t i = 0; i < kStepsPerFrameLimit && shot->bulletClock != 0.0f &&
                            shot->bulletClock <= time + frameTime * 0.5f;
             ++i)
            Forensic_TraceBullet(shot, 0, 0, frameTime, time);
    if (shot->bulletClock != 0.0f && !force)
        return;
    // A forced close ends the flight for good. A step whose hit the wounds left for the caller
    // to decide keeps the bullet's clock running; left so, the next frame would fly the bullet
    // on after the run's end and close its flight a second time, running its hit reactions
    // again and taking the key characters' snapshots anew.
    shot->bulletClock = 0.0f;
    shot->firstImpactClock = gGameShell.eventTime(shot->firstImpactTime);
    shot->flightEndTime = time;
    gHitReactions.ricochetPlayed = 0;
    Forensic_DispatchHitReactions(shot, time);
    if (gShots.shotCount >= 1 && gShots.shotCount <= kShotsWithAfterPass)
        gShotWorld.afterShotPass(gShots.shotCount, time);
    Forensic_DispatchHitReactions(shot, time);
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
        gShotWorld.snapshotKeyCharacter(i, &shot->keyCharacterSnapshots[i]);
}

int32_t Forensic_TraceBullet(ShotRecord *shot, int32_t secondPass, int32_t close, float frameTime,
                             float time)
{
    AppendTrack(shot, time);
    if (!(shot->speed >= SHOT_LEAST_SPEED))
        shot->speed = SHOT_LEAST_SPEED;
    const float savedSpeed = shot->speed;
    const float length = frameTime <= 1.0f ? shot->step * shot->speed : SHOT_PROBE_LENGTH;
    bzRay segment = {};
    segment.origin = shot->position;
    bz_V3_ScaleInto(&shot->direction, &segment.delta, length);
    segment.delta.y -= shot->fallSpeed * shot->step + kHalfGravity * shot->step * shot->step;
    segment.flag = 0;
    shot->fallSpeed += SHOT_GRAVITY * shot->step;
    if (shot->pathCount < SHOT_PATHS)
        shot->paths[shot->pathCount].segment = segment;
    shot->direction = segment.delta;
    bz_V3_Normalise(&shot->direction);
    bz_V3_AddInto(&segment.origin, &segment.delta, &shot->position);
    shot->step = SHOT_STEP;
    shot->bulletClock += shot->step;

    bzRayOptions query = {};
    query.flags = SHOT_QUERY_KIND;
    query.lumpMask = GAME_LUMP_SHOOTABLE;
    query.lumpValue = GAME_LUMP_SHOOTABLE;
    float t = BZ_SEGMENT_LIMIT;
    bzLump *lump = nullptr;
    uint32_t face = 0;
    bzV3 point = {};
    bzM34 toWorld;
    bz_M34_SetIdentity(&toWorld);
    bzLump *world = gGameViewPorts.world;
    const int32_t found = world && Finite(segment.origin) && Finite(segment.delta)
                              ? bz_Lump_RayIntersect(world, &segment, &query, &t, &lump, &face,
                                                     &point, &toWorld, nullptr, nullptr)
                              : 0;
    const bool hit = found && lump && (t * length < SHOT_PROBE_LENGTH || shot->pathCount == 0);

    if (!hit)
    {
        shot->speed -= shot->speed * shot->step * SHOT_DRAG;
        if (close || shot->bulletClock - shot->fireTime > SHOT_FLIGHT_TIME ||
            shot->firstImpactTime != 0.0f)
            CloseFlight(shot, segment);
        else if (shot->firstImpactTime == 0.0f && InCarZone(&shot->position))
        {
            shot->closedInCarZone = 1;
            Forensic_SnapshotTargetCar(shot);
            shot->bulletClock = 0.0f;
            shot->step = SHOT_CLOSING_STEP;
            Forensic_TraceBullet(shot, 0, 1, frameTime, time);
            // The closing step ends the flight whatever it met.
            shot->bulletClock = 0.0f;
        }
        return SHOT_TRACE_ON;
    }
    if (shot->pathCount >= SHOT_PATHS)
    {
        shot->bulletClock = 0.0f;
        return SHOT_TRACE_ON;
    }

    const int32_t index = shot->pathCount;
    BulletPath &p = shot->paths[index];
    std::memset(&p, 0, sizeof p);
    p.segment = segment;
    p.flags = secondPass ? static_cast<uint32_t>(PATH_SECOND_PASS) : 0u;
    p.hitPoint = point;
    IntoCarFrame(&segment.origin, &p.startInCar);
    IntoCarFrame(&point, &p.hitInCar);
    bz_M34_InverseTransformPointInto(&toWorld, &p.startInLump, &segment.origin);
    bz_M34_InverseTransformPointInto(&toWorld, &p.hitInLump, &point);
    p.distance = t * length;
    FillHit(shot, p, lump, face, toWorld, time);

    WoundExit exit = {};
    const bzV3 direction = shot->direction;
    const int32_t r = Forensic_RecordWound(shot, index, &lump, &toWorld, &point, &direction, &exit,
                                           secondPass, &shot->speed, time);
    if (r == WOUND_CALLER_DECIDES)
        return SHOT_TRACE_STOPS_HERE;
    ++shot->pathCount;
    if (shot->pathCount >= SHOT_PATHS)
    {
        // Eight paths end the flight; nothing more is traced, and the last path is not marked
        // at rest even when the bullet stopped in it.
        shot->bulletClock = 0.0f;
        return SHOT_TRACE_ON;
    }
    shot->position = exit.point;
    shot->direction = exit.direction;
    if (r == WOUND_GOES_ON && (shot->speed > 0.0f || (p.flags & PATH_EXIT)))
    {
        if (Forensic_TraceBullet(shot, secondPass, close, SHOT_PROBE_FRAME_TIME, time) ==
            SHOT_TRACE_STOPS_HERE)
        {
            shot->speed = savedSpeed;
            if (shot->pathCount < SHOT_PATHS)
                std::memset(&shot->paths[shot->pathCount], 0, sizeof(BulletPath));
            shot->position = exit.point;
            shot->direction = exit.direction;
            p.flags |= PATH_RETRACED;
            Forensic_TraceBullet(shot, 1, close, SHOT_PROBE_FRAME_TIME, time);
        }
    }
    else
    {
        p.flags |= PATH_AT_REST;
        shot->bulletClock = 0.0f;
    }
    return SHOT_TRACE_ON;
}

void Forensic_SnapshotTargetCar(ShotRecord *shot)
{
    if (bzLump *car = gShotWorld.targetCar())
        WorldMatrix(car, &shot->targetCarTransform);
    // The parts are kept in their parent's frame (the car's, for a wheel): the analysis puts
    // them back as they hung on the car wherever the car is shown.
    for (int32_t i = 0; i < 4; ++i)
        if (bzLump *part = gShotWorld.targetCarPart(i))
            shot->targetCarPartTransforms[i] = *bz_Lump_GetMatrix(part);
}

void Forensic_RandomStart(uint32_t s, const bzV3 *base, bzV3 *point, bzV3 *direction,
                          bzM34 *transform)
{
    auto bits = [s](int32_t shift, uint32_t mask, int32_t centre)
    { return static_cast<float>(static_cast<int32_t>((s >> shift) & mask) - centre); };
    *point = {base->x + bits(0, 15, 7), base->y + bits(8, 15, 7), base->z + bits(16, 15, 7)};
    bzV3 d = {bits(0, 127, 64), bits(11, 127, 64), bits(21, 127, 64)};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = length > 0.0f ? bzV3{d.x / length, d.y / length, d.z / length} : bzV3{0.0f, 0.0f, 1.0f};
    *direction = d;
    // x = up x z, or the x axis when the direction is straight up or down.
    bzV3 x = {d.z, 0.0f, -d.x};
    const float side = std::sqrt(x.x * x.x + x.z * x.z);
    x = side > 0.0f ? bzV3{x.x / side, 0.0f, x.z / side} : bzV3{1.0f, 0.0f, 0.0f};
    const bzV3 y = {d.y * x.z - d.z * x.y, d.z * x.x - d.x * x.z, d.x * x.y - d.y * x.x};
    transform->row[0] = x;
    transform->row[1] = y;
    transform->row[2] = d;
    transform->row[3] = *point;
}

void Forensic_ResetShotState()
{
    gShots.rifleState = SHOT_PHASE_READY;
    gShots.lastFireTime = 0.0f;
    gShots.shotCount = 0;
    // The level's base point is where its lump stands in the world; before a level is loaded
    // the start is taken about the world's origin.
    const bzV3 origin = {0.0f, 0.0f, 0.0f};
    gShots.basePoint = origin;
    if (gLevel.level)
        bz_Lump_PointToWorld(gLevel.level, &origin, &gShots.basePoint);
    const ScoreResult *score = gGameShell.context->score;
    Forensic_RandomStart(score ? score->runCode : 0u, &gShots.basePoint, &gShots.startPoint,
                         &gShots.startDirection, &gShots.startTransform);
}

void Forensic_SetQuickView(int32_t on)
{
    gShots.quickView = on;
}
