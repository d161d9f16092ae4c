// What the tests of the game's folders below shell/ put in place of the flow, the frame and the
// run around the module they test: the flow's state words, the frame's time and score record,
// the run's record and its pending disturbance, and the replay's part of the run's reset; the
// records kept over a scope. The modules read the flow's and the frame's words through
// gGameShell, and so do the tests; the setting goes through here, so that those tests reach
// shell/ in this one place.
#pragma once

#include "game/shell/FrontEndChoices.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Level.h"

#include <cstdint>

// The flow's state word, as a state change would leave it.
inline void ShellSetUp_State(int32_t state)
{
    gGameFlow.state = state;
}
// 1 for a scored run, 0 for practice.
inline void ShellSetUp_ScoredRun(int32_t scored)
{
    gGameFlow.scoredRun = scored;
}

// The frame's time of this pass, seconds.
inline void ShellSetUp_FrameTime(float time)
{
    gGameLoop.time = time;
}
// The score record the main loop's context points to.
inline void ShellSetUp_Score(ScoreResult *score)
{
    gGameLoop.context.score = score;
}

// The run's record as a reset leaves it.
inline void ShellSetUp_ResetRun()
{
    gGameLevel.run = GameRun{};
}
// The run's pending disturbance: none, or a time set (the mask left as it is).
inline void ShellSetUp_ClearDisturbance()
{
    gGameLevel.run.disturbanceTime = 0.0f;
    gGameLevel.run.disturbanceMask = 0;
}
inline void ShellSetUp_DisturbanceTime(float time)
{
    gGameLevel.run.disturbanceTime = time;
}
// What the run holds of a pending disturbance, as the modules under test noted it.
inline float ShellSetUp_PendingDisturbanceTime()
{
    return gGameLevel.run.disturbanceTime;
}
inline uint32_t ShellSetUp_PendingDisturbanceMask()
{
    return gGameLevel.run.disturbanceMask;
}

// The replay's part of the run's reset, as the run's own reset calls it.
inline void ShellSetUp_ResetReplay()
{
    gGameRunCallsDefault.resetReplay();
}

// The loaders' text of the current loading step, as the screen shown while they work draws it.
inline const char *ShellSetUp_LoadingText()
{
    return gFrontEndChoices.activeText;
}

// Keeps the flow's record, the frame's and the run's from construction to the end of the scope
// (a fixture's member keeps them over each test).
class KeepShell
{
public:
    KeepShell() : flow_(gGameFlow), loop_(gGameLoop), run_(gGameLevel.run) {}
    KeepShell(const KeepShell &) = delete;
    KeepShell &operator=(const KeepShell &) = delete;
    ~KeepShell()
    {
        gGameFlow = flow_;
        gGameLoop = loop_;
        gGameLevel.run = run_;
    }

private:
    GameFlow flow_;
    GameLoopState loop_;
    GameRun run_;
};
