// What the world's modules reach in the folders above them: whether a lump is a person's (no
// blood marks on people with the blood setting off), the script's impact events and the rag-doll
// a contact starts, and the level script, vehicles and loading screen that the level loader
// loads, frees and draws. shell/Wiring.cpp fills it.
#pragma once

#include <cstdint>

struct bzLump;
struct GameContactEvent;
struct GameLevel;
struct LevelScript;

struct WorldSeam
{
    int32_t (*isPersonLump)(bzLump *lump);
    void (*postImpactEvents)(const GameContactEvent *event, float time);
    void (*startRagdoll)(bzLump *lump);
    LevelScript *(*loadLevelScript)(const char *level, const char *script, GameLevel *owner);
    void (*freeLevelScript)(LevelScript *script);
    void (*freeVehicles)();
    void (*setLoadingMessage)(const char *key);
    void (*drawLoadingProgress)();
};
extern const WorldSeam gWorldSeam;
