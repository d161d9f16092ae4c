// Tests that pass unless TOLVANE_SHARD_CHECK_FAULT names the fault one of them plants: "fail"
// fails an assertion, "hang" never returns, "crash" reads freed memory.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace
{
bool Planted(const char *fault)
{
    const char *asked = std::getenv("TOLVANE_SHARD_CHECK_FAULT");
    return asked != nullptr && std::strcmp(asked, fault) == 0;
}
} // namespace

TEST(Planted, Fails)
{
    EXPECT_EQ(Planted("fail") ? 2 : 1, 1) << "planted failure";
}

TEST(Planted, Hangs)
{
    while (Planted("hang"))
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(Planted, Crashes)
{
    int *value = new int(7);
    int seen = *value;
    delete value;
    if (Planted("crash"))
        seen = *static_cast<volatile int *>(value);
    EXPECT_GT(seen, 0);
}

TEST(Quiet, One)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Quiet, Two)
{
    EXPECT_EQ(2 * 2, 4);
}

TEST(Quiet, Three)
{
    EXPECT_EQ(3 - 3, 0);
}
