// The output-directory request of the action replay: only while playing back, one at a time,
// made at once below mode 5 and only kept from mode 5 on, cleared by a cancel or a reset.
#include "ReplayTestSupport.h"

#include "pc/PcSystem.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

class ReplayOutputDirectory : public ReplayTest
{
protected:
    void SetUp() override
    {
        ReplayTest::SetUp();
        StartWithRing(1);
        for (int32_t f = 0; f < 3; ++f)
            ASSERT_EQ(WriteBoundary(1000 + 40 * f, 40), BZ_REPLAY_OK);
    }
};

TEST_F(ReplayOutputDirectory, RequestsNeedPlaybackAndStandOneAtATime)
{
    ScopedTempDir dir;
    // Not playing back: every request operation answers 184 and nothing is made.
    EXPECT_EQ(bz_Replay_RequestOutputDirectory("shots", 0, 1), 184);
    EXPECT_EQ(bz_Replay_CancelOutputDirectory(), 184);
    EXPECT_EQ(bz_Replay_CheckOutputDirectory(), 184);
    EXPECT_EQ(bz_Replay_OutputDirectoryPending(), 0);
    EXPECT_FALSE(fs::exists("shots"));

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_CheckOutputDirectory(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_CancelOutputDirectory(), 190); // none stands

    // Refused: mode 0, no path, a path of 256 characters.
    EXPECT_EQ(bz_Replay_RequestOutputDirectory("shots", 0, 0), 190);
    EXPECT_EQ(bz_Replay_RequestOutputDirectory(nullptr, 0, 1), 190);
    const std::string tooLong(256, 'a');
    EXPECT_EQ(bz_Replay_RequestOutputDirectory(tooLong.c_str(), 0, 5), 190);
    EXPECT_EQ(bz_Replay_OutputDirectoryPending(), 0);
    EXPECT_FALSE(fs::exists("shots"));

    // Mode 1: made at once in the current directory; a second request while it stands is 189.
    EXPECT_EQ(bz_Replay_RequestOutputDirectory("shots", 0, 1), BZ_REPLAY_OK);
    EXPECT_TRUE(fs::is_directory("shots"));
    EXPECT_EQ(bz_Replay_OutputDirectoryPending(), 1);
    EXPECT_STREQ(bz_Replay_GetOutputDirectory(), "shots");
    EXPECT_EQ(bz_Replay_RequestOutputDirectory("other", 0, 1), 189);
    EXPECT_FALSE(fs::exists("other"));
    EXPECT_STREQ(bz_Replay_GetOutputDirectory(), "shots");
    EXPECT_EQ(bz_Replay_CancelOutputDirectory(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_OutputDirectoryPending(), 0);
    EXPECT_EQ(bz_Replay_CancelOutputDirectory(), 190);

    // Mode 5 and above: kept, nothing made. The longest path, 255 characters, is kept whole.
    const std::string longest(255, 'b');
    EXPECT_EQ(bz_Replay_RequestOutputDirectory(longest.c_str(), 0, 5), BZ_REPLAY_OK);
    EXPECT_EQ(std::string(bz_Replay_GetOutputDirectory()), longest);
    EXPECT_EQ(bz_Replay_GetOutputMode(), 5u);
    EXPECT_FALSE(fs::exists(longest));
    EXPECT_EQ(bz_Replay_CancelOutputDirectory(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_RequestOutputDirectory("later", 0, 9), BZ_REPLAY_OK);
    EXPECT_FALSE(fs::exists("later"));

    // A reset clears the request.
    ASSERT_EQ(bz_Replay_Reset(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_OutputDirectoryPending(), 0);
    EXPECT_STREQ(bz_Replay_GetOutputDirectory(), "");
}

TEST_F(ReplayOutputDirectory, FlagTwoMakesTheDirectoryInTheStartDirectory)
{
    const fs::path start = PDGetStartDirectory();
    const std::string name = "replay_output_from_start";
    fs::remove_all(start / name);
    {
        ScopedTempDir dir;
        ASSERT_NE(fs::current_path(), start);
        ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        EXPECT_EQ(bz_Replay_RequestOutputDirectory(name.c_str(), BZ_REPLAY_DIR_FROM_START, 4),
                  BZ_REPLAY_OK);
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / name));
    }
    EXPECT_TRUE(fs::is_directory(start / name));
    fs::remove_all(start / name);
}
} // namespace
