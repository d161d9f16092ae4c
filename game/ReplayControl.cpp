#include "game/ReplayControl.h"

// The replay control fills these in.
void Replay_EnterState(float) {}
void Replay_RunState(float) {}
void Replay_ClearAndPost() {}
void Burst_UpdateSpin(float, float) {}
void Burst_Update(float, float) {}
