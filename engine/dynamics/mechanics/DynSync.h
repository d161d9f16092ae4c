// Dynamics synchronisation: packs the state of bodies (one body, or a hierarchy of jointed
// bodies) and of cars into compact little-endian fixed-point records for other machines, codes
// a record against an earlier one byte by byte, times the catching-up of corrections, and
// exchanges states and clock readings with the other machines of a network session through the
// calls the program lends it. The game never starts a session: the senders then return at once
// and a message of a type that was never registered fails with 128.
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
struct bzDynPool;
struct bzLump;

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
    BZ_DYNSYNC_EXTRA_KIND = 0x18, // extra data present: the kind its sender gave it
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
    BZ_DYNSYNC_SECOND_TO_MAIN = 1, // with BZ_DYNSYNC_TO_SECOND: the main matrix copied from it
    BZ_DYNSYNC_TO_SECOND = 2,      // rotation and position into (packing: from) the start transform
    BZ_DYNSYNC_VELOCITIES = 4,     // a single-body record also sets the velocities
    // A whole state put back: velocities, and the placement into the dynamics matrix that the
    // step moves on from, copied into the render matrix.
    BZ_DYNSYNC_WHOLE_STATE =
        BZ_DYNSYNC_VELOCITIES | BZ_DYNSYNC_TO_SECOND | BZ_DYNSYNC_SECOND_TO_MAIN,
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
// single-body record and sets BZ_DYNSYNC_SINGLE in *messageFlags. The placement is read from
// each body's main matrix, or its start transform with BZ_DYNSYNC_TO_SECOND in options.
int32_t HierarchyToBuffer(const BZDObject *body, uint8_t *buffer, int32_t room,
                          uint8_t *messageFlags, uint32_t options = 0);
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

// Catching up: a received correction names its time (ms); the whole mechanics steps (of its
// period) between it and the next step's time, at most 4, 0 when none is pending. The pending
// time is cleared.
void bz_DynSync_SetCorrectionTime(int32_t ms);
int32_t bz_DynSync_StepsToCatchUp(int32_t nextStepMs);
// A received state taken under a step (ms): the pending correction time is lowered to it, or
// set to it when none is pending, so that the next frame goes back to the earliest step that
// a received state corrects.
void bz_DynSync_LowerCorrectionTime(int32_t ms);

// ---------------------------------------------------------------------------------------------
// The network. The dynamics do not reach the network session themselves: the program lends
// them its calls through this table (bz_DynSync_SetNetwork), and bz_DynSync_Init registers the
// four message types through it once the session layer runs. Without a table, or before the
// registration, the state is 0, nothing is registered and a send fails with 128.
//
// Message types: "bzNmDynbase" (bz_DynSync_OnDynBase) and "Dyn Diff" (bz_DynSync_OnDynDiff),
// variable size, at least 80 ms between two sends; "bzNmTimesync" (bz_DynSync_OnTimeSync), 20
// bytes, fixed size;
// "bzNmTimeadjustment" (bz_DynSync_OnTimeAdjustment), variable size. Bytes 0-3 of a message
// are the layer's header (byte 2 a variable message's length; a fixed one's payload starts at
// byte 2).
typedef void (*bzDynSyncHandler)(const void *sender, const uint8_t *message, int32_t length);
struct bzDynSyncNetwork
{
    int32_t (*state)();         // 3: in a session
    uint32_t (*sessionFlags)(); // bit 0: this machine hosts the session
    // Registers a type by name with its handler, size (the whole message, or the least),
    // options (bit 2 fixed size) and the least time between two sends of it (ms, 0 for none);
    // 0 or the layer's error.
    int32_t (*registerType)(const char *name, bzDynSyncHandler handler, int32_t size,
                            uint8_t options, uint32_t minInterval);
    // Sends the whole message, at most BZ_DYNSYNC_MESSAGE_ROOM bytes (the layer writes bytes
    // 0-1, and byte 2 of a variable one below 256 bytes; the handler gets the rest as sent, with
    // the length sent) to the member, or with null to the session (from the host) or the host
    // (from the others); 0 or the layer's error.
    int32_t (*send)(const char *type, const void *member, const uint8_t *message, int32_t length);
    // The session's members after the given one (null: the first), with their ids and flags
    // (bit 0 this machine, bit 1 leaving); null after the last.
    const void *(*nextMember)(const void *after, int32_t *id, uint32_t *flags);
    // A member's id, or -1.
    int32_t (*memberId)(const void *member);
};
void bz_DynSync_SetNetwork(const bzDynSyncNetwork *network);
// Makes the pool of received-message buffers (BZ_DYNSYNC_MESSAGE_ROOM bytes each, 16 in its
// first block, 2 more with each growth) unless it is there already, then registers the four
// message types (the first failure is returned, and a pool made by this call is freed again;
// 128 without a table to register through) and installs the default accept and fill hooks; 0,
// or 14 when the pool cannot be made (nothing is then registered).
int32_t bz_DynSync_Init();
// Every synchronised object gives its received-message buffers back (its received messages
// are gone; its id and history stay), the pool is freed, and the registration and the
// members' time-sync values are forgotten. The dynamics' shut-down calls it.
void bz_DynSync_Shutdown();
// The pool of received-message buffers: made by bz_DynSync_Init, null before it and after
// bz_DynSync_Shutdown.
bzDynPool *bz_DynSync_MessagePool();

// The network session's state (3 connected): 0 without a table.
int32_t bz_DynSync_NetworkState();
uint32_t bz_DynSync_SessionFlags();
// A message of the named type to the session (or the host): BZ_DYNSYNC_NOT_REGISTERED unless
// the type was registered, else the layer's answer.
int32_t bz_DynSync_Send(const char *type, const uint8_t *message, int32_t length);
// 1 when they sent, 0 otherwise (nothing unless the session is connected). The states: each
// synchronised object with an id sends its next message (bz_DynSync_NextMessage; differences
// while every member reports a time-sync value of 0 or more) when the fill hook lets it. The
// time sync: at most every 80 ms of the real-time clock; the host sends to every member when
// the call is 40 ms or more late, else to the members of even and odd ids in turn (members of
// flags bit 0 or 1 skipped), each with its values; the others send one message to the host.
int32_t bz_DynSync_SendStates();
int32_t bz_DynSync_SendTimeSync();

// The time-sync message (20 bytes): bytes 2-3 u16 the sender's round trip to the receiver
// (ms, rounded, 0 to 65534), 4-7 its engine clock's time base (ms), 8-11 its mechanics time
// (ms), 12-15 the mechanics time of the last time-sync message it had from the receiver (0:
// none), 16-19 its time-sync value for the receiver (lowered by 5000 for each difference whose
// base it lacked, raised by 1000 up to 0 with each time-sync message it receives). Its handler
// (nothing without a sender or for fewer than 20 bytes) keeps, per member (index: the member's
// id on the host, 0 elsewhere), the round trip (the echo's age, smoothed 3:1), the time
// difference (the sender's mechanics time plus half the round trip less ours) and its least,
// the echo, and the value the sender reports; it writes "time_diff %f min time diff %f" to the
// debug text.
void bz_DynSync_OnTimeSync(const void *sender, const uint8_t *message, int32_t length);
struct bzDynSyncMemberTime
{
    int32_t heard; // time-sync messages received
    float roundTrip;
    float timeDiff;
    float minTimeDiff;
    int32_t echo;
    int32_t value;     // ours for the member (index 0 elsewhere: bz_DynSync_TimeSyncValue)
    int32_t peerValue; // the member's for us
};
// 0 and the record of index 0 to 32, else -1.
int32_t bz_DynSync_MemberTime(int32_t index, bzDynSyncMemberTime *out);
// On the host, lowers the sending member's time-sync value by amount: 1; 0 elsewhere or for an
// unknown sender (the caller lowers the single value then).
int32_t bz_DynSync_LowerMemberValue(const void *sender, int32_t amount);

// Outgoing state messages. A base message: bytes 0-3 the header (byte 2 the length, byte 3 the
// low byte of the object's synchronisation id), byte 4 the flags, the records (the hierarchy;
// for a car its 26-byte record, flag bit 5) and the time stamp (flag bit 7); its length, or -1
// for an object without id or body, or when room (or 255) is short.
int32_t bz_DynSync_BuildBase(bzLump *object, int32_t stampMs, uint8_t *out, int32_t room);
// The difference message of a message against a base of the same length and object, naming
// the base's step (byte 4 bit 0 when the forms agree, byte 5 the message's form byte, bytes
// 6-9 the step, then the delta stream of bytes 4 on); its length, or -1 when they do not pair
// or it would not be shorter than the message.
int32_t bz_DynSync_BuildDiff(const uint8_t *message, int32_t length, const uint8_t *base,
                             int32_t baseLength, int32_t baseStep, uint8_t *out, int32_t room);
// The object's next message for the step: with allowDiff, the difference against the last
// base it sent when that is shorter (*diff 1); else a new base stamped with the step, kept as
// the last sent. The length, or -1.
int32_t bz_DynSync_NextMessage(bzLump *object, int32_t step, int32_t allowDiff, uint8_t *out,
                               int32_t room, int32_t *diff);
// The synchronised objects with an id, in turn (null: the first); null after the last.
bzLump *bz_DynSync_NextObject(bzLump *after);
// The fill hook's answer for an outgoing message (non-zero: send it).
int32_t bz_DynSync_Fill(uint8_t *message, int32_t length);

// ---------------------------------------------------------------------------------------------
// Synchronised objects: lumps with bodies, each with a 16-bit synchronisation id, three history
// slots (a step id and the packed hierarchy) and three received messages (a receive step and
// the sender's time stamp), kept by this module from the first use until the object is
// forgotten or the module is reset. The received messages are kept in three buffers of the
// message pool (bz_DynSync_MessagePool) that the object takes when its first message comes,
// all three or none, and gives back when it is forgotten, the module is reset or the
// synchronisation shuts down. Nothing is received while the network layer is not started; the
// handlers below take messages as the network layer would hand them over.
//
// Messages: bytes 0-3 the network header (byte 2 the length, byte 3 the sender's id of the
// object), byte 4 the message flags, then the records; in the minimal form the root's vertical
// velocity byte and, with car data, the control byte follow; in the full form the 26-byte car
// record; then any extra bytes; with flag bit 7 the last 4 bytes are the time stamp (ms).
// A difference message: the header, byte 4 bit 0 (keep the base's form), byte 5 the form byte
// otherwise, bytes 6-9 the receive step of the base it codes against, then the delta stream of
// bytes 4 on (bz_DynSync_DeltaEncode).

enum : int32_t
{
    BZ_DYNSYNC_MESSAGE_ROOM = 512, // the largest message
    BZ_DYNSYNC_MOST_OBJECTS = 256,
    BZ_DYNSYNC_HISTORY_SLOTS = 3,
    BZ_DYNSYNC_FRAME_STAMPS = 6,
    BZ_DYNSYNC_NO_OBJECT = 160,
};

// 160 for a lump without a body, 152 when no record can be had; 0. The middle argument is not
// used.
int32_t bz_DynSync_SetId(bzLump *object, void *unused, uint16_t id);
// 160 for a lump without a body; a body never given an id has 0. The id comes back through
// *id, so that an id of 160 is never taken for the want of a body.
int32_t bz_DynSync_GetId(bzLump *object, uint16_t *id);
// The object of the id; none for 0, which is no id (the bodies kept only for the history).
bzLump *bz_DynSync_FindById(uint16_t id);
// Drops the object's record, its received-message buffers going back to the pool (the
// mechanics calls it when a body goes).
void bz_DynSync_Forget(bzLump *object);
// Drops every record, the received-message buffers going back to the pool.
void bz_DynSync_Reset();
// Every object gives its received-message buffers back to the pool; its received messages are
// gone, the rest of its record stays.
void bz_DynSync_GiveBackBuffers();

// The car record of a car's vehicle dynamics: its engine speed (rad/s), drive spin, wheel spins,
// suspension compressions over their lengths, the five inputs (throttle, brake, steer left,
// steer right, hand brake), steering curvature over its limit, gear and car flags. Reading
// fills every field; writing takes back all but the limits.
struct bzDynVehicle;
void bz_DynSync_ReadVehicle(const bzDynVehicle *car, bzDynSyncCar *out);
void bz_DynSync_WriteVehicle(const bzDynSyncCar *in, bzDynVehicle *car);

// History: every synchronised root body (mechanics flag 0x8000) packed into the next slot
// under the step id; put back (velocities too) from the slot of a step id (1, or 0 when no
// slot holds it); and an object's current state packed again into each of its slots.
void bz_DynSync_StoreStep(int32_t stepId);
int32_t bz_DynSync_RestoreStep(int32_t stepId);
void bz_DynSync_PackObjectHistory(bzLump *object);
// A car's slots also hold its car record; only those are put back from the step's slot (1, or
// 0 when no slot holds the step).
int32_t bz_DynSync_RestoreVehiclesFromStep(int32_t stepId);
// Every car's five control inputs kept, and put back into the cars still there.
void bz_DynSync_SaveVehicleInputs();
void bz_DynSync_RestoreVehicleInputs();
// The frame's mechanics time (ms) into the next of the six entries of the stamp ring; each
// object notes the entry that holds its last received stamp (-1 when none does).
void bz_DynSync_StampFrame();
int32_t bz_DynSync_FrameEntry(bzLump *object);
int32_t bz_DynSync_FrameStamp(int32_t entry);

// What the developer's sync report shows of one synchronised body: the mechanics time (ms) at
// which its last message was filed (-1 before any), the sender's time stamps (ms) of its three
// received messages, their receive steps (the lowest is replaced by the next message; -1 for
// an empty buffer), and the time (ms) of the frame its last stamp fell in (-1 when no frame
// of the six kept matches).
struct bzDynSyncInfo
{
    int32_t dynTime;
    int32_t messageTimes[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t priorities[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t collTime;
};
// 1 and the figures for a synchronised object, else 0 and *out untouched.
int32_t bz_DynSync_GetInfo(bzLump *object, bzDynSyncInfo *out);
// The first synchronised object that is a car driven here (drivenHere 1) or one driven
// elsewhere, whose state comes from the host (0); null when there is none.
bzLump *bz_DynSync_FindCar(int32_t drivenHere);

// Hooks: the accept hook decides on each received message (non-zero accepts), the fill hook on
// each outgoing state message (it may rewrite it; non-zero sends); mode 0 the defaults (off the
// host every message is accepted, on it a car driven here refuses and others take messages not
// older than the last taken; every message goes to the session), 2 the given ones; 68 for mode
// 1, 29 for another. The second argument is not used.
typedef int32_t (*bzDynSyncAccept)(bzLump *object, const uint8_t *message, int32_t length);
typedef int32_t (*bzDynSyncFill)(uint8_t *message, int32_t length);
int32_t bz_DynSync_SetHooks(int32_t mode, void *unused, bzDynSyncFill fill, bzDynSyncAccept accept);
// Extra data: a program's own bytes riding on an object's base message, after its records (and
// car data) and before its time stamp, marked by flag bits 3-4 (BZ_DYNSYNC_EXTRA_KIND) with a
// kind of the sender's choosing. The sender hook writes up to room bytes for the object into
// out and gives their kind (bits 3-4 of *kind, not both 0) and returns how many it wrote; 0
// writes none. The receiver hook is given, before the accept hook decides, the object, the
// bytes, their length, the kind bits and the current receive step. Null hooks: no extra data
// is sent, and received extra data is skipped. The middle argument is not used.
typedef int32_t (*bzDynSyncExtraSender)(bzLump *object, uint8_t *out, int32_t room, uint8_t *kind);
typedef void (*bzDynSyncExtraReceiver)(bzLump *object, const uint8_t *data, int32_t length,
                                       uint32_t kind, int32_t receiveStep);
void bz_DynSync_SetExtraHook(bzDynSyncExtraSender sender, void *unused,
                             bzDynSyncExtraReceiver receiver);
// The step the handlers file received messages under.
void bz_DynSync_SetReceiveStep(int32_t step);
// The single time-sync value (a machine's value for the host) that the difference handler
// lowers by 5000 when its base is gone.
int32_t bz_DynSync_TimeSyncValue();
void bz_DynSync_SetTimeSyncValue(int32_t value);

// The handlers of "bzNmDynbase" and "Dyn Diff": nothing without a sender, an object of the id,
// or a message whose length byte, records or delta stream do not fit what was received. A
// message for an object without buffers, when the pool cannot give it three, is dropped whole
// (nothing of it reaches the object, its car, the extra-data hook or the catching-up) and the
// last error is 14.
void bz_DynSync_OnDynBase(const void *sender, const uint8_t *message, int32_t length);
void bz_DynSync_OnDynDiff(const void *sender, const uint8_t *message, int32_t length);
// The handler of "bzNmTimeadjustment": bytes 4-7 a time T (ms). When T lies beyond the engine
// clock's time base the base moves up to T (engine time moves back by the difference); when by
// more than 40 ms the mechanics time moves back by it too (to 0 at most), the pending correction
// is dropped and the adjustment is noted. Nothing without a sender or for fewer than 8 bytes.
void bz_DynSync_OnTimeAdjustment(const void *sender, const uint8_t *message, int32_t length);
int32_t bz_DynSync_TimeAdjusted();
// Applies each object's latest received message to its body (velocities too); the count.
int32_t bz_DynSync_ApplyReceived();

// A single-body message rewritten into the minimal form and back (velocities then zero, car
// data dropped); the new length, or -1 for a multi-body message, a message that does not fit
// its length or room, or one already in the wanted form. The object is the one the message is
// for: with car data, its car's steering limit scales the control byte's steering (without a
// car the steering packs as 0).
int32_t ConvertMessageToMinimal(uint8_t *out, int32_t room, const uint8_t *message, int32_t length,
                                bzLump *object);
int32_t bz_DynSync_ConvertMinimalToFull(uint8_t *out, int32_t room, const uint8_t *message,
                                        int32_t length);
