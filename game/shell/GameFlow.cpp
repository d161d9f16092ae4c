/*
 * A state machine for the game's screens and runs. Game_RunState picks a handler by
 * gGameFlow.state, and each handler reads gGameFlow.phase itself: an entry phase does one-time
 * work (shows a screen, sets up the run), then moves to a running phase that watches controls, the
 * front end or the replay. gGameFlow, the stored settings in gGameSettings.reg and the
 * gGameServices table are shared by all handlers. The menu and the pause are entered over another
 * state, and both record what to return to. The options screen's elements are filled from the
 * settings and written back to them.
 */
#include "game/shell/GameFlow.h"

#include "game/frontend/FrontEnd.h"
#include "game/shell/GameLoop.h"
#include "game/common/GameServices.h"
#include "game/common/Settings.h"
#include "pc/PcSystem.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// The flow begins in GAME_STATE_NONE, which Game_RunState's switch has no case for, so nothing
// runs until a state is set; the other words start at zero but for the ninth, which is 1.
GameFlow gGameFlow = {GAME_STATE_NONE, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

namespace
{
// The title screen stays for more than this many seconds after its screen started, unless accept
// is pressed first.
constexpr float kTitleSeconds = 2.0f;
// 30000 ms, that is 30 s, handed to startScoreResponse when the upload wait screen opens.
constexpr uint32_t kScoreAnswerMs = 30000;
// The companion options program, named as this platform names programs (without ".exe").
constexpr const char *kExtraOptions = ".\\TolvaneExtraOptions";
constexpr const char *kExtraOptionsArgument = "-quelmo";

// Option screen elements.
constexpr int32_t kDetailFirst = 2; // 2 to 5: complexity 0 to 3
constexpr int32_t kDetailLast = 5;
constexpr int32_t kPsychoFirst = 22; // 22 to 24: reaction level 0 to 2
struct SwitchPair
{
    // The "off" element is always on + 1: Game_OpenOptions selects the pair by this rule and
    // Game_StoreOptions reads only the "on" element's selection.
    int32_t on; // the element of "on"; the next is "off"
    // A pointer to member, so one loop can both read and write each setting of GameRegistryValues.
    int32_t GameRegistryValues::*value;
};
constexpr SwitchPair kSwitchPairs[] = {
    {8, &GameRegistryValues::blood},
    {11, &GameRegistryValues::music},
    {14, &GameRegistryValues::ambient},
    {17, &GameRegistryValues::invertMouse},
};

// Changes only the phase and keeps the state. Handlers call it to move within their own state.
void SetPhase(int32_t phase)
{
    gGameFlow.phase = phase;
    if (gGameFlow.trace)
        gGameFlow.trace("phase", gGameFlow.state, phase);
}

// The state that counts for the menus: the one the menu was opened from while it is open.
int32_t CurrentState()
{
    return gGameFlow.menuOpen ? gGameFlow.menuFromState : gGameFlow.state;
}

GameScreenElement *Element(const GameScreenElements &screen, int32_t index)
{
    // Gives null for a missing element array or an index outside 0..count-1, so the option code
    // can run on screens that lack some elements.
    return screen.elements && index >= 0 && index < screen.count ? &screen.elements[index]
                                                                 : nullptr;
}

void Select(const GameScreenElements &screen, int32_t index, bool on)
{
    if (GameScreenElement *e = Element(screen, index))
        e->selected = on ? 1 : 0;
}

// Sets or clears only bit 0 of the element's flags and keeps its other bits.
void SetBit0(const GameScreenElements &screen, int32_t index, bool on)
{
    if (GameScreenElement *e = Element(screen, index))
        e->flags = on ? (e->flags | 1u) : (e->flags & ~1u);
}

// For example, Clamp(7, 0, 3) gives 3 and Clamp(-1, 0, 3) gives 0.
int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}
} // namespace

void Game_SetPhase(int32_t phase)
{
    SetPhase(phase);
}

// Sets the state and the phase together. This is the path every state change in this file takes,
// so the trace sees each one.
void Game_SetState(int32_t state, int32_t phase)
{
    gGameFlow.state = state;
    gGameFlow.phase = phase;
    if (gGameFlow.trace)
        gGameFlow.trace("state", state, phase);
}

void Game_RequestExit()
{
    Game_SetState(GAME_STATE_EXIT, 0);
}

void Game_Quit()
{
    // While paused, the game is in the state the pause returns to.
    const int32_t state = !gGameFlow.menuOpen && gGameFlow.state == GAME_STATE_PAUSE
                              ? gGameFlow.savedState
                              : CurrentState();
    // A replay in progress is cleared and posted before the exit, both when the game quits from a
    // pause and when it quits from a menu opened over the replay.
    if (state == GAME_STATE_REPLAY)
        gGameServices.replayClearAndPost();
    // Kept apart from the state so that Game_IsExitRequested still reports the quit after the
    // state moves on.
    gGameFlow.exitRequested = 1;
    Game_SetState(GAME_STATE_EXIT, 0);
}

void Game_ShowScreen(int32_t screen)
{
    // Marks the front end as showing until Game_FrontEndOff clears it.
    gGameFlow.frontEndActive = 1;
    if (gGameFlow.trace)
        gGameFlow.trace("screen", screen, 0);
    gGameServices.frontEndGotoScreen(screen);
}

void Game_FrontEndOff()
{
    gGameFlow.frontEndActive = 0;
}

int32_t Game_ShowMainMenu()
{
    GameRegistryValues &r = gGameSettings.reg;
    // The first time the main menu is asked for, the first-run screen shows instead. The flag is
    // written to the settings so this happens only once. The 0 tells callers not to set their own
    // state, because that would overwrite GAME_STATE_FIRST_RUN.
    if (!(r.initState & GAME_INIT_MENU_SHOWN))
    {
        r.initState |= GAME_INIT_MENU_SHOWN;
        Game_SetState(GAME_STATE_FIRST_RUN, GAME_PHASE_ENTER);
        gGameServices.writeSettings();
        return 0;
    }
    // The in-game menu while a menu is open over the game; otherwise the main menu.
    Game_ShowScreen(gGameFlow.menuOpen ? GAME_SCREEN_IN_GAME_MENU : GAME_SCREEN_MAIN_MENU);
    return 1;
}

void Game_RunState(float delta, float time, GameContext *context)
{
    // Each handler reads the phase on its own, so a state entered with GAME_PHASE_ENTER does its
    // set-up on the next call.
    switch (gGameFlow.state)
    {
    case GAME_STATE_START: Game_StateStart(delta, time, context); break;
    case GAME_STATE_TITLE: Game_StateTitle(delta, time, context); break;
    case GAME_STATE_LOAD_LEVEL: Game_StateLoadLevel(delta, time, context); break;
    case GAME_STATE_PLAY: Game_StatePlay(delta, time, context); break;
    case GAME_STATE_MENU: Game_StateMenu(delta, time, context); break;
    case GAME_STATE_OPTIONS: Game_StateOptions(delta, time, context); break;
    case GAME_STATE_REPLAY: Game_StateReplay(delta, time, context); break;
    case GAME_STATE_ANALYSIS: Game_StateAnalysis(delta, time, context); break;
    case GAME_STATE_UPLOAD: Game_StateUpload(delta, time, context); break;
    case GAME_STATE_RESULT: Game_StateResult(delta, time, context); break;
    case GAME_STATE_PAUSE: Game_StatePause(delta, time, context); break;
    case GAME_STATE_EXIT: Game_Exit();
    case GAME_STATE_FIRST_RUN: Game_StateFirstRun(delta, time, context); break;
    default: break; // 10, 11, 12 and unknown values run nothing
    }
}

void Game_StateStart(float, float, GameContext *)
{
    // Runs once: it installs the step hook and, when enhanced visuals are off, the material
    // reduction. Then it moves straight to the title.
    gGameServices.installStepHook();
    if (gGameSettings.reg.enhancedVisualsOff)
        gGameServices.installMaterialReduction();
    Game_SetState(GAME_STATE_TITLE, GAME_PHASE_ENTER);
}

void Game_StateTitle(float, float time, GameContext *)
{
    const GameServices &s = gGameServices;
    if (gGameFlow.phase == GAME_PHASE_ENTER)
    {
        // The phase moves to RUN here, so the title screen is shown only once.
        s.useFrontEndView();
        Game_ShowScreen(GAME_SCREEN_TITLE);
        SetPhase(GAME_PHASE_RUN);
    }
    else if (gGameFlow.phase == GAME_PHASE_RUN)
    {
        // For example, if the screen started at time 10.0, the title ends at the first call with
        // time above 12.0.
        if (time - s.frontEndScreenStartTime() > kTitleSeconds ||
            s.controlPressed(GAME_CONTROL_ACCEPT))
            Game_SetState(GAME_STATE_LOAD_LEVEL, GAME_PHASE_ENTER);
    }
}

void Game_StateLoadLevel(float, float, GameContext *)
{
    const GameServices &s = gGameServices;
    switch (gGameFlow.phase)
    {
    // Music mode 1 and the level preparation run on every load. Only a load with
    // GAME_INIT_FIRST_LOAD still set goes to phase 4. The flag is cleared and written at once, so
    // later loads go straight to the menu.
    case GAME_PHASE_ENTER:
        s.setMusicMode(1);
        s.prepareLevel();
        if (gGameSettings.reg.initState & GAME_INIT_FIRST_LOAD)
        {
            gGameSettings.reg.initState &= ~GAME_INIT_FIRST_LOAD;
            s.writeSettings();
            SetPhase(4);
        }
        else if (Game_ShowMainMenu())
            SetPhase(GAME_PHASE_RUN);
        break;
    case 4:
        // Phase 5 then waits; the front end moves the flow on. The choice handler sets phase 6 for
        // screen 11.
        Game_ShowScreen(GAME_SCREEN_AFTER_FIRST_LOAD);
        SetPhase(5);
        break;
    // Phase 6 reaches the main menu, or the first-run screen if the menu was never shown.
    case 6:
        if (Game_ShowMainMenu())
            SetPhase(GAME_PHASE_RUN);
        break;
    default: break; // 3 and 5: the front end moves on
    }
}

void Game_StatePlay(float delta, float time, GameContext *context)
{
    const GameServices &s = gGameServices;
    // Phase 7 is the run's set-up. Game_ShowBriefing stores it as the saved phase, so the set-up
    // runs when the briefing's pause ends. The run's counters are zeroed and lastFrameMs is read
    // last, after the set-up calls.
    if (gGameFlow.phase == 7)
    {
        s.resetScript(time);
        context->pausedMs = 0;
        context->frameCount = 0;
        context->eventMs = 0;
        s.clearInactiveTime();
        s.setMusicMode(0);
        s.useGameView();
        SetPhase(8);
        context->lastFrameMs = static_cast<int32_t>(s.milliseconds());
    }
    else if (gGameFlow.phase == 8)
    {
        // Phase 8 counts the frame before the update on each call.
        Game_CountFrame(context);
        s.updateFrame(delta, time, context);
    }
}

void Game_StateMenu(float, float, GameContext *context)
{
    // The frame is counted on every call, not only in the entry phase.
    if (gGameFlow.phase == GAME_PHASE_ENTER && Game_ShowMainMenu())
        SetPhase(GAME_PHASE_RUN);
    Game_CountFrame(context);
}

void Game_StateOptions(float, float, GameContext *)
{
    if (gGameFlow.phase != GAME_PHASE_ENTER)
        return;
    Game_OpenOptions();
    SetPhase(GAME_PHASE_RUN);
}

void Game_StateReplay(float delta, float time, GameContext *)
{
    const GameServices &s = gGameServices;
    // Phase 9 comes from the analysis (phase 2 with nothing to score) and phase 10 from phase 12.
    // Both enter the replay once and then run it in phase 11.
    if (gGameFlow.phase == 9 || gGameFlow.phase == 10)
    {
        s.replayEnterState(time);
        SetPhase(11);
    }
    else if (gGameFlow.phase == 11)
    {
        s.updateMuzzleFlash(delta, time);
        s.replayRunState(time);
    }
}

void Game_StateAnalysis(float delta, float time, GameContext *context)
{
    const GameServices &s = gGameServices;
    switch (gGameFlow.phase)
    {
    // Entry scores the run with shotStep 1. If scoreRun fails, no analysis screen shows and the
    // flow goes to the result.
    case GAME_PHASE_ENTER:
        s.setMusicMode(2);
        if (Game_ScoreAndShowAnalysis(context, 1))
            SetPhase(GAME_PHASE_RUN);
        else
            Game_SetState(GAME_STATE_RESULT, GAME_PHASE_ENTER);
        break;
    // Phase 2 is reached by pressing back on the upload or result screen, and it scores with
    // shotStep -1. If that fails, the front end is turned off and the replay is entered at phase
    // 9.
    case 2:
        if (Game_ScoreAndShowAnalysis(context, -1))
            SetPhase(GAME_PHASE_RUN);
        else
        {
            Game_FrontEndOff();
            Game_SetState(GAME_STATE_REPLAY, 9);
        }
        break;
    case GAME_PHASE_RUN:
        s.replayShots(delta, time, context);
        s.drawShotCounter(context);
        // Controls are ignored while the HUD holds the mouse. Interrupt is tested before back, so
        // interrupt wins when both are pressed.
        if (!s.hudTookMouse())
        {
            if (s.controlPressed(GAME_CONTROL_INTERRUPT))
                SetPhase(13);
            else if (s.controlPressed(GAME_CONTROL_BACK_NO_MOUSE))
                SetPhase(12);
        }
        break;
    case 12:
        s.setMusicMode(0);
        s.resetCharacters(context);
        // The replay is watched without the analysis's words over it, as on the way in from
        // the upload and result screens.
        Game_FrontEndOff();
        Game_SetState(GAME_STATE_REPLAY, 10);
        break;
    case 13:
        s.resetCharacters(context);
        // A score with a status of 0 or more goes to the upload. A negative status, or no score
        // record, goes straight to the result.
        if (context->score && context->score->status >= 0)
            Game_SetState(GAME_STATE_UPLOAD, GAME_PHASE_ENTER);
        else
            Game_SetState(GAME_STATE_RESULT, GAME_PHASE_ENTER);
        break;
    default: break;
    }
}

void Game_StateUpload(float, float, GameContext *)
{
    const GameServices &s = gGameServices;
    // Game_ShowUploadWait moves the phase to RUN itself. Phase 14 is set elsewhere and leads to
    // the result.
    if (gGameFlow.phase == GAME_PHASE_ENTER)
        Game_ShowUploadWait();
    else if (gGameFlow.phase == GAME_PHASE_RUN)
    {
        if (s.controlPressed(GAME_CONTROL_BACK))
            Game_SetState(GAME_STATE_ANALYSIS, 2);
    }
    else if (gGameFlow.phase == 14)
        Game_SetState(GAME_STATE_RESULT, GAME_PHASE_ENTER);
}

void Game_StateResult(float, float, GameContext *)
{
    if (gGameFlow.phase == GAME_PHASE_ENTER)
        Game_ShowResult();
    else if (gGameFlow.phase == GAME_PHASE_RUN && gGameServices.controlPressed(GAME_CONTROL_BACK))
        Game_SetState(GAME_STATE_ANALYSIS, 2);
}

void Game_StatePause(float, float, GameContext *)
{
    const GameServices &s = gGameServices;
    // The pause ends on accept, on pause, or once the announcement reaches phase 3 (its fade
    // finished). Game_ReturnToSavedState then restores the state and phase from Game_EnterPause or
    // Game_ShowBriefing.
    if (s.controlPressed(GAME_CONTROL_ACCEPT) || s.controlPressed(GAME_CONTROL_PAUSE) ||
        s.announcementState() == 3)
        Game_ReturnToSavedState();
}

void Game_StateFirstRun(float, float, GameContext *)
{
    if (gGameFlow.phase != GAME_PHASE_ENTER)
        return;
    Game_ShowScreen(GAME_SCREEN_FIRST_RUN);
    SetPhase(GAME_PHASE_RUN);
}

void Game_EnterMenu()
{
    const GameServices &s = gGameServices;
    GameFlow &f = gGameFlow;
    // A menu opened over the open menu only deepens the nesting and shows the menu again:
    // where to return to and what the first opening paused stay as they are.
    const bool nested = f.menuOpen != 0;
    const int32_t from = f.state;
    if (!nested)
    {
        // Notes whether the play screen was fading when the menu opened, so that resuming play can
        // start the end fade again.
        f.fadePending = from == GAME_STATE_PLAY && s.screenFading() ? 1 : 0;
        f.menuFromState = from;
    }
    s.clearHudCounters();
    if (s.replayLevel() > 1)
        s.replayLockRecording();
    f.menuOpen = 1;
    // The clock stop time is taken only when the depth goes from 0 to 1. For example, if the menu
    // opened at 5000 ms and closed at 8000 ms, Game_LeaveMenu passes 3000 to stopClock.
    if (f.menuDepth++ == 0)
        f.menuStopMs = s.milliseconds();
    s.useFrontEndView();
    Game_SetState(GAME_STATE_MENU, GAME_PHASE_ENTER);
    if (nested)
        return;
    // replayWasRunning is 0 only when this menu paused a running replay. Game_ResumeFromMenu calls
    // replayResume only in that case.
    if (from == GAME_STATE_REPLAY && s.replayRunning())
    {
        s.replayPause();
        f.replayWasRunning = 0;
    }
    else
        f.replayWasRunning = 1;
    // The limousine flag is cleared under the menu and set to 1 again when the menu resumes into
    // the analysis.
    if (from == GAME_STATE_ANALYSIS)
        s.setLimousineFlag(0);
}

void Game_LeaveMenu()
{
    const GameServices &s = gGameServices;
    GameFlow &f = gGameFlow;
    f.menuOpen = 0;
    // A leave without an open menu (the main menu's restart) has no clock to restart.
    if (f.menuDepth > 0 && --f.menuDepth == 0)
        s.stopClock(static_cast<int32_t>(s.milliseconds() - f.menuStopMs));
    Game_FrontEndOff();
    if (s.replayLevel() > 1)
        s.replayUnlockRecording();
}

void Game_ResumeFromMenu(GameContext *context)
{
    const GameServices &s = gGameServices;
    GameFlow &f = gGameFlow;
    // The states not listed here keep the state as Game_LeaveMenu left it.
    const int32_t from = f.menuFromState;
    Game_LeaveMenu();
    s.useGameView();
    switch (from)
    {
    case GAME_STATE_PLAY:
        Game_SetState(GAME_STATE_PLAY, 8);
        if (f.fadePending)
            s.startEndFade(0.01f);
        break;
    case GAME_STATE_REPLAY:
        if (f.replayWasRunning == 0)
            s.replayResume();
        Game_SetState(GAME_STATE_REPLAY, 11);
        break;
    case GAME_STATE_ANALYSIS:
        s.setLimousineFlag(1);
        Game_ScoreAndShowAnalysis(context, 0);
        Game_SetState(GAME_STATE_ANALYSIS, GAME_PHASE_RUN);
        break;
    case GAME_STATE_RESULT: Game_SetState(GAME_STATE_RESULT, GAME_PHASE_ENTER); break;
    default: break;
    }
    // Cleared after each resume, so a later menu opening decides the fade afresh.
    f.fadePending = 0;
}

void Game_EnterPause(int32_t state, int32_t phase, const char *const *lines, int32_t count)
{
    // Game_StatePause restores these once the announcement is accepted or finished.
    gGameFlow.savedState = state;
    gGameFlow.savedPhase = phase;
    gGameServices.frontEndAnnounce(lines, count);
    Game_SetState(GAME_STATE_PAUSE, 0);
}

void Game_OpenOptions()
{
    Game_ShowScreen(GAME_SCREEN_OPTIONS);
    const GameScreenElements screen = gGameServices.currentElements();
    const GameRegistryValues &r = gGameSettings.reg;
    // Each value is kept in range here too: it picks an element by its value.
    const int32_t environment = Clamp(r.environmentComplexity, 0, 3);
    if (environment == Clamp(r.motorcadeComplexity, 0, 3))
        for (int32_t i = kDetailFirst; i <= kDetailLast; ++i)
            Select(screen, i, i == environment + kDetailFirst);
    for (const SwitchPair &pair : kSwitchPairs)
    {
        const bool on = r.*pair.value != 0;
        Select(screen, pair.on, on);
        Select(screen, pair.on + 1, !on);
    }
    // A stored reaction level outside 0 to 2 shows none of the three.
    for (int32_t i = 0; i < 3; ++i)
        Select(screen, kPsychoFirst + i, i == r.psychoLevel);
    Game_UpdateOptionElements();
}

void Game_UpdateOptionElements()
{
    const GameScreenElements screen = gGameServices.currentElements();
    const GameRegistryValues &r = gGameSettings.reg;
    // These elements get 1 while a menu is open over the game and 0 from the main menu.
    for (int32_t index : {2, 3, 4, 5, 26})
        if (GameScreenElement *e = Element(screen, index))
            e->firstWord = gGameFlow.menuOpen ? 1 : 0;
    // Bit 0 of elements 1, 6, 25 and 27 is set when the two complexities differ, and bit 0 of
    // elements 32 and 33 when they are equal. Elements 20 and 28 to 31 always get bit 0.
    const bool same = r.environmentComplexity == r.motorcadeComplexity;
    for (int32_t index : {1, 6, 25, 27})
        SetBit0(screen, index, !same);
    for (int32_t index : {32, 33})
        SetBit0(screen, index, same);
    for (int32_t index : {20, 28, 29, 30, 31})
        SetBit0(screen, index, true);
}

void Game_StoreOptions()
{
    const GameScreenElements screen = gGameServices.currentElements();
    GameRegistryValues &r = gGameSettings.reg;
    // The first selected detail element sets both complexities. For example, element 4 gives 2 to
    // both. With none selected, both keep their values.
    for (int32_t i = kDetailFirst; i <= kDetailLast; ++i)
        if (GameScreenElement *e = Element(screen, i); e && e->selected)
        {
            r.environmentComplexity = r.motorcadeComplexity = i - kDetailFirst;
            break;
        }
    // A setting changes only when its elements are on the screen.
    for (const SwitchPair &pair : kSwitchPairs)
        if (const GameScreenElement *e = Element(screen, pair.on))
            r.*pair.value = e->selected ? 1 : 0;
    // Testing element 24 is enough: Element checks the index against the count, so 22 and 23 exist
    // as well. With none of the three selected, the level stored is -1.
    if (Element(screen, kPsychoFirst + 2))
    {
        int32_t level = -1;
        for (int32_t i = 0; i < 3 && level < 0; ++i)
            if (Element(screen, kPsychoFirst + i)->selected)
                level = i;
        r.psychoLevel = level;
    }
    // The settings are written on every store, whether or not a value changed.
    gGameServices.writeSettings();
}

void Game_CloseOptions()
{
    Game_StoreOptions();
    if (Game_ShowMainMenu())
        Game_SetState(gGameFlow.menuOpen ? GAME_STATE_MENU : GAME_STATE_LOAD_LEVEL, GAME_PHASE_RUN);
}

void Game_RestartFromMenu(int32_t ask, GameContext *context)
{
    // A scored run asks first. confirmAction 0 tells the confirmation screen's choice to restart,
    // and that choice calls back here with ask 0.
    if (gGameFlow.scoredRun && ask)
    {
        gGameFlow.confirmAction = 0;
        Game_ShowScreen(GAME_SCREEN_CONFIRM);
        return;
    }
    // The state the menu was opened from decides the clean-up: a replay is cleared and posted, and
    // the analysis's characters are reset.
    const int32_t from = CurrentState();
    if (from == GAME_STATE_REPLAY)
        gGameServices.replayClearAndPost();
    else if (from == GAME_STATE_ANALYSIS)
        gGameServices.resetCharacters(context);
    Game_LeaveMenu();
    Game_SetState(GAME_STATE_LOAD_LEVEL, GAME_PHASE_ENTER);
}

void Game_QuitFromMenu(int32_t ask)
{
    if (gGameFlow.scoredRun && ask)
    {
        gGameFlow.confirmAction = 1;
        Game_ShowScreen(GAME_SCREEN_CONFIRM);
        return;
    }
    Game_Quit();
}

void Game_ShowBriefing()
{
    gGameFlow.savedState = GAME_STATE_PLAY;
    gGameFlow.savedPhase = 7;
    gGameServices.announceBriefing();
    Game_SetState(GAME_STATE_PAUSE, 0);
}

void Game_StartScoredRun()
{
    gGameServices.frontEndFreeScreen(GAME_SCREEN_START_RUN);
    gGameFlow.scoredRun = 1;
    Game_ShowBriefing();
}

void Game_StartPracticeRun(GameContext *context)
{
    const GameServices &s = gGameServices;
    gGameFlow.scoredRun = 0;
    Game_ShowBriefing();
    // Upper-case letter, digit, lower-case letter, digit; the first drawn is the high byte.
    const int32_t ranges[4][2] = {{'A', 'Z'}, {'0', '9'}, {'a', 'z'}, {'0', '9'}};
    uint32_t code = 0;
    for (const auto &range : ranges)
        code = (code << 8) | static_cast<uint32_t>(s.randomInt(range[0], range[1]) & 0xFF);
    // The code is drawn in every case but is stored only when a score record exists.
    if (context->score)
        context->score->runCode = code;
}

int32_t Game_ScoreAndShowAnalysis(GameContext *context, int32_t shotStep)
{
    const GameServices &s = gGameServices;
    s.showThirdViewport(0);
    // When scoreRun fails, no screen is shown and 0 tells the caller to move on.
    if (!s.scoreRun(context, context->pausedMs, shotStep))
        return 0;
    Game_ShowScreen(GAME_SCREEN_ANALYSIS);
    // The analysis screen's texts stand over the scene of the shot.
    s.showGameBehindFrontEnd();
    return 1;
}

void Game_LaunchExtraOptions()
{
    Game_StoreOptions();
    // A launch result other than 0 is a failure, and the game goes on. Only a launch that succeeds
    // quits the game.
    if (gGameServices.launch(kExtraOptions, kExtraOptionsArgument, &gGameFlow.launchedProcess) != 0)
        return;
    gGameFlow.launched = 1;
    Game_Quit();
}

void Game_OpenWebSite()
{
    // The process and the launched flag are cleared first, so a missing browser command or a
    // failed launch leaves both empty.
    gGameFlow.launchedProcess = {};
    gGameFlow.launched = 0;
    const char *browser = gGameServices.browserCommand();
    if (!browser ||
        gGameServices.launch(browser, gGameFlow.homePage, &gGameFlow.launchedProcess) != 0)
        return;
    gGameFlow.launched = 1;
    Game_Quit();
}

bzProcess *Game_GetLaunchedProcess()
{
    return &gGameFlow.launchedProcess;
}

int32_t Game_IsExitRequested()
{
    return gGameFlow.exitRequested;
}

void Game_GotoOptions()
{
    Game_SetState(GAME_STATE_OPTIONS, GAME_PHASE_ENTER);
}

void Game_ShowUploadWait()
{
    gGameServices.startScoreResponse(kScoreAnswerMs);
    Game_ShowScreen(GAME_SCREEN_UPLOAD_WAIT);
    SetPhase(GAME_PHASE_RUN);
}

void Game_ShowResult()
{
    gGameServices.showThirdViewport(1);
    Game_ShowScreen(GAME_SCREEN_RESULT);
    SetPhase(GAME_PHASE_RUN);
}

void Game_ReturnToSavedState()
{
    // The front end is turned off before the saved state runs again.
    Game_FrontEndOff();
    Game_SetState(gGameFlow.savedState, gGameFlow.savedPhase);
}

void Game_ShowFirstRunScreen()
{
    Game_ShowScreen(GAME_SCREEN_FIRST_RUN);
}

const char *Game_GetHomePage()
{
    return gGameFlow.homePage;
}
