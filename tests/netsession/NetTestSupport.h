// Stacks of the network session layer for tests: a fresh stack per machine, a memory transport
// that records what is sent and delivers what a test injects (or what another memory stack
// sent), a filter transport that drops, duplicates and reorders received datagrams by a
// seeded schedule in front of the UDP driver, and loopback UDP ports for real sockets.
#pragma once

#include "netsession/DataDist.h"
#include "netsession/DdBundle.h"
#include "netsession/DdResendRing.h"
#include "netsession/NalSession.h"
#include "netsession/NetCommands.h"
#include "netsession/NetState.h"
#include "console/Console.h"
#include "pc/PcUdp.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace nettest
{
// A datagram as a transport saw it.
struct Datagram
{
    std::vector<uint8_t> bytes;
    bzNmAddress to;
    bzNmAddress from;
};

// Per stack: what the memory transport sent and what waits to be received.
struct MemoryLine
{
    std::vector<Datagram> sent;
    std::deque<Datagram> inbox;
    std::vector<uint8_t> current; // the datagram handed out by the last receive, exactly sized
    bzNmAddress self;
    bzNmStack *peer = nullptr; // sends go to this stack's inbox too
};

inline std::map<bzNmStack *, MemoryLine> &Lines()
{
    static std::map<bzNmStack *, MemoryLine> lines;
    return lines;
}

inline MemoryLine &Line()
{
    return Lines()[bzgNmStack];
}

inline int32_t MemStartUp()
{
    return 0;
}
inline int32_t MemStart(const bzNmConnection *)
{
    return 0;
}
inline int32_t MemStop()
{
    return 0;
}
inline int32_t MemGetOption(bzNmOption *o)
{
    if (o->option == BZ_NM_OPTION_SEND_BUFFER || o->option == BZ_NM_OPTION_RECEIVE_BUFFER)
    {
        o->value = 65536;
        return 0;
    }
    return 68;
}
inline int32_t MemSend(bzNmBundle *bundle)
{
    MemoryLine &line = Line();
    Datagram d;
    d.bytes.assign(bundle->packet, bundle->packet + bundle->write);
    // The line stamps its tag over the header's tag word; a bundle too short to hold one goes
    // as it is.
    if (d.bytes.size() >= 12)
        std::memcpy(d.bytes.data() + 8, "ARSE", 4);
    d.to = bundle->address;
    d.from = line.self;
    line.sent.push_back(d);
    if (bundle->address.kind == BZ_NM_ADDRESS_LOOPBACK)
        line.inbox.push_back(d);
    else if (line.peer)
        Lines()[line.peer].inbox.push_back(d);
    return 0;
}
inline int32_t MemReceive(bzNmPacket *out)
{
    MemoryLine &line = Line();
    std::memset(out, 0, sizeof *out);
    if (line.inbox.empty())
        return 0;
    Datagram d = line.inbox.front();
    line.inbox.pop_front();
    line.current = d.bytes; // exactly the datagram's size: a read past it is caught
    line.current.shrink_to_fit();
    out->buffer = line.current.data();
    out->length = static_cast<uint32_t>(line.current.size());
    out->source = d.from;
    out->loopback = d.to.kind == BZ_NM_ADDRESS_LOOPBACK;
    out->receiveTime = bzNmDd_Now();
    if (out->loopback)
        out->member = bzNmNal_LocalMember();
    else
        out->member = bzNmNal_FindMemberByAddress(&d.from);
    return 0;
}

inline bzNmNalTransport *MemoryTable()
{
    static bzNmNalTransport table = []
    {
        bzNmNalTransport t = *bz_NmUdp_Table();
        t.startUp = MemStartUp;
        t.shutDown = MemStartUp;
        t.startConnection = MemStart;
        t.stopConnection = MemStop;
        t.getOption = MemGetOption;
        t.sendPacket = MemSend;
        t.receivePacket = MemReceive;
        t.previous = nullptr;
        return t;
    }();
    return &table;
}

inline bzNmAddress Ip(uint8_t last, uint16_t port)
{
    const uint8_t ip[4] = {127, 0, 0, last};
    bzNmAddress a;
    bz_NmAddress_MakeIp(&a, ip, port);
    return a;
}

// A stack of its own, selected while the object lives (or until another is selected).
class Stack
{
public:
    Stack() : stack_(bzNm_NewStack()) { Select(); }
    ~Stack()
    {
        Select();
        Lines().erase(stack_);
        bzNm_FreeStack(stack_);
        bzNm_SelectStack(nullptr);
    }
    void Select() { bzNm_SelectStack(stack_); }
    bzNmStack *Get() const { return stack_; }
    // Initialised data distribution (and the session layer) on the memory transport.
    int32_t StartMemory(const bzNmAddress &self)
    {
        Select();
        int32_t r = bzNmNal_Init();
        if (r != 0)
            return r;
        Line().self = self;
        bzNmConnection c = {};
        std::snprintf(c.name, sizeof c.name, "Memory");
        c.link = BZ_NM_LINK_LAN;
        c.protocol = BZ_NM_PROTOCOL_IP;
        c.address = self;
        c.transport = MemoryTable();
        return bzNmDd_StartConnection(&c);
    }

private:
    bzNmStack *stack_;
};

// Writes a packet header and returns the buffer for messages to be appended.
inline std::vector<uint8_t> Header()
{
    std::vector<uint8_t> p(16, 0);
    std::memcpy(p.data() + 8, "ARSE", 4);
    return p;
}

inline void FinishLength(std::vector<uint8_t> &p)
{
    p[2] = static_cast<uint8_t>(p.size() & 0xFF);
    p[3] = static_cast<uint8_t>(p.size() >> 8);
}

// Captures what the console prints.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        text().clear();
        bz_Console_SetPrintHook(Hook);
    }
    ~ConsoleCapture() { bz_Console_SetPrintHook(nullptr); }
    const std::string &Text() const { return text(); }
    void Clear() { text().clear(); }

private:
    static std::string &text()
    {
        static std::string t;
        return t;
    }
    static void Hook(const char *format, va_list args)
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        text() += buffer;
    }
};

// A free UDP port on 127.0.0.1 (bound once to find one, then released).
inline uint16_t FreePort()
{
    const uint8_t lo[4] = {127, 0, 0, 1};
    uint8_t any[16];
    PDSockAddr_Make(any, lo, 0);
    PDSocket s = PDUdp_Open(any);
    uint8_t bound[16] = {};
    PDUdp_BoundAddress(s, bound);
    PDUdp_Close(s);
    return PDSockAddr_Port(bound);
}

// The connection record for 127.0.0.1 (the loopback interface gives none of its own).
inline bzNmConnection LoopbackConnection(bzNmNalTransport *transport = nullptr)
{
    bzNmConnection c = {};
    std::snprintf(c.name, sizeof c.name, "WinSock: UDP/IP: Local Area Network");
    c.link = BZ_NM_LINK_LAN;
    c.protocol = BZ_NM_PROTOCOL_IP;
    const uint8_t lo[4] = {127, 0, 0, 1};
    bz_NmAddress_MakeIp(&c.address, lo, 0);
    c.transport = transport ? transport : bz_NmUdp_Table();
    return c;
}

// Starts the selected stack on UDP 127.0.0.1:port, with the broadcast address pointed at
// target (a directed address on loopback).
inline int32_t StartUdp(uint16_t port, uint16_t broadcastPort,
                        bzNmNalTransport *transport = nullptr)
{
    int32_t r = bzNmNal_Init();
    if (r != 0)
        return r;
    bz_NmUdp_SetPort(port);
    bzNmAddress b = Ip(1, broadcastPort);
    bz_NmUdp_SetBroadcastAddress(&b);
    bzNmConnection c = LoopbackConnection(transport);
    return bzNmDd_StartConnection(&c);
}

// A filter transport in front of the UDP driver: each received datagram is dropped,
// duplicated or held back behind the next one by a seeded schedule.
struct FilterState
{
    std::mt19937 random{1};
    int dropPercent = 0, duplicatePercent = 0, reorderPercent = 0;
    std::deque<std::vector<uint8_t>> queue;
    std::deque<bzNmAddress> sources;
    std::vector<uint8_t> current;
    bool holding = false;
    uint32_t heldSince = 0;
    std::vector<uint8_t> held;
    bzNmAddress heldSource = {};
    int dropped = 0, duplicated = 0, reordered = 0;
};

inline std::map<bzNmStack *, FilterState> &Filters()
{
    static std::map<bzNmStack *, FilterState> f;
    return f;
}

inline int32_t FilterReceive(bzNmPacket *out)
{
    FilterState &f = Filters()[bzgNmStack];
    // Take in what the driver has waiting.
    for (int i = 0; i < 64; ++i)
    {
        bzNmPacket p = {};
        int32_t r = bz_NmUdp_Table()->receivePacket(&p);
        if (r != 0)
            return r;
        if (!p.buffer)
            break;
        if (p.loopback)
        {
            *out = p;
            return 0;
        }
        std::vector<uint8_t> bytes(p.buffer, p.buffer + p.length);
        int roll = static_cast<int>(f.random() % 100);
        if (roll < f.dropPercent)
        {
            ++f.dropped;
            continue;
        }
        int copies = static_cast<int>(f.random() % 100) < f.duplicatePercent ? 2 : 1;
        f.duplicated += copies - 1;
        for (int c = 0; c < copies; ++c)
        {
            // A reordered datagram is held back until the next one has gone ahead of it, so
            // nothing is held back by more than one datagram.
            if (!f.holding && static_cast<int>(f.random() % 100) < f.reorderPercent)
            {
                f.held = bytes;
                f.heldSource = p.source;
                f.heldSince = bzNmDd_Now();
                f.holding = true;
                continue;
            }
            f.queue.push_back(bytes);
            f.sources.push_back(p.source);
            if (f.holding)
            {
                f.queue.push_back(f.held);
                f.sources.push_back(f.heldSource);
                f.holding = false;
                ++f.reordered;
            }
        }
    }
    std::memset(out, 0, sizeof *out);
    if (f.queue.empty() && f.holding && bzNmDd_Now() - f.heldSince > 300)
    {
        // Nothing came after the held datagram for a while: it goes on alone.
        f.queue.push_back(f.held);
        f.sources.push_back(f.heldSource);
        f.holding = false;
    }
    if (f.queue.empty())
        return 0;
    f.current = f.queue.front();
    f.queue.pop_front();
    bzNmAddress source = f.sources.front();
    f.sources.pop_front();
    out->buffer = f.current.data();
    out->length = static_cast<uint32_t>(f.current.size());
    out->source = source;
    out->receiveTime = bzNmDd_Now();
    out->member = bzNmNal_FindMemberByAddress(&source);
    return 0;
}

inline bzNmNalTransport *FilterTable()
{
    static bzNmNalTransport table = []
    {
        bzNmNalTransport t = *bz_NmUdp_Table();
        t.receivePacket = FilterReceive;
        t.previous = nullptr;
        return t;
    }();
    return &table;
}

// Machines in one process: the stacks that RunAll and ServeOthers serve.
inline std::vector<bzNmStack *> &Machines()
{
    static std::vector<bzNmStack *> machines;
    return machines;
}

// While one machine waits in a pump, the idle hook lets every other machine flush and take in
// what arrived.
inline void ServeOthers()
{
    static bool inHook = false;
    if (inHook)
        return;
    inHook = true;
    bzNmStack *self = bzgNmStack;
    for (bzNmStack *m : Machines())
    {
        if (m == self)
            continue;
        bzNm_SelectStack(m);
        if (bzNmDd_RunLevel() >= BZ_NM_LEVEL_CONNECTED)
        {
            bzNmDd_Flush(BZ_NM_FLUSH_ALL);
            bzNmDd_Pump(nullptr);
        }
    }
    bzNm_SelectStack(self);
    inHook = false;
}

// Lets every machine run for a while: at least the given time, and at least one round for
// every two milliseconds of it, so that a busy machine that runs the rounds late still runs as
// many of them as an idle one.
inline void RunAll(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int round = 0; round < ms / 2 || std::chrono::steady_clock::now() < end; ++round)
    {
        for (bzNmStack *m : Machines())
        {
            bzNm_SelectStack(m);
            bzNmDd_Flush(BZ_NM_FLUSH_ALL);
            bzNmDd_Pump(nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A machine on UDP loopback: a stack of its own started on a free port (the broadcast address
// pointed at broadcastPort), served by RunAll and ServeOthers while it lives.
class UdpMachine
{
public:
    explicit UdpMachine(uint16_t broadcastPort)
    {
        port_ = FreePort();
        stack_.Select();
        result_ = StartUdp(port_, broadcastPort);
        Machines().push_back(stack_.Get());
    }
    ~UdpMachine() { std::erase(Machines(), stack_.Get()); }
    int32_t Result() const { return result_; }
    uint16_t Port() const { return port_; }
    void Use() { stack_.Select(); }
    bzNmStack *Get() const { return stack_.Get(); }

private:
    Stack stack_;
    uint16_t port_ = 0;
    int32_t result_ = -1;
};
} // namespace nettest
