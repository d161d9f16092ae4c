#include "game/characters/CharAccessoryTypes.h"

#include "core/Debug.h"
#include "core/Strings.h"
#include "game/characters/Character.h"
#include "game/common/DataPaths.h"
#include "game/common/TextLines.h"
#include "game/common/TextTable.h"
#include "game/characters/WornAccessories.h"
#include "game/world/Impacts.h"
#include "models/SkinInstance.h"
#include "scene/Anim.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "text/Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

CharAccessoryTypeTable gCharAccessoryTypes = {};

namespace
{
constexpr const char *kCommon = "CHARACTERS\\COMMON";

uint32_t KindOf(uint32_t typeFlags)
{
    uint32_t kind = 0;
    if (typeFlags & CHAR_ACCESSORY_DETACHABLE)
        kind |= WORN_DETACHABLE;
    if (typeFlags & CHAR_ACCESSORY_SECOND)
        kind |= WORN_SECOND_KIND;
    if (typeFlags & CHAR_ACCESSORY_HEAD_WOUND)
        kind |= WORN_HEAD_WOUND;
    return kind;
}

// The description's sections; a missing file leaves the defaults.
void ReadDescription(CharAccessoryType &t)
{
    bzTextReader *reader = Path_OpenDataSubTextFile(kCommon, t.key, "CHARACCESSORY");
    if (!reader)
        return;
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);
    int32_t at = TextLines_FindSection(&lines, "NAME");
    if (at >= 0 && at + 1 < lines.count && !TextLines_IsHeading(lines.line[at + 1]))
        TextLines_Copy(t.name, lines.line[at + 1], sizeof t.name);
    at = TextLines_FindSection(&lines, "MASS");
    float mass = 0.0f;
    if (at >= 0 && at + 1 < lines.count && TextLines_Floats(lines.line[at + 1], &mass, 1) == 1 &&
        mass > 0.0f && std::isfinite(mass))
        t.mass = mass;
    if (TextLines_FindSection(&lines, "HANDGUN") >= 0)
        t.kind |= WORN_HANDGUN;
    TextLines_Free(&lines);
}

// A detachable accessory's dormant body, made again when the dynamics has been started anew
// since it was made. Only a detachable one gets one: nothing else ever leaves its bone, and a
// body for it would only take one of the pools' 255 bind slots.
CharAccessoryType *WithBody(CharAccessoryType &t)
{
    if ((t.kind & WORN_DETACHABLE) && !Character_AccessoryBodyLive(t.bodyTemplate, t.poolSlot))
    {
        Character_FreeAccessoryBody(t.bodyTemplate, t.poolSlot);
        t.poolSlot = Character_MakeAccessoryBody(t.lump, t.mass, &t.bodyTemplate);
    }
    return &t;
}

} // namespace

CharAccessoryType *CharAccessory_Load(const CharType *owner, int32_t entry, const char *name,
                                      uint32_t kind, const char *animation, const char *effect)
{
    if (!name || !name[0])
        return nullptr;
    // Characters of one type share its records; another type (or another entry of the same
    // file) that names the same accessory gets a record of its own, so the kind, head-wound
    // animation and effect its key gives are its own.
    for (int32_t i = 0; i < gCharAccessoryTypes.count; ++i)
        if (gCharAccessoryTypes.types[i].owner == owner &&
            gCharAccessoryTypes.types[i].entry == entry &&
            bz_StrCompareNoCase(gCharAccessoryTypes.types[i].key, name) == 0)
            return WithBody(gCharAccessoryTypes.types[i]);
    if (gCharAccessoryTypes.count >= CHAR_ACCESSORY_TYPE_MAX)
        return nullptr;
    CharAccessoryType &t = gCharAccessoryTypes.types[gCharAccessoryTypes.count++];
    t = {};
    t.owner = owner;
    t.entry = entry;
    TextLines_Copy(t.key, name, sizeof t.key);
    TextLines_Copy(t.name, name, sizeof t.name);
    t.kind = kind;
    t.mass = WORN_ACCESSORY_MASS;
    char path[GAME_PATH_SIZE];
    if (Path_MakeDataFilePath(path, kCommon, name, "ACCESSORY"))
        t.lump = bz_Lump_LoadCNT(path);
    if (!t.lump)
        t.lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
    for (bzLump *l = t.lump; l; l = bz_Lump_NextPreOrder(l, t.lump))
        l->idWord = WORN_ACCESSORY_ID_WORD;
    ReadDescription(t);
    Text_Lookup(t.displayName, t.name, static_cast<int32_t>(sizeof t.displayName));
    if ((kind & WORN_HEAD_WOUND) && animation && animation[0])
    {
        char file[GAME_PATH_SIZE];
        std::snprintf(file, sizeof file, "%s%s", animation,
                      std::strchr(animation, '.') ? "" : ".RBA");
        if (Path_MakeDataFilePath(path, kCommon, name, file))
            t.animation = bz_Anim_Load(path, nullptr, nullptr);
    }
    if ((kind & WORN_HEAD_WOUND) && effect && effect[0])
        t.effect = Impacts_LoadPuffLump(effect);
    return WithBody(t);
}

void CharAccessory_FreeAll()
{
    for (int32_t i = 0; i < gCharAccessoryTypes.count; ++i)
    {
        bz_Lump_DestroyTree(gCharAccessoryTypes.types[i].lump);
        bz_Anim_Destroy(gCharAccessoryTypes.types[i].animation);
        bz_Lump_DestroyTree(gCharAccessoryTypes.types[i].effect);
        Character_FreeAccessoryBody(gCharAccessoryTypes.types[i].bodyTemplate,
                                    gCharAccessoryTypes.types[i].poolSlot);
    }
    gCharAccessoryTypes.count = 0;
}

int32_t Character_DressAccessories(Character *c)
{
    if (!c || !c->type)
        return 0;
    bzLump *skin = Character_SkinLump(c);
    const bzModel *model = skin ? static_cast<bzSkinInstance *>(skin->object)->model : nullptr;
    int32_t worn = 0;
    for (int32_t i = 0; i < c->type->accessoryCount; ++i)
    {
        const CharAccessoryRef &ref = c->type->accessories[i];
        CharAccessoryType *t =
            CharAccessory_Load(c->type, i, ref.name, KindOf(ref.flags), ref.animation, ref.impact);
        const int32_t bone = model ? bz_Skeleton_FindBone(model, nullptr, 0, ref.bone) : -1;
        bzLump *clone = t && t->lump ? bz_Lump_Clone(t->lump) : nullptr;
        WornAccessory *w =
            clone ? Character_WearAccessory(c, clone, t->key, bone < 0 ? 0 : bone, t->kind, t->mass,
                                            t->bodyTemplate, t->poolSlot)
                  : nullptr;
        if (!w)
        {
            // Not worn: the records of the level's accessories are all taken, no memory was left
            // for its copy or its entry, or the scene graph refused its lump (a camera, reported
            // by the attach). The developer text names it, so that a character going without it
            // is never a silent loss.
            bz_Lump_DestroyTree(clone);
            char line[sizeof c->type->name + sizeof ref.name + 40];
            std::snprintf(line, sizeof line, "Character %s: accessory %s not worn", c->type->name,
                          ref.name);
            bz_Debug_Text(line);
            continue;
        }
        w->displayName = t->displayName;
        if ((w->kind & WORN_HEAD_WOUND) && t->animation)
            Character_SetHeadWoundAnimation(w, t->animation);
        if ((w->kind & WORN_HEAD_WOUND) && t->effect)
            Character_SetHeadWoundEffect(w, t->effect);
        ++worn;
    }
    if (c->type->headWoundLump[0] && !c->headWound)
    {
        CharAccessoryType *t = CharAccessory_Load(c->type, -1, c->type->headWoundLump,
                                                  WORN_HEAD_WOUND, c->type->headWoundAnim);
        if (t && t->lump)
        {
            c->headWound = bz_Lump_Clone(t->lump);
            c->headWoundAnimation = t->animation;
        }
    }
    return worn;
}
