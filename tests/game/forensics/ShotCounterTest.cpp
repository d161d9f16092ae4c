// The analysis view's shot counter through a recording renderer: the shot number with its HUD
// text, then the description of each path not counted with a neighbour, 25 units apart; nothing
// outside the analysis state or without a selected shot.
#include "RenderRecorder.h"

#include "game/forensics/AnalysisView.h"
#include "game/common/GameContext.h"
#include "game/common/ShotRecord.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Builds shot 1 with three paths: a plain one, one flagged PATH_COUNTED_ELSEWHERE, and one whose
// description fills its whole buffer with no terminator; then the shell is put in the analysis
// state.
class ShotCounterTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        // Five bytes hold "Shot" and its terminator; TearDown clears the HUD slot before it frees
        // this buffer.
        label_ = static_cast<char *>(bz_MemAlloc(5, 0));
        std::strcpy(label_, "Shot");
        gHud.texts[15] = label_;
        context_.forensic = record_.get();
        ShotRecord &s = record_->shots[1];
        s.pathCount = 3;
        std::strcpy(s.paths[0].description, "Entered the head");
        std::strcpy(s.paths[1].description, "Counted with the head");
        s.paths[1].flags = PATH_COUNTED_ELSEWHERE;
        std::memset(s.paths[2].description, 'z', SHOT_DESCRIPTION_SIZE); // no terminator
        ShellSetUp_State(GAME_STATE_ANALYSIS);
    }
    void TearDown() override
    {
        gHud.texts[15] = nullptr;
        bz_MemFree(label_);
        // Clears the selection so no later test inherits a selected shot.
        gAnalysisView.selected = -1;
        RenderRecorderTest::TearDown();
    }
    char *label_ = nullptr;
    std::unique_ptr<ForensicRecord> record_ = std::make_unique<ForensicRecord>();
    GameContext context_{};
};

TEST_F(ShotCounterTest, TheShotNumberAndItsPathsDescriptions)
{
    gAnalysisView.selected = 1;
    Forensic_DrawShotCounter(&context_);
    const auto texts = Calls("text");
    // Three texts, not four: the label line, then paths 0 and 2, since path 1 is skipped. The
    // label is followed by the selected index plus one, and each line sits 25 below the last (50,
    // 75, 100).
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Shot 2");
    EXPECT_FLOAT_EQ(texts[0].x, 25.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 50.0f);
    EXPECT_EQ(texts[1].text, "Entered the head");
    EXPECT_FLOAT_EQ(texts[1].y, 75.0f);
    // The unterminated description comes out as exactly SHOT_DESCRIPTION_SIZE characters, so the
    // drawing stops at the buffer's end.
    EXPECT_EQ(texts[2].text, std::string(SHOT_DESCRIPTION_SIZE, 'z'));
    EXPECT_FLOAT_EQ(texts[2].y, 100.0f);
}

TEST_F(ShotCounterTest, NothingWithoutASelectedShotOrOutsideTheView)
{
    gAnalysisView.selected = -1;
    Forensic_DrawShotCounter(&context_);
    EXPECT_TRUE(Calls("text").empty());
    gAnalysisView.selected = 1;
    // A selected shot is not enough: nothing is drawn in the replay state either.
    ShellSetUp_State(GAME_STATE_REPLAY);
    Forensic_DrawShotCounter(&context_);
    EXPECT_TRUE(Calls("text").empty());
}
} // namespace
