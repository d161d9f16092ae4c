#include "dynamics/controller/DynRecord.h"

#include "core/Memory.h"
#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynDependency.h"
#include "dynamics/controller/DynMatrix.h"
#include "files/DebugOutput.h"
#include "replay/ReplayPlayback.h"
#include "replay/ReplayUndoModes.h"

#include <algorithm>
#include <cstring>

namespace
{
struct OwnerEntry
{
    bzDynSlot *slot;
    uint32_t live; // 0 once the element behind the slot was destroyed
    // The class of the element last recorded under the slot, kept when the element goes (until
    // the class goes), so that its events can still be measured.
    const bzDynElementClass *cls;
};

struct RecordState
{
    OwnerEntry owners[BZ_DYN_OWNER_REGISTRY_SIZE];
    int32_t fullSaid;
};
RecordState gRecord;

constexpr const char *kSessionName = "BZD";

// The sessions of attributes whose recording ended (stopped, or gone with their class at the
// controller's shut-down). A session stays registered when its attribute stops recording: the
// ring may still hold its events, and the replay frees sessions only at its own shut-down. A
// later recording of an attribute whose events have the same shape takes one up again in place
// of registering another: the session's callbacks are the controller's own entries, which find
// the attribute through each event's key, so it plays its old events as before. Otherwise every
// start of the dynamics after a shut-down, with the replay still up, would register one more
// "BZD" session for the mechanics' matrix attribute: one more block kept per round, and one more
// of the replay's 256 session numbers taken until none is left. Should two attributes ever come
// to hold one session (a spare's address made anew after the replay freed it), nothing is mixed:
// each event still names its own attribute.
constexpr int32_t kSpareSessions = 16;
struct SpareSessions
{
    bzReplaySession *list[kSpareSessions];
    int32_t count;
};
SpareSessions gSpare;

uint32_t StartEntry(const bzDynSlot *slot)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(slot) >> 2) %
                                 BZ_DYN_OWNER_REGISTRY_SIZE);
}

// The entry of the slot within the probe, or -1; with add an empty one is taken. Entry 0 is
// never used, so that no key is 0 (the replay's searches take a key of 0 for every key).
int32_t FindOwner(bzDynSlot *slot, bool add)
{
    uint32_t e = StartEntry(slot);
    for (uint32_t probe = 0; probe < BZ_DYN_OWNER_PROBES; ++probe)
    {
        if (e != 0)
        {
            OwnerEntry &entry = gRecord.owners[e];
            if (entry.slot == slot)
                return static_cast<int32_t>(e);
            if (!entry.slot)
            {
                if (!add)
                    return -1;
                entry.slot = slot;
                entry.live = 1;
                return static_cast<int32_t>(e);
            }
        }
        e = (e + 1) % BZ_DYN_OWNER_REGISTRY_SIZE;
    }
    return -1;
}

bool PlayingBack()
{
    return bz_Replay_GetLevel() > 1 && bz_Replay_IsPlayingBack();
}

// The element's attribute and its replay information behind a key, or false.
bool Resolve(uintptr_t key, bzDynSlot **slot, int32_t *index, bzDynElement **element,
             bzDynAttribute **attribute)
{
    if (bz_DynCtl_KeyOwner(key, index, slot) || !(*element = DynElementOf(*slot)))
        return false;
    *attribute = DynAttributeOf((*element)->cls, *index);
    return *attribute && (*attribute)->replay;
}

// After playback has set an attribute that the scene's matrix attribute of the same element
// depends on (the mechanics' render matrix on its dynamics matrix), the scene's matrix is
// brought up to date at once, as by a read, so that the lump's own matrix shows the replayed
// place before anyone asks the controller for it.
void RefreshSceneMatrix(bzDynSlot *slot, bzDynElement *element, int32_t index)
{
    int32_t matrix = 0;
    const bzDynElementClass *matrixClass = bz_Dyn_MatrixClass(&matrix);
    if (!matrixClass || matrix == index ||
        (element->cls != matrixClass && element->cls->base != matrixClass))
        return;
    for (const bzDynDependencyLink *link = element->cls->influences; link; link = link->next)
    {
        if (!link->disabled && ((link->half->influencing >> index) & 1u) &&
            ((link->half->dependent >> matrix) & 1u))
        {
            bz_DynCtl_ReadAddress(slot, matrix);
            return;
        }
    }
}

// Plays one value of the key: forwards with the event's data, backwards with the data recorded
// before it; second is the data recorded before that, or null.
void ApplyValue(const void *data, const void *second, bool backward, uintptr_t key)
{
    bzDynSlot *slot;
    int32_t index;
    bzDynElement *element;
    bzDynAttribute *a;
    if (!data || !Resolve(key, &slot, &index, &element, &a))
        return;
    bzDynReplayInfo *info = a->replay;
    bzDynReplayHandler handler = backward ? info->backward : info->forward;
    const bool active = handler && (info->flags & BZ_DYN_REPLAY_CALL_HANDLER);
    void *address = bz_DynCtl_GetAttributeAddress(slot, element->cls, index);
    uint8_t *first = info->scratch;
    uint8_t *other = info->scratch + info->half;
    if (!address)
        return;
    if (info->decode)
    {
        if (!active)
        {
            info->decode(slot, address, data, a->size, info->eventSize);
            if (DynStillHolds(slot, element))
                bz_DynCtl_MarkPending(slot, index, 0, nullptr);
            return;
        }
        info->decode(slot, first, data, a->size, info->eventSize);
        if (second)
        {
            info->decode(slot, other, second, a->size, info->eventSize);
            handler(slot, index, other, first);
        }
        else
            handler(slot, index, backward ? nullptr : address, first);
        if (DynStillHolds(slot, element))
            bz_DynCtl_SetAttributeChecked(slot, index, first);
        if (DynStillHolds(slot, element))
            RefreshSceneMatrix(slot, element, index);
        return;
    }
    // The event's bytes, padded to the attribute's size, so that a short event is never read
    // past its end; an event of varying size is as long as its size callback says.
    const uint32_t eventSize = info->eventSize ? info->eventSize : info->size(slot, data);
    std::memset(first, 0, info->half);
    std::memcpy(first, data, std::min(a->size, eventSize));
    if (active)
        handler(slot, index, address, first);
    if (DynStillHolds(slot, element))
        bz_DynCtl_SetAttribute(slot, index, first, 0, 0, nullptr);
}

void ForwardEntry(bzReplaySession *, const void *data, void *, uintptr_t key, float weight)
{
    // A weight of -1.0 comes only from an undo that applies an event's data while playing
    // backwards (undo modes 1 to 3): that play goes backwards, so it takes the backward handler
    // and no value before. The session's undo mode 6 goes through the backward entry instead,
    // and the replay calls this with +1.0 alone.
    ApplyValue(data, nullptr, weight < 0.0f, key);
}

void BackwardEntry(bzReplaySession *, const void *, const void *previous, const void *earlier,
                   uintptr_t key, float)
{
    ApplyValue(previous, earlier, true, key);
}

// Measures an event through the class its owner had when it was recorded, also when the
// element has gone since: the replay steps over events of varying size by this answer, so a 0
// for a gone owner would end its walk over the record and the ring.
uint32_t SizeEntry(uintptr_t key, const void *data)
{
    const uintptr_t e = key >> 8;
    if (e == 0 || e >= BZ_DYN_OWNER_REGISTRY_SIZE)
        return 0;
    const OwnerEntry &entry = gRecord.owners[e];
    const bzDynElement *element = entry.live ? DynElementOf(entry.slot) : nullptr;
    const bzDynElementClass *cls = element ? element->cls : entry.cls;
    const bzDynAttribute *a =
        cls ? DynAttributeOf(cls, static_cast<int32_t>(key & 0xFFu)) : nullptr;
    if (!a || !a->replay)
        return 0;
    return a->replay->size ? a->replay->size(entry.slot, data) : a->replay->eventSize;
}

void DropSpare(int32_t i)
{
    gSpare.list[i] = gSpare.list[--gSpare.count];
}

// A session made just now is held by its attribute: a spare entry that names the same address
// is one the replay freed at its shut-down.
bzReplaySession *Made(bzReplaySession *session)
{
    for (int32_t i = gSpare.count; i-- > 0;)
        if (gSpare.list[i] == session)
            DropSpare(i);
    return session;
}

// A spare session for events of the size and size entry, taken from the spares, or null. The
// kept pointers are only compared with the live sessions, never read, until found among them;
// those no longer among them (freed by the replay's shut-down) are dropped.
bzReplaySession *TakeSpare(uint32_t eventSize, bzReplaySizeFn size)
{
    const uint32_t elementSize = (eventSize + 3u) & ~3u;
    bzReplaySession *found = nullptr;
    for (int32_t i = gSpare.count; i-- > 0;)
    {
        bzReplaySession *live = nullptr;
        for (bzReplaySession *s = bz_Replay_FirstSession(); s && !live; s = s->next)
            if (s == gSpare.list[i] && s->apply == ForwardEntry)
                live = s;
        if (!live)
            DropSpare(i);
        else if (!found && live->elementSize == elementSize && live->size == size)
        {
            found = live;
            DropSpare(i);
        }
    }
    return found;
}

// The attribute's session, made again when the replay was shut down (which frees every
// session) since it was last used. The kept pointer is only compared with the live sessions,
// never read, until it is found among them. The replay keeps a session's element size in whole
// words (an event size of 6 as 8), so the event size is compared rounded up the same way.
bzReplaySession *LiveSession(bzDynReplayInfo *info)
{
    const uint32_t elementSize = (info->eventSize + 3u) & ~3u;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (s == info->session && s->apply == ForwardEntry && s->elementSize == elementSize)
            return s;
    info->session = Made(bz_Replay_CreateSession(
        kSessionName, info->eventSize, info->size ? SizeEntry : nullptr, nullptr, ForwardEntry, 4,
        BZ_REPLAY_UNDO_CALL_WITH_TWO_EARLIER, BackwardEntry));
    return info->session;
}

void RecordValue(bzDynSlot *slot, int32_t index, const bzDynAttribute *a, const void *value)
{
    if (PlayingBack())
        return;
    bzDynReplayInfo *info = a->replay;
    const uintptr_t key = bz_DynCtl_OwnerKey(slot, index);
    if (!key)
        return;
    bzReplaySession *session = LiveSession(info);
    const int32_t chunk = session ? bz_Replay_TakeChunk(session) : 0;
    if (!chunk)
        return;
    const void *event = info->scratch;
    if (info->encode)
        info->encode(slot, info->scratch, value, info->eventSize, a->size);
    else if (info->size)
        event = value;
    else
    {
        // The event is the value's bytes, but never more of them than the attribute has: an
        // event longer than the attribute would read past it (past the object, at its end), so
        // the value goes through the scratch buffer, its tail zero.
        std::memset(info->scratch, 0, info->half);
        std::memcpy(info->scratch, value, std::min(a->size, info->eventSize));
    }
    bz_Replay_WriteEvent(chunk, key, event);
    bz_Replay_CommitChunk(chunk);
}

struct FindContext
{
    bzDynSlot *slot;
    bzDynReplayInfo *info;
    const bzDynAttribute *attribute;
    bzDynRecordedValueFn callback;
    void *user;
    int32_t count;
};

int32_t FindFilter(bzReplaySession *, uintptr_t, const void *data, void *parameter)
{
    auto *c = static_cast<FindContext *>(parameter);
    const void *value = data;
    if (c->info->decode)
    {
        c->info->decode(c->slot, c->info->scratch, data, c->attribute->size, c->info->eventSize);
        value = c->info->scratch;
    }
    ++c->count;
    return c->callback(c->slot, value, c->user) ? 1 : 0;
}
} // namespace

void DynRecordSet(bzDynSlot *slot, bzDynElement *, int32_t index, const bzDynAttribute *a,
                  const void *value)
{
    RecordValue(slot, index, a, value);
}

void DynForgetOwner(bzDynSlot *slot)
{
    const int32_t e = FindOwner(slot, false);
    if (e > 0)
        gRecord.owners[e].live = 0;
}

void DynReviveOwner(bzDynSlot *slot)
{
    const int32_t e = FindOwner(slot, false);
    if (e > 0)
        gRecord.owners[e].live = 1;
}

void DynForgetClass(const bzDynElementClass *cls)
{
    for (OwnerEntry &entry : gRecord.owners)
        if (entry.cls == cls)
            entry.cls = nullptr;
}

// The registry is emptied when the controller shuts down, not kept for the process: every
// element, and every class an entry names, goes with the controller, and a process that starts
// the dynamics again (the engine started anew, the test programs) would otherwise keep the slot
// addresses of each earlier run's objects until the bounded probe finds no room and nothing is
// recorded any more.
void DynForgetAllOwners()
{
    std::memset(&gRecord, 0, sizeof gRecord);
}

void DynReleaseReplayInfo(bzDynAttribute *attribute)
{
    if (!attribute || !attribute->replay)
        return;
    if (attribute->replay->session && gSpare.count < kSpareSessions)
        gSpare.list[gSpare.count++] = attribute->replay->session;
    bz_MemFree(attribute->replay); // its scratch buffer, a child of it, goes with it
    attribute->replay = nullptr;
}

bzDynStatus bz_DynCtl_RecordAttribute(bzDynElementClass *cls, int32_t index, uint32_t eventSize,
                                      bzDynReplaySize size, bzDynReplayEncode encode,
                                      bzDynReplayHandler forward, bzDynReplayHandler backward,
                                      uint32_t flags, bzDynReplayDecode decode)
{
    bzDynAttribute *a = cls ? DynAttributeOf(cls->base, index) : nullptr;
    // Also refused, with the same status: an attribute recorded already (a second set-up would
    // replace its replay information under the events recorded so far), and an event of
    // no size with no size callback (nothing could be written or read back).
    if (!a || a->replay || (!eventSize && !size))
        return BZ_DYN_RECORD_FAILED;
    auto *info = static_cast<bzDynReplayInfo *>(
        bz_MemAlloc(sizeof(bzDynReplayInfo), BZ_MEM_CLEAR | BZ_MEM_LABEL | BZ_MEM_PARENT,
                    "Action replay info", a));
    if (!info)
        return BZ_DYN_RECORD_FAILED;
    info->half = (std::max(a->size, eventSize) + 15u) & ~15u;
    // Made for every recorded attribute, not only for one with a decoder: the encoder writes
    // its event into it, and a value without an encoder is padded in it to the event's size.
    info->scratch =
        static_cast<uint8_t *>(bz_MemAlloc(2 * info->half, BZ_MEM_CLEAR | BZ_MEM_PARENT, info));
    // One that could not join the information's child list would outlive it: given back, and
    // the set-up fails as when memory runs out.
    if (info->scratch && bzgMemStatus == BZ_MEM_NO_CHILD_NODE)
    {
        bz_MemFree(info->scratch);
        info->scratch = nullptr;
    }
    if (info->scratch)
    {
        info->session = TakeSpare(eventSize, size ? SizeEntry : nullptr);
        if (!info->session)
            info->session = Made(bz_Replay_CreateSession(
                kSessionName, eventSize, size ? SizeEntry : nullptr, nullptr, ForwardEntry, 4,
                BZ_REPLAY_UNDO_CALL_WITH_TWO_EARLIER, BackwardEntry));
    }
    if (!info->session)
    {
        bz_MemFree(info);
        return BZ_DYN_RECORD_FAILED;
    }
    info->eventSize = eventSize;
    info->size = size;
    info->encode = encode;
    info->decode = decode;
    info->forward = forward;
    info->backward = backward;
    info->flags = flags;
    a->replay = info;
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_StopRecordingAttribute(bzDynElementClass *cls, int32_t index)
{
    bzDynAttribute *a = cls ? DynAttributeOf(cls->base, index) : nullptr;
    if (!a || !a->replay)
        return BZ_DYN_NOT_RECORDED;
    DynReleaseReplayInfo(a);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_RecordAllAttributes(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    if (PlayingBack())
        return BZ_DYN_OK;
    const bzDynElementClass *cls = element->cls;
    for (int32_t i = cls->minIndex; i >= 0 && i <= cls->maxIndex; ++i)
    {
        const bzDynAttribute *a = cls->base->attributes[i];
        if (!a || !a->replay)
            continue;
        if (const void *address = bz_DynCtl_GetAttributeAddress(slot, cls, i))
            RecordValue(slot, i, a, address);
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_StartRecording(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    if (!(element->flags & BZ_DYN_ELEMENT_RECORDED))
        bz_DynCtl_RecordAllAttributes(slot);
    if (DynStillHolds(slot, element))
        element->flags |= BZ_DYN_ELEMENT_RECORDED;
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_Resnapshot(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    return (element->flags & BZ_DYN_ELEMENT_RECORDED) ? bz_DynCtl_RecordAllAttributes(slot)
                                                      : BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_StopRecording(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    element->flags &= static_cast<uint8_t>(~BZ_DYN_ELEMENT_RECORDED);
    return BZ_DYN_OK;
}

uintptr_t bz_DynCtl_OwnerKey(bzDynSlot *slot, int32_t index)
{
    const int32_t e = slot ? FindOwner(slot, true) : -1;
    if (e <= 0)
    {
        // The controller otherwise prints nothing, but a full registry is of the bounded probe's
        // making, not of the caller's: the sets left unrecorded would go missing from the replay
        // without a word. One line on the debug output (not the engine's error report) says so,
        // once a run.
        if (slot && !gRecord.fullSaid)
        {
            gRecord.fullSaid = 1;
            bz_DebugPrint("Dynamics: owner registry full, attribute sets are not recorded\n");
        }
        return 0;
    }
    gRecord.owners[e].live = 1;
    if (const bzDynElement *element = DynElementOf(slot))
        gRecord.owners[e].cls = element->cls;
    return (static_cast<uintptr_t>(e) << 8) | (static_cast<uint32_t>(index) & 0xFFu);
}

int32_t bz_DynCtl_KeyOwner(uintptr_t key, int32_t *index, bzDynSlot **slot)
{
    const uintptr_t e = key >> 8;
    if (index)
        *index = static_cast<int32_t>(key & 0xFFu);
    const bool empty = e == 0 || e >= BZ_DYN_OWNER_REGISTRY_SIZE || !gRecord.owners[e].slot ||
                       !gRecord.owners[e].live;
    if (slot)
        *slot = empty ? nullptr : gRecord.owners[e].slot;
    return empty ? 1 : 0;
}

int32_t bz_DynCtl_FindRecordedValues(bzDynSlot *slot, int32_t index, bzDynRecordedValueFn callback,
                                     void *user, float limit)
{
    bzDynElement *element = DynElementOf(slot);
    bzDynAttribute *a = element ? DynAttributeOf(element->cls, index) : nullptr;
    if (!a || !a->replay || !callback)
        return 0;
    const int32_t e = FindOwner(slot, false);
    if (e <= 0)
        return 0;
    FindContext context{slot, a->replay, a, callback, user, 0};
    const uintptr_t key = (static_cast<uintptr_t>(e) << 8) | static_cast<uint32_t>(index);
    // While playing back, against the playing direction; else back from the newest end.
    const uint32_t direction =
        bz_Replay_IsPlayingBack() ? BZ_REPLAY_SCAN_AGAINST : BZ_REPLAY_SCAN_BACKWARDS;
    bz_Replay_Scan(key, FindFilter, LiveSession(a->replay), direction, limit, nullptr, &context);
    return context.count;
}
