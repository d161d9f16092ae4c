// The shared table of character animation entries: every character type names its animations
// through entries of this one table, so that two types asking for the same animation with the
// same key share one entry and one loaded animation. Entries keep their place for the run, and
// the run record refers to an animation by its index here. Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzAnimation;

// The table holds at most this many entries; a request beyond is refused.
constexpr int32_t CHAR_ANIM_MAX = 1000;
constexpr int32_t CHAR_ANIM_NAME_SIZE = 64;

enum : uint32_t
{
    // No line of a type file marks an entry as looping, and an entry is shared by every type
    // that names it: the characters take an animation to loop when their type plays it in a
    // state the character stays in (AMBIENT, RUNNING), and read this bit besides.
    CHAR_ANIM_LOOPS = 0x1,
    CHAR_ANIM_RAG_DOLL_ONLY = 0x2,
    CHAR_ANIM_RANDOM_START = 0x4,
};

struct CharAnim
{
    char name[CHAR_ANIM_NAME_SIZE];
    // Loaded from DATA\CHARACTERS\ANIMATIONS\<name>.ANM; null when the file is missing or bad
    // (the entry stays, and nothing plays it).
    bzAnimation *animation;
    uint32_t flags;       // CHAR_ANIM_*
    int32_t bone;         // the specific bone, -1 for none
    bzV3 direction;       // with the specific bone: the side the hit came from
    CharAnim *dependency; // the animation that must be playing for this one, or null
    int32_t prepared;     // the animation's root motion has been taken out for a skeleton
};

// The entry of that name (case-blind), bone, direction and flags, and, when both it and the
// request name a dependency, the same dependency name (case-blind); else a new entry appended
// with its animation loaded. A dependency is made as a new entry of its own (bone -1, no flags).
// Null for an empty name, and, reported as "Too many animations", when the table is full.
CharAnim *Character_FindOrLoadAnim(const char *name, int32_t bone, const bzV3 *direction,
                                   const char *dependency, int32_t ragDollOnly, int32_t random);
// How many entries the table holds, the entry at an index (null outside), and an entry's index
// (-1 for null or a pointer that is not one of the table's).
int32_t CharAnim_Count();
CharAnim *CharAnim_Get(int32_t index);
int32_t CharAnim_IndexOf(const CharAnim *anim);
// The word by which the run record names an entry: its index + 1, 0 for none; and the entry a
// word names (null for 0 or a word outside the table).
uint32_t CharAnim_Word(const CharAnim *anim);
CharAnim *CharAnim_FromWord(uint32_t word);
// Empties the table and frees every loaded animation.
void CharAnim_Clear();
