// Springs and dampers: records, lists and one update at a time on bodies that are not stepped
// (the test moves them itself where a motion is needed).
#include "MechTestSupport.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/controller/DynController.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/Springs.h"

#include <cmath>

namespace
{
int gBreaks;
int32_t gAnswer;
int32_t Break(bzLump *, bzLump *, bzSpring *, float)
{
    ++gBreaks;
    return gAnswer;
}
// A break handler that takes every record of another lump with it.
bzLump *gVictim;
int32_t BreakTakingVictim(bzLump *, bzLump *, bzSpring *, float)
{
    ++gBreaks;
    bz_Spring_RemoveAllOfLump(gVictim);
    return 0;
}

// A raw allocator that hands out a counted number of blocks, then none.
void *(*gRawAllocator)(uint32_t, size_t);
int gRawLeft;
void *CountedAlloc(uint32_t kind, size_t size)
{
    return gRawLeft-- > 0 ? gRawAllocator(kind, size) : nullptr;
}

class SpringsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        gBreaks = 0;
        gAnswer = 0;
    }
    void TearDown() override
    {
        bz_Spring_Shutdown();
        MechTest::TearDown();
    }
    // A body of mass m and moments I at p, at rest, centre of mass at its origin.
    bzLump *BodyAt(float x, float y, float z, float m = 1.0f, float moment = 1.0f)
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        l->matrix.row[3] = V(x, y, z);
        EXPECT_EQ(bz_Mech_CreateBody(l, nullptr, BoxForm(V(-0.5f, -0.5f, -0.5f), V(.5f, .5f, .5f))),
                  l);
        BZDObject *o = bz_Mech_Body(l);
        o->centreOfMass = V(0, 0, 0);
        o->mass = m;
        o->principalMoments = V(moment, moment, moment);
        o->inverseMass = 1.0f / m;
        o->inversePrincipalMoments = V(1.0f / moment, 1.0f / moment, 1.0f / moment);
        return l;
    }
    static void ExpectPoint(const bzV3 &p, float x, float y, float z)
    {
        EXPECT_NEAR(p.x, x, 1e-5f);
        EXPECT_NEAR(p.y, y, 1e-5f);
        EXPECT_NEAR(p.z, z, 1e-5f);
    }
    // Turns the body's dynamics matrix about z by the angle (radians).
    static void TurnAboutZ(bzLump *l, float angle)
    {
        bzM34 &m = bz_Mech_Body(l)->startTransform;
        m.row[0] = V(std::cos(angle), std::sin(angle), 0);
        m.row[1] = V(-std::sin(angle), std::cos(angle), 0);
        m.row[2] = V(0, 0, 1);
    }
};

TEST_F(SpringsTest, RecordsJoinBothListsAndLeaveThemOnce)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(2, 0, 0);
    // Given one point, the other is the same place; the rest length is taken between them.
    bzSpring *same = bz_Spring_CreateLinear(a, b, nullptr, nullptr, 1.0f);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->restLength, 0.0f);
    ExpectPoint(same->pointB, -2, 0, 0);
    EXPECT_EQ(bz_Spring_Remove(same), 0);
    const bzV3 origin = V(0, 0, 0);
    bzSpring *s1 = bz_Spring_CreateLinear(a, b, &origin, &origin, 1.0f);
    bzSpring *s2 = bz_Spring_CreatePointDamper(a, nullptr, nullptr, nullptr, 1.0f);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(bz_Spring_First(), s1);
    EXPECT_EQ(s1->next, s2);
    EXPECT_EQ(bz_Mech_Body(a)->mech.springs, s1);
    EXPECT_EQ(s1->nextOfBody, s2);
    EXPECT_FLOAT_EQ(s1->restLength, 2.0f);
    EXPECT_EQ(bz_Spring_Remove(s1), 0);
    EXPECT_EQ(bz_Spring_Remove(s1), 144);
    EXPECT_EQ(bz_Mech_Body(a)->mech.springs, s2);
    EXPECT_EQ(bz_Spring_RemoveLinked(s2), 0);
    EXPECT_EQ(bz_Spring_RemoveListed(s2), 144);
    EXPECT_EQ(bz_Spring_First(), nullptr);
    // A destroyed body takes its records, as owner or partner.
    bz_Spring_CreateLinear(a, b, nullptr, nullptr, 1.0f);
    bz_Spring_CreateLinear(b, nullptr, nullptr, nullptr, 1.0f);
    bz_Mech_DestroyElement(b, 1);
    EXPECT_EQ(bz_Spring_First(), nullptr);
    // Bad lumps and axes: no record.
    const bzV3 zero = V(0, 0, 0), nan = V(NAN, 1, 0);
    EXPECT_EQ(bz_Spring_CreateAxis(a, nullptr, &zero, 1), nullptr);
    EXPECT_EQ(bz_Spring_CreateTwist(a, nullptr, &nan, 1), nullptr);
    EXPECT_EQ(bz_Spring_CreateLinear(Lump(), nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(bz_Spring_CreateLinear(nullptr, a, nullptr, nullptr, 1), nullptr);
    const bzV3 y = V(0, 1, 0);
    EXPECT_EQ(bz_Spring_CreateLinear(a, nullptr, nullptr, nullptr, NAN), nullptr);
    EXPECT_EQ(bz_Spring_CreateAxis(a, nullptr, &y, INFINITY), nullptr);
    EXPECT_EQ(bz_Spring_CreateAngularDamper(a, nullptr, NAN), nullptr);
    EXPECT_EQ(bz_Spring_CreatePointFriction(a, nullptr, nullptr, nullptr, -INFINITY), nullptr);
    EXPECT_EQ(bz_Spring_CreateAxisFriction(a, nullptr, &y, NAN), nullptr);
    EXPECT_EQ(bz_Spring_First(), nullptr);
}

TEST_F(SpringsTest, ALinearSpringOscillatesWithItsPeriodAndCoincidentPointsPushNothing)
{
    bzLump *a = BodyAt(0, 0, 0, 2.0f);
    const bzV3 anchor = V(0, 0, 0);
    ASSERT_NE(bz_Spring_CreateLinear(a, nullptr, nullptr, &anchor, 8.0f), nullptr);
    bz_Spring_UpdateAll();
    EXPECT_EQ(bz_Mech_Body(a)->linearVelocity.x, 0.0f) << "coincident points";
    // Displaced by 1 along x (rest length 0): x'' = -(k / m) x, period 2 pi sqrt(m / k) = pi.
    BZDObject *o = bz_Mech_Body(a);
    o->startTransform.row[3] = V(1, 0, 0);
    const float dt = bz_Mech_GetStepTime();
    float previous = 1.0f, firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (int i = 1; i <= 400; ++i)
    {
        bz_Spring_UpdateAll();
        o->startTransform.row[3].x += o->linearVelocity.x * dt;
        const float x = o->startTransform.row[3].x;
        if (previous > 0.0f && x <= 0.0f)
        {
            const float t = (i - 1 + previous / (previous - x)) * dt;
            if (firstCross < 0)
                firstCross = t;
            lastCross = t;
            ++crossings;
        }
        previous = x;
        ASSERT_TRUE(std::isfinite(x));
    }
    ASSERT_GE(crossings, 3);
    const float period = (lastCross - firstCross) / float(crossings - 1);
    EXPECT_NEAR(period, 3.14159265f, 0.05f * 3.14159265f);
}

TEST_F(SpringsTest, BreakHandlersAnsweringTheirCodeSkipTheRest)
{
    struct Case
    {
        int kind;
        int32_t answer;
        bool moved;
    };
    const Case cases[] = {{2, 12, false}, {2, 0, true}, {7, 13, false}, {7, 12, true}};
    for (const Case &c : cases)
    {
        bzLump *a = BodyAt(1, 0, 0);
        const bzV3 anchor = V(0, 0, 0);
        bz_Mech_Body(a)->linearVelocity = V(1, 0, 0);
        const bzV3 centre = V(0, 0, 0);
        bzSpring *s = c.kind == 2 ? bz_Spring_CreateLinear(a, nullptr, &centre, &anchor, 5.0f)
                                  : bz_Spring_CreatePointDamper(a, nullptr, &centre, &anchor, 5.0f);
        ASSERT_NE(s, nullptr);
        if (c.kind == 2)
            s->restLength = 0.5f;
        EXPECT_EQ(bz_Spring_SetBreak(s, 0.01f, Break), 0);
        gAnswer = c.answer;
        gBreaks = 0;
        const bzV3 before = bz_Mech_Body(a)->linearVelocity;
        bz_Spring_UpdateAll();
        EXPECT_EQ(gBreaks, 1) << c.kind;
        EXPECT_EQ(bz_Mech_Body(a)->linearVelocity.x != before.x, c.moved)
            << c.kind << " answer " << c.answer;
        bz_Spring_Remove(s);
    }
}

TEST_F(SpringsTest, ATwistPastHalfATurnKeepsCounting)
{
    bzLump *a = BodyAt(0, 0, 0);
    const bzV3 z = V(0, 0, 1);
    bzSpring *s = bz_Spring_CreateTwist(a, nullptr, &z, 1.0f);
    ASSERT_NE(s, nullptr);
    float last = 0.0f;
    // Turn A on past +180 degrees in steps of 30: the wound-up angle keeps growing.
    for (int step = 1; step <= 9; ++step)
    {
        TurnAboutZ(a, step * 30.0f * 0.017453292f);
        bz_Mech_Body(a)->angularVelocity = V(0, 0, 0);
        bz_Spring_UpdateAll();
        const float wound = s->turns * 6.2831855f + s->previousAngle;
        EXPECT_GT(std::fabs(wound), std::fabs(last)) << step;
        EXPECT_NEAR(std::fabs(wound), step * 30.0f * 0.017453292f, 1e-3f) << step;
        last = wound;
    }
    EXPECT_NE(s->turns, 0.0f);
    // The torque turns A back.
    EXPECT_LT(bz_Mech_Body(a)->angularVelocity.z * last, 0.0f);
}

// v turned by the angle (radians) about the unit axis.
bzV3 Turned(const bzV3 &v, const bzV3 &axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    const bzV3 x =
        V(axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x);
    return V(v.x * c + x.x * s + axis.x * d * (1 - c), v.y * c + x.y * s + axis.y * d * (1 - c),
             v.z * c + x.z * s + axis.z * d * (1 - c));
}

TEST_F(SpringsTest, ATiltOfTheAxisIsNoTwistUpToOppositeAxes)
{
    // A twisted by psi about its own axis z, then tilted by phi about a level axis: the twist
    // measured along the shortest arc is psi whatever the tilt, up to axes all but opposite.
    const float kDegree = 0.017453292f;
    const bzV3 levels[] = {V(1, 0, 0), V(0.6f, 0.8f, 0)};
    const float tilts[] = {0.0f, 60.0f, 120.0f, 170.0f, 172.0f, 175.0f, 178.0f};
    const float twists[] = {0.0f, 0.3f, -0.5f};
    for (const bzV3 &level : levels)
        for (float twist : twists)
        {
            float untilted = 0.0f;
            for (float tilt : tilts)
            {
                bzLump *a = BodyAt(0, 0, 0);
                const bzV3 z = V(0, 0, 1);
                bzSpring *s = bz_Spring_CreateTwist(a, nullptr, &z, 1.0f);
                ASSERT_NE(s, nullptr);
                bzM34 &m = bz_Mech_Body(a)->startTransform;
                for (int i = 0; i < 3; ++i)
                    m.row[i] =
                        Turned(Turned(V(i == 0, i == 1, i == 2), z, twist), level, tilt * kDegree);
                bz_Spring_UpdateAll();
                EXPECT_EQ(s->turns, 0.0f) << tilt << " " << twist;
                EXPECT_NEAR(std::fabs(s->previousAngle), std::fabs(twist), 2e-3f)
                    << "tilt " << tilt << " twist " << twist;
                // The same twist, in the same sense, as untilted.
                if (tilt == 0.0f)
                    untilted = s->previousAngle;
                EXPECT_NEAR(s->previousAngle, untilted, 2e-3f)
                    << "tilt " << tilt << " twist " << twist;
                bz_Mech_DestroyElement(a, 1);
            }
        }
}

TEST_F(SpringsTest, AnAxisSpringNearItsTargetIsNoLongerMisaligned)
{
    bzLump *a = BodyAt(0, 0, 0);
    const bzV3 y = V(0, 1, 0);
    bzSpring *s = bz_Spring_CreateAxis(a, nullptr, &y, 1.0f);
    ASSERT_NE(s, nullptr);
    TurnAboutZ(a, 5.0f * 0.017453292f);
    bz_Spring_UpdateAll();
    EXPECT_EQ(s->misaligned, 1u);
    EXPECT_LT(bz_Mech_Body(a)->angularVelocity.z, 0.0f) << "turned back";
    TurnAboutZ(a, 1.1f * 0.017453292f);
    bz_Spring_UpdateAll();
    EXPECT_EQ(s->misaligned, 0u);
}

// With A suspended and only B acting, the axis spring still refreshes its misaligned flag as B
// turns, and leaves A's spin alone.
TEST_F(SpringsTest, AnAxisSpringOnASuspendedBodyStillTellsItsMisalignment)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(2, 0, 0);
    const bzV3 y = V(0, 1, 0);
    bzSpring *s = bz_Spring_CreateAxis(a, b, &y, 1.0f);
    ASSERT_NE(s, nullptr);
    static_cast<bzDynElement *>(a->dynamicsElement)->flags |= BZ_DYN_ELEMENT_SUSPENDED;
    const struct
    {
        float degrees;
        uint32_t misaligned;
    } turns[] = {{5.0f, 1u}, {1.1f, 0u}, {-3.0f, 1u}, {0.0f, 0u}};
    for (const auto &turn : turns)
    {
        TurnAboutZ(b, turn.degrees * 0.017453292f);
        bz_Spring_UpdateAll();
        EXPECT_EQ(s->misaligned, turn.misaligned) << turn.degrees;
        EXPECT_EQ(bz_Mech_Body(a)->angularVelocity.z, 0.0f) << turn.degrees;
    }
}

TEST_F(SpringsTest, SuspendedOrElementlessRecordsAreSkipped)
{
    bzLump *a = BodyAt(0, 0, 0);
    bz_Mech_Body(a)->angularVelocity = V(1, 1, 1);
    ASSERT_NE(bz_Spring_CreateAngularDamper(a, nullptr, 0.5f), nullptr);
    auto *element = static_cast<bzDynElement *>(a->dynamicsElement);
    element->flags |= BZ_DYN_ELEMENT_SUSPENDED;
    bz_Spring_UpdateAll();
    EXPECT_EQ(bz_Mech_Body(a)->angularVelocity.x, 1.0f);
    element->flags &= ~BZ_DYN_ELEMENT_SUSPENDED;
    bz_Spring_UpdateAll();
    EXPECT_LT(bz_Mech_Body(a)->angularVelocity.x, 1.0f);
}

// A twist spring wakes A before its impulse even when A's element is suspended, and leaves A's
// spin alone then: only B, which acts, turns.
TEST_F(SpringsTest, ATwistWakesASuspendedAAndTurnsOnlyB)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(2, 0, 0);
    const bzV3 z = V(0, 0, 1);
    ASSERT_NE(bz_Spring_CreateTwist(a, b, &z, 1.0f), nullptr);
    TurnAboutZ(a, 0.5f);
    static_cast<bzDynElement *>(a->dynamicsElement)->flags |= BZ_DYN_ELEMENT_SUSPENDED;
    bz_Mech_Body(a)->asleep = 1;
    bz_Spring_UpdateAll();
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 0) << "woken";
    ExpectPoint(bz_Mech_Body(a)->angularVelocity, 0, 0, 0);
    EXPECT_NE(bz_Mech_Body(b)->angularVelocity.z, 0.0f) << "B turned";
}

// Points that coincide give no force, but the record still wakes both bodies; a point damper
// still tests its (zero) impulse against its break threshold.
TEST_F(SpringsTest, CoincidentPointsPushNothingButWakeBothBodies)
{
    const bzV3 origin = V(0, 0, 0);
    for (int kind : {2, 4, 7})
    {
        bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(0, 0, 0);
        bz_Mech_Body(a)->linearVelocity = V(1, 0, 0);
        bzSpring *s = kind == 2   ? bz_Spring_CreateLinear(a, b, &origin, &origin, 5.0f)
                      : kind == 4 ? bz_Spring_CreatePointFriction(a, b, &origin, &origin, 5.0f)
                                  : bz_Spring_CreatePointDamper(a, b, &origin, &origin, 5.0f);
        ASSERT_NE(s, nullptr) << kind;
        if (kind == 2)
            s->restLength = 1.0f;
        EXPECT_EQ(bz_Spring_SetBreak(s, -1.0f, Break), 0);
        gBreaks = 0;
        bz_Mech_Body(a)->asleep = 1;
        bz_Mech_Body(b)->asleep = 1;
        bz_Spring_UpdateAll();
        EXPECT_EQ(bz_Mech_Body(a)->asleep, 0) << kind;
        EXPECT_EQ(bz_Mech_Body(b)->asleep, 0) << kind;
        ExpectPoint(bz_Mech_Body(a)->linearVelocity, 1, 0, 0);
        ExpectPoint(bz_Mech_Body(b)->linearVelocity, 0, 0, 0);
        ExpectPoint(bz_Mech_Body(a)->angularVelocity, 0, 0, 0);
        // The linear spring's force is zero, within any threshold; the damper's 0 is above -1.
        EXPECT_EQ(gBreaks, kind == 7 ? 1 : 0) << kind;
        bz_Spring_Remove(s);
    }
}

TEST_F(SpringsTest, DampersDecayAndNeverReverseTheSpin)
{
    bzLump *a = BodyAt(0, 0, 0, 1.0f, 2.0f);
    bz_Mech_Body(a)->angularVelocity = V(1, -2, 3);
    bzSpring *s = bz_Spring_CreateAngularDamper(a, nullptr, 0.5f);
    ASSERT_NE(s, nullptr);
    const float decay = std::exp(-0.5f / 2.0f * 0.04f);
    EXPECT_FLOAT_EQ(s->reference.x, decay);
    bz_Spring_UpdateAll();
    EXPECT_FLOAT_EQ(bz_Mech_Body(a)->angularVelocity.y, -2.0f * decay);
    bz_Spring_Remove(s);
    // An axis damper so strong that a damping step would overshoot stops the spin instead.
    bzLump *b = BodyAt(3, 0, 0);
    bz_Mech_Body(b)->angularVelocity = V(0, 0, 4);
    const bzV3 z = V(0, 0, 1);
    ASSERT_NE(bz_Spring_CreateAxisDamper(b, nullptr, &z, 1000.0f), nullptr);
    bz_Spring_UpdateAll();
    EXPECT_GE(bz_Mech_Body(b)->angularVelocity.z, 0.0f);
    EXPECT_NEAR(bz_Mech_Body(b)->angularVelocity.z, 0.0f, 1e-5f);
    // Axis friction caps its torque: 0.04 s x 10 takes 0.4 off.
    bzLump *c = BodyAt(6, 0, 0);
    bz_Mech_Body(c)->angularVelocity = V(0, 0, 4);
    ASSERT_NE(bz_Spring_CreateAxisFriction(c, nullptr, &z, 10.0f), nullptr);
    bz_Spring_UpdateAll();
    EXPECT_NEAR(bz_Mech_Body(c)->angularVelocity.z, 3.6f, 1e-4f);
}

TEST_F(SpringsTest, CopiesGoToTheTargetWithItsParentAsPartner)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(1, 0, 0), *t = BodyAt(2, 0, 0);
    ASSERT_NE(bz_Spring_CreateLinear(a, b, nullptr, nullptr, 3.0f), nullptr);
    ASSERT_NE(bz_Spring_CreateAngularDamper(a, nullptr, 1.0f), nullptr);
    bzLump *parent = BodyAt(5, 0, 0);
    bz_Mech_Body(t)->mech.parent = parent;
    EXPECT_EQ(bz_Spring_CopyAll(a, t), 0);
    bz_Mech_Body(t)->mech.parent = nullptr;
    auto *copy = static_cast<bzSpring *>(bz_Mech_Body(t)->mech.springs);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a, t);
    EXPECT_EQ(copy->b, parent);
    EXPECT_EQ(copy->stiffness, 3.0f);
    ASSERT_NE(copy->nextOfBody, nullptr);
    EXPECT_EQ(copy->nextOfBody->b, nullptr);
    EXPECT_EQ(copy->nextOfBody->kind, 5);
    EXPECT_EQ(bz_Spring_CopyAll(a, Lump()), 160);
}
// Copied onto itself, a lump gains one copy of each record it had, after its own, and no more.
TEST_F(SpringsTest, ALumpCopiedOntoItselfGainsOneCopyOfEachRecord)
{
    bzLump *a = BodyAt(0, 0, 0);
    const bzV3 z = V(0, 0, 1);
    bzSpring *first = bz_Spring_CreateAxisDamper(a, nullptr, &z, 2.0f);
    bzSpring *second = bz_Spring_CreateAngularDamper(a, nullptr, 1.0f);
    ASSERT_TRUE(first && second);
    // A heap with room for a few hundred more blocks: copying on into the copies would soon
    // run out of it.
    bzMemPrimitiveTable saved, counted;
    bz_Mem_GetPrimitives(&saved);
    counted = saved;
    gRawAllocator = saved.allocRaw;
    gRawLeft = 300;
    counted.allocRaw = CountedAlloc;
    bz_Mem_SetPrimitives(&counted);
    const int32_t status = bz_Spring_CopyAll(a, a);
    bz_Mem_SetPrimitives(&saved);
    EXPECT_EQ(status, 0);
    int kinds[8] = {}, count = 0;
    for (auto *s = static_cast<bzSpring *>(bz_Mech_Body(a)->mech.springs); s; s = s->nextOfBody)
        if (count < 8)
            kinds[count++] = s->kind;
        else
            ++count;
    ASSERT_EQ(count, 4);
    EXPECT_EQ(bz_Mech_Body(a)->mech.springs, first);
    EXPECT_EQ(first->nextOfBody, second);
    const int expected[4] = {6, 5, 6, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kinds[i], expected[i]) << i;
}

TEST_F(SpringsTest, AxisFrictionAgainstTheWorldKeepsItsAxisInAsFrame)
{
    // A record used before leaves its fields in the pool; the next one starts clear.
    bzLump *a = BodyAt(0, 0, 0);
    TurnAboutZ(a, 1.5707964f); // A's x is the world's y
    const bzV3 x = V(1, 0, 0), y = V(0, 1, 0);
    bzSpring *used = bz_Spring_CreateTwist(a, nullptr, &x, 1.0f);
    ASSERT_NE(used, nullptr);
    used->breakThreshold = 5.0f;
    EXPECT_EQ(bz_Spring_Remove(used), 0);
    bzSpring *s = bz_Spring_CreateAxisFriction(a, nullptr, &y, 1.0f);
    ASSERT_NE(s, nullptr);
    ExpectPoint(s->axisA, 1, 0, 0);
    EXPECT_EQ(s->breakThreshold, 0.0f);
    EXPECT_EQ(s->breakHandler, nullptr);
    EXPECT_EQ(s->turns, 0.0f);
    // Spinning about the world's y (A's x), the friction slows it by 0.04 s x 1 at most.
    bz_Mech_Body(a)->angularVelocity = V(2, 0, 0);
    bz_Spring_UpdateAll();
    EXPECT_NEAR(bz_Mech_Body(a)->angularVelocity.x, 1.96f, 1e-5f);
}

// A break handler that removes the record walked next: the walk goes on from what follows it
// and does not step the removed record.
TEST_F(SpringsTest, ABreakHandlerMayRemoveTheNextRecord)
{
    bzLump *a = BodyAt(1, 0, 0), *c = BodyAt(4, 0, 0);
    const bzV3 origin = V(0, 0, 0);
    bzSpring *s = bz_Spring_CreateLinear(a, nullptr, &origin, &origin, 5.0f);
    ASSERT_NE(s, nullptr);
    s->restLength = 0.5f;
    EXPECT_EQ(bz_Spring_SetBreak(s, 0.01f, BreakTakingVictim), 0);
    ASSERT_NE(bz_Spring_CreateAngularDamper(c, nullptr, 0.5f), nullptr);
    bz_Mech_Body(c)->angularVelocity = V(1, 1, 1);
    gVictim = c;
    bz_Spring_UpdateAll();
    EXPECT_EQ(gBreaks, 1);
    ExpectPoint(bz_Mech_Body(c)->angularVelocity, 1, 1, 1);
    EXPECT_EQ(bz_Spring_First(), s);
    EXPECT_EQ(s->next, nullptr);
}

// A partner whose body was freed keeps its element but has no dynamics matrix: it is not taken
// for the world, and the record waits.
TEST_F(SpringsTest, APartnerWithoutABodyIsNotTheWorld)
{
    bzLump *a = BodyAt(1, 0, 0), *b = BodyAt(3, 0, 0);
    const bzV3 origin = V(0, 0, 0);
    bzSpring *s = bz_Spring_CreateLinear(a, b, &origin, &origin, 5.0f);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(bz_Mech_FreeBody(b), 0);
    ASSERT_NE(b->dynamicsElement, nullptr);
    bz_Spring_UpdateAll();
    ExpectPoint(bz_Mech_Body(a)->linearVelocity, 0, 0, 0);
    bz_Spring_Remove(s);
    bz_DynCtl_DestroyElement(reinterpret_cast<bzDynSlot *>(&b->dynamicsElement));
}
} // namespace
