// Helpers of the replay tests: a fixture that leaves the replay shut down before and after each
// test, a log of every callback the replay makes, and frame boundaries written with chosen
// times.
#pragma once

#include "replay/Replay.h"
#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayPlayback.h"

#include "files/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One callback the replay made: what (apply, undo, frame, start, event, end, pause), the
// session's name, the key, the event's first data word (or -1 without data), the previous and
// earlier data's first words for undo, and the weight or step.
struct ReplayCall
{
    std::string what;
    std::string session;
    uintptr_t key;
    int64_t data;
    int64_t previous;
    int64_t earlier;
    float value;
};

inline std::vector<ReplayCall> &ReplayLog()
{
    static std::vector<ReplayCall> log;
    return log;
}

inline int64_t FirstWord(const void *data)
{
    if (!data)
        return -1;
    int32_t v;
    std::memcpy(&v, data, 4);
    return v;
}

inline void LogApply(bzReplaySession *s, const void *data, void *, uintptr_t key, float weight)
{
    ReplayLog().push_back({"apply", s->name, key, FirstWord(data), -1, -1, weight});
}

inline void LogUndo(bzReplaySession *s, const void *data, const void *previous, const void *earlier,
                    uintptr_t key, float weight)
{
    ReplayLog().push_back(
        {"undo", s->name, key, FirstWord(data), FirstWord(previous), FirstWord(earlier), weight});
}

inline void LogFrameStart(float step, float time)
{
    ReplayLog().push_back({"start", "", 0, -1, -1, -1, step});
    (void)time;
}

inline int32_t LogFrameEnd(float step, float)
{
    ReplayLog().push_back({"end", "", 0, -1, -1, -1, step});
    return 0;
}

inline void LogPause(int32_t paused)
{
    ReplayLog().push_back({"pause", "", 0, paused, -1, -1, 0.0f});
}

// Only the apply and undo calls, as "apply name key data weight" strings.
inline std::vector<std::string> EventCalls()
{
    std::vector<std::string> out;
    for (const ReplayCall &c : ReplayLog())
    {
        if (c.what != "apply" && c.what != "undo")
            continue;
        std::string line =
            c.what + " " + c.session + " " + std::to_string(c.key) + " " + std::to_string(c.data);
        if (c.what == "undo")
            line += " " + std::to_string(c.previous) + " " + std::to_string(c.earlier);
        else
            line += c.value < 0.0f ? " -" : " +";
        out.push_back(line);
    }
    return out;
}

// A frame boundary with the given times (ms): next render time, next frame period, the last
// render time's and the last frame period's differences.
inline bzReplayStatus WriteBoundary(int32_t nextMs, int32_t periodMs, int32_t lastRenderDiff = 0,
                                    int32_t lastPeriodDiff = 0)
{
    uint8_t data[8];
    const uint32_t n = static_cast<uint32_t>(nextMs);
    data[0] = static_cast<uint8_t>(n);
    data[1] = static_cast<uint8_t>(n >> 8);
    data[2] = static_cast<uint8_t>(n >> 16);
    data[3] = static_cast<uint8_t>(n >> 24);
    data[4] = static_cast<uint8_t>(periodMs);
    data[5] = static_cast<uint8_t>(periodMs >> 8);
    data[6] = static_cast<uint8_t>(lastRenderDiff);
    data[7] = static_cast<uint8_t>(lastPeriodDiff);
    return bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data);
}

// One event whose data starts with the word (zeros behind it, up to 256 bytes).
inline bzReplayStatus RecordWord(bzReplaySession *session, uintptr_t key, int32_t word)
{
    int32_t data[64] = {word};
    return bz_Replay_RecordEvent(session, key, data);
}

// The replay shut down around each test, recording switched on, its debug print off.
class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Replay_Shutdown();
        bz_Replay_RecordOn();
        bz_DebugMask_Clear(BZ_REPLAY_DEBUG_BIT);
        ReplayLog().clear();
    }
    void TearDown() override
    {
        bz_Replay_Shutdown();
        bz_DebugMask_Clear(BZ_REPLAY_DEBUG_BIT);
        ReplayLog().clear();
    }
    // Starts with one chunk of the default size and a ring of the given size code.
    static void StartWithRing(uint32_t code, int32_t chunks = 1, uint32_t chunkSize = 0)
    {
        ASSERT_EQ(bz_Replay_Start(chunks, chunkSize, code), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
    }
};

// The model ring's rule for which records survive: records placed one after another (each with
// its offset `at` and length `need`), a record surviving while no later record touches it and
// every later one survives. The index of the oldest survivor (the count when none survives).
template <class Placed> size_t OldestSurvivor(const std::vector<Placed> &all)
{
    size_t oldest = all.size();
    for (size_t i = all.size(); i-- > 0;)
    {
        for (size_t j = i + 1; j < all.size(); ++j)
            if (all[j].at < all[i].at + all[i].need && all[i].at <= all[j].at + all[j].need)
                return oldest;
        oldest = i;
    }
    return oldest;
}
