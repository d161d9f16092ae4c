/*
 * Decides what each surface a bullet meets does to it. Forensic_TraceBullet calls
 * Forensic_RecordWound for each new path; it turns the face normal into the world so that it faces
 * the bullet, then sends the hit to the breakable-material, scenery, vehicle or character rules.
 * Each rule takes speed off through the pointer it is given, sets the path's flags, leaves an
 * impact through gShotWorld and fills the exit point and direction. WOUND_GOES_ON lets the bullet
 * fly on from the exit, WOUND_STOPS ends it there, and WOUND_CALLER_DECIDES asks the tracer to
 * retrace with the second pass set. The Hit record carries the shared state through the rules.
 */
#include "game/forensics/Wounds.h"

#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/world/Smash.h"
#include "maths/Geometry.h"
#include "maths/RandomVector.h"
#include "maths/Vector.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kGlanceCos = 0.7071065f; // within 45 degrees of the normal
constexpr float kStopCos = 0.5f;         // within 60 degrees
constexpr float kGrazeCos = 0.13052619f; // more than 82.5 degrees from the normal
constexpr float kRandomExitDot = -0.8660254f;
constexpr float kExitConeDegrees = 60.0f; // a turn of up to 30 degrees
constexpr float kSoft = 0.5f;
constexpr float kHard = 0.8f;
constexpr float kNoMaterialHardness = 0.9f;
// Size of the push given to a struck accessory along the bullet's unit direction.
constexpr float kStrikeImpulse = 300.0f;
// The game's kind bits of a lump's id word: 2 an accessory, 3 a part inside one.
constexpr uint32_t kLumpKindMask = 3;

// The bones whose wounds leave the head mark.
constexpr const char *kHeadMarkBones[] = {"Bip01 Head",      "Bip01 Neck",   "Bip01 L Hand",
                                          "Bip01 L Finger0", "Bip01 R Hand", "Bip01 R Finger0"};

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Reflects d in the face's plane; n must be unit length, which Forensic_RecordWound ensures before
// any rule runs.
void Mirror(const bzV3 &d, const bzV3 &n, bzV3 *out)
{
    bz_V3_AddScaledInto(&d, &n, -2.0f * bz_V3_Dot(&d, &n), out);
}

// The point of the lump's frame in the frame of one of its bones (the lump's frame when the
// bone has no pose).
void IntoBoneFrame(bzLump *lump, int32_t bone, const bzV3 *point, bzV3 *out)
{
    bzM34 m;
    const bzModel *model = lump ? bz_Lump_GetModel(lump) : nullptr;
    // Falls back to the lump's frame when there is no model or the bone's matrix fails (a nonzero
    // return), so the caller always gets a point.
    if (!model || bz_Skeleton_GetBoneMatrix(lump, model, bone, &m) != 0)
    {
        *out = *point;
        return;
    }
    bz_M34_InverseTransformPointInto(&m, out, point);
}

bool Crosses(const bzV3 *a, const bzV3 *b, const bzBox *box)
{
    // True when the segment from a to b meets any face of the box; both points must be in the
    // box's frame.
    return bz_Segment_BoxIntersect(a, b, box) != BZ_BOX_FACE_NONE;
}

// State of one hit shared by the rules: the path being written, the one before it for the
// same-actor checks, the lump (which Character may swap for the wearer's own), the ray query's
// lump-to-world transform, and the bullet's world point and direction.
struct Hit
{
    ShotRecord *shot;
    int32_t index;
    BulletPath *path;
    const BulletPath *previous; // null on the first path
    bzLump *lump;
    const bzM34 *toWorld;
    bzV3 point;
    bzV3 direction;
    bzV3 n;    // the face normal in the world, turned against the bullet
    // Never negative once built, because a normal along the bullet is turned first: 1 is head-on
    // and 0 is edge-on.
    float cos; // -(n . direction)
    WoundExit *exit;
    float time;
};

// The impact's view of the hit: the normal in the lump's frame (the world's without one), the
// face for a character's skin.
ShotImpactHit ImpactHit(const Hit &h, const bzLump *lump, bool followSkin)
{
    // With no lump the world normal is kept; face vertices go along only for a character's body
    // mark.
    ShotImpactHit hit = {h.n, followSkin ? h.path->face.v : nullptr, h.time};
    if (lump)
    {
        bz_M34_InverseRotateV3Into(h.toWorld, &hit.normal, &h.n);
        bz_V3_Normalise(&hit.normal);
    }
    return hit;
}

int32_t PassOn(Hit &h)
{
    h.exit->direction = h.direction;
    // The exit is pushed just past the surface, away from the turned normal, so the next trace
    // starts beyond the face it met; the direction is unchanged.
    bz_V3_SubScaledInto(&h.point, &h.n, WOUND_EXIT_OFFSET, &h.exit->point);
    return WOUND_GOES_ON;
}

int32_t GlanceOff(Hit &h)
{
    h.path->flags |= PATH_GLANCED;
    Mirror(h.direction, h.n, &h.exit->direction);
    bz_V3_Normalise(&h.exit->direction);
    // A glance leaves from the bullet's side of the face with the mirrored direction.
    bz_V3_AddScaledInto(&h.point, &h.n, WOUND_EXIT_OFFSET, &h.exit->point);
    return WOUND_GOES_ON;
}

// Scenery and vehicles: soft surfaces are passed, hard ones glance off unless met within 45
// degrees, the rest stop the bullet unless met at more than 60 degrees.
int32_t SurfaceRule(Hit &h)
{
    const bzMaterial *material = h.path->material;
    const float hardness = Wound_Hardness(material);
    // Worked cases: hardness 0.3 passes; 0.9 at cos 0.5 glances (0.5 < 0.707); 0.9 at cos 0.9
    // stops; 0.6 at cos 0.3 glances by the last line and stops at cos 0.6; exactly 0.5 always
    // stops. A face with no material counts as 0.9, so it never passes.
    if (material && hardness < kSoft)
        return PassOn(h);
    if ((!material || hardness > kHard) && h.cos < kGlanceCos)
        return GlanceOff(h);
    if (hardness <= kSoft || h.cos >= kStopCos)
        return WOUND_STOPS;
    return GlanceOff(h);
}

int32_t MaterialKind(const bzMaterial *material)
{
    return static_cast<int32_t>(bz_Substance_SlotOf(material));
}

int32_t Scenery(Hit &h, float *speed)
{
    // An accessory's impact is kept in its lump's frame so that it moves with it. It is added only
    // when the strike call returns 0.
    if (h.lump && ((h.lump->idWord & kLumpKindMask) == 2 || (h.lump->idWord & kLumpKindMask) == 3))
    {
        h.path->flags |= PATH_SCENERY_ACCESSORY;
        bzV3 impulse;
        bz_V3_ScaleInto(&h.direction, &impulse, kStrikeImpulse);
        const ShotImpactHit hit = ImpactHit(h, h.lump, false);
        if (gShotWorld.strikeAccessory(h.lump, &impulse, &h.path->hitInLump) == 0)
            gShotWorld.addImpact(MaterialKind(h.path->material), h.lump, &h.path->hitInLump,
                                 nullptr, &hit);
    }
    else
    {
        const ShotImpactHit hit = ImpactHit(h, nullptr, false);
        // A plain scenery impact is kept at the world point with the world normal.
        gShotWorld.addImpact(MaterialKind(h.path->material), nullptr, &h.point, nullptr, &hit);
    }
    *speed -= WOUND_LOSS_SCENERY;
    h.path->flags |= PATH_SCENERY;
    return SurfaceRule(h);
}

int32_t Vehicle(Hit &h, float *speed)
{
    const ShotImpactHit hit = ImpactHit(h, h.lump, false);
    // A vehicle always leaves the vehicle mark, whatever the face's material; the material still
    // decides pass, glance or stop.
    gShotWorld.addImpact(SHOT_IMPACT_VEHICLE, h.lump, &h.path->hitInLump, nullptr, &hit);
    *speed -= WOUND_LOSS_VEHICLE;
    h.path->flags |= PATH_VEHICLE;
    return SurfaceRule(h);
}

void LeaveBodyMark(Hit &h, bool exitWound)
{
    int32_t kind = SHOT_IMPACT_BODY;
    // The head mark is used when the first bone's name matches any listed bone; a path with no
    // bones keeps the body mark.
    for (const char *name : kHeadMarkBones)
        if (h.path->boneCount > 0 && std::strcmp(h.path->boneNames[0], name) == 0)
            kind = SHOT_IMPACT_HEAD;
    const ShotImpactHit hit = ImpactHit(h, h.lump, true);
    if (!exitWound)
    {
        gShotWorld.addImpact(kind, h.lump, &h.path->hitInLump, nullptr, &hit);
        return;
    }
    // An exit mark faces along the face as it is (away from the body, with the bullet), not
    // along the normal turned towards the bullet.
    bzV3 face, normal;
    bz_V3_NegateInto(&h.n, &face);
    bz_M34_InverseRotateV3Into(h.toWorld, &normal, &face);
    bz_V3_Normalise(&normal);
    gShotWorld.addImpact(kind, h.lump, &h.path->hitInLump, &normal, &hit);
}

// The exit of rules d to f: back out along the normal, turned at random within 30 degrees.
int32_t LeaveAlongNormal(Hit &h)
{
    bzV3 out;
    bz_V3_NegateInto(&h.n, &out);
    // out is the inward normal, so this dot equals the hit's cos. The turn comes from a 60-degree
    // cone about it and is kept only when finite and non-zero.
    if (bz_V3_Dot(&h.direction, &out) >= kRandomExitDot)
    {
        bzV3 turned = out;
        bz_RandomVectorInCone(&out, &turned, 0.0f, kExitConeDegrees);
        if (Finite(turned) && bz_V3_LengthSq(&turned) > 0.0f)
            out = turned;
        bz_V3_Normalise(&out);
    }
    h.exit->direction = out;
    // As in PassOn, the exit point sits just beyond the face.
    bz_V3_SubScaledInto(&h.point, &h.n, WOUND_EXIT_OFFSET, &h.exit->point);
    return WOUND_GOES_ON;
}

int32_t BodyRules(Hit &h, int32_t secondPass, float *speed)
{
    BulletPath &p = *h.path;
    const ShotCharacterType *type = gShotWorld.characterType(p.actor);
    const int32_t firstBone = p.boneCount > 0 ? p.bones[0] : -1;
    // Vital only when the character type is known and the face's first bone is the type's vital
    // bone.
    const bool vital = type && firstBone >= 0 && firstBone == type->vitalBone;
    const bool exitWound = (p.flags & PATH_EXIT) != 0;
    const bool first = h.index == 0;
    const bool sameActor = h.previous && h.previous->actor == p.actor;
    // The rules are tried in order and the first match wins: a short exit path after the first, a
    // vital graze, a shallow non-vital hit, then the entry and exit rules. On the first pass, the
    // short and shallow cases return WOUND_CALLER_DECIDES. When Forensic_TraceBullet reached this
    // hit from an earlier path's exit, it then leaves this path uncounted, restores the speed and
    // retraces from that exit with secondPass set, which lands in the pass-on here.
    if (exitWound && p.distance < WOUND_THIN_EXIT && !first)
    {
        if (!secondPass)
            return WOUND_CALLER_DECIDES;
        *speed -= WOUND_LOSS_SECOND;
        p.flags |= PATH_EXIT | PATH_BODY_PASSED;
        return PassOn(h);
    }
    // A vital bone met within 7.5 degrees of its face glances off with the graze loss, even on the
    // first path.
    if (h.cos < kGrazeCos && vital)
    {
        *speed -= WOUND_LOSS_GRAZE;
        p.flags |= PATH_GLANCED | PATH_VITAL_BONE;
        Mirror(h.direction, h.n, &h.exit->direction);
        bz_V3_Normalise(&h.exit->direction);
        bz_V3_AddScaledInto(&h.point, &h.n, WOUND_EXIT_OFFSET, &h.exit->point);
        return WOUND_GOES_ON;
    }
    // A non-vital hit met more than 60 degrees from the normal after the first path goes through
    // the caller's choice as above.
    if (h.cos < kStopCos && !vital && !first)
    {
        if (!secondPass)
            return WOUND_CALLER_DECIDES;
        *speed -= WOUND_LOSS_SECOND;
        p.flags |= PATH_BODY_PASSED;
        return PassOn(h);
    }
    if (vital)
    {
        *speed -= WOUND_LOSS_VITAL;
        if (!exitWound)
            p.flags |= PATH_VITAL_BONE;
        else
        {
            p.flags |= PATH_VITAL_BONE | PATH_VITAL_EXIT;
            // The first-wound box is crossed from the previous path's hit on the same actor to
            // this exit, both taken from each path's first-bone-frame hit point.
            if (type->firstWoundBoxSet && !first && sameActor &&
                Crosses(&h.previous->hitInBone[0], &p.hitInBone[0], &type->firstWoundBox))
                p.flags |= PATH_FIRST_BOX;
        }
    }
    else if (exitWound && !first && sameActor && h.previous->boneCount > 0 &&
             h.previous->bones[0] == firstBone)
    {
        *speed -= WOUND_LOSS_VITAL;
        p.flags |= PATH_VITAL_BONE | PATH_VITAL_EXIT;
    }
    else
    {
        *speed -= WOUND_LOSS_BODY;
        p.flags |= PATH_BODY_PASSED;
        // Entries after the first path are tested against the second wound box in the type's
        // second key bone's frame, from this path's start to its hit.
        if (!first && type)
        {
            bzV3 a, b;
            IntoBoneFrame(h.lump, type->secondKeyBone, &p.startInLump, &a);
            IntoBoneFrame(h.lump, type->secondKeyBone, &p.hitInLump, &b);
            if (Crosses(&a, &b, &type->secondWoundBox))
                p.flags |= PATH_SECOND_BOX;
        }
    }
    // Each body rule that reaches here leaves through LeaveAlongNormal; whether the bullet flies
    // on is left to the tracer's speed and exit check.
    return LeaveAlongNormal(h);
}

int32_t Character(Hit &h, bzLump **hitLump, int32_t secondPass, float *speed, float time)
{
    BulletPath &p = *h.path;
    p.flags |= PATH_CHARACTER;
    ShotAccessoryInfo info = {0, 0, "", -1};
    // info starts with zero flags and bone -1 before the lookup fills it.
    p.accessory = gShotWorld.findWornAccessory(p.actor, h.lump, &info);
    if (p.accessory && (info.typeFlags & SHOT_ACCESSORY_TYPE_PASS_THROUGH))
    {
        // A pass-through accessory takes the hit, and the bullet goes on unchanged, with no speed
        // loss and no body rule.
        gShotWorld.hitAccessory(p.actor, p.accessory, &h.direction, time);
        // The entry as the hit left it: one knocked off by this flight is still held.
        gShotWorld.accessoryInfo(p.accessory, &info);
        p.flags |= PATH_ACCESSORY;
        // If the hit knocked the accessory off and nothing holds it, the path no longer counts as
        // a character hit.
        if ((info.entryFlags & SHOT_ACCESSORY_KNOCKED_OFF) &&
            !(info.entryFlags & SHOT_ACCESSORY_HELD))
            p.flags &= ~PATH_CHARACTER;
        return PassOn(h);
    }
    if (p.accessory)
    {
        // A solid accessory adds its bone when there is room and hands the hit to the wearer's own
        // lump, which the caller also gets back through hitLump.
        if (p.boneCount < SHOT_BONES)
            p.bones[p.boneCount++] = info.bone;
        if (bzLump *own = gShotWorld.actorLump(p.actor))
        {
            h.lump = own;
            *hitLump = own;
        }
    }
    else
        LeaveBodyMark(h, (p.flags & PATH_EXIT) != 0);
    return BodyRules(h, secondPass, speed);
}
} // namespace

float Wound_Hardness(const bzMaterial *material)
{
    // No material counts as hard (0.9, above kHard): it can glance but never pass.
    if (!material)
        return kNoMaterialHardness;
    BZDSubstance row;
    // The hardness is the substance table's row for the material's slot.
    bz_Substance_GetProperties(bz_Substance_SlotOf(material), &row);
    return row.hardness;
}

void Wound_CrossVectors(const bzV3 *direction, bzV3 *across, bzV3 *side)
{
    // The auxiliary axis must stay away from the direction on both sides of the x axis.
    const bzV3 axis =
        std::fabs(direction->x) >= 0.99f ? bzV3{{{0.0f, 0.0f, 1.0f}}} : bzV3{{{1.0f, 0.0f, 0.0f}}};
    // For direction (1, 0, 0) the axis is z: side = (1,0,0) x (0,0,1) = (0, -1, 0) and across =
    // side x direction = (0, 0, 1), each at right angles to the direction and to each other.
    bz_V3_CrossInto(direction, &axis, side);
    bz_V3_Normalise(side);
    bz_V3_CrossInto(side, direction, across);
    bz_V3_Normalise(across);
}

int32_t Forensic_RecordWound(ShotRecord *shot, int32_t pathIndex, bzLump **hitLump,
                             const bzM34 *lumpToWorld, const bzV3 *hitPoint, const bzV3 *direction,
                             WoundExit *exit, int32_t secondPass, float *speed, float time)
{
    Hit h = {};
    h.shot = shot;
    h.index = pathIndex;
    h.path = &shot->paths[pathIndex];
    h.previous = pathIndex > 0 ? &shot->paths[pathIndex - 1] : nullptr;
    h.lump = *hitLump;
    h.toWorld = lumpToWorld;
    h.point = *hitPoint;
    h.direction = *direction;
    h.exit = exit;
    h.time = time;
    // The exit starts as the hit point and incoming direction, so a stop leaves it there.
    exit->point = *hitPoint;
    exit->direction = *direction;
    // The face normal in the world; a degenerate face is taken as met head-on.
    bz_RotateV3Into(lumpToWorld, &h.n, &h.path->faceNormal.n);
    const float length = bz_V3_Length(&h.n);
    // A zero or non-finite normal becomes the reverse of the bullet, which makes cos exactly 1.
    if (!(length > 1e-6f) || !std::isfinite(length))
        bz_V3_NegateInto(&h.direction, &h.n);
    else
        bz_V3_Scale(&h.n, 1.0f / length);
    // A normal along the bullet means it meets the back of the face, that is, it is leaving: the
    // normal is turned and the path marked as an exit. An edge-on hit (dot 0) counts as an exit
    // too.
    if (bz_V3_Dot(&h.n, &h.direction) >= 0.0f)
    {
        bz_V3_Negate(&h.n);
        h.path->flags |= PATH_EXIT;
    }
    h.cos = -bz_V3_Dot(&h.n, &h.direction);

    int32_t result;
    // Breakable materials are checked first, so a breakable face on any actor passes the bullet
    // with no speed loss. The smash flag and cue follow only when breaking succeeds.
    if (Smash_IsBreakable(h.path->material))
    {
        if (Smash_BreakMaterial(h.path->material))
        {
            h.path->flags |= PATH_SMASHED;
            gShotWorld.playCue(SHOT_CUE_SMASH, 1.0f, 32);
        }
        result = PassOn(h);
    }
    else if (!h.path->actor)
        result = Scenery(h, speed);
    else if (h.path->actor->type == SCRIPT_ACTOR_VEHICLE)
        result = Vehicle(h, speed);
    else if (h.path->actor->type == SCRIPT_ACTOR_PERSON)
        result = Character(h, hitLump, secondPass, speed, time);
    else
        result = SurfaceRule(h);
    // Only a bullet that flies on gets cross axes for its exit direction; otherwise they stay as
    // the caller set them.
    if (result == WOUND_GOES_ON)
        Wound_CrossVectors(&exit->direction, &exit->across, &exit->side);
    return result;
}
