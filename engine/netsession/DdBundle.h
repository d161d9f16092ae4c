// Bundles and packet framing of the data distribution layer: a bundle is one datagram being
// filled for one destination, taken from the layer's pool and handed to the transport when
// full or flushed; the packet parsing reads the messages of an arriving datagram.
#pragma once

#include "netsession/DataDist.h"

#include <cstdint>

// Bundle handling for the driver and the session layer.
void bzNmDd_ResetBundle(bzNmBundle *bundle);
int32_t bzNmDd_InitBundle(bzNmBundle *bundle, const bzNmAddress *address);
void bzNmDd_FreeBundle(bzNmBundle *bundle);
int32_t bzNmDd_SendBundle(bzNmBundle *bundle);
uint8_t *bzNmDd_PoolBuffer();
void bzNmDd_PoolRelease(uint8_t *buffer);

// Packet parsing, shared by the pump and its tests: the whole size of the message at offset
// (guaranteed serial included) or 0 when it cannot be read inside length.
uint32_t bzNmDd_MessageSize(const uint8_t *packet, uint32_t length, uint32_t offset);
// 1 when the packet is well formed: a length above 16 and at most the maximum, and messages
// that add up to it exactly (the header's length field is not read).
int32_t bzNmDd_CheckPacket(const uint8_t *packet, uint32_t length, uint32_t maxPacket);
// The keyed packet check: a packet signed with a connection's key carries the key byte in byte
// 1, its key sequence in bytes 12 to 15 and the keyed sum in bytes 8 to 11; an unkeyed one
// carries 0 in byte 1 and 1234 in bytes 8 to 11. The transport writes its tag and clock over
// bytes 8 to 15 when it sends, so the check serves only a transport that leaves them alone;
// nothing in the system uses it.
struct bzNmPacketKey
{
    uint8_t keyByte;   // 1 to 255 once a key is in use; 0 none
    uint8_t pending;   // a key byte announced by the next signed packet; 0 none
    uint32_t key;      // the current key
    uint32_t sequence; // raised by each change of key
};
constexpr uint32_t BZ_NM_UNKEYED_SUM = 1234;
// The keyed sum of a packet under a key: bytes 8 to 11 count as 0, the packet is padded with
// zero bytes to a multiple of 4, then for each little-endian word w: sum += w ^ k;
// r = sum & 31; k = (k >> r, arithmetic) + (k << ((32 - r) & 31)).
uint32_t bzNmDd_KeyedSum(const uint8_t *packet, uint32_t length, uint32_t key);
// The key that follows the current one when the key byte b is announced: k * 214013 + 2531011
// + b (both sides derive it alike; nothing of a key is stored).
uint32_t bzNmDd_NextKey(uint32_t key, uint8_t keyByte);
// Announces a change of key with the next signed packet: the key byte given, or a random one
// from 1 to 255 when it is 0.
void bzNmDd_ChangeKey(bzNmPacketKey *key, uint8_t keyByte);
// Signs a packet of at least 16 bytes: unkeyed without a key record (or one with no key in use
// and none announced), else keyed under the current key; a packet that announces a change
// carries the new key byte and the next sequence, and the record then takes the new key.
void bzNmDd_SignPacket(uint8_t *packet, uint32_t length, bzNmPacketKey *key);
// 1 when the packet passes: an unkeyed one with 1234 in bytes 8 to 11, or a keyed one whose
// sum matches under the record's current key. A keyed packet with a newer key sequence
// announces a change of key, which the record takes up once the packet has passed. A packet
// shorter than its header, or a keyed one without a record, fails.
int32_t bzNmDd_VerifyPacket(const uint8_t *packet, uint32_t length, bzNmPacketKey *key);

// Maps a header word to a type id: a well-known word to its type, else the low ten bits;
// 0xFFFF for an unknown well-known word.
uint16_t bzNmDd_MapWord(uint16_t word);
