// The real action replay playing back a short recording of frames of one period: rewound and
// stepped one frame on, so that the engine's frame time is the recorded period (fixed frame
// times) and the clock reports the playback time. Shut down again at the end of its life.
#pragma once

#include "maths/Matrix.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// Records one frame-boundary event: the frame's clock and its period, in milliseconds.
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

// Plays the recording forwards from the oldest end frame by frame twice, the matrix set to
// the identity before each pass so that only the played events set it; at each of the five
// marked frames (in rising order, up to frames) it is the same bit for bit on both passes.
// first receives the first pass's matrices.
inline void ExpectTheSameMatrixEachPass(bzM34 *matrix, const int32_t (&marks)[5], int32_t frames,
                                        bzM34 (&first)[5])
{
    auto pass = [&](bzM34 *out)
    {
        EXPECT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
        EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
        *matrix = *bz_M34_Identity();
        int32_t k = 0;
        for (int32_t step = 1; step <= frames && k < 5; ++step)
        {
            EXPECT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
            if (step == marks[k])
                out[k++] = *matrix;
        }
        EXPECT_EQ(k, 5);
    };
    bzM34 second[5];
    pass(first);
    pass(second);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(std::memcmp(&first[k], &second[k], sizeof(bzM34)), 0) << "frame " << marks[k];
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
