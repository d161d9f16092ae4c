// The set-up of the friction tests: the game's physics settings (three friction passes,
// contact tolerance 0.025, contact distance 0.001), a registered substance of static friction
// 0.8 and sliding friction 0.5, a world surface record (a face) whose material (loaded from a
// material file) is of that substance, and bodies of that substance.
#pragma once

#include "collision/CollisionFace.h"
#include "maths/Matrix.h"
#include "physics/body/Body.h"
#include "physics/body/PhysSettings.h"
#include "LoadedMaterial.h"
#include "SubstanceTestSupport.h"

struct FrictionScope
{
    uint32_t slot = Start();
    LoadedMaterial material{slot, "FrictionGround"};
    bzCollisionFace surface = {};
    FrictionScope() { surface.material = material.get(); }
    FrictionScope(const FrictionScope &) = delete;
    FrictionScope &operator=(const FrictionScope &) = delete;
    ~FrictionScope()
    {
        bz_Phys_ResetSettings();
        ResetSubstancesToStartUp();
    }
    // The game's friction settings and the substance tables at start-up with the substance
    // registered; its slot.
    static uint32_t Start()
    {
        bz_Phys_ResetSettings();
        bzgPhysSettings.frictionPassLimit = 3;
        bzgPhysSettings.contactSpeedTolerance = 0.025f;
        bzgPhysSettings.contactDistance = 0.001f;
        ResetSubstancesToStartUp();
        const BZDSubstance s = MakeSubstance(0.8f, 0.5f, 0.0f);
        return bz_Substance_Register(&s);
    }
    // A body of the substance with the given mass and no inverse moments.
    BZDObject Body(float mass = 1.0f) const
    {
        BZDObject b = {};
        bz_M34_SetIdentity(&b.startTransform);
        b.mass = mass;
        b.inverseMass = 1.0f / mass;
        b.substance = int32_t(slot);
        return b;
    }
};
