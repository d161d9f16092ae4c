#include "game/characters/CharacterReplay.h"

#include "game/characters/Character.h"
#include "game/characters/WornAccessories.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/SkinInstance.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
// The events carry the character and the animations they name as pointers, 8 bytes each on a
// 64-bit build, with the padding that brings: each session's element size is the size of its
// record here (104, 72 and 24 bytes for the change start, change end and status records),
// not the sizes of a 32-bit layout.
struct ChangeStartEvent
{
    Character *character;
    int32_t state;
    CharAnim *current;
    CharAnim *next;
    CharAnim *afterNext;
    float time;
    int32_t frame;
    float blend;
    bzM34 root;
};

struct ChangeEndEvent
{
    Character *character;
    CharAnim *source;
    int32_t frame;
    bzM34 root;
};

struct NudgeEvent
{
    bzQuat look;
};

struct StatusEvent
{
    Character *character;
    bzLump *previousParent;
    int32_t wasPhysics;
};

struct SkinEvent
{
    int32_t before;
    int32_t after;
};

struct AccessoryEvent
{
    uint32_t before;
    uint32_t after;
};

struct AnimSetEvent
{
    Character *character;
    CharacterAnimSetup before;
    CharacterAnimSetup after;
};

struct TurnEvent
{
    bzM34 before;
    bzM34 after;
};

constexpr const char *kChangeStart = "Anim change start";
constexpr const char *kChangeEnd = "Anim change end";
constexpr const char *kNudge = "Char nudge";
constexpr const char *kTurn = "Char turn";
constexpr const char *kStatus = "Char change status";
constexpr const char *kSkin = "Skin change";
constexpr const char *kAccessory = "Accessory change";
constexpr const char *kAnimSet = "Anim set";

// The animations of a set-up, with no blend running.
void SetUp(Character *c, const CharacterAnimSetup &a)
{
    c->current = a.current;
    c->nextAnim = a.next;
    c->time = a.time;
    c->frame = a.frame;
    c->blend = a.blend;
    c->blendSource = nullptr;
}

void Restore(Character *c, const ChangeStartEvent &e)
{
    c->state = e.state;
    SetUp(c, {e.current, e.next, e.time, e.frame, e.blend});
    c->afterNext = e.afterNext;
    c->rootMatrix = e.root;
}

bzLump *SkinOf(const Character *c)
{
    for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL && l->object)
            return l;
    return nullptr;
}

// Forwards the change is made again. Backwards the character gets back what it had, and the
// animation it played is made current again at its next step where the change found the lump
// (the place that the change kept as its root matrix).
void ApplyChangeStart(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    ChangeStartEvent e;
    std::memcpy(&e, data, sizeof e);
    Character *c = e.character;
    if (weight > 0.0f)
    {
        c->seatPending = 0;
        Restore(c, e);
        Character_MakeChange(c);
        return;
    }
    if (bzLump *skin = SkinOf(c))
    {
        c->seat = c->flags & (CHAR_RIDING | CHAR_LIMP) ? skin->matrix : c->rootMatrix;
        c->seatPending = 1;
    }
    Restore(c, e);
}

void ApplyChangeEnd(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    ChangeEndEvent e;
    std::memcpy(&e, data, sizeof e);
    Character *c = e.character;
    if (weight > 0.0f)
    {
        c->blendSource = nullptr;
        c->blend = 0.0f;
        return;
    }
    c->blendSource = e.source;
    c->sourceFrame = e.frame;
    c->rootMatrix = e.root;
    c->blend = c->lastDt > 0.0f ? CHAR_BLEND_RATE * c->lastDt : 0.0f;
}

void ApplyNudge(bzReplaySession *, const void *data, void *, uintptr_t key, float)
{
    NudgeEvent e;
    std::memcpy(&e, data, sizeof e);
    auto *c = reinterpret_cast<Character *>(key);
    c->look = e.look;
    if (bzLump *skin = SkinOf(c))
    {
        auto *instance = static_cast<bzSkinInstance *>(skin->object);
        instance->overrideRotation = e.look;
        bz_Skeleton_MarkForUpdate(instance);
    }
}

// Forwards the turn is made again, backwards it is taken back: the lump, and with it the
// skin's root and the character's root matrix, which the animation places the lump from.
void ApplyTurn(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    TurnEvent e;
    std::memcpy(&e, data, sizeof e);
    auto *c = reinterpret_cast<Character *>(key);
    bzLump *skin = SkinOf(c);
    if (!skin)
        return;
    const bzM34 &from = weight > 0.0f ? e.before : e.after;
    const bzM34 &to = weight > 0.0f ? e.after : e.before;
    // The turn about the pivot: from then turn gives to.
    bzM34 turn;
    bz_InverseOrthoM34Into(&from, &turn);
    bz_M34_PostMul(&turn, &to);
    skin->matrix = to;
    bz_M34_PostMul(&c->rootMatrix, &turn);
    if (auto *instance = static_cast<bzSkinInstance *>(skin->object))
        bz_M34_PostMul(&instance->root, &turn);
}

// Forwards the character leaves again; backwards it goes back under the parent it left, its
// skin physics-posed again when it was.
void ApplyStatus(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    StatusEvent e;
    std::memcpy(&e, data, sizeof e);
    Character *c = e.character;
    bzLump *skin = SkinOf(c);
    auto *instance = skin ? static_cast<bzSkinInstance *>(skin->object) : nullptr;
    if (weight > 0.0f)
    {
        Character_Reattach(c, nullptr);
        if (instance)
            instance->flags &= static_cast<uint8_t>(~BZ_SKIN_PHYSICS);
        c->flags |= CHAR_ON_FOOT;
        c->flags &= ~CHAR_RIDING;
        return;
    }
    Character_Reattach(c, e.previousParent);
    if (instance && e.wasPhysics)
        instance->flags |= BZ_SKIN_PHYSICS;
    c->flags &= ~CHAR_ON_FOOT;
    c->flags |= CHAR_RIDING;
}

// The mounting: forwards the character hangs under the limousine again at the recorded place,
// riding; backwards it stands on foot again where it is.
void ApplyMount(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    bzM34 place;
    std::memcpy(&place, data, sizeof place);
    auto *c = reinterpret_cast<Character *>(key);
    if (weight > 0.0f)
    {
        if (bzLump *limo = gCharacterHooks.limousine())
        {
            bz_Lump_Attach(limo, c->lump);
            c->lump->matrix = place;
            c->lump->flags &= ~BZ_LUMP_WORLD;
        }
        if (bzLump *skin = Character_SkinLump(c))
            c->rootMatrix = skin->matrix; // held in place, as at the mounting

        c->flags |= CHAR_RIDING;
        c->flags &= ~(CHAR_ON_FOOT | CHAR_BESIDE_VEHICLE);
        return;
    }
    Character_Reattach(c, nullptr);
    c->flags |= CHAR_ON_FOOT;
    c->flags &= ~CHAR_RIDING;
}

// A worn accessory takes the flags it had after the change (forwards) or before it
// (backwards): a head wound shows or hides with its shown flag; one knocked off leaves the
// character (the replay of the bodies moves it), and one put back hangs on its bone again.
void ApplyAccessory(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    AccessoryEvent e;
    std::memcpy(&e, data, sizeof e);
    auto *w = reinterpret_cast<WornAccessory *>(key);
    if (!w->character || !w->lump)
        return;
    Character_SetAccessoryFlags(w, weight > 0.0f ? e.after : e.before);
}

// Forwards the character gets the set-up it was given again, backwards the one it had.
void ApplyAnimSet(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    AnimSetEvent e;
    std::memcpy(&e, data, sizeof e);
    e.character->seatPending = 0;
    SetUp(e.character, weight > 0.0f ? e.after : e.before);
}

// Forwards the new skin goes on again, backwards the old one; nothing is recorded.
void ApplySkin(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    SkinEvent e;
    std::memcpy(&e, data, sizeof e);
    auto *c = reinterpret_cast<Character *>(key);
    const int32_t index = weight > 0.0f ? e.after : e.before;
    if (index < CHAR_SKIN_NORMAL || index > CHAR_SKIN_DEAD)
        return;
    bzMaterial *skin = c->type->skins[index];
    bzLump *lump = SkinOf(c);
    if (skin && lump)
        bz_Lump_SetMaterial(lump, skin);
    c->skinIndex = index;
}

void Session(const char *name, uint32_t size, bzReplayApplyFn apply, uint32_t undo)
{
    if (!bz_Replay_FindSession(name, apply))
        bz_Replay_CreateSession(name, size, nullptr, nullptr, apply, 0, undo, nullptr);
}

// The session is looked up at each recording, so that a replay shut down and started again
// leaves nothing stale here.
void Record(const char *name, bzReplayApplyFn apply, const Character *c, const void *data)
{
    if (bz_Replay_IsPlayingBack())
        return;
    if (bzReplaySession *session = bz_Replay_FindSession(name, apply))
        bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(c), data);
}
} // namespace

// Every session of a character is played backwards as well as forwards, not only the changes
// of animation, skin and accessories: the tape can be wound back, and a look, a turn, a leaving
// of the vehicle or a mounting that stayed as it was later would leave the character looking,
// facing, hanging or riding wrong at the earlier time (a rider wound back past his leaving would
// stand beside the road while his car drives on). The look is undone with the event before it
// (each holds only the quaternion reached); the others hold both sides and undo themselves.
void CharacterReplay_CreateSessions()
{
    Session(kChangeStart, sizeof(ChangeStartEvent), ApplyChangeStart, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kChangeEnd, sizeof(ChangeEndEvent), ApplyChangeEnd, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kNudge, sizeof(NudgeEvent), ApplyNudge, BZ_REPLAY_UNDO_APPLY_EARLIER);
    Session(kTurn, sizeof(TurnEvent), ApplyTurn, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kStatus, sizeof(StatusEvent), ApplyStatus, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kSkin, sizeof(SkinEvent), ApplySkin, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kAccessory, sizeof(AccessoryEvent), ApplyAccessory, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kAnimSet, sizeof(AnimSetEvent), ApplyAnimSet, BZ_REPLAY_UNDO_APPLY_OWN);
    Session(kStatus, sizeof(bzM34), ApplyMount, BZ_REPLAY_UNDO_APPLY_OWN);
}

int32_t CharacterReplay_PlayingBack()
{
    return bz_Replay_IsPlayingBack();
}

int32_t CharacterReplay_AtOldestEnd()
{
    return bz_Replay_IsPlayingBack() && bz_Replay_AtOldestEnd() ? 1 : 0;
}

void CharacterReplay_ChangeStart(const Character *c)
{
    const ChangeStartEvent e = {const_cast<Character *>(c),
                                c->state,
                                c->current,
                                c->nextAnim,
                                c->afterNext,
                                c->time,
                                c->frame,
                                c->blend,
                                c->rootMatrix};
    Record(kChangeStart, ApplyChangeStart, c, &e);
}

void CharacterReplay_ChangeEnd(const Character *c)
{
    const ChangeEndEvent e = {const_cast<Character *>(c), c->blendSource, c->sourceFrame,
                              c->rootMatrix};
    Record(kChangeEnd, ApplyChangeEnd, c, &e);
}

void CharacterReplay_Nudge(const Character *c)
{
    const NudgeEvent e = {c->look};
    Record(kNudge, ApplyNudge, c, &e);
}

void CharacterReplay_ChangeStatus(const Character *c, bzLump *previousParent, int32_t wasPhysics)
{
    const StatusEvent e = {const_cast<Character *>(c), previousParent, wasPhysics};
    Record(kStatus, ApplyStatus, c, &e);
}

void CharacterReplay_Turn(const Character *c, const bzM34 *before, const bzM34 *after)
{
    const TurnEvent e = {*before, *after};
    Record(kTurn, ApplyTurn, c, &e);
}

void CharacterReplay_SkinChange(const Character *c, int32_t before, int32_t after)
{
    const SkinEvent e = {before, after};
    Record(kSkin, ApplySkin, c, &e);
}

void CharacterReplay_Mount(const Character *c, const bzM34 *place)
{
    Record(kStatus, ApplyMount, c, place);
}

CharacterAnimSetup CharacterReplay_AnimSetupOf(const Character *c)
{
    return {c->current, c->nextAnim, c->time, c->frame, c->blend};
}

void CharacterReplay_AnimSet(const Character *c, const CharacterAnimSetup &before)
{
    const AnimSetEvent e = {const_cast<Character *>(c), before, CharacterReplay_AnimSetupOf(c)};
    Record(kAnimSet, ApplyAnimSet, c, &e);
}

void CharacterReplay_AccessoryChange(const WornAccessory *worn, uint32_t before, uint32_t after)
{
    if (!worn || before == after || bz_Replay_IsPlayingBack())
        return;
    const AccessoryEvent e = {before, after};
    if (bzReplaySession *session = bz_Replay_FindSession(kAccessory, ApplyAccessory))
        bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(worn), &e);
}

uint32_t CharacterReplay_ChangeStartSize()
{
    return sizeof(ChangeStartEvent);
}

uint32_t CharacterReplay_ChangeEndSize()
{
    return sizeof(ChangeEndEvent);
}
