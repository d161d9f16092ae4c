#include "game/shell/NetworkSync.h"

#include "core/Error.h"
#include "dynamics/Dynamics.h"
#include "netsession/DataDist.h"
#include "netsession/NalSession.h"
#include "netsession/NetCommands.h"

#include <cstring>

namespace
{
// The synchronisation's handlers by type name; the ids are each network stack's own, found by
// name when needed.
struct SyncType
{
    const char *name;
    bzDynSyncHandler handler;
};
// The module's state: the handlers registered so far.
constexpr int32_t kSyncTypeRows = 4;
struct NetworkSyncState
{
    SyncType types[kSyncTypeRows];
    int32_t typeCount;
};
NetworkSyncState gNetworkSync;

// A message from this machine's own loopback connection has no member: it still has a sender.
const int kLoopbackSender = 0;

int32_t TypeId(const char *name)
{
    for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
    {
        const bzNmMessageType *t = bzNmDd_GetType(id);
        if (t && t->name && std::strcmp(t->name, name) == 0)
            return id;
    }
    return -1;
}

// The synchronisation's messages keep their length byte in byte 2 and the object's id in
// byte 3, behind the type word. The layer's header of a variable message is three bytes below
// 256 (its size byte is byte 2, which the synchronisation writes with the same length) but four
// from 256 on, its two-byte size taking bytes 2-3: written there, the id would overwrite the
// size's high byte and the receiver would drop the whole datagram. So a variable message of 256
// bytes or more goes out two bytes longer, the synchronisation's bytes from byte 2 on behind the
// four-byte header, and is put back in place when it arrives.
constexpr int32_t kWideFrom = 256;
constexpr int32_t kWideExtra = 2;

bool Wide(const bzNmMessageType &type, int32_t length)
{
    return !(type.flags & BZ_NM_TYPE_FIXED_SIZE) && length >= kWideFrom;
}

// Hands an arriving message to the synchronisation's handler of its type.
void Dispatch(const bzNmNotice *notice)
{
    const bzNmMessageType *type = notice ? bzNmDd_TypeOfHeader(notice->message) : nullptr;
    if (!type || !type->name)
        return;
    const void *sender = notice->member ? static_cast<const void *>(notice->member)
                                        : static_cast<const void *>(&kLoopbackSender);
    const uint8_t *message = notice->message;
    auto length = static_cast<int32_t>(notice->size);
    uint8_t whole[BZ_DYNSYNC_MESSAGE_ROOM];
    if (!(type->flags & BZ_NM_TYPE_FIXED_SIZE) && (message[1] & (BZ_NM_WORD_TWO_BYTE_SIZE >> 8)))
    {
        // A wide message (see Wide): the type word as a short one has it, then the bytes behind
        // the four-byte header. One that was not sent so, or longer than the synchronisation
        // keeps, is no message of the synchronisation's.
        length -= kWideExtra;
        if (length < kWideFrom || length > BZ_DYNSYNC_MESSAGE_ROOM)
            return;
        whole[0] = message[0];
        whole[1] = static_cast<uint8_t>(message[1] & ~(BZ_NM_WORD_TWO_BYTE_SIZE >> 8));
        std::memcpy(whole + 2, message + 2 + kWideExtra, static_cast<size_t>(length - 2));
        message = whole;
    }
    for (int32_t k = 0; k < gNetworkSync.typeCount; ++k)
        if (std::strcmp(gNetworkSync.types[k].name, type->name) == 0)
            gNetworkSync.types[k].handler(sender, message, length);
}

int32_t State()
{
    return bzNmDd_RunLevel();
}

uint32_t SessionFlags()
{
    return bzNmNal_IsHosting() ? 1u : 0u;
}

int32_t RegisterType(const char *name, bzDynSyncHandler handler, int32_t size, uint8_t options,
                     uint32_t minInterval)
{
    bzNmMessageType record = {};
    record.name = name;
    record.size = static_cast<uint16_t>(size);
    record.flags = static_cast<uint8_t>(options & BZ_NM_TYPE_FIXED_SIZE);
    record.minInterval = minInterval;
    record.onReceived = Dispatch;
    SyncType *row = nullptr;
    for (int32_t k = 0; k < gNetworkSync.typeCount; ++k)
        if (std::strcmp(gNetworkSync.types[k].name, name) == 0)
            row = &gNetworkSync.types[k];
    // A name with no row left for its handler is refused before the layer takes it: registered
    // there, its messages would go out and arrive with nothing to hand them to, and the
    // synchronisation would take the start for a success. The layer's own code for a full type
    // table tells it why.
    if (!row && gNetworkSync.typeCount >= kSyncTypeRows)
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    if (const int32_t status = bzNmDd_RegisterType(&record))
        return status;
    if (!row)
        row = &gNetworkSync.types[gNetworkSync.typeCount++];
    *row = SyncType{name, handler};
    return 0;
}

int32_t Send(const char *type, const void *member, const uint8_t *message, int32_t length)
{
    const int32_t id = TypeId(type);
    if (id < 0 || !message || length < 4)
        return BZ_ERROR_INVALID_MESSAGE_CLASS;
    // The receiver puts a wide message back together in a buffer of the synchronisation's
    // largest message, which is also the most its handlers keep.
    if (length > BZ_DYNSYNC_MESSAGE_ROOM)
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    const bzNmMessageType *t = bzNmDd_GetType(id);
    const bool fixed = (t->flags & BZ_NM_TYPE_FIXED_SIZE) != 0;
    const bool wide = Wide(*t, length);
    bzNmSendRecord record = {};
    record.flags = BZ_NM_RECORD_OWN_SIZE;
    record.type = static_cast<uint16_t>(id);
    record.size = static_cast<uint32_t>(length + (wide ? kWideExtra : 0));
    record.member = const_cast<bzNmMember *>(static_cast<const bzNmMember *>(member));
    record.style = member ? BZ_NM_STYLE_MEMBER
                          : (bzNmNal_IsHosting() ? BZ_NM_STYLE_SESSION : BZ_NM_STYLE_HOST);
    if (const int32_t status = bzNmDd_Send(&record))
        return status;
    // The layer wrote the type word (and a variable message's size); the rest is ours: behind
    // the type word of a fixed-size message, behind the size byte of a short one (the layer's
    // size there is the synchronisation's length byte), all from byte 2 on of a wide one.
    if (wide)
    {
        std::memcpy(record.message + 2 + kWideExtra, message + 2, static_cast<size_t>(length - 2));
        return 0;
    }
    const int32_t from = fixed ? 2 : 3;
    const int32_t size = static_cast<int32_t>(record.size);
    std::memcpy(record.message + from, message + from,
                static_cast<size_t>((length < size ? length : size) - from));
    return 0;
}

const void *NextMember(const void *after, int32_t *id, uint32_t *flags)
{
    bzNmMember *m = nullptr;
    if (after)
        m = bzNmNal_NextMember(const_cast<bzNmMember *>(static_cast<const bzNmMember *>(after)));
    else if (bzNm_FirstMember(&m) != 0) // 128 while the layer is not started
        return nullptr;
    if (!m)
        return nullptr;
    *id = m->id;
    // Bit 0 this machine, bit 1 leaving: the member flags' own.
    *flags = m->flags & (BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_LEAVING);
    return m;
}

int32_t MemberId(const void *member)
{
    return member && member != &kLoopbackSender ? static_cast<const bzNmMember *>(member)->id : -1;
}

// Net_SyncInfo's figures: the car driven on this machine (local) or the copy the host drives.
int32_t SyncInfo(int32_t local, bzNmSyncInfo *out)
{
    bzDynSyncInfo info = {};
    if (!bz_DynSync_GetInfo(bz_DynSync_FindCar(local), &info))
        return 0;
    out->dynTime = info.dynTime;
    for (int32_t i = 0; i < 3; ++i)
    {
        out->messageTimes[i] = info.messageTimes[i];
        out->priorities[i] = info.priorities[i];
    }
    out->collTime = info.collTime;
    return 1;
}
} // namespace

const bzDynSyncNetwork *NetworkSync_Install()
{
    static const bzDynSyncNetwork table = {State, SessionFlags, RegisterType,
                                           Send,  NextMember,   MemberId};
    // The table is lent afresh with no handlers: the game installs it once at start, before any
    // session runs, and the synchronisation's start registers its types through it again.
    gNetworkSync = NetworkSyncState{};
    bz_DynSync_SetNetwork(&table);
    bzNm_SetSyncInfoQuery(SyncInfo);
    return &table;
}
