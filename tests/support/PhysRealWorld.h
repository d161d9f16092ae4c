// Real collision for the physics step's scenario tests and benchmarks: a ground of faces held in
// every body's collision cache and bodies with real forms (boxes and balls), met by the world
// and object pair collision once the physics' services are installed.
#pragma once

#include "collision/CollisionFace.h"
#include "collision/FaceList.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/Joint.h"

#include "PhysStepWorld.h"
#include "WorldCollisionFixture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace realworld
{
using physworld::V;
constexpr float kPi = 3.14159265f;

// The ground: faces turned about z by the angle (0: the floor y = 0), shared by every body's
// cache. The caches stay valid over a gather box that covers the whole scene, so the step's
// refresh keeps these faces.
struct Ground
{
    std::vector<bzDynFaceHit> faces;
    bzDynFaceList list{};

    explicit Ground(float degrees = 0.0f)
    {
        worldfixture::Floor(faces);
        // One flat quad: the diagonal the two triangles share is no edge of the ground, and
        // the ground's data marks it so, as a level's would.
        faces[0].flags |= BZ_FACE_SKIP_EDGE_0;
        faces[1].flags |= BZ_FACE_SKIP_EDGE_2;
        const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
        // A turn about z: with a positive angle the ground falls away towards +x.
        auto turn = [&](const bzV3 &p) { return V(c * p.x + s * p.y, -s * p.x + c * p.y, p.z); };
        for (bzDynFaceHit &f : faces)
        {
            for (bzV3 &v : f.vertices)
                v = turn(v);
            f.plane.n = turn(f.plane.n);
            f.plane.d = 0.0f;
        }
        list.capacity = int32_t(faces.size());
        list.count = int32_t(faces.size());
        list.entries = faces.data();
    }
    Ground(const Ground &) = delete;
    Ground &operator=(const Ground &) = delete;
    bzV3 Up() const { return faces[0].plane.n; }
};

// A body with a real form and its own collision cache over the ground's faces.
struct Solid
{
    physworld::Body body;
    worldfixture::FormPtr form;
    bzDynCollisionCache cache{};

    Solid(const Solid &) = delete;
    Solid &operator=(const Solid &) = delete;
    Solid() = default;

    void Attach(Ground &ground)
    {
        cache.gatherList = &ground.list;
        cache.valid = 1;
        bz_M34_SetIdentity(&cache.gatherMatrix);
        bz_M34_SetIdentity(&cache.gatherInverse);
        cache.gatherBox = {V(-1000, -1000, -1000), V(1000, 1000, 1000)};
        body.b.collisionCache = &cache;
        body.b.form = form.get();
    }
    // A box of full edge `size` and the mass at (x, y, z).
    void Box(Ground &ground, float mass, float size, bzV3 at)
    {
        body.Box("box", mass, V(size, size, size), at);
        form = worldfixture::BoxForm(BZ_SHAPE_ALIGNED_CUBOID, size / 2);
        Attach(ground);
    }
    void Ball(Ground &ground, float mass, float radius, bzV3 at)
    {
        body.Sphere("ball", mass, radius, at);
        form = worldfixture::SphereForm(radius);
        Attach(ground);
    }
    BZDObject *b() { return &body.b; }
    bzV3 Position() const { return body.Position(); }
};

// The slot in one block of N solids that body i of a scene takes in the scene's k-th order: the
// identity for k = 0 (the bodies' addresses ascend in the order they are made), else a shuffle
// that depends on k alone. Bodies meet in the order of their addresses, and a scene's path
// depends on that order: with its solids in one block and the slots so chosen, a scene runs the
// same whatever the program allocated before it.
template <int N> std::array<int, N> BlockSlots(int k)
{
    std::array<int, N> slots{};
    for (int i = 0; i < N; ++i)
        slots[i] = i;
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(k);
    for (int i = N - 1; i > 0 && k != 0; --i)
    {
        x = x * 1664525u + 1013904223u;
        std::swap(slots[i], slots[(x >> 8) % static_cast<uint32_t>(i + 1)]);
    }
    return slots;
}

// The step benchmark's scenes, which the scenario and fast-path tests run too.
constexpr int kPileBodies = 40;
constexpr int kChainLinks = 15;

// Where body i of a pile starts: four columns, each body a little off the one below, the lowest
// layer 0.25 m above the floor.
inline bzV3 PileAt(int i)
{
    return V(0.55f * float(i % 4) + 0.05f * float((i / 4) % 2), 0.5f + 0.6f * float(i / 4),
             0.1f * float((i / 2) % 3));
}

// Body i of a pile: a box of edge 0.5 m or a ball of radius 0.25 m, 1 kg, at PileAt(i).
inline void PileBody(Solid &solid, Ground &ground, bool box, int i)
{
    if (box)
        solid.Box(ground, 1.0f, 0.5f, PileAt(i));
    else
        solid.Ball(ground, 1.0f, 0.25f, PileAt(i));
}

// Link i of the chain: 0.1 x 0.3 x 0.1 m, 1 kg, the chain held out level along x at y = 10,
// joined by a ball joint 0.15 m either side of the centres to the link before it (the first to
// a world anchor when there is none before it).
inline void ChainLink(physworld::Body &link, BZDJoint &joint, int i, physworld::Body *before)
{
    link.Box("link", 1.0f, V(0.1f, 0.3f, 0.1f), V(0.3f * float(i), 10.0f, 0.0f));
    joint.kind = 0x0003;
    joint.childAnchor = V(-0.15f, 0.0f, 0.0f);
    joint.parentAnchor = V(0.15f, 0.0f, 0.0f);
    if (!before)
    {
        link.b.worldJoint = &joint;
        link.b.worldAnchor = V(-0.15f, 10.0f, 0.0f);
        return;
    }
    link.b.parentJoint = &joint;
    link.b.parent = &before->b;
    before->b.firstChild = &link.b;
}

// The kinetic energy (moving and turning about the principal axes) and the height energy in g of
// a chain's links.
inline double ChainEnergy(const std::vector<std::unique_ptr<physworld::Body>> &links, float g)
{
    double e = 0.0;
    for (const auto &l : links)
    {
        const BZDObject &b = l->b;
        e += 0.5 * b.mass * bz_V3_Dot(&b.linearVelocity, &b.linearVelocity);
        for (int k = 0; k < 3; ++k)
            e += 0.5 * b.principalMoments.v[k] * b.angularVelocity.v[k] * b.angularVelocity.v[k];
        e += b.mass * g * l->Position().y;
    }
    return e;
}

} // namespace realworld
