/*
 * Packs dynamic bodies and cars into little-endian fixed-point records, reads them back, and times
 * the catching-up after corrections. HierarchyToBuffer writes a body either as one 32-byte record
 * or as a depth-first tree of 36-byte nodes through WriteNode. BufferToHierarchy and ReadNode read
 * those back and apply each node to the child with the matching id; GetBufferSize runs the same
 * reader with no body, so it only measures. Floats become 16-bit codes over fixed ranges, and the
 * angular range follows the physics time step, so a record decodes to the same values only under
 * the same step. Car state travels as bzDynSyncCar, byte streams are delta-coded against a base,
 * and gSync holds the one pending correction time from SetCorrectionTime or LowerCorrectionTime
 * until StepsToCatchUp.
 */
#include "dynamics/mechanics/DynSync.h"

#include "dynamics/mechanics/MechState.h"

#include "core/Error.h"
#include "maths/Pack.h"
#include "maths/Vector.h"
#include "physics/Physics.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kUnit = 1.5259255e-5f; // 1 / 65534
// Range given to bz_PackFloatS32 and bz_UnpackFloatS32 for each of the three position coordinates.
constexpr float kPositionRange = 2147483.0f;
constexpr int32_t kStepMs = 40; // the mechanics period until the mechanics has one
// Upper bound on what StepsToCatchUp returns, however far behind the correction lies.
constexpr int32_t kMostCatchUp = 4;
// Recursion limit for ReadNode and SecondToMain, so that deeply nested child records from a
// received buffer cannot recurse without end.
constexpr int32_t kMostDepth = 64;
// Options 3: the placement into the start transform, then copied into the main matrix.
constexpr uint32_t kSecondToMain = BZ_DYNSYNC_TO_SECOND | BZ_DYNSYNC_SECOND_TO_MAIN;
// The texts of a refused form: the operation's name is the caption.
constexpr const char *kNotDone = "Not done yet";
constexpr const char *kToDo = "to do";

// The single pending correction: correctionPending is set by bz_DynSync_SetCorrectionTime and
// cleared only by bz_DynSync_StepsToCatchUp.
struct DynSyncState
{
    int32_t correctionMs;
    int32_t correctionPending;
};
DynSyncState gSync;

float Clamp(float v, float lo, float hi)
{
    if (!(v >= lo)) // a NaN takes the low end
        return lo;
    // Example: Clamp(700, -600, 600) gives 600.
    return v > hi ? hi : v;
}

// (v - lo) times the range's reciprocal: the linear velocity, the car's engine and signed
// values and the steering difference.
uint16_t Quantise(float v, float lo, float hi)
{
    v = Clamp(v, lo, hi);
    // The code spans 0.5 (at lo) to 65534.5 (at hi) before bz_FloatToInt. The unpackers invert it
    // as code * kUnit * (hi - lo) + lo. For instance, linear 0 gives (0 + 150) / 300 * 65534 =
    // 32767 (plus the 0.5), and code 32767 unpacks to 0.
    return static_cast<uint16_t>(bz_FloatToInt((v - lo) * (1.0f / (hi - lo)) * 65534.0f + 0.5f));
}

// (v - lo) divided by the range: the angular velocity and the wheels' values. Not the same
// codes as a product with the reciprocal, which comes one lower (or higher) for some values.
uint16_t QuantiseDivided(float v, float lo, float hi)
{
    v = Clamp(v, lo, hi);
    return static_cast<uint16_t>(bz_FloatToInt((v - lo) / (hi - lo) * 65534.0f + 0.5f));
}

float AngularLimit(float step)
{
    // A step of zero, negative or NaN falls back to 0.04, so the division never uses it.
    if (!(step > 0.0f))
        step = 0.04f;
    // h = (pi/2) / step / 2. With step 0.04 that is 39.27 * 0.5 = 19.63, so angular velocities are
    // clamped to about +/-19.63.
    return 1.5707964f / step * 0.5f;
}

// Least significant byte first, as every multi-byte field of the records.
void Put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Put32(uint8_t *p, int32_t v)
{
    // Goes through uint32_t so that the shifts of a negative value are well defined; Get32 casts
    // back.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t Get32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

void PutAngular(uint8_t *p, const bzV3 &w)
{
    // Packing and unpacking read the same global step, so the code of an angular velocity is only
    // meaningful to a reader with the same bzgPhysTimeStep.
    const float s = bzgPhysTimeStep;
    Put16(p, bz_DynSync_PackAngular(w.x, s));
    Put16(p + 2, bz_DynSync_PackAngular(w.y, s));
    Put16(p + 4, bz_DynSync_PackAngular(w.z, s));
}
bzV3 GetAngular(const uint8_t *p)
{
    const float s = bzgPhysTimeStep;
    return bzV3{bz_DynSync_UnpackAngular(Get16(p), s), bz_DynSync_UnpackAngular(Get16(p + 2), s),
                bz_DynSync_UnpackAngular(Get16(p + 4), s)};
}
void PutLinear(uint8_t *p, const bzV3 &v)
{
    Put16(p, bz_DynSync_PackLinear(v.x));
    Put16(p + 2, bz_DynSync_PackLinear(v.y));
    Put16(p + 4, bz_DynSync_PackLinear(v.z));
}
bzV3 GetLinear(const uint8_t *p)
{
    return bzV3{bz_DynSync_UnpackLinear(Get16(p)), bz_DynSync_UnpackLinear(Get16(p + 2)),
                bz_DynSync_UnpackLinear(Get16(p + 4))};
}

// Rotation (8 bytes) then position (12).
void PutPlacement(uint8_t *rotation, uint8_t *position, const bzM34 *m)
{
    uint16_t q[4];
    bzRows::PackRotation16(m->row, q);
    for (int i = 0; i < 4; ++i)
        Put16(rotation + 2 * i, q[i]);
    // Row 3 of the matrix is the position; rows 0-2 feed the 4 x u16 rotation above.
    Put32(position, bz_PackFloatS32(m->row[3].x, kPositionRange));
    Put32(position + 4, bz_PackFloatS32(m->row[3].y, kPositionRange));
    Put32(position + 8, bz_PackFloatS32(m->row[3].z, kPositionRange));
}
void GetPlacement(const uint8_t *rotation, const uint8_t *position, bzM34 *m)
{
    uint16_t q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = Get16(rotation + 2 * i);
    bzRows::UnpackQuat16(q, m->row);
    m->row[3].x = bz_UnpackFloatS32(Get32(position), kPositionRange);
    m->row[3].y = bz_UnpackFloatS32(Get32(position + 4), kPositionRange);
    m->row[3].z = bz_UnpackFloatS32(Get32(position + 8), kPositionRange);
}

bool IsSingle(const BZDObject *b)
{
    // Single only with no children, no parent and none of the three joint pointers set; any of
    // them makes HierarchyToBuffer write node records instead.
    return !b->firstChild && !b->parent && !b->worldJoint && !b->parentJoint && !b->secondJoint;
}

// The placement packed: the main matrix, or the start transform with BZ_DYNSYNC_TO_SECOND.
const bzM34 *Placement(const BZDObject *b, uint32_t options)
{
    // Also falls back to the start transform when the body has no main matrix, so a body without
    // transform still packs.
    if ((options & BZ_DYNSYNC_TO_SECOND) || !b->transform)
        return &b->startTransform;
    return b->transform;
}

// The body that placement reads write: the start transform with BZ_DYNSYNC_TO_SECOND.
bzM34 *Target(BZDObject *b, uint32_t options)
{
    // Must choose the same matrix as Placement, so that a record written and read with the same
    // options lands where it was taken from.
    if ((options & BZ_DYNSYNC_TO_SECOND) || !b->transform)
        return &b->startTransform;
    return b->transform;
}

int32_t WriteNode(const BZDObject *b, uint8_t id, uint8_t siblingBit, uint8_t *out, int32_t room,
                  uint32_t options)
{
    if (room < BZ_DYNSYNC_NODE_SIZE)
        return -1;
    // Zeroing fills bytes 22-23 (the 2-byte gap between rotation and position) and keeps the low
    // four flag bits 0, which ReadNode needs to treat it as a full node.
    std::memset(out, 0, BZ_DYNSYNC_NODE_SIZE);
    // Node layout: 0 flags, 1 id, 2-7 angular, 8-13 linear, 14-21 rotation, 24-35 position.
    out[0] = static_cast<uint8_t>(siblingBit | (b->firstChild ? BZ_DYNSYNC_NODE_CHILDREN : 0));
    out[1] = id;
    PutAngular(out + 2, b->angularVelocity);
    PutLinear(out + 8, b->linearVelocity);
    PutPlacement(out + 14, out + 24, Placement(b, options));
    int32_t used = BZ_DYNSYNC_NODE_SIZE;
    int32_t childId = 1;
    // Children follow their parent immediately, depth first, with ids from 1. Every child but the
    // last carries the sibling bit. Example: a root with two leaf children takes 3 x 36 = 108
    // bytes.
    for (const BZDObject *c = b->firstChild; c; c = c->nextSibling, ++childId)
    {
        // A node id is one byte, so a 256th child cannot be named and the whole write fails.
        if (childId > 255)
            return -1;
        const uint8_t bit = c->nextSibling ? BZ_DYNSYNC_NODE_SIBLING : 0;
        const int32_t n =
            WriteNode(c, static_cast<uint8_t>(childId), bit, out + used, room - used, options);
        if (n < 0)
            return -1;
        used += n;
    }
    return used;
}

// 0 for a root, else the body's place among its parent's children from 1 (0 past 255).
uint8_t NodeIdOf(const BZDObject *b)
{
    if (!b->parent)
        return 0;
    int32_t i = 1;
    for (const BZDObject *c = b->parent->firstChild; c && c != b; c = c->nextSibling)
        ++i;
    return i <= 255 ? static_cast<uint8_t>(i) : 0;
}

BZDObject *ChildWithId(BZDObject *b, uint8_t id)
{
    // A null body (its parent absent) or id 0 gives null, so the record and its subtree are still
    // consumed but applied to nothing.
    if (!b || id == 0)
        return nullptr;
    int32_t i = 1;
    for (BZDObject *c = b->firstChild; c; c = c->nextSibling, ++i)
        if (i == id)
            return c;
    return nullptr;
}

// One node and its children; body null reads without applying. -1 when short or too deep. The
// placement is written as the record holds it, without an overlap test
// (bz_DynSync_ApplyReceived in DynSyncObjects.cpp says why).
int32_t ReadNode(const uint8_t *in, int32_t length, BZDObject *body, uint32_t options,
                 int32_t depth)
{
    if (length < 1 || depth > kMostDepth)
        return -1;
    // A first byte with any of the low four bits set is a one-byte node: it is skipped before the
    // 36-byte length check.
    if (in[0] & 0x0F)
        return 1;
    if (length < BZ_DYNSYNC_NODE_SIZE)
        return -1;
    if (body)
    {
        // Velocities are written only when asked for; the placement always is.
        if (options & BZ_DYNSYNC_VELOCITIES)
        {
            body->angularVelocity = GetAngular(in + 2);
            body->linearVelocity = GetLinear(in + 8);
        }
        GetPlacement(in + 14, in + 24, Target(body, options));
    }
    int32_t used = BZ_DYNSYNC_NODE_SIZE;
    if (!(in[0] & BZ_DYNSYNC_NODE_CHILDREN))
        return used;
    for (;;)
    {
        // The child's flags and id must be present before recursing. The flags are kept to learn
        // afterwards whether another sibling follows.
        if (used + 2 > length)
            return -1;
        const uint8_t flags = in[used];
        BZDObject *child = ChildWithId(body, in[used + 1]);
        const int32_t n = ReadNode(in + used, length - used, child, options, depth + 1);
        // Nodes already read have been applied to their bodies by the time a later shortfall
        // returns -1.
        if (n < 0)
            return -1;
        used += n;
        if (!(flags & BZ_DYNSYNC_NODE_SIBLING))
            return used;
    }
}

// Copies each body's start transform into its main one, through the tree.
void SecondToMain(BZDObject *b, int32_t depth)
{
    // Bodies without a main matrix are skipped, but their children are still visited.
    if (depth > kMostDepth)
        return;
    if (b->transform)
        *b->transform = b->startTransform;
    for (BZDObject *c = b->firstChild; c; c = c->nextSibling)
        SecondToMain(c, depth + 1);
}

bool Minimal(uint8_t messageFlags)
{
    // The form is the low three bits of the message flags; value 3 is the minimal one.
    return (messageFlags & BZ_DYNSYNC_FORM_MASK) == BZ_DYNSYNC_FORM_MINIMAL;
}

// The records of several bodies have no short form: such a message (from another machine, so
// bad data, not a fault of this one) is reported under the operation's name, refused and
// changes nothing.
void RefuseSeveralBodies(const char *operation, const char *text)
{
    bz_ReportRefusal(BZ_ERROR_UNSUPPORTED, operation, "%s", text);
}

uint16_t PackSigned600(float v)
{
    return Quantise(v, -600.0f, 600.0f);
}
float UnpackSigned600(uint16_t code)
{
    // Inverse of Quantise over -600 to 600: code 32767 gives 0.
    return static_cast<float>(code) * kUnit * 1200.0f - 600.0f;
}
} // namespace

uint16_t bz_DynSync_PackLinear(float v)
{
    return Quantise(v, -150.0f, 150.0f);
}

float bz_DynSync_UnpackLinear(uint16_t code)
{
    return static_cast<float>(code) * kUnit * 300.0f - 150.0f;
}

uint16_t bz_DynSync_PackAngular(float v, float step)
{
    const float h = AngularLimit(step);
    return QuantiseDivided(v, -h, h);
}

float bz_DynSync_UnpackAngular(uint16_t code, float step)
{
    const float h = AngularLimit(step);
    return static_cast<float>(code) * kUnit * 2.0f * h - h;
}

int32_t HierarchyToBuffer(const BZDObject *body, uint8_t *buffer, int32_t room,
                          uint8_t *messageFlags, uint32_t options)
{
    // Single-record layout: 0-5 angular, 6-11 linear, 12-19 rotation, 20-31 position.
    if (!body || !buffer)
        return -1;
    if (IsSingle(body))
    {
        if (room < BZ_DYNSYNC_SINGLE_SIZE)
            return -1;
        PutAngular(buffer, body->angularVelocity);
        PutLinear(buffer + 6, body->linearVelocity);
        PutPlacement(buffer + 12, buffer + 20, Placement(body, options));
        if (messageFlags)
            *messageFlags = static_cast<uint8_t>(*messageFlags | BZ_DYNSYNC_SINGLE);
        return BZ_DYNSYNC_SINGLE_SIZE;
    }
    if (messageFlags)
        *messageFlags = static_cast<uint8_t>(*messageFlags & ~BZ_DYNSYNC_SINGLE);
    // The root node carries the body's own id among its siblings (0 for a root body), which
    // BufferToHierarchy checks against the body it reads into.
    return WriteNode(body, NodeIdOf(body), 0, buffer, room, options);
}

int32_t BufferToHierarchy(const uint8_t *buffer, int32_t length, BZDObject *body, uint32_t options,
                          uint8_t messageFlags)
{
    if (!buffer || !body || length < 0)
        return -1;
    if (messageFlags & BZ_DYNSYNC_SINGLE)
    {
        bzM34 *target = Target(body, options);
        // The minimal single form is rotation (0-7) and position (8-19) only: velocities stay
        // untouched whatever the options.
        if (Minimal(messageFlags))
        {
            if (length < BZ_DYNSYNC_MINIMAL_SIZE)
                return -1;
            GetPlacement(buffer, buffer + 8, target);
            // Both option bits are required; BZ_DYNSYNC_SECOND_TO_MAIN alone copies nothing.
            if ((options & kSecondToMain) == kSecondToMain)
                SecondToMain(body, 0);
            return BZ_DYNSYNC_MINIMAL_SIZE;
        }
        if (length < BZ_DYNSYNC_SINGLE_SIZE)
            return -1;
        if (options & BZ_DYNSYNC_VELOCITIES)
        {
            body->angularVelocity = GetAngular(buffer);
            body->linearVelocity = GetLinear(buffer + 6);
        }
        GetPlacement(buffer + 12, buffer + 20, target);
        if ((options & kSecondToMain) == kSecondToMain)
            SecondToMain(body, 0);
        return BZ_DYNSYNC_SINGLE_SIZE;
    }
    if (Minimal(messageFlags))
    {
        RefuseSeveralBodies("BufferToHierarchy", kNotDone);
        return -1;
    }
    if (length < 2)
        return -1;
    // The root record must be this body's.
    if (buffer[1] != NodeIdOf(body))
        return -1;
    const int32_t n = ReadNode(buffer, length, body, options, 0);
    // The copy into the main matrices happens only after a complete read.
    if (n >= 0 && (options & kSecondToMain) == kSecondToMain)
        SecondToMain(body, 0);
    return n;
}

int32_t GetBufferSize(const uint8_t *buffer, int32_t length, uint8_t messageFlags)
{
    if (!buffer)
        return -1;
    if (messageFlags & BZ_DYNSYNC_SINGLE)
    {
        const int32_t size =
            Minimal(messageFlags) ? BZ_DYNSYNC_MINIMAL_SIZE : BZ_DYNSYNC_SINGLE_SIZE;
        return length >= size ? size : -1;
    }
    if (Minimal(messageFlags))
    {
        RefuseSeveralBodies("GetBufferSize", kNotDone);
        return -1;
    }
    // Options 0 and no body: ReadNode only counts bytes, including skipped one-byte nodes.
    return ReadNode(buffer, length, nullptr, 0, 0);
}

float BufferGetRootZVel(const uint8_t *buffer, int32_t length, uint8_t messageFlags)
{
    // Multi-body buffers give 0 after a refusal report; a null buffer gives 0 without one.
    if (buffer && !(messageFlags & BZ_DYNSYNC_SINGLE))
    {
        RefuseSeveralBodies("BufferGetRootZVel", kToDo);
        return 0.0f;
    }
    if (!buffer || Minimal(messageFlags) || length < BZ_DYNSYNC_SINGLE_SIZE)
        return 0.0f;
    bzM34 m{};
    GetPlacement(buffer + 12, buffer + 20, &m);
    const bzV3 v = GetLinear(buffer + 6);
    // Dot product of the unpacked linear velocity with the third rotation row. The position is
    // unpacked into m but not used.
    return v.x * m.row[2].x + v.y * m.row[2].y + v.z * m.row[2].z;
}

void bz_DynSync_PackVehicle(const bzDynSyncCar *car, uint8_t *out)
{
    if (!car || !out)
        return;
    // Car record: 0-1 engine, 2-3 speed, 4-11 wheel speeds, 12-19 wheel values, 20 input A, 21
    // input B with E in bit 7, 22-23 steering, 24 gear, 25 flags.
    Put16(out, Quantise(car->engine, 0.0f, 2000.0f));
    Put16(out + 2, PackSigned600(car->speed));
    for (int i = 0; i < 4; ++i)
    {
        Put16(out + 4 + 2 * i, PackSigned600(car->wheelSpeed[i]));
        const float max = car->wheelMax[i];
        // Wheel values are scaled by their own wheelMax, which is not in the record. A wheel with
        // wheelMax 0 or less packs as 0.
        Put16(out + 12 + 2 * i, max > 0.0f ? QuantiseDivided(car->wheelValue[i], 0.0f, max) : 0);
    }
    // Input A uses 0-254, input B 0-126 in seven bits. Example: B = 0.5 gives 63.5 before
    // bz_FloatToInt, and bit 7 carries E as on/off.
    out[20] = static_cast<uint8_t>(bz_FloatToInt(Clamp(car->input[0], 0.0f, 1.0f) * 254.0f + 0.5f));
    out[21] = static_cast<uint8_t>(bz_FloatToInt(Clamp(car->input[1], 0.0f, 1.0f) * 126.0f + 0.5f) |
                                   (car->input[4] != 0.0f ? 0x80 : 0));
    uint16_t steer = 0;
    if (car->flags & BZ_DYNSYNC_CAR_DIFFERENCE)
        steer = Quantise(car->input[3] - car->input[2], -1.0f, 1.0f);
    else if (!(car->flags & BZ_DYNSYNC_CAR_NO_STEERING))
        steer = static_cast<uint16_t>(
            (bz_Pack14(car->steering, -car->steeringLimit, car->steeringLimit) & 0x3FFF) |
            (car->input[2] != 0.0f ? 0x8000 : 0) | (car->input[3] != 0.0f ? 0x4000 : 0));
    Put16(out + 22, steer);
    out[24] = car->gear;
    out[25] = car->flags;
}

void bz_DynSync_UnpackVehicle(const uint8_t *in, bzDynSyncCar *car)
{
    if (!in || !car)
        return;
    // The receiving car must already hold wheelMax and steeringLimit, since wheel values and
    // steering are scaled by them here.
    car->engine = static_cast<float>(Get16(in)) * kUnit * 2000.0f;
    car->speed = UnpackSigned600(Get16(in + 2));
    for (int i = 0; i < 4; ++i)
    {
        car->wheelSpeed[i] = UnpackSigned600(Get16(in + 4 + 2 * i));
        car->wheelValue[i] = static_cast<float>(Get16(in + 12 + 2 * i)) * kUnit * car->wheelMax[i];
    }
    car->input[0] = static_cast<float>(in[20]) / 254.0f;
    car->input[1] = static_cast<float>(in[21] & 0x7F) / 126.0f;
    car->input[4] = (in[21] & 0x80) ? 1.0f : 0.0f;
    car->gear = in[24];
    car->flags = in[25];
    const uint16_t steer = Get16(in + 22);
    // Decided by the flags just read from byte 25. A negative difference becomes C, a positive one
    // D. Example: C 0.3, D 0 packs as -0.3 and comes back as C 0.3, D 0.
    if (car->flags & BZ_DYNSYNC_CAR_DIFFERENCE)
    {
        const float d = static_cast<float>(steer) * kUnit * 2.0f - 1.0f;
        car->input[2] = d < 0.0f ? -d : 0.0f;
        car->input[3] = d > 0.0f ? d : 0.0f;
    }
    else if (!(car->flags & BZ_DYNSYNC_CAR_NO_STEERING))
    {
        car->steering = bz_Unpack14(steer, -car->steeringLimit, car->steeringLimit);
        car->input[2] = (steer & 0x8000) ? 1.0f : 0.0f;
        car->input[3] = (steer & 0x4000) ? 1.0f : 0.0f;
    }
}

uint8_t bz_DynSync_PackVehicleControls(const bzDynSyncCar *car)
{
    if (!car)
        return 0;
    const int32_t s = bz_Pack30(car->steering, -car->steeringLimit, car->steeringLimit);
    // Only the low five bits of the bz_Pack30 code are kept. Inputs A, B and E survive only as on
    // or off.
    return static_cast<uint8_t>((s & 0x1F) | (car->input[0] != 0.0f ? 0x20 : 0) |
                                (car->input[1] != 0.0f ? 0x40 : 0) |
                                (car->input[4] != 0.0f ? 0x80 : 0));
}

void bz_DynSync_UnpackVehicleControls(uint8_t code, bzDynSyncCar *car)
{
    if (!car)
        return;
    const float max = car->steeringLimit;
    // Codes 0 to 30 map to -max to max: code 15 gives 0, code 30 gives max.
    const float s = -max + 2.0f * max * static_cast<float>(code & 0x1F) / 30.0f;
    car->steering = s;
    car->input[0] = (code & 0x20) ? 1.0f : 0.0f;
    car->input[1] = (code & 0x40) ? 1.0f : 0.0f;
    car->input[4] = (code & 0x80) ? 1.0f : 0.0f;
    car->input[2] = 0.0f;
    car->input[3] = 0.0f;
    // Inputs C and D are otherwise left 0. With the difference flag (from car->flags, which the
    // caller must set, as the byte does not carry it) one of them becomes (s/max)^2. Example: code
    // 30 gives s = max, so input[2] = 1.
    if ((car->flags & BZ_DYNSYNC_CAR_DIFFERENCE) && max > 0.0f)
    {
        const float f = s * s / (max * max);
        if (s >= 0.0f)
            car->input[2] = f;
        else
            car->input[3] = f;
    }
}

int32_t bz_DynSync_DeltaEncode(const uint8_t *data, const uint8_t *base, int32_t n, uint8_t *out,
                               int32_t room)
{
    // n = 0 needs no pointers and gives 0 bits.
    if (n < 0 || (n > 0 && (!data || !base || !out)))
        return -1;
    int32_t used = 0;
    for (int32_t block = 0; block < n; block += 8)
    {
        if (used >= room)
            return -1;
        // The mask is written first and filled while the block's differing bytes are appended
        // after it.
        uint8_t &mask = out[used++];
        mask = 0;
        for (int32_t i = 0; i < 8 && block + i < n; ++i)
        {
            if (data[block + i] == base[block + i])
            {
                mask = static_cast<uint8_t>(mask | (1u << i));
                continue;
            }
            if (used >= room)
                return -1;
            out[used++] = data[block + i];
        }
    }
    // The length is returned in bits. Example: 10 bytes differing from the base only at byte 3
    // give mask 0xF7, the byte, then mask 0x03 for bytes 8-9: 3 bytes, 24 bits.
    return used * 8;
}

int32_t bz_DynSync_DeltaDecode(const uint8_t *in, int32_t bits, const uint8_t *base, int32_t n,
                               uint8_t *out)
{
    if (n < 0 || bits < 0 || (n > 0 && (!in || !base || !out)))
        return -1;
    // A bit count that is not a multiple of 8 is truncated to whole bytes.
    const int32_t length = bits / 8;
    int32_t used = 0;
    for (int32_t block = 0; block < n; block += 8)
    {
        if (used >= length)
            return -1;
        const uint8_t mask = in[used++];
        for (int32_t i = 0; i < 8 && block + i < n; ++i)
        {
            if (mask & (1u << i))
                out[block + i] = base[block + i];
            else if (used < length)
                out[block + i] = in[used++];
            else
                return -1;
        }
    }
    // Every byte of the stream must be used exactly. On -1, out may already hold part of the
    // result.
    return used == length ? n : -1;
}

void bz_DynSync_SetCorrectionTime(int32_t ms)
{
    gSync.correctionMs = ms;
    gSync.correctionPending = 1;
}

void bz_DynSync_LowerCorrectionTime(int32_t ms)
{
    // An earlier pending time wins, so the correction goes back to the oldest corrected step.
    if (gSync.correctionPending && gSync.correctionMs <= ms)
        return;
    bz_DynSync_SetCorrectionTime(ms);
}

int32_t bz_DynSync_StepsToCatchUp(int32_t nextStepMs)
{
    if (!gSync.correctionPending)
        return 0;
    // The pending time is cleared even when no steps result.
    gSync.correctionPending = 0;
    // Computed in 64 bits so that the difference of two extreme int32 times cannot overflow.
    // Example: correction 1000, next step 1130, period 40: 130 / 40 = 3 steps; at 1200 it would be
    // 5, capped to 4.
    const int64_t behind = static_cast<int64_t>(nextStepMs) - gSync.correctionMs;
    if (behind <= 0)
        return 0;
    const int64_t step = bzgMech.period > 0 ? bzgMech.period : kStepMs;
    const int64_t steps = behind / step;
    return static_cast<int32_t>(steps < kMostCatchUp ? steps : kMostCatchUp);
}

void bz_DynSync_ReadVehicle(const bzDynVehicle *car, bzDynSyncCar *out)
{
    if (!car || !out)
        return;
    *out = bzDynSyncCar{};
    out->engine = car->drive ? car->drive->engineSpeed : 0.0f;
    out->speed = car->driveSpin;
    for (int i = 0; i < 4; ++i)
    {
        out->wheelSpeed[i] = car->wheelSpin[i];
        out->wheelValue[i] = car->suspPrev[i];
        out->wheelMax[i] = car->suspLength[i];
    }
    out->input[0] = car->throttle;
    out->input[1] = car->brake;
    out->input[2] = car->steerLeft;
    out->input[3] = car->steerRight;
    out->input[4] = car->handbrake;
    out->steering = car->steerCurvature;
    out->steeringLimit = car->maxCurvature;
    // Through int8_t, so a gear of -1 is stored as 255; bz_DynSync_WriteVehicle casts it back to
    // -1.
    out->gear = static_cast<uint8_t>(static_cast<int8_t>(car->drive ? car->drive->gear : 0));
    // Only the low byte of the car flags travels.
    out->flags = static_cast<uint8_t>(car->carFlags & 0xFF);
}

void bz_DynSync_WriteVehicle(const bzDynSyncCar *in, bzDynVehicle *car)
{
    if (!in || !car)
        return;
    // Without a drive, the engine speed and gear of the record are dropped. The steering limit and
    // wheelMax are never written back.
    if (car->drive)
    {
        car->drive->engineSpeed = in->engine;
        car->drive->gear = static_cast<int8_t>(in->gear);
    }
    car->driveSpin = in->speed;
    for (int i = 0; i < 4; ++i)
    {
        car->wheelSpin[i] = in->wheelSpeed[i];
        car->suspPrev[i] = in->wheelValue[i];
    }
    car->throttle = in->input[0];
    car->brake = in->input[1];
    car->steerLeft = in->input[2];
    car->steerRight = in->input[3];
    car->handbrake = in->input[4];
    car->steerCurvature = in->steering;
}
