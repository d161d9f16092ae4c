// The length of a score upload: exactly 13,184 letters a-p (the 6,592-byte record, two letters a
// byte). One letter more or less, or a whole byte more, is refused with 400 and stores nothing.
#include "ScoreServerFixture.h"

#include "support/ScoreRecordSamples.h"

#include <gtest/gtest.h>

namespace
{
std::string SampleLetters()
{
    ScoreRecordSamples samples(11);
    ScoreResult r;
    samples.Random(&r);
    r.crc = 0;
    return Wire_EncodeLetters(ScoreWire(r));
}
} // namespace

using UploadLengthTest = ScoreServerFixture;

TEST_F(UploadLengthTest, DataOneLetterTooLongOrShortIsRefusedAndStoresNothing)
{
    const std::string letters = SampleLetters();
    ASSERT_EQ(letters.size(), 13184u);
    const struct
    {
        const char *what;
        std::string data;
        const char *message;
    } cases[] = {
        {"one letter too long (a)", letters + "a", "error: data must be 13184 letters, not 13185"},
        {"one letter too long (p)", letters + "p", "error: data must be 13184 letters, not 13185"},
        {"one byte too long", letters + "aa", "error: data must be 13184 letters, not 13186"},
        {"one letter short", letters.substr(0, 13183),
         "error: data must be 13184 letters, not 13183"},
    };
    for (const char *cmd : {"score", "practice"})
        for (const auto &c : cases)
        {
            SCOPED_TRACE(std::string(cmd) + ": " + c.what);
            const RawAnswer a = Post("/score.aspx", std::string("cmd=") + cmd + "&data=" + c.data);
            EXPECT_EQ(a.status, 400) << a.headers;
            EXPECT_EQ(a.body.rfind(c.message, 0), 0u) << a.body;
            EXPECT_EQ(Runs(), 0);
        }
    // The same record at its own length is taken.
    const RawAnswer a = Post("/score.aspx", "cmd=score&data=" + letters);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Runs(), 1);
}
