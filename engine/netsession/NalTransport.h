// The network transport: one table of operations behind which a driver sends and receives
// datagrams, lists the machine's adapters as connection records and carries the session
// operations. The one driver runs UDP/IP over the platform's datagram sockets; tables form a
// chain (each keeps the one installed before it), so a filter may stand in front of the
// driver. Every operation returns 0 or an engine error code.
#pragma once

#include <cstdint>

// Address kinds.
enum : uint8_t
{
    BZ_NM_ADDRESS_NONE = 0,
    BZ_NM_ADDRESS_NETWORK = 3,
    BZ_NM_ADDRESS_BROADCAST = 4,
    BZ_NM_ADDRESS_LOOPBACK = 5,
    BZ_NM_ADDRESS_SESSION = 6, // data: a mask of member ids
    BZ_NM_ADDRESS_MEMBERS = 7, // data: a mask of member ids, length 4
};

// The 18-byte address record every layer passes (and bzNmNalMemberleft puts on the wire): the
// kind, the length of the socket address, then the socket address in the Windows layout
// (family little-endian 2, port big-endian, IPv4 address, 8 zero bytes). For the session and
// member-list kinds the data is a bit mask: member n is bit (n & 7) of byte n >> 3.
struct bzNmAddress
{
    uint8_t kind;
    uint8_t length;
    uint8_t data[16];
};
static_assert(sizeof(bzNmAddress) == 18);

// Link kinds and protocols of a connection record.
enum : int32_t
{
    BZ_NM_LINK_LAN = 1,
    BZ_NM_LINK_DIALUP = 2,
    BZ_NM_PROTOCOL_IPX = 1,
    BZ_NM_PROTOCOL_IP = 2,
};

struct bzNmNalTransport;

// One adapter the transport can open.
struct bzNmConnection
{
    char name[64];
    int32_t link;
    int32_t protocol;
    bzNmAddress address;
    bzNmNalTransport *transport;
    bzNmConnection *next;
};

// A received datagram: the buffer stays the transport's until its next receive.
struct bzNmPacket
{
    uint8_t *buffer; // null when nothing was received
    uint32_t length;
    bzNmAddress source;
    uint32_t receiveTime;
    uint32_t sendTime; // the sender's clock from the packet header
    struct bzNmMember *member;
    int32_t loopback; // 1 for a packet of this machine's loopback queue
};

struct bzNmOption
{
    int32_t option;
    int32_t value;
};

// Transport options.
enum : int32_t
{
    BZ_NM_OPTION_HOLD_TIME = 6,
    BZ_NM_OPTION_SEND_BUFFER = 11,
    BZ_NM_OPTION_RECEIVE_BUFFER = 12,
    BZ_NM_OPTION_ROUND_TRIP = 14,
    BZ_NM_OPTION_HOLD_NOW = 15,
};

struct bzNmBundle;
struct bzNmSessionDesc;
struct bzNmSessionList;

struct bzNmNalTransport
{
    intptr_t value; // slot 0: a value, cleared to 0
    int32_t (*startUp)();
    int32_t (*shutDown)();
    int32_t (*enumConnections)(uint32_t kinds, bzNmConnection **list);
    int32_t (*startConnection)(const bzNmConnection *connection);
    int32_t (*connectionState)(int32_t *out);
    int32_t (*stopConnection)();
    int32_t (*freeConnections)(bzNmConnection *list);
    int32_t (*sendPacket)(bzNmBundle *bundle);
    int32_t (*receivePacket)(bzNmPacket *out);
    int32_t (*enumSessions)(bzNmSessionList *out, uint32_t flags);
    int32_t (*createSession)(const bzNmSessionDesc *desc);
    int32_t (*joinSession)(const bzNmSessionDesc *desc);
    int32_t (*leaveSession)();
    int32_t (*createPlayer)(const char *name, uint32_t user);
    int32_t (*destroyPlayer)(int32_t id);
    int32_t (*getOption)(bzNmOption *option);
    int32_t (*setOption)(const bzNmOption *option);
    // 1 when the addresses are equal.
    int32_t (*compareAddresses)(const bzNmAddress *a, const bzNmAddress *b);
    int32_t (*addressToText)(char *buffer, int32_t size, const bzNmAddress *address);
    int32_t (*textToAddress)(bzNmAddress *address, const char *text);
    bzNmNalTransport *previous;
};

constexpr uint16_t BZ_NM_DEFAULT_PORT = 50000;
constexpr int32_t BZ_NM_ADDRESS_TEXT_SIZE = 24; // the text form on the wire, terminator included

// Makes a network address (kind 3, length 16) of an IPv4 address and a port.
void bz_NmAddress_MakeIp(bzNmAddress *out, const uint8_t ip[4], uint16_t port);
// The display text: kind 3 "%u.%u.%u.%u:%u", kind 4 "Broadcast", kind 5 "Loopback", kind 6
// "Session", else "Unknown"; 14 when the buffer is too small.
int32_t bz_NmAddress_Text(char *buffer, int32_t size, const bzNmAddress *address);

// The UDP driver's table (filled on first use) and the chain's current table.
bzNmNalTransport *bz_NmUdp_Table();
bzNmNalTransport *bz_NmNal_CurrentTransport();
// Puts a table in front of the current one (its previous link is set); null removes the front
// table.
void bz_NmNal_PushTransport(bzNmNalTransport *table);
void bz_NmNal_PopTransport();
// Whether an interface of these platform flags (PD_IF_*) gives a connection record, and the
// link kind it gets (0 none).
int32_t bz_NmUdp_LinkOfInterface(uint32_t flags, const uint8_t address[4]);
// Starts every table of the chain and appends their connections to one list.
int32_t bz_NmNal_EnumConnections(uint32_t kinds, bzNmConnection **list);
void bz_NmNal_FreeConnections(bzNmConnection *list);
// The port the UDP driver binds (default 50000).
uint16_t bz_NmUdp_GetPort();
void bz_NmUdp_SetPort(uint16_t port);
// The broadcast address (kind 3; 255.255.255.255 and the port unless set by hand).
const bzNmAddress *bz_NmUdp_BroadcastAddress();
void bz_NmUdp_SetBroadcastAddress(const bzNmAddress *address);
// The bundle delay of the delayed receive, in ms.
void bz_NmUdp_SetBundleDelay(int32_t ms);
int32_t bz_NmUdp_GetBundleDelay();
// The receive that simulates network lag: with a bundle delay every datagram waits in a queue
// of 64 until its receive time plus the delay has passed, and is then handed over (its receive
// time the time it is handed over); without one it is the driver's own receive.
int32_t bz_NmUdp_ReceiveDelayed(bzNmPacket *out);
