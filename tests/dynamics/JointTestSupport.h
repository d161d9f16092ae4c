// The fixture of the joint handler tests: the mechanics up with the joint pools, the deferred
// steps' tables and the named handlers.
#pragma once

#include "MechTestSupport.h"

#include "core/Callback.h"
#include "dynamics/JointBreak.h"
#include "dynamics/Joints.h"

class JointHandlerTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_Joint_InitPools(), 0);
        ASSERT_EQ(bz_JointBreak_Init(), 0);
    }
    void TearDown() override
    {
        bz_JointBreak_Shutdown();
        bz_FreeNamedCallbacks();
        MechTest::TearDown();
    }
};
