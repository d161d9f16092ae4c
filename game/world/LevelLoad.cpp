#include "game/world/LevelLoad.h"

#include "game/world/WorldSeam.h"
#include "game/world/PhysicsHooks.h"
#include "core/Error.h"
#include "device/MaterialRecord.h"
#include "device/ViewportRecord.h"
#include "game/world/Accessories.h"
#include "game/world/ActiveItems.h"
#include "game/world/Impacts.h"
#include "game/common/Settings.h"
#include "game/world/Smash.h"
#include "game/common/DataPaths.h"
#include "game/common/LumpWords.h"
#include "game/common/TextLines.h"
#include "game/view/Hud.h"
#include "game/view/ViewPorts.h"
#include "device/ImageRecord.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "models/ModelFile.h"
#include "render/Viewport.h"
#include "scene/Bounds.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"
#include "text/Text.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>

const char *const gLoadingTextKeys[LOADING_TEXT_COUNT] = {
    "LOADING_LEVEL_SCRIPT", "LOADING_ENVIRONMENT", "LOADING_ACTORS",
    "LOADING_SKYBOX",       "LOADING_LIGHTS",      "LOADING_PREPARE",
};

LevelState gLevel;

namespace
{
// Where the active items' random timers start drawing on every load.
constexpr uint32_t kActiveItemsRandomStart = 0x41C7u;
constexpr const char *kLevels = "TRACKS\\LEVELS";
constexpr const char *kEnvironments = "TRACKS\\ENVIRONMENTS";
constexpr int32_t kLevelDataSize = 64;
constexpr int32_t kCacheOwnerParameter = 7;
// The picture options the reduction clears from a picture that stays.
constexpr uint8_t kImageOptionBits = 0x04 | 0x08;

// "World": the scene's level root, or a root of our own when the scene has none (tools).
bzLump *SceneWorld()
{
    return gGameViewPorts.level ? gGameViewPorts.level : gGameViewPorts.world;
}

// A bad entry loses only itself: the developer is told, and the level goes on loading.
void ReportBadEntry(const char *file, const char *entry)
{
    bz_ReportRefusal(BZ_ERROR_BAD_DATA_FORMAT, "Bad entry in level file", "Name = %s; Entry = %s",
                     file, entry);
}

// The value line after the heading at index, or null when the next line is a heading.
const char *ValueLine(const GameTextLines &lines, int32_t index)
{
    if (index < 0 || index + 1 >= lines.count || TextLines_IsHeading(lines.line[index + 1]))
        return nullptr;
    return lines.line[index + 1];
}

// Loads DATA\base\folder\name.CNT; null when missing or when the path does not fit. A file
// that is there but cannot be read as a container is reported by its name, and that part of the
// level is left out as a missing one is.
bzLump *LoadContainer(const char *base, const char *folder, const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!name[0] || !Path_MakeDataFilePath(path, base, folder, name))
        return nullptr;
    bzLump *lump = bz_Lump_LoadCNT(path);
    if (!lump && bzgLastError != BZ_ERROR_FILE_NOT_FOUND)
        bz_ReportRefusal(bzgLastError, "Can't load container", "Name = %s.CNT; %s", path,
                         bz_GetErrorText(bzgLastError));
    return lump;
}

// The engine's portal room calculation leaves out the faces of lumps with this bit, so a
// calculation belongs to containers as they are read, before this marking; the game runs none.
intptr_t MarkLevel(bzLump *lump, void *)
{
    lump->flags |= BZ_LUMP_LEVEL;
    return 0;
}

intptr_t MarkStatic(bzLump *lump, void *)
{
    lump->renderFlags |= GAME_LUMP_STATIC_RENDER;
    lump->queryFlags |= GAME_LUMP_SHOOTABLE;
    return 0;
}

void SetCacheOwner(bzLump *world)
{
    if (gGamePhysicsHooks.world.setRootParameter)
        gGamePhysicsHooks.world.setRootParameter(kCacheOwnerParameter,
                                                 reinterpret_cast<uintptr_t>(world));
}

uint8_t Byte(int32_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// The numbers of a section's value line: 1 when all count were read, 0 when the section is
// absent; a short or missing line is reported and gives 0.
int32_t SectionNumbers(const GameTextLines &lines, const char *section, const char *file,
                       float *out, int32_t count)
{
    const int32_t at = TextLines_FindSection(&lines, section);
    if (at < 0)
        return 0;
    const char *v = ValueLine(lines, at);
    if (v && TextLines_Floats(v, out, count) == count)
        return 1;
    ReportBadEntry(file, section);
    return 0;
}

uint32_t Channel(float value, int32_t shift)
{
    return static_cast<uint32_t>(Byte(static_cast<int32_t>(value))) << shift;
}

void ReadDescriptionValues(const GameTextLines &lines, const char *file, GameLevel *level)
{
    if (const char *v = ValueLine(lines, TextLines_FindSection(&lines, "LIGHT")))
        TextLines_Copy(level->lightsName, v, GAME_NAME_SIZE);
    if (const char *v = ValueLine(lines, TextLines_FindSection(&lines, "SKYBOX")))
        TextLines_Copy(level->skyboxName, v, GAME_NAME_SIZE);
    float c[4] = {};
    if (SectionNumbers(lines, "AMBIENT", file, c, 3))
    {
        gLevel.ambient = 0xFF000000u | Channel(c[0], 16) | Channel(c[1], 8) | Channel(c[2], 0);
        // The HUD keeps the game view's ambient colour and gives it to the view.
        Hud_SetAmbientColour(gLevel.ambient);
    }
    if (SectionNumbers(lines, "SKYCAM", file, c, 3))
        level->skyCamera = {c[0], c[1], c[2]};
    if (SectionNumbers(lines, "FOG", file, c, 4))
    {
        gLevel.fog = Channel(c[3], 24) | Channel(c[0], 16) | Channel(c[1], 8) | Channel(c[2], 0);
        for (bzViewport *view = bz_Viewport_GetFirst(); view; view = view->next)
            view->fogColour = gLevel.fog;
    }
}
} // namespace

GameLevel *Level_Create(const char *name)
{
    GameLevel *level = new GameLevel{};
    TextLines_Copy(level->name, name ? name : "", GAME_NAME_SIZE);
    gLevel.currentLevel = level;
    return level;
}

GameLevel *Level_Load(const char *name)
{
    GameLevel *level = Level_Create(name);
    gWorldSeam.setLoadingMessage(gLoadingTextKeys[LOADING_TEXT_LEVEL_SCRIPT]);
    gWorldSeam.drawLoadingProgress();

    bzTextReader *reader = Path_ReadDataTextFile(kLevels, level->name, "Level");
    if (!reader)
    {
        bz_SetErrorOrigin("Level", 0, 125);
        bz_ReportError("Can't load level", "Name = %s", level->name);
        // Carried on from the report: no level, and no half-made record left behind.
        gLevel.currentLevel = nullptr;
        delete level;
        return nullptr;
    }
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);

    if (const char *v = ValueLine(lines, TextLines_FindSection(&lines, "ENVIRONMENT")))
        TextLines_Copy(level->environmentName, v, GAME_NAME_SIZE);
    if (const char *v = ValueLine(lines, TextLines_FindSection(&lines, "SCRIPT")))
        level->script = gWorldSeam.loadLevelScript(level->name, v, level);
    const int32_t view = TextLines_FindSection(&lines, "VIEWPOINT");
    if (view >= 0)
    {
        for (int32_t row = 0; row < 4; ++row)
        {
            float p[3] = {};
            const int32_t at = view + 1 + row;
            if (at >= lines.count || TextLines_IsHeading(lines.line[at]) ||
                TextLines_Floats(lines.line[at], p, 3) != 3)
            {
                ReportBadEntry(level->name, "VIEWPOINT");
                break;
            }
            gLevel.viewPoint[row] = {p[0], p[1], p[2]};
        }
    }
    TextLines_Free(&lines);
    return level;
}

bzLump *Level_LoadDescription(const char *file, const char *folder, GameLevel *level,
                              const char *base, bzLump *parent, const char *environmentName,
                              const char *levelName, int32_t markStatic)
{
    bzTextReader *reader = Path_ReadDataTextFile(base, folder, file);
    if (!reader)
        return nullptr;
    GameTextLines lines = TextLines_Read(reader);
    bz_Text_Close(reader);

    char container[GAME_NAME_SIZE];
    const char *named = ValueLine(lines, TextLines_FindSection(&lines, "LUMP"));
    TextLines_Copy(container, named ? named : file, GAME_NAME_SIZE);
    bzLump *lump = LoadContainer(base, folder, container);
    gWorldSeam.drawLoadingProgress();
    if (lump)
    {
        if (!(lump->flags & BZ_LUMP_OCTREE))
            gLevel.missingOctree = 1;
        bz_Lump_Walk(lump, MarkLevel, nullptr);
        if (parent)
            bz_Lump_Attach(parent, lump);
        if (markStatic)
            Level_MarkStaticTree(lump);
    }
    // The description's accessory entries. The container is not handed over: each accessory
    // hangs under the accessories' own root (made at the environment's load), not under the
    // description's container, and finds its type by the environment's and level's names.
    Accessories_LoadEntry(&lines, environmentName, levelName);
    ActiveItems_ParseLines(&lines);
    gWorldSeam.drawLoadingProgress();
    ReadDescriptionValues(lines, file, level);
    TextLines_Free(&lines);
    return lump;
}

void Level_LoadEnvironment(GameLevel *level)
{
    if (!level)
        return;
    if (!level->data)
        level->data = new uint8_t[kLevelDataSize]{};
    gWorldSeam.setLoadingMessage(gLoadingTextKeys[LOADING_TEXT_ENVIRONMENT]);
    // With ENHANCEDVISUALSOFF the materials this load brings are reduced, water kept wet.
    void (*const savedHook)(bzMaterial *) = bzgModel_materialHook;
    if (gGameSettings.reg.enhancedVisualsOff)
        bzgModel_materialHook = Level_ReduceMaterial;

    Accessories_CreateRoot(SceneWorld());
    ActiveItems_Clear(kActiveItemsRandomStart);
    gLevel.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
    if (bzLump *scene = SceneWorld(); scene && gLevel.world)
        bz_Lump_Attach(scene, gLevel.world);
    // The world lump owns the bodies' collision caches (the dynamics root's parameter 7).
    SetCacheOwner(gLevel.world);
    // The game view shows the scene's "World", whatever it was showing before.
    if (bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME]; view && gGameViewPorts.world)
        view->sceneRoot = gGameViewPorts.world;
    gWorldSeam.drawLoadingProgress();

    gLevel.environment =
        Level_LoadDescription("Environment", level->environmentName, level, kEnvironments,
                              gLevel.world, level->environmentName, nullptr, 1);
    gWorldSeam.setLoadingMessage(gLoadingTextKeys[LOADING_TEXT_ACTORS]);
    gWorldSeam.drawLoadingProgress();
    gLevel.level = Level_LoadDescription("Level", level->name, level, kLevels, gLevel.world,
                                         level->environmentName, level->name, 1);
    // The water-aware reduction is for the scenery alone; the sky box, the lights, the active
    // items and the accessories placed below take the hook the load found.
    bzgModel_materialHook = savedHook;

    gLevel.characters = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Characters");
    bzLump *levelParent = gLevel.level ? gLevel.level->parent : gLevel.world;
    if (levelParent && gLevel.characters)
        bz_Lump_Attach(levelParent, gLevel.characters);
    gWorldSeam.drawLoadingProgress();

    Level_LoadSkyAndLights(level, level->environmentName, level->name);
    // The active items find their accessories by name (hung in the tree as each entry was
    // read); then the accessories' bodies are bound and the detail level applied.
    ActiveItems_Load();
    gWorldSeam.drawLoadingProgress();
    Accessories_PlaceInstances();
    // The level's windows and lamps start whole.
    Smash_RestoreLevelTree(gLevel.world);
    gWorldSeam.drawLoadingProgress();

    if (!gLevel.world || bz_Lump_AddBounds(&level->bounds, gLevel.world, nullptr) != BZ_ERROR_NONE)
    {
        level->bounds.min = {FLT_MAX, FLT_MAX, FLT_MAX};
        level->bounds.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    }
}

void Level_ReduceMaterial(bzMaterial *m)
{
    if (!m || m->layerCount <= 1 || !m->layers)
        return;
    // Each material is reduced once. The hook sees a material each time a model names it, and
    // a second model naming it gets the same, shared record back from the material cache: by
    // then it holds more than the one reference of the slot just filled, and it is already
    // reduced (a water material still has two layers, which a second pass would strip of its
    // kept picture). A material the cache held before this load is shared with users that
    // loaded it whole, and is left as they have it.
    if (m->refCount > 1)
        return;
    bzMaterialLayer *l = m->layers;
    // Material names keep the case their author gave them ("Paving", "Road" in the scenery), so
    // "Water", "WATER" and "water" all mark water. ("shades2" of the game's own reduction is the
    // exact name of one material, not a kind, and is matched as it stands.)
    if (m->fullName && strcasestr(m->fullName, "water"))
    {
        // The first layer's picture goes; the second and third move up and two are kept.
        bz_ReleaseImgMap(l[0].image);
        l[0].image = nullptr;
        std::rotate(l, l + 1, l + m->layerCount);
        bz_ResizeMaterialLayers(m, 2);
        m->layers[0].blendKind = 0;
        m->red = 0.5f;
        m->green = 0.7f;
        m->blue = 0.8f;
    }
    else if (l[0].texCoordKind)
    {
        // The second layer takes the first's place alone.
        bz_ReleaseImgMap(l[0].image);
        l[0].image = nullptr;
        std::swap(l[0], l[1]);
        bz_ResizeMaterialLayers(m, 1);
        if (bz_IMGMAP *image = m->layers[0].image)
            image->flags &= static_cast<uint8_t>(~(kImageOptionBits));
    }
    else
        bz_ResizeMaterialLayers(m, 1);
    m->layers[0].alpha = 1.0f;
    bz_UpdateMaterial(m, BZ_MATUPDATE_ALL);
}

void Level_LoadSkyAndLights(GameLevel *level, const char *environmentName, const char *levelName)
{
    bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    uint32_t clear = 0; // the bits the sky box takes off the game view
    if (level->skyboxName[0])
    {
        gWorldSeam.setLoadingMessage(gLoadingTextKeys[LOADING_TEXT_SKYBOX]);
        gWorldSeam.drawLoadingProgress();
        bzLump *sky = LoadContainer(kLevels, levelName, level->skyboxName);
        if (!sky)
            sky = LoadContainer(kEnvironments, environmentName, level->skyboxName);
        if (sky)
        {
            // The game view draws the sky box in its camera's space, before the scenery.
            // Every material of it takes the forced flags (bz_Material_ForceFlags), which also
            // tells the back end of the change; setting the foreground does that for the view.
            gLevel.skyBox = sky;
            if (view)
                bz_Viewport_SetForeground(view, sky);
            else
                bz_Lump_ForEachMaterial(sky, bz_Material_ForceFlags, nullptr);
            clear = BZ_VIEWPORT_CLEAR_COLOUR;
        }
    }
    // The game view's own flags word changes (the record keeps a copy of it, the whole of it
    // when there is no view): a sky box covers the view, which then stops clearing its colour.
    gLevel.gameViewFlags = ((view ? view->flags : gLevel.gameViewFlags) | 0x13) & ~clear;
    if (view)
        view->flags = gLevel.gameViewFlags;
    if (level->lightsName[0])
    {
        gWorldSeam.setLoadingMessage(gLoadingTextKeys[LOADING_TEXT_LIGHTS]);
        gWorldSeam.drawLoadingProgress();
        if (!Level_LoadLights(level->lightsName, kLevels, levelName))
            Level_LoadLights(level->lightsName, kEnvironments, environmentName);
    }
}

int32_t Level_LoadLights(const char *name, const char *base, const char *folder)
{
    bzLump *lights = LoadContainer(base, folder, name);
    if (!lights)
        return 0;
    if (bzLump *root = Level_CreateLightsRoot())
        bz_Lump_Attach(root, lights);
    return 1;
}

bzLump *Level_CreateLightsRoot()
{
    // The lights root is the level's own lump, made under the scene's "World" on first use.
    // Another lump that happens to be named "Lights" (in a container or an accessory) belongs
    // to its own tree and is freed with it, so it is never taken as the root.
    if (!gLevel.lights)
    {
        gLevel.lights = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Lights");
        if (bzLump *scene = gGameViewPorts.world; scene && gLevel.lights)
            bz_Lump_Attach(scene, gLevel.lights);
    }
    return gLevel.lights;
}

void Level_FreeLights()
{
    if (!gLevel.lights)
        return;
    bz_Lump_Detach(gLevel.lights);
    bz_Lump_DestroyTree(gLevel.lights);
    gLevel.lights = nullptr;
}

int32_t Level_FindGround(const bzV3 *point, bzV3 *outPoint, bzV3 *outNormal)
{
    if (!gLevel.world || !point)
        return 0;
    bzRay ray = {*point, {0.0f, -180.0f, 0.0f}, 0};
    // Query kind 5 with mask 255: the lump filter over the low byte of the query flags, which
    // must be 0 (a vehicle's 1 is not ground), and one-sided faces.
    bzRayOptions query = {};
    query.flags = BZ_RAY_LUMP_FILTER | BZ_RAY_SIDES_OVERRIDE;
    query.lumpMask = 0xFF;
    query.lumpValue = 0;
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        float t = 0.0f;
        bzLumpRayHit hit = {};
        if (bz_Lump_RayIntersectFirst(&t, &hit, &ray, gLevel.world, &query))
        {
            if (outPoint)
                *outPoint = {ray.origin.x + t * ray.delta.x, ray.origin.y + t * ray.delta.y,
                             ray.origin.z + t * ray.delta.z};
            if (outNormal)
                *outNormal = {hit.plane.n.x, hit.plane.n.y, hit.plane.n.z};
            return 1;
        }
        ray.origin.y += 1.0f;
    }
    return 0;
}

void Level_SetFlagsTree(bzLump *lump, uint16_t andMask, uint16_t orBits)
{
    if (!lump)
        return;
    lump->debugDraw = static_cast<uint16_t>((lump->debugDraw | orBits) & andMask);
    for (bzLump *child = lump->firstChild; child; child = child->next)
        Level_SetFlagsTree(child, andMask, orBits);
}

void Level_MarkStaticTree(bzLump *lump)
{
    if (lump)
        bz_Lump_Walk(lump, MarkStatic, nullptr);
}

int32_t Level_ToggleWireFrame(int32_t argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "0") == 0)
        Level_SetFlagsTree(gLevel.world, 0xFFFF, GAME_LUMP_WIRE_FRAME);
    else
        Level_SetFlagsTree(gLevel.world, static_cast<uint16_t>(~GAME_LUMP_WIRE_FRAME), 0);
    return 0;
}

namespace
{
// Frees what the current level loaded into the scene, and its data block; the record stays.
void FreeLoaded(GameLevel *level)
{
    Impacts_Reset(); // marks and puffs leave the level's lumps before they go
    ActiveItems_Clear(kActiveItemsRandomStart);
    // The edge lines go with the level's lumps; the next level may show its own.
    gGamePhysicsHooks.edgesBuilt = 0;
    SetCacheOwner(nullptr);
    Accessories_Free();
    // The particle system is reset before the world tree goes, not after it: a pooled
    // emitter's lump still hanging in the tree would otherwise be destroyed with it and then
    // touched (and destroyed again) by the pool.
    bz_ParticleEmitter_DetachAll();
    if (gLevel.world)
    {
        bz_Lump_Detach(gLevel.world);
        bz_Lump_DestroyTree(gLevel.world);
    }
    Level_FreeLights();
    // Every particle goes back and the particle pool is made anew: the next level starts from
    // an empty pool, not from the blocks this one grew.
    bz_ParticleSystem_Reset();
    if (gLevel.skyBox)
    {
        bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
        if (view && view->foreground == gLevel.skyBox)
            bz_Viewport_SetForeground(view, nullptr);
        bz_Lump_DestroyTree(gLevel.skyBox);
    }
    // What the level loaded is gone; the record and its view point stay.
    const LevelState kept = gLevel;
    gLevel = LevelState{};
    gLevel.currentLevel = kept.currentLevel;
    std::copy(std::begin(kept.viewPoint), std::end(kept.viewPoint), gLevel.viewPoint);
    delete[] static_cast<uint8_t *>(level->data);
    level->data = nullptr;
}
} // namespace

void Level_Free(GameLevel *level)
{
    if (level && level == gLevel.currentLevel && level->data)
        FreeLoaded(level);
}

void Level_Destroy(GameLevel *level)
{
    if (!level)
        return;
    if (level == gLevel.currentLevel)
    {
        FreeLoaded(level);
        gLevel = LevelState{};
    }
    gWorldSeam.freeVehicles();
    gWorldSeam.freeLevelScript(level->script);
    delete[] static_cast<uint8_t *>(level->data);
    delete level;
}

void Level_DetachGrandparent(bzLump *lump)
{
    bzLump *grandparent = lump && lump->parent ? lump->parent->parent : nullptr;
    if (grandparent)
        bz_Lump_Detach(grandparent);
}
