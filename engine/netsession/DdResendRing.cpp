// The resend ring: guaranteed messages kept in one fixed buffer until every destination has
// acknowledged them, transmitted on a growing interval by the resend pass and reported failed
// after the last transmission or when a newer entry overwrites them.
#include "netsession/DdResendRing.h"
#include "netsession/DataDistInternal.h"
#include "netsession/DdBundle.h"

#include "core/Error.h"

#include <cstring>

using namespace bzNmDd;

namespace
{
// Resend ring entry header: 24 bytes, then the message.
struct RingEntry
{
    int32_t previous, next;
    uint8_t style;
    uint8_t attempts;
    uint16_t serial;
    uint32_t destination; // member mask (session), member id (host, member), source index
    uint32_t lastSend;
    // The interval grows from 100 ms by a fifth per transmission, at most 22 times, so it
    // stays below 6 s and 16 bits hold it; the byte this frees keeps the message's bundle
    // header flags (send flag bits 4 and 5), which each of its bundles must carry as an
    // unguaranteed message's bundle does.
    uint16_t interval;
    uint8_t headerFlags;
    uint8_t unused;
};
static_assert(sizeof(RingEntry) == 24);
constexpr uint8_t kDroppedEntry = 255;
constexpr uint32_t kRingHeader = 24;

RingEntry *Entry(int32_t offset)
{
    return reinterpret_cast<RingEntry *>(Dd().ring + offset);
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
    default:
        // Every style the ring keeps has a destination; any other is a damaged entry, reported
        // as when it is transmitted. The notice still goes out, addressed to nobody.
        bz_SetErrorOrigin(__FILE__, 0, __LINE__);
        bz_ReportError("DDHandleNotification", "Unsupported style %d", e.style);
        break;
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
    bundle->packet[0] = static_cast<uint8_t>(bundle->packet[0] | e->headerFlags);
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
        {
            std::memcpy(at, message, size);
            d.loopback.packet[0] = static_cast<uint8_t>(d.loopback.packet[0] | e->headerFlags);
        }
        Unlink(offset);
        return 1;
    }
    default:
        bz_SetErrorOrigin(__FILE__, 0, __LINE__);
        bz_ReportError("DataDist", "Unsupported style");
        return 0;
    }
}
} // namespace

namespace bzNmDd
{
uint8_t *EntryMessage(int32_t offset)
{
    return Dd().ring + offset + kRingHeader;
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
        // A guaranteed message to a list of members keeps the listed members' mask and is sent
        // and acknowledged like a session message: stored without a destination it could never
        // be transmitted and would end only as a failure.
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
    // new entry is in place. Dropping them without a word would leave their senders waiting
    // for a delivery or a failure that never comes (a join waiting on its announcement, the
    // guarantee test's counts): a message that was never acknowledged is a failed one.
    static_assert(sizeof(EntryCopy) < BZ_NM_RESEND_RING_SIZE);
    EntryCopy dropped[8];
    int32_t droppedCount = 0;
    // Every entry is checked, from the oldest on in link order. When the ring has wrapped and
    // the new entry goes to its start while older entries still lie at its end, the entries
    // it overlaps are not the oldest but newer ones at the start: stopping at the first
    // entry that does not overlap would overwrite those unreported and leave the links
    // pointing into the new entry's bytes.
    for (int32_t o = d.oldest; o >= 0;)
    {
        int32_t next = Entry(o)->next;
        int32_t end = o + static_cast<int32_t>(EntryBytes(o));
        if (end <= at || o >= at + static_cast<int32_t>(bytes))
        {
            o = next;
            continue;
        }
        if (droppedCount < 8)
            CopyEntry(o, &dropped[droppedCount++]);
        else
        {
            // More than eight small entries under one large one: report at once. The handler
            // may send and so store further entries: the walk starts again from the oldest.
            EntryCopy late;
            CopyEntry(o, &late);
            Unlink(o);
            CallEntryHandler(late, false);
            o = d.oldest;
            continue;
        }
        Unlink(o);
        o = next;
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
    e->headerFlags = static_cast<uint8_t>(record->sendFlags & 0x30);
    e->unused = 0;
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
            // The last send time goes back by the interval in force, so the next send falls
            // due when the grown interval has passed since then: a fifth of the interval in
            // force after now. With passes on time the last send time stays at the first
            // transmission and each send falls one grown interval after it: 0, 100, 120, 144,
            // 172 ... ms, 22 of them within 3.8 s.
            e->lastSend = now - e->interval;
            e->interval = static_cast<uint16_t>(static_cast<float>(e->interval) * 1.2f);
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
        // An entry not sent yet cannot have been received: a reply naming its serial is for an
        // older message that wrapped onto the same 16-bit serial, and taking it as this one's
        // would drop a message nobody has seen.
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
} // namespace bzNmDd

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

void bzNmDd_ForgetMemberEntries(int32_t memberId)
{
    // The ring names host and member destinations by member id, and the session style by a
    // mask of ids; the next machine to join takes the lowest free id, so an entry left for a
    // departed member would be sent to the newcomer, and its acknowledgement taken as the
    // departed member's. Its part of each entry ends here: an entry meant for it alone was
    // never acknowledged by it and is reported failed.
    bzNmDdState &d = Dd();
    if (memberId < 0)
        return;
restart:
    for (int32_t o = d.oldest; o >= 0;)
    {
        RingEntry *e = Entry(o);
        int32_t next = e->next;
        bool gone = false;
        if (e->style == BZ_NM_STYLE_SESSION)
        {
            if (memberId < 32 && ((e->destination >> memberId) & 1))
            {
                e->destination &= ~(1u << memberId);
                gone = e->destination == 0;
            }
        }
        else if (e->style == BZ_NM_STYLE_HOST || e->style == BZ_NM_STYLE_MEMBER)
            gone = e->destination == static_cast<uint32_t>(memberId);
        if (gone)
        {
            EntryCopy copy;
            CopyEntry(o, &copy);
            Unlink(o);
            CallEntryHandler(copy, false);
            goto restart;
        }
        o = next;
    }
}
