// The message box of a program with nobody to answer it: TOLVANE_NO_MESSAGE_BOX sends the text
// to standard error and goes on, past whatever box the window system installed.
#include "pc/PcSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
int gShown = 0;
void CountingBox(const char *, const char *)
{
    ++gShown;
}

class PcMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *value = std::getenv("TOLVANE_NO_MESSAGE_BOX");
        had_ = value != nullptr;
        if (value)
            old_ = value;
        gShown = 0;
        PDSetMessageBoxFunction(CountingBox);
    }
    void TearDown() override
    {
        PDSetMessageBoxFunction(nullptr);
        if (had_)
            setenv("TOLVANE_NO_MESSAGE_BOX", old_.c_str(), 1);
        else
            unsetenv("TOLVANE_NO_MESSAGE_BOX");
    }
    bool had_ = false;
    std::string old_;
};
} // namespace

TEST_F(PcMessageBoxTest, TheEnvironmentSkipsTheBoxAndTheTextGoesToStandardError)
{
    const struct
    {
        const char *value; // nullptr: unset
        int shown;
    } rows[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"1", 0}, {"yes", 0}};
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            setenv("TOLVANE_NO_MESSAGE_BOX", row.value, 1);
        else
            unsetenv("TOLVANE_NO_MESSAGE_BOX");
        gShown = 0;
        ::testing::internal::CaptureStderr();
        PDMessageBox("Caption", "The text");
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(gShown, row.shown);
        EXPECT_EQ(error, row.shown ? "" : "Caption\nThe text\n");
    }
}

// Every test program starts with it set, so that programs started by tests inherit it.
TEST(PcMessageBoxTestMain, TestProgramsRunWithoutMessageBoxes)
{
    const char *value = std::getenv("TOLVANE_NO_MESSAGE_BOX");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "1");
}
