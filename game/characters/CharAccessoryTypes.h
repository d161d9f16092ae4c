// Accessory types of characters: one record for each accessory a type file's "ACCESSORIES"
// section names, loaded once for that character type from DATA\CHARACTERS\COMMON\<name>: its
// lump tree from the container "ACCESSORY" and its description "CHARACCESSORY" ("[NAME]" the
// text-table key of its display name, "[MASS]" one float, "[HANDGUN]" a handgun shown only once
// the gun is drawn), with the kind that type file's key gives it. Characters are dressed with
// clones of their type's records on the bones the type file names. Main thread only.
#pragma once

#include <cstdint>

struct bzKeyAnim;
struct bzLump;
struct CharType;
struct Character;

// A few records for each of the character types' table (CHAR_TYPE_MAX).
constexpr int32_t CHAR_ACCESSORY_TYPE_MAX = 400;

struct CharAccessoryType
{
    const CharType *owner; // the character type whose file names it
    int32_t entry;         // its place among that file's accessories; -1 the head-wound lump
    char key[64];          // the name in the type file
    char name[64];         // the text-table key of its display name
    char displayName[64];  // that key's text: the name the player reads
    bzLump *lump;          // owned; null when the container is missing (a null lump stands in)
    uint32_t kind;         // WORN_* kind flags
    float mass;
    bzKeyAnim *animation; // a head wound's key-frame animation (owned), or null
    bzLump *effect;       // a head wound's effect: the impacts' puff of that name (owned), or null
    // A detachable one's dormant body: the template (owned) whose body the worn copies fly
    // with, and its slot in the character accessories' pool; 0 without one.
    bzLump *bodyTemplate;
    uint16_t poolSlot;
};

struct CharAccessoryTypeTable
{
    CharAccessoryType types[CHAR_ACCESSORY_TYPE_MAX];
    int32_t count;
};
extern CharAccessoryTypeTable gCharAccessoryTypes;

// The owner type's record of the accessory of that name (case-blind) at that place among its
// file's accessories (-1: the type's head-wound lump), loaded on first use with the kind flags
// of that entry's key; a head wound also loads its key-frame animation
// of that name from the accessory's folder (".RBA" added when the name has no extension) and its
// effect, the puff of that name among the bullet impacts' ("SFX\IMPACTS\<effect>\puff"). A
// detachable one gets its dormant body, bound in the character accessories' pool (made again when
// the dynamics has been started anew since). Null when the table is full or the name is empty.
CharAccessoryType *CharAccessory_Load(const CharType *owner, int32_t entry, const char *name,
                                      uint32_t kind, const char *animation = nullptr,
                                      const char *effect = nullptr);
// Frees every accessory type.
void CharAccessory_FreeAll();
// Dresses the character with its type's accessories, each on its bone; an accessory whose bone
// the skeleton lacks is worn on the root; a head wound plays its animation on its lump for the
// animation's length and holds a copy of its effect with the emitters stopped. The character
// also gets its own copy of the type's head-wound lump ("HEAD_WOUND_DETAILS": an accessory's
// lump tree and its key-frame animation), kept out of the scene until a head-wound death. The
// number worn.
int32_t Character_DressAccessories(Character *character);
