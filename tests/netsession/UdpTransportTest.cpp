#include "NetTestSupport.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "support/RawAllocFailure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace nettest;

namespace
{
int gHeard;
void Heard(const bzNmNotice *)
{
    ++gHeard;
}

// A plain UDP socket on 127.0.0.1 that plays the other machine.
class RawPeer
{
public:
    RawPeer()
    {
        const uint8_t lo[4] = {127, 0, 0, 1};
        uint8_t a[16];
        PDSockAddr_Make(a, lo, 0);
        socket_ = PDUdp_Open(a);
        PDUdp_BoundAddress(socket_, a);
        port_ = PDSockAddr_Port(a);
    }
    ~RawPeer() { PDUdp_Close(socket_); }
    uint16_t Port() const { return port_; }
    // The next datagram within the wait, or an empty one.
    std::vector<uint8_t> Receive(uint32_t waitMs = 500)
    {
        std::vector<uint8_t> buffer(2048);
        if (PDUdp_WaitReadable(socket_, waitMs) != 1)
            return {};
        uint8_t from[16];
        int32_t n = PDUdp_ReceiveFrom(socket_, buffer.data(), 2048, from);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }
    // To the port of 127.0.0.1, or of the address given.
    void SendTo(uint16_t port, const std::vector<uint8_t> &bytes, const uint8_t *address = nullptr)
    {
        const uint8_t lo[4] = {127, 0, 0, 1};
        uint8_t to[16];
        PDSockAddr_Make(to, address ? address : lo, port);
        PDUdp_SendTo(socket_, bytes.data(), static_cast<uint32_t>(bytes.size()), to);
    }

private:
    PDSocket socket_ = 0;
    uint16_t port_ = 0;
};

class UdpTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gHeard = 0;
        port_ = FreePort();
        ASSERT_EQ(StartUdp(port_, peer_.Port()), 0);
        bzNmMessageType t = {};
        t.name = "T";
        t.size = 8;
        t.flags = 1;
        t.onReceived = Heard;
        ASSERT_EQ(bzNmDd_RegisterType(&t), 0);
        type_ = bzNmDd_TypeCount() - 1;
    }
    std::vector<uint8_t> Packet() const
    {
        std::vector<uint8_t> p = Header();
        p.insert(p.end(), {static_cast<uint8_t>(type_), 0, 8, 0, 1, 2, 3, 4});
        FinishLength(p);
        return p;
    }
    // Pumps until the datagrams have had time to arrive.
    void PumpFor(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    KeepAlive keep_;
    RawPeer peer_;
    Stack stack_;
    uint16_t port_ = 0;
    int32_t type_ = 0;
};

TEST_F(UdpTransportTest, APacketOnTheWireCarriesTheTagAndTheSendersClock)
{
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(type_);
    r.style = BZ_NM_STYLE_BROADCAST;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    r.message[4] = 0xAB;
    uint32_t before = bzNmDd_Now();
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    uint32_t after = bzNmDd_Now();
    std::vector<uint8_t> got = peer_.Receive();
    ASSERT_EQ(got.size(), 24u);
    const uint8_t header[12] = {0, 0, 24, 0, 0, 0, 0, 0, 'A', 'R', 'S', 'E'};
    EXPECT_EQ(std::memcmp(got.data(), header, 12), 0);
    uint32_t time =
        got[12] | (got[13] << 8) | (got[14] << 16) | (static_cast<uint32_t>(got[15]) << 24);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    const uint8_t message[8] = {static_cast<uint8_t>(type_), 0, 8, 0, 0xAB, 0, 0, 0};
    EXPECT_EQ(std::memcmp(got.data() + 16, message, 8), 0);
}

TEST_F(UdpTransportTest, AGuaranteedMessageFromAnAddressIsAcknowledgedOnTheWire)
{
    std::vector<uint8_t> p = Header();
    p.insert(p.end(), {static_cast<uint8_t>(type_), 0x08, 8, 0, 1, 2, 3, 4, 0x34, 0x12});
    FinishLength(p);
    peer_.SendTo(port_, p);
    PumpFor(50);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    EXPECT_EQ(gHeard, 1);
    std::vector<uint8_t> ack = peer_.Receive();
    ASSERT_EQ(ack.size(), 20u);
    EXPECT_EQ(std::memcmp(ack.data() + 8, "ARSE", 4), 0);
    const uint8_t want[4] = {6, 0, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(ack.data() + 16, want, 4), 0);
}

// An empty datagram is not "nothing waiting": a pump that stops at the first empty receive
// still takes in the packet queued behind it.
TEST_F(UdpTransportTest, AnEmptyDatagramDoesNotEndThePump)
{
    peer_.SendTo(port_, {});
    peer_.SendTo(port_, Packet());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    EXPECT_EQ(gHeard, 1);
}

TEST_F(UdpTransportTest, DatagramsWithoutTheTagAndOwnBroadcastsAreIgnored)
{
    std::vector<uint8_t> foreign = Packet();
    std::memcpy(foreign.data() + 8, "XYZW", 4);
    peer_.SendTo(port_, foreign);
    PumpFor(40);
    EXPECT_EQ(gHeard, 0);
    // The broadcast address pointed at this machine itself: its own broadcast comes back and
    // is dropped, while the same bytes from another address are taken.
    bzNmAddress self = Ip(1, port_);
    bz_NmUdp_SetBroadcastAddress(&self);
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(type_);
    r.style = BZ_NM_STYLE_BROADCAST;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    PumpFor(40);
    EXPECT_EQ(gHeard, 0);
    peer_.SendTo(port_, Packet());
    PumpFor(40);
    EXPECT_EQ(gHeard, 1);
}

// The connection's socket listens on every address of the machine, so a datagram sent to the
// broadcast address 255.255.255.255 (here from the loopback address) reaches it; the local
// address, against which the machine's own datagrams are told apart, is the adapter's (here
// 127.0.0.1) with the port.
TEST_F(UdpTransportTest, TheSocketHearsBroadcastsAndTheLocalAddressIsTheAdapters)
{
    const bzNmUdpState &u = bzgNmStack->udp;
    uint8_t bound[16] = {};
    ASSERT_EQ(PDUdp_BoundAddress(u.socket, bound), 1);
    const uint8_t any[4] = {0, 0, 0, 0};
    uint8_t wildcard[16];
    PDSockAddr_Make(wildcard, any, port_);
    EXPECT_EQ(std::memcmp(bound, wildcard, 16), 0);
    const bzNmAddress adapter = Ip(1, port_);
    EXPECT_EQ(u.local.kind, adapter.kind);
    EXPECT_EQ(u.local.length, adapter.length);
    EXPECT_EQ(std::memcmp(u.local.data, adapter.data, 16), 0);

    const uint8_t all[4] = {255, 255, 255, 255};
    peer_.SendTo(port_, Packet(), all);
    PumpFor(60);
    EXPECT_EQ(gHeard, 1);
}

TEST_F(UdpTransportTest, AHoldBackStopsSendsAndDropsWhatArrives)
{
    bzNmDd_SetOption(200, BZ_NM_DD_HOLD_TIME);
    bzNmDd_SetOption(1, BZ_NM_DD_HOLD_NOW);
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(type_);
    r.style = BZ_NM_STYLE_BROADCAST;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    EXPECT_TRUE(peer_.Receive(50).empty()) << "nothing leaves during the hold";
    peer_.SendTo(port_, Packet());
    PumpFor(40);
    EXPECT_EQ(gHeard, 0) << "nothing is taken in during the hold";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer_.SendTo(port_, Packet());
    PumpFor(40);
    EXPECT_EQ(gHeard, 1);
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    EXPECT_EQ(peer_.Receive().size(), 24u);
}

// The lag simulation: with a bundle delay datagrams wait in arrival order until their delay has
// passed, at most 64 of them; without one they are received at once.
TEST_F(UdpTransportTest, TheDelayedReceiveHoldsDatagramsForTheBundleDelay)
{
    auto numbered = [&](uint8_t n)
    {
        std::vector<uint8_t> p = Packet();
        p.back() = n;
        return p;
    };
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    bzNmPacket got;
    // No delay: the driver's own receive.
    peer_.SendTo(port_, numbered(1));
    settle();
    ASSERT_EQ(bz_NmUdp_ReceiveDelayed(&got), 0);
    ASSERT_NE(got.buffer, nullptr);
    EXPECT_EQ(got.buffer[got.length - 1], 1);

    bz_NmUdp_SetBundleDelay(150);
    const uint32_t sent = bzNmDd_Now();
    for (uint8_t n = 2; n <= 4; ++n)
        peer_.SendTo(port_, numbered(n));
    settle();
    ASSERT_EQ(bz_NmUdp_ReceiveDelayed(&got), 0);
    EXPECT_EQ(got.buffer, nullptr) << "held while the delay runs";
    std::vector<int> order;
    while (order.size() < 3 && bzNmDd_Now() - sent < 2000)
    {
        ASSERT_EQ(bz_NmUdp_ReceiveDelayed(&got), 0);
        if (!got.buffer)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        EXPECT_GE(got.receiveTime - sent, 150u);
        EXPECT_EQ(got.length, numbered(0).size());
        EXPECT_EQ(got.source.kind, BZ_NM_ADDRESS_NETWORK);
        order.push_back(got.buffer[got.length - 1]);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));

    // 70 at once: the queue keeps the first 64.
    for (int n = 0; n < 70; ++n)
        peer_.SendTo(port_, numbered(uint8_t(n)));
    settle();
    int handed = 0;
    const uint32_t start = bzNmDd_Now();
    while (bzNmDd_Now() - start < 400)
    {
        ASSERT_EQ(bz_NmUdp_ReceiveDelayed(&got), 0);
        if (got.buffer)
            EXPECT_EQ(got.buffer[got.length - 1], handed++);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(handed, 64);
    bz_NmUdp_SetBundleDelay(0);
}

TEST_F(UdpTransportTest, OptionsAndTheConnectionState)
{
    bzNmNalTransport *t = bz_NmUdp_Table();
    bzNmOption o = {BZ_NM_OPTION_SEND_BUFFER, 0};
    EXPECT_EQ(t->getOption(&o), 0);
    EXPECT_GT(o.value, 0);
    o = {BZ_NM_OPTION_ROUND_TRIP, -1};
    EXPECT_EQ(t->getOption(&o), 0);
    EXPECT_EQ(o.value, 0);
    o = {3, 0};
    EXPECT_EQ(t->getOption(&o), 68);
    int32_t state = -1;
    t->connectionState(&state);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(bzNmDd_MaxPacket(), 1300u);
    ASSERT_EQ(bzNmDd_StopConnection(), 0);
    t->connectionState(&state);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_INITIALISED);
}

TEST(NetAddressTest, AddressRecordsKeepTheWindowsLayoutAndTheirTexts)
{
    Stack s;
    bzNmAddress a = Ip(1, 50000);
    const uint8_t want[18] = {3, 16, 2, 0, 0xC3, 0x50, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&a, want, 18), 0);
    char text[24];
    ASSERT_EQ(bz_NmAddress_Text(text, sizeof text, &a), 0);
    EXPECT_STREQ(text, "127.0.0.1:50000");
    const uint8_t big[4] = {255, 254, 253, 252};
    bzNmAddress b;
    bz_NmAddress_MakeIp(&b, big, 65535);
    ASSERT_EQ(bz_NmAddress_Text(text, sizeof text, &b), 0);
    EXPECT_STREQ(text, "255.254.253.252:65535");
    EXPECT_EQ(bz_NmAddress_Text(text, 21, &b), 14) << "the text needs its length plus one";
    const struct
    {
        uint8_t kind;
        const char *text;
    } rows[] = {{4, "Broadcast"}, {5, "Loopback"}, {6, "Session"}, {7, "Unknown"}, {9, "Unknown"}};
    for (const auto &row : rows)
    {
        bzNmAddress k = {};
        k.kind = row.kind;
        ASSERT_EQ(bz_NmAddress_Text(text, sizeof text, &k), 0);
        EXPECT_STREQ(text, row.text);
    }
    bzNmAddress small = {};
    small.kind = 5;
    EXPECT_EQ(bz_NmAddress_Text(text, 8, &small), 14);

    bzNmNalTransport *t = bz_NmUdp_Table();
    bzNmAddress parsed = {};
    ASSERT_EQ(t->textToAddress(&parsed, "127.0.0.1:50000"), 0);
    EXPECT_EQ(std::memcmp(&parsed, want, 18), 0);
    EXPECT_EQ(t->compareAddresses(&parsed, &a), 1);
    EXPECT_EQ(t->compareAddresses(&parsed, &b), 0);
    for (const char *bad : {"300.0.0.1:5", "1.2.3:5", "1.2.3.4", "1.2.3.4:70000", "1.2.3.4:5x", ""})
    {
        bzNmAddress untouched = a;
        EXPECT_EQ(t->textToAddress(&untouched, bad), 124) << bad;
        EXPECT_EQ(std::memcmp(&untouched, &a, 18), 0) << bad;
    }
    // A family not yet chosen becomes IP on the first parse; while the open connection is of
    // another family (IPX) a dotted address leaves the record as it was.
    bzgNmStack->udp.family = 0;
    ASSERT_EQ(t->textToAddress(&parsed, "10.1.2.3:7"), 0);
    EXPECT_EQ(bzgNmStack->udp.family, 2);
    EXPECT_EQ(parsed.data[4], 10);
    bzgNmStack->udp.family = 1;
    bzNmAddress kept = a;
    t->textToAddress(&kept, "10.1.2.3:7");
    EXPECT_EQ(std::memcmp(&kept, &a, 18), 0);
    bzgNmStack->udp.family = 0;
}

TEST(NetAddressTest, OnlyUpInterfacesThatAreNotLoopbackGiveConnections)
{
    const uint8_t some[4] = {192, 168, 1, 5};
    const uint8_t zero[4] = {0, 0, 0, 0};
    const struct
    {
        uint32_t flags;
        const uint8_t *address;
        int32_t link;
    } rows[] = {
        {PD_IF_UP, some, BZ_NM_LINK_LAN},
        {PD_IF_UP | PD_IF_POINT_TO_POINT, some, BZ_NM_LINK_DIALUP},
        {0, some, 0},
        {PD_IF_UP | PD_IF_LOOPBACK, some, 0},
        {PD_IF_UP, zero, 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(bz_NmUdp_LinkOfInterface(row.flags, row.address), row.link) << row.flags;
    // The machine's list holds no loopback record.
    Stack s;
    ASSERT_EQ(bzNmNal_Init(), 0);
    bzNmConnection *list = nullptr;
    ASSERT_EQ(bz_NmNal_EnumConnections(0xFFFFFFFFu, &list), 0);
    for (bzNmConnection *c = list; c; c = c->next)
    {
        EXPECT_NE(c->address.data[4], 127) << c->name;
        EXPECT_TRUE(!std::strcmp(c->name, "WinSock: UDP/IP: Local Area Network") ||
                    !std::strcmp(c->name, "WinSock: UDP/IP: Dial-up"));
    }
    bz_NmNal_FreeConnections(list);
}

// The machine's adapters as a test gives them: three that each give a connection record.
int32_t ThreeAdapters(PDInterface *out, int32_t max)
{
    const PDInterface adapters[3] = {
        {PD_IF_UP, {192, 168, 1, 5}}, {PD_IF_UP, {10, 0, 0, 7}}, {PD_IF_UP, {172, 16, 0, 9}}};
    int32_t n = 0;
    for (; n < 3 && n < max; ++n)
        out[n] = adapters[n];
    return n;
}

// The listing runs out of memory before, between and after the records of the adapters: each
// failure gives "out of memory" with an empty list and leaves no block behind (the tests run
// under AddressSanitizer: no record is written after it was freed or freed twice); with enough
// memory all three are listed.
TEST(NetAddressTest, AListingThatRunsOutOfMemoryFreesEachRecordOnce)
{
    struct MachineAdapters
    {
        MachineAdapters() { PDUdp_SetInterfaceSource(ThreeAdapters); }
        ~MachineAdapters() { PDUdp_SetInterfaceSource(nullptr); }
    } adapters;
    Stack s;
    ASSERT_EQ(bzNmNal_Init(), 0);
    bzNmConnection *list = nullptr;
    // The transport is started by the first listing.
    ASSERT_EQ(bz_NmNal_EnumConnections(PD_FAMILY_IP, &list), 0);
    bz_NmNal_FreeConnections(list);
    for (int succeeding = 0; succeeding <= 3; ++succeeding)
    {
        bzMemStats before = {};
        bz_Mem_GetStats(&before);
        list = nullptr;
        RawAllocFailure failure(succeeding);
        const int32_t result = bz_NmNal_EnumConnections(PD_FAMILY_IP, &list);
        failure.Restore();
        int32_t records = 0;
        for (bzNmConnection *c = list; c; c = c->next)
            ++records;
        if (succeeding < 3)
        {
            EXPECT_EQ(result, BZ_ERROR_NO_MEMORY) << succeeding;
            EXPECT_EQ(list, nullptr) << succeeding;
        }
        else
        {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(records, 3);
        }
        bz_NmNal_FreeConnections(list);
        bzMemStats after = {};
        bz_Mem_GetStats(&after);
        EXPECT_EQ(after.blockCount, before.blockCount) << succeeding;
    }
}
} // namespace
