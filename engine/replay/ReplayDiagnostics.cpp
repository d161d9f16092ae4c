#include "replay/ReplayDiagnostics.h"

#include "replay/ReplayState.h"

#include "files/DebugOutput.h"
#include "files/File.h"

#include "pc/PcSystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// These read the playback clock in every state. Outside playback it holds the engine clock's
// values, not stale recorded ones: the frame-statistics print calls bz_Replay_UpdateFrameTiming
// each time it runs, and that brings the engine clock's render times and frame periods into it.
// While playing back that copy stands still and the clock holds what the frame boundaries seated.
float bz_Replay_GetNextRenderTime()
{
    return bzgReplay.timing.currentTime;
}

float bz_Replay_GetLastRenderTime()
{
    return bzgReplay.timing.prevTime;
}

float bz_Replay_GetActualLastRenderTime()
{
    return bzgReplay.timing.rawTime;
}

float bz_Replay_GetNextFramePeriod()
{
    return bzgReplay.timing.frameTime;
}

float bz_Replay_GetLastFramePeriod()
{
    return bzgReplay.timing.prevFrameTime;
}

float bz_Replay_GetActualLastFramePeriod()
{
    return bzgReplay.timing.rawFrameTime;
}

void bz_Replay_Print(const char *format, ...)
{
    if (!bz_DebugMask_Test(BZ_REPLAY_DEBUG_BIT))
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    bz_DebugPrint("%s", text);
}

bzReplayStatus bz_Replay_RequestOutputDirectory(const char *path, uint32_t flags, uint32_t mode)
{
    bzReplayState &r = bzgReplay;
    if (!bzReplay::PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    if (r.outputMode != 0)
        return BZ_REPLAY_DIRECTORY_STANDS;
    if (mode == 0 || !path || std::strlen(path) >= BZ_REPLAY_PATH_LIMIT)
        return BZ_REPLAY_NO_DIRECTORY;
    std::memcpy(r.outputPath, path, std::strlen(path) + 1);
    r.outputFlags = flags;
    r.outputMode = mode;
    if (mode < 5)
    {
        if (flags & BZ_REPLAY_DIR_FROM_START)
            bz_ChangeDirectory(PDGetStartDirectory());
        bz_MakeDirectory(r.outputPath);
    }
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_CancelOutputDirectory()
{
    bzReplayState &r = bzgReplay;
    if (!bzReplay::PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    if (r.outputMode == 0)
        return BZ_REPLAY_NO_DIRECTORY;
    r.outputPath[0] = '\0';
    r.outputFlags = 0;
    r.outputMode = 0;
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_CheckOutputDirectory()
{
    return bzReplay::PlayingBack() ? BZ_REPLAY_OK : BZ_REPLAY_NOT_PLAYING;
}

int32_t bz_Replay_OutputDirectoryPending()
{
    return bzgReplay.outputMode != 0 ? 1 : 0;
}

const char *bz_Replay_GetOutputDirectory()
{
    return bzgReplay.outputPath;
}

uint32_t bz_Replay_GetOutputMode()
{
    return bzgReplay.outputMode;
}

bzReplayRingView bz_Replay_GetRingView()
{
    const bzReplayState &r = bzgReplay;
    bzReplayRingView view = {r.ringSize, 0, -1, 0};
    if (!r.start)
        return view;
    view.write = r.write - r.start;
    view.oldest = r.oldest ? r.oldest - r.start : -1;
    view.highWater = (r.used ? r.used : r.start) - r.start;
    return view;
}
