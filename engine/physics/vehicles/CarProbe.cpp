// Wheel ground probes and the ray suspension: one ray per wheel down the body's y axis against
// the gathered faces, a spring and damper per wheel, the anti-roll sharing of each axle's load
// and the resulting impulse on the body.
#include "collision/CollisionFace.h"
#include "collision/FaceList.h"
#include "collision/FacePrimitives.h"
#include "collision/FaceRays.h"
#include "collision/FaceQueries.h"
#include "core/FastPaths.h"
#include "maths/Vector.h"
#include "physics/body/BodySleep.h"
#include "physics/vehicles/CarInternal.h"
#include "physics/vehicles/CarPhysics.h"
#include "physics/vehicles/CarSurface.h"
#include "scene/Lump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace bzCar;

namespace
{
// Optional observer of every ray probe. A null hook means none is called. Once set, it gets the
// wheel origins, the unit probe direction and the chosen faces after distances, bumps and offsets
// have been applied.
bzPhysCarRayProbeHook gRayProbeHook = nullptr;

// A gathered face in the layout the face tests read.
bzCollisionFace AsCollisionFace(const bzDynFaceHit &hit)
{
    bzCollisionFace face;
    face.source = hit.lump;
    face.sourceIndex = static_cast<uint32_t>(hit.faceIndex);
    face.flags = hit.flags;
    face.material = hit.material;
    face.normal = hit.plane.n;
    face.distance = hit.plane.d;
    for (int32_t k = 0; k < 3; k++)
        face.corners[k] = hit.vertices[k];
    return face;
}
// A quick refusal before the full face test (a fast path, bzgFastPaths.probeRefusal; off, every
// face takes the full test): no ray reaches the face's plane within the probe's reach at a point
// inside the box of its corners (a hair larger). The full test decides everything else.
bool MayHit(const bzDynFaceHit &hit, const bzV3 &reach, const bzV3 *origins, int32_t n)
{
    const bzV3 &normal = hit.plane.n;
    const float k = Dot(reach, normal);
    const bzV3 *v = hit.vertices;
    for (int32_t j = 0; j < n; j++)
    {
        const float d = Dot(Sub(origins[j], v[0]), normal);
        // A ray parallel to the plane (k of 0) or a value that is not finite cannot be refused
        // here.
        if (!std::isfinite(d) || !std::isfinite(k) || k == 0.0f)
            return true; // left to the full test's own guards
        // The segment from the origin to origin + reach crosses the plane only when d and k have
        // opposite signs and |d| <= |k|. For example, k = -10 and d = 3 passes, and the crossing
        // lies 3/10 of the way along.
        if (!(k < 0.0f ? (d >= 0.0f && d <= -k) : (d <= 0.0f && -d <= k)))
            continue;
        // The point where this ray meets the plane: origin + reach * (-d / k).
        const bzV3 p = AddScaled(origins[j], reach, -d / k);
        bool inside = true;
        for (int32_t a = 0; a < 3 && inside; a++)
        {
            const float lo = std::min(v[0].v[a], std::min(v[1].v[a], v[2].v[a]));
            const float hi = std::max(v[0].v[a], std::max(v[1].v[a], v[2].v[a]));
            // The margin grows with the box's extent on this axis. An extent of 2 gives 0.003.
            const float margin = 1e-3f * (1.0f + hi - lo);
            inside = p.v[a] >= lo - margin && p.v[a] <= hi + margin;
        }
        if (inside)
            return true;
    }
    return false;
}
} // namespace

// Returns the hook it replaces, so a caller can restore or chain it.
bzPhysCarRayProbeHook bz_PhysCar_SetRayProbeHook(bzPhysCarRayProbeHook hook)
{
    const bzPhysCarRayProbeHook old = gRayProbeHook;
    gRayProbeHook = hook;
    return old;
}

void bz_PhysCar_RayProbe(bzDynVehicle *car, int32_t n, const bzV3 *origins, const bzV3 *direction,
                         const bzDynFaceHit **hitFaces, const bzDynFaceList *list)
{
    // At most four rays, matching the four-entry fraction buffer and the per-wheel arrays.
    n = std::clamp(n, 0, 4);
    for (int32_t j = 0; j < n; j++)
    {
        // Every probed wheel starts as a miss with no face. A zero or non-finite direction leaves
        // them so, and the hook is still called.
        car->probeDist[j] = BZ_CAR_PROBE_MISS;
        hitFaces[j] = nullptr;
    }
    const float length = std::sqrt(Dot(*direction, *direction));
    if (n > 0 && list && length > kTiny && std::isfinite(length))
    {
        // The face test reaches one direction length: reach the probe's whole range.
        const bzV3 reach = Scale(*direction, BZ_CAR_PROBE_MISS / length);
        for (int32_t f = 0; f < list->count; f++)
        {
            const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, f);
            if (!hit || (bzgFastPaths.probeRefusal && !MayHit(*hit, reach, origins, n)))
                continue;
            const bzCollisionFace face = AsCollisionFace(*hit);
            bzV3 normal;
            float fractions[4];
            // The full face test gives one fraction per ray along reach, or BZ_FRACTION_MISS.
            if (!bz_RaysIntersectFace(&reach, &face, n, origins, &normal, fractions))
                continue;
            for (int32_t j = 0; j < n; j++)
            {
                if (fractions[j] == BZ_FRACTION_MISS)
                    continue;
                // The fraction of reach becomes a distance. A fraction of 0.25 gives a quarter of
                // BZ_CAR_PROBE_MISS.
                const float d = fractions[j] * BZ_CAR_PROBE_MISS;
                // Only a strictly nearer hit replaces the current one, so on a tie the face
                // earlier in the list stays.
                if (d < car->probeDist[j])
                {
                    car->probeDist[j] = d;
                    hitFaces[j] = hit;
                }
            }
        }
    }
    for (int32_t j = 0; j < n; j++)
    {
        // Only wheels that hit a face get a surface, bumps and offset. wheelSurface of a missing
        // wheel keeps its earlier value.
        if (!(car->probeDist[j] < BZ_CAR_PROBE_MISS) || !hitFaces[j])
            continue;
        const bzCarSurface *surface = bz_PhysCar_GetOwnerSurface(hitFaces[j]->material);
        car->wheelSurface[j] = surface;
        if (surface->bmagnitude != 0.0f)
            car->probeDist[j] = bz_PhysCar_BumpedDistance(surface, &origins[j], car->probeDist[j]);
        // The offset is added after bumping and only to hits, so a miss stays exactly at
        // BZ_CAR_PROBE_MISS.
        car->probeDist[j] += car->probeOffset[j];
    }
    if (gRayProbeHook)
    {
        // With a zero-length direction the hook receives it unnormalised.
        const bzV3 unit = length > kTiny ? Scale(*direction, 1.0f / length) : *direction;
        gRayProbeHook(car, n, origins, &unit, hitFaces);
    }
}

void bz_PhysCar_PreStep(bzDynVehicle *car)
{
    BZDObject *body = bz_PhysCar_Body(car);
    // Last step's distance, capped at the rest length, is saved before the probe overwrites
    // probeDist. It is the damper's reference in bz_PhysCar_SuspensionForces.
    for (int32_t i = 0; i < 4; i++)
        car->suspPrev[i] = std::min(car->probeDist[i], car->suspLength[i]);
    const bzM34 *m = BodyMatrix(body);
    bzV3 origins[4];
    for (int32_t i = 0; i < 4; i++)
        origins[i] = Point(m, car->wheelPos[i]);
    // Rays go from each wheel mount down the body's y axis.
    const bzV3 down = Scale(m->row[1], -1.0f);
    // Cleared before the probe. floorVelocity is the mean of the four entries only if something
    // set the array during the probe; otherwise it is zero.
    car->floorVelocities = nullptr;
    const bzDynFaceList *list =
        body && body->collisionCache ? body->collisionCache->gatherList : nullptr;
    bz_PhysCar_RayProbe(car, 4, origins, &down, car->hitFace, list);
    car->floorVelocity = V(0.0f, 0.0f, 0.0f);
    if (car->floorVelocities)
        for (int32_t i = 0; i < 4; i++)
            car->floorVelocity = AddScaled(car->floorVelocity, car->floorVelocities[i], 0.25f);
}

void bz_PhysCar_ApplyForce(bzDynVehicle *car, const bzV3 *force)
{
    BZDObject *body = bz_PhysCar_Body(car);
    if (!body)
        return;
    // The force is a car-space force. It changes the local velocity by force * dt / mass, and the
    // world velocity is then rebuilt from the local one.
    const float k = TimeStep() * SafeInv(body->mass);
    body->localLinearVelocity = AddScaled(body->localLinearVelocity, *force, k);
    body->linearVelocity = Direction(BodyMatrix(body), body->localLinearVelocity);
}

void bz_PhysCar_BankSteer(bzDynVehicle *car, int32_t wheel)
{
    BZDObject *body = bz_PhysCar_Body(car);
    if (!body || wheel < 0 || wheel > 3 || !car->hitFace[wheel] || car->bankSteer == 0.0f)
        return;
    // The face's normal is taken now: a refreshed cache gathers its faces anew.
    const bzV3 current = car->hitFace[wheel]->plane.n;
    // The contact point relative to the centre of mass lies probeDist below the mount. The
    // velocity there is the body's local velocity plus angular velocity crossed with that arm.
    bzV3 contact = Sub(car->wheelPos[wheel], body->centreOfMass);
    contact.y -= car->probeDist[wheel];
    const bzV3 local = Add(Cross(body->angularVelocity, contact), body->localLinearVelocity);
    if (body->collisionCache && !bz_DynCollisionCache_IsValid(body->collisionCache))
    {
        if (car->object)
            bz_Lump_GetMatrix(car->object);
        bz_Phys_RefreshBodyCache(body);
    }
    const bzM34 *m = BodyMatrix(body);
    // The wheel's next move: its velocity along the ground over one step.
    const bzV3 velocity = Direction(m, local);
    // The normal component is removed, leaving the wheel's velocity along the present face, times
    // one step.
    const bzV3 move = Scale(AddScaled(velocity, current, -Dot(velocity, current)), TimeStep());
    bzRay ray;
    ray.origin = Add(Point(m, car->wheelPos[wheel]), move);
    ray.delta = Scale(m->row[1], -BZ_CAR_PROBE_MISS);
    ray.flag = 0;
    const bzDynFaceList *list = body->collisionCache ? body->collisionCache->gatherList : nullptr;
    float t = 0.0f;
    const bzDynFaceHit *next = nullptr;
    if (!bz_DynForm_TestFaces(list, &ray, &t, nullptr, &next, nullptr, nullptr) || !next)
        return;
    // The cosine between the present and next normals. The same face (1) and tilts under about 26
    // degrees (0.9) are ignored, as are faces at or beyond a right angle.
    const float c = Dot(next->plane.n, current);
    if (!(c > 0.0f && c < 0.9f))
        return;
    // The tilt from the present face to the next, in car space: x across the car, z along.
    bzV3 tilt;
    const bzV3 worldTilt = Sub(next->plane.n, current);
    bz_M34_InverseRotateV3Into(m, &tilt, &worldTilt);
    const float u = tilt.x, w = tilt.z;
    // Only a tilt mainly across the car (x) counts as a bank. A tilt mainly along it is a slope
    // and is skipped.
    if (!(std::fabs(w) < std::fabs(u)))
        return;
    const bzV3 &mount = car->wheelPos[wheel];
    if (car->steered[wheel])
    {
        // Steer along the bank.
        const float q = SafeDiv(w, (car->steerCentre.z - mount.z) * u);
        const float curvature = SafeDiv(q, 1.0f - (car->steerCentre.x - mount.x) * q);
        if (std::isfinite(curvature))
            car->steerCurvature = curvature;
    }
    // The sine of the tilt angle scaled by bankSteer. c = 0.8 with bankSteer 0.5 gives 0.6 * 0.5 *
    // 10 = 3. bz_PhysCar_GripForces multiplies that wheel's grip by 1 + boost once and then clears
    // it.
    const float boost = std::sqrt(1.0f - c * c) * car->bankSteer * 10.0f;
    if (std::isfinite(boost))
        car->gripBoost[wheel] = boost;
}

int32_t bz_PhysCar_SuspensionForces(bzDynVehicle *car, bzCarSuspensionTerms *terms)
{
    // Wheels left out keep zero normal, angular term and bias, so they add nothing to the response
    // matrix or warp sums.
    std::memset(terms, 0, sizeof(*terms));
    BZDObject *body = bz_PhysCar_Body(car);
    if (!body)
        return 0;
    const float dt = TimeStep();
    const float invDt = SafeInv(dt);
    const float invM = SafeInv(body->mass);
    const bzM34 *m = BodyMatrix(body);
    bzV3 arms[4];
    int32_t touching = 0;
    for (int32_t i = 0; i < 4; i++)
    {
        arms[i] = Sub(car->wheelPos[i], body->centreOfMass);
        // Contact needs a face: the probe's miss distance may lie within reach of a long
        // suspension, and a hook may shorten a distance without a face.
        if (!car->hitFace[i] || !(car->probeDist[i] < car->suspLength[i] + BZ_CAR_CONTACT_REACH))
        {
            car->wheelLoad[i] = 0.0f;
            continue;
        }
        // Set before the steepness check. A car whose only faces are too steep still returns 1,
        // with every load 0.
        touching = 1;
        bzV3 contact = arms[i];
        contact.y -= car->probeDist[i];
        const bzV3 v = Add(Cross(body->angularVelocity, contact), body->localLinearVelocity);
        const bzV3 faceNormal = car->hitFace[i]->plane.n;
        if (car->bankSteer != 0.0f)
        {
            bz_PhysCar_BankSteer(car, i);
            m = BodyMatrix(body); // a refreshed lump may have moved the matrix
        }
        // The face normal in car space. n.y >= 0.5 allows faces up to 60 degrees from the car's up
        // axis.
        const bzV3 n = Normalised(ToCar(m, faceNormal));
        car->contactNormal[i] = n;
        if (n.y >= 0.5f)
        {
            terms->normal[i] = n;
            terms->angular[i] = Mul(Cross(arms[i], n), body->inversePrincipalMoments);
            // The desired approach speed closes the compression error plus the give in one step,
            // capped at 1.4000001. Length 0.4, distance 0.3, give 0.05 and dt 0.02 give 2.5, which
            // is capped to 1.4.
            const float target = std::min(
                -invDt * ((car->probeDist[i] - car->suspLength[i]) + car->suspGive[i]), 1.4000001f);
            terms->bias[i] = target - Dot(n, v);
        }
        else
        {
            // Too steep to stand on: the wheel loses its contact.
            car->probeDist[i] = BZ_CAR_PROBE_MISS;
            car->wheelLoad[i] = 0.0f;
            continue;
        }
        if (car->probeDist[i] < car->suspLength[i])
        {
            // Extension speed: positive while the probe lengthens (wheel dropping), which reduces
            // the load.
            const float s = (car->probeDist[i] - car->suspPrev[i]) * invDt;
            // The spring term is scaled up by 1 / n.y on sloped faces. Rate 1000, n.y 1, length
            // 0.4 and distance 0.3 give a spring load of 100 before damping. Negative or
            // non-finite loads become 0.
            const float load =
                SafeDiv(car->springRate[i], n.y) * (car->suspLength[i] - car->probeDist[i]) -
                s * car->damping[i];
            car->wheelLoad[i] = n.y != 0.0f && load > 0.0f && std::isfinite(load) ? load : 0.0f;
        }
        else
            car->wheelLoad[i] = 0.0f;
    }
    if (!touching)
    {
        for (int32_t i = 0; i < 4; i++)
            car->wheelLoad[i] = 0.0f;
        return 0;
    }
    // response[i][j] is the velocity change along wheel i's normal per unit impulse at wheel j,
    // made of a linear part through 1 / mass and a turning part through the angular term.
    for (int32_t i = 0; i < 4; i++)
        for (int32_t j = 0; j < 4; j++)
            terms->response[i][j] = Dot(terms->normal[i], Add(Scale(terms->normal[j], invM),
                                                              Cross(terms->angular[j], arms[i])));
    // Warp sums, over both axles, the first wheel's row minus the second's: (0 - 1) + (2 - 3).
    // warpBias does the same with the biases.
    for (int32_t j = 0; j < 4; j++)
        terms->warp[j] = terms->response[0][j] + terms->response[2][j] - terms->response[1][j] -
                         terms->response[3][j];
    terms->warpBias = terms->bias[0] - terms->bias[1] + terms->bias[2] - terms->bias[3];
    return 1;
}

namespace
{
float Residual(const bzCarSuspensionTerms &t, const float p[4])
{
    // The warp error left after impulses p. Zero means the axle differences are met.
    return t.warpBias - (t.warp[0] * p[0] + t.warp[1] * p[1] + t.warp[2] * p[2] + t.warp[3] * p[3]);
}

// Moves impulse e / (W[a] - W[b]) from wheel b to wheel a of a balanced axle.
void Rebalance(const bzCarSuspensionTerms &t, float p[4], int32_t a, int32_t b, float e)
{
    // Moving m from b to a changes warp·p by m (W[a] - W[b]), so this move cancels e. When the two
    // warps are equal, the move is not finite and p is left unchanged.
    const float move = SafeDiv(e, t.warp[a] - t.warp[b]);
    if (!std::isfinite(move))
        return;
    p[a] += move;
    p[b] -= move;
}

// A negative share is cleared and the axle's whole impulse goes to the other wheel; true when
// that happened.
bool ClampAxle(float p[4], int32_t a, int32_t b, float total)
{
    if (p[a] < 0.0f)
    {
        p[a] = 0.0f;
        p[b] = total;
        return true;
    }
    if (p[b] < 0.0f)
    {
        p[b] = 0.0f;
        p[a] = total;
        return true;
    }
    return false;
}
} // namespace

void bz_PhysCar_Suspension(bzDynVehicle *car)
{
    BZDObject *body = bz_PhysCar_Body(car);
    bzCarSuspensionTerms t;
    car->wheelsOnGround = 0;
    if (!bz_PhysCar_SuspensionForces(car, &t))
        return;
    const float dt = TimeStep();
    float *L = car->wheelLoad;
    // Each axle's impulse is the vertical part of its two wheel loads over one step, never
    // negative.
    const float total[2] = {std::max((t.normal[0].y * L[0] + t.normal[1].y * L[1]) * dt, 0.0f),
                            std::max((t.normal[2].y * L[2] + t.normal[3].y * L[3]) * dt, 0.0f)};
    float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool balanced[2];
    for (int32_t axle = 0; axle < 2; axle++)
    {
        const int32_t a = 2 * axle, b = a + 1;
        // An axle with both wheels loaded starts split evenly. Otherwise the more loaded wheel
        // takes the whole axle, and wheel a takes it on a tie.
        balanced[axle] = L[a] > 0.0f && L[b] > 0.0f;
        if (balanced[axle])
            p[a] = p[b] = total[axle] * 0.5f;
        else if (L[b] > L[a])
            p[b] = total[axle];
        else
            p[a] = total[axle];
    }
    // With both axles balanced, each takes half the residual. If only one axle then clamps, the
    // other is re-split and absorbs the whole remaining residual on its own.
    if (balanced[0] && balanced[1])
    {
        const float e = Residual(t, p);
        Rebalance(t, p, 0, 1, e * 0.5f);
        Rebalance(t, p, 2, 3, e * 0.5f);
        const bool frontClamped = ClampAxle(p, 0, 1, total[0]);
        const bool rearClamped = ClampAxle(p, 2, 3, total[1]);
        if (frontClamped && !rearClamped)
        {
            p[2] = p[3] = total[1] * 0.5f;
            Rebalance(t, p, 2, 3, Residual(t, p));
            ClampAxle(p, 2, 3, total[1]);
        }
        else if (rearClamped && !frontClamped)
        {
            p[0] = p[1] = total[0] * 0.5f;
            Rebalance(t, p, 0, 1, Residual(t, p));
            ClampAxle(p, 0, 1, total[0]);
        }
    }
    else if (balanced[0] || balanced[1])
    {
        // Only the balanced axle can shift its split, and it absorbs the whole residual.
        const int32_t a = balanced[0] ? 0 : 2;
        Rebalance(t, p, a, a + 1, Residual(t, p));
        ClampAxle(p, a, a + 1, total[a / 2]);
    }
    const float invDt = SafeInv(dt);
    bzV3 force = V(0.0f, 0.0f, 0.0f);
    bzV3 turn = V(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 4; i++)
    {
        // The roll factor blends the anti-roll impulse (as a load, p / dt) with the spring load.
        // Roll 0.5, p / dt 300 and L 200 give 250. A roll of 0 keeps the spring loads unchanged.
        const float roll = car->axle[i] ? car->rearRoll : car->frontRoll;
        L[i] = p[i] * invDt * roll + (1.0f - roll) * L[i];
        if (!std::isfinite(L[i]))
            L[i] = 0.0f;
        if (L[i] > 0.0f)
            car->wheelsOnGround++;
        force = AddScaled(force, t.normal[i], L[i]);
        turn = AddScaled(turn, t.angular[i], L[i]);
    }
    // The loads, as forces, turn the body through the angular terms over one step and push it
    // through bz_PhysCar_ApplyForce.
    body->angularVelocity = AddScaled(body->angularVelocity, turn, dt);
    bz_PhysCar_ApplyForce(car, &force);
}
