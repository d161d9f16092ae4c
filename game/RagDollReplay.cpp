/*
 * Records a character's death, limp pose, attached limbs, skin and worn-accessory changes into
 * replay sessions and applies them back during playback. Each kind of event has a session found by
 * its name together with its apply function, so the frozen and limp events share one name yet keep
 * separate sessions. Each apply function casts the recorded key back to a Character or
 * WornAccessory; a positive weight applies the event, any other weight undoes it.
 * RagdollReplay_CreateSessions must run before recording, because an event whose session is not
 * found is dropped.
 */
#include "game/RagDollReplay.h"

#include "game/CharDeath.h"
#include "game/Character.h"
#include "game/WornAccessories.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
constexpr const char *kDead = "Character dead no update";
constexpr const char *kLimbs = "Character attaching limb lumps";
constexpr const char *kSkin = "Skin change";
constexpr const char *kAccessory = "Accessory change";
constexpr uint32_t kUndoWithEvent = 1;

struct LimpEvent
{
    bzM34 root;
};

struct LimbsEvent
{
    bzLump *limbs[6];
};

void ApplyFrozen(bzReplaySession *, const void *, void *, uintptr_t key, float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    // Playing backwards clears the flag again, undoing the freeze.
    if (weight > 0.0f)
        c->flags |= CHAR_FROZEN;
    else
        c->flags &= ~CHAR_FROZEN;
}

void ApplyLimp(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    if (weight > 0.0f)
    {
        LimpEvent e;
        // Copying the event out with memcpy assumes nothing about the alignment of the recorded
        // data.
        std::memcpy(&e, data, sizeof e);
        c->flags |= CHAR_LIMP;
        // The root matrix is only written going forwards; undoing only clears the limp flag and
        // leaves the matrix where it is.
        c->lump->matrix = e.root;
    }
    else
        c->flags &= ~CHAR_LIMP;
}

void ApplyLimbs(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    auto *c = reinterpret_cast<Character *>(key);
    LimbsEvent e;
    std::memcpy(&e, data, sizeof e);
    for (int32_t i = 0; i < 6; ++i)
    {
        bzLump *l = e.limbs[i];
        // Empty limb slots are skipped, so an event may carry fewer than six limbs.
        if (!l)
            continue;
        if (weight > 0.0f)
        {
            // A limb already under this character's lump is not detached and reattached again.
            if (l->parent != c->lump)
            {
                if (l->parent)
                    bz_Lump_Detach(l);
                bz_Lump_Attach(c->lump, l);
            }
            // The id word packs the slot number plus two above a low byte of 4: slot 3 gives 5 <<
            // 8 | 4 = 0x504.
            l->idWord = static_cast<uint32_t>(i + 2) << 8 | 4u;
        }
        else if (l->parent)
            bz_Lump_Detach(l);
    }
}

// A change from one value to another: "Skin change" (skin indices) and "Accessory change"
// (a worn accessory's flags).
struct ChangeEvent
{
    uint32_t from, to;
};

// The value a change event leaves: the new one forwards, the old one backwards.
uint32_t ChangedTo(const void *data, float weight)
{
    ChangeEvent e;
    std::memcpy(&e, data, sizeof e);
    // Example: a skin change from 2 to 5 applies 5 going forwards and 2 going backwards.
    return weight > 0.0f ? e.to : e.from;
}

void ApplySkin(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    Character_SetSkin(reinterpret_cast<Character *>(key),
                      static_cast<int32_t>(ChangedTo(data, weight)), 1);
}

void ApplyAccessory(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    Character_SetAccessoryFlags(reinterpret_cast<WornAccessory *>(key), ChangedTo(data, weight));
}

void Session(const char *name, uint32_t size, bzReplayApplyFn apply)
{
    // Looking the session up first means a second call creates no duplicate session.
    if (!bz_Replay_FindSession(name, apply))
        bz_Replay_CreateSession(name, size, nullptr, nullptr, apply, 0, kUndoWithEvent, nullptr);
}

void Record(const char *name, bzReplayApplyFn apply, const void *key, const void *data)
{
    // During playback the apply functions change the same state, and this check keeps those
    // changes from being recorded again.
    if (bz_Replay_IsPlayingBack())
        return;
    // An event whose session was never created is dropped without notice.
    if (bzReplaySession *session = bz_Replay_FindSession(name, apply))
        bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(key), data);
}
} // namespace

void RagdollReplay_CreateSessions()
{
    Session(kDead, 0, ApplyFrozen);
    // This shares kDead with the frozen session but has a different apply function, so a second
    // session is created.
    Session(kDead, sizeof(LimpEvent), ApplyLimp);
    Session(kLimbs, sizeof(LimbsEvent), ApplyLimbs);
    Session(kSkin, sizeof(ChangeEvent), ApplySkin);
    Session(kAccessory, sizeof(ChangeEvent), ApplyAccessory);
}

void RagdollReplay_RecordAccessory(const WornAccessory *accessory, uint32_t from, uint32_t to)
{
    const ChangeEvent e = {from, to};
    Record(kAccessory, ApplyAccessory, accessory, &e);
}

uint32_t RagdollReplay_AccessorySize()
{
    return sizeof(ChangeEvent);
}

void RagdollReplay_RecordSkin(const Character *c, int32_t from, int32_t to)
{
    // A negative index is converted to uint32_t here and back to int32_t in ApplySkin, which gives
    // the original value again.
    const ChangeEvent e = {static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
    Record(kSkin, ApplySkin, c, &e);
}

uint32_t RagdollReplay_SkinSize()
{
    return sizeof(ChangeEvent);
}

void RagdollReplay_RecordFrozen(const Character *c)
{
    // The frozen event carries no data, which matches the session's size of 0.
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
    // Exactly six pointers are copied, so the caller's array must hold six entries, null for
    // unused slots.
    std::memcpy(e.limbs, limbs, sizeof e.limbs);
    Record(kLimbs, ApplyLimbs, c, &e);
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
