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
// 1 when the packet is well formed: a length above 16 and at most the maximum, equal to the
// header's length field, and messages that add up to it exactly.
int32_t bzNmDd_CheckPacket(const uint8_t *packet, uint32_t length, uint32_t maxPacket);
// Maps a header word to a type id: a well-known word to its type, else the low ten bits;
// 0xFFFF for an unknown well-known word.
uint16_t bzNmDd_MapWord(uint16_t word);
