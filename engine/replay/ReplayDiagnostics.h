// Developer aids of the action replay: the playback clock read-only, the replay's debug print,
// and a request that names an output directory while playback runs. The on-screen timing
// panel that shows the clock is drawn by the renderer (render/ReplayPanel.h).
#pragma once

#include "replay/Replay.h"

#include <cstdint>

// The playback clock's values in seconds, whatever the playback state.
float bz_Replay_GetNextRenderTime();
float bz_Replay_GetLastRenderTime();
float bz_Replay_GetActualLastRenderTime();
float bz_Replay_GetNextFramePeriod();
float bz_Replay_GetLastFramePeriod();
float bz_Replay_GetActualLastFramePeriod();

// The debug-mask bit that lets bz_Replay_Print through.
constexpr uint32_t BZ_REPLAY_DEBUG_BIT = 0x40;
// printf-style into 1,024 characters, written with the engine's debug print while the bit is
// set in the debug mask.
void bz_Replay_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Output-directory request flags.
enum : uint32_t
{
    BZ_REPLAY_DIR_FROM_START = 2, // change to the program's start directory before creating
};
constexpr uint32_t BZ_REPLAY_PATH_LIMIT = 256; // paths of this many characters are refused

// 184 unless playing back, 189 when a request stands, 190 for mode 0 (or a null path or one of
// 256 characters or more); else the request is kept, and with a mode below 5 the directory is
// made at once.
bzReplayStatus bz_Replay_RequestOutputDirectory(const char *path, uint32_t flags, uint32_t mode);
// 184 unless playing back, 190 without a request; else clears it.
bzReplayStatus bz_Replay_CancelOutputDirectory();
// 184 unless playing back, else 0.
bzReplayStatus bz_Replay_CheckOutputDirectory();
int32_t bz_Replay_OutputDirectoryPending();
// The standing request's path (empty when none) and mode.
const char *bz_Replay_GetOutputDirectory();
uint32_t bz_Replay_GetOutputMode();

// Where the ring's positions stand, as byte offsets from its start (-1 for no oldest record);
// highWater is the ring's use: the furthest end any record has reached since the last reset
// (0 before the first record, the whole ring only once records have filled it).
struct bzReplayRingView
{
    uint32_t size;
    int64_t write;
    int64_t oldest;
    int64_t highWater;
};
bzReplayRingView bz_Replay_GetRingView();
