// The real action replay playing back a short recording of frames of one period: rewound and
// stepped one frame on, so that the engine's frame time is the recorded period (fixed frame
// times) and the clock reports the playback time. Shut down again at the end of its life.
#pragma once

#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <gtest/gtest.h>

#include <cstdint>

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
        {
            const int32_t next = 1000 + periodMs * f;
            const uint8_t data[8] = {static_cast<uint8_t>(next),
                                     static_cast<uint8_t>(next >> 8),
                                     static_cast<uint8_t>(next >> 16),
                                     static_cast<uint8_t>(next >> 24),
                                     static_cast<uint8_t>(periodMs),
                                     static_cast<uint8_t>(periodMs >> 8),
                                     0,
                                     0};
            EXPECT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data),
                      BZ_REPLAY_OK);
        }
        EXPECT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        bz_Replay_Rewind();
        bz_Replay_StepFrame();
    }
    ~PlayingReplay() { bz_Replay_Shutdown(); }
    PlayingReplay(const PlayingReplay &) = delete;
    PlayingReplay &operator=(const PlayingReplay &) = delete;
};
