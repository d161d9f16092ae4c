// Test main: starts the engine core once per test program in keep-alive mode, so a report
// is recorded instead of ending the process. Every test of a program runs in this one process,
// in any order: each test must leave the engine as it found it. A test that leaves files open
// fails here, and its files are closed so that the tests after it are not charged for them.
#include "startup/Engine.h"
#include "core/Error.h"
#include "core/Random.h"
#include "files/DebugOutput.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "physics/step/PhysInstall.h"

#include "RunFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class EngineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        bzInitRecord record = {};
        bz_InitEngine(&record);
        // The scene graph's tests install fakes of the models; each test that wants the real
        // ones installs them itself.
        bz_Models_RemoveSceneServices();
        // Likewise the physics' tests join the physics' parts themselves.
        bz_Phys_RemoveServices();
        // The material library the engine opened goes too: a test that draws or loads models
        // opens it under the renderer it installs.
        bz_ReleaseMaterial(bz_GetDefaultMaterial());
        bzgNoFatalExit = 1;
    }
    void TearDown() override { bz_MemPools_DestroyAll(); }
};

class EachTestsStart : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        before_ = OpenFileHandles();
        // The engine's random numbers are seeded from the clock unless something seeds them:
        // each test starts from the same numbers, whatever ran before it and whenever it runs.
        bz_RandomSeed(1);
    }
    // Runs before the result is printed, so a failure added here belongs to the test.
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // The debug stream is the engine's own and stays open by design; the next print opens
        // it again.
        bz_DebugOutput_CloseDefault();
        const int left = CloseFileHandlesExcept(before_);
        if (left > 0)
            ADD_FAILURE() << "the test left " << left << " file(s) open";
    }

private:
    uint32_t before_ = 0;
};
} // namespace

int main(int argc, char **argv)
{
    // Nobody answers a message box during a test: the report goes to standard error and the
    // program goes on, in this process and in every program a test starts.
    setenv("TOLVANE_NO_MESSAGE_BOX", "1", 1);
    RunFolder_Enter(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EachTestsStart);
    return RUN_ALL_TESTS();
}
