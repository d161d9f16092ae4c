// Character types and body forms: what all the characters of one kind share. A type is read
// from its text file under DATA\CHARACTERS\TYPES the first time a character of it is made, and
// found by name afterwards; it names a body form (a skinned model in the container "Bodyform"
// under DATA\CHARACTERS\BODYFORMS\<name>, shared between types), the animations of each
// animation state (entries of the shared table, CharAnim.h), its sex, its heart, three skins,
// the body parts by which hits are named, the accessories worn and the head-wound details.
// Main thread only.
#pragma once

#include "game/characters/CharAnim.h"
#include "game/world/ShotWorld.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzModel;
struct bzMaterial;

constexpr int32_t CHAR_TYPE_MAX = 100;
constexpr int32_t CHAR_BODY_FORM_MAX = 50;
constexpr int32_t CHAR_NAME_SIZE = 64;

// Animation states; a state is only ever replaced by a higher one. 0 is the set of the keys
// that name no state, which no request uses.
enum : int32_t
{
    CHAR_STATE_NONE = 0,
    CHAR_AMBIENT = 1,
    CHAR_ALARMED = 2,
    CHAR_ALERTED = 3,
    CHAR_CONCERNED = 4,
    CHAR_PANICKED = 5,
    CHAR_INJURED = 6,
    CHAR_TWITCH_INJURED = 7,
    CHAR_DISMOUNT_LEFT = 8,
    CHAR_DISMOUNT_RIGHT = 9,
    CHAR_RUNNING = 10,
    CHAR_MOUNT = 11,
    CHAR_DRAW_GUN = 12,
    CHAR_DEAD = 13,
    CHAR_STATE_COUNT = 14,
};

// The state's name as the type files write it ("AMBIENT" ...), "" for 0 or out of range.
const char *Character_StateName(int32_t state);

enum : uint32_t
{
    CHAR_TYPE_PREPROCESS = 0x1,
};

// Skins.
enum : int32_t
{
    CHAR_SKIN_NORMAL = 0,
    CHAR_SKIN_ALERTED = 1,
    CHAR_SKIN_DEAD = 2,
};

// A set of animation entries of one state.
struct CharAnimSet
{
    int32_t count;
    CharAnim **anims;
};

// A body part: a box or a sphere in the frame of a bone, with the name it is known by.
struct Character;

struct CharBodyPart
{
    char name[CHAR_NAME_SIZE]; // the text table's words for it
    int32_t bone;
    int32_t sphere; // 1: centre and radius, else the box
    bzBox box;
    bzV3 centre;
    float radius;
};

enum : uint32_t
{
    CHAR_ACCESSORY_DETACHABLE = 0x1,
    CHAR_ACCESSORY_HEAD_WOUND = 0x2,
    CHAR_ACCESSORY_SECOND = 0x8,
};

// An accessory worn by the type's characters, as the type file names it.
struct CharAccessoryRef
{
    char name[CHAR_NAME_SIZE]; // its folder under DATA\CHARACTERS\COMMON
    char bone[CHAR_NAME_SIZE];
    uint32_t flags;                 // CHAR_ACCESSORY_*
    char animation[CHAR_NAME_SIZE]; // head wound: the animation file in its folder
    char impact[CHAR_NAME_SIZE];    // head wound: the impact effect shown
};

struct CharBodyForm
{
    char name[CHAR_NAME_SIZE];
    uint32_t materialId; // the word of its model's first material
    bzLump *lump;        // the loaded container, or null when it could not be loaded
    bzModel *model;      // the first skinned (or plain) model in it, or null
};

struct CharType
{
    uint32_t flags; // CHAR_TYPE_*
    int32_t index;  // place in the type table
    char name[CHAR_NAME_SIZE];
    CharBodyForm *bodyForm;
    CharAnimSet sets[CHAR_STATE_COUNT][2]; // [state][0 normal, 1 transition]
    int32_t female;
    int16_t leftToe, rightToe, spine, spine1, spine2;
    float spineWeights[3];
    // The spine's neutral frame: the bind poses of the three spine bones blended by their
    // weights (rows x, y, z from the figure's up and forward axes, and the blended position, in
    // the model's frame). Made when the type is prepared and kept as the type's record of that
    // blend. No step of the game reads it: the animations are bound to the skeleton with the
    // spine bones and weights alone, their root motion taken as positions without turning axes
    // (a frame read here would turn every animation's bones, and with them the figures' poses
    // and root motion, against the ones the event was made with).
    bzM34 spineFrame;
    bzMaterial *skins[3]; // CHAR_SKIN_*, each holding one reference, or null
    bzV3 heart[2];
    bzV3 headWound[2];
    int32_t headWoundSet; // the first head-wound triple was read
    char headWoundLump[CHAR_NAME_SIZE];
    char headWoundAnim[CHAR_NAME_SIZE];
    int16_t headBone;  // "Bip01 Head"
    int16_t spineBone; // "Bip01 Spine1"
    CharBodyPart *parts;
    int32_t partCount;
    CharAccessoryRef *accessories;
    int32_t accessoryCount;
    // What the wound rules read: the vital bone (the head), the second key bone (the upper
    // spine), the head-wound box and the heart box.
    ShotCharacterType shot;
};

// Reads DATA\CHARACTERS\TYPES\<name>.TXT into a new type appended to the table. Null, with the
// report "Can't load char type" for a missing file, or when the table is full.
CharType *Character_LoadType(const char *name);
// A loaded type of that name (case-blind), else Character_LoadType.
CharType *Character_FindType(const char *name);
// A loaded body form of that name (case-blind), else it is loaded; null beyond 50.
CharBodyForm *Character_FindBodyForm(const char *name);
// A body form of a lump tree made in code (tools, tests), which the table then owns; its first
// model is read as a loaded one's. Null (the tree destroyed) when the name is empty or taken or
// the table is full.
CharBodyForm *Character_AddBodyForm(const char *name, bzLump *lump);
// The types in load order.
int32_t CharType_Count();
CharType *CharType_Get(int32_t index);
// The first body part of the character's type on the bone that holds the point (in the bone's
// frame): a box holds min <= p < max on every axis, a sphere a point at a squared distance from
// its centre no more than its radius squared. Null for none.
const CharBodyPart *Character_FindBodyPart(const Character *character, int32_t bone,
                                           const bzV3 *pointInBone);
// The part's display name (the text table's words for it); null for no part.
const char *Character_GetBodyPartName(const CharBodyPart *part);
// Frees every type (its skins) and body form, and empties the animation table.
void CharType_Clear();

// What loading and clearing the types ask of the modules that use them: the rag-doll's template
// built for a new type (RagDoll) and the accessory types freed (CharAccessoryTypes). Filled by
// those modules' side (characters/CharacterHooks.cpp) before the program's first line runs, so
// that no include runs from the types to them.
struct CharTypeHooks
{
    int32_t (*buildRagdollTemplate)(CharType *type);
    void (*freeAccessoryTypes)();
};

extern const CharTypeHooks gCharTypeHooks;
