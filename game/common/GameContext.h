// The frame's context: what the main loop hands to every per-frame call of the game, from the
// flow's states to the shots, the replay and the menus. The loop (shell/GameLoop) owns it.
#pragma once

#include "game/common/ScoreRecord.h"

#include <cstdint>

struct GameContext
{
    void *forensic;      // the run's forensic record, set on first use
    ScoreResult *score;  // the run's score record; its first word holds the run code
    int32_t frameCount;  // frames counted while a run plays or the in-game menu is open
    int32_t eventMs;     // milliseconds of event time counted
    int32_t lastFrameMs; // the clock at the previous count
    int32_t pausedMs;    // all gaps of more than 500 ms between two counted frames
    float aim[3];        // the rifle's direction, turned by the mouse; a shot flies along it
};
