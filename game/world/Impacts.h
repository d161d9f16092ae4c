// Bullet impacts: every hit leaves a short-lived puff (a small lump, usually a particle
// emitter, at the hit point along the surface normal) and, where the surface's kind has one, a
// lasting mark (a decal lump stuck onto the hit lump or laid in the world). What is left depends
// on the substance hit, as the impacts file "SFX\IMPACTS" describes: one section per
// substance, named by the substance, with "<MAX_INSTANCES>", "<LIFETIME>", "<LUMP>",
// "<ALTERNATIVE_LUMP>" and "<MARK>". Every impact goes into the action replay as an event of the
// session "Bullet Puff", so that playback shows it again; the analysis view shows only the marks
// made up to a shot's first hit.
//
// Everything is made at load: the puffs of each substance come from fixed sets of at most five
// clones and the marks of each kind from 30 decal instances, reused oldest first, so a bullet's
// impact takes nothing from the heap. Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzReplaySession;

constexpr int32_t IMPACT_SET_SIZE = 5;     // puffs of one set
constexpr int32_t IMPACT_DECAL_MARKS = 30; // marks of one decal kind
constexpr int32_t IMPACT_DEFINITIONS = 64; // sections of the impacts file
constexpr int32_t IMPACT_DECAL_KINDS = 32; // mark names
constexpr int32_t IMPACT_NAME_SIZE = 32;   // a mark's name and terminator
constexpr float IMPACT_DEFAULT_LIFETIME = 3.0f;
constexpr float IMPACT_MARK_LIFT = 0.005f; // how far a mark stands off its surface

// A decal instance's flags.
enum : uint32_t
{
    IMPACT_MARK_FOLLOWS = 0x1, // laid on three vertices of its owner and moved with them
};

struct ImpactPuff
{
    bzLump *lump;    // a clone of the section's puff lump; null when it had none
    float startTime; // 0 = free
};

struct DecalMark
{
    bzLump *lump;   // the decal (the loaded one for instance 0, clones after it)
    bzLump *owner;  // the lump it stands on; null: the world
    uint32_t flags; // IMPACT_MARK_*
    uint32_t face[3];
    float u, v; // the point on the face: v0 + u (v1 - v0) + v (v2 - v0)
    bzV3 point; // in the owner's frame (the world without one)
    bzV3 normal;
    float time; // when made; 0 = free
};

struct DecalDef
{
    char name[IMPACT_NAME_SIZE];
    int32_t count; // instances: IMPACT_DECAL_MARKS, 0 when its container was missing
    DecalMark marks[IMPACT_DECAL_MARKS];
};

struct ImpactDef
{
    uint32_t substance;
    int32_t maxInstances;                // 0 to IMPACT_SET_SIZE
    float lifetime;                      // seconds
    DecalDef *mark;                      // null: no mark
    ImpactPuff sets[2][IMPACT_SET_SIZE]; // "<LUMP>", "<ALTERNATIVE_LUMP>"
};

// The event of the "Bullet Puff" session. It lives in the replay ring of this run only, so it
// holds pointers and is registered with its own size.
struct ImpactEvent
{
    ImpactDef *definition;
    DecalDef *decal; // null when no mark was placed
    bzLump *lump;    // the lump hit; null: a world point
    int32_t set;
    int32_t puff; // the puff instance, -1 none
    int32_t mark; // the decal instance, -1 none
    uint32_t face[3];
    bzV3 point;
    bzV3 normal;
};

struct ImpactState
{
    ImpactDef definitions[IMPACT_DEFINITIONS];
    int32_t definitionCount;
    DecalDef decals[IMPACT_DECAL_KINDS];
    int32_t decalCount;
    bzReplaySession *session; // "Bullet Puff"
    bzLump *root;             // where puffs and world marks hang; the game's world unless set
};
extern ImpactState gImpacts;

// Registers the replay sessions "Material change" and "Bullet Puff", then loads the impacts
// file.
void Impacts_Init();
// Reads "SFX\IMPACTS" into the definitions (the old ones freed first). A missing file gives no
// definitions and so no impacts; 1 when the file was read.
int32_t Impacts_Load();
// Frees every definition, puff and mark.
void Impacts_Free();
// The definition of the substance, else the default (the first loaded for substance 0); null
// when there is none.
ImpactDef *Impacts_FindDefinition(uint32_t substance);
// Leaves one impact of substance `kind` at the point (in the lump's frame, or the world when
// lump is null) facing along the normal (the same frame). face: three vertex indices of the
// lump's model that the mark follows, or null. set: 0 "<LUMP>", 1 "<ALTERNATIVE_LUMP>". Nothing
// while the replay plays back, with particles off, or on a character with blood off.
void Impact_Add(int32_t kind, bzLump *lump, const uint32_t *face, const bzV3 *point,
                const bzV3 *normal, int32_t set, float time);
// Places a puff instance: start time, a frame along the normal, attached to the lump (or the
// root); only in the playing states (3 and 6) and with particles on.
void Impact_PlacePuff(ImpactPuff *puff, bzLump *lump, const bzV3 *point, const bzV3 *normal,
                      float time);
// The playback of a recorded impact (the "Bullet Puff" session's apply): the puff placed again
// at the replay clock's time and, when the event has one, the mark laid again.
void Impact_Replay(const ImpactEvent *event);
// Its undo: the puff taken out of the scene.
void Impact_Remove(const ImpactEvent *event);
// A frame at the point whose z axis is the unit normal, lifted along it by lift.
void Impact_OrientFrame(bzM34 *out, const bzV3 *point, const bzV3 *normal, float lift);
// Every puff past its lifetime is freed and stopped.
void Impacts_UpdatePuffs(float time);
// Frees and detaches every puff.
void Impacts_ResetPuffs();
// Frees and detaches every mark.
void Impacts_ClearMarks();
// The event reset: both of the above.
void Impacts_Reset();
// The mark definition of that name, loaded from "SFX\DECALS\name\decal" on first use; null
// when it cannot be had.
DecalDef *Decal_FindOrLoad(const char *name);
// Lays a mark instance on the owner (null: the world) at the point; with face indices (the
// first two not both 0) it is bound to the face and the face normal comes back in normal.
// Nothing while the replay plays back or with particles off.
void Decal_Place(bzLump *owner, const uint32_t *face, const bzV3 *point, bzV3 *normal, float time,
                 DecalMark *mark);
// Lays a face-bound mark again on its owner's current pose.
void Decal_FollowOwner(DecalMark *mark);
// Every face-bound mark follows its owner (each frame).
void Decals_FollowOwners();
// Marks made at or before the time are attached to their owners (or the world), the others
// taken out of the scene.
void Decals_ShowUpTo(float time);
// A puff container "puff" from "SFX\IMPACTS\name"; null when missing.
bzLump *Impacts_LoadPuffLump(const char *name);
// Starts every particle emitter of the tree afresh (a held or stopped one too), as a placed
// puff starts.
void Impacts_StartEmitters(bzLump *lump);
// The shots' impact entry: a mark of the kind at the point, facing the exit normal when one is
// given, else the hit's normal, with the hit's face and time. An exit mark takes its puff from
// the second set ("<ALTERNATIVE_LUMP>"), any other from the first.
void Impacts_AddShotImpact(int32_t kind, bzLump *lump, const bzV3 *point, const bzV3 *exitNormal,
                           const struct ShotImpactHit *hit);
