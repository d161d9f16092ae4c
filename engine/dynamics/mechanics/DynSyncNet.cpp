// The synchronisation's side of the network: the lent calls, the registration of the message
// types, the senders of states and clock readings, and the time-sync handler.
#include "dynamics/mechanics/DynSync.h"

#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/mechanics/MechFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// A time-sync message is 20 bytes: bytes 2-3 carry the rounded round trip, 4-7 the mark, 8-11 the
// mechanics time, 12-15 the echoed time and 16-19 the value, all little-endian.
constexpr int32_t kTimeSyncSize = 20;
constexpr uint32_t kTimeSyncPeriodMs = 80;
// When a send is due this late or later, the host sends to every member at once instead of to one
// id parity.
constexpr uint32_t kLateMs = 40;
constexpr int32_t kMembers = 33; // index: the member's id (0 to 31 and 32 spare); 0 elsewhere
// Each received time sync raises a negative value by this much, stopping at 0: for example, -5000
// gets back to 0 after five messages.
constexpr int32_t kRecovery = 1000;
constexpr uint32_t kBuffersPerBlock = 16; // received-message buffers of the pool's first block
constexpr uint32_t kBuffersGrow = 2;      // and of each growth

struct NetState
{
    bzDynSyncNetwork network;
    int32_t haveNetwork;
    int32_t registered;
    // The next due time in bz_GetMilliseconds. It is compared by signed difference, so it keeps
    // working when the counter wraps.
    uint32_t nextTimeSync;
    int32_t parity; // the host's members of this id parity are sent to next
    bzDynSyncMemberTime members[kMembers];
    bzDynPool pool; // the received-message buffers
    int32_t havePool;
};
NetState gNet;

const char *const kTypes[] = {"bzNmDynbase", "Dyn Diff", "bzNmTimesync", "bzNmTimeadjustment"};

int32_t Get32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

void Put32(uint8_t *p, int32_t v)
{
    for (int32_t k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// The objects' buffers go back before the pool's blocks are freed.
void FreePool()
{
    bz_DynSync_GiveBackBuffers();
    if (gNet.havePool)
        bz_DynRecPool_Destroy(&gNet.pool);
    gNet.havePool = 0;
}

bool IsHost()
{
    // Bit 0 of the session flags marks the host.
    return (bz_DynSync_SessionFlags() & 1) != 0;
}

// The index of the sender's values: its id on the host, 0 elsewhere; -1 when unknown.
int32_t IndexOf(const void *member)
{
    // Off the host, every sender's values go into entry 0.
    if (!IsHost())
        return 0;
    const int32_t id =
        gNet.haveNetwork && gNet.network.memberId && member ? gNet.network.memberId(member) : -1;
    return id >= 0 && id < kMembers ? id : -1;
}

int32_t SendTo(const char *type, const void *member, const uint8_t *message, int32_t length)
{
    if (!gNet.registered || !gNet.haveNetwork || !gNet.network.send)
        return BZ_DYNSYNC_NOT_REGISTERED;
    return gNet.network.send(type, member, message, length);
}

// One time-sync message with the values of index i.
int32_t SendTimeSyncTo(const void *member, int32_t i)
{
    uint8_t m[kTimeSyncSize] = {};
    const bzDynSyncMemberTime &t = gNet.members[i];
    float trip = t.roundTrip;
    // A negative or NaN round trip is sent as 0. The cap keeps the value within 16 bits: for
    // example, 123.6 is sent as 124.
    if (!(trip >= 0.0f))
        trip = 0.0f;
    if (trip > 65534.0f)
        trip = 65534.0f;
    const auto code = static_cast<uint16_t>(std::lround(trip));
    m[2] = static_cast<uint8_t>(code);
    m[3] = static_cast<uint8_t>(code >> 8);
    Put32(m + 4, static_cast<int32_t>(bz_GetMark()));
    Put32(m + 8, static_cast<int32_t>(bz_Mech_GetTimeMs()));
    Put32(m + 12, t.echo);
    // Off the host, entry 0's value is kept by the objects' time-sync value instead of the table.
    Put32(m + 16, i == 0 && !IsHost() ? bz_DynSync_TimeSyncValue() : t.value);
    return SendTo(kTypes[2], member, m, kTimeSyncSize);
}
} // namespace

void bz_DynSync_SetNetwork(const bzDynSyncNetwork *network)
{
    // The table is copied. A null table also drops the registration, so SendTo refuses every send
    // afterwards.
    gNet.network = network ? *network : bzDynSyncNetwork{};
    gNet.haveNetwork = network ? 1 : 0;
    if (!network)
        gNet.registered = 0;
}

int32_t bz_DynSync_Init()
{
    if (!gNet.haveNetwork || !gNet.network.registerType)
        return BZ_DYNSYNC_NOT_REGISTERED;
    // The pool before the types: when it cannot be made nothing is registered, so that no
    // handler is reached that would have no buffer to keep a message in.
    const bool made = !gNet.havePool;
    // Only a pool created by this call is freed on failure. A pool left from an earlier Init stays
    // in place.
    if (made)
    {
        if (bz_DynRecPool_Create(&gNet.pool, BZ_DYNSYNC_MESSAGE_ROOM, kBuffersPerBlock,
                                 kBuffersGrow) != 0)
            return bzgLastError = BZ_ERROR_NO_MEMORY;
        gNet.havePool = 1;
    }
    const bzDynSyncHandler handlers[] = {bz_DynSync_OnDynBase, bz_DynSync_OnDynDiff,
                                         bz_DynSync_OnTimeSync, bz_DynSync_OnTimeAdjustment};
    // These arrays line up with kTypes and handlers, entry by entry.
    const int32_t sizes[] = {6, 6, kTimeSyncSize, 8};
    const uint8_t options[] = {8, 8, 12, 8};
    const uint32_t minIntervals[] = {80, 80, 0, 0};
    for (int32_t k = 0; k < 4; ++k)
        if (const int32_t status = gNet.network.registerType(kTypes[k], handlers[k], sizes[k],
                                                             options[k], minIntervals[k]))
        {
            // A failed start leaves no pool behind that nothing would free.
            if (made)
                FreePool();
            return status;
        }
    gNet.registered = 1;
    gNet.nextTimeSync = 0;
    gNet.parity = 0;
    for (bzDynSyncMemberTime &t : gNet.members)
        t = bzDynSyncMemberTime{};
    // Mode 0 clears the fill and accept hooks. OnDynBase then puts back the default accept hook
    // when the first message arrives.
    return bz_DynSync_SetHooks(0, nullptr, nullptr, nullptr);
}

void bz_DynSync_Shutdown()
{
    FreePool();
    gNet.registered = 0;
    for (bzDynSyncMemberTime &t : gNet.members)
        t = bzDynSyncMemberTime{};
}

bzDynPool *bz_DynSync_MessagePool()
{
    return gNet.havePool ? &gNet.pool : nullptr;
}

int32_t bz_DynSync_NetworkState()
{
    return gNet.haveNetwork && gNet.network.state ? gNet.network.state() : 0;
}

uint32_t bz_DynSync_SessionFlags()
{
    return gNet.haveNetwork && gNet.network.sessionFlags ? gNet.network.sessionFlags() : 0u;
}

int32_t bz_DynSync_Send(const char *type, const uint8_t *message, int32_t length)
{
    return SendTo(type, nullptr, message, length);
}

int32_t bz_DynSync_SendStates()
{
    // States are sent only while the network state is 3.
    if (bz_DynSync_NetworkState() != 3)
        return 0;
    // Differences only while no member has reported a base it lacked.
    int32_t allowDiff = 1;
    for (const bzDynSyncMemberTime &t : gNet.members)
        if (t.heard && t.peerValue < 0)
            allowDiff = 0;
    // The mechanics time is the step: it stamps each base message, and differences are coded
    // against the step of the last base sent.
    const auto step = static_cast<int32_t>(bz_Mech_GetTimeMs());
    int32_t sent = 0;
    for (bzLump *o = bz_DynSync_NextObject(nullptr); o; o = bz_DynSync_NextObject(o))
    {
        uint8_t m[BZ_DYNSYNC_MESSAGE_ROOM];
        int32_t diff = 0;
        const int32_t length = bz_DynSync_NextMessage(o, step, allowDiff, m, sizeof m, &diff);
        // The fill hook can hold a message back by returning 0. Other objects are still sent.
        if (length < 0 || !bz_DynSync_Fill(m, length))
            continue;
        // One successful send is enough for the call to report 1.
        if (bz_DynSync_Send(kTypes[diff ? 1 : 0], m, length) == 0)
            sent = 1;
    }
    return sent;
}

int32_t bz_DynSync_SendTimeSync()
{
    if (bz_DynSync_NetworkState() != 3)
        return 0;
    const uint32_t now = bz_GetMilliseconds();
    // The send is not yet due. The signed difference also covers wrapping: for example, a due time
    // of 0xFFFFFFF0 with now at 0x10 gives +0x20, so the send is due.
    if (static_cast<int32_t>(now - gNet.nextTimeSync) < 0)
        return 0;
    const uint32_t late = now - gNet.nextTimeSync;
    // The next send is timed from now, not from the missed due time, so a late call does not cause
    // a burst of sends.
    gNet.nextTimeSync = now + kTimeSyncPeriodMs;
    if (!IsHost())
        return SendTimeSyncTo(nullptr, 0) == 0 ? 1 : 0;
    const bool everyone = late >= kLateMs;
    const int32_t parity = gNet.parity;
    // The parity alternates, so a member is reached every other period unless the send runs late.
    gNet.parity ^= 1;
    int32_t sent = 0;
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t guard = 0;
    // The guard stops the walk after 256 members.
    for (const void *m = gNet.network.nextMember ? gNet.network.nextMember(nullptr, &id, &flags)
                                                 : nullptr;
         m && guard < 256; m = gNet.network.nextMember(m, &id, &flags), ++guard)
    {
        // Members with either of the two low flag bits set are skipped, and so are ids outside the
        // table.
        if ((flags & 3u) || id < 0 || id >= kMembers || (!everyone && (id & 1) != parity))
            continue;
        // The first failed send ends the walk and returns 0, even when earlier members were sent
        // to.
        if (SendTimeSyncTo(m, id) != 0)
            return 0;
        sent = 1;
    }
    return sent;
}

void bz_DynSync_OnTimeSync(const void *sender, const uint8_t *message, int32_t length)
{
    if (!sender || !message || length < kTimeSyncSize)
        return;
    const int32_t i = IndexOf(sender);
    if (i < 0)
        return;
    bzDynSyncMemberTime &t = gNet.members[i];
    const auto ours = static_cast<int32_t>(bz_Mech_GetTimeMs());
    const int32_t theirs = Get32(message + 8);
    const int32_t echo = Get32(message + 12);
    // The echo is our own mechanics time sent back to us. The first sample is taken whole, and
    // later ones are blended 3:1: for example, 100 then 140 gives 110.
    if (echo > 0 && ours >= echo)
    {
        const auto trip = static_cast<float>(ours - echo);
        t.roundTrip = t.roundTrip > 0.0f ? t.roundTrip * 0.75f + trip * 0.25f : trip;
    }
    // The peer's time plus half the round trip, minus ours: for example, 5000 + 20 - 4900 = 120.
    t.timeDiff = static_cast<float>(theirs) + t.roundTrip * 0.5f - static_cast<float>(ours);
    // This keeps the smallest difference seen since the entry was last cleared.
    t.minTimeDiff = t.heard ? std::fmin(t.minTimeDiff, t.timeDiff) : t.timeDiff;
    // Their time is kept so the next message sent to them echoes it back, which lets them measure
    // their own round trip.
    t.echo = theirs;
    // A negative peer value stops SendStates from sending differences to anyone.
    t.peerValue = Get32(message + 16);
    ++t.heard;
    // Our value for the sender recovers as the clocks keep talking.
    if (i == 0 && !IsHost())
    {
        const int32_t v = bz_DynSync_TimeSyncValue();
        bz_DynSync_SetTimeSyncValue(v + kRecovery < 0 ? v + kRecovery : 0);
    }
    else
        t.value = t.value + kRecovery < 0 ? t.value + kRecovery : 0;
    char line[96];
    std::snprintf(line, sizeof line, "time_diff %f min time diff %f",
                  static_cast<double>(t.timeDiff), static_cast<double>(t.minTimeDiff));
    bz_Debug_Text(line);
}

int32_t bz_DynSync_MemberTime(int32_t index, bzDynSyncMemberTime *out)
{
    if (index < 0 || index >= kMembers || !out)
        return -1;
    *out = gNet.members[index];
    // Off the host, entry 0's value comes from the objects' time-sync value, as in SendTimeSyncTo.
    if (index == 0 && !IsHost())
        out->value = bz_DynSync_TimeSyncValue();
    return 0;
}

int32_t bz_DynSync_LowerMemberValue(const void *sender, int32_t amount)
{
    // Returning 0 off the host leaves the caller to lower its own time-sync value instead.
    if (!IsHost())
        return 0;
    const int32_t i = IndexOf(sender);
    if (i < 0)
        return 0;
    // The lowered value reaches the member in the next time sync and recovers by kRecovery with
    // each message heard from it.
    gNet.members[i].value -= amount;
    return 1;
}
