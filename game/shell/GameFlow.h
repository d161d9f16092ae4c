// The game flow: one state word with a phase word beside it, the state functions that
// Game_RunState runs once a pass, the in-game menu that stops the game clock while it is open,
// the pause state that returns to a saved state, and the flow actions the front end calls.
#pragma once

#include "game/common/GameState.h"
#include "pc/PcSystem.h"

#include <cstdint>

struct GameContext;

struct GameFlow
{
    int32_t state;
    int32_t phase;
    int32_t menuOpen;
    int32_t menuDepth;
    uint32_t menuStopMs; // the clock when the outermost menu opened
    int32_t savedState;
    int32_t savedPhase;
    int32_t menuFromState;
    int32_t replayWasRunning;
    int32_t fadePending;
    int32_t scoredRun;
    int32_t confirmAction; // what the confirmation screen does: 0 restart, 1 quit
    int32_t exitRequested;
    int32_t frontEndActive;
    int32_t launched; // 1 while a launched program waits, suspended, for the exit
    // Told of every state change ("state", state, phase), phase change ("phase", state, phase)
    // and screen shown ("screen", screen, 0), the elements of the screen shown ("shown", a mask
    // of the first 32, 0) and each element chosen ("choice", screen, element); null for none.
    void (*trace)(const char *what, int32_t a, int32_t b) = nullptr;
    bzProcess launchedProcess = {};                // the extra options' program or the browser
    char homePage[256] = "http://127.0.0.1:8408/"; // follows the score server
};

extern GameFlow gGameFlow;

void Game_RunState(float delta, float time, GameContext *context);
void Game_SetState(int32_t state, int32_t phase);
// Moves the current state on to a phase.
void Game_SetPhase(int32_t phase);
void Game_RequestExit();
void Game_Quit();

void Game_StateStart(float delta, float time, GameContext *context);
void Game_StateTitle(float delta, float time, GameContext *context);
void Game_StateLoadLevel(float delta, float time, GameContext *context);
void Game_StatePlay(float delta, float time, GameContext *context);
void Game_StateMenu(float delta, float time, GameContext *context);
void Game_StateOptions(float delta, float time, GameContext *context);
void Game_StateReplay(float delta, float time, GameContext *context);
void Game_StateAnalysis(float delta, float time, GameContext *context);
void Game_StateUpload(float delta, float time, GameContext *context);
void Game_StateResult(float delta, float time, GameContext *context);
void Game_StatePause(float delta, float time, GameContext *context);
void Game_StateFirstRun(float delta, float time, GameContext *context);

// Shows the front-end screen and switches the front end on.
void Game_ShowScreen(int32_t screen);
// Switches the front end off.
void Game_FrontEndOff();
// 1 when a menu screen was shown, 0 when the first-run screen was chosen instead.
int32_t Game_ShowMainMenu();

void Game_EnterMenu();
void Game_LeaveMenu();
void Game_ResumeFromMenu(GameContext *context);
void Game_EnterPause(int32_t state, int32_t phase, const char *const *lines, int32_t count);

void Game_OpenOptions();
void Game_UpdateOptionElements();
void Game_StoreOptions();
void Game_CloseOptions();
void Game_RestartFromMenu(int32_t ask, GameContext *context);
void Game_QuitFromMenu(int32_t ask);
void Game_ShowBriefing();
void Game_StartScoredRun();
void Game_StartPracticeRun(GameContext *context);
int32_t Game_ScoreAndShowAnalysis(GameContext *context, int32_t shotStep);
void Game_LaunchExtraOptions();
void Game_OpenWebSite();
// The launched program kept for its resume at exit.
bzProcess *Game_GetLaunchedProcess();

int32_t Game_IsExitRequested();
void Game_GotoOptions();
void Game_ShowUploadWait();
void Game_ShowResult();
void Game_ReturnToSavedState();
void Game_ShowFirstRunScreen();

// The home page opened by Game_OpenWebSite (the score server's scores page).
const char *Game_GetHomePage();
