#include "game/characters/RagDoll.h"

#include "core/Strings.h"
#include "game/world/PhysicsHooks.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "console/Console.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/Dynamics.h"
#include "game/view/Camera.h"
#include "game/characters/CharAnim.h"
#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/common/LumpWords.h"
#include "game/characters/RagDollReplay.h"
#include "game/script/ScriptActors.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Quat.h"
#include "maths/Vector.h"
#include "models/BoneLumps.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

RagdollState gRagdoll = {};

const RagdollJointMaker gRagdollJointsDefault = {bz_Joint_CreateFromFrames, bz_Joint_Create,
                                                 bz_Joint_CreateConeLimited};
RagdollJointMaker gRagdollJoints = gRagdollJointsDefault;

namespace
{
constexpr const char *kLevelHelp = "CharPhysicsLevel <0-3>\nSets maximum physics level for "
                                   "charestrians";
// A body slower than this (squared, m/s) hands its motion to a rider thrown from it.
constexpr float kSlowSquared = 0.5f;
constexpr float kRestReachSquared = 0.01f; // the torso's centre within 0.1 m counts as still
constexpr float kRestTime = 1.0f;
constexpr float kLongestFrame = 0.2f; // five mechanics steps of 40 ms
constexpr float kMinRadius = 0.01f;
// The mechanics flags a piece's body is given when the pool hands it out: simulated and stepped,
// with the two marks of a character's body (0x40, and 0x8 on the torso); the top flag is never
// among them, so a body that had it loses it.
constexpr uint32_t kCharacterMark = 0x40u;
constexpr uint32_t kTorsoMark = 0x8u;
constexpr uint32_t kBodyFlags = BZ_MECH_SIMULATED | BZ_MECH_STEPPED | kCharacterMark;
constexpr uint32_t kTorsoFlags = kBodyFlags | kTorsoMark;
constexpr uint32_t kLimbFlags = 0x54807u; // as a child element of its parent
// The faces of the level a piece gathers: at most 128, from a box a metre round it.
constexpr int32_t kGatherCapacity = 128;
constexpr float kGatherBox[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
// The character pool's template: a dormant body of these collision groups, ignoring these.
constexpr uint32_t kPoolGroups = 0xffffu;
constexpr uint32_t kPoolIgnores = 0xffff0000u;
constexpr int32_t kWholeBody = 0; // the piece of a character limp on its own body
// A neighbour slower than this (squared, m/s) does not keep a rag-doll from resting.
constexpr float kMovingSquared = 0.01f;

// The piece's table row: its bone names (right, left), the bone it runs to (1 child, 2
// grandchild), where it starts (0 the bone, 1 its child), its mass and its label.
struct LimbRow
{
    int32_t piece;
    const char *bone;
    int32_t startDepth;
    int32_t endDepth;
    float mass;
    const char *label;
    int32_t parentPiece;
};
constexpr LimbRow kLimbs[RAGDOLL_LIMB_KINDS] = {
    {RAGDOLL_LEG_LEFT, "L Thigh", 0, 2, RAGDOLL_LEG_MASS, "Char leg", RAGDOLL_TORSO},
    {RAGDOLL_LEG_RIGHT, "R Thigh", 0, 2, RAGDOLL_LEG_MASS, "Char leg", RAGDOLL_TORSO},
    {RAGDOLL_ARM_LEFT, "L UpperArm", 0, 1, RAGDOLL_ARM_MASS, "Char arm", RAGDOLL_TORSO},
    {RAGDOLL_ARM_RIGHT, "R UpperArm", 0, 1, RAGDOLL_ARM_MASS, "Char arm", RAGDOLL_TORSO},
    {RAGDOLL_SHIN_LEFT, "L Thigh", 1, 2, RAGDOLL_SHIN_MASS, "Char shin", RAGDOLL_THIGH_LEFT},
    {RAGDOLL_SHIN_RIGHT, "R Thigh", 1, 2, RAGDOLL_SHIN_MASS, "Char shin", RAGDOLL_THIGH_RIGHT},
    {RAGDOLL_THIGH_LEFT, "L Thigh", 0, 1, RAGDOLL_THIGH_MASS, "Char leg", RAGDOLL_TORSO},
    {RAGDOLL_THIGH_RIGHT, "R Thigh", 0, 1, RAGDOLL_THIGH_MASS, "Char leg", RAGDOLL_TORSO},
};

// The pieces each level makes live.
constexpr int32_t kLevelPieces[RAGDOLL_LEVELS][6] = {
    {0},
    {RAGDOLL_LEG_RIGHT, RAGDOLL_LEG_LEFT},
    {RAGDOLL_LEG_RIGHT, RAGDOLL_LEG_LEFT, RAGDOLL_ARM_RIGHT, RAGDOLL_ARM_LEFT},
    {RAGDOLL_THIGH_RIGHT, RAGDOLL_THIGH_LEFT, RAGDOLL_SHIN_RIGHT, RAGDOLL_SHIN_LEFT,
     RAGDOLL_ARM_RIGHT, RAGDOLL_ARM_LEFT},
};
constexpr int32_t kLevelPieceCount[RAGDOLL_LEVELS] = {0, 2, 4, 6};

// The limbs whose bones are the skeleton's physics bones (the thighs, the upper arms and the
// calves), each bone's bone-lump entry played by the limb of that piece number. A bone's entry
// names one piece, so the thigh's is the thigh of the full level: the one-piece leg of levels 1
// and 2, which holds the thigh and the calf together, is linked to no entry.
constexpr int32_t kPhysicsBonePieces[] = {RAGDOLL_THIGH_RIGHT, RAGDOLL_THIGH_LEFT,
                                          RAGDOLL_ARM_RIGHT,   RAGDOLL_ARM_LEFT,
                                          RAGDOLL_SHIN_RIGHT,  RAGDOLL_SHIN_LEFT};

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bzV3 Sub(const bzV3 &a, const bzV3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bzV3 Unit(const bzV3 &v, const bzV3 &fallback)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(n > 1e-6f) || !std::isfinite(n))
        return fallback;
    return {v.x / n, v.y / n, v.z / n};
}

bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int32_t LevelCommand(int32_t argc, char **argv)
{
    int value = -1;
    if (argc < 1 || std::sscanf(argv[0], "%d", &value) != 1 || value < 0 || value > 3)
    {
        bz_Console_Printf("Error\n");
        return 0;
    }
    gRagdoll.level = value;
    return 0;
}

bzLump *SkinOf(bzLump *root)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL && l->object)
            return l;
    return nullptr;
}

bzModel *SkinModel(bzLump *skin)
{
    return skin ? static_cast<bzSkinInstance *>(skin->object)->model : nullptr;
}

const bzSkeleton *SkeletonOf(const bzModel *model)
{
    return model && model->part ? model->part->skeleton : nullptr;
}

// The bone depth steps below b along first children, or -1.
int32_t Descend(const bzSkeleton *s, int32_t b, int32_t depth)
{
    for (int32_t i = 0; i < depth && b >= 0; ++i)
        b = s->bones[b].firstChild;
    return b;
}

// Four points spread over the box less the radius, as a tetrahedron (never flat).
RagdollRounded FitRounded(const bzBox &box)
{
    RagdollRounded r{};
    const float ex = box.max.x - box.min.x, ez = box.max.z - box.min.z;
    r.radius = std::fmax(0.5f * std::fmin(ex, ez), kMinRadius);
    const float cx = 0.5f * (box.min.x + box.max.x), cz = 0.5f * (box.min.z + box.max.z);
    const float ax = std::fmax(0.5f * ex - r.radius, kMinRadius);
    const float az = std::fmax(0.5f * ez - r.radius, kMinRadius);
    float lo = box.min.y + r.radius, hi = box.max.y - r.radius;
    if (hi < lo + kMinRadius)
        hi = lo + kMinRadius;
    // A slab: the points span the wider of x and z at the bottom and the top alike (a body is
    // as broad at the shoulders as at the hips), the radius rounds the narrower.
    const bool wide = ax >= az;
    const float a = wide ? ax : az;
    const bzV3 side = wide ? bzV3{a, 0, 0} : bzV3{0, 0, a};
    r.points[0] = {cx - side.x, lo, cz - side.z};
    r.points[1] = {cx + side.x, lo, cz + side.z};
    r.points[2] = {cx - side.x, hi, cz - side.z};
    r.points[3] = {cx + side.x, hi, cz + side.z};
    return r;
}

// The box around the bind-pose boxes of the upper body's bones, clamped to the model's
// bounds; a bone that moves no vertex counts by its place. The model's bounds when none of the
// bones is there.
bzBox UpperBodyBounds(bzModel *model, const bzBonePose *bind, const bzBox &bounds)
{
    bzBox upper = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const char *name : {"pelvis", "spine", "spine1", "spine2", "head"})
    {
        const int32_t b = bz_Skeleton_FindBone(model, nullptr, 0, name);
        if (b < 0)
            continue;
        const int16_t bone = static_cast<int16_t>(b);
        bzBox box{};
        if (bz_Skeleton_CalcBounds(model, 1, &bone, 0.0f, &box) != 0 || !Finite(box.min) ||
            !Finite(box.max) || box.min.x > box.max.x)
            box = {bind[b].position, bind[b].position};
        for (int32_t k = 0; k < 3; ++k)
        {
            upper.min.v[k] = std::fmin(upper.min.v[k], box.min.v[k]);
            upper.max.v[k] = std::fmax(upper.max.v[k], box.max.v[k]);
        }
    }
    if (upper.min.x > upper.max.x)
        return bounds;
    for (int32_t k = 0; k < 3; ++k)
    {
        upper.min.v[k] = std::fmin(std::fmax(upper.min.v[k], bounds.min.v[k]), bounds.max.v[k]);
        upper.max.v[k] = std::fmax(std::fmin(upper.max.v[k], bounds.max.v[k]), upper.min.v[k]);
    }
    return upper;
}

bzForm *RoundedForm(const RagdollRounded &r)
{
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ROUNDED_POLYHEDRON, 4, 0, 0);
    if (!form)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY; // the piece is left without a body
        return nullptr;
    }
    bzPolyhedronShape *poly = bz_Shape_AsPolyhedron(form->firstShape);
    for (int32_t i = 0; i < 4; ++i)
        poly->hull.vertices[i] = r.points[i];
    poly->roundingRadius = r.radius;
    if (bz_Shape_Prepare(form->firstShape) != 0)
    {
        bz_Form_Free(form);
        return nullptr;
    }
    bz_Form_CalcBounds(form, 0);
    return form;
}

bzForm *TicTacForm(const RagdollLimb &limb)
{
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_TIC_TAC);
    if (!form)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY; // the limb is left without a body
        return nullptr;
    }
    bzTicTacShape *t = bz_Shape_AsTicTac(form->firstShape);
    t->radius = limb.radius;
    t->segmentStart = limb.start;
    t->segmentEnd = limb.end;
    bz_Form_CalcBounds(form, 1);
    return form;
}

float Larger(float a, float b)
{
    return a > b ? a : b;
}

void FitLimb(RagdollLimb &limb, const LimbRow &row, const bzSkeleton *s, const bzBonePose *bind,
             float startRadius)
{
    limb = {};
    limb.label = row.label;
    limb.mass = row.mass;
    limb.parentPiece = row.parentPiece;
    limb.bone = -1;
    for (int32_t b = 0; b < s->boneCount; ++b)
    {
        char name[BZ_BONE_NAME_LENGTH + 1] = {};
        std::memcpy(name, s->bones[b].name, BZ_BONE_NAME_LENGTH);
        const size_t n = std::strlen(name), k = std::strlen(row.bone);
        if (n >= k && bz_StrCompareNoCase(name + n - k, row.bone) == 0)
        {
            limb.bone = b;
            break;
        }
    }
    if (limb.bone < 0)
        return;
    const int32_t from = Descend(s, limb.bone, row.startDepth);
    const int32_t to = Descend(s, limb.bone, row.endDepth);
    if (from < 0 || to < 0)
        return;
    limb.bone = from; // the shin follows the thigh's child
    const bzV3 a = bind[from].position, b = bind[to].position;
    const bzV3 d = Sub(b, a);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 2.0f * kMinRadius) || !Finite(a) || !Finite(b))
        return;
    const bzV3 start = bind[limb.bone].position;
    const float m = Larger(std::fabs(start.x), std::fabs(start.z));
    float radius = startRadius;
    // The thigh and the arm are cut to their distance from the body's mid-line, and so is the
    // shin: left at half the skin's reference radius, a shin of a life-size figure is about as
    // thick as it is long, overlaps its thigh and the other shin, and the contacts of a fallen
    // body fill the physics step's work area. The one-piece leg stays clear of the mid-line.
    if (row.piece == RAGDOLL_ARM_LEFT || row.piece == RAGDOLL_ARM_RIGHT ||
        row.piece == RAGDOLL_THIGH_LEFT || row.piece == RAGDOLL_THIGH_RIGHT ||
        row.piece == RAGDOLL_SHIN_LEFT || row.piece == RAGDOLL_SHIN_RIGHT)
        radius = std::fmin(radius, 0.6f * m);
    else if ((row.piece == RAGDOLL_LEG_LEFT || row.piece == RAGDOLL_LEG_RIGHT) &&
             m < radius + 0.02f)
        radius = m - 0.02f;
    radius = std::fmin(std::fmax(radius, kMinRadius), 0.5f * length);
    // The ends come in by the radius, so that the capsule spans the bone.
    const bzV3 u = {d.x / length, d.y / length, d.z / length};
    limb.start = {a.x + u.x * radius, a.y + u.y * radius, a.z + u.z * radius};
    limb.end = {b.x - u.x * radius, b.y - u.y * radius, b.z - u.z * radius};
    limb.radius = radius;
    limb.built = 1;
}

RagdollLive *FreeLive()
{
    for (RagdollLive &r : gRagdoll.lives)
        if (!r.character)
            return &r;
    return nullptr;
}

bzLump *Ragdoll_TakeLimbLump(int32_t piece)
{
    if (gRagdoll.freeCount <= 0)
        return nullptr;
    bzLump *l = gRagdoll.freeLimbs[--gRagdoll.freeCount];
    l->idWord = static_cast<uint32_t>(piece) << 8 | 4u;
    l->queryFlags |= RAGDOLL_LIMB_QUERY_FLAGS;
    l->flags |= BZ_LUMP_WORLD;
    return l;
}

// The lump leaves its slot (its body, if any, going back first).
void UnbindPiece(bzLump *lump)
{
    if (lump && lump->poolSlot)
        bz_DynObject_Unbind(lump, lump->poolSlot);
}

void GiveBackLimbLump(bzLump *l)
{
    UnbindPiece(l); // its body back to the pool
    if (l->parent)
        bz_Lump_Detach(l);
    bz_M34_SetIdentity(&l->matrix);
    l->appData = nullptr;
    if (gRagdoll.freeCount < RAGDOLL_LIMB_LUMPS)
        gRagdoll.freeLimbs[gRagdoll.freeCount++] = l;
}

bzM34 Pose(const bzBonePose &p)
{
    bzQuatPos qp = {p.rotation, p.position};
    bzM34 m;
    bz_QuatPos_ToM34(&qp, &m);
    return m;
}

// a then b.
bzM34 Then(const bzM34 &a, const bzM34 &b)
{
    bzM34 out;
    bz_MulM34Into(&b, &out, &a);
    return out;
}

bzM34 Inverse(const bzM34 &m)
{
    bzM34 out;
    bz_InverseOrthoM34Into(&m, &out);
    return out;
}

bzM34 WorldOf(bzLump *l)
{
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, l, nullptr);
    return m;
}

// Where a character's lump and skin stood before the skin's placement was baked into the lump.
struct SkinPlacement
{
    bzLump *parent;
    bzM34 lumpMatrix;
    uint32_t worldFlag;
    bzM34 skinMatrix;
    bzM34 skinRoot;
};

// The character's lump moves to the world with the skin's placement, so that the skin's model
// space is the torso body's frame. What it changed is kept, to be put back when no body can be
// had.
SkinPlacement BakeSkinPlacement(Character *c, bzLump *skin)
{
    const bzSkinInstance *instance = static_cast<const bzSkinInstance *>(skin->object);
    const SkinPlacement before = {c->lump->parent, c->lump->matrix, c->lump->flags & BZ_LUMP_WORLD,
                                  skin->matrix, instance->root};
    const bzM34 skinWorld = WorldOf(skin);
    bzM34 identity;
    bz_M34_SetIdentity(&identity);
    skin->matrix = identity;
    bz_Skeleton_SetRootMatrix(skin, &identity);
    bzLump *home = Character_NonOctreeLump();
    if (c->lump->parent)
        bz_Lump_Detach(c->lump);
    // From here the lump's matrix is the body's world matrix.
    c->lump->matrix = skinWorld;
    c->lump->flags |= BZ_LUMP_WORLD;
    if (home)
        bz_Lump_Attach(home, c->lump);
    return before;
}

// The lump and skin back where they stood: a rider that gets no body stays in his seat.
void RestoreSkinPlacement(Character *c, bzLump *skin, const SkinPlacement &before)
{
    if (c->lump->parent)
        bz_Lump_Detach(c->lump);
    c->lump->matrix = before.lumpMatrix;
    c->lump->flags = (c->lump->flags & ~BZ_LUMP_WORLD) | before.worldFlag;
    if (before.parent)
        bz_Lump_Attach(before.parent, c->lump);
    bz_Skeleton_SetRootMatrix(skin, &before.skinRoot);
    skin->matrix = before.skinMatrix;
}

// A piece's body just handed out by the pool: it falls, lies on the level's faces within a
// metre round it, reports its contacts as a character's and is awake.
void SetUpPiece(bzLump *lump)
{
    BZDObject *b = bz_Mech_Body(lump);
    if (!b)
        return;
    b->inertiaScale = 1.0f;
    // Handed out asleep, it was stopped with queued zero velocities: it moves from here on.
    bz_Body_FreeForceList(b);
    bz_Mech_SetMedium(lump, BZ_MEDIUM_WEIGHT, 0);
    bz_DynCollision_CreateCache(lump);
    Game_CollideWithLevel(lump, kGatherCapacity, kGatherBox);
    Game_SetContactKind(lump, GAME_CONTACT_CHARACTER, 0, nullptr);
    bz_Mech_SetAsleep(lump, 0);
}

// The character pool, when it is still the one made here (the dynamics shut-down destroys
// every pool, and a number may be taken again).
BZDPool *CharacterPool()
{
    BZDPool *pool = bz_DynPool_Get(gRagdoll.pool);
    return pool && pool->templateLump == gRagdoll.poolTemplate ? pool : nullptr;
}

// The bind slot of a piece of the type, when it is still the one bound here.
uint32_t PieceSlot(const RagdollTemplate &t, int32_t piece)
{
    const uint32_t slot = t.slots[piece];
    const bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
    return r && t.pieceLumps[piece] && r->templateLump == t.pieceLumps[piece] ? slot : 0;
}

void FreeLiveRecord(RagdollLive &r);

// Unbinds the type's pieces and frees their template bodies; its characters give their bodies
// back first and leave the slots.
void FreeTemplatePieces(RagdollTemplate &t)
{
    auto ofType = [&t](const Character *c)
    {
        return c->type && c->type->index >= 0 && c->type->index < CHAR_TYPE_MAX &&
               &gRagdoll.templates[c->type->index] == &t;
    };
    for (RagdollLive &r : gRagdoll.lives)
        if (r.character && ofType(r.character))
            FreeLiveRecord(r);
    for (Character *c = Character_First(); c; c = c->next)
        if (ofType(c) && c->lump && c->lump->poolSlot)
            UnbindPiece(c->lump);
    // Made with the character pool: when the pool is gone the dynamics was shut down, and the
    // template bodies' elements with it.
    const bool live = bz_Mech_IsUp() && CharacterPool();
    for (int32_t piece = 0; piece < RAGDOLL_PIECES; ++piece)
    {
        if (const uint32_t slot = PieceSlot(t, piece))
            bz_DynPool_UnbindSlot(slot);
        t.slots[piece] = 0;
        bzLump *l = t.pieceLumps[piece];
        t.pieceLumps[piece] = nullptr;
        if (!l)
            continue;
        if (live && bz_Mech_Body(l))
            bz_Mech_DestroyElement(l, 1);
        else if (auto *b = static_cast<BZDObject *>(l->dynamicsObject))
        {
            if (b->mech.sharingBits & BZ_MECH_OWNS_FORM)
                bz_Form_Free(b->form);
            bz_MemFree(b);
        }
        l->dynamicsObject = nullptr;
        l->dynamicsElement = nullptr;
        bz_Lump_Destroy(l);
    }
}

// A dormant body on the form (which it owns) with the mass, as a template of its pieces. Every
// piece keeps the default substance, the torso the mass distribution of a solid body (0.5) and
// its form's own centre and moments: with the character substance (the friction pair 0.1 and
// 1.0), or with the torso's moments taken from its form's box at a distribution of 0.6 and the
// whole body's centre raised to 0.6 of its height, a target killed in his seat sinks through
// the open car's floor and a fallen man's knee bends past its cone. The dynamics has no
// operation that sets three settings of a body: of the torso's three (3, the first substance of
// the table, 1) the substance is the one its body is made with here (DEFAULT, slot 0, the
// first of the table), and the two numbers beside it have no setting of a body to go to.
bzLump *PieceTemplate(const char *name, bzForm *form, float mass)
{
    bzLump *l = form ? bz_Lump_Create(BZ_LUMP_TYPE_NULL, name) : nullptr;
    if (!l || !bz_Dyn_CreateObjectForLump(l, 0, mass, 0.5f, form))
    {
        bz_Form_Free(form);
        if (l)
            bz_Lump_Destroy(l);
        return nullptr;
    }
    bz_Mech_Body(l)->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    return l;
}

// The lump's character and live record (null when it has none).
RagdollLive *LiveOfLump(const bzLump *lump)
{
    for (RagdollLive &r : gRagdoll.lives)
        if (lump && r.character && r.character->lump == lump)
            return &r;
    return nullptr;
}

// The live record the lump is a piece of: the character's own lump or one of its limbs.
RagdollLive *LiveOfPiece(const bzLump *lump)
{
    if (RagdollLive *r = LiveOfLump(lump))
        return r;
    for (RagdollLive &r : gRagdoll.lives)
        for (int32_t i = 0; lump && r.character && i < r.pieceCount; ++i)
            if (r.pieces[i].lump == lump)
                return &r;
    return nullptr;
}

// Takes the piece's body from the pool for the lump, bound to the piece's slot: true when it
// has one.
bool TakePieceBody(bzLump *lump, const RagdollTemplate &t, int32_t piece)
{
    const uint32_t slot = PieceSlot(t, piece);
    if (!slot)
        return false;
    if (lump->poolSlot != slot)
    {
        if (lump->poolSlot)
            bz_DynObject_Unbind(lump, lump->poolSlot);
        bz_DynPool_Bind(lump, slot);
    }
    return bz_DynPool_Activate(lump, nullptr) == BZ_ACTIVATE_DONE && bz_Mech_Body(lump);
}

// Hangs the limb on its parent with the joints of its row.
void Join(bzLump *limb, bzLump *parent, int32_t piece, const RagdollLimb &t,
          const bzM34 &limbToParent)
{
    bzV3 pivotB;
    bz_M34_TransformPointInto(&limbToParent, &pivotB, &t.start);
    if (piece == RAGDOLL_SHIN_LEFT || piece == RAGDOLL_SHIN_RIGHT)
    {
        const bzV3 hinge = {1, 0, 0}, along = {0, -1, 0};
        const bzV3 bend = {0, -0.8290375f, -0.5591929f};
        gRagdollJoints.cone(limb, parent, &t.start, &pivotB, &hinge, &hinge, &along, &bend, 35.0f);
        return;
    }
    bzV3 a = {0, -1, 0}, b = {1, 0, 0}, third = {0, -0.7071068f, 0.7071068f};
    float limits[4] = {-90, 90, -90, 90};
    float twist = 90.0f;
    if (piece == RAGDOLL_ARM_LEFT || piece == RAGDOLL_ARM_RIGHT)
    {
        const float s = t.start.x > 0.0f ? 1.0f : -1.0f;
        third = Unit({s, -0.01f, 0.6f}, {s, 0, 0});
        b = Unit(Cross(third, a), {0, 0, 1});
    }
    else if (piece == RAGDOLL_THIGH_LEFT || piece == RAGDOLL_THIGH_RIGHT)
    {
        limits[0] = -45;
        twist = 45.0f;
    }
    gRagdollJoints.frames(limb, parent, &t.start, &a, &b, &pivotB, &b, &a, limits[0], limits[1],
                          limits[2], limits[3]);
    gRagdollJoints.twist(limb, parent, &third, nullptr, &third, nullptr, twist);
}

RagdollLivePiece *PieceOf(RagdollLive &r, int32_t piece)
{
    for (int32_t i = 0; i < r.pieceCount; ++i)
        if (r.pieces[i].piece == piece)
            return &r.pieces[i];
    return nullptr;
}

// The limbs of the level, each placed by its bone's present pose and hung on its parent.
void Ragdoll_BuildLevel(RagdollLive &r, const RagdollTemplate &t, int32_t level, bzLump *skin)
{
    Character *c = r.character;
    bzSkinInstance *instance = static_cast<bzSkinInstance *>(skin->object);
    const bzSkeleton *s = SkeletonOf(instance->model);
    const bzM34 torsoWorld = WorldOf(c->lump);
    bz_Skeleton_Update(skin, instance->model); // the pose as it stands now
    bzM34 present[RAGDOLL_BONES];
    for (int32_t b = 0; b < s->boneCount && b < RAGDOLL_BONES; ++b)
    {
        if (bz_Skeleton_GetBoneMatrix(skin, instance->model, b, &present[b]) != 0)
            bz_M34_SetIdentity(&present[b]);
        r.boneLimb[b] = -1;
    }
    for (int32_t i = 0; i < kLevelPieceCount[level]; ++i)
    {
        const int32_t piece = kLevelPieces[level][i];
        const RagdollLimb &limb = t.limbs[piece - 2];
        if (!limb.built || limb.bone >= RAGDOLL_BONES)
            continue;
        RagdollLivePiece *parent =
            limb.parentPiece == RAGDOLL_TORSO ? nullptr : PieceOf(r, limb.parentPiece);
        if (limb.parentPiece != RAGDOLL_TORSO && !parent)
            continue;
        bzLump *l = Ragdoll_TakeLimbLump(piece);
        if (!l)
            break;
        // The limb's frame carries bind-pose model space onto the bone's present place, where
        // its capsule, fitted in bind space, lies along the bone. The skeleton's own placing of
        // attached bone lumps (bz_Skeleton_UpdateAttachedLumps) is not used: it would give the
        // limb the bone's frame turned back by the entry's fixed orientation, a frame in which
        // the capsule would lie off the bone (see WritePose).
        const bzM34 bind = Pose(s->bindPose[limb.bone]);
        const bzM34 placed = Then(Then(Inverse(bind), present[limb.bone]), torsoWorld);
        l->matrix = placed;
        l->appData = c->lump->appData;
        if (!TakePieceBody(l, t, piece))
        {
            GiveBackLimbLump(l);
            continue;
        }
        const bzForm *form = bz_Mech_Body(l)->form;
        bzLump *parentLump = parent ? parent->lump : c->lump;
        bz_Mech_AttachChild(parentLump, l, nullptr, nullptr, kLimbFlags);
        bz_Lump_Attach(parentLump, l); // its matrix stays the world's (BZ_LUMP_WORLD)
        const bzM34 limbToParent = Then(placed, Inverse(WorldOf(parentLump)));
        Join(l, parentLump, piece, limb, limbToParent);
        RagdollLivePiece &p = r.pieces[r.pieceCount];
        p = {l, piece, form};
        // The bone and those below it follow the limb; the offset carries a bone's present
        // pose into the limb's frame.
        const bzM34 toLimb = Then(torsoWorld, Inverse(placed));
        for (int32_t b = 0; b < s->boneCount && b < RAGDOLL_BONES; ++b)
        {
            bool below = false;
            for (int32_t k = b; k >= 0 && !below; k = s->bones[k].parent)
                below = k == limb.bone;
            if (below)
            {
                r.boneLimb[b] = static_cast<int8_t>(r.pieceCount);
                r.boneOffset[b] = Then(present[b], toLimb);
            }
        }
        ++r.pieceCount;
    }
    for (int32_t b = 0; b < s->boneCount && b < RAGDOLL_BONES; ++b)
        if (r.boneLimb[b] < 0)
            r.boneOffset[b] = present[b];
}

// A character already dead or injured when it goes limp plays on with an animation of its
// state that is kept for rag-dolls, when the state's first choice is one: next, or after the
// next one when one waits.
void TakeRagDollAnimation(Character *c)
{
    CharAnim *a = Character_PickAnimation(c, c->state, 0, -1, nullptr);
    if (!a || !(a->flags & CHAR_ANIM_RAG_DOLL_ONLY))
        return;
    if (c->nextAnim)
    {
        c->afterNext = a;
        return;
    }
    c->nextAnim = a;
    c->flags |= CHAR_CHANGE_PENDING;
}

// Gives the limbs back (bodies to the pool, lumps to the free list) and empties the record.
void GiveBackLimbs(RagdollLive &r)
{
    for (int32_t i = r.pieceCount - 1; i >= 0; --i)
        GiveBackLimbLump(r.pieces[i].lump);
    r.pieceCount = 0;
}

// The end of a live record: its level's count lowered, the character's level and flags 0x1
// and 0x2 cleared, the limbs given back and the record emptied.
void EndLive(RagdollLive &r)
{
    Character *c = r.character;
    const int32_t level = c->physicsLevel;
    if (level >= 0 && level < RAGDOLL_LEVELS && gRagdoll.live[level] > 0)
        --gRagdoll.live[level];
    c->physicsLevel = 0;
    c->flags &= ~(CHAR_LIVE_BODY | CHAR_PHYSICS);
    // The limbs go back to the free list, where another rag-doll may take them: the skin lets go
    // of its bone lumps first, the unlinking recorded for the replay.
    if (bzLump *skin = SkinOf(c->lump))
        if (static_cast<bzSkinInstance *>(skin->object)->flags & BZ_SKIN_LUMPS_LINKED)
            bz_Skeleton_RecordReplay(skin);
    // The limbs' removal is not recorded: the limb event hangs the limbs on when played forwards
    // and takes them off backwards, which for a removal would be the wrong way round.
    GiveBackLimbs(r);
    if (gRagdoll.newest == c)
        gRagdoll.newest = nullptr;
    r = {};
}

// The character's bodies go back to the pool (the torso's return ends the record) and its
// lump leaves its slot.
void FreeLiveRecord(RagdollLive &r)
{
    bzLump *lump = r.character ? r.character->lump : nullptr;
    if (lump && bz_Mech_Body(lump))
        bz_DynObject_Deactivate(lump);
    if (r.character) // its torso was none of the pool's
    {
        if (bz_Mech_Body(lump))
            bz_Mech_DestroyElement(lump, 1);
        EndLive(r);
    }
    UnbindPiece(lump);
}

// The body's dynamics matrix, else the lump's place in the world.
bzM34 BodyWorld(bzLump *l)
{
    const BZDObject *b = bz_Mech_Body(l);
    return b ? b->startTransform : WorldOf(l);
}

bool BoxesMeet(const bzBox &a, const bzBox &b)
{
    for (int32_t k = 0; k < 3; ++k)
        if (a.min.v[k] > b.max.v[k] || b.min.v[k] > a.max.v[k])
            return false;
    return true;
}

// A body's box in the world: its form's bounds where it stands (its physics box without a
// form).
bzBox WorldBox(const BZDObject *b)
{
    if (!b->form)
        return b->bodyBox;
    bzBox box;
    bz_Box_TransformInto(&b->form->bounds, &b->startTransform, &box);
    return box;
}

bool Moving(const BZDObject *b)
{
    return !b->asleep && (bz_V3_Dot(&b->linearVelocity, &b->linearVelocity) > kMovingSquared ||
                          bz_V3_Dot(&b->angularVelocity, &b->angularVelocity) > kMovingSquared);
}

// Whether a moving body of another tree (a vehicle, another rag-doll) reaches into the box.
bool MovingBodyIn(const BZDObject *tree, const bzBox &box)
{
    if (Moving(tree) && BoxesMeet(WorldBox(tree), box))
        return true;
    for (const BZDObject *k = tree->firstChild; k; k = k->nextSibling)
        if (MovingBodyIn(k, box))
            return true;
    return false;
}

// Whether any body of the rag-doll touches a moving body of its world that is not its own.
bool TouchesMovingBody(const RagdollLive &r)
{
    const BZDObject *torso = bz_Mech_Body(r.character->lump);
    const bzMechWorld *world = torso ? torso->mech.world : nullptr;
    if (!world)
        return false;
    bzBox own[7] = {WorldBox(torso)};
    int32_t count = 1;
    for (int32_t i = 0; i < r.pieceCount; ++i)
        if (const BZDObject *b = bz_Mech_Body(r.pieces[i].lump))
            own[count++] = WorldBox(b);
    for (const BZDObject *root = world->rootBodies; root; root = root->nextSibling)
    {
        if (root == torso)
            continue;
        for (int32_t i = 0; i < count; ++i)
            if (MovingBodyIn(root, own[i]))
                return true;
    }
    return false;
}

// The rest check: while the torso's centre stays within 0.1 m of the place stored and nothing
// moving touches the rag-doll (a vehicle or another rag-doll that could still push it), the
// timer grows; after more than 1.0 s the rag-doll is at rest, its bodies have their contacts
// cleared and sleep, and the skeleton stays as it lies. A centre further away, or a moving
// body touching, clears the timer and stores the place anew.
//
// What may still push the rag-doll is found as a moving body touching its boxes, not by the
// owners of the bodies solved with it: a vehicle's record has no word that sets a car still
// driven apart from a stopped one by a value of 4 (its drive modes run 0 to 3, so every car
// touching would keep the rag-doll awake, a parked one too), and a body of another character or
// a vehicle that can still push it is a moving one. At rest the animation is frozen as well:
// the skeleton keeps the pose the bodies left, also when the pool later takes the sleeping
// bodies back for a rag-doll nearer the camera.
void RestCheck(RagdollLive &r, float dt)
{
    Character *c = r.character;
    const BZDObject *torso = bz_Mech_Body(c->lump);
    if (!torso)
        return;
    bzV3 centre;
    bz_M34_TransformPointInto(&torso->startTransform, &centre, &torso->centreOfMass);
    const bzV3 moved = Sub(centre, c->restPosition);
    if (!(bz_V3_Dot(&moved, &moved) <= kRestReachSquared) || TouchesMovingBody(r))
    {
        c->restTimer = 0.0f;
        c->restPosition = centre;
        c->flags &= ~CHAR_AT_REST;
        return;
    }
    c->restTimer += dt;
    if (!(c->restTimer > kRestTime) || (c->flags & CHAR_AT_REST))
        return;
    c->flags |= CHAR_AT_REST | CHAR_FROZEN;
    RagdollReplay_RecordFrozen(c);
    bzLump *bodies[1 + sizeof r.pieces / sizeof r.pieces[0]];
    int32_t count = 0;
    bodies[count++] = c->lump;
    for (int32_t i = 0; i < r.pieceCount; ++i)
        bodies[count++] = r.pieces[i].lump;
    for (int32_t i = 0; i < count; ++i)
        if (BZDObject *b = bz_Mech_Body(bodies[i]))
        {
            bz_Body_ClearContacts(b, 0);
            b->linearVelocity = {0, 0, 0};
            b->angularVelocity = {0, 0, 0};
            bz_Mech_Sleep(bodies[i]);
        }
}

// The skeleton follows the bodies: every bone takes the pose it had in its piece's frame when
// the limbs were made (in the torso's for the bones no limb holds), carried by that piece's body
// now. The frame is set negative, so the skin's next update converts these poses and samples no
// animation; written after the characters' animation step, this is the pose that is drawn.
// The linked bone lumps do not pose the skin. The skeleton's bone-lump override turns a physics
// bone by its limb lump's rotation combined with a fixed orientation, which assumes a limb frame
// laid along its bone and turned by that orientation; a limb's frame here is the bind pose
// carried onto its bone (its capsule fitted in the model's bind space, with the figures' bones
// unturned in the bind pose), so the override would turn every limb bone by that orientation.
// And the override moves the physics bones alone, taking the rest from the animation, where this
// table holds the torso's bones on the torso's body and a foot or a hand as it stood on its limb.
void WritePose(RagdollLive &r)
{
    Character *c = r.character;
    bzLump *skin = SkinOf(c->lump);
    if (!skin)
        return;
    bzSkinInstance *instance = static_cast<bzSkinInstance *>(skin->object);
    const bzSkeleton *s = SkeletonOf(instance->model);
    if (!s)
        return;
    const bzM34 torso = BodyWorld(c->lump);
    c->lump->matrix = torso; // a world matrix (BZ_LUMP_WORLD)
    const bzM34 fromWorld = Inverse(torso);
    bzM34 limbs[6];
    for (int32_t i = 0; i < r.pieceCount; ++i)
    {
        limbs[i] = BodyWorld(r.pieces[i].lump);
        r.pieces[i].lump->matrix = limbs[i];
        limbs[i] = Then(limbs[i], fromWorld);
    }
    for (int32_t b = 0; b < s->boneCount && b < RAGDOLL_BONES; ++b)
    {
        const bzM34 m =
            r.boneLimb[b] < 0 ? r.boneOffset[b] : Then(r.boneOffset[b], limbs[r.boneLimb[b]]);
        bzQuatPos qp;
        bz_QuatPos_FromM34(&qp, &m);
        instance->poses[b].rotation = qp.q;
        instance->poses[b].position = qp.pos;
    }
    instance->frame = -1;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
}
} // namespace

void Ragdoll_RegisterDebugVariables()
{
    Ragdoll_Shutdown();
    gRagdoll.level = 3;
    gRagdoll.limits[0] = 10;
    for (int32_t l = 1; l < RAGDOLL_LEVELS; ++l)
        gRagdoll.limits[l] = 5;
    for (int32_t i = 0; i < RAGDOLL_LIMB_LUMPS; ++i)
        if (bzLump *l = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "CharLimb"))
            gRagdoll.freeLimbs[gRagdoll.freeCount++] = l;
    bz_Console_RegisterCommand("CharPhysicsLevel", kLevelHelp, BZ_CONSOLE_KIND_DEBUG_RUN,
                               LevelCommand);
    RagdollReplay_CreateSessions();
}

void Ragdoll_Shutdown()
{
    for (RagdollLive &r : gRagdoll.lives)
        if (r.character)
            FreeLiveRecord(r);
    for (int32_t i = 0; i < gRagdoll.freeCount; ++i)
        bz_Lump_Destroy(gRagdoll.freeLimbs[i]);
    gRagdoll.freeCount = 0;
    for (int32_t &n : gRagdoll.live)
        n = 0;
    for (RagdollTemplate &t : gRagdoll.templates)
    {
        FreeTemplatePieces(t);
        t = {};
    }
    if (CharacterPool())
        bz_DynPool_Destroy(gRagdoll.pool);
    gRagdoll.pool = 0;
    gRagdoll.poolTemplate = nullptr;
    gRagdoll.newest = nullptr;
    gRagdoll.collisionIndex = 0;
    gRagdoll.lastStatus = 0;
    gRagdoll.lastMechTime = 0.0f;
}

int32_t Ragdoll_BuildTemplate(CharType *type)
{
    if (!type || type->index < 0 || type->index >= CHAR_TYPE_MAX)
        return BZ_ERROR_INVALID_PARAMETER;
    RagdollTemplate &t = gRagdoll.templates[type->index];
    FreeTemplatePieces(t);
    t = {};
    bzLump *skin = type->bodyForm && type->bodyForm->lump ? SkinOf(type->bodyForm->lump) : nullptr;
    bzModel *model = SkinModel(skin);
    const bzSkeleton *s = SkeletonOf(model);
    if (!s || s->boneCount <= 0 || s->boneCount > RAGDOLL_BONES)
        return BZ_ERROR_INVALID_PARAMETER;
    bzBonePose bind[RAGDOLL_BONES];
    bz_Skeleton_CopyBindPose(model, bind);
    // The whole body: the model's bounds.
    bzBox bounds = {model->boxMin, model->boxMax};
    if (!Finite(bounds.min) || !Finite(bounds.max))
        return BZ_ERROR_INVALID_PARAMETER;
    t.whole = FitRounded(bounds);
    t.height = bounds.max.y - bounds.min.y;
    // The upper body: the bind-pose boxes of the pelvis, the spine and the head (what of the
    // skin they carry, not only where they sit: bone places alone lie on the body's mid-line
    // and give a torso a centimetre thick, which the limbs roll about and sink beside),
    // within the model's bounds.
    const bzBox upper = UpperBodyBounds(model, bind, bounds);
    t.upper = FitRounded(upper);
    bzBox lowered = upper;
    lowered.min.y = std::fmax(upper.min.y - 0.6f * t.upper.radius, bounds.min.y);
    t.upper = FitRounded(lowered);
    // The pelvis box, and the box around it.
    bzBox wholeBox = bounds;
    const float h = t.height;
    t.pelvisBox = wholeBox;
    t.pelvisBox.min.x -= 0.1f;
    t.pelvisBox.max.x += 0.1f;
    t.pelvisBox.max.y -= 0.2f;
    t.pelvisBox.max.z += 0.6f;
    t.pelvisBox.min.y = t.pelvisBox.max.y - h;
    t.outerBox = {{-1.5f * h, -h, -1.5f * h}, {1.5f * h, h, 1.5f * h}};
    const float startRadius = 0.5f * model->radius;
    for (int32_t i = 0; i < RAGDOLL_LIMB_KINDS; ++i)
        FitLimb(t.limbs[kLimbs[i].piece - 2], kLimbs[i], s, bind, startRadius);
    // The physics bones' bone-lump entries, on the skeleton that every character of the body
    // form shares (an entry already there stays as it is): each names the piece whose limb lump
    // plays the bone, linked when the character goes limp. A limb that could not be fitted has
    // none; a bone the table could not take (no memory for it) is only never linked, as the
    // skin is posed from the bodies all the same.
    for (const int32_t piece : kPhysicsBonePieces)
    {
        const RagdollLimb &limb = t.limbs[piece - 2];
        if (!limb.built)
            continue;
        char name[BZ_BONE_NAME_LENGTH + 1] = {};
        std::memcpy(name, s->bones[limb.bone].name, BZ_BONE_NAME_LENGTH);
        bz_Skeleton_AddBoneLump(skin, name, static_cast<uint8_t>(piece));
    }
    t.built = 1;
    return 0;
}

const RagdollTemplate *Ragdoll_GetTemplate(const CharType *type)
{
    if (!type || type->index < 0 || type->index >= CHAR_TYPE_MAX)
        return nullptr;
    const RagdollTemplate &t = gRagdoll.templates[type->index];
    return t.built ? &t : nullptr;
}

int32_t Ragdoll_ChooseLevel()
{
    int32_t level = gRagdoll.level < 3 ? gRagdoll.level : 3;
    if (level <= 0)
        return 0;
    while (level > 0 && gRagdoll.live[level] >= gRagdoll.limits[level])
        --level;
    return level > 0 ? level : -1;
}

float Ragdoll_PriorityValue(int32_t awakeUnowned, float distance, int32_t newest)
{
    if (awakeUnowned)
        return -distance * distance + (newest ? 3600.0f : 625.0f);
    return -distance - (newest ? 0.0f : 2500.0f);
}

void Ragdoll_UpdateFromPhysics(Character *c)
{
    if (RagdollLive *r = Ragdoll_LiveOf(c))
        WritePose(*r);
}

RagdollLive *Ragdoll_LiveOf(const Character *c)
{
    for (RagdollLive &r : gRagdoll.lives)
        if (c && r.character == c)
            return &r;
    return nullptr;
}

namespace
{
// Whether the animation the character plays is one of its type's DEAD animations.
bool PlaysDeadAnimation(const Character *c)
{
    for (const CharAnimSet &set : c->type->sets[CHAR_DEAD])
        for (int32_t i = 0; i < set.count; ++i)
            if (c->current && set.anims[i] == c->current)
                return true;
    return false;
}
} // namespace

namespace
{
// A live record for a character going limp. When all are in use the one the pool would keep
// least (asleep or far from the camera) gives its bodies back and its character lies frozen as
// it is, so that the new one still falls on bodies of its own instead of being killed without
// any, and never able to fall afterwards.
RagdollLive *Ragdoll_TakeLiveRecord()
{
    if (RagdollLive *r = FreeLive())
        return r;
    RagdollLive *least = nullptr;
    float lowest = 0.0f;
    for (RagdollLive &r : gRagdoll.lives)
    {
        const float p = Ragdoll_PoolPriority(r.character->lump);
        if (!least || p < lowest)
        {
            least = &r;
            lowest = p;
        }
    }
    if (least)
        FreeLiveRecord(*least);
    return FreeLive();
}

// The torso of a character given limbs: the next collision index (0-9, shared round robin) and
// the torso slot's body. The slot's template already holds what the torso needs (the upper-body
// form, 48 kg, its centre and the moments of its box), so the body handed out needs no change
// of form or mass; its collision box stays the body's own, as the level's faces are gathered
// round each piece (SetUpPiece) rather than within the pelvis box. For the same reason collision
// parameter 13 is not set: in this dynamics it is a body's collision box, not a word that a
// material could give, and the torso keeps its own (its form's bounds).
bool Ragdoll_SetUpperBody(Character *c, const RagdollTemplate &t)
{
    c->collisionIndex = gRagdoll.collisionIndex;
    gRagdoll.collisionIndex = static_cast<uint8_t>((gRagdoll.collisionIndex + 1) % 10);
    return TakePieceBody(c->lump, t, RAGDOLL_TORSO);
}

// The character's bodies by the level allowed: the torso and limbs from the pool, or the whole
// body alone; the level stored and counted, the limbs recorded. False when no body could be had.
// A character with a level already is never made again here: a limp character stays limp until
// a reset, and once its bodies went back to the pool it lies frozen, so no body of it is made
// live a second time to take its run velocity again.
bool Ragdoll_MakeLimbs(Character *c, RagdollLive &r, const RagdollTemplate &t, bzLump *skin,
                       const bzV3 &velocity)
{
    const int32_t level = Ragdoll_ChooseLevel();
    gRagdoll.lastStatus = level < 0 ? 10 : 0;
    // The pool places the body it hands out where the lump stands, so the skin's placement is
    // baked in first, and put back when no body comes: a character that gets no body keeps its
    // place as it keeps its flags (a seated rider stays in his seat, moving with his car).
    const SkinPlacement before = BakeSkinPlacement(c, skin);
    r.character = c;
    const bool limbs = level > 0;
    // The torso (the upper body when limbs hang on it, else the whole body) from the pool.
    if (!(limbs ? Ragdoll_SetUpperBody(c, t) : TakePieceBody(c->lump, t, kWholeBody)))
    {
        UnbindPiece(c->lump);
        RestoreSkinPlacement(c, skin, before);
        r = {};
        gRagdoll.lastStatus = 14;
        return false;
    }
    r.torsoForm = bz_Mech_Body(c->lump)->form;
    gRagdoll.newest = c;
    Ragdoll_BuildLevel(r, t, limbs ? level : 0, skin);
    const int32_t stored = level < 0 ? 0 : level;
    c->physicsLevel = stored;
    ++gRagdoll.live[stored];
    for (int32_t i = -1; i < r.pieceCount; ++i)
        bz_Mech_Body(i < 0 ? c->lump : r.pieces[i].lump)->linearVelocity = velocity;
    bzLump *hung[6] = {};
    for (int32_t i = 0; i < r.pieceCount; ++i)
        hung[i] = r.pieces[i].lump;
    RagdollReplay_RecordLimbs(c, hung);
    return true;
}

// The switch; with killInjured an INJURED character dies as it goes limp instead of taking its
// state's rag-doll animation.
void SwitchToPhysics(Character *c, bool killInjured)
{
    if (!c || (c->flags & CHAR_LIMP))
        return;
    // A man on foot falls on with the speed his animation carried him at. One dying with drift
    // falls on with the drift his death took from the animation he was in (a man killed while
    // running: his run), not at a standstill, and with the displacement a second of the DEAD
    // animation that his fall begins with: a body let go at a standstill on two straight legs
    // stands balanced and never falls.
    bzV3 run = {0, 0, 0};
    if (c->flags & CHAR_DYING_WITH_DRIFT)
    {
        run = c->driftVelocity;
        if (PlaysDeadAnimation(c))
        {
            const bzV3 fall = Character_RootMotionVelocity(c);
            bz_V3_Add(&run, &fall);
        }
    }
    else if (c->flags & CHAR_ON_FOOT)
        c->driftVelocity = run = Character_RootMotionVelocity(c);
    // The motion of a vehicle ridden, read before the rider leaves it. A rider takes it when the
    // vehicle is slow; the test is of the vehicle's speed, not of the rider's own body: that body
    // is taken from the pool only below, carrying nothing but the run speed given to it, so its
    // speed would only tell a runner from a rider. The riders of a car in motion are thrown by
    // the script's throw of the occupants, which gives them the car's velocity three times.
    const BZDObject *vehicle = c->lump->parent ? bz_Mech_Body(c->lump->parent) : nullptr;
    bzV3 carried = {0, 0, 0}, spin = {0, 0, 0};
    bool thrown = false;
    if (vehicle && bz_V3_Dot(&vehicle->linearVelocity, &vehicle->linearVelocity) < kSlowSquared)
    {
        thrown = true;
        carried = vehicle->linearVelocity;
        spin = vehicle->angularVelocity;
    }
    // The bodies and limbs first, then the limp flag (which lets the death below pick the
    // animations kept for rag-dolls) and the records. A character that gets no body keeps its
    // flags: it dies on its animation and may still go limp later.
    bzLump *skin = SkinOf(c->lump);
    const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
    RagdollLive *r = nullptr;
    bool bodied = false;
    if (!skin || !t || !SkeletonOf(SkinModel(skin)))
        gRagdoll.lastStatus = 29;
    else
    {
        Character_BindPools(c->type);
        r = Ragdoll_TakeLiveRecord();
        if (!r)
            gRagdoll.lastStatus = 14;
        else
            bodied = Ragdoll_MakeLimbs(c, *r, *t, skin, run);
    }
    if (bodied)
    {
        c->flags |= CHAR_LIMP;
        c->restTimer = 0.0f;
        c->restPosition = {1e30f, 1e30f, 1e30f}; // stored by the first rest check
        WritePose(*r);
        // The skin is physics-driven from here (its animations move the lump no more) and its
        // bone lumps are linked to the limbs just hung, the link recorded for the replay. The
        // pose itself stays the game's (WritePose): see there why the links do not pose it.
        bz_Skeleton_SetPhysicsDriven(skin);
        bz_Skeleton_LinkBoneLumps(skin);
        RagdollReplay_RecordLimp(c, &c->lump->matrix);
    }
    if (c->state == CHAR_DEAD || (c->state == CHAR_INJURED && !killInjured))
        TakeRagDollAnimation(c);
    else
        Character_Die(c, 0, 0, -1, nullptr, bz_GetCurrentTime());
    if (!bodied)
        return;
    // The bodies' owner words are left alone: in this engine a body's owner is the element its
    // call backs are given, not a word of the game's, and a limp character's bodies are never
    // marked as owned by anything.
    // A thrown rider leaves with his vehicle's motion, lifted, and a little of its turn; the
    // velocity is recorded so that the replay throws him alike.
    if (thrown)
        for (int32_t i = -1; i < r->pieceCount; ++i)
        {
            bzLump *l = i < 0 ? c->lump : r->pieces[i].lump;
            BZDObject *body = bz_Mech_Body(l);
            body->linearVelocity = {carried.x, carried.y + 1.0f, carried.z};
            body->angularVelocity = {spin.x * 0.95f, spin.y * 0.95f, spin.z * 0.95f};
            bz_DynObject_RecordVelocity(l);
        }
    c->flags |= CHAR_PHYSICS | CHAR_LIVE_BODY;
}

} // namespace

void Ragdoll_SwitchToPhysics(Character *c)
{
    SwitchToPhysics(c, false);
}

// The struck character's rag-doll: the owner goes limp through the same switch as a shot
// character (the bone lumps linked, the switch recorded) rather than only being marked limp and
// killed, which would leave it without the bodies from the pool that make it fall. It dies at
// the current time, an INJURED one too. One already DEAD is not killed a second time: its time
// of death, from which its head wound plays, stays, and it takes its rag-doll animation.
void Ragdoll_StartRagdoll(bzLump *lump)
{
    // The struck lump names its person, and the person its character: no walk of every
    // character's tree at each contact.
    Character *c = Scripting_CharacterFromLump(lump);
    if (c && !(c->flags & CHAR_LIMP))
        SwitchToPhysics(c, true);
}

void Ragdoll_UpdateAll(float dt)
{
    if (!(dt >= 0.0f))
        dt = 0.0f;
    for (RagdollLive &r : gRagdoll.lives)
        if (r.character && !(r.character->flags & CHAR_FROZEN))
        {
            WritePose(r);
            RestCheck(r, dt);
        }
}

void Ragdoll_AfterMechanics()
{
    // The mechanics time since the last frame: none at the first, and at most the five steps a
    // frame runs, so that a rag-doll does not count a long pause as time lying still.
    const float now = bz_Mech_GetTimeSeconds();
    float dt = now > gRagdoll.lastMechTime ? now - gRagdoll.lastMechTime : 0.0f;
    if (gRagdoll.lastMechTime <= 0.0f)
        dt = 0.0f;
    dt = std::fmin(dt, kLongestFrame);
    gRagdoll.lastMechTime = now;
    Ragdoll_UpdateAll(dt);
}

void Ragdoll_Release(Character *c)
{
    if (!c)
        return;
    RagdollLive *r = Ragdoll_LiveOf(c);
    if (r)
        FreeLiveRecord(*r);
    else
        UnbindPiece(c->lump); // given back by the pool already
    if (!r && !(c->flags & CHAR_LIMP))
        return;
    c->physicsLevel = 0;
    c->lump->flags &= ~BZ_LUMP_WORLD;
    c->flags &= ~(CHAR_LIVE_BODY | CHAR_PHYSICS | CHAR_LIMP | CHAR_AT_REST | CHAR_FROZEN);
}

void Character_BindPools(CharType *type)
{
    RagdollTemplate *t = type && type->index >= 0 && type->index < CHAR_TYPE_MAX
                             ? &gRagdoll.templates[type->index]
                             : nullptr;
    if (!t || !t->built || !bz_Mech_IsUp())
        return;
    if (!CharacterPool())
    {
        // Template bodies of a dynamics since shut down go first.
        for (RagdollTemplate &other : gRagdoll.templates)
            FreeTemplatePieces(other);
        gRagdoll.pool = 0;
        gRagdoll.poolTemplate = nullptr;
        // The pool has no flag to keep its bodies, and its dormant body no motion flags: the
        // bodies it hands out take their flags from the slot's activation flags, and the
        // sweep gives back only bodies that lie still, which a rag-doll at rest is meant to.
        const RagdollRounded dot = {{{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.01f}},
                                    kMinRadius};
        const int32_t pool =
            bz_DynPool_CreateObject("Char pool", RoundedForm(dot), 1.0f, nullptr, nullptr,
                                    kPoolGroups, kPoolIgnores, RAGDOLL_POOL_BODIES, 0);
        BZDPool *made = bz_DynPool_Get(static_cast<uint32_t>(pool));
        if (!made)
            return;
        gRagdoll.pool = static_cast<uint32_t>(pool);
        gRagdoll.poolTemplate = made->templateLump;
    }
    for (int32_t piece = 0; piece < RAGDOLL_PIECES; ++piece)
    {
        if (PieceSlot(*t, piece))
            continue;
        const bool torso = piece == kWholeBody || piece == RAGDOLL_TORSO;
        const RagdollLimb *limb = torso ? nullptr : &t->limbs[piece - 2];
        if (limb && !limb->built)
            continue;
        if (!t->pieceLumps[piece])
        {
            if (piece == kWholeBody)
                t->pieceLumps[piece] =
                    PieceTemplate("Char template", RoundedForm(t->whole), RAGDOLL_WHOLE_MASS);
            else if (piece == RAGDOLL_TORSO)
                t->pieceLumps[piece] =
                    PieceTemplate("Char template", RoundedForm(t->upper), RAGDOLL_TORSO_MASS);
            else
                t->pieceLumps[piece] = PieceTemplate(limb->label, TicTacForm(*limb), limb->mass);
        }
        if (!t->pieceLumps[piece])
            continue;
        // No key: the pool's bind mask is tested against a body's mechanics flags, not a lump's
        // id word, and each lump is bound to its piece's slot when it takes a body
        // (TakePieceBody), so the slot binds nothing by itself.
        const uint32_t slot =
            bz_DynPool_BindObject(t->pieceLumps[piece], nullptr, 0, 0, gRagdoll.pool, nullptr,
                                  torso ? kTorsoFlags : kBodyFlags, 0, Ragdoll_PoolPriority,
                                  nullptr, torso ? Ragdoll_ActivateBody : Ragdoll_ActivateLimb,
                                  torso ? Ragdoll_DeactivateBody : nullptr);
        if (bzDynBindRecord *record = bz_DynPool_GetSlot(slot))
        {
            record->mediumForceFlags = BZ_MEDIUM_WEIGHT; // they fall
            record->mediumMode = 0;
        }
        t->slots[piece] = static_cast<uint16_t>(slot);
    }
}

// A torso is made live only by the switch to physics (TakePieceBody), which has already chosen
// the level, built the limbs, mirrored the limp flag and recorded both events; a limp character
// whose bodies went back lies frozen and is not made live again, and a character that is not
// limp never takes a body from this pool. So the activation only readies the body.
// A frozen character's lump stays bound to its torso slot, dormant, and the collision wakes a
// dormant bound lump that a form query reaches; but every such query of the game (the bodies'
// collision caches, the dismount's box) walks the level's own tree ("Level"), and a limp
// character's lump lies under the characters' lump beside it (BakeSkinPlacement), never under
// the level, so no query reaches it and it is never made live without a live record.
void Ragdoll_ActivateBody(bzLump *lump, bzLump *)
{
    SetUpPiece(lump);
    if (RagdollLive *r = LiveOfLump(lump))
        r->character->flags |= CHAR_LIVE_BODY;
}

// A limb's matrix, owner and centre are placed by Ragdoll_BuildLevel before it takes its body
// (the limb lump's matrix is the bone's present place in the world, which the pool copies into
// the body it hands out), so the activation only readies the body.
void Ragdoll_ActivateLimb(bzLump *lump, bzLump *)
{
    SetUpPiece(lump);
}

void Ragdoll_DeactivateBody(bzLump *lump)
{
    RagdollLive *r = LiveOfLump(lump);
    if (!r)
        return;
    Character *c = r->character;
    // A rider that went limp already left his vehicle: the switch moved his lump under the
    // world (BakeSkinPlacement), so there is no vehicle link left to clear here.
    if (c->flags & CHAR_LIMP)
    {
        // The skeleton stays as the bodies left it.
        WritePose(*r);
        if (!(c->flags & CHAR_FROZEN))
        {
            c->flags |= CHAR_FROZEN;
            RagdollReplay_RecordFrozen(c);
        }
    }
    EndLive(*r);
}

float Ragdoll_PoolPriority(bzLump *lump)
{
    const BZDObject *b = bz_Mech_Body(lump);
    // A limb is valued as its character is: the pool weighs every piece of a rag-doll alike.
    const RagdollLive *r = LiveOfPiece(lump);
    if (!b || !r)
        return 0.0f;
    bzV3 eye = {0, 0, 0};
    if (const GameCamera *camera = Camera_Get(); camera && camera->lump)
        eye = WorldOf(camera->lump).row[3];
    const bzV3 d = Sub(b->startTransform.row[3], eye);
    const float distance = std::sqrt(bz_V3_Dot(&d, &d));
    const bool unowned = (r->character->flags & CHAR_LIMP) != 0;
    return Ragdoll_PriorityValue(!b->asleep && unowned, distance, gRagdoll.newest == r->character);
}
