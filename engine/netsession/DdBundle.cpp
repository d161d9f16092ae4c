// Bundles and packet framing: one datagram filled per destination, its header and message
// headers written, sent through the transport when full or flushed; the parsing of a packet's
// messages; the pool the datagrams come from.
#include "netsession/DdBundle.h"
#include "netsession/DataDistInternal.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "files/File.h"

#include <cstdio>
#include <cstring>

using namespace bzNmDd;

namespace
{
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

namespace bzNmDd
{
// When the message does not fit, the bundle is sent first, which resets it to an empty packet with
// the full space of a datagram; a message larger than that, or a bundle without a packet, fails
// with PARAMETER_OUT_OF_RANGE and nothing is reserved.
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
    // The header's length field in bytes 2 and 3 tracks the write position after each reservation,
    // and flag bit 2 marks the bundle as holding messages so that bzNmDd_SendBundle will send it.
    Write16(bundle->packet + 2, bundle->write);
    bundle->flags |= 2;
    Dd().pending = 1;
    return at;
}

// Fixed-size types get only the two id bytes. Others get a one-byte size in byte 2, or the
// two-byte-size bit plus a 16-bit size: size 300 writes 0x2C and 0x01 into bytes 2 and 3.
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

// Each of the six bundles returns its packet to the pool and is zeroed.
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
} // namespace bzNmDd

// Only words whose top four bits are zero carry their type id directly, in the low ten bits:
// 0x0205 maps to 0x205, which is 517.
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

// The size counts the message header itself. A variable-size message with a one-byte size of 10
// and the guaranteed bit set takes 12 bytes, because its 16-bit serial follows it.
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
    // A size below 4, or below the header it must contain, makes the message unreadable even for a
    // fixed-size type.
    if (size < 4 || size < header)
        return 0;
    if (word & BZ_NM_WORD_GUARANTEED)
        size += 2;
    if (size > length - offset)
        return 0;
    return size;
}

// Messages are walked from the end of the packet header on, and a single unreadable message fails
// the whole packet.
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

uint32_t bzNmDd_KeyedSum(const uint8_t *packet, uint32_t length, uint32_t key)
{
    uint32_t sum = 0;
    uint32_t k = key;
    // Bytes 8 to 11 are read as zero, so the sum can be computed the same way before and after it
    // is written there.
    for (uint32_t at = 0; packet && at < length; at += 4)
    {
        uint32_t w = 0;
        for (uint32_t b = 0; b < 4; ++b)
            if (at + b < length && (at + b < 8 || at + b > 11))
                w |= static_cast<uint32_t>(packet[at + b]) << (8 * b);
        sum += w ^ k;
        const uint32_t r = sum & 31;
        const uint32_t down = static_cast<uint32_t>(static_cast<int32_t>(k) >> r);
        // When r is 0, both shifts are by 0, and k becomes k plus k, that is twice k.
        k = down + (k << ((32 - r) & 31));
    }
    return sum;
}

uint32_t bzNmDd_NextKey(uint32_t key, uint8_t keyByte)
{
    return key * 214013u + 2531011u + keyByte;
}

// Only the pending byte is set here; the key itself changes when the next packet is signed.
void bzNmDd_ChangeKey(bzNmPacketKey *key, uint8_t keyByte)
{
    if (key)
        key->pending = keyByte ? keyByte : static_cast<uint8_t>(bz_RandomInt(1, 255));
}

void bzNmDd_SignPacket(uint8_t *packet, uint32_t length, bzNmPacketKey *key)
{
    if (!packet || length < BZ_NM_PACKET_HEADER)
        return;
    if (!key || (!key->keyByte && !key->pending))
    {
        packet[1] = 0;
        bzNm_Write32(packet + 8, BZ_NM_UNKEYED_SUM);
        return;
    }
    // The key byte and sequence are written before the sum because the sum covers bytes 1 and 12
    // to 15. The announcing packet is still summed under the old key: with sequence 5 and pending
    // 7 it carries 7 and 6, and only afterwards does the record take the key derived from 7 and
    // sequence 6.
    const bool announce = key->pending != 0;
    packet[1] = announce ? key->pending : key->keyByte;
    bzNm_Write32(packet + 12, announce ? key->sequence + 1 : key->sequence);
    bzNm_Write32(packet + 8, bzNmDd_KeyedSum(packet, length, key->key));
    if (announce)
    {
        key->key = bzNmDd_NextKey(key->key, key->pending);
        key->keyByte = key->pending;
        key->pending = 0;
        ++key->sequence;
    }
}

int32_t bzNmDd_VerifyPacket(const uint8_t *packet, uint32_t length, bzNmPacketKey *key)
{
    if (!packet || length < BZ_NM_PACKET_HEADER)
        return 0;
    const uint32_t carried = bzNm_Read32(packet + 8);
    if (packet[1] == 0)
        return carried == BZ_NM_UNKEYED_SUM;
    if (!key || bzNmDd_KeyedSum(packet, length, key->key) != carried)
        return 0;
    const uint32_t sequence = bzNm_Read32(packet + 12);
    // The signed difference lets the sequence wrap around. An equal or older sequence leaves the
    // key unchanged, and a newer one is taken up only after the sum has matched under the current
    // key.
    if (static_cast<int32_t>(sequence - key->sequence) > 0)
    {
        key->key = bzNmDd_NextKey(key->key, packet[1]);
        key->keyByte = packet[1];
        key->sequence = sequence;
    }
    return 1;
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
    // A maximum packet size of 0 falls back to BZ_NM_MAX_PACKET. Clearing flag bit 2 makes
    // bzNmDd_SendBundle skip this bundle until a message is reserved in it again.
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
    // Session and member-list addresses have their data zeroed, while other kinds keep their
    // address.
    if (bundle->address.kind == BZ_NM_ADDRESS_SESSION ||
        bundle->address.kind == BZ_NM_ADDRESS_MEMBERS)
        std::memset(bundle->address.data, 0, sizeof bundle->address.data);
}

int32_t bzNmDd_InitBundle(bzNmBundle *bundle, const bzNmAddress *address)
{
    // The bundle is zeroed first, so without an address its kind is 0, and on NO_MEMORY it is left
    // zeroed with no packet.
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
    // Zeroing leaves packet null, so freeing the bundle again passes null to bzNmDd_PoolRelease,
    // which ignores it.
    std::memset(bundle, 0, sizeof *bundle);
}

int32_t bzNmDd_SendBundle(bzNmBundle *bundle)
{
    bzNmDdState &d = Dd();
    if (!(bundle->flags & 2) || !bundle->packet)
        return 0;
    int32_t result = 0;
    // When sendDrop is above 0, the bundle is thrown away unsent with a chance set by sendDrop;
    // sent or dropped, the bundle is reset afterwards.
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
