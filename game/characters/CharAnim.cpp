#include "game/characters/CharAnim.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Strings.h"
#include "game/common/DataPaths.h"
#include "models/Animation.h"

#include <cstdio>
#include <cstring>

namespace
{
// The module's state: the entries in the order they were made.
struct CharAnimTable
{
    CharAnim entries[CHAR_ANIM_MAX];
    int32_t count;
};
CharAnimTable gAnims;

bool SameName(const char *a, const char *b)
{
    return bz_StrCompareNoCase(a, b) == 0;
}

bool Matches(const CharAnim &e, const char *name, int32_t bone, const bzV3 &direction,
             const char *dependency, uint32_t flags)
{
    if (!SameName(e.name, name) || e.bone != bone || e.flags != flags)
        return false;
    if (e.direction.x != direction.x || e.direction.y != direction.y ||
        e.direction.z != direction.z)
        return false;
    if (dependency && dependency[0] && e.dependency)
        return SameName(e.dependency->name, dependency);
    return true;
}

CharAnim *Append(const char *name, int32_t bone, const bzV3 &direction, uint32_t flags)
{
    if (gAnims.count >= CHAR_ANIM_MAX)
    {
        bz_SetErrorOrigin("Character", 0, __LINE__);
        bz_ReportError("Too many animations", "Name = %s", name);
        return nullptr;
    }
    CharAnim *e = &gAnims.entries[gAnims.count];
    *e = CharAnim{};
    std::snprintf(e->name, sizeof e->name, "%s", name);
    e->bone = bone;
    e->direction = direction;
    e->flags = flags;
    char file[GAME_PATH_SIZE];
    char path[GAME_PATH_SIZE];
    std::snprintf(file, sizeof file, "%s.ANM", name);
    // The record comes from the heap, not an element pool: a heap record's tracks are its child
    // blocks, so freeing the record frees them, while a pool record's tracks are blocks of their
    // own. And a pool would buy nothing here: one record per file, made when the first type names
    // it and kept until the next game start empties the table, never freed and made again in
    // play.
    if (Path_MakeDataPath(path, file, "CHARACTERS\\ANIMATIONS"))
        e->animation = bz_LoadAnimation(0, path);
    ++gAnims.count;
    return e;
}
} // namespace

CharAnim *Character_FindOrLoadAnim(const char *name, int32_t bone, const bzV3 *direction,
                                   const char *dependency, int32_t ragDollOnly, int32_t random)
{
    if (!name || !name[0])
        return nullptr;
    const bzV3 dir = direction ? *direction : bzV3{0, 0, 0};
    const uint32_t flags =
        (ragDollOnly ? CHAR_ANIM_RAG_DOLL_ONLY : 0u) | (random ? CHAR_ANIM_RANDOM_START : 0u);
    for (int32_t i = 0; i < gAnims.count; ++i)
        if (Matches(gAnims.entries[i], name, bone, dir, dependency, flags))
            return &gAnims.entries[i];
    CharAnim *depend = nullptr;
    if (dependency && dependency[0])
    {
        depend = Append(dependency, -1, bzV3{0, 0, 0}, 0);
        if (!depend)
            return nullptr;
    }
    CharAnim *e = Append(name, bone, dir, flags);
    if (e)
        e->dependency = depend;
    return e;
}

int32_t CharAnim_Count()
{
    return gAnims.count;
}

CharAnim *CharAnim_Get(int32_t index)
{
    return index >= 0 && index < gAnims.count ? &gAnims.entries[index] : nullptr;
}

int32_t CharAnim_IndexOf(const CharAnim *anim)
{
    if (!anim || anim < gAnims.entries || anim >= gAnims.entries + gAnims.count)
        return -1;
    return static_cast<int32_t>(anim - gAnims.entries);
}

uint32_t CharAnim_Word(const CharAnim *anim)
{
    const int32_t i = CharAnim_IndexOf(anim);
    return i >= 0 ? static_cast<uint32_t>(i) + 1u : 0u;
}

CharAnim *CharAnim_FromWord(uint32_t word)
{
    return word == 0 || word > static_cast<uint32_t>(gAnims.count)
               ? nullptr
               : CharAnim_Get(static_cast<int32_t>(word - 1));
}

void CharAnim_Clear()
{
    for (int32_t i = 0; i < gAnims.count; ++i)
        if (gAnims.entries[i].animation)
            bz_ReleaseAnimation(gAnims.entries[i].animation, 0);
    gAnims.count = 0;
}
