#include "game/world/Accessories.h"

#include "core/Strings.h"
#include "game/common/GameState.h"
#include "core/Callback.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "game/world/ActiveItems.h"
#include "game/common/DataPaths.h"
#include "game/common/GameContext.h"
#include "game/common/Settings.h"
#include "game/view/GameSound.h"
#include "game/world/PhysicsHooks.h"
#include "game/world/Impacts.h"
#include "game/common/TextLines.h"
#include "game/view/ViewPorts.h"
#include "models/Material.h"
#include "models/Model.h"
#include "dynamics/Dynamics.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "collision/DynamicsLink.h"
#include "collision/Form.h"
#include "collision/FormFit.h"
#include "scene/Bounds.h"
#include "collision/HullFromModel.h"
#include "collision/ShapeRay.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Anim.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "scene/ParticleSystem.h"
#include "sound/SoundSource.h"
#include "text/Text.h"

#include <source_location>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

AccessoryState gAccessories;
const AccessoryDynamicsCallbackRow gAccessoryDynamicsCallbacks[ACCESSORY_DYNAMICS_CALLBACKS] = {
    {"RotateToFollowAnimation", RotateToFollowAnimation}};

namespace
{
constexpr const char *kSessionName = "Accessory Broken";
constexpr const char *kOrigin = "Source\\Common\\Accessories";

// The origin is the line of the failing step, the caller's, not this helper's.
void Report(const char *caption, const char *format, const char *a, const char *b = "",
            std::source_location where = std::source_location::current())
{
    bz_SetErrorOrigin(kOrigin, 0, static_cast<int32_t>(where.line()));
    bz_ReportError(caption, format, a, b);
}

bool Is(const char *line, const char *key)
{
    return TextLines_Is(line, '<', key) != 0;
}

// The value line after a key: missing when it is a heading, a key or a block end. A "{" counts
// as missing too: it opens a block (the children's) and is never a value; taken as one, a key
// with its value left out would swallow the block's bracket and unbalance the children.
const char *Value(const GameTextLines &lines, int32_t key)
{
    const int32_t at = key + 1;
    if (at >= lines.count)
        return nullptr;
    const char c = lines.line[at][0];
    return c == '<' || c == '[' || c == '}' || c == '{' ? nullptr : lines.line[at];
}

void Copy(char *out, const char *text)
{
    TextLines_Copy(out, text ? text : "", ACCESSORY_NAME_SIZE);
}

// Marks every lump of the tree as an accessory (the root) or its parts, of the row. The parts
// are marked for every type, with or without a text file or a body: the detail level and the
// reset find a part by this mark (a part named "2Leaves" is hidden below complexity 2 on any
// accessory). What makes a part count for bullets and collisions is the part marks in the query
// bits, and those only a type with a body gets (MarkParts).
void MarkTree(bzLump *root, int32_t row)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
    {
        const uint32_t kind = l == root ? ACCESSORY_KIND_INSTANCE : ACCESSORY_KIND_PART;
        l->idWord = (l->idWord & ~(ACCESSORY_ROW_MASK | 3u)) | kind |
                    (static_cast<uint32_t>(row) << ACCESSORY_ROW_SHIFT);
    }
}

// The parts of the tree (the lumps marked as parts) carry the part marks in their query bits.
void MarkParts(bzLump *root)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if ((l->idWord & 3u) == ACCESSORY_KIND_PART)
            l->queryFlags |= ACCESSORY_PART_MARKS;
}

bzLump *LoadFrom(const char *folder, const char *name)
{
    char path[GAME_PATH_SIZE];
    return Path_MakeDataPath(path, name, folder) ? bz_Lump_LoadCNT(path) : nullptr;
}

// The type's folder and master lump: the level's "ACCESSORIES", the environment's, then the
// common one under "TRACKS".
bzLump *FindType(const char *name, const char *environment, const char *level, char *folder)
{
    // The level's and the environment's folders, when named, then the common one.
    const char *const owners[3] = {level, environment, nullptr};
    const char *const bases[3] = {"TRACKS\\LEVELS", "TRACKS\\ENVIRONMENTS", "TRACKS"};
    for (int32_t i = 0; i < 3; ++i)
    {
        if (i < 2 && (!owners[i] || !owners[i][0]))
            continue;
        if (i < 2)
            std::snprintf(folder, GAME_PATH_SIZE, "%s\\%s\\%s", bases[i], owners[i], "ACCESSORIES");
        else
            std::snprintf(folder, GAME_PATH_SIZE, "%s\\%s", bases[i], "ACCESSORIES");
        if (bzLump *lump = LoadFrom(folder, name))
            return lump;
    }
    return nullptr;
}

// A container named by the value line or by the default name, from the type's folder.
bzLump *Optional(const GameTextLines &lines, int32_t key, const char *folder, const char *fallback)
{
    const char *named = Value(lines, key);
    return LoadFrom(folder, named ? named : fallback);
}

bool ReadColour(const char *line, int32_t skip, int32_t count, float *out)
{
    char copy[GAME_LINE_SIZE];
    TextLines_Copy(copy, line, GAME_LINE_SIZE);
    // The keyword and the material name go before the numbers.
    char *at = copy;
    for (int32_t i = 0; i < skip && at; ++i)
    {
        at = std::strpbrk(at, " \t,");
        while (at && (*at == ' ' || *at == '\t' || *at == ','))
            ++at;
    }
    return at && TextLines_Floats(at, out, count) == count;
}

uint32_t Rgb(const float *c)
{
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
    return 0xFF000000u | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

void ReadColours(AccessoryType &t, const GameTextLines &lines, int32_t at)
{
    struct Kind
    {
        const char *word;
        uint32_t kind;
        int32_t numbers;
    };
    const Kind kinds[] = {{"RANDOM_DIFFUSE_RGB", 2, 6},
                          {"RANDOM_DIFFUSE_HSL", 4, 6},
                          {"DIFFUSE_RGB", 1, 3},
                          {"DIFFUSE_HSL", 4, 3}};
    for (int32_t i = at + 1; i < lines.count && lines.line[i][0] != '['; ++i)
    {
        const char *line = lines.line[i];
        const Kind *kind = nullptr;
        for (const Kind &k : kinds)
            if (bz_StrCompareNoCase(line, k.word, static_cast<int32_t>(std::strlen(k.word))) == 0 &&
                !std::isalnum(static_cast<unsigned char>(line[std::strlen(k.word)])) &&
                line[std::strlen(k.word)] != '_')
            {
                kind = &k;
                break;
            }
        if (!kind)
            continue;
        char material[ACCESSORY_NAME_SIZE] = {};
        std::sscanf(line + std::strlen(kind->word), " %31[^ \t,]", material);
        float v[6] = {};
        if (!material[0] || !ReadColour(line, 2, kind->numbers, v))
            continue;
        if (!bz_FindMaterial(material))
        {
            Report("Accessory material not found", "Name = %s", material);
            continue;
        }
        AccessoryColourVariation c = {};
        c.kind = kind->kind;
        Copy(c.material, material);
        if (kind->kind == 4)
        {
            std::copy(v, v + 3, c.hslMin);
            std::copy(kind->numbers == 6 ? v + 3 : v, (kind->numbers == 6 ? v + 3 : v) + 3,
                      c.hslMax);
        }
        else
        {
            c.first = Rgb(v);
            c.second = kind->numbers == 6 ? Rgb(v + 3) : c.first;
        }
        // The type's variations stand together at the end of the shared table while it loads.
        if (t.colourCount == 0)
            t.firstColour = gAccessories.colourCount;
        AccessoryColourVariation *own = gAccessories.colours + t.firstColour;
        int32_t slot = t.colourCount;
        for (int32_t k = 0; k < t.colourCount; ++k)
            if (bz_StrCompareNoCase(own[k].material, material) == 0)
                slot = k;
        if (slot == t.colourCount)
        {
            if (gAccessories.colourCount >= ACCESSORY_COLOUR_MAX)
            {
                Report("Accessory", "Too many colour variations %s,%s", t.name, material);
                continue;
            }
            ++gAccessories.colourCount;
            ++t.colourCount;
        }
        own[slot] = c;
    }
}

// The first particle system of a tree, or null.
bzParticleSystem *FirstSystem(bzLump *root)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if (l->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && l->object)
            return static_cast<bzParticleSystem *>(l->object);
    return nullptr;
}

// The type's key-frame animation: "<name>.rba" in its folder. A missing or damaged file leaves
// the type without one and is no loader error: the type loads on and its instances stand still
// (a report would end the game over a piece of scenery that only moves). The developer text
// says which file it was.
bzKeyAnim *LoadAnimation(const AccessoryType &t, const char *name, const char *folder)
{
    char file[GAME_PATH_SIZE], path[GAME_PATH_SIZE];
    bzKeyAnim *anim = nullptr;
    const bool named =
        std::snprintf(file, sizeof file, "%s.rba", name ? name : "") < GAME_PATH_SIZE;
    if (named && name && Path_MakeDataPath(path, file, folder))
        anim = bz_Anim_Load(path, nullptr, nullptr);
    if (!anim)
    {
        char line[GAME_PATH_SIZE + 4 * ACCESSORY_NAME_SIZE];
        std::snprintf(line, sizeof line, "Accessory %s: animation %s not loaded", t.name, file);
        bz_Debug_Text(line);
    }
    return anim;
}

// The type file being read: its lines, its name and its folder.
struct TypeFile
{
    const GameTextLines &lines;
    const char *name;
    const char *folder;
};

// The shape reference that follows the key on line i of the type file (the dynamics' shape
// text, "(no_shape)" for none), read by the dynamics' own reader from the file itself, so that
// it stands in the file as written; it goes to the type the key applies to (after
// "<lump_name>" another type than the file's own). The first one a type is given is its.
void ReadReplacementShape(AccessoryType &t, const TypeFile &file, int32_t i)
{
    if (t.replacementShape)
        return;
    bzTextReader *reader = Path_OpenDataTextFile(file.name, file.folder);
    if (!reader)
        return;
    if (TextLines_SkipPast(reader, i))
        bz_DynIO_ReadShapeRef(reader, &t.replacementShape, BZ_DYNIO_NAMED);
    bz_Text_Close(reader);
}

void ReadAppKey(AccessoryType &t, const TypeFile &file, int32_t i)
{
    const GameTextLines &lines = file.lines;
    const char *folder = file.folder;
    const char *key = lines.line[i];
    const char *value = Value(lines, i);
    float f = 0.0f;
    const bool number = value && TextLines_Floats(value, &f, 1) == 1 && std::isfinite(f);
    if (Is(key, "PART_OF_WORLD"))
    {
        // Solid at once, whichever type the key applies to: the type after "<lump_name>" was
        // loaded before this file and gets no other chance at the body bit and the part marks.
        t.flags |= ACCESSORY_FLAG_SOLID_BODY;
        t.lump->idWord |= ACCESSORY_BODY_BIT;
        MarkParts(t.lump);
    }
    else if (Is(key, "STUMP_LUMP"))
        t.stump = t.stump ? t.stump : LoadFrom(folder, "stump");
    else if (Is(key, "SNAPPED_LUMP"))
        t.snapped = t.snapped ? t.snapped : Optional(lines, i, folder, "snapped");
    else if (Is(key, "SNAPPED_SHAPE"))
    {
        ReadReplacementShape(t, file, i);
        t.flags |= ACCESSORY_FLAG_SNAPPED_SHAPE;
    }
    else if (Is(key, "SNAP_PARTICLES") || Is(key, "BROKEN_PARTICLES"))
    {
        if (!t.particles && (t.particles = Optional(lines, i, folder, "PARTICLES")))
            if (const bzParticleSystem *s = FirstSystem(t.particles))
                t.particleRate = s->emissionRate;
        t.flags |= Is(key, "SNAP_PARTICLES")
                       ? ACCESSORY_FLAG_SNAP_PARTICLES
                       : ACCESSORY_FLAG_BROKEN_PARTICLES | ACCESSORY_FLAG_BREAKABLE;
    }
    else if (Is(key, "BREAKABLE") || Is(key, "broken_lump"))
    {
        if (!t.broken)
            t.broken = Optional(lines, i, folder, "broken");
        t.flags |= ACCESSORY_FLAG_BREAKABLE;
    }
    else if (Is(key, "unbroken_material"))
    {
        // The material's name, and on the line after it the name of the lumps that take it
        // (every lump of the master's tree without one). Put on after the block. A material
        // that is not loaded is passed by, the lumps keeping their own: no loader error ends
        // the game over a colour; the developer text says which it was.
        t.unbrokenMaterial = value ? bz_FindMaterial(value) : nullptr;
        if (value && !t.unbrokenMaterial)
        {
            char line[3 * ACCESSORY_NAME_SIZE + GAME_LINE_SIZE];
            std::snprintf(line, sizeof line, "Accessory %s: unbroken material %s not found", t.name,
                          value);
            bz_Debug_Text(line);
        }
        Copy(t.unbrokenLump, value ? Value(lines, i + 1) : nullptr);
    }
    else if (Is(key, "broken_material"))
    {
        if (value)
            t.brokenMaterial = bz_FindMaterial(value);
        t.flags |= ACCESSORY_FLAG_BREAKABLE;
    }
    else if (Is(key, "broken_threshold"))
    {
        t.threshold = number ? f : 0.0f;
        t.flags |= ACCESSORY_FLAG_BREAKABLE;
    }
    else if (Is(key, "broken_sound"))
    {
        Copy(t.brokenSound, value);
        if (value && !t.brokenSoundSet)
            t.brokenSoundSet = Sound_LoadBank(value, 0.0f, 1);
    }
    else if (Is(key, "broken_substance"))
    {
        // A substance name that is none of the table's is the default substance.
        char name[ACCESSORY_NAME_SIZE] = {};
        int32_t *p = t.brokenSubstanceParameters;
        if (value && std::sscanf(value, "%31[^ \t,]%*[ \t,]%d%*[ \t,]%d", name, &p[0], &p[1]) >= 1)
        {
            t.hasBrokenSubstance = 1;
            t.brokenSubstance = bz_Substance_FindByName(name);
        }
    }
    else if (Is(key, "shot_filter"))
    {
        char name[ACCESSORY_NAME_SIZE] = {};
        if (value)
            std::sscanf(value, "%31[^ \t,]%*[ \t,]%d", name, &t.shotFilterValue);
        Copy(t.shotFilter, name);
    }
    else if (Is(key, "disappears_when_broken"))
        t.flags |= ACCESSORY_FLAG_DISAPPEARS | ACCESSORY_FLAG_BREAKABLE;
    else if (Is(key, "broken_shape"))
    {
        ReadReplacementShape(t, file, i);
        t.flags |= ACCESSORY_FLAG_BROKEN_SHAPE | ACCESSORY_FLAG_BREAKABLE;
    }
    else if (Is(key, "key_frame_animation"))
    {
        if (!t.animation)
            t.animation = LoadAnimation(t, value, folder);
        t.animationSpeed = t.animationSpeed == 0.0f ? 1.0f : t.animationSpeed;
    }
    else if (Is(key, "play_animation"))
        t.flags |= ACCESSORY_FLAG_PLAY_ANIMATION;
    else if (Is(key, "animation_speed"))
        t.animationSpeed = number ? f : t.animationSpeed;
    else if (Is(key, "SPARKING"))
    {
        char name[ACCESSORY_NAME_SIZE] = {};
        if (value)
            std::sscanf(value, "%31[^ \t,]%*[ \t,]%f", name, &t.sparkingValue);
        Copy(t.sparking, name);
    }
    else if (Is(key, "STOP_SINKING_INTO_GROUND"))
        t.lumpFlags |= ACCESSORY_LUMP_NO_SINKING;
    else if (Is(key, "DRIVABLE_ON"))
        t.flags |= ACCESSORY_FLAG_DRIVABLE;
    else if (Is(key, "FORCE_FACTOR"))
        t.forceFactor = number ? f : t.forceFactor;
    else if (Is(key, "dynamics_call_back"))
    {
        t.dynamicsCallback = nullptr;
        for (const AccessoryDynamicsCallbackRow &row : gAccessoryDynamicsCallbacks)
            if (value && bz_StrCompareNoCase(value, row.name) == 0)
                t.dynamicsCallback = row.function;
        if (!t.dynamicsCallback)
            Report("<dynamics_call_back>", "%s%s", value ? value : "", "");
    }
    else
        Report("Accessory", "Unkown APP_DATA sub heading %s%s", key, "");
}

// The type's "<unbroken_material>" on its master lump's tree: on the lumps of the named lump's
// name, or on every lump without a name.
void ApplyUnbrokenMaterial(bzLump *root, const AccessoryType &t)
{
    if (!t.unbrokenMaterial || !root)
        return;
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if (!t.unbrokenLump[0] || bz_StrCompareNoCase(l->name, t.unbrokenLump) == 0)
            bz_Lump_SetMaterial(l, t.unbrokenMaterial);
}

// The row whose master lump has the name, or null.
AccessoryType *TypeOfLump(const char *name)
{
    for (int32_t r = 0; name && r < gAccessories.typeCount; ++r)
        if (bzLump *lump = gAccessories.types[r].lump;
            lump && bz_StrCompareNoCase(lump->name, name) == 0)
            return &gAccessories.types[r];
    return nullptr;
}

// The keys of the section apply to the type being read, or, after "<lump_name>", to the type
// whose master lump has that name; with none of that name they apply to nothing.
void ReadAppData(AccessoryType &t, const GameTextLines &lines, int32_t at, const char *folder)
{
    const TypeFile file = {lines, t.name, folder};
    AccessoryType *target = &t;
    for (int32_t i = at + 1; i < lines.count && lines.line[i][0] != '['; ++i)
    {
        const char *key = lines.line[i];
        if (key[0] != '<')
            continue;
        if (Is(key, "lump_name"))
        {
            const char *name = Value(lines, i);
            target = TypeOfLump(name);
            if (!target)
            {
                bz_SetErrorOrigin(kOrigin, 0, __LINE__);
                bz_ReportError("Accessories", "Could not find lump %s for accessory %s",
                               name ? name : "", t.name);
            }
        }
        else if (target)
            ReadAppKey(*target, file, i);
    }
    // After the block: the unbroken materials go on the master lumps the keys named.
    for (int32_t r = 0; r < gAccessories.typeCount; ++r)
        ApplyUnbrokenMaterial(gAccessories.types[r].lump, gAccessories.types[r]);
}

// The type's "[DYNAMICS]" section: the master lump's body, read by the dynamics' own reader
// (only while the mechanics run). Its instances get bodies of its pool.
void ReadBody(AccessoryType &t, const char *folder)
{
    if (!bz_Mech_IsUp() || bz_Mech_Body(t.lump))
        return;
    bzTextReader *reader = Path_OpenDataTextFile(t.name, folder);
    if (!reader)
        return;
    const bzDynElement *made = nullptr;
    if (bz_Text_FindSection(reader, "DYNAMICS", 0))
    {
        made = bz_DynIO_ReadObject(reader, t.lump);
        // The description ends at a closing bracket or the next heading; a line after it up to
        // the next heading that is neither a key nor a closing bracket is reported (comment
        // lines are not lines of the file's content).
        while (const char *line = bz_Text_ReadLine(reader))
        {
            if (line[0] == '[')
                break;
            if (line[0] != '<' && line[0] != '}' && line[0] != '/')
                Report("Accessory Error", "%s,%s", t.name, line);
        }
    }
    bz_Text_Close(reader);
    if (made && made != t.lump->dynamicsElement)
    {
        // The section names another lump of the master's tree: a type file may, and it is
        // passed by with a developer line, not reported. That lump is not made a type of its
        // own: it would have no instances (every instance record is a placed entry's clone of
        // a master lump) and so nothing for a pool to bind; a piece that moves by itself is
        // placed as a child entry of its own type, which gives it its row, its instance
        // records and its pool. The body just made on it goes again: a clone takes no body,
        // so it would reach no instance, and it would stay in the world where the master
        // lump's tree stands, out of sight, for bodies to meet.
        for (bzLump *l = t.lump; l; l = bz_Lump_NextPreOrder(l, t.lump))
            if (l != t.lump && l->dynamicsElement == made)
            {
                char line[3 * ACCESSORY_NAME_SIZE + 64];
                std::snprintf(line, sizeof line,
                              "Accessory %s: [DYNAMICS] names its part %s, given no body", t.name,
                              l->name);
                bz_Debug_Text(line);
                bz_Mech_Destroy(l);
                break;
            }
        return;
    }
    if (!made || !bz_Mech_Body(t.lump))
    {
        // A section that made nothing: no body of the type's.
        Report("Accessory", "%s,%s", t.name, "[DYNAMICS]");
        return;
    }
    // Nearly coplanar faces of its shapes (within 0.1 degrees) are merged, the form's bounds
    // recomputed when any shape changed (the shapes themselves come back prepared).
    if (BZDObject *body = bz_Mech_Body(t.lump); body && body->form)
    {
        int32_t changed = 0;
        for (bzShape *shape = body->form->firstShape; shape; shape = shape->next)
            changed |= bz_Form_Transform(shape, ACCESSORY_FLATTEN_DEGREES);
        if (changed)
            bz_Form_CalcBounds(body->form, 0);
    }
    // The master body is a template only: out of the world until its instances need one.
    bz_Mech_RemoveFromWorld(t.lump);
    t.flags |= ACCESSORY_FLAG_SOLID_BODY;
    t.lump->idWord |= ACCESSORY_BODY_BIT;
}

// 1 when the type has a text file (read), 0 when it has none. The file is read into lines once;
// each kind of section is then read in its own pass over them, from the first line, every
// section of the kind in file order: the body, the keys, the not-solid mark and the colour
// variations, and a last pass reports the headings of no kind.
int32_t ReadTypeFile(AccessoryType &t, const char *folder)
{
    bzTextReader *reader = Path_OpenDataTextFile(t.name, folder);
    if (!reader)
        return 0; // no text file: a plain accessory
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);
    const char *const kinds[] = {"DYNAMICS", "APP_DATA", "NOT_SOLID", "EXCITING_THINGS"};
    constexpr int32_t kKinds = static_cast<int32_t>(std::size(kinds));
    for (int32_t pass = 0; pass <= kKinds; ++pass)
        for (int32_t i = 0; i < lines.count; ++i)
        {
            const char *line = lines.line[i];
            if (line[0] != '[')
                continue;
            int32_t kind = 0;
            while (kind < kKinds && !TextLines_Is(line, '[', kinds[kind]))
                ++kind;
            if (kind != pass)
                continue;
            switch (kind)
            {
            case 0: ReadBody(t, folder); break;
            case 1: ReadAppData(t, lines, i, folder); break;
            case 2: t.flags |= ACCESSORY_FLAG_NOT_SOLID; break;
            case 3: ReadColours(t, lines, i); break;
            default: Report("Accessory", "Unknown heading %s%s", line, ""); break;
            }
        }
    TextLines_Free(&lines);
    return 1;
}

uint32_t NextRandom()
{
    uint32_t &s = gAccessories.randomState;
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

float Between(float a, float b)
{
    return a + (b - a) * static_cast<float>(NextRandom() & 0xFFFF) / 65535.0f;
}

void HslToRgb(float h, float s, float l, float *rgb)
{
    h = std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f) / 60.0f;
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    const float m = l - c * 0.5f;
    const int32_t sector = static_cast<int32_t>(h) % 6;
    const float table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    for (int32_t k = 0; k < 3; ++k)
        rgb[k] = table[sector][k] + m;
}

// The colour a variation gives, 0 to 1 a channel.
void VariationColour(const AccessoryColourVariation &c, float *rgb)
{
    if (c.kind == 4)
    {
        HslToRgb(Between(c.hslMin[0], c.hslMax[0]), Between(c.hslMin[1], c.hslMax[1]),
                 Between(c.hslMin[2], c.hslMax[2]), rgb);
        return;
    }
    for (int32_t k = 0; k < 3; ++k)
    {
        const float a = static_cast<float>(c.first >> (16 - 8 * k) & 0xFF);
        const float b = static_cast<float>(c.second >> (16 - 8 * k) & 0xFF);
        rgb[k] = (c.kind == 2 ? Between(a, b) : a) / 255.0f;
    }
}

// The instance's coloured copy of the original, made with the colour (0 to 1 a channel).
void AddColourCopy(AccessoryInstanceData &in, bzMaterial *original, const float *rgb)
{
    for (int32_t k = 0; k < in.copyCount; ++k)
        if (gAccessories.copies[in.firstCopy + k].original == original)
            return;
    if (gAccessories.copyCount >= ACCESSORY_COLOUR_COPY_MAX)
    {
        Report("Accessory", "Too many coloured accessories %s,%s", in.lump->name,
               original->shortName ? original->shortName : "");
        return;
    }
    bzMaterial *copy = bz_DuplicateMaterial(original);
    if (!copy)
        return;
    copy->red = rgb[0];
    copy->green = rgb[1];
    copy->blue = rgb[2];
    bz_UpdateMaterial(copy, BZ_MATUPDATE_ALL);
    gAccessories.copies[gAccessories.copyCount++] = {original, copy};
    ++in.copyCount;
}

// The first material the models of the tree draw with, or null.
bzMaterial *FirstMaterial(bzLump *root)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if (const bzModel *model = l->type == BZ_LUMP_TYPE_MODEL ? bz_Lump_GetModel(l) : nullptr)
            if (model->part && model->part->entryCount > 0 && model->part->entries &&
                model->part->entries[0].material)
                return model->part->entries[0].material;
    return nullptr;
}

// Each model of the tree below the root that draws with a material the instance has a coloured
// copy of gets a model of its own drawing with the copy in the original's place; its other
// materials and pictures stay as they are. Accessories hung below the instance keep their own.
void RecolourTree(const AccessoryInstanceData &in, bzLump *root)
{
    if (in.copyCount == 0)
        return;
    const AccessoryColourCopy *copies = gAccessories.copies + in.firstCopy;
    for (bzLump *l = root; l;)
    {
        if (l != in.lump && (l->idWord & 3u) == ACCESSORY_KIND_INSTANCE)
        {
            l = bz_Lump_NextSkipChildren(l, root);
            continue;
        }
        bzModel *model = l->type == BZ_LUMP_TYPE_MODEL ? bz_Lump_GetModel(l) : nullptr;
        bool uses = false;
        for (int32_t k = 0; model && k < in.copyCount; ++k)
            uses = uses || bz_ModelUsesMaterial(model, copies[k].original);
        if (uses)
        {
            if (bzModel *own = bz_DuplicateModel(model))
            {
                own->nameHash = 0; // never found in place of the file's model by a later load
                for (int32_t k = 0; k < in.copyCount; ++k)
                    bz_ReplaceModelMaterial(own, copies[k].copy, copies[k].original);
                bz_Lump_SetObject(l, own);
                bz_ReleaseModel(own); // the lump holds it now
            }
            else
                Report("Accessory", "No coloured model for %s%s", in.lump->name, "");
        }
        l = bz_Lump_NextPreOrder(l, root);
    }
}

// The instance's coloured copies: one for each material its type's colour variations name; an
// instance colour takes the place of the variations' colours, and without a variation it
// colours the first material of the instance's models.
void ApplyColours(AccessoryInstanceData &in, const AccessoryType &t, const float *instanceColour)
{
    in.firstCopy = gAccessories.copyCount;
    in.copyCount = 0;
    for (int32_t k = 0; k < t.colourCount; ++k)
    {
        const AccessoryColourVariation &c = gAccessories.colours[t.firstColour + k];
        bzMaterial *original = bz_FindMaterial(c.material);
        if (!original)
            continue;
        float rgb[3];
        VariationColour(c, rgb);
        if (instanceColour)
            for (int32_t j = 0; j < 3; ++j)
                rgb[j] = instanceColour[j] / 255.0f;
        AddColourCopy(in, original, rgb);
    }
    if (t.colourCount == 0 && instanceColour)
        if (bzMaterial *original = FirstMaterial(in.lump))
        {
            const float rgb[3] = {instanceColour[0] / 255.0f, instanceColour[1] / 255.0f,
                                  instanceColour[2] / 255.0f};
            AddColourCopy(in, original, rgb);
        }
    RecolourTree(in, in.lump);
}

// Accessories_LoadInstance with depth, the "<CHILDREN>" blocks the section stands in.
bzLump *LoadInstance(const GameTextLines &lines, int32_t heading, const char *environment,
                     const char *level, bzLump *parent, int32_t depth, int32_t *next);

// The "<CHILDREN>" block after the key: each "[ACCESSORY]" section in it, with the parent; the
// line after the block (or the lines' end when its brackets do not balance).
int32_t ReadChildren(const GameTextLines &lines, int32_t key, const char *environment,
                     const char *level, bzLump *parent, int32_t depth, bool *balanced)
{
    int32_t i = key + 1;
    *balanced = false;
    if (i >= lines.count || lines.line[i][0] != '{')
        return i;
    ++i;
    while (i < lines.count)
    {
        const char *line = lines.line[i];
        if (line[0] == '}')
        {
            *balanced = true;
            return i + 1;
        }
        if (TextLines_Is(line, '[', "ACCESSORY"))
            LoadInstance(lines, i, environment, level, parent, depth + 1, &i);
        else
            ++i;
    }
    return i;
}

// The line after the curly-bracket block that follows the key (the lines' end when its brackets
// do not balance), or the line after the key when no block follows.
int32_t SkipBlock(const GameTextLines &lines, int32_t key)
{
    int32_t i = key + 1;
    if (i >= lines.count || lines.line[i][0] != '{')
        return i;
    for (int32_t open = 0; i < lines.count; ++i)
    {
        open += lines.line[i][0] == '{';
        open -= lines.line[i][0] == '}';
        if (open == 0)
            return i + 1;
    }
    return i;
}

// What a break and the particles of the instance need, made as it is placed (below).
void MakeSpares(AccessoryInstanceData &in);

AccessoryInstanceData *Accessories_InitInstance(int32_t row, const char *name, const bzM34 &matrix,
                                                bzLump *parent, const float *colour)
{
    AccessoryType &t = gAccessories.types[row];
    if (gAccessories.instanceCount >= ACCESSORY_INSTANCE_MAX)
    {
        Report("Too many accessories", "Name = %s%s", t.name, "");
        return nullptr;
    }
    bzLump *lump = bz_Lump_Clone(t.lump);
    if (!lump)
        return nullptr;
    AccessoryInstanceData &in = gAccessories.instances[gAccessories.instanceCount++];
    in = {};
    in.lump = lump;
    in.type = row;
    // The initial matrix is kept for every instance, not only for one whose lump has a model: a
    // master lump without one (a null lump whose parts carry the models) still gets a body from
    // its dynamics description and moves with it, and the reset must stand it where it was
    // placed. For one that never moved the reset only writes back the matrix it has.
    in.initial = matrix;
    TextLines_Copy(lump->name, name && name[0] ? name : t.name, sizeof lump->name);
    lump->matrix = matrix;
    MarkTree(lump, row); // a clone keeps none of the game's words
    if (t.flags & ACCESSORY_FLAG_SOLID_BODY)
        MarkParts(lump);
    lump->idWord |= t.lump->idWord & ACCESSORY_BODY_BIT;
    lump->gameFlags |= t.lumpFlags;
    // A child's matrix is relative to its parent, but its stump hangs beside the others under
    // the second "Accessories" lump: it stands where the child stands only with the matrices of
    // the parents above the child combined into its own.
    if (t.stump && (in.stump = bz_Lump_Clone(t.stump)) != nullptr)
    {
        in.stump->matrix = matrix;
        if (parent)
        {
            bzM34 above;
            bz_Lump_GetRelativeMatrix(&above, parent, gAccessories.stumps);
            bz_MulM34Into(&above, &in.stump->matrix, &matrix); // the child, then its parents
        }
        bz_Lump_Attach(gAccessories.stumps, in.stump);
    }
    ApplyColours(in, t, colour);
    // The lump's coloured model is kept: what stands it up again gives this one back, not the
    // master's, whose material has no colour of the instance.
    if (lump->type == BZ_LUMP_TYPE_MODEL)
        if (bzModel *own = bz_Lump_GetModel(lump); own && own != bz_Lump_GetModel(t.lump))
        {
            bz_AddModelReference(own);
            in.ownModel = own;
        }
    MakeSpares(in);
    bzLump *under = parent ? parent
                           : (t.flags & ACCESSORY_FLAG_SOLID_BODY ? gAccessories.root
                                                                  : gAccessories.noneCollide);
    // A placed colliding instance takes bits 27-29; its parts keep the part marks, 27-28.
    if (!parent && (t.flags & ACCESSORY_FLAG_SOLID_BODY))
        for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
            l->queryFlags |= l == lump ? ACCESSORY_COLLIDING : ACCESSORY_PART_MARKS;
    bz_Lump_Attach(under, lump);
    return &in;
}

bzLump *LoadInstance(const GameTextLines &lines, int32_t heading, const char *environment,
                     const char *level, bzLump *parent, int32_t depth, int32_t *next)
{
    int32_t end = heading + 1;
    const char *name = nullptr, *instanceName = nullptr;
    bool hasPosition = false, hasColour = false;
    float position[12] = {}, colour[3] = {};
    int32_t childrenKey = -1;
    while (end < lines.count && lines.line[end][0] != '[' && lines.line[end][0] != '}')
    {
        const char *key = lines.line[end];
        if (Is(key, "NAME"))
            name = Value(lines, end);
        else if (Is(key, "INSTANCE_NAME"))
            instanceName = Value(lines, end);
        else if (Is(key, "INSTANCE_COLOUR"))
            hasColour = Value(lines, end) && TextLines_Floats(Value(lines, end), colour, 3) == 3;
        else if (Is(key, "POSITION"))
        {
            // Twelve numbers on one line or over several.
            int32_t got = 0;
            for (int32_t j = end + 1; j < lines.count && got < 12 && Value(lines, j - 1); ++j)
                got += TextLines_Floats(lines.line[j], position + got, 12 - got);
            hasPosition = got == 12;
        }
        else if (Is(key, "CHILDREN") && childrenKey < 0)
        {
            // Read once the instance stands; keys may follow the block.
            childrenKey = end;
            end = SkipBlock(lines, end);
            continue;
        }
        ++end;
    }
    AccessoryInstanceData *in = nullptr;
    // Without a position (reported; the report ends the game unless it is kept alive) the entry
    // carries on with what it has: the instance stands at the identity, at its parent's place or
    // the scene's origin, with its children under it, rather than being dropped. The numbers
    // read, fewer than twelve or none, would give a matrix that squashes it to a point.
    if (!hasPosition)
    {
        std::memset(position, 0, sizeof position);
        position[0] = position[4] = position[8] = 1.0f;
    }
    if (!name)
        Report("Huh?", "Accessory with no name%s%s", "", "");
    else
    {
        if (!hasPosition)
            Report("Accessory with no position", "Name = %s%s", name, "");
        if (const int32_t row = Accessories_LoadType(name, environment, level); row >= 0)
        {
            bzM34 m;
            for (int32_t r = 0; r < 4; ++r)
                m.row[r] = {{{position[r * 3], position[r * 3 + 1], position[r * 3 + 2]}}};
            in = Accessories_InitInstance(row, instanceName, m, parent,
                                          hasColour ? colour : nullptr);
        }
    }
    *next = end;
    if (childrenKey < 0)
        return in ? in->lump : nullptr;
    if (depth >= ACCESSORY_CHILD_DEPTH)
    {
        // The block is passed by without placing what it holds.
        Report("Accessory", "Children nested too deep: %s%s", name ? name : "", "");
        return in ? in->lump : nullptr;
    }
    bool balanced = false;
    ReadChildren(lines, childrenKey, environment, level, in ? in->lump : parent, depth, &balanced);
    if (in && balanced)
        in->lump->gameFlags |= ACCESSORY_LUMP_HAS_CHILDREN;
    return in ? in->lump : nullptr;
}

// The environment complexity the accessories were last shown at; until then all are shown.
int32_t gDetailLevel = 3;

// Shows or hides the accessory lumps of the tree by their names' leading digit. A lump whose
// name has no leading digit is left as it is rather than shown: a break may have hidden it.
void ShowByDetail(bzLump *root, int32_t level)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
    {
        const char c = l->name[0];
        if ((l->idWord & 3u) < ACCESSORY_KIND_INSTANCE || c < '0' || c > '3')
            continue;
        if (c - '0' <= level)
            l->flags |= BZ_LUMP_ACTIVE;
        else
            l->flags &= ~BZ_LUMP_ACTIVE;
    }
}

void SetActiveTree(bzLump *lump, bool on)
{
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        l->flags = on ? l->flags | BZ_LUMP_ACTIVE : l->flags & ~BZ_LUMP_ACTIVE;
}

// The instance's awake body collides with its type's replacement shape; the body's own form is
// kept for the pool. The mark stays on the lump, so a body woken again takes the shape too.
void UseReplacementShape(AccessoryInstanceData *in)
{
    const AccessoryType &t = gAccessories.types[in->type];
    if (!t.replacementShape)
        return;
    in->lump->gameFlags |= ACCESSORY_LUMP_REPLACED_SHAPE;
    BZDObject *body = bz_Mech_IsUp() ? bz_Mech_Body(in->lump) : nullptr;
    if (!body || body->form == t.replacementShape)
        return;
    in->ownForm = body->form;
    in->ownFormShared = (body->mech.sharingBits & BZ_MECH_SHARED_FORM) != 0;
    body->form = t.replacementShape;
    body->mech.sharingBits |= BZ_MECH_SHARED_FORM; // the type's: never freed with the body
}

// The body gets its own form back (before the pool takes it, or at a reset).
void GiveBackOwnShape(AccessoryInstanceData *in)
{
    BZDObject *body = bz_Mech_IsUp() ? bz_Mech_Body(in->lump) : nullptr;
    if (body && in->ownForm && body->form == gAccessories.types[in->type].replacementShape)
    {
        body->form = in->ownForm;
        if (!in->ownFormShared)
            body->mech.sharingBits &= ~BZ_MECH_SHARED_FORM;
    }
    in->ownForm = nullptr;
    in->ownFormShared = 0;
}

// What a hit of that strength shows of the break besides the broken lump: the broken material,
// the replacement shape, the particles and the vanishing.
void ShowHitBreak(AccessoryInstanceData *in, float strength)
{
    const AccessoryType &t = gAccessories.types[in->type];
    if (t.brokenMaterial)
        bz_Lump_SetMaterialTree(in->lump, t.brokenMaterial);
    if (t.flags & ACCESSORY_FLAG_BROKEN_SHAPE)
        UseReplacementShape(in);
    if (t.flags & ACCESSORY_FLAG_BROKEN_PARTICLES)
        Accessories_StartParticles(
            in, std::clamp(strength * ACCESSORY_PARTICLE_SCALE, ACCESSORY_PARTICLE_LEAST, 1.0f) *
                    t.particleRate);
    if ((t.flags & ACCESSORY_FLAG_DISAPPEARS) && (t.flags & ACCESSORY_FLAG_BROKEN_PARTICLES))
    {
        // Gone, but its particles go on where it stood: the instance loses its model and every
        // child but the particles is hidden.
        bz_Lump_SetObject(in->lump, nullptr);
        for (bzLump *child = in->lump->firstChild; child; child = child->next)
            if (child != in->particles)
                SetActiveTree(child, false);
    }
    else if (t.flags & ACCESSORY_FLAG_DISAPPEARS)
    {
        // Hidden, which also takes it out of the ray queries and the drawing that the octree
        // entry served. The activation query a body would be put to here answers nothing that
        // is used, so none is made.
        SetActiveTree(in->lump, false);
    }
}

// A break is recorded as an event of the "Accessory Broken" session with no data: the instance
// lump is the event's key. Played forwards (weight +1) it breaks the instance again; undone
// going backwards (the same event with weight -1) it stands the instance up.
void RecordBreak(AccessoryInstanceData *in)
{
    if (!gAccessories.session || bz_Replay_IsPlayingBack())
        return;
    bz_Replay_RecordEvent(gAccessories.session, reinterpret_cast<uintptr_t>(in->lump), nullptr);
}

void Accessories_ReplayBroken(bzReplaySession *, const void *, void *, uintptr_t key, float weight)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(reinterpret_cast<bzLump *>(key));
    if (!in)
        return;
    if (weight < 0.0f)
    {
        Accessories_Unbreak(in);
        return;
    }
    // A type without a broken lump is broken only by a hit, which marks it and changes its look
    // (material, shape, particles, vanishing), and is recorded as well: going backwards the
    // event stands it up whole, so played forwards it must be broken again as the hit broke it,
    // or a replay taken back past the hit would show it whole from then on. The record holds no
    // strength: the particles go at the rate of a hit at the threshold, the least that breaks it.
    // A type with a broken lump is broken again by Accessories_Break alone, as a bullet breaks
    // it: the event does not say whether a bullet or a hit broke it, so a hit's further changes
    // (material, shape, particles, vanishing) are not shown when the replay plays forwards past
    // the hit. Telling the two apart would need a word in the event, which holds none.
    const AccessoryType &t = gAccessories.types[in->type];
    if (t.broken)
        Accessories_Break(in);
    else if (!(in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
    {
        in->lump->gameFlags |= ACCESSORY_LUMP_BROKEN;
        ShowHitBreak(in, t.threshold);
    }
}

// Lumps of other modules hung on a part (impact marks and puffs) are taken off before it goes,
// so that they outlive it.
void Destroy(bzLump *part)
{
    for (bzLump *l = part; l;)
    {
        bzLump *next = bz_Lump_NextPreOrder(l, part);
        if (l != part && (l->idWord & 3u) < ACCESSORY_KIND_INSTANCE)
        {
            next = bz_Lump_NextSkipChildren(l, part);
            bz_Lump_Detach(l);
        }
        l = next;
    }
    bz_Lump_Detach(part);
    bz_Lump_DestroyTree(part);
}

// Empties the lumps that instances set aside (as the accessories are freed).
void PurgeRemoved()
{
    if (!gAccessories.removed)
        return;
    while (bzLump *child = gAccessories.removed->firstChild)
        Destroy(child);
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
        gAccessories.instances[i].asideWhole = gAccessories.instances[i].asideBroken = nullptr;
}

// The instance's parts: destroyed (standing it up again at a reset), or moved aside, in their
// order, under the holder given (out of the scene): a bullet that broke it may still hold the
// part it hit until its wound is recorded.
void RemoveParts(bzLump *lump, bzLump *aside)
{
    bzLump *child = lump->firstChild;
    while (child)
    {
        bzLump *next = child->next;
        if ((child->idWord & 3u) == ACCESSORY_KIND_PART)
        {
            if (aside)
                bz_Lump_AppendChild(aside, child);
            else
                Destroy(child);
        }
        child = next;
    }
}

// The instance's holder of set-aside parts that the slot names, made under "Removed" if it has
// none yet (as the instance is placed); null without "Removed".
bzLump *Holder(bzLump **slot)
{
    if (!*slot && gAccessories.removed)
        if ((*slot = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Aside")) != nullptr)
            bz_Lump_Attach(gAccessories.removed, *slot);
    return *slot;
}

// The parts set aside in the holder go back under the instance, in their order and shown (a
// break that hid the instance hid them too); false when it holds none.
bool TakeBack(bzLump *holder, bzLump *lump)
{
    if (!holder || !holder->firstChild)
        return false;
    while (bzLump *part = holder->firstChild)
    {
        bz_Lump_AppendChild(lump, part);
        SetActiveTree(part, true);
    }
    return true;
}

// Copies of the source's children under the lump, marked as parts of the type of the row (with
// the part marks when the source's are parts: the broken lump's, or a colliding type's own).
void CloneChildrenUnder(const bzLump *source, bzLump *lump, int32_t row)
{
    const AccessoryType *t = row < gAccessories.typeCount ? &gAccessories.types[row] : nullptr;
    const bool marked = t && (source == t->broken || (t->flags & ACCESSORY_FLAG_SOLID_BODY));
    for (const bzLump *c = source ? source->firstChild : nullptr; c; c = c->next)
        if (bzLump *copy = bz_Lump_Clone(c))
        {
            MarkTree(copy, row);
            copy->idWord |= ACCESSORY_KIND_PART;
            if (marked)
                MarkParts(copy);
            bz_Lump_AppendChild(lump, copy);
        }
}

void MakeSpares(AccessoryInstanceData &in)
{
    // A break swaps the parts the instance stands with for the broken ones, and the replay and
    // the reset swap them back: both sets and their holders are made here, so that a bullet or
    // a hit that breaks it, whose frame must take nothing from the heap, only moves lumps.
    const AccessoryType &t = gAccessories.types[in.type];
    if (t.broken && Holder(&in.asideWhole) && Holder(&in.asideBroken))
        CloneChildrenUnder(t.broken, in.asideBroken, in.type);
    // Its particles, out of the scene with their emitters halted until they start.
    if (t.particles && (in.spareParticles = bz_ParticleSystem_Instance(nullptr, t.particles)))
        for (bzLump *l = in.spareParticles; l; l = bz_Lump_NextPreOrder(l, in.spareParticles))
            if (l->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && l->object)
                bz_ParticleSystem_Halt(static_cast<bzParticleSystem *>(l->object));
}
// An instance lump below another whose body follows an animation: the animation's track of its
// name poses nothing, its body turns to it.
bool Follows(const bzLump *lump)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(const_cast<bzLump *>(lump));
    if (!in || in->lump != lump || !gAccessories.types[in->type].dynamicsCallback)
        return false;
    return bz_Mech_IsUp() && bz_Mech_Body(gAccessories.types[in->type].lump);
}

// Points the animation's tracks at the lumps of their names in the instance's tree as it stands
// now (its parts change when it breaks and when it stands up again); a body that follows a
// track is left to its own motion. Allocates nothing.
void BindAnimationTargets(AccessoryInstanceData &in)
{
    bzAnimInstance *a = in.animation;
    if (!a || !a->targets)
        return;
    for (uint32_t k = 0; k < a->anim->nameCount; ++k)
    {
        char name[BZ_ANIM_NAME_SIZE + 1];
        std::memcpy(name, a->anim->names[k], BZ_ANIM_NAME_SIZE);
        name[BZ_ANIM_NAME_SIZE] = 0;
        auto *lump = reinterpret_cast<bzLump *>(bz_Lump_Walk(in.lump, bz_Lump_MatchName, name));
        if (lump && lump != in.lump && Follows(lump))
        {
            AccessoryInstanceData *follower = Accessories_InstanceOf(lump);
            follower->followed = &in;
            follower->followTrack = static_cast<int32_t>(k);
            lump = nullptr;
        }
        a->targets[k] = lump;
    }
}
} // namespace

// No dynamic-object pool is made here: a pool's bodies are copies of one template body, and a
// type whose body is read from its "[DYNAMICS]" carries more of its description on that body
// than a bind slot hands on to another's (its joints, its physics flags), so each such type gets
// its own pool of at most ACCESSORY_POOL_MAX (50) bodies when its instances are placed; the
// types with a fixed box share one then (Accessories_PlaceInstances).
void Accessories_RegisterDebugVariables()
{
    gAccessories.session = bz_Replay_FindSession(kSessionName, Accessories_ReplayBroken);
    if (!gAccessories.session)
        gAccessories.session =
            bz_Replay_CreateSession(kSessionName, 0, nullptr, nullptr, Accessories_ReplayBroken, 0,
                                    BZ_REPLAY_UNDO_APPLY_OWN, nullptr);
    bz_PhysCar_SetRayProbeHook(Accessories_WheelContacts);
    const auto crane = reinterpret_cast<bzCallbackFunction>(Accessories_CraneWeakness);
    if (bz_FindNamedCallback("CraneWeakness") != crane)
        bz_RegisterNamedCallback(crane, "CraneWeakness");
}

int32_t Accessories_CraneWeakness(void *owner, void *partner, int32_t, float)
{
    // The joint that gave way lets the piece run out along its own up axis (as it stands now):
    // a slider in place of the fixed joint, its rows rebuilt by the physics.
    auto *lump = static_cast<bzLump *>(owner);
    if (!lump || !bz_Mech_IsUp() || !bz_Mech_Body(lump))
        return BZ_JOINT_BREAK_HANDLED;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, lump, nullptr);
    const bzV3 up = world.row[1];
    bz_Joint_SetAxisDirection(&up, lump, static_cast<bzLump *>(partner));
    return BZ_JOINT_BREAK_HANDLED;
}

void Accessories_Free()
{
    // Links, bodies and slots go before the lumps they serve; the animations' instances before
    // the lumps they pose.
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        if (in.stepLink && bz_Dyn_LinkPoolsUp())
            bz_Dyn_DestroyLink(in.stepLink);
        in.stepLink = nullptr;
        in.animation = nullptr;
        in.followed = nullptr;
        // Particles out of the scene go here; those running go with the instance's tree.
        if (in.spareParticles && !in.spareParticles->parent)
            bz_Lump_DestroyTree(in.spareParticles);
        in.spareParticles = in.particles = nullptr;
    }
    bz_Dyn_DestroyHandlerTable(gAccessories.stepAction);
    gAccessories.stepAction = nullptr;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
        GiveBackOwnShape(&gAccessories.instances[i]);
    // Every slot goes before the pools that serve them, the shared one once.
    for (int32_t i = 0; i < gAccessories.typeCount; ++i)
        if (gAccessories.types[i].slot)
            bz_DynPool_UnbindSlot(gAccessories.types[i].slot);
    for (int32_t i = 0; i < gAccessories.typeCount; ++i)
    {
        AccessoryType &t = gAccessories.types[i];
        if (t.pool && t.pool != gAccessories.boxPool)
            bz_DynPool_Destroy(t.pool);
        t.slot = t.pool = 0;
        bz_Anim_Destroy(t.animation);
        t.animation = nullptr;
    }
    if (gAccessories.boxPool)
        bz_DynPool_Destroy(gAccessories.boxPool);
    gAccessories.boxPool = 0;
    gAccessories.drivableCount = 0;
    for (bzLump *root : {gAccessories.root, gAccessories.noneCollide})
        if (root)
        {
            bz_Lump_Detach(root);
            bz_Lump_DestroyTree(root);
        }
    for (int32_t i = 0; i < gAccessories.typeCount; ++i)
    {
        AccessoryType &t = gAccessories.types[i];
        for (bzLump *l : {t.lump, t.stump, t.snapped, t.particles, t.broken})
            bz_Lump_DestroyTree(l);
        if (t.brokenSoundSet)
            bz_SoundSet_Release(t.brokenSoundSet);
        bz_Form_Free(t.replacementShape);
        t = {};
    }
    PurgeRemoved();
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        bz_ReleaseModel(gAccessories.instances[i].ownModel);
        gAccessories.instances[i].ownModel = nullptr;
    }
    // The copies go after the models that draw with them.
    for (int32_t i = 0; i < gAccessories.copyCount; ++i)
        bz_ReleaseMaterial(gAccessories.copies[i].copy);
    gAccessories.copyCount = 0;
    gAccessories.colourCount = 0;
    bz_Lump_DestroyTree(gAccessories.removed);
    gAccessories.removed = nullptr;
    bzReplaySession *session = gAccessories.session;
    gAccessories.typeCount = 0;
    gAccessories.instanceCount = 0;
    gAccessories.root = gAccessories.stumps = gAccessories.noneCollide = nullptr;
    gAccessories.session = session;
}

void Accessories_CreateRoot(bzLump *parent)
{
    Accessories_Free();
    gAccessories.randomState = 0x5EED1234u ^ 0x0F0F0F0Fu;
    gAccessories.root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Accessories");
    gAccessories.stumps = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Accessories");
    gAccessories.noneCollide = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "NoneCollideAccories");
    gAccessories.removed = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Removed");
    if (gAccessories.root && gAccessories.stumps)
        bz_Lump_Attach(gAccessories.root, gAccessories.stumps);
    if (parent)
    {
        if (gAccessories.root)
            bz_Lump_Attach(parent, gAccessories.root);
        if (gAccessories.noneCollide)
            bz_Lump_Attach(parent, gAccessories.noneCollide);
    }
}

int32_t Accessories_LoadType(const char *name, const char *environment, const char *level)
{
    if (!name || !name[0])
        return -1;
    for (int32_t i = 0; i < gAccessories.typeCount; ++i)
        if (bz_StrCompareNoCase(gAccessories.types[i].name, name) == 0)
            return i;
    if (gAccessories.typeCount >= ACCESSORY_TYPE_MAX)
    {
        Report("Accessory", "Too many accessory types!%s%s", "", "");
        return -1;
    }
    char folder[GAME_PATH_SIZE] = {};
    bzLump *lump = FindType(name, environment, level, folder);
    if (!lump)
    {
        Report("Couldn't find accessory", "Name = %s%s", name, "");
        return -1;
    }
    const int32_t row = gAccessories.typeCount++;
    AccessoryType &t = gAccessories.types[row];
    t = {};
    Copy(t.name, name);
    t.lump = lump;
    t.forceFactor = 1.0f;
    MarkTree(lump, row);
    // Without a text file the master lump is only marked as this type's accessory: no body, no
    // part marks, so its instances hang under "NoneCollideAccories" out of the bullets' way.
    if (!ReadTypeFile(t, folder))
        return row;
    if (t.broken)
    {
        MarkTree(t.broken, row);
        t.broken->idWord |= ACCESSORY_KIND_PART;
        MarkParts(t.broken);
    }
    if (!(t.flags & ACCESSORY_FLAG_NOT_SOLID))
        Accessories_MakeStaticBody(row);
    // Solid types collide: the body bit, and every lump of theirs a part.
    if (t.flags & ACCESSORY_FLAG_SOLID_BODY)
    {
        lump->idWord |= ACCESSORY_BODY_BIT;
        MarkParts(lump);
    }
    return row;
}

void Accessories_MakeStaticBody(int32_t row)
{
    if (row < 0 || row >= gAccessories.typeCount)
        return;
    AccessoryType &t = gAccessories.types[row];
    // A type without a body of its own stands fixed where it is placed: a box round its model, or
    // without one a box round the lump's tree, of the default substance. Without the mechanics
    // (the tools) it has no body but still stands in the bullets' way.
    if (bz_Mech_IsUp() && !bz_Mech_Body(t.lump))
    {
        bzForm *form = nullptr;
        if (bzModel *model =
                t.lump->type == BZ_LUMP_TYPE_MODEL ? bz_Lump_GetModel(t.lump) : nullptr)
            form = bz_Form_CreateAlignedCuboidFromModel(nullptr, model);
        else
        {
            // The box round the models of its tree, grown by where its lumps stand. A tree of
            // no size (no model, every lump at the origin) has nothing for a body to meet and
            // gets none.
            bzBox box;
            bz_Lump_GetBoundsOrEmpty(&box, t.lump, nullptr);
            bz_Lump_GrowTranslationBounds(&box, t.lump);
            const bool sized =
                box.max.x > box.min.x && box.max.y > box.min.y && box.max.z > box.min.z;
            if (sized && (form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID)) != nullptr)
                *bz_Shape_Bounds(form->firstShape) = box;
        }
        if (form && !bz_Dyn_CreateObjectForLump(t.lump, BZ_SUBSTANCE_DEFAULT, ACCESSORY_STATIC_MASS,
                                                ACCESSORY_STATIC_DISTRIBUTION, form))
        {
            bz_Form_Free(form);
            form = nullptr;
            Report("Accessory", "No body for %s%s", t.name, "");
        }
        if (BZDObject *body = form ? bz_Mech_Body(t.lump) : nullptr)
        {
            body->mech.sharingBits |= BZ_MECH_OWNS_FORM;
            body->physicsFlags |= BZ_PHYS_FIXED; // immovable
            bz_Body_SetInverses(body);
            t.fixedBox = 1;
        }
    }
    t.flags |= ACCESSORY_FLAG_SOLID_BODY;
    t.lump->idWord |= ACCESSORY_BODY_BIT;
}

void Accessories_LoadEntry(const GameTextLines *lines, const char *environment, const char *level)
{
    if (!lines || !gAccessories.root)
        return;
    for (int32_t i = 0; i < lines->count;)
        if (TextLines_Is(lines->line[i], '[', "ACCESSORY"))
            Accessories_LoadInstance(*lines, i, environment, level, nullptr, &i);
        else
            ++i;
}

bzLump *Accessories_LoadInstance(const GameTextLines &lines, int32_t heading,
                                 const char *environment, const char *level, bzLump *parent,
                                 int32_t *next)
{
    int32_t after = heading + 1;
    bzLump *placed = heading >= 0 && heading < lines.count
                         ? LoadInstance(lines, heading, environment, level, parent, 0, &after)
                         : nullptr;
    if (next)
        *next = after;
    return placed;
}

AccessoryInstanceData *Accessories_InstanceOf(bzLump *lump)
{
    for (bzLump *l = lump; l; l = l->parent)
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            if (gAccessories.instances[i].lump == l)
                return &gAccessories.instances[i];
    return nullptr;
}

int32_t Accessories_Break(AccessoryInstanceData *in)
{
    if (!in)
        return 0;
    AccessoryType &t = gAccessories.types[in->type];
    if (!t.broken || (in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
        return 0;
    in->lump->gameFlags |= ACCESSORY_LUMP_BROKEN;
    bz_Lump_SetObject(in->lump, bz_Lump_GetModel(t.broken));
    RemoveParts(in->lump, Holder(&in->asideWhole));
    // The broken parts set aside as the instance was placed (or by the replay or the reset that
    // took the last break back, see Accessories_Unbreak) come in; they are cloned here only when
    // placing could not make them.
    if (!TakeBack(in->asideBroken, in->lump))
        CloneChildrenUnder(t.broken, in->lump, in->type);
    BindAnimationTargets(*in);
    const bzV3 origin = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    if (t.brokenSoundSet)
    {
        bzV3 at;
        bz_Lump_PointToWorld(in->lump, &origin, &at);
        Sound_PlayBankAt(t.brokenSoundSet, 1.0f, &at);
    }
    RecordBreak(in);
    if (!t.hasBrokenSubstance)
        return 0;
    // The substance's impact at the accessory, facing up, in place of a bullet's mark.
    Impact_Add(static_cast<int32_t>(t.brokenSubstance), in->lump, nullptr, &origin, &up,
               std::clamp(t.brokenSubstanceParameters[0], 0, 1), *gGameShell.time);
    return 1;
}

void Accessories_Unbreak(AccessoryInstanceData *in)
{
    if (!in)
        return;
    AccessoryType &t = gAccessories.types[in->type];
    // The model the instance stands with: its own coloured one when it was placed with one.
    bzModel *const whole = in->ownModel ? in->ownModel : bz_Lump_GetModel(t.lump);
    if ((in->lump->gameFlags & ACTIVE_SNAPPED_FLAG) && t.snapped &&
        !(in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
        bz_Lump_SetObject(in->lump, whole);
    // A disappearing accessory that left its particles behind gave up its model.
    if ((in->lump->gameFlags & ACCESSORY_LUMP_BROKEN) && !t.broken && !in->lump->object &&
        (t.flags & ACCESSORY_FLAG_DISAPPEARS))
        bz_Lump_SetObject(in->lump, whole);
    // The broken material's override goes before the broken parts may be set aside: the parts
    // draw with their own materials again.
    if (t.brokenMaterial && (in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
        for (bzLump *l = in->lump; l; l = bz_Lump_NextPreOrder(l, in->lump))
            if (l->material == t.brokenMaterial)
                bz_Lump_SetMaterial(l, nullptr);
    if ((in->lump->gameFlags & ACCESSORY_LUMP_BROKEN) && t.broken)
    {
        bz_Lump_SetObject(in->lump, whole);
        // The replay that takes the break back and the reset swap the parts set aside at the
        // break in again and set the broken ones aside, rather than destroying the broken parts
        // and cloning the master's anew: scrubbing back and forth over a break would otherwise
        // set aside one more set of parts (and coloured model copies) at each pass, a break
        // after the reset would have to clone the broken parts again in its frame, and the
        // replay's other events keyed on a part (a bullet's mark on it) find the same lump
        // again. Only an instance whose holders placing could not make stands up afresh.
        if (in->asideWhole && in->asideBroken)
        {
            RemoveParts(in->lump, in->asideBroken);
            TakeBack(in->asideWhole, in->lump);
        }
        else
        {
            RemoveParts(in->lump, nullptr);
            CloneChildrenUnder(t.lump, in->lump, in->type);
            RecolourTree(*in, in->lump);
        }
        BindAnimationTargets(*in);
    }
    // The particles leave the scene and stop, kept for the next break: what they have out
    // dies away unseen, and their emitters leave the update once it has.
    if (in->particles)
    {
        bz_Lump_Detach(in->particles);
        for (bzLump *l = in->particles; l; l = bz_Lump_NextPreOrder(l, in->particles))
            if (l->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && l->object)
                bz_ParticleSystem_StopAndRelease(static_cast<bzParticleSystem *>(l->object));
        in->particles = nullptr;
    }
    GiveBackOwnShape(in);
    if (t.brokenMaterial && (in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
        ApplyUnbrokenMaterial(in->lump, t);
    // The run's marks (broken, snapped, replacement shape) go, but the bits every instance of
    // the type carries from its placing stay: cleared, an instance that must not sink into the
    // ground would sink after the first reset. Nor is the mark of the children read with it
    // a mark of the run: the children still hang below it.
    in->lump->gameFlags =
        static_cast<uint16_t>(t.lumpFlags | (in->lump->gameFlags & ACCESSORY_LUMP_HAS_CHILDREN));
    // The break may have hidden the instance or its children: they stand again, but the lumps
    // the detail level hides stay hidden. Shown too, they would come back at the first run's
    // start on a machine set to draw less.
    SetActiveTree(in->lump, true);
    ShowByDetail(in->lump, gDetailLevel);
}

bzMaterial *Accessories_ColourCopy(const AccessoryInstanceData *in, const char *material)
{
    const bzMaterial *original = in && material ? bz_FindMaterial(material) : nullptr;
    for (int32_t k = 0; original && k < in->copyCount; ++k)
        if (gAccessories.copies[in->firstCopy + k].original == original)
            return gAccessories.copies[in->firstCopy + k].copy;
    return nullptr;
}

int32_t Accessories_ShotHit(bzLump *lump, const bzV3 *point, const bzV3 *direction)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(lump);
    if (!in)
        return 0;
    const AccessoryType &t = gAccessories.types[in->type];
    if (t.shotFilter[0] && bz_StrCompareNoCase(t.shotFilter, lump->name) != 0)
        return 0;
    // The bullet wakes the body and pushes it at the hit point for one step. Not while the
    // replay plays back, when the bullets fly again: the physics takes no step then and the
    // bodies are posed from the recording, which holds the push given as it was recorded; a
    // body handed out and pushed here would only keep the force waiting for the next live step.
    if (t.slot && bz_Mech_IsUp() && !bz_Replay_IsPlayingBack())
    {
        bz_DynPool_Activate(in->lump, nullptr);
        if (BZDObject *body = bz_Mech_Body(in->lump); body && point && direction)
        {
            bz_Mech_Wake(in->lump);
            // The bullet's direction (the strike gives its impulse): unit length.
            const float length =
                std::sqrt(direction->x * direction->x + direction->y * direction->y +
                          direction->z * direction->z);
            bzV3 force, at;
            bz_V3_ScaleInto(direction, &force,
                            length > 0.0f ? ACCESSORY_SHOT_FORCE * t.forceFactor / length : 0.0f);
            bz_Lump_PointToWorld(lump, point, &at);
            bz_Body_AddForceAtPointContact(body, &force, &at, bz_Mech_GetStepTime(), 0);
        }
    }
    return Accessories_Break(in);
}

int32_t Accessories_Strike(bzLump *lump, const bzV3 *impulse, const bzV3 *point)
{
    return Accessories_ShotHit(lump, point, impulse);
}

void Accessories_ApplyHit(bzLump *lump, float strength, void *hitter)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(lump);
    if (!in)
        return;
    const AccessoryType &t = gAccessories.types[in->type];
    if ((t.flags & ACCESSORY_FLAG_BREAKABLE) && strength > t.threshold &&
        !(in->lump->gameFlags & ACCESSORY_LUMP_BROKEN))
    {
        if (t.broken)
            Accessories_Break(in);
        else
        {
            in->lump->gameFlags |= ACCESSORY_LUMP_BROKEN;
            RecordBreak(in);
        }
        ShowHitBreak(in, strength);
    }
    // After the hit has done its work, broken or not, the impact triggers hear of it.
    ActiveItems_ImpactTrigger(in->lump, strength, hitter);
}

void Accessories_StartParticles(AccessoryInstanceData *in, float rate)
{
    const AccessoryType &t = gAccessories.types[in->type];
    // The instance's own copy, made as it was placed.
    if (!t.particles || !(in->particles = in->particles ? in->particles : in->spareParticles))
        return;
    if (in->particles->parent != in->lump)
    {
        if (in->particles->parent)
            bz_Lump_Detach(in->particles);
        bz_Lump_Attach(in->lump, in->particles);
    }
    // The accessory's size: the box round its type's models, grown by where its lumps stand (as
    // its fixed body is measured).
    bzBox box;
    bz_Lump_GetBoundsOrEmpty(&box, t.lump, nullptr);
    bz_Lump_GrowTranslationBounds(&box, t.lump);
    const float width = box.max.x > box.min.x ? box.max.x - box.min.x : 0.0f;
    const float depth = box.max.z > box.min.z ? box.max.z - box.min.z : 0.0f;
    // One burst over the accessory's ground plan, its life counted, kept after it has run, its
    // directions the world's. The "particle parameter" the emitter is also given is a value of
    // the particles lump's own emitter, and the copy attached here is a clone of that emitter:
    // it already carries every value of it, so nothing more is set.
    for (bzLump *l = in->particles; l; l = bz_Lump_NextPreOrder(l, in->particles))
        if (l->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && l->object)
        {
            auto *system = static_cast<bzParticleSystem *>(l->object);
            system->flags |=
                BZ_PS_LIFE_COUNTS | BZ_PS_PERSISTENT | BZ_PS_WORLD_DIRECTION | BZ_PS_BURST;
            system->emitterLife = ACCESSORY_PARTICLE_LIFE;
            bz_ParticleSystem_SetRectangleShape(system, ACCESSORY_PARTICLE_SPREAD * width,
                                                ACCESSORY_PARTICLE_SPREAD * depth);
            bz_ParticleSystem_Resume(system, rate);
        }
}

void Accessories_ResetAll()
{
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        in.lump->matrix = in.initial;
        Accessories_Unbreak(&in);
        // Its animation from the start.
        if (in.animation)
            bz_AnimInstance_SetTime(in.animation, 0.0f);
    }
}

void Accessories_ApplyDetailLevel(int32_t level)
{
    // Every accessory lump in the scene, instances and their parts alike.
    gDetailLevel = level;
    for (bzLump *root : {gAccessories.root, gAccessories.noneCollide})
        ShowByDetail(root, level);
}

namespace
{
// The box round a woken body (its own frame) whose level faces it collides with.
constexpr float kGatherBox[6] = {-2.0f, -2.0f, -2.0f, 2.0f, 2.0f, 2.0f};

bool Drivable(const AccessoryInstanceData *in)
{
    return gAccessories.types[in->type].flags & ACCESSORY_FLAG_DRIVABLE;
}

// Where the frame an instance's initial matrix is given in stands in the world: its parent's
// place, unless its matrix is the world's already.
bzM34 ParentPlace(const AccessoryInstanceData *in)
{
    bzM34 parent = *bz_M34_Identity();
    if (!(in->lump->flags & BZ_LUMP_WORLD))
        bz_Lump_GetRelativeMatrix(&parent, in->lump->parent, nullptr);
    return parent;
}

// A woken instance's joint to the world: the type's, read on its master lump at the origin,
// carried to where the instance stands (its initial place, under its parent). The body keeps
// its copy while the pool holds it; the next instance it serves moves the pivot again.
// The dynamic-object pool here asks no initial-matrix callback of its bodies, so the work the
// type's initial-matrix call would do for a body with a joint is done as the instance wakes.
void CarryWorldJoint(AccessoryInstanceData *in)
{
    BZDObject *own = bz_Mech_Body(gAccessories.types[in->type].lump);
    BZDObject *body = bz_Mech_Body(in->lump);
    if (!own || !own->worldJoint || !body)
        return;
    if (!body->worldJoint && bz_Joint_CopyAll(own, body) != BZ_DYN_OK)
    {
        Report("Accessory", "No joint for %s%s", in->lump->name, "");
        return;
    }
    const bzM34 parent = ParentPlace(in);
    bzV3 local;
    bz_M34_TransformPointInto(&in->initial, &local, &own->worldJoint->parentAnchor);
    bz_M34_TransformPointInto(&parent, &body->worldJoint->parentAnchor, &local);
    bz_RotateV3Into(&in->initial, &local, &own->worldJoint->parentHingeAxis);
    bz_RotateV3Into(&parent, &body->worldJoint->parentHingeAxis, &local);
    // A pinned joint holds the body at its own record of the world anchor.
    body->worldAnchor = body->worldJoint->parentAnchor;
    body->slideOrigin = body->worldAnchor;
    // Reaching a limit of its joint tells the active items' limit triggers; a type that has
    // something to show when it snaps hears its joint break.
    const AccessoryType &t = gAccessories.types[in->type];
    const bool snaps = t.snapped || t.stump || (t.flags & ACCESSORY_FLAG_SNAPPED_SHAPE);
    for (bzPhysLimit *l = body->worldJoint->limits; l; l = l->next)
    {
        l->onLimit = Accessories_ContactCallback;
        if (snaps && l->weakness == BreakJointOnLimit)
            l->weakness = Accessories_JointCallback;
    }
}

// A woken instance's springs and dampers: copies of the type's, read on its master lump at the
// origin (an axis spring or an angular damper of its "[DYNAMICS]"). Those held to the world have
// their world axes and points carried to where the instance stands, as its joint is, so that an
// instance at rest where it was placed stays there. The copies go with the body's element when
// the pool takes the body back, so each waking copies them afresh.
void CarrySprings(AccessoryInstanceData *in)
{
    bzLump *master = gAccessories.types[in->type].lump;
    BZDObject *own = bz_Mech_Body(master);
    BZDObject *body = bz_Mech_Body(in->lump);
    if (!own || !own->mech.springs || !body || body->mech.springs)
        return;
    if (bz_Spring_CopyAll(master, in->lump) != 0)
    {
        Report("Accessory", "No springs for %s%s", in->lump->name, "");
        return;
    }
    const bzM34 parent = ParentPlace(in);
    for (auto *s = static_cast<bzSpring *>(body->mech.springs); s; s = s->nextOfBody)
    {
        if (s->b)
            continue;
        for (bzV3 *axis : {&s->axisGiven, &s->referenceGiven})
        {
            bzV3 local;
            bz_RotateV3Into(&in->initial, &local, axis);
            bz_RotateV3Into(&parent, axis, &local);
        }
        bzV3 local;
        bz_M34_TransformPointInto(&in->initial, &local, &s->pointB);
        bz_M34_TransformPointInto(&parent, &s->pointB, &local);
    }
}

// A body handed out by the pool, made ready to move in the level: as movable as the type's own
// (a "MAKE_SOLID" or a drive that held or freed the last instance it served does not carry
// over), turning with its full inertia, weighed down unless immovable, and colliding with the
// level's faces round it.
void PrepareBody(AccessoryInstanceData *in)
{
    const BZDObject *own = bz_Mech_Body(gAccessories.types[in->type].lump);
    BZDObject *body = bz_Mech_Body(in->lump);
    if (!own || !body)
        return;
    constexpr uint32_t kFixed = BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI;
    body->physicsFlags = (body->physicsFlags & ~kFixed) | (own->physicsFlags & kFixed);
    bz_Body_SetInverses(body);
    if (!(body->inertiaScale > 0.0f))
        body->inertiaScale = 1.0f;
    if (!(body->physicsFlags & BZ_PHYS_INF_MASS) && !body->mech.mediumParameters)
        bz_Mech_SetMedium(in->lump, BZ_MEDIUM_WEIGHT, 0);
    // A fixed body never moves onto the level's faces: it gathers none. The pool's bodies were
    // set up for the level as the pool was filled (Accessories_PlaceInstances), so this finds
    // everything made and takes nothing from the heap.
    if ((body->physicsFlags & kFixed) != kFixed)
        Game_CollideWithLevel(in->lump, ACCESSORY_GATHER_FACES, kGatherBox);
    // What meets it is a hit on the accessory (the contact reactions' accessory kind).
    Game_SetContactKind(in->lump, GAME_CONTACT_ACCESSORY, 0, nullptr);
}

} // namespace

namespace
{
// Each instance of a type with a key-frame animation gets an instance of it on its tree, posed
// at its start; "<play_animation>" sets it going at the type's speed (the engine's per-frame
// update moves it on).
void BindAnimations()
{
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        const AccessoryType &t = gAccessories.types[in.type];
        if (!t.animation || in.animation)
            continue;
        in.animation = bz_AnimInstance_Create(t.animation, in.lump);
        if (!in.animation)
        {
            Report("Accessory", "No animation for %s%s", in.lump->name, "");
            continue;
        }
        BindAnimationTargets(in);
        bz_AnimInstance_SetTime(in.animation, 0.0f);
        if (t.flags & ACCESSORY_FLAG_PLAY_ANIMATION)
            bz_AnimInstance_SetSpeed(in.animation, t.animationSpeed);
    }
}

// The dynamics callback's link: before each physics step, the callback of the type of the
// instance whose body it is.
int32_t DynamicsCallbackStep(bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        if (in.stepLink && reinterpret_cast<bzDynSlot *>(&in.lump->dynamicsElement) == slot)
        {
            if (AccessoryDynamicsCallback call = gAccessories.types[in.type].dynamicsCallback)
                call(in.lump, ACCESSORY_FOLLOW_STEP);
            break;
        }
    }
    return 0;
}

void LinkDynamicsCallback(AccessoryInstanceData *in)
{
    if (in->stepLink || !gAccessories.types[in->type].dynamicsCallback ||
        !bz_Mech_IsElement(in->lump))
        return;
    in->stepLink = Game_LinkBeforePhysics(in->lump, &gAccessories.stepAction, DynamicsCallbackStep);
    if (!in->stepLink)
        Report("Accessory", "No dynamics callback for %s%s", in->lump->name, "");
}

void UnlinkDynamicsCallback(AccessoryInstanceData *in)
{
    if (in->stepLink && bz_Dyn_LinkPoolsUp())
        bz_Dyn_DestroyLink(in->stepLink);
    in->stepLink = nullptr;
}

// Each body of the pool gets its copy of the type's joints as the pool is filled; the instance
// it serves carries the copy to where it stands as it wakes (CarryWorldJoint), and the body keeps
// it while the pool holds it. A pool body lives in the pool's array, not in a heap block of its
// own, as the joint copy must know: marked so while the copy is made, as a body handed out is.
void CopyJointsToPool(const AccessoryType &t)
{
    const BZDPool *p = bz_DynPool_Get(t.pool);
    BZDObject *own = bz_Mech_Body(t.lump);
    for (uint32_t i = 0; p && own && own->worldJoint && i < p->capacity; ++i)
    {
        BZDObject &body = p->bodies[i];
        if (body.worldJoint)
            continue;
        const uint32_t bits = body.mech.sharingBits;
        body.mech.sharingBits |= BZ_MECH_CALLER_STORAGE;
        if (bz_Joint_CopyAll(own, &body) != BZ_DYN_OK)
            Report("Accessory", "No joint for %s%s", t.name, "");
        body.mech.sharingBits = bits;
    }
}
} // namespace

void Accessories_PlaceInstances()
{
    // The types with a fixed box share one pool: their bodies differ only in what a bind slot
    // hands on to the body it gives out (the form, mass, moments, centre and substance), and
    // PrepareBody makes each immovable as its type's is. A pool each would soon use up the
    // engine's pools, every solid type with a text file having a body, and a type placed past
    // the last would get none (no contacts, no breaks, no wheels, no shot's push). Its capacity
    // lets every instance of them have its body at once, as their own pools did.
    uint32_t boxes = 0;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        const AccessoryType &t = gAccessories.types[gAccessories.instances[i].type];
        boxes += t.fixedBox && !t.slot && bz_Mech_IsUp() && bz_Mech_Body(t.lump);
    }
    if (boxes && !gAccessories.boxPool)
    {
        bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
        if (form)
        {
            *bz_Shape_Bounds(form->firstShape) = {{{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}}};
            bz_Form_CalcBounds(form, 1);
        }
        const int32_t pool =
            form ? bz_DynPool_CreateObject("Accessory boxes", form, ACCESSORY_STATIC_MASS, nullptr,
                                           nullptr, 0, 0, boxes, 0)
                 : 0;
        if (pool > 0 && pool <= BZ_DYNPOOL_COUNT)
        {
            gAccessories.boxPool = static_cast<uint32_t>(pool);
            Game_PoolCollidesWithLevel(gAccessories.boxPool, ACCESSORY_GATHER_FACES, kGatherBox);
        }
        else
            Report("Accessory", "No pool for %s%s", "Accessory boxes", "");
    }
    for (int32_t row = 0; row < gAccessories.typeCount; ++row)
    {
        AccessoryType &t = gAccessories.types[row];
        if (t.slot || !bz_Mech_IsUp() || !bz_Mech_Body(t.lump))
            continue;
        uint32_t count = 0;
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            count += gAccessories.instances[i].type == row;
        if (count == 0)
            continue;
        if (t.fixedBox)
        {
            if (!(t.pool = gAccessories.boxPool))
                continue;
        }
        else
        {
            const int32_t pool =
                bz_DynPool_Create(t.lump, std::min(count, ACCESSORY_POOL_MAX), 0, row, 0);
            // A type read from a description keeps a pool of its own (see
            // Accessories_RegisterDebugVariables): with the fixed boxes sharing one, only an
            // environment placing more such types than the engine has pools left comes here, and
            // is told which type goes without a body.
            if (pool <= 0 || pool > BZ_DYNPOOL_COUNT)
            {
                Report("Accessory", "No pool for %s%s", t.name, "");
                continue;
            }
            t.pool = static_cast<uint32_t>(pool);
            // Every body of the pool collides with the level from its hand-out on, set up now: a
            // bullet, a hit or a touch that wakes an instance takes nothing from the heap for
            // it. Fixed bodies too, for a fixed body let go (Accessories_LetGo) moves; held
            // fixed, its cache is never refreshed and gathers nothing.
            Game_PoolCollidesWithLevel(t.pool, ACCESSORY_GATHER_FACES, kGatherBox);
            CopyJointsToPool(t);
        }
        // The table its bodies' dynamics callback is linked through, made once.
        if (t.dynamicsCallback)
            Game_MakeBeforePhysicsTable(&gAccessories.stepAction, DynamicsCallbackStep);
        // Bound with no key: the pool's key would pick out the lumps below a root whose
        // application words match, but each instance is bound to the type's slot by name below
        // (bz_DynPool_Bind), so no search by key is made and none is needed. No weight call
        // back either: one that gives every body a weight of 0 lets the pool take none back to
        // make room, and so does none at all, so the pool is given none.
        t.slot = bz_DynPool_BindObject(t.lump, nullptr, 0, 0, t.pool, nullptr, 0, 0, nullptr,
                                       nullptr, Accessories_OnActivate, Accessories_OnDeactivate);
        if (!t.slot)
        {
            Report("Accessory", "No bind slot for %s%s", t.name, "");
            continue;
        }
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
        {
            AccessoryInstanceData &in = gAccessories.instances[i];
            if (in.type != row)
                continue;
            // A body moves in the world: its lump's matrix is the world's, also below another
            // accessory. It gets no octree entry: the game's octrees are those of the level
            // containers, each over its own container's tree, and "Accessories" hangs under
            // "World" beside them, so no lump above an instance holds an octree to enter
            // (bzOctree_AddLumpObject would find none); the ray queries and the drawing reach
            // the instances through the lump tree. Nor is there an entry for the deactivation to
            // release.
            bz_Lump_MakeMatrixWorld(in.lump);
            in.initial = in.lump->matrix;
            bz_DynPool_Bind(in.lump, t.slot);
        }
    }
    Game_ReservePoolBodies();
    BindAnimations();
    Accessories_ApplyDetailLevel(gGameSettings.reg.environmentComplexity);
}

void Accessories_WakeTouched()
{
    // The accessories hang beside the level's tree, not in it, so the bodies' gathering of the
    // level's faces never comes upon them: a body that will reach a dormant one within the next
    // step (its box stretched by its velocity over the step) wakes it here, before the step in
    // which they meet. Allocates nothing.
    if (!bz_Mech_IsUp() || bz_Replay_IsPlayingBack())
        return;
    const bzMechWorld *world = bz_Mech_DefaultWorld();
    if (!world || !world->rootBodies)
        return;
    const float step = bz_Mech_GetStepTime();
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        bzLump *lump = gAccessories.instances[i].lump;
        bzBox box;
        if (!bz_DynCollision_DormantBoxInWorld(lump, &box))
            continue;
        for (const BZDObject *body = world->rootBodies; body; body = body->nextSibling)
        {
            if (!body->form)
                continue;
            bzBox reach;
            bz_Box_TransformInto(&body->form->bounds, &body->startTransform, &reach);
            for (int32_t k = 0; k < 3; ++k)
            {
                const float move = body->linearVelocity.v[k] * step;
                (move < 0.0f ? reach.min.v[k] : reach.max.v[k]) += move;
            }
            if (bz_Box_Overlap(&box, &reach))
            {
                bz_DynPool_Activate(lump, nullptr);
                break;
            }
        }
    }
}

void Accessories_OnActivate(bzLump *lump, bzLump *)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(lump);
    if (!in || in->lump != lump)
        return;
    PrepareBody(in);
    CarryWorldJoint(in);
    CarrySprings(in);
    if (in->lump->gameFlags & ACCESSORY_LUMP_REPLACED_SHAPE)
        UseReplacementShape(in);
    LinkDynamicsCallback(in);
    ActiveItems_Activated(lump, 1);
    if (!Drivable(in) || gAccessories.drivableCount >= ACCESSORY_DRIVABLE_MAX)
        return;
    for (int32_t i = 0; i < gAccessories.drivableCount; ++i)
        if (gAccessories.drivable[i] == in)
            return;
    gAccessories.drivable[gAccessories.drivableCount++] = in;
}

void Accessories_OnDeactivate(bzLump *lump)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(lump);
    if (!in || in->lump != lump)
        return;
    UnlinkDynamicsCallback(in);
    GiveBackOwnShape(in);
    ActiveItems_Activated(lump, 0);
    for (int32_t i = 0; i < gAccessories.drivableCount; ++i)
        if (gAccessories.drivable[i] == in)
        {
            gAccessories.drivable[i] = gAccessories.drivable[--gAccessories.drivableCount];
            gAccessories.drivable[gAccessories.drivableCount] = nullptr;
            break;
        }
}

void Accessories_LetGo(bzLump *lump)
{
    constexpr uint32_t kFixed = BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI;
    BZDObject *body = lump && bz_Mech_IsUp() ? bz_Mech_Body(lump) : nullptr;
    if (!body || !(body->physicsFlags & kFixed) || bz_Replay_IsPlayingBack())
        return;
    body->physicsFlags &= ~kFixed;
    bz_Body_SetInverses(body);
    if (!body->mech.mediumParameters)
        bz_Mech_SetMedium(lump, BZ_MEDIUM_WEIGHT, 0);
    Game_CollideWithLevel(lump, ACCESSORY_GATHER_FACES, kGatherBox);
}

void Accessories_Snap(AccessoryInstanceData *in, float strength)
{
    if (!in || (in->lump->gameFlags & ACTIVE_SNAPPED_FLAG))
        return;
    const AccessoryType &t = gAccessories.types[in->type];
    in->lump->gameFlags |= ACTIVE_SNAPPED_FLAG;
    if (t.flags & ACCESSORY_FLAG_SNAP_PARTICLES)
        Accessories_StartParticles(
            in, std::clamp(strength * ACCESSORY_PARTICLE_SCALE, ACCESSORY_PARTICLE_LEAST, 1.0f) *
                    t.particleRate);
    else if (in->particles && in->particles->parent != in->lump)
    {
        // Particles it had going stay with it.
        if (in->particles->parent)
            bz_Lump_Detach(in->particles);
        bz_Lump_Attach(in->lump, in->particles);
    }
    if (t.snapped)
        bz_Lump_SetObject(in->lump, bz_Lump_GetModel(t.snapped));
    if (t.flags & ACCESSORY_FLAG_SNAPPED_SHAPE)
        UseReplacementShape(in);
    // The snap is what held the body giving way: a piece held solid on its joint falls once
    // the joint breaks.
    Accessories_LetGo(in->lump);
    if (bz_Mech_IsUp() && bz_Mech_Body(in->lump))
        bz_Mech_Wake(in->lump);
}

void Accessories_ContactCallback(void *owner, void *, bzPhysLimit *limit, int32_t side)
{
    auto *lump = static_cast<bzLump *>(owner);
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body || !Accessories_InstanceOf(lump))
        return;
    ActiveItems_ContactTrigger(lump, body, limit, side == ACCESSORY_LIMIT_LOWER_SIDE ? 2 : 1);
}

int32_t Accessories_FollowTarget(const AccessoryInstanceData *in, bzM34 *target)
{
    const AccessoryInstanceData *parent = in ? in->followed : nullptr;
    const bzAnimInstance *a = parent ? parent->animation : nullptr;
    if (!a || in->followTrack < 0 || static_cast<uint32_t>(in->followTrack) >= a->anim->trackCount)
        return 0;
    const bzAnimChannel *rotation = a->anim->tracks[in->followTrack].rotation;
    if (!rotation || rotation->count == 0)
        return 0;
    // The track's rotation is in the frame of the accessory it hangs under.
    bzM33 local;
    bz_AnimChannel_Evaluate(rotation, a->time, &local, a->time);
    bzM34 frame;
    bz_Lump_GetRelativeMatrix(&frame, parent->lump, nullptr);
    *target = *bz_M34_Identity();
    for (int32_t r = 0; r < 3; ++r)
        bz_RotateV3Into(&frame, &target->row[r], &local.row[r]);
    return 1;
}

void RotateToFollowAnimation(bzLump *lump, float step)
{
    AccessoryInstanceData *in = Accessories_InstanceOf(lump);
    BZDObject *body = in && in->lump == lump ? bz_Mech_Body(lump) : nullptr;
    if (!body || body->asleep || gAccessories.types[in->type].animation || !in->followed ||
        !in->followed->animation)
        return;
    // The parent's animation moves on with the steps, unless it plays every frame by itself. It
    // moves by the step it is given times the parent type's animation speed; the step link
    // always gives ACCESSORY_FOLLOW_STEP (0.04 s), whatever step time the mechanics run at, the
    // same step the turn's rate is measured over (Accessories_FollowRotation).
    bzAnimInstance *a = in->followed->animation;
    if (a->speed == 0.0f)
        bz_AnimInstance_SetTime(
            a, a->time + step * gAccessories.types[in->followed->type].animationSpeed);
    bzM34 target;
    if (!Accessories_FollowTarget(in, &target))
        return;
    bzV3 turn;
    Accessories_FollowRotation(&body->startTransform, &target, &turn);
    // The body keeps its angular velocity in its own frame.
    bz_M34_InverseRotateV3Into(&body->startTransform, &body->angularVelocity, &turn);
}

void Accessories_FollowRotation(const bzM34 *current, const bzM34 *target, bzV3 *angularVelocity)
{
    // d = current^T target: the turn in the world from the one orientation to the other.
    float d[3][3];
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            d[i][j] = current->row[0].v[i] * target->row[0].v[j] +
                      current->row[1].v[i] * target->row[1].v[j] +
                      current->row[2].v[i] * target->row[2].v[j];
    const float cosine = std::clamp((d[0][0] + d[1][1] + d[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f);
    const float angle = std::acos(cosine);
    bzV3 axis = {d[1][2] - d[2][1], d[2][0] - d[0][2], d[0][1] - d[1][0]};
    float length = std::sqrt(bz_V3_Dot(&axis, &axis));
    if (!(length > 1e-6f) && angle > 1.0f)
    {
        // Half a turn: the axis from the diagonal, its largest part positive.
        int32_t k = 0;
        for (int32_t i = 1; i < 3; ++i)
            if (d[i][i] > d[k][k])
                k = i;
        for (int32_t i = 0; i < 3; ++i)
            axis.v[i] = i == k ? std::sqrt(std::max(0.0f, (d[k][k] + 1.0f) * 0.5f))
                               : (d[k][i] + d[i][k]) * 0.25f /
                                     std::sqrt(std::max(1e-12f, (d[k][k] + 1.0f) * 0.5f));
        length = std::sqrt(bz_V3_Dot(&axis, &axis));
    }
    if (!(length > 1e-6f))
    {
        *angularVelocity = {0.0f, 0.0f, 0.0f};
        return;
    }
    const float rate = std::clamp(angle / ACCESSORY_FOLLOW_STEP, -ACCESSORY_FOLLOW_RATE_MAX,
                                  ACCESSORY_FOLLOW_RATE_MAX);
    bz_V3_ScaleInto(&axis, angularVelocity, rate / length);
}

void Accessories_WheelContacts(bzDynVehicle *car, int32_t count, const bzV3 *origins,
                               const bzV3 *direction, const bzDynFaceHit **hitFaces)
{
    if (!car || !origins || !direction || !hitFaces)
        return;
    const BZDObject *carBody = bz_PhysCar_Body(car);
    const int32_t wheels = std::clamp(count, 0, 4);
    bool any = false;
    // The array is shared by every car's call: a wheel that stands on no drivable accessory in
    // this call has a floor at rest, never the one an earlier call left there.
    for (bzV3 &floor : gAccessories.wheelFloor)
        floor = {0.0f, 0.0f, 0.0f};
    for (int32_t a = 0; a < gAccessories.drivableCount; ++a)
    {
        // Every drivable accessory awake is probed, with no box round the car first: the
        // wheels' rays reach BZ_CAR_PROBE_MISS below their mounts, past a box round the car's
        // body, and the few drivable accessories awake at once make the probe cheap.
        AccessoryInstanceData *in = gAccessories.drivable[a];
        const BZDObject *body = in ? bz_Mech_Body(in->lump) : nullptr;
        if (!body || !body->form || !body->transform)
            continue;
        const bzM34 &m = *body->transform;
        bzV3 reach;
        bz_M34_InverseRotateV3Into(&m, &reach, direction);
        bz_V3_ScaleInto(&reach, &reach, BZ_CAR_PROBE_MISS);
        for (int32_t j = 0; j < wheels; ++j)
        {
            bzRay ray{};
            bz_M34_InverseTransformPointInto(&m, &ray.origin, &origins[j]);
            ray.delta = reach;
            float t = 0.0f;
            bzV3 point, normal;
            if (!bz_Form_RayIntersect(body->form, &ray, &t, &point, &normal, nullptr))
                continue;
            const float distance = t * BZ_CAR_PROBE_MISS + car->probeOffset[j];
            if (!(distance < car->probeDist[j]))
                continue;
            car->probeDist[j] = distance;
            car->wheelSurface[j] = &bzgDefaultCarSurface;
            bzDynFaceHit &face = gAccessories.wheelFaces[j];
            face = bzDynFaceHit{};
            face.lump = in->lump;
            face.faceIndex = -1;
            bz_RotateV3Into(&m, &face.plane.n, &normal);
            bzV3 at;
            bz_M34_TransformPointInto(&m, &at, &point);
            face.plane.d = bz_V3_Dot(&face.plane.n, &at);
            face.vertices[0] = face.vertices[1] = face.vertices[2] = at;
            hitFaces[j] = &face;
            // The floor's velocity there: v + w x r, w and r in the world.
            bzV3 spin, arm, centre, turn, floor;
            bz_RotateV3Into(&m, &spin, &body->angularVelocity);
            bz_M34_TransformPointInto(&m, &centre, &body->centreOfMass);
            bz_V3_SubInto(&at, &centre, &arm);
            bz_V3_CrossInto(&spin, &arm, &turn);
            bz_V3_AddInto(&body->linearVelocity, &turn, &floor);
            if (carBody && carBody->transform)
                bz_M34_InverseRotateV3Into(carBody->transform, &gAccessories.wheelFloor[j], &floor);
            else
                gAccessories.wheelFloor[j] = floor;
            any = true;
        }
    }
    if (any)
        car->floorVelocities = gAccessories.wheelFloor;
}

int32_t Accessories_JointCallback(void *a, void *b, bzPhysLimit *limit, float threshold,
                                  float force)
{
    const int32_t result = BreakJointOnLimit(a, b, limit, threshold, force);
    auto *lump = static_cast<bzLump *>(a);
    const BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (result == BZ_JOINT_BREAK_HANDLED && body && (!body->worldJoint || !body->worldJoint->kind))
        Accessories_Snap(Accessories_InstanceOf(lump), force);
    return result;
}
