// Rag-dolls: a character that is killed or hit hard goes limp. Each character type measures its
// body once (Ragdoll_BuildTemplate): a whole-body and an upper-body form, the pelvis box and up
// to eight limbs (arms, one-piece legs, thighs and shins) fitted between the bones of its bind
// pose. When a character goes limp (Ragdoll_SwitchToPhysics) its lump becomes a body of the
// dynamics layer and, by the physics level allowed ("CharPhysicsLevel" and the live count of
// each level), up to six limb bodies are hung on it by limited joints; from then the skeleton
// follows the bodies (Ragdoll_UpdateAll after each mechanics frame). Limb lumps come from a
// free list made at game start, and the live records from a fixed table, so that nothing is
// taken from the heap per frame. Main thread only.
#pragma once

#include "dynamics/Dynamics.h"
#include "game/characters/CharType.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzForm;
struct Character;
struct CharType;

// Pieces of a type: 1 the torso, then the limbs; odd numbers are the right side.
enum : int32_t
{
    RAGDOLL_TORSO = 1,
    RAGDOLL_LEG_LEFT = 2,
    RAGDOLL_LEG_RIGHT = 3,
    RAGDOLL_ARM_LEFT = 4,
    RAGDOLL_ARM_RIGHT = 5,
    RAGDOLL_SHIN_LEFT = 6,
    RAGDOLL_SHIN_RIGHT = 7,
    RAGDOLL_THIGH_LEFT = 8,
    RAGDOLL_THIGH_RIGHT = 9,
    RAGDOLL_PIECES = 10,
    RAGDOLL_LIMB_KINDS = 8, // pieces 2-9
};

constexpr int32_t RAGDOLL_LEVELS = 4;
constexpr int32_t RAGDOLL_LIMB_LUMPS = 60;
constexpr int32_t RAGDOLL_LIVE_MAX = 25; // 10 at level 0, 5 at each of levels 1-3
constexpr int32_t RAGDOLL_BONES = 50;
// Id word of a limb lump: piece << 8 | 4; its query flags.
constexpr uint32_t RAGDOLL_LIMB_QUERY_FLAGS = 0x10000000u;

// Masses of the pieces (kilograms).
constexpr float RAGDOLL_ARM_MASS = 4.0f;
constexpr float RAGDOLL_LEG_MASS = 16.0f;
constexpr float RAGDOLL_THIGH_MASS = 10.0f;
constexpr float RAGDOLL_SHIN_MASS = 6.4f;
constexpr float RAGDOLL_TORSO_MASS = 48.0f;
constexpr float RAGDOLL_WHOLE_MASS = 80.0f;

// A rounded polyhedron of four points and a radius.
struct RagdollRounded
{
    bzV3 points[4];
    float radius;
};

// A limb of the template: a tic-tac from start to end (bind-pose model space) on its bone, with
// its mass and the joint that hangs it on its parent.
struct RagdollLimb
{
    int32_t built; // 0 when its bones are missing or it has no length
    int32_t bone;  // the bone that follows it
    int32_t parentPiece;
    bzV3 start, end;
    float radius;
    float mass;
    const char *label;
};

struct RagdollTemplate
{
    int32_t built;
    RagdollRounded whole;
    RagdollRounded upper;
    // The pelvis box and the box round it are measured with the type but collide nowhere: the
    // torso collides on its upper-body form, and each piece gathers the level's faces within a
    // metre round it.
    bzBox pelvisBox;
    bzBox outerBox; // (-1.5 h, -h, -1.5 h) to (1.5 h, h, 1.5 h)
    float height;
    RagdollLimb limbs[RAGDOLL_LIMB_KINDS]; // index piece - 2
    // Bound into the character pool (Character_BindPools): one dormant template lump with a
    // body per piece (0 the whole body, 1 the torso, 2-9 the limbs; null when not built) and
    // the bind slot a lump of that piece takes its body from.
    bzLump *pieceLumps[RAGDOLL_PIECES];
    uint16_t slots[RAGDOLL_PIECES];
};

// The joint operations the limbs are hung with; a test puts a recorder in their place.
struct RagdollJointMaker
{
    bzDynStatus (*frames)(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *primaryA,
                          const bzV3 *secondaryA, const bzV3 *pivotB, const bzV3 *secondaryB,
                          const bzV3 *primaryB, float firstMinimum, float firstMaximum,
                          float secondMinimum, float secondMaximum);
    bzJointLimit *(*twist)(bzLump *a, bzLump *b, const bzV3 *primaryA, const bzV3 *secondaryA,
                           const bzV3 *primaryB, const bzV3 *secondaryB, float degrees);
    bzDynStatus (*cone)(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB,
                        const bzV3 *hingeB, const bzV3 *hingeA, const bzV3 *coneA,
                        const bzV3 *coneB, float degrees);
};
extern RagdollJointMaker gRagdollJoints;
extern const RagdollJointMaker gRagdollJointsDefault;

// A limb made live: its lump (from the free list) and piece, and the form of its body (its
// slot's).
struct RagdollLivePiece
{
    bzLump *lump;
    int32_t piece;
    const bzForm *form;
};

// A character made limp with bodies from the character pool.
struct RagdollLive
{
    Character *character;
    const bzForm *torsoForm;
    RagdollLivePiece pieces[6];
    int32_t pieceCount;
    int8_t boneLimb[RAGDOLL_BONES]; // the piece slot each bone follows, -1 the torso
    bzM34 boneOffset[RAGDOLL_BONES];
};

// The module's record.
struct RagdollState
{
    int32_t level; // "CharPhysicsLevel" 0-3
    int32_t limits[RAGDOLL_LEVELS];
    int32_t live[RAGDOLL_LEVELS];
    uint8_t collisionIndex; // round robin 0-9
    RagdollTemplate templates[CHAR_TYPE_MAX];
    bzLump *freeLimbs[RAGDOLL_LIMB_LUMPS];
    int32_t freeCount;
    RagdollLive lives[RAGDOLL_LIVE_MAX];
    int32_t lastStatus; // 10 when no level had room
    float lastMechTime;
    // The character pool: every character body and limb body is one of its bodies.
    uint32_t pool;
    bzLump *poolTemplate;
    const Character *newest; // the character made limp last
};
// Bodies of the character pool: a torso or whole body and six limbs for each live record.
constexpr uint32_t RAGDOLL_POOL_BODIES = RAGDOLL_LIVE_MAX + RAGDOLL_LIMB_LUMPS;
extern RagdollState gRagdoll;

// At game start: the console command "CharPhysicsLevel", the level limits and counts, and the
// free list of limb lumps.
void Ragdoll_RegisterDebugVariables();
// Frees the limb lumps and every live rag-doll.
void Ragdoll_Shutdown();
// Measures the type's body from its body form's skin model (bind pose). 0, or 29 when the
// type has no posable body form (no template then).
int32_t Ragdoll_BuildTemplate(CharType *type);
const RagdollTemplate *Ragdoll_GetTemplate(const CharType *type);

// Makes the character pool when there is none (the mechanics must be up) and binds the type's
// pieces into it: a dormant template body per piece (the whole-body and upper-body forms with
// 80 and 48 kg, each limb's tic-tac with its mass) and a bind slot with the pool callbacks
// (priority Ragdoll_PoolPriority, activation Ragdoll_ActivateBody for the torso and whole body
// and Ragdoll_ActivateLimb for limbs, return Ragdoll_DeactivateBody for the torso and whole
// body). A type bound already is left as it is. Called when the level script sets up its
// persons, and by Ragdoll_SwitchToPhysics for a type not bound yet.
void Character_BindPools(CharType *type);
// The pool callbacks. A torso made live gets the collision with the level's faces, the contact
// kind of characters and is woken; a limb the same. A torso given back lowers its level's
// count and gives back its limbs (the skin's bone lumps unlinked first, recorded); a limp
// character is frozen as it lies.
void Ragdoll_ActivateBody(bzLump *lump, bzLump *toucher);
void Ragdoll_ActivateLimb(bzLump *lump, bzLump *toucher);
void Ragdoll_DeactivateBody(bzLump *lump);
float Ragdoll_PoolPriority(bzLump *lump);

// The level a character going limp now gets: from min(level, 3) down past full levels; 0 when
// the level is 0; -1 when levels 3, 2 and 1 are all full.
int32_t Ragdoll_ChooseLevel();
// The pool's priority of a live body: awake and unowned, minus the squared distance plus 625,
// or plus 3600 for the newest; else minus the distance, less 2500 unless the newest.
float Ragdoll_PriorityValue(int32_t awakeUnowned, float distance, int32_t newest);

// Makes the character limp: a body and limbs by the level allowed, flag 0x8, the skin
// physics-driven with its bone lumps linked to the limbs (the link recorded for the replay), then
// the death (or the state's rag-doll animation), then flag 0x2. A character already limp is left
// alone. When every live record is in use, the one the pool values least gives its bodies back and
// lies frozen, so that the new one still falls. On foot and not dying with drift, the bodies take
// his run velocity (the current animation's root motion per second, turned into the world). One
// already DEAD or INJURED takes its state's animation kept for rag-dolls as the next (or the
// after-next), any other dies now. Riding a vehicle body that moves slower than sqrt(0.5) m/s,
// the bodies take the vehicle's velocity, 0.95 of its spin and 1 m/s more up.
void Ragdoll_SwitchToPhysics(Character *character);
// The character of the person the lump names (Scripting_CharacterFromLump) goes limp and dies
// now, without a head wound, an INJURED one too; one already DEAD keeps its time of death and
// takes its rag-doll animation; nothing when it is limp already.
void Ragdoll_StartRagdoll(bzLump *lump);
// After each mechanics frame: the skeletons of limp characters follow their bodies; one still
// for 1.0 s is at rest (flag 0x80000).
void Ragdoll_UpdateAll(float dt);
// Ragdoll_UpdateAll with the mechanics time passed since the last call.
void Ragdoll_AfterMechanics();
// Back to animation (a reset): bodies and limbs freed, the level's count lowered, the skin's
// bone lumps unlinked (recorded).
void Ragdoll_Release(Character *character);
// A limp character's skin brought up to date from its bodies (after its own step, a replay's
// thaw and its limbs taken off backwards); nothing for one without a live record.
void Ragdoll_UpdateFromPhysics(Character *character);
// The live record of a character, or null.
RagdollLive *Ragdoll_LiveOf(const Character *character);
