#include "game/characters/CharType.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "game/characters/Character.h"
#include "game/common/DataPaths.h"
#include "game/common/LumpWords.h"
#include "game/common/TextLines.h"
#include "game/common/TextTable.h"
#include "maths/Geometry.h"
#include "models/AnimRootMotion.h"
#include "models/Animation.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelPrepare.h"
#include "models/SkinInstance.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include <cstdio>
#include <cstring>

namespace
{
// The module's state: the types and body forms in load order.
struct CharTypeTable
{
    CharType *types[CHAR_TYPE_MAX];
    int32_t typeCount;
    CharBodyForm *forms[CHAR_BODY_FORM_MAX];
    int32_t formCount;
};
CharTypeTable gTypes;

const char *const kStateNames[CHAR_STATE_COUNT] = {
    "",         "AMBIENT", "ALARMED",        "ALERTED",       "CONCERNED",
    "PANICKED", "INJURED", "TWITCH_INJURED", "DISMOUNT_LEFT", "DISMOUNT_RIGHT",
    "RUNNING",  "MOUNT",   "DRAW_GUN",       "DEAD",
};

void Copy(char *out, const char *text)
{
    TextLines_Copy(out, text, CHAR_NAME_SIZE);
}

// The line after index, or null when it is missing or a heading.
const char *Next(const GameTextLines &lines, int32_t index)
{
    if (index < 0 || index + 1 >= lines.count || TextLines_IsHeading(lines.line[index + 1]))
        return nullptr;
    return lines.line[index + 1];
}

// The type file is taken into lines once (TextLines) and its values read from them, not with
// the engine's value readers: a token that is no number counts here as a missing value, so a
// triple with a typo is refused whole and its default stays, where the value readers would keep
// the old value for that one token and report success, leaving a triple mixed of the default and
// the file.
bool ReadTriple(const char *line, bzV3 *out)
{
    float v[3];
    if (!line || TextLines_Floats(line, v, 3) != 3)
        return false;
    *out = {v[0], v[1], v[2]};
    return true;
}

// The key's name between "<" and ">" upper-cased into out; false when the line is no key.
bool KeyName(const char *line, char *out, int32_t size)
{
    if (line[0] != '<')
        return false;
    int32_t n = 0;
    for (const char *p = line + 1; *p && *p != '>' && n + 1 < size; ++p)
        out[n++] = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    out[n] = 0;
    return true;
}

int32_t StateOfKey(const char *key)
{
    for (int32_t s = 1; s < CHAR_STATE_COUNT; ++s)
        if (bz_StrCompareNoCase(key, kStateNames[s],
                                static_cast<int32_t>(std::strlen(kStateNames[s]))) == 0)
            return s;
    return CHAR_STATE_NONE;
}

int32_t FindBone(const bzModel *model, const char *name)
{
    return model ? bz_Skeleton_FindBone(model, nullptr, 0, name) : -1;
}

// The travel taken out into the motion track leaves the root positions: the root motion moves
// the skin's lump by the track, so a root that kept the travel would carry the figure twice as
// far within a pass and snap it back at every pass's end. Each root position becomes relative to
// its frame's motion position, the form the animation file's writer recombines.
void RootRelativeToMotion(bzAnimation *a)
{
    if (!a || !a->motionPositions || !a->rootPositions)
        return;
    for (int32_t f = 0; f < a->frameCount; ++f)
    {
        a->rootPositions[f].x -= a->motionPositions[f].x;
        a->rootPositions[f].z -= a->motionPositions[f].z;
    }
}

// Appends an item to an array of count items from the memory manager; false when out of memory.
template <typename T> bool Grow(T *&array, int32_t &count, const T &item)
{
    auto *grown = static_cast<T *>(bz_MemAlloc(static_cast<uint32_t>((count + 1) * sizeof(T)), 0));
    if (!grown)
        return false;
    if (count)
        std::memcpy(static_cast<void *>(grown), array, static_cast<size_t>(count) * sizeof(T));
    bz_MemFree(array);
    grown[count++] = item;
    array = grown;
    return true;
}

void AddToSet(CharAnimSet *set, CharAnim *anim)
{
    Grow(set->anims, set->count, anim);
}

// "[ANIMATIONS]": keys, each followed by its animation names.
void ReadAnimations(CharType *type, const GameTextLines &lines, int32_t at)
{
    const bzModel *model = type->bodyForm ? type->bodyForm->model : nullptr;
    int32_t i = at + 1;
    while (i < lines.count && lines.line[i][0] == '<')
    {
        char key[GAME_LINE_SIZE];
        KeyName(lines.line[i], key, sizeof key);
        const int32_t state = StateOfKey(key);
        const size_t length = std::strlen(key);
        const int32_t transition = length >= 6 && std::strcmp(key + length - 6, "_TRANS") == 0;
        int32_t bone = -1;
        bzV3 direction = {0, 0, 0};
        char dependency[CHAR_ANIM_NAME_SIZE] = "";
        int32_t ragDoll = 0;
        int32_t random = 0;
        ++i;
        if (state == CHAR_STATE_NONE || length > std::strlen(kStateNames[state]))
        {
            if (std::strstr(key, "_SPECIFIC"))
            {
                if (i < lines.count && !TextLines_IsHeading(lines.line[i]))
                    bone = FindBone(model, lines.line[i++]);
                // The line after the bone is the direction, whatever it holds: one that is not
                // three numbers is reported and leaves the direction at zero, never read as the
                // name of an animation to load.
                const char *line = i < lines.count && !TextLines_IsHeading(lines.line[i])
                                       ? lines.line[i++]
                                       : nullptr;
                if (!line || !ReadTriple(line, &direction))
                {
                    bz_SetErrorOrigin("Character.c", 0, __LINE__);
                    bz_ReportError("Can't load char type", "Name = %s\nBad direction '%s' in <%s>",
                                   type->name, line ? line : "", key);
                }
            }
            else if (std::strstr(key, "_DEPENDENT"))
            {
                if (i < lines.count && !TextLines_IsHeading(lines.line[i]))
                    TextLines_Copy(dependency, lines.line[i++], sizeof dependency);
            }
            else if (std::strstr(key, "_RAG_DOLL"))
                ragDoll = 1;
            else if (std::strstr(key, "_RANDOM"))
                random = 1;
        }
        CharAnimSet *set = &type->sets[state][transition];
        for (; i < lines.count && !TextLines_IsHeading(lines.line[i]); ++i)
            if (CharAnim *anim = Character_FindOrLoadAnim(lines.line[i], bone, &direction,
                                                          dependency, ragDoll, random))
                AddToSet(set, anim);
    }
}

// A skin from a texture of the body form's folder: a white "CharCloth1" material.
bzMaterial *MakeSkin(const CharType *type, const char *texture)
{
    char path[GAME_PATH_SIZE];
    bzMaterial *material = nullptr;
    if (type->bodyForm &&
        std::snprintf(path, sizeof path, "DATA\\Characters\\BodyForms\\%s\\%s",
                      type->bodyForm->name, texture) < static_cast<int32_t>(sizeof path))
        if (bz_IMGMAP *image = bz_GetImgMap(path))
        {
            material = bz_CreateMaterialFromTextureHandle(image);
            bz_ReleaseImgMap(image);
        }
    if (!material)
    {
        bz_SetErrorOrigin("Character.c", 0, __LINE__);
        bz_ReportError("Script Error", "'%s'\n references unknown material '%s'", type->name,
                       texture);
        return nullptr;
    }
    bz_RenameMaterial(material, "CharCloth1");
    material->red = material->green = material->blue = 1.0f;
    material->materialWord = type->bodyForm->materialId;
    bz_UpdateMaterial(material, -17);
    return material;
}

void ReadBodyParts(CharType *type, const GameTextLines &lines, int32_t at)
{
    const bzModel *model = type->bodyForm ? type->bodyForm->model : nullptr;
    for (int32_t i = at + 1; i < lines.count && lines.line[i][0] != '['; ++i)
    {
        const int32_t sphere = TextLines_Is(lines.line[i], '<', "SPHERE");
        if (!sphere && !TextLines_Is(lines.line[i], '<', "BOX"))
            continue;
        CharBodyPart part = {};
        part.sphere = sphere;
        const char *name = Next(lines, i);
        const char *bone = name ? Next(lines, i + 1) : nullptr;
        const char *first = bone ? Next(lines, i + 2) : nullptr;
        const char *second = first ? Next(lines, i + 3) : nullptr;
        if (!second)
            continue;
        Text_Lookup(part.name, name, sizeof part.name);
        part.bone = FindBone(model, bone);
        if (sphere)
        {
            ReadTriple(first, &part.centre);
            TextLines_Floats(second, &part.radius, 1);
        }
        else
        {
            bzBox box = {};
            ReadTriple(first, &box.min);
            ReadTriple(second, &box.max);
            bz_Box_Order(&box, &part.box);
        }
        if (!Grow(type->parts, type->partCount, part))
            return;
        i += 4;
    }
}

void ReadAccessories(CharType *type, const GameTextLines &lines, int32_t at)
{
    for (int32_t i = at + 1; i < lines.count && lines.line[i][0] != '['; ++i)
    {
        CharAccessoryRef ref = {};
        if (TextLines_Is(lines.line[i], '<', "DETACHABLE"))
            ref.flags = CHAR_ACCESSORY_DETACHABLE;
        else if (TextLines_Is(lines.line[i], '<', "DETACHABLE2"))
            ref.flags = CHAR_ACCESSORY_DETACHABLE | CHAR_ACCESSORY_SECOND;
        else if (TextLines_Is(lines.line[i], '<', "HEAD_WOUND"))
            ref.flags = CHAR_ACCESSORY_HEAD_WOUND;
        else if (!TextLines_Is(lines.line[i], '<', "FIXED"))
            continue;
        const int32_t extra = ref.flags == CHAR_ACCESSORY_HEAD_WOUND ? 2 : 0;
        const char *values[4] = {};
        int32_t n = 0;
        while (n < 2 + extra && (values[n] = Next(lines, i + n)) != nullptr)
            ++n;
        if (n < 2 + extra)
            continue;
        Copy(ref.name, values[0]);
        Copy(ref.bone, values[1]);
        if (extra)
        {
            Copy(ref.animation, values[2]);
            Copy(ref.impact, values[3]);
        }
        if (!Grow(type->accessories, type->accessoryCount, ref))
            return;
        i += n;
    }
}

void ReadHeadWound(CharType *type, const GameTextLines &lines, int32_t at)
{
    int32_t i = at;
    const char *line = Next(lines, i);
    if (line && ReadTriple(line, &type->headWound[0]))
    {
        type->headWoundSet = 1;
        ++i;
        if (ReadTriple(Next(lines, i), &type->headWound[1]))
            ++i;
    }
    if ((line = Next(lines, i)) != nullptr)
    {
        Copy(type->headWoundLump, line);
        ++i;
        if ((line = Next(lines, i)) != nullptr)
            Copy(type->headWoundAnim, line);
    }
}

// After the sections: the skeleton's bones and weights, the animations bound to it, the bones
// the wounds read.
void Prepare(CharType *type)
{
    bzModel *model = type->bodyForm ? type->bodyForm->model : nullptr;
    if (!model)
    {
        char line[128];
        std::snprintf(line, sizeof line, "Char type '%s' has no model", type->name);
        bz_Debug_Text(line);
    }
    // The engine's model record carries no pivot to clear, and the engine prepares a model's
    // render geometry as it reads it from the container (or builds it then, when the file holds
    // none), so the body form's model comes here prepared; skeleton data it lacked was built
    // when its body form was taken in (GiveSkeletonData).
    const auto bone = [&](const char *name)
    {
        const int32_t b = FindBone(model, name);
        return static_cast<int16_t>(b < 0 ? 0 : b);
    };
    type->leftToe = bone("L Toe");
    type->rightToe = bone("R Toe");
    type->spine = bone("spine");
    type->spine1 = bone("spine1");
    if (FindBone(model, "spine2") >= 0)
    {
        type->spine2 = bone("spine2");
        type->spineWeights[0] = type->spineWeights[1] = type->spineWeights[2] = 1.0f / 3.0f;
    }
    else
    {
        type->spine2 = 0;
        type->spineWeights[0] = type->spineWeights[1] = 0.5f;
        type->spineWeights[2] = 0.0f;
    }
    const bzSkeleton *skeleton = model && model->part ? model->part->skeleton : nullptr;
    const int16_t bones[3] = {type->spine, type->spine1, type->spine2};
    // The neutral pose of the three spine bones, blended (forward z, up y).
    const bzV3 forward = {0.0f, 0.0f, 1.0f}, up = {0.0f, 1.0f, 0.0f};
    if (skeleton)
        bz_Skeleton_BlendPoses(model, nullptr, 3, bones, type->spineWeights, &forward, &up,
                               &type->spineFrame);
    for (auto &pair : type->sets)
        for (auto &set : pair)
            for (int32_t k = 0; k < set.count; ++k)
            {
                CharAnim *anim = set.anims[k];
                // An animation and a skeleton that both have bone names are matched through the
                // name map, whatever their counts. Otherwise the bones are read one by one in
                // the skeleton's order, which only means anything when the counts agree: an
                // animation of another count was made for another skeleton, and the spine bones'
                // places in it say nothing of where the body goes. Such an animation is left
                // without root motion.
                const bool readable =
                    anim->animation && skeleton &&
                    (anim->animation->boneCount == skeleton->boneCount ||
                     (anim->animation->nameTable >= 0 && skeleton->nameTable >= 0));
                if (anim->prepared || !readable)
                    continue;
                anim->prepared = 1;
                // The engine binds an animation to the skin's skeleton with the blend of the
                // spine bones through bz_Animation_ExtractRootMotion: the weighted spine gives
                // the root motion that the characters' movement reads. The weights are the
                // type's, so with "PREPROCESS" there is no further blend weight to take; only
                // the root track is moved to start at the origin.
                bz_Animation_ExtractRootMotion(anim->animation, model, 0, 3, bones,
                                               type->spineWeights, nullptr, nullptr);
                // The travel is not turned (bz_Animation_AlignTravel): a type file names no
                // direction of travel to turn it to (the triple of a "_SPECIFIC" key is the side
                // a hit came from, and a death animation must keep its own fall), and the
                // characters steer by turning their lumps (Character_Turn), which carries the
                // travel, whatever its direction in the file, round with the body.
                RootRelativeToMotion(anim->animation);
                if (type->flags & CHAR_TYPE_PREPROCESS)
                {
                    const bzV3 origin = {0, 0, 0};
                    bz_AnimTrack_MoveStartTo(anim->animation, &origin);
                }
            }
    type->headBone = static_cast<int16_t>(FindBone(model, "Bip01 Head"));
    type->spineBone = static_cast<int16_t>(FindBone(model, "Bip01 Spine1"));
    type->shot.vitalBone = type->headBone;
    type->shot.secondKeyBone = type->spineBone;
    type->shot.firstWoundBox = {type->headWound[0], type->headWound[1]};
    type->shot.firstWoundBoxSet = type->headWoundSet;
    type->shot.secondWoundBox = {type->heart[0], type->heart[1]};
    type->shot.female = type->female;
}

intptr_t FirstModel(bzLump *lump, void *user)
{
    bzModel *model = nullptr;
    if (lump->type == BZ_LUMP_TYPE_SKINNED_MODEL && lump->object)
        model = bz_Lump_GetSkinModel(static_cast<bzSkinInstance *>(lump->object));
    else if (lump->type == BZ_LUMP_TYPE_MODEL)
        model = static_cast<bzModel *>(lump->object);
    if (!model)
        return 0;
    *static_cast<bzModel **>(user) = model;
    return 1;
}

// A skinned body model read from a file that carries its source bones but whose header marks
// no skeleton block comes prepared but without skeleton data, so it could not be posed: the
// data is built here from its source bones (its render geometry is left as read). A model that
// has skeleton data already is left as it is, so a model shared with other body forms is built
// once. The skin lump's instance was made while the model had no skeleton, with room for no
// bone poses; it is made again to fit the skeleton before anything poses it.
intptr_t GiveSkeletonData(bzLump *lump, void *)
{
    bzSkinInstance *instance = nullptr;
    bzModel *model = nullptr;
    if (lump->type == BZ_LUMP_TYPE_SKINNED_MODEL && lump->object)
    {
        instance = static_cast<bzSkinInstance *>(lump->object);
        model = bz_Lump_GetSkinModel(instance);
    }
    else if (lump->type == BZ_LUMP_TYPE_MODEL)
        model = static_cast<bzModel *>(lump->object);
    if (!model || !model->part || model->part->skeleton || !model->vertexData ||
        !(model->vertexData->userWord & BZ_VDATA_BONES))
        return 0;
    if (bz_PrepareModelGeometry(model, BZ_PREPARE_SKELETON) != 0 || !model->part->skeleton)
        return 0;
    if (instance)
        if (bzSkinInstance *fitted = bz_Lump_CreateSkinInstance(model))
        {
            lump->object = fitted;
            bz_Lump_FreeSkinInstance(instance);
        }
    return 0;
}

void FreeType(CharType *type)
{
    for (auto &pair : type->sets)
        for (auto &set : pair)
            bz_MemFree(set.anims);
    // A skin is made with one reference, which the type holds; a lump that wears it takes and
    // drops its own. So the type releases each skin once: a second release would free a skin
    // that a character still wears.
    for (bzMaterial *skin : type->skins)
        if (skin)
            bz_ReleaseMaterial(skin);
    bz_MemFree(type->parts);
    bz_MemFree(type->accessories);
    bz_MemFree(type);
}
} // namespace

const char *Character_StateName(int32_t state)
{
    return state > 0 && state < CHAR_STATE_COUNT ? kStateNames[state] : "";
}

namespace
{
CharBodyForm *FindLoadedBodyForm(const char *name)
{
    for (int32_t i = 0; i < gTypes.formCount; ++i)
        if (bz_StrCompareNoCase(gTypes.forms[i]->name, name) == 0)
            return gTypes.forms[i];
    return nullptr;
}

// A new body form record of the lump (null: none), appended; null when the table is full.
CharBodyForm *AddBodyForm(const char *name, bzLump *lump)
{
    if (gTypes.formCount >= CHAR_BODY_FORM_MAX)
        return nullptr;
    auto *form = static_cast<CharBodyForm *>(bz_MemAlloc(sizeof(CharBodyForm), BZ_MEM_CLEAR));
    if (!form)
        return nullptr;
    Copy(form->name, name);
    form->lump = lump;
    if (form->lump)
    {
        form->lump->queryFlags |= GAME_LUMP_SHOOTABLE;
        bz_Lump_Walk(form->lump, GiveSkeletonData, nullptr);
        bz_Lump_Walk(form->lump, FirstModel, &form->model);
        if (form->model && form->model->part && form->model->part->entryCount > 0 &&
            form->model->part->entries[0].material)
            form->materialId = form->model->part->entries[0].material->materialWord;
    }
    gTypes.forms[gTypes.formCount++] = form;
    return form;
}
} // namespace

// A body form's lump tree is loaded as it stands and shared by every type and character that
// uses it. Three things are done otherwise than a body form's load might do them:
// - no update callback goes on its lump: the worn accessories and the head wound are kept on
//   their bones by each character's own step (Character_Update runs
//   Character_UpdateAccessories every frame of the event), so they follow their bones whether
//   or not the figure is drawn, as the shots' ray queries and the replay need;
// - its model keeps its own materials: each character's skin lump wears its type's skin over
//   them, and a type without a "SKIN" section still draws with them (released, that figure
//   would have nothing to draw with);
// - so no loading flag asks for a fresh copy of the model: nothing of the shared model is
//   changed but for skeleton data it lacked, which only adds to it (GiveSkeletonData).
CharBodyForm *Character_FindBodyForm(const char *name)
{
    if (!name || !name[0])
        return nullptr;
    if (CharBodyForm *form = FindLoadedBodyForm(name))
        return form;
    if (gTypes.formCount >= CHAR_BODY_FORM_MAX)
        return nullptr;
    char path[GAME_PATH_SIZE];
    bzLump *lump = nullptr;
    if (Path_MakeDataFilePath(path, "CHARACTERS\\BODYFORMS", name, "Bodyform"))
        lump = bz_Lump_LoadCNT(path);
    return AddBodyForm(name, lump);
}

CharBodyForm *Character_AddBodyForm(const char *name, bzLump *lump)
{
    if (!name || !name[0] || FindLoadedBodyForm(name) || gTypes.formCount >= CHAR_BODY_FORM_MAX)
    {
        bz_Lump_DestroyTree(lump);
        return nullptr;
    }
    return AddBodyForm(name, lump);
}

CharType *Character_LoadType(const char *name)
{
    if (!name || gTypes.typeCount >= CHAR_TYPE_MAX)
        return nullptr;
    bzTextReader *reader = Path_OpenDataTextFile(name, "CHARACTERS\\TYPES");
    if (!reader)
    {
        bz_SetErrorOrigin("Character.c", 0, __LINE__);
        bz_ReportError("Can't load char type", "Name = %s", name);
        return nullptr;
    }
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);
    auto *type = static_cast<CharType *>(bz_MemAlloc(sizeof(CharType), BZ_MEM_CLEAR));
    if (!type)
    {
        TextLines_Free(&lines);
        return nullptr;
    }
    Copy(type->name, name);
    type->index = gTypes.typeCount;
    type->heart[0] = {0.001536f, -0.035732f, -0.059821f};
    type->heart[1] = {0.121536f, 0.084268f, 0.060179f};
    int32_t at = TextLines_FindSection(&lines, "BODYFORM");
    if (const char *line = Next(lines, at))
        type->bodyForm = Character_FindBodyForm(line);
    if ((at = TextLines_FindSection(&lines, "ANIMATIONS")) >= 0)
        ReadAnimations(type, lines, at);
    if (const char *line = Next(lines, TextLines_FindSection(&lines, "SEX")))
        type->female = bz_StrCompareNoCase(line, "FEMALE") == 0;
    // Both triples or neither: they are the corners of the second wound box that the shots
    // test, and the engine's pair reader would keep the first when the second line is missing,
    // joining a corner of the file to one of the default box.
    if ((at = TextLines_FindSection(&lines, "HEART")) >= 0)
    {
        bzV3 a, b;
        if (ReadTriple(Next(lines, at), &a) && ReadTriple(Next(lines, at + 1), &b))
            type->heart[0] = a, type->heart[1] = b;
    }
    const char *const skinSections[3] = {"SKIN", "ALERTED_SKIN", "DEAD_SKIN"};
    const int32_t skinOrder[3] = {CHAR_SKIN_NORMAL, CHAR_SKIN_DEAD, CHAR_SKIN_ALERTED};
    for (const int32_t skin : skinOrder)
        if (const char *line = Next(lines, TextLines_FindSection(&lines, skinSections[skin])))
            type->skins[skin] = MakeSkin(type, line);
    if ((at = TextLines_FindSection(&lines, "BODY_PARTS")) >= 0)
        ReadBodyParts(type, lines, at);
    if ((at = TextLines_FindSection(&lines, "ACCESSORIES")) >= 0)
        ReadAccessories(type, lines, at);
    if ((at = TextLines_FindSection(&lines, "HEAD_WOUND_DETAILS")) >= 0)
        ReadHeadWound(type, lines, at);
    if (TextLines_FindSection(&lines, "PREPROCESS") >= 0)
        type->flags |= CHAR_TYPE_PREPROCESS;
    TextLines_Free(&lines);
    Prepare(type);
    gTypes.types[gTypes.typeCount++] = type;
    gCharTypeHooks.buildRagdollTemplate(type);
    return type;
}

CharType *Character_FindType(const char *name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < gTypes.typeCount; ++i)
        if (bz_StrCompareNoCase(gTypes.types[i]->name, name) == 0)
            return gTypes.types[i];
    return Character_LoadType(name);
}

int32_t CharType_Count()
{
    return gTypes.typeCount;
}

CharType *CharType_Get(int32_t index)
{
    return index >= 0 && index < gTypes.typeCount ? gTypes.types[index] : nullptr;
}

const CharBodyPart *Character_FindBodyPart(const Character *c, int32_t bone, const bzV3 *p)
{
    const CharType *type = c ? c->type : nullptr;
    if (!type || !p)
        return nullptr;
    for (int32_t i = 0; i < type->partCount; ++i)
    {
        const CharBodyPart &part = type->parts[i];
        if (part.bone != bone)
            continue;
        if (part.sphere)
        {
            const float dx = p->x - part.centre.x, dy = p->y - part.centre.y,
                        dz = p->z - part.centre.z;
            if (dx * dx + dy * dy + dz * dz <= part.radius * part.radius)
                return &part;
        }
        else if (p->x >= part.box.min.x && p->x < part.box.max.x && p->y >= part.box.min.y &&
                 p->y < part.box.max.y && p->z >= part.box.min.z && p->z < part.box.max.z)
            return &part;
    }
    return nullptr;
}

const char *Character_GetBodyPartName(const CharBodyPart *part)
{
    return part ? part->name : nullptr;
}

void CharType_Clear()
{
    gCharTypeHooks.freeAccessoryTypes();
    for (int32_t i = 0; i < gTypes.typeCount; ++i)
        FreeType(gTypes.types[i]);
    // A body form's model parts hold no animation pointers here (the skin instances hold the
    // playing animations and go with the lumps), so the form is freed by destroying its tree,
    // which drops the model's reference and frees it with its lumps and octree.
    for (int32_t i = 0; i < gTypes.formCount; ++i)
    {
        bz_Lump_DestroyTree(gTypes.forms[i]->lump);
        bz_MemFree(gTypes.forms[i]);
    }
    gTypes = CharTypeTable{};
    CharAnim_Clear();
}
