// The UDP/IP driver of the transport table, on the platform's datagram sockets.
#include "netsession/DdBundle.h"
#include "netsession/NalTransport.h"
#include "netsession/NetState.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "pc/PcUdp.h"

#include <cstdio>
#include <cstring>

namespace
{
bzNmUdpState &Udp()
{
    return bzgNmStack->udp;
}

const char kTag[4] = {'A', 'R', 'S', 'E'};

void DropLoopbackQueue()
{
    bzNmUdpState &u = Udp();
    for (int32_t i = 0; i < u.loopbackCount; ++i)
        bzNmDd_PoolRelease(u.loopback[(u.loopbackHead + i) % BZ_NM_LOOPBACK_QUEUE]);
    u.loopbackCount = 0;
    u.loopbackHead = 0;
    bzNmDd_PoolRelease(u.lastLoopback);
    u.lastLoopback = nullptr;
    for (int32_t i = 0; i < u.delayedCount; ++i)
        bzNmDd_PoolRelease(u.delayed[i].buffer);
    u.delayedCount = 0;
}

int32_t StartUp()
{
    bzNmUdpState &u = Udp();
    if (u.started)
        return 0;
    uint16_t port = u.port ? u.port : BZ_NM_DEFAULT_PORT;
    bzNmAddress broadcast = u.broadcast;
    int32_t broadcastSet = u.broadcastSet;
    std::memset(&u, 0, sizeof u);
    u.port = port;
    u.broadcast = broadcast;
    u.broadcastSet = broadcastSet;
    u.started = 1;
    u.timingMin = 100;
    u.timingMax = 5000;
    u.timingFactor = 1.2f;
    u.timingLimit = 60000;
    u.holdBack = 1000;
    return 0;
}

int32_t StopConnection()
{
    bzNmUdpState &u = Udp();
    DropLoopbackQueue();
    if (u.socket)
        PDUdp_Close(u.socket);
    u.socket = 0;
    bz_MemFree(u.receiveBuffer);
    u.receiveBuffer = nullptr;
    u.receiveSize = 0;
    u.holding = 0;
    return 0;
}

int32_t ShutDown()
{
    StopConnection();
    Udp().started = 0;
    return 0;
}

int32_t EnumConnections(uint32_t kinds, bzNmConnection **list)
{
    if (!list)
        return BZ_ERROR_INVALID_PARAMETER;
    // Only the IP datagram family (kinds bit 0) is asked for: this platform's sockets carry no
    // IPX, so no "WinSock: IPX: Local Area Network" record is ever listed and the IPX forms of
    // the broadcast address and the address text are never needed.
    if (!(kinds & PD_FAMILY_IP) || !(PDUdp_Families() & PD_FAMILY_IP))
        return 0;
    PDInterface found[32];
    int32_t count = PDUdp_ListInterfaces(found, 32);
    bzNmConnection **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    // Where this transport's records begin: when memory runs out they are freed and the list is
    // cut there, so the records of the transports before it stay and none is freed twice.
    bzNmConnection **start = tail;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t link = bz_NmUdp_LinkOfInterface(found[i].flags, found[i].address);
        if (!link)
            continue;
        auto *c = static_cast<bzNmConnection *>(bz_MemAlloc(sizeof(bzNmConnection), 1));
        if (!c)
        {
            bz_NmNal_FreeConnections(*start);
            *start = nullptr;
            return BZ_ERROR_NO_MEMORY;
        }
        std::snprintf(c->name, sizeof c->name, "%s",
                      link == BZ_NM_LINK_DIALUP ? "WinSock: UDP/IP: Dial-up"
                                                : "WinSock: UDP/IP: Local Area Network");
        c->link = link;
        c->protocol = BZ_NM_PROTOCOL_IP;
        bz_NmAddress_MakeIp(&c->address, found[i].address, 0);
        c->transport = bz_NmUdp_Table();
        *tail = c;
        tail = &c->next;
    }
    return 0;
}

int32_t StartConnection(const bzNmConnection *connection)
{
    bzNmUdpState &u = Udp();
    if (!connection || connection->protocol != BZ_NM_PROTOCOL_IP)
        return BZ_ERROR_NAL_GENERIC;
    StopConnection();
    // The socket is bound to the wildcard address on the port, not to the adapter's: a socket
    // bound to a unicast address is not given the datagrams sent to 255.255.255.255, so the
    // sessions that other machines announce by broadcast would never be heard. The adapter's
    // address with the bound port is the local address.
    const uint8_t any[4] = {0, 0, 0, 0};
    uint8_t bindTo[PD_SOCKADDR_SIZE];
    PDSockAddr_Make(bindTo, any, u.port);
    u.socket = PDUdp_Open(bindTo);
    if (!u.socket)
        return BZ_ERROR_NAL_GENERIC;
    uint8_t bound[PD_SOCKADDR_SIZE];
    int32_t size = PDUdp_BufferSize(u.socket, 0);
    if (!PDUdp_BoundAddress(u.socket, bound) || size <= 0)
    {
        StopConnection();
        return BZ_ERROR_NAL_GENERIC;
    }
    u.local.kind = BZ_NM_ADDRESS_NETWORK;
    u.local.length = 16;
    PDSockAddr_Make(u.local.data, connection->address.data + 4, PDSockAddr_Port(bound));
    if (!u.broadcastSet)
    {
        const uint8_t all[4] = {255, 255, 255, 255};
        bz_NmAddress_MakeIp(&u.broadcast, all, u.port);
    }
    // One datagram at most: the receive buffer needs no more than the largest datagram.
    u.receiveSize = size < 65536 ? size : 65536;
    u.receiveBuffer = static_cast<uint8_t *>(bz_MemAlloc(static_cast<uint32_t>(u.receiveSize), 0));
    if (!u.receiveBuffer)
    {
        StopConnection();
        return BZ_ERROR_NO_MEMORY;
    }
    u.family = 2;
    return 0;
}

int32_t ConnectionState(int32_t *out)
{
    if (out)
        *out = Udp().socket ? 3 : 0;
    return 0;
}

int32_t FreeConnections(bzNmConnection *list)
{
    bz_NmNal_FreeConnections(list);
    return 0;
}

void SendTo(const bzNmAddress &to, const uint8_t *packet, uint32_t length)
{
    if (to.kind != BZ_NM_ADDRESS_NETWORK || to.length != 16)
        return;
    PDUdp_SendTo(Udp().socket, packet, length, to.data);
}

int32_t SendPacket(bzNmBundle *bundle)
{
    bzNmUdpState &u = Udp();
    if (!bundle || !bundle->packet)
        return BZ_ERROR_INVALID_PARAMETER;
    uint8_t *packet = bundle->packet;
    uint32_t length = bundle->write;
    std::memcpy(packet + 8, kTag, 4);
    bzNm_Write32(packet + 12, bzNmDd_Now());
    const bzNmAddress &a = bundle->address;
    if (a.kind == BZ_NM_ADDRESS_LOOPBACK)
    {
        // The loopback queue is a fixed ring of 64 packets whose copies come from the packet
        // pool, so that sending to this machine takes nothing from the heap. Every receive
        // takes one out first, so 64 packets (some 80 KB of messages to this machine) wait only
        // when nothing pumps between the sends; the packet is then lost, as a datagram sent to
        // a socket whose queue is full would be, and the send says so with 14.
        if (u.loopbackCount >= BZ_NM_LOOPBACK_QUEUE)
            return BZ_ERROR_NO_MEMORY;
        uint8_t *copy = bzNmDd_PoolBuffer();
        if (!copy)
            return BZ_ERROR_NO_MEMORY;
        std::memcpy(copy, packet, length);
        int32_t at = (u.loopbackHead + u.loopbackCount) % BZ_NM_LOOPBACK_QUEUE;
        u.loopback[at] = copy;
        u.loopbackLength[at] = length;
        ++u.loopbackCount;
        return 0;
    }
    if (a.kind != BZ_NM_ADDRESS_NETWORK && a.kind != BZ_NM_ADDRESS_BROADCAST &&
        a.kind != BZ_NM_ADDRESS_SESSION && a.kind != BZ_NM_ADDRESS_MEMBERS)
        return BZ_ERROR_NAL_INVALID_ADDRESS;
    if (!u.socket)
        return BZ_ERROR_NAL_GENERIC;
    // While traffic is held the packet is dropped, not kept for later: the caller empties its
    // bundle after every send, so a held packet could only go out later under the next
    // packet's destinations. A lost packet is what the hold stands for; guaranteed messages
    // are sent again by their resend ring.
    if (u.holding && static_cast<int32_t>(bzNmDd_Now() - u.holdUntil) < 0)
        return 0;
    u.holding = 0;
    switch (a.kind)
    {
    case BZ_NM_ADDRESS_NETWORK: SendTo(a, packet, length); break;
    case BZ_NM_ADDRESS_BROADCAST: SendTo(u.broadcast, packet, length); break;
    case BZ_NM_ADDRESS_SESSION:
        if (bzNmNal_MemberCount() < 2)
            break;
        for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
            if (!(m->flags & BZ_NM_MEMBER_LOCAL) && !bzNm_MaskHas(a.data, m->id))
                SendTo(m->address, packet, length);
        break;
    case BZ_NM_ADDRESS_MEMBERS:
        for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
            if (!(m->flags & BZ_NM_MEMBER_LOCAL) && bzNm_MaskHas(a.data, m->id))
                SendTo(m->address, packet, length);
        break;
    default: break;
    }
    return 0;
}

int32_t ReceivePacket(bzNmPacket *out)
{
    bzNmUdpState &u = Udp();
    if (!out)
        return BZ_ERROR_INVALID_PARAMETER;
    std::memset(out, 0, sizeof *out);
    bzNmDd_PoolRelease(u.lastLoopback);
    u.lastLoopback = nullptr;
    uint32_t now = bzNmDd_Now();
    if (u.loopbackCount > 0)
    {
        int32_t at = u.loopbackHead;
        u.loopbackHead = (u.loopbackHead + 1) % BZ_NM_LOOPBACK_QUEUE;
        --u.loopbackCount;
        u.lastLoopback = u.loopback[at];
        out->buffer = u.loopback[at];
        out->length = u.loopbackLength[at];
        out->source.kind = BZ_NM_ADDRESS_LOOPBACK;
        out->receiveTime = now;
        out->sendTime = out->length >= 16 ? bzNm_Read32(out->buffer + 12) : 0;
        out->member = bzNmNal_LocalMember();
        out->loopback = 1;
        return 0;
    }
    if (!u.socket || !u.receiveBuffer)
        return 0;
    // Datagrams that are ignored do not end the receive: the next waiting one is read, up to
    // a bound.
    for (int32_t tries = 0; tries < 64; ++tries)
    {
        uint8_t from[PD_SOCKADDR_SIZE];
        int32_t n = PDUdp_ReceiveFrom(u.socket, u.receiveBuffer,
                                      static_cast<uint32_t>(u.receiveSize), from);
        if (n == 0)
            return 0;
        if (n < 0)
            return BZ_ERROR_NAL_GENERIC;
        if (n < 16 || std::memcmp(u.receiveBuffer + 8, kTag, 4) != 0)
            continue;
        bzNmAddress source = {};
        source.kind = BZ_NM_ADDRESS_NETWORK;
        source.length = 16;
        std::memcpy(source.data, from, 8); // the zero tail stays clear
        // The hold is timed on the layer's own clock, the one that set the hold-until time and
        // that the send side checks it against; the engine's event time counts from another
        // start and follows the replay's recorded time while it plays back, so comparing the
        // two would end the hold early or late.
        if (u.holding)
        {
            if (static_cast<int32_t>(now - u.holdUntil) <= 0)
                continue;
            u.holding = 0;
        }
        if (bz_NmUdp_Table()->compareAddresses(&source, &u.local))
            continue;
        out->buffer = u.receiveBuffer;
        out->length = static_cast<uint32_t>(n);
        out->source = source;
        out->receiveTime = now;
        out->sendTime = bzNm_Read32(u.receiveBuffer + 12);
        out->member = bzNmNal_FindMemberByAddress(&source);
        return 0;
    }
    return 0;
}

int32_t EnumSessions(bzNmSessionList *out, uint32_t flags)
{
    return bzNmNal_EnumSessions(out, flags);
}
int32_t CreateSession(const bzNmSessionDesc *desc)
{
    return bzNmNal_CreateSession(desc);
}
int32_t JoinSession(const bzNmSessionDesc *desc)
{
    return bzNmNal_JoinSession(desc);
}
int32_t LeaveSession()
{
    return bzNmNal_LeaveSession();
}
int32_t CreatePlayer(const char *name, uint32_t user)
{
    return bzNmNal_CreatePlayer(name, user);
}
int32_t DestroyPlayer(int32_t id)
{
    return bzNmNal_DestroyPlayer(id);
}

int32_t GetOption(bzNmOption *option)
{
    bzNmUdpState &u = Udp();
    if (!option)
        return BZ_ERROR_INVALID_PARAMETER;
    switch (option->option)
    {
    case BZ_NM_OPTION_SEND_BUFFER:
    case BZ_NM_OPTION_RECEIVE_BUFFER:
    {
        int32_t size =
            PDUdp_BufferSize(u.socket, option->option == BZ_NM_OPTION_SEND_BUFFER ? 1 : 0);
        if (size < 0)
            return BZ_ERROR_NAL_GENERIC;
        option->value = size;
        return 0;
    }
    case BZ_NM_OPTION_ROUND_TRIP:
    {
        uint32_t sum = 0;
        for (uint32_t r : u.roundTrip)
            sum += r;
        option->value = static_cast<int32_t>(sum / 16);
        return 0;
    }
    default: return BZ_ERROR_UNSUPPORTED;
    }
}

int32_t SetOption(const bzNmOption *option)
{
    bzNmUdpState &u = Udp();
    if (!option)
        return BZ_ERROR_INVALID_PARAMETER;
    if (option->option == BZ_NM_OPTION_HOLD_TIME)
        u.holdBack = option->value > 0 ? static_cast<uint32_t>(option->value) : 0;
    else if (option->option == BZ_NM_OPTION_HOLD_NOW)
    {
        u.holdUntil = bzNmDd_Now() + u.holdBack;
        u.holding = 1;
    }
    return 0;
}

int32_t CompareAddresses(const bzNmAddress *a, const bzNmAddress *b)
{
    if (!a || !b || a->kind != b->kind || a->length != b->length)
        return 0;
    return std::memcmp(a->data, b->data, a->length <= 16 ? a->length : 16) == 0;
}

int32_t AddressToText(char *buffer, int32_t size, const bzNmAddress *address)
{
    if (!buffer || !address || size <= 0)
        return BZ_ERROR_INVALID_PARAMETER;
    const uint8_t *d = address->data;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", d[4], d[5], d[6], d[7],
                          static_cast<unsigned>((d[2] << 8) | d[3]));
    if (n + 1 > size)
        return BZ_ERROR_NO_MEMORY;
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return 0;
}

int32_t TextToAddress(bzNmAddress *address, const char *text)
{
    bzNmUdpState &u = Udp();
    if (!address || !text)
        return BZ_ERROR_INVALID_PARAMETER;
    if (u.family != 0 && u.family != 2)
        return 0;
    u.family = 2;
    // The text comes from outside (a console command's argument, a member's address in a
    // message from another machine), so it is checked, not trusted:
    // trailing characters, an address byte outside 0-255 or a port outside 0-65535 would
    // otherwise be cut to a different address without a word; such a text is refused with 124
    // and the address is left untouched.
    int a, b, c, d, port;
    char tail;
    if (std::sscanf(text, "%d.%d.%d.%d:%d%c", &a, &b, &c, &d, &port, &tail) != 5 || a < 0 ||
        a > 255 || b < 0 || b > 255 || c < 0 || c > 255 || d < 0 || d > 255 || port < 0 ||
        port > 65535)
        return BZ_ERROR_NAL_INVALID_ADDRESS;
    const uint8_t ip[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                           static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    bz_NmAddress_MakeIp(address, ip, static_cast<uint16_t>(port));
    return 0;
}

bzNmNalTransport gUdpTable = {
    0,
    StartUp,
    ShutDown,
    EnumConnections,
    StartConnection,
    ConnectionState,
    StopConnection,
    FreeConnections,
    SendPacket,
    ReceivePacket,
    EnumSessions,
    CreateSession,
    JoinSession,
    LeaveSession,
    CreatePlayer,
    DestroyPlayer,
    GetOption,
    SetOption,
    CompareAddresses,
    AddressToText,
    TextToAddress,
    nullptr,
};
} // namespace

int32_t bz_NmUdp_ReceiveDelayed(bzNmPacket *out)
{
    bzNmUdpState &u = Udp();
    if (u.bundleDelay <= 0)
        return ReceivePacket(out);
    if (!out)
        return BZ_ERROR_INVALID_PARAMETER;
    // Everything that has arrived joins the queue with its receive time; a full queue or an
    // exhausted pool loses the datagram, as a congested link would.
    for (int32_t taken = 0; taken < BZ_NM_DELAY_QUEUE * 2; ++taken)
    {
        bzNmPacket in;
        const int32_t result = ReceivePacket(&in);
        if (result != 0 && u.delayedCount == 0)
        {
            std::memset(out, 0, sizeof *out);
            return result;
        }
        if (result != 0 || !in.buffer)
            break;
        if (u.delayedCount >= BZ_NM_DELAY_QUEUE || in.length > sizeof u.delayedOut)
            continue;
        uint8_t *copy = bzNmDd_PoolBuffer();
        if (!copy)
            continue;
        std::memcpy(copy, in.buffer, in.length);
        u.delayed[u.delayedCount++] = {copy, in.length, in.source, in.receiveTime};
    }
    std::memset(out, 0, sizeof *out);
    const uint32_t now = bzNmDd_Now();
    if (u.delayedCount == 0 || static_cast<int32_t>(now - u.delayed[0].receiveTime) < u.bundleDelay)
        return 0;
    const bzNmDelayed first = u.delayed[0];
    std::memmove(u.delayed, u.delayed + 1, sizeof(bzNmDelayed) * size_t(--u.delayedCount));
    std::memcpy(u.delayedOut, first.buffer, first.length);
    bzNmDd_PoolRelease(first.buffer);
    out->buffer = u.delayedOut;
    out->length = first.length;
    out->source = first.source;
    out->receiveTime = now;
    out->sendTime = first.length >= 16 ? bzNm_Read32(u.delayedOut + 12) : 0;
    out->loopback = first.source.kind == BZ_NM_ADDRESS_LOOPBACK;
    out->member =
        out->loopback ? bzNmNal_LocalMember() : bzNmNal_FindMemberByAddress(&first.source);
    return 0;
}

void bz_NmAddress_MakeIp(bzNmAddress *out, const uint8_t ip[4], uint16_t port)
{
    std::memset(out, 0, sizeof *out);
    out->kind = BZ_NM_ADDRESS_NETWORK;
    out->length = 16;
    PDSockAddr_Make(out->data, ip, port);
}

int32_t bz_NmAddress_Text(char *buffer, int32_t size, const bzNmAddress *address)
{
    if (!buffer || !address)
        return BZ_ERROR_INVALID_PARAMETER;
    const char *word = nullptr;
    switch (address->kind)
    {
    case BZ_NM_ADDRESS_NETWORK: return AddressToText(buffer, size, address);
    case BZ_NM_ADDRESS_BROADCAST: word = "Broadcast"; break;
    case BZ_NM_ADDRESS_LOOPBACK: word = "Loopback"; break;
    case BZ_NM_ADDRESS_SESSION: word = "Session"; break;
    default: word = "Unknown"; break;
    }
    int32_t length = static_cast<int32_t>(std::strlen(word));
    if (size < length + 1)
        return BZ_ERROR_NO_MEMORY;
    std::memcpy(buffer, word, static_cast<size_t>(length) + 1);
    return 0;
}

bzNmNalTransport *bz_NmUdp_Table()
{
    return &gUdpTable;
}

bzNmNalTransport *bz_NmNal_CurrentTransport()
{
    return bzgNmStack->session.chain;
}

void bz_NmNal_PushTransport(bzNmNalTransport *table)
{
    if (!table)
        return;
    // A table holds one link: one already on the chain pushed again would link to itself.
    for (bzNmNalTransport *t = bzgNmStack->session.chain; t; t = t->previous)
        if (t == table)
            return;
    table->previous = bzgNmStack->session.chain;
    bzgNmStack->session.chain = table;
}

void bz_NmNal_PopTransport()
{
    bzNmNalTransport *&chain = bzgNmStack->session.chain;
    if (chain)
        chain = chain->previous;
}

int32_t bz_NmUdp_LinkOfInterface(uint32_t flags, const uint8_t address[4])
{
    if (!(flags & PD_IF_UP) || (flags & PD_IF_LOOPBACK))
        return 0;
    if (!address || (address[0] | address[1] | address[2] | address[3]) == 0)
        return 0;
    return (flags & PD_IF_POINT_TO_POINT) ? BZ_NM_LINK_DIALUP : BZ_NM_LINK_LAN;
}

int32_t bz_NmNal_EnumConnections(uint32_t kinds, bzNmConnection **list)
{
    if (!list)
        return BZ_ERROR_INVALID_PARAMETER;
    *list = nullptr;
    for (bzNmNalTransport *t = bzgNmStack->session.chain; t; t = t->previous)
    {
        int32_t r = t->startUp ? t->startUp() : 0;
        if (r == 0 && t->enumConnections)
            r = t->enumConnections(kinds, list);
        if (r != 0)
        {
            bz_NmNal_FreeConnections(*list);
            *list = nullptr;
            return r;
        }
    }
    return 0;
}

// The records go back to the heap, not to a pool: they are made by bz_MemAlloc only when the
// caller asks for the list of connections, never on a frame's path, and no pool of records of
// their size exists for them to return to.
void bz_NmNal_FreeConnections(bzNmConnection *list)
{
    while (list)
    {
        bzNmConnection *next = list->next;
        bz_MemFree(list);
        list = next;
    }
}

uint16_t bz_NmUdp_GetPort()
{
    return Udp().port ? Udp().port : BZ_NM_DEFAULT_PORT;
}

void bz_NmUdp_SetPort(uint16_t port)
{
    Udp().port = port;
}

const bzNmAddress *bz_NmUdp_BroadcastAddress()
{
    return &Udp().broadcast;
}

void bz_NmUdp_SetBroadcastAddress(const bzNmAddress *address)
{
    if (!address)
        return;
    Udp().broadcast = *address;
    Udp().broadcastSet = 1;
}

void bz_NmUdp_SetBundleDelay(int32_t ms)
{
    Udp().bundleDelay = ms < 0 ? 0 : ms;
}

int32_t bz_NmUdp_GetBundleDelay()
{
    return Udp().bundleDelay;
}
