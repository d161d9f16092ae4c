/*
 * Wraps POSIX IPv4 UDP sockets in the PD calls. Addresses cross the interface as 16-byte arrays,
 * which ToSystem and FromSystem convert to and from sockaddr_in. Each handle is the descriptor
 * plus one, so 0 can report failure. PDUdp_Open makes a non-blocking socket that may broadcast,
 * and send and receive retry on EINTR and report "would block" as 0. The interface list comes from
 * getifaddrs unless PDUdp_SetInterfaceSource has set a replacement function.
 */
#include "pc/PcUdp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int Descriptor(PDSocket socket)
{
    // Undoes the +1 of PDUdp_Open: handle 1 is descriptor 0.
    return socket - 1;
}

// Bytes 2..3 and 4..7 are already in network order and are copied unchanged; the family bytes are
// not read, and the result is always AF_INET.
sockaddr_in ToSystem(const uint8_t in[PD_SOCKADDR_SIZE])
{
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    std::memcpy(&sin.sin_port, in + 2, 2);
    std::memcpy(&sin.sin_addr.s_addr, in + 4, 4);
    return sin;
}

void FromSystem(const sockaddr_in &sin, uint8_t out[PD_SOCKADDR_SIZE])
{
    std::memset(out, 0, PD_SOCKADDR_SIZE);
    // The family is little-endian: 2 becomes bytes 2, 0.
    out[0] = static_cast<uint8_t>(PD_AF_INET & 0xFF);
    out[1] = static_cast<uint8_t>(PD_AF_INET >> 8);
    std::memcpy(out + 2, &sin.sin_port, 2);
    std::memcpy(out + 4, &sin.sin_addr.s_addr, 4);
}
} // namespace

void PDSockAddr_Make(uint8_t out[PD_SOCKADDR_SIZE], const uint8_t address[4], uint16_t port)
{
    std::memset(out, 0, PD_SOCKADDR_SIZE);
    out[0] = static_cast<uint8_t>(PD_AF_INET & 0xFF);
    out[1] = static_cast<uint8_t>(PD_AF_INET >> 8);
    // Big-endian matches network order, so ToSystem can copy these bytes as they are: port 8080
    // (0x1F90) gives 0x1F, 0x90.
    out[2] = static_cast<uint8_t>(port >> 8);
    out[3] = static_cast<uint8_t>(port & 0xFF);
    std::memcpy(out + 4, address, 4);
}

uint16_t PDSockAddr_Port(const uint8_t sockaddr[PD_SOCKADDR_SIZE])
{
    return static_cast<uint16_t>((sockaddr[2] << 8) | sockaddr[3]);
}

uint32_t PDUdp_Families()
{
    // A probe only: IP counts as offered when an IPv4 datagram socket can be made, and that socket
    // is closed at once.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return PD_FAMILY_IP;
}

namespace
{
PDInterfaceSource gInterfaceSource;
} // namespace

void PDUdp_SetInterfaceSource(PDInterfaceSource source)
{
    gInterfaceSource = source;
}

int32_t PDUdp_ListInterfaces(PDInterface *out, int32_t max)
{
    if (gInterfaceSource)
        return gInterfaceSource(out, max);
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int32_t count = 0;
    // Stops once max entries are written, so out must hold max entries; with max 0 or less nothing
    // is written.
    for (ifaddrs *i = list; i && count < max; i = i->ifa_next)
    {
        // Entries without an address or outside IPv4 are skipped and do not use a slot.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in sin;
        std::memcpy(&sin, i->ifa_addr, sizeof sin);
        PDInterface &r = out[count++];
        r.flags = 0;
        if (i->ifa_flags & IFF_UP)
            r.flags |= PD_IF_UP;
        if (i->ifa_flags & IFF_LOOPBACK)
            r.flags |= PD_IF_LOOPBACK;
        if (i->ifa_flags & IFF_POINTOPOINT)
            r.flags |= PD_IF_POINT_TO_POINT;
        std::memcpy(r.address, &sin.sin_addr.s_addr, 4);
    }
    // The list is freed even when the loop stopped early at max.
    freeifaddrs(list);
    return count;
}

PDSocket PDUdp_Open(const uint8_t bindAddress[PD_SOCKADDR_SIZE])
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int on = 1;
    sockaddr_in sin = ToSystem(bindAddress);
    // Broadcast is enabled before the bind; if either step fails the descriptor is closed and 0 is
    // returned.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) != 0)
    {
        close(fd);
        return 0;
    }
    // The +1 keeps descriptor 0 apart from the failure value 0.
    return fd + 1;
}

int32_t PDUdp_BoundAddress(PDSocket socket, uint8_t out[PD_SOCKADDR_SIZE])
{
    // 0 is the failure value of PDUdp_Open, so it is refused here.
    if (socket <= 0)
        return 0;
    sockaddr_in sin = {};
    socklen_t len = sizeof sin;
    if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr *>(&sin), &len) != 0 ||
        sin.sin_family != AF_INET)
        return 0;
    FromSystem(sin, out);
    return 1;
}

int32_t PDUdp_SendTo(PDSocket socket, const void *data, uint32_t length,
                     const uint8_t to[PD_SOCKADDR_SIZE])
{
    if (socket <= 0)
        return PD_SOCKET_ERROR;
    sockaddr_in sin = ToSystem(to);
    for (;;)
    {
        // MSG_NOSIGNAL makes a failed send return an error rather than raise SIGPIPE.
        ssize_t n = sendto(Descriptor(socket), data, length, MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr *>(&sin), sizeof sin);
        if (n >= 0)
            return static_cast<int32_t>(n);
        if (errno == EINTR)
            continue;
        // The socket is non-blocking, so a full send buffer yields 0, not an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return PD_SOCKET_ERROR;
    }
}

int32_t PDUdp_ReceiveFrom(PDSocket socket, void *buffer, uint32_t size,
                          uint8_t from[PD_SOCKADDR_SIZE])
{
    if (socket <= 0)
        return PD_SOCKET_ERROR;
    for (;;)
    {
        sockaddr_in sin = {};
        socklen_t len = sizeof sin;
        ssize_t n =
            recvfrom(Descriptor(socket), buffer, size, 0, reinterpret_cast<sockaddr *>(&sin), &len);
        // An empty datagram carries nothing and is read past: returned as its length 0 it
        // would look like "none waiting" and end the caller's receiving early.
        if (n == 0)
            continue;
        if (n > 0)
        {
            // from is written only when a datagram was read; on 0 or an error it keeps its old
            // contents.
            FromSystem(sin, from);
            return static_cast<int32_t>(n);
        }
        if (errno == EINTR)
            continue;
        // A refused earlier send to a closed port shows as an error here: not a failure of this
        // socket.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED)
            return 0;
        return PD_SOCKET_ERROR;
    }
}

int32_t PDUdp_BufferSize(PDSocket socket, int32_t send)
{
    if (socket <= 0)
        return -1;
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(Descriptor(socket), SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &value, &len) != 0)
        return -1;
    return value;
}

int32_t PDUdp_WaitReadable(PDSocket socket, uint32_t timeoutMs)
{
    // Waiting and closing use the shared socket calls, which take the same +1 handle.
    return PDSocket_WaitReadable(socket, timeoutMs);
}

void PDUdp_Close(PDSocket socket)
{
    PDSocket_Close(socket);
}
