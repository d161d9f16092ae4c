#include "game/characters/RagDollReplay.h"

#include "game/characters/Character.h"
#include "game/characters/RagDoll.h"
#include "models/SkinInstance.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
constexpr const char *kDead = "Character dead no update";
constexpr const char *kLimbs = "Character attaching limb lumps";

struct LimpEvent
{
    bzM34 root;
};

// The six limb lumps as pointers: 48 bytes on a 64-bit build (24 where pointers are four bytes).
// The event only lives in the replay of this run, so it holds the lumps themselves.
struct LimbsEvent
{
    bzLump *limbs[6];
};

void ApplyFrozen(bzReplaySession *, const void *, void *, uintptr_t key, float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    if (weight > 0.0f)
        c->flags |= CHAR_FROZEN;
    else
    {
        c->flags &= ~CHAR_FROZEN;
        Ragdoll_UpdateFromPhysics(c); // thawed, the skin follows the bodies again at once
    }
}

// The skin is physics-driven while the character is limp: played backwards out of the switch
// its animations place it again, as before it fell.
void ApplyLimp(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    bzLump *skin = Character_SkinLump(c);
    if (weight > 0.0f)
    {
        LimpEvent e;
        std::memcpy(&e, data, sizeof e);
        c->flags |= CHAR_LIMP;
        c->lump->matrix = e.root;
        bz_Skeleton_SetPhysicsDriven(skin);
    }
    else
    {
        c->flags &= ~CHAR_LIMP;
        if (skin)
            static_cast<bzSkinInstance *>(skin->object)->flags &=
                static_cast<uint8_t>(~BZ_SKIN_PHYSICS);
    }
}

void Ragdoll_ApplyLimbEvent(bzReplaySession *, const void *data, void *, uintptr_t key,
                            float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    LimbsEvent e;
    std::memcpy(&e, data, sizeof e);
    if (weight <= 0.0f)
        Ragdoll_UpdateFromPhysics(c); // the skin takes the limbs' last pose before they go
    for (int32_t i = 0; i < 6; ++i)
    {
        bzLump *l = e.limbs[i];
        if (!l)
            continue;
        if (weight > 0.0f)
        {
            if (l->parent != c->lump)
            {
                if (l->parent)
                    bz_Lump_Detach(l);
                bz_Lump_Attach(c->lump, l);
            }
            l->idWord = static_cast<uint32_t>(i + 2) << 8 | 4u;
        }
        else if (l->parent)
            bz_Lump_Detach(l);
    }
}

void Session(const char *name, uint32_t size, bzReplayApplyFn apply)
{
    if (!bz_Replay_FindSession(name, apply))
        bz_Replay_CreateSession(name, size, nullptr, nullptr, apply, 0, BZ_REPLAY_UNDO_APPLY_OWN,
                                nullptr);
}

void Record(const char *name, bzReplayApplyFn apply, const void *key, const void *data)
{
    if (bz_Replay_IsPlayingBack())
        return;
    if (bzReplaySession *session = bz_Replay_FindSession(name, apply))
        bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(key), data);
}
} // namespace

void RagdollReplay_CreateSessions()
{
    Session(kDead, 0, ApplyFrozen);
    Session(kDead, sizeof(LimpEvent), ApplyLimp);
    Session(kLimbs, sizeof(LimbsEvent), Ragdoll_ApplyLimbEvent);
}

void RagdollReplay_RecordFrozen(const Character *c)
{
    Record(kDead, ApplyFrozen, c, nullptr);
}

void RagdollReplay_RecordLimp(const Character *c, const bzM34 *root)
{
    const LimpEvent e = {*root};
    Record(kDead, ApplyLimp, c, &e);
}

void RagdollReplay_RecordLimbs(const Character *c, bzLump *const *limbs)
{
    LimbsEvent e;
    std::memcpy(e.limbs, limbs, sizeof e.limbs);
    Record(kLimbs, Ragdoll_ApplyLimbEvent, c, &e);
}

uint32_t RagdollReplay_FrozenSize()
{
    return 0;
}

uint32_t RagdollReplay_LimpSize()
{
    return sizeof(LimpEvent);
}

uint32_t RagdollReplay_LimbsSize()
{
    return sizeof(LimbsEvent);
}
