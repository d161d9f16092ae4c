// Firing and flying a bullet: what a shot stores at fire and the rifle's after-shot states,
// a flight into open sky and its steps (drop, drag, least speed), the probe after a
// pass-through (a far hit is a miss, a near stop re-traces the piece), the car zone, the caps
// (8 paths, 26 track points, 40 shots), the end of a run, hostile input that must end the
// flight without NaN, and flights that take nothing from the heap.
#include "core/Memory.h"
#include "game/view/Camera.h"
#include "game/forensics/HitReactions.h"
#include "game/script/Scripting.h"
#include "game/common/GameState.h"
#include "game/forensics/Shots.h"
#include "maths/Vector.h"

#include "CountingNew.h"
#include "ShotFlightFixture.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ShotFlightTest = ShotFlightFixture;

TEST_F(ShotFlightTest, FiringStoresTheShotAndTheRifleGetsReadyAgain)
{
    Rifle(V(1, 2, 3), V(0.6f, 0.0f, 0.8f));
    ShellSetUp_DisturbanceTime(90.0f);
    const float aim[3] = {0.25f, 0.5f, 0.75f};
    Forensic_FireShot(0.033f, kFire, &context_, aim);
    ShotRecord *s = Forensic_LatestShot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(context_.forensic, gShots.record);
    EXPECT_EQ(s, &gShots.record->shots[0]);
    EXPECT_FLOAT_EQ(s->fireTime, kFire);
    EXPECT_FLOAT_EQ(s->fireClock, gGameShell.eventTime(kFire));
    EXPECT_FLOAT_EQ(s->speed, 563.88f);
    EXPECT_FLOAT_EQ(s->step, 0.02f);
    EXPECT_FLOAT_EQ(s->bulletClock, kFire + 0.02f);
    EXPECT_FLOAT_EQ(s->fireFrameTime, 0.033f);
    EXPECT_FLOAT_EQ(s->rifleTransform.row[3].y, 2.0f);
    EXPECT_FLOAT_EQ(s->position.z, 3.0f);
    EXPECT_FLOAT_EQ(s->direction.x, 0.6f);
    EXPECT_FLOAT_EQ(s->direction.z, 0.8f);
    EXPECT_FLOAT_EQ(s->aimPoint.y, 0.5f);
    EXPECT_EQ(s->pathCount, 0);
    ASSERT_EQ(fakes_.cues.size(), 1u);
    EXPECT_EQ(fakes_.cues[0].cue, 7);
    EXPECT_EQ(fakes_.cues[0].value, 2000000);
    EXPECT_EQ(fakes_.shotMarks, 1);
    EXPECT_EQ(gShots.shotCount, 1);
    // The disturbance 60 s ahead replaces a later one and keeps an earlier one.
    EXPECT_FLOAT_EQ(ShellSetUp_PendingDisturbanceTime(), kFire + 60.0f);
    // The recoil starts with the shot: the two-row table (0.05 s and 0.2 s) from row 0 at the
    // fire time with zero sums.
    EXPECT_EQ(gGameCamera.kickRows, 2);
    EXPECT_EQ(gGameCamera.kickRow, 0);
    EXPECT_FLOAT_EQ(gGameCamera.kickStart, kFire);
    ASSERT_NE(gGameCamera.kick, nullptr);
    EXPECT_FLOAT_EQ(gGameCamera.kick[0].duration, 0.05f);
    EXPECT_FLOAT_EQ(gGameCamera.kick[0].pitch, 0.75f);
    EXPECT_FLOAT_EQ(gGameCamera.kick[0].pushBack, -0.005f);
    EXPECT_FLOAT_EQ(gGameCamera.kick[1].duration, 0.2f);
    EXPECT_FLOAT_EQ(gGameCamera.kickPitch + gGameCamera.kickYaw + gGameCamera.kickPush, 0.0f);
    ShellSetUp_DisturbanceTime(30.0f);
    Forensic_FireShot(0.033f, kFire, &context_, aim);
    EXPECT_FLOAT_EQ(ShellSetUp_PendingDisturbanceTime(), 30.0f);

    // Just fired, the reload cue and the kick half a second later, ready a second after that.
    // The scope's disabled image shows fully until the rifle is worked, then fades out over the
    // second of making it ready.
    struct Step
    {
        float after;
        int32_t phase;
        float flash;
    };
    for (const Step &step : {Step{0.45f, 0, 1.0f}, Step{0.55f, 1, 0.95f}, Step{1.0f, 1, 0.5f},
                             Step{1.45f, 1, 0.05f}, Step{1.55f, 2, 0.0f}})
    {
        Forensic_UpdateShots(0.04f, kFire + step.after, &context_);
        EXPECT_EQ(gShots.rifleState, step.phase) << step.after;
        EXPECT_NEAR(Forensic_RifleFlash(kFire + step.after), step.flash, 1e-4f) << step.after;
    }
    // The first shot's flight into the empty world ends with the once-per-flight ricochet.
    EXPECT_EQ(fakes_.CueNumbers(), (std::vector<int32_t>{7, 7, 27, 8}));
    EXPECT_NE(gGameCamera.kickRow, -1);
    EXPECT_EQ(gGameCamera.kickRows, 6); // the kick of making the rifle ready
    EXPECT_FLOAT_EQ(gGameCamera.kickStart, kFire + 0.55f);

    // With the quick view: no cue, no kick, ready after 0.05 s.
    Forensic_SetQuickView(1);
    gGameCamera.kickRow = -1;
    Forensic_FireShot(0.033f, 10.0f, &context_, aim);
    Forensic_UpdateShots(0.04f, 10.001f, &context_);
    EXPECT_EQ(gShots.rifleState, 1);
    Forensic_UpdateShots(0.04f, 10.06f, &context_);
    EXPECT_EQ(gShots.rifleState, 2);
    EXPECT_EQ(fakes_.CueNumbers(), (std::vector<int32_t>{7, 7, 27, 8, 7}));
    // Only the shot's recoil runs: the kick of making the rifle ready is not started.
    EXPECT_EQ(gGameCamera.kickRows, 2);
    EXPECT_FLOAT_EQ(gGameCamera.kickStart, 10.0f);
    Forensic_SetQuickView(0);
}

TEST_F(ShotFlightTest, AShotIntoOpenSkyEndsWithOneOpenEndAfterHalfASecond)
{
    ShotRecord *s = Fire();
    Fly(s);
    ExpectSane(*s);
    ASSERT_EQ(s->pathCount, 1);
    const BulletPath &p = s->paths[0];
    EXPECT_EQ(p.flags, 0x08000000u);
    EXPECT_FLOAT_EQ(p.distance, 100.0f);
    EXPECT_EQ(p.actor, nullptr);
    EXPECT_FLOAT_EQ(s->firstImpactTime, s->fireTime);
    EXPECT_FLOAT_EQ(s->firstImpactClock, gGameShell.eventTime(kFire));
    // The hit point is 100 m ahead of the last step's start.
    bzV3 ahead;
    bz_V3_SubInto(&p.hitPoint, &p.segment.origin, &ahead);
    EXPECT_NEAR(bz_V3_Length(&ahead), 100.0f, 1e-3f);
    // 0.5 s of 0.02-s steps: the step that takes the bullet clock past fire + 0.5 closes it.
    EXPECT_GE(s->trackCount, 24);
    EXPECT_LE(s->trackCount, 25);
    EXPECT_GE(s->flightEndTime, kFire + 0.44f);
    // The end of the flight sends the reactions and takes the key characters' states.
    EXPECT_EQ(fakes_.afterPasses, std::vector<int32_t>{1});
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
        EXPECT_EQ(s->keyCharacterSnapshots[i].words[0], 0x5A000000u + static_cast<uint32_t>(i));
    EXPECT_EQ(std::string(p.description), "*** '[INTO_THE_AIR]' NOT FOUND ***");
}

TEST_F(ShotFlightTest, EachStepDropsByGravityLosesDragAndKeepsTheLeastSpeed)
{
    ShotRecord *s = Fire();
    float fall = 0.0f;
    for (int32_t step = 1; step <= 5; ++step)
    {
        const bzV3 direction = s->direction;
        const float speed = s->speed;
        Forensic_TraceBullet(s, 0, 0, 0.04f, kFire);
        const bzRay &seg = s->paths[0].segment;
        const float length = 0.02f * speed;
        EXPECT_FLOAT_EQ(seg.delta.x, direction.x * length);
        EXPECT_FLOAT_EQ(seg.delta.z, direction.z * length);
        // The drop: fall speed x 0.02 + 4.903325 x 0.0004.
        EXPECT_FLOAT_EQ(seg.delta.y, direction.y * length - (fall * 0.02f + 4.903325f * 0.0004f))
            << step;
        fall += 9.80665f * 0.02f;
        EXPECT_FLOAT_EQ(s->fallSpeed, fall);
        EXPECT_FLOAT_EQ(s->speed, speed - speed * 0.02f * 0.2032f);
        EXPECT_NEAR(bz_V3_Length(&s->direction), 1.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(s->bulletClock, kFire + 0.02f * 6);
    // A bullet slowed below 30.48 m/s flies the next step at 30.48 m/s.
    s->speed = 10.0f;
    Forensic_TraceBullet(s, 0, 0, 0.04f, kFire);
    EXPECT_FLOAT_EQ(s->speed, 30.48f - 30.48f * 0.02f * 0.2032f);
}

TEST_F(ShotFlightTest, ProbesAfterAPassThroughIgnoreFarHitsAndCloseOnAMiss)
{
    struct Case
    {
        const char *what;
        float farWall; // z of a hard wall met head-on behind a soft one at z = 10
        uint32_t second;
        uint32_t first; // scenery before scenery is counted with it (bit 31)
    };
    const Case cases[] = {
        {"a hit 35 m along the probe is a miss", 45.0f, 0x08000000, 0x10},
        {"a hit 25 m along the probe stops the bullet", 35.0f, 0x10000010, 0x80000010},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ShotTestWorld level;
        level.Quad(V(0, 0, 10), V(0, 0, -1), 50.0f, soft_);
        level.Quad(V(0, 0, c.farWall), V(0, 0, -1), 50.0f, hard_);
        ShotRecord *s = Fire();
        Fly(s);
        ExpectSane(*s);
        ASSERT_EQ(s->pathCount, 2);
        EXPECT_EQ(s->paths[0].flags, c.first);
        EXPECT_EQ(s->paths[1].flags, c.second);
        EXPECT_NEAR(s->paths[0].hitPoint.z, 10.0f, 1e-3f);
        EXPECT_NEAR(s->paths[0].distance, 10.0f, 1e-3f);
        EXPECT_FLOAT_EQ(s->firstImpactTime, kFire + 0.04f);
        EXPECT_EQ(s->paths[0].material, soft_);
    }
}

TEST_F(ShotFlightTest, AFirstStepHitCountsAtAnyDistanceALaterOneOnlyWithin30m)
{
    level_.Quad(V(0, 0, 30.0002f), V(0, 0, -1), 50.0f, hard_);
    ShotRecord *s = Fire();
    // A 30-m probe as the first step reaches the wall at its very end.
    Forensic_TraceBullet(s, 0, 0, SHOT_PROBE_FRAME_TIME, kFire);
    ASSERT_EQ(s->pathCount, 1);
    EXPECT_GE(s->paths[0].distance, 30.0f);
    EXPECT_EQ(s->paths[0].flags, 0x10000010u);
    // The same probe after a first path is a miss, closed with an open end.
    ShotRecord *t = Fire(3.0f);
    t->pathCount = 1;
    t->firstImpactTime = 3.0f;
    Forensic_TraceBullet(t, 0, 0, SHOT_PROBE_FRAME_TIME, 3.0f);
    ASSERT_EQ(t->pathCount, 2);
    EXPECT_EQ(t->paths[1].flags, 0x08000000u);
}

TEST_F(ShotFlightTest, APassThroughThatWouldStopNearbyIsTracedAgainAsASecondPass)
{
    // A thin body: its front face at z = 10 and its back face 5 cm behind.
    ScriptActor *man = fakes_.Actor("Vessar", SCRIPT_ACTOR_PERSON);
    bzLump *front = level_.Quad(V(0, 0, 10), V(0, 0, -1), 2.0f, nullptr);
    bzLump *back = level_.Quad(V(0, 0, 10.05f), V(0, 0, 1), 2.0f, nullptr);
    front->appData = man;
    back->appData = man;
    ShotRecord *s = Fire();
    // The first step meets the body; its pass-through, the probe, the second pass and the
    // closing probe all run inside it.
    Forensic_TraceBullet(s, 0, 0, 0.04f, kFire + 0.02f);
    ASSERT_EQ(s->pathCount, 3);
    EXPECT_EQ(s->paths[0].flags, 0x01000005u);
    EXPECT_EQ(s->paths[1].flags, 0x02010005u);
    EXPECT_EQ(s->paths[2].flags, 0x08000000u);
    EXPECT_EQ(s->paths[0].actor, man);
    EXPECT_EQ(s->paths[1].actor, man);
    // The re-traced piece starts again at full speed: only the thin exit's loss and one step
    // of drag stay.
    const float afterExit = 563.88f - 45.72f;
    EXPECT_FLOAT_EQ(s->speed, afterExit - afterExit * 0.02f * 0.2032f);
    EXPECT_EQ(s->paths[0].characterState[0], 0xC0DE0000u);
    EXPECT_NEAR(s->paths[1].distance, 0.049f, 0.009f);
    ExpectSane(*s);
    // The hit reactions after the flight keep the mark only on second-pass paths.
    Forensic_DispatchHitReactions(s, kFire + 0.1f);
    EXPECT_EQ(s->paths[0].flags, 0x5u);
    EXPECT_EQ(s->paths[1].flags & 0x7FFFFFFFu, 0x02010005u);
    // The back face's mark is an exit mark facing out of the body, along the bullet.
    int32_t exits = 0;
    for (const FakeShotWorld::Impact &i : fakes_.impacts)
        if (i.exit)
        {
            ++exits;
            EXPECT_EQ(i.lump, back);
            EXPECT_NEAR(i.exitNormal.z, 1.0f, 1e-4f);
        }
    // One from the probe that was undone and one from the second pass: the mark is left
    // before the body decides.
    EXPECT_EQ(exits, 2);
}

TEST_F(ShotFlightTest, TheEighthPathIsNotMarkedAtRestWhenTheBulletStopsInIt)
{
    // Seven soft walls passed through, then a hard wall met head-on stops the bullet in the
    // eighth path.
    for (int32_t i = 0; i < 7; ++i)
        level_.Quad(V(0, 0, 200.0f + 4.0f * i), V(0, 0, -1), 60.0f, soft_);
    level_.Quad(V(0, 0, 228.0f), V(0, 0, -1), 60.0f, hard_);
    ShotRecord *s = Fire();
    Fly(s);
    ExpectSane(*s);
    ASSERT_EQ(s->pathCount, 8);
    EXPECT_EQ(s->paths[7].material, hard_);
    EXPECT_EQ(s->paths[7].flags, 0x10u);
    EXPECT_EQ(s->bulletClock, 0.0f);
}

TEST_F(ShotFlightTest, TheCarZoneClosesAFlightWithOneLongStep)
{
    bzLump *car = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Limo");
    ASSERT_NE(car, nullptr);
    car->matrix.row[3] = V(0, 0, 20);
    fakes_.car = car;
    fakes_.zone = {V(-3, -3, -3), V(3, 3, 3)};
    fakes_.zoneSet = true;
    ShotRecord *s = Fire();
    Fly(s);
    ExpectSane(*s);
    EXPECT_EQ(s->closedInCarZone, 1);
    ASSERT_EQ(s->pathCount, 1);
    EXPECT_EQ(s->paths[0].flags, 0x08000000u);
    // One closing step of 0.2 s of flight.
    const float stepSpeed = 563.88f * (1.0f - 0.02f * 0.2032f);
    EXPECT_NEAR(bz_V3_Length(&s->paths[0].segment.delta), 0.2f * stepSpeed * (1 - 0.02f * 0.2032f),
                0.5f);
    EXPECT_EQ(s->trackCount, 3);
    // The car's transform is kept in the shot, and the open end in the car's frame.
    EXPECT_FLOAT_EQ(s->targetCarTransform.row[3].z, 20.0f);
    EXPECT_NEAR(s->paths[0].startInCar.z, s->paths[0].segment.origin.z - 20.0f, 1e-4f);
    fakes_.car = nullptr;
    bz_Lump_DestroyTree(car);
}

TEST_F(ShotFlightTest, PathsTrackPointsAndShotsStopAtTheirCaps)
{
    // Soft walls late in the flight: a pass-through and a probe for each, past every cap.
    for (int32_t i = 0; i < 12; ++i)
        level_.Quad(V(0, 0, 200.0f + 4.0f * i), V(0, 0, -1), 60.0f, soft_);
    ShotRecord *s = Fire();
    Fly(s);
    ExpectSane(*s);
    EXPECT_EQ(s->pathCount, 8);
    EXPECT_EQ(s->trackCount, 26);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(s->paths[i].flags, i < 7 ? 0x80000010u : 0x10u) << i;

    // Forty shots fill the run's records; the rifle does nothing more in that run.
    for (int32_t i = 1; i < 45; ++i)
        Fire(kFire + 0.001f * i);
    EXPECT_EQ(gShots.shotCount, 40);
    EXPECT_FLOAT_EQ(gShots.record->shots[39].fireTime, kFire + 0.001f * 39);
    EXPECT_EQ(gShots.record->shots[40].fireTime, 0.0f);
    EXPECT_EQ(fakes_.shotMarks, 40);
    EXPECT_EQ(Forensic_LatestShot(), &gShots.record->shots[39]);
}

TEST_F(ShotFlightTest, TheEndOfTheRunClosesTheFlightAtOnce)
{
    ShotRecord *s = Fire();
    Forensic_UpdateShots(0.04f, kFire + 0.04f, &context_);
    ASSERT_NE(s->bulletClock, 0.0f);
    Forensic_StepBullets(kFire + 0.05f, &context_);
    ExpectSane(*s);
    EXPECT_EQ(s->pathCount, 1);
    EXPECT_EQ(s->paths[0].flags, 0x08000000u);
    EXPECT_FLOAT_EQ(s->flightEndTime, kFire + 0.05f);
    EXPECT_EQ(fakes_.afterPasses, std::vector<int32_t>{1});
    // Nothing left in flight: a second call does nothing.
    Forensic_StepBullets(kFire + 0.06f, &context_);
    EXPECT_EQ(fakes_.afterPasses, std::vector<int32_t>{1});
}

TEST_F(ShotFlightTest, HostileInputEndsTheFlightWithinItsCapsAndWithoutNaN)
{
    struct Case
    {
        const char *what;
        int32_t world; // 0 none, 1 inside a closed building, 2 walls not shootable, 3 no
                       // material, 4 degenerate face
        bool nanRifle;
        float frame;
    };
    const Case cases[] = {
        {"fired from inside a wall", 1, false, 0.04f},
        {"no lump carries the query bit", 2, false, 0.04f},
        {"faces without material", 3, false, 0.04f},
        {"a degenerate face ahead", 4, false, 0.04f},
        {"a rifle of NaN", 0, true, 0.04f},
        {"frame time 0", 3, false, 0.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ShotTestWorld level;
        if (c.world == 1)
            level.Box(V(-5, -5, -5), V(5, 5, 5), hard_);
        if (c.world == 2)
            level.Quad(V(0, 0, 10), V(0, 0, -1), 50.0f, hard_, false);
        if (c.world == 3)
            for (int32_t i = 0; i < 20; ++i)
                level.Quad(V(0, 0, 5.0f + 3.0f * i), V(0.0f, 0.6f, -0.8f), 50.0f, nullptr);
        if (c.world == 4)
        {
            bzLump *q = level.Quad(V(0, 0, 10), V(0, 0, -1), 0.0f, hard_);
            ASSERT_NE(q, nullptr);
        }
        if (c.nanRifle)
            Rifle(V(NAN, 0, 0), V(NAN, NAN, NAN));
        const float nanAim[3] = {NAN, NAN, NAN};
        Forensic_FireShot(c.frame, kFire, &context_, nanAim);
        ShotRecord *s = Forensic_LatestShot();
        ASSERT_NE(s, nullptr);
        float time = kFire;
        for (int32_t f = 0; f < 100 && s->bulletClock != 0.0f; ++f)
        {
            time += 0.04f;
            Forensic_UpdateShots(c.frame, time, &context_);
        }
        ExpectSane(*s);
        if (c.world == 2 || c.world == 4 || c.nanRifle)
        {
            ASSERT_EQ(s->pathCount, 1);
            EXPECT_EQ(s->paths[0].flags, 0x08000000u);
        }
        if (c.world == 1)
        {
            EXPECT_NE(s->paths[0].flags & 0x10000u, 0u); // met from behind
        }
        if (camera_)
        {
            bzLump *lump = camera_->lump;
            Camera_Destroy();
            bz_Lump_DestroyTree(lump);
            camera_ = nullptr;
        }
    }
}

TEST_F(ShotFlightTest, AFlightTakesNothingFromTheHeap)
{
    for (int32_t i = 0; i < 6; ++i)
        level_.Quad(V(0, 0, 20.0f + 20.0f * i), V(0.0f, 0.2f, -0.98f), 60.0f, soft_);
    level_.Quad(V(0, 0, 135), V(0, 0, -1), 60.0f, middle_);
    Fire();
    Fly(Forensic_LatestShot());
    // The second shot, once everything has been touched.
    bzMemStats before;
    bz_Mem_GetStats(&before);
    const long news = gNewCalls.load();
    ShotRecord *s = Fire(5.0f);
    Fly(s, 5.0f);
    Forensic_StepBullets(6.0f, &context_);
    EXPECT_EQ(gNewCalls.load(), news);
    bzMemStats after;
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_GE(s->pathCount, 3);
}
} // namespace
