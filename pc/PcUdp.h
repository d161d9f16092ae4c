// UDP datagram sockets of the PC, shaped like the Windows socket calls the network transport
// was written against: socket addresses in the 16-byte Windows layout (family as a
// little-endian u16 2, the port big-endian, the IPv4 address, 8 zero bytes), non-blocking
// sockets that may broadcast, and the list of the machine's IPv4 interfaces.
#pragma once

#include "pc/PcSocket.h"

#include <cstdint>

constexpr int32_t PD_SOCKADDR_SIZE = 16;
constexpr uint16_t PD_AF_INET = 2;

// Datagram families the machine offers (bit 0 IP; IPX is never offered).
enum : uint32_t
{
    PD_FAMILY_IP = 1,
    PD_FAMILY_IPX = 2,
};

// Interface flags of PDUdp_ListInterfaces.
enum : uint32_t
{
    PD_IF_UP = 1,
    PD_IF_LOOPBACK = 2,
    PD_IF_POINT_TO_POINT = 4,
};

struct PDInterface
{
    uint32_t flags;
    uint8_t address[4]; // IPv4, network order
};

// Fills a socket address: family 2, the port big-endian, the address, zero tail.
void PDSockAddr_Make(uint8_t out[PD_SOCKADDR_SIZE], const uint8_t address[4], uint16_t port);
uint16_t PDSockAddr_Port(const uint8_t sockaddr[PD_SOCKADDR_SIZE]);

uint32_t PDUdp_Families();
// Up to max IPv4 interfaces with their flags; returns how many were written (0 on failure).
int32_t PDUdp_ListInterfaces(PDInterface *out, int32_t max);
// Where the interface list comes from: a function of the same form in place of the machine's
// own list (a machine with the adapters a test needs); null gives the machine's list back.
typedef int32_t (*PDInterfaceSource)(PDInterface *out, int32_t max);
void PDUdp_SetInterfaceSource(PDInterfaceSource source);
// A non-blocking UDP socket that may broadcast, bound to the address; 0 on failure.
PDSocket PDUdp_Open(const uint8_t bindAddress[PD_SOCKADDR_SIZE]);
// The address the socket is bound to; 1 when read.
int32_t PDUdp_BoundAddress(PDSocket socket, uint8_t out[PD_SOCKADDR_SIZE]);
// Sends one datagram: the bytes sent, 0 when the send would block, PD_SOCKET_ERROR on failure.
int32_t PDUdp_SendTo(PDSocket socket, const void *data, uint32_t length,
                     const uint8_t to[PD_SOCKADDR_SIZE]);
// Receives one waiting datagram (cut to size): its length, 0 when none is waiting (empty
// datagrams are read past), PD_SOCKET_ERROR on failure.
int32_t PDUdp_ReceiveFrom(PDSocket socket, void *buffer, uint32_t size,
                          uint8_t from[PD_SOCKADDR_SIZE]);
// The socket's send (send = 1) or receive buffer size in bytes; -1 when the query fails.
int32_t PDUdp_BufferSize(PDSocket socket, int32_t send);
// Waits up to timeoutMs for a datagram: 1 ready, 0 time-out, -1 error.
int32_t PDUdp_WaitReadable(PDSocket socket, uint32_t timeoutMs);
void PDUdp_Close(PDSocket socket);
