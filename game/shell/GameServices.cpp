#include "game/shell/GameServices.h"

#include "controls/Controls.h"
#include "core/Clock.h"
#include "core/Random.h"
#include "files/Wad.h"
#include "game/common/ArchiveKey.h"
#include "game/world/Impacts.h"
#include "game/forensics/RunSummary.h"
#include "game/forensics/AnalysisView.h"
#include "game/view/Hud.h"
#include "game/world/Accessories.h"
#include "game/frontend/FrontEnd.h"
#include "game/shell/GameInput.h"
#include "game/shell/GameModules.h"
#include "game/view/GameSound.h"
#include "game/shell/Level.h"
#include "game/shell/RenderDriver.h"
#include "game/replay/ReplayControl.h"
#include "game/shell/ScoreRequest.h"
#include "game/world/Smash.h"
#include "game/common/Settings.h"
#include "game/shell/Startup.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "pc/PcSystem.h"
#include "pc/PcWindow.h"
#include "render/ReplayPanel.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "sound/Sound.h"
#include "sound/WaveStream.h"
#include "startup/Engine.h"

namespace
{
int32_t InitEngine(float fixedFrameRate)
{
    // The record carries no instance handle: a Linux process has none, and the platform layer
    // opens the window from the title alone.
    bzInitRecord record = {};
    record.windowTitle = "Tolvane";
    // Only a rate above 0 fixes the frame rate: a negative one is no rate at all (it would make
    // each frame's length negative), so it is dropped as if "-set_fps" had not been given.
    if (fixedFrameRate > 0.0f)
    {
        record.frameCapMode = 2;
        record.frameRate = fixedFrameRate;
    }
    return bz_InitEngine(&record);
}

// Both texture paths of the engine: image maps and materials are looked for in this folder
// first, then by the name as given.
void SetTextureFolders(const char *folder)
{
    bz_SetImgMapFolder(nullptr, folder);
    bz_SetMaterialFolder(nullptr, folder);
}

void MountArchives(const char *first, const char *profile, const char *second)
{
    // The access profile is named but profiling stays off.
    bz_WAD_Init(first, 0, 0, 0, profile);
    // The key after the archives' start, which clears it: files of enciphered archives are read
    // with it.
    Game_InstallArchiveKey();
    bz_WAD_Open(second);
}

// A non-zero rate of the command line replaces the sound layer's minimum or maximum.
void SetSampleRates(int32_t minimum, int32_t maximum)
{
    // Only rates above 0 are taken: the layer keeps its rates unsigned, so a negative one would
    // become a limit of some four thousand million samples a second; it is dropped as if it had
    // not been given.
    if (minimum > 0)
        bz_Sound_SetMinSampleRate(static_cast<uint32_t>(minimum));
    if (maximum > 0)
        bz_Sound_SetMaxSampleRate(static_cast<uint32_t>(maximum));
}

int32_t ReplayStart(int32_t chunks, uint32_t chunkSize, uint32_t ringBytes)
{
    return bz_Replay_Start(chunks, chunkSize, ringBytes);
}

// The image is the replay's timing panel's: made in the panel's format, it is the one the
// panel takes when it is turned on.
void CreateReplayDiagnostics(int32_t width, int32_t height)
{
    if (!bz_FindImgMap(BZ_TIMING_PANEL_NAME))
        bz_CreateImgMap(BZ_TIMING_PANEL_NAME, BZ_TIMING_PANEL_FORMAT, static_cast<int16_t>(width),
                        static_cast<int16_t>(height), 0);
}

int32_t FrameEndMs()
{
    return bz_GetTimeMs();
}

int32_t ReplayPlayingBack()
{
    return bz_Replay_GetLevel() >= 2 && bz_Replay_IsPlayingBack();
}

float ReplayFrameTime()
{
    return bz_GetCurrentTime();
}

void StopClock(int32_t ms)
{
    // Moving the time mark forward takes the stopped time off engine time and, when positive,
    // off the frame-end time too.
    bz_SetTimeMark(ms);
}

int32_t ControlPressed(int32_t control)
{
    return bz_Control_Pressed(control, 0);
}

int32_t ControlHeld(int32_t control)
{
    return bz_Control_Held(control, 0);
}

int32_t ControlPressedAnyPad(int32_t control)
{
    return bz_Control_Pressed(control, BZ_CONTROL_ANY_PLAYER);
}

int32_t ControlHeldAnyPad(int32_t control)
{
    return bz_Control_Held(control, BZ_CONTROL_ANY_PLAYER);
}

void GotoScreen(int32_t screen)
{
    FrontEnd_GotoScreen(screen, -1, -1);
}

// The message pump's total of long waits with the window inactive starts again with the run.
// Nothing in the game reads the total: a wait in the background holds up the frame it falls
// in, so Game_CountFrame already adds it to the run's pausedMs (every gap above 500 ms between
// two counted frames), which the scoring takes into the score record.
void ClearInactiveTime()
{
    bzgLostTime = 0;
}

int32_t ReplayLevel()
{
    return bz_Replay_GetLevel();
}

void LockRecording()
{
    bz_Replay_LockRecording();
}

void UnlockRecording()
{
    bz_Replay_UnlockRecording();
}

int32_t ReplayRunning()
{
    return bz_Replay_IsPlayingBack() && !bz_Replay_IsPaused() && bz_Replay_GetRate() != 0.0f;
}

void ReplayPause()
{
    bz_Replay_Pause();
}

void ReplayResume()
{
    bz_Replay_Resume();
}

int32_t Launch(const char *program, const char *arguments, bzProcess *process)
{
    return PDLaunchProcess(program, arguments, 0, 1, process);
}

[[noreturn]] void ExitProcess(int32_t code)
{
    PDExitProcess(code);
}
} // namespace

const GameServices gGameServicesDefault = {
    InitEngine,
    Startup_SeedRandom,
    SetTextureFolders,
    MountArchives,
    Text_LoadTable,
    Text_FreeTable,
    Game_ReadProfile,
    Render_Init,
    FrontEnd_Init,
    Input_LoadControls,
    Game_SetupPhysicsHooks,
    Game_RegisterModuleDebug,
    Impacts_Init,
    Game_RegisterActorDebug,
    SetSampleRates,
    bz_Sound_SetMasterVolume,
    WaveStream_SetVolume,
    Sound_LoadBanks,
    ReplayStart,
    CreateReplayDiagnostics,
    Accessories_RegisterDebug,
    Render_Benchmark,
    Game_WriteSettings,
    Startup_Shutdown,

    Input_Poll,
    Input_Update,
    Burst_UpdateSpin,
    Burst_Update,
    Sound_UpdateAmbient,
    Sound_UpdateMusic,
    FrontEnd_Update,
    Render_Frame,

    PDGetMilliseconds,
    bz_GetFrameMs,
    FrameEndMs,
    ReplayPlayingBack,
    ReplayFrameTime,
    bz_GetFrameSeconds,
    Game_GetStepCount,
    Game_GetDynamicsTimeOrigin,
    StopClock,

    ControlPressed,
    ControlHeld,
    ControlPressedAnyPad,
    ControlHeldAnyPad,
    GotoScreen,
    FrontEnd_GetScreenStartTime,
    FrontEnd_GetAnnounceState,
    FrontEnd_Announce,
    FrontEnd_AnnounceBriefing,
    FrontEnd_GetCurrentElements,
    FrontEnd_FreeScreen,
    ViewPorts_UseFrontEndView,
    ViewPorts_UseGameView,
    ViewPorts_ShowThird,
    ViewPorts_ShowGameBehindFrontEnd,
    Game_InstallStepHook,
    Game_InstallMaterialReduction,
    Game_PrepareLevel,
    Game_ResetScript,
    ClearInactiveTime,
    Game_UpdateFrame,
    Game_IsFading,
    Game_StartEndFade,
    Hud_ClearCounters,
    Game_SetLimousineFlag,
    Sound_SetMusicMode,
    Replay_EnterState,
    Replay_RunState,
    Sound_UpdateMuzzleFlash,
    Replay_ClearAndPost,
    ReplayLevel,
    LockRecording,
    UnlockRecording,
    ReplayRunning,
    ReplayPause,
    ReplayResume,
    Forensic_ScoreRun,
    Forensic_ReplayShots,
    Forensic_DrawShotCounter,
    Hud_TookMouse,
    Forensic_ResetCharacters,
    Score_StartResponse,
    Accessories_ApplyDetailLevel,
    Sound_SetMusicVolume,
    Launch,
    PDResumeProcess,
    PDGetBrowserCommand,
    bz_RandomInt,
    bz_RandomFloat,

    ExitProcess,
};

GameServices gGameServices = gGameServicesDefault;
