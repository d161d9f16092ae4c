// The default car driven through the physics step itself: the world and pair collision
// installed, flat ground of two faces held in the body's collision cache, g = 10 and the game's
// step settings. Each 40 ms frame is the dynamics layer's: gravity, the vehicle's update, then
// bz_Phys_Step moves the body with everything else.
#pragma once

#include "CarTestSupport.h"
#include "PhysStepWorld.h"
#include "collision/Form.h"
#include "physics/constraints/Bounce.h"
#include "physics/step/PhysInstall.h"
#include "physics/body/PhysMemory.h"
#include "physics/step/PhysStep.h"
#include "physics/vehicles/Vehicle.h"
#include "physics/contacts/WorldCollision.h"

#include <cmath>
#include <vector>

namespace cartest
{
constexpr float kStepG = 10.0f;
constexpr float kStepDt = 0.04f;

struct StepVehicle
{
    std::vector<bzDynFaceHit> faces;
    bzDynFaceList list{};
    bzDynCollisionCache cache{};
    bzLump lump{};
    BZDObject body{};
    bzDynVehicle *car = nullptr;
    BZDObject *head = nullptr;
    int32_t reserved = -1;

    explicit StepVehicle(float height = 0.0f)
    {
        const auto install = []
        {
            bz_Phys_InstallServices();
            bz_PhysWorld_SetLevel(0.0f, 0);
        };
        reserved = physworld::StartScenario(kStepG, install);
        cartest::AddGround(faces, 0.0f, 4000.0f);
        list.capacity = list.count = static_cast<int32_t>(faces.size());
        list.entries = faces.data();
        cache.gatherList = &list;
        cache.valid = 1;
        bz_M34_SetIdentity(&cache.gatherMatrix);
        bz_M34_SetIdentity(&cache.gatherInverse);
        cache.gatherBox = {V3(-1e4f, -1e4f, -1e4f), V3(1e4f, 1e4f, 1e4f)};
        bz_M34_SetIdentity(&lump.matrix);
        lump.matrix.row[3].y = height;
        lump.dynamicsObject = &body;
        body.owner = &lump; // the lump's second word is its body
        body.transform = &lump.matrix;
        body.startTransform = lump.matrix;
        body.collisionCache = &cache;
        body.inertiaScale = 1.0f;
        body.groupMask = 1;
        car = bz_DynVehicle_Load(&lump, nullptr, nullptr);
        head = &body;
    }
    ~StepVehicle()
    {
        if (car)
            bz_DynVehicle_Destroy(car);
        bz_Phys_ForgetBounceRecords(&body, &body);
        bz_Body_ReturnAllContacts(&body);
        bz_Form_Free(body.form);
        bz_PhysMem_Release();
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
    }
    StepVehicle(const StepVehicle &) = delete;
    StepVehicle &operator=(const StepVehicle &) = delete;

    // One frame as the dynamics layer runs it: the body's weight and frame update, the vehicle,
    // the physics step.
    void Frame()
    {
        bz_Phys_CreateContactPools();
        physworld::Weigh(head, kStepG);
        bz_Body_SaveFrameStartState(head, kStepDt, 1);
        bz_Body_ApplyForceList(head, kStepDt, 1);
        bz_DynVehicle_Update(car);
        bz_Phys_Step(&head, nullptr);
    }
    bzV3 Position() const { return lump.matrix.row[3]; }
    float Speed() const
    {
        return std::sqrt(body.linearVelocity.x * body.linearVelocity.x +
                         body.linearVelocity.z * body.linearVelocity.z);
    }
    // Heading of the car's z axis in the world x-z plane, radians from +z toward +x.
    float Heading() const { return std::atan2(lump.matrix.row[2].x, lump.matrix.row[2].z); }
    // The world yaw rate (about world y) from the body-frame angular velocity.
    float YawRate() const
    {
        const bzV3 &w = body.angularVelocity;
        return w.x * lump.matrix.row[0].y + w.y * lump.matrix.row[1].y + w.z * lump.matrix.row[2].y;
    }
};
} // namespace cartest
