// Breakable materials: materials whose names begin with "SMASH_" (windows, lamps, screens).
// A bullet that meets one breaks it at once: its look switches from the whole layers to the
// broken layers (no geometry changes), and the change goes into the action replay as an event
// of the session "Material change", so that playback breaks it again and rewinding restores
// it. The event reset and the analysis view restore them. Main thread only; breaking and
// restoring allocate nothing.
#pragma once

#include <cstdint>

struct bzMaterial;
struct bzLump;
struct bzReplaySession;

// The event of the "Material change" session: the material broken. It lives in memory only
// (the replay ring of this run), so a pointer-sized field is kept.
struct SmashEvent
{
    bzMaterial *material;
};

struct SmashState
{
    bzReplaySession *session; // "Material change" as registered; a smash looks it up afresh, so
                              // that a replay shut down and started again is never written
                              // through a stale session
};
extern SmashState gSmash;

// The material flag of a prepared breakable material and the lump flag of a vehicle with one.
constexpr uint32_t SMASH_MATERIAL_PREPARED = 0x400000u;
constexpr uint16_t SMASH_LUMP_HAS_BREAKABLE = 0x40;

// 1 when the material's name begins with "SMASH_".
int32_t Smash_IsBreakable(const bzMaterial *material);
// 1 when it broke now, 0 when it was broken already or none was given. Records the smash
// unless the action replay plays back.
int32_t Smash_BreakMaterial(bzMaterial *material);
// 1 when it was broken and is whole again, else 0.
int32_t Smash_RestoreMaterial(bzMaterial *material);
// The playback handler of the "Material change" session: breaks the material the event names
// (a SmashEvent); the session's undo restores it (Smash_RestoreMaterial).
void Smash_ReplaySmashEvent(bzReplaySession *session, const void *event, void *user, uintptr_t key,
                            float time);
// Restores the material when it is breakable.
void Smash_RestoreIfBreakable(bzMaterial *material);
// Restores every breakable material of the lump tree (the event reset: every run starts whole).
void Smash_RestoreAll(bzLump *root);
// A vehicle's material at load: a breakable one is marked found, flagged prepared and shows
// its whole half of layers only.
void Smash_PrepareMaterial(bzMaterial *material, int32_t *found);
// Every material of the lump tree prepared; 1 when any is breakable. Material files do not
// keep hidden layers, so a loaded vehicle shows its breakables whole only once prepared.
int32_t Smash_PrepareTree(bzLump *root);
// The level load: every breakable material of the level's tree restored (a material of that
// name still alive, and broken, from an earlier load is shared with this one) and shown whole.
void Smash_RestoreLevelTree(bzLump *root);
// Flag SMASH_LUMP_HAS_BREAKABLE in the game flags of every lump of the tree.
void Smash_MarkLump(bzLump *lump);
// Registers the replay session "Material change" (once while the replay keeps it).
void Smash_CreateSession();
