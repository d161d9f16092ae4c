// A mechanics scene on flat ground under the medium's gravity of 10 m/s², stepped 0.04 s at a
// time from 1 s on: the physics services as the game sets them, and a 4 km ground of faces that
// each body is put on through its collision cache.
#pragma once

#include "PhysStepWorld.h"
#include "dynamics/Dynamics.h"
#include "dynamics/DynServices.h"
#include "physics/Physics.h"
#include "../physics/vehicles/CarTestSupport.h"

#include <vector>

struct GroundScenario
{
    std::vector<bzDynFaceHit> faces;
    bzDynFaceList list{};
    float gravity = 0.0f;

    // After the mechanics is up; false when the step time is refused.
    bool Start()
    {
        physworld::StartScenario(10.0f,
                                 []
                                 {
                                     bz_Phys_InstallServices();
                                     bz_PhysWorld_SetLevel(0.0f, 0);
                                 });
        bz_PhysMem_Release();
        bz_Dyn_InstallServices();
        gravity = bz_Medium_GetGravity();
        bz_Medium_SetGravity(10.0f);
        cartest::AddGround(faces, 0.0f, 4000.0f);
        list.capacity = list.count = static_cast<int32_t>(faces.size());
        list.entries = faces.data();
        bz_Mech_SetTime(1000);
        return bz_Mech_SetStepTime(0.04f) == 0;
    }
    // After the mechanics is down: the services as they were.
    void Stop()
    {
        bz_Medium_SetGravity(gravity);
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
        bz_Phys_InstallServices();
        bz_Dyn_InstallServices();
    }
    // The body collides with the ground's faces; false without a cache.
    bool OnGround(bzLump *l)
    {
        bzCollisionCache *cache = bz_DynCollision_GetCache(l);
        if (!cache)
            cache = bz_DynCollision_CreateCache(l);
        if (!cache)
            return false;
        cache->faces.gatherList = &list;
        cache->faces.valid = 1;
        bz_M34_SetIdentity(&cache->faces.gatherMatrix);
        bz_M34_SetIdentity(&cache->faces.gatherInverse);
        cache->faces.gatherBox = {{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}};
        return true;
    }
};
