// Data distribution: the engine's message layer for several machines. Callers register typed
// messages and send them to a destination (a player's member, a broadcast, the session, the
// host, a network address, this machine through the loopback connection, a member, or a list
// of members); messages for one destination are packed into a bundle, one datagram, sent when
// it is full or flushed. A guaranteed message waits in a resend ring until acknowledged, is
// resent on a growing interval and reported failed after 22 transmissions; receivers skip
// duplicates. Arriving messages reach per-type handlers through the pump.
//
// This header holds the layer's vocabulary, its type registry, start-up and shut-down and its
// calls (send, flush, pump, options). The resend ring (DdResendRing.h), the source table with
// its duplicate detection (DdSources.h) and the bundles with the packet framing (DdBundle.h)
// are modules of their own; DataDistInternal.h holds what the layer's files share.
//
// Packet: 16-byte header (flags, key byte 0, total length u16, 4 unused bytes, the tag
// "ARSE" and the sender's clock in ms, both written by the transport), then messages. Message
// header: the type word (id in the low ten bits, 0x0400 two-byte size, 0x0800 guaranteed),
// then the whole message's size in one byte (two from 256 on) unless the type is of fixed
// size; a guaranteed message ends in its serial (u16). Payloads begin at offset 4 (2 for
// fixed-size types). All fields little-endian.
#pragma once

#include "netsession/NalTransport.h"

#include <cstdint>

struct bzNmMember;

// The engine codes of this layer.
enum : int32_t
{
    BZ_ERROR_NAL_GENERIC = 119,
    BZ_ERROR_NAL_INVALID_SERVICE = 122,
    BZ_ERROR_NAL_INVALID_ADDRESS = 124,
    BZ_ERROR_DD_GENERIC = 126,
    BZ_ERROR_INVALID_RUN_LEVEL = 127,
    BZ_ERROR_INVALID_MESSAGE_CLASS = 128,
    BZ_ERROR_INVALID_SESSION_DESC = 129,
};

// Run levels.
enum : uint8_t
{
    BZ_NM_LEVEL_NONE = 0,
    BZ_NM_LEVEL_INITIALISED = 1,
    BZ_NM_LEVEL_CONNECTED = 2,
    BZ_NM_LEVEL_SESSION = 3,
};

// Destination styles of a send.
enum : uint8_t
{
    BZ_NM_STYLE_PLAYER = 1,
    BZ_NM_STYLE_BROADCAST = 2,
    BZ_NM_STYLE_SESSION = 3,
    BZ_NM_STYLE_HOST = 4,
    BZ_NM_STYLE_ADDRESS = 5,
    BZ_NM_STYLE_LOOPBACK = 6,
    BZ_NM_STYLE_MEMBER = 7,
    BZ_NM_STYLE_MEMBER_LIST = 8,
};

constexpr uint16_t BZ_NM_WORD_TWO_BYTE_SIZE = 0x0400;
constexpr uint16_t BZ_NM_WORD_GUARANTEED = 0x0800;
constexpr uint8_t BZ_NM_TYPE_FIXED_SIZE = 4;
constexpr uint32_t BZ_NM_PACKET_HEADER = 16;
constexpr uint32_t BZ_NM_MAX_PACKET = 1300;
constexpr uint32_t BZ_NM_RESEND_RING_SIZE = 20480;
constexpr int32_t BZ_NM_MAX_TRANSMISSIONS = 22;
constexpr int32_t BZ_NM_SOURCE_COUNT = 32;
constexpr int32_t BZ_NM_SERIAL_HISTORY = 32;

// Well-known type words of the layer's own notifications.
enum : uint16_t
{
    BZ_NM_WORD_SESSIONCLOSED = 0x3000,
    BZ_NM_WORD_PLAYERCREATED = 0x5000,
    BZ_NM_WORD_PLAYERDESTROYED = 0x6000,
    BZ_NM_WORD_MEMBERJOINED = 0x7000,
    BZ_NM_WORD_MEMBERLEFT = 0x8000,
    BZ_NM_WORD_MEMBERINFO = 0x9000,
};

// What a handler is told: for delivered and failed notices the message is the one kept in the
// resend ring and the address that of its destination.
struct bzNmNotice
{
    uint8_t style;
    bzNmMember *member; // the source member, or null
    uint32_t size;
    uint8_t *message; // header included
    bzNmAddress address;
    uint32_t sendTime;
    uint32_t receiveTime;
};

typedef void (*bzNmHandler)(const bzNmNotice *notice);

struct bzNmMessageType
{
    uint16_t id;
    uint8_t flags; // bit 2: fixed size
    uint16_t size; // whole message, header included; at least 4
    uint32_t minInterval;
    uint32_t lastSend;
    bzNmHandler onReceived;
    bzNmHandler onDelivered;
    bzNmHandler onFailed;
    const char *name; // copied at registration
    uint32_t sent, received, sentBytes, receivedBytes, handlerTime;
};

// Send flags.
enum : uint8_t
{
    BZ_NM_SEND_GUARANTEED = 1,
    BZ_NM_SEND_FLUSH_FIRST = 2,
};
constexpr uint8_t BZ_NM_RECORD_OWN_SIZE = 8; // record flags bit 3: the size is the caller's

struct bzNmSendRecord
{
    uint8_t flags;
    uint8_t style;
    uint16_t type;
    uint8_t player;
    uint32_t size;
    uint8_t *message; // returned: the message start; the payload goes at offset 4 (2 if fixed)
    bzNmAddress address;
    uint8_t sendFlags;
    bzNmMember *member;   // style 7
    bzNmMember **members; // style 8
    int32_t memberCount;
};

// A bundle: one datagram being filled for one destination. The transport copies a packet out
// before its send returns, so a bundle is never in transmission when the layer next touches
// it: no in-transmission bits, no deferred reset and no list of buffers still going out are
// kept; the bundle is reset at once after its send.
struct bzNmBundle
{
    uint8_t flags; // bit 1 holds data
    uint8_t *packet;
    uint32_t write;
    uint32_t space;
    uint32_t used;
    bzNmAddress address;
};

// Pump settings: flags bit 0 keep receiving until the budget is spent, bit 3 stop on the stop
// flag.
struct bzNmPumpSettings
{
    uint32_t flags;
    float budgetMs;
};

// Layer options.
enum : int32_t
{
    BZ_NM_DD_SEND_DROP = 1,
    BZ_NM_DD_RECEIVE_DROP = 2,
    BZ_NM_DD_BUNDLE_DELAY = 3,
    BZ_NM_DD_PERCENT = 4,
    BZ_NM_DD_HOLD_TIME = 6,
    BZ_NM_DD_TRACE = 13,
    BZ_NM_DD_HOLD_NOW = 15,
    BZ_NM_DD_STOP = 16,
    BZ_NM_DD_RECORD = 20,
};

// Flush kinds.
enum : uint32_t
{
    BZ_NM_FLUSH_MEMBERS = 1,
    BZ_NM_FLUSH_SESSION = 2,
    BZ_NM_FLUSH_HOST = 4,
    BZ_NM_FLUSH_ADDRESS = 8,
    BZ_NM_FLUSH_BROADCAST = 16,
    BZ_NM_FLUSH_ALL = 0x7F,
    BZ_NM_FLUSH_IF_PENDING = 0x80,
};

// Pump display modes.
enum : int32_t
{
    BZ_NM_SHOW_OFF = 0,
    BZ_NM_SHOW_PACKETS = 1,
    BZ_NM_SHOW_DELAY = 2,
    BZ_NM_SHOW_BANDWIDTH = 3,
};

int32_t bzNmDd_Init();
// Ends the layer: stops the connection, frees every record; the run level returns to 0.
void bzNmDd_Shutdown();
uint8_t bzNmDd_RunLevel();
// Adds a type (its id the count of types so far); 128 for a size below 4 or before the layer
// is started.
int32_t bzNmDd_RegisterType(const bzNmMessageType *record);
int32_t bzNmDd_TypeCount();
bzNmMessageType *bzNmDd_GetType(int32_t id);
// The type a message's header names (well-known words mapped); null when unknown.
bzNmMessageType *bzNmDd_TypeOfHeader(const uint8_t *message);
int32_t bzNmDd_SetReceiveHandler(int32_t id, bzNmHandler handler);
// Replaces a type's record with the caller's; the id and the layer's copy of the name stay.
// 128 for an unknown type or a size below 4.
int32_t bzNmDd_SetType(int32_t id, const bzNmMessageType *record);
int32_t bzNmDd_SetTypeOfHeader(const uint8_t *message, const bzNmMessageType *record);
// The connection record of this machine itself ("Loopback Connection"), reset by the start.
const bzNmConnection *bzNmDd_LoopbackConnection();
int32_t bzNmDd_Send(bzNmSendRecord *record);
// Sends a notification of a well-known word with its payload to this machine.
int32_t bzNmDd_Notify(uint16_t word, const void *payload, uint32_t payloadSize);
int32_t bzNmDd_StartConnection(const bzNmConnection *connection);
int32_t bzNmDd_StopConnection();
int32_t bzNmDd_Pump(const bzNmPumpSettings *settings);
int32_t bzNmDd_Flush(uint32_t kinds);
void bzNmDd_SetOption(int32_t value, int32_t option);
// Whether a type's minimum interval has passed since its last send.
int32_t bzNmDd_MaySend(int32_t id);
// The layer's time in ms: the platform clock less its value when the layer started.
uint32_t bzNmDd_Now();
int32_t bzNmDd_GetShowMode();
void bzNmDd_SetShowMode(int32_t mode);
int32_t bzNmDd_TraceLevel();
// The maximum packet size of the open connection.
uint32_t bzNmDd_MaxPacket();

// Called by a pump that keeps receiving whenever no datagram is waiting (tests run several
// stacks in one process through it); null for none.
typedef void (*bzNmIdleHook)();
void bzNmDd_SetIdleHook(bzNmIdleHook hook);

// The first member of the session, as the dynamics synchronisation asks for it (through the
// network calls the game lends it): *out the member, null when there is none; 0, or 128 while
// the layer is not started (*out null), as the synchronisation's other calls answer then.
int32_t bzNm_FirstMember(bzNmMember **out);
