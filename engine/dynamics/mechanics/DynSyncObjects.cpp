// Synchronised objects: ids, history slots, received messages and their handlers, and the
// minimal message form.
#include "dynamics/mechanics/DynSync.h"

#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/MechFrame.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
constexpr int32_t kHeader = 5; // network header and the message flags
constexpr int32_t kStampBytes = 4;
constexpr int32_t kDiffHeader = 10;
constexpr int32_t kTimeAdjustmentSize = 8;
constexpr int64_t kLeastAdjustmentMs = 40; // a smaller move leaves the mechanics time alone

struct SyncRecord
{
    bzLump *lump;
    uint16_t id;
    uint8_t pending; // a received message waits to be applied
    int32_t latestStep;
    uint8_t noRoomSaid; // the hierarchy's want of room in a slot was said, until it fits again
    int32_t slotStep[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t slotLength[BZ_DYNSYNC_HISTORY_SLOTS];
    uint8_t slotFlags[BZ_DYNSYNC_HISTORY_SLOTS];
    uint8_t slot[BZ_DYNSYNC_HISTORY_SLOTS][BZ_DYNSYNC_MESSAGE_ROOM];
    uint8_t slotHasCar[BZ_DYNSYNC_HISTORY_SLOTS];
    uint8_t slotCar[BZ_DYNSYNC_HISTORY_SLOTS][BZ_DYNSYNC_CAR_SIZE];
    int32_t receivedStep[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t receivedStamp[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t receivedLength[BZ_DYNSYNC_HISTORY_SLOTS];
    // Buffers of the message pool, taken with the first message: all three or none.
    uint8_t *received[BZ_DYNSYNC_HISTORY_SLOTS];
    int32_t frameEntry; // the stamp ring's entry of the last received stamp, -1 for none
    int32_t filedMs;    // the mechanics time the last message was filed at, -1 before any
    // The last base message sent and its step: differences code against it.
    int32_t sentStep;
    int32_t sentLength;
    uint8_t sent[BZ_DYNSYNC_MESSAGE_ROOM];
};

// A car's five control inputs kept around a re-simulation.
struct SavedInputs
{
    const bzDynVehicle *car;
    float input[5];
};

// The synchronised bodies' records live in this table, not in each body's dynamics record
// (which belongs to the physics). A record is made once, when its body is first stored or given
// an id, with history slots of the largest message (512 bytes, fourteen 36-byte nodes; a car's
// record has slots of its own beside them) rather than of the body's size at that time, so that
// a hierarchy that grows a child later still fits and the steps after that first one pack into
// slots already there, taking nothing from the heap. The limits: the table's 256 bodies (one
// past them keeps no history and cannot take an id, 152), and a hierarchy larger than a slot,
// which is said once on the developer text and kept in no slot (no step restores it).
struct ObjectsState
{
    SyncRecord *records[BZ_DYNSYNC_MOST_OBJECTS];
    int32_t current; // the history slot last stored
    int32_t receiveStep;
    int32_t timeSyncValue;
    bzDynSyncAccept accept;
    bzDynSyncFill fill;
    bzDynSyncExtraSender extraSender;
    bzDynSyncExtraReceiver extraReceiver;
    int32_t frameStamps[BZ_DYNSYNC_FRAME_STAMPS];
    int32_t frameIndex; // the ring's entry last written
    SavedInputs saved[BZ_DYNSYNC_MOST_OBJECTS];
    int32_t savedCount;
    // Time adjustments: the highest time received, the deadline kept 500 ms past it, and
    // whether an adjustment moved the clocks.
    int32_t highestAdjustment;
    int32_t adjustmentDeadline;
    int32_t adjusted;
};
ObjectsState gObjects;

int32_t Get32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

SyncRecord *Find(const bzLump *lump)
{
    for (SyncRecord *r : gObjects.records)
        if (r && r->lump == lump)
            return r;
    return nullptr;
}

// The lump's record, made when missing; null for a lump without body or when none can be had.
SyncRecord *Take(bzLump *lump)
{
    if (!lump || !bz_Mech_Body(lump))
        return nullptr;
    if (SyncRecord *r = Find(lump))
        return r;
    for (SyncRecord *&r : gObjects.records)
        if (!r)
        {
            r = static_cast<SyncRecord *>(bz_MemAlloc(sizeof(SyncRecord), BZ_MEM_CLEAR));
            if (!r)
                return nullptr;
            r->lump = lump;
            r->frameEntry = -1;
            r->filedMs = -1;
            r->sentStep = -1;
            for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
                r->slotStep[i] = r->receivedStep[i] = -1;
            return r;
        }
    return nullptr;
}

// The record's three received-message buffers from the message pool, when it has none yet:
// all three or none. False, with the last error 14, when the pool cannot give them.
bool TakeBuffers(SyncRecord *r)
{
    if (r->received[0])
        return true;
    bzDynPool *pool = bz_DynSync_MessagePool();
    uint8_t *taken[BZ_DYNSYNC_HISTORY_SLOTS] = {};
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
    {
        taken[i] = pool ? static_cast<uint8_t *>(bz_DynRecPool_Take(pool)) : nullptr;
        if (!taken[i])
        {
            for (int32_t k = 0; k < i; ++k)
                bz_DynRecPool_Give(pool, taken[k]);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return false;
        }
    }
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
        r->received[i] = taken[i];
    return true;
}

// The record's received-message buffers back to the pool, with the messages they held.
void GiveBuffers(SyncRecord *r)
{
    bzDynPool *pool = bz_DynSync_MessagePool();
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
    {
        if (r->received[i] && pool)
            bz_DynRecPool_Give(pool, r->received[i]);
        r->received[i] = nullptr;
        r->receivedStep[i] = -1;
        r->receivedStamp[i] = 0;
        r->receivedLength[i] = 0;
    }
    r->pending = 0;
    r->frameEntry = -1;
}

// The car whose body the lump is (or carries), or null. Not bz_DynVehicle_Find, which matches
// the car lump alone: the lump sent may be the car's body lump.
bzDynVehicle *CarOf(const bzLump *lump)
{
    int32_t guard = 0;
    for (bzDynVehicle *c = lump ? bz_DynVehicle_First() : nullptr; c && guard < (1 << 16);
         c = c->next, ++guard)
        if (c->object == lump || c->bodyLump == lump)
            return c;
    return nullptr;
}

// The body's hierarchy (and car record) packed into slot i; false, the slot then empty, when
// the hierarchy has no room in it.
bool Pack(SyncRecord *r, int32_t i)
{
    uint8_t flags = 0;
    // The step's own placement, the dynamics matrix that a restore puts back: the render matrix
    // of an interpolated body is drawn behind it by the render lag.
    const int32_t n = HierarchyToBuffer(bz_Mech_Body(r->lump), r->slot[i], BZ_DYNSYNC_MESSAGE_ROOM,
                                        &flags, BZ_DYNSYNC_TO_SECOND);
    r->slotLength[i] = n > 0 ? n : 0;
    r->slotFlags[i] = flags;
    if (n <= 0)
    {
        r->slotStep[i] = -1;
        if (!r->noRoomSaid)
        {
            r->noRoomSaid = 1;
            bz_Debug_Text("Dynamics synchronisation: a hierarchy of more than 512 bytes keeps no "
                          "history");
        }
        return false;
    }
    r->noRoomSaid = 0;
    const bzDynVehicle *car = CarOf(r->lump);
    r->slotHasCar[i] = car ? 1 : 0;
    if (car)
    {
        bzDynSyncCar c{};
        bz_DynSync_ReadVehicle(car, &c);
        bz_DynSync_PackVehicle(&c, r->slotCar[i]);
    }
    return true;
}

// The slot's car record put back into the car.
void RestoreCar(const SyncRecord *r, int32_t i)
{
    bzDynVehicle *car = r->slotHasCar[i] ? CarOf(r->lump) : nullptr;
    if (!car)
        return;
    bzDynSyncCar c{};
    bz_DynSync_ReadVehicle(car, &c); // the limits the record does not carry
    bz_DynSync_UnpackVehicle(r->slotCar[i], &c);
    bz_DynSync_WriteVehicle(&c, car);
}

// The body packed into the current slot under the step id (user).
void StoreOne(bzLump *lump, void *user)
{
    const BZDObject *body = bz_Mech_Body(lump);
    // A child is packed in its root's hierarchy, and stored and restored with it: a slot of its
    // own would hold the same state again.
    if (!body || body->parent)
        return;
    if (SyncRecord *r = Take(lump))
        r->slotStep[gObjects.current] =
            Pack(r, gObjects.current) ? *static_cast<const int32_t *>(user) : -1;
}

// The default accept hook: off the host every message is taken; on it, a car driven here
// refuses messages, and others take them unless their stamp is older than the last taken.
int32_t DefaultAccept(bzLump *lump, const uint8_t *message, int32_t length)
{
    if (!(bz_DynSync_SessionFlags() & 1))
        return 1;
    if (const bzDynVehicle *car = CarOf(lump); car && car->driven)
        return 0;
    const SyncRecord *r = Find(lump);
    if (!r || !(message[4] & BZ_DYNSYNC_EXTRA) || length < kHeader + kStampBytes)
        return 1;
    int32_t latest = 0;
    for (int32_t i = 1; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
        if (r->receivedStep[i] > r->receivedStep[latest])
            latest = i;
    return r->receivedStep[latest] < 0 ||
                   Get32(message + length - kStampBytes) >= r->receivedStamp[latest]
               ? 1
               : 0;
}

// The default fill hook: the message goes to the whole session as it is.
int32_t DefaultFill(uint8_t *, int32_t)
{
    return 1;
}

bool Minimal(uint8_t flags)
{
    return (flags & BZ_DYNSYNC_FORM_MASK) == BZ_DYNSYNC_FORM_MINIMAL;
}

// The message's own length: its length byte, when it fits what was received.
int32_t LengthOf(const uint8_t *message, int32_t received)
{
    if (!message || received < kHeader)
        return -1;
    const int32_t length = message[2];
    return length >= kHeader && length <= received ? length : -1;
}

// The bytes after the records that belong to them (the minimal form's vertical velocity and
// control bytes, the full form's car record); -1 when they do not fit.
int32_t RecordsEnd(const uint8_t *message, int32_t length)
{
    const uint8_t flags = message[4];
    const int32_t body = length - kHeader - ((flags & BZ_DYNSYNC_EXTRA) ? kStampBytes : 0);
    if (body < 0)
        return -1;
    const int32_t records = GetBufferSize(message + kHeader, body, flags);
    if (records < 0)
        return -1;
    int32_t end = kHeader + records;
    if (Minimal(flags))
        end += 1 + ((flags & BZ_DYNSYNC_CAR_DATA) ? 1 : 0);
    else if (flags & BZ_DYNSYNC_CAR_DATA)
        end += BZ_DYNSYNC_CAR_SIZE; // whole, also for a car driven here that does not take it:
                                    // a shorter skip would read the record's tail as the
                                    // extra data and the time stamp
    return end <= kHeader + body ? end : -1;
}

// A single-body message of the given form: where its records end, its car data, the bytes
// after them.
struct SingleMessage
{
    int32_t end;
    bool car;
    int32_t rest;
};

bool ReadSingle(const uint8_t *message, int32_t length, bool minimal, SingleMessage *out)
{
    const int32_t n = LengthOf(message, length);
    if (n < 0 || !(message[4] & BZ_DYNSYNC_SINGLE) || Minimal(message[4]) != minimal)
        return false;
    out->end = RecordsEnd(message, n);
    out->car = (message[4] & BZ_DYNSYNC_CAR_DATA) != 0;
    out->rest = n - out->end;
    return out->end >= 0;
}

// A received message's car data, for a car that is not driven here: the minimal form's control
// byte or the full form's car record.
void ReceiveCar(const SyncRecord *r, const uint8_t *message, int32_t end)
{
    bzDynVehicle *car = CarOf(r->lump);
    if (!car || car->driven || !(message[4] & BZ_DYNSYNC_CAR_DATA))
        return;
    bzDynSyncCar c{};
    bz_DynSync_ReadVehicle(car, &c);
    if (Minimal(message[4]))
        bz_DynSync_UnpackVehicleControls(message[end - 1], &c);
    else
        bz_DynSync_UnpackVehicle(message + end - BZ_DYNSYNC_CAR_SIZE, &c);
    bz_DynSync_WriteVehicle(&c, car);
}

void Receive(SyncRecord *r, const uint8_t *message, int32_t length)
{
    const int32_t end = RecordsEnd(message, length);
    if (end < 0)
        return;
    // A message that cannot be kept is dropped whole: nothing of it is applied or handed on.
    if (!TakeBuffers(r))
        return;
    ReceiveCar(r, message, end);
    const int32_t stamp =
        (message[4] & BZ_DYNSYNC_EXTRA) ? Get32(message + length - kStampBytes) : 0;
    // The extra data lies between the records and the time stamp.
    if (gObjects.extraReceiver && (message[4] & BZ_DYNSYNC_EXTRA_KIND))
    {
        const int32_t extraEnd = length - ((message[4] & BZ_DYNSYNC_EXTRA) ? kStampBytes : 0);
        gObjects.extraReceiver(r->lump, message + end, extraEnd - end,
                               message[4] & BZ_DYNSYNC_EXTRA_KIND, gObjects.receiveStep);
    }
    if (!gObjects.accept(r->lump, message, length))
        return;
    if (gObjects.receiveStep > r->latestStep)
        r->latestStep = gObjects.receiveStep;
    // The earliest step any object has taken a state under is where the catching-up starts.
    bz_DynSync_LowerCorrectionTime(gObjects.receiveStep);
    int32_t oldest = 0;
    for (int32_t i = 1; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
        if (r->receivedStep[i] < r->receivedStep[oldest])
            oldest = i;
    std::memcpy(r->received[oldest], message, static_cast<size_t>(length));
    r->receivedLength[oldest] = length;
    r->receivedStep[oldest] = gObjects.receiveStep;
    r->receivedStamp[oldest] = stamp;
    r->filedMs = static_cast<int32_t>(bz_Mech_GetTimeMs());
    r->pending = 1;
}
} // namespace

int32_t bz_DynSync_SetId(bzLump *object, void *, uint16_t id)
{
    if (!object || !bz_Mech_Body(object))
        return BZ_DYNSYNC_NO_OBJECT;
    SyncRecord *r = Take(object);
    if (!r)
        return 152;
    r->id = id;
    return 0;
}

int32_t bz_DynSync_GetId(bzLump *object, uint16_t *id)
{
    // The id belongs to the body: one never given an id has 0.
    if (!object || !bz_Mech_Body(object))
        return BZ_DYNSYNC_NO_OBJECT;
    const SyncRecord *r = Find(object);
    if (id)
        *id = r ? r->id : 0;
    return 0;
}

bzLump *bz_DynSync_FindById(uint16_t id)
{
    // 0 is no id: a body kept only for the history has it, and no message may reach it.
    if (id == 0)
        return nullptr;
    for (const SyncRecord *r : gObjects.records)
        if (r && r->id == id)
            return r->lump;
    return nullptr;
}

void bz_DynSync_Forget(bzLump *object)
{
    for (SyncRecord *&r : gObjects.records)
        if (r && r->lump == object)
        {
            GiveBuffers(r);
            bz_MemFree(r);
            r = nullptr;
        }
}

void bz_DynSync_SetExtraHook(bzDynSyncExtraSender sender, void *, bzDynSyncExtraReceiver receiver)
{
    gObjects.extraSender = sender;
    gObjects.extraReceiver = receiver;
}

void bz_DynSync_Reset()
{
    for (SyncRecord *&r : gObjects.records)
    {
        if (r)
            GiveBuffers(r);
        bz_MemFree(r);
        r = nullptr;
    }
    gObjects = ObjectsState{};
    bz_DynSync_StepsToCatchUp(0); // drops a pending correction
}

void bz_DynSync_GiveBackBuffers()
{
    for (SyncRecord *r : gObjects.records)
        if (r)
            GiveBuffers(r);
}

void bz_DynSync_StoreStep(int32_t stepId)
{
    gObjects.current = (gObjects.current + 1) % BZ_DYNSYNC_HISTORY_SLOTS;
    // Only the bodies packed now take the id: a record whose body left the synchronised set or
    // became a child keeps the slot as it was, under the step it was stored for.
    bz_Mech_ForEachElement(StoreOne, BZ_MECH_SYNCHRONISED, &stepId);
}

namespace
{
int32_t Restore(int32_t stepId, bool bodies)
{
    int32_t found = 0;
    for (SyncRecord *r : gObjects.records)
    {
        if (!r)
            continue;
        for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
            if (r->slotStep[i] == stepId && r->slotLength[i] > 0)
            {
                // The placement goes into the dynamics matrix, which the steps run again
                // from, as well as the render matrix: velocities alone put back would move the
                // bodies on from where the later steps left them.
                if (bodies)
                    BufferToHierarchy(r->slot[i], r->slotLength[i], bz_Mech_Body(r->lump),
                                      BZ_DYNSYNC_WHOLE_STATE, r->slotFlags[i]);
                RestoreCar(r, i);
                found = 1;
            }
    }
    return found;
}
} // namespace

int32_t bz_DynSync_RestoreStep(int32_t stepId)
{
    return Restore(stepId, true);
}

int32_t bz_DynSync_RestoreVehiclesFromStep(int32_t stepId)
{
    return Restore(stepId, false);
}

void bz_DynSync_SaveVehicleInputs()
{
    gObjects.savedCount = 0;
    int32_t guard = 0;
    for (const bzDynVehicle *c = bz_DynVehicle_First();
         c && gObjects.savedCount < BZ_DYNSYNC_MOST_OBJECTS && guard < (1 << 16);
         c = c->next, ++guard)
        gObjects.saved[gObjects.savedCount++] =
            SavedInputs{c, {c->throttle, c->brake, c->steerLeft, c->steerRight, c->handbrake}};
}

void bz_DynSync_RestoreVehicleInputs()
{
    // Only cars still in the list: one destroyed meanwhile is not written through.
    int32_t guard = 0;
    for (bzDynVehicle *c = bz_DynVehicle_First(); c && guard < (1 << 16); c = c->next, ++guard)
        for (int32_t k = 0; k < gObjects.savedCount; ++k)
            if (gObjects.saved[k].car == c)
            {
                const float *in = gObjects.saved[k].input;
                c->throttle = in[0];
                c->brake = in[1];
                c->steerLeft = in[2];
                c->steerRight = in[3];
                c->handbrake = in[4];
            }
    gObjects.savedCount = 0;
}

void bz_DynSync_StampFrame()
{
    gObjects.frameIndex = (gObjects.frameIndex + 1) % BZ_DYNSYNC_FRAME_STAMPS;
    gObjects.frameStamps[gObjects.frameIndex] = static_cast<int32_t>(bz_Mech_GetTimeMs());
    for (SyncRecord *r : gObjects.records)
    {
        if (!r)
            continue;
        int32_t latest = 0;
        for (int32_t i = 1; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
            if (r->receivedStep[i] > r->receivedStep[latest])
                latest = i;
        r->frameEntry = -1;
        if (r->receivedStep[latest] < 0)
            continue;
        for (int32_t e = 0; e < BZ_DYNSYNC_FRAME_STAMPS; ++e)
            if (gObjects.frameStamps[e] == r->receivedStamp[latest])
                r->frameEntry = e;
    }
}

int32_t bz_DynSync_GetInfo(bzLump *object, bzDynSyncInfo *out)
{
    const SyncRecord *r = Find(object);
    if (!r || !out)
        return 0;
    out->dynTime = r->filedMs;
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
    {
        out->messageTimes[i] = r->receivedStamp[i];
        out->priorities[i] = r->receivedStep[i];
    }
    out->collTime = r->frameEntry >= 0 ? gObjects.frameStamps[r->frameEntry] : -1;
    return 1;
}

bzLump *bz_DynSync_FindCar(int32_t drivenHere)
{
    for (const SyncRecord *r : gObjects.records)
        if (const bzDynVehicle *car = r ? CarOf(r->lump) : nullptr)
            if ((car->driven != 0) == (drivenHere != 0))
                return r->lump;
    return nullptr;
}

int32_t bz_DynSync_FrameEntry(bzLump *object)
{
    const SyncRecord *r = Find(object);
    return r ? r->frameEntry : -1;
}

int32_t bz_DynSync_FrameStamp(int32_t entry)
{
    return entry >= 0 && entry < BZ_DYNSYNC_FRAME_STAMPS ? gObjects.frameStamps[entry] : 0;
}

void bz_DynSync_PackObjectHistory(bzLump *object)
{
    SyncRecord *r = Find(object);
    if (!r || !bz_Mech_Body(object))
        return;
    // An empty slot (step id -1) holds no state to bring up to date: packing into it would make
    // a slot that no step stored.
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
        if (r->slotStep[i] >= 0)
            Pack(r, i);
}

int32_t bz_DynSync_SetHooks(int32_t mode, void *, bzDynSyncFill fill, bzDynSyncAccept accept)
{
    switch (mode)
    {
    case 0:
        gObjects.fill = nullptr;
        gObjects.accept = nullptr;
        return 0;
    case 2:
        gObjects.fill = fill;
        gObjects.accept = accept;
        return 0;
    case 1: return 68;
    default: return BZ_ERROR_INVALID_PARAMETER;
    }
}

void bz_DynSync_SetReceiveStep(int32_t step)
{
    gObjects.receiveStep = step;
}

int32_t bz_DynSync_TimeSyncValue()
{
    return gObjects.timeSyncValue;
}

void bz_DynSync_SetTimeSyncValue(int32_t value)
{
    gObjects.timeSyncValue = value;
}

int32_t bz_DynSync_Fill(uint8_t *message, int32_t length)
{
    return (gObjects.fill ? gObjects.fill : DefaultFill)(message, length);
}

bzLump *bz_DynSync_NextObject(bzLump *after)
{
    bool past = after == nullptr;
    for (const SyncRecord *r : gObjects.records)
    {
        if (!r)
            continue;
        if (past && r->id && bz_Mech_Body(r->lump))
            return r->lump;
        past = past || r->lump == after;
    }
    return nullptr;
}

int32_t bz_DynSync_BuildBase(bzLump *object, int32_t stampMs, uint8_t *out, int32_t room)
{
    const SyncRecord *r = Find(object);
    const BZDObject *body = object ? bz_Mech_Body(object) : nullptr;
    if (!r || !r->id || !body || !out || room < kHeader)
        return -1;
    // The length travels in one byte.
    const int32_t limit = room < 255 ? room : 255;
    uint8_t flags = 0;
    const int32_t n = HierarchyToBuffer(body, out + kHeader, limit - kHeader, &flags);
    if (n < 0)
        return -1;
    int32_t length = kHeader + n;
    if (const bzDynVehicle *car = CarOf(object))
    {
        if (length + BZ_DYNSYNC_CAR_SIZE > limit)
            return -1;
        bzDynSyncCar c{};
        bz_DynSync_ReadVehicle(car, &c);
        bz_DynSync_PackVehicle(&c, out + length);
        length += BZ_DYNSYNC_CAR_SIZE;
        flags |= BZ_DYNSYNC_CAR_DATA;
    }
    if (gObjects.extraSender && length + kStampBytes < limit)
    {
        uint8_t kind = 0;
        const int32_t extra =
            gObjects.extraSender(object, out + length, limit - length - kStampBytes, &kind);
        if (extra > 0 && extra <= limit - length - kStampBytes && (kind & BZ_DYNSYNC_EXTRA_KIND))
        {
            length += extra;
            flags |= kind & BZ_DYNSYNC_EXTRA_KIND;
        }
    }
    if (length + kStampBytes > limit)
        return -1;
    for (int32_t k = 0; k < kStampBytes; ++k)
        out[length + k] = static_cast<uint8_t>(static_cast<uint32_t>(stampMs) >> (8 * k));
    length += kStampBytes;
    out[0] = out[1] = 0;
    out[2] = static_cast<uint8_t>(length);
    out[3] = static_cast<uint8_t>(r->id);
    out[4] = static_cast<uint8_t>(flags | BZ_DYNSYNC_EXTRA);
    return length;
}

int32_t bz_DynSync_BuildDiff(const uint8_t *message, int32_t length, const uint8_t *base,
                             int32_t baseLength, int32_t baseStep, uint8_t *out, int32_t room)
{
    if (!message || !base || !out || length != baseLength || length <= kHeader ||
        room < kDiffHeader || message[3] != base[3])
        return -1;
    const int32_t limit = (room < length ? room : length - 1) - kDiffHeader;
    const int32_t bits = bz_DynSync_DeltaEncode(message + 4, base + 4, length - 4,
                                                out + kDiffHeader, limit > 0 ? limit : 0);
    if (bits < 0)
        return -1;
    const int32_t size = kDiffHeader + bits / 8;
    if (size >= length)
        return -1;
    out[0] = out[1] = 0;
    out[2] = static_cast<uint8_t>(size);
    out[3] = message[3];
    out[4] = (message[4] == base[4]) ? 1 : 0; // the base's form
    out[5] = message[4];
    for (int32_t k = 0; k < 4; ++k)
        out[6 + k] = static_cast<uint8_t>(static_cast<uint32_t>(baseStep) >> (8 * k));
    return size;
}

int32_t bz_DynSync_NextMessage(bzLump *object, int32_t step, int32_t allowDiff, uint8_t *out,
                               int32_t room, int32_t *diff)
{
    if (diff)
        *diff = 0;
    SyncRecord *r = Find(object);
    uint8_t message[BZ_DYNSYNC_MESSAGE_ROOM];
    const int32_t length = bz_DynSync_BuildBase(object, step, message, sizeof message);
    if (!r || length < 0 || !out)
        return -1;
    if (allowDiff && r->sentLength > 0)
    {
        const int32_t size =
            bz_DynSync_BuildDiff(message, length, r->sent, r->sentLength, r->sentStep, out, room);
        if (size > 0)
        {
            if (diff)
                *diff = 1;
            return size;
        }
    }
    if (length > room)
        return -1;
    std::memcpy(out, message, static_cast<size_t>(length));
    std::memcpy(r->sent, message, static_cast<size_t>(length));
    r->sentLength = length;
    r->sentStep = step;
    return length;
}

void bz_DynSync_OnDynBase(const void *sender, const uint8_t *message, int32_t length)
{
    const int32_t n = LengthOf(message, length);
    if (!sender || n < 0 || n > BZ_DYNSYNC_MESSAGE_ROOM)
        return;
    SyncRecord *r = Find(bz_DynSync_FindById(message[3]));
    if (!r)
        return;
    if (!gObjects.accept)
        gObjects.accept = DefaultAccept;
    Receive(r, message, n);
}

void bz_DynSync_OnDynDiff(const void *sender, const uint8_t *message, int32_t length)
{
    const int32_t n = LengthOf(message, length);
    if (!sender || n < kDiffHeader)
        return;
    SyncRecord *r = Find(bz_DynSync_FindById(message[3]));
    if (!r)
        return;
    const int32_t step = Get32(message + 6);
    int32_t b = -1;
    for (int32_t i = 0; i < BZ_DYNSYNC_HISTORY_SLOTS && b < 0; ++i)
        if (r->receivedStep[i] == step && r->receivedLength[i] > 0)
            b = i;
    if (b < 0)
    {
        // The sender learns of it through the time-sync value it is sent.
        if (!bz_DynSync_LowerMemberValue(sender, 5000))
            gObjects.timeSyncValue -= 5000;
        return;
    }
    // The base, in the form the difference codes against.
    uint8_t base[BZ_DYNSYNC_MESSAGE_ROOM];
    int32_t baseLength = r->receivedLength[b];
    std::memcpy(base, r->received[b], static_cast<size_t>(baseLength));
    const uint8_t form = (message[4] & 1) ? base[4] : message[5];
    if (Minimal(form) != Minimal(base[4]))
    {
        uint8_t converted[BZ_DYNSYNC_MESSAGE_ROOM];
        baseLength = Minimal(form) ? ConvertMessageToMinimal(converted, BZ_DYNSYNC_MESSAGE_ROOM,
                                                             base, baseLength, r->lump)
                                   : bz_DynSync_ConvertMinimalToFull(
                                         converted, BZ_DYNSYNC_MESSAGE_ROOM, base, baseLength);
        if (baseLength < kHeader)
            return;
        std::memcpy(base, converted, static_cast<size_t>(baseLength));
    }
    uint8_t rebuilt[BZ_DYNSYNC_MESSAGE_ROOM];
    std::memcpy(rebuilt, base, kHeader - 1);
    if (bz_DynSync_DeltaDecode(message + kDiffHeader, (n - kDiffHeader) * 8, base + 4,
                               baseLength - 4, rebuilt + 4) != baseLength - 4)
        return;
    rebuilt[2] = static_cast<uint8_t>(baseLength);
    bz_DynSync_OnDynBase(sender, rebuilt, baseLength);
}

// A received state is written into its body as the sender recorded it, with no test against
// the bodies around it (the physics' overlap search, bz_Phys_FindOverlappingBodyAt, is the one
// such a correction would use). How a received state is blended into a body that has moved on
// here, and so what a correction that finds the body inside another should do, is the
// network's business: the network session never connects in this system, nothing is received,
// and this queue stays empty. A placement test with no chosen answer to a hit would only be
// guessed. The history restore (bz_DynSync_RestoreStep) puts bodies back where this machine's
// own steps had them, together, and needs no search either.
int32_t bz_DynSync_ApplyReceived()
{
    int32_t applied = 0;
    for (SyncRecord *r : gObjects.records)
    {
        if (!r || !r->pending)
            continue;
        r->pending = 0;
        int32_t latest = 0;
        for (int32_t i = 1; i < BZ_DYNSYNC_HISTORY_SLOTS; ++i)
            if (r->receivedStep[i] > r->receivedStep[latest])
                latest = i;
        const uint8_t *m = r->received[latest];
        const int32_t records =
            r->receivedLength[latest] - kHeader - ((m[4] & BZ_DYNSYNC_EXTRA) ? kStampBytes : 0);
        BZDObject *body = bz_Mech_Body(r->lump);
        // Into the dynamics matrix, which the step moves on from, and the render matrix alike
        // (BZ_DYNSYNC_SECOND_TO_MAIN copies it into the main one).
        if (body && BufferToHierarchy(m + kHeader, records, body, BZ_DYNSYNC_WHOLE_STATE, m[4]) > 0)
            ++applied;
    }
    return applied;
}

int32_t ConvertMessageToMinimal(uint8_t *out, int32_t room, const uint8_t *message, int32_t length,
                                bzLump *object)
{
    SingleMessage m;
    if (out && message && LengthOf(message, length) >= 0 && !(message[4] & BZ_DYNSYNC_SINGLE))
    {
        // Only one body's records have a short form: another machine's message for several is
        // refused as it came.
        bz_ReportRefusal(BZ_ERROR_UNSUPPORTED, "ConvertMessageToMinimal", "to do");
        return -1;
    }
    if (!out || !ReadSingle(message, length, false, &m))
        return -1;
    const int32_t size = kHeader + BZ_DYNSYNC_MINIMAL_SIZE + 1 + (m.car ? 1 : 0) + m.rest;
    if (size > room)
        return -1;
    uint8_t record[BZ_DYNSYNC_SINGLE_SIZE];
    std::memcpy(record, message + kHeader, sizeof record);
    uint8_t carBytes[BZ_DYNSYNC_CAR_SIZE] = {};
    if (m.car)
        std::memcpy(carBytes, message + kHeader + BZ_DYNSYNC_SINGLE_SIZE, sizeof carBytes);
    std::memmove(out + size - m.rest, message + m.end, static_cast<size_t>(m.rest));
    std::memmove(out, message, kHeader);
    std::memcpy(out + kHeader, record + 12, BZ_DYNSYNC_MINIMAL_SIZE);
    float v = BufferGetRootZVel(record, sizeof record, BZ_DYNSYNC_SINGLE);
    v = v < -60.0f ? -60.0f : v > 100.0f ? 100.0f : v;
    out[kHeader + BZ_DYNSYNC_MINIMAL_SIZE] = static_cast<uint8_t>((v + 60.0f) * 1.5875f + 0.5f);
    if (m.car)
    {
        // The record carries the steering over the car's steering limit, which only the car
        // knows: the object's car gives it (and the steering itself when the record's car flags
        // leave it out).
        bzDynSyncCar c{};
        if (const bzDynVehicle *car = CarOf(object))
            bz_DynSync_ReadVehicle(car, &c);
        bz_DynSync_UnpackVehicle(carBytes, &c);
        out[kHeader + BZ_DYNSYNC_MINIMAL_SIZE + 1] = bz_DynSync_PackVehicleControls(&c);
    }
    out[2] = static_cast<uint8_t>(size);
    out[4] = static_cast<uint8_t>((message[4] & ~BZ_DYNSYNC_FORM_MASK) | BZ_DYNSYNC_FORM_MINIMAL);
    return size;
}

int32_t bz_DynSync_ConvertMinimalToFull(uint8_t *out, int32_t room, const uint8_t *message,
                                        int32_t length)
{
    SingleMessage m;
    if (!out || !ReadSingle(message, length, true, &m))
        return -1;
    const int32_t size =
        kHeader + BZ_DYNSYNC_SINGLE_SIZE + (m.car ? BZ_DYNSYNC_CAR_SIZE : 0) + m.rest;
    if (size > room || size > 255)
        return -1;
    uint8_t placement[BZ_DYNSYNC_MINIMAL_SIZE];
    std::memcpy(placement, message + kHeader, sizeof placement);
    std::memmove(out + size - m.rest, message + m.end, static_cast<size_t>(m.rest));
    std::memmove(out, message, kHeader);
    // A car's record comes back as 26 zero bytes, the size every full-form reader skips.
    std::memset(out + kHeader, 0, static_cast<size_t>(size - m.rest - kHeader));
    // Zero velocities are the middle codes: zero bytes would read as -150 m/s.
    for (int32_t i = 0; i < 6; ++i)
    {
        out[kHeader + 2 * i] = 0xFF;
        out[kHeader + 2 * i + 1] = 0x7F;
    }
    std::memcpy(out + kHeader + 12, placement, sizeof placement);
    out[2] = static_cast<uint8_t>(size);
    out[4] = static_cast<uint8_t>(message[4] & ~BZ_DYNSYNC_FORM_MASK);
    return size;
}

void bz_DynSync_OnTimeAdjustment(const void *sender, const uint8_t *message, int32_t length)
{
    if (!sender || !message || length < kTimeAdjustmentSize)
        return;
    const int32_t t = Get32(message + 4);
    if (t > gObjects.highestAdjustment)
        gObjects.highestAdjustment = t;
    // The deadline stays 500 ms past the highest time as far as a time goes: a time within
    // 500 ms of the largest one (2,147,483,647 ms, some 24.8 days) puts the deadline at that
    // largest time instead of overflowing. Such a time is otherwise taken like any other: ahead
    // of the clock's base it moves the clocks by the difference, behind it nothing.
    if (gObjects.adjustmentDeadline < gObjects.highestAdjustment)
        gObjects.adjustmentDeadline = static_cast<int32_t>(
            std::min<int64_t>(static_cast<int64_t>(gObjects.highestAdjustment) + 500, INT32_MAX));
    const int64_t ahead = static_cast<int64_t>(t) - static_cast<int64_t>(bz_GetMark());
    if (t < 0 || ahead <= 0 || ahead > INT32_MAX)
        return;
    // The engine's time base moves up to T; engine time (and the next render time) moves back.
    // What is kept of before is the old base, which the measures below are taken from. The
    // clock keeps no copy of its earlier next render time: nothing would read one, and its next
    // smoothing step takes the previous time from the moved one.
    bz_SetTimeMark(static_cast<int32_t>(ahead));
    if (ahead <= kLeastAdjustmentMs)
        return;
    const uint32_t now = bz_Mech_GetTimeMs();
    bz_Mech_SetTime(now > ahead ? now - static_cast<uint32_t>(ahead) : 0u);
    bz_DynSync_SetCorrectionTime(0);
    bz_DynSync_StepsToCatchUp(0); // drops the pending correction
    gObjects.adjusted = 1;
}

int32_t bz_DynSync_TimeAdjusted()
{
    return gObjects.adjusted;
}
