// The bounding radius of a body from its form's box, and its floor velocity.
#include "physics/body/Body.h"

#include "collision/Shape.h"
#include "maths/Vector.h"
#include "physics/body/PhysSettings.h"

#include <cmath>

void bz_Phys_SetBoundingRadius(BZDObject *body)
{
    if (!body || !body->form)
        return;
    // For each axis the coordinate with the larger square is taken, so the radius reaches the box
    // corner farthest from the body origin: a box from (-3,-1,0) to (2,4,1) gives 9 + 16 + 1 = 26
    // and a radius of about 5.10.
    const bzBox &box = body->form->bounds;
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float lo = box.min.v[axis] * box.min.v[axis];
        const float hi = box.max.v[axis] * box.max.v[axis];
        sum += lo > hi ? lo : hi;
    }
    body->radiusSquared = sum;
    body->radius = std::sqrt(sum);
}

namespace
{
BZDObject MakeSpecialBody()
{
    // Zero-filled first, so inverse mass, inverse moments, velocities and every link start at 0.
    BZDObject b = {};
    bz_M34_SetIdentity(&b.startTransform);
    b.inertiaScale = 1.0f;
    b.contactSpeedScale = 1.0f;
    b.physicsFlags = BZ_PHYS_FIXED;
    b.ring = nullptr;
    return b;
}
} // namespace

BZDObject bzgPhysSpecialBody = MakeSpecialBody();

void bz_Phys_ResetSpecialBody()
{
    bzgPhysSpecialBody = MakeSpecialBody();
}

void bz_Dyn_SetFloorVelocity(BZDObject *body, const bzV3 *pair)
{
    if (!body)
        return;
    // The mask bit is set even when no pair is copied below.
    body->parameterMask |= BZ_BODY_FLOOR_VELOCITY;
    if (!pair)
        pair = body->parent ? body->parent->floorVelocity : nullptr;
    if (!pair || pair == body->floorVelocity)
        return;
    body->floorVelocity[0] = pair[0];
    body->floorVelocity[1] = pair[1];
}
