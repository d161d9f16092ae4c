#include "game/world/Smash.h"

#include "core/Ascii.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cstring>

SmashState gSmash = {};

namespace
{
constexpr char kSessionName[] = "Material change";

const char *NameOf(const bzMaterial *material)
{
    if (material->shortName)
        return material->shortName;
    return material->fullName ? material->fullName : "";
}

void ShowLayer(bzMaterialLayer *layer, bool shown)
{
    if (shown)
        layer->flags = static_cast<uint8_t>(layer->flags & ~BZ_LAYER_OFF);
    else
        layer->flags = static_cast<uint8_t>(layer->flags | BZ_LAYER_OFF);
}

// Layers of the whole look: the first half (one of two); the rest show the broken look, the
// first of them marked 0x60.
void SwitchLook(bzMaterial *material, bool broken)
{
    const int32_t count = material->layerCount;
    if (count < 2 || count > 4 || !material->layers)
        return;
    const int32_t firstBroken = count == 2 ? 1 : 2;
    for (int32_t i = 0; i < count; ++i)
        ShowLayer(&material->layers[i], (i >= firstBroken) == broken);
    if (broken)
        material->layers[firstBroken].flags |= 0x60;
}

void UndoSmash(bzReplaySession *, const void *data, const void *, const void *, uintptr_t, float)
{
    SmashEvent event;
    std::memcpy(&event, data, sizeof event);
    Smash_RestoreMaterial(event.material);
}
} // namespace

void Smash_ReplaySmashEvent(bzReplaySession *, const void *event, void *, uintptr_t, float)
{
    SmashEvent smash;
    std::memcpy(&smash, event, sizeof smash);
    Smash_BreakMaterial(smash.material);
}

int32_t Smash_IsBreakable(const bzMaterial *material)
{
    // The prefix is compared without regard to case: a material is named after its file as the
    // model writes it, and the game finds that file in any letter case, so "Smash_Lamp" names
    // the same breakable file as "SMASH_LAMP" and breaks alike.
    return material && bz_AsciiStartsWithNoCase(NameOf(material), "SMASH_") ? 1 : 0;
}

int32_t Smash_BreakMaterial(bzMaterial *material)
{
    if (!material || material->unsavedWord != 0)
        return 0;
    bzReplaySession *session = bz_Replay_FindSession(kSessionName, Smash_ReplaySmashEvent);
    if (session && !bz_Replay_IsPlayingBack())
    {
        const SmashEvent event = {material};
        bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(material), &event);
    }
    material->unsavedWord = 1;
    SwitchLook(material, true);
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return 1;
}

int32_t Smash_RestoreMaterial(bzMaterial *material)
{
    if (!material || material->unsavedWord == 0)
        return 0;
    material->unsavedWord = 0;
    SwitchLook(material, false);
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return 1;
}

void Smash_RestoreIfBreakable(bzMaterial *material)
{
    if (Smash_IsBreakable(material))
        Smash_RestoreMaterial(material);
}

void Smash_RestoreAll(bzLump *root)
{
    if (!root)
        return;
    bz_Lump_ForEachMaterial(
        root,
        [](bzMaterial *material, void *) -> intptr_t
        {
            Smash_RestoreIfBreakable(material);
            return 0;
        },
        nullptr);
}

void Smash_RestoreLevelTree(bzLump *root)
{
    if (!root)
        return;
    bz_Lump_ForEachMaterial(
        root,
        [](bzMaterial *material, void *) -> intptr_t
        {
            Smash_RestoreIfBreakable(material);
            // A material file keeps no hidden layers, so a pane loaded whole shows its broken
            // layers over its whole ones until it is given its whole look here. The level's
            // breakables are not flagged prepared: that flag marks a vehicle's.
            if (Smash_IsBreakable(material))
            {
                SwitchLook(material, false);
                bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
            }
            return 0;
        },
        nullptr);
}

void Smash_PrepareMaterial(bzMaterial *material, int32_t *found)
{
    if (!Smash_IsBreakable(material))
        return;
    if (found)
        *found = 1;
    material->flags |= SMASH_MATERIAL_PREPARED;
    const int32_t count = material->layers ? material->layerCount : 0;
    for (int32_t i = count - count / 2; i < count; ++i)
        ShowLayer(&material->layers[i], false);
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
}

int32_t Smash_PrepareTree(bzLump *root)
{
    int32_t found = 0;
    if (root)
        bz_Lump_ForEachMaterial(
            root,
            [](bzMaterial *material, void *user) -> intptr_t
            {
                Smash_PrepareMaterial(material, static_cast<int32_t *>(user));
                return 0;
            },
            &found);
    return found;
}

void Smash_MarkLump(bzLump *lump)
{
    bz_Lump_Walk(
        lump,
        [](bzLump *each, void *) -> intptr_t
        {
            each->gameFlags |= SMASH_LUMP_HAS_BREAKABLE;
            return 0;
        },
        nullptr);
}

void Smash_CreateSession()
{
    gSmash.session = bz_Replay_FindSession(kSessionName, Smash_ReplaySmashEvent);
    if (!gSmash.session)
        gSmash.session =
            bz_Replay_CreateSession(kSessionName, sizeof(SmashEvent), nullptr, nullptr,
                                    Smash_ReplaySmashEvent, 0, BZ_REPLAY_UNDO_CALL, UndoSmash);
}
