// The game sound's bullet-view words over the replay control's record.
#include "game/replay/ReplayControl.h"
#include "game/view/GameSound.h"

#include <gtest/gtest.h>

// The bullet camera's words read and write the replay control's followed shot, piece and start.
TEST(GameSoundBulletViewTest, TheWordsFollowTheReplayControlsShot)
{
    const ReplayControlState saved = gReplayControl;
    gReplayControl.followedShot = -1;
    EXPECT_EQ(Sound_IsBulletViewOn(), 0);
    gReplayControl.followedShot = 2;
    gReplayControl.followedPiece = 3;
    EXPECT_EQ(Sound_IsBulletViewOn(), 1);
    Sound_SetBulletViewTime(4.25f);
    EXPECT_EQ(gReplayControl.followStart, 4.25f);
    Sound_ClearBulletView();
    EXPECT_EQ(Sound_IsBulletViewOn(), 0);
    EXPECT_EQ(gReplayControl.followedShot, -1);
    EXPECT_EQ(gReplayControl.followedPiece, 0);
    EXPECT_EQ(gReplayControl.followStart, 0.0f);
    gReplayControl = saved;
}
