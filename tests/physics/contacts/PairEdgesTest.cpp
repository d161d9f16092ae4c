// The edges of two polyhedral shapes swept across each other (bz_PhysColl_EdgesOnEdges) against
// the plain loop over every pair of edges written out here: each moving edge against each fixed
// edge whose end outcodes leave it in, the crossing test, then the two checks that an edge
// already passes through the other shape at the start, asked afresh for every pair. The whole
// pair collision runs once with the real handler and once with a stand-in that does what the
// polyhedron handler does with this plain loop; the two must leave the same contacts, byte for
// byte, and the same body states.
#include "PairTestBodies.h"

#include "collision/KindDispatch.h"
#include "collision/PairMaths.h"
#include "core/Memory.h"
#include "physics/contacts/PairHandlers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace
{
using pairbody::PairBody;
using pairtest::V;

int32_t gEntering = 0; // edge pairs the plain loop dropped as passing through at the start

// The eight corner codes in hex, for a failure's message.
std::string CodesText(const uint8_t *codes)
{
    std::ostringstream text;
    text << "codes" << std::hex;
    for (int32_t k = 0; k < 8; k++)
        text << " " << +codes[k];
    return text.str();
}

bool ValidEdge(const bzHullEdge &e, int32_t count)
{
    return e.a < count && e.b < count;
}

int32_t Corners(const bzShape *shape)
{
    return shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID
               ? 8
               : bz_Shape_Hull(shape)->vertexCount;
}

void PlainEdgesOnEdges(int32_t collected, const bzPhysShapePoint *p1, const bzPhysShapePoint *p2)
{
    using namespace bzPairMaths;
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const int32_t moving = 1 - collected;
    const bzShape *fixedShape = s.shape[collected], *movingShape = s.shape[moving];
    const bzPhysShapePoint *movingPoints = moving == 0 ? p1 : p2;
    const bzPhysShapePoint *fixedPoints = collected == 0 ? p1 : p2;
    int32_t fixedCount = 0, movingCount = 0;
    const bzHullEdge *fixedEdges = bz_PhysColl_Edges(fixedShape, &fixedCount);
    const bzHullEdge *movingEdges = bz_PhysColl_Edges(movingShape, &movingCount);
    if (!fixedEdges || !movingEdges)
        return;
    const int32_t fixedVertices = Corners(fixedShape), movingVertices = Corners(movingShape);
    auto out = [](uint8_t a, uint8_t b) { return (a & b) || (a | b) == 0xFF; };
    for (int32_t m = 0; m < movingCount; m++)
    {
        const bzHullEdge &me = movingEdges[m];
        if (!ValidEdge(me, movingVertices) || out(s.codes[moving][me.a], s.codes[moving][me.b]))
            continue;
        const bzPhysShapePoint &a = movingPoints[me.a], &b = movingPoints[me.b];
        const bzV3 p0 = a.start, v = Sub(a.end, a.start);
        const bzV3 e0 = Sub(b.start, a.start);
        const bzV3 w = Sub(Sub(b.end, a.end), e0);
        for (int32_t f = 0; f < fixedCount; f++)
        {
            const bzHullEdge &fe = fixedEdges[f];
            if (!ValidEdge(fe, fixedVertices) ||
                out(s.codes[collected][fe.a], s.codes[collected][fe.b]))
                continue;
            const bzV3 q = bz_PhysColl_OwnPoint(fixedShape, fe.a);
            const bzV3 fv = Sub(bz_PhysColl_OwnPoint(fixedShape, fe.b), q);
            bzPairTouch touch;
            if (!bz_PairEdgeCrossing(q, fv, p0, v, e0, w, 2.0f, &touch))
                continue;
            bzV3 hit;
            float at;
            if (bz_SegmentEntersShape_ByKind(&a.start, &b.start, fixedShape, &hit, &at, nullptr) ||
                bz_SegmentEntersShape_ByKind(&fixedPoints[fe.a].start, &fixedPoints[fe.b].start,
                                             movingShape, &hit, &at, nullptr))
            {
                gEntering++;
                continue;
            }
            const bzV3 ownA = bz_PhysColl_OwnPoint(movingShape, me.a);
            const bzV3 ownB = bz_PhysColl_OwnPoint(movingShape, me.b);
            bz_PhysColl_AddTouch(collected, touch, AddScaled(q, fv, touch.fixedParam), 0.0f,
                                 AddScaled(ownA, Sub(ownB, ownA), touch.movingParam), 0.0f,
                                 BZ_PHYS_CONTACT_SEGMENT);
        }
    }
}

// bz_PhysColl_PolyhedronPair with the plain edge loop.
void PlainPolyhedronPair(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                         int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], 0.0f, 0.0f))
        return;
    float faceDepth = 0.0f;
    bz_PhysColl_RestingFaces(p1, p2, n1, n2, 0.0f, 0.0f, &faceDepth);
    bz_PhysColl_VerticesOnFaces(0, p1, n1);
    bz_PhysColl_VerticesOnFaces(1, p2, n2);
    const int32_t collected = (s.count == 0 || s.out[0].body == s.body[0]) ? 0 : 1;
    PlainEdgesOnEdges(collected, p1, p2);
    if (!s.resting && bz_PhysColl_EdgesInside(p1, p2, n1, n2, faceDepth))
        bz_PhysColl_MarkInside(0);
}

// m turned further about its own z axis.
bzM34 Turned(const bzM34 &m, float radians)
{
    const bzM34 t = pairbody::RotationZ(radians, V(0, 0, 0));
    bzM34 out = m;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            out.row[r].v[k] = t.row[r].x * m.row[0].v[k] + t.row[r].y * m.row[1].v[k] +
                              t.row[r].z * m.row[2].v[k];
    return out;
}

pairtest::FormPtr Shape(bool box, const bzV3 &half)
{
    const bzV3 lo = V(-half.x, -half.y, -half.z);
    return box ? pairtest::AlignedCuboid(lo, half)
               : pairtest::Hull(BZ_SHAPE_POLYHEDRON, pairtest::BoxPoints(lo, half));
}
} // namespace

// Random pairs of boxes (aligned cuboids, and the same boxes as hulls) of uneven sides, turned at
// random and a little over the step, from well apart to deep in each other: the contact pass
// gives the plain loop's contacts bit for bit. Edge contacts and edges that pass through the
// other shape at the start both come up many times.
TEST(PairEdges, TheEdgeLoopGivesThePlainLoopsContactsBitForBit)
{
    std::mt19937 rng(5150);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), side(-1.0f, 1.0f);
    const uint32_t stackLeft = bz_TempStack_SpaceLeft(1, 0);
    int32_t edgeContacts = 0, pairsWithContacts = 0;
    gEntering = 0;
    for (int trial = 0; trial < 20000; trial++)
    {
        const bool boxA = trial % 3 != 2, boxB = trial % 4 != 3;
        const bzV3 halfA =
            V(0.2f + 0.5f * unit(rng), 0.2f + 0.5f * unit(rng), 0.2f + 0.5f * unit(rng));
        const bzV3 halfB =
            V(0.2f + 0.5f * unit(rng), 0.2f + 0.5f * unit(rng), 0.2f + 0.5f * unit(rng));
        PairBody a(Shape(boxA, halfA), 1.0f + unit(rng)), b(Shape(boxB, halfB), 1.0f + unit(rng));
        // Start poses a random distance apart (0.3 to 1.5 of the sum of the half diagonals),
        // often turned square to each other; each body then turns by up to 0.2 radians and moves
        // by up to a fifth of that sum.
        const float reach =
            std::sqrt(bzPairMaths::Dot(halfA, halfA)) + std::sqrt(bzPairMaths::Dot(halfB, halfB));
        bzM34 pose[2][2];
        for (auto &p : pose)
        {
            p[0] = trial % 2 ? pairtest::RandomPlacement(rng, 0.0f) : pairtest::Identity();
            p[1] = trial % 5 == 0 ? p[0] : Turned(p[0], 0.2f * side(rng));
        }
        const bzV3 dir = pairtest::RandomPlacement(rng, 0.0f).row[0];
        const float d = reach * (0.3f + 1.2f * unit(rng));
        pose[1][0].row[3] = V(d * dir.x, d * dir.y, d * dir.z);
        for (auto &p : pose)
            p[1].row[3] = pairtest::MovedUpTo(rng, p[0].row[3], 0.2f * reach);
        a.Place(pose[0][0], pose[0][1]);
        b.Place(pose[1][0], pose[1][1]);

        struct Run
        {
            int32_t n;
            uint32_t states[2];
            bzCollisionContact contacts[BZ_PHYS_STEP_CONTACTS];
        } run[2];
        const uint32_t kinds[2] = {a.body.form->firstShape->kind, b.body.form->firstShape->kind};
        for (int plain = 0; plain < 2; plain++)
        {
            Run &r = run[plain];
            std::memset(&r, 0x5A, sizeof r);
            a.body.collisionState = 0;
            b.body.collisionState = 0;
            bzPhysPairHandler real[2] = {};
            if (plain)
            {
                real[0] = bz_PhysColl_SetContactHandler(kinds[0], kinds[1], PlainPolyhedronPair);
                real[1] = bz_PhysColl_SetContactHandler(kinds[1], kinds[0], PlainPolyhedronPair);
            }
            r.n = bz_PhysObject_CollidePair(a.get(), b.get(), r.contacts, 0);
            if (plain)
            {
                bz_PhysColl_SetContactHandler(kinds[1], kinds[0], real[1]);
                bz_PhysColl_SetContactHandler(kinds[0], kinds[1], real[0]);
            }
            r.states[0] = a.body.collisionState;
            r.states[1] = b.body.collisionState;
        }
        ASSERT_EQ(run[0].n, run[1].n) << "trial " << trial;
        ASSERT_EQ(run[0].states[0], run[1].states[0]) << "trial " << trial;
        ASSERT_EQ(run[0].states[1], run[1].states[1]) << "trial " << trial;
        ASSERT_EQ(std::memcmp(run[0].contacts, run[1].contacts,
                              sizeof(bzCollisionContact) * static_cast<size_t>(run[0].n)),
                  0)
            << "trial " << trial;
        pairsWithContacts += run[0].n > 0;
        for (int32_t i = 0; i < run[0].n; i++)
            edgeContacts += run[0].contacts[i].type == BZ_PHYS_CONTACT_SEGMENT;
    }
    EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft);
    EXPECT_GT(pairsWithContacts, 2000);
    EXPECT_GT(edgeContacts, 800);
    EXPECT_GT(gEntering, 1500);
}

// The box edges taking part, asked for all twelve at once from the eight corner codes, are the
// edges of the box list whose end codes share no bit and are not both 0xFF, edge by edge, and
// the edges sharing no bit are those whose end codes share no bit, for
// random codes drawn mostly from the values a byte-wise test could mistake: 0, 0xFF, the top bit
// alone, the low seven bits, single bits, and codes equal to a neighbour's.
TEST(PairEdges, TheBoxEdgesTakingPartAreTheEdgeByEdgeRule)
{
    std::mt19937 rng(4711);
    const uint8_t special[] = {0x00, 0xFF, 0x80, 0x7F, 0xFE, 0x01, 0x40, 0x81, 0x3F, 0xC0};
    int32_t taking = 0, sharing = 0, bothFull = 0;
    for (int32_t n = 0; n < 200000; n++)
    {
        uint8_t codes[8];
        for (int32_t k = 0; k < 8; k++)
        {
            const uint32_t pick = rng() % 8;
            if (pick < 4)
                codes[k] = special[rng() % std::size(special)];
            else if (pick == 4)
                codes[k] = static_cast<uint8_t>(1u << (rng() % 8));
            else if (pick == 5 && k > 0)
                codes[k] = codes[rng() % k];
            else
                codes[k] = static_cast<uint8_t>(rng());
        }
        uint32_t expected = 0, noBit = 0;
        for (int32_t e = 0; e < BZ_CUBOID_EDGE_COUNT; e++)
        {
            const uint8_t a = codes[CuboidEdges[e].a], b = codes[CuboidEdges[e].b];
            const bool shares = (a & b) != 0, full = (a | b) == 0xFF;
            sharing += shares;
            bothFull += full && !shares;
            if (!shares && !full)
                expected |= 1u << e;
            if (!shares)
                noBit |= 1u << e;
        }
        taking += std::popcount(expected);
        ASSERT_EQ(bz_PhysColl_BoxEdgesSharingNoBit(codes), noBit)
            << "codes " << std::hex << +codes[0] << " " << +codes[7];
        ASSERT_EQ(bz_PhysColl_BoxEdgesTakingPart(codes), expected) << CodesText(codes);
    }
    // Each way out and the edges that stay in all come up many times.
    EXPECT_GT(taking, 100000);
    EXPECT_GT(sharing, 100000);
    EXPECT_GT(bothFull, 20000);
}

// The codes that are 0 among eight, asked for at once, are those the code-by-code test finds,
// for codes of every kind a byte-wise test could mistake (the top bit alone, the low seven bits,
// single bits) and any number of zeros in any places.
TEST(PairEdges, TheZeroCodesAreTheCodeByCodeOnes)
{
    std::mt19937 rng(1234);
    const uint8_t special[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0x40, 0x81};
    int32_t zeros = 0, allZero = 0, noneZero = 0;
    for (int32_t n = 0; n < 100000; n++)
    {
        uint8_t codes[8];
        const uint32_t zeroChance = rng() % 9;
        for (int32_t k = 0; k < 8; k++)
        {
            if (rng() % 8 < zeroChance)
                codes[k] = 0;
            else if (rng() % 2)
                codes[k] = special[rng() % std::size(special)];
            else
                codes[k] = static_cast<uint8_t>(rng() | (1u << (rng() % 8)));
        }
        uint32_t expected = 0;
        for (int32_t k = 0; k < 8; k++)
            if (codes[k] == 0)
                expected |= 1u << k;
        zeros += std::popcount(expected);
        allZero += expected == 0xFF;
        noneZero += expected == 0;
        ASSERT_EQ(bz_PhysColl_ZeroCodes(codes), expected) << CodesText(codes);
    }
    EXPECT_GT(zeros, 300000);
    EXPECT_GT(allZero, 5000);
    EXPECT_GT(noneZero, 5000);
}

// The box edges with both ends among a set of corners, for every set of the eight corners, are
// those of the box list whose two ends are both in the set.
TEST(PairEdges, TheBoxEdgesWithBothEndsInASetAreTheEdgeByEdgeOnes)
{
    int32_t edgesIn = 0;
    for (uint32_t corners = 0; corners < 256; corners++)
    {
        uint32_t expected = 0;
        for (int32_t e = 0; e < BZ_CUBOID_EDGE_COUNT; e++)
            if (((corners >> CuboidEdges[e].a) & 1) && ((corners >> CuboidEdges[e].b) & 1))
                expected |= 1u << e;
        edgesIn += std::popcount(expected);
        ASSERT_EQ(bz_PhysColl_BoxEdgesBothIn(corners), expected) << "corners " << corners;
    }
    // Each edge has both ends in a quarter of the sets.
    EXPECT_EQ(edgesIn, 12 * 64);
}
