#include "netsession/DataDist.h"
#include "netsession/NetCommands.h"
#include "netsession/NetState.h"

#include "console/Console.h"
#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "files/File.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
bzNmStack gOwnStack;
bzNmIdleHook gIdleHook;

bzNmDdState &Dd()
{
    return bzgNmStack->dd;
}

// Resend ring entry header: 24 bytes, then the message.
struct RingEntry
{
    int32_t previous, next;
    uint8_t style;
    uint8_t attempts;
    uint16_t serial;
    uint32_t destination; // member mask (session), member id (host, member), source index
    uint32_t lastSend;
    uint32_t interval;
};
static_assert(sizeof(RingEntry) == 24);
constexpr uint8_t kDroppedEntry = 255;
constexpr uint32_t kRingHeader = 24;
constexpr uint32_t kPoolExtra = 72;

// The nine types of the layer, registered in this order; ids 0-8.
enum : uint16_t
{
    kPlayercreated = 0,
    kPlayerdestroyed = 1,
    kSessionclosed = 2,
    kMemberjoined = 3,
    kMemberleft = 4,
    kMemberinfo = 5,
    kGuaranteereply = 6,
    kObservers = 7,
    kGuaranteeTest = 8,
};

uint16_t Read16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Write16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

RingEntry *Entry(int32_t offset)
{
    return reinterpret_cast<RingEntry *>(Dd().ring + offset);
}

uint8_t *EntryMessage(int32_t offset)
{
    return Dd().ring + offset + kRingHeader;
}

// The size of a message kept in the ring (its serial not included).
uint32_t StoredSize(const uint8_t *message)
{
    uint16_t word = Read16(message);
    uint16_t id = bzNmDd_MapWord(word);
    if (id < Dd().typeCount && (Dd().types[id].flags & BZ_NM_TYPE_FIXED_SIZE))
        return Dd().types[id].size;
    return (word & BZ_NM_WORD_TWO_BYTE_SIZE) ? Read16(message + 2) : message[2];
}

uint32_t EntryBytes(int32_t offset)
{
    return (StoredSize(EntryMessage(offset)) + 27) & ~3u;
}

void Unlink(int32_t offset)
{
    bzNmDdState &d = Dd();
    RingEntry *e = Entry(offset);
    if (e->previous >= 0)
        Entry(e->previous)->next = e->next;
    else
        d.oldest = e->next;
    if (e->next >= 0)
        Entry(e->next)->previous = e->previous;
    else
        d.newest = e->previous;
    e->style = kDroppedEntry;
    if (d.oldest < 0)
        d.writePos = 0;
}

// A copy of an entry taken before the entry is dropped, so that a handler may send freely.
struct EntryCopy
{
    RingEntry header;
    uint32_t size;
    uint8_t message[BZ_NM_MAX_PACKET + 8];
};

void CopyEntry(int32_t offset, EntryCopy *out)
{
    out->header = *Entry(offset);
    out->size = StoredSize(EntryMessage(offset));
    std::memcpy(out->message, EntryMessage(offset), out->size);
}

void DestinationAddress(const RingEntry &e, bzNmAddress *out)
{
    std::memset(out, 0, sizeof *out);
    switch (e.style)
    {
    case BZ_NM_STYLE_SESSION:
        out->kind = BZ_NM_ADDRESS_SESSION;
        out->length = 4;
        std::memcpy(out->data, &e.destination, 4);
        break;
    case BZ_NM_STYLE_HOST:
    case BZ_NM_STYLE_MEMBER:
    {
        bzNmMember *m = bzNmNal_FindMemberById(static_cast<int32_t>(e.destination));
        if (m)
            *out = m->address;
        break;
    }
    case BZ_NM_STYLE_ADDRESS:
        if (e.destination < BZ_NM_SOURCE_COUNT)
            *out = Dd().sources[e.destination].address;
        break;
    case BZ_NM_STYLE_LOOPBACK: out->kind = BZ_NM_ADDRESS_LOOPBACK; break;
    default: break;
    }
}

void CallEntryHandler(const EntryCopy &copy, bool delivered)
{
    uint16_t id = bzNmDd_MapWord(Read16(copy.message));
    if (id >= Dd().typeCount)
        return;
    bzNmHandler handler = delivered ? Dd().types[id].onDelivered : Dd().types[id].onFailed;
    if (!handler)
        return;
    bzNmNotice notice = {};
    notice.style = copy.header.style;
    notice.size = copy.size;
    // The handler sees the message as it was sent: the guaranteed bit set.
    uint8_t message[sizeof copy.message];
    std::memcpy(message, copy.message, copy.size);
    message[1] = static_cast<uint8_t>(message[1] | (BZ_NM_WORD_GUARANTEED >> 8));
    notice.message = message;
    DestinationAddress(copy.header, &notice.address);
    notice.sendTime = copy.header.lastSend;
    notice.receiveTime = bzNmDd_Now();
    handler(&notice);
}

int32_t AddressEqual(const bzNmAddress *a, const bzNmAddress *b)
{
    if (Dd().hasTransport && Dd().transport.compareAddresses)
        return Dd().transport.compareAddresses(a, b);
    return a->kind == b->kind && a->length == b->length &&
           std::memcmp(a->data, b->data, a->length <= 16 ? a->length : 16) == 0;
}

// The source-table entry of an address, made when missing; -1 when the table is full of
// entries heard from in the last 30 s (the message then counts as a duplicate).
int32_t SourceIndex(const bzNmAddress *address, bzNmMember *member, uint32_t now)
{
    bzNmDdState &d = Dd();
    int32_t freeSlot = -1;
    for (int32_t i = 0; i < BZ_NM_SOURCE_COUNT; ++i)
    {
        if (d.sources[i].inUse && AddressEqual(&d.sources[i].address, address))
        {
            d.sources[i].lastHeard = now;
            if (member)
                d.sources[i].member = member;
            return i;
        }
        if (!d.sources[i].inUse && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0)
    {
        uint32_t oldest = 0;
        for (int32_t i = 0; i < BZ_NM_SOURCE_COUNT; ++i)
        {
            const bzNmSource &s = d.sources[i];
            uint32_t age = now - s.lastHeard;
            if (!s.member && age >= 30000 && (freeSlot < 0 || age > oldest))
            {
                freeSlot = i;
                oldest = age;
            }
        }
        if (freeSlot < 0)
            return -1;
    }
    bzNmSource &s = d.sources[freeSlot];
    std::memset(&s, 0, sizeof s);
    s.address = *address;
    s.member = member;
    s.inUse = 1;
    s.lastHeard = now;
    char text[32];
    bz_NmAddress_Text(text, sizeof text, address);
    bz_Console_Printf("New address:%s\n", text);
    return freeSlot;
}

// 1 when the serial was received from this source among its last 32 guaranteed messages;
// otherwise it is recorded.
int32_t IsDuplicate(const bzNmAddress *address, bzNmMember *member, uint16_t serial, uint32_t now)
{
    int32_t index = SourceIndex(address, member, now);
    if (index < 0)
        return 1;
    bzNmSource &s = Dd().sources[index];
    int32_t known = s.full ? BZ_NM_SERIAL_HISTORY : s.count;
    for (int32_t i = 0; i < known; ++i)
        if (s.serials[i] == serial)
            return 1;
    s.serials[s.count] = serial;
    s.count = static_cast<uint8_t>((s.count + 1) % BZ_NM_SERIAL_HISTORY);
    if (s.count == 0)
        s.full = 1;
    return 0;
}

uint8_t *BundleReserve(bzNmBundle *bundle, uint32_t size, int32_t *error)
{
    if (bundle->space < size)
        bzNmDd_SendBundle(bundle);
    if (!bundle->packet || bundle->space < size)
    {
        *error = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return nullptr;
    }
    uint8_t *at = bundle->packet + bundle->write;
    bundle->write += size;
    bundle->space -= size;
    bundle->used = bundle->write;
    Write16(bundle->packet + 2, bundle->write);
    bundle->flags |= 2;
    Dd().pending = 1;
    return at;
}

void WriteHeader(uint8_t *message, const bzNmMessageType &type, uint32_t size)
{
    message[0] = static_cast<uint8_t>(type.id & 0xFF);
    message[1] = static_cast<uint8_t>(type.id >> 8);
    if (type.flags & BZ_NM_TYPE_FIXED_SIZE)
        return;
    if (size < 256)
        message[2] = static_cast<uint8_t>(size);
    else
    {
        message[1] = static_cast<uint8_t>(message[1] | (BZ_NM_WORD_TWO_BYTE_SIZE >> 8));
        Write16(message + 2, size);
    }
}

// Appends a ring message with its serial to a bundle.
int32_t AppendGuaranteed(bzNmBundle *bundle, int32_t offset)
{
    RingEntry *e = Entry(offset);
    uint8_t *message = EntryMessage(offset);
    uint32_t size = StoredSize(message);
    int32_t error = 0;
    uint8_t *at = BundleReserve(bundle, size + 2, &error);
    if (!at)
        return error;
    std::memcpy(at, message, size);
    at[1] = static_cast<uint8_t>(at[1] | (BZ_NM_WORD_GUARANTEED >> 8));
    Write16(at + size, e->serial);
    return 0;
}

// One transmission of a ring entry; 1 when the entry was dropped (loopback).
int32_t Transmit(int32_t offset)
{
    bzNmDdState &d = Dd();
    RingEntry *e = Entry(offset);
    e->attempts = static_cast<uint8_t>(e->attempts + 1);
    switch (e->style)
    {
    case BZ_NM_STYLE_SESSION:
        for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
            if (m->id < 32 && ((e->destination >> m->id) & 1) && !(m->flags & BZ_NM_MEMBER_LOCAL))
                AppendGuaranteed(&m->bundle, offset);
        return 0;
    case BZ_NM_STYLE_HOST:
    case BZ_NM_STYLE_MEMBER:
    {
        bzNmMember *m = bzNmNal_FindMemberById(static_cast<int32_t>(e->destination));
        if (m)
            AppendGuaranteed(&m->bundle, offset);
        return 0;
    }
    case BZ_NM_STYLE_ADDRESS:
    {
        if (e->destination >= BZ_NM_SOURCE_COUNT || !d.sources[e->destination].inUse)
            return 0;
        bzNmBundle once = {};
        if (bzNmDd_InitBundle(&once, &d.sources[e->destination].address) != 0)
            return 0;
        AppendGuaranteed(&once, offset);
        bzNmDd_SendBundle(&once);
        bzNmDd_FreeBundle(&once);
        return 0;
    }
    case BZ_NM_STYLE_LOOPBACK:
    {
        uint8_t *message = EntryMessage(offset);
        uint32_t size = StoredSize(message);
        int32_t error = 0;
        uint8_t *at = BundleReserve(&d.loopback, size, &error);
        if (at)
            std::memcpy(at, message, size);
        Unlink(offset);
        return 1;
    }
    default:
        bz_SetErrorOrigin(__FILE__, 0, __LINE__);
        bz_ReportError("DataDist", "Unsupported style");
        return 0;
    }
}

// Stores a guaranteed message: returns the entry's offset or -1 (with *error set).
int32_t Store(bzNmSendRecord *record, const bzNmMessageType &type, uint32_t size, int32_t *error)
{
    bzNmDdState &d = Dd();
    uint32_t bytes = (size + 27) & ~3u;
    if (!d.ring || bytes > BZ_NM_RESEND_RING_SIZE || size + 2 > d.maxPacket - BZ_NM_PACKET_HEADER)
    {
        *error = d.ring ? BZ_ERROR_PARAMETER_OUT_OF_RANGE : BZ_ERROR_NO_MEMORY;
        return -1;
    }
    // The destination first, so that a refused message takes no room.
    uint32_t destination = 0;
    uint8_t style = record->style;
    switch (record->style)
    {
    case BZ_NM_STYLE_PLAYER:
    {
        bzNmPlayer *player = nullptr;
        if (bzNmNal_FindPlayer(record->player, &player) != 0 || !player->owner)
        {
            bzgLastError = BZ_ERROR_INVALID_HANDLE;
            *error = BZ_ERROR_INVALID_HANDLE;
            return -1;
        }
        destination = player->owner->id;
        style = BZ_NM_STYLE_MEMBER;
        break;
    }
    case BZ_NM_STYLE_BROADCAST:
        bz_SetErrorOrigin(__FILE__, 0, __LINE__);
        bz_ReportError("DataDist", "Can't guarantee a broadcast");
        *error = BZ_ERROR_INVALID_PARAMETER;
        return -1;
    case BZ_NM_STYLE_SESSION:
    case BZ_NM_STYLE_MEMBER_LIST:
    {
        if (record->style == BZ_NM_STYLE_SESSION)
        {
            for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
                if (!(m->flags & (BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_LEAVING)) && m->id < 32)
                    destination |= 1u << m->id;
        }
        else
        {
            for (int32_t i = 0; i < record->memberCount; ++i)
            {
                bzNmMember *m = record->members ? record->members[i] : nullptr;
                if (m && m->id < 32 && !(m->flags & BZ_NM_MEMBER_LOCAL))
                    destination |= 1u << m->id;
            }
        }
        style = BZ_NM_STYLE_SESSION;
        if (destination == 0)
        {
            *error = 0;
            return -1; // nobody to send to: dropped at once
        }
        break;
    }
    case BZ_NM_STYLE_HOST:
    {
        bzNmMember *host = bzNmNal_HostMember();
        if (!host)
        {
            *error = BZ_ERROR_INVALID_HANDLE;
            return -1;
        }
        destination = host->id;
        break;
    }
    case BZ_NM_STYLE_ADDRESS:
    {
        int32_t index = SourceIndex(&record->address, nullptr, bzNmDd_Now());
        if (index < 0)
        {
            *error = BZ_ERROR_NO_MEMORY;
            return -1;
        }
        destination = static_cast<uint32_t>(index);
        break;
    }
    case BZ_NM_STYLE_LOOPBACK: break;
    case BZ_NM_STYLE_MEMBER:
        if (!record->member)
        {
            *error = BZ_ERROR_INVALID_HANDLE;
            return -1;
        }
        destination = record->member->id;
        break;
    default:
        bz_SetErrorOrigin(__FILE__, 0, __LINE__);
        bz_ReportError("DataDist", "Unsupported style %d", record->style);
        *error = BZ_ERROR_INVALID_PARAMETER;
        return -1;
    }

    int32_t at = d.writePos;
    if (at + static_cast<int32_t>(bytes) > static_cast<int32_t>(BZ_NM_RESEND_RING_SIZE))
        at = 0;
    // Entries the new one overlaps are dropped, oldest first, and reported failed once the
    // new entry is in place.
    static_assert(sizeof(EntryCopy) < BZ_NM_RESEND_RING_SIZE);
    EntryCopy dropped[8];
    int32_t droppedCount = 0;
    while (d.oldest >= 0)
    {
        int32_t o = d.oldest;
        int32_t end = o + static_cast<int32_t>(EntryBytes(o));
        if (end <= at || o >= at + static_cast<int32_t>(bytes))
        {
            // No overlap with the oldest; when the new entry lies before the oldest and the
            // write position wrapped, later entries lie further on and cannot overlap.
            break;
        }
        if (droppedCount < 8)
            CopyEntry(o, &dropped[droppedCount++]);
        else
        {
            // More than eight small entries under one large one: report at once.
            EntryCopy late;
            CopyEntry(o, &late);
            Unlink(o);
            CallEntryHandler(late, false);
            continue;
        }
        Unlink(o);
    }
    RingEntry *e = Entry(at);
    e->previous = d.newest;
    e->next = -1;
    e->style = style;
    e->attempts = 0;
    e->serial = d.serial++;
    e->destination = destination;
    e->lastSend = 0;
    e->interval = 0;
    if (d.newest >= 0)
        Entry(d.newest)->next = at;
    else
        d.oldest = at;
    d.newest = at;
    d.writePos = at + static_cast<int32_t>(bytes);
    uint8_t *message = EntryMessage(at);
    std::memset(message, 0, size);
    WriteHeader(message, type, size);
    d.pending = 1;
    for (int32_t i = 0; i < droppedCount; ++i)
        CallEntryHandler(dropped[i], false);
    return at;
}

// The engine's event time in ms: the replay's recorded time while it plays back with fixed
// frame times, else the clock.
uint32_t EventTimeMs()
{
    if (bz_Clock_GetFixedFrameTime(nullptr))
        return static_cast<uint32_t>(bz_GetTimeMs());
    return bzNmDd_Now();
}

// The resend pass over the ring, oldest first.
void ResendPass()
{
    bzNmDdState &d = Dd();
    uint32_t now = bzNmDd_Now();
restart:
    for (int32_t o = d.oldest; o >= 0;)
    {
        RingEntry *e = Entry(o);
        int32_t next = e->next;
        if (e->attempts == 0)
        {
            int32_t gone = Transmit(o);
            if (!gone)
            {
                e->lastSend = now;
                e->interval = 100;
            }
        }
        else if (e->attempts > BZ_NM_MAX_TRANSMISSIONS)
        {
            EntryCopy copy;
            CopyEntry(o, &copy);
            Unlink(o);
            CallEntryHandler(copy, false);
            goto restart;
        }
        else if (static_cast<int32_t>(now - e->interval - e->lastSend) >= 0)
        {
            if (e->attempts < BZ_NM_MAX_TRANSMISSIONS)
                Transmit(o);
            else
                e->attempts = static_cast<uint8_t>(e->attempts + 1);
            // The next send is due one grown interval after this one fell due, not after
            // now: the sends fall at 0, 100, 120, 144 ... ms, 22 of them within 3.8 s.
            e->lastSend = now - e->interval;
            e->interval = static_cast<uint32_t>(static_cast<float>(e->interval) * 1.2f);
        }
        o = next;
    }
}

void Acknowledge(const bzNmPacket &packet, uint16_t serial)
{
    bzNmDdState &d = Dd();
restart:
    for (int32_t o = d.oldest; o >= 0;)
    {
        RingEntry *e = Entry(o);
        int32_t next = e->next;
        if (e->serial == serial && e->attempts > 0)
        {
            bool complete = true;
            if (e->style == BZ_NM_STYLE_SESSION)
            {
                if (packet.member && packet.member->id < 32)
                    e->destination &= ~(1u << packet.member->id);
                complete = e->destination == 0;
            }
            if (complete)
            {
                EntryCopy copy;
                CopyEntry(o, &copy);
                Unlink(o);
                CallEntryHandler(copy, true);
                goto restart;
            }
        }
        o = next;
    }
}

void OnGuaranteeReply(const bzNmNotice *notice)
{
    if (notice->size < 4)
        return;
    bzNmPacket packet = {};
    packet.member = notice->member;
    packet.source = notice->address;
    Acknowledge(packet, Read16(notice->message + 2));
}

void OnObservers(const bzNmNotice *notice)
{
    if (notice->member && notice->size >= 6)
        std::memcpy(notice->member->observers, notice->message + 2, 4);
}

void SendReply(const bzNmPacket &packet, uint16_t serial)
{
    bzNmSendRecord r = {};
    r.type = kGuaranteereply;
    if (packet.member)
    {
        r.style = BZ_NM_STYLE_MEMBER;
        r.member = packet.member;
    }
    else
    {
        r.style = BZ_NM_STYLE_ADDRESS;
        r.address = packet.source;
    }
    if (bzNmDd_Send(&r) == 0 && r.message)
        Write16(r.message + 2, serial);
}

int32_t RegisterOwn(const char *name, uint8_t flags, uint16_t size, bzNmHandler received,
                    bzNmHandler delivered, bzNmHandler failed)
{
    bzNmMessageType t = {};
    t.name = name;
    t.flags = flags;
    t.size = size;
    t.onReceived = received;
    t.onDelivered = delivered;
    t.onFailed = failed;
    return bzNmDd_RegisterType(&t);
}

// Delivered handlers of the notifications the session layer sends to this machine release
// what they announce.
void OnPlayerDestroyedDelivered(const bzNmNotice *notice)
{
    if (notice->size < 8)
        return;
    bzNmPlayer *player = nullptr;
    int32_t id = notice->message[4];
    for (bzNmPlayer *p = bzgNmStack->session.players; p; p = p->next)
        if (p->id == id && (p->flags & BZ_NM_PLAYER_DESTROYED))
            player = p;
    if (!player)
        return;
    bzNmSessionState &s = bzgNmStack->session;
    if (player->previous)
        player->previous->next = player->next;
    else
        s.players = player->next;
    if (player->next)
        player->next->previous = player->previous;
    s.playerMask &= ~(1u << (player->id & 31));
    bz_MemFree(player);
}

void Nothing(const bzNmNotice *) {}

void ResetBundles()
{
    bzNmDdState &d = Dd();
    bzNmDd_FreeBundle(&d.broadcast);
    bzNmDd_FreeBundle(&d.session);
    bzNmDd_FreeBundle(&d.host);
    bzNmDd_FreeBundle(&d.address);
    bzNmDd_FreeBundle(&d.loopback);
    bzNmDd_FreeBundle(&d.multi);
}

void RecordBundle(const bzNmBundle *bundle)
{
    bzNmDdState &d = Dd();
    if (!d.record || !bz_RandomChance(1))
        return;
    char name[32];
    std::snprintf(name, sizeof name, "Bundle%d", d.recordCount++);
    bzFileHandle *f = bz_FileOpen(name, "ab");
    if (!f)
        return;
    bz_FileWrite(f, bundle->packet, bundle->write);
    bz_FileClose(f);
}
} // namespace

bzNmStack *bzgNmStack = &gOwnStack;

bzNmStack *bzNm_NewStack()
{
    auto *stack = static_cast<bzNmStack *>(bz_MemAlloc(sizeof(bzNmStack), 1));
    return stack;
}

void bzNm_SelectStack(bzNmStack *stack)
{
    bzgNmStack = stack ? stack : &gOwnStack;
}

void bzNm_FreeStack(bzNmStack *stack)
{
    if (!stack || stack == &gOwnStack)
        return;
    bzNmStack *was = bzgNmStack;
    bzgNmStack = stack;
    bzNmDd_Shutdown();
    bzgNmStack = was == stack ? &gOwnStack : was;
    bz_MemFree(stack);
}

void bzNmDd_SetIdleHook(bzNmIdleHook hook)
{
    gIdleHook = hook;
}

uint32_t bzNmDd_Now()
{
    return PDGetMilliseconds() - Dd().startMs;
}

uint16_t bzNmDd_MapWord(uint16_t word)
{
    switch (word & 0xF000)
    {
    case 0: return static_cast<uint16_t>(word & 0x03FF);
    case BZ_NM_WORD_SESSIONCLOSED: return kSessionclosed;
    case BZ_NM_WORD_PLAYERCREATED: return kPlayercreated;
    case BZ_NM_WORD_PLAYERDESTROYED: return kPlayerdestroyed;
    case BZ_NM_WORD_MEMBERJOINED: return kMemberjoined;
    case BZ_NM_WORD_MEMBERLEFT: return kMemberleft;
    case BZ_NM_WORD_MEMBERINFO: return kMemberinfo;
    default: return 0xFFFF;
    }
}

uint32_t bzNmDd_MessageSize(const uint8_t *packet, uint32_t length, uint32_t offset)
{
    if (offset >= length || length - offset < 2)
        return 0;
    const uint8_t *m = packet + offset;
    uint16_t word = Read16(m);
    uint16_t id = bzNmDd_MapWord(word);
    uint32_t size;
    uint32_t header;
    if (id < Dd().typeCount && (Dd().types[id].flags & BZ_NM_TYPE_FIXED_SIZE))
    {
        size = Dd().types[id].size;
        header = 2;
    }
    else if (word & BZ_NM_WORD_TWO_BYTE_SIZE)
    {
        if (length - offset < 4)
            return 0;
        size = Read16(m + 2);
        header = 4;
    }
    else
    {
        if (length - offset < 3)
            return 0;
        size = m[2];
        header = 3;
    }
    if (size < 4 || size < header)
        return 0;
    if (word & BZ_NM_WORD_GUARANTEED)
        size += 2;
    if (size > length - offset)
        return 0;
    return size;
}

int32_t bzNmDd_CheckPacket(const uint8_t *packet, uint32_t length, uint32_t maxPacket)
{
    if (!packet || length <= BZ_NM_PACKET_HEADER || length > maxPacket)
        return 0;
    uint32_t offset = BZ_NM_PACKET_HEADER;
    while (offset < length)
    {
        uint32_t size = bzNmDd_MessageSize(packet, length, offset);
        if (size == 0)
            return 0;
        offset += size;
    }
    return offset == length;
}

int32_t bzNmDd_Init()
{
    bzNmDdState &d = Dd();
    if (d.runLevel != BZ_NM_LEVEL_NONE)
        return 0;
    std::memset(&d, 0, sizeof d);
    d.newest = d.oldest = -1;
    d.startMs = PDGetMilliseconds();
    d.maxPacket = BZ_NM_MAX_PACKET;
    d.work = bz_MemAlloc(64, 1);
    if (!d.work)
        return BZ_ERROR_NO_MEMORY;
    int32_t r;
    if ((r = RegisterOwn("bzNmDdPlayercreated", 1, 8, nullptr, Nothing, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdPlayerdestroyed", 1, 8, nullptr, OnPlayerDestroyedDelivered,
                         nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdSessionclosed", 1, 4, nullptr, Nothing, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdMemberjoined", 1, 8, nullptr, nullptr, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdMemberleft", 1, 8, nullptr, Nothing, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdMemberinfo", 1, 16, nullptr, nullptr, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdGuaranteereply", 4, 4, OnGuaranteeReply, nullptr, nullptr)) != 0 ||
        (r = RegisterOwn("bzNmDdObservers", 5, 6, OnObservers, nullptr, nullptr)) != 0 ||
        (r = RegisterOwn("Guarantee Test", 1, 8, bzNm_GuaranteeTestReceived,
                         bzNm_GuaranteeTestDelivered, bzNm_GuaranteeTestFailed)) != 0)
    {
        bzNmDd_Shutdown();
        return r;
    }
    bzNm_RegisterCommands();
    d.trace = 3;
    d.pool = bz_Pool_Create(BZ_NM_MAX_PACKET + kPoolExtra, 16, 1, 0);
    d.runLevel = BZ_NM_LEVEL_INITIALISED;
    d.ring = static_cast<uint8_t *>(bz_MemAlloc(BZ_NM_RESEND_RING_SIZE, 1));
    if (d.pool <= 0 || !d.ring)
    {
        bzNmDd_Shutdown();
        return BZ_ERROR_NO_MEMORY;
    }
    bzNmDd_ClearRing();
    return 0;
}

void bzNmDd_Shutdown()
{
    bzNmDdState &d = Dd();
    if (d.runLevel >= BZ_NM_LEVEL_CONNECTED)
        bzNmDd_StopConnection();
    bzNmSessionState &s = bzgNmStack->session;
    if (s.initialised)
    {
        for (bzNmNalTransport *t = s.chain; t; t = t->previous)
            if (t->shutDown)
                t->shutDown();
        s.initialised = 0;
        s.chain = nullptr;
    }
    ResetBundles();
    for (int32_t i = 0; i < d.typeCount; ++i)
        bz_MemFree(const_cast<char *>(d.types[i].name));
    bz_MemFree(d.types);
    bz_MemFree(d.ring);
    bz_MemFree(d.work);
    if (d.pool > 0)
        bz_Pool_Destroy(d.pool);
    std::memset(&d, 0, sizeof d);
    d.newest = d.oldest = -1;
}

uint8_t bzNmDd_RunLevel()
{
    return Dd().runLevel;
}

int32_t bzNmDd_RegisterType(const bzNmMessageType *record)
{
    bzNmDdState &d = Dd();
    if (!record || record->size < 4)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    if (d.typeCount >= 1024)
        return BZ_ERROR_NO_MEMORY;
    if (d.typeCount == d.typeCapacity)
    {
        int32_t capacity = d.typeCapacity + 64;
        auto *grown = static_cast<bzNmMessageType *>(
            bz_MemAlloc(static_cast<uint32_t>(capacity * sizeof(bzNmMessageType)), 1));
        if (!grown)
            return BZ_ERROR_NO_MEMORY;
        if (d.typeCount)
            std::memcpy(grown, d.types, d.typeCount * sizeof(bzNmMessageType));
        bz_MemFree(d.types);
        d.types = grown;
        d.typeCapacity = capacity;
    }
    const char *source = record->name ? record->name : "";
    size_t length = std::strlen(source);
    auto *name = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(length + 1), 0));
    if (!name)
        return BZ_ERROR_NO_MEMORY;
    std::memcpy(name, source, length + 1);
    bzNmMessageType &t = d.types[d.typeCount];
    t = *record;
    t.id = static_cast<uint16_t>(d.typeCount);
    t.name = name;
    t.lastSend = 0;
    t.sent = t.received = t.sentBytes = t.receivedBytes = t.handlerTime = 0;
    ++d.typeCount;
    return 0;
}

int32_t bzNmDd_TypeCount()
{
    return Dd().typeCount;
}

bzNmMessageType *bzNmDd_GetType(int32_t id)
{
    if (id < 0 || id >= Dd().typeCount)
        return nullptr;
    return &Dd().types[id];
}

bzNmMessageType *bzNmDd_TypeOfHeader(const uint8_t *message)
{
    return message ? bzNmDd_GetType(bzNmDd_MapWord(Read16(message)) & 0xF3FF) : nullptr;
}

int32_t bzNmDd_SetReceiveHandler(int32_t id, bzNmHandler handler)
{
    bzNmMessageType *t = bzNmDd_GetType(id);
    if (!t)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    t->onReceived = handler;
    return 0;
}

int32_t bzNmDd_MaySend(int32_t id)
{
    bzNmMessageType *t = bzNmDd_GetType(id);
    return t && EventTimeMs() - t->lastSend >= t->minInterval;
}

int32_t bzNmDd_Send(bzNmSendRecord *record)
{
    bzNmDdState &d = Dd();
    int32_t error = 0;
    if (!record)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    record->message = nullptr;
    uint16_t id = record->type;
    if (record->type & 0xF000)
    {
        id = bzNmDd_MapWord(record->type);
        record->style = BZ_NM_STYLE_LOOPBACK;
    }
    if (id >= d.typeCount)
    {
        bzgLastError = BZ_ERROR_INVALID_MESSAGE_CLASS;
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    }
    if (d.runLevel < BZ_NM_LEVEL_CONNECTED)
    {
        bzgLastError = BZ_ERROR_INVALID_RUN_LEVEL;
        return BZ_ERROR_INVALID_RUN_LEVEL;
    }
    const bzNmMessageType &type = d.types[id];
    uint32_t size = (record->flags & BZ_NM_RECORD_OWN_SIZE) ? record->size : type.size;
    if (type.flags & BZ_NM_TYPE_FIXED_SIZE)
        size = type.size;
    uint32_t serialBytes = (record->sendFlags & BZ_NM_SEND_GUARANTEED) ? 2 : 0;
    if (size < 4 || size + serialBytes > d.maxPacket - BZ_NM_PACKET_HEADER)
    {
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    }
    record->size = size;
    uint8_t *message = nullptr;
    if ((record->sendFlags & BZ_NM_SEND_GUARANTEED) && record->style != BZ_NM_STYLE_LOOPBACK)
    {
        int32_t at = Store(record, type, size, &error);
        if (at < 0)
        {
            if (error)
                bzgLastError = error;
            return error;
        }
        message = EntryMessage(at);
    }
    else
    {
        bzNmBundle *bundle = nullptr;
        bzNmAddress want = {};
        switch (record->style)
        {
        case BZ_NM_STYLE_PLAYER:
        {
            bzNmPlayer *player = nullptr;
            if (bzNmNal_FindPlayer(record->player, &player) != 0 || !player->owner)
                error = BZ_ERROR_INVALID_HANDLE;
            else
                bundle = &player->owner->bundle;
            break;
        }
        case BZ_NM_STYLE_BROADCAST: bundle = &d.broadcast; break;
        case BZ_NM_STYLE_SESSION: bundle = &d.session; break;
        case BZ_NM_STYLE_HOST:
            if (!bzNmNal_HostMember())
                error = BZ_ERROR_INVALID_HANDLE;
            else
            {
                bundle = &d.host;
                want = bzNmNal_HostMember()->address;
            }
            break;
        case BZ_NM_STYLE_ADDRESS:
            bundle = &d.address;
            want = record->address;
            break;
        case BZ_NM_STYLE_LOOPBACK: bundle = &d.loopback; break;
        case BZ_NM_STYLE_MEMBER:
            if (!record->member)
                error = BZ_ERROR_INVALID_HANDLE;
            else
                bundle = &record->member->bundle;
            break;
        case BZ_NM_STYLE_MEMBER_LIST:
        {
            bundle = &d.multi;
            want.kind = BZ_NM_ADDRESS_MEMBERS;
            want.length = 4;
            for (int32_t i = 0; i < record->memberCount; ++i)
                if (record->members && record->members[i])
                    bzNm_MaskSet(want.data, record->members[i]->id);
            break;
        }
        default: error = BZ_ERROR_INVALID_PARAMETER; break;
        }
        if (!bundle)
        {
            bzgLastError = error;
            return error;
        }
        bool retarget = want.kind != BZ_NM_ADDRESS_NONE;
        if ((bundle->flags & 2) && ((retarget && !AddressEqual(&bundle->address, &want)) ||
                                    (record->sendFlags & BZ_NM_SEND_FLUSH_FIRST)))
            bzNmDd_SendBundle(bundle);
        if (retarget)
            bundle->address = want;
        message = BundleReserve(bundle, size, &error);
        if (!message)
        {
            bzgLastError = error;
            return error;
        }
        bundle->packet[0] = static_cast<uint8_t>(bundle->packet[0] | (record->sendFlags & 0x30));
        std::memset(message, 0, size);
        WriteHeader(message, type, size);
    }
    record->message = message;
    bzNmMessageType &counted = d.types[id];
    counted.lastSend = EventTimeMs();
    ++d.sentTotal;
    ++counted.sent;
    counted.sentBytes += size;
    return 0;
}

int32_t bzNmDd_Notify(uint16_t word, const void *payload, uint32_t payloadSize)
{
    bzNmSendRecord r = {};
    r.type = word;
    r.style = BZ_NM_STYLE_LOOPBACK;
    int32_t result = bzNmDd_Send(&r);
    if (result == 0 && r.message && payload)
        std::memcpy(r.message + 4, payload, payloadSize < r.size - 4 ? payloadSize : r.size - 4);
    return result;
}

uint8_t *bzNmDd_PoolBuffer()
{
    int32_t pool = Dd().pool;
    return pool > 0 ? static_cast<uint8_t *>(bz_Pool_Alloc(pool, 0)) : nullptr;
}

void bzNmDd_PoolRelease(uint8_t *buffer)
{
    if (buffer && Dd().pool > 0)
        bz_Pool_FreeElement(Dd().pool, buffer);
}

void bzNmDd_ResetBundle(bzNmBundle *bundle)
{
    uint32_t max = Dd().maxPacket ? Dd().maxPacket : BZ_NM_MAX_PACKET;
    bundle->flags = static_cast<uint8_t>(bundle->flags & ~2);
    bundle->write = BZ_NM_PACKET_HEADER;
    bundle->used = BZ_NM_PACKET_HEADER;
    bundle->space = max - BZ_NM_PACKET_HEADER;
    if (bundle->packet)
    {
        std::memset(bundle->packet, 0, BZ_NM_PACKET_HEADER);
        Write16(bundle->packet + 2, BZ_NM_PACKET_HEADER);
    }
    if (bundle->address.kind == BZ_NM_ADDRESS_SESSION ||
        bundle->address.kind == BZ_NM_ADDRESS_MEMBERS)
        std::memset(bundle->address.data, 0, sizeof bundle->address.data);
}

int32_t bzNmDd_InitBundle(bzNmBundle *bundle, const bzNmAddress *address)
{
    std::memset(bundle, 0, sizeof *bundle);
    bundle->packet = bzNmDd_PoolBuffer();
    if (!bundle->packet)
        return BZ_ERROR_NO_MEMORY;
    if (address)
        bundle->address = *address;
    bzNmDd_ResetBundle(bundle);
    return 0;
}

void bzNmDd_FreeBundle(bzNmBundle *bundle)
{
    bzNmDd_PoolRelease(bundle->packet);
    std::memset(bundle, 0, sizeof *bundle);
}

int32_t bzNmDd_SendBundle(bzNmBundle *bundle)
{
    bzNmDdState &d = Dd();
    if (!(bundle->flags & 2) || !bundle->packet)
        return 0;
    int32_t result = 0;
    if (d.sendDrop > 0 && bz_RandomInt(0, 100) < d.sendDrop)
    {
        // dropped unsent
    }
    else
    {
        RecordBundle(bundle);
        ++d.bundleCount;
        if (d.hasTransport && d.transport.sendPacket)
            result = d.transport.sendPacket(bundle);
    }
    bzNmDd_ResetBundle(bundle);
    return result;
}

void bzNmDd_ClearRing()
{
    bzNmDdState &d = Dd();
    d.newest = d.oldest = -1;
    d.writePos = 0;
    if (d.ring)
        std::memset(d.ring, 0, BZ_NM_RESEND_RING_SIZE);
}

int32_t bzNmDd_PendingGuaranteed()
{
    int32_t n = 0;
    for (int32_t o = Dd().oldest; o >= 0; o = Entry(o)->next)
        ++n;
    return n;
}

void bzNmDd_ForgetMember(bzNmMember *member)
{
    for (bzNmSource &s : Dd().sources)
        if (s.member == member)
            s.member = nullptr;
}

int32_t bzNmDd_StartConnection(const bzNmConnection *connection)
{
    bzNmDdState &d = Dd();
    if (d.runLevel != BZ_NM_LEVEL_INITIALISED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if (!connection || !connection->transport)
        return BZ_ERROR_INVALID_PARAMETER;
    d.transport = *connection->transport;
    d.hasTransport = 1;
    d.link = connection->link;
    int32_t r = d.transport.startUp ? d.transport.startUp() : 0;
    if (r == 0)
        r = d.transport.startConnection ? d.transport.startConnection(connection) : 0;
    if (r == 0)
    {
        bzNmOption option = {BZ_NM_OPTION_SEND_BUFFER, 0};
        uint32_t max = BZ_NM_MAX_PACKET;
        if (d.transport.getOption && d.transport.getOption(&option) == 0 && option.value > 0 &&
            static_cast<uint32_t>(option.value) < max)
            max = static_cast<uint32_t>(option.value);
        d.maxPacket = max < 64 ? 64 : max;
        bzNmAddress broadcast = {};
        broadcast.kind = BZ_NM_ADDRESS_BROADCAST;
        bzNmAddress session = {};
        session.kind = BZ_NM_ADDRESS_SESSION;
        session.length = 4;
        bzNmAddress loopback = {};
        loopback.kind = BZ_NM_ADDRESS_LOOPBACK;
        bzNmAddress members = {};
        members.kind = BZ_NM_ADDRESS_MEMBERS;
        members.length = 4;
        if (bzNmDd_InitBundle(&d.broadcast, &broadcast) ||
            bzNmDd_InitBundle(&d.session, &session) || bzNmDd_InitBundle(&d.host, nullptr) ||
            bzNmDd_InitBundle(&d.address, nullptr) || bzNmDd_InitBundle(&d.loopback, &loopback) ||
            bzNmDd_InitBundle(&d.multi, &members))
            r = BZ_ERROR_NO_MEMORY;
    }
    if (r != 0)
    {
        ResetBundles();
        if (d.transport.stopConnection)
            d.transport.stopConnection();
        d.hasTransport = 0;
        return r;
    }
    std::memset(d.sources, 0, sizeof d.sources);
    d.runLevel = BZ_NM_LEVEL_CONNECTED;
    return 0;
}

int32_t bzNmDd_StopConnection()
{
    bzNmDdState &d = Dd();
    if (d.runLevel < BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if (d.runLevel == BZ_NM_LEVEL_SESSION)
        bzNmNal_LeaveSession();
    bzNmNal_DropAll();
    if (d.hasTransport && d.transport.stopConnection)
        d.transport.stopConnection();
    ResetBundles();
    bzNmDd_ClearRing();
    d.hasTransport = 0;
    d.runLevel = BZ_NM_LEVEL_INITIALISED;
    return 0;
}

namespace
{
// Copies the messages of one bundle behind those of another; false when they do not fit.
bool AppendMessages(bzNmBundle *to, const bzNmBundle &from, uint32_t bytes)
{
    if (to->space < bytes)
        return false;
    std::memcpy(to->packet + to->write, from.packet + BZ_NM_PACKET_HEADER, bytes);
    to->write += bytes;
    to->space -= bytes;
    Write16(to->packet + 2, to->write);
    return true;
}
} // namespace

int32_t bzNmDd_Flush(uint32_t kinds)
{
    bzNmDdState &d = Dd();
    if (d.runLevel < BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if ((kinds & BZ_NM_FLUSH_IF_PENDING) && !d.pending)
        return 0;
    int32_t first = 0;
    auto note = [&first](int32_t r)
    {
        if (r != 0 && first == 0)
            first = r;
    };
    ResendPass();
    note(bzNmDd_SendBundle(&d.loopback));
    if ((kinds & BZ_NM_FLUSH_MEMBERS) && d.runLevel == BZ_NM_LEVEL_SESSION)
    {
        for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
        {
            if (m->flags & (BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_LEAVING))
                continue;
            uint32_t sessionBytes = d.session.write - BZ_NM_PACKET_HEADER;
            uint32_t multiBytes = d.multi.write - BZ_NM_PACKET_HEADER;
            bool wantSession =
                (d.session.flags & 2) && !bzNm_MaskHas(d.session.address.data, m->id);
            bool wantMulti = (d.multi.flags & 2) && bzNm_MaskHas(d.multi.address.data, m->id);
            if (!(m->bundle.flags & 2))
                continue;
            if (wantSession && AppendMessages(&m->bundle, d.session, sessionBytes))
                bzNm_MaskSet(d.session.address.data, m->id);
            if (wantMulti && AppendMessages(&m->bundle, d.multi, multiBytes))
                bzNm_MaskClear(d.multi.address.data, m->id);
            note(bzNmDd_SendBundle(&m->bundle));
        }
    }
    if (d.multi.flags & 2)
    {
        bool any = false;
        for (int32_t i = 0; i < 4; ++i)
            any = any || d.multi.address.data[i];
        if (any)
            note(bzNmDd_SendBundle(&d.multi));
        else
            bzNmDd_ResetBundle(&d.multi);
    }
    if ((kinds & BZ_NM_FLUSH_SESSION))
        note(bzNmDd_SendBundle(&d.session));
    if ((kinds & BZ_NM_FLUSH_HOST))
        note(bzNmDd_SendBundle(&d.host));
    if ((kinds & BZ_NM_FLUSH_ADDRESS))
        note(bzNmDd_SendBundle(&d.address));
    if ((kinds & BZ_NM_FLUSH_BROADCAST))
        note(bzNmDd_SendBundle(&d.broadcast));
    d.pending = d.oldest >= 0;
    return first;
}

namespace
{
void ShowBandwidth(uint32_t now)
{
    bzNmDdState &d = Dd();
    if (d.showMode == BZ_NM_SHOW_BANDWIDTH && d.sampleTime && now - d.sampleTime <= 1000)
    {
        float dt = static_cast<float>(now - d.sampleTime);
        if (dt > 0.0f)
        {
            float weight = std::exp(-0.0005f * dt);
            d.rate = d.rate * weight +
                     (1.0f - weight) / dt * static_cast<float>(d.sampleBytes) * 1000.0f;
        }
        bz_ShowDebugMessage(0, "Rec %.2f kbits per sec", static_cast<double>(d.rate * 0.008f));
    }
    d.sampleTime = now;
    d.sampleBytes = 0;
}

void HandlePacket(bzNmPacket &packet)
{
    bzNmDdState &d = Dd();
    if (d.showMode == BZ_NM_SHOW_PACKETS)
    {
        uint16_t word = packet.length >= 18 ? Read16(packet.buffer + 16) : 0;
        bz_ShowDebugMessage(d.debugLine, "s=%5d, t=%5d", static_cast<int>(packet.length),
                            static_cast<int>(word));
        d.debugLine = (d.debugLine + 1) % 16;
        bz_ShowDebugMessage(d.debugLine, "-----------");
    }
    else if (d.showMode == BZ_NM_SHOW_BANDWIDTH)
        d.sampleBytes += packet.length;
    if ((d.receiveDrop > 0 && bz_RandomInt(0, 100) < d.receiveDrop) ||
        !bzNmDd_CheckPacket(packet.buffer, packet.length, d.maxPacket))
    {
        ++d.droppedPackets;
        return;
    }
    ++d.acceptedPackets;
    if (packet.member)
    {
        packet.member->lastHeard = packet.receiveTime ? packet.receiveTime : 1;
        packet.member->flags = static_cast<uint8_t>(packet.member->flags & ~BZ_NM_MEMBER_PROBED);
    }
    for (uint32_t offset = BZ_NM_PACKET_HEADER; offset < packet.length;)
    {
        uint8_t *m = packet.buffer + offset;
        uint32_t size = bzNmDd_MessageSize(packet.buffer, packet.length, offset);
        if (size == 0)
            break; // checked above; never reached
        offset += size;
        uint16_t word = Read16(m);
        uint32_t body = size;
        if (word & BZ_NM_WORD_GUARANTEED)
        {
            body = size - 2;
            uint16_t serial = Read16(m + body);
            if (!packet.loopback)
            {
                SendReply(packet, serial);
                if (IsDuplicate(&packet.source, packet.member, serial, packet.receiveTime))
                    continue;
            }
            m[1] = static_cast<uint8_t>(m[1] & ~(BZ_NM_WORD_GUARANTEED >> 8));
        }
        uint16_t id = static_cast<uint16_t>(bzNmDd_MapWord(word) & 0xF3FF);
        if (id >= d.typeCount)
        {
            ++d.unknownCount;
            continue;
        }
        bzNmMessageType &type = d.types[id];
        // A message shorter than its type's size would let the handler read past it.
        if (body < type.size)
        {
            ++d.unknownCount;
            continue;
        }
        bzNmNotice notice = {};
        notice.style = packet.loopback ? BZ_NM_STYLE_LOOPBACK : 0;
        notice.member = packet.member;
        notice.size = body;
        notice.message = m;
        notice.address = packet.source;
        notice.sendTime = packet.sendTime;
        notice.receiveTime = packet.receiveTime;
        if (type.onReceived)
        {
            uint32_t start = bz_GetMicroseconds();
            type.onReceived(&notice);
            // Handlers may register types; the array may have moved.
            bzNmMessageType &again = d.types[id];
            again.handlerTime += bz_GetMicroseconds() - start;
            ++again.received;
            again.receivedBytes += body;
        }
        else
            ++d.unhandledCount;
        if (packet.loopback && id < d.typeCount && d.types[id].onDelivered)
            d.types[id].onDelivered(&notice);
    }
}
} // namespace

int32_t bzNmDd_Pump(const bzNmPumpSettings *settings)
{
    bzNmDdState &d = Dd();
    if (d.runLevel < BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    static const bzNmPumpSettings kDefault = {0, 0.0f};
    if (!settings)
        settings = &kDefault;
    uint32_t now = bzNmDd_Now();
    bzNmNal_CheckTimeouts(now);
    d.stop = 0;
    uint32_t deadline =
        now + static_cast<uint32_t>(settings->budgetMs > 0 ? settings->budgetMs : 0);
    // A bound on the datagrams one call handles, so that a flood cannot hold the caller.
    for (int32_t handled = 0; handled < 100000;)
    {
        if (settings->flags & 1)
        {
            if (static_cast<int32_t>(bzNmDd_Now() - deadline) > 0)
                break;
            int32_t r = bzNmDd_Flush(BZ_NM_FLUSH_ALL);
            if (r != 0)
                return r;
        }
        if ((settings->flags & 8) && d.stop)
            break;
        if (!d.hasTransport || !d.transport.receivePacket)
            break;
        bzNmPacket packet = {};
        int32_t r = d.transport.receivePacket(&packet);
        if (r != 0)
            return r;
        if (!packet.buffer)
        {
            if (settings->flags & 1)
            {
                if (gIdleHook)
                    gIdleHook();
                continue;
            }
            ShowBandwidth(bzNmDd_Now());
            break;
        }
        ++handled;
        HandlePacket(packet);
        if (d.runLevel < BZ_NM_LEVEL_CONNECTED)
            break;
    }
    return 0;
}

void bzNmDd_SetOption(int32_t value, int32_t option)
{
    bzNmDdState &d = Dd();
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    switch (option)
    {
    case BZ_NM_DD_SEND_DROP: d.sendDrop = clamp(value, 0, 100); break;
    case BZ_NM_DD_RECEIVE_DROP: d.receiveDrop = clamp(value, 0, 100); break;
    case BZ_NM_DD_BUNDLE_DELAY: d.bundleDelay = clamp(value, 0, 1000); break;
    case BZ_NM_DD_PERCENT: d.percent = clamp(value, 0, 100); break;
    case BZ_NM_DD_HOLD_TIME:
    case BZ_NM_DD_HOLD_NOW:
        if (d.hasTransport && d.transport.setOption)
        {
            bzNmOption o = {option, value};
            d.transport.setOption(&o);
        }
        break;
    case BZ_NM_DD_TRACE: d.trace = clamp(value, 0, 3); break;
    case BZ_NM_DD_STOP: d.stop = value != 0; break;
    case BZ_NM_DD_RECORD: d.record = value != 0; break;
    default: break;
    }
}

int32_t bzNmDd_GetShowMode()
{
    return Dd().showMode;
}

void bzNmDd_SetShowMode(int32_t mode)
{
    Dd().showMode = mode;
}

int32_t bzNmDd_TraceLevel()
{
    return Dd().trace;
}

uint32_t bzNmDd_MaxPacket()
{
    return Dd().maxPacket;
}

int32_t bzNm_FirstMember(bzNmMember **out)
{
    bzNmMember *m = bzNmNal_FirstMember();
    if (out)
        *out = m;
    return m ? 1 : 0;
}
