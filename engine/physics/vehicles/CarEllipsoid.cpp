// The ellipsoid wheel road: each wheel an ellipsoid probed against the gathered faces, and the
// four contacts solved together with the suspension springs.
#include "collision/FaceList.h"
#include "core/Error.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "physics/vehicles/CarInternal.h"
#include "physics/vehicles/CarPhysics.h"
#include "physics/vehicles/CarSurface.h"

#include <algorithm>
#include <cmath>

using namespace bzCar;

namespace
{
bzPhysCarEllipsoidProbeHook gEllipsoidProbeHook = nullptr;

bool Touching(const bzDynVehicle *car, int32_t i, float distance)
{
    return car->hitFace[i] && distance < car->suspLength[i] + BZ_CAR_CONTACT_REACH;
}
} // namespace

bzPhysCarEllipsoidProbeHook bz_PhysCar_SetEllipsoidProbeHook(bzPhysCarEllipsoidProbeHook hook)
{
    const bzPhysCarEllipsoidProbeHook old = gEllipsoidProbeHook;
    gEllipsoidProbeHook = hook;
    return old;
}

void bz_PhysCar_EllipsoidProbe(bzDynVehicle *car, int32_t n, const bzV3 *centres,
                               const bzDynFaceHit **hitFaces, float *distancesOut,
                               const bzDynFaceList *list, bzV3 *closestOut, bzV3 *normalsOut)
{
    n = std::clamp(n, 0, 4);
    const bzV3 up = V(0.0f, 1.0f, 0.0f);
    for (int32_t j = 0; j < n; j++)
    {
        distancesOut[j] = BZ_CAR_ELLIPSOID_MISS;
        hitFaces[j] = nullptr;
        normalsOut[j] = up;
        if (closestOut)
            closestOut[j] = centres[j];
    }
    const float a = car->wheelShape.x, b = car->wheelShape.y, c = car->wheelShape.z;
    const BZDObject *body = bz_PhysCar_Body(car);
    if (!list || !(a > kTiny && b > kTiny && c > kTiny) || !std::isfinite(a + b + c))
        return;
    const bzM34 *m = BodyMatrix(body);
    // Car space is scaled so the wheel becomes a sphere of radius 1 across and along and of
    // half a unit up and down: the unit of distance is 2b vertically, which is why the normals
    // are scaled back by (a, 2b, c) and a distance d turns into 2 b d - b metres from the wheel's
    // lowest point. Vertices and centres take the same scale.
    const bzV3 scale = V(1.0f / a, 0.5f / b, 1.0f / c);
    const bzV3 unscale = V(a, 2.0f * b, c);
    bzV3 scaled[4];
    float best[4];
    for (int32_t j = 0; j < n; j++)
    {
        scaled[j] = Mul(centres[j], scale);
        best[j] = BZ_CAR_ELLIPSOID_MISS;
    }
    for (int32_t f = 0; f < list->count; f++)
    {
        const bzDynFaceHit *hit = bz_DynFaceList_Entry(list, f);
        if (!hit)
            continue;
        bzV3 v[3];
        for (int32_t k = 0; k < 3; k++)
            v[k] = Mul(ToCar(m, Sub(hit->vertices[k], m->row[3])), scale);
        for (int32_t j = 0; j < n; j++)
        {
            bzV3 closest;
            const float d = bz_Triangle_ClosestPoint(&scaled[j], &v[0], &v[1], &v[2], &closest);
            if (!(d < best[j]) || !(closest.y < scaled[j].y))
                continue;
            best[j] = d;
            hitFaces[j] = hit;
            normalsOut[j] = Normalised(Mul(Sub(scaled[j], closest), unscale));
            if (closestOut)
                closestOut[j] = Mul(closest, unscale);
        }
    }
    for (int32_t j = 0; j < n; j++)
    {
        // A miss keeps the fixed mark BZ_CAR_ELLIPSOID_MISS rather than 2 b x mark - b: that
        // length would change with the wheel's shape, so a miss could no longer be told by its
        // distance, and for a very flat wheel it would fall within the suspension's reach.
        if (!hitFaces[j])
            continue;
        // The bump and the wheel's offset are metres: they are taken from the distance once it
        // is in metres, not from the scaled one, where they would be scaled by 2b.
        float d = 2.0f * b * best[j] - b;
        // As with the rays, only a face within the probe's reach (here in the scaled space)
        // gives the wheel its surface, its bumps and the wheel's offset.
        if (!(best[j] < BZ_CAR_PROBE_MISS))
        {
            distancesOut[j] = d;
            continue;
        }
        const bzCarSurface *surface = bz_PhysCar_GetOwnerSurface(hitFaces[j]->material);
        car->wheelSurface[j] = surface;
        if (surface->bmagnitude != 0.0f)
        {
            const bzV3 origin = Point(m, centres[j]);
            d = bz_PhysCar_BumpedDistance(surface, &origin, d);
        }
        distancesOut[j] = d + car->probeOffset[j];
    }
    // The hook sees the finished distances in metres from the mount, as the ray probe's hook
    // does, so one correction serves both roads; in the scaled space whatever it changed would
    // be stretched by 2b afterwards.
    if (gEllipsoidProbeHook)
        gEllipsoidProbeHook(car, n, centres, hitFaces, list, distancesOut, normalsOut);
}

void bz_PhysCar_EllipsoidStep(bzDynVehicle *car)
{
    BZDObject *body = bz_PhysCar_Body(car);
    if (!body)
        return;
    const float dt = TimeStep();
    const float invDt = SafeInv(dt);
    const float M = body->mass;
    const float invM = SafeInv(M);
    const bzM34 *m = BodyMatrix(body);
    const bzDynFaceList *list = body->collisionCache ? body->collisionCache->gatherList : nullptr;
    float distance[4];
    bzV3 normal[4];
    if (!(car->carFlags & BZ_CAR_ELLIPSOID_ONLY))
    {
        bzV3 origins[4];
        for (int32_t i = 0; i < 4; i++)
            origins[i] = Point(m, car->wheelPos[i]);
        const bzV3 down = Scale(m->row[1], -1.0f);
        bz_PhysCar_RayProbe(car, 4, origins, &down, car->hitFace, list);
        bz_ReportError("need to sort out floor vel", "%s", "");
        for (int32_t i = 0; i < 4; i++)
        {
            distance[i] = car->probeDist[i];
            normal[i] = car->hitFace[i] ? Normalised(ToCar(m, car->hitFace[i]->plane.n))
                                        : V(0.0f, 1.0f, 0.0f);
        }
    }
    else
    {
        bzV3 centres[4];
        for (int32_t i = 0; i < 4; i++)
            centres[i] = Add(car->wheelPos[i], V(0.0f, car->wheelShape.y, 0.0f));
        bz_PhysCar_EllipsoidProbe(car, 4, centres, car->hitFace, distance, list, nullptr, normal);
        for (int32_t i = 0; i < 4; i++)
            car->probeDist[i] = distance[i];
    }
    if (car->carFlags & BZ_CAR_ELLIPSOID_FLAT)
        for (int32_t i = 0; i < 4; i++)
            normal[i] = V(0.0f, 1.0f, 0.0f);
    bool touching[4];
    int32_t count = 0;
    for (int32_t i = 0; i < 4; i++)
    {
        touching[i] = Touching(car, i, distance[i]);
        count += touching[i] ? 1 : 0;
    }
    car->wheelsOnGround = static_cast<uint32_t>(count);
    car->wheelsOnGroundCopy = car->wheelsOnGround;
    if (count == 0)
    {
        for (int32_t i = 0; i < 4; i++)
            car->wheelLoad[i] = 0.0f;
        return;
    }
    if (car->pushOutLimit == 0.0f)
        car->pushOutLimit = car->pushOutGain = 1.0f;
    bzV3 arm[4], angular[4];
    float target[4], spring[4];
    for (int32_t i = 0; i < 4; i++)
    {
        arm[i] = angular[i] = V(0.0f, 0.0f, 0.0f);
        target[i] = spring[i] = 0.0f;
        if (!touching[i])
            continue;
        const bzV3 &n = normal[i];
        car->contactNormal[i] = n;
        arm[i] = Sub(car->wheelPos[i], body->centreOfMass);
        arm[i].y -= distance[i];
        angular[i] = Mul(Cross(arm[i], n), body->inversePrincipalMoments);
        const bzV3 v = Add(Cross(body->angularVelocity, arm[i]), body->localLinearVelocity);
        const float push = std::min(-((distance[i] - car->suspLength[i]) + car->suspGive[i]) *
                                        invDt * car->pushOutGain,
                                    car->pushOutLimit);
        target[i] = push - Dot(n, v);
        if (distance[i] < car->suspLength[i] && n.y != 0.0f)
        {
            const float s = (distance[i] - car->suspPrev[i]) * invDt;
            const float load =
                car->springRate[i] / n.y * (car->suspLength[i] - distance[i]) - s * car->damping[i];
            spring[i] = std::isfinite(load) && load > 0.0f ? load * dt : 0.0f;
        }
    }
    // Response of contact i's normal speed to a unit impulse at contact j; an absent wheel
    // keeps a 1 on the diagonal.
    float K[4][4];
    float meanDiagonal = 0.0f;
    for (int32_t i = 0; i < 4; i++)
    {
        for (int32_t j = 0; j < 4; j++)
            K[i][j] = touching[i] && touching[j]
                          ? Dot(normal[i], Add(Scale(normal[j], invM), Cross(angular[j], arm[i])))
                          : (i == j ? 1.0f : 0.0f);
        meanDiagonal += 0.25f * std::fabs(K[i][i]);
    }
    // The springs act first; the contacts push only for what the springs leave of the targets.
    float rest[4];
    for (int32_t i = 0; i < 4; i++)
    {
        rest[i] = touching[i] ? target[i] : 0.0f;
        for (int32_t j = 0; j < 4; j++)
            if (touching[i] && touching[j])
                rest[i] -= K[i][j] * spring[j];
    }
    // Four wheels on a rigid body leave the share between the diagonals open (the response is
    // singular along the warp): the impulses are the least-squares ones, (K K + e I) p = K rest,
    // with e small beside the response, which puts nothing along the warp.
    const double e = static_cast<double>(meanDiagonal) * 0.01 * meanDiagonal * 0.01;
    bzM44 A, inverse;
    double b[4];
    for (int32_t i = 0; i < 4; i++)
    {
        b[i] = 0.0;
        for (int32_t j = 0; j < 4; j++)
        {
            double a = i == j ? e : 0.0;
            for (int32_t k = 0; k < 4; k++)
                a += static_cast<double>(K[i][k]) * K[k][j];
            A.row[i].v[j] = static_cast<float>(a);
            b[i] += static_cast<double>(K[i][j]) * rest[j];
        }
    }
    bz_InverseM44Into(&A, &inverse);
    bzV3 force = V(0.0f, 0.0f, 0.0f), turn = V(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 4; i++)
    {
        float p = 0.0f;
        if (touching[i])
            for (int32_t j = 0; j < 4; j++)
                p += inverse.row[i].v[j] * static_cast<float>(b[j]);
        p = std::isfinite(p) && p > 0.0f ? p : 0.0f;
        const float load = touching[i] ? (p + spring[i]) * invDt : 0.0f;
        car->wheelLoad[i] = std::isfinite(load) ? load : 0.0f;
        force = AddScaled(force, normal[i], car->wheelLoad[i]);
        turn = AddScaled(turn, angular[i], car->wheelLoad[i]);
    }
    body->angularVelocity = AddScaled(body->angularVelocity, turn, dt);
    bz_PhysCar_ApplyForce(car, &force);
}

void bz_PhysCar_EllipsoidStepWorld(bzDynVehicle *car)
{
    BZDObject *body = bz_PhysCar_Body(car);
    if (!body)
        return;
    const bzM34 *m = BodyMatrix(body);
    body->localLinearVelocity = ToCar(m, body->linearVelocity);
    bz_PhysCar_EllipsoidStep(car);
    body->linearVelocity = Direction(BodyMatrix(body), body->localLinearVelocity);
}
