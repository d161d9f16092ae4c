// What the data distribution layer's files share: the selected stack's state record, the
// little-endian field helpers, the ids of the layer's own message types, and the helpers one
// file of the layer calls in another (the resend ring, the source table, bundle filling).
#pragma once

#include "netsession/DataDist.h"
#include "netsession/NetState.h"

#include <cstdint>

namespace bzNmDd
{
inline bzNmDdState &Dd()
{
    return bzgNmStack->dd;
}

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

inline uint16_t Read16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void Write16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The resend ring (DdResendRing.cpp).
// The message of the ring entry at offset.
uint8_t *EntryMessage(int32_t offset);
// Stores a guaranteed message: returns the entry's offset or -1 (with *error set).
int32_t Store(bzNmSendRecord *record, const bzNmMessageType &type, uint32_t size, int32_t *error);
// The resend pass over the ring, oldest first.
void ResendPass();
void Acknowledge(const bzNmPacket &packet, uint16_t serial);
void OnGuaranteeReply(const bzNmNotice *notice);

// The source table (DdSources.cpp).
int32_t AddressEqual(const bzNmAddress *a, const bzNmAddress *b);
// The source-table entry of an address, made when missing; -1 when the table is full of
// entries heard from in the last 30 s (the message then counts as a duplicate).
int32_t SourceIndex(const bzNmAddress *address, bzNmMember *member, uint32_t now);
// 1 when the serial was received from this source among its last 32 guaranteed messages;
// otherwise it is recorded.
int32_t IsDuplicate(const bzNmAddress *address, bzNmMember *member, uint16_t serial, uint32_t now);

// Bundles (DdBundle.cpp).
uint8_t *BundleReserve(bzNmBundle *bundle, uint32_t size, int32_t *error);
void WriteHeader(uint8_t *message, const bzNmMessageType &type, uint32_t size);
// Frees the layer's own bundles.
void ResetBundles();
// Copies the messages of one bundle behind those of another; false when they do not fit.
bool AppendMessages(bzNmBundle *to, const bzNmBundle &from, uint32_t bytes);
} // namespace bzNmDd
