/*
 * Copies a key character's animation, parent kind, accessory masks, rag-doll bits, transform and
 * skin frame into the snapshot's word array, and writes them back later. Floats go in as bit
 * patterns through bit_cast, so they come back exactly. Applying needs a snapshot marked as taken.
 * It restores the animation first, then the accessory masks and the matrix, then the parent the
 * matrix is relative to, and finally poses the skin from the restored frame.
 */
#include "game/forensics/KeySnapshots.h"

#include "game/characters/CharAnim.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterReplay.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/characters/WornAccessories.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"

#include <bit>
#include <cstring>

namespace
{
// Indexes the script's key actors directly; outside 0 to SHOT_KEY_CHARACTERS-1 it gives null.
Character *KeyCharacter(int32_t index)
{
    if (index < 0 || index >= SHOT_KEY_CHARACTERS)
        return nullptr;
    return Character_OfActor(gScriptActors.key[index]);
}

// The lump of the vehicle the character's actor is bound to, or null.
bzLump *RideOf(const Character *c)
{
    // Only a bound actor of vehicle type counts, and only while the vehicle-lump call is set.
    ScriptActor *bound = c->actor ? c->actor->boundActor : nullptr;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE && gScriptVehicleCalls.lump
               ? gScriptVehicleCalls.lump(bound)
               : nullptr;
}

bzSkinInstance *InstanceOf(const Character *c)
{
    bzLump *skin = Character_SkinLump(c);
    return skin && skin->type == BZ_LUMP_TYPE_SKINNED_MODEL
               ? static_cast<bzSkinInstance *>(skin->object)
               : nullptr;
}

} // namespace

void Forensic_SnapshotKeyCharacter(int32_t index, KeyCharacterSnapshot *snapshot)
{
    Character *c = KeyCharacter(index);
    if (!c || !c->lump || !snapshot)
        return;
    uint32_t *w = snapshot->words;
    // Zeroed first, so the skin frame reads 0 without a skin instance and no stale words remain.
    std::memset(w, 0, sizeof snapshot->words);
    w[KEY_SNAP_CURRENT] = CharAnim_Word(c->current);
    w[KEY_SNAP_NEXT] = CharAnim_Word(c->nextAnim);
    w[KEY_SNAP_FRAME] = static_cast<uint32_t>(c->frame);
    const bzLump *parent = c->lump->parent;
    // The ride test comes before the foot test, so a character parented to its bound vehicle is a
    // ride even with CHAR_ON_FOOT set; any other parent is "other".
    uint32_t kind = KEY_SNAP_PARENT_OTHER;
    if (!parent)
        kind = KEY_SNAP_PARENT_NONE;
    else if (parent == RideOf(c))
        kind = KEY_SNAP_PARENT_RIDE;
    else if (parent == Character_NonOctreeLump() || (c->flags & CHAR_ON_FOOT))
        kind = KEY_SNAP_PARENT_FOOT;
    w[KEY_SNAP_PARENT] = KEY_SNAP_TAKEN | kind;
    w[KEY_SNAP_OFF] = Character_AccessoryMask(c, WORN_KNOCKED_OFF);
    w[KEY_SNAP_SHOWN] = Character_AccessoryMask(c, WORN_SHOWN);
    const bzSkinInstance *instance = InstanceOf(c);
    // Bit 0 is the lump's world flag and bit 1 the skin's linked flag: both set gives 3. Applying
    // reads bit 0 only.
    w[KEY_SNAP_RAGDOLL] = ((c->lump->flags & BZ_LUMP_WORLD) ? 1u : 0u) |
                          (instance && (instance->flags & BZ_SKIN_LUMPS_LINKED) ? 2u : 0u);
    std::memcpy(&w[KEY_SNAP_MATRIX], &c->lump->matrix, sizeof(bzM34));
    w[KEY_SNAP_TIME] = std::bit_cast<uint32_t>(c->time);
    w[KEY_SNAP_BLEND] = std::bit_cast<uint32_t>(c->blend);
    w[KEY_SNAP_FLAGS] = c->flags;
    w[KEY_SNAP_SKIN_FRAME] = instance ? static_cast<uint32_t>(instance->frame) : 0u;
}

void Forensic_ApplySnapshot(int32_t index, const KeyCharacterSnapshot *snapshot, bzLump *footParent)
{
    Character *c = KeyCharacter(index);
    if (!c || !c->lump || !snapshot || !(snapshot->words[KEY_SNAP_PARENT] & KEY_SNAP_TAKEN))
        return;
    const uint32_t *w = snapshot->words;
    // The setup as it stood before the fields are overwritten goes to CharacterReplay_AnimSet once
    // the new fields are in.
    const CharacterAnimSetup before = CharacterReplay_AnimSetupOf(c);
    // An undecodable current animation keeps the present one, while the next animation may become
    // null.
    if (CharAnim *current = CharAnim_FromWord(w[KEY_SNAP_CURRENT]))
        c->current = current;
    c->nextAnim = CharAnim_FromWord(w[KEY_SNAP_NEXT]);
    c->frame = static_cast<int32_t>(w[KEY_SNAP_FRAME]);
    c->time = std::bit_cast<float>(w[KEY_SNAP_TIME]);
    c->blend = std::bit_cast<float>(w[KEY_SNAP_BLEND]);
    c->flags = w[KEY_SNAP_FLAGS];
    c->blendSource = nullptr;
    CharacterReplay_AnimSet(c, before);
    Character_RestoreAccessoryMasks(c, w[KEY_SNAP_OFF], w[KEY_SNAP_SHOWN]);
    std::memcpy(&c->lump->matrix, &w[KEY_SNAP_MATRIX], sizeof(bzM34));
    if (w[KEY_SNAP_RAGDOLL] & 1u)
        c->lump->flags |= BZ_LUMP_WORLD;
    else
        c->lump->flags &= ~BZ_LUMP_WORLD;
    // Its parent again: the transform is relative to it.
    bzLump *parent = nullptr;
    switch (w[KEY_SNAP_PARENT] & KEY_SNAP_PARENT_MASK)
    {
    case KEY_SNAP_PARENT_RIDE: parent = RideOf(c); break;
    // A null foot parent from the caller falls back to the non-octree lump.
    case KEY_SNAP_PARENT_FOOT: parent = footParent ? footParent : Character_NonOctreeLump(); break;
    case KEY_SNAP_PARENT_NONE:
        // Detached and not reattached, since parent stays null; the "other" kind leaves the
        // present parent as it is.
        if (c->lump->parent)
            bz_Lump_Detach(c->lump);
        break;
    default: break;
    }
    if (parent && c->lump->parent != parent)
        bz_Lump_Attach(parent, c->lump);
    // The skin shows the frame; a rag-doll's bones come from its bodies.
    bzSkinInstance *instance = InstanceOf(c);
    // Posing needs a model, pose storage and a current animation, and is skipped for a character
    // under physics.
    if (instance && instance->model && instance->poses && !(c->flags & CHAR_PHYSICS) &&
        c->current && c->current->animation)
    {
        bz_Skeleton_ApplyAnimFrame(instance, instance->model, c->current->animation, c->frame,
                                   instance->poses);
        // The poses stand as they are: no frame to sample, no blend.
        instance->frame = -1;
        instance->blendAnim = nullptr;
        instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    }
}
