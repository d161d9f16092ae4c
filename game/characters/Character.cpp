#include "game/characters/Character.h"

#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "core/Random.h"
#include "core/Strings.h"
#include "dynamics/Dynamics.h"
#include "game/common/LumpWords.h"
#include "game/script/Scripting.h"
#include "maths/Matrix.h"
#include "maths/Quat.h"
#include "maths/Vector.h"
#include "models/AnimPlay.h"
#include "models/Animation.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "scene/LumpRay.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <initializer_list>

namespace
{
// The module's state: the list of characters, the lump of those kept out of the octree, and
// the shared result of the bone-matrix query.
struct CharacterList
{
    Character *head;
    Character *tail;
    int32_t count;
    bzLump *nonOctree;
    bzM34 boneResult;
    bzLump *ground; // the tree the characters stand on
    int32_t groundRays;
};
CharacterList gChars;

} // namespace

// What a character's stepping and posing read: its record, the matrices of its lump and skin and
// the animation words of its skin instance.
struct CharacterPlaybackStart
{
    int32_t taken;
    Character record;
    bzM34 lumpMatrix;
    bzM34 skinMatrix;
    bzSkinInstance instance;
};

namespace
{
// Look squared vector length at the limit: 1 - 0.985^2.
constexpr float kLookLimitSquared = 0.029774971f;

bzLump *SkinOf(const Character *c)
{
    for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL && l->object)
            return l;
    return nullptr;
}

bzSkinInstance *InstanceOf(const Character *c)
{
    bzLump *skin = SkinOf(c);
    return skin ? static_cast<bzSkinInstance *>(skin->object) : nullptr;
}

// Played back to the oldest end of the recording: the first time the character's state there is
// kept, every later time it is put back (links, lump, type and actor stay the record's own).
void HoldPlaybackStart(Character *c, bzLump *skin, bzSkinInstance *instance)
{
    CharacterPlaybackStart *start = c->playbackStart;
    if (!start || !skin || !instance)
        return;
    if (!start->taken)
    {
        start->record = *c;
        start->lumpMatrix = c->lump->matrix;
        start->skinMatrix = skin->matrix;
        start->instance = *instance;
        start->taken = 1;
        return;
    }
    // The list's links are the list's; lump, type and actor never change.
    Character *const next = c->next, *const previous = c->previous;
    *c = start->record;
    c->next = next;
    c->previous = previous;
    c->lump->matrix = start->lumpMatrix;
    skin->matrix = start->skinMatrix;
    // The instance's animation words, flags to root (its buffers stay its own).
    constexpr size_t from = offsetof(bzSkinInstance, flags);
    constexpr size_t to = offsetof(bzSkinInstance, root) + sizeof(bzM34);
    static_assert(offsetof(bzSkinInstance, anim) > from &&
                  offsetof(bzSkinInstance, blendWeight) < to &&
                  offsetof(bzSkinInstance, overrideRotation) > from);
    std::memcpy(reinterpret_cast<char *>(instance) + from,
                reinterpret_cast<const char *>(&start->instance) + from, to - from);
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
}

const bzAnimation *AnimationOf(const CharAnim *anim)
{
    return anim ? anim->animation : nullptr;
}

bool SameDirectionSide(const bzV3 &a, const bzV3 *b)
{
    return !b || (a.x * b->x >= 0.0f && a.y * b->y >= 0.0f && a.z * b->z >= 0.0f);
}

int32_t FrameAt(const bzAnimation *a, float time)
{
    return static_cast<int32_t>(static_cast<float>(a->fps) * time + 0.99f);
}

// An animation loops when its entry says so, and when the type plays it in a state that a
// character stays in (AMBIENT, RUNNING).
bool Loops(const Character *c, const CharAnim *anim)
{
    if (anim->flags & CHAR_ANIM_LOOPS)
        return true;
    for (const int32_t state : {int32_t{CHAR_AMBIENT}, int32_t{CHAR_RUNNING}})
    {
        const CharAnimSet &set = c->type->sets[state][0];
        for (int32_t i = 0; i < set.count; ++i)
            if (set.anims[i] == anim)
                return true;
    }
    return false;
}

bool RagDollOnly(const CharAnim *anim)
{
    return anim && (anim->flags & CHAR_ANIM_RAG_DOLL_ONLY);
}

bool Ended(const Character *c, const CharAnim *anim, float time)
{
    const bzAnimation *a = AnimationOf(anim);
    return a && !Loops(c, anim) &&
           static_cast<float>(a->fps) * time > static_cast<float>(a->frameCount - 1);
}

void Character_StartAnimation(Character *c)
{
    c->time = 0.0f;
    const bzAnimation *a = AnimationOf(c->current);
    bzLump *skin = SkinOf(c);
    if (!a || !skin)
        return;
    // The animation is made current the one way, whether or not the skin is animated: the
    // engine has no separate blending-in of a start frame, and the blend from the pose before is
    // the frame's step toward the new animation with the blend weight.
    bz_Skeleton_AdvanceAnim(skin, const_cast<bzAnimation *>(a), 0);
    if ((c->current->flags & CHAR_ANIM_RANDOM_START) && a->fps > 0)
    {
        const float length = static_cast<float>(a->frameCount) / static_cast<float>(a->fps);
        c->time = bz_RandomUnit() * length;
        if (c->time >= length)
            c->time = 0.0f;
    }
}

void Character_BeginChange(Character *c)
{
    c->time = -1.0f;
    c->blend = 0.1f;
    c->flags &= ~CHAR_CHANGE_PENDING;
    if (!c->current)
        c->current = Character_PickAnimation(c, CHAR_AMBIENT, 0, -1, nullptr);
}

void Character_StartNext(Character *c)
{
    c->current = c->nextAnim;
    c->nextAnim = c->afterNext;
    c->afterNext = nullptr;
    if (!gCharacterHooks.playingBack())
        Character_BeginChange(c);
    if (c->pendingRagDoll && c->state == CHAR_DEAD)
    {
        // The rag-doll takes the body from here on.
        c->pendingRagDoll = 0;
        gCharacterHooks.switchToPhysics(c);
    }
}

void Character_StartFirst(Character *c)
{
    const int32_t state = c->state;
    c->state = CHAR_STATE_NONE;
    Character_RequestState(c, state, -1, nullptr);
    Character_StartAnimation(c);
    bzLump *skin = SkinOf(c);
    bzSkinInstance *instance = InstanceOf(c);
    if (skin && instance && c->current && c->current->animation)
    {
        bz_Skeleton_ApplyAnimFrame(instance, instance->model, c->current->animation, 0,
                                   instance->poses);
        instance->frame = -1;
        instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    }
}

// A skin follows the root when no skin above it (up to the character's lump) carries the root
// already: the root motion moves that skin, so the root's matrix is its place.
bool FollowsRoot(const Character *c, const bzLump *lump)
{
    if (lump->type != BZ_LUMP_TYPE_SKINNED_MODEL)
        return false;
    for (const bzLump *l = lump; l != c->lump && l->parent; l = l->parent)
        if (l->parent->type == BZ_LUMP_TYPE_SKINNED_MODEL)
            return false;
    return true;
}

// Every model lump of the figure goes back to its place: a skin that follows the root takes the
// root's matrix, every other one sits on its parent at identity, so nothing moved in the run
// (by a body, a script or the replay) is left where it was. The figure's own lumps carry the
// character's id word; a worn accessory, a rag-doll limb and the head wound hung on the figure
// carry their own and are passed over with what hangs below them: their own resets put them
// back (a worn accessory keeps its place on its bone).
void PlaceFigureLumps(Character *c)
{
    const uint32_t own = Character_IdWord(c->type);
    bzLump *l = c->lump;
    while (l)
    {
        if (l != c->lump && (l->idWord != own || l == c->headWound))
        {
            l = bz_Lump_NextSkipChildren(l, c->lump);
            continue;
        }
        if (bz_Lump_HasModel(l))
            l->matrix = FollowsRoot(c, l) ? c->rootMatrix : *bz_M34_Identity();
        l = bz_Lump_NextPreOrder(l, c->lump);
    }
}

void Unlink(Character *c)
{
    (c->previous ? c->previous->next : gChars.head) = c->next;
    (c->next ? c->next->previous : gChars.tail) = c->previous;
    --gChars.count;
}

void MarkLookBones(Character *c, float k)
{
    bzSkinInstance *instance = InstanceOf(c);
    if (!instance)
        return;
    const bool driver = std::fabs(k - 0.4f) < 1e-4f;
    const char *const names[4] = {"head", "neck", "spine1", "spine"};
    for (int32_t i = 0; i < (driver ? 2 : 4); ++i)
    {
        const int32_t bone = bz_Skeleton_FindBone(instance->model, nullptr, 0, names[i]);
        // A skeleton has up to 50 bones: the mask has a bit for each.
        if (bone >= 0 && bone < BZ_SKELETON_MAX_BONES)
            instance->overrideMask |= uint64_t{1} << bone;
    }
    c->look = {{{0, 0, 0, 1}}};
    c->lookReady = 1;
}

void Normalise(bzQuat *q)
{
    const float n = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    if (n > 0.0f)
        *q = {{{q->x / n, q->y / n, q->z / n, q->w / n}}};
    else
        *q = {{{0, 0, 0, 1}}};
}

// The height of the plane at x, z; the plane must not be vertical.
float PlaneHeight(const bzPlane &p, float x, float z)
{
    return (p.d - p.n.x * x - p.n.z * z) / p.n.y;
}

// Whether x, z lies in the triangle of the corners (either winding), edges included.
bool InTriangle(const float (&c)[3][2], float x, float z)
{
    float sign = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        const float *a = c[i];
        const float *b = c[(i + 1) % 3];
        const float cross = (b[0] - a[0]) * (z - a[1]) - (b[1] - a[1]) * (x - a[0]);
        if (cross == 0.0f)
            continue;
        if (sign == 0.0f)
            sign = cross;
        else if ((cross > 0.0f) != (sign > 0.0f))
            return false;
    }
    return true;
}

// Moves the skin so that the feet stand at the height in world space.
void StandAt(Character *c, bzLump *skin, float height)
{
    if (!std::isfinite(height))
        return;
    const float rise = height - Character_Position(c).y;
    skin->matrix.row[3].y += rise;
    // The animations place the lump from the skin's root: it rises with it.
    if (auto *instance = static_cast<bzSkinInstance *>(skin->object))
        instance->root.row[3].y += rise;
    c->rootMatrix.row[3].y += rise;
}

// Makes the animation current again with the lump held at the seat (played backwards over a
// change): the root is placed so that the animation at the character's time stands it there.
void Seat(Character *c, bzLump *skin, bzAnimation *a, int32_t rootMotion)
{
    c->seatPending = 0;
    auto *instance = static_cast<bzSkinInstance *>(skin->object);
    bz_Skeleton_AdvanceAnim(skin, a, 0);
    if (!rootMotion || !instance || (instance->flags & BZ_SKIN_PHYSICS))
        return;
    bz_Skeleton_StepAnim(skin, a, c->time, rootMotion);
    bzM34 away;
    bz_InverseOrthoM34Into(&skin->matrix, &away);
    bz_M34_PostMul(&instance->root, &away);
    bz_M34_PostMul(&instance->root, &c->seat);
    skin->matrix = c->seat;
}

// Faces the target in x and z.
void TurnToTarget(Character *c)
{
    const bzV3 feet = Character_Position(c);
    const bzV3 to = {c->target.x - feet.x, 0.0f, c->target.z - feet.z};
    Character_Turn(c, &to);
}

const ShotCharacterType *ShotType(ScriptActor *actor)
{
    const Character *c = Character_OfActor(actor);
    return c ? &c->type->shot : nullptr;
}

const char *ShotBodyPart(ScriptActor *actor, int32_t bone, const bzV3 *point)
{
    const Character *c = Character_OfActor(actor);
    return Character_GetBodyPartName(Character_FindBodyPart(c, bone, point));
}

// What a shot keeps of the animation of the character it hit: the current and the next
// animation (as the run record names them) and the frames of the current animation and of the
// one it blends from.
void ShotState(ScriptActor *actor, uint32_t *words)
{
    const Character *c = Character_OfActor(actor);
    if (!c || !words)
        return;
    words[0] = CharAnim_Word(c->current);
    words[1] = CharAnim_Word(c->nextAnim);
    words[2] = static_cast<uint32_t>(c->frame);
    words[3] = static_cast<uint32_t>(c->sourceFrame);
}
} // namespace

uint32_t Character_IdWord(const CharType *type)
{
    return 0x80000000u | static_cast<uint32_t>(type->index) << 16 | 1u << 8 | 4u;
}

Character *Character_Create(const char *typeName, float angle, bzLump *parent, ScriptActor *actor)
{
    CharType *type = Character_FindType(typeName);
    if (!type || !type->bodyForm || !type->bodyForm->lump)
        return nullptr;
    bzLump *lump = bz_Lump_Clone(type->bodyForm->lump);
    if (!lump)
        return nullptr;
    auto *c = static_cast<Character *>(bz_MemAlloc(sizeof(Character), BZ_MEM_CLEAR));
    if (!c)
    {
        bz_Lump_DestroyTree(lump);
        return nullptr;
    }
    c->lump = lump;
    c->type = type;
    c->actor = actor;
    c->playbackStart = static_cast<CharacterPlaybackStart *>(
        bz_MemAlloc(sizeof(CharacterPlaybackStart), BZ_MEM_CLEAR));
    c->previous = gChars.tail;
    (gChars.tail ? gChars.tail->next : gChars.head) = c;
    gChars.tail = c;
    ++gChars.count;
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
    {
        l->idWord = Character_IdWord(type);
        l->queryFlags |= GAME_LUMP_SHOOTABLE;
        // The application data names the owning actor, not the character: a bullet's hit reads
        // the actor from the lump it struck (tagged as an actor), and the character is found
        // from the actor.
        l->appData = actor;
    }
    if (parent || gChars.nonOctree)
        bz_Lump_Attach(parent ? parent : gChars.nonOctree, lump);
    c->state = CHAR_AMBIENT;
    Character_Reset(c, angle);
    c->startMatrix = lump->matrix;
    c->skinIndex = CHAR_SKIN_NORMAL;
    gCharacterHooks.setNormalSkin(c);
    gCharacterHooks.dressAccessories(c);
    return c;
}

void Character_Destroy(Character *c)
{
    if (!c)
        return;
    Unlink(c);
    gCharacterHooks.releaseRagdoll(c);
    gCharacterHooks.dropAccessories(c);
    bz_Lump_DestroyTree(c->lump);
    bz_MemFree(c->playbackStart);
    bz_MemFree(c);
}

void Character_Reset(Character *c, float angle)
{
    if (c->playbackStart)
        c->playbackStart->taken = 0;
    gCharacterHooks.releaseRagdoll(c);
    // A body may have left the lump's matrix world-relative (its matrix-changed bit), whether or
    // not the character went limp: from the reset on it is the parent's again.
    c->lump->flags &= ~BZ_LUMP_WORLD;
    bzLump *skin = SkinOf(c);
    if (skin)
    {
        // The skin is animated again: a character that the replay took back into its vehicle
        // (its skin physics-posed) would otherwise never be posed by its animations after the
        // reset.
        static_cast<bzSkinInstance *>(skin->object)->flags &=
            static_cast<uint8_t>(~BZ_SKIN_PHYSICS);
        bz_Skeleton_RemoveRootMotion(skin);
        bz_M34_RotationY(&c->rootMatrix, angle);
        bz_Skeleton_SetRootMatrix(skin, &c->rootMatrix);
    }
    else
        bz_M34_RotationY(&c->rootMatrix, angle);
    PlaceFigureLumps(c);
    c->time = 0.0f;
    c->frame = 0;
    c->flags = 0;
    c->nextAnim = c->afterNext = c->current = c->blendSource = nullptr;
    c->blend = 0.0f;
    c->pendingRagDoll = 0;
    c->queuedState = c->queuedFollower = 0;
    c->gunTime = 0.0f;
    c->speed = 1.0f;
    c->state = CHAR_AMBIENT;
    c->lookReady = 0;
    c->lookVelocity = {0, 0, 0};
    c->look = {{{0, 0, 0, 1}}};
    c->restTimer = 0.0f;
    c->groundValid = 0;
    Character_StartFirst(c);
    gCharacterHooks.restoreSkin(c);
    const bzAnimation *a = AnimationOf(c->current);
    if (c->actor && a && a->fps > 0)
    {
        const uint32_t h = bz_HashString(c->actor->name);
        c->time = static_cast<float>(a->frameCount - 1) * static_cast<float>((h >> 8) & 0xFFFF) /
                  65536.0f / static_cast<float>(a->fps);
    }
    // Last, the worn accessories go back on their bones over the figure just placed.
    gCharacterHooks.resetAccessories(c);
}

CharAnim *Character_PickAnimation(const Character *c, int32_t state, int32_t transition,
                                  int32_t bone, const bzV3 *direction)
{
    if (state < 0 || state >= CHAR_STATE_COUNT)
        return nullptr;
    const CharAnimSet &set = c->type->sets[state][transition ? 1 : 0];
    const bool limp = (c->flags & CHAR_LIMP) != 0;
    const auto allowed = [&](const CharAnim *e)
    { return limp || !(e->flags & CHAR_ANIM_RAG_DOLL_ONLY); };
    if (bone != -1)
        for (int32_t i = 0; i < set.count; ++i)
        {
            CharAnim *e = set.anims[i];
            if (e->bone == bone && SameDirectionSide(e->direction, direction) && allowed(e))
                return e;
        }
    for (int32_t i = 0; i < set.count; ++i)
    {
        CharAnim *e = set.anims[i];
        if (e->bone != -1 || !allowed(e))
            continue;
        if (!e->dependency ||
            (c->current && bz_StrCompareNoCase(e->dependency->name, c->current->name) == 0))
            return e;
    }
    return nullptr;
}

bool Character_RequestState(Character *c, int32_t state, int32_t bone, const bzV3 *direction)
{
    // Played back, states come from the recording; only a reset's first state is set here.
    if (state <= c->state || (gCharacterHooks.playingBack() && c->state != CHAR_STATE_NONE))
        return true;
    if (state >= CHAR_STATE_COUNT)
        return false;
    c->queuedState = c->queuedFollower = 0;
    int32_t winner = CHAR_STATE_NONE;
    for (int32_t s = state; s > c->state; --s)
        if (c->type->sets[s][0].count > 0)
        {
            winner = s;
            break;
        }
    if (winner != CHAR_STATE_NONE)
    {
        if (c->current)
            c->flags |= CHAR_CHANGE_PENDING;
        if (c->type->sets[winner][1].count > 0)
        {
            c->nextAnim = Character_PickAnimation(c, winner, 1, bone, direction);
            c->afterNext = Character_PickAnimation(c, winner, 0, bone, direction);
        }
        else
        {
            c->nextAnim = Character_PickAnimation(c, winner, 0, bone, direction);
            c->afterNext = nullptr;
        }
    }
    c->state = state;
    if (winner != CHAR_STATE_NONE && !c->current)
        Character_StartNext(c);
    // A run starts on the ground under the character, wherever it stood before.
    if (state == CHAR_RUNNING)
        Character_FindGround(c);
    if (state == CHAR_DRAW_GUN)
        c->gunTime = c->special ? bz_GetCurrentTime() : bz_GetCurrentTime() + CHAR_GUN_DELAY;
    if (winner == CHAR_STATE_NONE && state == CHAR_DRAW_GUN)
        c->gunTime += 0.5f;
    return winner == state;
}

namespace
{
void Character_UpdateAnimation(Character *c, float dt);
} // namespace

void Character_Update(Character *c, float dt)
{
    const bool playingBack = gCharacterHooks.playingBack() != 0;
    // The run goes on: the state kept at the oldest end belongs to a playback that is over.
    if (!playingBack && c->playbackStart)
        c->playbackStart->taken = 0;
    Character_UpdateAnimation(c, dt);
    // A limp figure on live bodies is posed by them, also after an animation kept for rag-dolls
    // has stepped its skin: that pose is the one drawn after the mechanics frame, and the
    // animation's would put the bones where no body holds them (the accessories below, and any
    // update of the skin before the mechanics run, would take it).
    if (c->flags & CHAR_PHYSICS)
        gCharacterHooks.poseFromBodies(c);
    // Played back, a limp body goes where the replay puts it: its velocities and the forces
    // given to it are cleared, so that the mechanics do not carry it on from there.
    if (playingBack && (c->flags & CHAR_LIMP))
        if (BZDObject *body = bz_Mech_Body(c->lump))
        {
            body->linearVelocity = {0.0f, 0.0f, 0.0f};
            body->angularVelocity = {0.0f, 0.0f, 0.0f};
            bz_Body_FreeForceList(body);
        }
    if (playingBack && dt < 0.0f && gCharacterHooks.atOldestEnd())
        HoldPlaybackStart(c, SkinOf(c), InstanceOf(c));
    // Here, not from the shared body form's update callback (the form's lump carries none, see
    // Character_FindBodyForm): every character's own step keeps its accessories and head wound
    // on their bones, drawn or not, for the shots' ray queries and the replay. Last, once the
    // frame's pose stands: placed before the animation's step, they would ride the bones of the
    // frame before, a running figure's hat a step behind its head and a bullet of this frame
    // testing the hat where the head was.
    gCharacterHooks.updateAccessories(c, bz_GetCurrentTime());
}

namespace
{
// The frame's step of Character_Update: the motion (Character_UpdateMotion) runs first, from here,
// because the limp test below that stops the animations of a limp figure stops its motion too.
void Character_UpdateAnimation(Character *c, float dt)
{
    const bool playingBack = gCharacterHooks.playingBack() != 0;
    // Only playback steps backwards; NaN is no time at all.
    if (std::isnan(dt) || (dt < 0.0f && !playingBack))
        dt = 0.0f;
    if (dt != 0.0f)
        c->lastDt = std::fabs(dt);
    // Limp, the rag-doll's bodies pose the figure and place its lump. Its animations go on only
    // for those made for a limp body (rag-doll-only), their time running (while the figure lies
    // on live bodies, these pose every bone again after the step, in Character_Update); an
    // animation of the standing figure, such as the fall that took it down, would turn those
    // bones against a torso lying on the ground, and stops where the body went limp. A limp
    // body frozen at rest stays so when the pool takes its bodies away (which clears the
    // switched-to-physics flag): the skin keeps the pose the bodies left, and the fall is not
    // started again over it (the arms and knees would snap to its first frame).
    const bool limp = (c->flags & CHAR_PHYSICS) != 0 ||
                      (c->flags & (CHAR_LIMP | CHAR_FROZEN)) == (CHAR_LIMP | CHAR_FROZEN);
    if (limp && !RagDollOnly(c->current) && !RagDollOnly(c->nextAnim) && !RagDollOnly(c->afterNext))
        return;
    if (!limp)
        Character_UpdateMotion(c, dt);
    bzLump *skin = SkinOf(c);
    if (!skin || !c->current || !c->current->animation)
        return;
    const int32_t rootMotion = !(c->flags & (CHAR_RIDING | CHAR_PHYSICS));
    // 1. A change just asked for starts now.
    if (c->time < 0.0f && dt >= 0.0f)
        Character_StartAnimation(c);
    c->time += dt;
    // Backwards a one-shot animation stops at its start (a recorded change puts back what was
    // before it).
    if (c->time < 0.0f && dt < 0.0f && !Loops(c, c->current))
        c->time = 0.0f;
    // 2. A one-shot animation that ends hands over to the queued state.
    bool turnAfter = false;
    if (!playingBack && c->queuedState && !c->nextAnim && Ended(c, c->current, c->time))
    {
        const int32_t queued = c->queuedState;
        // Out of the vehicle to run: one bound for a vehicle starts beside the car it leaves.
        if (queued == CHAR_RUNNING && (c->flags & CHAR_BOUND_FOR_VEHICLE))
            gCharacterHooks.placeBesideVehicle(c);
        if (queued == CHAR_RUNNING && !(c->flags & CHAR_ON_FOOT))
            Character_LeaveVehicle(c);
        c->queuedState = c->queuedFollower;
        c->queuedFollower = 0;
        Character_RequestState(c, queued, -1, nullptr);
        turnAfter = queued == CHAR_RUNNING || queued == CHAR_DRAW_GUN;
        if (turnAfter)
            TurnToTarget(c);
    }
    // 3. A rider bound for a vehicle gets out on the left to run (once: states only rise).
    if (!playingBack && (c->flags & CHAR_BOUND_FOR_VEHICLE) && !(c->flags & CHAR_ON_FOOT) &&
        gCharacterHooks.ownVehicle(c) && c->lump->parent == gCharacterHooks.ownVehicle(c))
        gCharacterHooks.dismountAndRun(c, 1, &c->target);
    // 4. The end of the animation, or a change asked for. Played back, the changes come from
    // the recorded events; only the restart of an ended animation with nothing after it is made
    // here, going forwards.
    // Limp, a rag-doll-only animation waiting takes over at once from those that cannot play.
    const bool limpChange = limp && c->nextAnim && !RagDollOnly(c->current);
    if (playingBack
            ? dt > 0.0f && !c->nextAnim && Ended(c, c->current, c->time)
            : Ended(c, c->current, c->time) || (c->flags & CHAR_CHANGE_PENDING) || limpChange)
    {
        if (!playingBack && c->blendSource)
            gCharacterHooks.recordChangeEnd(c);
        if (!c->nextAnim)
        {
            if (!playingBack)
                Character_BeginChange(c);
            c->blendSource = nullptr;
            Character_StartAnimation(c);
            c->time += dt;
        }
        else if (!playingBack)
        {
            gCharacterHooks.recordChangeStart(c);
            Character_MakeChange(c);
            c->time += dt;
        }
    }
    if ((c->flags & CHAR_PHYSICS) && !RagDollOnly(c->current)) // limp from the change on
        return;
    // 5. Turned toward the target again once the change is made.
    if (turnAfter)
        TurnToTarget(c);
    if (!c->current || !c->current->animation)
        return;
    bzAnimation *a = c->current->animation;
    const bool frozen = (c->flags & CHAR_FROZEN) != 0;
    if (c->seatPending)
        Seat(c, skin, a, rootMotion);
    // 6. The blend from the source (growing again when played backwards).
    if (c->blendSource)
    {
        c->blend = std::fmin(c->blend - CHAR_BLEND_RATE * dt, 1.0f);
        if (c->blend > 0.0f && c->blendSource->animation)
        {
            if (!frozen)
            {
                const bzM34 *toward = (c->flags & CHAR_LIMP) ? nullptr : &c->rootMatrix;
                c->time = bz_Skeleton_StepAnimToward(skin, a, c->time, rootMotion,
                                                     c->blendSource->animation, c->sourceFrame,
                                                     c->blend, toward);
                c->frame = FrameAt(a, c->time);
            }
            return;
        }
        if (!playingBack)
            gCharacterHooks.recordChangeEnd(c);
        c->blend = 0.0f;
        c->blendSource = nullptr;
    }
    // 7. Plain stepping: no blend is left on the skin for its next pose.
    if (!frozen)
    {
        static_cast<bzSkinInstance *>(skin->object)->blendAnim = nullptr;
        c->time = bz_Skeleton_StepAnim(skin, a, c->time, rootMotion);
        c->frame = FrameAt(a, c->time);
    }
    // No step follows for a live body of a character that is not limp: the live-body flag is
    // set only by the rag-doll, whose bodies are given as the character goes limp and taken back
    // with the limp flag (a standing figure's collision body from the pool never poses its
    // skin), so there are no owner words or bone lumps to set here. The rest check of a limp
    // body is the rag-doll's own.
}

} // namespace

void Character_Reattach(Character *c, bzLump *parent)
{
    if (!parent)
        parent = gChars.nonOctree;
    if (!parent || c->lump->parent == parent)
        return;
    bzM34 place;
    bz_Lump_GetRelativeMatrix(&place, c->lump, parent);
    bz_Lump_Attach(parent, c->lump);
    c->lump->matrix = place;
}

void Character_LeaveVehicle(Character *c)
{
    // The script's binding stays: a reset seats the person in its vehicle again.
    bzLump *previous = c->lump->parent;
    bzSkinInstance *instance = InstanceOf(c);
    const int32_t wasPhysics = instance && (instance->flags & BZ_SKIN_PHYSICS) ? 1 : 0;
    Character_Reattach(c, nullptr);
    if (instance)
        instance->flags &= static_cast<uint8_t>(~BZ_SKIN_PHYSICS);
    c->flags |= CHAR_ON_FOOT;
    c->flags &= ~CHAR_RIDING;
    c->groundValid = 0;
    // One event records the leaving with the skin's physics bit as it was: the re-attachment and
    // the bit's clearing are made in the same moment and are only ever undone together (backwards
    // the character goes back under the parent it left, its bit set again when it was), so an
    // event of its own for the bit would carry nothing to put back.
    if (!gCharacterHooks.playingBack())
        gCharacterHooks.recordChangeStatus(c, previous, wasPhysics);
}

void Character_TraceAnimChange(const Character *c, const CharAnim *from, const CharAnim *to)
{
    const auto word = [](const void *p)
    { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    char line[256];
    bz_Debug_Text("            Start of anim change");
    std::snprintf(line, sizeof line, "            Character %s (0x%08x)", c->lump->name, word(c));
    bz_Debug_Text(line);
    std::snprintf(line, sizeof line, "            Changing from %s (0x%08x) to %s (0x%08x)",
                  from ? from->name : "<NONE>", word(from), to ? to->name : "<NONE>", word(to));
    bz_Debug_Text(line);
    bz_Debug_Text("            End of anim change");
}

bzV3 Character_Position(Character *c)
{
    bzLump *skin = SkinOf(c);
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin ? skin : c->lump, nullptr);
    return world.row[3];
}

bzV3 Character_RootMotionVelocity(const Character *c)
{
    const bzAnimation *a = c && c->current ? c->current->animation : nullptr;
    if (!a || !a->motionPositions || a->frameCount < 2 || a->fps == 0)
        return {0, 0, 0};
    const bzV3 &first = a->motionPositions[0];
    const bzV3 &last = a->motionPositions[a->frameCount - 1];
    const float rate = static_cast<float>(a->fps) / static_cast<float>(a->frameCount);
    const bzV3 local = {(last.x - first.x) * rate, (last.y - first.y) * rate,
                        (last.z - first.z) * rate};
    // The animation moves the skin's root: its frame in the world is the character's facing.
    bzLump *skin = SkinOf(c);
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin ? skin : c->lump, nullptr);
    bzV3 out;
    bz_RotateV3Into(&world, &out, &local);
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
        return {0, 0, 0};
    return out;
}

void Character_SetGround(bzLump *root)
{
    if (root == gChars.ground)
        return;
    gChars.ground = root;
    gChars.groundRays = 0;
}

int32_t Character_GroundRayCount()
{
    return gChars.groundRays;
}

int32_t Character_FindGround(Character *c)
{
    bzLump *skin = SkinOf(c);
    if (!skin || !gChars.ground)
        return 0;
    const bzV3 feet = Character_Position(c);
    bzRay ray = {{feet.x, feet.y + 1.0f, feet.z}, {0.0f, -180.0f, 0.0f}, 0};
    float t = 0.0f;
    bzLumpRayHit hit = {};
    ++gChars.groundRays;
    if (!bz_Lump_RayIntersectFirst(&t, &hit, &ray, gChars.ground, nullptr) ||
        !(std::fabs(hit.plane.n.y) > 1e-3f))
    {
        c->groundValid = 0;
        return 0;
    }
    c->groundPlane = hit.plane;
    for (int32_t i = 0; i < 3; ++i)
    {
        c->groundCorners[i][0] = hit.vertices[i].x;
        c->groundCorners[i][1] = hit.vertices[i].z;
    }
    c->groundValid = 1;
    // The skin's height is the height of the figure's feet (its origin is at the soles, the ray
    // starts 1.0 above them): standing on the hit face is the hit height itself, as standing on
    // the cached face is the face's height. A further 1.0 would leave the figure in the air.
    StandAt(c, skin, ray.origin.y + t * ray.delta.y);
    return 1;
}

void Character_Turn(Character *c, const bzV3 *direction)
{
    bzLump *skin = SkinOf(c);
    if (!skin || !direction)
        return;
    const float length = std::sqrt(direction->x * direction->x + direction->z * direction->z);
    if (!(length > 1e-6f))
        return;
    // The lump's forward axis (its z row) and the direction, both levelled: the turn about y
    // between them.
    // The forward axis in world space: the direction is the world's, and the lumps above the
    // skin turn about y only.
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin, nullptr);
    const bzV3 from = {world.row[2].x, 0.0f, world.row[2].z};
    const bzV3 to = {direction->x, 0.0f, direction->z};
    bzM33 rotation;
    bz_M33_FromTwoVectors(&from, &to, &rotation, 0);
    const bzV3 pivot = skin->matrix.row[3];
    const auto rotate = [&](const bzV3 &v) -> bzV3
    {
        const bzV3 *r = rotation.row;
        return {v.x * r[0].x + v.y * r[1].x + v.z * r[2].x,
                v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                v.x * r[0].z + v.y * r[1].z + v.z * r[2].z};
    };
    // The axes turned, the place turned about the skin's pivot.
    const auto turn = [&](bzM34 &m)
    {
        for (int32_t r = 0; r < 3; ++r)
            m.row[r] = rotate(m.row[r]);
        const bzV3 off = rotate({m.row[3].x - pivot.x, m.row[3].y - pivot.y, m.row[3].z - pivot.z});
        m.row[3] = {pivot.x + off.x, pivot.y + off.y, pivot.z + off.z};
    };
    const bzM34 before = skin->matrix;
    turn(skin->matrix);
    turn(c->rootMatrix);
    if (auto *instance = static_cast<bzSkinInstance *>(skin->object))
        turn(instance->root);
    // Each turn is recorded, also the small one of every frame a character runs for the car:
    // the target there moves with the car, or the runner's place does, so the heading changes
    // from frame to frame, and a turn left out would leave the replay's runner facing wrong
    // until the next change of animation.
    if (!gCharacterHooks.playingBack())
        gCharacterHooks.recordTurn(c, &before, &skin->matrix);
}

void Character_UpdateMotion(Character *c, float dt)
{
    if (!(c->flags & CHAR_ON_FOOT) || (c->flags & CHAR_LIMP) || !c->current ||
        !Loops(c, c->current))
        return;
    bzLump *skin = SkinOf(c);
    if (!skin)
        return;
    const bzV3 feet = Character_Position(c);
    // A slow body in the way, seen as the run's pass ends, ends the run.
    if (!gCharacterHooks.playingBack() && c->state == CHAR_RUNNING)
        gCharacterHooks.lookAhead(c, dt);
    // Arrival: within 0.25 m of the target in x and z, or past it along the run.
    bool forTheCar = false;
    if (!gCharacterHooks.playingBack() && c->state == CHAR_RUNNING &&
        (c->flags & CHAR_BOUND_FOR_VEHICLE))
    {
        forTheCar = gCharacterHooks.runForTheCar(c) != 0;
        if (!(c->flags & CHAR_ON_FOOT)) // mounted: it rides on
            return;
    }
    if (!forTheCar && !gCharacterHooks.playingBack() && c->state == CHAR_RUNNING)
    {
        const float dx = c->target.x - feet.x, dz = c->target.z - feet.z;
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, skin, nullptr);
        const bzV3 &forward = world.row[2];
        if (dx * dx + dz * dz <= 0.25f * 0.25f || dx * forward.x + dz * forward.z < 0.0f)
            Character_RequestState(c, CHAR_DRAW_GUN, -1, nullptr);
    }
    // The ground: the cached face while the feet stay over it, else a new ray.
    if (c->groundValid && InTriangle(c->groundCorners, feet.x, feet.z))
        StandAt(c, skin, PlaneHeight(c->groundPlane, feet.x, feet.z));
    else
        Character_FindGround(c);
}

void Character_UpdateLookAt(Character *c, float k, float dt, const bzV3 *point)
{
    bzSkinInstance *instance = InstanceOf(c);
    if (!instance || !point || gCharacterHooks.playingBack())
        return;
    if (!c->lookReady)
        MarkLookBones(c, k);
    if (c->state == CHAR_DEAD)
    {
        c->look.x *= 0.9f;
        c->look.y *= 0.9f;
        c->look.z *= 0.9f;
        Normalise(&c->look);
    }
    else
    {
        // The shortest arc from the body's forward direction to the direction of the point,
        // and the present look taken relative to it: the spring pulls the look onto it.
        bzV3 forward = {0, 0, 1};
        bzV3 to = *point;
        const float length = std::sqrt(bz_V3_Dot(&to, &to));
        bzQuat want = {{{0, 0, 0, 1}}};
        if (length > 1e-6f)
        {
            bz_V3_Scale(&to, 1.0f / length);
            bz_Quat_FromTwoVectors(&to, &want, &forward);
        }
        bzQuat error = {{{-want.x, -want.y, -want.z, want.w}}};
        bz_Quat_PreMul(&c->look, &error); // error := look want*
        if (error.w < 0.0f)
            error = {{{-error.x, -error.y, -error.z, -error.w}}};
        const float pull = k * dt * 30.0f;
        c->lookVelocity.x -= error.x * pull;
        c->lookVelocity.y -= error.y * pull;
        c->lookVelocity.z -= error.z * pull;
        c->lookVelocity.x -= 0.1f * (point->y + point->z);
        c->lookVelocity.z -= 0.1f * point->x;
        bz_V3_Scale(&c->lookVelocity, 1.0f - 2.0f * dt);
        bzQuat step = {{{c->lookVelocity.x * dt * 0.5f, c->lookVelocity.y * dt * 0.5f,
                         c->lookVelocity.z * dt * 0.5f, 1.0f}}};
        Normalise(&step);
        bz_MulQuatInto(&step, &c->look, &c->look);
        Normalise(&c->look);
        if (c->look.w < 0.0f)
            c->look = {{{-c->look.x, -c->look.y, -c->look.z, -c->look.w}}};
        if (c->look.w < CHAR_LOOK_MIN_W)
        {
            const float v = c->look.x * c->look.x + c->look.y * c->look.y + c->look.z * c->look.z;
            const float s = v > 0.0f ? std::sqrt(kLookLimitSquared / v) : 0.0f;
            c->look = {{{c->look.x * s, c->look.y * s, c->look.z * s, CHAR_LOOK_MIN_W}}};
        }
    }
    instance->overrideRotation = c->look;
    bz_Skeleton_MarkForUpdate(instance);
    gCharacterHooks.recordNudge(c);
}

void Character_MakeChange(Character *c)
{
    c->blendSource = c->current;
    c->sourceFrame = c->frame;
    bzLump *skin = SkinOf(c);
    if (skin && !(c->flags & (CHAR_RIDING | CHAR_LIMP)))
        c->rootMatrix = skin->matrix;
    Character_StartNext(c);
    // Gone limp as the new animation began: the rag-doll's bodies pose it from here, and only
    // an animation made for a limp body plays on, from its start with nothing to blend from.
    if (c->flags & CHAR_PHYSICS)
    {
        c->blendSource = nullptr;
        while (!RagDollOnly(c->current) && c->nextAnim)
            Character_StartNext(c);
        if (!RagDollOnly(c->current))
            return;
        c->frame = 0;
        Character_StartAnimation(c);
        return;
    }
    c->frame = 0;
    Character_StartAnimation(c);
    c->blend = 1.0f;
}

const bzM34 *Character_GetBoneMatrix(Character *c, int32_t bone)
{
    bzLump *skin = SkinOf(c);
    bzSkinInstance *instance = InstanceOf(c);
    if (!skin || !instance)
        return nullptr;
    // The pose is brought up to date first: until then the instance holds the animation's
    // model-space frame, not the pose the bone matrices are read from.
    bz_Skeleton_Update(skin, instance->model);
    bzM34 pose;
    if (bz_Skeleton_GetBoneMatrix(skin, instance->model, bone, &pose) != 0)
        return nullptr;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin, nullptr);
    bz_M34_PostMul(&pose, &world);
    gChars.boneResult = pose;
    return &gChars.boneResult;
}

bzLump *Character_SkinLump(const Character *c)
{
    return c ? SkinOf(c) : nullptr;
}

Character *Character_OfActor(const ScriptActor *actor)
{
    if (!actor)
        return nullptr;
    for (Character *c = gChars.head; c; c = c->next)
        if (c->actor == actor)
            return c;
    return nullptr;
}

Character *Character_First()
{
    return gChars.head;
}

int32_t Character_Count()
{
    return gChars.count;
}

void Character_DestroyAll()
{
    while (gChars.head)
        Character_Destroy(gChars.head);
}

void Character_RegisterDebugVariables(bzLump *world)
{
    Character_DestroyAll();
    CharType_Clear();
    // The world's tree owns the lump of an earlier start.
    gChars.nonOctree = nullptr;
    gChars.ground = nullptr;
    if (world)
    {
        gChars.nonOctree = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Non-octree chars");
        if (gChars.nonOctree)
            bz_Lump_Attach(world, gChars.nonOctree);
    }
    gCharacterHooks.createReplaySessions();
    gShotWorld.characterType = ShotType;
    gShotWorld.findBodyPart = ShotBodyPart;
    gShotWorld.characterState = ShotState;
    gCharacterHooks.installAccessoryEntries();
}

bzLump *Character_NonOctreeLump()
{
    return gChars.nonOctree;
}
