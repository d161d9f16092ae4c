#include "game/common/Settings.h"

#include "game/common/CommonSeam.h"
#include "game/common/DataPaths.h"
#include "core/Ascii.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "device/MaterialRecord.h"
#include "files/File.h"
#include "game/common/GameServices.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/ModelFile.h"
#include "settings/Registry.h"
#include "text/Text.h"
#include "text/TextValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

const char *const gGameRegistryNames[GAME_REGISTRY_VALUE_COUNT] = {
    "WIDTH",
    "HEIGHT",
    "BITS",
    "NOVSYNC",
    "PRERENDER",
    "REFRESHRATE",
    "TEXTURESIZE",
    "ENVIRONMENTCOMPLEXITY",
    "MOTORCADECOMPLEXITY",
    "BLOOD_STATE",
    "MUSIC_STATE",
    "AMBIENT_STATE",
    "PSYCHO_LEVEL",
    "INIT_STATE",
    "API",
    "INVERT_MOUSE_STATE",
    "PARTICLESOFF",
    "ENHANCEDVISUALSOFF",
    "VEHICLESHADOWSOFF",
};

GameSettings gGameSettings;

namespace
{
constexpr GameRegistryValues kRegistryDefaults = {1024, 768, 32, 0, 0, -1, 2048, 0, 0, 1,
                                                  1,    1,   0,  0, 0, 0,  0,    0, 0};
constexpr int32_t kSmallestTexture = 16;
constexpr int32_t kCommandLineSize = 256;
constexpr float kDegrees = 57.29577951308232f;

int32_t *RegistryWord(int32_t index)
{
    return &gGameSettings.reg.width + index;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

int32_t Switch(int32_t value)
{
    return value != 0 ? 1 : 0;
}

void UpdateZoomedFieldOfView()
{
    GameSettings &s = gGameSettings;
    const float half = s.fieldOfView * 0.5f / kDegrees;
    s.zoomedFieldOfView = 2.0f * std::atan(std::tan(half) / s.magnification) * kDegrees;
}

// A command-line option: its name, whether it takes a value and where it goes.
enum OptionKind
{
    OPTION_SET_ONE, // a switch set to 1
    OPTION_VALUE,   // the next token read with "%d"
};
struct Option
{
    const char *name;
    OptionKind kind;
    int32_t *(*target)();
};

int32_t *Width()
{
    return &gGameSettings.reg.width;
}
int32_t *Height()
{
    return &gGameSettings.reg.height;
}
int32_t *FixedFps()
{
    return &gGameSettings.fixedFrameRate;
}
int32_t *InvertMouse()
{
    return &gGameSettings.reg.invertMouse;
}
int32_t *Blood()
{
    return &gGameSettings.reg.blood;
}
int32_t *Environment()
{
    return &gGameSettings.reg.environmentComplexity;
}
int32_t *Motorcade()
{
    return &gGameSettings.reg.motorcadeComplexity;
}
int32_t *MinSample()
{
    return &gGameSettings.minSampleRate;
}
int32_t *MaxSample()
{
    return &gGameSettings.maxSampleRate;
}
int32_t *Refresh()
{
    return &gGameSettings.reg.refreshRate;
}
int32_t *Bits()
{
    return &gGameSettings.reg.bits;
}
int32_t *NoVsync()
{
    return &gGameSettings.reg.noVsync;
}
int32_t *Prerender()
{
    return &gGameSettings.reg.prerender;
}
int32_t *TextureSize()
{
    return &gGameSettings.reg.textureSize;
}
int32_t *ParticlesOff()
{
    return &gGameSettings.reg.particlesOff;
}
int32_t *EnhancedOff()
{
    return &gGameSettings.reg.enhancedVisualsOff;
}
int32_t *ShadowsOff()
{
    return &gGameSettings.reg.vehicleShadowsOff;
}

const Option kOptions[] = {
    {"-w", OPTION_VALUE, Width},
    {"-h", OPTION_VALUE, Height},
    {"-set_fps", OPTION_VALUE, FixedFps},
    {"-invert_mouse", OPTION_SET_ONE, InvertMouse},
    {"-blood", OPTION_SET_ONE, Blood},
    {"-openGL", OPTION_SET_ONE, nullptr}, // API := 2
    {"-environment_complexity", OPTION_VALUE, Environment},
    {"-motorcade_complexity", OPTION_VALUE, Motorcade},
    {"-min_sample", OPTION_VALUE, MinSample},
    {"-max_sample", OPTION_VALUE, MaxSample},
    {"-refresh_rate", OPTION_VALUE, Refresh},
    {"-screen_bits", OPTION_VALUE, Bits},
    {"-novsync", OPTION_SET_ONE, NoVsync},
    {"-prerender", OPTION_SET_ONE, Prerender},
    {"-TextureSize", OPTION_VALUE, TextureSize},
    {"-particles_off", OPTION_SET_ONE, ParticlesOff},
    {"-enhanced_visuals_off", OPTION_SET_ONE, EnhancedOff},
    {"-vehicle_shadows_off", OPTION_SET_ONE, ShadowsOff},
};

// The next blank-separated token of the buffer at *at, terminated in place; null at the end.
char *NextToken(char **at)
{
    char *p = *at;
    while (*p == ' ')
        ++p;
    if (!*p)
    {
        *at = p;
        return nullptr;
    }
    char *start = p;
    while (*p && *p != ' ')
        ++p;
    if (*p)
        *p++ = 0;
    *at = p;
    return start;
}

// Reads a whole decimal value as "%d" would; false (nothing stored) when it does not begin with
// one. Values beyond 32 bits saturate.
bool ReadInt(const char *token, int32_t *out)
{
    char *end = nullptr;
    const long long value = std::strtoll(token, &end, 10);
    if (end == token)
        return false;
    *out = value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
    return true;
}
} // namespace

void Game_ResetSettings()
{
    bz_MemFree(gGameSettings.level);
    gGameSettings = {};
    Game_DefaultSettings();
}

void Game_DefaultSettings()
{
    gGameSettings.reg = kRegistryDefaults;
    gGameSettings.fieldOfView = 90.0f;
    gGameSettings.nearClip[0] = gGameSettings.nearClip[1] = 0.2f;
    gGameSettings.farClip[0] = gGameSettings.farClip[1] = 700.0f;
    gGameSettings.magnification = 4.0f;
    UpdateZoomedFieldOfView();
}

void Game_ClampSettings()
{
    GameRegistryValues &r = gGameSettings.reg;
    r.environmentComplexity = Clamp(r.environmentComplexity, 0, 3);
    r.motorcadeComplexity = Clamp(r.motorcadeComplexity, 0, 3);
    // PSYCHO_LEVEL is kept as stored: a level other than 1 or 2 reacts with 0 %.
    // "API" is kept as stored: the renderer's chooser reads 2 as OpenGL, 0 as Direct3D 8 that
    // may fall back to OpenGL without a word, and every other value as Direct3D 8 only.
    if (r.textureSize < kSmallestTexture)
        r.textureSize = kSmallestTexture;
    int32_t *switches[] = {
        &r.noVsync,          &r.prerender,   &r.blood,        &r.music,
        &r.ambient,          &r.invertMouse, &r.particlesOff, &r.enhancedVisualsOff,
        &r.vehicleShadowsOff};
    for (int32_t *s : switches)
        *s = Switch(*s);
}

int32_t Game_ReactionPercent(int32_t psychoLevel)
{
    return psychoLevel == 1 ? 50 : psychoLevel == 2 ? 95 : 0;
}

void Game_ReadSettings()
{
    for (int32_t i = 0; i < GAME_REGISTRY_VALUE_COUNT; ++i)
    {
        uint32_t value = static_cast<uint32_t>(*RegistryWord(i));
        if (bz_Registry_ReadValue(GAME_REGISTRY_KEY, BZ_REGISTRY_LOCAL_MACHINE,
                                  gGameRegistryNames[i], &value))
            *RegistryWord(i) = static_cast<int32_t>(value);
    }
    Game_ClampSettings();
    Game_ApplySettings();
}

void Game_ParseCommandLine(const char *text)
{
    Game_ReadSettings();
    if (!text)
        return;
    // The first 255 characters; a token cut by that end is dropped whole.
    char buffer[kCommandLineSize];
    const size_t length = std::strlen(text);
    size_t n = length < kCommandLineSize - 1 ? length : kCommandLineSize - 1;
    if (n < length && text[n] != ' ')
        while (n > 0 && text[n - 1] != ' ')
            --n;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;

    char *at = buffer;
    while (char *token = NextToken(&at))
    {
        for (const Option &option : kOptions)
        {
            if (!bz_AsciiEqualNoCase(token, option.name))
                continue;
            if (option.kind == OPTION_SET_ONE)
            {
                if (option.target)
                    *option.target() = 1;
                else
                    gGameSettings.reg.api = 2;
            }
            else
            {
                // A valued option without a value keeps what it had.
                char *value = NextToken(&at);
                if (value)
                    ReadInt(value, option.target());
            }
            break;
        }
    }
    Game_ClampSettings();
}

void Game_ApplySettings()
{
    const GameRegistryValues &r = gGameSettings.reg;
    gGameSettings.runtime.musicOn = r.music;
    gGameServices.setMusicVolume(r.music ? 1.0f : 0.0f);
    gGameSettings.runtime.ambientOn = r.ambient;
    gCommonSeam.setAmbientSound(r.ambient);
    gGameSettings.runtime.invertMouse = r.invertMouse;
    gGameSettings.runtime.blood = r.blood;
    gGameSettings.runtime.reactionPercent = Game_ReactionPercent(r.psychoLevel);
}

// The settings are stored in the registry alone; the general settings file is only ever read
// (it holds the camera and level values, which no screen changes), so nothing here edits or
// saves a text file through the engine's text editing and writing operations.
void Game_WriteSettings()
{
    Game_ApplySettings();
    for (int32_t i = 0; i < GAME_REGISTRY_VALUE_COUNT; ++i)
        bz_Registry_WriteValue(GAME_REGISTRY_KEY, BZ_REGISTRY_LOCAL_MACHINE, gGameRegistryNames[i],
                               static_cast<uint32_t>(*RegistryWord(i)));
    gGameServices.applyDetailLevel(gGameSettings.reg.environmentComplexity);
}

namespace
{
// The next value line of a section: null when the data ends, or when the line is a key or a
// heading (it counts as the section's value line all the same, and leaves its default).
const char *ProfileValueLine(bzTextReader *reader)
{
    const char *line = bz_Text_ReadLine(reader);
    if (!line || line[0] == '<' || line[0] == '[')
        return nullptr;
    return line;
}

// The first token of the section's next value line (separators comma, blank and tab) read
// with "%f" by the engine's value reader, which refuses a key or heading line as above; false
// when there is no such line or no finite number in it (a token that does not convert leaves
// the value not-a-number, so it counts as none).
bool ProfileValue(bzTextReader *reader, float *out)
{
    float value = std::numeric_limits<float>::quiet_NaN();
    if (!bz_Text_ReadFloat(reader, &value) || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}
} // namespace

void Game_ReadProfileFrom(bzTextReader *reader)
{
    GameSettings &s = gGameSettings;
    float value = 0.0f;
    // A field of view outside (0, 180) degrees or a magnification of 0 or less would give the
    // camera no picture or divide by zero: such a value keeps the default.
    if (bz_Text_FindSection(reader, "FIELD_OF_VIEW", 0) && ProfileValue(reader, &value) &&
        value > 0.0f && value < 180.0f)
        s.fieldOfView = value;
    UpdateZoomedFieldOfView();
    if (bz_Text_FindSection(reader, "NEAR_CLIP", 0))
        for (float &clip : s.nearClip)
            if (ProfileValue(reader, &value))
                clip = value;
    UpdateZoomedFieldOfView();
    if (bz_Text_FindSection(reader, "FAR_CLIP", 0))
        for (float &clip : s.farClip)
            if (ProfileValue(reader, &value))
                clip = value;
    UpdateZoomedFieldOfView();
    if (bz_Text_FindSection(reader, "LEVEL", 0))
        if (const char *line = ProfileValueLine(reader))
        {
            // The reader keeps the blanks before a comment behind the name; no level's folder
            // ends in one, so they are not part of the name.
            char name[BZ_TEXT_LINE_SIZE];
            std::snprintf(name, sizeof name, "%s", line);
            size_t n = std::strlen(name);
            while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t'))
                name[--n] = 0;
            bz_MemFree(s.level);
            s.level = bz_StrDup(name);
        }
    UpdateZoomedFieldOfView();
    if (bz_Text_FindSection(reader, "MAGNIFICATION_LEVEL", 0) && ProfileValue(reader, &value) &&
        value > 0.0f)
        s.magnification = value;
    UpdateZoomedFieldOfView();
}

void Game_ReadProfile()
{
    // The engine's text reader: comment lines are no value lines, and a copy in an enciphered
    // archive is deciphered as it loads.
    bzTextReader *reader = Path_OpenDataTextFile("General", nullptr);
    if (!reader)
        return;
    Game_ReadProfileFrom(reader);
    bz_Text_Close(reader);
}

int32_t Game_GetBlood()
{
    return gGameSettings.runtime.blood;
}

void Game_SetBlood(int32_t value)
{
    gGameSettings.runtime.blood = value;
}

void Game_MeasureFirstRun()
{
    GameRegistryValues &r = gGameSettings.reg;
    if (r.initState & GAME_INIT_MEASURED)
        return;
    r.initState |= GAME_INIT_MEASURED | GAME_INIT_FIRST_LOAD;
    const int32_t level = Clamp(gGameServices.renderBenchmark(), 0, 3);
    r.environmentComplexity = level;
    r.motorcadeComplexity = level;
    gGameServices.writeSettings();
}

void Game_ReduceMaterial(bzMaterial *material)
{
    if (!material || material->layerCount <= 1)
        return;
    if (material->fullName && std::strstr(material->fullName, "shades2"))
    {
        // The second layer's look takes the first place; the first's is dropped below.
        const bzMaterialLayer first = material->layers[0];
        material->layers[0] = material->layers[1];
        material->layers[1] = first;
    }
    bz_ResizeMaterialLayers(material, 1);
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
}

void Game_InstallMaterialReduction()
{
    bzgModel_materialHook = Game_ReduceMaterial;
}
