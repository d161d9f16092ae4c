// The fixture of the scenarios that run the step with the real world and pair collision
// installed: a flat floor at y = 0, the game's settings and gravity g, all put back afterwards.
#pragma once

#include "physics/step/PhysInstall.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/contacts/WorldCollision.h"

#include "PhysStepWorld.h"

#include <gtest/gtest.h>

namespace realworld
{
template <int kGravity = 10> class ScenarioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto install = []
        {
            bz_Phys_InstallServices();
            bz_PhysWorld_SetLevel(0.0f, 0);
        };
        ASSERT_EQ(physworld::StartScenario(static_cast<float>(kGravity), install), 0);
    }
    void TearDown() override
    {
        bz_PhysMem_Release();
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
    }
};
} // namespace realworld
