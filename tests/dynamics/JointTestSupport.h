// The fixture of the joint handler tests: the mechanics up with the joint pools, the deferred
// steps' tables and the named handlers.
#pragma once

#include "MechTestSupport.h"

#include "core/Callback.h"
#include "dynamics/DynServices.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/mechanics/Joints.h"

class JointHandlerTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        // The joints read their bodies' matrices through the scene's dynamics table, which the
        // engine's start-up fills: filled here too, whatever a test before this one left.
        bz_Dyn_InstallServices();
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
