// Shots in the sample square: three shots from the shooter's window (E0) over the square hit
// buildings or the ground as scenery; their flights are drawn from above as lines over the
// square's plan into ShotTrajectories.png.
#include "game/view/Camera.h"
#include "game/common/GameContext.h"
#include "game/view/Screenshot.h"
#include "game/forensics/Shots.h"
#include "maths/Vector.h"

#include "FakeShotWorld.h"
#include "ShotTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// The plan: x and z from -100 to 100 m onto 400 x 400 pixels, north up.
constexpr int32_t kSize = 400;

// Top-down RGBA image of the square. Px maps x from -100..100 m onto 0..400, and Py maps z the
// other way so +z is up: x = 0 gives 200, z = 100 gives row 0, and z = -100 gives 400, which Put
// drops.
struct Plan
{
    std::vector<uint8_t> rgba = std::vector<uint8_t>(kSize * kSize * 4, 0);
    static int32_t Px(float x) { return static_cast<int32_t>((x + 100.0f) * kSize / 200.0f); }
    static int32_t Py(float z) { return static_cast<int32_t>((100.0f - z) * kSize / 200.0f); }
    // Out-of-range pixels are skipped, so lines that leave the square are clipped. Painted pixels
    // get alpha 255; unpainted ones stay all zero.
    void Put(int32_t x, int32_t y, uint32_t rgb)
    {
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            return;
        uint8_t *p = &rgba[(static_cast<size_t>(y) * kSize + x) * 4];
        p[0] = static_cast<uint8_t>(rgb >> 16);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb);
        p[3] = 255;
    }
    void Rect(const bzV3 &lo, const bzV3 &hi, uint32_t rgb)
    {
        // Py falls as z rises, so the rows run from the high-z edge down to the low one.
        for (int32_t y = Py(hi.z); y <= Py(lo.z); ++y)
            for (int32_t x = Px(lo.x); x <= Px(hi.x); ++x)
                Put(x, y, rgb);
    }
    void Line(const bzV3 &a, const bzV3 &b, uint32_t rgb)
    {
        const float dx = static_cast<float>(Px(b.x) - Px(a.x));
        const float dy = static_cast<float>(Py(b.z) - Py(a.z));
        // The step count is one more than the longer pixel span, and i reaches n, so both ends are
        // drawn. From (0,0) m to (10,5) m the span is 20 by -10 pixels, so 22 points are put.
        const int32_t n = static_cast<int32_t>(std::fmax(std::fabs(dx), std::fabs(dy))) + 1;
        for (int32_t i = 0; i <= n; ++i)
        {
            const float f = static_cast<float>(i) / static_cast<float>(n);
            Put(Px(a.x) + static_cast<int32_t>(dx * f), Py(a.z) + static_cast<int32_t>(dy * f),
                rgb);
        }
    }
    // Only the RGB bytes are compared, so alpha plays no part in the count.
    int32_t Count(uint32_t rgb) const
    {
        int32_t n = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            n += rgba[i] == static_cast<uint8_t>(rgb >> 16) &&
                 rgba[i + 1] == static_cast<uint8_t>(rgb >> 8) &&
                 rgba[i + 2] == static_cast<uint8_t>(rgb);
        return n;
    }
};

// Box test with the slack added on every axis.
bool Inside(const bzV3 &p, const bzV3 &lo, const bzV3 &hi, float slack)
{
    return p.x >= lo.x - slack && p.x <= hi.x + slack && p.y >= lo.y - slack &&
           p.y <= hi.y + slack && p.z >= lo.z - slack && p.z <= hi.z + slack;
}

TEST(ShotSceneTest, ThreeShotsFromTheWindowHitTheSquaresBuildingsAndGround)
{
    ShotTestWorld level;
    level.BuildSquare();
    FakeShotWorld fakes;
    Forensic_ResetShotState();
    GameContext context = {};
    GameCamera *camera = Camera_Create(30.0f);
    ASSERT_NE(camera, nullptr);
    const bzV3 aims[3] = {bzV3{{{0.0f, -0.3f, 1.0f}}}, bzV3{{{0.45f, -0.05f, 1.0f}}},
                          bzV3{{{-0.2f, 0.02f, 1.0f}}}};
    Plan plan;
    // Grey ground first, then the buildings painted over it in brown.
    plan.Rect({{{-100, 0, -100}}}, {{{100, 0, 100}}}, 0x606060);
    for (const ShotTestWorld::Building &b : ShotTestWorld::kSquare)
        plan.Rect(b.lo, b.hi, 0x8B5A2B);
    float time = 5.0f;
    for (int32_t shot = 0; shot < 3; ++shot)
    {
        SCOPED_TRACE(shot);
        ShotTestWorld::Aim(&camera->lump->matrix, ShotTestWorld::kE0, aims[shot]);
        // After Aim points the camera from E0, its third row is the aim passed to the shot.
        const bzV3 &z = camera->lump->matrix.row[2];
        const float aim[3] = {z.x, z.y, z.z};
        Forensic_FireShot(0.04f, time, &context, aim);
        ShotRecord *s = Forensic_LatestShot();
        ASSERT_NE(s, nullptr);
        // At most 50 frames of 0.04 s, which is 2 s of game time; a bullet clock of zero means the
        // flight has ended.
        for (int32_t f = 0; f < 50 && s->bulletClock != 0.0f; ++f)
        {
            time += 0.04f;
            Forensic_UpdateShots(0.04f, time, &context);
        }
        ASSERT_EQ(s->bulletClock, 0.0f);
        ASSERT_GE(s->pathCount, 1);
        const BulletPath &first = s->paths[0];
        EXPECT_EQ(first.flags & 0x10u, 0x10u);
        EXPECT_EQ(first.actor, nullptr);
        // The first hit must lie on the ground plane (y within 1 cm of zero) or within 1 cm of a
        // building's box.
        bool onSomething = std::fabs(first.hitPoint.y) < 0.01f;
        for (const ShotTestWorld::Building &b : ShotTestWorld::kSquare)
            onSomething = onSomething || Inside(first.hitPoint, b.lo, b.hi, 0.01f);
        EXPECT_TRUE(onSomething) << first.hitPoint.x << " " << first.hitPoint.y << " "
                                 << first.hitPoint.z;
        // The trajectory: the track, then every path's end.
        bzV3 from = s->rifleTransform.row[3];
        // The line starts at the rifle's position, so track entry 0 is never drawn from.
        for (int32_t i = 1; i < s->trackCount; ++i)
        {
            plan.Line(from, s->track[i].position, 0xFF2020);
            from = s->track[i].position;
        }
        for (int32_t i = 0; i < s->pathCount; ++i)
        {
            // An open-end path is drawn from its own segment origin rather than from the last
            // point. Each hit point is marked yellow over the red line.
            const bool open = s->paths[i].flags & 0x08000000u;
            plan.Line(open ? s->paths[i].segment.origin : from, s->paths[i].hitPoint, 0xFF2020);
            plan.Put(Plan::Px(s->paths[i].hitPoint.x), Plan::Py(s->paths[i].hitPoint.z), 0xFFFF00);
            from = s->paths[i].hitPoint;
        }
        time += 2.0f;
    }
    // More than 120 red pixels over the three shots; yellow hit marks overwrite red where they
    // fall.
    EXPECT_GT(plan.Count(0xFF2020), 3 * 40);
    EXPECT_EQ(Game_WritePng("ShotTrajectories.png", kSize, kSize, plan.rgba.data()), 1);
    bzLump *lump = camera->lump;
    Camera_Destroy();
    bz_Lump_DestroyTree(lump);
    // Frees the record and resets the shot state so later tests start with no shots.
    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
}
} // namespace
