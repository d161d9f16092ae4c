// The run's calls and the fire control reach the shots: the event reset readies the rifle, the
// fire control fires, the frame update flies the bullet and the end of the run closes its
// flight.
#include "game/forensics/Shots.h"
#include "game/shell/GameInput.h"
#include "game/shell/Level.h"

#include "ShotFlightFixture.h"

#include <gtest/gtest.h>

namespace
{
class ShotRunCallsTest : public ShotFlightFixture
{
};

TEST_F(ShotRunCallsTest, TheFireControlTheFrameUpdateAndTheEndOfTheRunReachTheShots)
{
    // The event reset readies the rifle; the fire control fires; the frame update flies the
    // bullet; the end of the run closes its flight.
    gShots.rifleState = SHOT_PHASE_FIRED;
    gGameRunCallsDefault.resetShotState();
    EXPECT_EQ(gShots.rifleState, SHOT_PHASE_READY);
    const float aim[3] = {0.0f, 0.0f, 1.0f};
    gGameInputHooksDefault.fireShot(0.04f, kFire, &context_, aim);
    ShotRecord *s = Forensic_LatestShot();
    ASSERT_NE(s, nullptr);
    gGameRunCallsDefault.updateShots(0.04f, kFire + 0.04f, &context_);
    // Steps up to the frame's time and half a frame beyond.
    EXPECT_GE(s->trackCount, 2);
    EXPECT_LE(s->trackCount, 3);
    gGameRunCallsDefault.stepBullets(kFire + 0.05f, &context_);
    ExpectSane(*s);
    EXPECT_EQ(s->paths[0].flags, 0x08000000u);
}
} // namespace
