// Dynamics synchronisation: packs the state of bodies (one body, or a hierarchy of jointed
// bodies) and of cars into compact little-endian fixed-point records for other machines, codes
// a record against an earlier one byte by byte, and times the catching-up of corrections. The
// network session never connects here: the senders return at once and a message of a type that
// was never registered fails with 128, so only the packing and the idle paths run.
//
// Records (every multi-byte field little-endian):
// - single body, 32 bytes: angular velocity (3 x u16), linear velocity (3 x u16), rotation
//   (4 x u16 quaternion), position (3 x i32); message flag bit 6 marks it. Its minimal form is
//   20 bytes: rotation and position.
// - hierarchy node, 36 bytes: flags (bit 7 children follow, bit 6 a sibling follows, low four
//   bits 0, else the node is that one byte), node id (0 the root, child i of a body i + 1),
//   angular and linear velocity, rotation, 2 bytes of 0, position.
// - car, 26 bytes (bzDynSyncCar).
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct BZDObject;

enum : int32_t
{
    BZ_DYNSYNC_SINGLE_SIZE = 32,
    BZ_DYNSYNC_MINIMAL_SIZE = 20,
    BZ_DYNSYNC_NODE_SIZE = 36,
    BZ_DYNSYNC_CAR_SIZE = 26,
    BZ_DYNSYNC_NOT_REGISTERED = 128, // a send of a message type the network layer does not know
};

// Message flag bits (byte 4 of a message).
enum : uint8_t
{
    BZ_DYNSYNC_FORM_MASK = 0x7,
    BZ_DYNSYNC_FORM_MINIMAL = 3,
    BZ_DYNSYNC_CAR_DATA = 0x20,
    BZ_DYNSYNC_SINGLE = 0x40,
    BZ_DYNSYNC_EXTRA = 0x80,
};

// Node flag bits.
enum : uint8_t
{
    BZ_DYNSYNC_NODE_CHILDREN = 0x80,
    BZ_DYNSYNC_NODE_SIBLING = 0x40,
};

// Reading options of BufferToHierarchy.
enum : uint32_t
{
    BZ_DYNSYNC_TO_SECOND = 2,  // rotation and position into the body's start transform
    BZ_DYNSYNC_VELOCITIES = 4, // a single-body record also sets the velocities
};

// Car flags (byte 25 of the car record).
enum : uint8_t
{
    BZ_DYNSYNC_CAR_NO_STEERING = 4,
    BZ_DYNSYNC_CAR_DIFFERENCE = 8, // inputs C and D travel as one signed difference
};

// What the car record carries of a car's vehicle dynamics.
struct bzDynSyncCar
{
    float engine;        // 0 to 2000
    float speed;         // -600 to 600
    float wheelSpeed[4]; // -600 to 600
    float wheelValue[4]; // 0 to wheelMax
    float wheelMax[4];
    float input[5]; // A, B, C, D, E
    float steering;
    float steeringLimit;
    uint8_t gear;
    uint8_t flags;
};

// Quantisation. Angular velocity is clamped to +/-h, h = (pi/2) / step x 0.5, with step the
// physics time step.
uint16_t bz_DynSync_PackLinear(float v);
float bz_DynSync_UnpackLinear(uint16_t code);
uint16_t bz_DynSync_PackAngular(float v, float step);
float bz_DynSync_UnpackAngular(uint16_t code, float step);

// Writes the body (and its children) into buffer; the bytes written, or -1 when room runs out
// (or a body has more than 255 children). A body without children, parent or joints is a
// single-body record and sets BZ_DYNSYNC_SINGLE in *messageFlags.
int32_t HierarchyToBuffer(const BZDObject *body, uint8_t *buffer, int32_t room,
                          uint8_t *messageFlags);
// Reads records made by HierarchyToBuffer (length bytes at most) into the body and its
// children; the bytes read, or -1 when the buffer is short, the root's node id is not the
// body's, or the form is not supported (minimal multi-body). A child record whose id no child
// has is consumed unread.
int32_t BufferToHierarchy(const uint8_t *buffer, int32_t length, BZDObject *body, uint32_t options,
                          uint8_t messageFlags);
// The bytes of the records, or -1 when they run past length or the form is not supported.
int32_t GetBufferSize(const uint8_t *buffer, int32_t length, uint8_t messageFlags);
// A single-body record's vertical velocity (its linear velocity along the rotation's third
// row); 0 for the minimal form and for anything else.
float BufferGetRootZVel(const uint8_t *buffer, int32_t length, uint8_t messageFlags);

// The car record and the minimal form's control byte (bits 0-4 steering 0 to 30, bit 5 input
// A, bit 6 input B, bit 7 input E).
void bz_DynSync_PackVehicle(const bzDynSyncCar *car, uint8_t *out);
void bz_DynSync_UnpackVehicle(const uint8_t *in, bzDynSyncCar *car);
uint8_t bz_DynSync_PackVehicleControls(const bzDynSyncCar *car);
void bz_DynSync_UnpackVehicleControls(uint8_t code, bzDynSyncCar *car);

// Byte delta coding of n bytes against a base of n: blocks of 8, each a mask byte (bit i: byte
// i equals the base's) and the bytes that differ. The encoder gives the length in bits, or -1
// when room is short; the decoder takes the length in bits and gives the bytes of data it
// restored (n), or -1 when the stream is short or long.
int32_t bz_DynSync_DeltaEncode(const uint8_t *data, const uint8_t *base, int32_t n, uint8_t *out,
                               int32_t room);
int32_t bz_DynSync_DeltaDecode(const uint8_t *in, int32_t bits, const uint8_t *base, int32_t n,
                               uint8_t *out);

// Catching up: a received correction names its time (ms); the steps between it and the next
// step's time, at most 4, 0 when none is pending. The pending time is cleared.
void bz_DynSync_SetCorrectionTime(int32_t ms);
int32_t bz_DynSync_StepsToCatchUp(int32_t nextStepMs);

// The network session's state (3 connected): 0, for no session runs here.
int32_t bz_DynSync_NetworkState();
// A message of the named type: BZ_DYNSYNC_NOT_REGISTERED unless the type was registered.
int32_t bz_DynSync_Send(const char *type, const uint8_t *message, int32_t length);
// 1 when they sent, 0 otherwise (nothing unless the session is connected).
int32_t bz_DynSync_SendStates();
int32_t bz_DynSync_SendTimeSync();
