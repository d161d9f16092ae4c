// Bodies that come to rest on other bodies, with the real world and pair collision installed
// (the game's settings: dt 0.04, T 0.025, contact distance 0.001, rest factor 10, g 10): they
// must fall asleep as a body on the floor does, and not above what holds them.
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/step/PhysInstall.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/contacts/WorldCollision.h"

#include "PhysRealWorld.h"
#include "RealScenarioFixture.h"
#include "PhysStepWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using physworld::V;
using namespace realworld;

constexpr float kG = 10.0f;
constexpr float kDt = 0.04f;

class PhysRestScenarioTest : public realworld::ScenarioTest<>
{
};

// How far a body's form reaches below (and above) its centre: half the edge times the sum of
// the axes' heights for a cube, the radius for a ball.
float Reach(const Solid &s, float half, bool ball)
{
    if (ball)
        return half;
    const bzM34 &m = s.body.m;
    return half * (std::fabs(m.row[0].y) + std::fabs(m.row[1].y) + std::fabs(m.row[2].y));
}

// Steps two cubes of half edge `half`, the upper one set down on the lower one, which rests
// flat on the floor, for `steps` steps. Both must fall asleep by step `asleepBy` and stay asleep;
// when they first sleep, each of the upper box's four bottom corners must lie in the band in
// which a body set down on another settles: the contact distance (1 mm) above the lower top
// face, give or take 1.5 mm.
void ExpectLyingFlatAsleepBy(Solid &lower, Solid &upper, float half, int steps, int asleepBy)
{
    constexpr float kContact = 0.001f, kBand = 0.0015f;
    physworld::ForgetBounces f1{lower.b()}, f2{upper.b()};
    std::vector<physworld::Body *> bodies{&lower.body, &upper.body};
    BZDObject *head = physworld::Link(bodies);
    int asleep = -1;
    for (int step = 1; step <= steps; ++step)
    {
        physworld::Frame(&head, kG);
        const bool both = lower.b()->asleep && upper.b()->asleep;
        if (asleep < 0 && both)
        {
            asleep = step;
            const bzM34 &m = upper.body.m;
            const float top = lower.Position().y + Reach(lower, half, false);
            for (int k = 0; k < 4; ++k)
            {
                const float sx = (k & 1) ? half : -half, sz = (k & 2) ? half : -half;
                const float y = m.row[3].y + sx * m.row[0].y - half * m.row[1].y + sz * m.row[2].y;
                EXPECT_NEAR(y - top, kContact, kBand) << "corner " << k << " at step " << step;
            }
        }
        else if (asleep >= 0)
        {
            EXPECT_TRUE(both) << "woke at step " << step;
        }
    }
    EXPECT_GE(asleep, 0) << "never asleep";
    EXPECT_LE(asleep, asleepBy);
}

// A body let go above a 1 kg cube that rests on the floor: a cube of edge 0.5 m 1.2 to 25 cm
// above a cube of the same edge (2 cm off its centre), or a ball of radius 0.25 m from 2 m onto
// a cube of edge 1 m (10 cm off its centre). Once it has landed it is held up by the lower body
// alone, with no floor contact of its own. Like a box on the floor, which sleeps within a few
// steps of settling, the two must be asleep within 2 s and stay asleep to the end (3 s). When
// the upper body falls asleep its lowest point lies the contact distance (1 mm) above the lower
// body's top, within the 1.5 mm band in which a body set down on another settles: it does not
// sleep in the middle of a lift off the lower body.
TEST_F(PhysRestScenarioTest, ABodySetDownOnARestingBoxSleepsOnIt)
{
    struct Case
    {
        bool ball;
        float lowerHalf, upperHalf, offset, height; // height: centre above the lower's top
    };
    const Case cases[] = {{false, 0.25f, 0.25f, 0.02f, 0.25f + 0.012f},
                          {false, 0.25f, 0.25f, 0.02f, 0.25f + 0.02f},
                          {false, 0.25f, 0.25f, 0.02f, 0.25f + 0.05f},
                          {false, 0.25f, 0.25f, 0.02f, 0.25f + 0.25f},
                          {true, 0.5f, 0.25f, 0.1f, 2.0f - 1.001f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.ball ? "ball" : "box") << " from " << c.height);
        Ground ground;
        Solid lower, upper;
        lower.Box(ground, 1.0f, 2.0f * c.lowerHalf, V(0, c.lowerHalf + 0.001f, 0));
        const bzV3 at = V(c.offset, 2.0f * c.lowerHalf + 0.001f + c.height, c.ball ? 0 : c.offset);
        if (c.ball)
            upper.Ball(ground, 1.0f, c.upperHalf, at);
        else
            upper.Box(ground, 1.0f, 2.0f * c.upperHalf, at);
        physworld::ForgetBounces f1{lower.b()}, f2{upper.b()};
        std::vector<physworld::Body *> bodies{&lower.body, &upper.body};
        BZDObject *head = physworld::Link(bodies);
        int asleep = -1;
        for (int step = 1; step <= 75; ++step)
        {
            physworld::Frame(&head, kG);
            const bool both = lower.b()->asleep && upper.b()->asleep;
            if (asleep < 0 && both)
            {
                asleep = step;
                const float gap = upper.Position().y - Reach(upper, c.upperHalf, c.ball) -
                                  (lower.Position().y + Reach(lower, c.lowerHalf, false));
                EXPECT_NEAR(gap, 0.001f, 0.0015f) << "asleep at step " << step;
            }
            else if (asleep >= 0)
            {
                EXPECT_TRUE(both) << "woke at step " << step;
            }
        }
        ASSERT_GE(asleep, 0) << "never asleep";
        EXPECT_LE(asleep * kDt, 2.0f);
    }
}

// A 1 kg cube of edge 0.5 m let go 1.2 to 10 cm above a cube of the same edge that rests on the
// floor, 5 cm off along x and 10 to 20 cm along z (its centre still over the lower top, one side
// out over the edge). Its bottom face comes down on the lower top face and must lie on it flat:
// once both sleep, each of its four bottom corners lies in the band in which a body set down on
// another settles, the contact distance (1 mm) above the lower top, give or take 1.5 mm. A box
// propped on a corner of the lower one instead tilts by a degree or two, a corner 4 to 9 mm up
// against 2.5 mm at most for the band (0.3 degrees over the 0.5 m edge). The drop lasts at most
// sqrt(2 x 0.1 / g) = 0.14 s (4 steps); with a flat landing both sleep within 20 steps and stay
// asleep.
TEST_F(PhysRestScenarioTest, ABoxSetDownOffCentreOnARestingBoxLandsFlatOnIt)
{
    constexpr float kHalf = 0.25f, kContact = 0.001f;
    constexpr int kAsleepBy = 20, kSteps = 40;
    struct Case
    {
        float z, drop;
    };
    const Case cases[] = {{0.10f, 0.012f}, {0.10f, 0.10f}, {0.15f, 0.05f}, {0.19f, 0.012f},
                          {0.19f, 0.02f},  {0.19f, 0.10f}, {0.20f, 0.05f}, {0.20f, 0.10f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " from " << c.drop);
        Ground ground;
        Solid lower, upper;
        lower.Box(ground, 1.0f, 2.0f * kHalf, V(0, kHalf + kContact, 0));
        upper.Box(ground, 1.0f, 2.0f * kHalf, V(0.05f, 3.0f * kHalf + kContact + c.drop, c.z));
        ExpectLyingFlatAsleepBy(lower, upper, kHalf, kSteps, kAsleepBy);
    }
}

// A 1 kg cube of edge 0.5 m let go tilted 1 or 2 degrees about x, its lowest edge 5 mm or 2 cm
// above a cube of the same edge resting on the floor, 16 or 19 cm off along z: its low edge
// comes down first, over the lower box's top, and the box rocks down onto the face. It must end
// lying flat on the lower box (its four bottom corners in the band in which a body set down on
// another settles: the contact distance, 1 mm, above the lower top, give or take 1.5 mm) and
// the two must sleep within 20 steps (0.8 s), as a box set down level does, and stay asleep.
// Each case runs with the boxes' addresses in both orders (bodies meet in the order of their
// addresses). A box that meets the lower one again at the very start of a step, where it already
// rests, settles on that point; taken as one more point beside the resting ones, it pushes a
// point of the resting patch out, and the box rocks on the lower one for seconds before it
// sleeps.
// Tilted 8 degrees, its lowest edge 6 cm up and 10 cm off along z, the box lands hard on its low
// edge, turns over it and comes down onto the lower box's top corner, its other bottom corners a
// few millimetres above the lower face. Its centre lies well inside the lower top, so it must tip
// down onto the face within a step or two and lie flat, not sleep tilted on the corner.
TEST_F(PhysRestScenarioTest, ABoxSetDownTiltedOffCentreOnARestingBoxFallsFlatAndSleeps)
{
    constexpr float kHalf = 0.25f, kContact = 0.001f;
    constexpr int kAsleepBy = 20, kSteps = 60;
    struct Case
    {
        float z, degrees, drop;
    };
    const Case cases[] = {
        {0.19f, 1.0f, 0.02f}, {0.16f, 2.0f, 0.005f}, {0.19f, 2.0f, 0.02f}, {0.10f, 8.0f, 0.06f}};
    for (const Case &c : cases)
        for (int order = 0; order < 2; ++order)
        {
            SCOPED_TRACE(testing::Message() << "z " << c.z << ", " << c.degrees << " degrees, from "
                                            << c.drop << ", address order " << order);
            Ground ground;
            Solid solids[2];
            Solid &lower = solids[order], &upper = solids[1 - order];
            const float a = c.degrees * 3.14159265f / 180.0f, cs = std::cos(a), sn = std::sin(a);
            lower.Box(ground, 1.0f, 2.0f * kHalf, V(0, kHalf + kContact, 0));
            // Its centre above its lowest edge by half the edge times (cos a + sin a).
            upper.Box(ground, 1.0f, 2.0f * kHalf,
                      V(0.0f, 2.0f * kHalf + kContact + c.drop + kHalf * (cs + sn), c.z));
            // Rows are the body axes in the world: y and z turned about x.
            upper.b()->startTransform.row[1] = V(0.0f, cs, sn);
            upper.b()->startTransform.row[2] = V(0.0f, -sn, cs);
            upper.body.m = upper.b()->startTransform;
            ExpectLyingFlatAsleepBy(lower, upper, kHalf, kSteps, kAsleepBy);
        }
}

// Two layers of four 1 kg cubes of edge 0.5 m let go 0.5 and 1.1 m up, each box of the upper
// layer 5 cm along x and 0 to 20 cm along z off the one below it: four stand on the floor and
// four on them, some near a lower box's edge. The upper boxes are set down on the lower ones and
// come to rest on them. A box at rest on the floor sleeps within 2 s; the pile lands within
// half a second (sqrt(2 x 1.1 / g)), so every box must be asleep by 8 s, from each of eight
// starts 1.3 cm apart along x, and stay asleep to 10 s. Bodies meet in the order of their
// addresses, and the pile's path depends on it: the boxes lie in one block, in slots that the
// test chooses, and each start runs in four fixed orders, the first with the addresses ascending
// in the order the boxes are made. Not every order meets the bound: in some, a box resting on a
// box near its edge is thrown up again each time it comes down, and the pile sleeps only after
// 8 s.
TEST_F(PhysRestScenarioTest, TwoLayersOfBoxesAllFallAsleepAndStayAsleep)
{
    constexpr int kBoxes = 8, kOrders = 4;
    constexpr int kAllAsleepBy = 200, kSteps = 250; // 8 s and 10 s
    for (int shift = 0; shift < 8; ++shift)
        for (int order = 0; order < kOrders; ++order)
        {
            SCOPED_TRACE(testing::Message() << "start shifted by " << 0.013f * float(shift)
                                            << ", address order " << order);
            Ground ground;
            const std::array<int, kBoxes> slots = BlockSlots<kBoxes>(order);
            const auto solids = std::make_unique<Solid[]>(kBoxes);
            std::vector<std::unique_ptr<physworld::ForgetBounces>> forget;
            std::vector<physworld::Body *> bodies;
            for (int i = 0; i < kBoxes; ++i)
            {
                Solid &box = solids[slots[i]];
                const int layer = i / 4;
                box.Box(ground, 1.0f, 0.5f,
                        V(0.013f * float(shift) + 0.55f * float(i % 4) + 0.05f * float(layer),
                          0.5f + 0.6f * float(layer), 0.1f * float((i / 2) % 3)));
                forget.emplace_back(new physworld::ForgetBounces{box.b()});
                bodies.push_back(&box.body);
            }
            BZDObject *head = physworld::Link(bodies);
            int allAsleep = -1;
            for (int step = 1; step <= kSteps; ++step)
            {
                physworld::Frame(&head, kG);
                int asleep = 0;
                for (int i = 0; i < kBoxes; ++i)
                    asleep += solids[i].b()->asleep ? 1 : 0;
                if (allAsleep < 0 && asleep == kBoxes)
                    allAsleep = step;
                else if (allAsleep >= 0)
                {
                    ASSERT_EQ(asleep, kBoxes) << "woke at step " << step;
                }
            }
            ASSERT_GE(allAsleep, 0) << "not all asleep by 10 s";
            EXPECT_LE(allAsleep, kAllAsleepBy);
        }
}

} // namespace
