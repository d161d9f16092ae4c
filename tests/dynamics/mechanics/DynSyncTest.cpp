// Dynamics synchronisation: the fixed-point packing of velocities, bodies, hierarchies and cars,
// the byte delta coding, the catch-up count and the idle senders; damaged buffers are refused.
#include "dynamics/mechanics/DynSync.h"

#include "MechTestSupport.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "maths/Matrix.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
uint16_t At16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A rotation about z by a and a position.
bzM34 Placed(float a, bzV3 at)
{
    bzM34 m{};
    m.row[0] = bzV3{std::cos(a), std::sin(a), 0.0f};
    m.row[1] = bzV3{-std::sin(a), std::cos(a), 0.0f};
    m.row[2] = bzV3{0.0f, 0.0f, 1.0f};
    m.row[3] = at;
    return m;
}

void ExpectNear(bzV3 a, bzV3 b, float tol, const char *what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

void ExpectSamePlacement(const bzM34 &a, const bzM34 &b)
{
    for (int r = 0; r < 3; ++r)
        ExpectNear(a.row[r], b.row[r], 1e-4f, "rotation row");
    ExpectNear(a.row[3], b.row[3], 2e-3f, "position");
}

TEST(DynSync, QuantisationTable)
{
    struct
    {
        float v;
        uint16_t code;
    } const linear[] = {
        {200.0f, 65534}, {150.0f, 65534}, {-150.0f, 0}, {-500.0f, 0}, {0.0f, 32767}};
    for (const auto &c : linear)
        EXPECT_EQ(bz_DynSync_PackLinear(c.v), c.code) << c.v;
    // Clamped to 150, 200 unpacks as 150.
    EXPECT_NEAR(bz_DynSync_UnpackLinear(bz_DynSync_PackLinear(200.0f)), 150.0f, 1e-3f);
    for (float v = -149.0f; v < 150.0f; v += 7.3f)
        EXPECT_NEAR(bz_DynSync_UnpackLinear(bz_DynSync_PackLinear(v)), v, 300.0f / 65534.0f);
    // Angular limit h = (pi / 2) / 0.04 x 0.5 = 19.63 rad/s.
    const float h = 3.14159265f / 2.0f / 0.04f * 0.5f;
    EXPECT_EQ(bz_DynSync_PackAngular(h * 2.0f, 0.04f), 65534);
    EXPECT_EQ(bz_DynSync_PackAngular(-h, 0.04f), 0);
    EXPECT_NEAR(bz_DynSync_UnpackAngular(bz_DynSync_PackAngular(3.0f, 0.04f), 0.04f), 3.0f,
                2.0f * h / 65534.0f);
    EXPECT_EQ(bz_DynSync_PackLinear(NAN), 0);
    // Divided by the range as the packing is written, truncate((v + h) / (2h) x 65534 + 0.5)
    // and truncate(v / max x 65534 + 0.5): values whose codes a product with the range's
    // reciprocal gives one off.
    struct
    {
        float v;
        uint16_t code;
    } const angular[] = {{-0x1.25520ap+4f, 2174}, {-0x1.2231e4p+4f, 2500}};
    for (const auto &c : angular)
        EXPECT_EQ(bz_DynSync_PackAngular(c.v, 0.04f), c.code) << c.v;
    struct
    {
        float v, max;
        uint16_t code;
    } const wheel[] = {{0x1.17212ep+0f, 10.0f, 7145}, {0x1.0fac1ep-2f, 3.0f, 5795}};
    for (const auto &c : wheel)
    {
        bzDynSyncCar car{};
        car.wheelValue[2] = c.v;
        car.wheelMax[2] = c.max;
        uint8_t out[26];
        bz_DynSync_PackVehicle(&car, out);
        EXPECT_EQ(At16(out + 16), c.code) << c.v << " of " << c.max;
    }
}

TEST(DynSync, LoneBodyPacksToThirtyTwoBytesAndBack)
{
    bzM34 m = Placed(0.7f, bzV3{12.5f, -3.25f, 1000.0f});
    BZDObject body{};
    body.transform = &m;
    body.linearVelocity = bzV3{1.0f, -2.0f, 3.0f};
    body.angularVelocity = bzV3{0.5f, 0.0f, -1.5f};
    uint8_t buffer[64];
    uint8_t flags = 0;
    ASSERT_EQ(HierarchyToBuffer(&body, buffer, 64, &flags), 32);
    EXPECT_EQ(flags & 0x40, 0x40);
    EXPECT_EQ(GetBufferSize(buffer, 64, flags), 32);
    // Linear velocity x at bytes 6-7: (1 + 150) / 300 x 65534 + 0.5.
    EXPECT_EQ(At16(buffer + 6), static_cast<uint16_t>(151.0f / 300.0f * 65534.0f + 0.5f));
    // Too little room.
    EXPECT_EQ(HierarchyToBuffer(&body, buffer, 31, &flags), -1);

    bzM34 out{};
    BZDObject back{};
    back.transform = &out;
    ASSERT_EQ(BufferToHierarchy(buffer, 32, &back, 0, flags), 32);
    ExpectSamePlacement(out, m);
    // Velocities only with option 4.
    ExpectNear(back.linearVelocity, bzV3{}, 0.0f, "no velocity without option 4");
    ASSERT_EQ(BufferToHierarchy(buffer, 32, &back, 4, flags), 32);
    ExpectNear(back.linearVelocity, body.linearVelocity, 300.0f / 65534.0f, "linear");
    ExpectNear(back.angularVelocity, body.angularVelocity, 40.0f / 65534.0f, "angular");
    // The vertical velocity is along the rotation's z row.
    EXPECT_NEAR(BufferGetRootZVel(buffer, 32, flags), 3.0f, 0.01f);
    // Truncated buffers are refused.
    EXPECT_EQ(BufferToHierarchy(buffer, 31, &back, 0, flags), -1);
    EXPECT_EQ(GetBufferSize(buffer, 31, flags), -1);
    EXPECT_EQ(BufferGetRootZVel(buffer, 31, flags), 0.0f);

    // The minimal form: rotation and position in 20 bytes.
    const uint8_t minimal = static_cast<uint8_t>(flags | 3);
    EXPECT_EQ(GetBufferSize(buffer + 12, 20, minimal), 20);
    EXPECT_EQ(BufferGetRootZVel(buffer + 12, 20, minimal), 0.0f);
    bzM34 fromMinimal{};
    back.transform = &fromMinimal;
    ASSERT_EQ(BufferToHierarchy(buffer + 12, 20, &back, 0, minimal), 20);
    ExpectSamePlacement(fromMinimal, m);
    EXPECT_EQ(BufferToHierarchy(buffer + 12, 19, &back, 0, minimal), -1);
}

// A root with two children, the first with a child of its own: three generations.
struct Tree
{
    bzM34 m[4];
    BZDObject b[4]{};
    Tree()
    {
        for (int i = 0; i < 4; ++i)
        {
            m[i] = Placed(0.3f * static_cast<float>(i + 1), bzV3{float(i), 2.0f * i, -1.0f * i});
            b[i].transform = &m[i];
            b[i].linearVelocity = bzV3{float(i), 1.0f, -float(i)};
        }
        b[0].firstChild = &b[1];
        b[1].parent = &b[0];
        b[1].nextSibling = &b[2];
        b[2].parent = &b[0];
        b[1].firstChild = &b[3];
        b[3].parent = &b[1];
    }
};

TEST(DynSync, HierarchyPacksNodesWithChildAndSiblingBits)
{
    Tree t;
    uint8_t buffer[4 * 36];
    uint8_t flags = 0x40;
    ASSERT_EQ(HierarchyToBuffer(&t.b[0], buffer, sizeof buffer, &flags), 4 * 36);
    EXPECT_EQ(flags & 0x40, 0);
    // Walk order: root, child 1, its child, child 2.
    const uint8_t nodeFlags[] = {0x80, 0x80 | 0x40, 0x00, 0x00};
    const uint8_t ids[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buffer[36 * i], nodeFlags[i]) << i;
        EXPECT_EQ(buffer[36 * i + 1], ids[i]) << i;
    }
    EXPECT_EQ(GetBufferSize(buffer, sizeof buffer, flags), 4 * 36);
    EXPECT_EQ(HierarchyToBuffer(&t.b[0], buffer, 4 * 36 - 1, &flags), -1);

    Tree u;
    for (int i = 0; i < 4; ++i)
    {
        u.m[i] = bzM34{};
        u.b[i].linearVelocity = u.b[i].angularVelocity = bzV3{9.0f, 9.0f, 9.0f};
    }
    // Node records as the single-body record: the velocities only with option 4.
    ASSERT_EQ(BufferToHierarchy(buffer, sizeof buffer, &u.b[0], 0, flags), 4 * 36);
    for (int i = 0; i < 4; ++i)
    {
        ExpectSamePlacement(u.m[i], t.m[i]);
        ExpectNear(u.b[i].linearVelocity, bzV3{9.0f, 9.0f, 9.0f}, 0.0f, "no velocity");
        ExpectNear(u.b[i].angularVelocity, bzV3{9.0f, 9.0f, 9.0f}, 0.0f, "no velocity");
    }
    ASSERT_EQ(BufferToHierarchy(buffer, sizeof buffer, &u.b[0], 4, flags), 4 * 36);
    for (int i = 0; i < 4; ++i)
    {
        ExpectNear(u.b[i].linearVelocity, t.b[i].linearVelocity, 300.0f / 65534.0f, "node");
        ExpectNear(u.b[i].angularVelocity, t.b[i].angularVelocity, 40.0f / 65534.0f, "node");
    }
    // Truncated anywhere, and a root id that is not the body's: -1.
    for (int32_t n = 0; n < 4 * 36; n += 5)
        EXPECT_EQ(BufferToHierarchy(buffer, n, &u.b[0], 0, flags), -1) << n;
    std::vector<uint8_t> lying(buffer, buffer + sizeof buffer);
    lying[1] = 7;
    EXPECT_EQ(BufferToHierarchy(lying.data(), 4 * 36, &u.b[0], 0, flags), -1);
    // A child id no child has is consumed unread.
    lying[1] = 0;
    lying[36 * 3 + 1] = 9;
    u.m[2] = bzM34{};
    EXPECT_EQ(BufferToHierarchy(lying.data(), 4 * 36, &u.b[0], 0, flags), 4 * 36);
    EXPECT_EQ(u.m[2].row[3].y, 0.0f);
    // The minimal form of a hierarchy is not supported.
    EXPECT_EQ(GetBufferSize(buffer, sizeof buffer, 3), -1);
    EXPECT_EQ(BufferToHierarchy(buffer, sizeof buffer, &u.b[0], 0, 3), -1);
}

// The developer lines a refusal writes, caught for one test.
std::vector<std::string> gRefusalLines;
class RefusalLines
{
public:
    RefusalLines()
    {
        gRefusalLines.clear();
        previous_ = bz_Debug_SetTextSink([](const char *line) { gRefusalLines.push_back(line); });
    }
    ~RefusalLines() { bz_Debug_SetTextSink(previous_); }

private:
    bzDebugTextSink previous_;
};

// The minimal form of a message for several bodies (from another machine) is refused with a
// report under the operation's name, "to do" or "Not done yet" and nothing more; the program
// goes on (no fatal report) and the bodies keep their state.
TEST(DynSync, TheMinimalFormOfSeveralBodiesIsRefusedWithAReport)
{
    Tree t;
    uint8_t buffer[4 * 36];
    uint8_t flags = 0;
    ASSERT_EQ(HierarchyToBuffer(&t.b[0], buffer, sizeof buffer, &flags), 4 * 36);
    const uint8_t minimal = static_cast<uint8_t>(flags | 3);
    Tree u;
    for (int i = 0; i < 4; ++i)
    {
        u.m[i] = bzM34{};
        u.b[i].linearVelocity = bzV3{9.0f, 9.0f, 9.0f};
    }
    const Tree before = u;
    // A message for several bodies, 5 header bytes and the records.
    uint8_t message[5 + 4 * 36] = {0, 0, static_cast<uint8_t>(sizeof message), 1, flags};
    std::memcpy(message + 5, buffer, sizeof buffer);
    uint8_t out[512];
    std::memset(out, 0xAB, sizeof out);

    struct Case
    {
        const char *caption;
        const char *text;
        int32_t (*run)(const uint8_t *, uint8_t, Tree *, const uint8_t *, uint8_t *);
    };
    const Case cases[] = {
        {"GetBufferSize", "Not done yet",
         [](const uint8_t *b, uint8_t f, Tree *, const uint8_t *, uint8_t *)
         { return GetBufferSize(b, 4 * 36, f); }},
        {"BufferToHierarchy", "Not done yet",
         [](const uint8_t *b, uint8_t f, Tree *tree, const uint8_t *, uint8_t *)
         { return BufferToHierarchy(b, 4 * 36, &tree->b[0], 4, f); }},
        {"BufferGetRootZVel", "to do",
         [](const uint8_t *b, uint8_t f, Tree *, const uint8_t *, uint8_t *)
         { return BufferGetRootZVel(b, 4 * 36, f) == 0.0f ? -1 : 1; }},
        {"ConvertMessageToMinimal", "to do",
         [](const uint8_t *, uint8_t, Tree *, const uint8_t *m, uint8_t *o)
         { return ConvertMessageToMinimal(o, 512, m, 5 + 4 * 36, nullptr); }},
    };
    for (const Case &c : cases)
    {
        RefusalLines lines;
        bzgLastError = 0;
        const uint32_t refusals = bz_Error_RefusalCount();
        const uint32_t fatal = bz_Error_ReportCount();
        EXPECT_EQ(c.run(buffer, minimal, &u, message, out), -1) << c.caption;
        EXPECT_EQ(bzgLastError, 68) << c.caption;
        EXPECT_EQ(bz_Error_RefusalCount(), refusals + 1) << c.caption;
        EXPECT_EQ(bz_Error_ReportCount(), fatal) << c.caption;
        EXPECT_STREQ(bz_Error_LastRefusalCaption(), c.caption);
        EXPECT_STREQ(bz_Error_LastRefusalText(), c.text);
        ASSERT_EQ(gRefusalLines.size(), 1u) << c.caption;
        EXPECT_EQ(gRefusalLines[0], std::string(c.caption) + ": " + c.text);
        // Nothing was read into the bodies or written out.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(std::memcmp(&u.m[i], &before.m[i], sizeof u.m[i]), 0) << c.caption << i;
            EXPECT_EQ(u.b[i].linearVelocity.x, before.b[i].linearVelocity.x) << c.caption << i;
        }
        EXPECT_EQ(out[0], 0xAB) << c.caption;
    }
    // The full form of the same records and the minimal form of one body are not refused.
    const uint32_t refusals = bz_Error_RefusalCount();
    EXPECT_EQ(GetBufferSize(buffer, sizeof buffer, flags), 4 * 36);
    EXPECT_EQ(GetBufferSize(buffer, sizeof buffer, 0x40 | 3), 20);
    EXPECT_EQ(bz_Error_RefusalCount(), refusals);
}

TEST(DynSync, CarRecordTable)
{
    bzDynSyncCar car{};
    car.engine = 2500.0f;
    car.speed = -600.0f;
    car.wheelSpeed[0] = 600.0f;
    car.wheelValue[1] = 5.0f;
    car.wheelMax[1] = 10.0f;
    car.input[0] = 0.5f;
    car.input[1] = 1.0f;
    car.input[4] = 1.0f;
    car.steering = 0.25f;
    car.steeringLimit = 0.5f;
    car.gear = 3;
    car.flags = 0;
    uint8_t out[26];
    bz_DynSync_PackVehicle(&car, out);
    EXPECT_EQ(At16(out), 65534);      // engine clamped to 2000
    EXPECT_EQ(At16(out + 2), 0);      // -600
    EXPECT_EQ(At16(out + 4), 65534);  // wheel 0 at 600
    EXPECT_EQ(At16(out + 14), 32767); // wheel 1 half its maximum
    EXPECT_EQ(out[20], 127);
    EXPECT_EQ(out[21], 126 | 0x80);
    // Steering 0.25 of [-0.5, 0.5]: three quarters of 16382 in the low 14 bits.
    EXPECT_EQ(At16(out + 22), 12287);
    EXPECT_EQ(out[24], 3);
    car.input[2] = 1.0f;
    bz_DynSync_PackVehicle(&car, out);
    EXPECT_EQ(At16(out + 22) & 0xC000, 0x8000);

    bzDynSyncCar back{};
    back.wheelMax[1] = 10.0f;
    back.steeringLimit = 0.5f;
    bz_DynSync_UnpackVehicle(out, &back);
    EXPECT_NEAR(back.engine, 2000.0f, 0.05f);
    EXPECT_NEAR(back.wheelValue[1], 5.0f, 1e-3f);
    EXPECT_NEAR(back.input[0], 0.5f, 1.0f / 254.0f);
    EXPECT_FLOAT_EQ(back.input[1], 1.0f);
    EXPECT_FLOAT_EQ(back.input[4], 1.0f);
    EXPECT_FLOAT_EQ(back.input[2], 1.0f);
    EXPECT_NEAR(back.steering, 0.25f, 1.0f / 16382.0f);
    EXPECT_EQ(back.gear, 3);

    // Flag 8: D - C as one signed value.
    car.flags = 8;
    car.input[2] = 0.0f;
    car.input[3] = 0.6f;
    bz_DynSync_PackVehicle(&car, out);
    bz_DynSync_UnpackVehicle(out, &back);
    EXPECT_NEAR(back.input[3], 0.6f, 1e-4f);
    EXPECT_EQ(back.input[2], 0.0f);

    // The control byte of the minimal form.
    car.steering = 0.5f;
    car.input[1] = 0.0f;
    const uint8_t code = bz_DynSync_PackVehicleControls(&car);
    EXPECT_EQ(code, 30 | 0x20 | 0x80);
    bzDynSyncCar c{};
    c.steeringLimit = 0.5f;
    c.flags = 8;
    bz_DynSync_UnpackVehicleControls(code, &c);
    EXPECT_FLOAT_EQ(c.steering, 0.5f);
    EXPECT_FLOAT_EQ(c.input[2], 1.0f); // s * s / max^2 for C when s >= 0
    EXPECT_EQ(c.input[3], 0.0f);
}

TEST(DynSync, DeltaCoding)
{
    uint8_t data[16], base[16], out[32], back[16];
    for (int i = 0; i < 16; ++i)
        data[i] = base[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(bz_DynSync_DeltaEncode(data, base, 16, out, 32), 16);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    data[2] = 99;
    data[9] = 98;
    ASSERT_EQ(bz_DynSync_DeltaEncode(data, base, 16, out, 32), 4 * 8);
    EXPECT_EQ(out[0], 0xFB);
    EXPECT_EQ(out[1], 99);
    EXPECT_EQ(out[2], 0xFD);
    EXPECT_EQ(out[3], 98);
    ASSERT_EQ(bz_DynSync_DeltaDecode(out, 32, base, 16, back), 16);
    EXPECT_EQ(std::memcmp(back, data, 16), 0);
    // Short and over-long streams, too little room.
    EXPECT_EQ(bz_DynSync_DeltaDecode(out, 24, base, 16, back), -1);
    EXPECT_EQ(bz_DynSync_DeltaDecode(out, 40, base, 16, back), -1);
    EXPECT_EQ(bz_DynSync_DeltaEncode(data, base, 16, out, 3), -1);

    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round)
    {
        const int32_t n = static_cast<int32_t>(random() % 40);
        std::vector<uint8_t> d(n), b(n), e(n + n / 8 + 1), r(n);
        for (int32_t i = 0; i < n; ++i)
        {
            b[i] = static_cast<uint8_t>(random());
            d[i] = random() % 2 ? b[i] : static_cast<uint8_t>(random());
        }
        const int32_t bits =
            bz_DynSync_DeltaEncode(d.data(), b.data(), n, e.data(), static_cast<int32_t>(e.size()));
        ASSERT_GE(bits, 0);
        ASSERT_EQ(bz_DynSync_DeltaDecode(e.data(), bits, b.data(), n, r.data()), n);
        EXPECT_EQ(r, d);
    }
}

// The catching-up counts steps of the mechanics' period, which a test that ran the mechanics
// at another step time may have left behind: the mechanics run here at 40 ms steps.
class DynSyncCatchUpTest : public MechTest
{
};

TEST_F(DynSyncCatchUpTest, CatchUpAndIdleSenders)
{
    ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 0); // none pending
    bz_DynSync_SetCorrectionTime(1000);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1080), 2);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1080), 0); // cleared
    bz_DynSync_SetCorrectionTime(0);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(100000), 4);
    bz_DynSync_SetCorrectionTime(5000);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 0);

    EXPECT_EQ(bz_DynSync_NetworkState(), 0);
    EXPECT_EQ(bz_DynSync_SendStates(), 0);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
    const uint8_t message[8] = {};
    EXPECT_EQ(bz_DynSync_Send("bzNmDynbase", message, 8), 128);
}

TEST(DynSync, ReadersSurviveRandomBuffers)
{
    std::mt19937 random(11);
    Tree t;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end || rounds < 100)
    {
        ++rounds;
        const int32_t n = static_cast<int32_t>(random() % 200);
        std::vector<uint8_t> buffer(n);
        for (auto &byte : buffer)
            byte = static_cast<uint8_t>(random() % 4 ? random() : random() % 3 * 0x40);
        const uint8_t flags = static_cast<uint8_t>(random());
        const int32_t size = GetBufferSize(buffer.data(), n, flags);
        EXPECT_LE(size, n);
        const int32_t read = BufferToHierarchy(buffer.data(), n, &t.b[0], 0, flags);
        EXPECT_LE(read, n);
        // What the size walk accepts the reader reads to the same length (root id allowing).
        if (read >= 0)
        {
            EXPECT_EQ(read, size);
        }
        const float z = BufferGetRootZVel(buffer.data(), n, flags);
        EXPECT_FALSE(std::isnan(z));
        std::vector<uint8_t> base(n), out(n);
        const int32_t decoded =
            bz_DynSync_DeltaDecode(buffer.data(), n * 8, base.data(), n / 2, out.data());
        EXPECT_TRUE(decoded == -1 || decoded == n / 2);
    }
    // The bodies written from random records still pack whole.
    uint8_t buffer[4 * 36];
    uint8_t flags = 0;
    EXPECT_EQ(HierarchyToBuffer(&t.b[0], buffer, sizeof buffer, &flags), 4 * 36);
}
} // namespace
