// Random recordings against a model ring: random sessions (keyed or not, fixed or varying
// sizes), chunk and ring sizes, batches and frame boundaries, then random plays both ways. The
// events walked back and the events applied and undone must be those of the model.
#include "ReplayTestSupport.h"

#include <random>

namespace
{
// One applied event: the serial from its first word and whether it ran forwards (positive weight)
// or was undone.
struct Logged
{
    int32_t serial;
    bool forwards;
    bool operator==(const Logged &) const = default;
};
// Cleared before each play, so it holds exactly what that bz_Replay_Play applied or undid.
std::vector<Logged> gLogged;

void ApplySerial(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    gLogged.push_back({static_cast<int32_t>(FirstWord(data)), weight > 0.0f});
}

// Size callback for sessions without a fixed size: the event's second 32-bit word gives its bytes.
uint32_t SizeInData(uintptr_t, const void *data)
{
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t *>(data) + 4, 4);
    return size;
}

// A boundary or one committed batch: its serials in write order, its ring offset and its bytes,
// the 4-byte header included.
struct ModelRecord
{
    bool boundary;
    std::vector<int32_t> serials;
    int64_t at;
    uint32_t need;
};

// Where records go and which survive (see the ring test), and how playback walks them.
class Model
{
public:
    explicit Model(uint32_t size) : size_(size) {}
    // Records larger than the ring are dropped, as the ring refuses them; one that would pass the
    // end starts again at 0.
    void Commit(ModelRecord record)
    {
        if (record.need > size_)
            return;
        if (write_ + record.need > size_)
            write_ = 0;
        record.at = write_;
        write_ += record.need;
        all_.push_back(record);
    }
    // The model's playback starts at the newest end, past the last survivor.
    void Finish()
    {
        survivors_.assign(all_.begin() + static_cast<std::ptrdiff_t>(OldestSurvivor(all_)),
                          all_.end());
        position_ = survivors_.size();
    }
    // Each record's serials stay in write order, as the backward scan reports them; boundaries add
    // nothing.
    std::vector<int32_t> NewestFirst() const
    {
        std::vector<int32_t> out;
        for (size_t i = survivors_.size(); i-- > 0;)
            for (int32_t serial : survivors_[i].serials)
                out.push_back(serial);
        return out;
    }
    // Each step of n is one frame. For survivors [B, R1, R2, B, R3] at 5, Play(-1) undoes R3 and
    // stops on the boundary at 3; Play(-1) undoes R2 then R1, each last event first, and stops at
    // 0; Play(1) skips B and applies R1 and R2. At either end, or with n 0, nothing is logged.
    void Play(int32_t n, std::vector<Logged> *log)
    {
        const size_t m = survivors_.size();
        auto atOldest = [&] { return m == 0 || position_ == 0; };
        if ((n > 0 && position_ == m) || (n < 0 && atOldest()))
            return;
        for (int32_t i = 0; i < std::abs(n); ++i)
        {
            if ((n < 0 && atOldest()) || (n > 0 && position_ == m))
                break;
            if (n > 0)
            {
                if (position_ < m && survivors_[position_].boundary)
                    position_++;
                while (position_ < m && !survivors_[position_].boundary)
                {
                    for (int32_t serial : survivors_[position_].serials)
                        log->push_back({serial, true});
                    position_++;
                }
            }
            else
            {
                while (!atOldest())
                {
                    position_--;
                    const ModelRecord &r = survivors_[position_];
                    if (r.boundary)
                        break;
                    for (size_t k = r.serials.size(); k-- > 0;)
                        log->push_back({r.serials[k], false});
                    if (position_ == 0)
                        break;
                }
            }
        }
    }

private:
    uint32_t size_;
    int64_t write_ = 0;
    std::vector<ModelRecord> all_;
    std::vector<ModelRecord> survivors_;
    size_t position_ = 0;
};

// Skips frame boundaries and returns 0 so the walk goes on.
int32_t CollectSerial(bzReplaySession *s, uintptr_t, const void *data, void *parameter)
{
    if (s != bz_Replay_GetFrameBoundarySession())
        static_cast<std::vector<int32_t> *>(parameter)->push_back(
            static_cast<int32_t>(FirstWord(data)));
    return 0;
}

TEST_F(ReplayTest, RandomRecordingsAndPlaysAgreeWithTheModelRing)
{
    // A fixed seed makes each run draw the same rounds; pick's range is inclusive.
    std::mt19937 random(20261212);
    auto pick = [&](uint32_t lo, uint32_t hi) { return lo + random() % (hi - lo + 1); };
    constexpr uint32_t kKeyBytes = sizeof(uintptr_t);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        bz_Replay_Shutdown();
        // Chunks up to 2048 bytes against rings from 100 bytes make some batches larger than the
        // ring, so drops happen as well as wraps.
        const uint32_t chunkSize = pick(64, 2048);
        const uint32_t ringSize = pick(100, 4000);
        ASSERT_EQ(bz_Replay_Start(2, chunkSize, ringSize < 5 ? 5 : ringSize), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
        struct Kind
        {
            bzReplaySession *session;
            bool keyed;
            uint32_t fixed; // 0: the size is in the data
        };
        // fixed holds the element size rounded up to whole words, 0 when SizeInData gives sizes;
        // keyed kinds add kKeyBytes per event.
        std::vector<Kind> kinds;
        for (uint32_t k = 0, n = pick(1, 4); k < n; ++k)
        {
            const bool keyed = random() % 2;
            const uint32_t fixed = random() % 2 ? pick(8, 64) : 0;
            kinds.push_back({bz_Replay_CreateSession(
                                 nullptr, fixed, fixed ? nullptr : SizeInData, nullptr, ApplySerial,
                                 keyed ? 0u : uint32_t{BZ_REPLAY_NO_KEY}, 1, nullptr),
                             keyed, (fixed + 3) / 4 * 4});
        }
        Model model(ringSize);
        int32_t serial = 1;
        int32_t time = 1000;
        for (int op = 0, ops = static_cast<int>(pick(20, 300)); op < ops; ++op)
        {
            // A boundary takes 12 ring bytes: the header and its 8-byte event.
            if (random() % 4 == 0)
            {
                time += 40;
                ASSERT_EQ(WriteBoundary(time, 40), BZ_REPLAY_OK);
                model.Commit({true, {}, 0, 4 + 8});
                continue;
            }
            const Kind &kind = kinds[random() % kinds.size()];
            const int32_t chunk = bz_Replay_TakeChunk(kind.session);
            ASSERT_NE(chunk, 0);
            ModelRecord record = {false, {}, 0, 4};
            for (uint32_t e = 0, n = pick(1, 6); e < n; ++e)
            {
                // data[1] is what SizeInData reads, rounded up to words when stored.
                int32_t data[64] = {serial, static_cast<int32_t>(pick(8, 200))};
                const uint32_t size =
                    (kind.fixed ? kind.fixed : (static_cast<uint32_t>(data[1]) + 3) / 4 * 4) +
                    (kind.keyed ? kKeyBytes : 0);
                const bzReplayStatus status = bz_Replay_WriteEvent(chunk, serial, data);
                // Data bytes, header excluded, may not pass chunkSize: at 64 with 16-byte events
                // four fit and the fifth gets 186; a later, smaller event may still fit, so each
                // is checked.
                const bool fits = record.need - 4 + size <= chunkSize;
                ASSERT_EQ(status, fits ? BZ_REPLAY_OK : 186);
                if (fits)
                {
                    record.serials.push_back(serial);
                    record.need += size;
                }
                // Refused events use a serial too, keeping serials unique.
                serial++;
            }
            const bzReplayStatus committed = bz_Replay_CommitChunk(chunk);
            // An empty batch commits and leaves no record; one over the ring's size gets 186, and
            // Model::Commit drops it too.
            if (record.serials.empty())
                ASSERT_EQ(committed, BZ_REPLAY_OK);
            else
            {
                ASSERT_EQ(committed, record.need > ringSize ? 186 : BZ_REPLAY_OK);
                model.Commit(record);
            }
        }
        model.Finish();
        std::vector<int32_t> walked;
        bz_Replay_Scan(0, CollectSerial, nullptr,
                       BZ_REPLAY_SCAN_ANY_KEY | BZ_REPLAY_SCAN_ANY_SESSION |
                           BZ_REPLAY_SCAN_BACKWARDS,
                       0.0f, nullptr, &walked);
        ASSERT_EQ(walked, model.NewestFirst());

        ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        for (int play = 0; play < 30; ++play)
        {
            // Mostly -4..4 frames, now and then far past either end, where Play still returns OK.
            int32_t n = static_cast<int32_t>(pick(0, 8)) - 4;
            if (random() % 10 == 0)
                n = random() % 2 ? 100000000 : -100000000;
            gLogged.clear();
            std::vector<Logged> expected;
            ASSERT_EQ(bz_Replay_Play(n), BZ_REPLAY_OK);
            model.Play(n, &expected);
            ASSERT_EQ(gLogged, expected) << "play " << play << " of " << n;
        }
        ASSERT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
    }
}
} // namespace
