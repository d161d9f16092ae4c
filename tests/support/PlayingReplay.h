// The real action replay playing back a short recording of frames of one period: rewound and
// stepped one frame on, so that the engine's frame time is the recorded period (fixed frame
// times) and the clock reports the playback time. Shut down again at the end of its life.
#pragma once

#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <gtest/gtest.h>

#include <cstdint>

// Records one frame boundary: the frame's time and period, milliseconds.
inline void RecordFrameBoundary(int32_t ms, int32_t periodMs)
{
    const uint8_t data[8] = {static_cast<uint8_t>(ms),
                             static_cast<uint8_t>(ms >> 8),
                             static_cast<uint8_t>(ms >> 16),
                             static_cast<uint8_t>(ms >> 24),
                             static_cast<uint8_t>(periodMs),
                             static_cast<uint8_t>(periodMs >> 8),
                             0,
                             0};
    EXPECT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data), BZ_REPLAY_OK);
}

class PlayingReplay
{
public:
    // Frames of periodMs (0 to 32767) from 1000 ms on.
    explicit PlayingReplay(int32_t periodMs)
    {
        bz_Replay_Shutdown();
        EXPECT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
        for (int32_t f = 0; f < 4; ++f)
            RecordFrameBoundary(1000 + periodMs * f, periodMs);
        EXPECT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        bz_Replay_Rewind();
        bz_Replay_StepFrame();
    }
    ~PlayingReplay() { bz_Replay_Shutdown(); }
    PlayingReplay(const PlayingReplay &) = delete;
    PlayingReplay &operator=(const PlayingReplay &) = delete;
};
