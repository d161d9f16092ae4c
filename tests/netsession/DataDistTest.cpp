#include "NetTestSupport.h"

#include "core/Error.h"
#include "core/Random.h"
#include "support/ClockVirtualCounter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace nettest;

namespace
{
std::vector<uint32_t> gReceived, gDelivered, gFailed;

uint32_t Payload32(const bzNmNotice *n)
{
    if (n->size < 8)
        return 0xFFFFFFFFu;
    return n->message[4] | (n->message[5] << 8) | (n->message[6] << 16) |
           (static_cast<uint32_t>(n->message[7]) << 24);
}
void OnReceived(const bzNmNotice *n)
{
    gReceived.push_back(Payload32(n));
}
void OnDelivered(const bzNmNotice *n)
{
    gDelivered.push_back(Payload32(n));
}
void OnFailed(const bzNmNotice *n)
{
    gFailed.push_back(Payload32(n));
}

int32_t Register(const char *name, uint16_t size, uint8_t flags = 1)
{
    bzNmMessageType t = {};
    t.name = name;
    t.size = size;
    t.flags = flags;
    t.onReceived = OnReceived;
    t.onDelivered = OnDelivered;
    t.onFailed = OnFailed;
    int32_t r = bzNmDd_RegisterType(&t);
    return r == 0 ? bzNmDd_TypeCount() - 1 : -r;
}

uint8_t *Send(int32_t type, uint8_t style, const bzNmAddress *to, bool guaranteed,
              uint32_t size = 0, uint32_t number = 0)
{
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(type);
    r.style = style;
    if (to)
        r.address = *to;
    r.sendFlags = guaranteed ? BZ_NM_SEND_GUARANTEED : 0;
    if (size)
    {
        r.flags = BZ_NM_RECORD_OWN_SIZE;
        r.size = size;
    }
    if (bzNmDd_Send(&r) != 0 || !r.message)
        return nullptr;
    for (int i = 0; i < 4 && r.size >= 8; ++i)
        r.message[4 + i] = static_cast<uint8_t>(number >> (8 * i));
    return r.message;
}

class DataDistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gReceived.clear();
        gDelivered.clear();
        gFailed.clear();
        bzNm_GuaranteeReset();
    }
    KeepAlive keep_;
};

// Before the start nothing can be sent or registered (the start would wipe such a type and
// leak its array and name); from the start the layer's own type is id 0 and the next ones
// follow its nine.
TEST_F(DataDistTest, RegistrationRefusesSmallSizesAndNumbersFromZero)
{
    Stack s;
    EXPECT_EQ(bzNmDd_TypeCount(), 0);
    bzNmSendRecord r = {};
    r.type = 0;
    r.style = BZ_NM_STYLE_LOOPBACK;
    EXPECT_EQ(bzNmDd_Send(&r), 128) << "no types before initialisation";
    EXPECT_EQ(Register("early", 8), -128) << "no registration before initialisation";
    EXPECT_EQ(bzNmDd_TypeCount(), 0);
    ASSERT_EQ(bzNmDd_Init(), 0);
    EXPECT_STREQ(bzNmDd_GetType(0)->name, "bzNmDdPlayercreated");
    EXPECT_EQ(Register("small", 3), -128);
    EXPECT_EQ(Register("first", 4), 9);
    EXPECT_EQ(Register("second", 300), 10);
    EXPECT_STREQ(bzNmDd_GetType(10)->name, "second");
    EXPECT_EQ(bzNmDd_GetType(11), nullptr);
    for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
        EXPECT_STRNE(bzNmDd_GetType(id)->name, "early");
}

TEST_F(DataDistTest, TheLayersTwentyFiveTypesTakeIdsInOrder)
{
    Stack s;
    ASSERT_EQ(bzNmNal_Init(), 0);
    const char *names[] = {"bzNmDdPlayercreated",     "bzNmDdPlayerdestroyed",
                           "bzNmDdSessionclosed",     "bzNmDdMemberjoined",
                           "bzNmDdMemberleft",        "bzNmDdMemberinfo",
                           "bzNmDdGuaranteereply",    "bzNmDdObservers",
                           "Guarantee Test",          "bzNmNalJoin",
                           "bzNmNalJoinrep",          "bzNmNalLeave",
                           "bzNmNalSessionrequest",   "bzNmNalSessioninfo",
                           "bzNmNalCreateplayer",     "bzNmNalDestroyplayer",
                           "bzNmNalReqcreateplayer",  "bzNmNalReqdestroyplayer",
                           "bzNmNalSessionlost",      "bzNmNalPrejoin",
                           "bzNmNalMemberjoined",     "bzNmNalMemberleft",
                           "bzNmNalHeartbeatrequest", "bzNmNalHeartbeatreply",
                           "bzNmNalHeartbeatresponse"};
    const uint16_t sizes[] = {8, 8,   4, 8,   8, 16, 4, 6,  8,  4, 6, 4, 4,
                              4, 164, 6, 136, 6, 4,  4, 28, 22, 4, 8, 16};
    ASSERT_EQ(bzNmDd_TypeCount(), 25);
    for (int i = 0; i < 25; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(bzNmDd_GetType(i)->name, names[i]);
        EXPECT_EQ(bzNmDd_GetType(i)->id, i);
        EXPECT_EQ(bzNmDd_GetType(i)->size, sizes[i]);
    }
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_INITIALISED);
    EXPECT_EQ(bzNmDd_Pump(nullptr), 127) << "no connection yet";
}

TEST_F(DataDistTest, WellKnownWordsMapToTheLayersOwnTypes)
{
    Stack s;
    ASSERT_EQ(bzNmNal_Init(), 0);
    const struct
    {
        uint16_t word;
        const char *name;
    } rows[] = {{0x3000, "bzNmDdSessionclosed"},   {0x5000, "bzNmDdPlayercreated"},
                {0x6000, "bzNmDdPlayerdestroyed"}, {0x7000, "bzNmDdMemberjoined"},
                {0x8000, "bzNmDdMemberleft"},      {0x9000, "bzNmDdMemberinfo"}};
    for (const auto &row : rows)
    {
        uint8_t header[2] = {static_cast<uint8_t>(row.word), static_cast<uint8_t>(row.word >> 8)};
        ASSERT_NE(bzNmDd_TypeOfHeader(header), nullptr) << row.name;
        EXPECT_STREQ(bzNmDd_TypeOfHeader(header)->name, row.name);
    }
    // An id that names no type gives no record and leaves 128 as the last error, whether it
    // is asked for by number or by a message's header.
    const struct
    {
        int32_t id;
        uint16_t word;
    } unknown[] = {{25, 0x0019}, {-1, 0x03FF}, {1023, 0x4000}};
    for (const auto &row : unknown)
    {
        bzgLastError = 0;
        EXPECT_EQ(bzNmDd_GetType(row.id), nullptr) << row.id;
        EXPECT_EQ(bzgLastError, 128) << row.id;
        uint8_t header[2] = {static_cast<uint8_t>(row.word), static_cast<uint8_t>(row.word >> 8)};
        bzgLastError = 0;
        EXPECT_EQ(bzNmDd_TypeOfHeader(header), nullptr) << row.word;
        EXPECT_EQ(bzgLastError, 128) << row.word;
    }
    EXPECT_EQ(bzNmDd_MapWord(0x4000), 0xFFFF);
    EXPECT_EQ(bzNmDd_MapWord(0xA000), 0xFFFF);
    EXPECT_EQ(bzNmDd_MapWord(0x0C05), 5) << "size and guaranteed bits are not part of the id";
}

TEST_F(DataDistTest, MessageHeadersHaveTheirSizeInOneOrTwoBytes)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    ASSERT_GE(t, 25);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false, 255), nullptr);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false, 256), nullptr);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    auto &sent = Line().sent;
    ASSERT_EQ(sent.size(), 2u);
    // The packet header: flags, key 0, length, four unused bytes.
    const std::vector<uint8_t> &a = sent[0].bytes;
    ASSERT_EQ(a.size(), 16u + 255u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], (16 + 255) & 0xFF);
    EXPECT_EQ(a[3], (16 + 255) >> 8);
    EXPECT_EQ(a[16], t);
    EXPECT_EQ(a[17], 0);
    EXPECT_EQ(a[18], 255);
    const std::vector<uint8_t> &b = sent[1].bytes;
    ASSERT_EQ(b.size(), 16u + 256u);
    EXPECT_EQ(b[16], t);
    EXPECT_EQ(b[17], 0x04);
    EXPECT_EQ(b[18], 0x00);
    EXPECT_EQ(b[19], 0x01);
    EXPECT_EQ(sent[0].to.kind, BZ_NM_ADDRESS_NETWORK);
    EXPECT_EQ(std::memcmp(sent[0].to.data, peer.data, 16), 0);
}

TEST_F(DataDistTest, GuaranteedMessagesCarryTheirSerialAndAreAcknowledged)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 0, 77), nullptr);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 0, 78), nullptr);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    auto &sent = Line().sent;
    ASSERT_EQ(sent.size(), 2u) << "the address style sends each at once";
    const std::vector<uint8_t> &a = sent[0].bytes;
    ASSERT_EQ(a.size(), 16u + 8u + 2u);
    EXPECT_EQ(a[16], t);
    EXPECT_EQ(a[17], 0x08);
    EXPECT_EQ(a[18], 8);
    EXPECT_EQ(a[20], 77);
    uint16_t serial0 = static_cast<uint16_t>(a[24] | (a[25] << 8));
    uint16_t serial1 = static_cast<uint16_t>(sent[1].bytes[24] | (sent[1].bytes[25] << 8));
    EXPECT_EQ(serial1, static_cast<uint16_t>(serial0 + 1));
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 2);

    // An acknowledgement of an unknown serial changes nothing; the right one completes its
    // message once.
    auto ack = [&](uint16_t serial)
    {
        std::vector<uint8_t> p = Header();
        p.insert(p.end(), {6, 0, static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8)});
        FinishLength(p);
        Line().inbox.push_back({p, Ip(1, 50000), peer});
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    };
    ack(static_cast<uint16_t>(serial0 + 100));
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 2);
    EXPECT_TRUE(gDelivered.empty());
    ack(serial1);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 1);
    EXPECT_EQ(gDelivered, std::vector<uint32_t>{78});
    ack(serial1);
    EXPECT_EQ(gDelivered.size(), 1u);
}

// Send flag bits 4 and 5 go into the header flags of the packet that carries the message,
// whether it is sent plainly or kept in the resend ring until it is transmitted; the other
// send flags do not.
TEST_F(DataDistTest, SendFlagBits4And5ReachThePacketHeaderOfGuaranteedMessagesToo)
{
    const struct
    {
        uint8_t sendFlags;
        uint8_t headerFlags;
    } rows[] = {{0x00, 0x00}, {0x10, 0x10}, {0x20, 0x20}, {0x30 | 0x40 | 0x80, 0x30}};
    for (bool guaranteed : {false, true})
        for (const auto &row : rows)
        {
            SCOPED_TRACE(::testing::Message()
                         << "guaranteed " << guaranteed << " send flags " << int(row.sendFlags));
            Stack s;
            bzNmAddress peer = Ip(2, 50000);
            ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
            int32_t t = Register("T", 8);
            bzNmSendRecord r = {};
            r.type = static_cast<uint16_t>(t);
            r.style = BZ_NM_STYLE_ADDRESS;
            r.address = peer;
            r.sendFlags = static_cast<uint8_t>(row.sendFlags | (guaranteed ? 1 : 0));
            ASSERT_EQ(bzNmDd_Send(&r), 0);
            ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
            ASSERT_EQ(Line().sent.size(), 1u);
            const std::vector<uint8_t> &p = Line().sent[0].bytes;
            ASSERT_EQ(p.size(), 16u + 8u + (guaranteed ? 2u : 0u));
            EXPECT_EQ(p[0], row.headerFlags);
            EXPECT_EQ(p[17], guaranteed ? 0x08 : 0x00);
        }
}

// A guaranteed message to this machine waits in the resend ring with a serial of its own; the
// next flush copies it into the loopback bundle as a plain message and drops the entry, and
// its arrival is both its receipt and its delivery, once, with nothing left to resend.
TEST_F(DataDistTest, AGuaranteedLoopbackMessageGoesThroughTheResendRingOnce)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 0, 1), nullptr);
    ASSERT_NE(Send(t, BZ_NM_STYLE_LOOPBACK, nullptr, true, 0, 7), nullptr);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 2) << "the loopback message waits in the ring";
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 0, 2), nullptr);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 2) << "only the two to the peer await an answer";
    std::vector<Datagram> toPeer, toSelf;
    for (const Datagram &d : Line().sent)
        (d.to.kind == BZ_NM_ADDRESS_LOOPBACK ? toSelf : toPeer).push_back(d);
    ASSERT_EQ(toPeer.size(), 2u);
    ASSERT_EQ(toSelf.size(), 1u);
    const uint16_t first = static_cast<uint16_t>(toPeer[0].bytes[24] | (toPeer[0].bytes[25] << 8));
    const uint16_t third = static_cast<uint16_t>(toPeer[1].bytes[24] | (toPeer[1].bytes[25] << 8));
    EXPECT_EQ(third, static_cast<uint16_t>(first + 2)) << "the loopback message took a serial";
    const std::vector<uint8_t> &self = toSelf[0].bytes;
    ASSERT_EQ(self.size(), 16u + 8u) << "no serial on the loopback copy";
    EXPECT_EQ(self[16], t);
    EXPECT_EQ(self[17], 0) << "nor the guaranteed bit";
    EXPECT_EQ(self[20], 7);
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    EXPECT_EQ(gReceived, std::vector<uint32_t>{7});
    EXPECT_EQ(gDelivered, std::vector<uint32_t>{7});
    // Later flushes resend nothing to this machine.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    }
    EXPECT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gDelivered.size(), 1u);
    EXPECT_TRUE(gFailed.empty());
}

TEST_F(DataDistTest, AReceiverAcknowledgesAndSkipsDuplicatesOfTheLast32Serials)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    auto deliver = [&](uint16_t serial, uint32_t number)
    {
        std::vector<uint8_t> p = Header();
        p.insert(p.end(), {static_cast<uint8_t>(t), 0x08, 8, 0, static_cast<uint8_t>(number), 0, 0,
                           0, static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8)});
        FinishLength(p);
        Line().inbox.push_back({p, Ip(1, 50000), peer});
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    };
    ConsoleCapture console;
    deliver(1000, 1);
    EXPECT_NE(console.Text().find("New address:127.0.0.2:50000\n"), std::string::npos);
    ASSERT_FALSE(Line().sent.empty());
    const std::vector<uint8_t> &reply = Line().sent.back().bytes;
    ASSERT_EQ(reply.size(), 20u) << "the acknowledgement is four bytes";
    EXPECT_EQ(reply[16], 6);
    EXPECT_EQ(reply[17], 0);
    EXPECT_EQ(reply[18] | (reply[19] << 8), 1000);
    deliver(1000, 2);
    EXPECT_EQ(gReceived, std::vector<uint32_t>{1}) << "a duplicate is skipped";
    EXPECT_EQ(Line().sent.size(), 2u) << "but acknowledged again";
    for (uint16_t k = 1; k <= 31; ++k)
        deliver(static_cast<uint16_t>(1000 + k), 100 + k);
    deliver(1000, 3);
    EXPECT_EQ(gReceived.size(), 32u) << "31 serials later 1000 is still known";
    deliver(1032, 4);
    deliver(1000, 5);
    EXPECT_EQ(gReceived.back(), 5u) << "32 serials later it is new again";
}

// Two memory machines joined back to back, one millisecond of the virtual clock per round:
// the sender flushes and takes in, then the receiver takes in (after the line has lost the
// datagrams a test chooses) and flushes its acknowledgements.
struct LossyLine
{
    VirtualCounter counter{VirtualCounter::kStopped};
    Stack sender, receiver;
    std::vector<uint32_t> sendTimes; // ms of each datagram the sender put on the line
    uint32_t now = 0;
    size_t lose = SIZE_MAX; // how many datagrams to the receiver the line loses, first first
    size_t lost = 0;

    LossyLine()
    {
        counter.StartTimer();
        EXPECT_EQ(receiver.StartMemory(Ip(2, 50000)), 0);
        EXPECT_EQ(sender.StartMemory(Ip(1, 50000)), 0);
        Lines()[sender.Get()].peer = receiver.Get();
        Lines()[receiver.Get()].peer = sender.Get();
    }
    // Registers the type "T" on both machines and sends one guaranteed message of it, number
    // in its payload, from the sender to the receiver; false when that fails.
    bool SendOne(uint32_t number)
    {
        const bzNmAddress peer = Ip(2, 50000);
        receiver.Select();
        const int32_t onReceiver = Register("T", 8);
        sender.Select();
        const int32_t t = Register("T", 8);
        return t == onReceiver && Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 0, number) != nullptr;
    }
    void Round()
    {
        sender.Select();
        const size_t before = Line().sent.size();
        ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        if (Line().sent.size() > before)
            sendTimes.push_back(now);
        receiver.Select();
        for (; lost < lose && !Line().inbox.empty(); ++lost)
            Line().inbox.pop_front();
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
        counter.AdvanceMs(1);
        ++now;
    }
};

// A guaranteed message is sent again each time the interval in force has passed since the
// last send fell due (not since the pass that sent it), the interval growing by 1.2 each
// time: 22 sends within 3.8 s, and failure reported on the pass after the one that finds
// the 22nd unanswered, at 4.54 s.
TEST_F(DataDistTest, ResendsFollowTheGrowingIntervalAndFailAfter22Transmissions)
{
    LossyLine line;
    ASSERT_TRUE(line.SendOne(9));
    uint32_t failedAt = 0;
    while (line.now < 10000 && gFailed.empty())
    {
        line.Round();
        failedAt = line.now - 1;
    }
    const std::vector<uint32_t> want = {0,    100,  120,  144,  172,  206, 247,  296,
                                        355,  426,  511,  613,  735,  882, 1058, 1269,
                                        1522, 1826, 2191, 2629, 3154, 3784};
    EXPECT_EQ(line.sendTimes, want);
    EXPECT_EQ(gFailed, std::vector<uint32_t>{9});
    EXPECT_EQ(failedAt, 4541u) << "the pass at 4,540 ms only counts; the next reports failure";
    EXPECT_TRUE(gDelivered.empty());
    EXPECT_TRUE(gReceived.empty());
    line.sender.Select();
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 0);
}

// The line loses the first five sends; the sixth, due at 206 ms, arrives, is taken once and
// acknowledged, and the sender reports the message delivered and sends it no more.
TEST_F(DataDistTest, AMessageLostFiveTimesIsDeliveredByTheSixthSendAt206Ms)
{
    LossyLine line;
    ASSERT_TRUE(line.SendOne(11));
    line.lose = 5;
    uint32_t deliveredAt = 0;
    while (line.now < 6000)
    {
        line.Round();
        if (!gDelivered.empty() && deliveredAt == 0)
            deliveredAt = line.now - 1;
    }
    EXPECT_EQ(line.sendTimes, (std::vector<uint32_t>{0, 100, 120, 144, 172, 206}));
    EXPECT_EQ(gReceived, std::vector<uint32_t>{11});
    EXPECT_EQ(gDelivered, std::vector<uint32_t>{11});
    EXPECT_EQ(deliveredAt, 207u) << "the acknowledgement is taken in on the next round";
    EXPECT_TRUE(gFailed.empty());
    EXPECT_EQ(line.lost, 5u);
}

TEST_F(DataDistTest, ASessionMessageWithoutRemoteMembersIsDroppedAtOnce)
{
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "Alone");
    desc.maxPlayers = 4;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    int32_t t = Register("T", 8);
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(t);
    r.style = BZ_NM_STYLE_SESSION;
    r.sendFlags = BZ_NM_SEND_GUARANTEED;
    EXPECT_EQ(bzNmDd_Send(&r), 0);
    EXPECT_EQ(r.message, nullptr);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 0);
}

TEST_F(DataDistTest, EntriesPushedOutOfAFullResendRingAreReportedFailed)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    // Entries of 1,000 bytes take 1,024 bytes of the ring: twenty fit, the 21st pushes one out.
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 1000, i), nullptr);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 20);
    EXPECT_TRUE(gFailed.empty());
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 1000, 20), nullptr);
    EXPECT_EQ(gFailed, std::vector<uint32_t>{0});
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 20);
    for (uint32_t i = 21; i < 30; ++i)
        ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 1000, i), nullptr);
    EXPECT_EQ(gFailed.size(), 10u);
    EXPECT_EQ(gFailed.back(), 9u);
}

// Unacknowledged guaranteed messages of mixed sizes wrap the ring again and again; a new
// entry placed at the ring's start while older ones still lie at its end must not overwrite
// newer entries there unreported. After every send each message is either still waiting in
// the ring or was reported failed, exactly once, and the ring's links stay sound.
TEST_F(DataDistTest, AWrappedResendRingLosesNoMessageUnreported)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    constexpr int32_t kRing = 20480;
    std::vector<uint32_t> sizes;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < 400; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Mostly small messages with a large one now and then, 8 to 1,282 bytes.
        const uint32_t r = (x >> 16) % 100;
        const uint32_t size = r < 70 ? 8 + r * 3 : 8 + ((x >> 8) % 1275);
        sizes.push_back(size);
        ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, size, i), nullptr) << i;

        const uint8_t *ring = bzgNmStack->dd.ring;
        std::set<uint32_t> pending;
        std::vector<std::pair<int32_t, int32_t>> spans;
        int32_t previous = -1;
        int32_t o = bzgNmStack->dd.oldest;
        for (int32_t steps = 0; o >= 0; ++steps)
        {
            ASSERT_LT(steps, 1000) << "the links run in a circle after message " << i;
            ASSERT_LT(o, kRing);
            int32_t back, next;
            std::memcpy(&back, ring + o, 4);
            std::memcpy(&next, ring + o + 4, 4);
            ASSERT_EQ(back, previous) << "entry " << o << " after message " << i;
            uint32_t number;
            std::memcpy(&number, ring + o + 24 + 4, 4);
            ASSERT_LE(number, i);
            ASSERT_TRUE(pending.insert(number).second) << "message " << number << " twice";
            const int32_t bytes = static_cast<int32_t>((sizes[number] + 27) & ~3u);
            ASSERT_LE(o + bytes, kRing);
            spans.emplace_back(o, o + bytes);
            previous = o;
            o = next;
        }
        ASSERT_EQ(bzgNmStack->dd.newest, previous);
        std::sort(spans.begin(), spans.end());
        for (size_t k = 1; k < spans.size(); ++k)
            ASSERT_LE(spans[k - 1].second, spans[k].first) << "entries overlap after " << i;
        std::set<uint32_t> failed(gFailed.begin(), gFailed.end());
        ASSERT_EQ(failed.size(), gFailed.size()) << "a message reported failed twice";
        for (uint32_t n = 0; n <= i; ++n)
            ASSERT_NE(pending.count(n) + failed.count(n), 0u)
                << "message " << n << " lost unreported after " << i;
        ASSERT_EQ(pending.size() + failed.size(), i + 1u);
    }
}

// An entry whose style the ring does not keep (a damaged entry) is reported with the caption
// of the notification when its failure is told; the failed handler still hears of it.
TEST_F(DataDistTest, ANoticeOfAnEntryOfAnUnsupportedStyleIsReported)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 1000, 0), nullptr);
    const int32_t oldest = bzgNmStack->dd.oldest;
    ASSERT_GE(oldest, 0);
    bzgNmStack->dd.ring[oldest + 8] = 9; // the entry header's style byte
    const uint32_t reports = bz_Error_ReportCount();
    for (uint32_t i = 1; i <= 20; ++i)
        ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, true, 1000, i), nullptr);
    ASSERT_EQ(gFailed, std::vector<uint32_t>{0});
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "DDHandleNotification");
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("Unsupported style 9", 0), 0u)
        << bz_Error_LastReportText();
}

TEST_F(DataDistTest, BadDatagramsAreDroppedWhole)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    std::vector<uint8_t> good = Header();
    good.insert(good.end(), {static_cast<uint8_t>(t), 0, 8, 0, 42, 0, 0, 0});
    FinishLength(good);
    std::vector<uint8_t> onlyHeader = Header();
    std::vector<uint8_t> overrun = good;
    overrun[18] = 9; // one byte more than the datagram holds
    std::vector<uint8_t> shortSize = good;
    shortSize[18] = 2; // a size below its own header
    std::vector<uint8_t> unknown = Header();
    unknown.insert(unknown.end(), {0xF3, 0x03, 4, 0, 0x00, 0x40, 4, 0});
    std::vector<uint8_t> tooLong = Header();
    tooLong.resize(1301, 0);
    for (const auto *p : {&onlyHeader, &overrun, &shortSize, &tooLong})
        Line().inbox.push_back({*p, Ip(1, 50000), peer});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    EXPECT_TRUE(gReceived.empty());
    EXPECT_EQ(s.Get()->dd.droppedPackets, 4u);
    Line().inbox.push_back({unknown, Ip(1, 50000), peer});
    Line().inbox.push_back({good, Ip(1, 50000), peer});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    EXPECT_EQ(gReceived, std::vector<uint32_t>{42});
    EXPECT_EQ(s.Get()->dd.unknownCount, 2u) << "unknown ids are counted and skipped";
}

TEST_F(DataDistTest, OptionsAreClamped)
{
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    const struct
    {
        int32_t option, value, want;
        int32_t bzNmDdState::*field;
    } rows[] = {{BZ_NM_DD_SEND_DROP, 150, 100, &bzNmDdState::sendDrop},
                {BZ_NM_DD_SEND_DROP, -3, 0, &bzNmDdState::sendDrop},
                {BZ_NM_DD_RECEIVE_DROP, 101, 100, &bzNmDdState::receiveDrop},
                {BZ_NM_DD_BUNDLE_DELAY, 5000, 1000, &bzNmDdState::bundleDelay},
                {BZ_NM_DD_PERCENT, -1, 0, &bzNmDdState::percent},
                {BZ_NM_DD_TRACE, 9, 3, &bzNmDdState::trace},
                {BZ_NM_DD_STOP, 7, 1, &bzNmDdState::stop}};
    for (const auto &row : rows)
    {
        bzNmDd_SetOption(row.value, row.option);
        EXPECT_EQ(s.Get()->dd.*row.field, row.want) << "option " << row.option;
    }
    bzNmDd_SetOption(1, 999); // unknown: nothing
}

// A message to a player of this machine goes into the local member's bundle; a flush of the
// member bundles sends it to this machine's own address like any member's bundle, and the
// session's messages do not ride along in it.
TEST_F(DataDistTest, AFlushSendsTheLocalMembersBundle)
{
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "Alone");
    desc.maxPlayers = 4;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    ASSERT_EQ(bzNmNal_CreatePlayer("Ann", 0), 0);
    bzNmPlayer *ann = nullptr;
    ASSERT_EQ(bzNmNal_FirstPlayer(&ann), 0);
    ASSERT_NE(ann, nullptr);
    int32_t t = Register("T", 8);
    ASSERT_EQ(bzNmDd_Flush(0x7F), 0);
    Line().sent.clear();
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(t);
    r.style = BZ_NM_STYLE_PLAYER;
    r.player = ann->id;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_NE(r.message, nullptr);
    r.message[4] = 77;
    ASSERT_NE(Send(t, BZ_NM_STYLE_SESSION, nullptr, false, 0, 88), nullptr);
    ASSERT_EQ(bzNmDd_Flush(0x01), 0);
    ASSERT_NE(bzNmNal_LocalMember(), nullptr);
    const bzNmAddress local = bzNmNal_LocalMember()->address;
    int32_t toSelf = 0;
    for (const Datagram &d : Line().sent)
    {
        if (std::memcmp(&d.to, &local, sizeof local) != 0)
            continue;
        ++toSelf;
        ASSERT_EQ(d.bytes.size(), 16u + 8u) << "the player's message alone";
        EXPECT_EQ(d.bytes[16 + 4], 77);
    }
    EXPECT_EQ(toSelf, 1);
}

// The bundle delay option sets the lag the delayed receive holds datagrams for, clamped to
// 0 to 1,000 ms, the same delay the console's lag command shows.
TEST_F(DataDistTest, TheBundleDelayOptionSetsTheReceiveDelay)
{
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    const struct
    {
        int32_t value, want;
    } rows[] = {{250, 250}, {5000, 1000}, {-5, 0}, {1000, 1000}};
    for (const auto &row : rows)
    {
        bzNmDd_SetOption(row.value, BZ_NM_DD_BUNDLE_DELAY);
        EXPECT_EQ(bz_NmUdp_GetBundleDelay(), row.want) << "option value " << row.value;
    }
}

// A type's last send time is the event time: the replay's recorded time while it plays back
// with fixed frame times.
TEST_F(DataDistTest, TheLastSendTimeIsTheReplaysTimeDuringFixedTimePlayback)
{
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    const bzNmAddress peer = Ip(2, 50000);
    const int32_t t = Register("T", 8);
    bzReplayTiming timing{};
    timing.playbackMode = 2;
    timing.fixedTimes = 1;
    timing.currentTime = 12.5f;
    bzClockReplayServices services{};
    services.timing = &timing;
    bz_Clock_SetReplayServices(&services);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false), nullptr);
    EXPECT_EQ(bzNmDd_GetType(t)->lastSend, 12500u);
    bz_Clock_SetReplayServices(nullptr);
    const uint32_t before = bz_GetMilliseconds();
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false), nullptr);
    EXPECT_GE(bzNmDd_GetType(t)->lastSend, before);
    EXPECT_LE(bzNmDd_GetType(t)->lastSend, bz_GetMilliseconds());
}

// Otherwise it is the clock's milliseconds since the engine started, not since the layer
// started: on an engine 5 s old whose layer started 300 ms ago, a send is stamped 5,300.
TEST_F(DataDistTest, TheLastSendTimeCountsFromTheEngineStart)
{
    VirtualCounter counter{VirtualCounter::kStopped};
    counter.StartTimer();
    counter.AdvanceMs(5000);
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    const bzNmAddress peer = Ip(2, 50000);
    const int32_t t = Register("T", 8);
    counter.AdvanceMs(300);
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false), nullptr);
    EXPECT_EQ(bzNmDd_GetType(t)->lastSend, 5300u);
    bzNmDd_GetType(t)->minInterval = 100;
    counter.AdvanceMs(99);
    EXPECT_EQ(bzNmDd_MaySend(t), 0);
    counter.AdvanceMs(1);
    EXPECT_EQ(bzNmDd_MaySend(t), 1);
}

// A flush that runs only when something is pending still resends a guaranteed message that
// waits unanswered in the resend ring.
TEST_F(DataDistTest, AnUnansweredMessageKeepsAFlushOfPendingWorkResending)
{
    LossyLine line;
    ASSERT_TRUE(line.SendOne(3));
    line.sender.Select();
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    const size_t first = Line().sent.size();
    ASSERT_GE(first, 1u);
    line.counter.AdvanceMs(100);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL | BZ_NM_FLUSH_IF_PENDING), 0);
    EXPECT_EQ(Line().sent.size(), first + 1) << "the resend due at 100 ms went out";
}

namespace
{
int gSetTypeReceived = 0;
void OnSetTypeReceived(const bzNmNotice *)
{
    ++gSetTypeReceived;
}
} // namespace

// A type's whole record can be replaced, by id or by a message header: the new handlers and
// interval take effect, the id and the name stay the layer's.
TEST_F(DataDistTest, AWholeTypeRecordIsReplacedKeepingItsIdAndName)
{
    UdpMachine x(FreePort()), y(FreePort());
    ASSERT_EQ(x.Result(), 0);
    ASSERT_EQ(y.Result(), 0);
    x.Use();
    const int32_t t = Register("T", 8);
    y.Use();
    ASSERT_EQ(Register("T", 8), t);
    gSetTypeReceived = 0;
    bzNmMessageType record = *bzNmDd_GetType(t);
    record.id = 77;
    record.name = "Other";
    record.onReceived = OnSetTypeReceived;
    record.minInterval = 250;
    ASSERT_EQ(bzNmDd_SetType(t, &record), 0);
    const bzNmMessageType *now = bzNmDd_GetType(t);
    EXPECT_EQ(now->id, t);
    EXPECT_STREQ(now->name, "T");
    EXPECT_EQ(now->minInterval, 250u);
    x.Use();
    const bzNmAddress toY = Ip(1, y.Port());
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &toY, false, 0, 5), nullptr);
    RunAll(100);
    EXPECT_EQ(gSetTypeReceived, 1);
    EXPECT_TRUE(gReceived.empty()) << "the replaced handler is not called";
    y.Use();
    const uint8_t header[2] = {static_cast<uint8_t>(t), 0};
    record.onReceived = OnReceived;
    ASSERT_EQ(bzNmDd_SetTypeOfHeader(header, &record), 0);
    x.Use();
    ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &toY, false, 0, 6), nullptr);
    RunAll(100);
    EXPECT_EQ(gSetTypeReceived, 1);
    EXPECT_EQ(gReceived, std::vector<uint32_t>{6});
    y.Use();
    EXPECT_EQ(bzNmDd_SetType(bzNmDd_TypeCount(), &record), 128) << "unknown id";
    const uint8_t unknown[2] = {0xFF, 0x03};
    EXPECT_EQ(bzNmDd_SetTypeOfHeader(unknown, &record), 128);
    record.size = 3;
    EXPECT_EQ(bzNmDd_SetType(t, &record), 128) << "size below 4";
    EXPECT_EQ(bzNmDd_GetType(t)->size, 8);
}

namespace
{
uint8_t gNoticeSourceKind = 0;
void OnNoticeSource(const bzNmNotice *n)
{
    gNoticeSourceKind = n->address.kind;
}
} // namespace

// The layer's own notices come to this machine through its loopback connection record.
TEST_F(DataDistTest, NoticesComeThroughTheLoopbackConnection)
{
    UdpMachine x(FreePort());
    ASSERT_EQ(x.Result(), 0);
    x.Use();
    const bzNmConnection *loopback = bzNmDd_LoopbackConnection();
    ASSERT_NE(loopback, nullptr);
    EXPECT_STREQ(loopback->name, "Loopback Connection");
    EXPECT_EQ(loopback->address.kind, BZ_NM_ADDRESS_LOOPBACK);
    gNoticeSourceKind = 0;
    ASSERT_EQ(bzNmDd_SetReceiveHandler(2, OnNoticeSource), 0);
    ASSERT_EQ(bzNmDd_Notify(BZ_NM_WORD_SESSIONCLOSED, nullptr, 0), 0);
    RunAll(20);
    EXPECT_EQ(gNoticeSourceKind, BZ_NM_ADDRESS_LOOPBACK);
}

// Packet recording appends about one bundle in a hundred, as sent, to files Bundle0,
// Bundle1 ...; switched off, nothing is written.
TEST_F(DataDistTest, PacketRecordingKeepsOneBundleInAHundred)
{
    ScopedTempDir dir;
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    const bzNmAddress peer = Ip(2, 50000);
    const int32_t t = Register("T", 8);
    bz_RandomSetState(12345);
    auto sendBundles = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NE(Send(t, BZ_NM_STYLE_ADDRESS, &peer, false, 0, uint32_t(i)), nullptr);
            ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
        }
    };
    sendBundles(200);
    EXPECT_FALSE(std::filesystem::exists("Bundle0")) << "recording is off";
    bzNmDd_SetOption(1, BZ_NM_DD_RECORD);
    Line().sent.clear();
    sendBundles(3000);
    bzNmDd_SetOption(0, BZ_NM_DD_RECORD);
    int files = 0;
    while (std::filesystem::exists("Bundle" + std::to_string(files)))
        ++files;
    EXPECT_GE(files, 10); // 30 expected
    EXPECT_LE(files, 60);
    // Each file holds one bundle as it was sent, apart from the tag and the clock that the
    // transport writes into bytes 8 to 15.
    for (int f = 0; f < files; ++f)
    {
        const std::string bytes = ReadWholeFile("Bundle" + std::to_string(f));
        ASSERT_EQ(bytes.size(), Line().sent[0].bytes.size()) << f;
        bool found = false;
        for (const Datagram &d : Line().sent)
            found = found ||
                    (std::memcmp(bytes.data(), d.bytes.data(), 8) == 0 &&
                     std::memcmp(bytes.data() + 16, d.bytes.data() + 16, bytes.size() - 16) == 0);
        EXPECT_TRUE(found) << "Bundle" << f;
    }
    sendBundles(200);
    EXPECT_FALSE(std::filesystem::exists("Bundle" + std::to_string(files)));
}

// A reference reading of a packet, written apart from the layer's: the (id, size, payload)
// of each message, or false when the packet is not well formed.
struct Parsed
{
    uint16_t id;
    std::vector<uint8_t> bytes;
};
bool ReferenceParse(const std::vector<uint8_t> &p, const std::set<int> &fixed,
                    const std::map<int, int> &fixedSize, std::vector<Parsed> *out)
{
    if (p.size() <= 16 || p.size() > 1300)
        return false;
    size_t at = 16;
    while (at < p.size())
    {
        if (p.size() - at < 2)
            return false;
        uint16_t word = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
        int id = (word & 0xF000) ? -1 : (word & 0x3FF);
        size_t size, header;
        if (id >= 0 && fixed.count(id))
        {
            size = static_cast<size_t>(fixedSize.at(id));
            header = 2;
        }
        else if (word & 0x400)
        {
            if (p.size() - at < 4)
                return false;
            size = p[at + 2] | (p[at + 3] << 8);
            header = 4;
        }
        else
        {
            if (p.size() - at < 3)
                return false;
            size = p[at + 2];
            header = 3;
        }
        if (size < 4 || size < header)
            return false;
        if (word & 0x800)
            size += 2;
        if (size > p.size() - at)
            return false;
        if (out)
            out->push_back({static_cast<uint16_t>(id), {p.begin() + at, p.begin() + at + size}});
        at += size;
    }
    return true;
}

TEST_F(DataDistTest, FuzzedDatagramsAreCountedOnlyWhenWellFormed)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t t = Register("T", 8);
    std::set<int> fixed;
    std::map<int, int> fixedSize;
    for (int i = 0; i < bzNmDd_TypeCount(); ++i)
        if (bzNmDd_GetType(i)->flags & BZ_NM_TYPE_FIXED_SIZE)
        {
            fixed.insert(i);
            fixedSize[i] = bzNmDd_GetType(i)->size;
        }
    std::mt19937 random(20261212);
    auto start = std::chrono::steady_clock::now();
    uint32_t wellFormed = 0;
    int rounds = 0;
    // At least 150 rounds however loaded the machine is, more while time allows.
    for (; rounds < 20000 &&
           (rounds < 150 || std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
         ++rounds)
    {
        // Mostly plausible packets (a valid one with a few bytes changed), some pure noise.
        std::vector<uint8_t> p = Header();
        int messages = static_cast<int>(random() % 4);
        for (int m = 0; m < messages; ++m)
        {
            uint8_t size = static_cast<uint8_t>(4 + random() % 40);
            bool g = random() % 2;
            p.push_back(static_cast<uint8_t>(t));
            p.push_back(g ? 0x08 : 0x00);
            p.push_back(size);
            for (int k = 3; k < size; ++k)
                p.push_back(static_cast<uint8_t>(random()));
            if (g)
            {
                p.push_back(static_cast<uint8_t>(random()));
                p.push_back(static_cast<uint8_t>(random()));
            }
        }
        int flips = static_cast<int>(random() % 4);
        for (int f = 0; f < flips && p.size() > 16; ++f)
            p[16 + random() % (p.size() - 16)] = static_cast<uint8_t>(random());
        if (random() % 8 == 0)
            p.resize(random() % 64);
        if (p.size() >= 4)
            FinishLength(p);
        std::vector<Parsed> parsed;
        if (ReferenceParse(p, fixed, fixedSize, &parsed))
            ++wellFormed;
        Line().inbox.push_back({p, Ip(1, 50000), peer});
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        Line().sent.clear();
        if (bzNmDd_PendingGuaranteed() > 0)
            bzNmDd_ClearRing();
        ASSERT_EQ(s.Get()->dd.acceptedPackets, wellFormed) << "round " << rounds;
    }
    EXPECT_GT(wellFormed, 10u);
}

TEST_F(DataDistTest, FuzzedSendsComeOutAsTheSameMessages)
{
    Stack s;
    bzNmAddress peer = Ip(2, 50000);
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    int32_t small = Register("small", 8);
    int32_t fixed = Register("fixed", 6, BZ_NM_TYPE_FIXED_SIZE);
    std::mt19937 random(7);
    auto start = std::chrono::steady_clock::now();
    for (int round = 0;
         round < 300 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++round)
    {
        std::vector<std::vector<uint8_t>> expected;
        int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
        {
            bool isFixed = random() % 3 == 0;
            uint32_t size = isFixed ? 6 : 4 + static_cast<uint32_t>(random() % 600);
            uint8_t *m = Send(isFixed ? fixed : small, BZ_NM_STYLE_ADDRESS, &peer, false,
                              isFixed ? 0 : size);
            ASSERT_NE(m, nullptr);
            uint32_t header = isFixed ? 2 : 4;
            for (uint32_t k = header; k < size; ++k)
                m[k] = static_cast<uint8_t>(random());
            expected.emplace_back(m, m + size);
        }
        ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
        std::vector<std::vector<uint8_t>> got;
        std::set<int> fixedSet = {6, fixed};
        std::map<int, int> fixedSizes = {{6, 4}, {7, 6}, {fixed, 6}};
        fixedSet.insert(7);
        for (const Datagram &d : Line().sent)
        {
            std::vector<Parsed> parsed;
            ASSERT_TRUE(ReferenceParse(d.bytes, fixedSet, fixedSizes, &parsed));
            ASSERT_EQ(d.bytes[2] | (d.bytes[3] << 8), static_cast<int>(d.bytes.size()));
            for (auto &p : parsed)
                got.push_back(p.bytes);
        }
        ASSERT_EQ(got, expected) << "round " << round;
        Line().sent.clear();
    }
}
} // namespace

namespace
{
std::vector<uint8_t> EighteenBytes()
{
    std::vector<uint8_t> p(18);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(i + 1);
    return p;
}

uint32_t Word(const std::vector<uint8_t> &p, size_t at)
{
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}
} // namespace

TEST(PacketKeyTest, TheKeyedSumRunsOverPaddedWordsWithBytes8To11Cleared)
{
    // The bytes 01 02 ... 12 (hex), padded to 20 bytes with zeros, bytes 8 to 11 taken as 0.
    const struct
    {
        uint32_t key;
        uint32_t sum;
    } rows[] = {{0x12345678u, 0x21830C2Bu}, {0x80000001u, 0x20112825u}, {0u, 0x1C192824u}};
    std::vector<uint8_t> p = EighteenBytes();
    for (const auto &row : rows)
    {
        EXPECT_EQ(bzNmDd_KeyedSum(p.data(), 18, row.key), row.sum) << std::hex << row.key;
        std::vector<uint8_t> other = p;
        other[9] = 0xEE; // the sum's own bytes do not count
        EXPECT_EQ(bzNmDd_KeyedSum(other.data(), 18, row.key), row.sum);
        other[17] ^= 1; // every other byte does
        EXPECT_NE(bzNmDd_KeyedSum(other.data(), 18, row.key), row.sum);
    }
}

TEST(PacketKeyTest, SignedPacketsPassOnlyUnderTheirKeyAndTakeUpAChangeOfKey)
{
    // Without a key: 0 in byte 1 and 1234 in bytes 8 to 11.
    std::vector<uint8_t> p = EighteenBytes();
    bzNmDd_SignPacket(p.data(), 18, nullptr);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(Word(p, 8), 1234u);
    EXPECT_EQ(bzNmDd_VerifyPacket(p.data(), 18, nullptr), 1);
    p[8] = 0xD3;
    EXPECT_EQ(bzNmDd_VerifyPacket(p.data(), 18, nullptr), 0);

    // The sender announces key byte 0x5A: the announcing packet is checked under the old key
    // (0) and carries the next sequence; both sides then hold the key 0 * 214013 + 2531011 + 90.
    bzNmPacketKey sender = {}, receiver = {};
    bzNmDd_ChangeKey(&sender, 0x5A);
    p = EighteenBytes();
    bzNmDd_SignPacket(p.data(), 18, &sender);
    EXPECT_EQ(p[1], 0x5A);
    EXPECT_EQ(Word(p, 12), 1u);
    std::vector<uint8_t> expect = p;
    EXPECT_EQ(Word(p, 8), bzNmDd_KeyedSum(expect.data(), 18, 0));
    EXPECT_EQ(sender.key, 2531101u);
    EXPECT_EQ(bzNmDd_VerifyPacket(p.data(), 18, &receiver), 1);
    EXPECT_EQ(receiver.key, 2531101u);
    EXPECT_EQ(receiver.keyByte, 0x5A);
    EXPECT_EQ(receiver.sequence, 1u);

    // Later packets go under the new key; a changed byte or another key fails them.
    std::vector<uint8_t> q = EighteenBytes();
    q[16] = 0x77;
    bzNmDd_SignPacket(q.data(), 18, &sender);
    EXPECT_EQ(Word(q, 12), 1u);
    EXPECT_EQ(Word(q, 8), bzNmDd_KeyedSum(q.data(), 18, 2531101u));
    EXPECT_EQ(bzNmDd_VerifyPacket(q.data(), 18, &receiver), 1);
    EXPECT_EQ(receiver.key, 2531101u) << "the same sequence changes nothing";
    std::vector<uint8_t> bad = q;
    bad[17] ^= 0x40;
    EXPECT_EQ(bzNmDd_VerifyPacket(bad.data(), 18, &receiver), 0);
    bzNmPacketKey stranger = {};
    EXPECT_EQ(bzNmDd_VerifyPacket(q.data(), 18, &stranger), 0);
    EXPECT_EQ(bzNmDd_VerifyPacket(q.data(), 18, nullptr), 0) << "keyed, but no key record";
    EXPECT_EQ(bzNmDd_VerifyPacket(q.data(), 15, &receiver), 0) << "shorter than its header";

    // A random key byte is never 0.
    for (int i = 0; i < 300; ++i)
    {
        bzNmPacketKey k = {};
        bzNmDd_ChangeKey(&k, 0);
        ASSERT_NE(k.pending, 0);
    }
}
