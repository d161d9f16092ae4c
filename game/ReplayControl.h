// The replay control as the frame sees it: the replay state's entry and its per-frame work
// with the tape transport, the clearing of the recording, and the burst effect's two
// per-frame updates. They come with the replay control; until then these entries do nothing.
#pragma once

void Replay_EnterState(float time);
void Replay_RunState(float time);
// Clears the recording and posts what the replay control needs afterwards.
void Replay_ClearAndPost();
void Burst_UpdateSpin(float delta, float time);
void Burst_Update(float delta, float time);
