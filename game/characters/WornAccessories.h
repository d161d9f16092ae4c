// What characters wear on their bones: hats, a handgun and the head wound. Each worn accessory
// rides its bone every frame; a bullet knocks a detachable one off, and it flies as a body of
// the dynamics layer with a velocity and spin drawn from the bullet's direction; a further hit
// pushes it again once the shot that knocked it off has sent its reactions (its held mark,
// WORN_FLYING, is cleared then, whether it still moves or lies still). A head wound shows from
// the death of a head shot; a handgun only once the character's gun has been drawn. A reset puts
// everything back. Each character keeps its own list of entries, as many as its type names,
// taken from the heap when it is dressed (at the level's start) and given back when it is
// destroyed: nothing is taken in between. Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzForm;
struct bzKeyAnim;
struct bzLump;
struct Character;

constexpr float WORN_ACCESSORY_MASS = 0.2f; // the default mass (kilograms)
constexpr uint32_t WORN_ACCESSORY_ID_WORD = 0x10000000u;

// Kind flags of a worn accessory's type.
enum : uint32_t
{
    WORN_DETACHABLE = 0x1,
    WORN_HEAD_WOUND = 0x2,
    WORN_HANDGUN = 0x4,
    WORN_SECOND_KIND = 0x8, // with 0x1: shot away rather than knocked off
};
// State flags of a worn accessory.
enum : uint32_t
{
    WORN_KNOCKED_OFF = 0x1,
    WORN_FLYING = 0x2,
    WORN_SHOWN = 0x4,
};

struct WornAccessory
{
    WornAccessory *next;     // the character's next one
    Character *character;    // its wearer
    bzLump *lump;            // owned
    const char *name;        // the accessory's name in the type file
    const char *displayName; // the name the player reads, or null (then the name)
    int32_t bone;
    uint32_t kind;  // WORN_DETACHABLE ...
    uint32_t flags; // WORN_KNOCKED_OFF ...
    float mass;
    float startTime;            // head wound: when it was shown
    float length;               // head wound: its animation's length in seconds (0: shown for good)
    const bzKeyAnim *animation; // head wound: its type's animation, or null
    bzM34 start;                // its matrix as loaded (relative to its bone)
    bzV3 velocity;              // the last knock's velocity and spin
    bzV3 spin;
    // Its dormant body: the template whose body every body handed to it copies, and the bind
    // slot of the character accessories' pool that hands it out; 0 without one.
    bzLump *bodyTemplate;
    uint16_t poolSlot;
    uint8_t ownsBody; // worn without its type's body: the template and slot are its own
    bzLump *effect;   // head wound: its effect (owned), out of the scene until shown, or null
};

struct WornAccessoryState
{
    // The pool of bodies the accessories fly with, and its template (to know it is still the
    // one made here once the dynamics has been shut down and started again).
    uint32_t pool;
    bzLump *poolTemplate;
};
extern WornAccessoryState gWornAccessories;

// The dormant body of an accessory whose lump tree is the model: a template lump with a body
// fitted to the first model of the tree (the rounded box with the factor 0.5, a small box
// without a model), the DEFAULT substance, the mass and the distribution 0.5, bound to a new
// slot of the character accessories' pool (made on first use) with activation and return
// callbacks that do nothing; nothing is simulated until a knock hands the slot's body out. The
// slot, with the template in *templateLump, or 0 (and null) without the dynamics or a free slot.
uint16_t Character_MakeAccessoryBody(bzLump *model, float mass, bzLump **templateLump);
// 1 while the slot is still the one bound for that template (the dynamics has not been shut
// down since).
int32_t Character_AccessoryBodyLive(const bzLump *templateLump, uint16_t slot);
// Unbinds the slot (when still live) and frees the template with its body.
void Character_FreeAccessoryBody(bzLump *templateLump, uint16_t slot);
// Dresses the character: the lump (taken over) on the bone. A detachable one flies with the
// dormant body of the slot given (its type's), or, given none, with one made for it here.
// The entry joins the end of the character's list. Null when the lump is null, no memory is
// left for the entry, or the lump cannot go below the character (a camera: "Error whilst
// trying to attach a lump." is reported and the lump stays the caller's).
WornAccessory *Character_WearAccessory(Character *character, bzLump *lump, const char *name,
                                       int32_t bone, uint32_t kind, float mass,
                                       bzLump *bodyTemplate = nullptr, uint16_t poolSlot = 0);
// Frees the character's worn accessories and its head-wound lump (its destruction).
void Character_DropAccessories(Character *character);
// The worn accessory whose lump is, or holds, the lump; null for none.
WornAccessory *Character_FindWornAccessory(Character *character, bzLump *lump);
// The lump, among the worn accessories' lumps and their subtrees, of that name (case-blind).
bzLump *Character_FindAccessoryLump(Character *character, const char *name);
// The velocity and spin of a knock: the first knock (s 1.5-3.0, r 2.0-5.0) or a further push
// (s 6.0-12.0 with a random unit vector / mass, r 5.0-10.0), each scaled by 0.2 / mass; the
// spin a random unit axis times 5.0-20.0 times 0.2 / mass. A direction that is not finite or
// has no length counts as straight down.
void Character_KnockVelocity(const bzV3 *direction, float mass, int32_t further, bzV3 *velocity,
                             bzV3 *spin);
// Knocks the worn accessory off with the bullet's direction: marked knocked off and flying
// ("Accessory change" recorded), it leaves the character for the world and, unless the replay
// plays back, takes its slot's body from the pool with the knock's velocity and spin set
// through the dynamics controller, its body marked with physics flag 0x200. Played back, only
// the lump is marked and moved: the replay's own events bring its body and motion. 1 when it
// was knocked off, 0 when it was off already or is not detachable.
int32_t Character_KnockOffAccessory(WornAccessory *accessory, const bzV3 *direction);
// The hit reaction of the detachable accessories on the hit lump: knocked off, pushed again
// once no longer held (see Character_UpdateAccessories), or left alone while still held. The
// number that moved.
int32_t Character_HitAccessories(Character *character, bzLump *lump, const bzV3 *direction);
// The name of the target's head wound: shown or hidden in replay, it takes the character's
// head-wound lump with it.
constexpr const char *WORN_TARGET_HEAD_WOUND = "vessarwound";

// Shows a head wound once (WORN_SHOWN): from the time; its effect, when it has one, goes on
// under it with its emitters started while the event or its replay is shown and particles are
// not switched off; unless quiet, "Accessory change" is recorded; its lump shows.
void Character_ShowHeadWound(WornAccessory *accessory, int32_t quiet, float time);
// Shows the character's head wounds (once each, recorded) from the time.
void Character_ShowHeadWounds(Character *character, float time);
// The head wound's effect: a copy of the lump with particle systems of its own, its emitters
// stopped until the wound is shown.
void Character_SetHeadWoundEffect(WornAccessory *accessory, const bzLump *effect);
// Each frame, for a character killed by a head wound while the blood setting is on: from the
// time of death until its animation has run its length (for good without an animation) the
// character's head-wound lump hangs under its lump, posed by the animation at the time since
// the death; before and after it is out of the scene.
void Character_UpdateHeadWound(Character *character, float time);
// Takes the character's head-wound lump out of the scene.
void Character_DetachHeadWound(Character *character);
// Replay: the accessory's flags as recorded ("Accessory change"); a head wound shows (quietly,
// through Character_ShowHeadWound, its effect with it) or hides with them, a knocked-off one
// leaves its bone, one put back rides it again.
void Character_SetAccessoryFlags(WornAccessory *accessory, uint32_t flags);
// A mask of the character's worn accessories, in their order (the first 32): bit i set when
// its entry i has the state flag.
uint32_t Character_AccessoryMask(const Character *character, uint32_t flag);
// Puts the character's accessories into the states two such masks name (a snapshot's): those
// not knocked off hang on their bones again, head wounds show or hide.
void Character_RestoreAccessoryMasks(Character *character, uint32_t knockedOff, uint32_t shown);
// The head wound plays the animation (its type's, which outlives it) on its lump's tree, track
// by lump name, from the time it is shown until the animation's length has run.
void Character_SetHeadWoundAnimation(WornAccessory *accessory, const bzKeyAnim *animation);
// A reset: hats back on their bones, head wounds (their effects stopped and taken out of the
// scene) and handguns hidden.
void Character_ResetAccessories(Character *character);
// Each frame: worn accessories ride their bones, a handgun shows once the gun is drawn, a shown
// head wound's animation runs to its length and the wound stays shown until the reset; then the
// character's head-wound lump (Character_UpdateHeadWound). A knocked-off one stays marked flying
// (held) until the reactions of the flight that hit it are sent, not until its body comes to
// rest: a bullet's later paths through the same hat are part of the one hit, and the next shot
// pushes the hat wherever it lies.
void Character_UpdateAccessories(Character *character, float time);
// Fills the shots' accessory entries.
void Character_InstallAccessoryEntries();
