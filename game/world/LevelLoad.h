// Level and environment loading: the level file ("[ENVIRONMENT]", "[SCRIPT]", "[VIEWPOINT]"),
// the environment's and the level's descriptions with their lump containers, the sky box and
// the lights, all hung under the scene's "World"; the ground ray of vehicles and cameras; and
// the "LevelWireFrame" console command.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct LevelScript;

constexpr int32_t GAME_NAME_SIZE = 64;

struct GameLevel
{
    char environmentName[GAME_NAME_SIZE]; // from "[ENVIRONMENT]"
    char name[GAME_NAME_SIZE];
    char lightsName[GAME_NAME_SIZE]; // from a description's "LIGHT"
    char skyboxName[GAME_NAME_SIZE]; // from "SKYBOX"
    bzV3 skyCamera;                  // from "SKYCAM"
    void *data;                      // allocated on the first environment load
    bzBox bounds;                    // of the world's models
    LevelScript *script;
};

struct LevelState
{
    GameLevel *currentLevel; // the level being loaded or loaded, null before
    bzLump *world;           // "Level" under "World"
    bzLump *environment;
    bzLump *level;
    bzLump *characters;
    bzLump *lights;
    bzLump *skyBox;
    bzV3 viewPoint[4];     // x axis, y axis, z axis, position: where the game camera starts
    int32_t missingOctree; // 1 when a loaded container lacked its octree flag
    bzColour ambient;      // the last "AMBIENT" (0xFFRRGGBB); 0 for none
    bzColour fog;          // the last "FOG" (0xAARRGGBB); 0 for none
    // The game view's flags after the sky and lights loading: bits 0x13 set, bit 0 (the
    // colour clear) cleared by a sky box.
    uint32_t gameViewFlags;
};

extern LevelState gLevel;

// A zeroed level record with the name, made the current level (the first step of Level_Load).
GameLevel *Level_Create(const char *name);
// Reads the level file of the named level and its script; null (after the report "Can't load
// level") when the file is missing.
GameLevel *Level_Load(const char *name);
// Builds the world tree of the level: "Level" under "World", the environment's and the level's
// containers, "Characters", the sky box, the lights, and the bounds.
void Level_LoadEnvironment(GameLevel *level);
// Reads the description DATA\base\folder\file and loads its container from the same folder;
// the container's lump (attached under parent) or null.
bzLump *Level_LoadDescription(const char *file, const char *folder, GameLevel *level,
                              const char *base, bzLump *parent, const char *environmentName,
                              const char *levelName, int32_t markStatic);
void Level_LoadSkyAndLights(GameLevel *level, const char *environmentName, const char *levelName);
// The container DATA\base\folder\name under "Lights"; 1 when it loaded.
int32_t Level_LoadLights(const char *name, const char *base, const char *folder);
void Level_FreeLights();
// The level's "Lights" root, made under the scene's "World" when there is none yet.
bzLump *Level_CreateLightsRoot();
// The material-loaded hook of a level load with ENHANCEDVISUALSOFF, for a material of more
// than one layer that this load read from its file (one reference, the model slot's; a shared
// material from the cache is left as it is, so none is reduced twice): a material whose name
// holds "water" in any letter case (names keep their author's case) drops its first layer and
// keeps the next two, the new first unblended, in the colour (0.5, 0.7, 0.8); a first layer with
// generated texture co-ordinates gives way to the second alone, whose picture loses options 0x04
// and 0x08; any other keeps its first layer. The first layer ends opaque.
void Level_ReduceMaterial(bzMaterial *material);
// A segment of 180 m straight down from the point into the world tree, raised by 1.0 and tried
// again after a miss, three tries. On a hit the point and the normal (either may be null) are
// written and 1 returned; else 0 and nothing written.
int32_t Level_FindGround(const bzV3 *point, bzV3 *outPoint, bzV3 *outNormal);
// debugDraw := (debugDraw OR orBits) AND andMask over the lump and every lump under it (the
// lump's own siblings are left alone, so the world tree's neighbours keep their flags).
void Level_SetFlagsTree(bzLump *lump, uint16_t andMask, uint16_t orBits);
// The static render flags into every lump of the tree.
void Level_MarkStaticTree(bzLump *lump);
// "LevelWireFrame": no argument or "0" sets the wire-frame bit on the world tree, else clears it.
int32_t Level_ToggleWireFrame(int32_t argc, char **argv);
// Frees what the current level loaded, when it has loaded its environment (its data block):
// the bodies' cache owner, the accessories and active items, the pooled particle emitters'
// places in the world, the world tree, the lights, the game view's sky and the sky box, and
// the data block. The record, its script and the view point stay; any other level is left.
void Level_Free(GameLevel *level);
// Level_Free for the current level (whatever it loaded), then the vehicles, the script and the
// record; the current level is cleared.
void Level_Destroy(GameLevel *level);
// Detaches the lump two levels above the given one, when there is one. (The lump stands for the
// record whose lump it is: a level record has no lump of its own.)
void Level_DetachGrandparent(bzLump *lump);

// The text keys of the loading steps, in the order the loaders take them.
enum : int32_t
{
    LOADING_TEXT_LEVEL_SCRIPT,
    LOADING_TEXT_ENVIRONMENT,
    LOADING_TEXT_ACTORS,
    LOADING_TEXT_SKYBOX,
    LOADING_TEXT_LIGHTS,
    LOADING_TEXT_PREPARE,
    LOADING_TEXT_COUNT
};
extern const char *const gLoadingTextKeys[LOADING_TEXT_COUNT];
