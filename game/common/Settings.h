// The game's settings: built-in defaults, then the registry values under "Software\Tolvane",
// then the command-line options, then the camera and level values of the general settings
// file "DATA\General". The options screen changes some of them and writes them back; the
// run-time copies (sound switches, blood, mouse inversion, crowd reaction) are made by
// Game_ApplySettings. Every value is kept in its range when it is read: complexities 0 to 3,
// switches 0 or 1 and the largest texture edge 16 or more. The crowd reaction level and the
// renderer choice are kept as stored: their readers give every value a meaning.
#pragma once

#include <cstdint>

struct bzTextReader;

// The 19 registry values, in the order they are read and written.
struct GameRegistryValues
{
    int32_t width;                 // "WIDTH"
    int32_t height;                // "HEIGHT"
    int32_t bits;                  // "BITS"
    int32_t noVsync;               // "NOVSYNC"
    int32_t prerender;             // "PRERENDER"
    int32_t refreshRate;           // "REFRESHRATE"
    int32_t textureSize;           // "TEXTURESIZE"
    int32_t environmentComplexity; // "ENVIRONMENTCOMPLEXITY"
    int32_t motorcadeComplexity;   // "MOTORCADECOMPLEXITY"
    int32_t blood;                 // "BLOOD_STATE"
    int32_t music;                 // "MUSIC_STATE"
    int32_t ambient;               // "AMBIENT_STATE"
    int32_t psychoLevel;           // "PSYCHO_LEVEL"
    int32_t initState;             // "INIT_STATE"
    int32_t api;                   // "API"
    int32_t invertMouse;           // "INVERT_MOUSE_STATE"
    int32_t particlesOff;          // "PARTICLESOFF"
    int32_t enhancedVisualsOff;    // "ENHANCEDVISUALSOFF"
    int32_t vehicleShadowsOff;     // "VEHICLESHADOWSOFF"
};
constexpr int32_t GAME_REGISTRY_VALUE_COUNT = 19;
static_assert(sizeof(GameRegistryValues) == GAME_REGISTRY_VALUE_COUNT * sizeof(int32_t));

// The registry value names, in the record's order.
extern const char *const gGameRegistryNames[GAME_REGISTRY_VALUE_COUNT];
constexpr const char *GAME_REGISTRY_KEY = "Software\\Tolvane";

// INIT_STATE bits.
constexpr int32_t GAME_INIT_MENU_SHOWN = 1 << 1;
constexpr int32_t GAME_INIT_MEASURED = 1 << 2;
constexpr int32_t GAME_INIT_FIRST_LOAD = 1 << 3;

// The run-time copies made by Game_ApplySettings.
struct GameRuntimeSettings
{
    int32_t musicOn;
    int32_t ambientOn;
    int32_t blood;
    int32_t invertMouse;
    int32_t reactionPercent; // 0, 50 or 95
};

struct GameSettings
{
    GameRegistryValues reg;
    // For this run only (no registry value).
    int32_t fixedFrameRate; // "-set_fps"; 0 = none
    int32_t minSampleRate;  // "-min_sample"; 0 = the engine's default
    int32_t maxSampleRate;  // "-max_sample"
    // The general settings file.
    float fieldOfView; // degrees
    float nearClip[2]; // the normal and the second camera variant
    float farClip[2];
    char *level;             // the level to load, a block of its own; null for none
    float magnification;     // of the scope
    float zoomedFieldOfView; // degrees: 2 atan(tan(fov / 2) / magnification)
    GameRuntimeSettings runtime;
};

extern GameSettings gGameSettings;

// Every setting back to its built-in default (the level name is freed).
void Game_ResetSettings();
// The built-in defaults of the registry values and the camera, as the program starts with them
// before the registry, the command line and the general settings file change them.
void Game_DefaultSettings();
// Reads the registry values over the settings, keeps them in range, then Game_ApplySettings.
void Game_ReadSettings();
// Game_ReadSettings, then the options of the command line (null or empty: none).
void Game_ParseCommandLine(const char *text);
// Keeps every setting in its range.
void Game_ClampSettings();
// The run-time copies above and the music's volume.
void Game_ApplySettings();
// Game_ApplySettings, the 19 values to the registry, then the detail level to the accessories.
void Game_WriteSettings();
// The general settings file "DATA\General"; a missing file leaves its defaults.
void Game_ReadProfile();
// The same from an open text reader: each section found by its name, a missing or bad value
// line leaving its default.
void Game_ReadProfileFrom(bzTextReader *reader);
// The crowd reaction percentage of a PSYCHO_LEVEL value.
int32_t Game_ReactionPercent(int32_t psychoLevel);

int32_t Game_GetBlood();
void Game_SetBlood(int32_t value);

struct bzMaterial;
// When bit 2 of INIT_STATE is clear: bits 2 and 3 set, the machine measured into both
// complexities, the settings written.
void Game_MeasureFirstRun();
// Keeps one layer of a material with more than one: the second layer's image for a name with
// "shades2", else the first layer's. Installed for every loaded material by
// Game_InstallMaterialReduction while ENHANCEDVISUALSOFF is set.
void Game_ReduceMaterial(bzMaterial *material);
void Game_InstallMaterialReduction();
