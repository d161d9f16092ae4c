// Time to deliver 10,000 guaranteed 64-byte messages between two machines on loopback UDP with
// 5 % of the datagrams lost on the way in, the layer's guaranteed delivery against ENet's
// reliable channel on the same loss schedule (a seeded 5 % of received datagrams dropped).
// Built as bench_netsession; not run by the tests. One delivery of the 10,000 messages is one
// iteration and the only one of a run (a delivery takes seconds, most of it waiting for the
// resends): --benchmark_repetitions gives the samples, so that a run with five repetitions and
// interleaving ends within minutes.
#include "NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <enet/enet.h>

using namespace nettest;

namespace
{
// Message numbers travel in bytes 4 and 5, so the count must stay below 65,536.
constexpr int kMessages = 10000;
constexpr int kSize = 64;
constexpr int kLossPercent = 5;

// gDelivered counts every delivery notice, repeats included; gUnique counts distinct numbers seen
// at the receiver.
int gDelivered;
std::vector<uint8_t> gSeen;
int gUnique;

// The number is read low byte first: bytes 0x2C and 0x01 give 44 | 256 = 300; numbers outside the
// table and repeats are ignored.
void OnReceived(const bzNmNotice *n)
{
    uint32_t k = n->message[4] | (n->message[5] << 8);
    if (k < gSeen.size() && !gSeen[k])
    {
        gSeen[k] = 1;
        ++gUnique;
    }
}
// Marks delivered numbers so that the send loop can advance past the oldest undelivered message.
std::vector<uint8_t> gDone;
void OnDelivered(const bzNmNotice *n)
{
    uint32_t k = n->message[4] | (n->message[5] << 8);
    if (k < gDone.size())
        gDone[k] = 1;
    ++gDelivered;
}

// Registers the type on the currently selected stack and returns its index as the last one
// registered.
int32_t RegisterBench()
{
    bzNmMessageType t = {};
    t.name = "Bench";
    t.size = kSize;
    t.flags = 1;
    t.onReceived = OnReceived;
    t.onDelivered = OnDelivered;
    bzNmDd_RegisterType(&t);
    return bzNmDd_TypeCount() - 1;
}

void Ours(benchmark::State &state)
{
    for (auto _ : state)
    {
        // Building and wiring the stacks is left out of the timing.
        state.PauseTiming();
        gDelivered = gUnique = 0;
        gSeen.assign(kMessages, 0);
        gDone.assign(kMessages, 0);
        Stack receiver;
        uint16_t receiverPort = FreePort();
        // The receiver's stack gets its UDP, type and 5 % filter before the sender's Stack is
        // created; the sender's StartUdp is given receiverPort.
        StartUdp(receiverPort, FreePort(), FilterTable());
        RegisterBench();
        Filters()[receiver.Get()].dropPercent = kLossPercent;
        Stack sender;
        StartUdp(FreePort(), receiverPort, FilterTable());
        int32_t type = RegisterBench();
        Filters()[sender.Get()].dropPercent = kLossPercent;
        bzNmAddress to = Ip(1, receiverPort);
        state.ResumeTiming();
        // sent is the next number to send; oldest is the lowest number not yet delivered.
        int sent = 0, oldest = 0;
        // The 120 s cap ends a stalled delivery so that the error below reports it.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (gDelivered < kMessages && std::chrono::steady_clock::now() < end)
        {
            sender.Select();
            // Moves oldest past every number already delivered.
            while (oldest < kMessages && gDone[oldest])
                ++oldest;
            // Within the receiver's 32-serial duplicate window.
            while (sent < kMessages && sent - oldest < 16)
            {
                // At most 16 numbers are ahead of oldest: with 0..9 delivered, oldest is 10 and
                // numbers up to 25 may be in flight.
                bzNmSendRecord r = {};
                r.type = static_cast<uint16_t>(type);
                r.style = BZ_NM_STYLE_ADDRESS;
                r.address = to;
                r.sendFlags = BZ_NM_SEND_GUARANTEED;
                // A refused send ends filling for this pass without counting the message, so the
                // same number is tried again next pass.
                if (bzNmDd_Send(&r) != 0)
                    break;
                r.message[4] = static_cast<uint8_t>(sent);
                r.message[5] = static_cast<uint8_t>(sent >> 8);
                ++sent;
            }
            // The sender is flushed and pumped, then the receiver, so both sides move once per
            // pass.
            bzNmDd_Flush(BZ_NM_FLUSH_ALL);
            bzNmDd_Pump(nullptr);
            receiver.Select();
            bzNmDd_Flush(BZ_NM_FLUSH_ALL);
            bzNmDd_Pump(nullptr);
        }
        state.PauseTiming();
        // gDelivered can reach kMessages with repeated numbers, so the distinct count is checked
        // too.
        if (gDelivered != kMessages || gUnique != kMessages)
            state.SkipWithError("not every message was delivered once");
        // Clearing the filters lets the next repetition start fresh; both Stacks end with the loop
        // body.
        Filters().clear();
        state.ResumeTiming();
    }
    state.counters["messages"] = kMessages;
}
// Real time is measured because most of a delivery is spent waiting for resends.
BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Seed 1 repeats the same loss schedule on every run; both hosts draw from this one generator.
std::mt19937 gLoss(1);
// Returning 1 tells ENet the datagram was handled, so it is dropped; 0 lets ENet process it.
int ENET_CALLBACK DropSome(ENetHost *, ENetEvent *)
{
    return static_cast<int>(gLoss() % 100) < kLossPercent ? 1 : 0;
}

void Enet(benchmark::State &state)
{
    // The static makes enet_initialize run once per process, however many repetitions follow.
    static const bool ready = enet_initialize() == 0;
    if (!ready)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        ENetAddress at = {};
        enet_address_set_host(&at, "127.0.0.1");
        at.port = FreePort();
        ENetHost *server = enet_host_create(&at, 1, 1, 0, 0);
        ENetHost *client = enet_host_create(nullptr, 1, 1, 0, 0);
        server->intercept = DropSome;
        client->intercept = DropSome;
        ENetPeer *peer = enet_host_connect(client, &at, 1, 0);
        ENetEvent event;
        bool connected = false;
        // Up to 2000 rounds of 1 ms waits on each host; if no connect event arrives, the loop
        // below is skipped and the error is reported.
        for (int i = 0; i < 2000 && !connected; ++i)
        {
            enet_host_service(server, &event, 1);
            if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
        }
        state.ResumeTiming();
        int received = 0;
        std::vector<uint8_t> seen(kMessages, 0);
        uint8_t payload[kSize] = {};
        // All messages are queued at once and ENet paces their sending itself.
        for (int k = 0; k < kMessages; ++k)
        {
            payload[4] = static_cast<uint8_t>(k);
            payload[5] = static_cast<uint8_t>(k >> 8);
            enet_peer_send(peer, 0, enet_packet_create(payload, kSize, ENET_PACKET_FLAG_RELIABLE));
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (connected && received < kMessages && std::chrono::steady_clock::now() < end)
        {
            // The client is serviced to send and resend; the server is drained of every pending
            // event each pass.
            enet_host_service(client, &event, 0);
            while (enet_host_service(server, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    uint32_t k = event.packet->data[4] | (event.packet->data[5] << 8);
                    if (k < seen.size() && !seen[k])
                    {
                        seen[k] = 1;
                        ++received;
                    }
                    // Each received packet is freed once its number has been read.
                    enet_packet_destroy(event.packet);
                }
        }
        state.PauseTiming();
        if (received != kMessages)
            state.SkipWithError("ENet did not deliver every message");
        // The peer is reset before both hosts are destroyed.
        enet_peer_reset(peer);
        enet_host_destroy(client);
        enet_host_destroy(server);
        state.ResumeTiming();
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(Enet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
