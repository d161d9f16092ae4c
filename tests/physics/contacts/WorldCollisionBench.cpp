// Cost of the world collision of one body per step against a collision cache of 500 faces (a
// flat grid of 25 x 10 squares, each two triangles), for a body of each kind falling through
// the grid, beside the cost of the handlers' primitives run on every face for the same body:
// every vertex swept against every face and every shape edge against every face edge
// (spheres: the centre swept against every face and every face edge). That second row is no
// peer: it selects no faces by the swept box, as a caller would, and it answers hits of
// primitives, not contacts, so the two are not compared answer for answer; it shows what the
// selection by the swept box and the handlers' order save. Each row stops with an error when
// the falling body finds nothing (no contact, no primitive hit). Built as bench_physics_contacts;
// not run by the tests.
//
// Measured (Release, one pinned core of a loaded 8-core machine, median CPU time per call of 5
// interleaved repetitions; the world collision against every face's primitives): AlignedCuboid
// 18.4 us / 902 us, Polyhedron 19.3 / 843, Sphere 12.2 / 29.1, TicTac 11.1 / 122,
// RoundedPolyhedron 43.6 / 1337, CrushableCuboid 19.1 / 841. The selection by the swept box
// leaves a handful of the 500 faces to the handlers; the sphere's face sweep visits every face
// of the set by design, hence its smaller saving.
#include "collision/FaceRays.h"
#include "collision/KindDispatch.h"
#include "collision/SweptContacts.h"
#include "physics/contacts/WorldCollision.h"

#include "WorldCollisionFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace worldfixture;

namespace
{
void Grid(std::vector<bzDynFaceHit> &faces)
{
    faces.clear();
    const bzV3 up = V(0, 1, 0);
    for (int i = 0; i < 25; i++)
        for (int k = 0; k < 10; k++)
        {
            const float x = -12.5f + i, z = -5.0f + k;
            faces.push_back(Face(V(x, 0, z), V(x + 1, 0, z + 1), V(x + 1, 0, z), up, 0));
            faces.push_back(Face(V(x, 0, z), V(x, 0, z + 1), V(x + 1, 0, z + 1), up, 0));
        }
}

FormPtr FormOfKind(int kind)
{
    switch (kind)
    {
    case 0: return BoxForm(BZ_SHAPE_ALIGNED_CUBOID, 0.5f);
    case 1: return HullForm(BZ_SHAPE_POLYHEDRON, BoxPoints(0.5f));
    case 2: return SphereForm(0.5f);
    case 3: return TicTacForm(V(-0.5f, 0, 0), V(0.5f, 0, 0), 0.3f);
    case 4: return HullForm(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(0.4f), 0.1f);
    default: return BoxForm(BZ_SHAPE_CRUSHABLE_CUBOID, 0.5f);
    }
}
const char *kKindNames[] = {"AlignedCuboid", "Polyhedron",        "Sphere",
                            "TicTac",        "RoundedPolyhedron", "CrushableCuboid"};

struct Scene
{
    World world;
    Scene(int kind)
    {
        Grid(world.faces);
        // Off the grid lines, falling through the grid between the two placements.
        world.Place(FormOfKind(kind), At(0.3f, 0.75f, 0.2f), At(0.3f, 0.25f, 0.2f));
    }
};

void BM_WorldCollideObject(benchmark::State &state)
{
    Scene scene(int(state.range(0)));
    if (scene.world.Collide() <= 0)
    {
        state.SkipWithError("the falling body makes no contact with the grid");
        return;
    }
    int64_t contacts = 0;
    for (auto _ : state)
        contacts += scene.world.Collide();
    state.SetLabel(kKindNames[state.range(0)]);
    state.counters["contacts"] = double(contacts) / double(state.iterations());
}
BENCHMARK(BM_WorldCollideObject)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The vertices and edges of the body at both placements, as the world collision places them.
struct Placed
{
    std::vector<bzV3> now, then;
    std::vector<bzHullEdge> edges;
    float radius = 0.0f;
};

Placed Place(const bzShape *shape, const bzM34 &pose, const bzM34 &lump)
{
    Placed p;
    std::vector<bzV3> local;
    if (shape->kind == BZ_SHAPE_SPHERE)
    {
        local.push_back(static_cast<const bzSphereShape *>(shape)->centre);
        p.radius = static_cast<const bzSphereShape *>(shape)->radius;
    }
    else if (shape->kind == BZ_SHAPE_TIC_TAC)
    {
        local.push_back(static_cast<const bzTicTacShape *>(shape)->segmentStart);
        local.push_back(static_cast<const bzTicTacShape *>(shape)->segmentEnd);
        p.radius = static_cast<const bzTicTacShape *>(shape)->radius;
        p.edges.push_back({0, 1});
    }
    else if (shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
    {
        local = BoxPoints(0.5f);
        p.edges.assign(CuboidEdges, CuboidEdges + BZ_CUBOID_EDGE_COUNT);
    }
    else
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        local.assign(hull->vertices, hull->vertices + hull->vertexCount);
        p.edges.assign(hull->edges, hull->edges + hull->edgeCount);
        if (shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON)
            p.radius = static_cast<const bzPolyhedronShape *>(shape)->roundingRadius;
    }
    for (const bzV3 &v : local)
    {
        bzV3 a{}, b{};
        for (int j = 0; j < 3; j++)
        {
            a.v[j] = v.x * pose.row[0].v[j] + v.y * pose.row[1].v[j] + v.z * pose.row[2].v[j] +
                     pose.row[3].v[j];
            b.v[j] = v.x * lump.row[0].v[j] + v.y * lump.row[1].v[j] + v.z * lump.row[2].v[j] +
                     lump.row[3].v[j];
        }
        p.now.push_back(a);
        p.then.push_back(b);
    }
    return p;
}

// The primitive work of the handlers on every face, without the selection (no peer: see
// above).
void BM_EveryFacePrimitives(benchmark::State &state)
{
    Scene scene(int(state.range(0)));
    World &w = scene.world;
    const Placed p = Place(w.form->firstShape, w.body.startTransform, w.lump);
    const auto *faces = reinterpret_cast<const bzCollisionFace *>(w.faces.data());
    const int32_t faceCount = int32_t(w.faces.size());
    const bzSweptFrames frames{nullptr, nullptr, nullptr};
    bzSphereShape sphere{};
    sphere.radius = p.radius;
    sphere.radiusSquared = p.radius * p.radius;
    int64_t hits = 0;
    for (auto _ : state)
    {
        for (int32_t f = 0; f < faceCount; f++)
        {
            const bzCollisionFace &face = faces[f];
            for (size_t i = 0; i < p.now.size(); i++)
            {
                const bzV3 d =
                    V(p.then[i].x - p.now[i].x, p.then[i].y - p.now[i].y, p.then[i].z - p.now[i].z);
                float fraction = 100.0f;
                if (p.radius > 0.0f)
                    bz_SweptSphereIntersectFace(&face, &p.now[i], &p.then[i], p.radius, &fraction);
                else
                {
                    bzV3 hit, normal;
                    bz_SegmentIntersectFace(&d, &face, &p.now[i], &hit, &normal, &fraction);
                }
                hits += fraction <= 1.0f;
            }
            for (int k = 0; k < 3; k++)
            {
                const bzV3 &a = face.corners[k], &b = face.corners[(k + 1) % 3];
                const bzV3 fe = V(b.x - a.x, b.y - a.y, b.z - a.z);
                if (p.edges.empty())
                {
                    float t = 100.0f;
                    bzV3 point, normal;
                    bz_SweptPointEdgeRadius(&a, &b, &p.now[0], &p.then[0], &sphere, &t, &point,
                                            &normal, 0, 0);
                    hits += t <= 1.0f;
                    continue;
                }
                for (const bzHullEdge &e : p.edges)
                {
                    const bzV3 &s = p.now[e.a];
                    const bzV3 ev = V(p.now[e.b].x - s.x, p.now[e.b].y - s.y, p.now[e.b].z - s.z);
                    const bzV3 vel =
                        V(p.then[e.a].x - s.x, p.then[e.a].y - s.y, p.then[e.a].z - s.z);
                    const bzV3 rate = V(p.then[e.b].x - p.then[e.a].x - ev.x,
                                        p.then[e.b].y - p.then[e.a].y - ev.y,
                                        p.then[e.b].z - p.then[e.a].z - ev.z);
                    bzCollisionContact c{};
                    c.key = 2.0f;
                    if (p.radius > 0.0f)
                        hits += bz_SweptEdgeEdge(0.0f, p.radius, &a, &fe, &s, &vel, &ev, &rate, &c,
                                                 &frames) == 1;
                    else
                        hits +=
                            bz_SweptEdgeCrossing(&a, &fe, &s, &vel, &ev, &rate, &c, &frames) == 1;
                }
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetLabel(kKindNames[state.range(0)]);
    if (hits <= 0)
        state.SkipWithError("no primitive finds the falling body meeting the grid");
}
BENCHMARK(BM_EveryFacePrimitives)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
} // namespace
