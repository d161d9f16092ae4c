#include "netsession/DataDist.h"
#include "netsession/DataDistInternal.h"
#include "netsession/DdBundle.h"
#include "netsession/DdResendRing.h"
#include "netsession/NalTransport.h"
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

using namespace bzNmDd;

namespace
{
bzNmIdleHook gIdleHook;

constexpr uint32_t kPoolExtra = 72;

// The engine's event time in ms: the replay's recorded time while it plays back with fixed
// frame times, else the clock's milliseconds since the engine started (not since this layer
// started, so that send times agree with the rest of the engine).
uint32_t EventTimeMs()
{
    if (bz_Clock_GetFixedFrameTime(nullptr))
        return static_cast<uint32_t>(bz_GetTimeMs());
    return bz_GetMilliseconds();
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

// Adds a type at the end of the array; the layer's own start calls it before its run level is
// up.
int32_t AddType(const bzNmMessageType *record)
{
    bzNmDdState &d = Dd();
    if (!record || record->size < 4)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    // A message header carries the type id in ten bits (the word's bits 10 and 11 mark a
    // two-byte size and a guaranteed message, the top four a well-known type): a 1,025th type
    // could not be named on the wire, and the array holds no more.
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
    return AddType(&t);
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
} // namespace

void bzNmDd_SetIdleHook(bzNmIdleHook hook)
{
    gIdleHook = hook;
}

uint32_t bzNmDd_Now()
{
    return PDGetMilliseconds() - Dd().startMs;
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
    std::snprintf(d.loopbackConnection.name, sizeof d.loopbackConnection.name,
                  "Loopback Connection");
    d.loopbackConnection.address.kind = BZ_NM_ADDRESS_LOOPBACK;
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
    // One packet pool serves every connection: its buffers are made for the largest packet
    // (1,300 bytes and the 72 bytes beyond it), which every connection's maximum fits, so
    // starting a connection has nothing to size and stopping one returns the bundles' and the
    // loopback queue's buffers to it; the pool goes at shut-down. Sends and receives then take
    // their buffers from it, not from the heap.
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
    // Before the layer is started there is no type array to add to: the start wipes the
    // layer's state and registers its own types first, so that they keep their ids, and a
    // type taken in earlier would be lost with its array and name left unfreed. Such a
    // registration is refused as a message class the layer does not have.
    if (Dd().runLevel == BZ_NM_LEVEL_NONE)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    return AddType(record);
}

int32_t bzNmDd_TypeCount()
{
    return Dd().typeCount;
}

bzNmMessageType *bzNmDd_GetType(int32_t id)
{
    // An id that names no type (a stray header from another machine among them) leaves 128
    // as the last error, so that the caller that gets no record can say why.
    if (id < 0 || id >= Dd().typeCount)
    {
        bzgLastError = BZ_ERROR_INVALID_MESSAGE_CLASS;
        return nullptr;
    }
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

int32_t bzNmDd_SetType(int32_t id, const bzNmMessageType *record)
{
    bzNmMessageType *t = bzNmDd_GetType(id);
    if (!t || !record || record->size < 4)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    // The id is the type's place in the table and the name the layer's own allocation: the
    // caller's values for them would break the lookups and the release at the end.
    const uint16_t ownId = t->id;
    const char *ownName = t->name;
    *t = *record;
    t->id = ownId;
    t->name = ownName;
    return 0;
}

int32_t bzNmDd_SetTypeOfHeader(const uint8_t *message, const bzNmMessageType *record)
{
    bzNmMessageType *t = bzNmDd_TypeOfHeader(message);
    return t ? bzNmDd_SetType(t->id, record) : BZ_ERROR_INVALID_MESSAGE_CLASS;
}

const bzNmConnection *bzNmDd_LoopbackConnection()
{
    return &Dd().loopbackConnection;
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
    // A fixed-size message carries no size on the wire: its receiver takes the size from the
    // type. A caller's own size that differed would make every receiver misread where the
    // next message begins and drop the whole datagram, so a fixed-size type keeps its own.
    if (type.flags & BZ_NM_TYPE_FIXED_SIZE)
        size = type.size;
    uint32_t serialBytes = (record->sendFlags & BZ_NM_SEND_GUARANTEED) ? 2 : 0;
    // A size the caller gives is checked before anything is written: a message that would not
    // fit in one packet (or shorter than its header) would overrun the bundle, so it is
    // refused with 20 and nothing is sent.
    if (size < 4 || size + serialBytes > d.maxPacket - BZ_NM_PACKET_HEADER)
    {
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    }
    record->size = size;
    uint8_t *message = nullptr;
    // Every guaranteed message goes into the resend ring, one to this machine too: it takes a
    // serial there and the resend pass copies it into the loopback bundle and drops it, since
    // no acknowledgement comes over loopback (its arrival calls the delivered handler).
    if (record->sendFlags & BZ_NM_SEND_GUARANTEED)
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
        // A transport that reports a tiny buffer would leave a bundle no room past its 16-byte
        // header (and below 16 the space left would wrap round): the packet size never drops
        // below 64, room for the header and the layer's smallest messages.
        d.maxPacket = max < 64 ? 64 : max;
        bzNmAddress broadcast = {};
        broadcast.kind = BZ_NM_ADDRESS_BROADCAST;
        bzNmAddress session = {};
        session.kind = BZ_NM_ADDRESS_SESSION;
        session.length = 4;
        bzNmAddress members = {};
        members.kind = BZ_NM_ADDRESS_MEMBERS;
        members.length = 4;
        if (bzNmDd_InitBundle(&d.broadcast, &broadcast) ||
            bzNmDd_InitBundle(&d.session, &session) || bzNmDd_InitBundle(&d.host, nullptr) ||
            bzNmDd_InitBundle(&d.address, nullptr) ||
            bzNmDd_InitBundle(&d.loopback, &d.loopbackConnection.address) ||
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
    // The session is left through the started connection's own table, as every other call of
    // the layer goes: a table standing in front of the driver sees the leaving too. A table
    // without the operation still leaves the session, by the session layer's own call.
    if (d.runLevel == BZ_NM_LEVEL_SESSION)
    {
        if (d.hasTransport && d.transport.leaveSession)
            d.transport.leaveSession();
        else
            bzNmNal_LeaveSession();
    }
    bzNmNal_DropAll();
    if (d.hasTransport && d.transport.stopConnection)
        d.transport.stopConnection();
    ResetBundles();
    bzNmDd_ClearRing();
    d.hasTransport = 0;
    d.runLevel = BZ_NM_LEVEL_INITIALISED;
    return 0;
}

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
            if (m->flags & BZ_NM_MEMBER_LEAVING)
                continue;
            if (m->flags & BZ_NM_MEMBER_LOCAL)
            {
                // A message to a player of this machine waits in its own member's bundle; left
                // out it would stay there until the bundle filled. It takes none of the session's
                // or the member list's messages: those go to the other members only.
                note(bzNmDd_SendBundle(&m->bundle));
                continue;
            }
            uint32_t sessionBytes = d.session.write - BZ_NM_PACKET_HEADER;
            uint32_t multiBytes = d.multi.write - BZ_NM_PACKET_HEADER;
            bool wantSession =
                (d.session.flags & 2) && !bzNm_MaskHas(d.session.address.data, m->id);
            bool wantMulti = (d.multi.flags & 2) && bzNm_MaskHas(d.multi.address.data, m->id);
            // A member whose own bundle is going out takes the session's and the member list's
            // messages along in the same datagram before it is sent (copying them after the
            // send would leave them waiting for the next flush); a member with nothing of its
            // own gets them from the session and member-list bundles below.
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
    // The bundles are out; guaranteed messages still waiting in the resend ring keep the flag
    // up. Clearing it would make a flush that runs only when something is pending skip their
    // resends, and a caller that flushes that way (the pump of a default settings record
    // flushes nothing) would leave them neither delivered nor failed.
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
    // A member heard from again loses its silence mark. The mark keeps a member that stays
    // silent from being reported at every pump, once per silence; a mark kept for good would
    // leave a member that spoke again and then fell silent a second time unreported, and the
    // application would take it to be still there.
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
            // The engine has no profiling switch: the handler time is always measured.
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
    case BZ_NM_DD_BUNDLE_DELAY:
        // The delay is the one the transport's delayed receive holds datagrams for (the one
        // the console's lag command sets too): kept only here it would simulate no lag.
        d.bundleDelay = clamp(value, 0, 1000);
        bz_NmUdp_SetBundleDelay(d.bundleDelay);
        break;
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
    // Before the start the layer has no message class and no session: the synchronisation's
    // calls all fail alike then, with 128, the first member too. A status rather than the
    // count of 0 or 1 keeps "no member yet" apart from "no layer".
    if (Dd().runLevel == BZ_NM_LEVEL_NONE)
    {
        if (out)
            *out = nullptr;
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    }
    bzNmMember *m = bzNmNal_FirstMember();
    if (out)
        *out = m;
    return 0;
}
