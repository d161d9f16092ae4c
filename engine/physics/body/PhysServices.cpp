// The service tables through which the physics reaches the layers above it.
#include "physics/body/PhysServices.h"

#include "maths/Vector.h"

bzPhysDynamicsServices bzgPhysDynamics;
bzPhysWorldServices bzgPhysWorld;
bzPhysTreeRecordBuilder bzgPhysTreeRecordBuilder;
void *bzgPhysWakeEvent;
void *bzgPhysSleepEvent;
uint32_t bzgPhysCollisionMasks[3];

namespace
{
// The gravity that the physics keeps while no layer above it holds the world's.
float gOwnGravity = 9.80665f;

// Installed as the gravity slot by bz_Phys_SetWorldGravity when the world has no setter: a stored
// g of 9.8 gives (0, -9.8, 0).
void OwnGravity(const BZDObject *, bzV3 *out)
{
    bz_V3_Set(out, 0.0f, -gOwnGravity, 0.0f);
}
} // namespace

void bz_Phys_ResetServices()
{
    bzgPhysDynamics = {};
    bzgPhysWorld = {};
    // The gravity slot is emptied just above, so the restored value is only read again once
    // bz_Phys_SetWorldGravity installs OwnGravity once more.
    gOwnGravity = 9.80665f;
    bzgPhysTreeRecordBuilder = nullptr;
    bzgPhysWakeEvent = nullptr;
    bzgPhysSleepEvent = nullptr;
    for (uint32_t &m : bzgPhysCollisionMasks)
        m = 0;
}

void bz_Phys_WorldGravity(const BZDObject *body, bzV3 *out)
{
    if (bzgPhysWorld.gravity)
        bzgPhysWorld.gravity(body, out);
    else
        bz_V3_Set(out, 0.0f, -9.80665f, 0.0f);
}

void bz_Phys_SetWorldGravity(float g)
{
    // A world setter takes the value and gOwnGravity stays as it was.
    if (bzgPhysWorld.setGravity)
    {
        bzgPhysWorld.setGravity(g);
        return;
    }
    // This replaces whatever gravity slot was there, so every later bz_Phys_WorldGravity answers
    // (0, -g, 0) until the next reset.
    gOwnGravity = g;
    bzgPhysWorld.gravity = OwnGravity;
}

void bz_Phys_WorldReference(const BZDObject *body, bzV3 *out)
{
    if (bzgPhysWorld.reference)
        bzgPhysWorld.reference(body, out);
    else
        bz_V3_Set(out, 0.0f, 0.0f, 0.0f);
}

int32_t bz_Phys_KeepAwake(const BZDObject *body)
{
    // An empty slot answers 0, so no body is held awake by the world.
    return bzgPhysWorld.keepAwake ? bzgPhysWorld.keepAwake(body) : 0;
}

void bz_Phys_CallLinkHandlers(BZDObject *body, void *event)
{
    // Both the handler slot and the event must be present; a null event runs nothing even with a
    // handler installed.
    if (bzgPhysDynamics.callLinkHandlers && event)
        bzgPhysDynamics.callLinkHandlers(body, event);
}
