// The state records of the network session layer's modules, gathered in one stack record so
// that several stacks can live in one process (each test machine of the session tests is one
// stack); the layer's code works on the selected stack.
#pragma once

#include "netsession/NalSession.h"
#include "pc/PcSocket.h"

#include <cstdint>

struct bzNmSource
{
    bzNmAddress address;
    bzNmMember *member;
    uint16_t serials[BZ_NM_SERIAL_HISTORY];
    uint8_t count; // next slot of the ring
    uint8_t full;
    uint8_t inUse;
    uint32_t lastHeard;
};

struct bzNmDdState
{
    uint8_t runLevel;
    bzNmMessageType *types;
    int32_t typeCount;
    int32_t typeCapacity;
    bzNmNalTransport transport; // copy of the open connection's table
    int32_t hasTransport;
    int32_t link; // link kind of the started connection
    bzNmBundle broadcast, session, host, address, loopback, multi;
    bzNmConnection loopbackConnection; // this machine, where the layer's own notices go
    int32_t pool;
    uint32_t maxPacket;
    uint8_t *ring;
    int32_t newest, oldest, writePos; // offsets, -1 none
    uint16_t serial;
    bzNmSource sources[BZ_NM_SOURCE_COUNT];
    int32_t sendDrop, receiveDrop, bundleDelay, percent, trace, stop, record;
    int32_t recordCount;
    uint32_t bundleCount;
    uint32_t startMs;
    int32_t pending;
    int32_t showMode;
    float rate;
    uint32_t sampleTime, sampleBytes;
    int32_t debugLine;
    uint32_t sentTotal;
    uint32_t unknownCount, unhandledCount, droppedPackets, acceptedPackets;
    void *work;
};

constexpr int32_t BZ_NM_LOOPBACK_QUEUE = 64;
constexpr int32_t BZ_NM_DELAY_QUEUE = 64;

struct bzNmDelayed
{
    uint8_t *buffer;
    uint32_t length;
    bzNmAddress source;
    uint32_t receiveTime;
};

struct bzNmUdpState
{
    int32_t started;
    PDSocket socket;
    uint8_t *receiveBuffer;
    int32_t receiveSize;
    bzNmAddress local, broadcast;
    int32_t broadcastSet; // the broadcast address was set by hand
    uint16_t port;
    uint32_t holdBack, holdUntil;
    int32_t holding;
    uint32_t roundTrip[16];
    float timingFactor;
    uint32_t timingMin, timingMax, timingLimit;
    int32_t hosting;
    int32_t family; // 0 not yet set, 2 IP
    uint8_t *loopback[BZ_NM_LOOPBACK_QUEUE];
    uint32_t loopbackLength[BZ_NM_LOOPBACK_QUEUE];
    int32_t loopbackHead, loopbackCount;
    uint8_t *lastLoopback; // handed out by the last receive, back to the pool on the next
    int32_t bundleDelay;
    bzNmDelayed delayed[BZ_NM_DELAY_QUEUE];
    int32_t delayedCount;
    uint8_t delayedOut[BZ_NM_MAX_PACKET + 72];
};

struct bzNmSessionState
{
    int32_t initialised;
    int32_t hosting;
    bzNmMember *members;
    bzNmPlayer *players;
    bzNmMember *host, *local;
    uint8_t joinResult, joinSecond, prejoinResult;
    bzNmSessionDesc current;
    bzNmSessionList found;
    bzNmSessionInfoHook hook;
    uint32_t playerMask;
    int32_t playerCount;
    int32_t memberCount;
    bzNmNalTransport *chain;
    int32_t firstType; // id of bzNmNalJoin
    // Machines whose prejoin the host took in and that have not joined yet, oldest first.
    bzNmAddress pendingJoiners[BZ_NM_MAX_MEMBERS];
    int32_t pendingCount;
};

struct bzNmStack
{
    bzNmDdState dd;
    bzNmUdpState udp;
    bzNmSessionState session;
};

extern bzNmStack *bzgNmStack;

// Makes a stack (zeroed, not initialised), selects one (null: the process's own), frees one.
bzNmStack *bzNm_NewStack();
void bzNm_SelectStack(bzNmStack *stack);
void bzNm_FreeStack(bzNmStack *stack);

inline bool bzNm_MaskHas(const uint8_t *mask, int32_t id)
{
    return id >= 0 && id < 128 && (mask[id >> 3] >> (id & 7)) & 1;
}
inline void bzNm_MaskSet(uint8_t *mask, int32_t id)
{
    if (id >= 0 && id < 128)
        mask[id >> 3] = static_cast<uint8_t>(mask[id >> 3] | (1u << (id & 7)));
}
inline void bzNm_MaskClear(uint8_t *mask, int32_t id)
{
    if (id >= 0 && id < 128)
        mask[id >> 3] = static_cast<uint8_t>(mask[id >> 3] & ~(1u << (id & 7)));
}

inline void bzNm_Write32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
inline uint32_t bzNm_Read32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
