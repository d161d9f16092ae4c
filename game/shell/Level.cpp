#include "game/shell/Level.h"

#include "game/world/PhysicsHooks.h"
#include "core/Debug.h"
#include "core/Random.h"
#include "dynamics/Dynamics.h"
#include "game/world/Accessories.h"
#include "game/world/ActiveItems.h"
#include "game/world/Impacts.h"
#include "game/view/Camera.h"
#include "game/characters/CameraActors.h"
#include "game/characters/CharacterActors.h"
#include "game/forensics/AnalysisView.h"
#include "game/forensics/RunSummary.h"
#include "game/forensics/Shots.h"
#include "game/world/Smash.h"
#include "game/shell/FrontEndChoices.h"
#include "game/shell/GameFlow.h"
#include "game/view/GameSound.h"
#include "game/vehicles/GameVehicle.h"
#include "game/view/Hud.h"
#include "game/characters/RagDoll.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/view/ViewPorts.h"
#include "render/FrameDriver.h"
#include "render/SceneRender.h"
#include "scene/Lump.h"
#include "replay/Replay.h"
#include "game/shell/GameLoop.h"
#include "game/shell/RenderDriver.h"
#include "game/common/GameServices.h"
#include "game/world/LevelLoad.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/TapeTransport.h"
#include "game/common/Settings.h"
#include "game/common/TextLines.h"

GameLevelState gGameLevel;

void Game_SetLoadingMessage(const char *key)
{
    FrontEnd_SetActiveText(key, key && key[0] ? 1 : 0);
}

void Game_BeginLoadingProgress()
{
    gGameLevel.loading.progressSteps = 0;
    gGameServices.useFrontEndView();
}

float Game_GetLoadingProgress()
{
    return static_cast<float>(gGameLevel.loading.progressSteps) * 0.01f;
}

void Game_EndLoadingProgress()
{
    gGameViewPorts.active[GAME_VIEW_FRONTEND] = 0;
    gGameViewPorts.active[GAME_VIEW_INSET] = 0;
}

void Game_DrawLoadingProgress()
{
    ++gGameLevel.loading.progressSteps;
    float delta = 0.0f;
    float time = 0.0f;
    Game_UpdateFrameTimes(&delta, &time);
    // A tick for each of the script's actors shows the loading screen without running a frame:
    // a frame would take the frame clock on and run the timers, animations and dynamics lists
    // once for every actor of the level, and the event that follows would start elsewhere than
    // on a level of other actors. The generator's state is put back after the drawing.
    if (gGameLevel.loading.stillFrames)
    {
        const uint32_t random = bz_RandomGetState();
        Render_StillFrame(delta, time);
        bz_RandomPutState(random);
        return;
    }
    if (gGameFlow.frontEndActive && gGameServices.frontEndUpdate)
        gGameServices.frontEndUpdate(delta, time, nullptr);
    if (gGameServices.renderFrame)
        gGameServices.renderFrame(delta, time, nullptr);
}

void Game_PrepareLevel()
{
    if (gLevel.currentLevel)
        return;
    // The tape transport's buttons are laid out first (the replay lays them out again when it
    // starts, after it resets its own tables).
    TapePanel_Layout();
    const char *name = gGameSettings.level;
    if (!name || !name[0])
        return; // the general settings name no level: there is nothing to load
    GameLevel *level = Level_Load(name);
    gLevel.currentLevel = level;
    if (!level)
        return;
    Level_LoadEnvironment(level);
    // While the level is prepared the loading screen shows its step by the loading message
    // alone; nothing asks whether the preparation runs, so no loading word is kept beside it
    // (the still frames keep their own word).
    Game_SetLoadingMessage(gLoadingTextKeys[LOADING_TEXT_PREPARE]);
    Game_DrawLoadingProgress();
    gGameLevel.loading.stillFrames = 1;
    gGameRunCalls.startScript(level->script, level, 0);
    gGameLevel.loading.stillFrames = 0;
    Game_SetLoadingMessage("");
    Game_DrawLoadingProgress();
}

namespace
{
constexpr float kStepSeconds = 0.04f;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int32_t kCueInterrupted = 10;

// The game camera's part of the reset: back at the level's view point, the shooter's mode with
// the scope down, no blend running, aimed at the start position the run code gives.
void ResetCamera(int32_t runCode)
{
    GameCamera *camera = Camera_Get();
    if (!camera)
        return;
    Camera_Reset(camera, gLevel.viewPoint);
    camera->mode = CAMERA_MODE_SHOOTER;
    gGameCamera.zoomed = 0;
    gGameCamera.blendStart = 0.0f;
    gGameCamera.anchor = nullptr;
    gGameCamera.lookAt = nullptr;
    CameraActors_AtScriptStart();
    Camera_SetFieldOfView(camera);
    Camera_SetStartPosition(static_cast<uint32_t>(runCode), gLevel.viewPoint);
    // With the targets cleared the camera follows its own mode again: the blend-done flag is
    // set, so that a target the replay gave the last run starts no blend in the new one.
    gGameCamera.blendDone = 1;
}
// The dynamics step of the frame: zero to five fixed steps, each running the step hook; then
// the contacts the steps found reach their reactions.
void MechanicsFrame()
{
    bz_Mech_Frame();
    Game_DispatchQueuedContacts();
    Ragdoll_AfterMechanics();
}
int32_t ScriptFrozen()
{
    return gScriptActors.frozen;
}

// No actor keeps a hold on the end of a disturbed run: the actors define none, so no hold is
// ever active and the end fade starts at the disturbance's time.
int32_t NoScriptHold()
{
    return 0;
}

void ResetReplay()
{
    Replay_ClearStartMark();
    bz_Replay_Reset();
    // The replay's restart request is left clear: the replay frame below serves a set request
    // by starting playback, which would play back the empty recording through the whole run
    // instead of recording it. The new run records from here instead: without the switch
    // nothing would be recorded and the replay after the run would stand at its start.
    bz_Replay_RecordOn();
    bz_Engine_ReleaseRenderLists();
    bz_Replay_Frame();
}

void Fade(void (*done)(int32_t), int32_t mode, float seconds, uint32_t colour)
{
    bz_Engine_FadeScreen(done, mode == 1 ? 1 : 0, seconds, colour, 1);
}

void EndFadeDone(int32_t)
{
    gGameLevel.run.fading = 0;
    Game_RequestEndOfRun();
}

void PlayCue(int32_t cue)
{
    Sound_PlayCueSimple(cue);
}

LevelScript *CurrentScript()
{
    return gLevel.currentLevel ? gLevel.currentLevel->script : nullptr;
}
} // namespace

const GameRunCalls gGameRunCallsDefault = {
    bz_DynPool_ResetAll,
    Game_FrontEndOff,
    Forensic_ResetShotState,
    Impacts_Reset,
    Accessories_ResetAll,
    Hud_ClearAll,
    Hud_ShowMessage,
    Scripting_StartScript,
    ResetReplay,
    ResetCamera,
    Fade,
    ViewPorts_UseGameView,
    Game_HideShooterActor,
    Sound_UpdateMuzzleFlash,
    Scripting_UpdateActors,
    Replay_UpdateMarks,
    ScriptFrozen,
    NoScriptHold,
    PlayCue,
    Vehicle_PostUpdateAll,
    MechanicsFrame,
    Vehicle_UpdateAll,
    ActiveItems_UpdateAll,
    Forensic_UpdateShots,
    Scripting_UpdateLookAts,
    Scripting_UpdateDriving,
    Hud_ClearCounters,
    Sound_ResetSoundWords,
    Forensic_StepBullets,
    bz_ClearDebugMessages,
    Sound_SetAmbientIdle,
    Game_SetState,
};
GameRunCalls gGameRunCalls = gGameRunCallsDefault;

void Game_ResetScript(float time)
{
    const GameRunCalls &c = gGameRunCalls;
    gGameLevel.run.steps = 0;
    Game_ResetEventClock(time);
    c.resetPools();
    c.frontEndOff();
    c.resetShotState();
    // The windows the last run broke are whole again: the new run starts with the world as the
    // level made it, as the breakable materials' owners rely on.
    Smash_RestoreAll(gGameViewPorts.world);
    c.resetImpacts();
    c.resetAccessories();
    gGameLevel.run.disturbanceTime = 0.0f;
    gGameLevel.run.disturbanceMask = 0;
    gGameLevel.run.resetTime = time;
    // The last run's banner and messages go before the reset's own message is shown.
    c.clearHud();
    c.showMessage("Script has been reset");
    Scripting_SetStartTime(time);
    c.startScript(CurrentScript(), gLevel.currentLevel, 1);
    c.resetReplay();
    c.resetCamera(gGameLoop.context.score ? static_cast<int32_t>(gGameLoop.context.score->runCode)
                                          : 0);
    c.fade(nullptr, 1, 1.0f, kOpaqueBlack);
    c.useGameView();
    if (gGameServices.replayLevel() > 1)
        gGameServices.replayLockRecording();
    c.hideShooter();
}

void Game_RestartScript(float time)
{
    gGameRunCalls.showMessage("Script has been reset");
    Scripting_SetStartTime(time);
    gGameRunCalls.startScript(CurrentScript(), gLevel.currentLevel, 1);
}

void Game_StepHook()
{
    ++gGameLevel.run.steps;
    // The driving gets the mechanics clock's time of this step, one step on. That clock runs on
    // the engine clock, the base of every frame time, so the times the frame update stores (a
    // car's death time, the actions' start times) and the times the driving compares them with
    // are on one base. Seconds counted from the last reset would lag them by the time spent
    // before the run: a dead car's death throes would never end and it would never coast.
    gGameRunCalls.updateDriving(CurrentScript(), kStepSeconds,
                                bz_Mech_GetTimeSeconds() + kStepSeconds);
    // Scenery a body has come up to gets its body before the step meets them.
    Accessories_WakeTouched();
}

void Game_UpdateFrame(float delta, float time, GameContext *context)
{
    const GameRunCalls &c = gGameRunCalls;
    // The flash takes the shots fired so far from the sound module's view of the shots, which
    // answers the same forensic record as the context's: the record alone does not say how
    // many of its shot records this run has fired.
    c.updateMuzzleFlash(delta, time);
    c.updateActors(CurrentScript(), delta, time);
    c.replayFrameCheck(time);
    if (!c.scriptFrozen())
    {
        if (gGameLevel.run.disturbanceTime > 0.0f && !c.scriptHeld() &&
            time >= gGameLevel.run.disturbanceTime - 0.5f)
        {
            gGameLevel.run.disturbanceTime = -1.0f;
            gGameLevel.run.fading = 1;
            c.fade(EndFadeDone, 2, 2.0f, kOpaqueBlack);
            if (gGameLevel.run.disturbanceMask == 0)
                c.playCue(kCueInterrupted);
            return;
        }
        c.vehiclesPostUpdate(delta, time);
        c.mechanicsFrame();
        c.vehiclesUpdate(delta, time);
        c.itemsUpdate(delta, time);
    }
    c.updateShots(delta, time, context);
    c.updateLookAts(delta);
    if (gGameLevel.run.endRequested)
        Game_EndRun(context);
}

void Game_NoteDisturbance(uint32_t bits, float delay, float time)
{
    gGameLevel.run.disturbanceMask |= bits;
    if (gGameLevel.run.disturbanceTime == 0.0f || time + delay < gGameLevel.run.disturbanceTime)
        gGameLevel.run.disturbanceTime = time + delay;
}

int32_t Game_IsDisturbed()
{
    return gGameLevel.run.disturbanceTime != 0.0f && gGameLevel.run.disturbanceMask != 0;
}

void Game_RequestEndOfRun()
{
    gGameLevel.run.endRequested = 1;
}

void Game_EndRun(GameContext *context)
{
    const GameRunCalls &c = gGameRunCalls;
    gGameLevel.run.endRequested = 0;
    c.clearHudCounters();
    c.resetSoundWords();
    float delta = 0.0f;
    Game_UpdateFrameTimes(&delta, &gGameLevel.run.endTime);
    c.stepBullets(gGameLevel.run.endTime, context);
    if (gGameServices.replayLevel() > 1)
        gGameServices.replayLockRecording();
    c.clearDebugMessages();
    c.setAmbientIdle();
    c.setState(GAME_STATE_REPLAY, 9);
}

// The step hook is the mechanics' pre-physics hook: the record is read, the one hook set and the
// record written back, so that the contact hooks stay as they were.
void Game_InstallStepHook()
{
    bzMechHooks hooks{};
    bz_Mech_GetHooks(&hooks);
    hooks.prePhysics = Game_StepHook;
    bz_Mech_SetHooks(&hooks);
}
int32_t Game_GetStepCount()
{
    return gGameLevel.run.steps;
}
float Game_GetDynamicsTimeOrigin()
{
    return bz_Mech_GetTimeOrigin();
}
int32_t Game_IsFading()
{
    return gGameLevel.run.fading;
}
void Game_StartEndFade(float seconds)
{
    gGameLevel.run.fading = 1;
    gGameRunCalls.fade(EndFadeDone, 2, seconds, kOpaqueBlack);
}
void Game_SetLimousineFlag(int32_t on)
{
    // The limousine's body lump is taken out of the drawn scene while the menu covers the
    // analysis, and put back when the analysis resumes.
    ScriptActor *limousine = gScriptActors.limousine;
    bzLump *body = limousine ? Scripting_GetActorLump(limousine) : nullptr;
    if (!body)
        return;
    if (on)
        body->flags |= 1u;
    else
        body->flags &= ~1u;
}
void Game_UpdateMuzzleFlash(GameContext *)
{
    float delta = 0.0f;
    float time = 0.0f;
    Game_UpdateFrameTimes(&delta, &time);
    gGameRunCalls.updateMuzzleFlash(delta, time);
}
void Game_HideShooterActor()
{
    if (ScriptActor *shooter = gScriptActors.key[SCRIPT_KEY_SHOOTER])
        Scripting_HideActor(shooter);
}
