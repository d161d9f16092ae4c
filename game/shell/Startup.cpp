#include "game/shell/Startup.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "core/Clock.h"
#include "pc/PcDebug.h"
#include "files/Wad.h"
#include "game/frontend/FrontEnd.h"
#include "game/characters/RagDoll.h"
#include "game/shell/GameLoop.h"
#include "game/view/Hud.h"
#include "game/common/GameServices.h"
#include "game/view/GameSound.h"
#include "game/world/PhysicsHooks.h"
#include "game/shell/Platform.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/world/LevelLoad.h"
#include "game/view/ViewPorts.h"
#include "device/RenderTable.h"
#include "dynamics/Dynamics.h"
#include "input/Devices.h"
#include "input/Pad.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "pc/PcWindow.h"
#include "render/DebugDraw.h"
#include "render/DrawQueue.h"
#include "replay/Replay.h"
#include "scene/Flare.h"
#include "scene/PooledEmitter.h"
#include "sound/Sound.h"
#include "startup/Engine.h"

#include <cstring>

namespace
{
constexpr int32_t kCommandLineKept = 1024;
constexpr int32_t kReplayChunks = 3;
constexpr uint32_t kReplayRingBytes = 5000000;
constexpr int32_t kDiagnosticsWidth = 170;
constexpr int32_t kDiagnosticsHeight = 84;
constexpr int32_t kInitErrorLine = 353;

struct StartupState
{
    char commandLine[kCommandLineKept];
    bool engineStarted;
    void *heapShift; // the random step's block
};
StartupState gStartup;
} // namespace

void Startup_SeedRandom()
{
    bz_RandomSeedIfNeeded();
    const uint32_t size = static_cast<uint32_t>(bz_RandomRaw()) & 0xFFF;
    bz_MemFree(gStartup.heapShift);
    gStartup.heapShift = size ? bz_MemAlloc(size, 0) : nullptr;
}

void Game_ReleaseHeapShift()
{
    bz_MemFree(gStartup.heapShift);
    gStartup.heapShift = nullptr;
}

const char *Game_GetCommandLine()
{
    return gStartup.commandLine;
}

void Game_StartEngine()
{
    const GameServices &s = gGameServices;
    bz_SetShutdownFunction(Startup_Shutdown);
    const int32_t code = s.initEngine(static_cast<float>(gGameSettings.fixedFrameRate));
    gStartup.engineStarted = true;
    s.seedRandom();
    s.setTextureFolders("data\\Textures");
    if (code != 0)
    {
        bzgErrorFile = "Init";
        bzgErrorLine = kInitErrorLine;
        bz_ReportError("ERROR", "%s", bz_GetErrorText(code));
    }
    s.mountArchives("core/d/d/d", "oruprofile.txt", "hires/d/d/d");
    s.loadTextTable();
}

void Game_InitGame()
{
    const GameServices &s = gGameServices;
    s.readProfile();
    if (s.renderInit() != 0)
    {
        // The render driver has reported the video mode; a kept-alive report ends here too. The
        // process ends with code 2, not 0: a program that could not open its display has
        // failed, and a code of 0 would tell whatever started it that all went well.
        s.shutdown();
        Game_EndProcess(2);
    }
    s.frontEndInit();
    s.loadControls();
    s.setupPhysicsHooks();
    s.registerModuleDebug();
    s.initImpacts();
    s.registerActorDebug();
    if (gGameSettings.minSampleRate != 0 || gGameSettings.maxSampleRate != 0)
        s.setSampleRates(gGameSettings.minSampleRate, gGameSettings.maxSampleRate);
    s.setMasterVolume(1.0f);
    s.setWaveStreamVolume(0.0f);
    s.loadSoundBanks();
    s.replayStart(kReplayChunks, BZ_REPLAY_DEFAULT_CHUNK, kReplayRingBytes);
    s.createReplayDiagnostics(kDiagnosticsWidth, kDiagnosticsHeight);
    s.registerAccessoryDebug();
    Game_MeasureFirstRun();
}

// Start-up steps 2 and 3 (the banner, the renderer's choice) in one function, which Game_Main
// calls in their place: the same writes and the same choice as doing them inline.
void Game_ShowBannerAndSelectRenderer()
{
    PDDebugWrite("\r\n***** Testing build settings *****\r\n");
    PDDebugWrite("***** Done *****\r\n\r\n");
    PDSelectRenderer();
}

void Game_ReadCommandLine(const char *commandLine)
{
    std::strncpy(gStartup.commandLine, commandLine ? commandLine : "",
                 sizeof gStartup.commandLine - 1);
    gStartup.commandLine[sizeof gStartup.commandLine - 1] = 0;
    // The settings start from their built-in defaults; the registry and then the command line
    // change them (an empty command line still reads the registry).
    Game_DefaultSettings();
    Game_ParseCommandLine(gStartup.commandLine);
}

void Game_Main(const char *commandLine)
{
    Game_ReadCommandLine(commandLine);
    Game_ShowBannerAndSelectRenderer();
    // A block of 8 to 64 bytes, taken once the renderer is chosen, that only moves the stack of
    // the engine's start and of everything after it.
    const uint32_t pad = ((PDGetMilliseconds() & 63) + 8) & ~7u;
    volatile char *block = static_cast<volatile char *>(__builtin_alloca(pad));
    block[0] = 0;
    Game_StartEngine();
    Game_InitGame();
    Game_MainLoop();
}

void Startup_Shutdown()
{
    if (!gStartup.engineStarted)
        return;
    gStartup.engineStarted = false;
    // Every sound stops, the wave stream's thread ends and the sound device goes; the game
    // sound forgets its cues and instances.
    bz_Sound_Shutdown();
    Sound_Reset();
    // The renderer's device buffers are the first of its resources to go, before any other
    // renderer call of the shut-down.
    const PDRenderFunctionTable &renderer = bzgRenderTable;
    if (renderer.PDReleaseDeviceBuffers)
        renderer.PDReleaseDeviceBuffers();
    // The menu screens, the HUD and the fonts give their pictures back while the display still
    // stands (the device buffers hold none of them: their textures are freed one by one).
    FrontEnd_Shutdown();
    Hud_Free();
    Text_FreeFonts();
    // The start-up's own block; the particle emitters still in use.
    Game_ReleaseHeapShift();
    // The rag-dolls: their live records, the types' templates with their pool slots, the
    // character pool and the free "CharLimb" lumps, while the characters' lumps still stand in
    // the level's tree and the dynamics still holds the pool (a template is otherwise freed
    // only when a type of its index is built again).
    Ragdoll_Shutdown();
    // The scene-root tree: the level loaded into it first, with the game's records of what
    // stands in it (vehicles and their shapes, accessories, lights, the script), then the roots,
    // the viewports and the camera.
    Level_Destroy(gLevel.currentLevel);
    ViewPorts_Shutdown();
    bz_ParticleEmitter_FreeAll();
    // The poly-line markers the debug drawing made on first use, with their materials, while
    // the renderer can still free their buffers.
    bz_DebugDraw_Release();
    // The dynamics: the mechanics, the link pools, the contact pools and the controller with its
    // classes and elements.
    bz_Dynamics_Shutdown();
    // The contact buffer the dynamics root held, and the contacts still queued.
    Game_FreePhysicsHooks();
    // The replay's sessions after everything that records into them.
    bz_Replay_Shutdown();
    // The lens flares with the renderer's textures: besides the shapes' arrays (plain memory,
    // free to go at any point) the flare module holds its texture, which the renderer made.
    // Released after the display went, it would delete a texture with no rendering context
    // current and count the image library, already closed and set to zero, below zero.
    bz_Flare_ReleaseAll();
    // The default material the engine's start made (the last of the engine's own resources),
    // then the renderer's 2-D buffers, then its image resources as the image library closes.
    bz_ReleaseMaterial(bz_GetDefaultMaterial());
    if (renderer.PDRelease2DBuffers)
        renderer.PDRelease2DBuffers();
    bz_CloseImgMapLibrary();
    // The input devices: each pad, then the device layer.
    bz_Input_ShutdownAll();
    PDShutdownInput();
    // The display and its context; the renderer's last call comes after the archives close,
    // before the window goes.
    if (renderer.PDShutdownDisplay)
        renderer.PDShutdownDisplay();
    bz_WAD_Close();
    if (renderer.PDPreShutdownDisplay)
        renderer.PDPreShutdownDisplay();
    PDShutdownWindow();
    bz_DrawQueue_Free();
    bz_ClearDebugMessages();
    // This engine keeps no lump pool of its own (lumps come from the memory manager, whose
    // pools go here) and makes no render-target image (the back ends keep their targets and
    // free them with the display), so neither has a release of its own above. The engine's
    // start block gives back its two pools first.
    bz_Engine_ReleaseStartBlock();
    bz_MemPools_DestroyAll();
    // The developer trace ("Trace.txt") is closed after each line it takes, so nothing is left
    // open here; it is not shown in a text viewer at the end either: this platform has no
    // viewer every machine holds, and a window popping up at every exit would stand in the way
    // of scripted runs. The developer reads the file where it lies.
}
