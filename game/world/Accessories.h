// Accessories: the loose scenery of an environment (lamp posts, signs, benches, kerb pieces),
// each an instance of an accessory type described once by a lump container and an optional
// text file in an "ACCESSORIES" folder (the level's, the environment's, then the one under
// "TRACKS"). Environments and levels place instances through "[ACCESSORY]" sections (with
// "<NAME>", "<INSTANCE_NAME>", "<INSTANCE_COLOUR>", "<POSITION>" and nested "<CHILDREN>").
// Colliding instances hang under the root "Accessories" and are hit by bullets; the others
// under "NoneCollideAccories". A bullet on an accessory breaks it when its type has a broken
// lump (unless a shot filter names another part); a hit harder than the type's threshold breaks
// it too; every break goes into the action replay as an "Accessory Broken" event, and the level
// reset stands every instance up again at its initial place. A type's key-frame animation poses
// its instances' parts (played every frame when the type says so); a body below an animated
// accessory may follow the animation by its dynamics callback.
//
// The type table (500 rows) and the instance records (100) are fixed. What a shot, a hit or a
// touch needs (the broken parts, the particles, the bodies' collision with the level) is made as
// the instances are placed, so these take nothing from the heap.
// Main thread only.
#pragma once

#include "collision/FaceList.h"
#include "maths/Types.h"

#include <cstdint>

struct bzAnimInstance;
struct bzDynLink;
struct bzDynLinkHandlers;
struct bzKeyAnim;
struct bzForm;
struct bzLump;
struct bzMaterial;
struct bzModel;
struct bzPhysLimit;
struct bzDynVehicle;
struct bzReplaySession;
struct bzSoundSet;
struct GameTextLines;

constexpr int32_t ACCESSORY_TYPE_MAX = 500;
constexpr int32_t ACCESSORY_INSTANCE_MAX = 100;
constexpr int32_t ACCESSORY_CHILD_DEPTH = 8; // "<CHILDREN>" blocks inside one another
constexpr int32_t ACCESSORY_NAME_SIZE = 32;
// Colour variations of all types together (a type holds as many as its file lists), and the
// coloured material copies of all instances together.
constexpr int32_t ACCESSORY_COLOUR_MAX = 1000;
constexpr int32_t ACCESSORY_COLOUR_COPY_MAX = 400;
constexpr int32_t ACCESSORY_DRIVABLE_MAX = 20; // drivable accessories awake at once
constexpr uint32_t ACCESSORY_POOL_MAX = 50;    // bodies of one type's pool
constexpr int32_t ACCESSORY_GATHER_FACES = 64; // level faces a woken body collides with
constexpr float ACCESSORY_SHOT_FORCE = 300.0f;
constexpr float ACCESSORY_FLATTEN_DEGREES = 0.1f; // a body's faces this near coplanar merge
// A break's particle rate: clamp(strength x this, least, 1.0) x the type's particle rate.
constexpr float ACCESSORY_PARTICLE_SCALE = 0.0005f;
constexpr float ACCESSORY_PARTICLE_LEAST = 0.3f;
// Started particles burst once, their emitter living this long (seconds), over a rectangle of
// this part of the accessory's x and z sizes.
constexpr float ACCESSORY_PARTICLE_LIFE = 0.25f;
constexpr float ACCESSORY_PARTICLE_SPREAD = 0.4f;

// Type flags.
enum : uint32_t
{
    ACCESSORY_FLAG_SOLID_BODY = 0x1,
    ACCESSORY_FLAG_DRIVABLE = 0x2,
    ACCESSORY_FLAG_NOT_SOLID = 0x4,
    ACCESSORY_FLAG_DISAPPEARS = 0x8,
    ACCESSORY_FLAG_BROKEN_SHAPE = 0x10,
    ACCESSORY_FLAG_SNAPPED_SHAPE = 0x20,
    ACCESSORY_FLAG_BREAKABLE = 0x40,
    ACCESSORY_FLAG_SNAP_PARTICLES = 0x80,
    ACCESSORY_FLAG_BROKEN_PARTICLES = 0x100,
    ACCESSORY_FLAG_PLAY_ANIMATION = 0x200,
};

// The game's words on accessory lumps.
enum : uint32_t
{
    ACCESSORY_KIND_INSTANCE = 2, // low two bits of the id word: an instance or master lump
    ACCESSORY_KIND_PART = 3,     // a part inside one
    ACCESSORY_ROW_SHIFT = 8,     // bits 8-21: the type's row
    ACCESSORY_ROW_MASK = 0x3FFF00u,
    ACCESSORY_BODY_BIT = 0x80000000u,
    // Bits 27-29 are kept in the lump's query flags, not its id word: the bullets' ray query
    // matches a lump by its query flags, so the marks are where the query reads them.
    ACCESSORY_COLLIDING = 0x38000000u,  // query bits of a placed colliding instance
    ACCESSORY_PART_MARKS = 0x18000000u, // query bits of a part (the bullets hit 0x10000000)
};
enum : uint16_t
{
    ACCESSORY_LUMP_BROKEN = 0x4000,
    ACCESSORY_LUMP_HAS_CHILDREN = 0x40,
    ACCESSORY_LUMP_NO_SINKING = 0x20,
    ACCESSORY_LUMP_REPLACED_SHAPE = 0x8000, // its body collides with the replacement shape
};

// A colour variation of a type's material: kind 1 fixed, 2 random between two colours, 4 a
// random HSL range (h in degrees, s and l 0 to 1). The material is kept by name, found on the
// type's parts when an instance is coloured (each coloured instance takes its own copy of it),
// and the variations sit in the type's array rather than a linked list.
struct AccessoryColourVariation
{
    uint32_t kind;
    char material[ACCESSORY_NAME_SIZE];
    uint32_t first, second; // 0xFFRRGGBB
    float hslMin[3], hslMax[3];
};

// An instance's coloured copy of a material its type's colour variation (or its instance
// colour) names: the parts whose models use the original are drawn with the copy instead.
struct AccessoryColourCopy
{
    bzMaterial *original; // the library's, no reference held
    bzMaterial *copy;     // the instance's own, one reference held
};

// A body's dynamics callback (a type's "<dynamics_call_back>"), called before each physics step
// while its instance's body is awake: the body's lump and the step in seconds.
typedef void (*AccessoryDynamicsCallback)(bzLump *lump, float step);
struct AccessoryDynamicsCallbackRow
{
    const char *name;
    AccessoryDynamicsCallback function;
};
// The table "<dynamics_call_back>" names are looked up in (its one row "RotateToFollowAnimation").
constexpr int32_t ACCESSORY_DYNAMICS_CALLBACKS = 1;
extern const AccessoryDynamicsCallbackRow gAccessoryDynamicsCallbacks[ACCESSORY_DYNAMICS_CALLBACKS];

// One row of the type table. Beside the broken material it keeps the "<unbroken_material>", and
// beside the pool handle whether its body is the fixed box. The emitter's second value (the
// "particle parameter") is not kept: the particles an instance starts are a copy of the
// particles lump's emitter and carry it already (Accessories_StartParticles).
struct AccessoryType
{
    char name[ACCESSORY_NAME_SIZE];
    bzLump *lump;    // the master lump; instances are clones
    bzLump *stump;   // left standing when broken, or null
    bzLump *snapped; // shown when it snaps, or null
    // "<broken_shape>" or "<SNAPPED_SHAPE>": the shape its body collides with once broken or
    // snapped (owned), or null.
    bzForm *replacementShape;
    bzLump *particles; // started when it snaps or breaks, or null
    bzLump *broken;    // shown in its place when broken, or null
    bzMaterial *brokenMaterial;
    // "<unbroken_material>": the material the master lump's tree draws with in place of its own
    // (only the lumps named unbrokenLump when a name follows the material's), or null. Instances
    // are clones of the master lump and carry it; the reset gives it back after a break.
    bzMaterial *unbrokenMaterial;
    char unbrokenLump[ACCESSORY_NAME_SIZE];
    // The substance whose impact stands in for a bullet's mark when it breaks: its parameters
    // are the impact set (0 "<LUMP>", 1 "<ALTERNATIVE_LUMP>") and a spare value.
    int32_t hasBrokenSubstance;
    uint32_t brokenSubstance;
    int32_t brokenSubstanceParameters[2];
    float threshold; // a hit stronger than this breaks it
    char shotFilter[ACCESSORY_NAME_SIZE];
    int32_t shotFilterValue;
    float particleRate;
    // A type with a body: its instances stay plain lumps, bound to the type's pool slot, until
    // something wakes them. The pool is the type's own for a body read from its "[DYNAMICS]",
    // the fixed boxes' shared one (AccessoryState::boxPool) for a fixed box. The handle is the
    // two words the dynamic-object pools take, the pool and the slot bound in it, rather than one
    // half-word: there is more than one pool, and a slot number alone names no pool.
    uint32_t pool;
    uint32_t slot;
    int32_t fixedBox; // its body is the fixed box Accessories_MakeStaticBody made
    uint16_t lumpFlags;
    // Its colour variations: gAccessories.colours[firstColour .. firstColour + colourCount).
    int32_t firstColour;
    int32_t colourCount;
    char sparking[ACCESSORY_NAME_SIZE];
    float sparkingValue;
    float forceFactor;
    // "<key_frame_animation>": the type's folder's "<name>.rba", or null. Each instance gets an
    // instance of it on its tree; "<play_animation>" plays it at the animation speed.
    bzKeyAnim *animation;
    float animationSpeed;
    AccessoryDynamicsCallback dynamicsCallback; // "<dynamics_call_back>", or null
    char brokenSound[ACCESSORY_NAME_SIZE];
    bzSoundSet *brokenSoundSet; // "DATA\sounds\<broken sound>", played when it breaks
    uint32_t flags;             // ACCESSORY_FLAG_*
};

// A placed instance. The instances live in the module's fixed array (no heap per placement),
// and a lump's instance is found by looking the lump or its nearest parent up there
// (Accessories_InstanceOf): the lump's id word holds the kind, row and body bit, and its
// application data pointer is left to the scene's other users.
struct AccessoryInstanceData
{
    bzLump *lump;
    bzLump *stump; // its stump clone, or null
    bzM34 initial;
    int32_t type;
    // Its coloured material copies: gAccessories.copies[firstCopy .. firstCopy + copyCount).
    int32_t firstCopy;
    int32_t copyCount;
    bzLump *particles; // its copy of the type's particles while they run, or null
    // That copy, made as the instance is placed and kept out of the scene, its emitters halted,
    // until the particles start (null for a type without particles).
    bzLump *spareParticles;
    // Its type's key-frame animation bound to its tree (null without one). A track that names
    // an accessory below it with a body of its own poses nothing: that body follows it.
    bzAnimInstance *animation;
    // The accessory above it whose animation its body follows, and the track it follows.
    AccessoryInstanceData *followed;
    int32_t followTrack;
    bzDynLink *stepLink; // its dynamics callback's link while its body is awake
    // While its body collides with the type's replacement shape: the form the body had, and
    // whether the body shared it, given back before the pool takes the body again.
    bzForm *ownForm;
    int32_t ownFormShared;
    // Of a type with a broken lump, its parts out of the scene, each set under a holder lump of
    // "Removed" made with the instance: while whole, the broken parts (cloned as it is placed);
    // while broken, the parts it stood with. A break and the lifting of one (by the replay or
    // the reset) only swap the two sets (null when the holders could not be made).
    bzLump *asideWhole;
    bzLump *asideBroken;
    // The model its lump was placed with when that is its own (the coloured copy of the
    // master's), one use held so that a break, a snap or a disappearing may give the lump
    // another and the lifting of it give this one back; null when it draws the master's.
    bzModel *ownModel;
};

struct AccessoryState
{
    AccessoryType types[ACCESSORY_TYPE_MAX];
    int32_t typeCount;
    bzLump *root;        // "Accessories": the colliding instances
    bzLump *stumps;      // the second "Accessories", holding the stump clones
    bzLump *noneCollide; // "NoneCollideAccories"
    bzLump *removed;     // outside the scene: the instances' set-aside parts, until the reset
    AccessoryInstanceData instances[ACCESSORY_INSTANCE_MAX];
    int32_t instanceCount;
    AccessoryColourVariation colours[ACCESSORY_COLOUR_MAX];
    int32_t colourCount;
    AccessoryColourCopy copies[ACCESSORY_COLOUR_COPY_MAX];
    int32_t copyCount;
    bzReplaySession *session;                                // "Accessory Broken"
    uint32_t randomState;                                    // the colour variations' draws
    AccessoryInstanceData *drivable[ACCESSORY_DRIVABLE_MAX]; // awake drivable instances
    int32_t drivableCount;
    // What the wheels that stand on a drivable accessory stand on: a face of its plane (the
    // hit normal in the world, its lump) and the floor's velocity in the car's frame.
    bzDynFaceHit wheelFaces[4];
    bzV3 wheelFloor[4];
    bzDynLinkHandlers *stepAction; // the dynamics callbacks' link handlers
    // The pool whose bodies serve every type with a fixed box (0 without one); it owns its
    // template, a small box that no type's body is.
    uint32_t boxPool;
};
extern AccessoryState gAccessories;

// Game start: the replay session "Accessory Broken", the car physics' wheel hook and the joint
// weakness handler "CraneWeakness" that dynamics descriptions may name.
void Accessories_RegisterDebugVariables();
// "CraneWeakness": the owner's joint to its partner (or the world) becomes a slider along the
// owner's up axis; 11 (the rows rebuilt).
int32_t Accessories_CraneWeakness(void *owner, void *partner, int32_t limit, float magnitude);
// Environment load: the roots under the scene root (the old ones and every type freed first).
void Accessories_CreateRoot(bzLump *parent);
// Frees the roots, instances and types.
void Accessories_Free();
// Every "[ACCESSORY]" section of a description's lines, placed with the types found in the
// level's, the environment's or the common folder.
void Accessories_LoadEntry(const GameTextLines *lines, const char *environmentName,
                           const char *levelName);
// One "[ACCESSORY]" section, its heading at that line: the type found or loaded, its master lump
// cloned, named, placed and coloured, the "<CHILDREN>" block read with the clone as their
// parent, and the clone attached under the parent (without one under "Accessories" when the
// type is solid, else under "NoneCollideAccories"). The instance lump, or null when the entry
// places none (reported); next (may be null) gets the line after the section, where reading
// goes on: the entries are read from lines, not from a reader that keeps its own place.
bzLump *Accessories_LoadInstance(const GameTextLines &lines, int32_t heading,
                                 const char *environmentName, const char *levelName, bzLump *parent,
                                 int32_t *next);
// The row of the type of that name, loaded on first use; -1 when no folder holds it or the
// table is full ("Too many accessory types!"). Given the type's name and the environment's and
// level's names rather than one base folder, subfolder and row: every caller would otherwise
// repeat the search of the three folders (the level's, the environment's, the common one) and
// the taking of the next free row, which this does once for all of them.
int32_t Accessories_LoadType(const char *name, const char *environmentName, const char *levelName);
// A type with no body of its own that is not "[NOT_SOLID]" gets a fixed one: an axis-aligned box
// round its model (or round its lump's tree without one), of the default substance, mass
// ACCESSORY_STATIC_MASS; flag ACCESSORY_FLAG_SOLID_BODY and the body bit.
void Accessories_MakeStaticBody(int32_t row);
constexpr float ACCESSORY_STATIC_MASS = 1.0f;
constexpr float ACCESSORY_STATIC_DISTRIBUTION = 0.5f;
// Before each physics step: every dormant accessory whose box a body of the world reaches is
// given its body from its pool.
void Accessories_WakeTouched();
// The instance record whose lump is the lump or holds it as a part; null for none.
AccessoryInstanceData *Accessories_InstanceOf(bzLump *lump);
// The instance's coloured copy of the named library material, or null when it has none.
bzMaterial *Accessories_ColourCopy(const AccessoryInstanceData *instance, const char *material);
// A bullet on an accessory lump: 1 when the accessory broke and has a broken substance, else 0.
int32_t Accessories_ShotHit(bzLump *lump, const bzV3 *point, const bzV3 *direction);
// The shots' strike entry (Forensic wound recording).
int32_t Accessories_Strike(bzLump *lump, const bzV3 *impulse, const bzV3 *point);
// A hit of a strength on an accessory lump: it breaks when breakable, stronger than the
// threshold and not yet broken; the active items' impact triggers on it hear the strength and the
// hitter (the other party of the contact, or null). It takes the lump, the strength and the
// hitter rather than the impact record: the contact reactions have them from the physics'
// contact event, where no impact record is made, and a hit needs nothing else of one.
void Accessories_ApplyHit(bzLump *lump, float strength, void *hitter);
// Breaks the instance: 1 when it broke and has a broken substance, else 0.
int32_t Accessories_Break(AccessoryInstanceData *instance);
// Stands the instance up whole again.
void Accessories_Unbreak(AccessoryInstanceData *instance);
// Starts the type's particles on the instance at the rate (particles a second).
void Accessories_StartParticles(AccessoryInstanceData *instance, float rate);
// After every entry: each type with a body gets a bind slot that its instances are bound to,
// dormant until touched, hit or released, served by a pool of bodies: its own for a body read
// from its "[DYNAMICS]", one pool shared by all types with a fixed box.
void Accessories_PlaceInstances();
// The pool woke an instance's body, or took it back at rest: the active items bound to the
// lump are told, and a drivable instance joins or leaves the drivable list.
void Accessories_OnActivate(bzLump *lump, bzLump *toucher);
void Accessories_OnDeactivate(bzLump *lump);
// The instance snaps: ACTIVE_SNAPPED_FLAG on its lump, the snap particles at the strength's
// rate, the snapped lump in the model's place, and its body let go (Accessories_LetGo) and
// awake.
void Accessories_Snap(AccessoryInstanceData *instance, float strength);
// The lump's body, when held immovable (made solid by an active item, or a type's fixed body),
// is let go: movable again, weighed down and colliding with the level's faces round it, as a
// movable body is handed out by its pool. The snap and the items' release call it. Nothing
// without a body, or while a replay plays back (the recording moves the bodies there).
void Accessories_LetGo(bzLump *lump);
// A joint limit of a woken instance's body was reached (the physics' limit-hit call, on each
// limit of its world joint): the active items' limit triggers hear it, the upper end and a
// cone answering 1 by default, the lower end 2.
void Accessories_ContactCallback(void *owner, void *unused, bzPhysLimit *limit, int32_t side);
// The joint-break handler of a snapping type's limits in place of the default "BreakJoint": the
// joint lets go as that one does, and when it has gone the instance snaps with the force.
int32_t Accessories_JointCallback(void *a, void *b, bzPhysLimit *limit, float threshold,
                                  float force);
// The physics' side of a slide range's lower end: 2. The physics reports side 1 when the body
// passes the end at the range's first value, its maximum (the upper end), and 2 at its
// minimum; the upper end is the one the limit triggers' "UPPER" answers 1 for.
constexpr int32_t ACCESSORY_LIMIT_LOWER_SIDE = 2;
// "RotateToFollowAnimation" (the dynamics callback of a body that follows the key-frame
// animation of the accessory it hangs under): for an awake body whose type has no animation of
// its own, the parent's animation advances by the step times its speed (unless it plays on its
// own every frame already), and the body gets the angular velocity that turns it to the
// orientation of the animation's track of its name (Accessories_FollowRotation).
void RotateToFollowAnimation(bzLump *lump, float step);
// The world orientation (rows) the instance's body follows at its parent animation's current
// time; 0 when it follows none.
int32_t Accessories_FollowTarget(const AccessoryInstanceData *instance, bzM34 *target);
// The angular velocity (in the world) that turns a body from its current orientation to the
// animation's within one step of ACCESSORY_FOLLOW_STEP, about the turn's axis, its rate clamped
// to ACCESSORY_FOLLOW_RATE_MAX radians a second (rows: the axes).
void Accessories_FollowRotation(const bzM34 *current, const bzM34 *target, bzV3 *angularVelocity);
constexpr float ACCESSORY_FOLLOW_STEP = 0.04f;
constexpr float ACCESSORY_FOLLOW_RATE_MAX = 5.0f;
// The car physics' ray-probe hook (installed at game start): each awake drivable accessory's
// body is tested against the wheel rays (world origins along the unit direction, in its own
// frame); a hit nearer than the wheel's distance takes its place, with a face of the hit's
// world normal as the wheel's ground, the default car surface, and the body's velocity at the
// hit, in the car's frame, as the floor's. A car with no such hit is left as it was.
void Accessories_WheelContacts(bzDynVehicle *car, int32_t count, const bzV3 *origins,
                               const bzV3 *direction, const bzDynFaceHit **hitFaces);
// The level reset: every instance at its initial place, whole.
void Accessories_ResetAll();
// A name beginning with a digit d (0 to 3) is shown at levels d and above; a lump whose name has
// no leading digit is left as it is (shown or hidden by its accessory's own state).
void Accessories_ApplyDetailLevel(int32_t level);
